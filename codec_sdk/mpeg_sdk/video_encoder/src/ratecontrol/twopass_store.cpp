// Two-pass data store: the file-backed store, the record layout, the framing of the parts the
// encoder writes and the checks before statistics are used.
#include "twopass_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "checked_file.h"
#include "mpeg_v_settings.h"
#include "settings/video_settings.h"

namespace {

// ---- file-backed store ------------------------------------------------------------------

struct vbrdata_state {
  // A slot is null while its part is closed, and the open, delete and I/O cases of store_auxinfo
  // test exactly that. The calloc of the block provides the initial nulls.
  FILE* file[TWOPASS_PARTS];
  int32_t written[TWOPASS_PARTS];  // opened for writing by this store: deletable
  int32_t writing[TWOPASS_PARTS];  // the open file is being written
  // Set by both TWOPASS_MARK_DELETE and TWOPASS_DELETE. It is one flag for the whole store, and
  // store_sweep acts on it for each part in turn.
  int32_t delete_at_end;
  int folder;                      // descriptor of the folder the parts live in
  char prefix[TWOPASS_NAME_SIZE];
};

// The stream comes first so that its address is also the address of the block: store_free releases
// both structures by freeing the bufstream pointer. Keep bs as the first member.
struct vbrdata_block {
  bufstream bs;
  vbrdata_state st;
};

vbrdata_state* state_of(bufstream* bs) { return static_cast<vbrdata_state*>(bs->state); }

// "%s.md%d": the prefix holds no '/', so the name stays inside the folder.
void part_name(const vbrdata_state* st, uint32_t part, char* out, size_t n) {
  // With prefix "clip", part 1 becomes "clip.md1". The callers' 16 spare bytes cover ".md", up to
  // ten digits and the terminator, so a prefix shorter than TWOPASS_NAME_SIZE is not cut.
  std::snprintf(out, n, "%s.md%u", st->prefix, part);
}

// Opens a part file relative to the folder through the checked opening (no symbolic link,
// a regular file; for writing one of this user with no other names, truncated after that).
FILE* open_part_file(const vbrdata_state* st, uint32_t part, bool for_writing) {
  char name[TWOPASS_NAME_SIZE + 16];
  part_name(st, part, name, sizeof name);
  return zandu_open_checked_file(st->folder, name, for_writing);
}

int32_t store_auxinfo(bufstream* bs, uint32_t part, uint32_t id, void* data, uint32_t size) {
  if (bs == nullptr || bs->state == nullptr || part >= static_cast<uint32_t>(TWOPASS_PARTS)) return -1;
  vbrdata_state* st = state_of(bs);
  // A reference to the slot, so assigning f in the open and close cases updates the store's own
  // state.
  FILE*& f = st->file[part];
  switch (id) {
    case TWOPASS_OPEN_WRITE:
    case TWOPASS_OPEN_READ: {
      // A second open would overwrite the handle and leak the first one, so the part has to be
      // closed in between.
      if (f != nullptr) return -1;
      const bool writing = id == TWOPASS_OPEN_WRITE;
      f = open_part_file(st, part, writing);
      if (f == nullptr) return -1;
      st->writing[part] = writing ? 1 : 0;
      // Unlike writing, this flag is not reset by a later open for reading. A part written and
      // then read back by the same store can still be deleted.
      if (writing) st->written[part] = 1;
      return 0;
    }
    case TWOPASS_CLOSE:
      // Closing a part that is not open succeeds without doing anything.
      if (f != nullptr) std::fclose(f);
      f = nullptr;
      return 0;
    case TWOPASS_WRITE:
      if (f == nullptr || data == nullptr || size == 0) return -1;
      // The record is passed as one item of size bytes, so a partial transfer counts as a failure.
      return std::fwrite(data, size, 1, f) == 1 ? 0 : -1;
    case TWOPASS_READ:
      if (f == nullptr || data == nullptr || size == 0) return -1;
      return std::fread(data, size, 1, f) == 1 ? 0 : -1;
    case TWOPASS_REWIND:
      if (f == nullptr) return -1;
      std::rewind(f);
      return 0;
    case TWOPASS_DELETE: {
      if (f != nullptr) return -1;
      // Only a part this store wrote is removed; a file it never wrote is not its to delete.
      if (st->written[part]) {
        char name[TWOPASS_NAME_SIZE + 16];
        part_name(st, part, name, sizeof name);
        // The name is resolved against the folder descriptor, so a later change of the working
        // directory does not redirect the deletion.
        unlinkat(st->folder, name, 0);
        st->written[part] = 0;
      }
      // The mark outlives this call: parts written after an explicit delete are removed too when
      // the store is swept.
      st->delete_at_end = 1;
      return 0;
    }
    case TWOPASS_MARK_DELETE:
      st->delete_at_end = 1;
      return 0;
    case TWOPASS_SIZE: {
      // A size of 0 is accepted as "not stated"; any other size must have room for the int32_t
      // result. Files above INT32_MAX bytes are refused below because the answer could not hold
      // their length.
      if (f == nullptr || data == nullptr || (size != 0 && size < sizeof(int32_t))) return -1;
      if (st->writing[part] && std::fflush(f) != 0) return -1;  // count what is still buffered
      struct stat info;
      if (fstat(fileno(f), &info) != 0 || info.st_size < 0 || info.st_size > INT32_MAX) return -1;
      const int32_t n = static_cast<int32_t>(info.st_size);
      std::memcpy(data, &n, sizeof n);
      return 0;
    }
    default:
      return -1;
  }
}

// Close every open part, then, once marked, delete; both through the record's own slot.
void store_sweep(bufstream* bs) {
  vbrdata_state* st = state_of(bs);
  for (uint32_t p = 0; p < static_cast<uint32_t>(TWOPASS_PARTS); ++p) {
    // Closing has to come first, because TWOPASS_DELETE refuses a part that is still open.
    if (st->file[p] != nullptr) bs->auxinfo(bs, p, TWOPASS_CLOSE, nullptr, 0);
    if (st->delete_at_end) bs->auxinfo(bs, p, TWOPASS_DELETE, nullptr, 0);
  }
}

void store_done(bufstream* bs, int32_t) {
  // The store stays allocated afterwards. The sweep that store_free runs later finds the slots
  // null and the deleted parts no longer flagged as written, so repeating it is harmless.
  if (bs != nullptr && bs->state != nullptr) store_sweep(bs);
}

void store_free(bufstream* bs) {
  if (bs == nullptr) return;
  if (bs->state != nullptr) {
    store_sweep(bs);
    // Closed only after the sweep, since deleting the parts needs this descriptor.
    close(state_of(bs)->folder);
  }
  std::free(bs);
}

// ---- framing ----------------------------------------------------------------------------
// Every part the encoder writes is: header record, statistics records, trailer record. Their
// first words can never be a picture type, so neither reads as a picture.
constexpr int32_t kHeaderMagic = 0x44484D56;   // "VMHD"
// Records are packed low byte first, so the trailer starts in the file with the characters V, M,
// T, L.
constexpr int32_t kTrailerMagic = 0x4C544D56;  // "VMTL"
constexpr int32_t kLayoutVersion = 1;

// Version 1 and part 1 give 0x101. Because the part number is included, a statistics file renamed
// to the plan's name is rejected.
int32_t layout_word(int32_t part) { return (kLayoutVersion << 8) | part; }

uint32_t checksum_add(uint32_t h, const uint8_t* p, size_t n) {
  // This is the 32-bit FNV-1a hash, which relies on unsigned wraparound. Passing the previous
  // result as h continues the hash, so header and records can be added piece by piece, in file
  // order.
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}
constexpr uint32_t kChecksumSeed = 2166136261u;

twopass_record header_of(const twopass_identity& id, int32_t part, uint32_t source) {
  twopass_record r{};
  r.w[0] = kHeaderMagic;
  r.w[1] = layout_word(part);
  r.w[2] = id.mpeg_type;
  r.w[3] = id.width;
  r.w[4] = id.height;
  r.w[5] = id.frame_rate_code;
  r.w[6] = id.chroma_format;
  r.w[7] = id.fieldpic;
  r.w[8] = id.gop_n;
  r.w[9] = id.gop_m;
  r.w[10] = id.first_frame;
  // For a plan this is the checksum of the statistics it was made from; for part 0 it is 0.
  r.w[11] = static_cast<int32_t>(source);
  return r;
}

bool has_store(const twopass_link* l, int32_t part) {
  return l != nullptr && l->store != nullptr && l->store->auxinfo != nullptr && part >= 0 && part < TWOPASS_PARTS;
}

int32_t op(twopass_link* l, int32_t part, uint32_t id, void* data = nullptr, uint32_t size = 0) {
  // Calls through the store without any check, so has_store must have accepted the link and part
  // beforehand.
  return l->store->auxinfo(l->store, static_cast<uint32_t>(part), id, data, size);
}

void say(venc_printf p, const char* format, int32_t part) {
  if (p != nullptr) p(format, static_cast<int>(part));
}

// Reads the header of an open part and compares it with the encode; prints why not.
bool read_header(twopass_link* l, int32_t part, twopass_record* header, uint8_t* bytes) {
  if (op(l, part, TWOPASS_READ, bytes, TWOPASS_RECORD_BYTES) != 0) {
    say(l->err, "Two-pass store: part %d is empty or truncated; it is not used.", part);
    return false;
  }
  *header = twopass_record_unpack(bytes);
  if (header->w[0] != kHeaderMagic) {
    say(l->err, "Two-pass store: part %d holds no statistics of this encoder; it is not used.", part);
    return false;
  }
  if (header->w[1] != layout_word(part)) {
    say(l->err, "Two-pass store: part %d is damaged; it is not used.", part);
    return false;
  }
  // The source is passed as 0 because the loop stops at word 10. Word 11 is compared in
  // twopass_open_read, which knows the checksum of part 0.
  const twopass_record want = header_of(l->id, part, 0);
  for (int i = 2; i <= 10; ++i) {
    if (header->w[i] == want.w[i]) continue;
    if (l->err != nullptr)
      l->err("Two-pass store: part %d was made for another encode (type %d, %dx%d, frame rate code %d, "
             "GOP %d/%d, first frame %d); it is not used.",
             static_cast<int>(part), header->w[2], header->w[3], header->w[4], header->w[5], header->w[8],
             header->w[9], header->w[10]);
    return false;
  }
  return true;
}

// Walks the records of an open part up to its trailer: the part must end with a trailer that
// counts them and carries their checksum, with nothing after it.
bool scan_records(twopass_link* l, int32_t part, uint32_t h, uint32_t* count, uint32_t* checksum) {
  // On entry h already covers the header, so the trailer's checksum protects the header as well as
  // the records. The trailer itself is not hashed.
  uint8_t bytes[TWOPASS_RECORD_BYTES];
  uint32_t n = 0;
  for (;;) {
    if (op(l, part, TWOPASS_READ, bytes, TWOPASS_RECORD_BYTES) != 0) {
      say(l->err, "Two-pass store: part %d is truncated; it is not used.", part);
      return false;
    }
    const twopass_record r = twopass_record_unpack(bytes);
    if (r.w[0] == kTrailerMagic) {
      uint8_t extra[1];
      // The one-byte read is expected to fail: if it succeeds, there is data after the trailer. It
      // is evaluated last, once count and checksum have matched.
      const bool whole = r.w[1] == layout_word(part) && static_cast<uint32_t>(r.w[2]) == n &&
                         static_cast<uint32_t>(r.w[3]) == h && op(l, part, TWOPASS_READ, extra, 1) != 0;
      if (!whole) {
        say(l->err, "Two-pass store: part %d is damaged; it is not used.", part);
        return false;
      }
      *count = n;
      *checksum = h;
      return true;
    }
    // Only picture types 1 to 3 may stand between header and trailer. The limit on n keeps the
    // count from wrapping to 0.
    if (r.w[0] < 1 || r.w[0] > 3 || n == UINT32_MAX) {
      say(l->err, "Two-pass store: part %d is damaged; it is not used.", part);
      return false;
    }
    h = checksum_add(h, bytes, sizeof bytes);
    ++n;
  }
}

// Back to the first record: rewind, then step over the header.
bool skip_to_records(twopass_link* l, int32_t part) {
  uint8_t bytes[TWOPASS_RECORD_BYTES];
  return op(l, part, TWOPASS_REWIND) == 0 && op(l, part, TWOPASS_READ, bytes, TWOPASS_RECORD_BYTES) == 0 &&
         twopass_record_unpack(bytes).w[0] == kHeaderMagic;
}

}  // namespace

// ---- file-backed store ------------------------------------------------------------------

bufstream* vbrdata_store_new_in(const char* folder, const char* prefix) {
  if (folder == nullptr || *folder == '\0' || prefix == nullptr || *prefix == '\0') return nullptr;
  // The length limit leaves room for the terminator copied below. Refusing '/' keeps the part
  // names directly inside the folder.
  if (std::strlen(prefix) >= TWOPASS_NAME_SIZE || std::strchr(prefix, '/') != nullptr) return nullptr;
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return nullptr;
  // Zeroed memory is the valid start state: no part open, none written, no deletion pending.
  auto* b = static_cast<vbrdata_block*>(std::calloc(1, sizeof(vbrdata_block)));
  if (b == nullptr) {
    close(dir);
    return nullptr;
  }
  b->st.folder = dir;
  std::memcpy(b->st.prefix, prefix, std::strlen(prefix) + 1);
  b->bs.auxinfo = store_auxinfo;
  b->bs.done = store_done;
  b->bs.free = store_free;
  b->bs.state = &b->st;
  return &b->bs;
}

bufstream* vbrdata_store_new(const char* base_name) {
  if (base_name == nullptr || *base_name == '\0') return nullptr;
  const size_t n = std::strlen(base_name);
  if (n >= TWOPASS_NAME_SIZE) return nullptr;
  const char* slash = std::strrchr(base_name, '/');
  if (slash == nullptr) return vbrdata_store_new_in(".", base_name);
  char folder[TWOPASS_NAME_SIZE];
  // "/tmp/clip" splits into "/tmp" and "clip". For "/clip" the slash is the first character, so
  // one character is kept and the folder is "/" rather than empty. A name ending in '/' leaves an
  // empty prefix, which vbrdata_store_new_in refuses.
  const size_t fn = slash == base_name ? 1 : static_cast<size_t>(slash - base_name);
  std::memcpy(folder, base_name, fn);
  folder[fn] = '\0';
  return vbrdata_store_new_in(folder, slash + 1);
}

// ---- records ------------------------------------------------------------------------------

void twopass_record_pack(const twopass_record& r, uint8_t out[TWOPASS_RECORD_BYTES]) {
  // Twelve words of four bytes, low byte first whatever the machine's byte order: 0x01020304 is
  // stored as 04 03 02 01. The checksums are taken over these bytes, so a change here makes
  // existing parts unreadable.
  for (int i = 0; i < 12; ++i) {
    const uint32_t v = static_cast<uint32_t>(r.w[i]);
    out[4 * i] = static_cast<uint8_t>(v);
    out[4 * i + 1] = static_cast<uint8_t>(v >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(v >> 16);
    out[4 * i + 3] = static_cast<uint8_t>(v >> 24);
  }
}

twopass_record twopass_record_unpack(const uint8_t in[TWOPASS_RECORD_BYTES]) {
  twopass_record r;
  for (int i = 0; i < 12; ++i)
    r.w[i] = static_cast<int32_t>(static_cast<uint32_t>(in[4 * i]) | static_cast<uint32_t>(in[4 * i + 1]) << 8 |
                                  static_cast<uint32_t>(in[4 * i + 2]) << 16 |
                                  static_cast<uint32_t>(in[4 * i + 3]) << 24);
  return r;
}

// These values become words 2 to 10 of every header. If any of them differs when a part is opened
// for reading, the part is refused.
twopass_identity twopass_identity_of(const mpeg_v_settings& s, int32_t frame_number_offset) {
  twopass_identity id;
  id.mpeg_type = s.mpeg_type;
  id.width = s.horizontal_size;
  id.height = s.vertical_size;
  id.frame_rate_code = s.frame_rate_code;
  id.chroma_format = s.chroma_format;
  id.fieldpic = s.fieldpic;
  id.gop_n = s.i_frame_distance;
  id.gop_m = s.p_frame_distance;
  id.first_frame = frame_number_offset;
  return id;
}

// ---- the encoder's use of a store ---------------------------------------------------------

void twopass_link_attach(twopass_link* l, bufstream* store, int32_t owned, const twopass_identity& id,
                         venc_printf err, venc_printf wrn) {
  *l = twopass_link{};
  // The reset above closes and frees nothing, so a store attached earlier must already have been
  // finished or released.
  l->store = store;
  l->owned = store != nullptr ? owned : 0;
  l->id = id;
  l->err = err;
  l->wrn = wrn;
}

int32_t twopass_open_write(twopass_link* l, int32_t part) {
  // Mode 0 is closed, 1 reading and 2 writing; a part has one use at a time.
  if (!has_store(l, part) || l->part[part].mode != 0) return -1;
  if (op(l, part, TWOPASS_OPEN_WRITE) != 0) return -1;
  if (part == 0) l->part0_checked = 0;  // the statistics are being replaced
  // A plan is tied to its statistics only if part 0 was read and accepted through this link
  // before. The planner therefore opens part 0 before it opens part 1 for writing.
  const uint32_t source = part == 1 && l->part0_checked ? l->part0_checksum : 0;
  uint8_t bytes[TWOPASS_RECORD_BYTES];
  twopass_record_pack(header_of(l->id, part, source), bytes);
  if (op(l, part, TWOPASS_WRITE, bytes, sizeof bytes) != 0) {
    op(l, part, TWOPASS_CLOSE);
    return -1;
  }
  twopass_part_use& u = l->part[part];
  u = twopass_part_use{};
  u.mode = 2;
  // The header enters the checksum but not the record count; scan_records counts the same way.
  u.checksum = checksum_add(kChecksumSeed, bytes, sizeof bytes);
  return 0;
}

int32_t twopass_open_read(twopass_link* l, int32_t part) {
  if (!has_store(l, part) || l->part[part].mode != 0) return -1;
  if (op(l, part, TWOPASS_OPEN_READ) != 0) return -1;
  uint8_t bytes[TWOPASS_RECORD_BYTES];
  twopass_record header;
  uint32_t count = 0, checksum = 0;
  // The entire part is read and verified before the caller gets its first record, so damage near
  // the end is found before anything is used.
  bool ok = read_header(l, part, &header, bytes) &&
            scan_records(l, part, checksum_add(kChecksumSeed, bytes, sizeof bytes), &count, &checksum);
  // If part 0 has not been checked yet, it is opened and closed here just to obtain its checksum.
  // The nested call is for part 0, so it does not enter this branch again.
  if (ok && part == 1) {
    // The plan is used only with the statistics it was made from.
    if (!l->part0_checked && l->part[0].mode == 0 && twopass_open_read(l, 0) == 0) twopass_close(l, 0);
    ok = l->part0_checked && static_cast<uint32_t>(header.w[11]) == l->part0_checksum;
    if (!ok) say(l->err, "Two-pass store: the plan in part %d was not made from the statistics in part 0; it is not used.", part);
  }
  // The scan left the position at the end of the file.
  if (ok && !skip_to_records(l, part)) {
    say(l->err, "Two-pass store: part %d cannot be read again; it is not used.", part);
    ok = false;
  }
  if (!ok) {
    // The store is called directly because mode is still 0, and twopass_close would return without
    // closing anything.
    op(l, part, TWOPASS_CLOSE);
    return -1;
  }
  twopass_part_use& u = l->part[part];
  u = twopass_part_use{};
  u.mode = 1;
  u.total = count;
  if (part == 0) {
    l->part0_checked = 1;
    l->part0_checksum = checksum;
  }
  if (part == 1) l->plan_overrun = 0;
  return 0;
}

void twopass_close(twopass_link* l, int32_t part) {
  if (!has_store(l, part) || l->part[part].mode == 0) return;
  twopass_part_use& u = l->part[part];
  // Only an unbroken part gets a trailer. Without one, scan_records reports the part as truncated,
  // so an incomplete part is not taken for a finished one.
  if (u.mode == 2 && !u.broken) {
    twopass_record t{};
    t.w[0] = kTrailerMagic;
    t.w[1] = layout_word(part);
    t.w[2] = static_cast<int32_t>(u.records);
    t.w[3] = static_cast<int32_t>(u.checksum);
    uint8_t bytes[TWOPASS_RECORD_BYTES];
    twopass_record_pack(t, bytes);
    if (op(l, part, TWOPASS_WRITE, bytes, sizeof bytes) != 0)
      say(l->err, "Two-pass store: part %d could not be completed.", part);
  } else if (u.mode == 2) {
    say(l->err, "Two-pass store: writing part %d failed; the part is incomplete.", part);
  }
  op(l, part, TWOPASS_CLOSE);
  // Back to mode 0: the part can be opened again, and a second close does nothing.
  u = twopass_part_use{};
}

int32_t twopass_write(twopass_link* l, int32_t part, const twopass_record& r) {
  if (!has_store(l, part) || l->part[part].mode != 2) return -1;
  twopass_part_use& u = l->part[part];
  if (u.broken || u.records == UINT32_MAX) return -1;
  uint8_t bytes[TWOPASS_RECORD_BYTES];
  twopass_record_pack(r, bytes);
  if (op(l, part, TWOPASS_WRITE, bytes, sizeof bytes) != 0) {
    // A failed write may have left part of a record behind, which would shift everything after it.
    // The flag stops further writes and makes twopass_close omit the trailer.
    u.broken = 1;
    return -1;
  }
  u.checksum = checksum_add(u.checksum, bytes, sizeof bytes);
  ++u.records;
  return 0;
}

int32_t twopass_read(twopass_link* l, int32_t part, twopass_record* r) {
  if (r == nullptr || !has_store(l, part) || l->part[part].mode != 1) return -1;
  twopass_part_use& u = l->part[part];
  // Reading stops at the verified count, so the trailer is not handed out as a picture.
  if (u.records >= u.total) {
    // Counts requests past the end of the plan. With 100 planned pictures and 102 reads, records
    // stays at 100 and only this counter, now 2, shows the mismatch to twopass_link_finish.
    if (part == 1 && l->plan_overrun < UINT32_MAX) ++l->plan_overrun;
    return -1;
  }
  uint8_t bytes[TWOPASS_RECORD_BYTES];
  if (op(l, part, TWOPASS_READ, bytes, sizeof bytes) != 0) return -1;
  *r = twopass_record_unpack(bytes);
  ++u.records;
  return 0;
}

int32_t twopass_rewind(twopass_link* l, int32_t part) {
  if (!has_store(l, part) || l->part[part].mode != 1) return -1;
  if (!skip_to_records(l, part)) return -1;
  // The checked total remains valid, so the part is not scanned again.
  l->part[part].records = 0;
  return 0;
}

uint32_t twopass_record_count(const twopass_link* l, int32_t part) {
  // The count is known only while the part is open for reading; otherwise the result is 0, the
  // same as for a part without records.
  if (!has_store(l, part) || l->part[part].mode != 1) return 0;
  return l->part[part].total;
}

void twopass_link_finish(twopass_link* l) {
  if (l == nullptr) return;
  if (l->store != nullptr && l->store->auxinfo != nullptr) {
    const twopass_part_use& plan = l->part[1];
    // Has to run before the parts are closed, because twopass_close clears the counters. It
    // reports both a plan not used up and one that was too short.
    if (plan.mode == 1 && l->wrn != nullptr && (plan.records != plan.total || l->plan_overrun != 0))
      l->wrn("Two-pass store: the plan holds %u pictures, %u were coded from it.", static_cast<unsigned>(plan.total),
             static_cast<unsigned>(plan.records));
    // Parts are closed for a caller's store too, since this writes the trailers. The done and free
    // calls below are only for a store the link owns.
    for (int32_t p = 0; p < TWOPASS_PARTS; ++p) twopass_close(l, p);
  }
  if (l->owned && l->store != nullptr) {
    if (l->store->done != nullptr) l->store->done(l->store, 0);
    if (l->store->free != nullptr) l->store->free(l->store);
  }
  l->store = nullptr;
  l->owned = 0;
}

void twopass_link_release(twopass_link* l) {
  if (l == nullptr) return;
  // Unlike twopass_link_finish, no trailers are written here, so a part still being written stays
  // incomplete and is refused at its next opening for reading.
  if (l->owned && l->store != nullptr && l->store->free != nullptr) l->store->free(l->store);
  l->store = nullptr;
  l->owned = 0;
}

// ---- pass selection -----------------------------------------------------------------------

twopass_choice twopass_choose(uint32_t pass_field, int32_t average_bit_rate, int32_t has_caller_store) {
  // Starts as all zeros, which is also the answer for selector values not listed below.
  twopass_choice c{};
  switch (pass_field & 0xF00u) {
    case 0x900:
    case 0xF00:
      // Only bits 8 to 11 select, so 0x912 is treated as 0x900. With a caller's store, 0x900 gives
      // mode 1 and 0xF00 mode 2; without one, mode stays 0 and missing_store is set.
      if (has_caller_store) c.mode = (pass_field & 0xF00u) == 0x900 ? 1 : 2;
      else c.missing_store = 1;
      break;
    case 0x800:
      c.own_store = 1;
      // A nonzero average bit rate selects mode 1 on the own store; with 0, mode stays 0 and only
      // the deletion mark is requested.
      if (average_bit_rate) c.mode = 1;
      else c.mark_delete = 1;
      break;
    default:
      break;
  }
  return c;
}

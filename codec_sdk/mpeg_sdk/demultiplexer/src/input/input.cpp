// Input over the file list: plain files (64-bit, sequential hint), the caller's file callbacks
// or the caller's read callbacks; one buffer per parser; repositioning; byte readers.
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace mpgdmux_impl {

// Formatting happens here so that the err callback receives finished text. Without a callback the
// message is dropped, and text beyond 1,023 characters is cut by vsnprintf.
void print_error(Demux& d, const char* format, ...) {
  if (!d.err) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text goes through "%s", since a percent sign in a file name would otherwise be
  // taken as a conversion by a printf-style callback.
  d.err(d.context, "%s", text);
}

void* demux_alloc(Demux& d, size_t size) { return d.malloc_ex ? d.malloc_ex(d.context, size) : std::malloc(size); }

// Converts UTF-16 to UTF-8. A surrogate without its partner is not combined and falls through to
// the three-byte form.
std::string narrow_of(const std::u16string& w) {
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t c = w[i];
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. The ++i consumes the second half, so the loop does not emit it again.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // The shift binds tighter than the OR, so U+00E9 gives C0 | 3 = C3, then 80 | 29 = A9 in
      // hex.
      out += char(0xC0 | c >> 6); out += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12); out += char(0x80 | ((c >> 6) & 63)); out += char(0x80 | (c & 63));
    } else {
      out += char(0xF0 | c >> 18); out += char(0x80 | ((c >> 12) & 63));
      out += char(0x80 | ((c >> 6) & 63)); out += char(0x80 | (c & 63));
    }
  }
  return out;
}

// Converts UTF-8 to UTF-16 without ever failing: a sequence cut off by the end of the string
// yields the bits gathered so far.
std::u16string wide_of(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    uint32_t c = b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three following bytes.
    if (extra) c = b & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = c << 6 | (uint8_t(s[i]) & 63);
    if (c >= 0x10000) {
      // Splits a code point into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits give
      // D83D and whose low ten bits give DE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

static std::string path_of(const FileEntry& e) { return e.wide ? narrow_of(e.wname) : e.name; }

bool file_system_size(const FileEntry& e, uint64_t* size) {
  struct stat st;
  // Directories, pipes and devices are refused along with missing files, because list positions
  // are computed from st_size.
  if (::stat(path_of(e).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = uint64_t(st.st_size);
  return true;
}

// Sums the entry sizes and publishes the total as two 32-bit halves. The start and end of each
// entry are left as they are.
void recompute_list(Demux& d) {
  d.total_size = 0;
  for (auto& f : d.files) d.total_size += f.size;
  d.file_info.file_size_low = uint32_t(d.total_size);
  d.file_info.file_size_high = uint32_t(d.total_size >> 32);
}

int add_file_to_list(Demux& d, const std::string& name, const std::u16string& wname, bool wide, bool report) {
  FileEntry e;
  e.wide = wide;
  if (wide) e.wname = wname; else e.name = name;
  // With caller callbacks there is no path to examine, so the size comes from the settings and the
  // same value applies to each entry added this way.
  if (d.settings.caller_files || d.settings.caller_reads) {
    e.size = uint64_t(d.settings.known_file_size_high) << 32 | d.settings.known_file_size_low;
  } else if (!file_system_size(e, &e.size)) {
    if (report) {
      if (wide) print_error(d, "Unable to get the file size of the input file");
      else print_error(d, "Unable to get the file size of file %s", name.c_str());
    }
    return 1;
  }
  // Entries lie end to end in one 64-bit position space, and end is inclusive: a 100-byte first
  // file covers 0..99 and the next starts at 100. For an empty file end is start - 1, wrapping
  // around at position 0, so the next entry still gets the same start.
  e.start = d.files.empty() ? 0 : d.files.back().end + 1;
  e.end = e.start + e.size - 1;
  d.total_size += e.size;
  d.files.push_back(std::move(e));
  return 0;
}

// Closes the current file before checking the index, so a failed call leaves the parser with no
// open file.
int open_list_file(Parser& p, int entry) {
  Demux& d = *p.d;
  close_list_file(p);
  if (entry < 0 || entry >= int(d.files.size())) return 1;
  p.entry = entry;
  // No real offset equals this value, so the first read through a callback has to seek.
  p.handle_offset = UINT64_MAX;
  // Read callbacks address the whole list by position, so there is no handle to open and
  // handle_open stays false.
  if (d.settings.caller_reads) return 0;
  const FileEntry& e = d.files[size_t(entry)];
  if (d.settings.caller_files) {
    // A missing open callback leaves h at -1 and is reported like a failed open.
    mpgdmux_handle h = -1;
    if (e.wide ? d.settings.open_w_cb != nullptr : d.settings.open_cb != nullptr)
      h = e.wide ? d.settings.open_w_cb(d.settings.file_context, e.wname.c_str())
                 : d.settings.open_cb(d.settings.file_context, e.name.c_str());
    if (h == -1) {
      print_error(d, "Unable to open input file");
      return 1;
    }
    p.handle = h;
  } else {
    int fd = ::open(path_of(e).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      print_error(d, "Unable to open file %s", path_of(e).c_str());
      return 1;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    p.handle = fd;
    // A freshly opened descriptor stands at offset 0, so reading from the start needs no lseek.
    p.handle_offset = 0;
  }
  p.handle_open = true;
  return 0;
}

void close_list_file(Parser& p) {
  Demux& d = *p.d;
  // Makes repeated calls do nothing, and also covers read-callback parsers, which have no handle.
  if (!p.handle_open) return;
  if (d.settings.caller_files) {
    if (d.settings.close_cb) d.settings.close_cb(d.settings.file_context, p.handle);
  } else {
    ::close(int(p.handle));
  }
  p.handle_open = false;
  p.handle = -1;
}

void release_parser_input(Parser& p) {
  close_list_file(p);
  // Only a buffer the parser allocated is freed. With read callbacks the buffer belongs to the
  // Demux and owned is empty.
  if (p.buffer.owned) {
    p.buffer.owned.reset();
    p.buffer.data = nullptr;
    p.cur = p.data_end = nullptr;
  }
}

// Forgets everything tied to the bytes before a jump: the current packet, its time stamp, partial
// PES data, interleaving bounds and counters. The bytes read next do not continue any of it.
void reset_delivery_state(Parser& p) {
  p.packet_start = kNone;
  p.pts = kNone;
  p.pes_left = 0;
  p.handed_out = 0;
  p.cur_at_start = false;
  p.zero_pes_active = false;
  p.payload_end = 0;
  p.resync = true;
  p.have_dsi = false;
  p.ilvu_end = -1;
  p.ilvu_next = -1;
  p.skip_left = 0;
  p.pids.for_each_owned([](PidState& s) {
    s.last_cc = -1;
    s.remain = 0;
    s.waiting = false;
    s.unbounded = false;
  });
  for (int& c : p.pva_counter) c = -1;
}

int init_parser(Demux& d, Parser& p, const mpgdmux_parser_settings* settings) {
  p.d = &d;
  if (settings) p.settings = *settings;
  p.system_type = d.file_info.system_stream_type;
  p.zero_length_pes = d.zero_length_pes;
  p.ts_extra = d.ts_extra;
  p.dvd = d.dvd || d.ifo;
  p.pids.clear();
  if (d.settings.caller_reads) {
    // This buffer is borrowed from the Demux, so parsers created in this mode all work in the same
    // memory.
    p.buffer.data = d.shared_buffer.get();
    p.buffer.size = kCallerBuffer;
  } else {
    uint32_t size = p.settings.buffer_size ? p.settings.buffer_size : (d.ifo ? kIfoBuffer : kDefaultBuffer);
    // Smaller requests are raised to 4,096 bytes, so a caller asking for 100 gets 4,096.
    if (size < 4096) size = 4096;
    try {
      p.buffer.owned = std::make_unique_for_overwrite<uint8_t[]>(size);
    } catch (...) {
      print_error(d, "Unable to allocate %d bytes for file buffer", int(size));
      return 1;
    }
    p.buffer.data = p.buffer.owned.get();
    p.buffer.size = size;
  }
  p.cur = p.data_end = p.buffer.data;
  p.position = 0;
  reset_delivery_state(p);
  if (d.ifo && !d.cells.empty()) move_to(p, 0);  // parsers start at the first cell
  // Opening entry 0 fails for an empty list, and the buffer is then released before returning. If
  // reading starts in a later file, read_at switches to it.
  if (open_list_file(p, 0)) {
    release_parser_input(p);
    return 1;
  }
  return 0;
}

// The list entry that holds `pos`.
static int entry_of(const Demux& d, uint64_t pos) {
  for (size_t i = 0; i < d.files.size(); ++i)
    if (pos <= d.files[i].end && d.files[i].size) return int(i);
  return -1;
}

// Reads up to n bytes at list position `pos` from the one file that holds it.
static int64_t read_at(Parser& p, uint64_t pos, uint8_t* dst, uint32_t n) {
  Demux& d = *p.d;
  if (d.settings.caller_reads) {
    // handle_offset tracks where the source stands, so consecutive reads go without a seek.
    if (p.handle_offset != pos) {
      if (!d.settings.seek_cb || d.settings.seek_cb(d.settings.read_context, uint32_t(pos), uint32_t(pos >> 32)) != 0)
        return -1;
      p.handle_offset = pos;
    }
    if (!d.settings.read_cb) return -1;
    int32_t r = d.settings.read_cb(d.settings.read_context, dst, n);
    // An error counts as zero bytes, which keeps handle_offset from moving; fill treats zero and
    // negative results alike.
    if (r < 0) r = 0;
    p.handle_offset += uint32_t(r);
    return r;
  }
  int e = entry_of(d, pos);
  if (e < 0) return 0;
  if (e != p.entry || !p.handle_open) {
    if (open_list_file(p, e)) return -1;
  }
  const FileEntry& f = d.files[size_t(e)];
  uint64_t off = pos - f.start;
  uint64_t left = f.size - off;
  // A read stops at the end of its file, and fill asks again for the rest. With files 0..99 and
  // 100..199, 50 bytes wanted at 90 yield 10, and the next call at 100 opens the second file.
  if (n > left) n = uint32_t(left);
  if (p.handle_offset != off) {
    if (d.settings.caller_files) {
      if (!d.settings.file_seek_cb ||
          d.settings.file_seek_cb(d.settings.file_context, p.handle, uint32_t(off), uint32_t(off >> 32)) != 0)
        return -1;
    } else if (::lseek(int(p.handle), off_t(off), SEEK_SET) != off_t(off)) {
      return -1;
    }
    p.handle_offset = off;
  }
  int64_t r;
  if (d.settings.caller_files) {
    r = d.settings.file_read_cb ? d.settings.file_read_cb(d.settings.file_context, p.handle, dst, n) : -1;
  } else {
    r = ::read(int(p.handle), dst, n);
  }
  if (r < 0) r = 0;
  p.handle_offset += uint64_t(r);
  return r;
}

uint32_t fill(Parser& p, uint32_t need) {
  uint32_t have = buffered(p);
  if (have >= need || p.stream_mode || p.failed) return have;
  Demux& d = *p.d;
  if (p.sleeping) return have;
  // Unread bytes move to the front to make room, with memmove because the ranges may overlap.
  // Pointers taken into the buffer before a refill no longer point at the same data.
  if (have) std::memmove(p.buffer.data, p.cur, have);
  p.cur = p.buffer.data;
  p.data_end = p.cur + have;
  // List position of the next byte to load; position itself belongs to the first unread byte.
  uint64_t rpos = p.position + have;
  uint64_t stop = d.total_size;
  if (d.ifo && p.cell >= 0 && !d.cells.empty()) {
    // DVD cells: the buffer never runs past the current cell; at its end reading continues at
    // the next cell (the tail of the old one is dropped when the next does not follow on).
    for (;;) {
      const Cell& c = d.cells[size_t(p.cell)];
      if (rpos <= c.end) {
        // Cell ends are inclusive, hence the + 1 for the exclusive stop.
        stop = std::min<uint64_t>(stop, c.end + 1);
        break;
      }
      if (have >= need || size_t(p.cell) + 1 >= d.cells.size()) return have;
      ++p.cell;
      const Cell& n = d.cells[size_t(p.cell)];
      // Adjoining cells keep their unread bytes, so a packet may span both. Otherwise position
      // jumps to the new cell and the buffer starts empty.
      if (n.start != c.end + 1) {
        p.position = n.start;
        have = 0;
        p.data_end = p.cur;
        rpos = n.start;
      }
    }
  }
  if (d.ifo && p.ilvu_next >= 0 && p.ilvu_end >= 0) {
    // Interleaved angles: past the unit's end reading continues at the angle's next unit.
    if (rpos > uint64_t(p.ilvu_end)) {
      if (have >= need) return have;
      p.position = uint64_t(p.ilvu_next);
      p.ilvu_end = p.ilvu_next + 2047;  // provisional, until that unit's first DSI
      p.ilvu_next = -1;
      have = 0;
      p.data_end = p.cur;
      rpos = p.position;
    } else {
      stop = std::min<uint64_t>(stop, uint64_t(p.ilvu_end) + 1);
    }
  }
  uint8_t* limit = p.buffer.data + p.buffer.size;
  while (p.data_end < limit && rpos < stop) {
    uint64_t room = std::min<uint64_t>(uint64_t(limit - p.data_end), stop - rpos);
    int64_t r = read_at(p, rpos, p.data_end, uint32_t(room));
    // rpos is still below stop here, so more bytes were expected and their absence is a failure.
    // At the regular end the loop is not entered and failed stays false.
    if (r <= 0) {
      p.failed = true;
      break;
    }
    p.data_end += r;
    rpos += uint64_t(r);
    // Caller reads stop once the request is met, while files go on until the buffer is full or
    // stop is reached.
    if (uint32_t(p.data_end - p.cur) >= need && d.settings.caller_reads) break;
  }
  return buffered(p);
}

void reposition(Parser& p, uint64_t position) {
  reset_delivery_state(p);
  move_to(p, position);
}

void move_to(Parser& p, uint64_t position) {
  p.failed = false;
  p.at_end = false;
  p.skip_left = 0;
  const Demux& d = *p.d;
  if (d.ifo && p.cell >= 0 && !d.cells.empty()) {
    // Picks the first cell that does not end before the position, or the last cell. A position in
    // a gap moves to the next cell: with cells 0..999 and 5000..5999, 3000 becomes 5000.
    size_t c = 0;
    while (c + 1 < d.cells.size() && d.cells[c].end < position) ++c;
    p.cell = int(c);
    if (position < d.cells[c].start) position = d.cells[c].start;
  }
  // List position of the buffer's first byte. With position 5000 and cur 1,000 bytes in, it is
  // 4000; if 3,000 bytes are valid, targets 4000..6995 are reached by moving cur alone.
  uint64_t block_start = p.position - uint64_t(p.cur - p.buffer.data);
  uint64_t valid = uint64_t(p.data_end - p.buffer.data);
  if (!p.stream_mode && position >= block_start && valid >= 4 && position < block_start + valid - 4) {
    p.cur = p.buffer.data + (position - block_start);
  } else {
    // An empty buffer makes the next fill read from the new position.
    p.cur = p.data_end = p.buffer.data;
  }
  p.position = position;
}

void follow_interleaving(Parser& p) {
  if (!p.d->ifo || p.ilvu_next < 0 || p.ilvu_end < 0 || p.position <= uint64_t(p.ilvu_end)) return;
  // Saved first, because ilvu_next is cleared before the jump is made.
  const uint64_t target = uint64_t(p.ilvu_next);
  p.ilvu_end = p.ilvu_next + 2047;  // provisional, until that unit's first DSI
  p.ilvu_next = -1;
  const uint64_t block_start = p.position - uint64_t(p.cur - p.buffer.data);
  const uint64_t valid = uint64_t(p.data_end - p.buffer.data);
  if (target >= block_start && target < block_start + valid) {
    p.cur = p.buffer.data + (target - block_start);
  } else {
    p.cur = p.data_end = p.buffer.data;
  }
  p.position = target;
}

int skip_bytes(Parser& p, uint64_t n) {
  uint32_t have = buffered(p);
  if (n <= have) {
    p.cur += n;
    p.position += n;
    return 0;
  }
  if (p.stream_mode) {
    p.cur = p.data_end;
    p.position += have;
    p.at_end = true;
    return 2;
  }
  // The skipped bytes are not read: the buffer is emptied and the next fill starts at the new
  // position. Landing exactly on the end still returns 0; only going beyond it sets at_end.
  p.cur = p.data_end = p.buffer.data;
  p.position += n;
  if (p.position > p.d->total_size) {
    p.position = p.d->total_size;
    p.at_end = true;
    return 2;
  }
  return p.failed ? 1 : 0;
}

bool next_start_code(Parser& p, uint32_t* code) {
  for (;;) {
    if (!need_bytes(p, 4)) {
      // Keep the last bytes: in stream mode a start code may be split over deliveries.
      uint32_t have = buffered(p);
      uint32_t drop = have > 3 ? have - 3 : 0;
      if (!p.stream_mode || p.draining) drop = have;
      p.cur += drop;
      p.position += drop;
      p.at_end = true;
      return false;
    }
    uint8_t* s = p.cur;
    // Stops three bytes early so that s[3], the code byte, can always be read.
    uint8_t* e = p.data_end - 3;
    while (s < e) {
      // A third byte above 1 cannot belong to a 00 00 01 prefix starting at s, s + 1 or s + 2, so
      // all three are passed at once.
      if (s[2] > 1) { s += 3; continue; }
      if (s[0] == 0 && s[1] == 0 && s[2] == 1) {
        // Position moves past the prefix and the code byte: 00 00 01 E0 returns 0x1E0 with cur on
        // the byte after E0.
        p.position += uint64_t(s - p.cur) + 4;
        *code = 0x100u | s[3];
        p.cur = s + 4;
        return true;
      }
      ++s;
    }
    // A three-byte step can carry s up to two bytes past e, which is still inside the buffer. One
    // to three bytes stay unread in case a prefix begins there.
    p.position += uint64_t(s - p.cur);
    p.cur = s;
    if (p.stream_mode) {
      if (p.draining) { p.position += buffered(p); p.cur = p.data_end; }
      p.at_end = true;
      return false;
    }
    if (fill(p, 4) < 4 || (p.failed)) {
      p.position += buffered(p);
      p.cur = p.data_end;
      p.at_end = true;
      return false;
    }
    // A whole buffer without start code: fill kept the unread 3 bytes, loop scans again.
    if (buffered(p) <= 3) { p.at_end = true; return false; }
  }
}

}  // namespace mpgdmux_impl

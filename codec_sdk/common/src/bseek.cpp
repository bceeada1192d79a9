// The seekable output layer: a stream laid over a main write stream that passes the bytes on,
// keeps late patches and a header block, and applies both to the finished file when done.
#include <sys/types.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bufstream.h"

// Wraps a main write stream: buffer calls go straight through to it, while patch records and a
// header block arriving through auxinfo are copied and held in the layer's state. Done reopens the
// output by name, applies the patches and then moves the header, so the written bytes must have
// reached that file by then; done neither flushes nor closes the main stream. The state lives from
// a successful init until done, and the slots rely on it in between. A layer set up without a file
// name forwards in the same way but has nowhere to apply what it holds.
static_assert(sizeof(off_t) == 8, "file positions are 64-bit");

namespace {

constexpr uint64_t kMoveBlock = 1048576;  // bytes moved at a time by the header move

// Node of a singly linked queue; it owns data, a private copy, so the sender may reuse its buffer
// once auxinfo returns.
struct bseek_patch {
  uint64_t position;
  uint8_t* data;
  uint32_t length;
  bseek_patch* next;
};

// Allocated with calloc and never constructed, so members must stay plain data for which all zeros
// means empty. main_stream is borrowed and is not freed here; an empty file_name marks a layer
// without an output file.
struct bseek_state {
  bufstream* main_stream;
  bseek_patch* first_patch;
  bseek_patch* last_patch;
  uint8_t* header;  // copy of the last header block; null when none
  char file_name[BS_FILE_NAME_SIZE];
  bufstream_printer err;
};

inline bseek_state* state_of(bufstream* bs) { return static_cast<bseek_state*>(bs->state); }
// Reads bs->state unchecked, so the forwarding slots may be called only between a successful init
// and done, which clears it.
inline bufstream* main_of(bufstream* bs) { return state_of(bs)->main_stream; }

// Covers the early returns, where the result of fclose no longer matters. Paths that must know
// whether the data arrived go through close_file, which releases the pointer first so the file is
// not closed twice.
struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Closes the file and reports whether everything written reached it.
bool close_file(file_ptr& f) { return std::fclose(f.release()) == 0; }

bool seek_to(FILE* f, uint64_t pos) {
  // The range test comes first because a larger value would turn negative in the cast to off_t.
  return pos <= static_cast<uint64_t>(INT64_MAX) && fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0;
}

// ---- forwarding slots ------------------------------------------------------------------------

uint32_t forward_bytes_available(bufstream* bs) {
  bufstream* m = main_of(bs);
  return m && m->bytes_available ? m->bytes_available(m) : 0;
}
uint8_t* forward_request(bufstream* bs, uint32_t n) {
  bufstream* m = main_of(bs);
  return m && m->request ? m->request(m, n) : nullptr;
}
uint32_t forward_confirm(bufstream* bs, uint32_t n) {
  bufstream* m = main_of(bs);
  return m && m->confirm ? m->confirm(m, n) : 0;
}
uint32_t forward_copy_bytes(bufstream* bs, uint8_t* ptr, uint32_t n) {
  bufstream* m = main_of(bs);
  return m && m->copy_bytes ? m->copy_bytes(m, ptr, n) : 0;
}
int32_t forward_split(bufstream* bs) {
  bufstream* m = main_of(bs);
  return m && m->split ? m->split(m) : -1;
}
uint32_t forward_chunk_size(bufstream* bs) {
  bufstream* m = main_of(bs);
  return m && m->chunk_size ? m->chunk_size(m) : 0;
}

// ---- patches and header block ----------------------------------------------------------------

int32_t queue_patch(bseek_state* st, const void* ptr, uint32_t size) {
  if (!ptr || size != sizeof(mux_patch)) {
    if (st->err) st->err("BUFSTRM:Patch refused: record of %u bytes, expected %u", size, static_cast<unsigned>(sizeof(mux_patch)));
    return -1;
  }
  mux_patch p;
  // Copying the record out means ptr needs no particular alignment.
  std::memcpy(&p, ptr, sizeof p);
  if (p.length && !p.data) {
    if (st->err) st->err("BUFSTRM:Patch refused: %u bytes without data", p.length);
    return -1;
  }
  auto* patch = static_cast<bseek_patch*>(std::calloc(1, sizeof(bseek_patch)));
  // An empty patch still asks for one byte, so a null result can only mean that the allocation
  // failed.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(p.length ? p.length : 1));
  if (!patch || !copy) {
    std::free(patch);
    std::free(copy);
    if (st->err) st->err("BUFSTRM:Unable to allocate %u bytes for a patch", p.length);
    return -1;
  }
  if (p.length) std::memcpy(copy, p.data, p.length);
  patch->position = p.position;
  patch->data = copy;
  patch->length = p.length;
  // Appending at the tail keeps arrival order, which decides overlaps: after 4 bytes at position
  // 100 and then 2 bytes at 100, the file holds the later bytes at 100 and 101 and the earlier
  // ones at 102 and 103.
  if (st->last_patch) st->last_patch->next = patch;
  else st->first_patch = patch;
  st->last_patch = patch;
  return 0;
}

int32_t keep_header(bseek_state* st, const void* ptr, uint32_t size) {
  if (!ptr || size != BS_HEADER_BLOCK_SIZE) {
    if (st->err) st->err("BUFSTRM:Header block refused: %u bytes, expected %d", size, BS_HEADER_BLOCK_SIZE);
    return -1;
  }
  auto* copy = static_cast<uint8_t*>(std::malloc(BS_HEADER_BLOCK_SIZE));
  if (!copy) {
    if (st->err) st->err("BUFSTRM:Unable to allocate %d bytes for the header block", BS_HEADER_BLOCK_SIZE);
    return -1;
  }
  std::memcpy(copy, ptr, BS_HEADER_BLOCK_SIZE);
  // The old block is released only after the new copy exists, so a refused or failed call keeps
  // the earlier header. A later block replaces it; they do not accumulate.
  std::free(st->header);
  st->header = copy;
  return 0;
}

// Patch and header ids end here and are not passed on, and their result tells whether the record
// was kept. Other ids go to the main stream, and the caller gets 0 whatever it answers.
int32_t bseek_auxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  bseek_state* st = state_of(bs);
  if (id == BS_AUX_PATCH) return queue_patch(st, ptr, size);
  if (id == BS_AUX_HEADER) return keep_header(st, ptr, size);
  bufstream* m = st->main_stream;
  if (m && m->auxinfo) m->auxinfo(m, offs, id, ptr, size);
  return 0;
}

// Writes every patch, in arrival order, into the named file. 0 on success, 1 on failure
// (reported; the patches before the failing one stay written).
int bseek_write_patches(bseek_state* st, const bseek_patch* patch) {
  // Mode r+b needs an existing file and does not truncate it, so bytes outside the patches stay as
  // they are.
  file_ptr f(std::fopen(st->file_name, "r+b"));
  if (!f) {
    if (st->err) st->err("BUFSTRM:Unable to open %s to apply its patches", st->file_name);
    return 1;
  }
  for (; patch; patch = patch->next) {
    if (!seek_to(f.get(), patch->position) || std::fwrite(patch->data, 1, patch->length, f.get()) != patch->length) {
      if (st->err) st->err("BUFSTRM:Unable to write a patch of %u bytes at position %" PRIu64 " of %s", patch->length, patch->position, st->file_name);
      return 1;
    }
  }
  // fwrite may only have filled the stdio buffer, so a full disk can first show up when the file
  // is closed.
  if (!close_file(f)) {
    if (st->err) st->err("BUFSTRM:Unable to complete the patches of %s", st->file_name);
    return 1;
  }
  return 0;
}

// Re-lays the file out from R0, R2, R1 to R0, R1, R2: R1 is read into memory, the bytes
// [A, B) (A = R2.position, B = R1.position) move up by L = R1.length block by block from the
// top down, and R1 is written at R0.length. Everything that can be checked is checked before
// the file is changed; a failure after that leaves the file damaged and is reported as such.
int bseek_insert_header(bseek_state* st, const uint8_t* block, uint32_t size) {
  if (!st || !block || size != BS_HEADER_BLOCK_SIZE) return 1;
  bseek_header_block hb;
  std::memcpy(&hb, block, sizeof hb);
  const uint64_t dest = hb.region[0].length;
  const uint64_t a = hb.region[2].position;
  const uint64_t b = hb.region[1].position;
  const uint64_t l = hb.region[1].length;

  file_ptr f(std::fopen(st->file_name, "r+b"));
  if (!f) {
    if (st->err) st->err("BUFSTRM:Unable to open %s to move its header", st->file_name);
    return 1;
  }
  if (fseeko(f.get(), 0, SEEK_END) != 0) {
    if (st->err) st->err("BUFSTRM:Unable to find the size of %s; header not moved", st->file_name);
    return 1;
  }
  const off_t end = ftello(f.get());
  const uint64_t file_size = end < 0 ? 0 : static_cast<uint64_t>(end);
  // The order of the tests matters: b > file_size is ruled out before file_size - b is formed, and
  // b + l is never computed, so nothing wraps. With a file of 10000 bytes, b = 9000 and l = 2000,
  // 2000 > 1000 refuses the block.
  if (end < 0 || a > b || b > file_size || l > file_size - b || dest > b) {
    if (st->err)
      st->err("BUFSTRM:Header block does not fit %s (%" PRIu64 " bytes: move %" PRIu64 " bytes at %" PRIu64
              " to %" PRIu64 " over %" PRIu64 "); file left as written",
              st->file_name, file_size, l, b, dest, a);
    return 1;
  }
  if (l == 0) return close_file(f) ? 0 : 1;

  std::vector<uint8_t> header, move;
  try {
    header.resize(static_cast<size_t>(l));
    // Large enough for every round of the loop below, and empty when a equals b, in which case the
    // loop does not run.
    move.resize(static_cast<size_t>(b - a < kMoveBlock ? b - a : kMoveBlock));
  } catch (const std::bad_alloc&) {
    if (st->err) st->err("BUFSTRM:Unable to allocate memory to move the header of %s; file left as written", st->file_name);
    return 1;
  }
  if (!seek_to(f.get(), b) || std::fread(header.data(), 1, header.size(), f.get()) != header.size()) {
    if (st->err) st->err("BUFSTRM:Unable to read the header of %s; file left as written", st->file_name);
    return 1;
  }

  bool ok = true;
  // With a = 1000, b = 3000000 and l = 200, the blocks start at 1951424, 902848 and 1000, the last
  // holding 901848 bytes. Each lands 200 bytes higher, over the header already in memory or bytes
  // already moved. Going upwards instead would overwrite bytes not yet read. The last byte written
  // is below b + l, so the file does not grow.
  for (uint64_t top = b; ok && top > a;) {
    const uint64_t n = top - a < kMoveBlock ? top - a : kMoveBlock;
    top -= n;
    // The second seek is needed even apart from the position: a stdio update stream requires a
    // positioning call between reading and writing.
    ok = seek_to(f.get(), top) && std::fread(move.data(), 1, n, f.get()) == n && seek_to(f.get(), top + l) &&
         std::fwrite(move.data(), 1, n, f.get()) == n;
  }
  ok = ok && seek_to(f.get(), dest) && std::fwrite(header.data(), 1, header.size(), f.get()) == header.size();
  // close_file stands first so that the file is closed even when ok is already false.
  ok = close_file(f) && ok;
  if (!ok) {
    if (st->err) st->err("BUFSTRM:Moving the header of %s failed; the file is damaged", st->file_name);
    return 1;
  }
  return 0;
}

void free_patches(bseek_state* st) {
  for (bseek_patch* p = st->first_patch; p;) {
    bseek_patch* next = p->next;
    std::free(p->data);
    std::free(p);
    p = next;
  }
  st->first_patch = st->last_patch = nullptr;
}

void bseek_done(bufstream* bs, int32_t abort) {
  bseek_state* st = state_of(bs);
  if (!st) return;
  const bool named = st->file_name[0] != '\0';
  // Patches go in before the header moves because their positions refer to the file as written.
  // Were the move first, with l = 200, a byte meant for position 1500 in the shifted range would
  // already be at 1700.
  if (st->first_patch) {
    if (!abort) {
      if (named) {
        bseek_write_patches(st, st->first_patch);
      } else if (st->err) {
        unsigned count = 0;
        for (const bseek_patch* p = st->first_patch; p; p = p->next) ++count;
        st->err("BUFSTRM:No output file: %u patches dropped", count);
      }
    }
    free_patches(st);
  }
  if (st->header) {
    if (named) bseek_insert_header(st, st->header, BS_HEADER_BLOCK_SIZE);
    else if (st->err) st->err("BUFSTRM:No output file: header block dropped");
    std::free(st->header);
    st->header = nullptr;
  }
  std::free(st);
  // Marks the layer as finished: a second done returns at once, and bufstream_free_common does not
  // call done again.
  bs->state = nullptr;
}

// Checks and allocation come before the first store into bs, so a failure leaves the record
// untouched.
int32_t init_layer(bufstream* bs, bufstream* main_stream, bufstream_printer err) {
  if (!bs) return -1;
  if (!main_stream) {
    if (err) err("No main stream buffer .");
    return -1;
  }
  auto* st = static_cast<bseek_state*>(std::calloc(1, sizeof(bseek_state)));
  if (!st) {
    if (err) err("Unable to allocate memory for bseek_init_file_buf.");
    return -1;
  }
  bs->bytes_available = forward_bytes_available;
  bs->request = forward_request;
  bs->confirm = forward_confirm;
  bs->copy_bytes = forward_copy_bytes;
  bs->chunk_size = forward_chunk_size;
  bs->auxinfo = bseek_auxinfo;
  bs->split = forward_split;
  bs->done = bseek_done;
  bs->free = bufstream_free_common;
  bs->aux_context = nullptr;
  bs->reserved0 = 0;
  bs->direction = 0;
  bs->reserved1 = 0;
  st->main_stream = main_stream;
  st->err = err;
  bs->state = st;
  return 0;
}

using init_fn = int32_t (*)(bufstream*, bufstream*, bufstream_printer);

// Only the record is freed when init fails, so an init function must release its own state before
// returning nonzero.
bufstream* open_with(init_fn init, bufstream* main_stream, bufstream_printer err) {
  auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
  if (!bs) {
    if (err) err("Unable to allocate memory for bseek_init_file_buf.");
    return nullptr;
  }
  if (init(bs, main_stream, err) != 0) {
    std::free(bs);
    return nullptr;
  }
  return bs;
}

}  // namespace

extern "C" {

// Fails unless the main stream supplies a name. A main stream without an auxinfo slot leaves
// file_name zeroed and ends in the same error. On failure bs stays with the caller.
int32_t bseek_init_file_buf(bufstream* bs, bufstream* main_stream, bufstream_printer err) {
  if (init_layer(bs, main_stream, err) != 0) return -1;
  bseek_state* st = state_of(bs);
  if (main_stream->auxinfo) main_stream->auxinfo(main_stream, 0, BS_AUX_FILE_NAME, st->file_name, sizeof st->file_name);
  // Guarantees termination even if the main stream fills the whole buffer.
  st->file_name[sizeof st->file_name - 1] = '\0';
  if (st->file_name[0] == '\0') {
    if (err) err("Unable to get filename from main bufstream.");
    std::free(st);
    bs->state = nullptr;
    return -1;
  }
  return 0;
}

bufstream* open_bseek_file_buf(bufstream* main_stream, bufstream_printer err) {
  return open_with(bseek_init_file_buf, main_stream, err);
}

// Asks for no name, so patches and header blocks are still accepted but are dropped at done.
int32_t bseek_init_buf(bufstream* bs, bufstream* main_stream, bufstream_printer err) {
  return init_layer(bs, main_stream, err);
}

bufstream* open_bseek_buf(bufstream* main_stream, bufstream_printer err) {
  return open_with(bseek_init_buf, main_stream, err);
}

}  // extern "C"

// The deliver stream: a buffer of `size` bytes in front of a write callback.
#include <cstdlib>
#include <cstring>
#include <new>

#include "output_streams.h"

namespace {

// Invariant: filled never exceeds size. The buffer belongs to this record and is freed in done;
// user is only handed back to the callbacks.
struct deliver_state {
  deliver_write_fn write;
  deliver_end_fn end;
  deliver_split_fn split;
  void* user;
  uint8_t* buffer;
  uint32_t size;
  uint32_t filled;
  uint64_t count;
};

deliver_state* state_of(bufstream* bs) { return static_cast<deliver_state*>(bs->state); }

// An empty buffer succeeds without calling write. The buffer is emptied even when write reports
// failure, so those bytes are not sent again.
bool flush(deliver_state* s) {
  if (s->filled == 0) return true;
  const int32_t r = s->write(s->user, s->buffer, s->filled);
  s->filled = 0;
  return r == 0;
}

uint32_t bytes_available(bufstream* bs) {
  deliver_state* s = state_of(bs);
  return s ? s->size - s->filled : 0;
}

// The returned space is always contiguous. With size 65536 and 60000 filled, a request for 5536
// still fits exactly, while 10000 flushes first and returns the buffer's start.
uint8_t* request(bufstream* bs, uint32_t n) {
  deliver_state* s = state_of(bs);
  if (!s || n > s->size) return nullptr;
  if (s->filled + n <= s->size) return s->buffer + s->filled;
  if (!flush(s)) return nullptr;
  return s->buffer;
}

// Advances past bytes the caller placed at the pointer from request, clamped to the room left. The
// count grows here and not at the flush, so it includes bytes still buffered.
uint32_t confirm(bufstream* bs, uint32_t n) {
  deliver_state* s = state_of(bs);
  if (!s) return 0;
  if (n > s->size - s->filled) n = s->size - s->filled;
  s->filled += n;
  s->count += n;
  return n;
}

uint32_t copy_bytes(bufstream* bs, uint8_t* p, uint32_t n) {
  deliver_state* s = state_of(bs);
  if (!s) return 0;
  if (n <= s->size) {
    uint8_t* at = request(bs, n);
    if (!at) return 0;
    std::memcpy(at, p, n);
    return confirm(bs, n);
  }
  // A block larger than the whole buffer goes straight to the callback. Flushing first keeps the
  // bytes in order.
  if (!flush(s) || s->write(s->user, p, n) != 0) return 0;
  s->count += n;
  return n;
}

uint32_t chunk_size(bufstream* bs) {
  deliver_state* s = state_of(bs);
  return s ? s->size / 4 : 0;
}

int32_t split(bufstream* bs) {
  deliver_state* s = state_of(bs);
  if (!s || !s->split) return 0;
  // Buffered bytes precede the split point, so they must reach the callback before it switches.
  if (!flush(s)) return 0;
  return s->split(s->user);
}

int32_t auxinfo(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  deliver_state* s = state_of(bs);
  if (!s) return 0;
  // The total is 64 bits wide, so a destination under 8 bytes is left untouched.
  if (id == BS_AUX_BYTE_COUNT && ptr && size >= 8) {
    std::memcpy(ptr, &s->count, 8);
  } else if (id == BS_AUX_SPLIT) {
    if (flush(s) && s->split) s->split(s->user);
  }
  return 0;
}

void done(bufstream* bs, int32_t) {
  deliver_state* s = state_of(bs);
  if (!s) return;
  // The last partial buffer goes out before end is called. Clearing the state afterwards makes a
  // second done return at once.
  flush(s);
  if (s->end) s->end(s->user);
  std::free(s->buffer);
  delete s;
  bs->state = nullptr;
}

// The record's slots (a write stream); the state is set per stream.
const bufstream kSlots = {bytes_available, request, confirm, copy_bytes, chunk_size, auxinfo, split, done,
                          bufstream_free_common, nullptr, 0, 1, 0, nullptr};

}  // namespace

extern "C" bufstream* open_bufstream_deliver(deliver_write_fn write, deliver_end_fn end, deliver_split_fn split_fn,
                                             void* user, uint32_t size, bufstream_printer err) {
  auto* s = new (std::nothrow) deliver_state{write, end, split_fn, user, nullptr, size, 0, 0};
  auto* bs = s ? static_cast<bufstream*>(std::calloc(1, sizeof(bufstream))) : nullptr;
  // Both allocations are checked together; delete and free accept null, so one path cleans up
  // whichever succeeded.
  if (!s || !bs || !write || size == 0) {
    if (err) err("Unable to allocate memory for deliver buffer.");
    delete s;
    std::free(bs);
    return nullptr;
  }
  s->buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!s->buffer) {
    if (err) err("Unable to allocate memory for bitstream buffer=%d", static_cast<int>(size));
    delete s;
    std::free(bs);
    return nullptr;
  }
  *bs = kSlots;
  bs->state = s;
  return bs;
}

/*
 * Packs bits into buffers borrowed from a bufstream, and supplies a memory-backed bufstream to
 * write to. Bits collect in the accumulator, whole bytes go into the held buffer, and flush
 * confirms that buffer and requests the next one. Byte runs and direct writers skip the bit loop
 * but share the same position, bit count and error flag, and the error stays set until the writer
 * is bound again. The memory stream stages confirmed bytes and copies them to its destination when
 * the staging space is needed, when the stored size is queried or when the stream is done.
 */
#include "bitwriter.h"

#include <cstdlib>
#include <cstring>

#include "mpegvout.h"

namespace {

void no_release(bufstream*) {}

// Size of the auxinfo payload that goes with a start code.
uint32_t start_code_payload_size(uint32_t code) {
  // These sizes must match the arrays the header writers pass: six 32-bit values make 24 bytes,
  // and the 37 of a GOP make 148.
  switch (code) {
    case 0x100:
    case 0x1B3: return 24;
    case 0x1B2: return 3;
    case 0x1B8: return 148;
    default: return 0;
  }
}

}  // namespace

int32_t venc_bitwriter_bind(venc_bitwriter* w, bufstream* stream) {
  w->free_bits = 8;
  w->position = 0;
  w->accumulator = 0;
  w->bit_count = 0;
  w->error = 0;
  w->buffer = nullptr;
  w->stream = stream;
  // A stream without chunk_size gets size 0, which makes the first flush set the error flag. No
  // buffer is requested yet; that waits for the first write.
  w->buffer_size = stream->chunk_size != nullptr ? stream->chunk_size(stream) : 0;
  w->put_start_code = venc_stream_start_code;
  w->end_picture = venc_stream_end_picture;
  w->close = venc_stream_close;
  w->flush = venc_stream_flush;
  w->release_hook = no_release;
  w->spare = nullptr;
  return 0;
}

// Works bit by bit from the top: value 5 with n 3 on an aligned writer shifts in 1, 0, 1 and
// leaves free_bits at 5. After an error the bits are still counted but no byte is stored.
void venc_putbits(venc_bitwriter* w, uint32_t value, int32_t n) {
  for (int32_t i = n - 1; i >= 0; --i) {
    w->accumulator = (w->accumulator << 1) | ((value >> i) & 1u);
    if (--w->free_bits > 0) continue;
    if (!w->error) {
      if (w->buffer == nullptr) w->flush(w);
      if (!w->error) {
        w->buffer[w->position++] = static_cast<uint8_t>(w->accumulator);
        // Flushing as soon as the buffer fills means a held buffer has room for at least one more
        // byte, so the store above needs no check of its own.
        if (w->position >= w->buffer_size) w->flush(w);
      }
    }
    w->free_bits = 8;
  }
  if (n > 0) w->bit_count += static_cast<uint32_t>(n);
}

namespace {

// Shared loop of the byte writers: `store` fills `chunk` bytes at the given address.
template <typename Store>
void put_byte_run(venc_bitwriter* w, uint32_t n, Store store) {
  if (w->error) return;
  while (n > 0) {
    // A run that would fill or pass the buffer starts in a fresh one. With 4-byte buffers, a run
    // of 10 is stored as 4, 4 and 2.
    if (w->buffer == nullptr || w->position + n >= w->buffer_size) {
      w->flush(w);
      if (w->error) return;
    }
    // After the flush the buffer is fresh (position 0); never store beyond it.
    const uint32_t room = w->buffer_size - w->position;
    const uint32_t chunk = n < room ? n : room;
    store(w->buffer + w->position, chunk);
    w->position += chunk;
    w->bit_count += 8ull * chunk;
    n -= chunk;
    // A held buffer always keeps room for the next byte, as after every other write.
    if (w->position >= w->buffer_size) {
      w->flush(w);
      if (w->error) return;
    }
  }
}

}  // namespace

void venc_put_bytes(venc_bitwriter* w, uint32_t n, const uint8_t* data) {
  // data is captured by reference so that each chunk continues where the last one stopped.
  put_byte_run(w, n, [&data](uint8_t* dst, uint32_t chunk) {
    std::memcpy(dst, data, chunk);
    data += chunk;
  });
}

void venc_put_fill_bytes(venc_bitwriter* w, uint32_t n, uint8_t byte) {
  put_byte_run(w, n, [byte](uint8_t* dst, uint32_t chunk) { std::memset(dst, byte, chunk); });
}

int32_t venc_reserve_bytes(venc_bitwriter* w, uint32_t n) {
  // A reservation that would exactly fill the rest also flushes first; n equal to buffer_size
  // therefore still succeeds, in an empty buffer.
  if (!w->error && (w->buffer == nullptr || w->position + n >= w->buffer_size)) w->flush(w);
  if (w->error) return w->error;
  // The room must really be there: a stream whose buffers are smaller than the reservation
  // cannot take direct writes.
  return w->buffer != nullptr && w->buffer_size - w->position >= n ? 0 : 1;
}

void venc_direct_begin(venc_bitwriter* w, venc_direct_writer* d) {
  d->out = w->buffer != nullptr ? w->buffer + w->position : nullptr;
  d->end = w->buffer != nullptr ? w->buffer + w->buffer_size : nullptr;
  d->accumulator = w->accumulator;
  // The unfinished byte moves along: free_bits 5 means 3 bits are already held, and they stay
  // ahead of the first direct code.
  d->held = 8 - w->free_bits;
  d->bits = 0;
  d->overflow = w->error != 0 || w->buffer == nullptr;
}

void venc_direct_drain(venc_direct_writer* d) {
  // With 45 bits held, one word goes out from bit 13 upward, then one byte from bit 5 upward, and
  // 5 bits remain.
  while (d->held >= 32 && d->out != nullptr && d->end - d->out >= 4) {
    const uint32_t word = static_cast<uint32_t>(d->accumulator >> (d->held - 32));
    d->out[0] = static_cast<uint8_t>(word >> 24);
    d->out[1] = static_cast<uint8_t>(word >> 16);
    d->out[2] = static_cast<uint8_t>(word >> 8);
    d->out[3] = static_cast<uint8_t>(word);
    d->out += 4;
    d->held -= 32;
  }
  while (d->held >= 8) {
    // held falls even when the byte has no room, so the loop ends and the loss shows only in
    // overflow.
    d->held -= 8;
    if (d->out != nullptr && d->out < d->end) *d->out++ = static_cast<uint8_t>(d->accumulator >> d->held);
    else d->overflow = true;
  }
}

int32_t venc_direct_end(venc_bitwriter* w, venc_direct_writer* d) {
  venc_direct_drain(d);
  w->bit_count += d->bits;
  // Begin sets overflow when no buffer is held, so the pointer subtraction below never starts from
  // a null buffer.
  if (d->overflow) {
    w->error = 1;
    return 1;
  }
  w->position = static_cast<uint32_t>(d->out - w->buffer);
  // The mask strips stale higher bits. Fewer than 8 bits are held after the drain, which keeps
  // free_bits within 1 to 8.
  w->accumulator = static_cast<uint32_t>(d->accumulator & ((uint64_t{1} << d->held) - 1u));
  w->free_bits = 8 - d->held;
  if (w->position >= w->buffer_size) w->flush(w);
  return 0;
}

void venc_stream_flush(venc_bitwriter* w) {
  bufstream* bs = w->stream;
  if (bs == nullptr) {
    w->error = 1;
    return;
  }
  // Confirming gives the buffer back, so the pointer is dropped even after a short confirm. With
  // nothing written, a buffer already held is kept and the call changes nothing.
  if (w->position != 0) {
    if (bs->confirm(bs, w->position) != w->position) w->error = 1;
    w->buffer = nullptr;
    w->position = 0;
  }
  if (w->buffer != nullptr) return;
  // A stream that gives zero-byte buffers cannot be written at all.
  w->buffer = w->buffer_size != 0 ? bs->request(bs, w->buffer_size) : nullptr;
  if (w->buffer == nullptr) w->error = 1;
}

void venc_stream_close(venc_bitwriter* w) {
  bufstream* bs = w->stream;
  if (bs != nullptr) {
    // Only whole bytes are confirmed. Bits of an unfinished byte are not stored, so the caller
    // aligns before closing.
    if (w->position != 0 && !w->error) {
      if (bs->confirm(bs, w->position) != w->position) w->error = 1;
    }
    w->position = 0;
    w->release_hook(bs);
    w->stream = nullptr;
  }
  w->buffer = nullptr;
}

void venc_stream_auxinfo(venc_bitwriter* w, uint32_t offset, uint32_t id, void* info, uint32_t size) {
  bufstream* bs = w->stream;
  if (bs != nullptr && bs->auxinfo != nullptr) bs->auxinfo(bs, offset, id, info, size);
}

void venc_stream_start_code(venc_bitwriter* w, uint32_t code, void* info) {
  // Start codes must lie on a byte boundary, and the offset announced next counts whole bytes in
  // the current buffer, before any flush below.
  venc_align(w);
  venc_stream_auxinfo(w, w->position, code, info, start_code_payload_size(code));
  if (w->error) return;
  if (w->buffer == nullptr || w->position + 4 >= w->buffer_size) {
    w->flush(w);
    if (w->error) return;
  }
  if (w->buffer_size - w->position <= 4) {
    // A stream whose buffers hold four bytes or fewer: the byte path splits the code
    // across buffers.
    const uint8_t bytes[4] = {0, 0, 1, static_cast<uint8_t>(code)};
    venc_put_bytes(w, 4, bytes);
    return;
  }
  uint8_t* p = w->buffer + w->position;
  p[0] = 0;
  p[1] = 0;
  p[2] = 1;
  // Only the low byte of the code is stored: 0x1B3 goes out as 00 00 01 B3.
  p[3] = static_cast<uint8_t>(code);
  w->position += 4;
  w->bit_count += 32;
}

void venc_stream_end_picture(venc_bitwriter* w, void* info) {
  venc_align(w);
  // The picture's bytes are confirmed before the announcement, so the stream has them all when it
  // hears that the picture is done. On a bound stream the offset is then 0.
  w->flush(w);
  venc_stream_auxinfo(w, w->position, MPEG_V_AUX_PICTURE_DONE, info, 32);
}

// ---- memory stream ---------------------------------------------------------------------

namespace {

// Bytes pass through two stages: pending counts confirmed bytes in staging, stored counts those
// already copied to the destination. Neither may exceed its capacity, because the room checks
// subtract unsigned values.
struct memory_state {
  uint8_t* destination;
  uint32_t destination_capacity;
  uint32_t stored;
  uint8_t* staging;
  uint32_t pending;
  uint32_t staging_capacity;
  uint32_t chunk;
};

memory_state* state_of(bufstream* bs) { return static_cast<memory_state*>(bs->state); }

// Moves the staged bytes into the destination when they fit; false when they do not (or
// there is no destination to move them to).
bool move_pending(memory_state* s, bool count_them) {
  if (s->pending == 0) return true;
  // Moves everything or nothing: with capacity 100 and 80 stored, 30 pending bytes stay where they
  // are.
  if (s->destination == nullptr || s->pending > s->destination_capacity - s->stored) return false;
  std::memcpy(s->destination + s->stored, s->staging, s->pending);
  if (count_them) s->stored += s->pending;
  s->pending = 0;
  return true;
}

uint32_t memory_bytes_available(bufstream* bs) {
  memory_state* s = state_of(bs);
  return s->staging_capacity - s->pending;
}

uint8_t* memory_request(bufstream* bs, uint32_t n) {
  memory_state* s = state_of(bs);
  // With 100 bytes of staging and 30 pending, a request for 60 gets the address after those 30,
  // while one for 80 first moves the 30 out and starts again at the front.
  if (n <= s->staging_capacity - s->pending) return s->staging + s->pending;
  if (n > s->staging_capacity) return nullptr;
  // The staged bytes must go to the destination first; a stream without a destination, or
  // with a full one, refuses.
  if (!move_pending(s, true)) return nullptr;
  return s->staging;
}

uint32_t memory_confirm(bufstream* bs, uint32_t n) {
  memory_state* s = state_of(bs);
  // Refuses the whole count instead of shortening it; the writer sees the 0 as a short confirm and
  // sets its error flag.
  if (n > s->staging_capacity - s->pending) return 0;
  s->pending += n;
  return n;
}

uint32_t memory_copy_bytes(bufstream* bs, uint8_t* data, uint32_t n) {
  uint8_t* p = memory_request(bs, n);
  if (p == nullptr) {
    // A refused copy also discards whatever was staged and not yet moved.
    state_of(bs)->pending = 0;
    return 0;
  }
  std::memcpy(p, data, n);
  return memory_confirm(bs, n);
}

uint32_t memory_chunk_size(bufstream* bs) { return state_of(bs)->chunk; }

int32_t memory_auxinfo(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  // This one id is a query: it moves the staged bytes out, then reports the total stored through
  // ptr. If the move fails, ptr is left untouched; other announcements are ignored.
  if (id != 0xF0010 || ptr == nullptr || size != 4) return 0;
  memory_state* s = state_of(bs);
  if (!move_pending(s, true)) return 0;
  const uint32_t stored = s->stored;
  std::memcpy(ptr, &stored, 4);
  return 0;
}

int32_t memory_split(bufstream*) { return 0; }

void memory_done(bufstream* bs, int32_t) {
  memory_state* s = state_of(bs);
  if (s == nullptr) return;
  // Last chance for staged bytes to reach the destination; if they do not fit they are dropped
  // with the staging buffer.
  move_pending(s, false);
  std::free(s->staging);
  std::free(s);
  bs->state = nullptr;
}

void memory_free(bufstream* bs) {
  // Covers a caller that frees without calling done; after done the state is null and only the
  // record is left.
  if (bs->state != nullptr) memory_done(bs, 0);
  std::free(bs);
}

}  // namespace

int32_t init_bufstream_memory(bufstream* bs, uint8_t* destination, uint32_t size, bufstream_printer printer) {
  auto* s = static_cast<memory_state*>(std::calloc(1, sizeof(memory_state)));
  if (s == nullptr) {
    if (printer != nullptr) printer("Unable to allocate memory for memory buffstream");
    return -1;
  }
  // malloc(0) may return null, which would look like a failure, so an empty stream still gets one
  // byte.
  s->staging = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
  if (s->staging == nullptr) {
    std::free(s);
    if (printer != nullptr) printer("Unable to allocate memory for bitstream buffer=%d", static_cast<int>(size));
    return -1;
  }
  s->destination = destination;
  s->destination_capacity = size;
  s->staging_capacity = size;
  // The chunk equals the whole staging buffer, so a writer's next request after a confirm forces
  // the pending bytes out. With size 1000 and 600 bytes confirmed, that request copies the 600 and
  // returns the start of staging.
  s->chunk = size;
  // Cleared only after both allocations succeeded, so a failed init leaves the caller's record
  // unchanged.
  std::memset(bs, 0, sizeof *bs);
  bs->bytes_available = memory_bytes_available;
  bs->request = memory_request;
  bs->confirm = memory_confirm;
  bs->copy_bytes = memory_copy_bytes;
  bs->chunk_size = memory_chunk_size;
  bs->auxinfo = memory_auxinfo;
  bs->split = memory_split;
  bs->done = memory_done;
  bs->free = memory_free;
  bs->direction = 1;
  bs->state = s;
  return 0;
}

bufstream* open_bufstream_memory(uint8_t* destination, uint32_t size, bufstream_printer printer) {
  auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
  if (bs == nullptr) return nullptr;
  if (init_bufstream_memory(bs, destination, size, printer) != 0) {
    std::free(bs);
    return nullptr;
  }
  return bs;
}

void venc_close_stream(bufstream** bs, int32_t abort) {
  if (*bs == nullptr) return;
  (*bs)->done(*bs, abort);
  (*bs)->free(*bs);
  *bs = nullptr;
}

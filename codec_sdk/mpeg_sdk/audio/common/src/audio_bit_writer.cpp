// Audio bit writer: blocks from the stream's request, committed with confirm.
#include "audio_bit_writer.h"

#include <cstring>

#include "audio_frame_records.h"

namespace {

void refill_unbound(audio_bit_writer* w) { w->error = 1; }
void close_unbound(audio_bit_writer* w) { w->error = 1; }
int32_t close_hook_nothing(bufstream*) { return 0; }

// A missing stream or callback yields size 0, which refill_stream turns into the error flag.
uint32_t stream_chunk_size(bufstream* bs) { return (bs && bs->chunk_size) ? bs->chunk_size(bs) : 0; }

// Commits the bytes of the current block and requests the next one.
void refill_stream(audio_bit_writer* w) {
  bufstream* bs = w->stream;
  if (!bs) {
    w->error = 1;
    return;
  }
  // A short confirm sets the error flag, but the block is given up either way and the next one is
  // still requested.
  if (w->position > 0) {
    uint32_t n = static_cast<uint32_t>(w->position);
    uint32_t done = bs->confirm ? bs->confirm(bs, n) : 0;
    if (done != n) w->error = 1;
    w->block = nullptr;
    w->position = 0;
  } else if (w->block) {
    return;  // nothing written into the block held: keep it
  }
  // The size is read again for each request, so block_size may differ from one block to the next.
  uint32_t size = stream_chunk_size(bs);
  w->block_size = static_cast<int32_t>(size);
  w->block = (bs->request && size > 0) ? bs->request(bs, size) : nullptr;
  if (!w->block) {
    w->error = 1;
    w->position = 0;
  }
}

void close_stream(audio_bit_writer* w) {
  bufstream* bs = w->stream;
  if (bs) {
    // Only whole bytes are committed here; bits still in the accumulator are lost unless the
    // caller aligned first. After an error nothing more is confirmed.
    if (w->position > 0 && !w->error) {
      uint32_t n = static_cast<uint32_t>(w->position);
      uint32_t done = bs->confirm ? bs->confirm(bs, n) : 0;
      if (done != n) w->error = 1;
    }
    w->position = 0;
    if (w->close_hook) w->close_hook(bs);
    // With the stream gone, a later refill only sets the error flag, and a second close does not
    // call the hook again.
    w->stream = nullptr;
  }
  w->block = nullptr;
}

void send_aux(audio_bit_writer* w, uint32_t offset, uint32_t id, const void* record, uint32_t size) {
  bufstream* bs = w->stream;
  if (bs && bs->auxinfo) bs->auxinfo(bs, offset, id, const_cast<void*>(record), size);
}

void audio_header(audio_bit_writer* w, uint32_t header_word, const void* header_record) {
  audio_bit_writer_align(w);
  // The message goes out before the word is stored, because put_word may commit the block and
  // restart position at 0.
  send_aux(w, static_cast<uint32_t>(w->position), AUDIO_AUX_FRAME_HEADER, header_record,
           sizeof(audio_frame_header));
  audio_bit_writer_put_word(w, header_word);
}

void audio_frame_end(audio_bit_writer* w, const void* frame_record) {
  audio_bit_writer_align(w);
  // Committing first brings position to 0, so the side message is sent at offset 0, behind the
  // bytes of the frame it describes.
  w->refill(w);
  send_aux(w, static_cast<uint32_t>(w->position), AUDIO_AUX_FRAME_INFO, frame_record, sizeof(audio_frame_info));
}

// Stores the completed byte of the accumulator.
void store_byte(audio_bit_writer* w) {
  if (!w->block) w->refill(w);
  if (w->error || !w->block) return;
  w->block[w->position++] = static_cast<uint8_t>(w->accumulator);
  // Bytes are stored without a prior check for room, so a block is exchanged as soon as its last
  // byte is in.
  if (w->position >= w->block_size) w->refill(w);
  w->free_bits = 8;
  w->accumulator = 0;
}

}  // namespace

void audio_bit_writer_reset(audio_bit_writer* w) {
  std::memset(w, 0, sizeof(*w));
  // 8 means an empty accumulator; a 0 left by the memset would make the first put_bits store a
  // byte too many.
  w->free_bits = 8;
  w->refill = refill_unbound;
  w->close = close_unbound;
}

int32_t audio_bit_writer_open(audio_bit_writer* w, bufstream* bs) {
  audio_bit_writer_reset(w);
  w->stream = bs;
  // No block is requested yet; the first write finds the null pointer and refills.
  w->block = nullptr;
  w->block_size = static_cast<int32_t>(stream_chunk_size(bs));
  w->position = 0;
  w->refill = refill_stream;
  w->close = close_stream;
  w->close_hook = close_hook_nothing;
  return 0;
}

int32_t audio_bit_writer_open_audio(audio_bit_writer* w, bufstream* bs) {
  audio_bit_writer_open(w, bs);
  w->header = audio_header;
  w->frame_end = audio_frame_end;
  return 0;
}

int32_t audio_bit_writer_ensure_room(audio_bit_writer* w, int32_t n) {
  if (w->error) return w->error;
  // An exact fit also refills: with 1024-byte blocks, position 1020 and n = 4 start a new block.
  // So put_word need not check for a full block afterwards.
  if (!w->block || w->position + n >= w->block_size) w->refill(w);
  return w->error;
}

void audio_bit_writer_put_bits(audio_bit_writer* w, uint32_t value, int n) {
  w->bit_count += static_cast<uint64_t>(n);
  while (n > 0) {
    // Each pass fills at most the current byte. With 2 bits free, the 3-bit value 101 first adds
    // 10 and completes the byte, then 1 starts the next one with 7 bits free.
    int take = n < w->free_bits ? n : w->free_bits;
    n -= take;
    uint32_t part = (value >> n) & ((1u << take) - 1u);
    w->accumulator = (w->accumulator << take) | part;
    w->free_bits -= take;
    if (w->free_bits == 0) {
      // A dropped store (stream failed) still empties the accumulator so bits stay counted
      // in whole bytes; nothing reaches the stream any more.
      store_byte(w);
      w->free_bits = 8;
      w->accumulator = 0;
    }
  }
}

void audio_bit_writer_put_bit(audio_bit_writer* w, uint32_t bit) { audio_bit_writer_put_bits(w, bit & 1u, 1); }

void audio_bit_writer_align(audio_bit_writer* w) {
  // An empty accumulator is skipped, as padding it would add a whole zero byte. Padding bits count
  // in bit_count.
  if (w->free_bits != 8) audio_bit_writer_put_bits(w, 0, w->free_bits);
}

void audio_bit_writer_put_word(audio_bit_writer* w, uint32_t value) {
  // The word bypasses the accumulator, so pending bits would come out after it instead of before.
  audio_bit_writer_ensure_room(w, 4);
  if (w->error) return;
  uint8_t* p = w->block + w->position;
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
  w->position += 4;
  w->bit_count += 32;
}

void audio_bit_writer_put_bytes(audio_bit_writer* w, int32_t n, const uint8_t* data) {
  if (w->error || n <= 0) return;
  while (n > 0) {
    // n is what remains, so data that does not fit starts in a fresh block. With 1024-byte blocks
    // and position 1000, 3000 bytes commit the 1000, then go out as 1024, 1024 and 952.
    if (!w->block || w->position + n >= w->block_size) {
      w->refill(w);
      if (w->error) return;
    }
    int32_t room = w->block_size - w->position;
    int32_t take = n < room ? n : room;
    std::memcpy(w->block + w->position, data, static_cast<size_t>(take));
    w->position += take;
    w->bit_count += 8ull * static_cast<uint64_t>(take);
    data += take;
    n -= take;
  }
}

audio_direct_run audio_direct_begin(audio_bit_writer* w, int32_t bytes) {
  // Room for the whole run when the block can hold it; a larger run continues in the next
  // block (see audio_direct_flush_bytes).
  if (!w->error && (!w->block || w->position + bytes > w->block_size)) w->refill(w);
  audio_direct_run r;
  r.w = w;
  // The run takes over the 0 to 7 pending bits, so until audio_direct_end the writer's own
  // accumulator is stale and the other put functions must not be used.
  r.bits = 8 - w->free_bits;
  r.reg = w->accumulator & ((1u << r.bits) - 1u);
  r.added = 0;
  return r;
}

void audio_direct_flush_bytes(audio_direct_run& r) {
  audio_bit_writer* w = r.w;
  while (r.bits >= 8) {
    r.bits -= 8;
    // The oldest bits are highest: of 13 pending bits, a shift by 5 gives the first byte and 5
    // bits stay.
    uint8_t byte = static_cast<uint8_t>(r.reg >> r.bits);
    if (!w->block && !w->error) w->refill(w);
    if (w->error || !w->block) continue;  // stream failed: bytes are dropped, bits still counted
    w->block[w->position++] = byte;
    if (w->position >= w->block_size) w->refill(w);
  }
  // Stored bits are cleared because audio_direct_end copies the register into the accumulator.
  r.reg &= (r.bits > 0) ? ((1ull << r.bits) - 1ull) : 0ull;
}

void audio_direct_end(audio_direct_run& r) {
  audio_direct_flush_bytes(r);
  audio_bit_writer* w = r.w;
  w->accumulator = static_cast<uint32_t>(r.reg);
  // The flush leaves at most 7 bits, so free_bits is 1 to 8, never 0.
  w->free_bits = 8 - r.bits;
  // Bits taken over at the start were counted when they were first put, so only the added ones
  // count here.
  w->bit_count += r.added;
}

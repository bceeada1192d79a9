// Bit writer of the video encoder and its binding to an output stream.
//
// A writer packs fields most significant bit first into a buffer it borrows from a
// bufstream (request), hands full buffers back (confirm), counts every bit, and announces
// the structure of the stream through auxinfo on the same stream just before each start
// code and after each picture. The encoder owns one writer on the caller's output; each
// picture-coding worker owns one on a memory stream of its own.
#pragma once

#include <cstdint>
#include <cstring>

#include "bufstream.h"

struct venc_bitwriter {
  uint8_t* buffer;       // from the bound stream's request; null when none is held
  uint32_t buffer_size;  // bytes one buffer may hold: the stream's chunk_size
  bufstream* stream;     // null when unbound
  void (*put_start_code)(venc_bitwriter* w, uint32_t code, void* info);
  void (*end_picture)(venc_bitwriter* w, void* info);
  void (*close)(venc_bitwriter* w);
  void (*flush)(venc_bitwriter* w);
  void (*release_hook)(bufstream* bs);
  void* spare;
  uint32_t accumulator;  // bits of the byte being built, in its low bits
  uint32_t position;     // bytes already written into the current buffer
  int32_t free_bits;     // bits still missing in the current byte, 8..1 (8: aligned)
  uint64_t bit_count;    // every bit written since binding
  int32_t error;         // 1 after a failed request or a short confirm
};

// Resets the writer, binds it to `stream` and installs the stream operations. 0.
int32_t venc_bitwriter_bind(venc_bitwriter* w, bufstream* stream);

// Appends the low n bits of value (n 0..32), most significant first.
void venc_putbits(venc_bitwriter* w, uint32_t value, int32_t n);
// Pads with zero bits up to the next byte boundary.
inline void venc_align(venc_bitwriter* w) {
  if (w->free_bits != 8) venc_putbits(w, 0, w->free_bits);
}
// n bytes from memory / n copies of one byte into a byte-aligned writer.
void venc_put_bytes(venc_bitwriter* w, uint32_t n, const uint8_t* data);
void venc_put_fill_bytes(venc_bitwriter* w, uint32_t n, uint8_t byte);

// Makes room for n bytes of direct writes at buffer + position. 0 when the room exists;
// nonzero when the stream failed or one buffer of the stream cannot hold n bytes.
int32_t venc_reserve_bytes(venc_bitwriter* w, uint32_t n);

// Bytes a macroblock can need at most (macroblock header, vectors and every coefficient of
// every block as a longest escape code), by the blocks per macroblock (6, 8 or 12).
// Direct writers reserve this much before each macroblock.
constexpr uint32_t venc_macroblock_worst_case_bytes(uint32_t blocks_per_macroblock) {
  // A block: DC or first coefficient plus 63 more, each at most a 28-bit escape (MPEG-1
  // levels above 127; MPEG-2 escapes are 24 bits), and the end-of-block code.
  return blocks_per_macroblock * ((64 * 28 + 4 + 7) / 8) + 64;
}

// Direct writer for the macroblock and block coders: a local copy of the writer state
// with the end of the reserved buffer, so no store can pass the room of the output.
struct venc_direct_writer {
  uint8_t* out;
  uint8_t* end;
  uint64_t accumulator;  // the last `held` bits written, in its low bits (higher bits are stale)
  int32_t held;          // bits not yet stored as bytes, 0..64
  uint64_t bits;
  bool overflow;
};
// Takes the writer's state; the writer must hold a buffer (venc_reserve_bytes succeeded).
void venc_direct_begin(venc_bitwriter* w, venc_direct_writer* d);
// Stores every whole byte held: four at a time while the buffer has room for them, then one
// by one, each only inside the buffer (a byte past its end sets `overflow`). Leaves fewer
// than 8 bits held.
void venc_direct_drain(venc_direct_writer* d);
// Appends the low n bits of value (n 0..32), most significant first. Codes of up to 32 bits
// go into the accumulator whole; bytes are stored only when it cannot take the next code.
inline void venc_direct_put(venc_direct_writer* d, uint32_t value, int32_t n) {
  d->bits += static_cast<uint32_t>(n);
  if (d->held + n > 64) {
    // More than 32 bits are held (n is at most 32): the oldest 32 go out as one big-endian
    // word where the buffer has room for it, as the drain would store them; else the drain.
    if (d->out != nullptr && d->end - d->out >= 4) {
      const uint32_t word = __builtin_bswap32(static_cast<uint32_t>(d->accumulator >> (d->held - 32)));
      std::memcpy(d->out, &word, 4);
      d->out += 4;
      d->held -= 32;
    } else {
      venc_direct_drain(d);
    }
  }
  const uint64_t v = static_cast<uint64_t>(value) & ((uint64_t{1} << n) - 1u);
  // n is at most 32: the shift is defined; bits shifted out were stored already.
  d->accumulator = (d->accumulator << n) | v;
  d->held += n;
}
// Stores the state back into the writer. 0, or 1 when a byte did not fit the buffer: the
// writer's error flag is then set and the caller reports the failure.
int32_t venc_direct_end(venc_bitwriter* w, venc_direct_writer* d);

// Stream operations installed by the binding (also reached through the writer's slots).
void venc_stream_start_code(venc_bitwriter* w, uint32_t code, void* info);
void venc_stream_end_picture(venc_bitwriter* w, void* info);
void venc_stream_close(venc_bitwriter* w);
void venc_stream_flush(venc_bitwriter* w);
// Any other announcement to the bound stream (offset as given); the answer is not examined.
void venc_stream_auxinfo(venc_bitwriter* w, uint32_t offset, uint32_t id, void* info, uint32_t size);

// Memory stream: a bufstream that stages one buffer and moves it into a destination of
// fixed capacity (or, with a null destination, only ever stages). Its record, state and
// staging buffer come from the C run-time heap.
bufstream* open_bufstream_memory(uint8_t* destination, uint32_t size, bufstream_printer printer);
int32_t init_bufstream_memory(bufstream* bs, uint8_t* destination, uint32_t size, bufstream_printer printer);

// done (abort) then free through the stream's own slots; clears the caller's pointer.
void venc_close_stream(bufstream** bs, int32_t abort);

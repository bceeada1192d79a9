// Most-significant-bit-first writer through which the audio encoders put their output into
// the caller's bufstream. It writes straight into blocks obtained from the stream's request,
// commits them with confirm, counts every bit written and sends the two per-frame side
// messages (audio_frame_header before a frame, audio_frame_info after it) through auxinfo.
// The writer never owns the stream: it never calls the stream's done or free.
#pragma once

#include <cstdint>

#include "bufstream.h"

struct audio_bit_writer;

typedef void (*audio_bit_writer_header_fn)(audio_bit_writer* w, uint32_t header_word, const void* header_record);
typedef void (*audio_bit_writer_frame_end_fn)(audio_bit_writer* w, const void* frame_record);
typedef void (*audio_bit_writer_op_fn)(audio_bit_writer* w);
typedef int32_t (*audio_bit_writer_close_hook_fn)(bufstream* bs);

// Invariant: the output so far is the committed blocks, then `position` bytes of the current
// block, then 8 - free_bits pending bits in the accumulator (newest bit lowest).
struct audio_bit_writer {
  uint8_t* block;      // current block from request; null when none is held
  int32_t block_size;  // the stream's chunk_size, read at open
  bufstream* stream;   // null after close
  audio_bit_writer_header_fn header;        // writes a frame header word and its side message
  audio_bit_writer_frame_end_fn frame_end;  // ends a frame and sends its side message
  audio_bit_writer_op_fn close;             // commits pending bytes and detaches
  audio_bit_writer_op_fn refill;            // commits the current block and requests the next
  int32_t reserved0;
  audio_bit_writer_close_hook_fn close_hook;  // called with the stream at close
  uint32_t accumulator;
  int32_t position;   // bytes already written into the current block
  int32_t free_bits;  // bits still missing from the byte under construction; 8: empty
  int32_t reserved1[2];
  uint64_t bit_count;  // total bits written since open
  int32_t error;       // 1 after a failed request or confirm
  int32_t reserved2[3];
};

// Clears every field; refill and close only set the error flag until the writer is opened.
void audio_bit_writer_reset(audio_bit_writer* w);
// Binds the writer to a stream (block size := chunk_size). Returns 0.
int32_t audio_bit_writer_open(audio_bit_writer* w, bufstream* bs);
// audio_bit_writer_open plus the audio header and frame-end slots. Both encoders use this.
int32_t audio_bit_writer_open_audio(audio_bit_writer* w, bufstream* bs);

// Refills when position + n >= block size or no block is held. Returns the error flag.
int32_t audio_bit_writer_ensure_room(audio_bit_writer* w, int32_t n);
// Appends the n (0..32) low bits of value, most significant first.
void audio_bit_writer_put_bits(audio_bit_writer* w, uint32_t value, int n);
void audio_bit_writer_put_bit(audio_bit_writer* w, uint32_t bit);
// Pads the byte under construction with zero bits.
void audio_bit_writer_align(audio_bit_writer* w);
// Stores a 32-bit big-endian word; the writer must be byte aligned.
void audio_bit_writer_put_word(audio_bit_writer* w, uint32_t value);
// Copies n bytes, spanning blocks where needed; the writer must be byte aligned.
void audio_bit_writer_put_bytes(audio_bit_writer* w, int32_t n, const uint8_t* data);

inline void audio_bit_writer_refill(audio_bit_writer* w) { w->refill(w); }
inline void audio_bit_writer_close(audio_bit_writer* w) { w->close(w); }

// A run of fields packed with a local 64-bit shift register (the bulk of a frame: its
// samples). begin ensures room for `bytes` bytes; put appends up to 32 bits; end stores
// the pending whole bytes and hands position, accumulator and bit count back to the
// writer. A run that reaches the end of the block commits it and continues in the next
// one, so it can never write past a block, whatever the stream's chunk size.
struct audio_direct_run {
  audio_bit_writer* w;
  uint64_t reg;     // pending bits, newest lowest
  int bits;         // number of pending bits in reg
  uint64_t added;   // bits appended during the run
};

audio_direct_run audio_direct_begin(audio_bit_writer* w, int32_t bytes);
void audio_direct_flush_bytes(audio_direct_run& r);
inline void audio_direct_put(audio_direct_run& r, uint32_t value, int n) {
  r.reg = (r.reg << n) | (value & ((n >= 32) ? 0xFFFFFFFFu : ((1u << n) - 1u)));
  r.bits += n;
  r.added += static_cast<uint64_t>(n);
  if (r.bits >= 32) audio_direct_flush_bytes(r);
}
void audio_direct_end(audio_direct_run& r);

// The elementary-stream bit reader over a demultiplexer's output: units are pulled one at a
// time from a null bufstream the demultiplexer serves, and read as bits or bytes. Bit
// operations report nothing themselves; callers test `end_flag` and `stop_flag`.
#pragma once

#include "reader_state.h"

enum { ES_DEMUX_MPEG = 1, ES_DEMUX_MP4 = 2, ES_DEMUX_MXF = 3 };

// Creates the null output and adds the stream to a new parser of the bound demultiplexer.
// 0, or 1 with the message printed.
int open_es_stream(mpegInInfo* info, es_bit_reader* r, uint32_t program, uint32_t stream);
void close_es_stream(mpegInInfo* info, es_bit_reader* r);
// Resets the reader and seeks its parser to `position`: 0, or the demultiplexer's 1 (sets
// `end_flag`) or 2 (sets `stop_flag`).
int seek_stream(mpegInInfo* info, es_bit_reader* r, int64_t position, int full_h264_reset);
void pull_unit(es_bit_reader* r);
// MP4: the file offset and time of the stream's sample with decode index `sample`, read from
// the demultiplexer's record of it (the reader's parser is sought and read up to the sample;
// the reader is left at its end, so the next read seeks first). 0, or 1 when the stream has no
// such sample.
int mp4_sample_place(mpegInInfo* info, es_bit_reader* r, int64_t sample, int64_t* position, int64_t* time);

// Tops the window up to more than 24 bits (pulling units as they run out).
void es_refill(es_bit_reader* r);
inline uint32_t show_bits(const es_bit_reader* r, int n) { return n <= 0 ? 0 : r->bit_window >> (32 - n); }
inline void skip_bits(es_bit_reader* r, int n) {
  r->bit_window = n >= 32 ? 0 : r->bit_window << n;
  r->bit_count -= n;
  if (r->bit_count < 0) r->bit_count = 0;
  es_refill(r);
}
inline uint32_t get_bits(es_bit_reader* r, int n) {
  const uint32_t v = show_bits(r, n);
  skip_bits(r, n);
  return v;
}
inline uint32_t get_bit(es_bit_reader* r) { return get_bits(r, 1); }
inline bool is_byte_aligned(const es_bit_reader* r) { return (r->bit_count & 7) == 0; }
// Stream offset of the window's first byte (the oldest offset entry).
inline int64_t es_offset(const es_bit_reader* r) { return r->offset_line[0]; }
// Bits the window holds that the stream really delivered.
inline bool es_has_bits(const es_bit_reader* r, int n) { return r->bit_count >= n; }

// Moves the reader to the access unit at stream offset `offset` (in multiplexed input through
// the packet `packet` that holds it), the bytes before it read away.
void es_move_to_access_unit(mpegInInfo* info, es_bit_reader* r, int64_t offset, int64_t packet);
// Moves to the next position where window AND mask equals value: 1 found, 0 when a flag or
// the search limit stopped it.
int next_start_code(es_bit_reader* r, uint32_t mask, uint32_t value);
// Moves the read pointer past n bytes of the unit handed elsewhere: 1 when fewer remain or a
// flag is set, else 0.
int advance_bytes(es_bit_reader* r, uint32_t n, int mp4);

// Unit-level reading, for callers that take whole byte runs instead of bits: gives the window's
// bytes back to the unit they came from (read from the unit's pointers after this) ...
void es_return_window(es_bit_reader* r);
// ... and the bytes left in the current unit, the next units pulled while it is used up: 0 at
// the end of the data.
size_t es_unit_left(es_bit_reader* r);

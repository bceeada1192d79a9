/*
 * Turns scanned access units into fixed-layout records, writing each number one byte at a time
 * with the lowest byte first, so the result depends neither on the host's byte order nor on the
 * alignment of the destination. The video writer also copies four picture fields into the input's
 * state.
 */
#include "scanners.h"

#include <cstring>

void record_put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void record_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void record_put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void write_audio_record(uint8_t* r, uint32_t length, uint32_t word, int64_t pts) {
  record_put32(r, length);
  record_put32(r + 4, word);
  record_put64(r + 8, static_cast<uint64_t>(pts));
  record_put32(r + 16, length);
  record_put32(r + 20, 0);
}

void write_video_record(uint8_t* r, const video_record& v, mux_video_input* input) {
  // Supplies the zeros for the bytes no line below writes: 7, 52 to 55, 68 to 71 and 73 to 79.
  std::memset(r, 0, MUX_VIDEO_RECORD_SIZE);
  record_put32(r, v.length);
  record_put16(r + 4, v.picture_type);
  r[6] = v.flags;
  // The cast keeps the two's complement bits, so -300 is stored as D4 FE.
  record_put16(r + 8, static_cast<uint16_t>(v.offset8));
  record_put16(r + 10, static_cast<uint16_t>(v.header_bytes));
  record_put32(r + 12, v.reorder_delay);
  record_put64(r + 16, static_cast<uint64_t>(v.dts));
  record_put64(r + 24, static_cast<uint64_t>(v.pts));
  record_put32(r + 32, static_cast<uint32_t>(v.display_index));
  record_put32(r + 36, static_cast<uint32_t>(v.decode_index));
  record_put32(r + 40, static_cast<uint32_t>(v.temporal_reference));
  record_put32(r + 44, static_cast<uint32_t>(v.repeat_first_field));
  record_put32(r + 48, v.length);
  record_put32(r + 56, static_cast<uint32_t>(v.vbv_delay));
  record_put32(r + 60, static_cast<uint32_t>(v.top_field_first));
  record_put32(r + 64, static_cast<uint32_t>(v.progressive_frame));
  r[72] = v.picture_structure;
  // Each call overwrites these, so they describe the last picture recorded.
  input->picture_structure = v.picture_structure;
  input->top_field_first = v.top_field_first;
  input->repeat_first_field = v.repeat_first_field;
  input->progressive_frame = v.progressive_frame;
}

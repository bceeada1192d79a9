#include "scanners.h"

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

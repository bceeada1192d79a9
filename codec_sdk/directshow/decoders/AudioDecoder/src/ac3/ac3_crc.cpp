#include "ac3_crc.h"

namespace l2dec_ac3 {

namespace {
struct CrcTable {
  uint16_t t[256];
  CrcTable() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
      t[i] = c;
    }
  }
};
const CrcTable kCrc;
}  // namespace

uint16_t crc16(const uint16_t* words, size_t count, uint16_t crc) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t w = words[i];
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc.t[((crc >> 8) ^ (w >> 8)) & 0xff]);
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc.t[((crc >> 8) ^ w) & 0xff]);
  }
  return crc;
}

}  // namespace l2dec_ac3

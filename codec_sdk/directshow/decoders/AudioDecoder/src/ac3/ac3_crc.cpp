#include "ac3_crc.h"

namespace l2dec_ac3 {

namespace {
// t[k][x]: the CRC of byte x followed by k zero bytes, from a zero register. The CRC is linear,
// so eight bytes fold into one register value through eight independent lookups, the
// register joining the first two bytes.
struct CrcTable {
  uint16_t t[8][256];
  CrcTable() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) {
        const uint16_t c = t[k - 1][i];
        t[k][i] = static_cast<uint16_t>((c << 8) ^ t[0][c >> 8]);
      }
  }
};
const CrcTable kCrc;
}  // namespace

uint16_t crc16(const uint16_t* words, size_t count, uint16_t crc) {
  const auto& t = kCrc.t;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const uint16_t w0 = static_cast<uint16_t>(words[i] ^ crc), w1 = words[i + 1], w2 = words[i + 2], w3 = words[i + 3];
    crc = static_cast<uint16_t>(t[7][w0 >> 8] ^ t[6][w0 & 0xff] ^ t[5][w1 >> 8] ^ t[4][w1 & 0xff] ^ t[3][w2 >> 8] ^
                                t[2][w2 & 0xff] ^ t[1][w3 >> 8] ^ t[0][w3 & 0xff]);
  }
  for (; i < count; ++i) {
    const uint16_t w = words[i];
    crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ (w >> 8)) & 0xff]);
    crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ w) & 0xff]);
  }
  return crc;
}

}  // namespace l2dec_ac3

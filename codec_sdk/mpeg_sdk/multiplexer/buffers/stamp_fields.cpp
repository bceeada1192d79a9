// Time stamp field coders and the table CRC.
#include "stamp_fields.h"

namespace {

constexpr uint64_t k33 = (uint64_t{1} << 33) - 1;

// Floor division, so a time before zero gives the base that wraps below 2^33 rather than
// rounding toward zero.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates, so -1 / 300 is 0 with remainder -1; the step down makes it -1, which
  // the 33-bit mask turns into 2^33 - 1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int32_t put_pts(uint8_t* out, uint64_t v, int32_t prefix) {
  // The 33 bits are split 3, 15 and 15, each part followed by a marker bit of 1; out[0] holds bits
  // 32 to 30 below the prefix.
  v &= k33;
  out[0] = static_cast<uint8_t>(((prefix & 0x0F) << 4) | ((v >> 29) & 0x0E) | 0x01);
  out[1] = static_cast<uint8_t>(v >> 22);
  out[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 0x01);
  out[3] = static_cast<uint8_t>(v >> 7);
  out[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 0x01);
  return 5;
}

// Each entry is the CRC change caused by one top byte, so mpeg_crc32 takes eight bits per lookup.
struct crc_table {
  uint32_t t[256];
  crc_table() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
      t[i] = c;
    }
  }
};

}  // namespace

int32_t write_pts_field(uint8_t* out, int64_t time, int32_t prefix) {
  return put_pts(out, static_cast<uint64_t>(floor_div(time, 300)), prefix);
}

int32_t write_pts_field_rounded(uint8_t* out, int64_t time, int32_t prefix) {
  // Adding 2 lifts just the last two ticks of a period: 298 gives base 1, while 297 still gives 0.
  return put_pts(out, static_cast<uint64_t>(floor_div(time + 2, 300)), prefix);
}

int32_t write_scr_field(uint8_t* out, int64_t time) {
  const int64_t base_full = floor_div(time, 300);
  // Taken from the base before masking, which keeps it in range for negative times too: -1 has
  // base -1 and extension 299.
  const uint64_t ext = static_cast<uint64_t>(time - base_full * 300);  // 0..299
  const uint64_t b = static_cast<uint64_t>(base_full) & k33;
  out[0] = static_cast<uint8_t>(0x40 | ((b >> 27) & 0x38) | 0x04 | ((b >> 28) & 0x03));
  out[1] = static_cast<uint8_t>(b >> 20);
  out[2] = static_cast<uint8_t>(((b >> 12) & 0xF8) | 0x04 | ((b >> 13) & 0x03));
  out[3] = static_cast<uint8_t>(b >> 5);
  out[4] = static_cast<uint8_t>(((b << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03));
  out[5] = static_cast<uint8_t>(((ext << 1) & 0xFE) | 0x01);
  return 6;
}

uint32_t mpeg_crc32(const uint8_t* bytes, size_t length) {
  static const crc_table table;  // built once, on first use, thread-safe
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ table.t[((crc >> 24) ^ bytes[i]) & 0xFF];
  return crc;
}

// Alpha compositing rows over 4-byte pixels whose byte 3 is alpha. Two channels share one
// 32-bit product (bytes 0 and 2, then 1 and 3, in the low bytes of its halves); no half can
// exceed 255 x 255 + 255, so the halves never disturb each other.
#include "row_converters.h"

namespace mpegin_scaler {

namespace {

// upper x a + lower x (255 - a) + 255, divided by 256, for the four bytes; alpha's upper
// value is 255.
inline void blend_pixel(uint8_t* out, const uint8_t* upper, const uint8_t* lower, uint32_t a) {
  const uint32_t na = 255 - a;
  const uint32_t u02 = upper[0] | uint32_t(upper[2]) << 16, l02 = lower[0] | uint32_t(lower[2]) << 16;
  const uint32_t u13 = upper[1] | uint32_t(255) << 16, l13 = lower[1] | uint32_t(lower[3]) << 16;
  const uint32_t r02 = u02 * a + l02 * na + 0x00FF00FFu, r13 = u13 * a + l13 * na + 0x00FF00FFu;
  out[0] = uint8_t(r02 >> 8);
  out[2] = uint8_t(r02 >> 24);
  out[1] = uint8_t(r13 >> 8);
  out[3] = uint8_t(r13 >> 24);
}

}  // namespace

void row_blend_over(void*, uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i, src += 4, dst += 4) blend_pixel(dst, src, dst, src[3]);
}

void row_blend_under(void*, uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i, src += 4, dst += 4) blend_pixel(dst, dst, src, dst[3]);
}

}  // namespace mpegin_scaler

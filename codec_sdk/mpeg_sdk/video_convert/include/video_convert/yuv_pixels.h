// The per-pixel arithmetic shared by the row kernels of the MPEG video decoder and the AVC
// decoder's output conversion (their plain forms and the SIMD forms' row ends): the two
// roundings of a two-row average, the BT.601 colour step (video range in, full range out,
// exact 32-bit sums, shifts rounding towards minus infinity, a 0..255 clamp) and the packed
// layouts YUY2, UYVY, BGR4, BGR3, R565 and R555. `yuv_rows_sse2.h` is the same in SSE2 code.
#pragma once

#include <cstdint>

namespace zandu::video_convert {

// The packed layouts.
enum class layout : int { yuy2, uyvy, bgr4, bgr3, r565, r555 };

constexpr int bytes_per_pixel(layout f) { return f == layout::bgr4 ? 4 : f == layout::bgr3 ? 3 : 2; }

namespace pixels {

// Two-row average roundings: up is (s + 1) >> 1, odd is (s >> 1) | (s & 1), s = a + b.
enum rounding : int { round_up = 0, round_odd = 1 };

template <int R>
inline uint8_t average(uint32_t a, uint32_t b) {
  const uint32_t s = a + b;
  if constexpr (R == round_up) {
    return uint8_t((s + 1) >> 1);
  } else {
    return uint8_t((s >> 1) | (s & 1));
  }
}

inline uint8_t clamp_byte(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct rgb {
  uint8_t r, g, b;
};
inline rgb rgb_of(int32_t Y, int32_t U, int32_t V) {
  const int32_t y = Y - 16, u = U - 128, v = V - 128;
  return {clamp_byte((26149 * v + 19077 * y) >> 14), clamp_byte((19077 * y - 6419 * u - 13320 * v) >> 14),
          clamp_byte((16525 * u + 9539 * y) >> 13)};
}

// Writes pixel p of a row of layout F from its luma sample and its chroma pair. YUY2: Y0 U Y1 V;
// UYVY: U Y0 V Y1; BGR4: B G R Alpha; BGR3: B G R; R565, R555: 16-bit words, low byte first.
template <layout F, uint8_t Alpha>
inline void put_pixel(uint8_t* dst, uint32_t p, uint8_t Y, uint8_t U, uint8_t V) {
  if constexpr (F == layout::yuy2) {
    dst[2 * p] = Y;
    dst[2 * p + 1] = (p & 1) ? V : U;
  } else if constexpr (F == layout::uyvy) {
    dst[2 * p] = (p & 1) ? V : U;
    dst[2 * p + 1] = Y;
  } else {
    const rgb c = rgb_of(Y, U, V);
    if constexpr (F == layout::bgr4) {
      dst[4 * p] = c.b, dst[4 * p + 1] = c.g, dst[4 * p + 2] = c.r, dst[4 * p + 3] = Alpha;
    } else if constexpr (F == layout::bgr3) {
      dst[3 * p] = c.b, dst[3 * p + 1] = c.g, dst[3 * p + 2] = c.r;
    } else {
      const uint32_t w = F == layout::r565 ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                                           : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
      dst[2 * p] = uint8_t(w), dst[2 * p + 1] = uint8_t(w >> 8);
    }
  }
}

}  // namespace pixels
}  // namespace zandu::video_convert

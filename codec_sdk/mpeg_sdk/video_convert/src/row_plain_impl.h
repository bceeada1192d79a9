// Pixel-by-pixel row conversion, shared by the plain forms and by the row tails of the SIMD
// forms so that both write the same bytes.
#pragma once

#include "pixel_rules.h"

namespace zandu::video_convert {

// Pixels i = from .. n - 1 of a row whose first pixel is picture column x0 (even).
template <frame_format F>
inline void convert_pixels_plain(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t from,
                                 int32_t n, int32_t x0, int32_t phase) {
  constexpr int bpp = rules::bytes_per_pixel<F>();
  for (int32_t i = from; i < n; ++i)
    rules::pixel<F>(dst + i * bpp, x0 + i, y[i], cb[i >> 1], cr[i >> 1], phase);
}

}  // namespace zandu::video_convert

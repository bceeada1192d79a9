// The sliding-window walk of the mean plane (frame_average_8x16), written once for the SSE2
// and AVX2 forms. Ops gives the register width (kLanes columns per step) and three steps on
// 16-bit sums: `horizontal_sums` (one row's sixteen-sample sums, its tail included),
// `column_sum` (the first window's eight rows at column x) and `slide` (one output row at x,
// then the window moved down a row unless it is the last). Every sum is exact in 16 bits.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace venc_kernels::frame_average {

template <class Ops>
uint8_t* sliding(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t width, int32_t height, uint16_t* scratch) {
  const int32_t count = width - 15;
  if (count > 0 && height >= 8) {
    uint16_t* v = scratch;
    uint16_t* ring = scratch + width;
    const auto slot = [&](int32_t row) { return ring + static_cast<size_t>(row % 9) * static_cast<size_t>(width); };
    const uint16_t* first[8];
    for (int32_t r = 0; r < 8; ++r) {
      Ops::horizontal_sums(src + static_cast<ptrdiff_t>(r) * stride, count, slot(r));
      first[r] = slot(r);
    }
    int32_t x = 0;
    for (; x + Ops::kLanes <= count; x += Ops::kLanes) Ops::column_sum(first, v, x);
    for (; x < count; ++x) {
      int32_t s = 0;
      for (int32_t r = 0; r < 8; ++r) s += first[r][x];
      v[x] = static_cast<uint16_t>(s);
    }
    for (int32_t y = 0;; ++y) {
      uint8_t* out = dst + static_cast<ptrdiff_t>(y) * stride;
      const bool last = y + 8 >= height;
      uint16_t* entering = slot(y + 8);
      const uint16_t* leaving = slot(y);
      if (!last) Ops::horizontal_sums(src + static_cast<ptrdiff_t>(y + 8) * stride, count, entering);
      for (x = 0; x + Ops::kLanes <= count; x += Ops::kLanes) Ops::slide(out, v, entering, leaving, x, last);
      for (; x < count; ++x) {
        out[x] = static_cast<uint8_t>((v[x] + 63) >> 7);
        if (!last) v[x] = static_cast<uint16_t>(v[x] + entering[x] - leaving[x]);
      }
      if (last) break;
    }
  }
  _mm_empty();  // this entry leaves the SIMD state clear for its caller's floating-point code
  return dst;
}

// The sixteen-sample sums of one row from `count` columns on: kLanes at a time through
// `sums8`, the rest one by one.
template <int kLanes, class Sums>
void horizontal_sums(const uint8_t* row, int32_t count, uint16_t* h, Sums sums) {
  int32_t x = 0;
  for (; x + kLanes <= count; x += kLanes) sums(row + x, h + x);
  for (; x < count; ++x) {
    int32_t s = 0;
    for (int32_t i = 0; i < 16; ++i) s += row[x + i];
    h[x] = static_cast<uint16_t>(s);
  }
}

}  // namespace venc_kernels::frame_average

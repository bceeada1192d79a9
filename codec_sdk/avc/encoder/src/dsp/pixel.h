// Pixel-block tables over one of the AVC decoder's kernel sets: averages are its full-sample
// averaging kernels, standard weighting its one-list weighted kernels.
#pragma once

#include <algorithm>
#include <cstring>

#include "avcdec_kernels.h"
#include "dsp/pixel_kernels.h"

namespace avcenc::detail {

using avcdec_set_fn = const zandu::avcdec::avcdec_kernel_set& (*)();

// dst = avg2(a, b) over width W (4, 8, 16), in runs of at most 16 rows.
template <avcdec_set_fn Set>
void average_rows(const uint8_t* a, int32_t rows, uint8_t* dst, const uint8_t* b, int32_t width, int32_t dst_stride,
                  int32_t src_stride) {
  const int group = width == 16 ? 0 : width == 8 ? 16 : 32;
  if (dst != a || dst_stride != src_stride)
    for (int y = 0; y < rows; ++y) std::memmove(dst + y * dst_stride, a + y * src_stride, static_cast<size_t>(width));
  for (int y = 0; y < rows; y += 16)
    Set().luma_avg[group](dst + y * dst_stride, b + y * src_stride, dst_stride, src_stride, std::min(16, rows - y));
}

// The decoder's weighted blocks of width W (16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4 at
// entries 0, 1, 2, 3, 4, 5, 6), covering `rows` (a multiple of 4) in pieces.
template <avcdec_set_fn Set, int W>
void weight_std(uint8_t* block, int32_t rows, int32_t stride, int32_t weight, int32_t offset, int32_t shift) {
  const auto& w = Set().weighted;
  for (int x = 0; x < W; x += (W == 16 ? 8 : W)) {
    const int width = W == 16 ? 8 : W;
    int y = 0;
    while (y < rows) {
      const int left = rows - y;
      int entry, h;
      if (width == 8) {
        h = left >= 16 ? 16 : left >= 8 ? 8 : 4;
        entry = h == 16 ? 2 : h == 8 ? 3 : 4;
      } else {
        h = left >= 8 ? 8 : 4;
        entry = h == 8 ? 5 : 6;
      }
      w[entry](block + y * stride + x, stride, shift, weight, offset);
      y += h;
    }
  }
}

// Weighting of one tier: the decoder's kernels for the standard's rounding (2^(shift - 1),
// 0 for shift 0), the row formula otherwise.
template <avcdec_set_fn Set, int W>
void weight_block(uint8_t* block, int32_t rows, int32_t stride, int32_t weight, int32_t offset, int32_t rounding,
                  int32_t shift) {
  const bool standard = shift >= 0 && shift <= 7 && rounding == (shift ? 1 << (shift - 1) : 0);
  if (standard) weight_std<Set, W>(block, rows, stride, weight, offset, shift);
  else avcenc_weight_rows(block, W, rows, stride, weight, offset, rounding, shift);
}

template <int W>
void copy_packed(uint8_t* dst, const uint8_t* src) {
  std::memcpy(dst, src, W * W);
}
template <int W>
void copy_strided(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t rows) {
  avcenc_copy_rows(W, rows, dst, src, ds, ss);
}
template <avcdec_set_fn Set, int W>
void average(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t ds, int32_t ss, int32_t rows) {
  average_rows<Set>(a, rows, dst, b, W, ds, ss);
}

template <avcdec_set_fn Set>
constexpr avcenc_pixel_kernels pixel_table() {
  return avcenc_pixel_kernels{{{copy_packed<4>, copy_strided<4>, average<Set, 4>},
                               {copy_packed<8>, copy_strided<8>, average<Set, 8>},
                               {copy_packed<16>, copy_strided<16>, average<Set, 16>}}};
}

}  // namespace avcenc::detail

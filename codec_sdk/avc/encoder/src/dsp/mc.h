// The interpolation tables built over one of the AVC decoder's kernel sets.
#pragma once

#include "avcdec_kernels.h"
#include "dsp/pixel_kernels.h"

namespace avcenc {

using avcdec_set_fn = const zandu::avcdec::avcdec_kernel_set& (*)();
using avcdec_plane_fn = const zandu::avcdec::avcdec_chroma_plane_kernels& (*)();

namespace detail {
// Class 3·cy + cx with steps: the decoder's 8-wide position 4·fy + fx.
template <avcdec_set_fn Set, int Class>
void luma_class(uint8_t* dst, const uint8_t* src, uint8_t*, int32_t height, int32_t stride, int32_t col_step,
                int32_t row_step) {
  constexpr int cx = Class % 3, cy = Class / 3;
  const int fx = cx == 1 ? (col_step ? 3 : 1) : cx == 2 ? 2 : 0;
  const int fy = cy == 1 ? (row_step ? 3 : 1) : cy == 2 ? 2 : 0;
  Set().luma_put[16 + 4 * fy + fx](dst, src, 16, stride, height);
}
template <avcdec_plane_fn Planes, int Entry>
void chroma_width(uint8_t* dst, const uint8_t* src, int32_t height, int32_t stride, int32_t dx, int32_t dy) {
  Planes().put[Entry](dst, src, 8, stride, height, dx, dy);
}
}  // namespace detail

// The table over a decoder set; chroma widths 2 and 4 from `narrow`, 8 from `wide`.
// The half-sample planes' member as given (null: made from the luma classes).
template <avcdec_set_fn Set, avcdec_plane_fn Narrow, avcdec_plane_fn Wide>
constexpr avcenc_mc_kernels avcenc_mc_over_t(avcenc_half_rows_fn half_rows = nullptr) {
  using namespace detail;
  return avcenc_mc_kernels{{luma_class<Set, 0>, luma_class<Set, 1>, luma_class<Set, 2>, luma_class<Set, 3>,
                            luma_class<Set, 4>, luma_class<Set, 5>, luma_class<Set, 6>, luma_class<Set, 7>,
                            luma_class<Set, 8>},
                           {chroma_width<Narrow, 2>, chroma_width<Narrow, 1>, chroma_width<Wide, 0>},
                           half_rows};
}

}  // namespace avcenc

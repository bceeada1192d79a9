// Plain forms of the row kernels: the reference for every tier, pixel by pixel.
#include "row_kernels.h"
#include "row_model.h"

namespace zandu::mpgvdec {

namespace rows_plain {
namespace {
template <int F>
void row(const yuv_row_args& a) {
  row_model::row_pixels<F>(a, 0);
}
template <int F, int R>
void row_avg2(const yuv_row_avg2_args& a) {
  row_model::row_avg2_pixels<F, R>(a, 0);
}
template <int R>
void plane(const plane_row_avg2_args& a) {
  row_model::plane_bytes<R>(a, 0);
}
}  // namespace

// Each expansion picks up the row, row_avg2 and plane templates above by their unqualified names.
// In the plain forms the tiers differ just in the rounding of the averages; their one-row kernels
// do the same work.
ZANDU_ROW_KERNEL_DEFS(mmx, row_tier_mmx)
ZANDU_ROW_KERNEL_DEFS(mmxext, row_tier_mmxext)
ZANDU_ROW_KERNEL_DEFS(sse2, row_tier_sse2)

const row_kernel_table tables[3] = {ZANDU_ROW_KERNEL_TABLE(mmx), ZANDU_ROW_KERNEL_TABLE(mmxext),
                                    ZANDU_ROW_KERNEL_TABLE(sse2)};
}  // namespace rows_plain

const row_kernel_table& row_kernels(int32_t tier, bool simd) {
  // Any other tier value falls back to MMX, which keeps an unknown number from indexing outside
  // the three tables.
  const int32_t t = (tier == row_tier_mmxext || tier == row_tier_sse2) ? tier : row_tier_mmx;
  return simd ? rows_sse2::tables[t] : rows_plain::tables[t];
}

int32_t band_bytes_per_pixel(int32_t format) {
  switch (format) {
    case band_bgr4: return 4;
    case band_bgr3: return 3;
    // Planar output has no single pixel size, so callers must handle 0 before using it as a
    // factor.
    case band_yv12: return 0;
    default: return 2;
  }
}

}  // namespace zandu::mpgvdec

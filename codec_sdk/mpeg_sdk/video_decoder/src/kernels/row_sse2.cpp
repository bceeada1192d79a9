// SSE2 code of the row kernels of every tier: 16 pixels (or bytes) per step with unaligned
// loads and plain stores, the row's last pixels through the per-pixel model. The same bytes
// as the plain forms.
#include "row_kernels.h"
#include "row_model.h"
#include "video_convert/yuv_rows_sse2.h"

namespace zandu::mpgvdec {

namespace rows_sse2 {
namespace {

using video_convert::sse2::load16;
using video_convert::sse2::load8;
using video_convert::sse2::store16;

template <int R>
inline __m128i average(__m128i a, __m128i b) {
  if constexpr (R == row_model::round_up) {
    return video_convert::sse2::average_up(a, b);
  } else {
    return video_convert::sse2::average_odd(a, b);
  }
}

// Converts and stores 16 pixels of format F (BGR4's fourth byte 0).
template <int F>
inline void put16(uint8_t* dst, __m128i y8, __m128i u8, __m128i v8) {
  video_convert::sse2::put16<row_model::layout_of(F), 0>(dst, y8, u8, v8);
}

template <int F>
void row(const yuv_row_args& a) {
  const uint32_t bpp = uint32_t(F == band_bgr4 ? 4 : F == band_bgr3 ? 3 : 2);
  uint32_t p = 0;
  for (; p + 16 <= a.width; p += 16) put16<F>(a.dst + p * bpp, load16(a.y_row + p), load8(a.u_row + p / 2), load8(a.v_row + p / 2));
  row_model::row_pixels<F>(a, p);
}

template <int F, int R>
void row_avg2(const yuv_row_avg2_args& a) {
  const uint32_t bpp = uint32_t(F == band_bgr4 ? 4 : F == band_bgr3 ? 3 : 2);
  uint32_t p = 0;
  for (; p + 16 <= a.width; p += 16) {
    const uint32_t c = p / 2;
    put16<F>(a.dst + p * bpp, average<R>(load16(a.y_rows[0] + p), load16(a.y_rows[1] + p)),
             average<R>(load8(a.u_rows[0] + c), load8(a.u_rows[1] + c)),
             average<R>(load8(a.v_rows[0] + c), load8(a.v_rows[1] + c)));
  }
  row_model::row_avg2_pixels<F, R>(a, p);
}

template <int R>
void plane(const plane_row_avg2_args& a) {
  uint32_t i = 0;
  for (; i + 16 <= a.count; i += 16) store16(a.dst + i, average<R>(load16(a.row_a + i), load16(a.row_b + i)));
  row_model::plane_bytes<R>(a, i);
}

}  // namespace

ZANDU_ROW_KERNEL_DEFS(mmx, row_tier_mmx)
ZANDU_ROW_KERNEL_DEFS(mmxext, row_tier_mmxext)
ZANDU_ROW_KERNEL_DEFS(sse2, row_tier_sse2)

const row_kernel_table tables[3] = {ZANDU_ROW_KERNEL_TABLE(mmx), ZANDU_ROW_KERNEL_TABLE(mmxext),
                                    ZANDU_ROW_KERNEL_TABLE(sse2)};
}  // namespace rows_sse2

}  // namespace zandu::mpgvdec

// Per-pixel arithmetic of the row kernels, shared by the plain forms and the SSE2 code's
// row ends. Internal to the kernels.
#pragma once

#include <cstdint>

#include "row_kernels.h"
#include "video_convert/yuv_pixels.h"

namespace zandu::mpgvdec::row_model {

// Two-row average roundings and the colour step, shared with the AVC decoder's conversion.
using video_convert::pixels::average;
using video_convert::pixels::clamp_byte;
using video_convert::pixels::rgb;
using video_convert::pixels::rgb_of;
using video_convert::pixels::round_odd;
using video_convert::pixels::round_up;

// Any format not named here, band_yv12 included, comes out as r555. That does no harm to the
// kernels below, because ZANDU_ROW_KERNEL_DEFS instantiates them just for the six packed formats.
// It has to stay constexpr, since put_pixel passes the result on as a template argument.
constexpr video_convert::layout layout_of(int f) {
  using video_convert::layout;
  return f == band_yuy2 ? layout::yuy2 : f == band_uyvy ? layout::uyvy : f == band_bgr4 ? layout::bgr4
       : f == band_bgr3 ? layout::bgr3 : f == band_r565 ? layout::r565 : layout::r555;
}

// Writes pixel p of a row of format F from its luma value and its chroma pair (BGR4's fourth
// byte 0).
template <int F>
inline void put_pixel(uint8_t* dst, uint32_t p, uint8_t Y, uint8_t U, uint8_t V) {
  video_convert::pixels::put_pixel<layout_of(F), 0>(dst, p, Y, U, V);
}

// Pixels from..width-1 of a one-row kernel.
template <int F>
inline void row_pixels(const yuv_row_args& a, uint32_t from) {
  // Two neighbouring pixels share one chroma pair: pixels 6 and 7 both read u_row[3] and v_row[3].
  // The index p counts from the start of the row, so a caller that has already written 32 pixels
  // passes from = 32 with the same row pointers. When from has reached width, nothing is written.
  for (uint32_t p = from; p < a.width; ++p) put_pixel<F>(a.dst, p, a.y_row[p], a.u_row[p >> 1], a.v_row[p >> 1]);
}

// Pixels from..width-1 of a two-row average kernel with rounding R.
template <int F, int R>
inline void row_avg2_pixels(const yuv_row_avg2_args& a, uint32_t from) {
  for (uint32_t p = from; p < a.width; ++p) {
    // The chroma column is half the luma column in both source rows, so p = 17 reads entry 8 of
    // each chroma row.
    const uint32_t c = p >> 1;
    // Each component is averaged between the two rows first and the colour step then sees a single
    // Y, U, V triple. Averaging two finished pixels instead would round at another point and could
    // change the output bytes.
    put_pixel<F>(a.dst, p, average<R>(a.y_rows[0][p], a.y_rows[1][p]), average<R>(a.u_rows[0][c], a.u_rows[1][c]),
                 average<R>(a.v_rows[0][c], a.v_rows[1][c]));
  }
}

// Bytes from..count-1 of a plane average with rounding R. No pixel format is involved, so the same
// code serves luma and chroma rows, and count is in bytes of the plane at hand.
template <int R>
inline void plane_bytes(const plane_row_avg2_args& a, uint32_t from) {
  for (uint32_t i = from; i < a.count; ++i) a.dst[i] = average<R>(a.row_a[i], a.row_b[i]);
}

// The rounding each tier's families use.
constexpr int rgb_rounding(int tier) { return tier == row_tier_mmx ? round_odd : round_up; }
// The packed YUV formats round up in the MMXEXT tier alone; the MMX and SSE2 tiers both use
// round_odd. This differs from rgb_rounding, where SSE2 rounds up, so the two functions can't be
// merged.
constexpr int packed_rounding(int tier) { return tier == row_tier_mmxext ? round_up : round_odd; }
// Plane averages follow the same split as rgb_rounding: round_odd for the MMX tier, round_up for
// the other two.
constexpr int plane_rounding(int tier) { return tier == row_tier_mmx ? round_odd : round_up; }
// Joins the two rules by output format. In the SSE2 tier band_yuy2 gives round_odd while band_bgr4
// gives round_up. Being constexpr, it can supply the R argument of row_avg2.
constexpr int avg2_rounding(int tier, int format) {
  return (format == band_yuy2 || format == band_uyvy) ? packed_rounding(tier) : rgb_rounding(tier);
}

}  // namespace zandu::mpgvdec::row_model

// Defines one tier's named kernels and table from the templates row<F>, row_avg2<F, R> and
// plane<R> of the including file's namespace.
#define ZANDU_ROW_KERNEL_DEFS(tier, T)                                                                    \
  void yuv_row_to_uyvy_##tier(const yuv_row_args* a) { row<band_uyvy>(*a); }                              \
  void yuv_row_to_yuy2_##tier(const yuv_row_args* a) { row<band_yuy2>(*a); }                              \
  void yuv_row_to_bgr4_##tier(const yuv_row_args* a) { row<band_bgr4>(*a); }                              \
  void yuv_row_to_bgr3_##tier(const yuv_row_args* a) { row<band_bgr3>(*a); }                              \
  void yuv_row_to_r565_##tier(const yuv_row_args* a) { row<band_r565>(*a); }                              \
  void yuv_row_to_r555_##tier(const yuv_row_args* a) { row<band_r555>(*a); }                              \
  void yuv_row_avg2_to_uyvy_##tier(const yuv_row_avg2_args* a) {                                          \
    row_avg2<band_uyvy, row_model::avg2_rounding(T, band_uyvy)>(*a);                                      \
  }                                                                                                       \
  void yuv_row_avg2_to_yuy2_##tier(const yuv_row_avg2_args* a) {                                          \
    row_avg2<band_yuy2, row_model::avg2_rounding(T, band_yuy2)>(*a);                                      \
  }                                                                                                       \
  void yuv_row_avg2_to_bgr4_##tier(const yuv_row_avg2_args* a) {                                          \
    row_avg2<band_bgr4, row_model::rgb_rounding(T)>(*a);                                                  \
  }                                                                                                       \
  void yuv_row_avg2_to_bgr3_##tier(const yuv_row_avg2_args* a) {                                          \
    row_avg2<band_bgr3, row_model::rgb_rounding(T)>(*a);                                                  \
  }                                                                                                       \
  void yuv_row_avg2_to_r565_##tier(const yuv_row_avg2_args* a) {                                          \
    row_avg2<band_r565, row_model::rgb_rounding(T)>(*a);                                                  \
  }                                                                                                       \
  void yuv_row_avg2_to_r555_##tier(const yuv_row_avg2_args* a) {                                          \
    row_avg2<band_r555, row_model::rgb_rounding(T)>(*a);                                                  \
  }                                                                                                       \
  void plane_row_avg2_##tier(const plane_row_avg2_args* a) { plane<row_model::plane_rounding(T)>(*a); }  \
  void chroma_row_avg2_##tier(const plane_row_avg2_args* a) { plane<row_model::plane_rounding(T)>(*a); }

// Initialiser of one row_kernel_table, filled by position: the one-row kernels, the two-row
// averages in the same format order, then the plane and chroma averages. The order must match the
// table's members and the format numbers used to index them. The third slot of both lists is null,
// so a caller must rule that format out before calling through the table.
#define ZANDU_ROW_KERNEL_TABLE(tier)                                                                     \
  {{yuv_row_to_uyvy_##tier, yuv_row_to_yuy2_##tier, nullptr, yuv_row_to_bgr4_##tier,                     \
    yuv_row_to_bgr3_##tier, yuv_row_to_r565_##tier, yuv_row_to_r555_##tier},                             \
   {yuv_row_avg2_to_uyvy_##tier, yuv_row_avg2_to_yuy2_##tier, nullptr, yuv_row_avg2_to_bgr4_##tier,      \
    yuv_row_avg2_to_bgr3_##tier, yuv_row_avg2_to_r565_##tier, yuv_row_avg2_to_r555_##tier},              \
   plane_row_avg2_##tier, chroma_row_avg2_##tier}

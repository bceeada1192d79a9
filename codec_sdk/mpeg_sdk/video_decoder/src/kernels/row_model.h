// Per-pixel arithmetic of the row kernels, shared by the plain forms and the SSE2 code's
// row ends. Internal to the kernels.
#pragma once

#include <cstdint>

#include "row_kernels.h"

namespace zandu::mpgvdec::row_model {

// Two-row average roundings.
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

// 32-bit BT.601 (video range in, full range out); the shifts round towards minus infinity.
struct rgb {
  uint8_t r, g, b;
};
inline rgb rgb_of(int32_t Y, int32_t U, int32_t V) {
  const int32_t y = Y - 16, u = U - 128, v = V - 128;
  return {clamp_byte((26149 * v + 19077 * y) >> 14), clamp_byte((19077 * y - 6419 * u - 13320 * v) >> 14),
          clamp_byte((16525 * u + 9539 * y) >> 13)};
}

// Writes pixel p of a row of format F from its luma value and its chroma pair.
template <int F>
inline void put_pixel(uint8_t* dst, uint32_t p, uint8_t Y, uint8_t U, uint8_t V) {
  if constexpr (F == band_yuy2) {
    dst[2 * p] = Y;
    dst[2 * p + 1] = (p & 1) ? V : U;
  } else if constexpr (F == band_uyvy) {
    dst[2 * p] = (p & 1) ? V : U;
    dst[2 * p + 1] = Y;
  } else {
    const rgb c = rgb_of(Y, U, V);
    if constexpr (F == band_bgr4) {
      dst[4 * p] = c.b, dst[4 * p + 1] = c.g, dst[4 * p + 2] = c.r, dst[4 * p + 3] = 0;
    } else if constexpr (F == band_bgr3) {
      dst[3 * p] = c.b, dst[3 * p + 1] = c.g, dst[3 * p + 2] = c.r;
    } else {
      const uint32_t w = F == band_r565 ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                                        : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
      dst[2 * p] = uint8_t(w), dst[2 * p + 1] = uint8_t(w >> 8);
    }
  }
}

// Pixels from..width-1 of a one-row kernel.
template <int F>
inline void row_pixels(const yuv_row_args& a, uint32_t from) {
  for (uint32_t p = from; p < a.width; ++p) put_pixel<F>(a.dst, p, a.y_row[p], a.u_row[p >> 1], a.v_row[p >> 1]);
}

// Pixels from..width-1 of a two-row average kernel with rounding R.
template <int F, int R>
inline void row_avg2_pixels(const yuv_row_avg2_args& a, uint32_t from) {
  for (uint32_t p = from; p < a.width; ++p) {
    const uint32_t c = p >> 1;
    put_pixel<F>(a.dst, p, average<R>(a.y_rows[0][p], a.y_rows[1][p]), average<R>(a.u_rows[0][c], a.u_rows[1][c]),
                 average<R>(a.v_rows[0][c], a.v_rows[1][c]));
  }
}

template <int R>
inline void plane_bytes(const plane_row_avg2_args& a, uint32_t from) {
  for (uint32_t i = from; i < a.count; ++i) a.dst[i] = average<R>(a.row_a[i], a.row_b[i]);
}

// The rounding each tier's families use.
constexpr int rgb_rounding(int tier) { return tier == row_tier_mmx ? round_odd : round_up; }
constexpr int packed_rounding(int tier) { return tier == row_tier_mmxext ? round_up : round_odd; }
constexpr int plane_rounding(int tier) { return tier == row_tier_mmx ? round_odd : round_up; }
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

#define ZANDU_ROW_KERNEL_TABLE(tier)                                                                     \
  {{yuv_row_to_uyvy_##tier, yuv_row_to_yuy2_##tier, nullptr, yuv_row_to_bgr4_##tier,                     \
    yuv_row_to_bgr3_##tier, yuv_row_to_r565_##tier, yuv_row_to_r555_##tier},                             \
   {yuv_row_avg2_to_uyvy_##tier, yuv_row_avg2_to_yuy2_##tier, nullptr, yuv_row_avg2_to_bgr4_##tier,      \
    yuv_row_avg2_to_bgr3_##tier, yuv_row_avg2_to_r565_##tier, yuv_row_avg2_to_r555_##tier},              \
   plane_row_avg2_##tier, chroma_row_avg2_##tier}

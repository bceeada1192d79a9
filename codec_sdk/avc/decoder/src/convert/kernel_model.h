// The per-sample arithmetic of the output conversion, shared by the scalar rows (rows.cpp),
// the kernels' plain forms and the SIMD forms' row ends: the two roundings of the two-row
// average, the four-row interpolation, the six-tap chroma filter, the BT.601 colour step and
// the pixel layouts. Internal to the conversion.
#pragma once

#include <algorithm>
#include <cstdint>

#include "convert.h"
#include "kernels.h"
#include "video_convert/yuv_pixels.h"

namespace zandu::avcdec {

// The magnitudes of the three coefficient sets of the chroma filter structures (frame, and the
// two alternating sets of the fields).
inline constexpr uint16_t kChromaTapsFrame[6] = {3, 16, 67, 227, 32, 7};
inline constexpr uint16_t kChromaTapsFieldA[6] = {1, 7, 30, 248, 21, 5};
inline constexpr uint16_t kChromaTapsFieldB[6] = {7, 35, 194, 110, 24, 4};

}  // namespace zandu::avcdec

namespace zandu::avcdec::cvt_model {

// Two-row average roundings (up: (s + 1) >> 1, odd: (s >> 1) | (s & 1), s = a + b), shared with
// the MPEG video decoder's row kernels.
using video_convert::pixels::average;
using video_convert::pixels::round_odd;
using video_convert::pixels::round_up;

// The rounding of a tier's two-row colour kernels (packed YUV in tier 2 rounds to odd) and of
// its plane kernels (two-row average and 4:2:2 chroma).
constexpr int row2_rounding(int tier, int format) {
  return tier == 0 || (tier == 2 && (format == kCvtYUY2 || format == kCvtUYVY)) ? round_odd : round_up;
}
constexpr int plane_rounding(int tier) { return tier == 0 ? round_odd : round_up; }

// The four-row interpolation, min(255, max(0, 5 (r1 + r2) - r0 - r3) >> 3): taps (-1, 5, 5, -1) / 8,
// truncated, no rounding term.
inline uint8_t avcdec_interp4(int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  const int32_t t = 5 * (r1 + r2) - r0 - r3;
  return uint8_t(std::min(std::max(t, 0) >> 3, 255));
}

// Six-tap chroma filter in unsigned 16-bit steps: p_k = c_k r_k (low 16 bits);
// A = sat(p0 + p2) - p1 held at 0, + 257 held at 65535; B = sat(p3 + p5) - p4 held at 0;
// result sat(A + B) >> 8. Each half is held at 0 on its own.
inline uint8_t filter6(const uint32_t r[6], const uint16_t taps[6]) {
  uint32_t p[6];
  for (int k = 0; k < 6; ++k) p[k] = (r[k] * taps[k]) & 0xFFFF;
  int32_t a = int32_t(std::min(p[0] + p[2], 65535u)) - int32_t(p[1]);
  a = std::min(std::max(a, 0) + 257, 65535);
  int32_t b = int32_t(std::min(p[3] + p[5], 65535u)) - int32_t(p[4]);
  b = std::max(b, 0);
  return uint8_t(std::min(a + b, 65535) >> 8);
}

// The BT.601 step and the layouts, shared with the MPEG video decoder's row kernels.
using rgb = video_convert::pixels::rgb;
inline rgb yuv_to_rgb(int32_t y, int32_t cb, int32_t cr) { return video_convert::pixels::rgb_of(y, cb, cr); }

constexpr video_convert::layout layout_of(int f) {
  using video_convert::layout;
  return f == kCvtYUY2 ? layout::yuy2 : f == kCvtUYVY ? layout::uyvy : f == kCvtBGR4 ? layout::bgr4
       : f == kCvtBGR3 ? layout::bgr3 : f == kCvtR565 ? layout::r565 : layout::r555;
}

template <int F>
constexpr uint32_t pixel_bytes() {
  return uint32_t(video_convert::bytes_per_pixel(layout_of(F)));
}

// Pixel p of a row of format F from its luma sample and its chroma pair. YUY2: Y0 U Y1 V;
// UYVY: U Y0 V Y1; BGR4: B G R 255; BGR3: B G R; R565/R555: 16-bit words, low byte first.
template <int F>
inline void put_pixel(uint8_t* dst, uint32_t p, uint8_t Y, uint8_t U, uint8_t V) {
  video_convert::pixels::put_pixel<layout_of(F), 255>(dst, p, Y, U, V);
}

// The coefficient set's magnitudes.
inline void taps_of(const avcdec_chroma_coef& c, uint16_t taps[6]) {
  for (int k = 0; k < 6; ++k) taps[k] = c.tap[k][0];
}

// Pixels from..width-1 of each kind.
template <int F>
inline void row1_pixels(const avcdec_row1_args& a, uint32_t from) {
  for (uint32_t p = from; p < a.width; ++p) put_pixel<F>(a.dst, p, a.y[p], a.u[p >> 1], a.v[p >> 1]);
}

template <int F, int R>
inline void row2_pixels(const avcdec_row2_args& a, uint32_t from) {
  for (uint32_t p = from; p < a.width; ++p) {
    const uint32_t c = p >> 1;
    put_pixel<F>(a.dst, p, average<R>(a.y[0][p], a.y[1][p]), average<R>(a.u[0][c], a.u[1][c]),
                 average<R>(a.v[0][c], a.v[1][c]));
  }
}

template <int F>
inline void row4_pixels(const avcdec_row4_args& a, uint32_t from) {
  for (uint32_t p = from; p < a.width; ++p) {
    const uint32_t c = p >> 1;
    put_pixel<F>(a.dst, p, avcdec_interp4(a.y[0][p], a.y[1][p], a.y[2][p], a.y[3][p]),
                 avcdec_interp4(a.u[0][c], a.u[1][c], a.u[2][c], a.u[3][c]),
                 avcdec_interp4(a.v[0][c], a.v[1][c], a.v[2][c], a.v[3][c]));
  }
}

template <int F>
inline void row6_pixels(const avcdec_row6_args& a, uint32_t from) {
  uint16_t taps[6];
  taps_of(*a.coef, taps);
  for (uint32_t p = from; p < a.width; ++p) {
    const uint32_t c = p >> 1;
    uint32_t ru[6], rv[6];
    for (int k = 0; k < 6; ++k) ru[k] = a.u[k][c], rv[k] = a.v[k][c];
    put_pixel<F>(a.dst, p, a.y[p], filter6(ru, taps), filter6(rv, taps));
  }
}

template <int R>
inline void copy2_bytes(const avcdec_copy_row2_args& a, int32_t from) {
  for (int32_t i = from; i < a.length; ++i) a.dst[i] = average<R>(a.src0[i], a.src1[i]);
}

inline void copy4_bytes(const avcdec_copy_row4_args& a, int32_t from) {
  for (int32_t i = from; i < a.length; ++i) a.dst[i] = avcdec_interp4(a.src0[i], a.src1[i], a.src2[i], a.src3[i]);
}

}  // namespace zandu::avcdec::cvt_model

// Defines one tier's named kernels from the templates row1<F>, row2<F, R>, row4<F>, row6<F>,
// copy2<R>, copy4 and chroma422<R> of the including file's namespace, and its table.
#define ZANDU_AVCDEC_CVT_FORMAT_DEFS(fmt, F, tier, T)                                                     \
  void avcdec_row1_##fmt##_##tier(const avcdec_row1_args* a) { row1<F>(*a); }                             \
  void avcdec_row2_##fmt##_##tier(const avcdec_row2_args* a) { row2<F, cvt_model::row2_rounding(T, F)>(*a); } \
  void avcdec_row4_##fmt##_##tier(const avcdec_row4_args* a) { row4<F>(*a); }                             \
  void avcdec_row6_##fmt##_##tier(const avcdec_row6_args* a) { row6<F>(*a); }
#define ZANDU_AVCDEC_CVT_DEFS(tier, T)                                                                    \
  ZANDU_AVCDEC_CVT_FORMAT_DEFS(uyvy, kCvtUYVY, tier, T)                                                   \
  ZANDU_AVCDEC_CVT_FORMAT_DEFS(yuy2, kCvtYUY2, tier, T)                                                   \
  ZANDU_AVCDEC_CVT_FORMAT_DEFS(bgr4, kCvtBGR4, tier, T)                                                   \
  ZANDU_AVCDEC_CVT_FORMAT_DEFS(bgr3, kCvtBGR3, tier, T)                                                   \
  ZANDU_AVCDEC_CVT_FORMAT_DEFS(r565, kCvtR565, tier, T)                                                   \
  ZANDU_AVCDEC_CVT_FORMAT_DEFS(r555, kCvtR555, tier, T)                                                   \
  void avcdec_copy_row2_##tier(const avcdec_copy_row2_args* a) { copy2<cvt_model::plane_rounding(T)>(*a); } \
  void avcdec_copy_row4_##tier(const avcdec_copy_row4_args* a) { copy4(*a); }                            \
  void avcdec_chroma422_to_420_##tier(const avcdec_copy_row2_args* a) {                                   \
    chroma422<cvt_model::plane_rounding(T)>(*a);                                                          \
  }

#define ZANDU_AVCDEC_CVT_KIND_ROW(kind, tier)                                                 \
  {avcdec_##kind##_uyvy_##tier, avcdec_##kind##_yuy2_##tier, avcdec_##kind##_bgr4_##tier, \
   avcdec_##kind##_bgr3_##tier, avcdec_##kind##_r565_##tier, avcdec_##kind##_r555_##tier}
#define ZANDU_AVCDEC_CVT_TABLE(tier)                                                                      \
  {ZANDU_AVCDEC_CVT_KIND_ROW(row1, tier), ZANDU_AVCDEC_CVT_KIND_ROW(row2, tier),                          \
   ZANDU_AVCDEC_CVT_KIND_ROW(row4, tier), ZANDU_AVCDEC_CVT_KIND_ROW(row6, tier), avcdec_copy_row,          \
   avcdec_copy_row2_##tier, avcdec_copy_row4_##tier, avcdec_chroma422_to_420_##tier}

// The per-pixel rules of every output format, as exact integer arithmetic. Every form of
// every member produces these bytes; the plain row converters call them pixel by pixel and
// the SSE2 converters finish their row tails with them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "video_convert/frame_kernels.h"

namespace zandu::video_convert::tables {
// The three lookup tables of the 16-bit RGB formats (pixel_tables.cpp).
struct table16 {
  int16_t v[256][4];
};
extern const table16 y;
extern const table16 cb;
extern const table16 cr;
}  // namespace zandu::video_convert::tables

namespace zandu::video_convert::rules {

// High half of the signed 32-bit product of two signed 16-bit values (floor(a * b / 65536)).
inline int mulhi(int a, int b) { return (a * b) >> 16; }
inline uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Constants of the BT.601 arithmetic (BGR3, BGR4) and of R32C, as signed 16-bit values.
constexpr int kLumaGain = 0x4A87;      // 19079
constexpr int kBt601CrRed = 0x6626;    // 26150
constexpr int kBt601CrGreen = -26639;  // 0x97F1
constexpr int kBt601CbGreen = 0x3224;  // 12836
constexpr int kBt601CbBlue = 0x408D;   // 16525
constexpr int kR32cCrRed = 0x57BA;
constexpr int kR32cCrGreen = -22878;   // 0xA6A2
constexpr int kR32cCbGreen = 0x2B11;
constexpr int kR32cCbBlue = 0x3770;

// Chroma terms at scale 32, shared by both pixels of a pair.
struct rgb_terms {
  int r, g, b;
};
inline rgb_terms bt601_terms(int cb, int cr) {
  const int u = (cb - 128) * 128, v = (cr - 128) * 128;
  return {mulhi(v, kBt601CrRed), (mulhi(v, kBt601CrGreen) - mulhi(u, kBt601CbGreen)) >> 1, 2 * mulhi(u, kBt601CbBlue)};
}
inline rgb_terms r32c_terms(int cb, int cr) {
  const int u = (cb - 128) * 128, v = (cr - 128) * 128;
  return {mulhi(v, kR32cCrRed), (mulhi(v, kR32cCrGreen) - mulhi(u, kR32cCbGreen)) >> 1, 2 * mulhi(u, kR32cCbBlue)};
}
inline int bt601_luma(int y) { return mulhi((y - 16) * 128, kLumaGain) + 16; }
inline int r32c_luma(int y) { return 32 * y + 16; }

inline void store_bgr(uint8_t* p, int y, const rgb_terms& t) {
  p[0] = clamp8((y + t.b) >> 5);
  p[1] = clamp8((y + t.g) >> 5);
  p[2] = clamp8((y + t.r) >> 5);
}

// 16-bit RGB: table sums without wrap-around, dither offset on chosen pixels.
struct dither16 {
  int b, g, r;
};
constexpr dither16 kDither565 = {127, 63, 127};
constexpr dither16 kDither555 = {127, 127, 127};

inline uint16_t pack565(int b, int g, int r) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
inline uint16_t pack555(int b, int g, int r) {
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

template <bool k565>
inline uint16_t rgb16_pixel(int y, int cb, int cr, bool dithered) {
  const int16_t* ty = tables::y.v[y];
  const int16_t* tb = tables::cb.v[cb];
  const int16_t* tr = tables::cr.v[cr];
  const dither16 d = k565 ? kDither565 : kDither555;
  int sb = ty[0] + tb[0] + tr[0], sg = ty[1] + tb[1] + tr[1], sr = ty[2] + tb[2] + tr[2];
  if (dithered) sb += d.b, sg += d.g, sr += d.r;
  const int b = clamp8(sb >> 6), g = clamp8(sg >> 6), r = clamp8(sr >> 6);
  return k565 ? pack565(b, g, r) : pack555(b, g, r);
}

// Video-range limits of the packed 4:2:2 orders: saturating add, saturating subtract, add 16.
inline uint8_t limit_luma(int v) { return static_cast<uint8_t>(std::max(std::min(v + 20, 255) - 36, 0) + 16); }
inline uint8_t limit_chroma(int v) { return static_cast<uint8_t>(std::max(std::min(v + 15, 255) - 31, 0) + 16); }

// Pixel x of an output row: luma y[x], chroma sample x >> 1. `phase` is the row's dither
// phase (0: offset on odd columns, 1: on even columns); x is counted from the picture's left
// edge. Writes the pixel's bytes at `out` (for the 4:2:2 orders: its two bytes of the pair).
template <frame_format F>
inline void pixel(uint8_t* out, int x, int y, int cb, int cr, int phase) {
  if constexpr (F == frame_format::r32c) {
    store_bgr(out, r32c_luma(y), r32c_terms(cb, cr));
    out[3] = 255;
  } else if constexpr (F == frame_format::bgr4) {
    store_bgr(out, bt601_luma(y), bt601_terms(cb, cr));
    out[3] = 255;
  } else if constexpr (F == frame_format::bgr3) {
    store_bgr(out, bt601_luma(y), bt601_terms(cb, cr));
  } else if constexpr (F == frame_format::r565 || F == frame_format::r555) {
    const uint16_t w = rgb16_pixel<F == frame_format::r565>(y, cb, cr, ((x & 1) ^ phase) != 0);
    out[0] = static_cast<uint8_t>(w);
    out[1] = static_cast<uint8_t>(w >> 8);
  } else if constexpr (F == frame_format::vuya) {
    out[0] = static_cast<uint8_t>(cr);
    out[1] = static_cast<uint8_t>(cb);
    out[2] = static_cast<uint8_t>(y);
    out[3] = 255;
  } else if constexpr (F == frame_format::yuy2) {
    out[0] = limit_luma(y);
    out[1] = limit_chroma((x & 1) ? cr : cb);
  } else if constexpr (F == frame_format::yuy2raw) {
    out[0] = static_cast<uint8_t>(y);
    out[1] = static_cast<uint8_t>((x & 1) ? cr : cb);
  } else {  // uyvy
    out[0] = limit_chroma((x & 1) ? cr : cb);
    out[1] = limit_luma(y);
  }
}

template <frame_format F>
constexpr int bytes_per_pixel() {
  if constexpr (F == frame_format::r32c || F == frame_format::bgr4 || F == frame_format::vuya) return 4;
  else if constexpr (F == frame_format::bgr3) return 3;
  else return 2;
}

}  // namespace zandu::video_convert::rules

// BT.601 colour conversion rows (full-range RGB, video-range YCbCr) in 16-bit fixed point:
// hi(a, c) is the high half of the 32-bit product of two signed 16-bit values, >> floors.
// The table-driven YUYV to ARGB form works in 2^-23 units instead.
#include <math.h>

#include "row_converters.h"
#include "row_simd.h"

namespace mpegin_scaler {

namespace {

inline int32_t hi(int32_t a, int32_t c) { return (a * c) >> 16; }
inline uint8_t clamp_byte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- RGB to YUV -------------------------------------------------------------------------

// Luma sum S in 1/64 (0 to 16320) of one BGRA pixel, each product floored on its own.
inline int32_t luma_sum(const uint8_t* p) { return hi(p[1] * 128, 19237) + hi(p[2] * 64, 19597) + hi(p[0] * 64, 7471); }
inline uint8_t luma_of(int32_t s) { return clamp_byte((hi(s, 28142) + 528) >> 5); }

// Chroma of a pixel pair (or a pixel with itself): the pair's colour differences summed.
inline void pair_chroma(const uint8_t* p0, const uint8_t* p1, int32_t s0, int32_t s1, uint8_t* u, uint8_t* v) {
  const int32_t dr = p0[2] * 64 + p1[2] * 64 - s0 - s1, db = p0[0] * 64 + p1[0] * 64 - s0 - s1;
  *v = clamp_byte((hi(dr, 20530) + 8224) >> 6);
  *u = clamp_byte((hi(db, 16244) + 8224) >> 6);
}

// Y0 U Y1 V places of a pair (YUYV: 0 1 2 3, UYVY: 1 0 3 2).
template <int Y0, int U, int Y1, int V>
void bgra_to_pairs(uint8_t* dst, const uint8_t* src, int32_t n) {
  int32_t i = 0;
  for (; i + 1 < n; i += 2, src += 8, dst += 4) {
    const int32_t s0 = luma_sum(src), s1 = luma_sum(src + 4);
    dst[Y0] = luma_of(s0);
    dst[Y1] = luma_of(s1);
    pair_chroma(src, src + 4, s0, s1, &dst[U], &dst[V]);
  }
  if (i < n) {
    // The last pixel of an odd row is its own partner; only its two bytes are written.
    const int32_t s = luma_sum(src);
    uint8_t u, v;
    pair_chroma(src, src, s, s, &u, &v);
    dst[Y0] = luma_of(s);
    dst[U] = u;
  }
}

// ---- YUV to RGB -------------------------------------------------------------------------

struct rgb {
  uint8_t r, g, b;
};

inline rgb yuv_to_rgb(int32_t y, int32_t u, int32_t v) {
  const int32_t l = hi((y < 16 ? 0 : y - 16) * 128, 19079) + 16;
  const int32_t cr = (v - 128) * 128, cb = (u - 128) * 128;
  int32_t t = 2 * l + 4 * hi(cb, 16525);
  if (t > 32767) t = 32767;
  return {clamp_byte((l + hi(cr, 26150)) >> 5), clamp_byte((2 * l + hi(cr, -26639) - hi(cb, 12836)) >> 6),
          clamp_byte(t >> 6)};
}

enum rgb_out { OUT_BGRA, OUT_BGR3, OUT_R565, OUT_R555 };

template <rgb_out F>
inline uint8_t* put_rgb(uint8_t* d, rgb c, uint8_t alpha) {
  if (F == OUT_BGRA || F == OUT_BGR3) {
    d[0] = c.b, d[1] = c.g, d[2] = c.r;
    if (F == OUT_BGRA) {
      d[3] = alpha;
      return d + 4;
    }
    return d + 3;
  }
  const uint32_t w = F == OUT_R565 ? uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | uint32_t(c.b >> 3)
                                   : uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3);
  d[0] = uint8_t(w), d[1] = uint8_t(w >> 8);
  return d + 2;
}

template <rgb_out F>
void vuya_to_rgb(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i, src += 4) dst = put_rgb<F>(dst, yuv_to_rgb(src[2], src[1], src[0]), src[3]);
}

// 4:2:2 to RGB: both pixels of a pair use the pair's U and V; the lone last pixel of an odd
// row takes the V of the pair before it, or 128 in a one-pixel row.
template <int Y0, int U, int Y1, int V, rgb_out F>
void pairs_to_rgb(uint8_t* dst, const uint8_t* src, int32_t n) {
  int32_t i = 0;
  for (; i + 1 < n; i += 2, src += 4) {
    dst = put_rgb<F>(dst, yuv_to_rgb(src[Y0], src[U], src[V]), 255);
    dst = put_rgb<F>(dst, yuv_to_rgb(src[Y1], src[U], src[V]), 255);
  }
  if (i < n) put_rgb<F>(dst, yuv_to_rgb(src[Y0], src[U], i ? src[V - 4] : 128), 255);
}

// ---- the term table ---------------------------------------------------------------------

struct term_table {
  int64_t row[256][5];
  term_table() {
    const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb, one = 8388608.0;
    auto round_half_up = [](double x) { return int64_t(floor(x + 0.5)); };
    for (int c = 0; c < 256; ++c) {
      const double d = c - 128;
      row[c][0] = round_half_up(((c < 16 ? 0 : c - 16) * 255.0 / 219 + 0.5) * one);
      row[c][1] = round_half_up(d * 2 * kb * (1 - kb) / kg * 255 / 224 * one);
      row[c][2] = round_half_up(d * 2 * (1 - kb) * 255 / 224 * one);
      row[c][3] = round_half_up(d * 2 * kr * (1 - kr) / kg * 255 / 224 * one);
      row[c][4] = round_half_up(d * 2 * (1 - kr) * 255 / 224 * one);
    }
  }
};

const term_table& terms() {
  static const term_table t;
  return t;
}

inline uint8_t term_channel(int64_t sum) {
  // Floor division by 2^23 (an arithmetic shift), then the clamp.
  const int64_t v = sum >> 23;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void term_pixel(uint8_t* d, const int64_t* ly, const int64_t* tu, const int64_t* tv) {
  d[0] = 255;
  d[1] = term_channel(ly[0] + tv[4]);
  d[2] = term_channel(ly[0] - tu[1] - tv[3]);
  d[3] = term_channel(ly[0] + tu[2]);
}

}  // namespace

void row_bgra_to_vuya(void*, uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i, src += 4, dst += 4) {
    const int32_t s = luma_sum(src);
    dst[0] = clamp_byte((hi(src[2] * 64 - s, 20530) + 4112) >> 5);
    dst[1] = clamp_byte((hi(src[0] * 64 - s, 16244) + 4112) >> 5);
    dst[2] = luma_of(s);
    dst[3] = src[3];
  }
}

void row_bgra_to_yuyv(void*, uint8_t* dst, const uint8_t* src, int32_t n) { bgra_to_pairs<0, 1, 2, 3>(dst, src, n); }
void row_bgra_to_uyvy(void*, uint8_t* dst, const uint8_t* src, int32_t n) { bgra_to_pairs<1, 0, 3, 2>(dst, src, n); }

void row_vuya_to_bgra(void*, uint8_t* dst, const uint8_t* src, int32_t n) { vuya_to_rgb<OUT_BGRA>(dst, src, n); }
void row_vuya_to_bgr3(void*, uint8_t* dst, const uint8_t* src, int32_t n) { vuya_to_rgb<OUT_BGR3>(dst, src, n); }
void row_vuya_to_r565(void*, uint8_t* dst, const uint8_t* src, int32_t n) { vuya_to_rgb<OUT_R565>(dst, src, n); }
void row_vuya_to_r555(void*, uint8_t* dst, const uint8_t* src, int32_t n) { vuya_to_rgb<OUT_R555>(dst, src, n); }
void yuyv_to_bgra_plain(void*, uint8_t* dst, const uint8_t* src, int32_t n) { pairs_to_rgb<0, 1, 2, 3, OUT_BGRA>(dst, src, n); }
void row_yuyv_to_bgra(void* context, uint8_t* dst, const uint8_t* src, int32_t n) {
  chosen_rows().yuyv_to_bgra(context, dst, src, n);
}
void row_uyvy_to_bgra(void*, uint8_t* dst, const uint8_t* src, int32_t n) { pairs_to_rgb<1, 0, 3, 2, OUT_BGRA>(dst, src, n); }
void row_yuyv_to_bgr3(void*, uint8_t* dst, const uint8_t* src, int32_t n) { pairs_to_rgb<0, 1, 2, 3, OUT_BGR3>(dst, src, n); }
void row_uyvy_to_bgr3(void*, uint8_t* dst, const uint8_t* src, int32_t n) { pairs_to_rgb<1, 0, 3, 2, OUT_BGR3>(dst, src, n); }

const int64_t* yuv_rgb_term_row(int c) { return terms().row[c & 255]; }

void row_yuyv_to_argb(void*, uint8_t* dst, const uint8_t* src, int32_t n) {
  const term_table& t = terms();
  int32_t i = 0;
  for (; i + 1 < n; i += 2, src += 4, dst += 8) {
    const int64_t *tu = t.row[src[1]], *tv = t.row[src[3]];
    term_pixel(dst, t.row[src[0]], tu, tv);
    term_pixel(dst + 4, t.row[src[2]], tu, tv);
  }
  if (i < n) term_pixel(dst, t.row[src[0]], t.row[src[1]], t.row[i ? src[-1] : 128]);
}

}  // namespace mpegin_scaler

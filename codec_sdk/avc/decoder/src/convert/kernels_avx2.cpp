// AVX2 code of the colour row kernels of every tier: 32 pixels a step, luma filtered 32 bytes
// a register and the colour step 16 pixels a register, then (but in the six-row kind) a step
// of 16 where the row has one; the rest of a row goes to the tier's SSE2 kernel. The same
// bytes as the plain forms. The plane kernels keep their SSE2 code.
//
// Every helper here has internal linkage and nothing inline from the shared headers runs
// here: a helper shared with the SSE2 files and compiled for AVX2 here could be the one copy
// the linker keeps for all of them, and run AVX2 code on a processor without it.
#include <immintrin.h>

#include <cstdint>

#include "kernel_model.h"
#include "kernels.h"

namespace zandu::avcdec {
namespace cvt_avx2 {
namespace {

inline __m256i load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The two byte averages (see kernel_model.h), 32 and 16 bytes.
template <int R>
inline __m256i average(__m256i a, __m256i b) {
  const __m256i up = _mm256_avg_epu8(a, b);
  if constexpr (R == cvt_model::round_up) {
    return up;
  } else {
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
    return _mm256_or_si256(_mm256_sub_epi8(up, odd), odd);
  }
}
template <int R>
inline __m128i average(__m128i a, __m128i b) {
  const __m128i up = _mm_avg_epu8(a, b);
  if constexpr (R == cvt_model::round_up) {
    return up;
  } else {
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
    return _mm_or_si128(_mm_sub_epi8(up, odd), odd);
  }
}

// min(255, max(0, 5 (r1 + r2) - r0 - r3) >> 3) in 16-bit lanes.
inline __m256i interp4_words(__m256i r0, __m256i r1, __m256i r2, __m256i r3) {
  const __m256i s = _mm256_add_epi16(r1, r2);
  const __m256i t = _mm256_add_epi16(_mm256_slli_epi16(s, 2), s);
  return _mm256_srli_epi16(_mm256_subs_epu16(_mm256_subs_epu16(t, r0), r3), 3);
}
// 32 bytes (the unpacks and the pack stay within the 128-bit lanes, so the order holds).
inline __m256i interp4(__m256i r0, __m256i r1, __m256i r2, __m256i r3) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i lo = interp4_words(_mm256_unpacklo_epi8(r0, z), _mm256_unpacklo_epi8(r1, z),
                                   _mm256_unpacklo_epi8(r2, z), _mm256_unpacklo_epi8(r3, z));
  const __m256i hi = interp4_words(_mm256_unpackhi_epi8(r0, z), _mm256_unpackhi_epi8(r1, z),
                                   _mm256_unpackhi_epi8(r2, z), _mm256_unpackhi_epi8(r3, z));
  return _mm256_packus_epi16(lo, hi);
}
inline __m256i widen(const uint8_t* p) { return _mm256_cvtepu8_epi16(load16(p)); }
// 8 samples widened, the high 8 words zero.
inline __m256i widen8(const uint8_t* p) { return _mm256_cvtepu8_epi16(load8(p)); }
// 16 words (0..255) back to 16 bytes in order.
inline __m128i narrow(__m256i w) { return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)); }

// The six-tap filter of 16 chroma samples at column c of the six rows.
inline __m128i filter6(const uint8_t* const rows[6], uint32_t c, const avcdec_chroma_coef& k) {
  __m256i p[6];
  for (int i = 0; i < 6; ++i)
    p[i] = _mm256_mullo_epi16(widen(rows[i] + c),
                              _mm256_broadcastsi128_si256(load16(reinterpret_cast<const uint8_t*>(k.tap[i]))));
  __m256i a = _mm256_subs_epu16(_mm256_adds_epu16(p[0], p[2]), p[1]);
  a = _mm256_adds_epu16(a, _mm256_set1_epi16(257));
  const __m256i b = _mm256_subs_epu16(_mm256_adds_epu16(p[3], p[5]), p[4]);
  return narrow(_mm256_srli_epi16(_mm256_adds_epu16(a, b), 8));
}

// The colour step of 16 pixels in 16-bit lanes (y = Y - 16, u = Cb - 128, v = Cr - 128): the
// exact 32-bit sums of the SSE2 step, two 128-bit lanes at once, from the two pairs (v, y) and
// (y, u) alone (G's Cr term is a multiply-add of (v, y) with a zero luma weight, B's the pair
// (y, u) with its weights swapped: the same integer sums). The shifted sums lie within -300..550,
// so the narrowing pack keeps them; the unclamped words go on to a packing that clamps.
inline void rgb16(__m256i y, __m256i u, __m256i v, __m256i* r, __m256i* g, __m256i* b) {
  const __m256i kr = _mm256_set1_epi32((19077 << 16) | 26149);                     // (v, y)
  const __m256i kgv = _mm256_set1_epi32(uint16_t(-13320));                         // (v, y)
  const __m256i kg = _mm256_set1_epi32(int32_t((uint32_t(-6419) << 16) | 19077));  // (y, u)
  const __m256i kb = _mm256_set1_epi32((16525 << 16) | 9539);                      // (y, u)
  const __m256i vy0 = _mm256_unpacklo_epi16(v, y), vy1 = _mm256_unpackhi_epi16(v, y);
  const __m256i yu0 = _mm256_unpacklo_epi16(y, u), yu1 = _mm256_unpackhi_epi16(y, u);
  *r = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(vy0, kr), 14),
                          _mm256_srai_epi32(_mm256_madd_epi16(vy1, kr), 14));
  *g = _mm256_packs_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yu0, kg), _mm256_madd_epi16(vy0, kgv)), 14),
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yu1, kg), _mm256_madd_epi16(vy1, kgv)), 14));
  *b = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(yu0, kb), 13),
                          _mm256_srai_epi32(_mm256_madd_epi16(yu1, kb), 13));
}

// The colour step of 32 pixels into bytes in order, clamped to 0..255 by the unsigned
// saturation of the last pack. Luma and chroma are widened within the 128-bit lanes, so the
// first half holds pixels 0-7 and 16-23, the second 8-15 and 24-31, and the pack of the two
// halves' words puts every byte in its place.
inline void rgb32(__m256i y8, __m128i u8, __m128i v8, __m256i* r8, __m256i* g8, __m256i* b8) {
  const __m256i z = _mm256_setzero_si256(), c16 = _mm256_set1_epi16(16), c128 = _mm256_set1_epi16(128);
  const __m256i uw = _mm256_sub_epi16(_mm256_cvtepu8_epi16(u8), c128);  // chroma 0-7, 8-15
  const __m256i vw = _mm256_sub_epi16(_mm256_cvtepu8_epi16(v8), c128);
  __m256i r[2], g[2], b[2];
  rgb16(_mm256_sub_epi16(_mm256_unpacklo_epi8(y8, z), c16), _mm256_unpacklo_epi16(uw, uw),
        _mm256_unpacklo_epi16(vw, vw), &r[0], &g[0], &b[0]);
  rgb16(_mm256_sub_epi16(_mm256_unpackhi_epi8(y8, z), c16), _mm256_unpackhi_epi16(uw, uw),
        _mm256_unpackhi_epi16(vw, vw), &r[1], &g[1], &b[1]);
  *r8 = _mm256_packus_epi16(r[0], r[1]);
  *g8 = _mm256_packus_epi16(g[0], g[1]);
  *b8 = _mm256_packus_epi16(b[0], b[1]);
}

// The byte selections of BGR3's 48 bytes of 16 pixels (each 128-bit lane) from the B, G and R
// bytes of those pixels: chunk j byte i is component (16 j + i) mod 3 of pixel (16 j + i) / 3.
struct bgr3_masks {
  alignas(32) int8_t m[3][3][32];  // [chunk][component B, G, R]
  constexpr bgr3_masks() : m{} {
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 32; ++i) {
          const int k = 16 * j + i % 16;
          m[j][c][i] = int8_t(k % 3 == c ? k / 3 : -1);
        }
  }
};
constexpr bgr3_masks kBgr3Masks;

template <int F>
constexpr uint32_t bpp() {
  return F == kCvtBGR4 ? 4 : F == kCvtBGR3 ? 3 : 2;
}

// The RGB packings, lane by lane: from the B, G and R bytes of 16 pixels in each 128-bit lane,
// the 16-byte chunks of those pixels' bytes (lane L of c[k] is chunk k of lane L's pixels;
// four chunks for BGR4, three for BGR3, two for R565 and R555).
template <int F>
inline void rgb_chunks(__m256i r, __m256i g, __m256i b, __m256i c[4]) {
  if constexpr (F == kCvtBGR4) {
    // B G pairs and R 255 pairs, then the pixels 0-3, 4-7, 8-11 and 12-15.
    const __m256i a = _mm256_set1_epi8(-1);
    const __m256i bg0 = _mm256_unpacklo_epi8(b, g), bg1 = _mm256_unpackhi_epi8(b, g);
    const __m256i ra0 = _mm256_unpacklo_epi8(r, a), ra1 = _mm256_unpackhi_epi8(r, a);
    c[0] = _mm256_unpacklo_epi16(bg0, ra0), c[1] = _mm256_unpackhi_epi16(bg0, ra0);
    c[2] = _mm256_unpacklo_epi16(bg1, ra1), c[3] = _mm256_unpackhi_epi16(bg1, ra1);
  } else if constexpr (F == kCvtBGR3) {
    // Each chunk gathered from the three components.
    for (int j = 0; j < 3; ++j) {
      const auto m = [j](int k) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(kBgr3Masks.m[j][k])); };
      c[j] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, m(0)), _mm256_shuffle_epi8(g, m(1))),
                             _mm256_shuffle_epi8(r, m(2)));
    }
  } else {
    // 16-bit words from the components' high bits (R555's bit 15 stays clear): the high and
    // low bytes of the words apart, then interleaved (pixels 0-7, 8-15).
    constexpr bool k565 = F == kCvtR565;
    const __m256i rh = k565 ? r : _mm256_srli_epi16(r, 1);  // R's five bits at 3 (565) or 2 (555)
    const __m256i hi = _mm256_or_si256(_mm256_and_si256(rh, _mm256_set1_epi8(int8_t(k565 ? 0xF8 : 0x7C))),
                                       _mm256_and_si256(_mm256_srli_epi16(g, k565 ? 5 : 6),
                                                        _mm256_set1_epi8(int8_t(k565 ? 0x07 : 0x03))));
    const __m256i lo =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(g, k565 ? 3 : 2), _mm256_set1_epi8(int8_t(0xE0))),
                        _mm256_and_si256(_mm256_srli_epi16(b, 3), _mm256_set1_epi8(0x1F)));
    c[0] = _mm256_unpacklo_epi8(lo, hi), c[1] = _mm256_unpackhi_epi8(lo, hi);
  }
}

// Converts and stores 32 pixels of format F from 32 luma bytes and 16 samples of each chroma
// plane.
template <int F>
inline void put32(uint8_t* dst, __m256i y8, __m128i u8, __m128i v8) {
  if constexpr (F == kCvtYUY2 || F == kCvtUYVY) {
    // Chroma pairs of pixels 0-15 and 16-31 beside the luma of the same pixels; the unpacks
    // interleave within the 128-bit lanes, the permutes put the halves in order.
    const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(u8, v8), _mm_unpacklo_epi8(u8, v8));
    const __m256i lo = F == kCvtYUY2 ? _mm256_unpacklo_epi8(y8, uv) : _mm256_unpacklo_epi8(uv, y8);
    const __m256i hi = F == kCvtYUY2 ? _mm256_unpackhi_epi8(y8, uv) : _mm256_unpackhi_epi8(uv, y8);
    store32(dst, _mm256_permute2x128_si256(lo, hi, 0x20));
    store32(dst + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    return;
  }
  __m256i r, g, b, c[4];
  rgb32(y8, u8, v8, &r, &g, &b);
  rgb_chunks<F>(r, g, b, c);
  // The low lanes' chunks, then the high lanes', two a store.
  if constexpr (F == kCvtBGR4) {
    store32(dst, _mm256_permute2x128_si256(c[0], c[1], 0x20));
    store32(dst + 32, _mm256_permute2x128_si256(c[2], c[3], 0x20));
    store32(dst + 64, _mm256_permute2x128_si256(c[0], c[1], 0x31));
    store32(dst + 96, _mm256_permute2x128_si256(c[2], c[3], 0x31));
  } else if constexpr (F == kCvtBGR3) {
    store32(dst, _mm256_permute2x128_si256(c[0], c[1], 0x20));
    store32(dst + 32, _mm256_blend_epi32(c[2], c[0], 0xF0));
    store32(dst + 64, _mm256_permute2x128_si256(c[1], c[2], 0x31));
  } else {
    store32(dst, _mm256_permute2x128_si256(c[0], c[1], 0x20));
    store32(dst + 32, _mm256_permute2x128_si256(c[0], c[1], 0x31));
  }
}

// The same for 16 pixels from 16 luma bytes and 8 samples of each chroma plane (the low 8
// bytes): a row's last whole 16 pixels, in place of the SSE2 kernel's step.
template <int F>
inline void put16(uint8_t* dst, __m128i y8, __m128i u8, __m128i v8) {
  const auto store16 = [](uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  if constexpr (F == kCvtYUY2 || F == kCvtUYVY) {
    const __m128i uv = _mm_unpacklo_epi8(u8, v8);
    store16(dst, F == kCvtYUY2 ? _mm_unpacklo_epi8(y8, uv) : _mm_unpacklo_epi8(uv, y8));
    store16(dst + 16, F == kCvtYUY2 ? _mm_unpackhi_epi8(y8, uv) : _mm_unpackhi_epi8(uv, y8));
    return;
  }
  // The step on 16 pixels in order (words 0-7 and 8-15 in the two lanes), its bytes moved to the
  // low lane for the lane-wise packing.
  const __m256i c16 = _mm256_set1_epi16(16), c128 = _mm256_set1_epi16(128);
  __m256i r, g, b, c[4];
  rgb16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(y8), c16),
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8)), c128),
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8)), c128), &r, &g, &b);
  const auto low = [](__m256i w) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08); };
  rgb_chunks<F>(low(r), low(g), low(b), c);
  for (uint32_t k = 0; k < bpp<F>(); ++k) store16(dst + 16 * k, _mm256_castsi256_si128(c[k]));
}

constexpr size_t slot(int f) { return size_t(f - kCvtUYVY); }

// The kinds: whole steps of 32 pixels here and then, in the one-, two- and four-row kinds, one
// of 16 where the row has it (the six-row kind gained nothing by it), the rest by the tier's
// SSE2 kernel on the record moved on by those pixels (an even count, so chroma and the packing
// stay in step).
template <int T, int F>
void row1(const avcdec_row1_args& a) {
  const uint8_t *y = a.y, *u = a.u, *v = a.v;
  uint8_t* d = a.dst;
  const uint32_t w = a.width;
  uint32_t p = 0;
  for (; p + 32 <= w; p += 32) put32<F>(d + p * bpp<F>(), load32(y + p), load16(u + p / 2), load16(v + p / 2));
  if (p + 16 <= w) {
    put16<F>(d + p * bpp<F>(), load16(y + p), load8(u + p / 2), load8(v + p / 2));
    p += 16;
  }
  if (p < w) {
    const avcdec_row1_args rest{y + p, u + p / 2, v + p / 2, d + p * bpp<F>(), w - p};
    cvt_sse2::tables[T].row1[slot(F)](&rest);
  }
}

template <int T, int F>
void row2(const avcdec_row2_args& a) {
  constexpr int R = cvt_model::row2_rounding(T, F);
  const uint8_t *y0 = a.y[0], *y1 = a.y[1], *u0 = a.u[0], *u1 = a.u[1], *v0 = a.v[0], *v1 = a.v[1];
  uint8_t* d = a.dst;
  const uint32_t w = a.width;
  uint32_t p = 0;
  for (; p + 32 <= w; p += 32) {
    const uint32_t c = p / 2;
    put32<F>(d + p * bpp<F>(), average<R>(load32(y0 + p), load32(y1 + p)), average<R>(load16(u0 + c), load16(u1 + c)),
             average<R>(load16(v0 + c), load16(v1 + c)));
  }
  if (p + 16 <= w) {
    const uint32_t c = p / 2;
    put16<F>(d + p * bpp<F>(), average<R>(load16(y0 + p), load16(y1 + p)), average<R>(load8(u0 + c), load8(u1 + c)),
             average<R>(load8(v0 + c), load8(v1 + c)));
    p += 16;
  }
  if (p < w) {
    const uint32_t c = p / 2;
    const avcdec_row2_args rest{{y0 + p, y1 + p}, {u0 + c, u1 + c}, {v0 + c, v1 + c}, d + p * bpp<F>(), w - p};
    cvt_sse2::tables[T].row2[slot(F)](&rest);
  }
}

template <int T, int F>
void row4(const avcdec_row4_args& a) {
  const uint8_t* y[4] = {a.y[0], a.y[1], a.y[2], a.y[3]};
  const uint8_t* u[4] = {a.u[0], a.u[1], a.u[2], a.u[3]};
  const uint8_t* v[4] = {a.v[0], a.v[1], a.v[2], a.v[3]};
  uint8_t* d = a.dst;
  const uint32_t w = a.width;
  uint32_t p = 0;
  for (; p + 32 <= w; p += 32) {
    const uint32_t c = p / 2;
    const __m128i cu = narrow(interp4_words(widen(u[0] + c), widen(u[1] + c), widen(u[2] + c), widen(u[3] + c)));
    const __m128i cv = narrow(interp4_words(widen(v[0] + c), widen(v[1] + c), widen(v[2] + c), widen(v[3] + c)));
    put32<F>(d + p * bpp<F>(), interp4(load32(y[0] + p), load32(y[1] + p), load32(y[2] + p), load32(y[3] + p)), cu, cv);
  }
  if (p + 16 <= w) {
    const uint32_t c = p / 2;
    const __m128i cu = narrow(interp4_words(widen8(u[0] + c), widen8(u[1] + c), widen8(u[2] + c), widen8(u[3] + c)));
    const __m128i cv = narrow(interp4_words(widen8(v[0] + c), widen8(v[1] + c), widen8(v[2] + c), widen8(v[3] + c)));
    const __m128i cy = narrow(interp4_words(widen(y[0] + p), widen(y[1] + p), widen(y[2] + p), widen(y[3] + p)));
    put16<F>(d + p * bpp<F>(), cy, cu, cv);
    p += 16;
  }
  if (p < w) {
    const uint32_t c = p / 2;
    const avcdec_row4_args rest{{y[0] + p, y[1] + p, y[2] + p, y[3] + p}, {u[0] + c, u[1] + c, u[2] + c, u[3] + c},
                                {v[0] + c, v[1] + c, v[2] + c, v[3] + c}, d + p * bpp<F>(), w - p};
    cvt_sse2::tables[T].row4[slot(F)](&rest);
  }
}

template <int T, int F>
void row6(const avcdec_row6_args& a) {
  const uint8_t* u[6] = {a.u[0], a.u[1], a.u[2], a.u[3], a.u[4], a.u[5]};
  const uint8_t* v[6] = {a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]};
  const uint8_t* y = a.y;
  const avcdec_chroma_coef* k = a.coef;
  uint8_t* d = a.dst;
  const uint32_t w = a.width;
  uint32_t p = 0;
  for (; p + 32 <= w; p += 32) put32<F>(d + p * bpp<F>(), load32(y + p), filter6(u, p / 2, *k), filter6(v, p / 2, *k));
  if (p < w) {
    const uint32_t c = p / 2;
    const avcdec_row6_args rest{{u[0] + c, u[1] + c, u[2] + c, u[3] + c, u[4] + c, u[5] + c},
                                {v[0] + c, v[1] + c, v[2] + c, v[3] + c, v[4] + c, v[5] + c},
                                y + p, k, d + p * bpp<F>(), w - p};
    cvt_sse2::tables[T].row6[slot(F)](&rest);
  }
}

template <int T, int F>
void k1(const avcdec_row1_args* a) {
  row1<T, F>(*a);
}
template <int T, int F>
void k2(const avcdec_row2_args* a) {
  row2<T, F>(*a);
}
template <int T, int F>
void k4(const avcdec_row4_args* a) {
  row4<T, F>(*a);
}
template <int T, int F>
void k6(const avcdec_row6_args* a) {
  row6<T, F>(*a);
}

template <int T>
avcdec_cvt_row_table table_of() {
  avcdec_cvt_row_table t = cvt_sse2::tables[T];
  const auto put = [&t]<int F>() {
    t.row1[slot(F)] = k1<T, F>;
    t.row2[slot(F)] = k2<T, F>;
    t.row4[slot(F)] = k4<T, F>;
    t.row6[slot(F)] = k6<T, F>;
  };
  put.template operator()<kCvtUYVY>();
  put.template operator()<kCvtYUY2>();
  put.template operator()<kCvtBGR4>();
  put.template operator()<kCvtBGR3>();
  put.template operator()<kCvtR565>();
  put.template operator()<kCvtR555>();
  return t;
}

}  // namespace

const avcdec_cvt_row_table& table(int tier) {
  static const avcdec_cvt_row_table tables[3] = {table_of<0>(), table_of<1>(), table_of<2>()};
  return tables[tier == 1 || tier == 2 ? tier : 0];
}

}  // namespace cvt_avx2
}  // namespace zandu::avcdec

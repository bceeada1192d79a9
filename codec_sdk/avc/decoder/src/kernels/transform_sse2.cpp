// SSE2 code of the MMX tier's transforms and adds and of the integer-SSE DC-only forms: the
// tiers' 16-bit arithmetic is what the 16-bit lanes compute natively.
#include "avcdec_internal.h"
#include "avcdec_sse2.h"

namespace zandu::avcdec::detail {
namespace {

inline void idct4_pass(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i e = _mm_add_epi16(r0, r2), f = _mm_sub_epi16(r0, r2);
  const __m128i g = _mm_sub_epi16(_mm_srai_epi16(r1, 1), r3), h = _mm_add_epi16(r1, _mm_srai_epi16(r3, 1));
  r0 = _mm_add_epi16(e, h);
  r1 = _mm_add_epi16(f, g);
  r2 = _mm_sub_epi16(f, g);
  r3 = _mm_sub_epi16(e, h);
}

inline void idct8_pass(__m128i d[8]) {
  const __m128i a0 = _mm_add_epi16(d[0], d[4]), a4 = _mm_sub_epi16(d[0], d[4]);
  const __m128i a2 = _mm_sub_epi16(_mm_srai_epi16(d[2], 1), d[6]), a6 = _mm_add_epi16(d[2], _mm_srai_epi16(d[6], 1));
  const __m128i b0 = _mm_add_epi16(a0, a6), b2 = _mm_add_epi16(a4, a2);
  const __m128i b4 = _mm_sub_epi16(a4, a2), b6 = _mm_sub_epi16(a0, a6);
  const __m128i a1 = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(d[5], d[3]), d[7]), _mm_srai_epi16(d[7], 1));
  const __m128i a3 = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(d[1], d[7]), d[3]), _mm_srai_epi16(d[3], 1));
  const __m128i a5 = _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(d[7], d[1]), d[5]), _mm_srai_epi16(d[5], 1));
  const __m128i a7 = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(d[3], d[5]), d[1]), _mm_srai_epi16(d[1], 1));
  const __m128i b1 = _mm_add_epi16(a1, _mm_srai_epi16(a7, 2)), b7 = _mm_sub_epi16(a7, _mm_srai_epi16(a1, 2));
  const __m128i b3 = _mm_add_epi16(a3, _mm_srai_epi16(a5, 2)), b5 = _mm_sub_epi16(_mm_srai_epi16(a3, 2), a5);
  d[0] = _mm_add_epi16(b0, b7);
  d[1] = _mm_add_epi16(b2, b5);
  d[2] = _mm_add_epi16(b4, b3);
  d[3] = _mm_add_epi16(b6, b1);
  d[4] = _mm_sub_epi16(b6, b1);
  d[5] = _mm_sub_epi16(b4, b3);
  d[6] = _mm_sub_epi16(b2, b5);
  d[7] = _mm_sub_epi16(b0, b7);
}

// Adds W int16 residuals (one register) to W samples with unsigned saturation.
template <int W>
inline void add_row(uint8_t* dst, __m128i residual) {
  const __m128i s = _mm_add_epi16(widen_lo(load_w<W>(dst)), residual);
  store_w<W>(dst, _mm_packus_epi16(s, s));
}

void add4x4(uint8_t* dst, int16_t* r, int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 4; ++y) {
    add_row<4>(dst + y * stride, load8(r + 4 * y));
  }
  store16(r, zero);
  store16(r + 8, zero);
}

void add8x8(uint8_t* dst, int16_t* r, int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    add_row<8>(dst + y * stride, load16(r + 8 * y));
    store16(r + 8 * y, zero);
  }
}

// Two horizontally adjacent 4x4 blocks (left at r, right at r + 16), 8 samples per row.
inline void add_pair(uint8_t* dst, int16_t* r, int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 4; ++y) {
    add_row<8>(dst + y * stride, _mm_unpacklo_epi64(load8(r + 4 * y), load8(r + 16 + 4 * y)));
  }
  for (int i = 0; i < 32; i += 8) store16(r + i, zero);
}

void add16x16(uint8_t* dst, int16_t* r, int32_t stride) {
  for (int q = 0; q < 4; ++q) {
    uint8_t* d = dst + 8 * (q >> 1) * stride + 8 * (q & 1);
    add_pair(d, r + 64 * q, stride);
    add_pair(d + 4 * stride, r + 64 * q + 32, stride);
  }
}

void add_chroma(uint8_t* dst, int16_t* r, int32_t stride) {
  add_pair(dst, r, stride);
  add_pair(dst + 4 * stride, r + 32, stride);
}

}  // namespace

void idct4x4_mmx_sse2(int16_t* c) {
  __m128i r0 = _mm_add_epi16(load8(c), _mm_cvtsi32_si128(32));
  __m128i r1 = load8(c + 4), r2 = load8(c + 8), r3 = load8(c + 12);
  idct4_pass(r0, r1, r2, r3);  // lanes: vertical frequency; registers: columns
  const __m128i a = _mm_unpacklo_epi16(r0, r1), b = _mm_unpacklo_epi16(r2, r3);
  const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
  r0 = lo;
  r1 = _mm_srli_si128(lo, 8);
  r2 = hi;
  r3 = _mm_srli_si128(hi, 8);
  idct4_pass(r0, r1, r2, r3);  // lanes: columns; registers: rows
  store16(c, _mm_srai_epi16(_mm_unpacklo_epi64(r0, r1), 6));
  store16(c + 8, _mm_srai_epi16(_mm_unpacklo_epi64(r2, r3), 6));
}

void idct8x8_mmx_sse2(int16_t* c) {
  __m128i d[8];
  for (int u = 0; u < 8; ++u) d[u] = load16(c + 8 * u);
  d[0] = _mm_add_epi16(d[0], _mm_cvtsi32_si128(32));
  idct8_pass(d);
  transpose8(d);
  idct8_pass(d);
  for (int y = 0; y < 8; ++y) store16(c + 8 * y, _mm_srai_epi16(d[y], 6));
}

void idct4x4_dc_isse_sse2(int16_t* c) {
  const __m128i v = _mm_srai_epi16(_mm_set1_epi16(static_cast<int16_t>(c[0] + 32)), 6);
  store16(c, v);
  store16(c + 8, v);
}

void idct8x8_dc_isse_sse2(int16_t* c) {
  const __m128i v = _mm_srai_epi16(_mm_set1_epi16(static_cast<int16_t>(c[0] + 32)), 6);
  for (int i = 0; i < 64; i += 8) store16(c + i, v);
}

const avcdec_residual_kernels residual_mmx_sse2 = {add4x4, add8x8, add16x16, add_chroma};

}  // namespace zandu::avcdec::detail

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

// The 4x4 transform of the coefficients at c: rows 0 and 1 in *rows01, 2 and 3 in *rows23.
inline void idct4_rows(const int16_t* c, __m128i* rows01, __m128i* rows23) {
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
  *rows01 = _mm_srai_epi16(_mm_unpacklo_epi64(r0, r1), 6);
  *rows23 = _mm_srai_epi16(_mm_unpacklo_epi64(r2, r3), 6);
}

// The 8x8 transform of the coefficients at c: row y in d[y].
inline void idct8_rows(const int16_t* c, __m128i d[8]) {
  for (int u = 0; u < 8; ++u) d[u] = load16(c + 8 * u);
  d[0] = _mm_add_epi16(d[0], _mm_cvtsi32_si128(32));
  idct8_pass(d);
  transpose8(d);
  idct8_pass(d);
  for (int y = 0; y < 8; ++y) d[y] = _mm_srai_epi16(d[y], 6);
}

// ---- Transforms fused with the adds (the MMX and integer-SSE combination) ----------------
// With every intermediate in 16 bits the full transform of a block holding only its DC is
// the integer-SSE DC-only form, so no block needs the DC test.

// Two horizontally adjacent 4x4 blocks (coefficients at a and b) transformed side by side:
// row y of both in out[y] (a's four residuals, then b's), before the final shift.
inline void idct4_pair(const int16_t* a, const int16_t* b, __m128i out[4]) {
  const __m128i a01 = load16(a), a23 = load16(a + 8), b01 = load16(b), b23 = load16(b + 8);
  __m128i r0 = _mm_add_epi16(_mm_unpacklo_epi64(a01, b01), _mm_setr_epi16(32, 0, 0, 0, 32, 0, 0, 0));
  __m128i r1 = _mm_unpackhi_epi64(a01, b01), r2 = _mm_unpacklo_epi64(a23, b23), r3 = _mm_unpackhi_epi64(a23, b23);
  idct4_pass(r0, r1, r2, r3);  // registers: columns x; lanes: vertical frequency, a then b
  const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpacklo_epi16(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi16(r0, r1), t3 = _mm_unpackhi_epi16(r2, r3);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t1), u1 = _mm_unpackhi_epi32(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi32(t2, t3), u3 = _mm_unpackhi_epi32(t2, t3);
  out[0] = _mm_unpacklo_epi64(u0, u2);
  out[1] = _mm_unpackhi_epi64(u0, u2);
  out[2] = _mm_unpacklo_epi64(u1, u3);
  out[3] = _mm_unpackhi_epi64(u1, u3);
  idct4_pass(out[0], out[1], out[2], out[3]);  // registers: rows; lanes: columns
}

// Unrolled: as a loop the compiler turns it into `rep stos`, slow to start for 128 bytes.
template <int N>
inline void clear(int16_t* c) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
  for (int i = 0; i < N; i += 8) store16(c + i, zero);
}

// Four blocks in raster order over an 8x8 area, a pair of blocks per four rows.
void fused_quad(uint8_t* dst, int16_t* c, int32_t stride) {
  for (int half = 0; half < 2; ++half) {
    __m128i rows[4];
    idct4_pair(c + 32 * half, c + 32 * half + 16, rows);
    uint8_t* d = dst + 4 * half * stride;
    for (int y = 0; y < 4; ++y) add_row<8>(d + y * stride, _mm_srai_epi16(rows[y], 6));
  }
  clear<64>(c);
}

void fused_macroblock(uint8_t* dst, int16_t* c, int32_t stride) {
  for (int q = 0; q < 4; ++q) fused_quad(dst + 8 * (q >> 1) * stride + 8 * (q & 1), c + 64 * q, stride);
}

}  // namespace

void transform_add4x4_sse2(uint8_t* dst, int16_t* c, int32_t stride) {
  __m128i rows01, rows23;
  idct4_rows(c, &rows01, &rows23);
  uint8_t* d1 = dst + stride;
  uint8_t* d2 = dst + 2 * stride;
  uint8_t* d3 = d2 + stride;
  const __m128i s01 = _mm_add_epi16(widen_lo(_mm_unpacklo_epi32(load4(dst), load4(d1))), rows01);
  const __m128i s23 = _mm_add_epi16(widen_lo(_mm_unpacklo_epi32(load4(d2), load4(d3))), rows23);
  const __m128i p = _mm_packus_epi16(s01, s23);
  store4(dst, p);
  store4(d1, _mm_srli_si128(p, 4));
  store4(d2, _mm_srli_si128(p, 8));
  store4(d3, _mm_srli_si128(p, 12));
  clear<16>(c);
}

void transform_add8x8_sse2(uint8_t* dst, int16_t* c, int32_t stride) {
  __m128i d[8];
  idct8_rows(c, d);
  for (int y = 0; y < 8; ++y) add_row<8>(dst + y * stride, d[y]);
  clear<64>(c);
}

// Four DC-only blocks: each block's residual is (DC + 32) >> 6 in 16 bits.
void transform_add_dc_quad_sse2(uint8_t* dst, int16_t* c, int32_t stride) {
  const __m128i dc = _mm_setr_epi16(c[0], c[16], c[32], c[48], 0, 0, 0, 0);
  const __m128i v = _mm_srai_epi16(_mm_add_epi16(dc, _mm_set1_epi16(32)), 6);
  const __m128i pairs = _mm_unpacklo_epi16(v, v);                    // d0 d0 d1 d1 d2 d2 d3 d3
  const __m128i top = _mm_unpacklo_epi32(pairs, pairs), bottom = _mm_unpackhi_epi32(pairs, pairs);
  for (int y = 0; y < 4; ++y) add_row<8>(dst + y * stride, top);
  for (int y = 4; y < 8; ++y) add_row<8>(dst + y * stride, bottom);
  c[0] = c[16] = c[32] = c[48] = 0;
}

void idct4x4_mmx_sse2(int16_t* c) {
  __m128i rows01, rows23;
  idct4_rows(c, &rows01, &rows23);
  store16(c, rows01);
  store16(c + 8, rows23);
}

void idct8x8_mmx_sse2(int16_t* c) {
  __m128i d[8];
  idct8_rows(c, d);
  for (int y = 0; y < 8; ++y) store16(c + 8 * y, d[y]);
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
const avcdec_transform_add_kernels transform_add_sse2 = {
    {transform_add4x4_sse2, transform_add8x8_sse2, fused_macroblock, fused_quad}, transform_add_dc_quad_sse2};

}  // namespace zandu::avcdec::detail

// AVX2 code of the transforms fused with the adds for the MMX and integer-SSE combination:
// four 4x4 blocks of an 8x8 area in one pass, the upper pair of blocks in the low 128 bits and
// the lower pair in the high ones, so every instruction serves two of the SSE2 form's. All
// intermediates stay in 16-bit lanes with wrap-around, the tier's arithmetic; single 4x4 and
// 8x8 blocks and DC-only blocks are the SSE2 code.
#include <immintrin.h>

#include "avcdec_internal.h"
#include "avcdec_avx2.h"

namespace zandu::avcdec::detail {
namespace {

inline void idct4_pass(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3) {
  const __m256i e = _mm256_add_epi16(r0, r2), f = _mm256_sub_epi16(r0, r2);
  const __m256i g = _mm256_sub_epi16(_mm256_srai_epi16(r1, 1), r3);
  const __m256i h = _mm256_add_epi16(r1, _mm256_srai_epi16(r3, 1));
  r0 = _mm256_add_epi16(e, h);
  r1 = _mm256_add_epi16(f, g);
  r2 = _mm256_sub_epi16(f, g);
  r3 = _mm256_sub_epi16(e, h);
}

inline __m256i load_halves(const int16_t* lo, const int16_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load_bytes<16>(reinterpret_cast<const uint8_t*>(lo))),
                                 load_bytes<16>(reinterpret_cast<const uint8_t*>(hi)), 1);
}

// Rows y and y + 4 of the 8x8 area: the samples widened, the residual added with
// wrap-around, saturated to bytes and stored.
inline void add_rows(uint8_t* upper, uint8_t* lower, __m256i residual) {
  const __m256i s = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load_bytes<8>(upper), load_bytes<8>(lower))), residual);
  const __m256i p = _mm256_packus_epi16(s, s);
  store_bytes<8>(upper, _mm256_castsi256_si128(p));
  store_bytes<8>(lower, _mm256_extracti128_si256(p, 1));
}

void quad(uint8_t* dst, int16_t* c, int32_t stride) {
  // Blocks 0 and 1 side by side in the low half, 2 and 3 in the high half; lanes of each
  // half: the vertical frequencies of block 0 (2), then of block 1 (3).
  const __m256i x01 = load_halves(c, c + 32), x23 = load_halves(c + 8, c + 40);
  const __m256i y01 = load_halves(c + 16, c + 48), y23 = load_halves(c + 24, c + 56);
  const __m256i dc = _mm256_setr_epi16(32, 0, 0, 0, 32, 0, 0, 0, 32, 0, 0, 0, 32, 0, 0, 0);
  __m256i r0 = _mm256_add_epi16(_mm256_unpacklo_epi64(x01, y01), dc);
  __m256i r1 = _mm256_unpackhi_epi64(x01, y01);
  __m256i r2 = _mm256_unpacklo_epi64(x23, y23), r3 = _mm256_unpackhi_epi64(x23, y23);
  idct4_pass(r0, r1, r2, r3);  // registers: columns
  const __m256i t0 = _mm256_unpacklo_epi16(r0, r1), t1 = _mm256_unpacklo_epi16(r2, r3);
  const __m256i t2 = _mm256_unpackhi_epi16(r0, r1), t3 = _mm256_unpackhi_epi16(r2, r3);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t1), u1 = _mm256_unpackhi_epi32(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi32(t2, t3), u3 = _mm256_unpackhi_epi32(t2, t3);
  r0 = _mm256_unpacklo_epi64(u0, u2);
  r1 = _mm256_unpackhi_epi64(u0, u2);
  r2 = _mm256_unpacklo_epi64(u1, u3);
  r3 = _mm256_unpackhi_epi64(u1, u3);
  idct4_pass(r0, r1, r2, r3);  // registers: rows y (low half) and y + 4 (high half)
  const int32_t s4 = 4 * stride;
  add_rows(dst, dst + s4, _mm256_srai_epi16(r0, 6));
  add_rows(dst + stride, dst + stride + s4, _mm256_srai_epi16(r1, 6));
  add_rows(dst + 2 * stride, dst + 2 * stride + s4, _mm256_srai_epi16(r2, 6));
  add_rows(dst + 3 * stride, dst + 3 * stride + s4, _mm256_srai_epi16(r3, 6));
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < 64; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + i), zero);
}

void macroblock(uint8_t* dst, int16_t* c, int32_t stride) {
  for (int q = 0; q < 4; ++q) quad(dst + 8 * (q >> 1) * stride + 8 * (q & 1), c + 64 * q, stride);
}

}  // namespace

const avcdec_transform_add_kernels transform_add_avx2 = {
    {transform_add4x4_sse2, transform_add8x8_sse2, macroblock, quad}, transform_add_dc_quad_sse2};

}  // namespace zandu::avcdec::detail

// AVX2 forms of the scaler's row operations over whole rows: the SSE2 arithmetic on 32 bytes a
// step (the lane-wise unpacks and packs keep each 16-byte half in place).
#include <immintrin.h>
#include <string.h>

#include "row_simd.h"

namespace mpegin_scaler {

namespace {

// Interpolates sixteen bytes held as 16-bit lanes: a + ((d x w + 32768) >> 16). d lies in -255 to
// 255, so 4d fits its lane. With a 10, b 20 and w 32768 the weight word is (0, 8192): 40 x 8192 +
// 32768 = 360448, shifted to 5, giving 15.
inline __m256i lerp16(__m256i a16, __m256i b16, __m256i weights) {
  const __m256i d = _mm256_sub_epi16(b16, a16);
  const __m256i d4 = _mm256_slli_epi16(d, 2);
  const __m256i round = _mm256_set1_epi32(32768);
  const __m256i lo =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d, d4), weights), round), 16);
  const __m256i hi =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d, d4), weights), round), 16);
  // The shifted products stay within -255 to 255, so the signed pack never saturates here.
  return _mm256_add_epi16(a16, _mm256_packs_epi32(lo, hi));
}

void lerp_rows_avx2(uint8_t* out, const uint8_t* r0, const uint8_t* r1, int32_t bytes, int32_t w) {
  if (bytes <= 0) return;
  // At the ends the result is one row unchanged, so the arithmetic is skipped; memmove keeps the
  // copy defined if out overlaps that row.
  if (w == 0 || w == 65536) {
    memmove(out, w ? r1 : r0, size_t(bytes));
    return;
  }
  const __m256i weights = _mm256_set1_epi32(lerp_weight_word(w));
  const __m256i zero = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + i));
    const __m256i lo = lerp16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), weights);
    const __m256i hi = lerp16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), weights);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
  }
  // At most 31 bytes remain; the SSE2 form takes one 16-byte step if it can, then single bytes, so
  // nothing past the row is touched.
  if (i < bytes) kSse2Rows.lerp_rows(out + i, r0 + i, r1 + i, bytes - i, w);
}

void rows_121_avx2(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i two = _mm256_set1_epi16(2);
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i vc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
    // The largest sum is 4 x 255 + 2 = 1022, which fits a 16-bit lane and shifts to 255. For 10,
    // 20, 31: 83 >> 2 = 20.
    auto half = [&](__m256i x, __m256i y, __m256i z) {
      const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(x, z), _mm256_add_epi16(_mm256_slli_epi16(y, 1), two));
      return _mm256_srli_epi16(sum, 2);
    };
    const __m256i lo =
        half(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero), _mm256_unpacklo_epi8(vc, zero));
    const __m256i hi =
        half(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero), _mm256_unpackhi_epi8(vc, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
  }
  if (i < n) kSse2Rows.rows_121(out + i, a + i, b + i, c + i, n - i);
}

}  // namespace

// Entries are positional and must follow the field order of simd_rows.
const simd_rows kAvx2Rows = {&lerp_rows_avx2, &rows_121_avx2, &hlinear4_sse2, &yuyv_to_bgra_sse2};

}  // namespace mpegin_scaler

// What the AVX2 forms share: two 16-sample rows in one register (the first in the low lane),
// the lane sums, and the half-sample interpolation of the SSE2 forms over two rows.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace venc_kernels::avx2 {

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Row p in the low lane, row p + stride in the high lane.
inline __m256i load_rows(const uint8_t* p, ptrdiff_t stride) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p)), load16(p + stride), 1);
}

// Sum of the four 64-bit SAD lanes (each below 2^31).
inline int32_t sad_total(__m256i v) {
  const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_unpackhi_epi64(s, s)));
}

// Sum of the eight 32-bit lanes.
inline int32_t sum32(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

// (a + b + c + d + 2) >> 2 from two rounded means, as the SSE2 forms form it.
inline __m256i average4(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i x = _mm256_avg_epu8(a, b), y = _mm256_avg_epu8(c, d);
  const __m256i odd = _mm256_or_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
  const __m256i fix = _mm256_and_si256(_mm256_and_si256(_mm256_xor_si256(x, y), odd), _mm256_set1_epi8(1));
  return _mm256_sub_epi8(_mm256_avg_epu8(x, y), fix);
}

// Two rows of sixteen reference samples at half-sample offsets (hx, hy).
inline __m256i interpolated_rows(const uint8_t* r, ptrdiff_t stride, int32_t hx, int32_t hy) {
  if (hx == 0 && hy == 0) return load_rows(r, stride);
  if (hy == 0) return _mm256_avg_epu8(load_rows(r, stride), load_rows(r + 1, stride));
  if (hx == 0) return _mm256_avg_epu8(load_rows(r, stride), load_rows(r + stride, stride));
  return average4(load_rows(r, stride), load_rows(r + 1, stride), load_rows(r + stride, stride),
                  load_rows(r + stride + 1, stride));
}

// Squared differences of 32 samples, as eight 32-bit lanes.
inline __m256i squares32(__m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i dlo = _mm256_sub_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
  const __m256i dhi = _mm256_sub_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
  return _mm256_add_epi32(_mm256_madd_epi16(dlo, dlo), _mm256_madd_epi16(dhi, dhi));
}

}  // namespace venc_kernels::avx2

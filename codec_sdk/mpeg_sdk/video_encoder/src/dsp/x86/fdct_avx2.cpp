// AVX2 forward DCT of two blocks at once: the SSE2 form's lanes (fdct_lanes.h) with the first
// block in the low and the second in the high 128-bit half of every register, so each value
// equals the SSE2 form's. The residual is formed while the rows are loaded.
#include <immintrin.h>

#include <cstddef>

#include "kernels_internal.h"

namespace venc_kernels {
namespace fdct_lanes {

inline __m256i add(__m256i a, __m256i b) { return _mm256_adds_epi16(a, b); }
inline __m256i sub(__m256i a, __m256i b) { return _mm256_subs_epi16(a, b); }
inline __m256i mulhi(__m256i a, int16_t k) { return _mm256_mulhi_epi16(a, _mm256_set1_epi16(k)); }
inline __m256i halve_rounded(__m256i a) { return _mm256_srai_epi16(add(a, _mm256_set1_epi16(1)), 1); }
inline __m256i lo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m256i hi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
inline __m256i lo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
inline __m256i hi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
inline __m256i lo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m256i hi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }

}  // namespace fdct_lanes
}  // namespace venc_kernels

#include "fdct_lanes.h"

namespace venc_kernels {
namespace {

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Eight samples of a row of each block, widened: block a in the low half.
inline __m256i row_pair(const uint8_t* a, const uint8_t* b) {
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load8(a), load8(b)));
}

}  // namespace

void diff_fdct_pair_avx2(const uint8_t* pred_a, const uint8_t* pred_b, int32_t pred_stride, const uint8_t* src_a,
                         const uint8_t* src_b, int32_t src_stride, int16_t* out_a, int16_t* out_b) {
  const ptrdiff_t ps = pred_stride, ss = src_stride;
  __m256i r[8];
  for (int32_t i = 0; i < 8; ++i) {
    const __m256i d = _mm256_sub_epi16(row_pair(src_a + i * ss, src_b + i * ss), row_pair(pred_a + i * ps, pred_b + i * ps));
    r[i] = _mm256_slli_epi16(d, 2);
  }
  fdct_lanes::transform(r);
  for (int32_t v = 0; v < 8; ++v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_a + 8 * v), _mm256_castsi256_si128(r[v]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_b + 8 * v), _mm256_extracti128_si256(r[v], 1));
  }
}

}  // namespace venc_kernels

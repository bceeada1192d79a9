// SSE2 forward DCT: the plain form's passes on eight rows (then eight columns) at once, in
// saturating 16-bit lanes (fdct_lanes.h).
#include <emmintrin.h>

#include "kernels_internal.h"

namespace venc_kernels {
namespace fdct_lanes {

// These overloads must be declared ahead of fdct_lanes.h: its templates call them unqualified, and
// a register type brings in no lookup of this namespace.
inline __m128i add(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i sub(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m128i mulhi(__m128i a, int16_t k) { return _mm_mulhi_epi16(a, _mm_set1_epi16(k)); }
// Ties round upward for either sign: 3 gives 2 and -3 gives -1.
inline __m128i halve_rounded(__m128i a) { return _mm_srai_epi16(add(a, _mm_set1_epi16(1)), 1); }
inline __m128i lo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m128i hi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m128i lo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
inline __m128i hi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
inline __m128i lo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
inline __m128i hi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }

}  // namespace fdct_lanes
}  // namespace venc_kernels

#include "fdct_lanes.h"

namespace venc_kernels {

// Works in place on 64 contiguous coefficients stored row by row; the block needs no alignment.
void fdct_sse2(int16_t* block) {
  __m128i r[8];
  // The shift by 2 wraps instead of saturating, so inputs must lie in -8192..8191. Differences of
  // 8-bit samples reach only 1020 in magnitude after it.
  for (int32_t i = 0; i < 8; ++i)
    r[i] = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i)), 2);
  // The second pass leaves coefficient row v in r[v], so the rows are stored without another
  // transpose.
  fdct_lanes::transform(r);
  for (int32_t v = 0; v < 8; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * v), r[v]);
}

void diff_fdct_pair_sse2(const uint8_t* pred_a, const uint8_t* pred_b, int32_t pred_stride, const uint8_t* src_a,
                         const uint8_t* src_b, int32_t src_stride, int16_t* out_a, int16_t* out_b) {
  // Both residuals are written before either transform runs in place on them, so out_a and out_b
  // must not overlap.
  diff_block_sse2(pred_a, pred_stride, src_a, src_stride, out_a);
  diff_block_sse2(pred_b, pred_stride, src_b, src_stride, out_b);
  fdct_sse2(out_a);
  fdct_sse2(out_b);
}

}  // namespace venc_kernels

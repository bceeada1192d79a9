// AVX2 quantiser of the SIMD residual tier: sixteen raster coefficients a step (a whole 4x4
// block, or two rows of an 8x8 block), with the SSE2 quantiser's arithmetic.
#include <immintrin.h>

#include "dsp/x86/residual_sse2.h"

namespace avcenc {

uint32_t avcenc_quant_raster_avx2(int16_t* coef, const uint16_t* mf, const uint32_t* bias, int32_t shift, int w,
                                  int mf_pitch) {
  const __m128i sh = _mm_cvtsi32_si128(shift);
  __m256i any = _mm256_setzero_si256();
  const int n = w * w;
  auto load8 = [](const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); };
  for (int i = 0; i < n; i += 16) {
    __m256i m;
    if (w == 8) {
      m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mf + i));
    } else {
      // Four 4-wide rows of multipliers, `mf_pitch` apart.
      const __m128i m01 = _mm_unpacklo_epi64(load8(mf), load8(mf + mf_pitch));
      const __m128i m23 = _mm_unpacklo_epi64(load8(mf + 2 * mf_pitch), load8(mf + 3 * mf_pitch));
      m = _mm256_inserti128_si256(_mm256_castsi128_si256(m01), m23, 1);
    }
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + i));
    // The in-lane unpacks below take positions 0-3 and 8-11 (low) and 4-7 and 12-15 (high):
    // the offsets are arranged to match.
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + i + 8));
    const __m256i o_lo = _mm256_permute2x128_si256(b0, b1, 0x20), o_hi = _mm256_permute2x128_si256(b0, b1, 0x31);
    // sign(c) × min(32767, (|c|·M + O) >> S) in unsigned 32 bits; |−32768| taken as 32767.
    const __m256i s = _mm256_srai_epi16(c, 15);
    const __m256i a = _mm256_subs_epi16(_mm256_xor_si256(c, s), s);
    const __m256i lo = _mm256_mullo_epi16(a, m), hi = _mm256_mulhi_epu16(a, m);
    const __m256i p0 = _mm256_srl_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), o_lo), sh);
    const __m256i p1 = _mm256_srl_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(lo, hi), o_hi), sh);
    const __m256i q = _mm256_packs_epi32(p0, p1);
    const __m256i l = _mm256_sub_epi16(_mm256_xor_si256(q, s), s);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef + i), l);
    any = _mm256_or_si256(any, l);
  }
  return _mm256_testz_si256(any, any) ? 0u : 1u;
}

}  // namespace avcenc

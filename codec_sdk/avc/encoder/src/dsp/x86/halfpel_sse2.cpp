// The half-sample window, SIMD member: 8 columns a step (columns 0 to 8·floor((w + 1) / 8) + 7),
// every source row filtered once; the six-row history in the caller's scratch as a ring of 8
// rows of biased values (32·S + 16 and the horizontal sum + 16), whose 6-tap step in 16-bit
// lanes ((((A - B) >> 2) - (B - C)) >> 2) + C, >> 6, equals (tap + 512) >> 10 once clipped.
#include <emmintrin.h>

#include "dsp/x86/kernels_simd.h"

namespace avcenc {

namespace {

inline __m128i six_tap_biased(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i r4, __m128i r5) {
  const __m128i a = _mm_add_epi16(r0, r5), b = _mm_add_epi16(r1, r4), c = _mm_add_epi16(r2, r3);
  __m128i v = _mm_srai_epi16(_mm_sub_epi16(a, b), 2);
  v = _mm_srai_epi16(_mm_subs_epi16(v, _mm_sub_epi16(b, c)), 2);
  return _mm_srai_epi16(_mm_adds_epi16(v, c), 6);
}

}  // namespace

namespace {
void halfpel(const uint8_t* src, uint8_t* window, int16_t* scratch, int32_t w, int32_t h, int32_t stride) {
  const int groups = (w + 1) / 8 + 1;  // columns 0..w + 1
  const __m128i zero = _mm_setzero_si128();
  const __m128i sixteen = _mm_set1_epi16(16), five = _mm_set1_epi16(5), twenty = _mm_set1_epi16(20);
  // Ring slot of a source row: 3 groups × (full, horizontal) × 8 lanes.
  auto slot = [&](int r, int g, int kind) {
    return reinterpret_cast<__m128i*>(scratch + ((r & 7) * 3 + g) * 16 + 8 * kind);
  };
  for (int r = 0; r < h + 6; ++r) {
    const uint8_t* row = src + (r - 3) * stride;
    uint8_t* out = window + r * kHalfpelPitch;
    for (int g = 0; g < groups; ++g) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * g - 3));
      const __m128i p0 = _mm_unpacklo_epi8(v, zero), p1 = _mm_unpacklo_epi8(_mm_srli_si128(v, 1), zero);
      const __m128i p2 = _mm_unpacklo_epi8(_mm_srli_si128(v, 2), zero), p3 = _mm_unpacklo_epi8(_mm_srli_si128(v, 3), zero);
      const __m128i p4 = _mm_unpacklo_epi8(_mm_srli_si128(v, 4), zero), p5 = _mm_unpacklo_epi8(_mm_srli_si128(v, 5), zero);
      const __m128i tap = _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(p0, p5), _mm_mullo_epi16(_mm_add_epi16(p1, p4), five)),
                                        _mm_mullo_epi16(_mm_add_epi16(p2, p3), twenty));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * g), _mm_packus_epi16(p2, p2));
      const __m128i half = _mm_srai_epi16(_mm_add_epi16(tap, sixteen), 5);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 32 + 8 * g), _mm_packus_epi16(half, half));
      _mm_store_si128(slot(r, g, 0), _mm_add_epi16(_mm_slli_epi16(p2, 5), sixteen));
      _mm_store_si128(slot(r, g, 1), _mm_add_epi16(tap, sixteen));
      if (r < 5) continue;
      uint8_t* mid = window + (r - 3) * kHalfpelPitch;
      for (int kind = 0; kind < 2; ++kind) {
        const __m128i x = six_tap_biased(_mm_load_si128(slot(r - 5, g, kind)), _mm_load_si128(slot(r - 4, g, kind)),
                                         _mm_load_si128(slot(r - 3, g, kind)), _mm_load_si128(slot(r - 2, g, kind)),
                                         _mm_load_si128(slot(r - 1, g, kind)), _mm_load_si128(slot(r, g, kind)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(mid + 64 + 32 * kind + 8 * g), _mm_packus_epi16(x, x));
      }
    }
  }
}

}  // namespace

void avcenc_halfpel_isse(const uint8_t* src, uint8_t* window, int16_t* scratch, int32_t w, int32_t h, int32_t stride) {
  halfpel(src, window, scratch, w, h, stride);
}
void avcenc_halfpel_sse2(const uint8_t* src, uint8_t* window, int16_t* scratch, int32_t w, int32_t h, int32_t stride) {
  halfpel(src, window, scratch, w, h, stride);
}

}  // namespace avcenc

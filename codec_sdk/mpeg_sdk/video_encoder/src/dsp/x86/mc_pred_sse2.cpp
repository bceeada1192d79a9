// SSE2 put/average kernels of the motion-compensated prediction: 8 samples per row,
// whatever the width argument, with the plain kernels' exact rounding. Compiled for SSE2 and
// chosen only when the processor runs it.
#include "mc_pred.h"

#include <emmintrin.h>

namespace {

// Touches exactly 8 bytes, so a row at the very edge of a buffer is not read past its end.
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// One interpolated row of 8 samples. _mm_avg_epu8 is (a + b + 1) >> 1 exactly; the
// four-sample mean is done in 16-bit lanes.
template <bool kH, bool kV>
inline __m128i row(const uint8_t* s, int32_t ss) {
  if (kH && kV) {
    // The sum of four samples plus 2 reaches 1022 and needs 16-bit lanes. Two nested byte averages
    // would round up twice: for 0, 0, 0, 1 they give 1, while (1 + 2) >> 2 gives 0.
    const __m128i z = _mm_setzero_si128();
    const __m128i a = _mm_unpacklo_epi8(load8(s), z), b = _mm_unpacklo_epi8(load8(s + 1), z);
    const __m128i c = _mm_unpacklo_epi8(load8(s + ss), z), d = _mm_unpacklo_epi8(load8(s + ss + 1), z);
    __m128i sum = _mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, d));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
    return _mm_packus_epi16(sum, z);
  }
  // The horizontal half step reads s[0..8], nine samples per row. The vertical one reads the row
  // at s + ss, so a block of height rows needs height + 1 readable source rows; the diagonal case
  // needs both.
  if (kH) return _mm_avg_epu8(load8(s), load8(s + 1));
  if (kV) return _mm_avg_epu8(load8(s), load8(s + ss));
  return load8(s);
}

// The flags are compile-time constants, so each instantiation keeps only its own branch inside the
// loops. The unnamed parameter is the width, present so that the signature fits the table.
template <bool kAvg, bool kH, bool kV>
void pred_simd(const uint8_t* s, uint8_t* d, int32_t, int32_t height, int32_t ss, int32_t ds) {
  if (!kAvg && !kH && !kV) {
    // Four rows per step: heights are multiples of 4.
    for (int32_t y = 0; y < height; y += 4, s += 4 * ss, d += 4 * ds) {
      // A height that is not a multiple of 4 would be rounded up here: 6 would write 8 rows.
      store8(d, load8(s));
      store8(d + ds, load8(s + ss));
      store8(d + 2 * ds, load8(s + 2 * ss));
      store8(d + 3 * ds, load8(s + 3 * ss));
    }
    return;
  }
  for (int32_t y = 0; y < height; ++y, s += ss, d += ds) {
    __m128i p = row<kH, kV>(s, ss);
    // The interpolated row is already rounded before it is averaged with what d holds, and this
    // second mean rounds up as well: 10 and 13 give 12. The destination must therefore contain the
    // first prediction beforehand.
    if (kAvg) p = _mm_avg_epu8(p, load8(d));
    store8(d, p);
  }
}

}  // namespace

void pred_copy_simd(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_simd<false, false, false>(s, d, w, h, ss, ds);
}
void pred_avg_simd(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_simd<true, false, false>(s, d, w, h, ss, ds);
}
void pred_copy_v_simd(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_simd<false, false, true>(s, d, w, h, ss, ds);
}
void pred_avg_v_simd(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_simd<true, false, true>(s, d, w, h, ss, ds);
}
void pred_copy_h_simd(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_simd<false, true, false>(s, d, w, h, ss, ds);
}
void pred_avg_h_simd(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_simd<true, true, false>(s, d, w, h, ss, ds);
}
void pred_copy_hv_simd(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_simd<false, true, true>(s, d, w, h, ss, ds);
}
void pred_avg_hv_simd(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_simd<true, true, true>(s, d, w, h, ss, ds);
}

// The order of the entries is a code: averaging adds 1, the vertical half step 2 and the
// horizontal half step 4, so entry 5 is pred_avg_h_simd. The table is built on the first call and
// the returned reference stays valid for the rest of the program.
const prediction_kernel_table& prediction_kernels_simd() {
  static const prediction_kernel_table t{{pred_copy_simd, pred_avg_simd, pred_copy_v_simd, pred_avg_v_simd,
                                          pred_copy_h_simd, pred_avg_h_simd, pred_copy_hv_simd, pred_avg_hv_simd}};
  return t;
}

// SSE2 inverse DCT: the row pass forms each row's four even and four odd 32-bit sums with
// pmaddwd and packs the results with signed saturation; the column pass runs on all eight
// columns at once in 16-bit lanes. Equal to the plain form except for blocks whose row
// results leave the 16-bit range (saturated here, wrapped there).
#include <emmintrin.h>

#include "kernels_internal.h"
#include "transform_constants.h"

namespace venc_kernels {
namespace {

struct row_weights {
  __m128i even02, even46, odd13, odd57, rounder;
};

struct idct_tables {
  row_weights rows[8];
  idct_tables() {
    const idct_row_factors& f = idct_factors();
    for (int32_t r = 0; r < 8; ++r) {
      const auto w = [&](int32_t k) { return static_cast<int16_t>(f.w[r][k]); };
      const auto n = [&](int32_t k) { return static_cast<int16_t>(-f.w[r][k]); };
      rows[r].even02 = _mm_setr_epi16(w(4), w(2), w(4), w(6), w(4), n(6), w(4), n(2));
      rows[r].even46 = _mm_setr_epi16(w(4), w(6), n(4), n(2), n(4), w(2), w(4), n(6));
      rows[r].odd13 = _mm_setr_epi16(w(1), w(3), w(3), n(7), w(5), n(1), w(7), n(5));
      rows[r].odd57 = _mm_setr_epi16(w(5), w(7), n(1), n(5), w(7), w(3), w(3), n(1));
      rows[r].rounder = _mm_set1_epi32(idct_row_rounder[r]);
    }
  }
};

const idct_tables& tables() {
  static const idct_tables t;
  return t;
}

inline __m128i row(__m128i x, const row_weights& w) {
  // (x0 x2 x1 x3 | x4 x6 x5 x7), then each pair broadcast.
  x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i e = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(x, 0x00), w.even02),
                                                _mm_madd_epi16(_mm_shuffle_epi32(x, 0xAA), w.even46)),
                                  w.rounder);
  const __m128i o = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(x, 0x55), w.odd13),
                                  _mm_madd_epi16(_mm_shuffle_epi32(x, 0xFF), w.odd57));
  const __m128i sum = _mm_srai_epi32(_mm_add_epi32(e, o), 12);  // y0 y1 y2 y3
  const __m128i dif = _mm_srai_epi32(_mm_sub_epi32(e, o), 12);  // y7 y6 y5 y4
  return _mm_shufflehi_epi16(_mm_packs_epi32(sum, dif), _MM_SHUFFLE(0, 1, 2, 3));
}

inline __m128i mulhi(__m128i a, int16_t k) { return _mm_mulhi_epi16(a, _mm_set1_epi16(k)); }

}  // namespace

void idct_sse2(int16_t* block) {
  const idct_tables& t = tables();
  __m128i x[8];
  for (int32_t r = 0; r < 8; ++r)
    x[r] = row(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)), t.rows[r]);

  // Columns: lane u of x[k] is row k of column u.
  const __m128i t1 = _mm_add_epi16(_mm_sub_epi16(mulhi(x[3], kIdctTan3m1), x[5]), x[3]);
  const __m128i t0 = _mm_add_epi16(_mm_add_epi16(mulhi(x[5], kIdctTan3m1), x[5]), x[3]);
  const __m128i u3 = _mm_sub_epi16(mulhi(x[1], kIdctTan1), x[7]);
  const __m128i u2 = _mm_add_epi16(mulhi(x[7], kIdctTan1), x[1]);

  const __m128i p0 = _mm_add_epi16(u2, t0), p2 = _mm_sub_epi16(u2, t0);
  const __m128i p1 = _mm_add_epi16(u3, t1), p3 = _mm_sub_epi16(u3, t1);
  const __m128i s12 = _mm_add_epi16(p1, p2), d21 = _mm_sub_epi16(p2, p1);
  const __m128i q1 = mulhi(_mm_add_epi16(s12, s12), kIdctCos4);
  const __m128i q2 = mulhi(_mm_add_epi16(d21, d21), kIdctCos4);

  const __m128i e6 = _mm_sub_epi16(mulhi(x[2], kIdctTan2), x[6]);
  const __m128i e7 = _mm_add_epi16(mulhi(x[6], kIdctTan2), x[2]);
  const __m128i f4 = _mm_add_epi16(x[0], x[4]), f5 = _mm_sub_epi16(x[0], x[4]);
  const __m128i g7 = _mm_add_epi16(f4, e7), g4 = _mm_sub_epi16(f4, e7);
  const __m128i g6 = _mm_add_epi16(f5, e6), g5 = _mm_sub_epi16(f5, e6);

  const __m128i out[8] = {_mm_add_epi16(g7, p0), _mm_add_epi16(g6, q1), _mm_add_epi16(g5, q2),
                          _mm_add_epi16(g4, p3), _mm_sub_epi16(g4, p3), _mm_sub_epi16(g5, q2),
                          _mm_sub_epi16(g6, q1), _mm_sub_epi16(g7, p0)};
  for (int32_t k = 0; k < 8; ++k)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * k), _mm_srai_epi16(out[k], 5));
}

}  // namespace venc_kernels

// SSE2 forms of the inverse DCT members. The row pass forms the four even and four odd
// 32-bit sums of a row with pmaddwd on pairs; the column pass works on eight columns at once
// in 16-bit lanes. Each member gives exactly the values of its plain form.
#include "idct_simd.h"

namespace zandu::mpgvdec::detail {
namespace {

template <column_form F>
void idct_8x8(int16_t* block) {
  const weight_tables& t = tables();
  const __m128i bias = _mm_set1_epi32(2048);
  __m128i x[8];
  __m128i* p = reinterpret_cast<__m128i*>(block);
  for (int r = 0; r < 8; ++r) x[r] = row<12>(_mm_load_si128(p + r), t.rows[kRowClass[r]], bias, true);
  columns<F>(x);
  for (int r = 0; r < 8; ++r) _mm_store_si128(p + r, x[r]);
}

void idct_half_width(int16_t* block) {
  const weight_tables& t = tables();
  __m128i x[8];
  __m128i* p = reinterpret_cast<__m128i*>(block);
  for (int r = 0; r < 8; ++r) {
    const __m128i in = _mm_load_si128(p + r);
    const __m128i y = row<11>(in, t.rows[kRowClass[r]], _mm_set1_epi32(kHalfRowBias[r]), false);
    // y0 y2 y4 y6 into columns 0..3; columns 4..7 keep their input.
    const __m128i even = _mm_shufflelo_epi16(_mm_shufflehi_epi16(y, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i lo = _mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0));
    x[r] = _mm_unpacklo_epi64(lo, _mm_unpackhi_epi64(in, in));
  }
  const __m128i t1c = set1(kT1), t2c = set1(kT2), t3c = set1(kT3), c4 = set1(kC4);
  const __m128i x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
  const __m128i tp17 = _mm_adds_epi16(_mm_mulhi_epi16(x7, t1c), x1);
  const __m128i tm17 = _mm_subs_epi16(_mm_mulhi_epi16(x1, t1c), x7);
  const __m128i tp35 = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(x5, t3c), x3), x5);
  const __m128i tm35 = _mm_subs_epi16(_mm_adds_epi16(_mm_mulhi_epi16(x3, t3c), x3), x5);
  const __m128i b0 = _mm_adds_epi16(tp17, tp35), b3 = _mm_subs_epi16(tm17, tm35);
  const __m128i t1 = _mm_subs_epi16(tp17, tp35), t2 = _mm_adds_epi16(tm17, tm35);
  const __m128i m1 = _mm_mulhi_epi16(_mm_adds_epi16(t1, t2), c4), m2 = _mm_mulhi_epi16(_mm_subs_epi16(t1, t2), c4);
  const __m128i b1 = _mm_adds_epi16(m1, m1), b2 = _mm_adds_epi16(m2, m2);
  const __m128i tp26 = _mm_adds_epi16(x2, _mm_mulhi_epi16(x6, t2c));
  const __m128i tm26 = _mm_subs_epi16(_mm_mulhi_epi16(x2, t2c), x6);
  const __m128i tp04 = _mm_adds_epi16(x0, x4), tm04 = _mm_subs_epi16(x0, x4);
  const __m128i a0 = _mm_adds_epi16(tp04, tp26), a1 = _mm_adds_epi16(tm04, tm26);
  const __m128i a2 = _mm_subs_epi16(tm04, tm26), a3 = _mm_subs_epi16(tp04, tp26);
  const __m128i out[8] = {
      _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6), _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6),
      _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6), _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6),
      _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6), _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6),
      _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6), _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6),
  };
  // Columns 0..3 only; 4..7 keep what the row pass left there.
  for (int r = 0; r < 8; ++r) _mm_storel_epi64(p + r, out[r]);
}

}  // namespace

idct_fn idct_simd_sse2(idct_member m) {
  switch (m) {
    case idct_member::mmx:
    case idct_member::isse: return idct_8x8<column_form::mmx>;
    case idct_member::threednow: return idct_8x8<column_form::threednow>;
    case idct_member::sse2: return idct_8x8<column_form::sse2>;
    case idct_member::half_width: return idct_half_width;
  }
  return nullptr;
}

}  // namespace zandu::mpgvdec::detail

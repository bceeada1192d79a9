// The SSE2 pieces of the inverse DCT shared by its SSE2 and AVX2 forms (included by both, each
// compiled for its own instructions): the row weights arranged for pmaddwd, the one-row pass
// and the eight-column pass of every member.
#pragma once

#include <emmintrin.h>

#include "kernels_internal.h"

namespace zandu::mpgvdec::detail {
namespace {

// Supplies the two passes of an 8x8 inverse DCT on 16-bit lanes. The row pass forms 32-bit sums
// from weights that tables() arranges on first use, then packs them back to 16 bits with
// saturation. The column pass then transforms eight such rows in place, all columns at once, and
// drops the last five fraction bits, so it has to run after the rows. The column form chooses only
// how the odd inputs are rounded; the even half is common to the forms.
enum class column_form { mmx, threednow, sse2 };

// Weights arranged for pmaddwd: lanes (even input pair) x (weight pair).
struct row_weights {
  __m128i w02, w46, w13, w57;
};

// Lane n of each register holds the factors that one input pair contributes to output n, so
// pmaddwd yields four partial sums at once. x0 and x4 share w4 and differ only in sign.
row_weights make_row_weights(const int16_t* w) {
  const int16_t w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], w5 = w[5], w6 = w[6], w7 = w[7];
  // The largest weight is about 31521, so its negation still fits in 16 bits.
  const auto n = [](int16_t v) { return static_cast<int16_t>(-v); };
  row_weights r;
  r.w02 = _mm_setr_epi16(w4, w2, w4, w6, w4, n(w6), w4, n(w2));
  r.w46 = _mm_setr_epi16(w4, w6, n(w4), n(w2), n(w4), w2, w4, n(w6));
  r.w13 = _mm_setr_epi16(w1, w3, w3, n(w7), w5, n(w1), w7, n(w5));
  r.w57 = _mm_setr_epi16(w5, w7, n(w1), n(w5), w7, w3, w3, n(w1));
  return r;
}

struct weight_tables {
  row_weights rows[4];
  weight_tables() {
    for (int k = 0; k < 4; ++k) rows[k] = make_row_weights(kRowWeights[k]);
  }
};
[[maybe_unused]] const weight_tables& tables() {
  // Built once, on the first call; later calls return the same object.
  static const weight_tables t;
  return t;
}

// (x0,x2 | x1,x3 | x4,x6 | x5,x7) as 32-bit pairs.
inline __m128i pair_order(__m128i x) {
  x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_shufflehi_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
}

// One row: y(n) = sat((a + b + bias) >> shift), y(7 - n) = sat((a - b + bias) >> shift).
template <int Shift>
inline __m128i row(__m128i x, const row_weights& w, __m128i bias, bool upper_half) {
  const __m128i p = pair_order(x);
  // Each shuffle repeats one 32-bit input pair across the register: a gathers the even inputs, b
  // the odd ones.
  __m128i a = _mm_madd_epi16(_mm_shuffle_epi32(p, 0x00), w.w02);
  __m128i b = _mm_madd_epi16(_mm_shuffle_epi32(p, 0x55), w.w13);
  // When false, x4 to x7 are left out of the sums, as the half-width transform needs.
  if (upper_half) {
    a = _mm_add_epi32(a, _mm_madd_epi16(_mm_shuffle_epi32(p, 0xAA), w.w46));
    b = _mm_add_epi32(b, _mm_madd_epi16(_mm_shuffle_epi32(p, 0xFF), w.w57));
  }
  // With x0 = 64 alone, w4 = 16384, bias 2048 and shift 12, every output is (1048576 + 2048) >> 12
  // = 256.
  const __m128i sum = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a, b), bias), Shift);
  const __m128i dif = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(a, b), bias), Shift);
  // y0 y1 y2 y3 | y7 y6 y5 y4  ->  y0 .. y7
  return _mm_shufflehi_epi16(_mm_packs_epi32(sum, dif), _MM_SHUFFLE(0, 1, 2, 3));
}

inline __m128i set1(int16_t v) { return _mm_set1_epi16(v); }
// For a = 2, c = 23170 the product 46340 gives 1, where the high half alone gives 0.
inline __m128i mulhr(__m128i a, __m128i c) {
  // floor((a c + 2^15) / 2^16): the high half plus the top bit of the low half.
  return _mm_add_epi16(_mm_mulhi_epi16(a, c), _mm_srli_epi16(_mm_mullo_epi16(a, c), 15));
}

template <column_form F>
inline void columns(__m128i x[8]) {
  const __m128i one = set1(1);
  const __m128i t1c = set1(kT1), t2c = set1(kT2), t3c = set1(kT3), c4 = set1(kC4), c4m = set1(kC4M);
  const __m128i x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
  __m128i b0, b1, b2, b3;
  if constexpr (F == column_form::mmx) {
    // Setting the low bit raises an even result by one and leaves an odd one alone: 6 becomes 7, 7
    // stays 7.
    const __m128i tp17 = _mm_or_si128(_mm_adds_epi16(x1, _mm_mulhi_epi16(x7, t1c)), one);
    const __m128i tm17 = _mm_or_si128(_mm_subs_epi16(_mm_mulhi_epi16(x1, t1c), x7), one);
    // tan(3pi/16) scaled by 2^16 exceeds int16_t, so t3c holds the tangent minus one and x5 is
    // added back: 1000 gives -332 + 1000 = 668.
    const __m128i tp35 = _mm_or_si128(_mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(x5, t3c), x5), x3), one);
    const __m128i tm35 = _mm_or_si128(_mm_subs_epi16(_mm_adds_epi16(_mm_mulhi_epi16(x3, t3c), x3), x5), one);
    b0 = _mm_adds_epi16(tp17, tp35);
    b3 = _mm_subs_epi16(tm17, tm35);
    const __m128i t1 = _mm_subs_epi16(tp17, tp35), t2 = _mm_adds_epi16(tm17, tm35);
    const __m128i s = _mm_adds_epi16(t1, t2), d = _mm_subs_epi16(t1, t2);
    // c4 is scaled by 2^15 but mulhi divides by 2^16, hence the doubled operand; the doubling
    // saturates.
    b1 = _mm_or_si128(_mm_mulhi_epi16(_mm_adds_epi16(s, s), c4), one);
    b2 = _mm_or_si128(_mm_mulhi_epi16(_mm_adds_epi16(d, d), c4), one);
  } else if constexpr (F == column_form::threednow) {
    const __m128i tp17 = _mm_adds_epi16(x1, mulhr(x7, t1c));
    const __m128i tm17 = _mm_subs_epi16(mulhr(x1, t1c), x7);
    // The wrapping add cannot overflow, since the product has the opposite sign to x5 and a
    // smaller magnitude.
    const __m128i tp35 = _mm_adds_epi16(_mm_add_epi16(mulhr(x5, t3c), x5), x3);
    const __m128i tm35 = _mm_subs_epi16(_mm_add_epi16(mulhr(x3, t3c), x3), x5);
    b0 = _mm_adds_epi16(tp17, tp35);
    b3 = _mm_subs_epi16(tm17, tm35);
    const __m128i t1 = _mm_subs_epi16(tp17, tp35), t2 = _mm_adds_epi16(tm17, tm35);
    const __m128i s = _mm_adds_epi16(t1, t2), d = _mm_subs_epi16(t1, t2);
    b1 = mulhr(_mm_adds_epi16(s, s), c4);
    b2 = mulhr(_mm_adds_epi16(d, d), c4);
  } else {
    const __m128i tp17 = _mm_adds_epi16(x1, _mm_mulhi_epi16(x7, t1c));
    const __m128i tm17 = _mm_subs_epi16(_mm_mulhi_epi16(x1, t1c), x7);
    const __m128i tp35 = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(x5, t3c), x5), x3);
    const __m128i X3 = _mm_adds_epi16(_mm_mulhi_epi16(x3, t3c), x3);
    // e is the negative of the other forms' tm35, so the signs in t2 and b3 are swapped to match.
    const __m128i e = _mm_subs_epi16(x5, X3);
    b0 = _mm_adds_epi16(_mm_adds_epi16(tp35, tp17), one);
    const __m128i t2 = _mm_adds_epi16(_mm_subs_epi16(tm17, e), one);
    b3 = _mm_adds_epi16(tm17, e);
    const __m128i t1 = _mm_subs_epi16(tp17, tp35);
    const __m128i u = _mm_subs_epi16(t1, t2), v = _mm_adds_epi16(t1, t2);
    b1 = _mm_or_si128(_mm_adds_epi16(v, _mm_mulhi_epi16(v, c4m)), one);
    b2 = _mm_or_si128(_mm_adds_epi16(_mm_mulhi_epi16(u, c4m), u), one);
  }
  const __m128i tp26 = _mm_adds_epi16(x2, _mm_mulhi_epi16(x6, t2c));
  const __m128i tm26 = _mm_subs_epi16(_mm_mulhi_epi16(x2, t2c), x6);
  const __m128i tp04 = _mm_adds_epi16(x0, x4), tm04 = _mm_subs_epi16(x0, x4);
  // Both biases round before the shift by 5 and differ at exact halves: 16 + 16 gives 1, 16 + 15
  // gives 0.
  const __m128i b16 = set1(16), b15 = set1(15);
  const __m128i a0 = _mm_adds_epi16(_mm_adds_epi16(tp04, tp26), b16);
  const __m128i a1 = _mm_adds_epi16(_mm_adds_epi16(tm04, tm26), b16);
  const __m128i a2 = _mm_adds_epi16(_mm_subs_epi16(tm04, tm26), b15);
  // The bias goes in before tp26 is subtracted; with saturating arithmetic another order can
  // change the result.
  const __m128i a3 = _mm_subs_epi16(_mm_adds_epi16(tp04, b15), tp26);
  x[0] = _mm_srai_epi16(_mm_adds_epi16(a0, b0), 5);
  x[7] = _mm_srai_epi16(_mm_subs_epi16(a0, b0), 5);
  x[1] = _mm_srai_epi16(_mm_adds_epi16(a1, b1), 5);
  x[6] = _mm_srai_epi16(_mm_subs_epi16(a1, b1), 5);
  x[2] = _mm_srai_epi16(_mm_adds_epi16(a2, b2), 5);
  x[5] = _mm_srai_epi16(_mm_subs_epi16(a2, b2), 5);
  x[3] = _mm_srai_epi16(_mm_adds_epi16(a3, b3), 5);
  x[4] = _mm_srai_epi16(_mm_subs_epi16(a3, b3), 5);
}

}  // namespace
}  // namespace zandu::mpgvdec::detail

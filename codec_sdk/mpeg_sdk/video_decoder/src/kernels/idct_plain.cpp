// Plain forms of the inverse DCT members: 16-bit fixed point, row pass with 32-bit sums,
// column pass with tangent constants in 16-bit saturating arithmetic. Each member's column
// pass rounds in its own way; the SIMD forms reproduce these values exactly.
#include <algorithm>

#include "kernels_internal.h"

namespace zandu::mpgvdec::detail {

// Entry j of class k is about 23170 * sqrt(2) * cos(k * pi/16) * cos(j * pi/16); class 1, entry 0
// is 23170 * 1.38704 = 32138. The class factor supplies in the row pass the cosine that the
// tangent-based column pass leaves out, so weights and column pass must change together.
const int16_t kRowWeights[4][8] = {
    {23170, 22725, 21407, 19266, 16384, 12873, 8867, 4520},  // k = 4
    {32138, 31521, 29692, 26722, 22725, 17855, 12299, 6270}, // k = 1
    {30274, 29692, 27969, 25172, 21407, 16819, 11585, 5906}, // k = 2
    {27246, 26722, 25172, 22654, 19266, 15137, 10426, 5315}, // k = 3
};
// Added before the half-width row shift of 11. Row 0's 65536 becomes 32 after that shift, which is
// half of the column pass's final divisor of 64, so it also rounds the columns.
const int32_t kHalfRowBias[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

namespace {

// Stands in for 16-bit saturating instructions: callers compute in 32 bits, then clamp, so 32767 +
// 1 stays 32767.
int16_t sat(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
int16_t add(int16_t a, int16_t b) { return sat(int32_t{a} + b); }
int16_t sub(int16_t a, int16_t b) { return sat(int32_t{a} - b); }
// Wraps modulo 2^16 where add saturates: 32767 + 1 gives -32768.
int16_t wrap_add(int16_t a, int16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }
// floor(a c / 2^16) and floor((a c + 2^15) / 2^16).
int16_t mulhi(int16_t a, int16_t c) { return static_cast<int16_t>((int32_t{a} * c) >> 16); }
// A product of 40000 gives 0 from mulhi but 1 here; a product of -1 gives -1 there but 0 here.
int16_t mulhr(int16_t a, int16_t c) { return static_cast<int16_t>((int32_t{a} * c + 32768) >> 16); }
// Raises even values by one and leaves odd ones alone: 6 becomes 7, -4 becomes -3.
int16_t or1(int16_t a) { return static_cast<int16_t>(a | 1); }

// Row pass: y(n) = sat((a(n) + b(n) + bias) >> shift), y(7 - n) = sat((a(n) - b(n) + bias) >> shift).
void row_pass(const int16_t* x, const int16_t* w, int32_t bias, int shift, int16_t* y) {
  const int32_t w4 = w[4], w2 = w[2], w6 = w[6], w1 = w[1], w3 = w[3], w5 = w[5], w7 = w[7];
  // The a sums use the even frequencies and the b sums the odd ones. Outputs n and 7 - n differ
  // only in the sign of b, so four pairs of sums yield all eight values.
  const int32_t a0 = w4 * x[0] + w2 * x[2] + w4 * x[4] + w6 * x[6];
  const int32_t a1 = w4 * x[0] + w6 * x[2] - w4 * x[4] - w2 * x[6];
  const int32_t a2 = w4 * x[0] - w6 * x[2] - w4 * x[4] + w2 * x[6];
  const int32_t a3 = w4 * x[0] - w2 * x[2] + w4 * x[4] - w6 * x[6];
  const int32_t b0 = w1 * x[1] + w3 * x[3] + w5 * x[5] + w7 * x[7];
  const int32_t b1 = w3 * x[1] - w7 * x[3] - w1 * x[5] - w5 * x[7];
  const int32_t b2 = w5 * x[1] - w1 * x[3] + w7 * x[5] + w3 * x[7];
  const int32_t b3 = w7 * x[1] - w5 * x[3] + w3 * x[5] - w1 * x[7];
  y[0] = sat((a0 + b0 + bias) >> shift);
  y[7] = sat((a0 - b0 + bias) >> shift);
  y[1] = sat((a1 + b1 + bias) >> shift);
  y[6] = sat((a1 - b1 + bias) >> shift);
  y[2] = sat((a2 + b2 + bias) >> shift);
  y[5] = sat((a2 - b2 + bias) >> shift);
  y[3] = sat((a3 + b3 + bias) >> shift);
  y[4] = sat((a3 - b3 + bias) >> shift);
}

void rows_8x8(int16_t* block) {
  for (int r = 0; r < 8; ++r) {
    int16_t y[8];
    // The bias 2048 is half of 2^12, so the shift rounds to nearest. The pass leaves values scaled
    // up: a row 0 holding just x[0] = 8 gives (16384 * 8 + 2048) >> 12 = 32 in all eight places.
    row_pass(block + 8 * r, kRowWeights[kRowClass[r]], 2048, 12, y);
    std::copy(y, y + 8, block + 8 * r);
  }
}

enum class column_form { mmx, threednow, sse2 };

// Transforms one column in place; col points at its row 0 entry and neighbours are 8 apart. The
// odd rows form b0..b3, the even rows a0..a3, and output rows r and 7 - r are their sum and
// difference. The three forms differ only in how the b terms round and saturate.
template <column_form F>
void column_8(int16_t* col) {
  const auto x = [&](int r) { return col[8 * r]; };
  const int16_t x0 = x(0), x1 = x(1), x2 = x(2), x3 = x(3), x4 = x(4), x5 = x(5), x6 = x(6), x7 = x(7);
  int16_t b0, b1, b2, b3;
  if constexpr (F == column_form::mmx) {
    const int16_t tp17 = or1(add(x1, mulhi(x7, kT1)));
    const int16_t tm17 = or1(sub(mulhi(x1, kT1), x7));
    // Adding x5 back makes the multiplier (kT3 + 65536) / 65536, which lets a signed 16-bit
    // constant express a factor beyond one half.
    const int16_t tp35 = or1(add(add(mulhi(x5, kT3), x5), x3));
    const int16_t tm35 = or1(sub(add(mulhi(x3, kT3), x3), x5));
    b0 = add(tp17, tp35);
    b3 = sub(tm17, tm35);
    const int16_t t1 = sub(tp17, tp35), t2 = add(tm17, tm35);
    const int16_t s = add(t1, t2), d = sub(t1, t2);
    // Doubling before the multiply keeps a bit of precision but saturates early: s = 20000 doubles
    // to 32767, not 40000.
    b1 = or1(mulhi(add(s, s), kC4));
    b2 = or1(mulhi(add(d, d), kC4));
  } else if constexpr (F == column_form::threednow) {
    const int16_t tp17 = add(x1, mulhr(x7, kT1));
    const int16_t tm17 = sub(mulhr(x1, kT1), x7);
    // The inner sum wraps here, while the other two forms saturate it; only the outer add
    // saturates.
    const int16_t tp35 = add(wrap_add(mulhr(x5, kT3), x5), x3);
    const int16_t tm35 = sub(wrap_add(mulhr(x3, kT3), x3), x5);
    b0 = add(tp17, tp35);
    b3 = sub(tm17, tm35);
    const int16_t t1 = sub(tp17, tp35), t2 = add(tm17, tm35);
    const int16_t s = add(t1, t2), d = sub(t1, t2);
    b1 = mulhr(add(s, s), kC4);
    b2 = mulhr(add(d, d), kC4);
  } else {
    const int16_t tp17 = add(x1, mulhi(x7, kT1));
    const int16_t tm17 = sub(mulhi(x1, kT1), x7);
    const int16_t tp35 = add(add(mulhi(x5, kT3), x5), x3);
    const int16_t X3 = add(mulhi(x3, kT3), x3);
    // e is tm35 of the other forms with its sign turned, so subtracting it below gives their t2
    // and adding it gives b3. The added ones in b0 and t2 are part of this form's rounding, and t2
    // carries its one into both b1 and b2.
    const int16_t e = sub(x5, X3);
    b0 = add(add(tp35, tp17), 1);
    const int16_t t2 = add(sub(tm17, e), 1);
    b3 = add(tm17, e);
    const int16_t t1 = sub(tp17, tp35);
    const int16_t u = sub(t1, t2), v = add(t1, t2);
    b1 = or1(add(v, mulhi(v, kC4M)));
    b2 = or1(add(mulhi(u, kC4M), u));
  }
  const int16_t tp26 = add(x2, mulhi(x6, kT2));
  const int16_t tm26 = sub(mulhi(x2, kT2), x6);
  const int16_t tp04 = add(x0, x4), tm04 = sub(x0, x4);
  // The final shift by 5 needs about half of 32 as rounding: 16 for a0 and a1, 15 for a2 and a3. A
  // column whose sole input is x0 = 32 gives 48 >> 5 or 47 >> 5, so 1 when the b terms are zero.
  const int16_t a0 = add(add(tp04, tp26), 16);
  const int16_t a1 = add(add(tm04, tm26), 16);
  const int16_t a2 = add(sub(tm04, tm26), 15);
  // The 15 goes in before tp26 is taken off, unlike in a2; with saturating steps, the order can
  // change the result near the limits.
  const int16_t a3 = sub(add(tp04, 15), tp26);
  // The sum saturates before the shift, so outputs lie in -1024..1023.
  col[8 * 0] = static_cast<int16_t>(add(a0, b0) >> 5);
  col[8 * 7] = static_cast<int16_t>(sub(a0, b0) >> 5);
  col[8 * 1] = static_cast<int16_t>(add(a1, b1) >> 5);
  col[8 * 6] = static_cast<int16_t>(sub(a1, b1) >> 5);
  col[8 * 2] = static_cast<int16_t>(add(a2, b2) >> 5);
  col[8 * 5] = static_cast<int16_t>(sub(a2, b2) >> 5);
  col[8 * 3] = static_cast<int16_t>(add(a3, b3) >> 5);
  col[8 * 4] = static_cast<int16_t>(sub(a3, b3) >> 5);
}

template <column_form F>
void idct_8x8(int16_t* block) {
  // Rows must come first: the column pass relies on their class scaling and their extra fraction
  // bits.
  rows_8x8(block);
  for (int c = 0; c < 8; ++c) column_8<F>(block + c);
}

}  // namespace

void idct_8x8_mmx_c(int16_t* block) { idct_8x8<column_form::mmx>(block); }
void idct_8x8_3dnow_c(int16_t* block) { idct_8x8<column_form::threednow>(block); }
void idct_8x8_sse2_c(int16_t* block) { idct_8x8<column_form::sse2>(block); }

// Produces a 4-wide, 8-high result in columns 0..3 of the block. Columns 4..7 keep their old
// coefficients, so a reader of the result must ignore them.
void idct_half_width_c(int16_t* block) {
  // Rows: horizontal frequencies 4..7 are ignored; keep y(0), y(2), y(4), y(6).
  for (int r = 0; r < 8; ++r) {
    int16_t* row = block + 8 * r;
    const int16_t x[8] = {row[0], row[1], row[2], row[3], 0, 0, 0, 0};
    int16_t y[8];
    // A full 8-point row is computed and every second output kept. Shift 11 leaves one more bit
    // than the full-width pass, and the column shift of 6 removes it: x[0] = 8 in row 0 gives
    // (131072 + 65536) >> 11 = 96, and 96 >> 6 = 1.
    row_pass(x, kRowWeights[kRowClass[r]], kHalfRowBias[r], 11, y);
    row[0] = y[0];
    row[1] = y[2];
    row[2] = y[4];
    row[3] = y[6];
  }
  // Columns 0..3, no bias terms, shift 6.
  for (int c = 0; c < 4; ++c) {
    int16_t* col = block + c;
    const auto x = [&](int r) { return col[8 * r]; };
    const int16_t x0 = x(0), x1 = x(1), x2 = x(2), x3 = x(3), x4 = x(4), x5 = x(5), x6 = x(6), x7 = x(7);
    const int16_t tp17 = add(mulhi(x7, kT1), x1);
    const int16_t tm17 = sub(mulhi(x1, kT1), x7);
    const int16_t tp35 = add(add(mulhi(x5, kT3), x3), x5);
    const int16_t tm35 = sub(add(mulhi(x3, kT3), x3), x5);
    const int16_t b0 = add(tp17, tp35), b3 = sub(tm17, tm35);
    const int16_t t1 = sub(tp17, tp35), t2 = add(tm17, tm35);
    // The multiply comes before the doubling here, so b1 and b2 are even unless they saturate, and
    // large sums are not clipped by an early doubling.
    const int16_t m1 = mulhi(add(t1, t2), kC4), m2 = mulhi(sub(t1, t2), kC4);
    const int16_t b1 = add(m1, m1), b2 = add(m2, m2);
    const int16_t tp26 = add(x2, mulhi(x6, kT2));
    const int16_t tm26 = sub(mulhi(x2, kT2), x6);
    const int16_t tp04 = add(x0, x4), tm04 = sub(x0, x4);
    // Adding a rounding term here would count it twice, since row 0 already carries 32 from
    // kHalfRowBias.
    const int16_t a0 = add(tp04, tp26), a1 = add(tm04, tm26), a2 = sub(tm04, tm26), a3 = sub(tp04, tp26);
    col[8 * 0] = static_cast<int16_t>(add(a0, b0) >> 6);
    col[8 * 7] = static_cast<int16_t>(sub(a0, b0) >> 6);
    col[8 * 1] = static_cast<int16_t>(add(a1, b1) >> 6);
    col[8 * 6] = static_cast<int16_t>(sub(a1, b1) >> 6);
    col[8 * 2] = static_cast<int16_t>(add(a2, b2) >> 6);
    col[8 * 5] = static_cast<int16_t>(sub(a2, b2) >> 6);
    col[8 * 3] = static_cast<int16_t>(add(a3, b3) >> 6);
    col[8 * 4] = static_cast<int16_t>(sub(a3, b3) >> 6);
  }
}

}  // namespace zandu::mpgvdec::detail

// Plain inverse DCT: a row pass of 32-bit multiply-adds with per-row rounders, then a column
// pass in 16-bit arithmetic with tangent constants. It meets the IEEE 1180 accuracy limits.
#include <cmath>

#include "kernels_internal.h"
#include "transform_constants.h"

namespace venc_kernels {

// Turns 64 coefficients into samples in place, rows first, then columns. The row weights already
// carry the cosine scale that each row needs in the column pass, so the two passes work only as a
// pair and in this order. The weight table is built on first use and shared by later calls. The
// two entry points differ only in how row results are narrowed to 16 bits.
const int32_t idct_row_rounder[8] = {65537, 5795, 4512, 3383, 2048, 896, 1024, 752};

const idct_row_factors& idct_factors() {
  static const idct_row_factors factors = [] {
    idct_row_factors f{};
    const double pi = std::acos(-1.0);
    const auto a = [pi](int32_t k) { return (k == 0 || k == 4) ? 1.0 : std::sqrt(2.0) * std::cos(k * pi / 16.0); };
    for (int32_t r = 0; r < 8; ++r) {
      // Rows r and 8 - r share one column scale: row 7 takes the factor of row 1, row 5 that of
      // row 3.
      const int32_t rr = r <= 4 ? r : 8 - r;
      // Entry 0 stays zero; a(0) equals a(4), so the row pass applies w[4] to x[0] as well.
      for (int32_t k = 1; k < 8; ++k) f.w[r][k] = static_cast<int32_t>(std::floor(16384.0 * a(k) * a(rr) + 0.5));
    }
    return f;
  }();
  return factors;
}

namespace {

template <bool Saturate>
void idct_rows(int16_t* block) {
  const idct_row_factors& f = idct_factors();
  for (int32_t r = 0; r < 8; ++r) {
    int16_t* x = block + 8 * r;
    const int32_t* w = f.w[r];
    // Row 0's 65537 is 16 x 4096 + 1, which leaves 16 in every column as the half unit for the
    // final shift by 5. A lone DC of 4 gives (65536 + 65537) >> 12 = 32, then 32 >> 5 = 1.
    const int32_t rnd = idct_row_rounder[r];
    // Coefficients within -2048..2047 keep the sum of all eight products below 2^30, so 32 bits
    // suffice.
    const int32_t e0 = w[4] * x[0] + w[4] * x[4] + w[2] * x[2] + w[6] * x[6] + rnd;
    const int32_t e1 = w[4] * x[0] - w[4] * x[4] + w[6] * x[2] - w[2] * x[6] + rnd;
    const int32_t e2 = w[4] * x[0] - w[4] * x[4] - w[6] * x[2] + w[2] * x[6] + rnd;
    const int32_t e3 = w[4] * x[0] + w[4] * x[4] - w[2] * x[2] - w[6] * x[6] + rnd;
    const int32_t o0 = w[1] * x[1] + w[3] * x[3] + w[5] * x[5] + w[7] * x[7];
    const int32_t o1 = w[3] * x[1] - w[7] * x[3] - w[1] * x[5] - w[5] * x[7];
    const int32_t o2 = w[5] * x[1] - w[1] * x[3] + w[7] * x[5] + w[3] * x[7];
    const int32_t o3 = w[7] * x[1] - w[5] * x[3] + w[3] * x[5] - w[1] * x[7];
    const int32_t y[8] = {e0 + o0, e1 + o1, e2 + o2, e3 + o3, e3 - o3, e2 - o2, e1 - o1, e0 - o0};
    for (int32_t k = 0; k < 8; ++k) x[k] = Saturate ? sat16(y[k] >> 12) : wrap16(y[k] >> 12);
  }
}

// Column pass, 16-bit wrapping arithmetic in both forms.
void idct_column(int16_t* c) {
  const auto add = [](int32_t a, int32_t b) { return wrap16(a + b); };
  const auto sub = [](int32_t a, int32_t b) { return wrap16(a - b); };
  const int16_t x0 = c[0], x1 = c[8], x2 = c[16], x3 = c[24], x4 = c[32], x5 = c[40], x6 = c[48], x7 = c[56];

  // The multiplied input is added back because the constant holds its factor less one.
  const int16_t t1 = add(sub(mulhi16(x3, kIdctTan3m1), x5), x3);
  const int16_t t0 = add(add(mulhi16(x5, kIdctTan3m1), x5), x3);
  const int16_t u3 = sub(mulhi16(x1, kIdctTan1), x7);
  const int16_t u2 = add(mulhi16(x7, kIdctTan1), x1);

  const int16_t p0 = add(u2, t0), p2 = sub(u2, t0), p1 = add(u3, t1), p3 = sub(u3, t1);
  const int16_t s12 = add(p1, p2), d21 = sub(p2, p1);
  const int16_t q1 = mulhi16(add(s12, s12), kIdctCos4);
  const int16_t q2 = mulhi16(add(d21, d21), kIdctCos4);

  const int16_t e6 = sub(mulhi16(x2, kIdctTan2), x6);
  const int16_t e7 = add(mulhi16(x6, kIdctTan2), x2);
  const int16_t f4 = add(x0, x4), f5 = sub(x0, x4);
  const int16_t g7 = add(f4, e7), g4 = sub(f4, e7), g6 = add(f5, e6), g5 = sub(f5, e6);

  c[0] = static_cast<int16_t>(add(g7, p0) >> 5);
  c[8] = static_cast<int16_t>(add(g6, q1) >> 5);
  c[16] = static_cast<int16_t>(add(g5, q2) >> 5);
  c[24] = static_cast<int16_t>(add(g4, p3) >> 5);
  c[32] = static_cast<int16_t>(sub(g4, p3) >> 5);
  c[40] = static_cast<int16_t>(sub(g5, q2) >> 5);
  c[48] = static_cast<int16_t>(sub(g6, q1) >> 5);
  c[56] = static_cast<int16_t>(sub(g7, p0) >> 5);
}

template <bool Saturate>
void idct(int16_t* block) {
  idct_rows<Saturate>(block);
  for (int32_t u = 0; u < 8; ++u) idct_column(block + u);
}

}  // namespace

void idct_plain(int16_t* block) { idct<false>(block); }
// A row result of 40000 becomes 32767 here but -25536 in the plain form.
void idct_saturating_model(int16_t* block) { idct<true>(block); }

}  // namespace venc_kernels

// Plain forward DCT: a scaled 8-point transform along rows then columns, 16-bit sums; its
// per-coefficient scale is undone by the quantiser tables.
#include "kernels_internal.h"
#include "transform_constants.h"

namespace venc_kernels {
namespace {

// One 8-point pass on x[0], x[step], ..., x[7 step]. The plain form's sums wrap in 16 bits;
// the saturating variant is the SSE2 form's arithmetic (saturating adds, and the doubled
// input of the 50160 multiply), for checking that form on blocks that overflow.
template <bool Saturate>
void fdct_pass(int16_t* x, int32_t step, bool halve_x4) {
  const auto add = [](int32_t a, int32_t b) { return Saturate ? sat16(a + b) : wrap16(a + b); };
  const auto sub = [](int32_t a, int32_t b) { return Saturate ? sat16(a - b) : wrap16(a - b); };
  const int16_t x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
  const int16_t x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];

  const int16_t s07 = add(x0, x7), s16 = add(x1, x6), s25 = add(x2, x5), s34 = add(x3, x4);
  const int16_t d07 = sub(x0, x7), d16 = sub(x1, x6), d25 = sub(x2, x5), d34 = sub(x3, x4);

  const int16_t t10 = add(s07, s34), t11 = add(s16, s25), t13 = sub(s07, s34), t12 = sub(s16, s25);
  const int16_t X0 = add(t10, t11);
  int16_t X4 = sub(t10, t11);
  if (halve_x4) X4 = static_cast<int16_t>(add(X4, 1) >> 1);

  const int16_t z = mulhi16(add(t13, t12), kFdctC4);
  const int16_t X2 = add(t13, z), X6 = sub(t13, z);

  const int16_t d16_25 = add(d16, d25);
  const int16_t J = Saturate ? mulhi16(add(d16_25, d16_25), kFdctJ / 2) : mulhi16(d16_25, kFdctJ);
  const int16_t L = add(d07, mulhi16(d07, kFdctL));
  const int16_t M = add(d25, d34);
  const int16_t d07_16 = add(d07, d16);
  const int16_t P = add(d07_16, mulhi16(M, kFdctM));
  const int16_t JL = add(J, L);
  const int16_t X1 = add(JL, P), X7 = sub(JL, P);

  const int16_t Mp = sub(M, mulhi16(d07_16, kFdctM));
  const int16_t LJ = sub(L, J);
  const int16_t X3 = sub(LJ, Mp), X5 = add(LJ, Mp);

  x[0] = X0, x[step] = X1, x[2 * step] = X2, x[3 * step] = X3;
  x[4 * step] = X4, x[5 * step] = X5, x[6 * step] = X6, x[7 * step] = X7;
}

template <bool Saturate>
void fdct(int16_t* block) {
  for (int32_t i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(block[i] * 4);
  for (int32_t r = 0; r < 8; ++r) {
    int16_t* row = block + 8 * r;
    fdct_pass<Saturate>(row, 1, true);
    for (int32_t u = 0; u < 4; ++u)
      row[u] = static_cast<int16_t>((Saturate ? sat16(row[u] + 1) : wrap16(row[u] + 1)) >> 1);
  }
  for (int32_t u = 0; u < 8; ++u) fdct_pass<Saturate>(block + u, 8, false);
}

}  // namespace

void fdct_plain(int16_t* block) { fdct<false>(block); }
void fdct_saturating_model(int16_t* block) { fdct<true>(block); }

}  // namespace venc_kernels

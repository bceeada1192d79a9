// The forward DCT of the SIMD forms over registers of 16-bit lanes, written once for the SSE2
// form (eight lanes: one block) and the AVX2 form (sixteen lanes: two blocks, the first in
// the low 128-bit half, since every instruction used works on each half alone). The file that
// includes it first defines, for its register type V: add, sub (saturating), mulhi(V, k),
// halve_rounded, and the unpacks lo16/hi16/lo32/hi32/lo64/hi64.
//
// 46341 is applied as -19195 with the input added back and 50160 as 25080 on the doubled
// input; the values equal the plain form's except on residual blocks that overflow an
// intermediate sum, where these lanes saturate.
#pragma once

#include "transform_constants.h"

namespace venc_kernels::fdct_lanes {

// x[k] holds input k of the independent passes.
template <class V>
[[gnu::always_inline]] inline void pass(V x[8], bool halve_x4) {
  const V s07 = add(x[0], x[7]), s16 = add(x[1], x[6]), s25 = add(x[2], x[5]), s34 = add(x[3], x[4]);
  const V d07 = sub(x[0], x[7]), d16 = sub(x[1], x[6]), d25 = sub(x[2], x[5]), d34 = sub(x[3], x[4]);

  const V t10 = add(s07, s34), t11 = add(s16, s25), t13 = sub(s07, s34), t12 = sub(s16, s25);
  x[0] = add(t10, t11);
  x[4] = sub(t10, t11);
  if (halve_x4) x[4] = halve_rounded(x[4]);

  const V a = add(t13, t12);
  const V z = add(mulhi(a, static_cast<int16_t>(kFdctC4 - 65536)), a);
  x[2] = add(t13, z);
  x[6] = sub(t13, z);

  const V b = add(d16, d25);
  const V J = mulhi(add(b, b), static_cast<int16_t>(kFdctJ / 2));
  const V L = add(d07, mulhi(d07, kFdctL));
  const V M = add(d25, d34);
  const V d07_16 = add(d07, d16);
  const V P = add(d07_16, mulhi(M, kFdctM));
  const V JL = add(J, L);
  x[1] = add(JL, P);
  x[7] = sub(JL, P);

  const V Mp = sub(M, mulhi(d07_16, kFdctM));
  const V LJ = sub(L, J);
  x[3] = sub(LJ, Mp);
  x[5] = add(LJ, Mp);
}

// 8 x 8 transpose of the rows r[0..7] (within each 128-bit half).
template <class V>
[[gnu::always_inline]] inline void transpose(V r[8]) {
  const V a0 = lo16(r[0], r[1]), a1 = hi16(r[0], r[1]), a2 = lo16(r[2], r[3]), a3 = hi16(r[2], r[3]);
  const V a4 = lo16(r[4], r[5]), a5 = hi16(r[4], r[5]), a6 = lo16(r[6], r[7]), a7 = hi16(r[6], r[7]);
  const V b0 = lo32(a0, a2), b1 = hi32(a0, a2), b2 = lo32(a1, a3), b3 = hi32(a1, a3);
  const V b4 = lo32(a4, a6), b5 = hi32(a4, a6), b6 = lo32(a5, a7), b7 = hi32(a5, a7);
  r[0] = lo64(b0, b4), r[1] = hi64(b0, b4), r[2] = lo64(b1, b5), r[3] = hi64(b1, b5);
  r[4] = lo64(b2, b6), r[5] = hi64(b2, b6), r[6] = lo64(b3, b7), r[7] = hi64(b3, b7);
}

// The whole transform on rows r[0..7], already scaled by 4: rows in, rows of coefficients out.
template <class V>
[[gnu::always_inline]] inline void transform(V r[8]) {
  transpose(r);  // r[k]: sample k of every row
  pass(r, true);
  for (int u = 0; u < 4; ++u) r[u] = halve_rounded(r[u]);
  transpose(r);  // r[v]: row v of the horizontal frequencies
  pass(r, false);
}

}  // namespace venc_kernels::fdct_lanes

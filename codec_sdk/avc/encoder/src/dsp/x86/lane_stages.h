// One-dimensional transform stages of the SIMD residual tiers, written once over a register
// width: `L` gives 16-bit lane arithmetic on its register type `L::reg` (add, sub, and the
// arithmetic shift right sra<N>). Each tier instantiates them with its own lanes.
#pragma once

namespace avcenc {

// The 8-point forward stage down eight registers (arithmetic shifts, as the plain stage).
template <class L>
inline void fdct8_stage(typename L::reg* x) {
  using R = typename L::reg;
  const R s07 = L::add(x[0], x[7]), s16 = L::add(x[1], x[6]), s25 = L::add(x[2], x[5]), s34 = L::add(x[3], x[4]);
  const R d07 = L::sub(x[0], x[7]), d16 = L::sub(x[1], x[6]), d25 = L::sub(x[2], x[5]), d34 = L::sub(x[3], x[4]);
  const R a0 = L::add(s07, s34), a1 = L::add(s16, s25), a2 = L::sub(s07, s34), a3 = L::sub(s16, s25);
  const R a4 = L::add(L::add(d16, d25), L::add(d07, L::template sra<1>(d07)));
  const R a5 = L::sub(L::sub(d07, d34), L::add(d25, L::template sra<1>(d25)));
  const R a6 = L::sub(L::add(d07, d34), L::add(d16, L::template sra<1>(d16)));
  const R a7 = L::add(L::sub(d16, d25), L::add(d34, L::template sra<1>(d34)));
  x[0] = L::add(a0, a1);
  x[4] = L::sub(a0, a1);
  x[2] = L::add(a2, L::template sra<1>(a3));
  x[6] = L::sub(L::template sra<1>(a2), a3);
  x[1] = L::add(a4, L::template sra<2>(a7));
  x[3] = L::add(a5, L::template sra<2>(a6));
  x[5] = L::sub(a6, L::template sra<2>(a5));
  x[7] = L::sub(L::template sra<2>(a4), a7);
}

}  // namespace avcenc

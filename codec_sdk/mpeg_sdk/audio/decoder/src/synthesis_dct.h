// The 32-point cosine transform of the synthesis filter by the even/odd split, written once
// for any lane type: a double, or a register of several blocks or channels (one in each
// lane). Every lane goes through the same additions and multiplications in the same order,
// so all lane types give the same values.
#pragma once

#include <cmath>

namespace mpgadec::detail {

// 1 / (2 cos((2k + 1) pi / (2n))) for the split of an n-point transform, n = 32, 16, 8, 4, 2.
struct DctTables {
  double f32[16], f16[8], f8[4], f4[2], f2[1];
  DctTables() {
    fill(f32, 32);
    fill(f16, 16);
    fill(f8, 8);
    fill(f4, 4);
    fill(f2, 2);
  }
  static void fill(double* f, int n) {
    for (int k = 0; k < n / 2; k++) f[k] = 0.5 / std::cos((2 * k + 1) * M_PI / (2.0 * n));
  }
};

// The process-wide tables (synthesis.cpp).
const DctTables& dct_tables();

// Internal linkage: the AVX2 file instantiates these with its own instructions, which must
// never stand in for the other files' copies.
namespace {

// n-point DCT-II (unnormalised) of `in` into `out`; the split factors of size n come from
// `t`. V is a double or a register of doubles.
template <int N>
inline const double* factors(const DctTables& t) {
  if constexpr (N == 32) return t.f32;
  else if constexpr (N == 16) return t.f16;
  else if constexpr (N == 8) return t.f8;
  else if constexpr (N == 4) return t.f4;
  else return t.f2;
}

template <int N, class V>
inline void dct(const V* in, V* out, const DctTables& t) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    constexpr int H = N / 2;
    const double* f = factors<N>(t);
    V g[H], h[H], G[H], Hs[H];
    for (int k = 0; k < H; k++) {
      const V a = in[k], b = in[N - 1 - k];
      g[k] = a + b;
      h[k] = (a - b) * f[k];
    }
    dct<H>(g, G, t);
    dct<H>(h, Hs, t);
    for (int m = 0; m < H - 1; m++) {
      out[2 * m] = G[m];
      out[2 * m + 1] = Hs[m] + Hs[m + 1];
    }
    out[N - 2] = G[H - 1];
    out[N - 1] = Hs[H - 1];
  }
}

}  // namespace
}  // namespace mpgadec::detail

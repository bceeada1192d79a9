// Inverse DCT members: their defining values, how they differ, and IEEE 1180 accuracy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "vdec_kernels.h"

namespace {

using namespace zandu::mpgvdec;

using block = std::array<int16_t, 64>;

constexpr idct_member kFullMembers[] = {idct_member::mmx, idct_member::isse, idct_member::threednow,
                                        idct_member::sse2};

// Runs a member (its installed form, and its plain form, which must agree) on a copy.
block run(idct_member m, const block& in) {
  alignas(16) int16_t a[64], b[64];
  std::copy(in.begin(), in.end(), a);
  std::copy(in.begin(), in.end(), b);
  idct_kernel(m)(a);
  idct_plain(m)(b);
  EXPECT_TRUE(std::equal(a, a + 64, b)) << idct_member_name(m) << ": installed and plain forms differ";
  block out;
  std::copy(a, a + 64, out.begin());
  return out;
}

TEST(InverseDct, DcOnlyBlockIsFlat) {
  block in{};
  in[0] = 80;
  for (idct_member m : kFullMembers) {
    const block out = run(m, in);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 10) << idct_member_name(m) << " sample " << i;
  }
  const block half = run(idct_member::half_width, in);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(half[8 * r + c], 10) << "row " << r << " column " << c;
}

TEST(InverseDct, SaturatesOnAllMaximumBlock) {
  // Every row pass saturates its column 0 at 32767 and the column pass saturates columns 0
  // to 4 of output row 0 (1023 = 32767 >> 5, -1024 = -32768 >> 5); columns 5 to 7 of the
  // row pass hold small values, so their outputs stay inside the range. All members agree.
  block in;
  in.fill(2047);
  const int16_t row0[8] = {1023, -1024, 1023, -1024, 1023, -163, 970, 427};
  for (idct_member m : kFullMembers) {
    const block out = run(m, in);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(out[c], row0[c]) << idct_member_name(m) << " column " << c;
  }
}

TEST(InverseDct, ZeroBlockGivesZero) {
  const block in{};
  for (int m = 0; m < idct_member_count; ++m) {
    const block out = run(static_cast<idct_member>(m), in);
    for (int i = 0; i < 64; ++i) {
      if (static_cast<idct_member>(m) == idct_member::half_width && i % 8 >= 4) continue;
      ASSERT_EQ(out[i], 0) << idct_member_name(static_cast<idct_member>(m));
    }
  }
}

// Deterministic inputs for the comparisons between members.
block random_block(uint32_t& seed, int lo, int hi, int density) {
  block b{};
  for (int i = 0; i < 64; ++i) {
    seed = seed * 1664525u + 1013904223u;
    if (static_cast<int>((seed >> 8) % 100) >= density) continue;
    seed = seed * 1664525u + 1013904223u;
    b[i] = static_cast<int16_t>(lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1)));
  }
  return b;
}

TEST(InverseDct, IsseEqualsMmxOnEveryInput) {
  uint32_t seed = 777;
  for (int i = 0; i < 2000; ++i) {
    const block in = random_block(seed, -2048, 2047, i % 2 ? 15 : 100);
    ASSERT_EQ(run(idct_member::isse, in), run(idct_member::mmx, in)) << "block " << i;
  }
}

block coefficients_of_pixels(uint32_t& seed, int range);

TEST(InverseDct, MembersDifferByAtMostOneOnPictureData) {
  // Coefficients of pixel blocks (what a picture gives). On extreme coefficient blocks the
  // members may differ by more: the reference member doubles (t1 + t2) with saturation
  // before its cos(pi/4) product, the sse2 member multiplies by cos(pi/4) - 1 instead.
  uint32_t seed = 12345;
  int differ_3dnow = 0, differ_sse2 = 0;
  for (int i = 0; i < 3000; ++i) {
    const block in = coefficients_of_pixels(seed, i % 3 == 0 ? 5 : 256);
    const block ref = run(idct_member::mmx, in);
    const block d3 = run(idct_member::threednow, in), d2 = run(idct_member::sse2, in);
    for (int k = 0; k < 64; ++k) {
      ASSERT_LE(std::abs(d3[k] - ref[k]), 1) << "3dnow block " << i << " sample " << k;
      ASSERT_LE(std::abs(d2[k] - ref[k]), 1) << "sse2 block " << i << " sample " << k;
      differ_3dnow += d3[k] != ref[k];
      differ_sse2 += d2[k] != ref[k];
    }
  }
  // They are distinct members: each rounds some samples differently.
  EXPECT_GT(differ_3dnow, 0);
  EXPECT_GT(differ_sse2, 0);
}

TEST(InverseDct, HalfWidthIgnoresHighHorizontalFrequencies) {
  uint32_t seed = 99;
  for (int i = 0; i < 500; ++i) {
    const block in = random_block(seed, -2048, 2047, 40);
    block low = in;
    for (int r = 0; r < 8; ++r)
      for (int c = 4; c < 8; ++c) low[8 * r + c] = 0;
    const block a = run(idct_member::half_width, in), b = run(idct_member::half_width, low);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(a[8 * r + c], b[8 * r + c]) << "block " << i;
  }
}

// ---- IEEE Std 1180-1990 ---------------------------------------------------------------------

// The standard's generator of pixel values in -L..H.
class ieee_random {
 public:
  long next(long L, long H) {
    randx_ = randx_ * 1103515245u + 12345u;  // 32-bit arithmetic, as on the standard's machines
    const long i = static_cast<long>(randx_ & 0x7ffffffe);
    double x = static_cast<double>(i) / static_cast<double>(0x7fffffff);
    x *= static_cast<double>(L + H + 1);
    return static_cast<long>(x) - L;
  }

 private:
  uint32_t randx_ = 1;
};

struct dct_basis {
  double c[8][8];  // c[u][x] = k(u) / 2 cos((2x + 1) u pi / 16)
  dct_basis() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) c[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
  }
};
const dct_basis kBasis;

void forward_dct(const double in[64], double out[64]) {
  double tmp[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += kBasis.c[u][x] * in[8 * y + x];
      tmp[8 * y + u] = s;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += kBasis.c[v][y] * tmp[8 * y + u];
      out[8 * v + u] = s;
    }
}

void inverse_dct(const double in[64], double out[64]) {
  double tmp[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += kBasis.c[u][x] * in[8 * v + u];
      tmp[8 * v + x] = s;
    }
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += kBasis.c[v][y] * tmp[8 * v + x];
      out[8 * y + x] = s;
    }
}

// A block of coefficients as a picture gives them: the rounded transform of random pixels
// in -range..range-1.
block coefficients_of_pixels(uint32_t& seed, int range) {
  double pixels[64], coef[64];
  for (double& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<int>((seed >> 8) % static_cast<uint32_t>(2 * range)) - range;
  }
  forward_dct(pixels, coef);
  block b;
  for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(std::clamp(std::floor(coef[i] + 0.5), -2048.0, 2047.0));
  return b;
}

struct accuracy {
  int peak = 0;
  double worst_pixel_mse = 0, overall_mse = 0, worst_pixel_mean = 0, overall_mean = 0;
};

// One of the standard's six runs: `blocks` random blocks of -L..H, optionally negated. The
// half-width member is measured against the reference transform of the block without its
// horizontal frequencies 4..7, at columns 0, 2, 4, 6.
accuracy measure(idct_member m, long L, long H, int sign, int blocks) {
  ieee_random rng;
  const bool half = m == idct_member::half_width;
  const int count = half ? 32 : 64;
  std::vector<double> sum(64, 0), sq(64, 0);
  int peak = 0;
  const idct_fn f = idct_kernel(m);
  for (int n = 0; n < blocks; ++n) {
    double pixels[64], coef[64], ref[64];
    for (int i = 0; i < 64; ++i) pixels[i] = static_cast<double>(sign * rng.next(L, H));
    forward_dct(pixels, coef);
    alignas(16) int16_t in[64];
    for (int i = 0; i < 64; ++i) {
      const double c = std::clamp(std::floor(coef[i] + 0.5), -2048.0, 2047.0);
      in[i] = static_cast<int16_t>(c);
      coef[i] = c;
    }
    if (half)
      for (int r = 0; r < 8; ++r)
        for (int c = 4; c < 8; ++c) coef[8 * r + c] = 0;
    inverse_dct(coef, ref);
    f(in);
    for (int k = 0; k < count; ++k) {
      const int r = half ? k / 4 : k / 8, c = half ? k % 4 : k % 8;
      const int expected = static_cast<int>(std::clamp(std::floor(ref[8 * r + (half ? 2 * c : c)] + 0.5), -256.0, 255.0));
      const int got = std::clamp<int>(in[8 * r + c], -256, 255);
      const int e = got - expected;
      peak = std::max(peak, std::abs(e));
      sum[k] += e;
      sq[k] += e * e;
    }
  }
  accuracy a;
  a.peak = peak;
  double total = 0, total_sq = 0;
  for (int k = 0; k < count; ++k) {
    a.worst_pixel_mse = std::max(a.worst_pixel_mse, sq[k] / blocks);
    a.worst_pixel_mean = std::max(a.worst_pixel_mean, std::abs(sum[k]) / blocks);
    total += sum[k];
    total_sq += sq[k];
  }
  a.overall_mse = total_sq / (static_cast<double>(count) * blocks);
  a.overall_mean = std::abs(total) / (static_cast<double>(count) * blocks);
  return a;
}

struct ieee_range {
  long L, H;
};
constexpr ieee_range kRanges[] = {{256, 255}, {5, 5}, {300, 300}};
constexpr int kBlocks = 10000;

TEST(InverseDctIeee1180, FullMembersMeetTheStandard) {
  for (idct_member m : kFullMembers) {
    if (m == idct_member::isse) continue;  // the values of mmx
    for (const ieee_range& r : kRanges) {
      for (int sign : {1, -1}) {
        const accuracy a = measure(m, r.L, r.H, sign, kBlocks);
        SCOPED_TRACE(testing::Message() << idct_member_name(m) << " range -" << r.L << ".." << r.H << " sign " << sign);
        EXPECT_LE(a.peak, 1);
        EXPECT_LE(a.worst_pixel_mse, 0.06);
        EXPECT_LE(a.overall_mse, 0.02);
        EXPECT_LE(a.worst_pixel_mean, 0.015);
        EXPECT_LE(a.overall_mean, 0.0015);
      }
    }
  }
}

TEST(InverseDctIeee1180, HalfWidthAccuracyIsPinned) {
  // Not claimed to meet the standard. Measured against the reference transform of the block
  // without horizontal frequencies 4..7, at columns 0, 2, 4, 6, it gives peak error 1, pixel
  // mean square error up to about 0.016, overall 0.013, pixel mean error up to about 0.011
  // and overall 0.0002 in all six runs; these bounds hold that, with a little room.
  for (const ieee_range& r : kRanges) {
    for (int sign : {1, -1}) {
      const accuracy a = measure(idct_member::half_width, r.L, r.H, sign, kBlocks);
      SCOPED_TRACE(testing::Message() << "range -" << r.L << ".." << r.H << " sign " << sign);
      EXPECT_LE(a.peak, 1);
      EXPECT_LE(a.worst_pixel_mse, 0.02);
      EXPECT_LE(a.overall_mse, 0.015);
      EXPECT_LE(a.worst_pixel_mean, 0.013);
      EXPECT_LE(a.overall_mean, 0.0005);
    }
  }
}

}  // namespace

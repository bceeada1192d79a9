// Accuracy of the transforms: the inverse DCT forms against the IEEE 1180 limits, the
// forward DCT forms against a double-precision DCT, and the fixed values the encoder relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels_internal.h"
#include "quant_tables.h"

namespace {

using namespace venc_kernels;

struct idct_form {
  const char* name;
  idct_fn fn;
};

std::vector<idct_form> idct_forms() {
  std::vector<idct_form> f{{"plain", idct_plain}};
  if (venc_simd_forms_usable()) f.push_back({"sse2", idct_sse2});
  return f;
}

const double kPi = std::acos(-1.0);

// The 8-point DCT basis of ISO/IEC 13818-2 Annex A: c[u][x] = C(u)/2 cos((2x+1)u pi/16).
struct basis {
  double c[8][8];
  basis() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) c[u][x] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * kPi / 16.0);
  }
};
const basis& dct_basis() {
  static const basis b;
  return b;
}

void forward_double(const double in[64], double out[64]) {
  const basis& b = dct_basis();
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s += b.c[v][y] * b.c[u][x] * in[8 * y + x];
      out[8 * v + u] = s;
    }
}

void inverse_double(const double in[64], double out[64]) {
  const basis& b = dct_basis();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) s += b.c[v][y] * b.c[u][x] * in[8 * v + u];
      out[8 * y + x] = s;
    }
}

// IEEE Std 1180-1990: random samples in -L..H, the exact forward DCT rounded and clipped to
// -2048..2047, then the exact and the tested inverse DCT, both clipped to -256..255.
struct ieee_range {
  int lo, hi;
};

class IdctIeee1180 : public ::testing::TestWithParam<ieee_range> {};

TEST_P(IdctIeee1180, MeetsTheAccuracyLimitsForBothSigns) {
  const ieee_range r = GetParam();
  for (const idct_form& form : idct_forms()) {
    for (int sign : {1, -1}) {
      std::mt19937 rng(1180u + static_cast<unsigned>(r.hi) * 7u + (sign > 0 ? 0u : 1u));
      std::uniform_int_distribution<int> sample(-r.lo, r.hi);
      double err_sum[64] = {}, sq_sum[64] = {};
      int peak = 0;
      const int blocks = 10000;
      for (int n = 0; n < blocks; ++n) {
        double in[64], coef[64], ref[64];
        for (double& v : in) v = sign * sample(rng);
        forward_double(in, coef);
        int16_t block[64];
        for (int j = 0; j < 64; ++j) {
          coef[j] = std::clamp(std::floor(coef[j] + 0.5), -2048.0, 2047.0);
          block[j] = static_cast<int16_t>(coef[j]);
        }
        inverse_double(coef, ref);
        form.fn(block);
        for (int j = 0; j < 64; ++j) {
          const int expected = static_cast<int>(std::clamp(std::floor(ref[j] + 0.5), -256.0, 255.0));
          const int actual = std::clamp<int>(block[j], -256, 255);
          const int e = actual - expected;
          peak = std::max(peak, std::abs(e));
          err_sum[j] += e;
          sq_sum[j] += e * e;
        }
      }
      double overall_err = 0, overall_sq = 0, worst_pixel_sq = 0, worst_pixel_err = 0;
      for (int j = 0; j < 64; ++j) {
        overall_err += err_sum[j];
        overall_sq += sq_sum[j];
        worst_pixel_sq = std::max(worst_pixel_sq, sq_sum[j] / blocks);
        worst_pixel_err = std::max(worst_pixel_err, std::abs(err_sum[j]) / blocks);
      }
      SCOPED_TRACE(std::string(form.name) + " range -" + std::to_string(r.lo) + ".." + std::to_string(r.hi) +
                   " sign " + std::to_string(sign));
      EXPECT_LE(peak, 1);
      EXPECT_LE(worst_pixel_sq, 0.06);
      EXPECT_LE(overall_sq / (64.0 * blocks), 0.02);
      EXPECT_LE(worst_pixel_err, 0.015);
      EXPECT_LE(std::abs(overall_err) / (64.0 * blocks), 0.0015);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, IdctIeee1180,
                         ::testing::Values(ieee_range{256, 255}, ieee_range{5, 5}, ieee_range{300, 300}));

TEST(Idct, ZeroInputGivesZeroOutputAndLoneDcValues) {
  for (const idct_form& form : idct_forms()) {
    SCOPED_TRACE(form.name);
    const int16_t cases[][2] = {{0, 0}, {8, 1}, {2047, 256}, {-2048, -256}};
    for (const auto& c : cases) {
      int16_t b[64] = {};
      b[0] = c[0];
      form.fn(b);
      for (int16_t v : b) ASSERT_EQ(v, c[1]) << "DC " << c[0];
    }
  }
}

// Forward DCT: the output is 16 F 4096 / S with F the exact DCT coefficient. Both forms stay
// within about one MPEG coefficient unit of the exact value, and close on average.
TEST(Fdct, MatchesTheDoublePrecisionTransformOnPixelAndResidualBlocks) {
  std::vector<std::pair<const char*, fdct_fn>> forms{{"plain", fdct_plain}};
  if (venc_simd_forms_usable()) forms.push_back({"sse2", fdct_sse2});
  for (const auto& [name, fn] : forms) {
    for (bool residual : {false, true}) {
      std::mt19937 rng(42);
      std::uniform_int_distribution<int> sample(residual ? -128 : 0, 255 - (residual ? 127 : 0));
      double peak = 0, sq = 0;
      const int blocks = 4000;
      for (int n = 0; n < blocks; ++n) {
        double in[64], exact[64];
        int16_t b[64];
        for (int j = 0; j < 64; ++j) b[j] = static_cast<int16_t>(sample(rng)), in[j] = b[j];
        forward_double(in, exact);
        fn(b);
        for (int j = 0; j < 64; ++j) {
          const double f = b[j] * dct_scale[j] / (16.0 * 4096.0);  // back to the MPEG coefficient
          peak = std::max(peak, std::abs(f - exact[j]));
          sq += (f - exact[j]) * (f - exact[j]);
        }
      }
      SCOPED_TRACE(std::string(name) + (residual ? " residual" : " pixel"));
      // The 16-bit output itself is a step of S / 65536 of a coefficient (up to 0.35).
      EXPECT_LT(peak, 1.25);
      EXPECT_LT(sq / (64.0 * blocks), 0.03);
    }
  }
}

TEST(Fdct, FlatBlockGivesOnlyTheDc) {
  int16_t b[64];
  std::fill(b, b + 64, int16_t{128});
  fdct_plain(b);
  EXPECT_EQ(b[0], 16384);
  for (int j = 1; j < 64; ++j) EXPECT_EQ(b[j], 0) << j;
  std::fill(b, b + 64, int16_t{255});
  fdct_plain(b);
  EXPECT_EQ(b[0], 32640);
}

TEST(Fdct, FullSwingResidualsOverflowOnlyWhereTheSse2LanesSaturate) {
  // The sign pattern of one basis function at full swing overflows an intermediate sum; the
  // plain form wraps there while the saturating model (the SSE2 arithmetic) does not.
  bool differed = false;
  for (int u = 0; u < 8 && !differed; ++u)
    for (int v = 0; v < 8 && !differed; ++v) {
      int16_t a[64], s[64];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const bool neg = (std::cos((2 * x + 1) * u * kPi / 16) * std::cos((2 * y + 1) * v * kPi / 16)) < 0;
          a[8 * y + x] = s[8 * y + x] = static_cast<int16_t>(neg ? -255 : 255);
        }
      fdct_plain(a);
      fdct_saturating_model(s);
      differed = !std::equal(a, a + 64, s);
    }
  EXPECT_TRUE(differed);
}

}  // namespace

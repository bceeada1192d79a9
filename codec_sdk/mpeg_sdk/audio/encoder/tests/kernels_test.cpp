// The AVX2 forms of the FFT and the analysis filterbank against the plain forms, bit for bit,
// on random and full-scale input (the golden encodes cover whole streams).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "filterbank.h"
#include "psy_model.h"
#include "win32/cpu_features.h"

namespace {

bool avx2_runs() { return mpga::avx2_built() && zandu::cpu::processor_has_avx2(); }

TEST(EncoderKernels, FftFormsGiveThePlainValues) {
  if (!avx2_runs()) GTEST_SKIP() << "no AVX2 form on this processor";
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-40000.0, 40000.0);
  for (int n : {512, 1024}) {
    static mpga::Fft f;
    mpga::fft_build(&f, n);
    for (int round = 0; round < 50; ++round) {
      std::vector<double> re(n), im(n);
      for (int i = 0; i < n; ++i) {
        re[i] = round == 0 ? (i & 1 ? 32767.0 : -32768.0) : u(rng);
        im[i] = round < 25 ? 0.0 : u(rng);
      }
      std::vector<double> re2 = re, im2 = im;
      mpga::fft_run_plain(&f, re.data(), im.data());
      mpga::fft_run_avx2(&f, re2.data(), im2.data());
      ASSERT_EQ(0, std::memcmp(re.data(), re2.data(), n * sizeof(double))) << n << " round " << round;
      ASSERT_EQ(0, std::memcmp(im.data(), im2.data(), n * sizeof(double))) << n << " round " << round;
    }
  }
}

TEST(EncoderKernels, FilterbankFormsGiveThePlainValues) {
  if (!avx2_runs()) GTEST_SKIP() << "no AVX2 form on this processor";
  static mpga::FilterbankTables t;
  mpga::filterbank_build(&t);
  mpga::FilterbankState a{}, b{};
  std::mt19937 rng(11);
  for (int call = 0; call < 400; ++call) {
    int16_t in[64];
    for (int i = 0; i < 64; ++i) {
      uint32_t r = rng();
      in[i] = call % 50 == 3 ? (i & 1 ? 32767 : -32768) : static_cast<int16_t>(r);
    }
    const int step = call % 2 ? 2 : 1;  // interleaved stereo reads every second sample
    double out_plain[32], out_avx2[32];
    mpga::filterbank_analyse_plain(&t, &a, in, step, out_plain);
    mpga::filterbank_analyse_avx2(&t, &b, in, step, out_avx2);
    ASSERT_EQ(0, std::memcmp(out_plain, out_avx2, sizeof out_plain)) << "call " << call;
    ASSERT_EQ(0, std::memcmp(a.history, b.history, sizeof a.history));
  }
}

}  // namespace

namespace {

// Spectra of random, silent and full-scale lines over random earlier passes (zero magnitudes
// among them, so the lines with nothing to predict from are covered). As in the encoder, the
// new magnitudes and phases overwrite the oldest ones in place.
TEST(EncoderKernels, ModelTwoLineFormsGiveThePlainValues) {
  if (!avx2_runs()) GTEST_SKIP() << "no AVX2 form on this processor";
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-3e6, 3e6), ph(-3.14159, 3.14159);
  for (int round = 0; round < 40; ++round) {
    std::vector<double> in[6];
    for (auto& v : in) v.resize(513);
    for (int k = 0; k < 513; ++k) {
      const bool silent = round % 4 == 1 || (round % 4 == 2 && k % 3 == 0);
      in[0][k] = silent ? 0.0 : u(rng);
      in[1][k] = silent ? 0.0 : u(rng);
      in[2][k] = round % 5 == 0 ? 0.0 : std::fabs(u(rng));
      in[3][k] = round % 5 == 0 ? 0.0 : std::fabs(u(rng));
      in[4][k] = ph(rng);
      in[5][k] = ph(rng);
    }
    std::vector<double> out[2][4];  // energy, unpredictability, magnitudes, phases
    for (int form = 0; form < 2; ++form) {
      out[form][0].assign(513, -1.0);
      out[form][1].assign(513, -1.0);
      out[form][2] = in[3];
      out[form][3] = in[5];
      mpga::Model2Lines l = {in[0].data(),        in[1].data(),        in[2].data(),        out[form][2].data(),
                             in[4].data(),        out[form][3].data(), out[form][0].data(), out[form][1].data(),
                             out[form][2].data(), out[form][3].data()};
      if (form == 0) mpga::model2_lines_plain(l);
      else mpga::model2_lines_avx2(l);
    }
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(0, std::memcmp(out[0][i].data(), out[1][i].data(), 513 * sizeof(double))) << "round " << round << " output " << i;
  }
}

}  // namespace

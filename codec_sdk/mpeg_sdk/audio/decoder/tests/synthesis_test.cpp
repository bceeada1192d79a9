// The fast synthesis filter against the standard's direct form, and the tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "win32/cpu_features.h"
#include "mpga_window.h"
#include "synthesis.h"
#include "tables.h"

namespace mpgadec {
namespace {

// Checks the decoder's fast synthesis paths against slower, plainer forms fed the same random
// input, and checks the constant tables against known sums and formulas. The fixed seeds make
// every run use the same numbers. Filter history lives in a 512-entry ring per channel, and the
// block tests step pos down by 32, wrapping with & 511, before each call. The tests that
// synthesize blocks call init_tables() first. Agreement with the reference filter is to within one
// step, while the vector forms must match the plain form exactly.
TEST(Dct32, MatchesTheDirectSum) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int trial = 0; trial < 50; trial++) {
    double in[32], out[32];
    for (double& v : in) v = u(rng);
    dct32(in, out);
    for (int m = 0; m < 32; m++) {
      double s = 0;
      for (int k = 0; k < 32; k++) s += in[k] * std::cos(m * (2 * k + 1) * M_PI / 64.0);
      EXPECT_NEAR(out[m], s, 1e-12);
    }
  }
}

// Random subband blocks (including full-scale ones that clip) through both forms.
TEST(Synthesis, MatchesTheStandardFilter) {
  // The two forms keep separate histories, so both must see every block in the same order; a
  // skipped block would put one of them out of step for many blocks after.
  init_tables();
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double ring[512] = {};
  double v[1024] = {};
  int32_t pos = 64;
  int exact = 0, total = 0;
  for (int block = 0; block < 400; block++) {
    double sb[32];
    // Blocks 49, 99 and so on up to 399 are loud enough to clip, and the blocks after them show
    // that saturated output does not disturb the history.
    const double scale = block % 50 == 49 ? 2.0 : 0.3;
    for (double& x : sb) x = u(rng) * scale;
    int16_t fast[32], ref[32];
    // From 64 the position runs 32, 0, then 480, since -32 & 511 is 480.
    pos = (pos - 32) & 511;
    synthesize(ring, pos, sb, fast, 1);
    synthesize_reference(v, sb, ref, 1);
    for (int j = 0; j < 32; j++) {
      ASSERT_LE(std::abs(fast[j] - ref[j]), 1) << "block " << block << " sample " << j;
      exact += fast[j] == ref[j];
      total++;
    }
  }
  // Of 400 * 32 = 12800 samples, more than 12672 must be identical; the rest may differ by one
  // through rounding.
  EXPECT_GT(exact, total * 99 / 100);
}

TEST(Synthesis, SilenceDecaysToExactZero) {
  init_tables();
  double ring[512] = {};
  int32_t pos = 64;
  double sb[32];
  for (int k = 0; k < 32; k++) sb[k] = 0.5 * ((k & 1) ? -1 : 1);
  int16_t out[32];
  pos = (pos - 32) & 511;
  synthesize(ring, pos, sb, out, 1);
  const double zero[32] = {};
  // Sixteen steps of 32 cover the 512 entries once, so by the last block nothing of the loud block
  // is left. Only that last block's output is checked.
  for (int b = 0; b < 16; b++) {
    pos = (pos - 32) & 511;
    synthesize(ring, pos, zero, out, 1);
  }
  for (int16_t s : out) EXPECT_EQ(s, 0);
}

TEST(Tables, AllocationTables) {
  struct Row {
    int table, sblimit, side_bits;  // side bits: sum of the allocation field widths
  };
  for (Row r : {Row{0, 27, 88}, Row{1, 30, 94}, Row{2, 8, 26}, Row{3, 12, 38}}) {
    const AllocTable& t = alloc_table(r.table);
    EXPECT_EQ(t.sblimit, r.sblimit);
    int bits = 0;
    for (int sb = 0; sb < t.sblimit; sb++) {
      bits += t.nbal[sb];
      // Allocation 0 means no samples and has no class, so the check starts at 1. With 4 bits it
      // covers 1 to 15, and classes must rise strictly so that a larger allocation is always a
      // finer quantiser.
      for (int a = 1; a < (1 << t.nbal[sb]); a++) {
        ASSERT_GE(t.qclass[sb][a], 1);
        ASSERT_LE(t.qclass[sb][a], 17);
        if (a > 1) {
          EXPECT_GT(t.qclass[sb][a], t.qclass[sb][a - 1]);
        }
      }
    }
    EXPECT_EQ(bits, r.side_bits);
  }
}

TEST(Tables, AllocationTableChoice) {
  struct Row {
    int per_channel, rate, table;
  };
  // From 56 to 80 kbps per channel the rows expect table 0 at any rate; from 96 up, only 48 kHz
  // stays on it. At 48 kbps and below the sampling rate decides between tables 2 and 3.
  for (Row r : {Row{64, 48000, 0}, Row{192, 48000, 0}, Row{56, 44100, 0}, Row{80, 32000, 0}, Row{96, 44100, 1},
                Row{192, 32000, 1}, Row{32, 48000, 2}, Row{48, 44100, 2}, Row{48, 32000, 3}, Row{16, 32000, 3}}) {
    EXPECT_EQ(choose_alloc_table(r.per_channel, r.rate), r.table) << r.per_channel << " kbps at " << r.rate;
  }
}

TEST(Tables, QuantisationClassesSpreadEvenly) {
  for (int i = 1; i < 18; i++) {
    const QuantClass& q = kQuantClass[i];
    const double half = static_cast<double>(1 << (q.code_bits - 1));
    // The lowest, middle and highest codes pin down both c and d. For 3 steps, codes 0, 1 and 2
    // must give -2/3, 0 and 2/3.
    for (int code : {0, q.steps / 2, q.steps - 1}) {
      const double v = q.c * (code / half - 1.0 + q.d);
      EXPECT_NEAR(v, (2.0 * code - (q.steps - 1)) / q.steps, 1e-12) << "class " << i;
    }
  }
}

TEST(Tables, WindowIsThePrototypeWithItsSymmetry) {
  const double* d = mpga_synthesis_window();
  EXPECT_EQ(d[0], 0.0);
  EXPECT_NEAR(d[256], 1.144989014, 1e-9);
  EXPECT_NEAR(d[64], 0.003250122, 1e-9);
  // Mirrored taps change sign except at multiples of 64, so d[511] is -d[1] but d[448] equals
  // d[64]. Tap 256 is its own mirror and is left out.
  for (int i = 1; i < 256; i++) EXPECT_EQ(d[512 - i], (i % 64 == 0) ? d[i] : -d[i]) << i;
}

// The window forms and the two-channel filter give the plain form's samples bit for bit, over
// rings of random transforms at every position (loud ones clip).
TEST(Synthesis, SimdFormsEqualThePlainForm) {
  init_tables();
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  double ring[512];
  for (double& v : ring) v = u(rng);
  for (int32_t pos = 0; pos < 512; pos += 32) {
    int16_t plain[32], simd[32];
    window_plain(ring, pos, plain, 1);
#if defined(__SSE2__)
    window_sse2(ring, pos, simd, 1);
    for (int j = 0; j < 32; j++) ASSERT_EQ(simd[j], plain[j]) << "sse2 " << pos << " " << j;
#endif
#if defined(ZANDU_MPGADEC_AVX2)
    if (zandu::cpu::processor_has_avx2()) {
      window_avx2(ring, pos, simd, 1);
      for (int j = 0; j < 32; j++) ASSERT_EQ(simd[j], plain[j]) << "avx2 " << pos << " " << j;
    }
#endif
  }
  double a[512] = {}, b[512] = {}, a2[512] = {}, b2[512] = {};
  int32_t pos = 0;
  for (int block = 0; block < 64; block++) {
    double sb0[32], sb1[32];
    for (int k = 0; k < 32; k++) {
      sb0[k] = u(rng) * (block % 7 == 6 ? 1.0 : 0.2);
      sb1[k] = u(rng) * 0.2;
    }
    pos = (pos - 32) & 511;
    int16_t pair[64], one[64];
    // Stride 2 interleaves the channels: left fills the even slots of the 64 and right the odd
    // ones, hence one + 1 below. Both channels share one pos because their rings advance together.
    synthesize_pair(a, b, pos, sb0, sb1, pair, 2);
    synthesize(a2, pos, sb0, one, 2);
    synthesize(b2, pos, sb1, one + 1, 2);
    for (int i = 0; i < 64; i++) ASSERT_EQ(pair[i], one[i]) << block << " " << i;
    // The rings are compared as well, since a tiny difference in history could be rounded away in
    // this block's samples and only show later.
    for (int i = 0; i < 512; i++) ASSERT_EQ(a[i], a2[i]);
    for (int i = 0; i < 512; i++) ASSERT_EQ(b[i], b2[i]);
  }
}

// The frame forms: two stereo or four mono blocks a register give the plain form's samples
// and rings bit for bit, over frames of 12 and 36 blocks (loud ones clip) at every ring
// position, and a block count the vector form does not take falls back to the plain form.
TEST(Synthesis, FrameFormsEqualThePlainForm) {
  init_tables();
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  for (int channels = 1; channels <= 2; channels++) {
    // Indexed by form (0 plain, 1 vector), then channel. Rings and positions carry over from frame
    // to frame, so each form continues from its own state.
    double r[2][2][512] = {};
    int32_t pos[2] = {96, 96};
    for (int frame = 0; frame < 40; frame++) {
      // Frame 7 is the only one with 10 blocks, which is not a multiple of four.
      const int blocks = frame % 3 == 2 ? 12 : frame == 7 ? 10 : 36;
      static double sb[2][36][32];
      for (int c = 0; c < 2; c++)
        for (int b = 0; b < blocks; b++)
          for (int k = 0; k < 32; k++) sb[c][b][k] = u(rng) * (frame % 5 == 4 ? 1.0 : 0.2);
      int16_t out[2][36 * 64];
      synthesize_frame_plain(r[0][0], r[0][1], &pos[0], sb[0], sb[1], blocks, channels, out[0]);
#if defined(ZANDU_MPGADEC_AVX2)
      if (zandu::cpu::processor_has_avx2())
        synthesize_frame_avx2(r[1][0], r[1][1], &pos[1], sb[0], sb[1], blocks, channels, out[1]);
      else
#endif
        synthesize_frame_plain(r[1][0], r[1][1], &pos[1], sb[0], sb[1], blocks, channels, out[1]);
      ASSERT_EQ(pos[0], pos[1]);
      // Only the samples written for this channel and block count are compared; the rest of out is
      // uninitialised.
      ASSERT_EQ(0, std::memcmp(out[0], out[1], sizeof(int16_t) * 32 * channels * blocks))
          << channels << " channels, frame " << frame;
      ASSERT_EQ(0, std::memcmp(r[0], r[1], sizeof r[0]));
    }
  }
}

}  // namespace
}  // namespace mpgadec

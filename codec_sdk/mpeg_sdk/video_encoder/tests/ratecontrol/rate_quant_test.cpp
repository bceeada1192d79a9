// Picture and macroblock quantisation: the scale tables, the quantiser law, the map over
// macroblock activity, constant-quantiser modes, the virtual-buffer ratios and the limits
// of the threaded path.
#include <gtest/gtest.h>

#include <random>

#include "rate_test_support.h"

using namespace rate_test;

TEST(Quantiser, NonLinearCodesCoverTheirRanges) {
  struct Row {
    int32_t code, low, high;
  };
  const Row rows[] = {{1, 1, 1},    {8, 8, 9},    {9, 10, 11},  {15, 22, 23}, {16, 24, 26},  {17, 27, 29},
                      {18, 30, 33}, {23, 50, 53}, {24, 54, 60}, {25, 61, 67}, {28, 84, 90},  {29, 91, 100},
                      {30, 101, 107}, {31, 108, 112}};
  for (const Row& r : rows)
    for (int32_t v = r.low; v <= r.high; ++v) EXPECT_EQ(rc_nonlinear_code(v), r.code) << "value " << v;
  // Every scale value maps back to its own code.
  for (int32_t c = 1; c <= 31; ++c) EXPECT_EQ(rc_nonlinear_code(rc_nonlinear_scale(c)), c);
}

TEST(Quantiser, ModelAndEffectiveQuantiser) {
  EXPECT_NEAR(rc_effective_quant(60), 16.37, 0.05);
  EXPECT_NEAR(rc_effective_quant(120), 52.4, 0.05);
  EXPECT_NEAR(rc_effective_quant(255), 124.2, 0.1);
  EXPECT_DOUBLE_EQ(rc_effective_quant(0), 1.0);
  // More bits give a smaller quantiser; the cap holds; a huge complexity stays finite.
  EXPECT_GT(rc_quant_model(100, 50, 512, 99), rc_quant_model(1000, 50, 512, 99));
  EXPECT_EQ(rc_quant_model(8, 5000, 512, 99), 512.0);
  EXPECT_EQ(rc_quant_model(0, 1e300, 65536, 2000), 65536.0);
  EXPECT_TRUE(std::isfinite(rc_quant_model(-5, 0, 512, 99)));
}

namespace {

struct QuantFixture {
  Harness h;
  explicit QuantFixture(int32_t bit_rate_mode = 1) : h(make(bit_rate_mode)) {}
  static mpeg_v_settings make(int32_t mode) {
    mpeg_v_settings s = small_settings(1, 1500000);
    s.bit_rate_mode = mode;
    s.mquant_value = 5;
    return s;
  }
  // A picture whose model quantiser is q for d = 1: find T by bisection on the law.
  void begin_with_quant(double q, int32_t type = 2, int32_t X = 60) {
    venc_rate_control& rc = h.rc;
    rc.picture.type = type;
    rc.picture.q_scale_type = 0;
    rc.model.X = X;
    rc.picture.sums[0] = 0;  // average activity 1
    double lo = 8 * rc.mbs, hi = 1e9;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      if (rc_quant_model(mid / rc.mbs, rc.model.X, 65536, rc.mbs) > q) lo = mid;
      else hi = mid;
    }
    rc.model.T = 0.5 * (lo + hi);
    rc_begin_picture(&rc);
  }
};

}  // namespace

TEST(Quantiser, AverageMacroblockTakesThePictureQuantiser) {
  QuantFixture f;
  f.h.rc.model.d[2] = 1.0;
  f.begin_with_quant(10.0);
  // Average activity: the macroblock measure u with u / 256 + 1 = avg_act = 1, i.e. u = 0.
  const rc_mb_activity flat_inter{8, 0, 0, 0, 0};
  EXPECT_EQ(rc_macroblock_quant(&f.h.rc, 0, flat_inter), 10);
}

TEST(Quantiser, BusyMacroblocksGetCoarserQuantisers) {
  QuantFixture f;
  f.begin_with_quant(20.0);
  int32_t prev = 0;
  for (uint32_t act : {0u, 1000u, 10000u, 100000u, 1000000u}) {
    f.h.rc.model.prev_threaded = 0;
    const int32_t q = rc_macroblock_quant_threaded(&f.h.rc, 0, rc_mb_activity{8, act, act, act, act});
    EXPECT_GE(q, prev) << "activity " << act;
    EXPECT_EQ(q % 2, 0);
    prev = q;
  }
  EXPECT_GT(prev, 20);
}

TEST(Quantiser, ConstantQuantiserWithMasking) {
  QuantFixture f(2);  // constant quantiser with activity masking
  ASSERT_EQ(f.h.rc.mode, VENC_RC_CQ);
  f.h.rc.picture.type = 1;
  f.h.rc.picture.sums[0] = 0;
  f.h.rc.model.T = 1;
  rc_begin_picture(&f.h.rc);
  ASSERT_DOUBLE_EQ(f.h.rc.model.avg_act, 1.0);
  // CQ = 5 (linear), s = 1: trunc(10 x 3 / 3) = 10.
  EXPECT_EQ(rc_macroblock_quant(&f.h.rc, 0, rc_mb_activity{1, 0, 0, 0, 0}), 10);
}

TEST(Quantiser, ThreadedPathFloorAndSliceMode) {
  QuantFixture f;
  f.begin_with_quant(1.0);
  const rc_mb_activity flat{8, 0, 0, 0, 0};
  for (int32_t slice_mode : {0, 1}) {
    f.h.rc.picture.mb_slice_mode = slice_mode;
    f.h.rc.model.prev_threaded = 0;
    const int32_t q = rc_macroblock_quant_threaded(&f.h.rc, 0, flat);
    if (slice_mode) EXPECT_LT(q, 4);
    else EXPECT_EQ(q, 4);
  }
  // The type's maximum quantiser limits every result.
  f.begin_with_quant(500.0, 2, 600);
  f.h.rc.picture.mb_slice_mode = 0;
  EXPECT_EQ(rc_macroblock_quant_threaded(&f.h.rc, 0, flat), 2 * f.h.params.max_quant[1]);
}

TEST(Quantiser, PictureWithoutTargetStaysFinite) {
  QuantFixture f;
  f.h.rc.picture.type = 1;
  f.h.rc.model.T = 0;
  rc_begin_picture(&f.h.rc);
  EXPECT_TRUE(std::isfinite(f.h.rc.model.K));
  const int32_t q = rc_macroblock_quant_threaded(&f.h.rc, 0, rc_mb_activity{1, 100, 100, 100, 100});
  EXPECT_GE(q, 4);
  EXPECT_LE(q, 62);
}

TEST(Quantiser, VirtualBufferRatiosStayOrderedAndBounded) {
  QuantFixture f;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> type(1, 3);
  std::uniform_real_distribution<double> bits(0, 4e6), target(0, 2e6);
  for (int i = 0; i < 2000; ++i) {
    venc_rate_control& rc = f.h.rc;
    rc.picture.type = type(rng);
    rc.picture.zero_motion = i % 17 == 0;
    rc.model.T = target(rng);
    rc.model.k = rc.picture.type == 1 ? 1.3 : 2.5;
    rc.vbv.S = static_cast<int64_t>(bits(rng));
    rc_end_of_picture(&rc);
    for (int t = 1; t <= 3; ++t) {
      EXPECT_GE(rc.model.d[t], 0.3);
      EXPECT_LE(rc.model.d[t], 3.0);
    }
    // After every picture d[I] <= d[P] <= d[B].
    const double* d = rc.model.d;
    EXPECT_LE(d[1], d[2]);
    EXPECT_LE(d[2], d[3]);
  }
  EXPECT_EQ(f.h.rc.stats[4].pictures, 2000);
}

// A ratio that rises takes the types above it along, so the correction takes effect; one that
// falls stops at the type below it.
TEST(Quantiser, RisingRatioTakesTheTypesAboveAlong) {
  struct Case {
    int32_t type;
    double value;
    double expected[3];
  };
  const Case cases[] = {
      {1, 1.5, {1.5, 1.5, 1.5}},  // I overspent: P and B follow it up
      {1, 0.8, {0.8, 1.0, 1.2}},  // I below the others: nothing else moves
      {2, 1.4, {0.9, 1.4, 1.4}},  // P past B: B follows
      {2, 0.5, {0.9, 0.9, 1.2}},  // P under I: stops at I
      {3, 0.7, {0.9, 1.0, 1.0}},  // B under P: stops at P
      {3, 2.0, {0.9, 1.0, 2.0}},
  };
  for (const Case& c : cases) {
    double d[4] = {0.0, c.type == 1 ? 1.0 : 0.9, 1.0, 1.2};
    rc_order_ratios(d, c.type, c.value);
    for (int t = 1; t <= 3; ++t) EXPECT_DOUBLE_EQ(d[t], c.expected[t - 1]) << "type " << c.type << " to " << c.value;
  }
}

TEST(Quantiser, AdaptiveQuantisationByBrightness) {
  QuantFixture f;
  f.begin_with_quant(20.0);
  auto quant = [&](uint8_t brightness) {
    f.h.rc.model.prev_threaded = 0;
    return rc_macroblock_quant_threaded(&f.h.rc, 0, rc_mb_activity{8, 0, 0, 0, 0, brightness, 0});
  };
  const int32_t without = quant(200);
  for (int8_t strength : {50, -50}) {
    const venc_adaptive_quant aq{AQ_BRIGHTNESS, strength, 100, 0};
    f.h.rc.aq = &aq;
    // Brighter than the picture mean: coarser for a positive strength, finer for a negative one.
    if (strength > 0) {
      EXPECT_GT(quant(200), quant(50));
    } else {
      EXPECT_LT(quant(200), quant(50));
    }
    f.h.rc.aq = nullptr;
  }
  EXPECT_EQ(quant(200), without);
}

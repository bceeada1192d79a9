// Look-ahead allocation and frame skipping: target shaping, the fixed frame size, the skip
// levels, divisions that must stay defined, and closed-loop streams at constant and
// average bit rate judged by the VBV checker.
#include <gtest/gtest.h>

#include "rate_test_support.h"

using namespace rate_test;

TEST(Lookahead, TargetShapingByFullness) {
  int32_t c = 1;  // clamped to U
  // 4,000,000 bits cut to U, then t' = 1,696,256: above 15B/16, not above 17B/16.
  EXPECT_EQ(rc_shape_target(1720320, 1600000, 1720320, 2, &c), 1100000);
  EXPECT_EQ(c, 2);
  c = 0;
  EXPECT_EQ(rc_shape_target(1000, 1600000, 1720320, 2, &c), 986);  // trunc(t (B + 4U) / 5U)
  EXPECT_EQ(c, 0);
  EXPECT_EQ(rc_shape_target(1000, -1, 1720320, 1, &c), 0);
  EXPECT_EQ(c, 3);
  c = 0;
  // I pictures: the largest step keeps 15B/16.
  EXPECT_EQ(rc_shape_target(100000000, 1600000, 1720320, 1, &c), (15 * 1600000) >> 4);
  EXPECT_EQ(c, 2);
  // No buffer limit at all: the divisions stay defined.
  c = 0;
  EXPECT_EQ(rc_shape_target(500, 0, 0, 2, &c), 0);
}

TEST(Lookahead, FixedFrameSizeTarget) {
  mpeg_v_settings s = small_settings(1, 40000000, 1, 1);
  s.feature_flags |= MPEG_V_FEATURE_FIXED_PICTURE_SIZE;
  Harness h(s);
  h.add_frame(0);
  rc_plan_choice c{};
  ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
  EXPECT_EQ(rc_picture_target(&h.rc, 0, 1600000), 1567655);
  // The buffer argument of the fixed mode: the frame size with whole bytes.
  EXPECT_EQ(rc_target_buffer_argument(&h.rc), 1600000);
}

TEST(Lookahead, NoBufferForcesTheLargestQuantiserAndSkipLevel) {
  struct Row {
    int32_t allowance;
    int32_t expect_allowance;
    bool abort;
  };
  for (const Row row : {Row{0, 4, false}, Row{-1, 4, true}, Row{-2, -2, false}}) {
    SCOPED_TRACE(row.allowance);
    mpeg_v_settings s = small_settings(1, 1500000);
    Harness h(s);
    h.add_frame(0);
    rc_plan_choice c{};
    ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
    h.rc.la.skip_allowance = row.allowance;
    h.rc.picture.q_scale_type = 0;
    const int32_t t = rc_picture_target(&h.rc, 0, -5);
    EXPECT_EQ(t, 8 * h.rc.mbs + h.rc.mbs / 2);  // the smallest target
    EXPECT_EQ(h.rc.la.skip_allowance, row.expect_allowance);
    EXPECT_EQ(h.rc.abort, row.abort ? 1 : 0);
    EXPECT_EQ(has_message(g_err, "Attention: Encoder needs to skip frame 0. Abort."), row.abort);
  }
}

TEST(Lookahead, SkipCountTakesOnlyPlannedPictures) {
  mpeg_v_settings s = small_settings(1, 1500000);
  Harness h(s);
  h.add_frame(0);
  rc_plan_choice c{};
  ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
  h.content->window_length = 1;  // a window of the picture alone
  h.rc.la.skip_allowance = 4;
  h.rc.nb_last = 6;
  const int32_t t = rc_picture_target(&h.rc, 0, h.rc.vbv.B);
  EXPECT_EQ(h.rc.la.skip_count, 7);
  EXPECT_GT(t, 0);
  EXPECT_LE(t, (14 * h.rc.vbv.B) >> 4);
}

TEST(Lookahead, DistributionWithEveryEntryOverTheLimit) {
  mpeg_v_settings s = small_settings(1, 1500000);
  Harness h(s);
  plan_entry e[3]{};
  plan_entry* W[3] = {&e[0], &e[1], &e[2]};
  for (plan_entry& x : e) {
    x.type = 1;
    x.complexity = 100;
    x.overhead = 2;
    x.state = PLAN_IN_USE;
  }
  rc_update_model_weights(&h.rc);
  const double w[3] = {1, 1, 1};
  // A budget smaller than the overhead, and a budget of zero.
  for (double budget : {0.0, 10.0, 1e12}) {
    const int32_t first = rc_distribute_window_bits(&h.rc, W, 3, budget, w);
    EXPECT_EQ(first, e[0].bits);
    for (const plan_entry& x : e) EXPECT_GE(x.bits, 0);
  }
  // Zero weights: no division by a zero sum.
  const double zero[3] = {0, 0, 0};
  rc_distribute_window_bits(&h.rc, W, 3, 1e6, zero);
  EXPECT_EQ(e[0].bits, 333333);
  // The whole target path with a buffer smaller than any allocation (every entry over U).
  h.add_frame(0);
  rc_plan_choice c{};
  ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
  h.rc.vbv.U = 1;
  const int32_t t = rc_picture_target(&h.rc, 0, 1);
  EXPECT_GE(t, 8 * h.rc.mbs);
}

TEST(Lookahead, AverageRateFollowsComplexity) {
  mpeg_v_settings s = small_settings(0, 1000000);
  Harness h(s);
  const double base = rc_abr_bit_rate(&h.rc, 100);
  EXPECT_DOUBLE_EQ(base, 1000000);  // first window: its own average
  EXPECT_GT(rc_abr_bit_rate(&h.rc, 1000), base);
  EXPECT_LE(rc_abr_bit_rate(&h.rc, 1e9), h.rc.max_bit_rate);
  EXPECT_GE(rc_abr_bit_rate(&h.rc, 0), h.rc.min_bit_rate);
}

// Closed loop: planning, targets, quantisers and the buffer model over a coder model.
CoderModel harder(double k, double mismatch = 1.0) {
  CoderModel m;
  m.intra *= k, m.uni *= k, m.bidir *= k, m.mismatch = mismatch;
  return m;
}

TEST(RateLoop, ConstantBitRateMeetsTheRateAndTheBuffer) {
  struct Row {
    const char* name;
    double rate;
    int32_t n, m;
    CoderModel model;
  };
  CoderModel stretch = harder(3);
  stretch.busy_from = 20, stretch.busy_to = 40, stretch.busy_factor = 2;
  const Row rows[] = {
      {"IBBP, easy content (stuffing)", 1000000, 12, 3, CoderModel{}},
      {"IBBP", 1000000, 12, 3, harder(6)},
      {"IP only", 800000, 15, 1, harder(6)},
      {"intra only", 3000000, 1, 1, harder(6)},
      {"law underestimates the bits", 1000000, 12, 3, harder(6, 1.3)},
      {"law overestimates the bits", 1000000, 12, 3, harder(12, 0.8)},
      {"busy stretch", 1200000, 12, 3, stretch},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mpeg_v_settings s = small_settings(1, row.rate, row.n, row.m);
    Harness h(s);
    SimResult r = simulate(h, 150, row.model);
    const VbvReport v = check_vbv(r.es);
    EXPECT_TRUE(v.clean()) << v.problems();
    EXPECT_FALSE(v.variable);
    // Constant rate: the stream differs from rate x duration by at most what the buffer
    // holds (it starts 75 % full and may end anywhere), plus 1 %.
    const double pictures = static_cast<double>(r.coded_types.size());
    const double tolerance = 0.01 * row.rate + static_cast<double>(h.rc.vbv.V) * h.rc.frame_rate / pictures;
    EXPECT_NEAR(r.bits_per_second, row.rate, tolerance);
    EXPECT_EQ(h.rc.vbv.underflows, 0);
    EXPECT_FALSE(has_message(g_err, "Attention"));
  }
}

TEST(RateLoop, AverageBitRateMeetsTheRateAndTheBuffer) {
  CoderModel stretch = harder(4);
  stretch.busy_from = 100, stretch.busy_to = 160, stretch.busy_factor = 1.5;
  for (const CoderModel& model : {harder(4), harder(6), stretch}) {
    mpeg_v_settings s = small_settings(0, 1000000, 12, 3);
    s.reaction_parameter = 10;
    Harness h(s);
    ASSERT_EQ(h.rc.mode, VENC_RC_VBR);
    SimResult r = simulate(h, 300, model);
    const VbvReport v = check_vbv(r.es);
    EXPECT_TRUE(v.variable);
    EXPECT_TRUE(v.clean()) << v.first_error;
    // Average rate over 12 s with a reaction of 10 pictures: within 6 % of the target.
    EXPECT_NEAR(r.bits_per_second, 1000000, 60000);
    EXPECT_LE(r.bits_per_second, s.max_bit_rate);
  }
}

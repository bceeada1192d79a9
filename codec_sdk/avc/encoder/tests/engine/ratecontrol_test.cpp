// Rate control on its own: constant QPs, the starting ranges, stuffing of a constant-rate
// buffer, the re-coding answers (buffer target, MinCR) and the buffer values in each unit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ratecontrol/ratecontrol.h"
#include "settings/engine_levels.h"

namespace avcenc {
namespace {

// Settings pass through in a fixed order: defaults, the test's change, normalisation, derivation,
// then the controller. The change has to land before normalisation, so a test that compares with
// f.p.config sees the adjusted values and not the literals it wrote.
struct RcFixture {
  avcenc_params p;
  rate_control rc;
  explicit RcFixture(const std::function<void(avcenc_config&, avcenc_picture_format&)>& change) {
    avcenc_params_new(&p);
    change(p.config, p.format);
    avcenc_config_normalise(&p.config, &p.format);
    avcenc_params_derive(&p);
    const int32_t row = avcenc_level_row(p.sps.level_idc);
    // The row comes from the derived level. A negative row hands the controller a null level
    // instead of indexing before the table.
    avcenc_rc_create(&rc, &p, row >= 0 ? &kEngineLevels[row] : nullptr);
  }
};

// Times count in half frames, so picture 3 starts at 6 and since_bp is 8, one frame past it. The
// 396 macroblocks are a CIF picture, 22 by 18. Flag 0x10 goes with an IDR; 0x8 is set on every
// picture here, while look_ahead_plan leaves it off its B picture.
avcenc_rc_picture picture(int type, int64_t index, bool idr = false) {
  avcenc_rc_picture r;
  r.type = type;
  r.flags = 0x1 | 0x8 | (idr ? 0x10u : 0u);
  r.start_time = 2 * index;
  r.decode_pos = 2 * index;
  r.removal_delay = 2 * index;
  r.since_bp = 2 * index + 2;
  r.costs[0] = r.costs[3] = 20000;
  r.macroblocks = 396;
  return r;
}

TEST(RateControl, ConstantQuantiser) {
  RcFixture f([](avcenc_config& c, avcenc_picture_format&) {
    c.RCMode = 0;
    c.QuantI = 20, c.QuantP = 24, c.QuantB = 30;
    c.CpbFullness = 55;
  });
  // The index is the picture type: I, P, B, reference B.
  const int want[4] = {20, 24, 30, 24};  // reference B at QuantP
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(avcenc_rc_picture_start(&f.rc, &(const avcenc_rc_picture&)picture(t, t)), want[t]);
    // Even 2^30 bits, far more than the buffer settings in these tests, ask for no second pass,
    // because constant quantisers have no bit target to defend.
    EXPECT_EQ(avcenc_rc_overflow(&f.rc, 1 << 30), 0);
    avcenc_rc_update(&f.rc, 100000, want[t]);
  }
  int32_t before, after;
  avcenc_rc_buffer_values(&f.rc, &before, &after);
  // Without a running buffer both values fall back to the configured fullness, read after
  // normalisation.
  EXPECT_EQ(before, f.p.config.CpbFullness);
  EXPECT_EQ(after, f.p.config.CpbFullness);
  EXPECT_EQ(avcenc_rc_stuffing_bytes(&f.rc), 0);
  // 45,000 ticks of the 90 kHz clock are half a second.
  EXPECT_EQ(avcenc_rc_removal_delay_90k(&f.rc, 0), 45000u);
}

TEST(RateControl, StartingRangeAt500kbitCif) {
  // The argument works out at about 50.5, which falls in row 3; 12.3457 and 400 check the first
  // row and row 6.
  EXPECT_EQ(avcenc_rc_range_row(2.0 * 10000 / 396), 3);
  EXPECT_EQ(avcenc_rc_range_row(12.3457), 0);
  EXPECT_EQ(avcenc_rc_range_row(400), 6);
  RcFixture f([](avcenc_config& c, avcenc_picture_format& fmt) {
    c.RCMode = 1;
    c.AvgBitrate = 500000;
    fmt.Width = 352, fmt.Height = 288;
  });
  // Row 3: QP 9..45, starting at 22 (an I picture's qscale converted by the P rule).
  EXPECT_NEAR(f.rc.min_q[1], avcenc_rc_qscale(1, 9), 1e-12);
  // The limits are stored as qscales per picture type, not as QPs, so the expected QP goes through
  // avcenc_rc_qscale with the same type, 1 for P.
  EXPECT_NEAR(f.rc.max_q[1], avcenc_rc_qscale(1, 45), 1e-12);
  const int32_t qp = avcenc_rc_picture_start(&f.rc, &(const avcenc_rc_picture&)picture(1, 0));
  EXPECT_EQ(qp, 22);
  EXPECT_NEAR(avcenc_rc_qp(avcenc_rc_qscale(0, 22)), 22 - 6 * std::log2(0.65 / 0.47), 1e-9);
}

// A constant rate of 500 kbit/s with a buffer of as many bits.
void cbr_500k(avcenc_config& c, avcenc_picture_format&) {
  c.RCMode = 2;
  c.AvgBitrate = c.HssRate = 500000;
  // At this rate the buffer holds one second of arriving bits, or 25 pictures of 20,000 bits.
  c.CpbSize = 500000;
}

TEST(RateControl, ConstantRateStuffsSmallPictures) {
  RcFixture f(cbr_500k);
  ASSERT_TRUE(f.rc.cpb.enabled);
  ASSERT_TRUE(f.rc.cpb.cbr);
  int stuffed = 0;
  for (int i = 0; i < 12; ++i) {
    avcenc_rc_picture p = picture(i == 0 ? 0 : 1, i, i == 0);
    avcenc_rc_picture_start(&f.rc, &p);
    // Each picture takes 800 bits while about 20,000 arrive, so the fullness rises by some 19,200
    // a time, up to 230,400 over the twelve pictures. Stuffing has to begin within that span.
    avcenc_rc_update(&f.rc, 800, 30);
    // The model counts stuffing in bits and avcenc_rc_stuffing_bytes reports bytes, so a non-zero
    // amount must be whole bytes and at least ten of them.
    const int64_t s = f.rc.cpb.stuffing;
    if (s > 0) {
      ++stuffed;
      EXPECT_GE(s, 80);
      EXPECT_EQ(s % 8, 0);
      EXPECT_EQ(avcenc_rc_stuffing_bytes(&f.rc), s / 8);
    }
  }
  // The checks above run only on stuffed pictures; without this one the test would pass with none.
  EXPECT_GT(stuffed, 0);
}

TEST(RateControl, OverflowAnswersTheMissingBits) {
  RcFixture f([](avcenc_config& c, avcenc_picture_format&) {
    c.RCMode = 1;
    c.AvgBitrate = c.HssRate = 500000;
    c.CpbSize = 500000;
    c.Profile = 100;  // no MinCR
  });
  avcenc_rc_picture p = picture(0, 0, true);
  avcenc_rc_picture_start(&f.rc, &p);
  const cpb_model& m = f.rc.cpb;
  const double capacity = std::ceil((m.t_r - 0) * m.bit_rate);  // arrival by the first removal
  // A picture that leaves the fullness below the target + 160 bits: the excess is answered.
  const int64_t fits = static_cast<int64_t>(capacity - m.target_fullness - 200);
  // Leaving 200 bits above the target clears the 160-bit margin, while leaving exactly the target
  // does not. With a capacity of 250,000 and a target of 50,000, a picture of 199,800 bits passes
  // and one of 200,000 is answered with a positive excess.
  EXPECT_EQ(avcenc_rc_overflow(&f.rc, fits), 0);
  const int64_t big = static_cast<int64_t>(capacity - m.target_fullness);
  EXPECT_GT(avcenc_rc_overflow(&f.rc, big), 0);
}

TEST(RateControl, MinCompressionRatioAsksForAnotherPass) {
  RcFixture f([](avcenc_config& c, avcenc_picture_format& fmt) {
    c.RCMode = 1;
    c.Profile = 77;
    c.Level = 30;  // MinCR 2
    // The rate and buffer are far above the 608,256 bits tested below, so the compression ratio is
    // the limit that answers and not the buffer target.
    c.AvgBitrate = c.HssRate = 8000000;
    c.CpbSize = 10000000;
    fmt.Width = 352, fmt.Height = 288;
  });
  ASSERT_EQ(f.rc.cpb.min_cr, 2);
  avcenc_rc_picture p = picture(0, 0, true);
  avcenc_rc_picture_start(&f.rc, &p);
  // A raw 4:2:0 macroblock has 384 samples of 8 bits, 3072 bits; a ratio of 2 allows 1536. The
  // limit itself passes, and the answer beyond it is the exact excess in bits.
  EXPECT_EQ(avcenc_rc_overflow(&f.rc, 396 * 1536), 0);
  EXPECT_EQ(avcenc_rc_overflow(&f.rc, 396 * 1536 + 100), 100);
}

TEST(RateControl, BufferValuesInEachUnit) {
  for (int units : {0, 1, 2}) {
    RcFixture f([&](avcenc_config& c, avcenc_picture_format&) {
      c.RCMode = 1;
      c.AvgBitrate = c.HssRate = 500000;
      c.CpbSize = 1000000;
      c.CpbFullnessUnits = units;
      // All three settings describe the same half-full buffer: 50 percent of 1,000,000 bits,
      // 500,000 bits, or 90,000 ticks, which is one second at 500 kbit/s.
      c.CpbFullness = units == 0 ? 50 : units == 1 ? 500000 : 90000;
      c.CpbFullnessTarget = 0;
    });
    avcenc_rc_picture p = picture(0, 0, true);
    avcenc_rc_picture_start(&f.rc, &p);
    avcenc_rc_update(&f.rc, 100000, 25);
    int32_t before, after;
    avcenc_rc_buffer_values(&f.rc, &before, &after);
    const cpb_model& m = f.rc.cpb;
    if (units == 0) {
      // The model keeps before and after in seconds, so the bit rate turns them into bits. The
      // value before removal rounds up and the one after rounds down; the percentage before is
      // also capped at 100.
      EXPECT_EQ(before, std::min(100, static_cast<int32_t>(std::ceil(m.bit_rate * m.before * 100 / m.size))));
      EXPECT_EQ(after, static_cast<int32_t>(std::floor(m.bit_rate * m.after * 100 / m.size)));
    } else if (units == 1) {
      EXPECT_EQ(before, static_cast<int32_t>(std::ceil(m.bit_rate * m.before)));
      EXPECT_EQ(after, static_cast<int32_t>(std::floor(m.bit_rate * m.after)));
    } else {
      EXPECT_EQ(before, static_cast<int32_t>(std::ceil(m.before * 90000)));
      EXPECT_EQ(after, static_cast<int32_t>(std::floor(m.after * 90000)));
    }
    // 100,000 bits are 10 percent of the buffer or 18,000 ticks, far more than the rounding can
    // hide.
    EXPECT_GT(before, after) << units;  // the picture's bits left the buffer
  }
}

}  // namespace
}  // namespace avcenc

namespace avcenc {
namespace {

// A second-pass plan of n frames at 25 frames/s, each predicted at `bits` (the first an IDR
// I picture, then P pictures, one B where `b_at` says).
pass_plan look_ahead_plan(int n, double bits, int b_at = -1) {
  pass_plan plan;
  for (int i = 0; i < n; ++i) {
    pass_plan_entry e{};
    e.r.type = i == 0 ? 0 : i == b_at ? 2 : 1;
    e.r.flags = 0x1 | (i == b_at ? 0 : 0x8) | (i == 0 ? 0x10 : 0);
    e.r.qp = 30;
    e.r.duration = 2;
    e.r.start_time = 2 * i;
    e.r.removal_delay = 2 * i;
    e.r.since_bp = 2 * i + 2;
    // The prediction is split 80, 15 and 5 percent: 20,000 bits become 16,000 residual, 3000
    // header and 1000 other.
    e.r.residual_bits = static_cast<int32_t>(bits * 0.8);
    e.r.header_bits = static_cast<int32_t>(bits * 0.15);
    e.r.other_bits = static_cast<int32_t>(bits * 0.05);
    // The plan starts at the first pass's own qscale. It must be set before the prediction below,
    // which is computed from it.
    e.q1 = e.planned = avcenc_rc_qscale(e.r.type, 30);
    e.predicted = avcenc_pass_bits(e.r, e.planned);
    plan.entries.push_back(e);
  }
  return plan;
}

TEST(RateControl, SecondPassLookAheadMovesTheQscaleTowardsTheBuffer) {
  RcFixture cbr(cbr_500k);
  ASSERT_TRUE(cbr.rc.cpb.enabled);
  struct Row {
    const char* name;
    double bits;  // predicted per picture; the rate gives 20,000
    int direction;
  };
  // A variable-rate buffer never stuffs: pictures below the rate keep their plan.
  RcFixture vbr_hrd([](avcenc_config& c, avcenc_picture_format&) {
    c.RCMode = 1;
    c.AvgBitrate = 500000;
    c.HssRate = 1000000;
    c.CpbSize = 1000000;
  });
  ASSERT_TRUE(vbr_hrd.rc.cpb.enabled);
  ASSERT_FALSE(vbr_hrd.rc.cpb.cbr);
  for (const Row& row : {Row{"underflow: coarser", 90000, 1}, Row{"stuffing: finer", 900, -1}, Row{"below the rate: kept", 15000, 0}}) {
    const rate_control& rc = row.direction == 0 ? vbr_hrd.rc : cbr.rc;
    // The call below writes into the plan, so every row needs a fresh one. Forty pictures are
    // enough for either limit: at 90,000 bits a full 500,000-bit buffer loses 70,000 a picture and
    // empties within eight, and at 900 bits an empty one gains 19,100 and fills within 27.
    pass_plan plan = look_ahead_plan(40, row.bits);
    const double before = plan.entries[1].planned;
    const double bits = avcenc_pass2_vbv_adjust(&rc, rc.cpb, before, &plan, 1);
    const double after = plan.entries[1].planned;
    if (row.direction > 0) { EXPECT_GT(after, before) << row.name; }
    if (row.direction < 0) { EXPECT_LT(after, before) << row.name; }
    if (row.direction == 0) { EXPECT_DOUBLE_EQ(after, before) << row.name; }
    EXPECT_GE(bits, plan.entries[1].predicted) << row.name;  // its own stuffing on top
    // The prediction must follow the changed qscale, or later steps would budget with the old
    // size.
    EXPECT_NEAR(plan.entries[1].predicted, avcenc_pass_bits(plan.entries[1].r, after), 1e-6) << row.name;
    EXPECT_GE(after, rc.min_q[1]) << row.name;
    EXPECT_LE(after, rc.max_q[1]) << row.name;
  }
  // A B picture takes at least the qscale its P neighbour implies, buffer or not.
  pass_plan plan = look_ahead_plan(10, 20000, 3);
  // Starting from the lowest B qscale makes the neighbour rule the one that has to raise it.
  plan.entries[3].planned = cbr.rc.min_q[2];
  const double p_qscale = avcenc_rc_qscale(1, 40);
  // These two guards keep the expected value inside the B range; a clamp would otherwise replace
  // the ratio being tested. The factor 0.85 / 0.65 is about 1.31.
  ASSERT_GT(p_qscale * 0.85 / 0.65, cbr.rc.min_q[2]);
  ASSERT_LT(p_qscale * 0.85 / 0.65, cbr.rc.max_q[2]);
  avcenc_pass2_vbv_adjust(&cbr.rc, cbr.rc.cpb, p_qscale, &plan, 3);
  EXPECT_NEAR(plan.entries[3].planned, p_qscale * 0.85 / 0.65, 1e-9);
  // Without a buffer model I and P pictures keep their plan.
  RcFixture vbr([](avcenc_config& c, avcenc_picture_format&) {
    c.RCMode = 1;
    c.AvgBitrate = 500000;
    // With both HRD kinds off no buffer model is enabled. The 90,000-bit plan that had to move
    // under constant rate then stays put, and the returned bits are the bare prediction.
    c.UseNalHRD = c.UseVclHRD = 0;
  });
  ASSERT_FALSE(vbr.rc.cpb.enabled);
  pass_plan kept = look_ahead_plan(40, 90000);
  const double q = kept.entries[1].planned;
  EXPECT_DOUBLE_EQ(avcenc_pass2_vbv_adjust(&vbr.rc, vbr.rc.cpb, q, &kept, 1), kept.entries[1].predicted);
  EXPECT_DOUBLE_EQ(kept.entries[1].planned, q);
}

}  // namespace
}  // namespace avcenc

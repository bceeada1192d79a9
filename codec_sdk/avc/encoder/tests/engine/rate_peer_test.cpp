// Variable and constant bit rates through the engine: every stream passes the independent
// buffer check (Annex C) from its own SEI, and its rate stays near AvgBitrate.
#include <gtest/gtest.h>

#include <algorithm>

#include "cpb_checker.h"
#include "engine_fixture.h"

namespace avcenc::enginetest {
namespace {

struct RateCase {
  int mode;  // 1 VBR, 2 CBR
  int rate;
  int cpb;
  int b;
};

class RateControl : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateControl, StreamsPassTheBufferCheckNearTheirRate) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const RateCase& rc = GetParam();
  avcenc_config c = base_config();
  c.RCMode = rc.mode;
  c.AvgBitrate = rc.rate;
  c.HssRate = rc.mode == 2 ? rc.rate : 2 * rc.rate;
  c.CpbSize = rc.cpb;
  c.BFramesCount = rc.b;
  c.MaxIntraPeriod = 15;
  const EngineRun run = encode(c, moving_frames(30));
  ASSERT_EQ(run.open_result, 0);
  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "rate.264", run.sink.stream);
  ASSERT_TRUE(zandu_test::decodes_cleanly(file));
  const CpbStream s = cpb_stream(zandu_test::trace_headers(file), unit_sizes(run.sink));
  ASSERT_EQ(s.units.size(), 30u);
  const CpbReport r = cpb_check(s);
  EXPECT_EQ(r.error, "") << "mode " << rc.mode << " rate " << rc.rate << " cpb " << rc.cpb;
  // The rate over the stream's own duration (30 frames at 25 per second).
  const double rate = r.bits / (30 / 25.0);
  EXPECT_NEAR(rate, rc.rate, 0.15 * rc.rate) << "mode " << rc.mode << " rate " << rc.rate << " cpb " << rc.cpb;
  std::printf("mode %d rate %d cpb %d: %.0f bit/s\n", rc.mode, rc.rate, rc.cpb, rate);
}

INSTANTIATE_TEST_SUITE_P(Modes, RateControl,
                         ::testing::Values(RateCase{1, 100000, 200000, 1}, RateCase{1, 150000, 600000, 0},
                                           RateCase{2, 200000, 300000, 1}, RateCase{2, 400000, 1000000, 0}));

}  // namespace
}  // namespace avcenc::enginetest

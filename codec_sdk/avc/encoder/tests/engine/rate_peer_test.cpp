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

// A one-pass run of three seconds lands within 5 % of its rate, VBR and CBR alike, with a buffer
// of four seconds that starts 90 % full (the presets' start, which lets a short CBR run spend
// most of a buffer above its rate), over noisy moving pictures, whose first pictures cost many
// times their share at the range table's starting qscale; the stream still passes the buffer
// check.
TEST(RateControlLanding, ThreeSecondsLandWithinFivePercent) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const int frames = 75;
  const auto raw = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=224x192:rate=25", "-vf",
                                       "crop=176:144:'8+12*sin(t*3)':'24-8*cos(t*2)',noise=alls=10:allf=t+u", "-frames:v",
                                       std::to_string(frames), "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  ASSERT_TRUE(raw.ok());
  const size_t each = 176 * 144 * 3 / 2;
  ASSERT_EQ(raw.out.size(), frames * each);
  Frames source{176, 144, {}};
  for (int t = 0; t < frames; ++t)
    source.yuv.emplace_back(raw.out.begin() + static_cast<std::ptrdiff_t>(t * each),
                            raw.out.begin() + static_cast<std::ptrdiff_t>((t + 1) * each));
  struct Row { int mode, b; };
  for (const Row row : {Row{1, 0}, Row{1, 2}, Row{2, 0}, Row{2, 2}}) {
    SCOPED_TRACE(testing::Message() << (row.mode == 1 ? "VBR" : "CBR") << ", " << row.b << " B pictures");
    avcenc_config c = base_config();
    c.RCMode = row.mode;
    c.AvgBitrate = 400000;
    c.HssRate = row.mode == 2 ? c.AvgBitrate : 2 * c.AvgBitrate;
    c.CpbSize = 4 * c.HssRate;
    c.CpbFullness = 90;
    c.CpbFullnessUnits = 0;
    c.BFramesCount = row.b;
    c.MaxIntraPeriod = 33;
    const EngineRun run = encode(c, source);
    ASSERT_EQ(run.open_result, 0);
    zandu_test::TempDir dir;
    const std::string file = write_stream(dir, "landing.264", run.sink.stream);
    const CpbStream s = cpb_stream(zandu_test::trace_headers(file), unit_sizes(run.sink));
    ASSERT_EQ(s.units.size(), static_cast<size_t>(frames));
    const CpbReport r = cpb_check(s);
    EXPECT_EQ(r.error, "");
    const double rate = r.bits / (frames / 25.0);
    EXPECT_NEAR(rate, c.AvgBitrate, 0.05 * c.AvgBitrate);
    std::printf("mode %d, %d B: %.0f bit/s\n", row.mode, row.b, rate);
  }
}

}  // namespace
}  // namespace avcenc::enginetest

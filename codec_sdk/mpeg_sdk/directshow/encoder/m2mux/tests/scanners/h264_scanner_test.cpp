// The H.264 scanner over x264's streams (B frames, with and without access unit delimiters,
// MBAFF) in both timing modes: units where ffprobe puts its packets, kinds its picture types,
// display order from the picture order (estimated, or rebuilt per group); the stream values
// from the parameter sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "ScannerH264.h"
#include "probed_video.h"
#include "scanner_pin.h"
#include "zandu_test/peers.h"

namespace {

using m2mux::CScannerH264;
using m2mux::PacketEntry;
using m2mux_test::StandInPin;
namespace zt = zandu_test;

using Probed = m2mux_test::ProbedVideo;

Probed Make(const std::vector<std::string>& codecArgs) {
  std::vector<std::string> args = {"-c:v", "libx264"};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  return m2mux_test::MakeVideo("a.h264", args);
}

TEST(ScannerH264, UnitsEqualFfprobePacketsAndTimesFollowDisplayOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"B frames", {"-bf", "2", "-g", "12", "-x264-params", "b-pyramid=none"}},
      {"delimiters", {"-bf", "2", "-g", "12", "-x264-params", "aud=1:b-pyramid=none"}},
      {"MBAFF", {"-bf", "2", "-g", "12", "-flags", "+ildct", "-x264-params", "b-pyramid=none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Probed p = Make(c.args);
    if (p.packets.empty()) GTEST_SKIP() << "ffmpeg has no libx264";
    for (uint32_t seed : {1u, 2u}) {
      // The second feed in Reconstruction Mode: the same units, groups timed from the offset.
      SCOPED_TRACE(seed);
      StandInPin pin(true);
      pin.timingMode = seed == 2 ? 1 : 0;
      CScannerH264 s(pin);
      pin.Start();
      std::mt19937 rng(seed);
      for (size_t at = 0; at < p.bytes.size();) {
        const size_t n = std::min<size_t>(p.bytes.size() - at, 1 + rng() % 2500);
        pin.Feed(p.bytes.data() + at, n);
        at += n;
        pin.Scan(s);
      }
      pin.End(s);
      m2mux_test::ExpectProbedUnits(pin, p);
      EXPECT_EQ(pin.frameDuration, 400000);
      std::vector<PacketEntry> shown = pin.units;
      std::stable_sort(shown.begin(), shown.end(), [](const PacketEntry& a, const PacketEntry& b) { return a.pts < b.pts; });
      for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(pin.Offset(shown[i]), p.displayOrder[i]) << i;
      for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i].pts - shown[i - 1].pts, 400000) << i;
      if (pin.timingMode == 1) {
        EXPECT_EQ(shown[0].pts, s.TimeOffset());
        int64_t anchor = -1;
        for (const PacketEntry& u : pin.units) {
          if (u.kind == 2) {
            EXPECT_EQ(u.dts, u.pts);
            continue;
          }
          EXPECT_EQ(u.dts, anchor < 0 ? u.pts - 800000 : anchor);
          anchor = u.pts;
        }
      }
    }
  }
}

TEST(ScannerH264, LevelAndProfileLimits) {
  uint32_t br, cpb;
  CScannerH264::LevelLimits(40, false, br, cpb);
  EXPECT_EQ(uint64_t(cpb) * CScannerH264::ProfileFactor(77) / 8, 3750000u);
  EXPECT_EQ(uint64_t(br) * CScannerH264::ProfileFactor(77) / 8, 3000000u);
  CScannerH264::LevelLimits(11, true, br, cpb);  // level 1b
  EXPECT_EQ(br, 128u);
  EXPECT_EQ(cpb, 350u);
  CScannerH264::LevelLimits(11, false, br, cpb);
  EXPECT_EQ(br, 192u);
  CScannerH264::LevelLimits(60, false, br, cpb);
  EXPECT_EQ(br, 0u);
  EXPECT_EQ(CScannerH264::ProfileFactor(100), 1500u);
  EXPECT_EQ(CScannerH264::ProfileFactor(122), 4800u);
  EXPECT_EQ(CScannerH264::ProfileFactor(44), 0u);
}

TEST(ScannerH264, HrdRateFromX264) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Probed p = Make({"-bf", "2", "-b:v", "300k", "-maxrate", "300k", "-bufsize", "600k", "-x264-params", "nal-hrd=vbr"});
  if (p.packets.empty()) GTEST_SKIP() << "ffmpeg has no libx264";
  StandInPin pin(true);
  CScannerH264 s(pin);
  pin.Start();
  pin.Feed(p.bytes.data(), p.bytes.size());
  pin.End(s);
  EXPECT_EQ(pin.units.size(), p.packets.size());
  // x264 writes the HRD rate in units its scale allows: within 1 % of the asked rate.
  EXPECT_NEAR(pin.announced, 300000, 3000);
  EXPECT_EQ(pin.leak, double(pin.announced) * 20.0);
  EXPECT_GT(pin.ebSize, 0);
}

}  // namespace

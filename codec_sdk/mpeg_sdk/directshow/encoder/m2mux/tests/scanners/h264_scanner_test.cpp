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
#include "spl_test/bits.h"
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

// A Main-profile sequence parameter set at level 4.0 (176x144, order LSB of 8 bits), with or
// without VUI timing (25 frames/s) and NAL HRD parameters of bit_rate_value_minus1 15624.
std::vector<uint8_t> HandMadeSps(bool vui) {
  spl_video_test::Bits b;
  b.bytes({0, 0, 0, 1, 0x67, 77, 0, 40}).ue(0).ue(0).ue(0).ue(4).ue(1).u(1, 0).ue(10).ue(8).u(1, 1).u(1, 1).u(1, 0);
  b.u(1, vui ? 1 : 0);
  if (vui) {
    b.u(1, 0).u(1, 0).u(1, 0).u(1, 0);           // aspect, overscan, signal type, chroma location
    b.u(1, 1).u(32, 1).u(32, 50).u(1, 1);        // timing: 50 ticks a second, fixed rate
    b.u(1, 1).ue(0).u(4, 0).u(4, 0).ue(15624).ue(299999).u(1, 0).u(5, 23).u(5, 23).u(5, 23).u(5, 24);
    b.u(1, 0).u(1, 1).u(1, 0).u(1, 0);           // no VCL HRD, low delay, no pic_struct, no restriction
  }
  b.trailing();
  return b.nal(5);
}

TEST(ScannerH264, StreamValuesOfHandMadeParameterSets) {
  for (bool vui : {false, true}) {
    SCOPED_TRACE(vui);
    const auto sps = HandMadeSps(vui);
    StandInPin pin(true);
    pin.frameDuration = 0;
    CScannerH264 s(pin);
    pin.Start();
    pin.Feed(sps.data(), sps.size());
    pin.End(s);
    EXPECT_EQ(pin.frameDuration, 400000);
    if (vui) {
      EXPECT_EQ(pin.announced, 1000000);  // 2^6 x 15,625
      EXPECT_EQ(pin.leak, 20000000.0);
      EXPECT_EQ(pin.ebSize, 600000);      // 2^1 x 300,000
    } else {
      EXPECT_EQ(pin.ebSize, 3750000);     // 25,000 x 1,200 / 8
      EXPECT_EQ(pin.leak, 3000000.0);     // 20,000 x 1,200 / 8
    }
  }
}

// The order estimate across the wrap of the order LSB (half of 256): 127 to 1 steps two frames
// forward, 9 to 3 six frames back; no usable relation steps one frame.
TEST(ScannerH264, OrderEstimateAcrossTheWrap) {
  struct Probe : CScannerH264 {
    using CScannerH264::CScannerH264;
    int64_t From(int32_t previous, int32_t current) {
      previousOrder = previous;
      currentOrder = current;
      lastPts = 10000000;
      timeOffset = 2130000;
      int64_t t = 0;
      EXPECT_EQ(EstimateTime(t), 0);
      return t + timeOffset - lastPts;
    }
  };
  StandInPin pin(true);
  Probe s(pin);
  EXPECT_EQ(s.From(127, 1), 2 * 400000);
  EXPECT_EQ(s.From(9, 3), -6 * 400000);
  EXPECT_EQ(s.From(3, 5), 2 * 400000);
  EXPECT_EQ(s.From(60, 20), 400000);
}

// The stream with every slice's slice_type written without the "all slices alike" offset of 5
// (0 P, 1 B, 2 I): the rest of each slice header moved along by bits (nothing decodes it here).
std::vector<uint8_t> WithPlainSliceTypes(const std::vector<uint8_t>& es) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) starts.push_back(i + 3);
  std::vector<uint8_t> out(es.begin(), es.begin() + long(starts.empty() ? es.size() : starts[0]));
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : es.size();
    while (k + 1 < starts.size() && end > starts[k] && es[end - 1] == 0) --end;  // a 4-byte start code's zero
    const uint8_t header = es[starts[k]];
    const int type = header & 0x1F;
    if (type != 1 && type != 5) {
      out.insert(out.end(), es.begin() + long(starts[k]), es.begin() + long(end));
    } else {
      std::vector<uint8_t> rbsp;
      for (size_t i = starts[k] + 1, zeros = 0; i < end; ++i) {
        if (zeros >= 2 && es[i] == 3) {
          zeros = 0;
          continue;
        }
        rbsp.push_back(es[i]);
        zeros = es[i] == 0 ? zeros + 1 : 0;
      }
      size_t pos = 0;
      auto bit = [&]() { return pos < rbsp.size() * 8 ? (rbsp[pos / 8] >> (7 - pos % 8)) & 1 : 0; };
      auto ue = [&]() {
        int z = 0;
        while (!bit() && z < 32) ++z, ++pos;
        uint64_t v = 0;
        for (int i = 0; i <= z; ++i, ++pos) v = v << 1 | uint64_t(bit());
        return uint32_t(v - 1);
      };
      const uint32_t firstMb = ue(), sliceType = ue();
      spl_video_test::Bits b;
      b.bytes({header}).ue(firstMb).ue(sliceType >= 5 ? sliceType - 5 : sliceType);
      for (; pos < rbsp.size() * 8; ++pos) b.u(1, uint64_t(bit()));
      std::vector<uint8_t> nal = b.nal(1);
      while (nal.size() > 1 && nal.back() == 0) nal.pop_back();
      out.insert(out.end(), nal.begin(), nal.end());
    }
    if (k + 1 < starts.size()) out.insert(out.end(), {0, 0, 1});
  }
  return out;
}

// Reconstruction Mode takes P, B and I pictures by the slice type whether or not the stream
// marks its slices alike (types 5 to 7 or 0 to 2): the same kinds and times.
TEST(ScannerH264, ReconstructionKindsOfPlainSliceTypes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Probed p = Make({"-bf", "2", "-g", "12", "-x264-params", "b-pyramid=none"});
  if (p.packets.empty()) GTEST_SKIP() << "ffmpeg has no libx264";
  const std::vector<uint8_t> plain = WithPlainSliceTypes(p.bytes);
  std::vector<std::vector<PacketEntry>> runs;
  for (const auto* bytes : {&p.bytes, &plain}) {
    StandInPin pin(true);
    pin.timingMode = 1;
    CScannerH264 s(pin);
    pin.Start();
    pin.Feed(bytes->data(), bytes->size());
    pin.End(s);
    runs.push_back(pin.units);
  }
  ASSERT_EQ(runs[0].size(), p.packets.size());
  ASSERT_EQ(runs[1].size(), runs[0].size());
  for (size_t i = 0; i < runs[0].size(); ++i) {
    EXPECT_EQ(runs[1][i].kind, runs[0][i].kind) << i;
    EXPECT_EQ(runs[1][i].pts, runs[0][i].pts) << i;
    EXPECT_EQ(runs[1][i].dts, runs[0][i].dts) << i;
  }
}

}  // namespace

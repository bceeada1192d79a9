// The VC-1 scanner over hand-made Advanced-profile streams: units where ffprobe puts its
// packets (the sequence layer and entry point joined to the picture behind them), every unit
// of kind 0 with dts = pts, the registration descriptor, the level's limits and HRD values.
#include <gtest/gtest.h>

#include <random>

#include "ScannerFactory.h"
#include "ScannerVC1.h"
#include "scanner_pin.h"
#include "vc1_fixture.h"
#include "zandu_test/peers.h"

namespace {

using m2mux::CScannerVC1;
using m2mux::PacketEntry;
using m2mux_test::StandInPin;
namespace zt = zandu_test;

void FeedRandom(StandInPin& pin, m2mux::CScannerBase& s, const std::vector<uint8_t>& bytes, uint32_t seed) {
  pin.Start();
  std::mt19937 rng(seed);
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(bytes.size() - at, 1 + rng() % 900);
    pin.Feed(bytes.data() + at, n);
    at += n;
    pin.Scan(s);
  }
  pin.End(s);
}

TEST(ScannerVC1, UnitsEqualFfprobePacketsWithTimesOneFrameApart) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const auto s = m2mux_test::MakeVc1("IPBBPBBIPBBPBB");
  zt::TempDir dir;
  const std::string file = dir.file("a.vc1");
  ASSERT_TRUE(zt::write_file(file, s.bytes));
  const auto packets = zt::probe_packets(file, "v:0", {"-f", "vc1"});
  ASSERT_EQ(packets.size(), s.unitStarts.size());
  for (size_t k = 0; k < packets.size(); ++k) EXPECT_EQ(std::stoul(packets[k].at("pos")), s.unitStarts[k]) << k;
  for (uint32_t seed : {1u, 2u, 3u}) {
    StandInPin pin(true);
    auto scanner = m2mux::CreateScanner(17, pin);
    ASSERT_TRUE(scanner);
    pin.timingMode = seed == 3 ? 1 : 0;  // no group model for VC-1: both modes cut alike
    FeedRandom(pin, *scanner, s.bytes, seed);
    ASSERT_EQ(pin.units.size(), packets.size());
    for (size_t k = 0; k < packets.size(); ++k) {
      const PacketEntry& u = pin.units[k];
      EXPECT_EQ(pin.Offset(u), std::stoul(packets[k].at("pos"))) << k;
      EXPECT_EQ(size_t(u.size), std::stoul(packets[k].at("size"))) << k;
      EXPECT_EQ(u.kind, 0);
      EXPECT_TRUE(u.hasPTS && u.hasTime);
      EXPECT_EQ(u.dts, u.pts);
      EXPECT_EQ(u.pts, 2130000 + int64_t(k) * 400000) << k;
    }
    EXPECT_EQ(pin.frameDuration, 400000);
    EXPECT_EQ(pin.infoCompleted, 1);
  }
}

TEST(ScannerVC1, UpstreamTimesGoToThePictureOfTheirSample) {
  const auto s = m2mux_test::MakeVc1("IPPIPP");
  StandInPin pin(true);
  CScannerVC1 scanner(pin);
  pin.Start();
  // One sample per unit, each with its time; the fourth without one.
  for (size_t k = 0; k < s.unitStarts.size(); ++k) {
    const size_t end = k + 1 < s.unitStarts.size() ? s.unitStarts[k + 1] : s.bytes.size();
    pin.Feed(s.bytes.data() + s.unitStarts[k], end - s.unitStarts[k], k != 3, int64_t(k) * 1000000);
    pin.Scan(scanner);
  }
  pin.End(scanner);
  ASSERT_EQ(pin.units.size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    const int64_t expected = k == 3 ? pin.units[2].pts + 400000 : 2130000 + int64_t(k) * 1000000;
    EXPECT_EQ(pin.units[k].pts, expected) << k;
    EXPECT_EQ(pin.units[k].dts, pin.units[k].pts);
  }
}

TEST(ScannerVC1, LevelLimitsHrdValuesAndTheRegistrationDescriptor) {
  struct Row {
    uint8_t level;
    m2mux_test::Vc1Hrd hrd;
    int32_t configured;
    int32_t announced, eb;
    double leak;
    std::vector<uint8_t> descriptor;
  } rows[] = {
      // Level 1, HRD at 12 Mbit/s (2^(2+6) x 46,875) with a buffer beyond the level's.
      {1, {true, 2, 4, 46874, 65535}, 0, 12000000, 2560000, 12000000.0,
       {0x05, 0x0A, 'V', 'C', '-', '1', 0x01, 0x92, 0x03, 0xF4, 0xFF, 0xFF}},
      // Level 2 without HRD and no configured size: 50 x 102,400.
      {2, {}, 0, 0, 5120000, 24000000.0, {0x05, 0x06, 'V', 'C', '-', '1', 0x01, 0x93}},
      // A configured size stands below the level's bound; an HRD buffer inside it too.
      {2, {}, 1000000, 0, 1000000, 24000000.0, {0x05, 0x06, 'V', 'C', '-', '1', 0x01, 0x93}},
      {3, {true, 0, 0, 999, 1023}, 0, 64000, 16384, 54000000.0,
       {0x05, 0x0A, 'V', 'C', '-', '1', 0x01, 0x94, 0x03, 0xF0, 0x03, 0xFF}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.level));
    const auto s = m2mux_test::MakeVc1("IPP", r.level, r.hrd);
    StandInPin pin(true);
    pin.configuredEB = r.configured;
    CScannerVC1 scanner(pin);
    FeedRandom(pin, scanner, s.bytes, 5);
    EXPECT_EQ(pin.units.size(), 3u);
    EXPECT_EQ(pin.announced, r.announced);
    EXPECT_EQ(pin.ebSize, r.eb);
    EXPECT_EQ(pin.leak, r.leak);
    ASSERT_EQ(pin.esDescriptors.size(), 1u);
    EXPECT_EQ(pin.esDescriptors[0], r.descriptor);
  }
}

TEST(ScannerVC1, AFactoryScannerForEveryScannedStreamType) {
  StandInPin pin(true);
  for (int32_t t = 0; t < 64; ++t) {
    const auto s = m2mux::CreateScanner(t, pin);
    EXPECT_EQ(bool(s), m2mux::HasScanner(t)) << t;
  }
  for (int32_t t : {1, 2, 3, 5, 7, 8, 10, 11, 12, 13, 14, 17, 18, 20, 32}) EXPECT_TRUE(m2mux::HasScanner(t)) << t;
  EXPECT_NE(dynamic_cast<CScannerVC1*>(m2mux::CreateScanner(17, pin).get()), nullptr);
}

}  // namespace

// The MPEG-4 Part 2 scanner over ffmpeg's mpeg4 streams: units where ffprobe puts its packets,
// kinds its picture types; the leak value and the VOP distance across the increment's wrap.
#include <gtest/gtest.h>

#include <algorithm>

#include "ScannerMPEG4.h"
#include "probed_video.h"
#include "scanner_pin.h"

namespace {

using m2mux::CScannerMPEG4;
using m2mux_test::StandInPin;

TEST(ScannerMPEG4, UnitsEqualFfprobePackets) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const char* bf : {"0", "2"}) {
    const auto p = m2mux_test::MakeVideo("a.m4v", {"-c:v", "mpeg4", "-bf", bf, "-g", "12", "-f", "m4v"});
    ASSERT_FALSE(p.packets.empty());
    StandInPin pin(true);
    pin.announced = 1000000;
    CScannerMPEG4 s(pin);
    pin.Start();
    for (size_t at = 0; at < p.bytes.size(); at += 777) {
      pin.Feed(p.bytes.data() + at, std::min<size_t>(777, p.bytes.size() - at));
      pin.Scan(s);
    }
    pin.End(s);
    m2mux_test::ExpectProbedUnits(pin, p);
    EXPECT_EQ(pin.leak, 20000000.0);
    EXPECT_EQ(pin.infoCompleted, 1);
    if (std::string(bf) == "0") {
      // Without reordering the estimate steps one VOP distance (a frame at 25 frames/s).
      for (size_t i = 1; i < pin.units.size(); ++i) EXPECT_EQ(pin.units[i].pts - pin.units[i - 1].pts, 400000) << i;
    }
  }
}

TEST(ScannerMPEG4, VopDeltaAcrossTheWrap) {
  EXPECT_DOUBLE_EQ(CScannerMPEG4::VopDelta(24, 0, 25, 400000), 400000);   // wraps forward: one tick
  EXPECT_DOUBLE_EQ(CScannerMPEG4::VopDelta(0, 24, 25, 400000), -400000);  // wraps backward
  EXPECT_DOUBLE_EQ(CScannerMPEG4::VopDelta(3, 5, 25, 400000), 800000);
  EXPECT_DOUBLE_EQ(CScannerMPEG4::VopDelta(5, 3, 25, 400000), -800000);
  EXPECT_DOUBLE_EQ(CScannerMPEG4::VopDelta(5, 3, 0, 400000), 400000);     // no resolution: one frame
}

}  // namespace

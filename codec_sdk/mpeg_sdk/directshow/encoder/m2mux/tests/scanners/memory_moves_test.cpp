// The pin's memory compacted and moved between scan calls: every scanner gives the same units
// (positions in the stream, sizes, kinds, times) as from one contiguous feed, the groups
// pending in Reconstruction Mode included.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "ScannerAudio.h"
#include "ScannerH264.h"
#include "ScannerMPEG2.h"
#include "ScannerMPEG4.h"
#include "ScannerVC1.h"
#include "probed_video.h"
#include "scanner_pin.h"
#include "vc1_fixture.h"

namespace {

using m2mux_test::StandInPin;
namespace zt = zandu_test;

// The offset counts from the start of the stream, not of the pin's memory, so a unit compares
// equal wherever compaction left its bytes. The defaulted operator lets whole vectors be compared
// field by field.
struct Unit {
  size_t offset;
  int32_t size, kind;
  int64_t pts, dts;
  bool operator==(const Unit&) const = default;
};

// Runs one new pin and one new scanner over the stream and returns the units they cut. With
// `moving`, memory may be compacted or grown after a scan, while a unit can still be only partly
// received.
std::vector<Unit> Cut(const std::vector<uint8_t>& bytes, bool video, int mode,
                      const std::function<std::unique_ptr<m2mux::CScannerBase>(StandInPin&)>& make, bool moving) {
  StandInPin pin(video, bytes.size() + 16);
  pin.timingMode = mode;
  auto s = make(pin);
  pin.Start();
  // Fixed seeds make each run repeatable. Every round draws twice from `rng`, for the size and for
  // the timed flag; a further draw made only when moving would shift all later samples.
  std::mt19937 rng(11), moves(5);  // the moves draw apart, so both runs get the same samples
  for (size_t at = 0; at < bytes.size();) {
    // Samples hold 1 to 1800 bytes, the last one cut to what is left: with 700 bytes remaining, a
    // draw of 1500 gives 700.
    const size_t n = std::min<size_t>(bytes.size() - at, 1 + rng() % 1800);
    if (pin.filled + n > pin.memory.size()) pin.Grow(*s);
    // About one sample in three carries a time. It grows with the position (byte 3000 gives
    // 30000), so a time taken from the wrong sample shows up in the unit's stamps.
    pin.Feed(bytes.data() + at, n, rng() % 3 == 0, int64_t(at) * 10);
    at += n;
    pin.Scan(*s);
    if (moving) {
      if (moves() % 2) pin.Compact(*s);
      // Drawn independently of the compaction, so a round may do both, either or neither.
      if (moves() % 3 == 0) pin.Grow(*s);
    }
  }
  pin.End(*s);
  if (moving) {
    // The memory was compacted along the way (groups held back in Reconstruction Mode keep
    // more of it).
    EXPECT_GT(pin.base, mode == 1 ? bytes.size() / 4 : bytes.size() / 2);
  }
  std::vector<Unit> out;
  for (size_t i = 0; i < pin.units.size(); ++i) {
    const auto& u = pin.units[i];
    out.push_back({pin.streamOffsets[i], u.size, u.kind, u.pts, u.dts});
  }
  return out;
}

TEST(ScannerMemoryMoves, SameUnitsAsOneContiguousFeed) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool video;
    int mode;
    // Called once per run, because a scanner is bound to the pin it is built on.
    std::function<std::unique_ptr<m2mux::CScannerBase>(StandInPin&)> make;
  };
  const auto m2v = m2mux_test::MakeVideo("a.m2v", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12"}).bytes;
  const auto h264 = m2mux_test::MakeVideo("a.h264", {"-c:v", "libx264", "-bf", "2", "-g", "12"}).bytes;
  const auto m4v = m2mux_test::MakeVideo("a.m4v", {"-c:v", "mpeg4", "-bf", "2", "-f", "m4v"}).bytes;
  zt::TempDir dir;
  std::vector<uint8_t> mp2;
  // If ffmpeg fails, `mp2` stays empty and both audio cases are skipped. The PCM case can share
  // these bytes since that scanner cuts by byte count.
  if (zt::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "mp2", dir.file("a.mp2")}).ok()) mp2 = zt::read_file(dir.file("a.mp2"));
  std::vector<Case> cases = {
      {"MPEG-2 capture", m2v, true, 0, [](StandInPin& p) { return std::make_unique<m2mux::CScannerMPEG2>(p); }},
      {"MPEG-2 reconstruction", m2v, true, 1, [](StandInPin& p) { return std::make_unique<m2mux::CScannerMPEG2>(p); }},
      {"H.264", h264, true, 0, [](StandInPin& p) { return std::make_unique<m2mux::CScannerH264>(p); }},
      {"H.264 reconstruction", h264, true, 1, [](StandInPin& p) { return std::make_unique<m2mux::CScannerH264>(p); }},
      {"VC-1", m2mux_test::MakeVc1("IPBBPBBIPBBPBBIPBBPBB", 2, {}, true, 2500).bytes, true, 0,
       [](StandInPin& p) { return std::make_unique<m2mux::CScannerVC1>(p); }},
      {"MPEG-4", m4v, true, 0, [](StandInPin& p) { return std::make_unique<m2mux::CScannerMPEG4>(p); }},
      {"Layer II", mp2, false, 0, [](StandInPin& p) { return std::make_unique<m2mux::CScannerAES>(p); }},
      {"PCM", mp2, false, 0, [](StandInPin& p) { return std::make_unique<m2mux::CScannerLPCM>(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes.empty()) continue;  // an encoder missing from this ffmpeg
    const auto whole = Cut(c.bytes, c.video, c.mode, c.make, false);
    // Without this, two runs that both cut nothing would compare equal.
    ASSERT_GT(whole.size(), 5u);
    EXPECT_EQ(Cut(c.bytes, c.video, c.mode, c.make, true), whole);
  }
}

}  // namespace

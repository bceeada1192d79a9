// The audio frame scanners over ffmpeg's and our encoders' streams: one unit per frame where
// ffprobe puts its packets, times from the samples or one frame after the previous one.
#include <gtest/gtest.h>

#include <random>

#include "ScannerAudio.h"
#include "scanner_pin.h"
#include "zandu_test/encoders.h"
#include "zandu_test/peers.h"

namespace {

using m2mux::PacketEntry;
using m2mux_test::StandInPin;
namespace zt = zandu_test;

struct Probed {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> packets;
  std::vector<int64_t> durations;  // 100 ns
};

Probed ProbeFile(const std::string& file) {
  Probed r;
  r.bytes = zt::read_file(file);
  for (const auto& p : zt::probe_packets(file, "a:0", {"-show_entries", "packet=pos,size,duration_time"})) {
    r.packets.emplace_back(std::stoul(p.at("pos")), std::stoul(p.at("size")));
    r.durations.push_back(int64_t(std::llround(std::stod(p.at("duration_time")) * 1e7)));
  }
  return r;
}

Probed MakeFfmpeg(const std::string& name, const std::vector<std::string>& codecArgs) {
  zt::TempDir dir;
  const std::string file = dir.file(name);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2"};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  args.push_back(file);
  if (!zt::ffmpeg(args).ok()) return {};
  return ProbeFile(file);
}

// Feeds the stream in random samples (the first timed at `first`, the others without a
// time), ends it, and checks units against ffprobe's packets.
template <class Scanner>
std::vector<PacketEntry> Cut(const Probed& p, StandInPin& pin, uint32_t seed, bool timedFirst = true) {
  Scanner s(pin);
  pin.Start();
  std::mt19937 rng(seed);
  size_t at = 0;
  bool first = true;
  while (at < p.bytes.size()) {
    const size_t n = std::min<size_t>(p.bytes.size() - at, 1 + rng() % 1500);
    pin.Feed(p.bytes.data() + at, n, first && timedFirst, 0);
    first = false;
    at += n;
    pin.Scan(s);
  }
  pin.End(s);
  EXPECT_TRUE(s.Flushed());
  return pin.units;
}

void ExpectPackets(const std::vector<PacketEntry>& units, const StandInPin& pin, const Probed& p) {
  ASSERT_EQ(units.size(), p.packets.size());
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(pin.Offset(units[i]), p.packets[i].first) << i;
    EXPECT_EQ(size_t(units[i].size), p.packets[i].second) << i;
    EXPECT_EQ(units[i].kind, 5);
    EXPECT_TRUE(units[i].hasPTS && units[i].hasTime);
    EXPECT_EQ(units[i].pts, units[i].dts);
  }
}

TEST(ScannerAudio, MpegAudioFramesAndTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Probed p = MakeFfmpeg("a.mp2", {"-c:a", "mp2", "-b:a", "192k"});
  ASSERT_FALSE(p.packets.empty());
  for (uint32_t seed : {1u, 2u, 3u}) {
    StandInPin pin(false);
    const auto units = Cut<m2mux::CScannerAES>(p, pin, seed);
    ExpectPackets(units, pin, p);
    EXPECT_EQ(pin.frameDuration, 240000);  // 1152 samples at 48 kHz
    EXPECT_EQ(pin.frameDuration, p.durations[0]);
    EXPECT_EQ(pin.announced, 192000);
    EXPECT_EQ(pin.infoCompleted, 1);
    // The first sample's time 0 goes to the first frame (offset 213 ms), each later frame one
    // frame duration on.
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].pts, 2130000 + int64_t(i) * 240000) << i;
  }
}

TEST(ScannerAudio, LayerIFromOurEncoder) {
  zt::TempDir dir;
  const std::string file = dir.file("a.mpa");
  bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
  ASSERT_NE(out, nullptr);
  const bool made = zt::encode_layer_into(out, 1, 10, 0.5);
  close_bufstream(&out, 0);
  if (!made) GTEST_SKIP() << "our Layer I/II encoder library is absent";
  ZANDU_REQUIRE_PEER("ffprobe");
  const Probed p = ProbeFile(file);
  ASSERT_FALSE(p.packets.empty());
  StandInPin pin(false);
  const auto units = Cut<m2mux::CScannerAES>(p, pin, 9);
  ExpectPackets(units, pin, p);
  EXPECT_EQ(pin.frameDuration, 80000);  // 384 samples at 48 kHz
  EXPECT_EQ(pin.frameDuration, p.durations[0]);
}

TEST(ScannerAudio, Ac3FramesAndProgramStreamBuffer) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Probed p = MakeFfmpeg("a.ac3", {"-c:a", "ac3", "-b:a", "448k"});
  ASSERT_FALSE(p.packets.empty());
  StandInPin pin(false);
  const auto units = Cut<m2mux::CScannerAC3>(p, pin, 4);
  ExpectPackets(units, pin, p);
  EXPECT_EQ(pin.announced, 448000);
  EXPECT_EQ(pin.ebSize, 14000);           // 0.25 s of 448 kbit/s
  EXPECT_EQ(pin.frameDuration, 240000);   // the pin's default stays
  EXPECT_EQ(p.durations[0], 320000);
  // Later frames step by the header's own duration.
  for (size_t i = 1; i < units.size(); ++i) EXPECT_EQ(units[i].pts - units[i - 1].pts, 320000) << i;
  // The share follows the stream type's configured buffering time (here 0.5 s); transport
  // output leaves the buffer to the sender.
  for (int kind : {1, 2}) {
    StandInPin other(false);
    other.bufferingTicks = 13500000;
    other.outputKind = kind;
    Cut<m2mux::CScannerAC3>(p, other, 4);
    EXPECT_EQ(other.ebSize, kind == 1 ? 28000 : 0);
  }
}

TEST(ScannerAudio, AdtsAacFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Probed p = MakeFfmpeg("a.aac", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"});
  ASSERT_FALSE(p.packets.empty());
  StandInPin pin(false);
  pin.outputKind = 2;
  const auto units = Cut<m2mux::CScannerAAC>(p, pin, 5, false);
  ExpectPackets(units, pin, p);
  EXPECT_EQ(pin.frameDuration, 213333);  // 1024 samples at 48 kHz
  EXPECT_NEAR(pin.frameDuration, p.durations[0], 10);  // ffprobe prints microseconds
  for (size_t i = 1; i < units.size(); ++i) EXPECT_NEAR(units[i].pts - units[i - 1].pts, p.durations[i], 10) << i;
}

}  // namespace

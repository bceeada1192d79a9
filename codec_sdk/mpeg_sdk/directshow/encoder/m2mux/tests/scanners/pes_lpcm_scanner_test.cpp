// The PCM chunk scanner over ffmpeg's s16le and the PES scanner over hand-built packets with
// PTS_DTS_flags 0, 2 and 3.
#include <gtest/gtest.h>

#include <random>

#include "ScannerAudio.h"
#include "ScannerPES.h"
#include "scanner_pin.h"
#include "bufstream.h"
#include "zandu_test/encoders.h"
#include "zandu_test/peers.h"

namespace {

using m2mux::PacketEntry;
using m2mux_test::StandInPin;
namespace zt = zandu_test;

void FeedRandom(StandInPin& pin, m2mux::CScannerBase& s, const std::vector<uint8_t>& bytes, uint32_t seed,
                const std::vector<std::pair<size_t, int64_t>>& timed = {}) {
  pin.Start();
  std::mt19937 rng(seed);
  size_t at = 0, next = 0;
  while (at < bytes.size()) {
    size_t n = std::min<size_t>(bytes.size() - at, 1 + rng() % 1500);
    // A timed sample starts exactly at each given offset.
    if (next < timed.size() && timed[next].first > at) n = std::min(n, timed[next].first - at);
    const bool isTimed = next < timed.size() && timed[next].first == at;
    pin.Feed(bytes.data() + at, n, isTimed, isTimed ? timed[next].second : 0);
    if (isTimed) ++next;
    at += n;
    pin.Scan(s);
  }
}

TEST(ScannerLPCM, ChunksByTheIntegerFormulaAndTheLastPartialChunk) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zt::TempDir dir;
  const std::string file = dir.file("a.raw");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-ac", "2", "-f",
                          "s16le", "-c:a", "pcm_s16le", file})
                  .ok());
  std::vector<uint8_t> bytes = zt::read_file(file);
  bytes.resize(bytes.size() - 600);  // not a whole number of chunks
  ASSERT_GT(bytes.size(), 20000u);
  for (bool end : {false, true}) {
    StandInPin pin(false);
    m2mux::CScannerLPCM s(pin);
    FeedRandom(pin, s, bytes, 3, {{0, 0}});
    const size_t whole = (bytes.size() - 1) / 2000;  // more than one chunk must follow
    ASSERT_EQ(pin.units.size(), whole);
    if (end) {
      pin.End(s);
    } else {
      pin.Scan(s);  // no end of stream: the rest waits
    }
    const size_t expected = end ? whole + 1 : whole;
    ASSERT_EQ(pin.units.size(), expected);
    for (size_t i = 0; i < pin.units.size(); ++i) {
      const PacketEntry& u = pin.units[i];
      EXPECT_EQ(pin.Offset(u), i * 2000);
      EXPECT_EQ(u.kind, 5);
      EXPECT_EQ(u.pts, 2130000 + int64_t(i) * 104166) << i;
      EXPECT_EQ(u.size, i < whole ? 2000 : int32_t(bytes.size() - whole * 2000));
      EXPECT_EQ(u.hasTime, i < whole ? 1 : 0) << i;
    }
    EXPECT_EQ(s.Flushed(), end);
  }
  // A sample time restarts the count from its own position.
  StandInPin pin(false);
  m2mux::CScannerLPCM s(pin);
  FeedRandom(pin, s, bytes, 4, {{0, 0}, {10000, 5000000}});
  ASSERT_GT(pin.units.size(), 6u);
  EXPECT_EQ(pin.units[5].pts, 2130000 + 5000000);
  EXPECT_EQ(pin.units[6].pts, 2130000 + 5000000 + 104166);
}

// Our PCM encoder's DVD LPCM (the samples behind its 8-byte "LPCM" block), ended: whole chunks
// 104,166 apart, the partial rest last without DTS, every byte in a unit.
TEST(ScannerLPCM, OurPCMEncodersDVDLPCM) {
  zt::TempDir dir;
  const std::string file = dir.file("ours.lpcm");
  bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
  const bool made = zt::encode_pcm_into(out, 4, 1, 0, 48000, 0.3);
  close_bufstream(&out, 0);
  if (!made) GTEST_SKIP() << "our PCM encoder library is absent";
  const auto encoded = zt::read_file(file);
  ASSERT_GT(encoded.size(), 8u);
  const std::vector<uint8_t> samples(encoded.begin() + 8, encoded.end());
  ASSERT_EQ(samples.size(), 57600u);  // 0.3 s of 16-bit stereo
  StandInPin pin(false);
  m2mux::CScannerLPCM s(pin);
  FeedRandom(pin, s, samples, 8, {{0, 0}});
  pin.End(s);
  ASSERT_EQ(pin.units.size(), 29u);  // 28 chunks of 2,000 bytes and 1,600 left
  size_t total = 0;
  for (size_t i = 0; i < pin.units.size(); ++i) {
    EXPECT_EQ(pin.Offset(pin.units[i]), total);
    EXPECT_EQ(pin.units[i].pts, 2130000 + int64_t(i) * 104166) << i;  // each chunk from the one before
    EXPECT_EQ(pin.units[i].hasTime, i + 1 < pin.units.size() ? 1 : 0);
    total += size_t(pin.units[i].size);
  }
  EXPECT_EQ(total, samples.size());
}

// A PES packet of stream 0xC0 with the given flags, stamps and payload.
std::vector<uint8_t> Pes(int flags, int64_t pts, int64_t dts, size_t payload) {
  std::vector<uint8_t> p = {0, 0, 1, 0xC0, 0, 0, 0x80, uint8_t(flags << 6), 0};
  auto stamp = [&](int prefix, int64_t v) {
    p.push_back(uint8_t((prefix << 4) | ((v >> 29) & 0x0E) | 1));
    p.push_back(uint8_t(v >> 22));
    p.push_back(uint8_t(((v >> 14) & 0xFE) | 1));
    p.push_back(uint8_t(v >> 7));
    p.push_back(uint8_t(((v << 1) & 0xFE) | 1));
  };
  if (flags >= 2) stamp(flags == 3 ? 3 : 2, pts);
  if (flags == 3) stamp(1, dts);
  p[8] = uint8_t(p.size() - 9);
  for (size_t i = 0; i < payload; ++i) p.push_back(uint8_t(0x55 + i % 7));
  const size_t length = p.size() - 6;
  p[4] = uint8_t(length >> 8);
  p[5] = uint8_t(length);
  return p;
}

TEST(ScannerPES, PacketsKeepTheirOwnTimes) {
  struct Row {
    int flags;
    int64_t pts, dts;
    size_t payload;
    int64_t wantPts, wantDts;
  } rows[] = {
      {2, 90000, 0, 700, 10000000, 10000000},
      {0, 0, 0, 1200, 10000000, 10000000},      // no stamps: the previous packet's PTS
      {3, 99000, 95400, 3000, 11000000, 10600000},
      {2, 8589934591LL, 0, 50, (8589934591LL / 9) * 1000, (8589934591LL / 9) * 1000},
      {0, 0, 0, 10, (8589934591LL / 9) * 1000, (8589934591LL / 9) * 1000},
  };
  std::vector<uint8_t> bytes;
  std::vector<size_t> starts;
  for (const Row& r : rows) {
    starts.push_back(bytes.size());
    const auto p = Pes(r.flags, r.pts, r.dts, r.payload);
    bytes.insert(bytes.end(), p.begin(), p.end());
  }
  for (uint32_t seed : {1u, 2u, 3u}) {
    for (int kind : {1, 2}) {
      StandInPin pin(false);
      pin.outputKind = kind;  // the packet queue for every output kind
      m2mux::CScannerPES s(pin);
      FeedRandom(pin, s, bytes, seed);
      pin.End(s);
      ASSERT_EQ(pin.units.size(), std::size(rows));
      for (size_t i = 0; i < std::size(rows); ++i) {
        const PacketEntry& u = pin.units[i];
        EXPECT_EQ(pin.Offset(u), starts[i]) << i;
        EXPECT_EQ(size_t(u.size), (i + 1 < starts.size() ? starts[i + 1] : bytes.size()) - starts[i]) << i;
        EXPECT_EQ(u.kind, 0);
        EXPECT_EQ(u.pts, rows[i].wantPts) << i;
        EXPECT_EQ(u.dts, rows[i].wantDts) << i;
      }
      EXPECT_TRUE(s.Flushed());
    }
  }
  EXPECT_EQ(m2mux::CScannerPES::FromClock(90000), 10000000);
}

}  // namespace

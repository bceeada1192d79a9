// The processor for length-prefixed NAL units: its framing rules on hand-built payloads, and
// a libx264 stream rewritten with 4-byte length prefixes and cut into random packets, which
// must give the slice and parameter-set events of the start-code path.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "h264_events.h"
#include "spl_test/feed.h"
#include "zandu_test/peers.h"

namespace {

using namespace SPL_H264;
using spl_video_test::H264Event;
using spl_video_test::H264Recorder;
using Bytes = std::vector<uint8_t>;

void Prefix(Bytes& out, uint32_t length) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(length >> s));
}

// A Main-profile sequence and picture parameter set as NAL units (no start code).
const Bytes kSps = {0x67, 0x4D, 0x00, 0x1E, 0xAB, 0x40, 0xB0, 0x4B, 0x20};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};

struct Seen : SPL::BaseNotify {
  explicit Seen(H264Stream& s) : stream(s) { s.Subscribe(this); }
  void Notify(SPL::StreamStateHelper*) override {
    events.push_back({int(stream.GetState()), stream.GetEvent()->GetPosition(), stream.GetEvent()->GetSize()});
  }
  struct E {
    int state;
    int64_t position;
    uint32_t size;
    bool operator==(const E& o) const { return state == o.state && position == o.position && size == o.size; }
  };
  H264Stream& stream;
  std::vector<E> events;
};

TEST(H264NALU, FramingRules) {
  Bytes two;
  Prefix(two, uint32_t(kSps.size()));
  two.insert(two.end(), kSps.begin(), kSps.end());
  Prefix(two, uint32_t(kPps.size()));
  two.insert(two.end(), kPps.begin(), kPps.end());
  {
    H264ParserProcessorNALU p;
    Seen seen(p.GetStream());
    ASSERT_TRUE(p.Process(1000, two.data(), uint32_t(two.size()), 0, 1));
    const std::vector<Seen::E> want = {{H264_SEQ_PAR_SET, 1000, uint32_t(kSps.size())},
                                       {H264_PICT_PAR_SET, 1000 + 4 + int64_t(kSps.size()), uint32_t(kPps.size())}};
    EXPECT_EQ(seen.events, want);
    // Units that follow in a continuation of the packet are parsed; after a discontinuity
    // continuation bytes are refused until the next packet starts.
    EXPECT_TRUE(p.Process(2000, two.data(), uint32_t(two.size()), 0, 0));
    EXPECT_EQ(seen.events.size(), 4u);
    EXPECT_FALSE(p.Process(3000, two.data(), uint32_t(two.size()), 1, 0));
    EXPECT_EQ(seen.events.size(), 4u);
  }
  {
    // Continuation bytes with no packet begun are refused.
    H264ParserProcessorNALU p;
    Seen seen(p.GetStream());
    EXPECT_FALSE(p.Process(2000, two.data(), uint32_t(two.size()), 0, 0));
    EXPECT_TRUE(seen.events.empty());
  }
  {
    // A unit announcing 5000 bytes with 1000 at hand: parsed from those, 4000 skipped; the
    // continuation's last 500 bytes begin the next unit.
    H264ParserProcessorNALU p;
    Seen seen(p.GetStream());
    Bytes a;
    Prefix(a, 5000);
    a.insert(a.end(), kSps.begin(), kSps.end());
    a.resize(1004, 0x55);
    ASSERT_TRUE(p.Process(0, a.data(), uint32_t(a.size()), 0, 1));
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].size, 1000u);
    EXPECT_EQ(p.GetSkipCarry(), 4000u);
    Bytes b(4000, 0x55);
    Prefix(b, uint32_t(kPps.size()));
    b.insert(b.end(), kPps.begin(), kPps.end());
    b.resize(4500, 0);
    ASSERT_TRUE(p.Process(1004, b.data(), uint32_t(b.size()), 0, 0));
    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_EQ(seen.events[1].state, H264_PICT_PAR_SET);
    EXPECT_EQ(seen.events[1].position, 5004);
    EXPECT_EQ(seen.events[1].size, uint32_t(kPps.size()));  // its own bytes, not the zeros after
  }
  for (uint32_t bad : {0x7FFFFFFFu, 0xFFFFFFFCu, 999997u}) {
    H264ParserProcessorNALU p;
    Seen seen(p.GetStream());
    Bytes a;
    Prefix(a, bad);
    a.insert(a.end(), kSps.begin(), kSps.end());
    ASSERT_TRUE(p.Process(0, a.data(), uint32_t(a.size()), 0, 1));
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(p.GetBuffer().GetReadSize(), 0u);
    EXPECT_EQ(p.GetSkipCarry(), 0u);
  }
  {
    // A prefix cut after two bytes waits for the rest; a discontinuity drops it.
    H264ParserProcessorNALU p;
    Seen seen(p.GetStream());
    ASSERT_TRUE(p.Process(0, two.data(), 2, 0, 1));
    ASSERT_TRUE(p.Process(2, two.data() + 2, uint32_t(two.size() - 2), 0, 0));
    EXPECT_EQ(seen.events.size(), 2u);
    ASSERT_TRUE(p.Process(100, two.data(), 6, 0, 1));  // too little of the unit to parse
    EXPECT_EQ(p.GetSkipCarry(), kSps.size() - 2);
    ASSERT_TRUE(p.Process(200, two.data(), uint32_t(two.size()), 1, 1));
    ASSERT_EQ(seen.events.size(), 4u);
    EXPECT_EQ(seen.events[2].position, 200);
  }
}

// The NAL units of a byte stream: where each start code begins and the unit's bytes.
struct Unit {
  size_t startCode;
  size_t begin, end;
};

std::vector<Unit> SplitByteStream(const Bytes& s) {
  std::vector<Unit> units;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      const size_t sc = i > 0 && s[i - 1] == 0 ? i - 1 : i;
      if (!units.empty()) {
        size_t e = sc;
        while (e > units.back().begin && s[e - 1] == 0) --e;
        units.back().end = e;
      }
      units.push_back({sc, i + 3, s.size()});
      i += 2;
    }
  }
  return units;
}

TEST(H264NALU, LengthPrefixedStreamGivesTheStartCodeEvents) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string file = dir.file("a.h264");
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v", "60", "-c:v",
                               "libx264", "-x264-params", "slices=3:bframes=2", "-crf", "16", "-f", "h264", file});
  ASSERT_TRUE(r.ok()) << r.err;
  const Bytes stream = zandu_test::read_file(file);

  std::vector<H264Event> expected;
  {
    H264ParserProcessor proc;
    H264Recorder rec(proc.GetStream(), proc.GetConsumer());
    spl_test::FeedLikeDataParser(proc, stream.data(), stream.size());
    expected = rec.events;
  }
  // Rewrite with length prefixes, noting where each unit's prefix lands.
  Bytes prefixed;
  std::map<int64_t, int64_t> moved;
  std::vector<size_t> unitStarts;
  for (const Unit& u : SplitByteStream(stream)) {
    moved[int64_t(u.startCode)] = int64_t(prefixed.size());
    unitStarts.push_back(prefixed.size());
    Prefix(prefixed, uint32_t(u.end - u.begin));
    prefixed.insert(prefixed.end(), stream.begin() + long(u.begin), stream.begin() + long(u.end));
  }
  std::vector<H264Event> want;
  for (H264Event e : expected) {
    if (e.state != H264_SEQ_PAR_SET && e.state != H264_PICT_PAR_SET && e.state != H264_SLICE) continue;
    ASSERT_TRUE(moved.count(e.position));
    e.position = moved[e.position];
    want.push_back(e);
  }
  ASSERT_GT(want.size(), 150u);

  for (uint32_t seed : {1u, 2u, 3u}) {
    // Packets of one to four whole units; some are cut again at least 64 bytes into a unit,
    // the rest following as continuation bytes.
    std::mt19937 rng(seed);
    H264ParserProcessorNALU proc;
    H264Recorder rec(proc.GetStream(), proc.GetConsumer());
    size_t k = 0;
    while (k < unitStarts.size()) {
      const size_t next = std::min(unitStarts.size(), k + 1 + rng() % 4);
      const size_t from = unitStarts[k], to = next < unitStarts.size() ? unitStarts[next] : prefixed.size();
      size_t cut = to;
      const size_t lastStart = unitStarts[next - 1];
      if (rng() % 2 && to - lastStart > 200) cut = lastStart + 64 + rng() % (to - lastStart - 64);
      EXPECT_TRUE(proc.Process(int64_t(from), prefixed.data() + from, uint32_t(cut - from), 0, 1));
      if (cut < to) {
        EXPECT_TRUE(proc.Process(int64_t(cut), prefixed.data() + cut, uint32_t(to - cut), 0, 0));
      }
      k = next;
    }
    proc.End();
    EXPECT_TRUE(rec.events == want) << "seed " << seed << ": " << rec.events.size() << " events, " << want.size()
                                    << " expected";
  }
}

}  // namespace

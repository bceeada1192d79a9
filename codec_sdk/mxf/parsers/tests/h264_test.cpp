// H.264 units cut from libx264 streams against ffprobe's packets and frames.
#include <gtest/gtest.h>

#include "collect.h"
#include "expected.h"
#include "mxf/parsers/h264.h"
#include "zandu_test/peers.h"

namespace {

using QRT_COMMON::PARSERS::CStreamParserH264;

// The NAL units of one Annex B packet without its parameter sets, each behind a 4-byte length.
struct Nal {
  // Offsets into the packet: the first byte after the start code, and one past the last byte.
  size_t start, end;
  uint8_t type;
};
// Finds the three-byte start codes first, then lets each unit run to the next code or, for the
// last one, to the end of the packet.
std::vector<Nal> Split(const uint8_t* p, size_t n) {
  std::vector<size_t> codes;
  for (size_t i = 0; i + 3 <= n; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) codes.push_back(i);
  std::vector<Nal> out;
  for (size_t k = 0; k < codes.size(); ++k) {
    size_t end = k + 1 < codes.size() ? codes[k + 1] : n;
    if (k + 1 < codes.size() && end > 0 && p[end - 1] == 0) --end;  // a four-byte start code
    out.push_back({codes[k] + 3, end, uint8_t(p[codes[k] + 3] & 31)});
  }
  return out;
}

// Gives the size the parser's unit should have for an ffprobe packet. A packet with both parameter
// sets and one 100-byte slice counts 104, since types 7 and 8 are left out and start codes become
// four-byte lengths.
int64_t LengthPrefixedSize(const uint8_t* p, int64_t n) {
  int64_t total = 0;
  for (const Nal& nal : Split(p, size_t(n)))
    if (nal.type != 7 && nal.type != 8) total += 4 + int64_t(nal.end - nal.start);
  return total;
}

struct Case {
  const char* name;
  const char* size;
  std::vector<std::string> args;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The second row repeats the parameter sets inside the stream, so removing them is tested beyond
// the first unit.
const Case kCases[] = {
    {"pal_bframes", "720x576", {"-g", "12", "-bf", "2", "-x264-params", "b-pyramid=0"}},
    {"pyramid_repeat_headers", "720x576", {"-g", "12", "-bf", "3", "-x264-params", "repeat-headers=1:b-pyramid=2"}},
    {"interlaced_hd", "1920x1080", {"-g", "12", "-bf", "2", "-flags", "+ildct+ilme", "-x264-params", "b-pyramid=0"}},
    {"no_bframes", "352x288", {"-g", "10", "-bf", "0"}},
};

class H264Peer : public testing::TestWithParam<Case> {};

TEST_P(H264Peer, UnitsEqualFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Case& c = GetParam();
  zandu_test::TempDir dir;
  const std::string file = dir.file("v.264");
  std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=size=") + c.size + ":rate=25:d=2",
                                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-sc_threshold", "0"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back(file);
  auto r = zandu_test::ffmpeg(args);
  ASSERT_TRUE(r.ok()) << r.err;
  const auto bytes = zandu_test::read_file(file);
  const auto expected = mxf_test::FromProbe(file, LengthPrefixedSize);
  // Two seconds at 25 frames.
  ASSERT_EQ(expected.size(), 50u);
  // Blocks of at most 5000 bytes leave start codes and pictures split between calls; the units
  // must be the same as with large blocks.
  for (uint32_t maxBlock : {65536u, 5000u}) {
    mxf_test::Collector sink;
    CStreamParserH264 parser(&sink);
    mxf_test::FeedRandom(parser, bytes, maxBlock, 3);
    ASSERT_EQ(sink.units.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "unit " << i << " block " << maxBlock);
      const auto& u = *sink.units[i];
      const auto& x = expected[i];
      ASSERT_NO_FATAL_FAILURE(mxf_test::ExpectUnit(u, x));
      // Length-prefixed NAL units that fill the unit exactly, with no parameter set.
      int64_t at = 0;
      while (at < u.size) {
        // The length field must lie inside the unit before its bytes are read.
        ASSERT_LE(at + 4, u.size);
        const uint32_t n = uint32_t(u.data[at]) << 24 | uint32_t(u.data[at + 1]) << 16 | uint32_t(u.data[at + 2]) << 8 |
                           u.data[at + 3];
        const uint8_t type = u.data[at + 4] & 31;
        ASSERT_NE(type, 7);
        ASSERT_NE(type, 8);
        at += 4 + n;
      }
      // A length that is too large would carry the position past the end and fail here, so the
      // lengths must add up exactly.
      ASSERT_EQ(at, u.size);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, H264Peer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

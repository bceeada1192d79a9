// MPEG-4 Part 2 planes from ffmpeg against ffprobe's packets, and the time state.
#include <gtest/gtest.h>

#include <cstring>

#include "collect.h"
#include "mxf/parsers/mpeg4.h"
#include "zandu_test/peers.h"

namespace {

using namespace QRT_COMMON::PARSERS;

TEST(Mpeg4Time, IncrementsWrapIntoTheBase) {
  SPL_MPEG4::MPEG4TimeState s;
  EXPECT_EQ(s.Update(29000, 30000), 29000);
  EXPECT_EQ(s.Update(1000, 30000), 31000);  // one second on
  EXPECT_EQ(s.Update(29500, 30000), 29500);  // a B plane from before the wrap
}

TEST(Mpeg4Peer, PlanesEqualFfprobePackets) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string file = dir.file("v.m4v");
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:d=2", "-c:v", "mpeg4", "-g", "12",
                               "-bf", "2", "-f", "m4v", file});
  ASSERT_TRUE(r.ok()) << r.err;
  const auto bytes = zandu_test::read_file(file);
  const auto packets = zandu_test::probe_packets(file);
  ASSERT_EQ(packets.size(), 50u);
  // Each packet without its configuration headers (visual object sequence, visual object,
  // video object, layer), which ffmpeg repeats before every key plane.
  auto strip = [&](size_t pos, size_t size) {
    std::vector<uint8_t> out;
    bool config = false;
    for (size_t i = pos; i < pos + size; ++i) {
      if (i + 3 < pos + size && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
        const uint8_t c = bytes[i + 3];
        config = c <= 0x2F || c == 0xB0 || c == 0xB5;
      }
      if (!config) out.push_back(bytes[i]);
    }
    return out;
  };
  for (uint32_t maxBlock : {65536u, 3000u}) {
    mxf_test::Collector sink;
    CStreamParserMPEG4 parser(&sink);
    mxf_test::FeedRandom(parser, bytes, maxBlock, 9);
    ASSERT_EQ(sink.units.size(), packets.size());
    int64_t total = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE(i);
      const int64_t pos = std::stoll(packets[i].at("pos")), size = std::stoll(packets[i].at("size"));
      const auto expected = strip(size_t(pos), size_t(size));
      ASSERT_EQ(std::vector<uint8_t>(sink.units[i]->data, sink.units[i]->data + sink.units[i]->size), expected);
      EXPECT_EQ(sink.units[i]->kind, packets[i].at("flags")[0] == 'K' ? 1u : sink.units[i]->kind);
      total += sink.units[i]->duration;
    }
    // Display times cover the stream but for the last plane, which lasts as the one before it.
    EXPECT_EQ(total, 50 * 400000);
  }
}

}  // namespace

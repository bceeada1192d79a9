// DV frames from ffmpeg: the descriptor against ffprobe, and frames cut at the frame size.
#include <gtest/gtest.h>

#include <cstring>

#include "collect.h"
#include "mxf/parsers/dv.h"
#include "zandu_test/peers.h"

namespace {

using QRT_COMMON::PARSERS::CStreamParserDV;
using QRT_COMMON::PARSERS::SPL_DV::DVStreamDescriptor;

// Encodes short DV files with ffmpeg, one per table row, and checks the stream descriptor against
// both the row and ffprobe before cutting the file into frames. The frame size the descriptor
// finds is what the parser is given, so a wrong detection would also spoil the cutting. A separate
// test builds a bare frame by hand to see when detection refuses.
struct Case {
  const char* name;
  std::vector<std::string> video;  // ffmpeg arguments of the picture
  uint32_t width, height, num, den, frameBytes, format;
  const char* timecode;
  // The timecode as a frame count. 10:00:00:00 at 25 is 36000 * 25 = 900000. With drop frame, one
  // hour is 108000 less 2 * 54 skipped numbers, and the two frames of 01:00:00;02 bring 107892 to
  // 107894.
  uint32_t startFrames;
  bool drop;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The order inside the argument lists matters, because the test reads the size from the second
// entry and the rate from the fourth.
const Case kCases[] = {
    {"pal", {"-s", "720x576", "-r", "25", "-pix_fmt", "yuv420p"}, 720, 576, 25, 1, 144000, 1, "10:00:00:00", 900000, false},
    {"ntsc_drop", {"-s", "720x480", "-r", "30000/1001", "-pix_fmt", "yuv411p"}, 720, 480, 30000, 1001, 120000, 1,
     "01:00:00;02", 107894, true},
    // ffmpeg marks 25 Mb/s 4:1:1 at 50 Hz with APT 1, not the DV-based marking: read as consumer DV.
    {"dvcpro25", {"-s", "720x576", "-r", "25", "-pix_fmt", "yuv411p"}, 720, 576, 25, 1, 144000, 1, nullptr, 0, false},
    {"dvcpro50", {"-s", "720x576", "-r", "25", "-pix_fmt", "yuv422p"}, 720, 576, 25, 1, 288000, 3, nullptr, 0, false},
    {"hd1080i", {"-s", "1440x1080", "-r", "25", "-pix_fmt", "yuv422p", "-flags", "+ildct"}, 1920, 1080, 25, 1, 576000, 5,
     nullptr, 0, false},
};

class DvPeer : public testing::TestWithParam<Case> {};

TEST_P(DvPeer, DescriptorAndFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Case& c = GetParam();
  zandu_test::TempDir dir;
  const std::string file = dir.file("v.dv");
  // The source is generated at the size and rate of the encoded picture, so ffmpeg neither scales
  // nor converts the rate.
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=d=0.4:size=" + c.video[1] + ":rate=" + c.video[3],
                                   "-f", "lavfi", "-i", "sine=d=0.4:r=48000", "-ac", "2", "-c:a", "pcm_s16le"};
  args.insert(args.end(), c.video.begin(), c.video.end());
  args.insert(args.end(), {"-c:v", "dvvideo", "-shortest"});
  if (c.timecode) args.insert(args.end(), {"-timecode", c.timecode});
  args.insert(args.end(), {"-f", "dv", file});
  auto r = zandu_test::ffmpeg(args);
  ASSERT_TRUE(r.ok()) << r.err;
  const auto bytes = zandu_test::read_file(file);
  DVStreamDescriptor d;
  // 600000 bytes are enough for one whole frame of the largest kind in the table, 576000.
  ASSERT_EQ(d.Detect(bytes.data(), uint32_t(std::min<size_t>(bytes.size(), 600000))), 1);
  const auto streams = zandu_test::probe_streams(file);
  // The video stream may be listed first or second, so it is picked by type.
  const auto& v = streams.at(0).at("codec_type") == "video" ? streams.at(0) : streams.at(1);
  EXPECT_EQ(d.video[1], std::stoul(v.at("height")));
  // The HD row is encoded 1440 wide but expected as 1920 in the descriptor, so its width is
  // compared with the table and not with ffprobe.
  if (c.width == 720) {
    EXPECT_EQ(d.video[0], std::stoul(v.at("width")));
  }
  EXPECT_EQ(d.video[0], c.width);
  EXPECT_EQ(d.video[7], c.num);
  EXPECT_EQ(d.video[8], c.den);
  EXPECT_EQ(std::to_string(d.video[7]) + "/" + std::to_string(d.video[8]), v.at("r_frame_rate"));
  EXPECT_EQ(d.video[13], c.frameBytes);
  EXPECT_EQ(d.video[19], c.format);
  const std::string dar = v.at("display_aspect_ratio");
  EXPECT_EQ(std::to_string(d.video[2]) + ":" + std::to_string(d.video[3]), dar);
  ASSERT_TRUE(d.audioPresent);
  EXPECT_EQ(d.audio[4], 48000u);
  EXPECT_GE(d.audio[6], 2u);
  if (c.timecode) {
    EXPECT_TRUE(d.timecodeFound);
    EXPECT_EQ(d.dropFrame, c.drop);
    EXPECT_EQ(d.startTimecode, c.startFrames);
  }
  // Frames cut at the frame size; a trailing half frame stays and is dropped at the end.
  const uint32_t frameSize = d.video[13];
  mxf_test::Collector sink;
  CStreamParserDV parser(&sink, &frameSize);
  std::vector<uint8_t> feed = bytes;
  // Half a frame of zeros follows the last whole frame and must not become a unit.
  feed.resize(feed.size() + frameSize / 2, 0);
  // Blocks are at most 65536 bytes and the smallest frame is 120000, so each frame has to be put
  // together from several calls.
  mxf_test::FeedRandom(parser, feed, 65536, 5);
  ASSERT_EQ(sink.units.size(), bytes.size() / frameSize);
  // Shows that the file itself is a whole number of frames, so the count above was not rounded
  // down.
  EXPECT_EQ(bytes.size() % frameSize, 0u);
  for (size_t i = 0; i < sink.units.size(); ++i)
    ASSERT_EQ(0, std::memcmp(sink.units[i]->data, bytes.data() + i * frameSize, frameSize));
}

INSTANTIATE_TEST_SUITE_P(Streams, DvPeer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Sets just the bytes detection needs in an otherwise empty frame, accepts it once, then changes
// one byte so that the two rate markings contradict each other.
TEST(DvDetect, RefusesDisagreeingRatesAndShortBlocks) {
  std::vector<uint8_t> f(144000, 0);
  f[0] = 0x1F;
  f[3] = 0x80;  // 625/50
  // The pack lies in the sixth 80-byte block: 400, plus 3 bytes of block ID, plus nine packs of 5
  // bytes, is 448. The next pack follows at 453.
  f[448] = 0x60;
  f[453] = 0x61;
  f[451] = 0x20;  // 50 Hz source pack
  DVStreamDescriptor d;
  EXPECT_EQ(d.Detect(f.data(), uint32_t(f.size())), 1);
  EXPECT_EQ(d.video[13], 144000u);
  f[451] = 0x00;  // 60 Hz source pack in a 625/50 frame
  EXPECT_EQ(d.Detect(f.data(), uint32_t(f.size())), 0);
  EXPECT_EQ(d.Detect(f.data(), 100), 0);
}

}  // namespace

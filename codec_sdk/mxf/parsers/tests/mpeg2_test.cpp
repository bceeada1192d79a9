// MPEG-2 pictures cut from ffmpeg's streams against ffprobe's packets and frames, and the
// detector against ffprobe's stream fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "collect.h"
#include "mxf/parsers/mpeg2.h"
#include "expected.h"
#include "zandu_test/peers.h"

namespace {

using QRT_COMMON::PARSERS::CStreamParserMPEG2;
using QRT_COMMON::PARSERS::SPL_VES::VESStreamDetector;

// Compares MPEG-2 pictures cut by the parser, and the fields read by the stream detector, with
// what ffprobe reports for the same encoded file. Hand-built streams then cover what an encoder
// does not readily produce: repeated fields, invalid rate codes, a stream that starts with a B
// picture and bytes in front of the first header. Small builders supply the sequence headers and
// pictures, which the tests join into one byte string.
struct Case {
  const char* name;
  std::vector<std::string> args;  // ffmpeg arguments after the source
  // 30000 stands for 30000/1001; other values are whole frames per second.
  int fps;
  const char* size;
};

// The pixel format has to be the second argument, because the chroma check reads it there. The
// closed GOP row sets a huge scene change threshold because ffmpeg's encoder refuses closed GOPs
// with scene change detection active.
const Case kCases[] = {
    {"progressive", {"-pix_fmt", "yuv420p"}, 25, "720x576"},
    {"interlaced", {"-pix_fmt", "yuv420p", "-flags", "+ilme+ildct", "-top", "1"}, 25, "720x576"},
    {"closed_gop", {"-pix_fmt", "yuv420p", "-flags", "+cgop", "-sc_threshold", "1000000000"}, 30000, "720x480"},
    {"hd1440", {"-pix_fmt", "yuv420p", "-flags", "+ilme+ildct", "-top", "1"}, 30000, "1440x1080"},
    {"hd422", {"-pix_fmt", "yuv422p", "-flags", "+ilme+ildct", "-top", "1"}, 25, "1920x1080"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Mpeg2Peer : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2Peer, UnitsEqualFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Case& c = GetParam();
  zandu_test::TempDir dir;
  const std::string file = dir.file("v.m2v");
  const std::string rate = c.fps == 30000 ? "30000/1001" : std::to_string(c.fps);
  std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=size=") + c.size + ":rate=" + rate + ":d=2",
                                   "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "8M"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back(file);
  auto r = zandu_test::ffmpeg(args);
  ASSERT_TRUE(r.ok()) << r.err;
  const auto bytes = zandu_test::read_file(file);
  // MPEG-2 units keep their start codes and headers, so the packet size is the expected size
  // unchanged.
  const auto expected = mxf_test::FromProbe(file, [](const uint8_t*, int64_t size) { return size; });
  ASSERT_GT(expected.size(), 40u);

  std::vector<std::vector<std::unique_ptr<QRT_COMMON::BUFFERS::CBufferedSample>>> runs;
  // The same units must come out whether a block holds a small part of a picture or several
  // pictures.
  for (uint32_t maxBlock : {65536u, 4096u, 1u << 20}) {
    mxf_test::Collector sink;
    CStreamParserMPEG2 parser(&sink);
    mxf_test::FeedRandom(parser, bytes, maxBlock, maxBlock);
    ASSERT_EQ(sink.units.size(), expected.size()) << maxBlock;
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "unit " << i << " block " << maxBlock);
      const auto& u = *sink.units[i];
      const auto& x = expected[i];
      ASSERT_NO_FATAL_FAILURE(mxf_test::ExpectUnit(u, x));
    }
    // Display-order times run without gaps.
    int64_t total = 0;
    for (const auto& u : sink.units) total += u->duration;
    // Units arrive in coded order, so the last one stored need not be the last one shown; the
    // largest end has to be searched for. It equals the summed durations when display times start
    // at zero and have no gaps or overlaps.
    int64_t latest = 0;
    for (const auto& u : sink.units) latest = std::max(latest, u->end);
    EXPECT_EQ(latest, total);
    runs.push_back(std::move(sink.units));
  }

  VESStreamDetector det;
  ASSERT_EQ(det.Detect(bytes.data(), uint32_t(std::min<size_t>(bytes.size(), 65536))), 1);
  const auto s = zandu_test::probe_streams(file).at(0);
  EXPECT_EQ(det.seqHdr.width, std::stoul(s.at("width")));
  EXPECT_EQ(det.seqHdr.height, std::stoul(s.at("height")));
  EXPECT_EQ(det.seqExt.IsValid(), true);
  // Code 1 is 4:2:0 and code 2 is 4:2:2.
  EXPECT_EQ(det.seqExt.chromaFormat, std::string(c.args[1]) == "yuv422p" ? 2u : 1u);
  EXPECT_EQ(det.seqExt.progressiveSequence, s.at("field_order") == "progressive" ? 1u : 0u);
  const std::string fr = s.at("r_frame_rate");
  // The detector gives a decimal rate and ffprobe a fraction, so 30000/1001 is divided out and
  // compared with a tolerance.
  EXPECT_NEAR(det.seqHdr.frameRate, std::stod(fr.substr(0, fr.find('/'))) / std::stod(fr.substr(fr.find('/') + 1)), 0.001);
  EXPECT_EQ(det.pictureType, 1u);
  // The sequence header alone takes 12 bytes without its optional matrices, so the configuration
  // must hold more than that.
  EXPECT_GT(det.GetConfigSize(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2Peer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A sequence header and extension, a GOP, then one picture with its coding extension.
std::vector<uint8_t> Picture(uint32_t tref, uint32_t type, bool rff, bool tff, bool progressiveFrame) {
  // The 10-bit temporal reference crosses a byte boundary: eight bits go into the fifth byte and
  // two into the top of the sixth, above the three-bit picture type. Reference 1 with type 2 gives
  // 0x00 and 0x50.
  std::vector<uint8_t> v = {0, 0, 1, 0, uint8_t(tref >> 2), uint8_t(((tref & 3) << 6) | (type << 3)), 0xFF, 0xF8,
                            0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3,
                            uint8_t((tff ? 0x80 : 0) | 0x40 | (rff ? 0x02 : 0)), uint8_t(progressiveFrame ? 0x80 : 0),
                            0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A};
  return v;
}

// The size is packed as two 12-bit numbers, 0x2D0 = 720 and 0x240 = 576. The rate code fills the
// low half of the eighth byte, so it must stay below 16.
std::vector<uint8_t> Sequence(uint8_t frameRateCode, bool progressiveSequence) {
  return {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, uint8_t(0x20 | frameRateCode), 0xFF, 0xFF, 0xE0, 0x00,
          0, 0, 1, 0xB5, 0x14, uint8_t(0x82 | (progressiveSequence ? 0x08 : 0)), 0x00, 0x01, 0x00, 0x00,
          0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
}

// Passes the bytes as one block without times, so starts and durations come from the stream alone.
std::vector<std::unique_ptr<QRT_COMMON::BUFFERS::CBufferedSample>> Cut(const std::vector<uint8_t>& bytes) {
  mxf_test::Collector sink;
  CStreamParserMPEG2 parser(&sink);
  parser.AddData(bytes.data(), uint32_t(bytes.size()), QRT_COMMON::kNoTime, QRT_COMMON::kNoTime);
  parser.EndOfStream();
  return std::move(sink.units);
}

TEST(Mpeg2Durations, RepeatedFields) {
  struct Row {
    bool progressiveSequence, rff, tff;
    int64_t duration;
  };
  // The durations build on the rounded frame duration 333667: half as much again is 500500 after
  // truncation, three frames are 1001001 and two are 667334. In a progressive sequence the top
  // field flag decides between three frames and two.
  const Row rows[] = {
      {false, true, true, 500500},   // 3:2 pulldown at 29.97: 1.5 frames
      {false, false, true, 333667},  // the frame between
      {true, true, true, 1001001},   // progressive sequence, three frames
      {true, true, false, 667334},   // progressive sequence, two frames
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> s = Sequence(4, r.progressiveSequence);
    for (uint32_t i = 0; i < 3; ++i) {
      auto p = Picture(i, i == 0 ? 1 : 2, r.rff, r.tff, true);
      s.insert(s.end(), p.begin(), p.end());
    }
    const auto units = Cut(s);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0]->duration, r.duration);
    EXPECT_EQ(units[1]->duration, r.duration);
    EXPECT_EQ(units[2]->duration, 333667);  // the last picture keeps the plain frame duration
  }
}

TEST(Mpeg2Detector, RefusesWhatItCannotTime) {
  VESStreamDetector det;
  // Zero bytes are added behind the picture so that it does not end the buffer.
  auto withPicture = [](std::vector<uint8_t> s, uint32_t type) {
    auto p = Picture(0, type, false, false, true);
    s.insert(s.end(), p.begin(), p.end());
    s.resize(s.size() + 16, 0);
    return s;
  };
  auto good = withPicture(Sequence(3, true), 1);
  EXPECT_EQ(det.Detect(good.data(), uint32_t(good.size())), 1);
  // Rate code 3 is 25 frames per second, 10000000 / 25.
  EXPECT_EQ(det.seqHdr.frameDuration, 400000);
  // Valid rate codes run from 1 to 8; these lie below and above that range.
  for (uint8_t code : {0, 9, 15}) {
    auto bad = withPicture(Sequence(code, true), 1);
    EXPECT_EQ(det.Detect(bad.data(), uint32_t(bad.size())), 0) << int(code);
  }
  // A B picture first is not accepted; nor a stream with no sequence header.
  auto b = withPicture(Sequence(3, true), 3);
  EXPECT_EQ(det.Detect(b.data(), uint32_t(b.size())), 0);
  auto noSeq = withPicture({0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00}, 1);
  EXPECT_EQ(det.Detect(noSeq.data(), uint32_t(noSeq.size())), 0);
}

TEST(Mpeg2Cut, LeadingBytesAreDroppedAndTimesComeFromBlocks) {
  for (bool garbage : {true, false}) {
    std::vector<uint8_t> s;
    if (garbage) s = {0xAA, 0xBB, 0xCC};
    auto seq = Sequence(3, true);
    s.insert(s.end(), seq.begin(), seq.end());
    for (uint32_t i = 0; i < 2; ++i) {
      auto p = Picture(i, i == 0 ? 1 : 2, false, false, true);
      s.insert(s.end(), p.begin(), p.end());
    }
    mxf_test::Collector sink;
    CStreamParserMPEG2 parser(&sink);
    // The headers take 30 bytes, so this block ends inside the first picture, which has to be
    // completed from the next call.
    parser.AddData(s.data(), 40, 5000000, QRT_COMMON::kNoTime);
    parser.AddData(s.data() + 40, uint32_t(s.size() - 40), QRT_COMMON::kNoTime, QRT_COMMON::kNoTime);
    parser.EndOfStream();
    ASSERT_EQ(sink.units.size(), 2u);
    // The first unit begins with the sequence header's start code, whether or not stray bytes came
    // before it.
    EXPECT_EQ(sink.units[0]->data[3], 0xB3);
    // The three stray bytes are the only ones missing from the output.
    EXPECT_EQ(sink.units[0]->size + sink.units[1]->size, int32_t(s.size() - (garbage ? 3 : 0)));
    if (garbage) continue;  // the block's time lay in front of the first unit
    EXPECT_EQ(sink.units[0]->start, 5000000);
    // The second picture's block has no time, so its start is the first one's plus a frame of
    // 400000.
    EXPECT_EQ(sink.units[1]->start, 5400000);
  }
}

}  // namespace

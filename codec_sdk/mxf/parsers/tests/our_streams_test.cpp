// Our encoders' streams through the parsers: the MPEG video encoder's XDCAM presets and a 3:2
// pulldown stream against ffprobe's packets and frames, and the PCM encoder's mono planar
// output through the AES3 parser.
#include <gtest/gtest.h>

#include "collect.h"
#include "expected.h"
#include "mxf/parsers/audio.h"
#include "mxf/parsers/mpeg2.h"
#include "our_encoders.h"

namespace {

using QRT_COMMON::PARSERS::CStreamParserAES3;
using QRT_COMMON::PARSERS::CStreamParserMPEG2;
using QRT_COMMON::PARSERS::SPL_VES::VESStreamDetector;

// Cuts the file's bytes in random blocks and checks every unit, then the detector.
// The last picture is delivered at the end of the stream with the plain frame duration, its
// repeated field not counted. ffprobe reports a pulldown stream's field order and rate from its
// frames (progressive, twice the field rate), not from the sequence: `pulldown` skips those two.
void ExpectUnitsOf(const std::string& file, size_t frames, bool pulldown = false) {
  const auto bytes = zandu_test::read_file(file);
  auto expected = mxf_test::FromProbe(file, [](const uint8_t*, int64_t size) { return size; });
  ASSERT_EQ(expected.size(), frames);
  VESStreamDetector first;
  ASSERT_EQ(first.Detect(bytes.data(), uint32_t(std::min<size_t>(bytes.size(), 1 << 20))), 1);
  expected.back().duration = first.seqHdr.frameDuration;
  for (uint32_t maxBlock : {65536u, 999u}) {
    mxf_test::Collector sink;
    CStreamParserMPEG2 parser(&sink);
    mxf_test::FeedRandom(parser, bytes, maxBlock, maxBlock);
    ASSERT_EQ(sink.units.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "unit " << i << " block " << maxBlock);
      ASSERT_NO_FATAL_FAILURE(mxf_test::ExpectUnit(*sink.units[i], expected[i]));
    }
  }
  VESStreamDetector det;
  ASSERT_EQ(det.Detect(bytes.data(), uint32_t(std::min<size_t>(bytes.size(), 1 << 20))), 1);
  const auto s = zandu_test::probe_streams(file).at(0);
  EXPECT_EQ(det.seqHdr.width, std::stoul(s.at("width")));
  EXPECT_EQ(det.seqHdr.height, std::stoul(s.at("height")));
  EXPECT_EQ(det.seqExt.chromaFormat, s.at("pix_fmt") == "yuv422p" ? 2u : 1u);
  if (pulldown) return;
  EXPECT_EQ(det.seqExt.progressiveSequence, s.at("field_order") == "progressive" ? 1u : 0u);
  const std::string fr = s.at("r_frame_rate");
  EXPECT_NEAR(det.seqHdr.frameRate, std::stod(fr.substr(0, fr.find('/'))) / std::stod(fr.substr(fr.find('/') + 1)),
              0.001);
}

class OurXdcam : public testing::TestWithParam<int32_t> {};

TEST_P(OurXdcam, UnitsEqualFfprobe) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const auto enc = mxf_test::encode_video(mxf_test::video_settings(GetParam()), 26);
  ASSERT_EQ(enc.error, "");
  zandu_test::TempDir dir;
  const std::string file = dir.file("xdcam.m2v");
  ASSERT_TRUE(zandu_test::write_file(file, enc.bytes));
  ExpectUnitsOf(file, 26);
}

INSTANTIATE_TEST_SUITE_P(Presets, OurXdcam, testing::Range(32, 38));

TEST(OurPulldown, RepeatedFieldsGiveTheDurations) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const auto s = mxf_test::video_settings(MPEG_TYPE_MPEG2, [](mpeg_v_settings& v) {
    v.horizontal_size = v.display_horizontal_size = 720;
    v.vertical_size = v.display_vertical_size = 480;
    v.frame_rate_code = 4;
    v.pulldown_flag = 2;
    v.progressive_sequence = 0;
    v.progressive_frame = 1;
    v.topfirst = 1;
    for (int t = 0; t < 3; ++t) v.frame_pred_dct_tab[t] = 1;
  });
  const auto enc = mxf_test::encode_video(s, 24);
  ASSERT_EQ(enc.error, "");
  zandu_test::TempDir dir;
  const std::string file = dir.file("pulldown.m2v");
  ASSERT_TRUE(zandu_test::write_file(file, enc.bytes));
  ExpectUnitsOf(file, 24, true);
  // Independently: 24 film frames fill 30 coded frame periods, less the last picture's
  // repeated field (half a period when it has one).
  mxf_test::Collector sink;
  CStreamParserMPEG2 parser(&sink);
  mxf_test::FeedRandom(parser, enc.bytes, 4096, 7);
  VESStreamDetector det;
  ASSERT_EQ(det.Detect(enc.bytes.data(), uint32_t(enc.bytes.size())), 1);
  const double fd = 1e7 / det.seqHdr.frameRate;
  const auto probed = zandu_test::probe_packets(file);
  const bool lastRepeats = std::stod(probed.back().at("duration")) * det.seqHdr.frameRate > 1.25;
  int64_t total = 0;
  for (const auto& u : sink.units) total += u->duration;
  EXPECT_NEAR(double(total), 30 * fd - (lastRepeats ? fd / 2 : 0), 30);
}

// The planar encoder's mono output: header, then one packet per video frame; the parser cuts
// the cadence and every unit holds the input's samples.
TEST(OurPcmMono, CutIntoVideoFrames) {
  struct Row {
    int quantization, frame_rate_code;
    uint32_t rate;
    std::vector<uint32_t> cadence;  // samples per unit
  };
  const Row rows[] = {{0, 3, 25000, {1920}},
                      {2, 3, 25000, {1920}},
                      {0, 4, 29970, {1602, 1601, 1602, 1601, 1602}},
                      {2, 7, 59940, {801, 801, 801, 801, 800}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.frame_rate_code * 10 + r.quantization);
    const int bps = r.quantization == 2 ? 3 : 2;
    const auto input = mxf_test::pcm_ramp(1, bps, 48000);
    const auto enc = mxf_test::encode_pcm(1, 12, r.quantization, r.frame_rate_code, input);
    ASSERT_EQ(enc.error, "");
    ASSERT_GE(enc.announced.size(), 2u);
    EXPECT_EQ(enc.announced[0], 8u);  // the stream header is announced alone
    mxf_test::Collector sink;
    CStreamParserAES3 parser(&sink, &r.rate);
    mxf_test::FeedRandom(parser, enc.bytes, 5000, 3);
    ASSERT_GT(sink.units.size(), 20u);
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < sink.units.size(); ++i) {
      const auto& u = *sink.units[i];
      if (i + 1 < sink.units.size()) {
        ASSERT_EQ(uint32_t(u.size), r.cadence[i % r.cadence.size()] * bps) << i;
      }
      joined.insert(joined.end(), u.data, u.data + u.size);
    }
    ASSERT_GE(joined.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), joined.begin()));
    EXPECT_TRUE(std::all_of(joined.begin() + long(input.size()), joined.end(), [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace

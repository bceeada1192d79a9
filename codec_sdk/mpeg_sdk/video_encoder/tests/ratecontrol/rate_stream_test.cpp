// Rate control through the exported interface: constant and average bit-rate streams meet
// their rate, pass the VBV checker and decode cleanly in the peer decoder.
#include <gtest/gtest.h>

#include <string>

#include "rate_test_support.h"
#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

struct RateCase {
  const char* name;
  int32_t preset;
  int32_t cbr;           // 1 constant bit rate, 0 average bit rate
  double rate;           // bit/s (average rate for 0)
  int32_t n, m, frames;
  int32_t vbv_units;
  int32_t progressive = 1;  // 0: interlaced frames, top field first
};

// CIF-quarter pictures at 25 frames/s, the moving pattern of the stream tests.
Job rate_job(const RateCase& c) {
  Job j;
  j.preset = c.preset;
  j.width = 176;
  j.height = 144;
  j.n = c.n;
  j.m = c.m;
  j.frames = c.frames;
  j.progressive = c.progressive;
  j.adjust = [c](mpeg_v_settings& s) {
    if (!c.progressive) s.topfirst = 1;
    s.frame_rate_code = 3;
    s.bit_rate_mode = c.cbr ? 1 : 0;
    s.bit_rate = c.rate;
    s.avg_bit_rate = c.cbr ? 0 : c.rate;
    s.max_bit_rate = c.cbr ? c.rate : 2 * c.rate;
    s.min_bit_rate = 0;
    s.vbv_buffer_size = c.vbv_units;
    s.fixed_vbv_delay = c.cbr ? 0 : 1;
    s.reaction_parameter = c.cbr ? 0 : 50;
  };
  return j;
}

class RateStream : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateStream, MeetsTheRateAndTheBufferAndDecodes) {
  const RateCase& c = GetParam();
  const Result r = encode(rate_job(c));
  ASSERT_EQ(r.error, "");
  const rate_test::VbvReport v = rate_test::check_vbv(r.bytes);
  ASSERT_TRUE(v.parsed);
  EXPECT_EQ(v.pictures, c.frames);
  EXPECT_EQ(v.variable, c.cbr == 0);
  EXPECT_TRUE(v.clean()) << v.problems();
  const double seconds = c.frames / 25.0;
  const double rate = r.bytes.size() * 8.0 / seconds;
  if (c.cbr) {
    // Constant rate: the header carries it, and the stream differs from rate x duration by
    // at most what the decoder buffer holds, plus 1 %.
    EXPECT_NEAR(v.bit_rate, c.rate, 400);
    EXPECT_NEAR(rate, c.rate, 0.01 * c.rate + v.vbv_bits / seconds);
  } else {
    // Average rate over 8 s with a reaction of 50 pictures: within 10 %, never above the
    // maximum rate.
    EXPECT_NEAR(rate, c.rate, 0.10 * c.rate);
    EXPECT_LE(rate, 2 * c.rate);
  }

  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string path = dir.file(c.preset == MPEG_TYPE_MPEG1 ? "out.m1v" : "out.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  const auto packets = zandu_test::probe_packets(path);
  EXPECT_EQ(static_cast<int>(packets.size()), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RateStream,
    ::testing::Values(RateCase{"mpeg2_cbr_ibbp", MPEG_TYPE_MPEG2, 1, 800000, 12, 3, 75, 20},
                      RateCase{"mpeg2_cbr_ip", MPEG_TYPE_MPEG2, 1, 500000, 15, 1, 100, 16},
                      RateCase{"mpeg2_cbr_interlaced", MPEG_TYPE_MPEG2, 1, 800000, 12, 3, 50, 20, 0},
                      RateCase{"mpeg1_cbr_ibbp", MPEG_TYPE_MPEG1, 1, 600000, 12, 3, 50, 20},
                      RateCase{"mpeg2_vbr_ibbp", MPEG_TYPE_MPEG2, 0, 700000, 12, 3, 200, 20}),
    [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// D10 (IMX) intra-only at 30 Mbit/s: every picture takes exactly one frame period of bits,
// and vbv_delay is one frame period.
TEST(RateStreamFixedFrame, EveryPictureHasTheFrameSize) {
  Job j;
  j.preset = MPEG_V_PRESET_D10_30;
  j.width = 720;
  j.height = 608;
  j.chroma_format = 2;
  j.progressive = 0;
  j.frames = 5;
  j.adjust = [](mpeg_v_settings& s) {
    s.bit_rate_mode = 1;  // the preset's fixed picture size forces constant bit rate anyway
    s.fixed_vbv_delay = 0;
  };
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");
  const rate_test::VbvReport v = rate_test::check_vbv(r.bytes);
  ASSERT_EQ(v.pictures, j.frames);
  EXPECT_TRUE(v.clean()) << v.first_error;
  const int64_t frame_bits = static_cast<int64_t>(v.bit_rate / 25.0);
  EXPECT_EQ(frame_bits, 1200000);
  for (int i = 0; i < v.pictures; ++i) {
    // The last access unit also carries the sequence end code.
    EXPECT_EQ(v.au_bits[i] - (i + 1 == v.pictures ? 32 : 0), frame_bits) << "picture " << i;
    EXPECT_EQ(v.delays[i], 3600u) << "picture " << i;
  }
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string path = dir.file("d10.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
}

}  // namespace

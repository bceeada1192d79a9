// Streams written by the peer encoders decode to the samples the peer decoders produce:
// ffmpeg's and mpg123's output, compared sample by sample from the first sample on (both
// peers and this decoder start with the synthesis output of the first frame, so the
// alignment is offset 0), within 2 LSB.
#include <gtest/gtest.h>

#include "decode_driver.h"
#include "peer_streams.h"

namespace mpgadec_test {
namespace {

using zandu_test::TempDir;

struct PeerCase {
  const char* name;
  const char* encoder;  // "ffmpeg" or "twolame"
  int rate, channels, kbps;
  char mode;  // twolame mode
  bool crc;
  int table;  // Layer II allocation table the stream must use
};

const PeerCase kCases[] = {
    {"ffmpeg_stereo_48k_192", "ffmpeg", 48000, 2, 192, 's', false, 0},
    {"ffmpeg_mono_44k_96", "ffmpeg", 44100, 1, 96, 'm', false, 1},
    {"ffmpeg_stereo_32k_64", "ffmpeg", 32000, 2, 64, 's', false, 3},
    {"ffmpeg_stereo_44k_128", "ffmpeg", 44100, 2, 128, 's', false, 0},
    {"twolame_joint_48k_128", "twolame", 48000, 2, 128, 'j', false, 0},
    {"twolame_stereo_crc_44k_384", "twolame", 44100, 2, 384, 's', true, 1},
    {"twolame_mono_48k_48", "twolame", 48000, 1, 48, 'm', true, 2},
    {"twolame_joint_crc_32k_96", "twolame", 32000, 2, 96, 'j', true, 3},
    {"twolame_dual_44k_256", "twolame", 44100, 2, 256, 'd', false, 0},
};

class PeerStreams : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerStreams, MatchFfmpegAndMpg123) {
  const PeerCase& c = GetParam();
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("mpg123");
  if (std::string(c.encoder) == "twolame") ZANDU_REQUIRE_PEER("twolame");
  TempDir dir;
  auto file = std::string(c.encoder) == "ffmpeg" ? make_ffmpeg_mp2(dir, c.name, c.rate, c.channels, c.kbps)
                                                 : make_twolame(dir, c.name, c.rate, c.channels, c.kbps, c.mode, c.crc);
  ASSERT_TRUE(file) << "the peer encoder failed";
  const std::vector<uint8_t> es = zandu_test::read_file(*file);

  const Decoded ours = decode_es(es, 4096, 8192);
  ASSERT_TRUE(ours.found);
  EXPECT_EQ(ours.header.sample_rate, c.rate);
  EXPECT_EQ(ours.header.channels, c.channels);
  EXPECT_EQ(ours.header.layer, 2);
  EXPECT_EQ(ours.header.protection_bit, c.crc ? 0 : 1);
  EXPECT_EQ(ours.crc_errors, 0);
  EXPECT_EQ(ours.lost_frames, 0);

  auto ff = zandu_test::decode_pcm16(*file);
  ASSERT_TRUE(ff);
  auto mp = mpg123_decode(*file);
  ASSERT_TRUE(mp);
  ASSERT_EQ(ours.pcm.size(), ff->size());
  ASSERT_EQ(ours.pcm.size(), mp->size());
  const int d_ff = max_abs_diff(ours.pcm, *ff), d_mp = max_abs_diff(ours.pcm, *mp);
  EXPECT_LE(d_ff, 2) << "against ffmpeg";
  EXPECT_LE(d_mp, 2) << "against mpg123";
  RecordProperty("max_diff_ffmpeg", d_ff);
  RecordProperty("max_diff_mpg123", d_mp);
  std::printf("  %zu samples; largest difference %d LSB against ffmpeg, %d against mpg123\n", ours.pcm.size(), d_ff, d_mp);
  EXPECT_GT(zandu_test::snr_db(ff->data(), ours.pcm.data(), ours.pcm.size()), 60.0);
}

INSTANTIATE_TEST_SUITE_P(Layer2, PeerStreams, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace mpgadec_test

// Layer I streams: no peer program here encodes Layer I (ffmpeg has no Layer I encoder and
// twolame is Layer II only), so the toolkit's own audio encoder (zandumpgaout, loaded from
// the build folder when it is there) writes them, and ffmpeg and mpg123 are the references.
#include <gtest/gtest.h>

#include <cmath>

#include "decode_driver.h"
#include "local_encoder.h"
#include "peer_streams.h"

namespace mpgadec_test {
namespace {

struct Layer1Case {
  const char* name;
  int32_t mode, bitrate, protection, rate;
};

const Layer1Case kLayer1[] = {
    {"stereo_48k_384_crc", 0, 12, 1, 48000},
    {"joint_44k_256", 1, 8, 0, 44100},
    {"mono_32k_128_crc", 3, 4, 1, 32000},
};

class Layer1 : public ::testing::TestWithParam<Layer1Case> {};

TEST_P(Layer1, MatchesFfmpegAndMpg123) {
  const Layer1Case& c = GetParam();
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("mpg123");
  AudioEncoderLib enc;
  if (!enc.ok()) GTEST_SKIP() << "zandumpgaout.so is not built: no Layer I encoder";

  const int channels = c.mode == 3 ? 1 : 2;
  std::vector<int16_t> pcm(static_cast<size_t>(c.rate / 2) * channels);  // half a second
  for (size_t i = 0; i < pcm.size() / channels; i++)
    for (int ch = 0; ch < channels; ch++)
      pcm[i * channels + ch] = static_cast<int16_t>(9000 * std::sin(0.013 * (ch + 1) * i) + 3000 * std::sin(0.37 * i) +
                                                    static_cast<int>((i * 7919 + ch * 104729) % 2001) - 1000);
  AudioEncoderLib::Settings s{};
  enc.defaults(&s, 0);
  s.layer = 1;
  s.mode = c.mode;
  s.bitrate = c.bitrate;
  s.protection = c.protection;
  void* e = enc.create(nullptr, &s, 0, 0, c.rate);
  ASSERT_NE(e, nullptr);
  Collector out;
  ASSERT_EQ(enc.init(e, &out.bs), 0);
  ASSERT_EQ(enc.put(e, reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<uint32_t>(pcm.size() * 2)), 0);
  enc.done(e, 0);
  enc.release(e);
  ASSERT_FALSE(out.out.empty());

  zandu_test::TempDir dir;
  const std::string file = dir.file(std::string(c.name) + ".mp1");
  ASSERT_TRUE(zandu_test::write_file(file, out.out));
  const Decoded ours = decode_es(out.out, 1500, 5000);
  ASSERT_TRUE(ours.found);
  EXPECT_EQ(ours.header.layer, 1);
  EXPECT_EQ(ours.crc_errors, 0);
  EXPECT_EQ(ours.lost_frames, 0);
  auto ff = zandu_test::decode_pcm16(file, nullptr, nullptr, {"-f", "mp3"});
  ASSERT_TRUE(ff);
  auto mp = mpg123_decode(file);
  ASSERT_TRUE(mp);
  ASSERT_EQ(ours.pcm.size(), ff->size());
  ASSERT_EQ(ours.pcm.size(), mp->size());
  const int d_ff = max_abs_diff(ours.pcm, *ff), d_mp = max_abs_diff(ours.pcm, *mp);
  EXPECT_LE(d_ff, 2);
  EXPECT_LE(d_mp, 2);
  std::printf("  %zu samples; largest difference %d LSB against ffmpeg, %d against mpg123\n", ours.pcm.size(), d_ff,
              d_mp);
}

INSTANTIATE_TEST_SUITE_P(OwnEncoder, Layer1, ::testing::ValuesIn(kLayer1),
                         [](const ::testing::TestParamInfo<Layer1Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace mpgadec_test

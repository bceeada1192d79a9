// Golden decodes: the samples of a set of Layer I and II streams hash to committed MD5s, so a
// speed change to the synthesis or the dequantisation keeps every sample. The streams come
// from the toolkit's encoder and from the peer encoders (twolame, ffmpeg); each stream's MD5
// is committed too, and a peer that writes other bytes skips its case instead of failing it.
#include <gtest/gtest.h>

#include <cmath>

#include "decode_driver.h"
#include "local_encoder.h"
#include "peer_streams.h"
#include "zandu_test/md5.h"

namespace mpgadec_test {
namespace {

// Tones, a sweep and deterministic noise, interleaved.
std::vector<int16_t> golden_signal(int rate, int channels) {
  std::vector<int16_t> pcm(size_t(rate) * size_t(channels));  // one second
  uint32_t s = 777;
  for (size_t i = 0; i < pcm.size() / size_t(channels); i++)
    for (int ch = 0; ch < channels; ch++) {
      s = s * 1664525u + 1013904223u;
      const double t = double(i) / rate;
      const double v = 7000 * std::sin(2 * M_PI * (330 + 110 * ch) * t) + 3000 * std::sin(2 * M_PI * (500 + 4000 * t) * t) +
                       1500 * std::sin(2 * M_PI * 9000 * t) + double(int(s >> 21) - 1024);
      pcm[i * size_t(channels) + size_t(ch)] = static_cast<int16_t>(std::lround(v));
    }
  return pcm;
}

struct GoldenCase {
  const char* name;
  const char* source;  // "ours", "twolame" or "ffmpeg"
  int32_t layer, mode, bitrate, protection, rate;  // for ours: settings; for peers: rate, kbps in bitrate
  const char* stream_md5;  // peers only
  const char* pcm_md5;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

const GoldenCase kCases[] = {
    {"ours_l2_stereo_48k_384_crc", "ours", 2, 0, 14, 1, 48000, "", "d11d7ea717f0994f97bb9c83b0b7c09b"},
    {"ours_l2_joint_44k_128", "ours", 2, 1, 8, 0, 44100, "", "8a533204c811721cefa302398af493b0"},
    {"ours_l2_mono_32k_64", "ours", 2, 3, 4, 0, 32000, "", "79275898e81e56bde4278dc689bd9200"},
    {"ours_l2_dual_48k_256", "ours", 2, 2, 12, 0, 48000, "", "8367180b4ea25b8ab195f7d25cb113f1"},
    {"ours_l1_stereo_48k_384", "ours", 1, 0, 12, 1, 48000, "", "40d78b5327bfe230d1ba7b95ba2c623e"},
    {"ours_l1_joint_44k_192", "ours", 1, 1, 6, 0, 44100, "", "945e6937766d45d87761261ea3881efb"},
    {"twolame_joint_48k_192_crc", "twolame", 2, 'j', 192, 1, 48000, "ea19074a17a1e84ac534b1e0905e1266", "3d43ff9eaa7b5917c03456efa285730f"},
    {"twolame_stereo_44k_320", "twolame", 2, 's', 320, 0, 44100, "9981b5ba7c784ac24c5aaa2aabfd457a", "f05df90e47879badcad39e354ccc5e81"},
    {"ffmpeg_stereo_48k_224", "ffmpeg", 2, 0, 224, 0, 48000, "a08d1cc4e4d8b06c96e8594a1d5a508c", "b07b239a559c3e53f5a0add294448029"},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, DecodedSamplesHashToTheCommittedValue) {
  const GoldenCase& c = GetParam();
  std::vector<uint8_t> es;
  if (std::string(c.source) == "ours") {
    AudioEncoderLib enc;
    if (!enc.ok()) GTEST_SKIP() << "zandumpgaout.so is not built";
    AudioEncoderLib::Settings s{};
    enc.defaults(&s, 0);
    s.layer = c.layer;
    s.mode = c.mode;
    s.bitrate = c.bitrate;
    s.protection = c.protection;
    es = encode_with(enc, s, c.rate, golden_signal(c.rate, c.mode == 3 ? 1 : 2));
    ASSERT_FALSE(es.empty());
  } else {
    ZANDU_REQUIRE_PEER("ffmpeg");
    ZANDU_REQUIRE_PEER(c.source);
    zandu_test::TempDir dir;
    const auto file = std::string(c.source) == "twolame"
                          ? make_twolame(dir, c.name, c.rate, 2, c.bitrate, char(c.mode), c.protection != 0)
                          : make_ffmpeg_mp2(dir, c.name, c.rate, 2, c.bitrate);
    ASSERT_TRUE(file.has_value());
    es = zandu_test::read_file(*file);
    const std::string stream = zandu_test::md5_hex(es);
    if (stream != c.stream_md5) GTEST_SKIP() << "the peer encoder wrote other bytes (" << stream << ")";
  }
  const Decoded d = decode_es(es, 1500, 5000);
  ASSERT_TRUE(d.found);
  EXPECT_EQ(d.crc_errors, 0);
  EXPECT_EQ(d.lost_frames, 0);
  EXPECT_EQ(zandu_test::md5_hex(d.pcm.data(), d.pcm.size() * 2), c.pcm_md5) << d.pcm.size() << " samples";
}

INSTANTIATE_TEST_SUITE_P(Streams, Golden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mpgadec_test

// Golden encodes: the bytes the encoder writes for a grid of layers, modes, models, rates and
// bit rates hash to committed MD5s, so a speed change to the filterbank, the models or the
// allocation keeps every output byte.
#include <gtest/gtest.h>

#include "encode_helpers.h"
#include "zandu_test/md5.h"

namespace mpga_test {
namespace {

// The multitone signal with a little deterministic noise, so the allocation sees a dense
// spectrum as well as tones.
std::vector<int16_t> golden_signal(int rate, int channels) {
  std::vector<int16_t> pcm = multitone(rate, channels, 1.0);
  uint32_t s = 12345;
  for (auto& v : pcm) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<int16_t>(std::clamp(int(v) + int(s >> 23) - 256, -32768, 32767));
  }
  return pcm;
}

struct GoldenCase {
  const char* name;
  int layer, bitrate_index, mode, crc, model, rate;
  const char* md5;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

const GoldenCase kCases[] = {
    {"l2_stereo_48k_192_m1", 2, 10, 0, 0, 1, 48000, "a4f8be9a1c9dead91df4f011c19d365c"},
    {"l2_stereo_48k_384_m2_crc", 2, 14, 0, 1, 2, 48000, "4d4755a8f434728e72562003f4cb6c55"},
    {"l2_joint_44k_128_m2", 2, 8, 1, 0, 2, 44100, "56b339a497537140609a30c575c8f429"},
    {"l2_joint_44k_96_m1", 2, 7, 1, 1, 1, 44100, "842c285dbf423767d44c639d90a1c42f"},
    {"l2_dual_32k_256_m2", 2, 12, 2, 0, 2, 32000, "b177e78d4add059cca9958a54b228a36"},
    {"l2_mono_48k_64_m1", 2, 4, 3, 0, 1, 48000, "f224bdb9e100669e759c9ec00aef82ed"},
    {"l2_mono_44k_160_m2", 2, 9, 3, 1, 2, 44100, "fc19b9de778216c47d2341149aa2a664"},
    {"l1_stereo_48k_384_m1_crc", 1, 12, 0, 1, 1, 48000, "8d8888e00ef7b0b66f084849e649fe53"},
    {"l1_joint_44k_256_m2", 1, 8, 1, 0, 2, 44100, "22092fc77d822df244328d1fb7ca9a9c"},
    {"l1_mono_32k_128_m2", 1, 4, 3, 0, 2, 32000, "9538dd2155358b55faf395b03cd7e199"},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, EncodedBytesHashToTheCommittedValue) {
  const GoldenCase& c = GetParam();
  const int channels = c.mode == 3 ? 1 : 2;
  audio_test::MemoryStream out;
  ASSERT_TRUE(encode(settings_of(c.layer, c.bitrate_index, c.mode, c.crc, c.model), c.rate,
                     golden_signal(c.rate, channels), &out.bs));
  ASSERT_FALSE(out.out.empty());
  EXPECT_EQ(zandu_test::md5_hex(out.out), c.md5) << out.out.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Grid, Golden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mpga_test

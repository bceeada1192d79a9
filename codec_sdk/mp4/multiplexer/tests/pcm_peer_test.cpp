// WAV inputs as "twos": ffprobe's codec, channels and rate, and the decoded samples equal the
// WAV's bit for bit (mono and stereo); WAV other than 16-bit and bytes without a WAV header are
// refused.
#include <gtest/gtest.h>

#include <cstring>

#include "mux_test_util.h"
#include "zandu_test/peers.h"

namespace {

using namespace mp4mux_test;
using namespace zandu_test;
using Bytes = std::vector<uint8_t>;

// A canonical 44-byte WAV file of 16-bit samples.
Bytes Wav(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate, uint16_t bits = 16) {
  Bytes b(44);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  const uint32_t bytes = uint32_t(samples.size() * 2);
  std::memcpy(b.data(), "RIFF", 4);
  put32(4, 36 + bytes);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, channels);
  put32(24, rate);
  put32(28, rate * channels * (bits / 8u));
  put16(32, uint16_t(channels * (bits / 8u)));
  put16(34, bits);
  std::memcpy(b.data() + 36, "data", 4);
  put32(40, bytes);
  for (int16_t s : samples) b.insert(b.end(), {uint8_t(s), uint8_t(uint16_t(s) >> 8)});
  return b;
}

std::vector<int16_t> Tone(size_t frames, int channels) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) v.push_back(int16_t((i * 37 + size_t(c) * 1000) % 20000 - 10000));
  return v;
}

TEST(Mp4MuxPcmPeer, WavDecodesBitForBit) {
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    size_t frames;
  };
  const Row rows[] = {{"mono 44.1 kHz", 1, 44100, 44100 / 2 + 3}, {"stereo 48 kHz", 2, 48000, 48000 / 2 + 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string src = dir.file("in.wav"), out = dir.file("out.mp4");
    const std::vector<int16_t> samples = Tone(row.frames, row.channels);
    ASSERT_TRUE(write_file(src, Wav(samples, row.channels, row.rate)));
    ASSERT_EQ(MuxFiles(Preset(0), {src}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    const auto streams = probe_streams(out);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "pcm_s16be");
    EXPECT_EQ(streams[0].at("channels"), std::to_string(row.channels));
    EXPECT_EQ(streams[0].at("sample_rate"), std::to_string(row.rate));
    int channels = 0, rate = 0;
    const auto decoded = decode_pcm16(out, &channels, &rate);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(channels, row.channels);
    EXPECT_TRUE(*decoded == samples) << decoded->size() << " of " << samples.size() << " values";
  }
}

TEST(Mp4MuxPcmPeer, OtherWavRefused) {
  TempDir dir;
  struct Row {
    const char* name;
    Bytes bytes;
  };
  Bytes noTag = Wav(Tone(2000, 2), 2, 48000);
  std::memcpy(noTag.data() + 36, "junk", 4);
  const Row rows[] = {{"8-bit", Wav(Tone(2000, 2), 2, 48000, 8)}, {"24-bit", Wav(Tone(2000, 2), 2, 48000, 24)},
                      {"no data tag", noTag}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string src = dir.file("in.wav");
    ASSERT_TRUE(write_file(src, row.bytes));
    EXPECT_EQ(MuxFiles(Preset(0), {src}, dir.file("out.mp4")), 1);
    EXPECT_TRUE(HasMessage("M418:add_sample failed, code -27"));
  }
}

}  // namespace

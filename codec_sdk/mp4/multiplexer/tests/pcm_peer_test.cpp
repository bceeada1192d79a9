// WAV inputs as "twos": ffprobe's codec, channels and rate, and the decoded samples equal the
// WAV's bit for bit (mono and stereo); WAV other than 16-bit and bytes without a WAV header are
// refused. Our PCM encoder's LPCM: the same through ffmpeg, and the sample entry and its record
// field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "encoders.h"
#include "mux_test_util.h"
#include "stream_support.h"
#include "zandu_test/box_walk.h"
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

uint32_t Be(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) v = v << 8 | b[at + size_t(k)];
  return v;
}

// Our PCM encoder's DVD LPCM (the 8-byte stream header, then 16-bit big-endian samples): ffprobe
// names the track, ffmpeg decodes it to the encoder's input bit for bit, and the "twos" entry
// carries the channels, sample size and rate.
TEST(Mp4MuxPcmPeer, OurLpcmDecodesBitForBit) {
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* name;
    int channels, rate;
    size_t frames;  // whole packets of the encoder (80 frames)
  };
  const Row rows[] = {{"mono 48 kHz", 1, 48000, 80 * 301}, {"stereo 48 kHz", 2, 48000, 80 * 620}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string src = dir.file("in.lpcm"), out = dir.file("out.mp4");
    const std::vector<int16_t> samples = Tone(row.frames, row.channels);
    Recording lpcm;
    if (!EncodeLpcm(&lpcm.bs, samples, row.channels, row.rate)) GTEST_SKIP() << "our PCM encoder is not built";
    ASSERT_EQ(lpcm.bytes.size(), 8 + samples.size() * 2);
    ASSERT_TRUE(write_file(src, lpcm.bytes));
    Messages().clear();
    ASSERT_EQ(MuxFiles(Preset(0), {src}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    const auto streams = probe_streams(out);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "pcm_s16be");
    EXPECT_EQ(streams[0].at("codec_tag_string"), "twos");
    EXPECT_EQ(streams[0].at("channels"), std::to_string(row.channels));
    EXPECT_EQ(streams[0].at("sample_rate"), std::to_string(row.rate));
    EXPECT_EQ(streams[0].at("bits_per_sample"), "16");
    EXPECT_EQ(streams[0].at("time_base"), "1/" + std::to_string(row.rate));
    int channels = 0, rate = 0;
    const auto decoded = decode_pcm16(out, &channels, &rate);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == samples) << decoded->size() << " of " << samples.size() << " values";

    // The sample entry, read independently: channel count, sample size and rate (16.16), which
    // the box library took from the LPCM record.
    const Bytes file = read_file(out);
    const BoxWalk w = walk_boxes(file);
    EXPECT_TRUE(w.errors.empty());
    const BoxItem* entry = w.find("moov/trak/mdia/minf/stbl/stsd/twos");
    ASSERT_NE(entry, nullptr);
    const size_t at = size_t(entry->offset) + 8;
    EXPECT_EQ(Be(file, at + 16, 2), uint32_t(row.channels));
    EXPECT_EQ(Be(file, at + 18, 2), 16u);
    EXPECT_EQ(Be(file, at + 24, 4), uint32_t(row.rate) << 16);
    // The entry is the plain sound sample entry (no child boxes), as for WAV input.
    EXPECT_EQ(entry->size, 36u);
  }
}

// LPCM the sample entry cannot describe is not taken: 20-bit samples (DVD's grouped layout) and
// 96 kHz (the entry's 16.16 rate field would say 30,464 Hz).
TEST(Mp4MuxPcmPeer, LpcmOtherThanSixteenBitFortyEightKilohertzRefused) {
  TempDir dir;
  for (const uint8_t mode : {uint8_t(1 << 5 | 1 << 2), uint8_t(1 | 1 << 2)}) {
    SCOPED_TRACE(int(mode));
    Bytes b = {'L', 'P', 'C', 'M', mode, 128, 0, 0};
    b.resize(8 + 6000, 0x11);
    const std::string src = dir.file("in.lpcm");
    ASSERT_TRUE(write_file(src, b));
    Messages().clear();
    EXPECT_EQ(MuxFiles(Preset(0), {src}, dir.file("out.mp4")), 1);
    EXPECT_TRUE(HasMessage("M418:add_sample failed, code -27"));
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
                      {"no data tag", noTag}, {"96 kHz", Wav(Tone(2000, 2), 2, 96000)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string src = dir.file("in.wav");
    ASSERT_TRUE(write_file(src, row.bytes));
    EXPECT_EQ(MuxFiles(Preset(0), {src}, dir.file("out.mp4")), 1);
    EXPECT_TRUE(HasMessage("M418:add_sample failed, code -27"));
  }
}

}  // namespace

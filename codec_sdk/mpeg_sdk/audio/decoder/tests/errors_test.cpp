// Damaged and foreign input: refused headers, lost frames, CRC errors, frames whose
// content runs past their end. The decoder reports them in its status and never reads or
// writes outside its buffers (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <algorithm>

#include "decode_driver.h"
#include "peer_streams.h"
#include "synthetic_stream.h"

namespace mpgadec_test {
namespace {

struct WordCase {
  const char* name;
  uint32_t word;
};

// Variants of kL2Stereo48k192 that no first header may be.
const WordCase kRefusedFirst[] = {
    {"mpeg2_id0", 0xFFF5A400u},        {"layer_reserved", 0xFFF9A400u}, {"rate_reserved", 0xFFFDAC00u},
    {"bitrate_forbidden", 0xFFFDF400u}, {"free_format", 0xFFFD0400u},   {"zero_word", 0x00000000u},
};

class RefusedFirstHeader : public ::testing::TestWithParam<WordCase> {};

TEST_P(RefusedFirstHeader, NoHeaderIsFound) {
  std::vector<uint8_t> s = silent_stream(GetParam().word, 4);
  bufstream* d = open_MPEGin_Audio_stream();
  EXPECT_EQ(init_audio_decoder(d, s.data(), static_cast<uint32_t>(s.size())), 1);
  EXPECT_EQ(get_audio_state(d) & 1, 0);
  free_audio_decoder(d);
}

INSTANTIATE_TEST_SUITE_P(Words, RefusedFirstHeader, ::testing::ValuesIn(kRefusedFirst),
                         [](const ::testing::TestParamInfo<WordCase>& i) { return std::string(i.param.name); });

struct NextCase {
  const char* name;
  uint32_t word;
  int lost;  // lost frames it stands for
};

// A header inside a stream of kL2Stereo48k192 frames.
const NextCase kNextHeaders[] = {
    {"mpeg2_id0", 0xFFF5A400u, 1},      {"other_layer", 0xFFFBA400u, 1},   {"other_rate", 0xFFFDA800u, 1},
    {"bitrate_forbidden", 0xFFFDF400u, 1}, {"free_format", 0xFFFD0400u, 1}, {"run_of_ones", 0xFFFFA400u, 0},
};

class RefusedNextHeader : public ::testing::TestWithParam<NextCase> {};

TEST_P(RefusedNextHeader, CountsALostFrameOfSilence) {
  const NextCase& c = GetParam();
  std::vector<uint8_t> s;
  for (int i = 0; i < 6; i++) append_frame(s, i == 2 ? c.word : kL2Stereo48k192, 576);
  const Decoded r = decode_es(s, 300, 5000);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.lost_frames, c.lost);
  EXPECT_EQ(r.crc_errors, 0);
  EXPECT_EQ(r.pcm.size(), static_cast<size_t>(5 + c.lost) * 2304);
  EXPECT_TRUE(std::all_of(r.pcm.begin(), r.pcm.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(r.header.bitrate_index, 10);
}

INSTANTIATE_TEST_SUITE_P(Words, RefusedNextHeader, ::testing::ValuesIn(kNextHeaders),
                         [](const ::testing::TestParamInfo<NextCase>& i) { return std::string(i.param.name); });

TEST(Headers, LayerThreeIsReportedButNotDecoded) {
  std::vector<uint8_t> s = silent_stream(0xFFFBA400u, 5);
  bufstream* d = open_MPEGin_Audio_stream();
  ASSERT_EQ(init_audio_decoder(d, s.data(), static_cast<uint32_t>(s.size())), 0);
  EXPECT_EQ(get_audio_header(d)->layer, 3);
  EXPECT_EQ(status_of(d)->decodable, 0);
  std::vector<int16_t> out(4096);
  uint32_t count = 8192;
  EXPECT_EQ(get_audio_samples(d, out.data(), &count, s.data(), static_cast<uint32_t>(s.size())), s.size());
  EXPECT_EQ(count, 0u);
  free_audio_decoder(d);
}

struct FieldCase {
  const char* name;
  uint32_t word;
  int sample_rate, kbps, channels, layer, samples, length, sblimit, jsbound, table;
};

// What the first header gives, for the main layouts.
const FieldCase kFields[] = {
    {"l2_stereo_48k_192", 0xFFFDA400u, 48000, 192, 2, 2, 1152, 576, 27, 27, 0},
    {"l2_mono_48k_32_crc", 0xFFFC14C0u, 48000, 32, 1, 2, 1152, 96, 8, 8, 2},
    {"l2_joint_44k_128_pad", 0xFFFD8260u, 44100, 128, 2, 2, 1152, 418, 27, 12, 0},
    {"l2_stereo_32k_384", 0xFFFDE800u, 32000, 384, 2, 2, 1152, 1728, 30, 30, 1},
    {"l2_stereo_32k_96", 0xFFFD6800u, 32000, 96, 2, 2, 1152, 432, 12, 12, 3},
    {"l1_joint_44k_448_pad", 0xFFFFE270u, 44100, 448, 2, 1, 384, 4 * (12000 * 448 / 44100 + 1), 32, 16, 0},
    {"l1_mono_32k_32", 0xFFFF18C0u, 32000, 32, 1, 1, 384, 48, 32, 32, 0},
};

class HeaderFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HeaderFields, DerivedValues) {
  const FieldCase& c = GetParam();
  mpegin_audio_header h{};
  mpgadec::FrameLayout l;
  ASSERT_TRUE(mpgadec::parse_first_header(c.word, h, l));
  EXPECT_EQ(h.header_word, static_cast<int32_t>(c.word));
  EXPECT_EQ(h.sample_rate, c.sample_rate);
  EXPECT_EQ(h.kbps, c.kbps);
  EXPECT_EQ(h.channels, c.channels);
  EXPECT_EQ(h.layer, c.layer);
  EXPECT_EQ(h.layer_code, 4 - c.layer);
  EXPECT_EQ(h.samples_per_frame, c.samples);
  EXPECT_EQ(h.frame_length, c.length);
  EXPECT_EQ(l.sblimit, c.sblimit);
  EXPECT_EQ(l.jsbound, c.jsbound);
  if (c.layer == 2) {
    EXPECT_EQ(l.alloc_table, c.table);
  }
}

INSTANTIATE_TEST_SUITE_P(Words, HeaderFields, ::testing::ValuesIn(kFields),
                         [](const ::testing::TestParamInfo<FieldCase>& i) { return std::string(i.param.name); });

TEST(Crc, ValidCheckWordsPass) {
  for (uint32_t word : {0xFFFC14C0u, 0xFFFCA460u, 0xFFFEE270u, 0xFFFE18C0u}) {
    const Decoded r = decode_es(silent_stream(word, 4));
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.crc_errors, 0) << std::hex << word;
    EXPECT_EQ(r.lost_frames, 0) << std::hex << word;
  }
}

// Frames whose side information asks for more bits than the frame holds are lost, and so
// is a Layer I frame with the forbidden allocation 15; nothing is read past the frame.
TEST(Damage, ContentRunningPastTheFrameIsLost) {
  for (uint32_t word : {0xFFFD1400u /* L2 stereo 48k 32 kbps */, 0xFFFF2400u /* L1 stereo 48k 64 kbps */}) {
    std::vector<uint8_t> s;
    append_frame(s, word);
    for (int i = 0; i < 3; i++) append_frame(s, word, 0, 0xFF);
    append_frame(s, word);
    const Decoded r = decode_es(s);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.lost_frames, 3) << std::hex << word;
    EXPECT_EQ(r.pcm.size(), 5u * 2 * static_cast<size_t>(r.header.samples_per_frame));
  }
}

TEST(Damage, RandomBytesNeverBreakTheDecoder) {
  std::vector<uint8_t> noise(1 << 16);
  uint32_t s = 12345;
  for (auto& b : noise) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 24);
  }
  // A valid header in front so that decoding starts, then noise.
  std::vector<uint8_t> data = silent_stream(kL2Stereo48k192, 1);
  data.insert(data.end(), noise.begin(), noise.end());
  for (uint32_t piece : {1u, 97u, 5000u}) {
    const Decoded r = decode_es(data, piece, 3000);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.pcm.size() % 2, 0u);
  }
}

// Changes of mode inside a stream keep the output's channel count of the start.
TEST(Damage, ModeChangesKeepTheOutputLayout) {
  std::vector<uint8_t> s;
  append_frame(s, kL2Stereo48k192);
  append_frame(s, 0xFFFD94C0u, 576);  // mono frame, 160 kbps, padded to the stereo length
  append_frame(s, kL2Stereo48k192);
  const Decoded r = decode_es(s);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.pcm.size(), 3u * 2304);
  EXPECT_EQ(r.lost_frames, 0);
}

// ---- Peer streams with damage ---------------------------------------------------------------

class DamagedPeerStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ZANDU_REQUIRE_PEER("twolame");
    ZANDU_REQUIRE_PEER("ffmpeg");
    auto f = make_twolame(dir_, "crc", 48000, 2, 192, 's', true, 0.4);
    ASSERT_TRUE(f);
    es_ = zandu_test::read_file(*f);
    ASSERT_EQ(es_.size() % 576, 0u);
    baseline_ = decode_es(es_);
    ASSERT_EQ(baseline_.crc_errors, 0);
  }
  zandu_test::TempDir dir_;
  std::vector<uint8_t> es_;
  Decoded baseline_;
};

TEST_F(DamagedPeerStream, CrcMismatchMutesTheFrame) {
  for (size_t byte : {size_t{4}, size_t{7}, size_t{12}}) {  // in the check word, the allocation, the scfsi
    std::vector<uint8_t> s = es_;
    s[3 * 576 + byte] ^= 0x10;
    const Decoded r = decode_es(s, 1000, 4608);
    EXPECT_EQ(r.crc_errors, 1) << "byte " << byte;
    EXPECT_EQ(r.lost_frames, 1);
    ASSERT_EQ(r.pcm.size(), baseline_.pcm.size());
    // Frames before are untouched; the muted frame ends in silence once the filter's
    // 16-block memory has run out (its last 20 of 36 blocks).
    EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.begin() + 3 * 2304, baseline_.pcm.begin()));
    EXPECT_TRUE(std::all_of(r.pcm.begin() + 3 * 2304 + 16 * 64, r.pcm.begin() + 4 * 2304,
                            [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(r.pcm.begin() + 5 * 2304, r.pcm.end(), baseline_.pcm.begin() + 5 * 2304));
  }
}

TEST_F(DamagedPeerStream, ForbiddenBitrateInsideTheStreamResynchronises) {
  std::vector<uint8_t> s = es_;
  s[3 * 576 + 2] |= 0xF0;
  const Decoded r = decode_es(s, 700, 4608);
  EXPECT_GE(r.lost_frames, 1);
  ASSERT_GE(r.pcm.size(), 2 * 2304u);
  EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.begin() + 3 * 2304, baseline_.pcm.begin()));
  EXPECT_TRUE(std::equal(r.pcm.end() - 2304, r.pcm.end(), baseline_.pcm.end() - 2304));
}

}  // namespace
}  // namespace mpgadec_test

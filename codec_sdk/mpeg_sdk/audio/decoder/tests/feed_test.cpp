// Feeding rules of the decoder stream: feed boundaries, chunk and output buffer sizes never
// change the output; PES packets are unwrapped; the flush completes the last frame.
#include <gtest/gtest.h>

#include <map>

#include "decode_driver.h"
#include "peer_streams.h"

namespace mpgadec_test {
namespace {

using zandu_test::TempDir;

// A 48 kHz stereo 192 kbps stream (576-byte frames) made once for the whole suite.
class Feeding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!zandu_test::peer_available("ffmpeg")) return;
    dir_ = new TempDir;
    auto f = make_ffmpeg_mp2(*dir_, "feed", 48000, 2, 192, 0.4);
    if (f) {
      file_ = *f;
      es_ = zandu_test::read_file(*f);
      baseline_ = decode_es(es_).pcm;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ZANDU_REQUIRE_PEER("ffmpeg");
    ASSERT_FALSE(es_.empty()) << "ffmpeg could not make the stream";
    ASSERT_EQ(es_.size() % 576, 0u);
  }

  static TempDir* dir_;
  static std::string file_;
  static std::vector<uint8_t> es_;
  static std::vector<int16_t> baseline_;
};
TempDir* Feeding::dir_ = nullptr;
std::string Feeding::file_;
std::vector<uint8_t> Feeding::es_;
std::vector<int16_t> Feeding::baseline_;

TEST_F(Feeding, BaselineHoldsEveryFrame) {
  EXPECT_EQ(baseline_.size(), es_.size() / 576 * 1152 * 2);
}

struct FeedCase {
  const char* name;
  uint32_t min_piece, max_piece;
  uint32_t min_out, max_out;  // output capacity range in bytes
};

const FeedCase kFeedCases[] = {
    {"one_byte_pieces", 1, 1, 8192, 8192},
    {"random_pieces", 1, 700, 8192, 8192},
    {"large_random_pieces", 500, 5000, 4608, 4608},
    {"tiny_outputs", 64, 2000, 2, 6},
    {"random_outputs", 1, 3000, 2, 10000},
    {"odd_outputs", 100, 100, 1001, 1001},
};

class FeedPatterns : public Feeding, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedPatterns, OutputDoesNotDependOnFeeding) {
  const FeedCase& c = GetParam();
  uint32_t s = 99;
  const uint32_t lo = c.min_out, hi = c.max_out;
  auto capacity = [&s, lo, hi](int) {
    s = s * 1103515245u + 12345u;
    return lo + (s >> 8) % (hi - lo + 1);
  };
  const Decoded r = decode_pieces(split_random(es_, c.min_piece, c.max_piece, 5), capacity);
  ASSERT_TRUE(r.found);
  ASSERT_EQ(r.pcm.size(), baseline_.size());
  EXPECT_EQ(r.pcm, baseline_);
}

INSTANTIATE_TEST_SUITE_P(Patterns, FeedPatterns, ::testing::ValuesIn(kFeedCases),
                         [](const ::testing::TestParamInfo<FeedCase>& i) { return std::string(i.param.name); });

// One frame per feed into a 4,608-byte buffer: each frame comes out once the four bytes
// after it are in, whole and in order; the last one at the flush.
TEST_F(Feeding, FrameByFrame) {
  bufstream* d = open_MPEGin_Audio_stream();
  std::vector<uint8_t> data = es_;
  ASSERT_EQ(init_audio_decoder(d, data.data(), 576), 0);
  std::vector<int16_t> out(2304);
  std::vector<int16_t> all;
  std::vector<uint32_t> per_frame;
  const size_t frames = data.size() / 576;
  for (size_t f = 0; f < frames; f++) {
    uint8_t* p = data.data() + f * 576;
    uint32_t pos = 0, got = 0;
    while (pos < 576) {
      uint32_t count = 4608;
      pos += get_audio_samples(d, out.data(), &count, p + pos, 576 - pos);
      all.insert(all.end(), out.begin(), out.begin() + count / 2);
      got += count;
    }
    per_frame.push_back(got);
  }
  uint32_t count = 4608;
  EXPECT_EQ(get_audio_samples(d, out.data(), &count, nullptr, 0), 0u) << "a flush consumes nothing";
  all.insert(all.end(), out.begin(), out.begin() + count / 2);
  EXPECT_EQ(count, 4608u) << "the flush delivers the last frame";
  EXPECT_EQ(per_frame[0], 0u) << "the first frame waits for the next header";
  for (size_t f = 1; f < frames; f++) EXPECT_EQ(per_frame[f], 4608u) << "feed of frame " << f;
  EXPECT_EQ(all, baseline_);
  free_audio_decoder(d);
}

// A 1,000-byte buffer takes the first 1,000 bytes of a frame; the other 3,608 come first
// in the next request.
TEST_F(Feeding, SmallOutputBufferKeepsTheRest) {
  bufstream* d = open_MPEGin_Audio_stream();
  std::vector<uint8_t> data = es_;
  ASSERT_EQ(init_audio_decoder(d, data.data(), static_cast<uint32_t>(data.size())), 0);
  std::vector<int16_t> out(4096);
  uint32_t count = 1000;
  const uint32_t taken = get_audio_samples(d, out.data(), &count, data.data(), 1152);
  EXPECT_EQ(count, 1000u);
  EXPECT_EQ(taken, 576u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 500, baseline_.begin()));
  count = 3608;
  get_audio_samples(d, out.data(), &count, data.data() + taken, 0);
  EXPECT_EQ(count, 3608u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1804, baseline_.begin() + 500));
  free_audio_decoder(d);
}

// ---- PES ---------------------------------------------------------------------------------

std::vector<uint8_t> pes_packet(uint8_t stream_id, const uint8_t* payload, size_t n) {
  // MPEG-2 PES header with a 5-byte PTS: 9 + 5 bytes.
  std::vector<uint8_t> p = {0, 0, 1, stream_id, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
  const size_t length = n + 8;
  p[4] = static_cast<uint8_t>(length >> 8);
  p[5] = static_cast<uint8_t>(length);
  p.insert(p.end(), payload, payload + n);
  return p;
}

std::vector<std::vector<uint8_t>> wrap(const std::vector<uint8_t>& es, uint8_t stream_id, size_t payload) {
  std::vector<std::vector<uint8_t>> packets;
  for (size_t pos = 0; pos < es.size(); pos += payload)
    packets.push_back(pes_packet(stream_id, es.data() + pos, std::min(payload, es.size() - pos)));
  return packets;
}

TEST_F(Feeding, AudioPesPacketsAreUnwrapped) {
  for (size_t payload : {1000u, 333u, 2040u}) {
    const Decoded r = decode_pieces(wrap(es_, 0xC0, payload), fixed_capacity(4608));
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.pcm, baseline_) << "payload " << payload;
  }
}

TEST_F(Feeding, PesHeaderSplitOverTwoFeeds) {
  std::vector<std::vector<uint8_t>> pieces;
  for (auto& p : wrap(es_, 0xC5, 1500)) {
    pieces.emplace_back(p.begin(), p.begin() + 10);  // the header's last 4 bytes arrive next
    pieces.emplace_back(p.begin() + 10, p.end());
  }
  const Decoded r = decode_pieces(pieces, fixed_capacity(8192));
  EXPECT_EQ(r.pcm, baseline_);
}

TEST_F(Feeding, VideoPesPacketsAreNotUnwrapped) {
  const Decoded r = decode_pieces(wrap(es_, 0xE0, 1000), fixed_capacity(4608));
  ASSERT_TRUE(r.found);
  EXPECT_NE(r.pcm, baseline_) << "headers of stream 0xE0 stay in the data";
}

// Audio packets of a program stream written by ffmpeg, each offered as one call.
std::vector<std::vector<uint8_t>> audio_packets_of_program_stream(const std::vector<uint8_t>& ps) {
  std::vector<std::vector<uint8_t>> packets;
  size_t i = 0;
  while (i + 4 <= ps.size()) {
    if (!(ps[i] == 0 && ps[i + 1] == 0 && ps[i + 2] == 1)) {
      i++;
      continue;
    }
    const uint8_t code = ps[i + 3];
    if (code == 0xB9) break;
    if (code == 0xBA) {  // MPEG-2 pack header: 14 bytes and its stuffing
      if (i + 14 > ps.size()) break;
      i += 14 + (ps[i + 13] & 7);
      continue;
    }
    if (i + 6 > ps.size()) break;
    const size_t length = 6 + ((size_t{ps[i + 4]} << 8) | ps[i + 5]);
    if (i + length > ps.size()) break;
    if (code >= 0xC0 && code <= 0xDF) packets.emplace_back(ps.begin() + i, ps.begin() + i + length);
    i += length;
  }
  return packets;
}

TEST_F(Feeding, ProgramStreamFromFfmpeg) {
  const std::string vob = dir_->file("feed.vob");
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", file_, "-c:a", "copy", "-f", "vob", vob}).ok());
  const auto packets = audio_packets_of_program_stream(zandu_test::read_file(vob));
  ASSERT_GT(packets.size(), 1u);
  const Decoded r = decode_pieces(packets, fixed_capacity(4608));
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.pcm, baseline_);
  auto ff = zandu_test::decode_pcm16(vob);
  ASSERT_TRUE(ff);
  ASSERT_EQ(ff->size(), r.pcm.size());
  EXPECT_LE(max_abs_diff(*ff, r.pcm), 2);
}

// ---- End of data ---------------------------------------------------------------------------

// A frame cut short is completed with zeros at the flush; from two bytes of a header on
// (sync word complete) it yields one more frame.
TEST_F(Feeding, TruncatedStreamEndsWithAZeroFilledFrame) {
  for (size_t tail : {100u, 3u, 2u, 1u, 0u}) {
    const size_t cut = 576 * 5 + tail;
    std::vector<uint8_t> part(es_.begin(), es_.begin() + static_cast<long>(cut));
    const Decoded r = decode_es(part, 777, 3000);
    const size_t whole = cut / 576;
    const size_t frames = whole + (tail >= 2 ? 1 : 0);
    ASSERT_EQ(r.pcm.size(), frames * 2304) << "cut at " << cut;
    EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.begin() + static_cast<long>(whole * 2304), baseline_.begin()));
  }
}

// Flushes into buffers smaller than a frame: each returns 0 (a caller adding it to its
// position stays at the end) and the held samples come out over the next flushes.
TEST_F(Feeding, FlushReturnsWhatItConsumed) {
  bufstream* d = open_MPEGin_Audio_stream();
  std::vector<uint8_t> data = es_;
  ASSERT_EQ(init_audio_decoder(d, data.data(), static_cast<uint32_t>(data.size())), 0);
  std::vector<int16_t> out(2304), all;
  size_t pos = 0;
  while (pos < data.size()) {
    uint32_t count = 4608;
    pos += get_audio_samples(d, out.data(), &count, data.data() + pos, static_cast<uint32_t>(data.size() - pos));
    all.insert(all.end(), out.begin(), out.begin() + count / 2);
  }
  int flushes = 0;
  for (; flushes < 100; ++flushes) {
    uint32_t count = 1000;
    EXPECT_EQ(get_audio_samples(d, out.data(), &count, nullptr, 0), 0u) << "flush " << flushes;
    all.insert(all.end(), out.begin(), out.begin() + count / 2);
    if (count == 0) break;
  }
  EXPECT_EQ(flushes, 5) << "4,608 bytes in parts of 1,000";
  EXPECT_EQ(all, baseline_);
  free_audio_decoder(d);
}

TEST_F(Feeding, FlushWithNothingPendingWritesNothing) {
  bufstream* d = open_MPEGin_Audio_stream();
  std::vector<uint8_t> data = es_;
  ASSERT_EQ(init_audio_decoder(d, data.data(), 576), 0);
  std::vector<int16_t> out(2304);
  uint32_t count = 4608;
  EXPECT_EQ(get_audio_samples(d, out.data(), &count, nullptr, 0), 0u);
  EXPECT_EQ(count, 0u);
  free_audio_decoder(d);
}

TEST_F(Feeding, ResetStartsAfresh) {
  bufstream* d = open_MPEGin_Audio_stream();
  std::vector<uint8_t> data = es_;
  ASSERT_EQ(init_audio_decoder(d, data.data(), 576), 0);
  std::vector<int16_t> out(2304 * 4);
  uint32_t count = 4608 * 4;
  get_audio_samples(d, out.data(), &count, data.data(), 576 * 3);
  EXPECT_EQ(count, 4608u * 2);
  EXPECT_EQ(reset_audio_decoder(d), 0);
  count = 4608;
  get_audio_samples(d, out.data(), &count, data.data(), 576 * 2);
  ASSERT_EQ(count, 4608u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2304, baseline_.begin()));
  free_audio_decoder(d);
}

}  // namespace
}  // namespace mpgadec_test

// AES3 cadences and stream headers; MPEG audio and ADTS frames against ffprobe's packets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "collect.h"
#include "mxf/parsers/audio.h"
#include "zandu_test/peers.h"

namespace {

using namespace QRT_COMMON::PARSERS;
using QRT_COMMON::kNoTime;

// Feeds the AES3, MPEG audio and AAC parsers and inspects the units that reach a collecting sink.
// The synthetic AES3, MPEG and ADTS streams have hand-computed sizes, times and return codes,
// while encoded files are compared with the packets ffprobe lists for the same file. The parsers
// hold unfinished data between calls, so several cases check the sink before and after
// EndOfStream. The sink must outlive the parser that holds a pointer to it, so it is declared
// first.
std::vector<int32_t> Sizes(const mxf_test::Collector& c) {
  std::vector<int32_t> v;
  for (const auto& u : c.units) v.push_back(u->size);
  return v;
}

// The stream has no header here, and the expected sizes are then two bytes per sample. The rows
// follow from 48000 divided by the frame rate: 29.97 needs 1601.6 samples, so five units hold 3 *
// 1602 + 2 * 1601 = 8008 and the sixth starts the cadence again with 1602.
TEST(Aes3, CadencesPerVideoRate) {
  struct Row {
    uint32_t rate;
    std::vector<int32_t> samples;  // of the first units
  };
  const Row rows[] = {
      {29970, {1602, 1601, 1602, 1601, 1602, 1602, 1601}},
      {59940, {801, 801, 801, 801, 800, 801}},
      {25000, {1920, 1920}},
      {23970, {2002}},
      {50000, {960}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    const int32_t total = std::accumulate(r.samples.begin(), r.samples.end(), 0);
    // Exactly enough bytes for the listed units, so the last one must be delivered as soon as it
    // is full, without EndOfStream.
    std::vector<uint8_t> pcm(size_t(total) * 2, 0x11);
    mxf_test::Collector sink;
    CStreamParserAES3 p(&sink, &r.rate);
    p.AddData(pcm.data(), uint32_t(pcm.size()), kNoTime, kNoTime);
    ASSERT_EQ(sink.units.size(), r.samples.size());
    int64_t t = 0;
    for (size_t i = 0; i < r.samples.size(); ++i) {
      EXPECT_EQ(sink.units[i]->size, r.samples[i] * 2) << i;
      EXPECT_EQ(sink.units[i]->start, t);
      // The division truncates: 1601 samples give 333541, not 333542.
      EXPECT_EQ(sink.units[i]->duration, int64_t(r.samples[i]) * 10000000 / 48000);
      // The next unit must start where this one ended, so truncated durations leave no gaps
      // between units.
      t = sink.units[i]->end;
    }
  }
  // Five units at 59.94 hold 4,004 samples.
  EXPECT_EQ(CStreamParserAES3::SamplesPerUnit(59940, 1) * 4 + CStreamParserAES3::SamplesPerUnit(59940, 5), 4004u);
}

// The eight header bytes decide whether the stream is accepted and how wide a sample is. At 25
// frames a unit holds 1920 samples, which makes 1920 * 2 = 3840 bytes at 16 bits and 1920 * 3 =
// 5760 at 24.
TEST(Aes3, StreamHeaders) {
  struct Row {
    uint8_t layout, byte5;
    int32_t result;
    int32_t unitBytes;
  };
  const Row rows[] = {
      {12, 0x00, 0, 3840},    // 16-bit, one channel of a split input
      {12, 0x10, 0, 5760},    // 24-bit
      {12, 0x08, -120, 0},    // 8-bit: refused
      {12, 0x18, -120, 0},    // code 3: refused
      {11, 0x01, -120, 0},    // interleaved channel elements: refused
  };
  const uint32_t rate = 25000;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.layout) << " " << int(r.byte5));
    std::vector<uint8_t> s = {'A', 'E', 'S', '3', r.layout, r.byte5, 0, 0};
    // After the header come 11520 payload bytes: three 16-bit units or two 24-bit ones.
    s.resize(8 + 5760 * 2, 0x22);
    mxf_test::Collector sink;
    CStreamParserAES3 p(&sink, &rate);
    EXPECT_EQ(p.AddData(s.data(), uint32_t(s.size()), kNoTime, kNoTime), r.result);
    if (r.result < 0) {
      // A refusal must leave a message behind and deliver nothing.
      EXPECT_FALSE(p.GetMessage().empty());
      EXPECT_TRUE(sink.units.empty());
      continue;
    }
    ASSERT_FALSE(sink.units.empty());
    EXPECT_EQ(sink.units[0]->size, r.unitBytes);
    // The payload value in the first byte shows that the header was taken off and did not shift
    // the samples.
    EXPECT_EQ(sink.units[0]->data[0], 0x22);
  }
  // A rate outside the table is never cut, not even at the end.
  const uint32_t odd = 12345;
  mxf_test::Collector sink;
  CStreamParserAES3 p(&sink, &odd);
  std::vector<uint8_t> pcm(10000);
  p.AddData(pcm.data(), uint32_t(pcm.size()), kNoTime, kNoTime);
  p.EndOfStream();
  EXPECT_TRUE(sink.units.empty());
}

// Silence completes the unit held in part and adds whole units after it, in the cadence and
// the sample size of the stream.
TEST(Aes3, SilenceCompletesUnits) {
  struct Row {
    uint32_t rate;
    uint8_t byte5;      // of a mono stream header: 0x00 16-bit, 0x10 24-bit
    uint32_t given;     // samples given before the silence
    // Completing a unit held in part counts as one of these.
    uint32_t units;     // asked for
    std::vector<int32_t> samples;  // of every unit delivered
  };
  // In the first row 1000 samples deliver nothing, and three units of silence give three units,
  // the first one half real. In the second, 1927 samples give one unit and leave 7, and two units
  // of silence make three in total. The fourth row ends on a unit boundary, so silence must carry
  // on the cadence with the 800-sample fifth unit. The last row asks for none and must add none.
  const Row rows[] = {
      {25000, 0x00, 1000, 3, {1920, 1920, 1920}},
      {25000, 0x10, 1920 + 7, 2, {1920, 1920, 1920}},
      {29970, 0x00, 1602 + 1601 + 3, 3, {1602, 1601, 1602, 1601, 1602}},
      {59940, 0x10, 801 * 4, 2, {801, 801, 801, 801, 800, 801}},
      {25000, 0x00, 1920, 0, {1920}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rate << " " << r.given);
    const uint32_t width = r.byte5 ? 3 : 2;
    std::vector<uint8_t> s = {'A', 'E', 'S', '3', 12, r.byte5, 0, 0};
    s.resize(8 + size_t(r.given) * width, 0x33);
    mxf_test::Collector sink;
    CStreamParserAES3 p(&sink, &r.rate);
    ASSERT_EQ(p.AddData(s.data(), uint32_t(s.size()), kNoTime, kNoTime), 0);
    ASSERT_EQ(p.AddSilence(r.units), 0);
    // Nothing may be left to deliver here, since the silence ended on a unit boundary.
    p.EndOfStream();
    ASSERT_EQ(sink.units.size(), r.samples.size());
    // Counts bytes across units, so the change from 0x33 to zero is checked at its exact place
    // even inside a unit: in the first row after 2000 of the 3840 bytes.
    size_t at = 0;
    for (size_t i = 0; i < r.samples.size(); ++i) {
      ASSERT_EQ(sink.units[i]->size, r.samples[i] * int32_t(width)) << i;
      for (int32_t b = 0; b < sink.units[i]->size; ++b, ++at)
        ASSERT_EQ(sink.units[i]->data[b], at < size_t(r.given) * width ? 0x33 : 0) << i << " " << b;
    }
  }
}

struct PeerCase {
  const char* name;
  const char* file;
  std::vector<std::string> encode;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// The Xing frame is switched off for MP3 because ffprobe does not list it as a packet, which would
// put the two counts out of step.
const PeerCase kPeers[] = {
    {"mp2_48k", "a.mp2", {"-ac", "2", "-ar", "48000", "-c:a", "mp2", "-b:a", "192k"}},
    {"mp2_22k", "a.mp2", {"-ac", "1", "-ar", "22050", "-c:a", "mp2", "-b:a", "64k"}},
    {"mp3_22k", "a.mp3", {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "48k", "-write_xing", "0"}},
    {"adts", "a.aac", {"-ac", "2", "-ar", "48000", "-c:a", "aac", "-b:a", "128k", "-f", "adts"}},
};

class AudioPeer : public testing::TestWithParam<PeerCase> {};

// Encodes three seconds of noise, takes positions, sizes and durations from ffprobe, then cuts the
// same bytes with the parser and compares frame by frame.
TEST_P(AudioPeer, FramesEqualFfprobePackets) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const PeerCase& c = GetParam();
  zandu_test::TempDir dir;
  const std::string file = dir.file(c.file);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:r=48000:a=0.3"};
  args.insert(args.end(), c.encode.begin(), c.encode.end());
  args.push_back(file);
  auto r = zandu_test::ffmpeg(args);
  ASSERT_TRUE(r.ok()) << r.err;
  const auto bytes = zandu_test::read_file(file);
  const std::string tb = zandu_test::probe_streams(file).at(0).at("time_base");
  // Length of one time base tick in 100 ns units; a base of 1/48000 would give 208.33.
  const double tick = 1e7 * std::stod(tb.substr(0, tb.find('/'))) / std::stod(tb.substr(tb.find('/') + 1));
  const auto packets = zandu_test::probe_packets(file, "a:0");
  // Keeps the comparison from passing on an empty or nearly empty file.
  ASSERT_GT(packets.size(), 20u);
  const bool adts = std::string(c.name) == "adts";
  for (uint32_t framing : {0u, 1u}) {
    // The framing mode is an argument of the AAC parser alone, so a second pass over MPEG audio
    // would repeat the first.
    if (!adts && framing) continue;
    // Large blocks can hold many frames at once; blocks of at most 700 bytes split frames and
    // headers between calls.
    for (uint32_t maxBlock : {1u << 16, 700u}) {
      mxf_test::Collector sink;
      std::unique_ptr<CStreamParserBase> p;
      if (adts) p = std::make_unique<CStreamParserAAC>(&sink, framing);
      else p = std::make_unique<CStreamParserMP3>(&sink);
      mxf_test::FeedRandom(*p, bytes, maxBlock, 7);
      ASSERT_EQ(sink.units.size(), packets.size());
      for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i << " framing " << framing);
        const int64_t pos = std::stoll(packets[i].at("pos"));
        // In framing mode 1 the ADTS header is removed, while ffprobe's packet still includes it.
        // The lowest bit of the second byte is set when there is no CRC: 7 header bytes then, 9
        // otherwise.
        const int32_t strip = framing ? ((bytes[size_t(pos) + 1] & 1) ? 7 : 9) : 0;
        ASSERT_EQ(sink.units[i]->size + strip, std::stoi(packets[i].at("size")));
        ASSERT_EQ(0, std::memcmp(sink.units[i]->data, bytes.data() + pos + strip, size_t(sink.units[i]->size)));
        // Both sides are rounded, so a difference of one tick plus one unit is accepted.
        ASSERT_LE(std::fabs(double(sink.units[i]->duration) - std::stod(packets[i].at("duration")) * tick), tick + 1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioPeer, testing::ValuesIn(kPeers),
                         [](const testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

// 48 kHz Layer II at 128 kbit/s: 384-byte frames.
std::vector<uint8_t> Mp2Frame() {
  // The size follows from the header set below: 144 * 128000 / 48000 = 384. The filler 0x55 cannot
  // be mistaken for a sync word.
  std::vector<uint8_t> f(384, 0x55);
  f[0] = 0xFF;
  f[1] = 0xFD;
  f[2] = 0x84;
  f[3] = 0x00;
  return f;
}

// A frame is delivered once the header of the next one is seen behind it. The first frame is
// confirmed by the second, which itself has to wait for EndOfStream.
TEST(MpegAudio, UnconfirmedFramesWaitForTheEnd) {
  const auto f = Mp2Frame();
  // The lengths lie on both sides of the limit of four trailing bytes.
  for (size_t tail : {0u, 3u, 4u, 5u, 100u}) {
    SCOPED_TRACE(tail);
    std::vector<uint8_t> s = f;
    s.insert(s.end(), f.begin(), f.end());
    s.insert(s.end(), tail, 0x00);
    mxf_test::Collector sink;
    CStreamParserMP3 p(&sink);
    p.AddData(s.data(), uint32_t(s.size()), kNoTime, kNoTime);
    ASSERT_EQ(sink.units.size(), 1u);  // the second frame is not confirmed yet
    p.EndOfStream();
    if (tail <= 4) {
      ASSERT_EQ(sink.units.size(), 2u);
      // Up to four leftover bytes stay attached to the last frame, so a tail of 3 gives 387 bytes.
      EXPECT_EQ(sink.units[1]->size, int32_t(384 + tail));
    } else {
      EXPECT_EQ(sink.units.size(), 1u);  // followed by bytes that begin no header
    }
  }
}

TEST(Adts, CrcHeadersAreRemovedInFramingModeOne) {
  // AAC LC, 48 kHz, stereo, protection present, 100-byte frames.
  std::vector<uint8_t> f(100, 0x33);
  // The 13-bit frame length is spread over three bytes: 0x0C << 3 is 96, and the top three bits of
  // 0x9F add 4, which makes 100. The cleared low bit of 0xF0 announces the CRC.
  const uint8_t h[7] = {0xFF, 0xF0, 0x4C, 0x80, 0x0C, 0x9F, 0xFC};
  std::copy(h, h + 7, f.begin());
  std::vector<uint8_t> s;
  for (int i = 0; i < 3; ++i) s.insert(s.end(), f.begin(), f.end());
  mxf_test::Collector sink;
  CStreamParserAAC p(&sink, 1);
  p.AddData(s.data(), uint32_t(s.size()), 1000, kNoTime);
  p.EndOfStream();
  // 100 bytes less the 7-byte header and the 2-byte CRC.
  ASSERT_EQ(Sizes(sink), (std::vector<int32_t>{91, 91, 91}));
  EXPECT_EQ(sink.units[0]->start, 1000);
  // The block carried a time for its beginning alone; the second frame adds 1024 samples at 48
  // kHz, 213333 after truncation.
  EXPECT_EQ(sink.units[1]->start, 1000 + 213333);
  // Raw blocks outside framing mode 1 are one unit each.
  mxf_test::Collector raw;
  CStreamParserAAC q(&raw, 0);
  EXPECT_EQ(q.AddRawBlock(s.data(), 50, 5, 10), 0);
  ASSERT_EQ(raw.units.size(), 1u);
  EXPECT_EQ(raw.units[0]->duration, 5);
}

}  // namespace

// Packets, headers, sizes and times of every format, byte-exact to the format's layout.
#include <gtest/gtest.h>

#include <numeric>

#include "pcm_test_support.h"
#include "zandu_test/peers.h"

namespace pcm_test {
namespace {

struct FormatCase {
  const char* name;
  pcm_a_settings s;
  int32_t frc, rate;
  uint8_t info[8];
  int32_t in_period;                 // input bytes per sample period
  std::vector<int32_t> periods;      // sample periods of the first packets
  std::vector<int32_t> sizes;        // their sizes, header included
  std::vector<int64_t> times;        // their start times
  std::vector<uint8_t> header0;      // the first packet's first bytes
};

const FormatCase kFormats[] = {
    {"dvd_lpcm_stereo_48k", {1, 4, 0, 0, 0, 128}, 3, 48000, {'L', 'P', 'C', 'M', 0x04, 0x80, 0, 0}, 4,
     {80, 80, 80, 80}, {320, 320, 320, 320}, {0, 45000, 90000, 135000}, {}},
    {"dvd_lpcm_mono_96k_mute_drc", {0, 4, 0, 1, 0, 77}, 3, 96000, {'L', 'P', 'C', 'M', 0x81, 77, 0, 0}, 2,
     {160, 160, 160}, {320, 320, 320}, {0, 45000, 90000}, {}},
    {"dvd_lpcm_emphasis", {1, 4, 1, 0, 0, 128}, 3, 48000, {'L', 'P', 'C', 'M', 0x06, 0x80, 0, 0}, 4, {80}, {320}, {0}, {}},
    {"s302m_2997_stereo_16", {1, 10, 0, 0, 0, 128}, 4, 48000, {'A', 'E', 'S', '3', 10, 0x61, 0, 0}, 4,
     {1602, 1601, 1602, 1601, 1602, 1602},
     {8014, 8009, 8014, 8009, 8014, 8014},
     {0, 901125, 1801687, 2702812, 3603375, 4504500},
     {0x1F, 0x4A, 0x00, 0x00}},
    {"s302m_25_eight_24", {7, 10, 0, 0, 2, 128}, 3, 48000, {'A', 'E', 'S', '3', 10, 0x57, 0, 0}, 24, {1920, 1920},
     {53764, 53764}, {0, 1080000}, {0xD2, 0x00, 0xC0, 0x20}},
    {"s302m_24_four_20", {3, 10, 0, 0, 1, 128}, 2, 48000, {'A', 'E', 'S', '3', 10, 0x2B, 0, 0}, 12, {2000, 2000},
     {24004, 24004}, {0, 1125000}, {0x5D, 0xC0, 0x40, 0x10}},
    {"s331m_5994_four_24", {3, 11, 0, 0, 2, 128}, 7, 48000, {'A', 'E', 'S', '3', 11, 0xD3, 0, 0}, 12,
     {801, 801, 800, 801, 801, 801},
     {25636, 25636, 25604, 25636, 25636, 25636},
     {0, 450562, 901125, 1351125, 1801687, 2252250},
     {0x01, 0x21, 0x03, 0x0F}},
    {"s331m_30_stereo_20", {1, 11, 0, 0, 1, 128}, 5, 48000, {'A', 'E', 'S', '3', 11, 0x89, 0, 0}, 6, {1600, 1600},
     {51204, 51204}, {0, 900000}, {0x00, 0x40, 0x06, 0x03}},
    {"planar_50_stereo_16", {1, 12, 0, 0, 0, 128}, 6, 48000, {'A', 'E', 'S', '3', 12, 0xA1, 0, 0}, 4, {960, 960, 960},
     {3840, 3840, 3840}, {0, 540000, 1080000}, {}},
    {"planar_60_mono_24", {0, 12, 0, 0, 2, 128}, 8, 96000, {'A', 'E', 'S', '3', 12, 0xF0, 0, 0}, 3, {800, 800},
     {2400, 2400}, {0, 450000}, {}},
    {"hdmv_48k_stereo_16", {1, 13, 0, 0, 0, 128}, 0, 48000, {'H', 'D', 'M', 'V', 13, 0x01, 0, 0}, 4, {240, 240, 240},
     {964, 964, 964}, {0, 135000, 270000}, {0x03, 0xC0, 0x31, 0x40}},
    {"hdmv_96k_six_24", {5, 13, 0, 0, 2, 128}, 0, 96000, {'H', 'D', 'M', 'V', 13, 0x35, 0, 0}, 18, {480, 480},
     {8644, 8644}, {0, 135000}, {0x21, 0xC0, 0x84, 0xC0}},
    {"hdmv_48k_eight_20", {7, 13, 0, 0, 1, 128}, 0, 48000, {'H', 'D', 'M', 'V', 13, 0x0F, 0, 0}, 24, {240},
     {5764}, {0}, {0x16, 0x80, 0xA1, 0xC0}},
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, InfoBlockPacketsAndTimes) {
  const FormatCase& c = GetParam();
  const int32_t periods = std::accumulate(c.periods.begin(), c.periods.end(), 0);
  const std::vector<uint8_t> input = ramp(static_cast<size_t>(periods) * c.in_period);
  const Encoded r = encode(c.s, 0, c.frc, c.rate, input);
  EXPECT_EQ(r.put_result, 0);
  EXPECT_EQ(r.done_result, 0);
  ASSERT_EQ(r.packets.size(), c.sizes.size() + 1);

  const Packet& info = r.packets[0];
  ASSERT_EQ(info.bytes.size(), 8u);
  EXPECT_EQ(info.bytes, std::vector<uint8_t>(c.info, c.info + 8));
  EXPECT_EQ(info.info.length, 8);
  EXPECT_EQ(info.info.start_time, -1);

  for (size_t k = 0; k < c.sizes.size(); k++) {
    const Packet& p = r.packets[k + 1];
    EXPECT_EQ(static_cast<int32_t>(p.bytes.size()), c.sizes[k]) << "packet " << k;
    EXPECT_EQ(p.info.length, c.sizes[k]) << "packet " << k;
    EXPECT_EQ(p.info.start_time, c.times[k]) << "packet " << k;
  }
  if (!c.header0.empty()) {
    const auto& first = r.packets[1].bytes;
    ASSERT_GE(first.size(), c.header0.size());
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + static_cast<long>(c.header0.size())), c.header0);
  }

  // Any feeding gives the same bytes.
  for (size_t piece : {size_t{1} << 0, size_t{7}, size_t{1000}, size_t{4099}}) {
    if (piece == 1 && input.size() > 60000) continue;
    const Encoded again = encode(c.s, 0, c.frc, c.rate, input, piece);
    ASSERT_EQ(again.packets.size(), r.packets.size()) << "piece " << piece;
    for (size_t k = 0; k < r.packets.size(); k++) EXPECT_EQ(again.packets[k].bytes, r.packets[k].bytes) << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Formats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// ---- Payload bytes -----------------------------------------------------------------------------

std::vector<uint8_t> payload_of(const Encoded& r, size_t packet, size_t header) {
  const auto& b = r.packets.at(packet + 1).bytes;
  return std::vector<uint8_t>(b.begin() + static_cast<long>(header), b.end());
}

struct PayloadCase {
  const char* name;
  pcm_a_settings s;
  int32_t flags, frc;
  std::vector<uint8_t> first;  // input: the first sample periods
  size_t header;               // bytes before the payload
  std::vector<uint8_t> expect; // the payload's first bytes
};

const PayloadCase kPayloads[] = {
    {"lpcm_swaps_little_endian", {1, 4, 0, 0, 0, 128}, 0, 3, {0x34, 0x12, 0xCD, 0xAB}, 0, {0x12, 0x34, 0xAB, 0xCD}},
    {"lpcm_keeps_big_endian", {1, 4, 0, 0, 0, 128}, 1, 3, {0x12, 0x34, 0xAB, 0xCD}, 0, {0x12, 0x34, 0xAB, 0xCD}},
    {"s302m_16", {1, 10, 0, 0, 0, 128}, 0, 3, {0x34, 0x12, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB}, 4,
     {0x2C, 0x48, 0x9B, 0x3D, 0x58, 0x2C, 0x48, 0x8B, 0x3D, 0x58}},
    {"s302m_16_big_endian", {1, 10, 0, 0, 0, 128}, 1, 3, {0x12, 0x34, 0xAB, 0xCD}, 4, {0x2C, 0x48, 0x9B, 0x3D, 0x58}},
    {"s302m_20", {1, 10, 0, 0, 1, 128}, 0, 3, {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}, 4,
     {0xA2, 0xC4, 0x89, 0x7B, 0x3D, 0x58}},
    {"s302m_24", {1, 10, 0, 0, 2, 128}, 0, 3, {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}, 4,
     {0x6A, 0x2C, 0x48, 0x9F, 0x7B, 0x3D, 0x58}},
    {"s331m_slots", {1, 11, 0, 0, 2, 128}, 0, 3, {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}, 4,
     {0x58, 0x34, 0x12, 0, 0xE1, 0xCD, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x50, 0x34, 0x12, 0, 0xE1, 0xCD, 0xAB, 0}},
    {"s331m_big_endian", {0, 11, 0, 0, 1, 128}, 1, 3, {0x12, 0x34, 0x56}, 4, {0x58, 0x34, 0x12, 0}},
    {"hdmv_unchanged", {1, 13, 0, 0, 0, 128}, 0, 0, {0x34, 0x12, 0xCD, 0xAB}, 4, {0x34, 0x12, 0xCD, 0xAB}},
};

class Payloads : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(Payloads, FirstPeriods) {
  const PayloadCase& c = GetParam();
  const Encoded r = encode(c.s, c.flags, c.frc, 48000, c.first);
  ASSERT_EQ(r.packets.size(), 2u);  // info block and the zero-completed packet
  const auto p = payload_of(r, 0, c.header);
  ASSERT_GE(p.size(), c.expect.size());
  EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + static_cast<long>(c.expect.size())), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Table, Payloads, ::testing::ValuesIn(kPayloads),
                         [](const ::testing::TestParamInfo<PayloadCase>& i) { return std::string(i.param.name); });

// The AES3 frame flag marks the first period of a packet and every 192nd one after it.
TEST(Payload, AesBlockStartsEvery192Periods) {
  const std::vector<uint8_t> input = ramp(1920 * 4);
  const Encoded r = encode({1, 10, 0, 0, 0, 128}, 0, 3, 48000, input);
  const auto p = payload_of(r, 0, 4);
  for (int i = 0; i < 1920; i++) EXPECT_EQ(p[i * 5 + 2] >> 4, i % 192 == 0 ? 0x9 : 0x8) << "period " << i;
  const Encoded m = encode({0, 11, 0, 0, 2, 128}, 0, 3, 48000, ramp(1920 * 3));
  const auto q = payload_of(m, 0, 4);
  for (int i = 0; i < 1920; i++) EXPECT_EQ(q[i * 32] & 0x0F, i % 192 == 0 ? 0x08 : 0x00) << "period " << i;
}

// Decoding the 302M packing back gives the input samples (16 and 24 bits).
TEST(Payload, S302mUnpacksToTheInput) {
  auto rev = [](uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
  };
  for (int q : {0, 2}) {
    const int sb = q == 0 ? 2 : 3, ob = q == 0 ? 5 : 7;
    const std::vector<uint8_t> input = ramp(1920 * 2 * sb, 3 + q);
    const Encoded r = encode({1, 10, 0, 0, q, 128}, 0, 3, 48000, input);
    const auto p = payload_of(r, 0, 4);
    ASSERT_EQ(p.size(), 1920u * ob);
    for (int i = 0; i < 1920; i++) {
      const uint8_t* o = p.data() + i * ob;
      const uint8_t* in = input.data() + i * 2 * sb;
      uint64_t bits = 0;
      for (int k = 0; k < ob; k++) bits = bits << 8 | o[k];
      const int w = 8 * sb;  // [left w][flags 4][right w][flags 4]
      const uint64_t left = bits >> (w + 8), right = (bits >> 4) & ((1ull << w) - 1);
      for (int k = 0; k < sb; k++) {
        ASSERT_EQ(rev(static_cast<uint8_t>(left >> (8 * (sb - 1 - k)))), in[k]) << i;
        ASSERT_EQ(rev(static_cast<uint8_t>(right >> (8 * (sb - 1 - k)))), in[sb + k]) << i;
      }
    }
  }
}

TEST(Payload, PlanarSplitsTheChannels) {
  for (int32_t flags : {0, 1}) {
    const std::vector<uint8_t> input = ramp(960 * 3 * 3, 9);
    const Encoded r = encode({2, 12, 0, 0, 1, 128}, flags, 6, 48000, input);
    const auto p = payload_of(r, 0, 0);
    ASSERT_EQ(p.size(), 960u * 9);
    for (int i = 0; i < 960; i++)
      for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++)
          ASSERT_EQ(p[c * 960 * 3 + i * 3 + k], input[(i * 3 + c) * 3 + (flags ? 2 - k : k)]);
  }
}

// The DVD LPCM payload is plain big-endian PCM: ffmpeg reads it back sample for sample.
TEST(Payload, LpcmPayloadDecodesInFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  std::vector<uint8_t> input = ramp(80 * 4 * 30, 21);
  const Encoded r = encode({1, 4, 0, 0, 0, 128}, 0, 3, 48000, input);
  std::vector<uint8_t> payload;
  for (size_t k = 1; k < r.packets.size(); k++)
    payload.insert(payload.end(), r.packets[k].bytes.begin(), r.packets[k].bytes.end());
  zandu_test::TempDir dir;
  const std::string raw = dir.file("lpcm.raw");
  ASSERT_TRUE(zandu_test::write_file(raw, payload));
  auto pcm = zandu_test::decode_pcm16(raw, nullptr, nullptr, {"-f", "s16be", "-ar", "48000", "-ac", "2"});
  ASSERT_TRUE(pcm);
  ASSERT_EQ(pcm->size() * 2, input.size());
  EXPECT_EQ(std::memcmp(pcm->data(), input.data(), input.size()), 0);
}

// ---- End of stream ------------------------------------------------------------------------------

TEST(Done, CompletesTheLastPacketWithZeros) {
  const std::vector<uint8_t> input = ramp(10);
  const Encoded r = encode({1, 13, 0, 0, 0, 128}, 0, 0, 48000, input);
  ASSERT_EQ(r.packets.size(), 2u);
  const auto& p = r.packets[1].bytes;
  ASSERT_EQ(p.size(), 964u);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), p.begin() + 4));
  EXPECT_TRUE(std::all_of(p.begin() + 14, p.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Done, AbortWritesNothingMore) {
  audio_test::MemoryStream m(1 << 16);
  const pcm_a_settings s{1, 4, 0, 0, 0, 128};
  pcm_audio_encoder* e = pcmOutAudioNew(nullptr, &s, 0, 3, 48000);
  ASSERT_EQ(pcmOutAudioInit(e, &m.bs), 0);
  const std::vector<uint8_t> input = ramp(500);
  EXPECT_EQ(pcmOutAudioPutBytes(e, input.data(), 500), 0);
  EXPECT_EQ(pcmOutAudioDone(e, 1), 0);
  pcmOutAudioFree(e);
  EXPECT_EQ(packets_of(m).size(), 2u);  // info block and the one whole packet
}

}  // namespace
}  // namespace pcm_test

// The A/52 decoder against ffmpeg's decoder on streams from ffmpeg's encoder, and its stages
// on cases the test builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "L2DecAc3Decoder.h"
#include "ac3_streams.h"
#include "ac3_transform.h"

using namespace ac3_streams;

namespace {

std::vector<int32_t> as_s32(const std::vector<uint8_t>& b) {
  std::vector<int32_t> v(b.size() / 4);
  std::memcpy(v.data(), b.data(), v.size() * 4);
  return v;
}

struct Layout {
  const char* name;
  int channels;
  int acmod;
  int lfe;
};

L2DecAc3Config undownmixed(int acmod, int lfe, int bits) {
  static const int kRouting[7][2][6] = {
      {{-1, 0, -1, -1, -1, 1}, {-1, 0, -1, -1, -1, 1}}, {{0, -1, 1, -1, -1, 2}, {0, -1, 1, -1, -1, 2}},
      {{0, 2, 1, -1, -1, 3}, {0, 2, 1, -1, -1, 3}},     {{0, -1, 1, 2, -1, 3}, {0, -1, 1, 3, -1, 2}},
      {{0, 2, 1, 3, -1, 4}, {0, 2, 1, 4, -1, 3}},       {{0, -1, 1, 2, 3, 4}, {0, -1, 1, 3, 4, 2}},
      {{0, 2, 1, 3, 4, 5}, {0, 2, 1, 4, 5, 3}}};
  static const int kCount[7] = {1, 2, 3, 3, 4, 4, 5};
  L2DecAc3Config c;
  c.output_bits = bits;
  c.output_mode = acmod;
  c.lfe_output = lfe;
  c.output_channels = kCount[acmod - 1] + lfe;
  std::memcpy(c.routing, kRouting[acmod - 1][lfe], sizeof(c.routing));
  return c;
}

}  // namespace

TEST(Ac3Transform, FastFormMatchesTheDefiningSums) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-1, 1);
  for (int shortb = 0; shortb < 2; ++shortb) {
    double coef[256], d1[256] = {}, d2[256] = {}, o1[256], o2[256];
    for (int round = 0; round < 3; ++round) {
      for (double& c : coef) c = d(rng);
      l2dec_ac3::inverse_transform(coef, shortb, d1, o1);
      l2dec_ac3::inverse_transform_reference(coef, shortb, d2, o2);
      for (int n = 0; n < 256; ++n) ASSERT_NEAR(o1[n], o2[n], 1e-9) << shortb << " " << n;
    }
  }
}

TEST(Ac3Peer, UndownmixedMatchesFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const Layout layouts[] = {{"mono", 1, 1, 0},   {"stereo", 2, 2, 0}, {"3.0", 3, 3, 0},    {"3.0(back)", 3, 4, 0},
                            {"4.0", 4, 5, 0},    {"quad", 4, 6, 0},   {"5.0", 5, 7, 0},    {"2.1", 3, 2, 1},
                            {"3.1", 4, 3, 1},    {"4.1", 5, 5, 1},    {"5.1", 6, 7, 1}};
  struct Case {
    int layout, rate, kbps;
    bool transients, coupling;
  };
  const Case cases[] = {{0, 48000, 96, false, false},  {1, 44100, 192, true, false},  {1, 32000, 128, false, true},
                        {2, 48000, 256, false, false}, {3, 44100, 224, true, false},  {4, 32000, 256, false, true},
                        {5, 48000, 320, true, true},   {6, 44100, 384, false, false}, {7, 48000, 192, false, false},
                        {8, 32000, 320, true, false},  {9, 44100, 448, false, true},  {10, 48000, 448, true, false},
                        {10, 48000, 640, false, false}, {10, 32000, 384, false, true}};
  for (const Case& c : cases) {
    const Layout& l = layouts[c.layout];
    SCOPED_TRACE(std::string(l.name) + " " + std::to_string(c.rate) + " " + std::to_string(c.kbps));
    std::vector<std::string> extra;
    if (c.coupling) extra = {"-channel_coupling", "1", "-cpl_start_band", "3"};
    std::vector<uint8_t> s = encode(dir, l.name, l.channels, c.rate, c.kbps, c.transients, extra);
    ASSERT_FALSE(s.empty());
    StreamStats st;
    clear_dither(s, &st);
    EXPECT_EQ(st.parse_errors, 0);
    // The peer's encoder never switches to short blocks; those are checked by the transform
    // test against the defining sums.
    if (c.coupling) {
      EXPECT_GT(st.coupled_blocks, 0);
    }
    const std::vector<float> ref = peer_decode(dir, s, "peer");
    ASSERT_FALSE(ref.empty());
    const L2DecAc3Config cfg = undownmixed(l.acmod, l.lfe, 32);
    const std::vector<int32_t> ours = as_s32(decode(s, cfg));
    EXPECT_EQ(ours.size(), ref.size());
    for (int ch = 0; ch < l.channels; ++ch) {
      const double q = snr(ref, ours, l.channels, ch, 1.0 / 2147483648.0);
      RecordProperty(std::string(l.name) + "_ch" + std::to_string(ch), std::to_string(q));
      printf("%s %d %d ch%d: %.1f dB (dither flags cleared: %d, coupled blocks %d, short %d)\n", l.name, c.rate,
             c.kbps, ch, q, st.dithered, st.coupled_blocks, st.short_blocks);
      EXPECT_GE(q, 90.0) << "channel " << ch;
    }
  }
}

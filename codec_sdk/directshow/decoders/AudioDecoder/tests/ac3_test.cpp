// The A/52 decoder against ffmpeg's decoder on streams from ffmpeg's encoder, and its stages
// on cases the test builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "L2DecAc3Decoder.h"
#include "ac3_streams.h"
#include "ac3_transform.h"
#include "zandu_test/md5.h"

using namespace ac3_streams;

namespace {

// Copies the bytes in host order, so the host must be little-endian like the decoder's PCM. A tail
// shorter than four bytes is dropped, and empty input gives an empty vector.
std::vector<int32_t> as_s32(const std::vector<uint8_t>& b) {
  std::vector<int32_t> v(b.size() / 4);
  std::memcpy(v.data(), b.data(), v.size() * 4);
  return v;
}

// `name` goes to the encoder as its channel layout, `acmod` and `lfe` pick the matching output
// configuration, and `channels` counts the LFE: "5.1" is 6 channels with acmod 7 and lfe 1.
struct Layout {
  const char* name;
  int channels;
  int acmod;
  int lfe;
};

// Builds the configuration that gives each coded channel its own output position. acmod must be 1
// to 7 and lfe 0 or 1, since both index the tables directly; acmod 0 (dual mono) would read before
// them.
L2DecAc3Config undownmixed(int acmod, int lfe, int bits) {
  // Indexed by acmod - 1, then lfe, then the slot L, C, R, Ls, Rs, LFE. The value is the channel's
  // position in the interleaved output, -1 for none. With acmod 7 and lfe 1 the row {0, 2, 1, 4,
  // 5, 3} gives the order L, R, C, LFE, Ls, Rs, which is how the peer's samples are ordered too.
  // In the rows for lfe 0 the LFE entry equals the channel count, one past the last position.
  static const int kRouting[7][2][6] = {
      {{-1, 0, -1, -1, -1, 1}, {-1, 0, -1, -1, -1, 1}}, {{0, -1, 1, -1, -1, 2}, {0, -1, 1, -1, -1, 2}},
      {{0, 2, 1, -1, -1, 3}, {0, 2, 1, -1, -1, 3}},     {{0, -1, 1, 2, -1, 3}, {0, -1, 1, 3, -1, 2}},
      {{0, 2, 1, 3, -1, 4}, {0, 2, 1, 4, -1, 3}},       {{0, -1, 1, 2, 3, 4}, {0, -1, 1, 3, 4, 2}},
      {{0, 2, 1, 3, 4, 5}, {0, 2, 1, 4, 5, 3}}};
  // Full-range channels for acmod 1 to 7; the LFE is added on top, so acmod 5 with LFE gives 4 + 1
  // = 5 outputs.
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
    // The delays d1 and d2 start at zero for each block kind and live through the three rounds, so
    // rounds 1 and 2 also check the overlap that each form stored in the round before.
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
  // `layout` is an index into `layouts`, so the two tables must be changed together: {9, 44100,
  // 448, false, true} encodes "4.1" at 44.1 kHz and 448 kbit/s with coupling.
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
    // Dither fills mantissas that got no bits with noise, and two decoders need not draw the same
    // noise. The flags are therefore cleared in the stream itself, before either decoder reads it;
    // otherwise the SNR would measure the difference of the two noises.
    clear_dither(s, &st);
    EXPECT_EQ(st.parse_errors, 0);
    // The peer's encoder never switches to short blocks; those are checked by the transform
    // test against the defining sums.
    if (c.coupling) {
      // Guards the case itself: if the encoder ignored the coupling options, the comparison below
      // could pass without one coupled block being decoded.
      EXPECT_GT(st.coupled_blocks, 0);
    }
    const std::vector<float> ref = peer_decode(dir, s, "peer");
    ASSERT_FALSE(ref.empty());
    const L2DecAc3Config cfg = undownmixed(l.acmod, l.lfe, 32);
    const std::vector<int32_t> ours = as_s32(decode(s, cfg));
    EXPECT_EQ(ours.size(), ref.size());
    for (int ch = 0; ch < l.channels; ++ch) {
      // The factor 2^-31 brings the 32-bit samples to the peer's float scale, where full scale is
      // 1.0. Each channel is measured alone, so a swapped or silent channel can't hide behind the
      // others.
      const double q = snr(ref, ours, l.channels, ch, 1.0 / 2147483648.0);
      RecordProperty(std::string(l.name) + "_ch" + std::to_string(ch), std::to_string(q));
      printf("%s %d %d ch%d: %.1f dB (dither flags cleared: %d, coupled blocks %d, short %d)\n", l.name, c.rate,
             c.kbps, ch, q, st.dithered, st.coupled_blocks, st.short_blocks);
      // 90 dB means an error about 31600 times smaller in amplitude than the signal.
      EXPECT_GE(q, 90.0) << "channel " << ch;
    }
  }
}

TEST(Ac3Header, ErrorsInTheirOrder) {
  struct Row {
    uint16_t sync;
    int fscod, frmsizecod, bsid, expected;
  };
  // Rows with several faults pin the order of the checks: fscod 3, frmsizecod 38 and bsid 9
  // together report 4, so bsid is tested first; with bsid 6 the same pair reports 2, so the sample
  // rate is tested before the frame size. The last row shows that a bsid below 8 is accepted.
  const Row rows[] = {{0x0B77, 0, 16, 8, 0},  {0x0B78, 0, 16, 8, 1}, {0x0B77, 3, 16, 8, 2}, {0x0B77, 0, 38, 8, 3},
                      {0x0B77, 0, 16, 9, 4},  {0x0B77, 3, 38, 9, 4}, {0x0B77, 3, 38, 6, 2}, {0x0B77, 2, 37, 0, 0}};
  for (const Row& r : rows) {
    // Words of a frame start: sync, crc1 (left 0), then fscod in the top 2 bits, frmsizecod in 6,
    // bsid in 5 and bsmod in 3. For fscod 2, frmsizecod 37, bsid 0 that is 0x8000 | 0x2500 =
    // 0xA500. The top three bits of 0xE000 are acmod 7.
    uint16_t w[10] = {r.sync, 0, static_cast<uint16_t>(r.fscod << 14 | r.frmsizecod << 8 | r.bsid << 3), 0xE000};
    L2DecAc3Decoder dec;
    // Ten words are enough for the header command, although the frames announced are 256 or 1920
    // words long.
    EXPECT_EQ(dec.Command(1, w, 10), r.expected) << r.fscod << " " << r.frmsizecod << " " << r.bsid;
    if (r.expected == 0) {
      EXPECT_EQ(dec.HeaderInfo().frame_words, r.fscod == 0 ? 256 : 1920);
      EXPECT_EQ(dec.HeaderInfo().acmod, 7);
    }
  }
  L2DecAc3Decoder dec;
  EXPECT_LT(dec.Command(1, nullptr, 0), 0);
  EXPECT_LT(dec.Command(3, nullptr, 0), 0);  // no frame in progress
}

TEST(Ac3Convert, Rows) {
  struct Row {
    double x;
    int bits;
    std::vector<uint8_t> bytes;
  };
  // Expected bytes are little-endian. 16 bits: 1.0 clips to 0x7FFF, and 1/65536, half a step,
  // rounds up to 1. 8 bits are unsigned around 0x80: 0.25 gives 128 + 32 = 0xA0. 20 bits sit at
  // the top of three bytes, so the maximum 0x7FFFF is stored as 0x7FFFF0. At 32 bits the positive
  // limit is 0x7FFFFFFE.
  const Row rows[] = {
      {1.0, 16, {0xff, 0x7f}},           {0.5, 16, {0x00, 0x40}},           {-1.0, 16, {0x00, 0x80}},
      {-32767.0 / 32768, 16, {0x01, 0x80}},     {1.0 / 65536, 16, {0x01, 0x00}},   {0.0, 8, {0x80}},
      {1.0, 8, {0xff}},                  {-1.0, 8, {0x00}},                 {0.25, 8, {0xa0}},
      {1.0, 24, {0xff, 0xff, 0x7f}},     {-1.0, 24, {0x00, 0x00, 0x80}},    {0.5, 20, {0x00, 0x00, 0x40}},
      {1.0, 20, {0xf0, 0xff, 0x7f}},     {1.0, 32, {0xfe, 0xff, 0xff, 0x7f}}, {-1.0, 32, {0x00, 0x00, 0x00, 0x80}},
      {2.0, 32, {0xfe, 0xff, 0xff, 0x7f}}, {-3.0, 16, {0x00, 0x80}}};
  for (const Row& r : rows) {
    uint8_t out[4] = {};
    const int n = L2DecAc3ConvertSample(r.x, r.bits, out);
    // Asserted rather than expected because n bounds the range read from `out` on the next line; a
    // negative count fails here too, as the cast makes it huge.
    ASSERT_EQ(static_cast<size_t>(n), r.bytes.size()) << r.x << " " << r.bits;
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), r.bytes) << r.x << " " << r.bits;
  }
}

TEST(Ac3ChannelStep, DualMonoAndKaraoke) {
  // Each input channel holds its own constant, 0.1 for channel 0 up to 0.6 for channel 5, so an
  // output value tells which channels went into it and with what gain.
  L2DecAc3Block in{};
  for (int c = 0; c < 6; ++c)
    for (int n = 0; n < 256; ++n) in.ch[c][n] = 0.1 * (c + 1);
  double out[6][256];
  L2DecAc3Config cfg;
  cfg.output_mode = 2;
  L2DecAc3StreamLayout dual;
  dual.acmod = 0;
  dual.lfeon = 0;
  struct Row {
    int mode;
    double l, r;
  };
  // Mode 0 keeps the two channels apart, 1 sends the first to both sides, 2 the second, and 3
  // their mean, (0.1 + 0.2) / 2 = 0.15. Left is output slot 0 and right is slot 2; slot 1 is the
  // centre, which the mono case below reads.
  for (const Row& row : {Row{0, 0.1, 0.2}, Row{1, 0.1, 0.1}, Row{2, 0.2, 0.2}, Row{3, 0.15, 0.15}}) {
    cfg.dual_mono_mode = row.mode;
    L2DecAc3ChannelStep(in, dual, cfg, out);
    EXPECT_NEAR(out[0][7], row.l, 1e-12) << row.mode;
    EXPECT_NEAR(out[2][7], row.r, 1e-12) << row.mode;
  }
  cfg.output_mode = 1;  // mono output of a dual-mono stream: both channels, scaled
  cfg.dual_mono_mode = 0;
  L2DecAc3ChannelStep(in, dual, cfg, out);
  EXPECT_NEAR(out[1][0], 0.15, 1e-12);

  // Karaoke 3/2: L R music, C guide melody, Ls vocal 1, Rs vocal 2, to 2/0.
  L2DecAc3StreamLayout kara;
  kara.acmod = 7;
  kara.bsmod = 7;
  kara.clev = 0.5;
  // The mono case above left output_mode at 1 in the shared configuration, so it has to be set
  // back to stereo.
  cfg.output_mode = 2;
  struct K {
    int mode, pan;
    double l, r;  // before the overload scaling
  };
  // The values that the constant input channels have in coded order L, C, R, Ls, Rs; h is the -3
  // dB gain of a vocal panned to the middle.
  const double v1 = 0.4, v2 = 0.5, c = 0.2, l = 0.1, r = 0.3, h = std::sqrt(0.5);
  // karaoke_mode picks the vocals (0 none, 1 the first, 2 the second, 3 both) and panning_mode
  // places them: 0 on both sides with gain h, 1 left, 2 right. The guide melody stays in both
  // sides at clev. For {3, 0} the left side is 0.1 + 0.1 + 0.7071 * 0.9 = 0.836 before scaling.
  const K ks[] = {{0, 0, l + 0.5 * c, r + 0.5 * c},
                  {1, 0, l + 0.5 * c + h * v1, r + 0.5 * c + h * v1},
                  {2, 1, l + 0.5 * c + v2, r + 0.5 * c},
                  {3, 2, l + 0.5 * c, r + 0.5 * c + v1 + v2},
                  {3, 0, l + 0.5 * c + h * (v1 + v2), r + 0.5 * c + h * (v1 + v2)}};
  for (const K& k : ks) {
    cfg.karaoke_mode = k.mode;
    cfg.panning_mode = k.pan;
    double m[6][6], peak = 0;
    // The peak comes from the decoder's own matrix, so the rows can be written unscaled; a peak of
    // 1 or less leaves the samples as they are.
    L2DecAc3MixMatrix(kara, cfg, m, &peak);
    const double scale = peak > 1.0 ? 1.0 / peak : 1.0;
    L2DecAc3ChannelStep(in, kara, cfg, out);
    EXPECT_NEAR(out[0][3], k.l * scale, 1e-12) << k.mode << " " << k.pan;
    EXPECT_NEAR(out[2][3], k.r * scale, 1e-12) << k.mode << " " << k.pan;
  }
}

namespace {

// One 5.1 stream for the tests below, with chosen mix levels.
struct Surround {
  zandu_test::TempDir dir;
  std::vector<uint8_t> stream;
  Surround() {
    // The mix levels are written into the stream and must agree with clev and slev in the downmix
    // test, which computes its expected samples from them.
    stream = encode(dir, "5.1", 6, 48000, 448, false, {"-center_mixlev", "0.707", "-surround_mixlev", "0.5"}, 0.5);
    StreamStats st;
    clear_dither(stream, &st);
  }
};

std::vector<int16_t> as_s16(const std::vector<uint8_t>& b) {
  std::vector<int16_t> v(b.size() / 2);
  std::memcpy(v.data(), b.data(), v.size() * 2);
  return v;
}

// Uses the decoder's own conversion, so expected values are rounded and clipped in the same way as
// the output, and the differences left come from the decoding or mixing. Bytes 00 80 join to
// 0x8000, which is -32768.
int16_t to16(double x) {
  uint8_t b[2];
  L2DecAc3ConvertSample(x, 16, b);
  return static_cast<int16_t>(b[0] | b[1] << 8);
}

}  // namespace

TEST(Ac3Peer, SixteenBitsWithinTwoLsbOfFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Surround s;
  ASSERT_FALSE(s.stream.empty());
  const std::vector<float> ref = peer_decode(s.dir, s.stream, "peer16");
  const std::vector<int16_t> ours = as_s16(decode(s.stream, undownmixed(7, 1, 16)));
  // The loop below indexes both vectors by the same i, so a different length has to end the test
  // here.
  ASSERT_EQ(ours.size(), ref.size());
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - to16(ref[i])));
  EXPECT_LE(worst, 2);
}

TEST(Ac3Peer, DownmixesFollowTheEquations) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Surround s;
  ASSERT_FALSE(s.stream.empty());
  // The undownmixed 32-bit decode in the coded order L, C, R, Ls, Rs, LFE.
  L2DecAc3Config full = undownmixed(7, 1, 32);
  const int coded_slot[6] = {0, 2, 1, 4, 5, 3};  // output position of L, C, R, Ls, Rs, LFE
  const std::vector<int32_t> all = as_s32(decode(s.stream, full));
  // Counts sample times of six interleaved channels, not AC-3 frames.
  const size_t frames = all.size() / 6;
  const double h = std::sqrt(0.5), clev = 0.7071067811865476, slev = 0.5;
  struct Row {
    const char* name;
    int stereo_mode, output_mode;
    double l[5], r[5];  // coefficients of L, C, R, Ls, Rs for the left and right outputs
  };
  // Lt/Rt takes both surrounds with a minus sign into the left and a plus sign into the right.
  // Mono is the sum of Lo and Ro, so the centre, present in both, counts twice and each surround
  // once. Only the l column is used for mono.
  const Row rows[] = {
      {"Lo/Ro", 2, 2, {1, clev, 0, slev, 0}, {0, clev, 1, 0, slev}},
      {"automatic (no dsurmod: Lo/Ro)", 0, 2, {1, clev, 0, slev, 0}, {0, clev, 1, 0, slev}},
      {"Lt/Rt", 1, 2, {1, h, 0, -h, -h}, {0, h, 1, h, h}},
      {"mono", 2, 1, {1, 2 * clev, 1, slev, slev}, {0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    L2DecAc3Config cfg;
    cfg.output_bits = 16;
    cfg.stereo_mode = row.stereo_mode;
    cfg.output_mode = row.output_mode;
    cfg.lfe_output = 0;
    const bool mono = row.output_mode == 1;
    cfg.output_channels = mono ? 1 : 2;
    // Slots are L, C, R, Ls, Rs, LFE: stereo takes L and R as positions 0 and 1, mono takes the
    // centre slot as position 0.
    const int routing_stereo[6] = {0, -1, 1, -1, -1, -1}, routing_mono[6] = {-1, 0, -1, -1, -1, -1};
    std::memcpy(cfg.routing, mono ? routing_mono : routing_stereo, sizeof(cfg.routing));
    const std::vector<int16_t> mix = as_s16(decode(s.stream, cfg));
    ASSERT_EQ(mix.size(), frames * cfg.output_channels);
    // The larger sum of absolute coefficients bounds the mix, and dividing both sides by it
    // prevents clipping while keeping their balance. Lo/Ro: 1 + 0.7071 + 0.5 = 2.2071, so the
    // scale is 0.453; mono: 4.4142, so 0.227.
    double peak = 0;
    for (const double* c : {row.l, row.r}) {
      double sum = 0;
      for (int i = 0; i < 5; ++i) sum += std::fabs(c[i]);
      peak = std::max(peak, sum);
    }
    const double scale = peak > 1 ? 1 / peak : 1;
    int worst = 0;
    for (size_t f = 0; f < frames; ++f) {
      double x[5];
      for (int i = 0; i < 5; ++i) x[i] = all[f * 6 + coded_slot[i]] / 2147483648.0;
      for (int o = 0; o < cfg.output_channels; ++o) {
        const double* c = o == 0 ? row.l : row.r;
        double v = 0;
        for (int i = 0; i < 5; ++i) v += c[i] * x[i];
        worst = std::max(worst, std::abs(mix[f * cfg.output_channels + o] - to16(v * scale)));
      }
    }
    EXPECT_LE(worst, 2);
  }
}

TEST(Ac3Decode, LayoutScaleAndConcealment) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Surround s;
  ASSERT_FALSE(s.stream.empty());
  const std::vector<Frame> frames = split_frames(s.stream);
  ASSERT_GE(frames.size(), 4u);

  // 5.1 as "L,R" without LFE: two channels, 1536 sample times a frame.
  L2DecAc3Config two = undownmixed(2, 0, 16);
  L2DecAc3Decoder dec;
  dec.Configure(two);
  EXPECT_EQ(dec.FrameOutputBytes(), 1536u * 2 * 2);
  std::vector<uint8_t> f0(s.stream.begin() + frames[0].offset, s.stream.begin() + frames[0].offset + frames[0].size);
  std::vector<uint8_t> out(dec.FrameOutputBytes());
  EXPECT_EQ(dec.DecodeFrame(f0.data(), f0.size(), out.data(), out.size()), 1536 * 4);
  // Refusals: a frame shorter than its length, an output area too small.
  std::vector<uint8_t> copy(s.stream.begin() + frames[1].offset, s.stream.begin() + frames[1].offset + 100);
  EXPECT_EQ(dec.DecodeFrame(copy.data(), copy.size(), out.data(), out.size()), -L2DEC_AC3_SHORT_FRAME);
  EXPECT_EQ(dec.DecodeFrame(f0.data(), f0.size(), out.data(), out.size() - 1), -L2DEC_AC3_SHORT_OUTPUT);

  // "PCM scale factor" 0.5 halves every sample.
  L2DecAc3Config full = undownmixed(7, 1, 32);
  const std::vector<int32_t> a = as_s32(decode(s.stream, full));
  full.pcm_scale = 0.5;
  const std::vector<int32_t> b = as_s32(decode(s.stream, full));
  ASSERT_EQ(a.size(), b.size());
  // Halving and rounding at 32 bits may differ from the rounded full-scale sample's half by a
  // fraction of a step, hence the tolerance of one.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] / 2.0 - b[i]), 1.0) << i;

  // A damaged crc2 range in frame 1: blocks 0 and 1 as clean, 2 to 5 concealed; frame 2
  // matches again from its second block.
  std::vector<uint8_t> damaged = s.stream;
  // The byte lies behind the range of crc1 and ahead of the crc2 word in the frame's last two
  // bytes, so crc1 still holds and crc2 fails.
  damaged[frames[1].offset + frames[1].size - 8] ^= 0x10;
  // `full` still has pcm_scale 0.5 here, so the clean decode to compare with is b, not a.
  const std::vector<int32_t> d = as_s32(decode(damaged, full));
  ASSERT_EQ(d.size(), b.size());
  const size_t per_block = 256 * 6, per_frame = 6 * per_block;
  // Compares one block of all six channels: block 2 of frame 1 starts at sample 9216 + 2 * 1536 =
  // 12288.
  auto same = [&](size_t frame, int block) {
    const size_t at = frame * per_frame + block * per_block;
    return std::equal(d.begin() + at, d.begin() + at + per_block, b.begin() + at);
  };
  EXPECT_TRUE(same(1, 0));
  EXPECT_TRUE(same(1, 1));
  for (int blk = 2; blk < 6; ++blk) EXPECT_FALSE(same(1, blk)) << blk;
  // Block 0 of frame 2 is left out because its output overlaps with the delay kept from the
  // concealed block 5.
  for (int blk = 1; blk < 6; ++blk) EXPECT_TRUE(same(2, blk)) << blk;
  L2DecAc3Decoder one;
  one.Configure(full);
  std::vector<uint8_t> fr(damaged.begin() + frames[1].offset, damaged.begin() + frames[1].offset + frames[1].size);
  std::vector<uint8_t> o(one.FrameOutputBytes());
  one.DecodeFrame(fr.data(), fr.size(), o.data(), o.size());
  EXPECT_EQ(one.ConcealedBlocks(), 4);
}

// A block damaged behind correct CRCs so that it fails to parse: the reader stopped inside it,
// so the frame's later blocks are concealed unparsed, as a failed CRC conceals them. Frame 1
// with block 0 damaged decodes as the same frame with crc1 left wrong (blocks 0 to 5
// concealed), with block 2 damaged as with crc2 left wrong (blocks 2 to 5), and the stream's
// later frames are unchanged.
TEST(Ac3Decode, BlockThatFailsToParseConcealsTheRestOfItsFrame) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  struct Case {
    const char* layout;
    int channels, kbps, block;
  };
  const Case cases[] = {{"5.1", 6, 448, 0}, {"5.1", 6, 448, 2}, {"stereo", 2, 192, 0}, {"stereo", 2, 192, 2}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> stream = encode(dir, c.layout, c.channels, 48000, c.kbps, false, {}, 0.2);
    const std::vector<Frame> frames = split_frames(stream);
    ASSERT_GE(frames.size(), 3u) << c.layout;
    const Frame& f = frames[1];
    const std::vector<uint16_t> clean = host_words(&stream[f.offset], f.size);
    const size_t words = clean.size(), split = l2dec_ac3::crc1_end(words);
    // Where block k starts and ends in the clean frame.
    size_t start = 0, end = 0;
    {
      l2dec_ac3::BitReader br(clean.data(), words);
      l2dec_ac3::Bsi bsi;
      ASSERT_TRUE(l2dec_ac3::parse_bsi(br, bsi));
      l2dec_ac3::BlockState st;
      double coef[6][256];
      for (int b = 0; b <= c.block; ++b) {
        start = br.position();
        ASSERT_TRUE(l2dec_ac3::parse_block(br, bsi, st, b == 0, coef)) << c.layout << " block " << b;
      }
      end = br.position();
    }
    // The block state frame 0 leaves, which frame 1's blocks may reuse.
    l2dec_ac3::BlockState after0;
    {
      // Block state carries over from frame to frame, so the search below has to start from what
      // frame 0 leaves; from an empty state a block could parse differently than in the real
      // decode.
      const std::vector<uint16_t> w0 = host_words(&stream[frames[0].offset], frames[0].size);
      l2dec_ac3::BitReader br(w0.data(), w0.size());
      l2dec_ac3::Bsi bsi;
      ASSERT_TRUE(l2dec_ac3::parse_bsi(br, bsi));
      double coef[6][256];
      for (int b = 0; b < 6; ++b) ASSERT_TRUE(l2dec_ac3::parse_block(br, bsi, after0, b == 0, coef));
    }
    // A flipped bit in block k after which block k fails to parse, and a reader that went on
    // from where k stopped would take one of the later blocks as parsed (where it would not,
    // the 96 bits from there are zeroed as well: a block of zeros reuses everything and parses).
    std::vector<uint16_t> w;
    // A fixed seed makes the search repeatable. The low 8 bits are dropped, since those of such a
    // generator have short periods.
    uint32_t seed = 777;
    auto next = [&seed](size_t n) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % n;
    };
    bool found = false;
    for (int tries = 0; tries < 4000 && !found; ++tries) {
      std::vector<uint16_t> v = clean;
      const size_t bit = start + next(end - start);
      // Positions count from the most significant bit of word 0: bit 37 is word 2, mask 0x8000 >>
      // 5 = 0x0400.
      v[bit >> 4] ^= static_cast<uint16_t>(0x8000u >> (bit & 15));
      l2dec_ac3::BitReader br(v.data(), words);
      l2dec_ac3::Bsi bsi;
      l2dec_ac3::parse_bsi(br, bsi);
      l2dec_ac3::BlockState st = after0;
      double coef[6][256];
      bool ok = true;
      for (int b = 0; b < c.block; ++b) ok = ok && l2dec_ac3::parse_block(br, bsi, st, b == 0, coef);
      // A failing parse may leave the state half changed, so the state from before block k is kept
      // and each trial of a later block starts from it.
      const l2dec_ac3::BlockState kept = st;
      if (!ok || l2dec_ac3::parse_block(br, bsi, st, c.block == 0, coef)) continue;
      const size_t stop = br.position();
      for (int zeros = 0; zeros < 2 && !found; ++zeros) {
        w = v;
        // Stops before the last word, which holds crc2 and is rewritten below.
        for (size_t b = stop; zeros && b < stop + 96 && b < 16 * (words - 1); ++b)
          w[b >> 4] &= static_cast<uint16_t>(~(0x8000u >> (b & 15)));
        l2dec_ac3::BitReader on(w.data(), words);
        on.seek(stop);
        for (int b = c.block + 1; b < 6 && !found; ++b) {
          st = kept;
          found = l2dec_ac3::parse_block(on, bsi, st, false, coef);
        }
      }
    }
    ASSERT_TRUE(found) << c.layout << " block " << c.block;
    // The CRCs are set only after the last change to the words. crc1 sits in word 1 and covers the
    // part up to `split`; crc2 is the last word and covers the rest. Both must hold, or the frame
    // would be concealed for its CRC and the parse failure never reached.
    w[1] = solve_crc1(w, split);
    w.back() = 0;
    w.back() = l2dec_ac3::crc16(&w[split], words - split - 1);
    // Puts the words back into a copy of the stream, high byte first as AC-3 stores them.
    auto with_frame = [&](const std::vector<uint16_t>& v) {
      std::vector<uint8_t> s = stream;
      for (size_t i = 0; i < v.size(); ++i) {
        s[f.offset + 2 * i] = static_cast<uint8_t>(v[i] >> 8);
        s[f.offset + 2 * i + 1] = static_cast<uint8_t>(v[i]);
      }
      return s;
    };
    const std::vector<uint8_t> damaged = with_frame(w);
    std::vector<uint16_t> wrong = w;
    (c.block == 0 ? wrong[1] : wrong.back()) ^= 1;
    const std::vector<uint8_t> reference = with_frame(wrong);

    const L2DecAc3Config cfg = undownmixed(c.channels == 6 ? 7 : 2, c.channels == 6, 32);
    // The digest covers the whole decoded stream, so it also shows that the frames after the
    // damaged one come out the same.
    EXPECT_EQ(zandu_test::md5_hex(decode(damaged, cfg)), zandu_test::md5_hex(decode(reference, cfg)))
        << c.layout << " block " << c.block;
    for (const std::vector<uint8_t>* s : {&damaged, &reference}) {
      L2DecAc3Decoder one;
      one.Configure(cfg);
      std::vector<uint8_t> fr(s->begin() + f.offset, s->begin() + f.offset + f.size);
      std::vector<uint8_t> o(one.FrameOutputBytes());
      ASSERT_GT(one.DecodeFrame(fr.data(), fr.size(), o.data(), o.size()), 0);
      EXPECT_EQ(one.ConcealedBlocks(), 6 - c.block) << c.layout << " block " << c.block;
    }
  }
}

// Golden decodes: ffmpeg-encoded streams (their bytes' MD5s committed: a peer that writes other
// bytes skips its case) decode to committed PCM MD5s in four output forms, clean and with
// bits flipped behind crc1 (crc2 recomputed, so the damaged blocks parse), so that a speed
// change keeps every sample of the clean and the damaged paths.
TEST(Ac3Golden, PcmMatchesCommittedMd5s) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* layout;
    int channels, kbps;
    const char* stream_md5;
    const char* pcm_md5[2][4];  // clean, damaged; by output form
  };
  const Case cases[] = {
      {"5.1", 6, 448, "8b618621566bd398df8a1258ff222bb2",
       {{"f3d3e560116f430367b675e626117280", "70e63f7d48c4b6d0ed6b1f302c3ba1d8",
         "b4f2d7dc501fd1168b5446d55261861a", "e97286372c9e3200bd5a901ce8ca78aa"},
        {"6abe8f0a0db3a4c9a2c2ac56fa4807fd", "64547a117b6eedb97587a0843325a7e2",
         "86d58f3c6b6a06f19860e2ad372896f6", "61b4643cd2de13f8ceda3ff152bcaff9"}}},
      {"stereo", 2, 192, "de211fc1fabb4ca396b53a4d5f76995a",
       {{"b0da504d9a30351a2a90396912328ca3", "b0da504d9a30351a2a90396912328ca3",
         "816f825aec16c047060dbbac6e64215a", "26a5b0e868408f43b8b5312c72089c86"},
        {"157de6c17a78389069d2eb789c98a127", "157de6c17a78389069d2eb789c98a127",
         "ba71b6e7e9932e33e9f655f743cfebbe", "32f0381911213caaa4d7cb037b84ef63"}}},
      {"2.1", 3, 256, "61e94b0180e0d0760bbcb05033df3c4d",
       {{"064b6b0e02896f5bdef740935710a352", "e30f20c80eec93a8b4cfc63ed1dc2704",
         "8063d53702dbe058bd6ebda98c5d94a5", "93cf3e2ad00ad6740b9c39ddeaa242b5"},
        {"6e34e36e2b6febfb87838a2c6e864435", "68c0d3e908ea1648a328540d57cdd15d",
         "49b64f0a40b8c239f1773466fe34b3da", "83ea4aed565ef11dabaf766a11d2e053"}}},
  };

  // Every coded channel at 16 bits; stereo Lo/Ro at 16 bits; every coded channel at 32 bits; mono.
  auto forms = [](int acmod, int lfe) {
    // For the plain stereo stream forms 0 and 1 are the same configuration, which is why their
    // committed MD5s are equal.
    std::vector<L2DecAc3Config> f = {undownmixed(acmod, lfe, 16), undownmixed(2, 0, 16), undownmixed(acmod, lfe, 32),
                                     undownmixed(1, 0, 16)};
    f[1].output_mode = 2;
    f[1].lfe_output = 0;
    return f;
  };
  zandu_test::TempDir dir;
  int checked = 0;
  for (const Case& c : cases) {
    const std::vector<uint8_t> stream = encode(dir, c.layout, c.channels, 48000, c.kbps, false);
    ASSERT_FALSE(stream.empty()) << c.layout;
    const std::string stream_md5 = zandu_test::md5_hex(stream);
    if (stream_md5 != c.stream_md5) {
      std::printf("skipped %s: ffmpeg wrote other bytes (%s)\n", c.layout, stream_md5.c_str());
      continue;
    }
    // Damage: frames in turn get 1, 16 or 4 flipped bits in their crc2 range.
    static const int kFlips[3] = {1, 16, 4};
    std::vector<uint8_t> damaged = stream;
    // The generator restarts for each case, so a skipped stream doesn't change the damage done to
    // the next. The committed MD5s depend on this exact sequence.
    uint32_t seed = 12345;
    int n = 0;
    for (const Frame& f : split_frames(stream)) {
      const size_t words = f.size / 2, split = l2dec_ac3::crc1_end(words);
      const int flips = kFlips[n++ % 3];
      for (int k = 0; k < flips; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // Picks a bit from the first one behind crc1's range to the last one before the crc2 word.
        // The same bit can be drawn twice, which undoes the flip.
        const size_t bit = 16 * split + (seed >> 8) % (16 * (words - split - 1));
        damaged[f.offset + bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
      }
      // Read back only after all flips of the frame, so that the new crc2 matches the damaged
      // words.
      std::vector<uint16_t> w = host_words(&damaged[f.offset], f.size);
      const uint16_t crc = l2dec_ac3::crc16(&w[split], words - split - 1);
      damaged[f.offset + f.size - 2] = static_cast<uint8_t>(crc >> 8);
      damaged[f.offset + f.size - 1] = static_cast<uint8_t>(crc);
    }
    const std::vector<L2DecAc3Config> f = forms(c.channels == 6 ? 7 : 2, c.channels != 2);
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(zandu_test::md5_hex(decode(d ? damaged : stream, f[k])), c.pcm_md5[d][k])
            << c.layout << (d ? " damaged" : " clean") << " form " << k;
    ++checked;
  }
  // Reports a skip when no stream matched its committed bytes; otherwise the test would pass
  // without having compared anything.
  if (checked == 0) GTEST_SKIP() << "ffmpeg's encoder writes other bytes than the committed streams";
}

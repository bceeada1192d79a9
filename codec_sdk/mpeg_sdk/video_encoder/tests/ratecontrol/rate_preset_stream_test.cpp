// The presets at their own picture sizes, rates and groups: at a constant rate the stream
// lands within 2 % of the preset's bit rate, at a variable rate it stays below the maximum;
// the decoder buffer neither overflows nor underflows, and ffprobe's picture types are the
// planned groups with a closed first GOP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "rate_test_support.h"
#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

struct PresetCase {
  const char* name;
  int32_t preset;
  int32_t frames;
  int32_t cbr;  // 1: constant rate at the preset's bit rate; 0: the preset's own variable rate
};

mpeg_v_settings preset_defaults(int32_t preset) {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, preset, 1);
  return s;
}

// The preset as it is, on the moving textured pattern.
Job preset_job(const PresetCase& c) {
  const mpeg_v_settings d = preset_defaults(c.preset);
  Job j;
  j.preset = c.preset;
  j.width = d.horizontal_size;
  j.height = d.vertical_size;
  j.chroma_format = d.chroma_format;
  j.progressive = d.progressive_sequence;
  j.n = d.i_frame_distance;
  j.m = d.p_frame_distance;
  j.frames = c.frames;
  j.adjust = [d, cbr = c.cbr](mpeg_v_settings& s) {
    // Back to the preset's own rate control and picture structure.
    s.bit_rate_mode = d.bit_rate_mode;
    s.fixed_vbv_delay = d.fixed_vbv_delay;
    s.mquant_value = d.mquant_value;
    if (cbr && d.bit_rate_mode != 1) {
      // A variable-rate preset run at a constant rate of its nominal bit rate.
      s.bit_rate_mode = 1;
      s.fixed_vbv_delay = 0;
      s.max_bit_rate = d.bit_rate;
      s.min_bit_rate = 0;
    }
    s.progressive_frame = d.progressive_frame;
    s.topfirst = d.topfirst;
    for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = d.frame_pred_dct_tab[k];
  };
  return j;
}

// The group structure of picture types in display order: I pictures N frames apart, at most
// M - 1 B pictures between anchors; the last frame closes the last group as an anchor.
void expect_groups(const std::string& t, int n, int m) {
  int last_i = -1, run = 0;
  for (int f = 0; f < static_cast<int>(t.size()); ++f) {
    if (t[f] == 'I') {
      if (last_i >= 0 && f + 1 < static_cast<int>(t.size())) { EXPECT_EQ(f - last_i, n) << "I picture at " << f; }
      last_i = f;
    }
    run = t[f] == 'B' ? run + 1 : 0;
    EXPECT_LE(run, m - 1) << "B pictures up to " << f;
  }
  EXPECT_NE(t.back(), 'B');
}

class PresetRate : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetRate, LandsWithinTwoPercentAndKeepsTheBuffer) {
  const PresetCase& c = GetParam();
  const mpeg_v_settings d = preset_defaults(c.preset);
  if (!c.cbr) { ASSERT_NE(d.bit_rate_mode, 1) << "not a variable-rate preset"; }
  const Job j = preset_job(c);
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");
  const rate_test::VbvReport v = rate_test::check_vbv(r.bytes);
  ASSERT_TRUE(v.parsed);
  EXPECT_EQ(v.pictures, c.frames);
  EXPECT_EQ(v.variable, c.cbr == 0);
  EXPECT_TRUE(v.clean()) << v.problems();
  const double seconds = c.frames / v.frame_rate;
  const double rate = r.bytes.size() * 8.0 / seconds;
  if (c.cbr) {
    EXPECT_NEAR(v.bit_rate, d.bit_rate, 400);
    EXPECT_NEAR(rate, d.bit_rate, 0.02 * d.bit_rate) << "reached " << rate << " bit/s";
  } else {
    // The header carries the maximum, and the stream's average stays below it.
    EXPECT_NEAR(v.bit_rate, d.max_bit_rate, 400);
    EXPECT_LE(rate, d.max_bit_rate);
    // Fed at the maximum rate, the buffer never runs dry (the checker above); so no second
    // of the stream carries more than a second at the maximum plus the buffer.
    const int per_second = static_cast<int>(std::lround(v.frame_rate));
    for (size_t at = 0; at + per_second <= v.au_bits.size(); at += per_second) {
      int64_t bits = 0;
      for (int k = 0; k < per_second; ++k) bits += v.au_bits[at + k];
      EXPECT_LE(static_cast<double>(bits), d.max_bit_rate + static_cast<double>(v.vbv_bits))
          << "second from picture " << at;
    }
  }

  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string path = dir.file(d.mpeg_type == MPEG_TYPE_VCD ? "out.m1v" : "out.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  const auto frames = zandu_test::probe_frames(path);
  std::string types;
  for (const auto& f : frames) types += f.count("pict_type") ? f.at("pict_type") : "?";
  // ffprobe sees the types the encoder planned and coded, picture by picture.
  std::string plan;
  for (const auto& [f, type] : r.picture_types) plan += type == 1 ? 'I' : type == 2 ? 'P' : 'B';
  EXPECT_EQ(types, plan);
  ASSERT_EQ(static_cast<int>(types.size()), c.frames);
  expect_groups(types, j.n, j.m);
  // The first GOP is closed.
  const auto& es = r.bytes;
  for (size_t i = 0; i + 8 <= es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0xB8) {
      EXPECT_TRUE((es[i + 7] & 0x40) != 0) << "closed_gop of the first GOP";
      break;
    }
}

// 25 frames/s presets: VideoCD 300 frames (12 s), DVD and DVB 100 frames (4 s), HDV 75
// frames (3 s: its buffer holds 0.3 s of the rate, too much of a shorter run). DVD and DVB
// are variable-rate presets: at a constant rate of their nominal bit rate, and as they are;
// SuperVCD at a constant rate (2,375,000 bit/s, announced as 2,375,200) and as it is, 300 frames.
INSTANTIATE_TEST_SUITE_P(Presets, PresetRate,
                         ::testing::Values(PresetCase{"vcd", MPEG_V_PRESET_VCD, 300, 1},
                                           PresetCase{"svcd_cbr", MPEG_V_PRESET_SVCD, 300, 1},
                                           PresetCase{"dvd_cbr", MPEG_V_PRESET_DVD, 100, 1},
                                           PresetCase{"dvb_cbr", MPEG_V_PRESET_DVB, 100, 1},
                                           PresetCase{"svcd_vbr", MPEG_V_PRESET_SVCD, 300, 0},
                                           PresetCase{"dvd_vbr", MPEG_V_PRESET_DVD, 100, 0},
                                           PresetCase{"dvb_vbr", MPEG_V_PRESET_DVB, 100, 0},
                                           PresetCase{"hdv", MPEG_V_PRESET_HDV_HD2, 75, 1}),
                         [](const ::testing::TestParamInfo<PresetCase>& i) { return std::string(i.param.name); });

}  // namespace

// Spend against target by picture type. The quantiser model corrects each type's ratio after
// every picture, so over a few groups every type spends close to the bits it was aimed at:
// on the moving pattern, and on the same pattern under temporal noise.

struct SpendCase {
  const char* name;
  int32_t cbr;
  bool noise;
};

class TypeSpend : public ::testing::TestWithParam<SpendCase> {};

TEST_P(TypeSpend, EveryPictureTypeSpendsNearItsTarget) {
  const SpendCase& c = GetParam();
  Job j = preset_job({c.name, MPEG_V_PRESET_DVD, 72, c.cbr});
  if (c.noise) j.source = noisy_pattern;
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(rate_test::check_vbv(r.bytes).clean());
  // The first group settles the ratios; the rest is judged.
  double spent[4] = {}, aimed[4] = {};
  for (const CodedPicture& p : r.coded) {
    if (p.display < 12 || p.type < 1 || p.type > 3) continue;
    spent[p.type] += 8.0 * p.bytes;
    aimed[p.type] += p.target;
  }
  for (int t = 1; t <= 3; ++t) {
    ASSERT_GT(aimed[t], 0.0) << "type " << t;
    const double ratio = spent[t] / aimed[t];
    std::printf("%s type %d: spent %.0f of %.0f bits (%.0f %%)\n", c.name, t, spent[t], aimed[t], 100.0 * ratio);
    EXPECT_NEAR(ratio, 1.0, 0.2) << "type " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, TypeSpend,
                         ::testing::Values(SpendCase{"dvd_cbr", 1, false}, SpendCase{"dvd_vbr", 0, false},
                                           SpendCase{"dvd_cbr_noise", 1, true}, SpendCase{"dvd_vbr_noise", 0, true}),
                         [](const ::testing::TestParamInfo<SpendCase>& i) { return std::string(i.param.name); });

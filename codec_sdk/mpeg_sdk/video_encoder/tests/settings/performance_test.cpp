// Performance levels, the search-range rule and the working parameters derived at New.
#include <gtest/gtest.h>

#include <cstring>

#include "capture_printer.h"
#include "settings/video_settings.h"

namespace {

// Expected values of one motion_data record, in the order forward f_codes, forward ranges,
// backward f_codes, backward ranges, so a brace list can be read off against the fields checked
// below.
struct entry {
  int32_t fh, fv, sxf, syf, bh, bv, sxb, syb;
};

// SCOPED_TRACE adds the entry number k to a failure message, as the same checks run for several
// entries. The unary plus passes EXPECT_EQ a plain value instead of a reference to the field.
void expect_entry(const mpeg_v_motion_data& e, const entry& want, int k) {
  SCOPED_TRACE(k);
  EXPECT_EQ(+e.forw_hor_f_code, want.fh);
  EXPECT_EQ(+e.forw_vert_f_code, want.fv);
  EXPECT_EQ(+e.sxf, want.sxf);
  EXPECT_EQ(+e.syf, want.syf);
  EXPECT_EQ(+e.back_hor_f_code, want.bh);
  EXPECT_EQ(+e.back_vert_f_code, want.bv);
  EXPECT_EQ(+e.sxb, want.sxb);
  EXPECT_EQ(+e.syb, want.syb);
}

// Zeroing the record first gives every field not set here a known value, so the results depend on
// type, size, M and level alone. Level 8 matters to the range tests: it caps at 127, whereas level
// 10 caps at 63.
mpeg_v_settings sized(int32_t type, int32_t w, int32_t h, int32_t m) {
  mpeg_v_settings s;
  std::memset(&s, 0, sizeof(s));
  s.mpeg_type = type;
  s.horizontal_size = w;
  s.vertical_size = h;
  s.p_frame_distance = m;
  s.level = 8;
  return s;
}

// Base ranges at level 16 are ((352 + 32) x 17 + 511) >> 9 = 13 across and ((288 + 32) x 17 + 511)
// >> 9 = 11 down. With M = 3, entry 0 covers the full distance, 3 x 13 = 39 and 3 x 11 = 33, and
// has no backward part.
TEST(Performance, OfflineLevel16OnConstrainedMpeg1) {
  mpeg_v_settings s = sized(MPEG_TYPE_VCD, 352, 288, 3);
  s.constrained_parameters_flag = 1;
  mpegOutVideoPerformance(&s, 0, 16);
  expect_entry(s.motion_data[0], {4, 4, 39, 33, 0, 0, 0, 0}, 0);
  // Entry k scales forward by k and backward by M - k: picture 1 looks one step back (13, 11) and
  // two ahead (26, 22), and picture 2 mirrors it. The f_code grows with the range: 13 needs 2, 26
  // needs 3 and 39 needs 4.
  expect_entry(s.motion_data[1], {2, 2, 13, 11, 3, 3, 26, 22}, 1);
  expect_entry(s.motion_data[2], {3, 3, 26, 22, 2, 2, 13, 11}, 2);
  EXPECT_EQ(+s.motion_search_type, 17);
  EXPECT_EQ(+s.noise_sensitivity, 5);
  EXPECT_EQ(+s.rate_control_mode, 1);
}

// The mode and level table: the search type, noise sensitivity and base ranges (seen in
// entry 0 with M = 1) for each row of the offline and real-time tables.
struct level_row {
  int32_t mode, level;
  uint8_t search_type;
  int32_t noise;
  int32_t a, b;
};
// With M = 1 the distance factor is one, so entry 0 shows the unscaled base ranges of a row.
class PerformanceLevels : public ::testing::TestWithParam<level_row> {};

TEST_P(PerformanceLevels, SetsSearchTypeNoiseAndRanges) {
  const level_row& r = GetParam();
  mpeg_v_settings s = sized(MPEG_TYPE_MPEG2, 720, 576, 1);
  // A start value other than the expected 1, so the check below proves that the call wrote the
  // field.
  s.rate_control_mode = 7;
  mpegOutVideoPerformance(&s, r.mode, r.level);
  EXPECT_EQ(+s.motion_search_type, r.search_type);
  EXPECT_EQ(+s.noise_sensitivity, r.noise);
  EXPECT_EQ(+s.rate_control_mode, 1);
  EXPECT_EQ(+s.motion_data[0].sxf, r.a);
  EXPECT_EQ(+s.motion_data[0].syf, r.b);
}

// Rows sit on both sides of the points where a rule changes. At 720x576, level 22 gives (752 x 23
// + 511) >> 9 = 34 and level 23 gives (752 x 12 + 255) >> 8 = 36. In the mode 1 rows the search
// type is 2q, plus one from level 20: level 19 has q = 17 / 5 + 2 = 5 and type 10, level 20 the
// same q and type 11.
INSTANTIATE_TEST_SUITE_P(
    Table, PerformanceLevels,
    ::testing::Values(
        // mode 0, L < 23: a = ((W + 32)(L + 1) + 511) >> 9
        level_row{0, 0, 9, 7, 2, 2}, level_row{0, 15, 15, 7, 24, 19}, level_row{0, 16, 17, 5, 25, 21},
        level_row{0, 22, 19, 5, 34, 28},
        // mode 0, L >= 23: a = ((W + 32)(L - 11) + 255) >> 8
        level_row{0, 23, 19, 5, 36, 29}, level_row{0, 31, 23, 5, 59, 48},
        // mode 1: q = L for L < 2, else (L - 2) / 5 + 2; half-pel from level 20
        level_row{1, 1, 2, 9, 1, 1}, level_row{1, 7, 6, 9, 1, 1}, level_row{1, 8, 6, 12, 1, 1},
        level_row{1, 19, 10, 12, 9, 7}, level_row{1, 20, 11, 12, 9, 8}, level_row{1, 31, 15, 12, 17, 14}));

// Modes other than 0 and 1 leave search type, noise sensitivity and rate control mode alone; 99,
// 42 and 0 are marker values that must survive. At level 0 the range formula gives 360 / 721 = 0,
// so the expected base of 1 also pins the lower bound.
TEST(Performance, OtherModeSetsRangesOnly) {
  mpeg_v_settings s = sized(MPEG_TYPE_MPEG2, 720, 576, 3);
  s.motion_search_type = 99;
  s.noise_sensitivity = 42;
  s.rate_control_mode = 0;
  mpegOutVideoPerformance(&s, 2, 0);  // base ranges 1, 1
  expect_entry(s.motion_data[0], {1, 1, 3, 3, 0, 0, 0, 0}, 0);
  expect_entry(s.motion_data[1], {1, 1, 1, 1, 1, 1, 2, 2}, 1);
  expect_entry(s.motion_data[2], {1, 1, 2, 2, 1, 1, 1, 1}, 2);
  EXPECT_EQ(+s.motion_search_type, 99);
  EXPECT_EQ(+s.noise_sensitivity, 42);
  EXPECT_EQ(+s.rate_control_mode, 0);

  // a = ((W + 1) L + m / 2) / (m + 1) with m = max(W, H): 720x576 level 10 gives 10, 8.
  mpegOutVideoPerformance(&s, 5, 10);
  // Entry 0 holds the base range times M: 3 x 10 = 30 and 3 x 8 = 24.
  EXPECT_EQ(+s.motion_data[0].sxf, 30);
  EXPECT_EQ(+s.motion_data[0].syf, 24);
}

// The size and level are chosen so that the caps take effect: the base range across is (1952 x 20
// + 255) >> 8 = 153, and times three it is 459, far over both 63 and 127. The f_code has to follow
// the capped range, not the computed one.
TEST(Performance, LowLevelCapsRangesAndVerticalFCode) {
  mpeg_v_settings s = sized(MPEG_TYPE_MPEG2, 1920, 1080, 3);
  s.level = 10;
  mpegOutVideoPerformance(&s, 0, 31);
  for (int k = 0; k < 3; ++k) {
    const mpeg_v_motion_data& e = s.motion_data[k];
    EXPECT_LE(+e.sxf, 63);
    EXPECT_LE(+e.syf, 63);
    EXPECT_LE(+e.forw_vert_f_code, 4);
  }
  EXPECT_EQ(+s.motion_data[0].sxf, 63);
  EXPECT_EQ(+s.motion_data[0].forw_hor_f_code, 4);

  // The same record at Main level reaches the cap of 127 and f_code 5.
  s.level = 8;
  mpegOutVideoPerformance(&s, 0, 31);
  EXPECT_EQ(+s.motion_data[0].sxf, 127);
  EXPECT_EQ(+s.motion_data[0].forw_hor_f_code, 5);
  EXPECT_EQ(+s.motion_data[0].forw_vert_f_code, 5);
}

// The 0x11 fill makes an untouched 32-bit field read 0x11111111. With M = 1 there are no pictures
// between references, so just the forward half of entry 0 may change.
TEST(Performance, OnlyUsedEntriesAreWritten) {
  mpeg_v_settings s = sized(MPEG_TYPE_MPEG2, 720, 576, 1);
  for (auto& e : s.motion_data) std::memset(&e, 0x11, sizeof(e));
  mpegOutVideoPerformance(&s, 0, 16);
  EXPECT_EQ(+s.motion_data[0].back_hor_f_code, 0x11111111);  // backward fields of entry 0 kept
  for (int k = 1; k < 8; ++k) EXPECT_EQ(+s.motion_data[k].sxf, 0x11111111) << k;
}

TEST(Performance, DistanceBeyondTheRecordWritesNoFurther) {
  // An unchecked record with M = 200 must not write past the eight entries.
  alignas(8) uint8_t block[sizeof(mpeg_v_settings) + 16];
  // The 16 bytes behind the record act as a guard area. Assigning the record afterwards overwrites
  // its own bytes and leaves the 0x5A pattern behind it in place.
  std::memset(block, 0x5A, sizeof(block));
  auto* s = reinterpret_cast<mpeg_v_settings*>(block);
  *s = sized(MPEG_TYPE_MPEG2, 720, 576, 200);
  // Level 31 gives a base range of 59, so entry 7 would reach 7 x 59 = 413 and is capped at 127.
  // That value shows the last entry is still filled although M runs far past it.
  mpegOutVideoPerformance(s, 0, 31);
  for (size_t i = sizeof(mpeg_v_settings); i < sizeof(block); ++i) EXPECT_EQ(block[i], 0x5A);
  EXPECT_EQ(+s->motion_data[7].sxf, 127);
  mpegOutVideoPerformance(s, 1, 0x7FFFFFFF);  // extreme level: defined arithmetic only
  mpegOutVideoPerformance(nullptr, 0, 16);
}

// Working parameters.

TEST(DerivedParams, DefaultVbvBufferSize) {
  mpeg_v_settings s = preset_record(MPEG_TYPE_MPEG2, 1);  // VBR 6 / 8 Mbit/s, MP@ML, vbv 0
  EXPECT_EQ(default_vbv_buffer_size(&s), 112);            // min(112, 184)
  // Below the limit of 112 the size follows the peak rate, so a lower peak now decides the result;
  // at 8 Mbit/s the product was 184 and the limit won.
  s.max_bit_rate = 3000000;
  EXPECT_EQ(default_vbv_buffer_size(&s), 69);  // trunc(3e6 x 0.000023)
  s.profile = 1, s.level = 10;                 // a pair without a limit of its own
  // The product is now 100000000 x 0.000023 = 2300, well over the limits, so the expected values
  // up to the next rate change are the limits themselves: 597 here and 488 for the ATSC case.
  s.max_bit_rate = 100000000;
  EXPECT_EQ(default_vbv_buffer_size(&s), 597);
  s.mpeg_type = MPEG_TYPE_ATSC, s.profile = 4, s.level = 4;
  EXPECT_EQ(default_vbv_buffer_size(&s), 488);
  // In mode 1 the size comes from bit_rate instead of max_bit_rate: 1e9 x 0.000023 = 23000, cut to
  // 1023. The rate stays this high for the two types that follow, which still yield 20 and 112.
  s.mpeg_type = MPEG_TYPE_MPEG1, s.bit_rate_mode = 1, s.bit_rate = 1e9;
  EXPECT_EQ(default_vbv_buffer_size(&s), 1023);
  s.mpeg_type = MPEG_TYPE_DVD_MPEG1;
  EXPECT_EQ(default_vbv_buffer_size(&s), 20);
  s.mpeg_type = MPEG_TYPE_SVCD;
  EXPECT_EQ(default_vbv_buffer_size(&s), 112);
  // A size already set in the record takes precedence over anything derived from type or rate.
  s.vbv_buffer_size = 7;
  EXPECT_EQ(default_vbv_buffer_size(&s), 7);

  // D10 leaves the size to New: 4:2:2 at Main level, 50 Mbit/s gives min(576, 1150).
  s = preset_record(MPEG_V_PRESET_D10_50, 1);
  EXPECT_EQ(default_vbv_buffer_size(&s), 576);
}

// One params object is reused through the whole test, so each derivation must also reset what the
// previous one set, such as the fixed quantisers. The VBR minimum is target x target x 0.85 /
// peak, here about 3.22 Mbit/s.
TEST(DerivedParams, RateControlStrategyAndBitRates) {
  venc_video_params p;
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_DVD, 1);
  derive_video_params(&s, &p);
  EXPECT_EQ(p.rc_strategy, VENC_RC_VBR);
  EXPECT_EQ(p.target_bit_rate, 6000000u);
  EXPECT_EQ(p.peak_bit_rate, 9500000u);
  EXPECT_EQ(p.min_bit_rate, static_cast<uint32_t>(6e6 * 6e6 * 0.85 / 9.5e6));

  // VBR without an average rate has nothing to aim at, so the strategy falls back to constant
  // quantiser with a target of zero.
  s.avg_bit_rate = 0;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.rc_strategy, VENC_RC_CQ);
  EXPECT_EQ(p.target_bit_rate, 0u);

  s.bit_rate_mode = 2;
  // A value in the low byte alone applies to the picture types alike.
  s.mquant_value = 5;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.rc_strategy, VENC_RC_CQ);
  EXPECT_EQ(p.fixed_quant[0], 5);
  EXPECT_EQ(p.fixed_quant[2], 5);
  EXPECT_EQ(p.max_quant[1], 31);

  s.bit_rate_mode = 3;
  // The upper bytes carry one quantiser per picture type: bits 8 to 15 for I, 16 to 23 for P and
  // 24 to 31 for B. That puts 8, 10 and 4 at indexes 0, 1 and 2.
  s.mquant_value = (4 << 24) | (10 << 16) | (8 << 8);
  derive_video_params(&s, &p);
  EXPECT_EQ(p.rc_strategy, VENC_RC_CQ_STRICT);
  EXPECT_EQ(p.fixed_quant[0], 8);
  EXPECT_EQ(p.fixed_quant[1], 10);
  EXPECT_EQ(p.fixed_quant[2], 4);

  s.bit_rate_mode = 1;
  s.max_mquant = 0;
  s.bit_rate = 7000000;
  // A peak far below the 7000000 target, to show that the peak is raised to the target.
  s.max_bit_rate = 1000;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.rc_strategy, VENC_RC_CBR);
  EXPECT_EQ(p.target_bit_rate, 7000000u);
  EXPECT_EQ(p.peak_bit_rate, 7000000u);  // never below the target
  EXPECT_EQ(p.fixed_quant[0], 0);
  EXPECT_EQ(p.max_quant[0], 31);

  s.max_mquant = (20 << 16) | (25 << 24);
  derive_video_params(&s, &p);
  EXPECT_EQ(p.max_quant[0], 0);
  EXPECT_EQ(p.max_quant[1], 20);
  EXPECT_EQ(p.max_quant[2], 25);
}

// This preset needs pictures of a fixed size, so the strategy becomes CBR even when the record
// asks for mode 0. The mode still selects the source of the target: avg_bit_rate under mode 0,
// bit_rate under mode 1.
TEST(DerivedParams, FixedPictureSizeForcesConstantBitRate) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_D10_30, 1);
  s.bit_rate_mode = 0;
  s.avg_bit_rate = 29000000;
  venc_video_params p;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.rc_strategy, VENC_RC_CBR);
  EXPECT_EQ(p.target_bit_rate, 29000000u);  // taken from the average as first chosen
  s.bit_rate_mode = 1;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.target_bit_rate, 30000000u);
}

TEST(DerivedParams, FramePeriodIn27MHzTicks) {
  mpeg_v_settings s = preset_record(MPEG_TYPE_MPEG2, 1);
  // Indexed by frame_rate_code, with slot 0 unused because codes start at 1. Code 1 is 24000/1001
  // frames per second, giving 27000000 x 1001 / 24000 = 1126125 ticks.
  const uint32_t want[9] = {0, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};
  for (int32_t code = 1; code <= 8; ++code) {
    s.frame_rate_code = code;
    EXPECT_EQ(frame_period_27mhz(&s), want[code]) << code;
  }
  // The code is still 8 from the loop, yet the period becomes that of 25 frames per second.
  s.pulldown_flag = 6;
  EXPECT_EQ(frame_period_27mhz(&s), 1080000u);
  s.pulldown_flag = 1;
  s.frame_rate_code = 4;
  EXPECT_EQ(frame_period_27mhz(&s), 900900u);
  // Pulldown shows 24 frames as 30, so the period shrinks by 4/5: 1125000 becomes 900000. In a
  // progressive sequence the output is 60 frames, a factor of 2/5, hence 450000.
  s.frame_rate_code = 2;
  EXPECT_EQ(frame_period_27mhz(&s), 900000u);
  s.progressive_sequence = 1;
  EXPECT_EQ(frame_period_27mhz(&s), 450000u);
  s.frame_rate_code = 1;
  EXPECT_EQ(frame_period_27mhz(&s), 450450u);
}

TEST(DerivedParams, GopAlignmentAndCopies) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_DVD, 0);  // N 15, M 3
  // One step past the largest exponent: 10 yields 2^10 = 1024 further down, while 11 falls back to
  // an alignment of 1.
  s.picture_alignment = 11;
  s.rate_control_mode = 0;
  s.noise_sensitivity = 6;
  s.initial_p_fullness = 150;
  // Wider than 16 bits on purpose; the derived copy keeps the low 16 bits, 0x2345.
  s.frame_centre_horizontal_offset = 0x12345;
  venc_video_params p;
  derive_video_params(&s, &p);
  // N / M = 15 / 3 = 5 groups. The default minimum GOP length is M for open groups and M + 1 for
  // closed ones, so it rises from 3 to 4 below.
  EXPECT_EQ(p.sub_gop_count, 5);
  EXPECT_EQ(p.min_gop_length, 3);
  EXPECT_EQ(p.picture_alignment, 1);
  EXPECT_EQ(p.analysis_switch, 1);
  EXPECT_EQ(p.noise_sensitivity[2], 6);
  EXPECT_EQ(p.noise_sensitivity[3], 0);
  EXPECT_DOUBLE_EQ(p.initial_fullness[1], 1.5);
  EXPECT_EQ(p.frame_centre_horizontal_offset[2], 0x2345);
  EXPECT_DOUBLE_EQ(p.frame_rate, 30000.0 / 1001.0);
  EXPECT_EQ(p.intra_q[63], 83);
  EXPECT_EQ(p.rc_constant_a, 0.7);
  EXPECT_EQ(p.rc_constant_b, 1.8);

  s.closed_gops = 1;
  s.picture_alignment = 10;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.min_gop_length, 4);
  EXPECT_EQ(p.picture_alignment, 1024);
  s.min_gop_length = 40;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.min_gop_length, 15);  // limited to N
  // An explicit minimum is taken as given, even under the closed-group default of 4; the upper
  // limit N is what bounds it.
  s.min_gop_length = 2;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.min_gop_length, 2);
}

// Interlaced heights round up to whole 32-line units so that both fields hold full macroblock
// rows: 1080 gives 2 x 34 = 68 rows and 1088 coded lines. Progressive heights round to 16 lines,
// so 1090 needs 69 rows instead of 70.
TEST(DerivedParams, MacroblockGeometry) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_ATSC, 1);  // 1920x1080 interlaced 4:2:0
  venc_video_params p;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.mb_width, 120);
  EXPECT_EQ(p.mb_height, 68);  // whole macroblock rows in both fields
  EXPECT_EQ(p.coded_height, 1088);
  EXPECT_EQ(p.chroma_width, 960);
  EXPECT_EQ(p.chroma_height, 544);
  EXPECT_EQ(p.mbs_per_picture, 120 * 68);
  EXPECT_EQ(p.blocks_per_mb, 6);

  s.vertical_size = 1090;  // interlaced: 2 x ceil(1090 / 32) rows
  derive_video_params(&s, &p);
  EXPECT_EQ(p.mb_height, 70);
  s.progressive_sequence = 1;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.mb_height, 69);

  s = preset_record(MPEG_V_PRESET_D10_50, 1);  // 720x608 4:2:2
  // With field pictures a picture is one field: half the rows (19 of 38) and half the lines (304
  // of 608). The strides double, 1440 for 720 samples, to step over the lines of the other field.
  s.fieldpic = 1;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.mb_height, 38);
  EXPECT_EQ(p.chroma_width, 360);
  EXPECT_EQ(p.chroma_height, 608);
  EXPECT_EQ(p.mb_rows_per_picture, 19);
  EXPECT_EQ(p.picture_height, 304);
  EXPECT_EQ(p.luma_stride, 1440);
  EXPECT_EQ(p.chroma_stride, 720);
  EXPECT_EQ(p.mbs_per_picture, 45 * 19);
  EXPECT_EQ(p.blocks_per_mb, 8);
  // 4:4:4 keeps chroma at full width, so a macroblock has 4 + 4 + 4 = 12 blocks against 4 + 2 + 2
  // = 8 in 4:2:2.
  s.chroma_format = 3;
  derive_video_params(&s, &p);
  EXPECT_EQ(p.chroma_width, 720);
  EXPECT_EQ(p.blocks_per_mb, 12);
}

}  // namespace

// Presets: mpegOutVideoDefaults gives each preset's table values and display name for both
// television systems, and every named preset passes its own check.
#include <gtest/gtest.h>

#include <cstring>

#include "capture_printer.h"
#include "mpeg_v_settings.h"

namespace {

// Listed row by row as the 8x8 matrix reads, not in zigzag order, since the test compares it with
// intra_q byte for byte.
constexpr uint8_t kIsoIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                   19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                   22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                   26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Member order matters: the constants below are filled by position, so kBaseNtsc{4, 4, 5} means
// primaries 4, transfer 4, matrix 5.
struct colour {
  int32_t primaries, transfer, matrix;
};
constexpr colour kBasePal{5, 5, 5}, kBaseNtsc{4, 4, 5}, kSdPal{5, 5, 5}, kSdNtsc{6, 6, 6}, kHd{1, 1, 1};

// Rows are brace-filled by position, so a field added or moved here must be added or moved in
// every row of kPresets. Fields with a _pal and _ntsc pair differ between the systems in at least
// the layout of the table; the others hold for both.
struct preset_row {
  int32_t preset, type;
  const char *name_pal, *name_ntsc;
  // The display width has its own column because it can differ from the coded width: SuperVCD
  // codes 480 and displays 720. The display height has none, as it must equal the coded height.
  int32_t width, height_pal, height_ntsc, display_width;
  int32_t n_pal, n_ntsc, m;
  int32_t mode;
  // In bits per second, and doubles so that they compare exactly with the record's fields. A max
  // of 0 is allowed only with mode 1, because the minimum rate expected for other modes divides by
  // it.
  double bit, max, avg;
  int32_t vbv_pal, vbv_ntsc, mquant;
  int32_t aspect_pal, aspect_ntsc;
  int32_t profile, level, chroma;
  int32_t frc_pal, frc_ntsc;
  int32_t video_format_pal, video_format_ntsc;
  colour colour_pal, colour_ntsc;
  int32_t progressive;  // progressive_sequence and progressive_frame
  // The test reads bit 0x1000000 to pick the D10 expectations. 0x3000000 has that bit set, while
  // the XDCAM value 0x2000000 does not.
  uint32_t features;
  uint8_t motion_search_type;  // 17 from performance level 16, 23 from the base ranges
};

// Each macro expands to two initialisers, name_pal then name_ntsc, by joining adjacent literals.
// The argument must therefore be a literal that carries its own trailing space: "DVB " gives
// "MPEG-2 DVB PAL video".
#define MPEG1(p, n) "MPEG-1 " p "PAL video", "MPEG-1 " p "NTSC video"
#define MPEG2(p) "MPEG-2 " p "PAL video", "MPEG-2 " p "NTSC video"
// A null name pair means that no display name is returned; the record is still filled and checked
// in full. Preset codes must stay unique, because the test names are built from them.
const preset_row kPresets[] = {
    {MPEG_V_PRESET_VCD, 1, MPEG1("VideoCD ", 0), 352, 288, 240, 352, 15, 18, 3, 1, 1150000, 1151929, 1140000, 20, 20, 8, 8, 12, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 1, 0, 17},
    {MPEG_V_PRESET_SVCD, 3, MPEG2("SuperVCD "), 480, 576, 480, 720, 15, 15, 3, 0, 2375000, 2420000, 2376000, 112, 112, 12, 2, 2, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 17},
    {MPEG_V_PRESET_DVD, 4, MPEG2("DVD-Video "), 720, 576, 480, 720, 12, 15, 3, 0, 6000000, 9500000, 6000000, 112, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 17},
    {MPEG_V_PRESET_DVD_MPEG1, 13, MPEG1("DVD ", 0), 352, 288, 240, 352, 15, 15, 3, 0, 1856000, 1856000, 1700000, 20, 20, 6, 8, 12, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 1, 0, 23},
    {MPEG_V_PRESET_DVD_VR, 14, MPEG2("DVD-VR "), 720, 576, 480, 720, 12, 15, 3, 0, 6000000, 9500000, 6000000, 112, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 17},
    {MPEG_V_PRESET_DVD_VR_MPEG1, 15, MPEG1("DVD-VR ", 0), 352, 288, 240, 352, 15, 15, 3, 0, 1856000, 1856000, 1700000, 20, 20, 6, 8, 12, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 1, 0, 23},
    {MPEG_V_PRESET_MPEG2_PLAIN_16, 16, nullptr, nullptr, 720, 576, 480, 720, 12, 15, 3, 0, 6000000, 6000000, 4200000, 112, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 23},
    {MPEG_V_PRESET_MPEG2_PLAIN_17, 17, nullptr, nullptr, 720, 576, 480, 720, 12, 15, 3, 0, 6000000, 6000000, 4200000, 112, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 23},
    {MPEG_V_PRESET_DVB, 8, MPEG2("DVB "), 720, 576, 480, 720, 12, 15, 3, 0, 6000000, 8000000, 6000000, 112, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kSdPal, kSdNtsc, 0, 0, 17},
    {MPEG_V_PRESET_MMV, 9, MPEG2("MicroMV "), 720, 576, 480, 720, 12, 15, 3, 1, 12000000, 12000000, 8000000, 82, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kSdPal, kSdNtsc, 0, 0, 17},
    {MPEG_V_PRESET_DVHS, 10, MPEG2("DVHS "), 1280, 720, 720, 1280, 12, 15, 3, 0, 10400000, 12000000, 10400000, 224, 224, 10, 3, 3, 4, 4, 1, 6, 7, 1, 2, kHd, kHd, 1, 0, 17},
    {MPEG_V_PRESET_ATSC, 11, MPEG2("ATSC "), 1920, 1080, 1080, 1920, 12, 15, 3, 0, 18000000, 19400000, 18000000, 488, 488, 10, 3, 3, 4, 4, 1, 3, 4, 1, 2, kHd, kHd, 0, 0, 17},
    {MPEG_V_PRESET_ATSC_HDR, 12, MPEG2("ATSC HDR "), 1920, 1080, 1080, 1920, 12, 15, 3, 0, 18000000, 19400000, 18000000, 488, 488, 10, 3, 3, 4, 4, 1, 3, 4, 1, 2, kHd, kHd, 0, 0, 17},
    {MPEG_V_PRESET_HDV_HD1, 18, MPEG2("HDV HD1 "), 1280, 720, 720, 1280, 6, 6, 3, 1, 18300000, 18300000, 15300000, 224, 224, 10, 3, 3, 4, 4, 1, 3, 4, 1, 2, kHd, kHd, 1, 0, 17},
    {MPEG_V_PRESET_HDV_HD2, 19, MPEG2("HDV HD2 "), 1440, 1080, 1080, 1440, 12, 15, 3, 1, 25000000, 25000000, 22000000, 448, 448, 10, 3, 3, 4, 6, 1, 3, 4, 0, 0, kHd, kHd, 0, 0x80, 17},
    {MPEG_V_PRESET_D10_25, 20, MPEG2("D10 "), 720, 608, 512, 720, 1, 1, 1, 1, 25000000, 25000000, 25000000, 0, 0, 10, 2, 2, 7, 8, 2, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0x3000000, 23},
    {MPEG_V_PRESET_D10_30, 21, MPEG2("D10 "), 720, 608, 512, 720, 1, 1, 1, 1, 30000000, 30000000, 30000000, 0, 0, 10, 2, 2, 7, 8, 2, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0x3000000, 23},
    {MPEG_V_PRESET_D10_40, 22, MPEG2("D10 "), 720, 608, 512, 720, 1, 1, 1, 1, 40000000, 40000000, 40000000, 0, 0, 10, 2, 2, 7, 8, 2, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0x3000000, 23},
    {MPEG_V_PRESET_D10_50, 23, MPEG2("D10 "), 720, 608, 512, 720, 1, 1, 1, 1, 50000000, 50000000, 50000000, 0, 0, 10, 2, 2, 7, 8, 2, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0x3000000, 23},
    {MPEG_V_PRESET_HD_DVD, 25, MPEG2("DVD-HD "), 1920, 1080, 1080, 1920, 12, 15, 3, 0, 20000000, 24000000, 20000000, 112, 112, 10, 3, 3, 4, 4, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 17},
    {MPEG_V_PRESET_HDMV_SD, 26, MPEG2("Blu Ray "), 720, 576, 480, 720, 12, 15, 2, 1, 8000000, 10000000, 8000000, 112, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kSdPal, kSdNtsc, 0, 0, 17},
    {MPEG_V_PRESET_HDMV_HD, 27, "MPEG-2 Blu Ray HD PAL video", "MPEG-2 Blu Ray HD video", 1920, 1080, 1080, 1920, 12, 15, 2, 0, 30000000, 34000000, 30000000, 597, 597, 10, 3, 3, 4, 4, 1, 3, 4, 1, 2, kHd, kHd, 0, 0, 17},
    {MPEG_V_PRESET_D10_25_B, 28, MPEG2("D10 "), 720, 608, 512, 720, 1, 1, 1, 1, 25000000, 25000000, 25000000, 0, 0, 10, 2, 2, 7, 8, 2, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0x3000000, 23},
    {MPEG_V_PRESET_D10_30_B, 29, MPEG2("D10 "), 720, 608, 512, 720, 1, 1, 1, 1, 30000000, 30000000, 30000000, 0, 0, 10, 2, 2, 7, 8, 2, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0x3000000, 23},
    {MPEG_V_PRESET_D10_40_B, 30, MPEG2("D10 "), 720, 608, 512, 720, 1, 1, 1, 1, 40000000, 40000000, 40000000, 0, 0, 10, 2, 2, 7, 8, 2, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0x3000000, 23},
    {MPEG_V_PRESET_D10_50_B, 31, MPEG2("D10 "), 720, 608, 512, 720, 1, 1, 1, 1, 50000000, 50000000, 50000000, 0, 0, 10, 2, 2, 7, 8, 2, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0x3000000, 23},
    {MPEG_V_PRESET_XDCAM_1080_CBR_25, 32, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 1080, 1080, 1440, 12, 15, 3, 1, 25000000, 25000000, 25000000, 448, 448, 10, 3, 3, 4, 6, 1, 3, 4, 0, 0, kHd, kHd, 1, 0x2000000, 23},
    {MPEG_V_PRESET_XDCAM_1080_VBR_17_5, 33, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 1080, 1080, 1440, 12, 15, 3, 0, 13125000, 17500000, 13125000, 597, 597, 10, 3, 3, 4, 4, 1, 3, 4, 0, 0, kHd, kHd, 1, 0x2000000, 23},
    {MPEG_V_PRESET_XDCAM_1080_VBR_35, 34, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 1080, 1080, 1440, 12, 15, 3, 0, 26250000, 35000000, 26250000, 597, 597, 10, 3, 3, 4, 4, 1, 3, 4, 0, 0, kHd, kHd, 1, 0x2000000, 23},
    {MPEG_V_PRESET_XDCAM_540_CBR_12_5, 35, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 540, 540, 1440, 12, 15, 3, 1, 12500000, 12500000, 12500000, 448, 448, 10, 3, 3, 4, 6, 1, 3, 4, 0, 0, kHd, kHd, 1, 0x2000000, 23},
    {MPEG_V_PRESET_XDCAM_540_VBR_8_75, 36, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 540, 540, 1440, 12, 15, 3, 0, 6562500, 8750000, 6562500, 597, 597, 10, 3, 3, 4, 4, 1, 3, 4, 0, 0, kHd, kHd, 1, 0x2000000, 23},
    {MPEG_V_PRESET_XDCAM_540_VBR_17_5, 37, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 540, 540, 1440, 12, 15, 3, 0, 13125000, 17500000, 13125000, 597, 597, 10, 3, 3, 4, 4, 1, 3, 4, 0, 0, kHd, kHd, 1, 0x2000000, 23},
    // Raw types without a preset code of their own.
    {MPEG_TYPE_MPEG1, 0, MPEG1("", 0), 352, 288, 240, 352, 15, 15, 3, 1, 1700000, 1856000, 1700000, 0, 0, 6, 8, 12, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 1, 0, 23},
    {MPEG_TYPE_MPEG2, 2, MPEG2(""), 720, 576, 480, 720, 12, 15, 3, 0, 6000000, 8000000, 4200000, 0, 0, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 23},
    {MPEG_TYPE_CABLELABS, 24, MPEG2("CableLabs "), 528, 576, 480, 528, 12, 15, 3, 1, 3180000, 0, 0, 112, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 17},
    {40, 40, nullptr, nullptr, 720, 576, 480, 720, 12, 15, 3, 0, 6000000, 6000000, 4200000, 112, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 23},
    {6, 6, nullptr, nullptr, 720, 576, 480, 720, 12, 15, 3, 0, 6000000, 6000000, 4200000, 112, 112, 10, 2, 2, 4, 8, 1, 3, 4, 1, 2, kBasePal, kBaseNtsc, 0, 0, 23},
};
#undef MPEG1
#undef MPEG2

// These are the types of the rows named with MPEG1 above. A new MPEG-1 type must be added here
// too, or its row will be held to the MPEG-2 coding tool values.
bool is_mpeg1(int32_t type) { return type == 0 || type == 1 || type == 13 || type == 15; }

// The parameter is a table row plus a flag that is true for PAL. Both tests below run for every
// such pair: the first compares the filled record with the row, the second feeds the same preset
// to the settings check.
class PresetDefaults : public ::testing::TestWithParam<std::tuple<preset_row, bool>> {};

TEST_P(PresetDefaults, FillsTheTableValuesAndName) {
  const auto& [row, pal] = GetParam();
  mpeg_v_settings s;
  // A field left unwritten keeps the 0xA5 pattern, so even the checks for 0 further down fail
  // instead of passing by luck.
  std::memset(&s, 0xA5, sizeof(s));  // every byte must be written
  const char* name = mpegOutVideoDefaults(&s, row.preset, pal ? 1 : 0);
  const char* want = pal ? row.name_pal : row.name_ntsc;
  // A missing name has to be a null pointer, not an empty string, hence the separate branch.
  if (want)
    EXPECT_STREQ(name, want);
  else
    EXPECT_EQ(name, nullptr);

  // The unary plus makes a temporary copy of the field. The record has alignment 1, and the EXPECT
  // macros take their arguments by reference, which a packed field cannot be bound to. It also
  // promotes uint8_t fields to int, so a failure prints a number and not a character.
  EXPECT_EQ(+s.mpeg_type, row.type);
  EXPECT_EQ(+s.horizontal_size, row.width);
  EXPECT_EQ(+s.vertical_size, pal ? row.height_pal : row.height_ntsc);
  EXPECT_EQ(+s.display_horizontal_size, row.display_width);
  EXPECT_EQ(+s.display_vertical_size, +s.vertical_size);
  EXPECT_EQ(+s.i_frame_distance, pal ? row.n_pal : row.n_ntsc);
  EXPECT_EQ(+s.p_frame_distance, row.m);
  EXPECT_EQ(+s.bit_rate_mode, row.mode);
  EXPECT_EQ(+s.bit_rate, row.bit);
  EXPECT_EQ(+s.max_bit_rate, row.max);
  EXPECT_EQ(+s.avg_bit_rate, row.avg);
  EXPECT_EQ(+s.vbv_buffer_size, pal ? row.vbv_pal : row.vbv_ntsc);
  EXPECT_EQ(+s.mquant_value, row.mquant);
  EXPECT_EQ(+s.aspect_ratio, pal ? row.aspect_pal : row.aspect_ntsc);
  EXPECT_EQ(+s.profile, row.profile);
  EXPECT_EQ(+s.level, row.level);
  EXPECT_EQ(+s.chroma_format, row.chroma);
  EXPECT_EQ(+s.frame_rate_code, pal ? row.frc_pal : row.frc_ntsc);
  EXPECT_EQ(+s.video_format, pal ? row.video_format_pal : row.video_format_ntsc);
  const colour c = pal ? row.colour_pal : row.colour_ntsc;
  EXPECT_EQ(+s.color_primaries, c.primaries);
  EXPECT_EQ(+s.transfer_characteristics, c.transfer);
  EXPECT_EQ(+s.matrix_coefficients, c.matrix);
  EXPECT_EQ(+s.progressive_sequence, row.progressive);
  EXPECT_EQ(+s.progressive_frame, row.progressive);
  EXPECT_EQ(+s.feature_flags, row.features);
  EXPECT_EQ(+s.motion_search_type, row.motion_search_type);
  // The noise setting goes with the search type: rows with 17 expect 5, rows with 23 expect 0.
  EXPECT_EQ(+s.noise_sensitivity, row.motion_search_type == 17 ? 5 : 0);

  // Values every preset shares.
  EXPECT_EQ(+s.rate_control_mode, 1);
  EXPECT_EQ(+s.initial_vbv_fullness, 25);
  EXPECT_EQ(+s.write_sequence_every_gop, 1);
  EXPECT_EQ(+s.pulldown_flag, 0);
  EXPECT_EQ(+s.repeatfirst, 0);
  EXPECT_EQ(+s.calc_psnr, 0);
  EXPECT_EQ(+s.prefilter_level, 0);
  EXPECT_EQ(+s.target_reduction_percent, 0);
  EXPECT_EQ(0, std::memcmp(s.intra_q, kIsoIntra, 64));
  // Only the two ends of the inter matrix are sampled here, unlike the intra matrix, which is
  // compared whole.
  EXPECT_EQ(+s.inter_q[0], 16);
  EXPECT_EQ(+s.inter_q[63], 35);
  // Mode 1 expects 0 here and the other mode expects 1, the reverse of bit_rate_mode.
  EXPECT_EQ(+s.fixed_vbv_delay, row.mode == 1 ? 0 : 1);
  // Outside mode 1 the minimum is avg * avg * 0.85 / max. For DVD-Video that is 6000000 squared *
  // 0.85 / 9500000, about 3221053. The CableLabs row has max 0, but its mode is 1, so it never
  // reaches the division.
  if (row.mode == 1)
    EXPECT_EQ(+s.min_bit_rate, 0.0);
  else
    EXPECT_DOUBLE_EQ(+s.min_bit_rate, row.avg * row.avg * 0.85 / row.max);
  // With closed GOPs the minimum length is one more than the P distance, so M = 3 gives 4;
  // otherwise it is 0.
  EXPECT_EQ(+s.min_gop_length, s.closed_gops ? s.p_frame_distance + 1 : 0);
  // The expected rate is derived from the record's own code, which was compared with the row
  // above. Any code other than 3, 4 or 6 falls through to 60000/1001, so a row with another code
  // needs its own branch here.
  EXPECT_DOUBLE_EQ(+s.frame_rate, s.frame_rate_code == 3 ? 25.0
                                 : s.frame_rate_code == 4 ? 30000.0 / 1001.0
                                 : s.frame_rate_code == 6 ? 50.0
                                                          : 60000.0 / 1001.0);
  // Reserved space must be cleared as well, and the 0xA5 fill makes bytes that were skipped show
  // up.
  const uint8_t zeros[128] = {};
  EXPECT_EQ(0, std::memcmp(s.reserved, zeros, 128));
  EXPECT_EQ(+s.reserved2, 0);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(+s.reserved_tab[t], 0);

  // Coding tools: the MPEG-1 family, or the MPEG-2 defaults with the preset's own changes.
  const bool d10 = row.features & 0x1000000;
  // Each of these checks samples one entry of a three-entry table, so the two branches do not
  // cover every index.
  if (is_mpeg1(row.type)) {
    EXPECT_EQ(+s.frame_pred_dct_tab[1], 1);
    EXPECT_EQ(+s.qscale_tab[0], 0);
    EXPECT_EQ(+s.intravlc_tab[1], 0);
    EXPECT_EQ(+s.altscan_tab[2], 0);
    EXPECT_EQ(+s.intra_dc_precision, 0);
  } else {
    // Only the frame prediction flag follows the progressive column; the scan choice below cannot
    // be derived from it, since the XDCAM rows are progressive and still expect alternate scan.
    EXPECT_EQ(+s.frame_pred_dct_tab[0], row.progressive ? 1 : 0);
    EXPECT_EQ(+s.qscale_tab[1], 1);
    EXPECT_EQ(+s.intravlc_tab[2], 1);
    // The D10 rows and types 10 and 18, the two 1280x720 presets, are the exceptions that expect 0
    // in altscan_tab.
    const bool flat_scan = d10 || row.type == 10 || row.type == 18;
    EXPECT_EQ(+s.altscan_tab[0], flat_scan ? 0 : 1);
    // In MPEG-2 the values 0, 1 and 2 stand for 8, 9 and 10 bit DC precision: SuperVCD takes the
    // lowest, D10 the highest, the rest the middle one.
    EXPECT_EQ(+s.intra_dc_precision, row.type == 3 ? 0 : d10 ? 2 : 1);
  }
}

TEST_P(PresetDefaults, PassesItsOwnCheck) {
  const auto& [row, pal] = GetParam();
  const mpeg_v_settings s = preset_record(row.preset, pal ? 1 : 0);
  const int32_t result = check_captured(&s, MPEG_V_CHECK_CONTINUE);
  // Among the rows only type 6 falls in this range. Types 16, 17 and 40 also have no name, yet
  // they must pass the check like the named presets.
  if (row.type >= 5 && row.type <= 7) {
    EXPECT_EQ(result, 0x2002C);  // invalid types get the generic record and are refused
    // Leaves early because everything below expects a clean result.
    return;
  }
  EXPECT_EQ(result, 0);
  // The streamed text is evaluated only when the assertion fails, that is when the list is not
  // empty, so front() always has an element to return.
  EXPECT_TRUE(captured_messages().empty()) << captured_messages().front();
  // Repeats the check in general-only mode by a direct call. It comes after the message check, so
  // only its return value is tested.
  EXPECT_EQ(mpegOutVideoChkSettings(capture_lookup, &s, MPEG_V_CHECK_GENERAL_ONLY, 0), 0);
}

// GoogleTest needs unique names made of letters, digits and underscores. Display names would not
// do: they contain spaces and several D10 rows share one. Code 40 for PAL becomes preset_28_PAL.
// The longest result takes 21 bytes with its terminator, so it fits the buffer.
std::string row_name(const ::testing::TestParamInfo<PresetDefaults::ParamType>& info) {
  const auto& [row, pal] = info.param;
  char buf[32];
  std::snprintf(buf, sizeof(buf), "preset_%X_%s", static_cast<unsigned>(row.preset), pal ? "PAL" : "NTSC");
  return buf;
}

// Bool() supplies the PAL flag, so each row runs first as NTSC (false) and then as PAL (true).
INSTANTIATE_TEST_SUITE_P(AllPresets, PresetDefaults,
                         ::testing::Combine(::testing::ValuesIn(kPresets), ::testing::Bool()), row_name);

// Covers fields that have no column in the table. The same record variable is refilled for each
// preset, so every group of checks belongs to the preset_record call just above it.
TEST(PresetValues, PresetSpecificFields) {
  mpeg_v_settings s = preset_record(MPEG_V_PRESET_VCD, 1);
  EXPECT_EQ(+s.constrained_parameters_flag, 1);
  EXPECT_EQ(+s.user_iquant, 1);
  EXPECT_EQ(+s.user_niquant, 1);
  // Level 16 on 352x288, M = 3, constrained: a = 13, b = 11.
  EXPECT_EQ(+s.motion_data[0].sxf, 39);
  // The base ranges are multiplied by M: 13 * 3 = 39 across and 11 * 3 = 33 down.
  EXPECT_EQ(+s.motion_data[0].syf, 33);
  // An f_code of 3 reaches only 31.5 pixels, so a range of 39 needs 4, which reaches 63.5.
  EXPECT_EQ(+s.motion_data[0].forw_hor_f_code, 4);

  s = preset_record(MPEG_V_PRESET_SVCD, 0);
  EXPECT_EQ(+s.embed_svcd_user_blocks, 1);
  EXPECT_EQ(+s.user_iquant, 1);
  EXPECT_EQ(+s.intra_dc_precision, 0);

  s = preset_record(MPEG_V_PRESET_HDV_HD1, 1);
  EXPECT_EQ(+s.closed_gops, 1);
  // P distance 3 plus 1, because this preset closes its GOPs.
  EXPECT_EQ(+s.min_gop_length, 4);

  s = preset_record(MPEG_V_PRESET_HDV_HD2, 0);
  EXPECT_EQ(+s.write_sequence_end_code, 0);
  EXPECT_EQ(+s.write_sequence_display_ext, 1);
  EXPECT_EQ(+s.topfirst, 1);

  s = preset_record(MPEG_V_PRESET_D10_50, 1);
  EXPECT_EQ(+s.topfirst, 1);
  EXPECT_EQ(+s.write_sequence_display_ext, 1);
  EXPECT_EQ(+s.frame_pred_dct_tab[2], 0);
  EXPECT_EQ(+s.motion_data[0].sxf, 7);  // base ranges 7, 7 over M = 1

  s = preset_record(MPEG_V_PRESET_XDCAM_540_CBR_12_5, 1);
  EXPECT_EQ(+s.write_sequence_display_ext, 1);
  EXPECT_EQ(+s.topfirst, 0);
  // This preset is progressive, so the flag is 1, where the interlaced D10 record above has 0.
  EXPECT_EQ(+s.frame_pred_dct_tab[1], 1);

  // DVD-Video serves as the contrast: it expects the opposite of the flags that the SuperVCD and
  // HDV HD2 groups expect.
  s = preset_record(MPEG_V_PRESET_DVD, 1);
  EXPECT_EQ(+s.user_iquant, 0);
  EXPECT_EQ(+s.write_sequence_display_ext, 0);
  EXPECT_EQ(+s.write_sequence_end_code, 1);
}

TEST(PresetValues, MpegTwoMinimumBitRate) {
  const mpeg_v_settings s = preset_record(MPEG_TYPE_MPEG2, 1);
  // 4200000 squared * 0.85 / 8000000 = 1874250, written out as a number so that the formula used
  // in the table test is itself pinned down.
  EXPECT_DOUBLE_EQ(+s.min_bit_rate, 1874250.0);
}

TEST(PresetValues, WritesOnlyTheRecord) {
  // One guard byte on each side of the record. It starts at offset 1, which also puts it at an odd
  // address.
  alignas(8) uint8_t block[sizeof(mpeg_v_settings) + 2];
  std::memset(block, 0x5A, sizeof(block));
  mpegOutVideoDefaults(reinterpret_cast<mpeg_v_settings*>(block + 1), MPEG_V_PRESET_HDV_HD2, 0);
  EXPECT_EQ(block[0], 0x5A);
  EXPECT_EQ(block[sizeof(block) - 1], 0x5A);
}

// Null is also the result for presets without a name, so a caller cannot tell the two cases apart
// by the return value alone.
TEST(PresetValues, NullRecordIsRefusedQuietly) { EXPECT_EQ(mpegOutVideoDefaults(nullptr, 0x1000, 1), nullptr); }

}  // namespace

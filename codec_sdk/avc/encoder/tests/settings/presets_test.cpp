/*
 * Holds the expected settings for each preset code in PAL and NTSC, and the rules by which frame
 * rate and tick timing are brought into agreement. A preset call fills a whole settings record and
 * returns a display name; several large codes are aliases that resolve to a small one. The timing
 * tests start from such a record, overwrite rate, units and time scale, and check which of them
 * wins.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/capture.h"
#include "settings/timing.h"

namespace {

// One row serves both systems: name and height have a column for each, and the values that follow
// from the system alone, such as frame rate and ticks, are worked out in the test.
struct preset_expect {
  int32_t code;
  int32_t video_type;
  const char* pal_name;
  const char* ntsc_name;
  int32_t profile, level, width, height_pal, height_ntsc;
  // Rates are in bit/s and the buffer is in bytes. 1'150'016, for example, is 17,969 x 64.
  int32_t bit_rate, max_bit_rate, buffer;  // after rounding
};

// Each of these macros expands to two initialisers, the PAL name and then the NTSC name, so it
// fills two columns of a row.
#define BASELINE "H264 baseline PAL video", "H264 baseline NTSC video"
#define HD_DVD "H264 high HD-DVD PAL video", "H264 high HD-DVD NTSC video"
#define HIGH_DVD "H264 high DVD PAL video", "H264 high DVD NTSC video"
#define IPOD "H264 Apple iPOD compatible PAL video", "H264 Apple iPOD compatible NTSC video"

// Codes without a preset of their own, such as 16, 63 and 65, get the values of preset 0 but keep
// their code as video_type. Aliases do the opposite: 0x2000 is stored as 7, so the original code
// cannot be read back from the record.
const preset_expect kPresets[] = {
    {0, 0, BASELINE, 0, 31, 320, 240, 240, 600'000, 1'150'016, 574'992},
    {1, 1, "H264 baseline VideoCD PAL video", "H264 baseline VideoCD NTSC video", 0, 31, 352, 288, 240, 600'000,
     1'150'016, 574'992},
    {2, 2, "H264 main PAL video", "H264 main NTSC video", 1, 31, 704, 576, 480, 3'000'000, 8'000'000, 2'099'968},
    {3, 3, "H264 main SuperVCD PAL video", "H264 main SuperVCD NTSC video", 1, 31, 480, 576, 480, 1'150'016,
     2'300'032, 1'149'984},
    {4, 4, "H264 main DVD PAL video", "H264 main DVD NTSC video", 1, 31, 720, 576, 480, 3'000'000, 8'000'000,
     2'099'968},
    {5, 5, "H264 high PAL video", "H264 high NTSC video", 3, 41, 1920, 1080, 1080, 6'000'000, 8'000'000, 4'000'000},
    {6, 6, HIGH_DVD, 3, 32, 720, 576, 480, 3'000'000, 8'000'000, 3'749'952},
    {7, 7, HD_DVD, 3, 41, 1920, 1080, 1080, 20'000'256, 24'000'000, 11'718'656},
    {8, 8, HIGH_DVD, 3, 32, 720, 576, 480, 8'000'000, 10'000'128, 1'249'984},
    {9, 9, HD_DVD, 3, 41, 1920, 1080, 1080, 20'000'256, 24'000'000, 3'000'000},
    {10, 10, "H264 Sony PSP compatible PAL video", "H264 Sony PSP compatible NTSC video", 1, 13, 320, 240, 240,
     700'032, 921'600, 115'200},
    {11, 11, "H264 high HDV HD1 PAL video", "H264 high HDV HD1 NTSC video", 3, 41, 1280, 720, 720, 8'000'000,
     8'000'000, 4'000'000},
    {12, 12, "H264 high HDV HD2 PAL video", "H264 high HDV HD2 NTSC video", 3, 41, 1920, 1080, 1080, 10'000'128,
     10'000'128, 4'999'936},
    {13, 13, IPOD, 0, 13, 320, 240, 240, 600'000, 900'032, 300'000},
    {14, 14, HD_DVD, 3, 41, 1920, 1080, 1080, 20'000'256, 21'000'192, 2'624'960},
    {15, 15, IPOD, 0, 30, 640, 480, 480, 970'048, 1'200'000, 600'000},
    {16, 16, BASELINE, 0, 31, 320, 240, 240, 600'000, 1'150'016, 574'992},
    {63, 63, BASELINE, 0, 31, 320, 240, 240, 600'000, 1'150'016, 574'992},
    {64, 64, "H264 Redundant HD-DVD & BD-MV PAL video", "H264 Redundant HD-DVD & BD-MV NTSC video", 3, 41, 1920,
     1080, 1080, 20'000'256, 24'000'000, 11'718'656},
    {65, 65, BASELINE, 0, 31, 320, 240, 240, 600'000, 1'150'016, 574'992},
    {0x2000, 7, HD_DVD, 3, 41, 1920, 1080, 1080, 20'000'256, 24'000'000, 11'718'656},
    {0x2800, 14, HD_DVD, 3, 41, 1920, 1080, 1080, 20'000'256, 21'000'192, 2'624'960},
    {0x3000, 8, HIGH_DVD, 3, 32, 720, 576, 480, 8'000'000, 10'000'128, 1'249'984},
    {0x3001, 9, HD_DVD, 3, 41, 1920, 1080, 1080, 20'000'256, 24'000'000, 3'000'000},
    {0x4000, 10, "H264 Sony PSP compatible PAL video", "H264 Sony PSP compatible NTSC video", 1, 13, 320, 240, 240,
     700'032, 921'600, 115'200},
    {0x5000, 13, IPOD, 0, 13, 320, 240, 240, 600'000, 900'032, 300'000},
    {0x5001, 15, IPOD, 0, 30, 640, 480, 480, 970'048, 1'200'000, 600'000},
};

}  // namespace

TEST(AvcPresets, EveryCodeInBothSystems) {
  for (const preset_expect& p : kPresets)
    for (int32_t pal : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "preset " << p.code << " pal " << pal);
      avc_v_settings s;
      // The junk pattern makes a field that the call leaves unwritten visible; the zero checks on
      // the reserved words below depend on it.
      std::memset(&s, 0xA5, sizeof s);
      const char* name = h264OutVideoDefaults(&s, p.code, pal ? 7 : 0);  // any non-zero value is PAL
      EXPECT_STREQ(name, pal ? p.pal_name : p.ntsc_name);
      EXPECT_EQ(s.video_type, p.video_type);
      EXPECT_EQ(s.profile_id, p.profile);
      EXPECT_EQ(s.level_id, p.level);
      EXPECT_EQ(s.def_horizontal_size, p.width);
      EXPECT_EQ(s.def_vertical_size, pal ? p.height_pal : p.height_ntsc);
      EXPECT_EQ(s.bit_rate, p.bit_rate);
      EXPECT_EQ(s.max_bit_rate, p.max_bit_rate);
      EXPECT_EQ(s.bit_rate_buffer_size, p.buffer);
      EXPECT_DOUBLE_EQ(avc_v_get_frame_rate(&s), pal ? 25.0 : 30000.0 / 1001.0);
      // Units divided by time scale is the duration of one frame: 1'080'000 / 27'000'000 = 1/25 s,
      // and 900'900 / 27'000'000 = 1001/30000 s.
      EXPECT_EQ(s.num_units_in_tick, pal ? 1'080'000 : 900'900);
      EXPECT_EQ(s.time_scale, 27'000'000);
      EXPECT_EQ(s.video_format, pal ? 1 : 2);
      EXPECT_EQ(s.ntsc_flag, pal ? 0 : 1);
      // The 8x8 transform belongs to the High profile and CABAC is not available in Baseline, so
      // these switches follow from the profile column and need none of their own.
      const int32_t high = p.profile == 3 ? 1 : 0;
      EXPECT_EQ(s.enable_intra_8x8, high);
      EXPECT_EQ(s.enable_inter_8x8, high);
      EXPECT_EQ(s.entropy_coding_mode, p.profile == 0 ? 0 : 1);
      // ASSERT ends the test at the first bad word, which avoids a failure for each element of a
      // long array; the trace above tells which preset it was.
      for (int32_t w : s.reserved_268) ASSERT_EQ(w, 0);
      for (int32_t w : s.reserved_5536) ASSERT_EQ(w, 0);
    }
}

TEST(AvcPresets, FieldDefaultsAndPresetSpecifics) {
  // Preset 0 stands in for the defaults shared by the presets; the records after it show where
  // single presets depart from them.
  avc_v_settings s = preset_record(0, 1);
  EXPECT_EQ(s.quant_pI, 24);
  EXPECT_EQ(s.quant_pP, 25);
  EXPECT_EQ(s.quant_pB, 27);
  EXPECT_EQ(s.deblocking_alphaC0_offset, -1);
  EXPECT_EQ(s.vbv_buffer_fullness, 10);
  EXPECT_EQ(s.vbv_buffer_fullness_trg, 100);
  EXPECT_EQ(s.stream_type, 2);
  EXPECT_EQ(s.pic_ar_x, -1);
  EXPECT_EQ(s.quant_max, 51);
  EXPECT_EQ(s.quant_optimization, 2);
  EXPECT_EQ(s.slice_arg, 1);
  EXPECT_EQ(s.min_idr_interval, 1);
  EXPECT_EQ(s.sar_width, 1);

  // The sample aspect ratio depends on the system: 720-wide pictures get 10:11 in NTSC, while the
  // PAL record of preset 8 below has a width of 12.
  s = preset_record(6, 0);
  EXPECT_EQ(s.sar_width, 10);
  EXPECT_EQ(s.sar_height, 11);
  s = preset_record(8, 1);
  EXPECT_EQ(s.sar_width, 12);
  EXPECT_EQ(s.frame_mbs_mode, 1);
  EXPECT_EQ(s.write_single_sei, 1);
  EXPECT_EQ(s.constrained_me, 1);
  s = preset_record(10, 1);
  EXPECT_EQ(s.min_idr_interval, 2);
  EXPECT_EQ(s.idr_interval, 120);
  s = preset_record(2, 1);
  EXPECT_EQ(s.b_slice_reference, 1);
  EXPECT_EQ(s.b_slice_pyramid, 1);
  EXPECT_EQ(s.reordering_delay, 4);
  EXPECT_EQ(preset_record(14, 1).slice_arg, 4);
  EXPECT_EQ(preset_record(11, 1).bit_rate_mode, AVC_V_CBR);
}

TEST(AvcPresets, NullRecordOnlyNamesThePreset) {
  // The name depends on code and system alone, so a caller can ask for it without supplying a
  // record to fill.
  EXPECT_STREQ(h264OutVideoDefaults(nullptr, 0x5000, 1), "H264 Apple iPOD compatible PAL video");
}

TEST(AvcPresets, AliasGivesTheWholeRecordOfItsPreset) {
  avc_v_settings a = preset_record(0x3001, 1), b = preset_record(9, 1);
  // Equality over the full size includes video_type, so nothing in the record tells the alias from
  // preset 9.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(AvcTiming, Normalisation) {
  struct timing_case {
    double fps;
    int32_t nuit, ts;
    double want_fps;
    int32_t want_nuit, want_ts;
  };
  // A rate close to a standard one is snapped to the exact fraction first. If the timing then
  // disagrees, it is rebuilt on 27 MHz: 27,000,000 x 1001 / 24,000 = 1'126'125. The third row
  // shows the rate winning over a valid timing, since 1001/30000 means 29.97 and not 59.94.
  // Without a usable rate the timing supplies it, and without either the result is 25.
  const timing_case cases[] = {
      {23.976, 1'080'000, 27'000'000, 24000.0 / 1001.0, 1'126'125, 27'000'000},  // snapped, timing rebuilt
      {29.97, 900'900, 27'000'000, 30000.0 / 1001.0, 900'900, 27'000'000},
      {59.94, 1001, 30000, 60000.0 / 1001.0, 450'450, 27'000'000},
      {0.0, 0, 0, 25.0, 1'080'000, 27'000'000},                  // nothing given
      {0.0, 1001, 30000, 30000.0 / 1001.0, 1001, 30000},          // rate from the timing
      {30000.0 / 1001.0, 1001, 30000, 30000.0 / 1001.0, 1001, 30000},  // agreeing timing kept
      {-1.0, -5, 30000, 25.0, 1'080'000, 27'000'000},
      {1e-300, 1, 1, 1e-300, 2'147'483'647, 27'000'000},          // ticks saturate
  };
  for (const timing_case& c : cases) {
    // The preset merely supplies a complete record; the three fields that matter here are
    // overwritten before the call.
    avc_v_settings s = preset_record(0, 1);
    avc_v_set_frame_rate(&s, c.fps);
    s.num_units_in_tick = c.nuit;
    s.time_scale = c.ts;
    avcenc::avcenc_settings_normalize_timing(&s);
    EXPECT_DOUBLE_EQ(avc_v_get_frame_rate(&s), c.want_fps) << c.fps;
    EXPECT_EQ(s.num_units_in_tick, c.want_nuit) << c.fps;
    EXPECT_EQ(s.time_scale, c.want_ts) << c.fps;
  }
}

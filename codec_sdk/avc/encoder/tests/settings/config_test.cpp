/*
 * Checks the way encoder settings become an engine configuration: a settings record gets its
 * timing normalised, is translated on top of the engine defaults, and the result is then
 * normalised against the level limits. avcenc_config_normalise answers 0 when nothing had to
 * change, 1 when it corrected something, -2 for a null pointer and -3 for values it cannot make
 * fit. The property that recurs is stability: once a configuration has been normalised, a second
 * run must answer 0. Configuration and picture format travel as a pair because the limits depend
 * on the picture size.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "settings/capture.h"
#include "settings/config.h"
#include "settings/config_translate.h"
#include "settings/timing.h"

using namespace avcenc;

namespace {

// Starting from the engine defaults lets a case set just the fields it is about; without the
// constructor both members would hold indeterminate values.
struct engine_record {
  avcenc_config c;
  avcenc_picture_format f;
  engine_record() { avcenc_config_defaults(&c, &f); }
};

// The configuration New builds from a record: engine defaults, the record's picture size,
// then the translation of the timing-normalised record.
engine_record translated(avc_v_settings s) {
  engine_record e;
  // The parameter is a copy, so the caller's record keeps its own timing and can be altered and
  // translated again, as the loops below do.
  avcenc_settings_normalize_timing(&s);
  // avcenc_settings_to_config is handed the configuration alone, so the picture size has to be put
  // into the format here.
  e.f.Width = s.def_horizontal_size;
  e.f.Height = s.def_vertical_size;
  avcenc_settings_to_config(&s, &e.c);
  return e;
}

// Comparing bytes is stricter than comparing values: characters left behind a string's terminator
// count as a difference too.
bool same(const engine_record& a, const engine_record& b) {
  return std::memcmp(&a.c, &b.c, sizeof a.c) == 0 && std::memcmp(&a.f, &b.f, sizeof a.f) == 0;
}

}  // namespace

TEST(AvcEngineConfig, DefaultRecordNormalisesOnceToItsRepresentableRates) {
  engine_record e;
  EXPECT_EQ(e.f.Width, 352);
  EXPECT_EQ(e.c.Lambda, 85);
  EXPECT_EQ(e.c.video_type, 2);
  EXPECT_EQ(avcenc_level_auto(&e.c, &e.f), 31);  // the first level whose motion range reaches 511
  // The defaults do not pass the check as they stand; they have to be normalised first, after
  // which the same call returns 0.
  EXPECT_EQ(avcenc_config_check(&e.c, &e.f), -3);
  EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 1);
  // Rates sit on a grid of 64 bit/s: 1,499,968 is 23,437 x 64.
  EXPECT_EQ(e.c.HssRate, 1'499'968);
  // Fullness is counted in ticks of a 90 kHz clock: 1,000,000 bits at 1,499,968 bit/s last
  // 60,001.28 ticks, cut to 60,001.
  EXPECT_EQ(e.c.CpbFullness, 60'001);
  EXPECT_EQ(e.c.AvgBitrate, 500'000);
  EXPECT_EQ(e.c.CpbSize, 1'000'000);
  // Level 100 stands for the automatic choice and survives normalisation; the chosen level is not
  // written back.
  EXPECT_EQ(e.c.Level, 100);
  EXPECT_EQ(e.c.sei_selection, 0x33u);
  const engine_record once = e;
  EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 0);
  EXPECT_TRUE(same(e, once));
  EXPECT_EQ(avcenc_config_check(&e.c, &e.f), 0);
  EXPECT_EQ(avcenc_config_check_slot(&e.c, &e.f), 0);
}

TEST(AvcEngineConfig, NullPointers) {
  engine_record e;
  EXPECT_EQ(avcenc_config_defaults(nullptr, &e.f), -2);
  EXPECT_EQ(avcenc_config_normalise(&e.c, nullptr), -2);
  EXPECT_EQ(avcenc_config_check(nullptr, &e.f), -2);
  EXPECT_EQ(avcenc_config_check_slot(nullptr, nullptr), -2);
  avcenc_config copy;
  avcenc_picture_format f;
  EXPECT_EQ(avcenc_config_get(&e.c, &e.f, &copy, nullptr), -2);
  EXPECT_EQ(avcenc_config_get(&e.c, &e.f, &copy, &f), 0);
  EXPECT_EQ(std::memcmp(&copy, &e.c, sizeof copy), 0);
  EXPECT_EQ(avcenc_config_set(&copy, &f, &e.c, &e.f), 0);
  // Row numbers count from 0 at level 10 without a row for level 1b, which puts 4.2 at 12; an
  // unknown level gives -1.
  EXPECT_EQ(avcenc_level_row(42), 12);
  EXPECT_EQ(avcenc_level_row(9), -1);
  EXPECT_EQ(avcenc_profile_index(100), 3);
  EXPECT_EQ(avcenc_profile_index(777), -1);
}

// Whether the first run has to correct anything depends on the preset, so 0 and 1 both pass; the
// second run must report nothing and leave every byte alone.
TEST(AvcEngineConfig, EveryPresetTranslatesToANormalRecordAfterOneRun) {
  for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 64})
    for (int32_t pal : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "preset " << code << " pal " << pal);
      engine_record e = translated(preset_record(code, pal));
      const int32_t r = avcenc_config_normalise(&e.c, &e.f);
      EXPECT_TRUE(r == 0 || r == 1) << r;
      const engine_record once = e;
      EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 0);
      EXPECT_TRUE(same(e, once));
    }
}

TEST(AvcEngineConfig, NormalisationCases) {
  {  // Baseline drops B pictures and CABAC.
    engine_record e;
    e.c.Profile = 66;
    e.c.BFramesCount = 2;
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 1);
    EXPECT_EQ(e.c.BFramesCount, 0);
    EXPECT_EQ(e.c.EntropyMode, 0);
  }
  {  // Intra-only.
    engine_record e;
    e.c.MaxIntraPeriod = 1;
    avcenc_config_normalise(&e.c, &e.f);
    EXPECT_EQ(e.c.BFramesCount, 0);
    EXPECT_EQ(e.c.EnableSCD, 0);
    EXPECT_EQ(e.c.NumRefFrames, 0);
  }
  {  // No IDR period: the widest frame numbers.
    engine_record e;
    e.c.IDRPeriod = 0;
    // 16 is the largest value H.264 allows here, giving frame numbers up to 65,535 before they
    // wrap.
    avcenc_config_normalise(&e.c, &e.f);
    EXPECT_EQ(e.c.Log2MaxFrameNum, 16);
  }
  {  // The translation's invalid profile becomes Main.
    engine_record e = translated(preset_record(2, 1));
    e.c.Profile = 777;
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 1);
    EXPECT_EQ(e.c.Profile, 77);
  }
  {  // An explicit level that cannot hold the picture.
    engine_record e;
    e.f = {1920, 1088, 0};
    // 1920x1088 is 120 x 68 = 8160 macroblocks, while level 3.0 stops at 1620. An explicit level
    // is not raised to fit, hence the refusal.
    e.c.Level = 30;
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), -3);
  }
  {  // An explicit level lowers the frame rate to its macroblock rate.
    engine_record e;
    e.f = {1920, 1088, 0};
    e.c.Level = 40;
    e.c.TimeScale = 60000;
    e.c.NumUnitsInTick = 1000;
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 1);
    // Level 4.0 allows 245,760 macroblocks a second, so 8160 per frame need 60000 x 8160 / 245,760
    // = 1992.19 units, stored as 1992. That leaves the rate a hair above the limit, which the next
    // run has to tolerate.
    EXPECT_EQ(e.c.NumUnitsInTick, 1992);
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 0);  // the rounded tick count is not reported again
  }
  {  // Interlaced coding above level 4.1 becomes progressive (automatic level 4.2 here).
    engine_record e;
    e.f = {1920, 1088, 0};
    e.c.InterlaceMode = 1;
    // 60 frames of 8160 macroblocks make 489,600 a second, beyond the 245,760 of level 4.1, so the
    // automatic choice lands on 4.2, where H.264 permits frame macroblocks only.
    e.c.TimeScale = 60000;
    e.c.NumUnitsInTick = 1000;
    avcenc_config_normalise(&e.c, &e.f);
    EXPECT_EQ(e.c.InterlaceMode, 0);
  }
  {  // Products beyond 32 bits saturate: a huge picture and tick count.
    engine_record e;
    e.f = {2'000'000'000, 2'000'000'000, 0};
    e.c.NumUnitsInTick = 2'000'000'000;
    e.c.TimeScale = 2'000'000'000;
    EXPECT_EQ(avcenc_level_auto(&e.c, &e.f), 51);
    avcenc_config_normalise(&e.c, &e.f);
    EXPECT_EQ(e.c.TimeScale, 2'000'000'000);
    e.c.Level = 51;  // no level holds it, so the automatic choice is 5.1 and 5.1 stands
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 0);
  }
  {  // An explicit level that leaves fewer references than the pyramid's B pictures need.
    engine_record e;
    // 3 x 88 = 264 macroblocks stay under level 1.1's frame limit of 396, but its decoded picture
    // buffer of 900 macroblocks holds just three such frames.
    e.f = {48, 1408, 0};
    e.c.Level = 11;
    e.c.BFramesCount = 3;
    e.c.BFramesReference = 1;
    e.c.PyramidCoding = 1;
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), -3);
  }
  {  // A buffer lowered to the explicit level's limit goes back onto the HRD grid.
    avc_v_settings s = preset_record(7, 0);
    // Preset 7 asks for 11,718,656 bytes, or 93,749,248 bits, which fits the High factor but not
    // Main's.
    s.profile_id = 2;  // Main's factor: level 4.1 holds 75,000,000 bits
    engine_record e = translated(s);
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 1);
    EXPECT_EQ(e.c.CpbSize, 74'999'808);
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 0);
  }
  {  // A 90 kHz fullness bound below 1 leaves the fullness at 1 for good.
    engine_record e;
    // 1024 bits at 200,000,000 bit/s last 0.46 ticks of 90 kHz, which would truncate to 0.
    e.c.CpbSize = 1024;
    e.c.HssRate = 200'000'000;
    e.c.AvgBitrate = 1024;
    avcenc_config_normalise(&e.c, &e.f);
    EXPECT_EQ(e.c.CpbFullness, 1);
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 0);
  }
  {  // A format without a picture has no macroblocks, whatever the signs.
    engine_record e;
    // Multiplied as they are, two negative sides would give a positive macroblock count.
    e.f = {-1'000'000, -40, 0};
    EXPECT_EQ(config_frame_size(&e.c, &e.f), 0);
    e.c.Level = 20;
    e.c.InterlaceMode = 1;
    const int32_t r = avcenc_config_normalise(&e.c, &e.f);
    EXPECT_TRUE(r == 0 || r == 1);
    EXPECT_EQ(avcenc_config_normalise(&e.c, &e.f), 0);
  }
  {  // A tick count of 0 would leave the frame rate undefined.
    engine_record e;
    e.c.NumUnitsInTick = 0;
    avcenc_config_normalise(&e.c, &e.f);
    EXPECT_EQ(e.c.NumUnitsInTick, 1);
    // With one unit per tick the time scale is the frame rate itself, so it ends at the overall
    // cap of 172 frames a second.
    EXPECT_EQ(e.c.TimeScale, 172);
  }
}

TEST(AvcEngineConfig, Translation) {
  avc_v_settings s = preset_record(2, 1);
  s.level_id = 0;
  s.bit_rate_mode = AVC_V_CQ;
  s.bit_rate_buffer_size = 1'000'000;
  s.vbv_buffer_fullness = 10;
  s.vbv_buffer_fullness_trg = 100;
  s.timestamp_offset = 3;
  s.video_pulldown_flag = 1;
  engine_record e = translated(s);
  EXPECT_EQ(e.c.Level, 100);
  EXPECT_EQ(e.c.RCMode, 0);
  // The record counts the buffer in bytes and the engine in bits. With the preset's percentage
  // units, fullness is also turned round: 10 becomes 100 - 10 = 90, and the target of 100 becomes
  // 0.
  EXPECT_EQ(e.c.CpbSize, 8'000'000);
  EXPECT_EQ(e.c.CpbFullness, 90);
  EXPECT_EQ(e.c.CpbFullnessTarget, 0);
  EXPECT_EQ(e.c.pulldown_field_offset, 7);
  EXPECT_EQ(e.c.PicNumOffset, 6);
  EXPECT_EQ(e.c.Profile, 77);
  EXPECT_EQ(e.c.TransformType, 0);
  EXPECT_EQ(e.c.BFramesCount, 3);
  EXPECT_EQ(e.c.SAR_IDC, 300);
  EXPECT_EQ(e.c.Lambda, 85);  // not assigned: the engine default stays
  EXPECT_EQ(e.c.TopFieldFirst, 1);
  EXPECT_EQ(e.c.DeblockMode, 0);
  EXPECT_EQ(e.c.InsaneRDO, 0);

  struct profile_case {
    int32_t profile_id, idc;
  };
  // Profile ids without a counterpart translate to 777, an invalid value left for normalisation to
  // replace by Main.
  for (profile_case p : {profile_case{0, 66}, {1, 77}, {2, 777}, {3, 100}, {4, 777}, {6, 777}, {-1, 777}}) {
    s.profile_id = p.profile_id;
    EXPECT_EQ(translated(s).c.Profile, p.idc) << p.profile_id;
  }
  s = preset_record(10, 1);
  EXPECT_EQ(translated(s).c.UseVclHRD, 1);
  EXPECT_EQ(translated(s).c.RCMode, 1);
  s = preset_record(11, 1);
  EXPECT_EQ(translated(s).c.RCMode, 2);
  EXPECT_EQ(translated(s).c.TransformType, 1);

  struct units_case {
    int32_t units, size, fullness, target;
    int32_t cpb, cpb_fullness, cpb_target;
  };
  // Unit 1 takes size and fullness as given but subtracts from the size: 800,000 - 100,000 =
  // 700,000. Unit 2 passes the values through unchanged. Unit 0 works in percent of a size given
  // in bytes.
  const units_case units[] = {
      {1, 800'000, 100'000, 700'000, 800'000, 700'000, 100'000},
      {2, 800'000, 45'000, 9'000, 800'000, 45'000, 9'000},
      {0, 2'000'000'000, 10, 100, INT32_MAX, 90, 0},  // bytes x 8 saturates
  };
  for (const units_case& u : units) {
    s = preset_record(2, 1);
    s.vbv_buffer_units = u.units;
    s.bit_rate_buffer_size = u.size;
    s.vbv_buffer_fullness = u.fullness;
    s.vbv_buffer_fullness_trg = u.target;
    const engine_record t = translated(s);
    EXPECT_EQ(t.c.CpbSize, u.cpb) << u.units;
    EXPECT_EQ(t.c.CpbFullness, u.cpb_fullness) << u.units;
    EXPECT_EQ(t.c.CpbFullnessTarget, u.cpb_target) << u.units;
  }

  struct pulldown_case {
    int32_t flag, offset, fields;
  };
  // The totals match alternating field counts per frame. Three frames give 2+3+2 = 7 for flag 1,
  // 3+2+3 = 8 for flag 2, 4+6+4 = 14 for flag 4 and 6+4+6 = 16 for flag 5; flag 0 is a plain two
  // fields a frame.
  for (pulldown_case p : {pulldown_case{1, 3, 7}, {2, 3, 8}, {4, 3, 14}, {5, 3, 16}, {0, 3, 6}, {5, 4, 20}}) {
    s = preset_record(2, 0);
    s.video_pulldown_flag = p.flag;
    s.timestamp_offset = p.offset;
    EXPECT_EQ(translated(s).c.pulldown_field_offset, p.fields) << p.flag;
  }
}

TEST(AvcEngineConfig, VideoFormatFromTheFrameRate) {
  struct format_case {
    double fps;
    int32_t width, height, format;
  };
  // Formats 1 and 2 are PAL and NTSC, 5 is unspecified. A rate of 25 or 30000/1001 decides by
  // itself, even against the height, whereas 24 belongs to neither system and leaves the choice to
  // the height: 576 gives 1, 480 gives 2, 500 gives 5.
  const format_case cases[] = {
      {24.0, 720, 576, 1},  {24.0, 720, 500, 5},  {24.0, 720, 480, 2},  {25.0, 720, 500, 1},
      {50.0, 1280, 720, 1}, {30000.0 / 1001, 720, 576, 2}, {60.0, 1280, 720, 2}, {24000.0 / 1001, 1920, 1080, 2},
      {12.5, 352, 288, 1},  {0.5, 352, 240, 2},
  };
  for (const format_case& c : cases) {
    avc_v_settings s = preset_record(2, 1);
    // -1 asks for the format to be derived; an explicit value such as the 3 below is returned
    // untouched.
    s.video_format = -1;
    avc_v_set_frame_rate(&s, c.fps);
    s.def_horizontal_size = c.width;
    s.def_vertical_size = c.height;
    EXPECT_EQ(derived_video_format(s), c.format) << c.fps << " " << c.height;
  }
  avc_v_settings s = preset_record(2, 0);
  s.video_format = 3;
  EXPECT_EQ(derived_video_format(s), 3);
  // The match has a tolerance: 23.976 is accepted for 24000/1001, while a rate near no code gives
  // 0.
  EXPECT_EQ(frame_rate_code(23.976), 1);
  EXPECT_EQ(frame_rate_code(60000.0 / 1001), 7);
  EXPECT_EQ(frame_rate_code(1.0), 0);
}

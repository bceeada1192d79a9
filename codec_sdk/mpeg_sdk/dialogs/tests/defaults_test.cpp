// Defaults for every type through the real siblings, the size table, the sub-type presets.
#include <cstring>
#include <functional>

#include "block_checks.h"
#include "defaults.h"
#include "bitrate_limits.h"
#include "sibling_folder.h"

using namespace mpgdlg_test;

namespace {

// The video types the encoder knows (5, 6 and 7 are not video types).
std::vector<int32_t> video_types() {
  // The 39 numbers from 0 to 38 less three give 36 types.
  std::vector<int32_t> t;
  for (int32_t i = 0; i <= 38; ++i)
    if (i < 5 || i > 7) t.push_back(i);
  return t;
}

// Flags are tried one at a time, after a run with none; combinations are left to the tests that
// need them.
const uint32_t kFlags[] = {0, MPGDLG_FRAME_SIZE, MPGDLG_SAMPLE_RATE, MPGDLG_CLOSED_GOPS, MPGDLG_DROP_FRAME,
                           MPGDLG_SD_ONLY, MPGDLG_NO_PCM};

// Runs the defaults on a fresh zeroed block, or on a copy of `start` when a test wants to see
// which caller values survive. A `record` passed in has its flags overwritten and lets the test
// read back what was written to it, such as the preset name; otherwise a throwaway record is used.
mpeg_all_settings defaults(const sibling_libraries& libs, int32_t type, int32_t pal, uint32_t flags,
                           mpeg_dialog_params* record = nullptr, const mpeg_all_settings* start = nullptr) {
  mpeg_dialog_params own{};
  mpeg_dialog_params* r = record ? record : &own;
  r->flags = flags;
  mpeg_all_settings b;
  if (start) b = *start;
  else std::memset(&b, 0, sizeof(b));
  // Works on the local copy, so `start` is left unchanged and can serve several calls.
  InitSettingsForType(libs, r, &b, type, pal);
  return b;
}

// One row of the expected size table. Width does not depend on the TV standard, height does.
// `closed` set to false makes no claim about closed GOPs; the check is then left out.
struct size_row {
  int32_t type, width, pal_height, ntsc_height;
  bool closed;
};

// 2 sibling sets x 36 types x 2 standards x 7 flag values make 1008 blocks. A new type or flag
// must produce settings that the real checkers accept in each of these combinations.
TEST(MpgdlgDefaults, EveryTypePassesEveryChecker) {
  for (bool mxf : {true, false}) {
    const sibling_libraries& libs = all_siblings(mxf);
    for (int32_t t : video_types())
      for (int32_t pal : {0, 1})
        for (uint32_t flags : kFlags) {
          mpeg_dialog_params r{};
          const mpeg_all_settings b = defaults(libs, t, pal, flags, &r);
          std::string why;
          // Type 38 carries AVC video: its video part is not the MPEG encoder's to check.
          if (t != 38) {
            // 0x1FFFF itself still passes. The value is the worst answer of the combined check and
            // the part checkers, and `why` holds the first message for the failure text.
            EXPECT_LE(check_block(libs, b, &why), 0x1FFFF)
                << "type " << t << " pal " << pal << " flags 0x" << std::hex << flags << " mxf " << mxf << ": " << why;
          }
          // The rate is stored twice, as a number and as a code, and the two must agree whenever
          // either is changed.
          EXPECT_EQ(+b.video.frame_rate, frame_rate_of_code(b.video.frame_rate_code)) << t;
          EXPECT_EQ(r.two_pass, 0);
          const std::string name = std::string("Internal ") + type_display_name(t);
          // Type 38 has no PAL or NTSC ending, since the standard plays no part in its name.
          EXPECT_EQ(std::string(r.preset_name), t == 38 ? name : name + (pal ? " PAL" : " NTSC"));
        }
  }
}

TEST(MpgdlgDefaults, PartRows) {
  const sibling_libraries& libs = all_siblings();
  // The same siblings without the MXF multiplexer, to reach the fallback that types 32 to 37 take.
  const sibling_libraries& no_mxf = all_siblings(false);
  // Type 38: only the type on the video side, HDMV LPCM at 48 kHz, mux type 38.
  mpeg_all_settings b = defaults(libs, 38, 0, 0);
  EXPECT_EQ(+b.video.mpeg_type, 38);
  EXPECT_EQ(audio_layer(&b), 13);
  EXPECT_EQ(+b.audio_sample_rate, 48000);
  EXPECT_EQ(mux_type(&b), 38);
  // Type 32 with and without the MXF multiplexer.
  for (int32_t t = 32; t <= 37; ++t) {
    b = defaults(libs, t, 1, 0);
    // All six types share audio layer 12 and multiplex type 32 while the MXF multiplexer is bound;
    // without it they fall back to layer 10 in multiplex type 5.
    EXPECT_EQ(audio_layer(&b), 12) << t;
    EXPECT_EQ(mux_type(&b), 32) << t;
    b = defaults(no_mxf, t, 1, 0);
    EXPECT_EQ(audio_layer(&b), 10) << t;
    EXPECT_EQ(mux_type(&b), 5) << t;
  }
  // DVD: LPCM for NTSC at 48 kHz, Layer II for PAL; no PCM under 0x400000.
  EXPECT_EQ(audio_layer(&(b = defaults(libs, 4, 0, 0))), 4);
  // The assignment inside the argument is deliberate: audio_layer takes an address, which a
  // returned temporary does not have, and `b` keeps the block for the next lines.
  EXPECT_EQ(audio_layer(&(b = defaults(libs, 4, 1, 0))), 2);
  EXPECT_EQ(audio_layer(&(b = defaults(libs, 4, 0, MPGDLG_NO_PCM))), 2);
  EXPECT_EQ(audio_layer(&(b = defaults(libs, 28, 1, MPGDLG_NO_PCM))), 2);
  // D10 and IMX: AES3 at 48 kHz, a transport stream without the MXF types' own multiplexer.
  EXPECT_EQ(audio_layer(&(b = defaults(libs, 28, 1, 0))), 10);
  // Reads the type 28 block that the line above left in `b`, so the two lines must stay together.
  EXPECT_EQ(mux_type(&b), 5);
  EXPECT_EQ(mux_type(&(b = defaults(libs, 20, 1, 0))), 5);
  // Performance pairs.
  b = defaults(libs, 1, 1, 0);
  // Mode and level are set as a pair by type: 0 and 13 here, 1 and 27 for type 3.
  EXPECT_EQ(+b.performance_mode, 0);
  EXPECT_EQ(+b.performance_level, 13);
  b = defaults(libs, 3, 1, 0);
  EXPECT_EQ(+b.performance_mode, 1);
  EXPECT_EQ(+b.performance_level, 27);
  b = defaults(libs, 4, 1, 0);
  EXPECT_EQ(+b.performance_level, 23);
  EXPECT_EQ(+b.video.horz_pel_movement, 3);
  // Relaxed standards for the two generic types only.
  for (int32_t t : video_types())
    EXPECT_EQ(+(b = defaults(libs, t, 1, 0)).video.relaxed_standards, t == 0 || t == 2 ? 1 : 0) << t;
  // Drop-frame time code for NTSC only.
  EXPECT_EQ(+defaults(libs, 4, 0, MPGDLG_DROP_FRAME).video.drop_frame_timecode, 1);
  // The same flag as above, but PAL's 25 frames a second need no dropped time codes, so it has no
  // effect.
  EXPECT_EQ(+defaults(libs, 4, 1, MPGDLG_DROP_FRAME).video.drop_frame_timecode, 0);
}

TEST(MpgdlgDefaults, FrameSizeAndSampleRateFlags) {
  const sibling_libraries& libs = all_siblings();
  mpeg_all_settings start;
  std::memset(&start, 0, sizeof(start));
  // 640x360 and 32000 Hz match none of the defaults expected in this test, so a value that
  // survived cannot be mistaken for one that was set.
  start.video.horizontal_size = 640;
  start.video.vertical_size = 360;
  start.audio_sample_rate = 32000;
  // Without 0x200 the caller's size survives, without 0x400 the sample rate.
  mpeg_all_settings b = defaults(libs, 2, 1, 0, nullptr, &start);
  // Size and sample rate are inputs as well as outputs of the defaults: without the flags, what is
  // in the block beforehand decides the result.
  EXPECT_EQ(+b.video.horizontal_size, 640);
  EXPECT_EQ(+b.video.vertical_size, 360);
  EXPECT_EQ(+b.audio_sample_rate, 32000);
  // 0x400 forces the type's rate.
  EXPECT_EQ(+defaults(libs, 2, 1, MPGDLG_SAMPLE_RATE, nullptr, &start).audio_sample_rate, 48000);
  // Types 1 and 3 go to 44100 Hz, type 2 above to 48000; the caller's 32000 is overridden in each
  // case.
  EXPECT_EQ(+defaults(libs, 1, 1, MPGDLG_SAMPLE_RATE, nullptr, &start).audio_sample_rate, 44100);
  EXPECT_EQ(+defaults(libs, 3, 1, MPGDLG_SAMPLE_RATE, nullptr, &start).audio_sample_rate, 44100);
  // A zero size gets the type's default.
  start.video.horizontal_size = 0;
  b = defaults(libs, 19, 1, 0, nullptr, &start);
  // Width and height are filled in separately: the zero width becomes 1440 while the caller's 360
  // lines stay, even though the pair is no real frame size.
  EXPECT_EQ(+b.video.horizontal_size, 1440);
  EXPECT_EQ(+b.video.vertical_size, 360);

  // The size table under 0x200 (with closed GOPs asked for).
  const size_row rows[] = {
      {0, 352, 288, 240, false},  {1, 352, 288, 240, false},  {13, 352, 288, 240, false}, {15, 352, 288, 240, false},
      {2, 720, 576, 480, true},   {4, 720, 576, 480, true},   {8, 720, 576, 480, true},   {9, 720, 576, 480, true},
      {14, 720, 576, 480, true},  {3, 480, 576, 480, false},  {10, 1280, 720, 720, true}, {18, 1280, 720, 720, true},
      {11, 1920, 1080, 1080, true}, {12, 1920, 1080, 1080, true}, {19, 1440, 1080, 1080, true},
      {20, 720, 608, 512, false}, {23, 720, 608, 512, false}, {28, 720, 608, 512, false}, {31, 720, 608, 512, false},
      {24, 528, 576, 480, false}, {32, 1440, 1080, 1080, false}, {34, 1440, 1080, 1080, false},
      {35, 1440, 540, 540, false}, {37, 1440, 540, 540, false},
  };
  for (const size_row& row : rows)
    for (int32_t pal : {0, 1}) {
      // `start` still holds a width of 0 and a height of 360, so the expected heights prove that
      // the flag replaces a size that is not zero.
      b = defaults(libs, row.type, pal, MPGDLG_FRAME_SIZE | MPGDLG_CLOSED_GOPS, nullptr, &start);
      EXPECT_EQ(+b.video.horizontal_size, row.width) << row.type;
      EXPECT_EQ(+b.video.vertical_size, pal ? row.pal_height : row.ntsc_height) << row.type;
      // Rows with `closed` false are not tested for 0, so this table does not fix their value.
      if (row.closed) {
        EXPECT_EQ(+b.video.closed_gops, 1) << row.type;
      }
    }
  // SD limits turn the HD types into SD interlaced ones.
  for (int32_t t : {10, 11, 12, 18}) {
    b = defaults(libs, t, 0, MPGDLG_FRAME_SIZE | MPGDLG_SD_ONLY);
    // Types 11 and 12 come down to 704 pels, 10 and 18 to 720. With pal 0 the height is 480, and
    // the level moves to 8 to match the smaller frame.
    EXPECT_EQ(+b.video.horizontal_size, t == 11 || t == 12 ? 704 : 720) << t;
    EXPECT_EQ(+b.video.vertical_size, 480) << t;
    EXPECT_EQ(+b.video.level, 8) << t;
  }

  // The default sizes without a size.
  mpeg_all_settings z;
  std::memset(&z, 0, sizeof(z));
  // Expected sizes from the two setters called directly. The first row, type 39, lies beyond the
  // known types and shows the fallback of 720x576.
  struct { int32_t type; uint32_t flags; int32_t pal, w, h; } defaults_rows[] = {
      {39, 0, 1, 720, 576}, {1, 0, 0, 352, 240}, {3, 0, 1, 480, 576}, {10, 0, 1, 1280, 720},
      {10, MPGDLG_SD_ONLY, 1, 720, 576}, {11, MPGDLG_SD_ONLY, 0, 704, 480}, {12, 0, 0, 1920, 1080},
      {19, 0, 0, 1440, 1080}, {33, 0, 0, 1440, 1080}, {36, 0, 1, 1440, 540}, {24, 0, 0, 528, 480},
      {21, 0, 0, 720, 512}, {29, 0, 1, 720, 608}, {4, 0, 0, 720, 480},
  };
  for (const auto& r : defaults_rows) {
    // `z` is not cleared between rows, so each setter has to overwrite the size left by the row
    // before.
    SetDefaultHorzSize(&z, r.flags, r.type, r.pal);
    SetDefaultVertSize(&z, r.flags, r.type, r.pal);
    EXPECT_EQ(+z.video.horizontal_size, r.w) << r.type;
    EXPECT_EQ(+z.video.vertical_size, r.h) << r.type;
  }
}

// Expected results of one sub-type preset. `width` is the PAL figure, as a width of 720 is
// narrowed for NTSC; the last two numbers are the frame rate codes for each standard, and `vbr`
// decides both the rate mode and the fixed VBV delay.
struct preset_row {
  const char* name;
  int32_t type;
  std::function<void(const sibling_libraries&, mpeg_all_settings*, int32_t)> apply;
  int32_t width, level, aspect, vbv, code_pal, code_ntsc;
  bool progressive, vbr;
};

TEST(MpgdlgDefaults, SubTypePresetsPassEveryChecker) {
  const sibling_libraries& libs = all_siblings();
  const preset_row rows[] = {
      {"CableLabs SD", 24, ApplyCableLabsSd, 528, 8, 2, 112, 3, 4, false, false},
      {"CableLabs HD", 24, ApplyCableLabsHd, 1920, 4, 3, 488, 3, 4, false, true},
      {"SD interlaced", 11, ApplySdInterlaced, 720, 8, 2, 112, 3, 4, false, true},
      {"SD progressive", 11, ApplySdProgressive, 720, 6, 3, 112, 6, 7, true, true},
      {"720p", 11, Apply720p, 1280, 4, 3, 224, 6, 7, true, true},
      {"1080i", 11, Apply1080i, 1920, 4, 3, 488, 3, 4, false, true},
  };
  for (const preset_row& row : rows)
    for (int32_t pal : {0, 1}) {
      SCOPED_TRACE(std::string(row.name) + (pal ? " PAL" : " NTSC"));
      // A preset changes an existing block, so the type's defaults have to come first; it sets the
      // sub-type's values on top of them.
      mpeg_all_settings b = defaults(libs, row.type, pal, MPGDLG_FRAME_SIZE);
      row.apply(libs, &b, pal);
      const mpeg_v_settings& v = b.video;
      // The two SD rows of 720 expect 704 for NTSC; 528, 1280 and 1920 are the same for both
      // standards.
      const int32_t width = row.width == 720 && !pal ? 704 : row.width;
      EXPECT_EQ(+v.horizontal_size, width);
      EXPECT_EQ(+v.display_horizontal_size, width);
      // Height is not in the table; what matters here is that the display size was updated along
      // with the coded size.
      EXPECT_EQ(+v.display_vertical_size, +v.vertical_size);
      EXPECT_EQ(+v.level, row.level);
      EXPECT_EQ(+v.aspect_ratio, row.aspect);
      EXPECT_EQ(+v.vbv_buffer_size, row.vbv);
      EXPECT_EQ(+v.frame_rate_code, pal ? row.code_pal : row.code_ntsc);
      EXPECT_EQ(+v.frame_rate, frame_rate_of_code(v.frame_rate_code));
      EXPECT_EQ(+v.progressive_sequence, row.progressive ? 1 : 0);
      // The two fields move in opposite directions: variable rate means mode 0 with a fixed VBV
      // delay of 1, constant rate means mode 1 with 0.
      EXPECT_EQ(+v.bit_rate_mode, row.vbr ? 0 : 1);
      EXPECT_EQ(+v.fixed_vbv_delay, row.vbr ? 1 : 0);
      // All three table entries must change together: progressive presets use frame prediction
      // without the alternate scan, interlaced ones the reverse.
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(+v.frame_pred_dct_tab[i], row.progressive ? 1 : 0);
        EXPECT_EQ(+v.altscan_tab[i], row.progressive ? 0 : 1);
        EXPECT_EQ(+v.reserved_tab[i], 0);
      }
      std::string why;
      EXPECT_LE(check_block(libs, b, &why), 0x1FFFF) << why;
    }
  mpeg_all_settings b = defaults(libs, 24, 0, MPGDLG_FRAME_SIZE);
  ApplyCableLabsSd(libs, &b, 0);
  // The value equals 2180000 x (2180000 / 3180000) x 0.85. The comparison is exact, so reordering
  // the arithmetic in the preset could fail the test in the last digit.
  EXPECT_EQ(+b.video.min_bit_rate, 1270295.5974842766);
  // Applied on top of the SD preset without new defaults, so the minimum rate has to be replaced,
  // not kept. It comes to about 10.7 Mbit/s.
  ApplyCableLabsHd(libs, &b, 0);
  EXPECT_EQ(+b.video.min_bit_rate, 15100000.0 * (15100000.0 / 18100000.0) * 0.85);
}

// The camera and broadcast sub-types: every D10, IMX and XDCAM HD type and HDV through
// SetInterlaced and SetProgressive stays within the checkers.
TEST(MpgdlgDefaults, CameraRowsAndFieldOrders) {
  const sibling_libraries& libs = all_siblings();
  int rows = 0;
  for (int32_t t : {18, 19, 20, 21, 22, 23, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37})
    for (int32_t pal : {0, 1}) {
      // Types 18 and 19 are tried for PAL only, leaving 16 x 2 - 2 = 30 rows, above the floor of
      // 24 checked after the loop.
      if ((t == 18 || t == 19) && !pal) continue;
      mpeg_all_settings b = defaults(libs, t, pal, MPGDLG_FRAME_SIZE);
      // The last argument is the field order: 1 gives top field first, 2 (used further down) gives
      // bottom field first.
      SetInterlaced(&b, MPGDLG_DROP_FRAME, 1);
      std::string why;
      EXPECT_LE(check_block(libs, b, &why), 0x1FFFF) << t << " pal " << pal << ": " << why;
      EXPECT_EQ(+b.video.topfirst, 1);
      // Every type in the list but 18 and 19 must have frame prediction off once it is interlaced.
      if ((t >= 20 && t <= 23) || t >= 28) {
        EXPECT_EQ(+b.video.frame_pred_dct_tab[0], 0) << t;
      }
      ++rows;
    }
  EXPECT_GE(rows, 24);
  mpeg_all_settings b = defaults(libs, 4, 0, 0);
  // Starts from a film rate code to show that SetInterlaced changes it: code 1 becomes 4,
  // drop-frame time code comes on and the multiplexer's pulldown flag ends up as 3.
  b.video.frame_rate_code = 1;
  SetInterlaced(&b, MPGDLG_DROP_FRAME, 2);
  EXPECT_EQ(+b.video.topfirst, 0);
  EXPECT_EQ(+b.video.frame_rate_code, 4);
  EXPECT_EQ(+b.video.drop_frame_timecode, 1);
  EXPECT_EQ(block_i32(&b, DLG_MUX(muxPulldownFlag)), 3);
  // Runs on the block just made interlaced, so the checks below show that the frame flags are
  // switched back and not merely left at their defaults.
  SetProgressive(&b);
  EXPECT_EQ(+b.video.progressive_frame, 1);
  EXPECT_EQ(+b.video.frame_pred_dct_tab[2], 1);
  EXPECT_EQ(+b.video.fieldpic, 0);
}

}  // namespace

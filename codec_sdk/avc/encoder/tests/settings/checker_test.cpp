/*
 * Checks h264OutVideoChkSettings by taking a preset record, changing a few fields and comparing
 * the return code, the printed messages and the record afterwards. A table of broken records
 * drives the main test, which runs each row once without repair and once with it. The other tests
 * cover a null record, a null lookup, untouched presets, automatic and derived levels, and the
 * fields that change even when repair is off. Messages land in one shared list that check_captured
 * empties first, so assertions on text must come before the next check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "settings/capture.h"

namespace {

using S = avc_v_settings;

// One changed record: the preset it starts from, the change, the options of the unrepaired
// run, the message that run must print (exact text), and what repair must leave.
struct check_case {
  // Shown by SCOPED_TRACE when an assertion fails, which is the only way to tell which row broke.
  const char* name;
  // Decides which rules can apply: the C100 group starts from preset 10 and the C200 group from
  // preset 13.
  int32_t preset;
  // Matters to the pulldown rules: with 1, preset 2 is refused for its frame rate (C045), while
  // the row that expects the interlace message C033 uses 0.
  int32_t pal;
  // Runs on a fresh preset record. Values that are not under test should stay legal: in "derive
  // dpb", 4,000,000 is a multiple of 64 and 499,968 a multiple of 16, so both already fit the HRD
  // grids behind C043 and C044.
  void (*edit)(S&);
  // Leave the repair bit out, because the test adds it for the second run. With
  // AVC_V_CHECK_DERIVE_LEVEL the rows expect the level to rise; without it, they expect the
  // offending field to be cut to fit the level.
  uint32_t options;
  // Compared in full, limits included, and its first four characters are collected as the rule's
  // code. For "frame number range" the limit is 9 because an interval of 300 is more than 2^8 =
  // 256 but fits in 2^9 = 512.
  const char* message;
  // Looks only at the fields the rule should mend. In "frame size", 99 macroblocks of 256 pixels
  // over a width of 352 leave 99 * 256 / 352 = 72 lines. In "size for rate", 660 macroblocks at 22
  // per row are 30 rows, so 480 lines.
  bool (*repaired)(const S&);
};

// Keeps the table rows short and changes the rate through the library's own setter instead of
// writing the timing fields one by one.
void set_fps(S& s, double fps) { avc_v_set_frame_rate(&s, fps); }

// Turns the edit and the repaired condition into lambdas without captures, which convert to the
// plain function pointers of check_case. An edit of several assignments needs its own parentheses:
// the preprocessor would otherwise split it at the commas, whereas inside them it is one argument
// joined by the comma operator.
#define CASE(name, preset, pal, edit, options, message, repaired) \
  {name, preset, pal, [](S& s) { edit; }, options, message, [](const S& s) { return repaired; }}

// Numbers worth checking by hand when a row changes: "rate grid" rounds down to a multiple of 64,
// 1,150,000 / 64 = 17968.75, so 17968 * 64 = 1,149,952. "buffer grid" is one above a multiple of
// 16, 35937 * 16 = 574,992. "rate for size" has 8 * 6 = 48 macroblocks, and 48 * 62.5 gives 3000 a
// second. "ticks fullness" is 16,799,744 bits at 8,000,000 bits a second, 2.099968 seconds, or
// 188,997 whole ticks of 90 kHz.
const check_case kCases[] = {
    // Profile table.
    CASE("idr_interval", 2, 1, s.idr_interval = 0, 0,
         "C011:H.264 Validation Error: In 'Main' profile, 'idr_interval' must be in the range [1, 300].",
         s.idr_interval == 1),
    CASE("main refs", 4, 1, s.num_reference_frames = 1, 0,
         "C011:H.264 Validation Error: In 'Main' profile, 'num_reference_frames' must be in the range [2, 16].",
         s.num_reference_frames == 2),
    CASE("quant high", 5, 1, s.quant_pB = 60, 0,
         "C011:H.264 Validation Error: In 'High' profile, 'quant_pB' must be in the range [0, 51].",
         s.quant_pB == 51),
    CASE("profile 2", 1, 1, s.profile_id = 2, 0,
         "C012:H.264 Validation Error: In 'Baseline' profile,'profile_id' must be 0.", s.profile_id == 0),
    CASE("baseline b", 1, 1, s.use_b_slices = 1, 0,
         "C012:H.264 Validation Error: In 'Baseline' profile,'use_b_slices' must be 0.", s.use_b_slices == 0),
    CASE("sar", 2, 1, s.sar_width = 2000, 0,
         "C011:H.264 Validation Error: In 'Main' profile, 'sar_width' must be in the range [1, 1024].",
         s.sar_width == 1024),
    CASE("deblocking", 2, 1, s.deblocking_beta_offset = -7, 0,
         "C011:H.264 Validation Error: In 'Main' profile, 'deblocking_beta_offset' must be in the range [-6, 6].",
         s.deblocking_beta_offset == -6),
    // Conditional and proportion rules.
    CASE("b reference interlaced", 4, 1, s.b_slice_reference = 1, 0,
         "C013:H.264 Validation Error: In 'Main' profile, 'b_slice_reference' must be 0 if 'interlace_mode' is 1.",
         s.b_slice_reference == 0),
    CASE("vbr above peak", 2, 1, (s.bit_rate = 5'000'000, s.max_bit_rate = 4'000'000), 0,
         "C014:H.264 Validation Error: In 'Main' profile, 'bit_rate' must be in the range [0,'max_bit_rate'].",
         s.bit_rate == 4'000'000),
    // Levels.
    CASE("undefined level", 2, 1, s.level_id = 33, 0, "C016:H.264 Validation Error: Level 3.3 is undefined.",
         s.level_id == 31),
    CASE("search range", 2, 1, s.search_range = 1023, 0,
         "C018:H.264 Validation Error: Level 3.1 does not allow search_range to be greater than 511.",
         s.search_range == 511),
    CASE("frame size", 1, 1, (s.level_id = 10, set_fps(s, 10)), 0,
         "C018:H.264 Validation Error: Level 1.0 does not allow frame_size to be greater than 99.",
         s.def_vertical_size == 99 * 256 / 352),
    CASE("interlace level", 4, 1, s.level_id = 42, 0,
         "C020:H.264 Validation Error: interlace_mode must be 0 for Main Level 4.2.", s.interlace_mode == 0),
    CASE("derive buffer", 2, 1, s.level_id = 30, AVC_V_CHECK_DERIVE_LEVEL,
         "C022:H.264 Validation Error: Level 3.0 does not allow given bit_rate_buffer_size. Level must be 3.1.",
         s.level_id == 31),
    CASE("rate for size", 1, 1, (s.level_id = 11, s.def_horizontal_size = 128, s.def_vertical_size = 96, set_fps(s, 100)),
         0,
         "C023:H.264 Validation Error: Level 1.1 does not allow frame_rate to be greater than 62.50 for current "
         "resolution.",
         avc_v_get_frame_rate(&s) == 62.5),
    CASE("derive size and rate", 2, 1,
         (s.level_id = 30, s.def_horizontal_size = 1920, s.def_vertical_size = 1080, s.b_slice_reference = 0,
          s.b_slice_pyramid = 0),
         AVC_V_CHECK_DERIVE_LEVEL,
         "C024:H.264 Validation Error: Level 3.0 does not allow given frame_size and frame_rate. Level must be 4.0 at "
         "least.",
         s.level_id == 40),
    CASE("size for rate", 2, 1, (s.level_id = 30, s.def_horizontal_size = 352, s.def_vertical_size = 576, set_fps(s, 62)),
         0,
         "C025:H.264 Validation Error: Level 3.0 does not allow frame_size to be greater than 660 for current "
         "framerate.",
         s.def_vertical_size == 480),
    CASE("too many references", 5, 1, s.num_reference_frames = 5, 0,
         "C036:H.264 Validation Error: num_ref_frames must be in range 0..4.", s.num_reference_frames == 4),
    CASE("b references", 2, 1, s.num_reference_frames = 2, 0,
         "C037:H.264 Validation Error: reference B frames are not allowed for current configuration.",
         s.b_slice_reference == 0 && s.b_slice_pyramid == 0),
    CASE("pyramid references", 2, 1, (s.b_slice_reference = 0, s.num_reference_frames = 2), 0,
         "C038:H.264 Validation Error: pyramidical coding is not allowed for current configuration.",
         s.b_slice_pyramid == 0),
    // Repair gives the profile's two references first, which leaves nothing for this rule.
    CASE("too few references", 4, 1, s.num_reference_frames = 1, 0,
         "C039:H.264 Validation Error: B frames/slices are not allowed for current configuration.",
         s.num_reference_frames == 2 && s.reordering_delay == 2),
    CASE("derive dpb", 2, 1,
         (s.level_id = 21, s.def_horizontal_size = 352, s.def_vertical_size = 288, s.max_bit_rate = 4'000'000,
          s.bit_rate_buffer_size = 499'968, s.num_reference_frames = 16),
         AVC_V_CHECK_DERIVE_LEVEL,
         "C040:H.264 Validation Error: Level must be 2.2 to allow this configuration (gop structure, num_ref_frames).",
         s.level_id == 22),
    // HRD, pulldown, buffer, number ranges, intra modes.
    CASE("rate grid", 0, 1, s.max_bit_rate = 1'150'000, 0,
         "C043:H.264 Validation Error: bitrate value does not match HRD model. Should be 1149952.",
         s.max_bit_rate == 1'149'952 && s.bit_rate == 600'000),
    // A VBR average of 0 or below is refused as CBR 0 is (preset 2 is VBR).
    CASE("vbr zero rate", 2, 1, s.bit_rate = 0, 0,
         "C043:H.264 Validation Error: bitrate value does not match HRD model. Should be 64.", s.bit_rate == 64),
    CASE("vbr negative rate", 2, 0, s.bit_rate = -1'000'000, 0,
         "C043:H.264 Validation Error: bitrate value does not match HRD model. Should be 64.", s.bit_rate == 64),
    CASE("buffer grid", 0, 1, s.bit_rate_buffer_size = 574'993, 0,
         "C044:H.264 Validation Error: bitrate buffer size value does not match HRD model. Should be 574992.",
         s.bit_rate_buffer_size == 574'992),
    CASE("pulldown rate", 2, 1, s.video_pulldown_flag = 1, 0,
         "C045:H.264 Validation Error: Invalid target frame_rate/pulldown combination. Must be 29.97, 30, 59.94 or "
         "60.",
         s.video_pulldown_flag == 0),
    CASE("pulldown fields", 4, 0, s.video_pulldown_flag = 1, 0,
         "C033:H.264 Validation Error: Invalid interlace/pulldown combination. Must be progressive.",
         s.interlace_mode == 2),
    CASE("short pyramid", 2, 1, s.reordering_delay = 3, 0,
         "C034:H.264 Validation Error: Invalid b_slice_pyramid/reordering_delay combination. Must be disabled.",
         s.b_slice_pyramid == 0),
    CASE("initial fullness", 2, 1, s.vbv_buffer_fullness = 150, 0,
         "C041:H.264 Validation Error: initial buffer fullness must be between 0 and 100 percent.",
         s.vbv_buffer_fullness == 100),
    CASE("negative fullness", 2, 1, s.vbv_buffer_fullness = -5, 0,
         "C041:H.264 Validation Error: initial buffer fullness must be between 0 and 100 percent.",
         s.vbv_buffer_fullness == 0),
    CASE("target fullness", 2, 1, (s.vbv_buffer_units = 1, s.bit_rate_buffer_size = 16'799'744, s.vbv_buffer_fullness = 0,
                                   s.vbv_buffer_fullness_trg = 16'799'745),
         0, "C042:H.264 Validation Error: target buffer fullness must be between 0 and 16799744 bits.",
         s.vbv_buffer_fullness_trg == 16'799'744),
    CASE("ticks fullness", 2, 1, (s.vbv_buffer_units = 2, s.bit_rate_buffer_size = 16'799'744, s.vbv_buffer_fullness = 200'000),
         0, "C041:H.264 Validation Error: initial buffer fullness must be between 0 and 188997 (90kHz).",
         s.vbv_buffer_fullness == 188'997),
    CASE("poc range", 2, 1, s.log2_max_poc = 3, 0,
         "C050:H.264 Validation Error: log2_max_poc should be in the range of [4..16] for reordering delay 4.",
         s.log2_max_poc == 4),
    CASE("poc range 5", 2, 1, (s.reordering_delay = 5, s.log2_max_poc = 4), 0,
         "C050:H.264 Validation Error: log2_max_poc should be in the range of [5..16] for reordering delay 5.",
         s.log2_max_poc == 5),
    CASE("frame number range", 2, 1, s.idr_interval = 300, 0,
         "C051:H.264 Validation Error: log2_max_frame_num should be in the range of [9..16] for IDR "
         "frequency/interval 1/300.",
         s.log2_max_frame_num == 9),
    CASE("8x8 main", 2, 1, s.enable_intra_8x8 = 1, 0,
         "C052:H.264 Validation Error: 8x8 intra prediction is only allowed for high profile.",
         s.enable_intra_8x8 == 0 && s.enable_inter_8x8 == 0),
    CASE("no intra", 2, 1, (s.enable_intra_16x16 = 0, s.enable_intra_4x4 = 0), 0,
         "C053:H.264 Validation Error: all intra prediction modes are disabled.", s.enable_intra_16x16 == 1),
    // Portable player.
    CASE("psp profile", 10, 1, s.profile_id = 3, 0,
         "C100:H.264 Validation Error: Sony PSP only allows baseline or main profile.", s.profile_id == 1),
    CASE("psp level", 10, 1, s.level_id = 40, 0, "C101:H.264 Validation Error: Sony PSP only allows level up to 3.2.",
         s.level_id == 32),
    CASE("psp b frames", 10, 1, s.reordering_delay = 11, 0,
         "C102:H.264 Validation Error: Sony PSP only allows B-frames up to 9.", s.reordering_delay == 10),
    CASE("psp interlace", 10, 1, s.interlace_mode = 2, 0,
         "C103:H.264 Validation Error: Sony PSP only allows progressive mode.", s.interlace_mode == 0),
    CASE("psp width", 10, 1, s.def_horizontal_size = 640, 0,
         "C104:H.264 Validation Error: Sony PSP only allows horizontal resolution up to 480 pixel.",
         s.def_horizontal_size == 480),
    CASE("psp height", 10, 1, s.def_vertical_size = 288, 0,
         "C105:H.264 Validation Error: Sony PSP only allows vertical resolution up to 272 pixel.",
         s.def_vertical_size == 272),
    CASE("psp rate", 10, 1, set_fps(s, 50), 0, "C106:H.264 Validation Error: Sony PSP only allows framerate up to 30.",
         avc_v_get_frame_rate(&s) <= 30.0),
    CASE("psp references", 10, 1, s.num_reference_frames = 5, 0,
         "C107:H.264 Validation Error: Sony PSP only allows reference frames up to 4.", s.num_reference_frames == 4),
    CASE("psp mode", 10, 1, s.bit_rate_mode = 1, 0, "C108:H.264 Validation Error: Sony PSP only allows CBR or VBR.",
         s.bit_rate_mode == 2),
    CASE("psp avg rate", 10, 1, s.bit_rate = 1'000'000, 0,
         "C109:H.264 Validation Error: Sony PSP only allows avg. bit_rate up to 921 kBits.", s.bit_rate == 921'600),
    CASE("psp max rate", 10, 1, s.max_bit_rate = 1'000'000, 0,
         "C110:H.264 Validation Error: Sony PSP only allows max. bit_rate up to 921 kBits.",
         s.max_bit_rate == 921'600),
    CASE("psp b reference", 10, 1, s.b_slice_reference = 1, 0,
         "C111:H.264 Validation Error: Sony PSP does not allow B-frames as reference.", s.b_slice_reference == 0),
    CASE("psp pyramid", 10, 1, s.b_slice_pyramid = 1, 0,
         "C112:H.264 Validation Error: Sony PSP does not allow pyramidical B-frame encoding.", s.b_slice_pyramid == 0),
    CASE("psp pulldown", 10, 0, s.video_pulldown_flag = 1, 0,
         "C113:H.264 Validation Error: Sony PSP does not allow pulldown mode.", s.video_pulldown_flag == 0),
    // Media player.
    CASE("ipod profile", 13, 1, s.profile_id = 1, 0,
         "C200:H.264 Validation Error: Apple iPOD only allows baseline profile.", s.profile_id == 0),
    CASE("ipod level", 13, 1, s.level_id = 20, 0,
         "C201:H.264 Validation Error: Apple iPOD only allows level up to 1.3.", s.level_id == 13),
    CASE("ipod b", 13, 1, s.use_b_slices = 1, 0, "C202:H.264 Validation Error: Apple iPOD does not allow B-frames.",
         s.use_b_slices == 0 && s.reordering_delay == 1),
    CASE("ipod interlace", 13, 1, s.interlace_mode = 1, 0,
         "C203:H.264 Validation Error: Apple iPOD only allows progressive mode.", s.interlace_mode == 0),
    CASE("ipod size", 13, 1, (s.def_horizontal_size = 640, s.def_vertical_size = 480), 0,
         "C204:H.264 Validation Error: Apple iPOD only allows framesize of 320x240 pixel.",
         s.def_horizontal_size == 320 && s.def_vertical_size == 240),
    CASE("ipod rate", 13, 1, set_fps(s, 60), 0, "C205:H.264 Validation Error: Apple iPOD only allows framerate up to 30.",
         avc_v_get_frame_rate(&s) <= 30.0),
    CASE("ipod cabac", 13, 1, s.entropy_coding_mode = 1, 0, "C206:H.264 Validation Error: Apple iPOD only allows CAVLC.",
         s.entropy_coding_mode == 0),
    CASE("ipod mode", 13, 1, s.bit_rate_mode = 1, 0, "C207:H.264 Validation Error: Apple iPOD only allows CBR or VBR.",
         s.bit_rate_mode == 2),
    CASE("ipod avg rate", 13, 1, s.bit_rate = 1'000'000, 0,
         "C208:H.264 Validation Error: Apple iPOD only allows avg. bit_rate up to 921 kBits.", s.bit_rate <= 921'600),
    CASE("ipod max rate", 13, 1, s.max_bit_rate = 1'000'000, 0,
         "C209:H.264 Validation Error: Apple iPOD only allows max. bit_rate up to 921 kBits.",
         s.max_bit_rate == 921'600),
    CASE("ipod pulldown", 13, 0, s.video_pulldown_flag = 2, 0,
         "C210:H.264 Validation Error: Apple iPOD does not allow pulldown mode.", s.video_pulldown_flag == 0),
};
#undef CASE

// Closing line of a run that repaired something. It goes to the information printer, so
// has_message needs 'I' here instead of its default 'E'.
const char kRepaired[] = "C002:H.264 Validation Check: parameters have been adjusted.";

}  // namespace

// Both runs of a row start from the same edited record, so the second shows what repair does to
// exactly the input that the first one reported.
TEST(AvcChecker, EveryRuleReportsAndRepairs) {
  // A set, since several rows share a code: C011 alone has rows for both ends of a range and for
  // more than one profile.
  std::set<std::string> codes;
  for (const check_case& c : kCases) {
    SCOPED_TRACE(c.name);
    avc_v_settings s = preset_record(c.preset, c.pal);
    c.edit(s);
    // The check writes to some fields even without repair, so it gets a copy and s stays as edited
    // for the second run.
    avc_v_settings plain = s;
    // The streamed text is evaluated only on failure, after the check has run, so it lists the
    // messages of this very run.
    EXPECT_EQ(check_captured(&plain, c.options), AVC_V_CHECK_ERRORS) << all_messages();
    // Other messages may appear beside the expected one: a single reference frame on preset 4
    // breaks both C011 and C039, and each has its own row.
    EXPECT_TRUE(has_message(c.message)) << all_messages();
    // Only the start of the summary is compared, because the number of errors after it differs
    // between rows.
    const std::string count_prefix = "C001:H.264 Validation Check: ";
    // Must be an ASSERT: calling back() on an empty vector is undefined, so the test has to stop
    // here.
    ASSERT_FALSE(captured().empty());
    // rfind with position 0 can match only at the start, which makes this a "begins with" test. It
    // also requires the summary to be the last message.
    EXPECT_EQ(captured().back().text.rfind(count_prefix, 0), 0u);
    EXPECT_FALSE(has_message(kRepaired, 'I'));
    // The two-argument constructor copies the first four characters, such as "C011".
    codes.insert(std::string(c.message, 4));

    avc_v_settings fixed = s;
    // A full repair is expected to return AVC_V_CHECK_REPAIRED, not AVC_V_CHECK_ERRORS, although
    // the rules still found something to report.
    EXPECT_EQ(check_captured(&fixed, c.options | AVC_V_CHECK_REPAIR), AVC_V_CHECK_REPAIRED) << all_messages();
    EXPECT_TRUE(has_message(kRepaired, 'I'));
    EXPECT_TRUE(c.repaired(fixed)) << all_messages();
  }
  // With C000, C001, C002 and C031 below, every message of the checker but C015 (the
  // proportion rule's factor is 1) and C019 (a frame size within the level's last row always
  // meets its own row first, where C023 answers).
  EXPECT_EQ(codes.size(), 52u);
}

// Covers the two outcomes outside the table: no record at all, and a record that earns a warning
// but no error.
TEST(AvcChecker, NullRecordAndWarningOnly) {
  EXPECT_EQ(check_captured(nullptr, 1), AVC_V_CHECK_NO_SETTINGS);
  EXPECT_TRUE(has_message("C000:H.264 Validation Check: No settings given."));

  avc_v_settings s = preset_record(2, 1);
  s.video_type = 20;
  // The repair bit is set, yet a warning alone neither counts as an error nor turns the result
  // into AVC_V_CHECK_REPAIRED.
  EXPECT_EQ(check_captured(&s, 1), AVC_V_CHECK_OK);
  // Exactly one message means that neither the C001 count nor the C002 line follows a lone
  // warning.
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_TRUE(has_message("C031:H.264 Validation Warning: unknown video type 20.", 'W'));
}

// Calls the checker directly because check_captured always supplies capture_lookup. With a null
// lookup the messages are expected on standard output.
TEST(AvcChecker, MissingPrintersFallBackWithoutFailing) {
  avc_v_settings s = preset_record(2, 1);
  s.idr_interval = 0;
  // Has to be paired with GetCapturedStdout, which ends the redirection; the assertions on the
  // text come after that.
  testing::internal::CaptureStdout();
  EXPECT_EQ(h264OutVideoChkSettings(nullptr, &s, 0, nullptr), AVC_V_CHECK_ERRORS);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("C011:"), std::string::npos);
  // The line break is part of the expectation here, while the text handed to looked-up printers is
  // compared without one.
  EXPECT_NE(out.find("C001:H.264 Validation Check: 1 error(s) found.\n"), std::string::npos);
}

// Runs 27 codes with both pal values and all four option combinations, 216 checks in total, so a
// change to a preset or to a rule that makes them disagree shows up here.
TEST(AvcChecker, EveryPresetPassesItsOwnCheck) {
  for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 63, 64, 65, 0x2000, 0x2800, 0x3000,
                       0x3001, 0x4000, 0x5000, 0x5001})
    for (int32_t pal : {0, 1})
      for (uint32_t options : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "preset " << code << " pal " << pal << " options " << options);
        avc_v_settings s = preset_record(code, pal);
        // Taken before the check so that the final comparison sees each byte the checker wrote.
        const avc_v_settings before = s;
        EXPECT_EQ(check_captured(&s, options), AVC_V_CHECK_OK) << all_messages();
        // 64 is a preset of its own (the header lists it); 16, 63 and 65 take the default row.
        const bool unknown = code == 16 || code == 63 || code == 65;
        // An unknown code still passes the check; its single message is the C031 warning about the
        // video type.
        EXPECT_EQ(captured().size(), unknown ? 1u : 0u) << all_messages();
        if (unknown) {
          EXPECT_EQ(captured()[0].text.substr(0, 4), "C031");
        }
        // Stricter than the return code: the fields that are adjusted without repair, such as
        // timing and buffer size, must already hold their final values in each preset.
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
      }
}

// With the level left automatic there is no fixed limit to compare against, so the level rules
// must stay silent and must not replace the marker, even with derive and repair both on.
TEST(AvcChecker, AutomaticLevelPrintsNoLevelMessage) {
  for (uint32_t options : {0u, 1u, 2u, 3u}) {
    avc_v_settings s = preset_record(5, 1);
    s.level_id = AVC_V_LEVEL_AUTO;
    s.search_range = 511;
    // A large picture, 256 by 144 macroblocks or 36,864 in all, which would break the limits of
    // many fixed levels.
    s.def_horizontal_size = 4096;
    s.def_vertical_size = 2304;
    // The result is ignored, since rules that have nothing to do with levels may still report on
    // this record.
    check_captured(&s, options);
    for (const captured_message& m : captured()) {
      // Takes the three digits after the "C". std::stoi reads base 10 by default, so "016" becomes
      // 16 and is not taken as octal.
      const int code = std::stoi(m.text.substr(1, 3));
      // The codes of the level rules: undefined level, the limits from C018 to C025, and the
      // picture buffer rule C040.
      EXPECT_FALSE(code == 16 || (code >= 18 && code <= 25) || code == 40) << m.text;
    }
    EXPECT_EQ(s.level_id, AVC_V_LEVEL_AUTO);
  }
}

// Repeats the "derive size and rate" case and then feeds the result back in, to show that one
// repair is enough.
TEST(AvcChecker, DeriveWithRepairRaisesTheLevel) {
  avc_v_settings s = preset_record(2, 1);
  s.level_id = 30;
  s.b_slice_reference = s.b_slice_pyramid = 0;
  // 1920 by 1080 covers 120 by 68 macroblocks, 8160 a frame, which is what pushes the level from
  // 3.0 to 4.0.
  s.def_horizontal_size = 1920;
  s.def_vertical_size = 1080;
  // Option value 3 sets repair and level derivation together.
  EXPECT_EQ(check_captured(&s, 3), AVC_V_CHECK_REPAIRED);
  EXPECT_EQ(s.level_id, 40);
  // The repaired record must pass with no options, so a repair that breaks another rule fails
  // here.
  EXPECT_EQ(check_captured(&s, 0), AVC_V_CHECK_OK) << all_messages();
}

// Value 6 is treated apart from ordinary pulldown: on these presets 1 or 2 is an error (C113,
// C210), while 6 is quietly set to 0, even without repair.
TEST(AvcChecker, DevicePulldownSixIsClearedWithoutMessage) {
  for (int32_t preset : {10, 13}) {
    avc_v_settings s = preset_record(preset, 0);
    s.video_pulldown_flag = 6;
    EXPECT_EQ(check_captured(&s, 0), AVC_V_CHECK_OK) << all_messages();
    EXPECT_EQ(s.video_pulldown_flag, 0);
  }
  avc_v_settings s = preset_record(15, 0);  // not a device preset
  s.video_pulldown_flag = 6;
  check_captured(&s, 0);
  // The same value survives on another preset, so the clearing is tied to the two device presets
  // and not to the value alone.
  EXPECT_EQ(s.video_pulldown_flag, 6);
}

// Rounding goes down to a multiple of 8: 16,799,749 / 8 is 2,099,968 whole bytes, and 2,099,968 *
// 8 = 16,799,744.
TEST(AvcChecker, BitsModeBufferIsRoundedToWholeBytesEvenUnrepaired) {
  avc_v_settings s = preset_record(2, 1);
  // Selects bits as the unit of the buffer fields, the mode in which this rounding is expected.
  s.vbv_buffer_units = 1;
  s.bit_rate_buffer_size = 16'799'744 + 5;
  check_captured(&s, 0);
  EXPECT_EQ(s.bit_rate_buffer_size, 16'799'744);
}

// Without repair only the always-applied changes reach the record: timing, the clamped
// picture size, the buffer in whole bytes, and automatic pulldown on the two devices.
TEST(AvcChecker, WithoutRepairOnlyTheAlwaysAppliedFieldsChange) {
  // The fixed seed makes a failing round come back on the next run, so the round number in the
  // failure text is enough to find it.
  std::mt19937 rng(12345);
  // Offsets of the 4-byte words that may change. frame_rate is a double and fills two words, hence
  // the extra entry at + 4. A newly always-applied field has to be added here.
  const size_t always[] = {offsetof(S, def_horizontal_size), offsetof(S, def_vertical_size),
                           offsetof(S, frame_rate),          offsetof(S, frame_rate) + 4,
                           offsetof(S, num_units_in_tick),   offsetof(S, time_scale),
                           offsetof(S, bit_rate_buffer_size), offsetof(S, video_pulldown_flag)};
  // Fields to scramble, each written as one 4-byte word, so frame_rate cannot be listed; it is
  // varied through its setter further down.
  const size_t fields[] = {offsetof(S, profile_id),       offsetof(S, level_id),        offsetof(S, idr_interval),
                           offsetof(S, reordering_delay), offsetof(S, interlace_mode),  offsetof(S, def_horizontal_size),
                           offsetof(S, def_vertical_size), offsetof(S, num_reference_frames), offsetof(S, search_range),
                           offsetof(S, bit_rate_mode),    offsetof(S, bit_rate_buffer_size), offsetof(S, bit_rate),
                           offsetof(S, max_bit_rate),     offsetof(S, vbv_buffer_units), offsetof(S, vbv_buffer_fullness),
                           offsetof(S, video_type),       offsetof(S, video_pulldown_flag), offsetof(S, b_slice_pyramid),
                           offsetof(S, b_slice_reference), offsetof(S, log2_max_poc),   offsetof(S, num_units_in_tick),
                           offsetof(S, entropy_coding_mode), offsetof(S, enable_intra_8x8)};
  // The % 7 below must match the number of entries here.
  const int32_t presets[] = {0, 2, 5, 7, 10, 13, 15};
  for (int round = 0; round < 2000; ++round) {
    avc_v_settings s = preset_record(presets[rng() % 7], rng() & 1);
    // Four changes a round let rules meet in combinations that the table does not list; the same
    // field may be picked twice.
    for (int k = 0; k < 4; ++k) {
      const size_t at = fields[rng() % (sizeof fields / sizeof fields[0])];
      // Half of the values lie between -8 and 55, near the limits of many fields; the rest are
      // arbitrary 32-bit patterns, including large negative ones.
      const int32_t v = (rng() & 1) ? static_cast<int32_t>(rng() % 64) - 8 : static_cast<int32_t>(rng());
      std::memcpy(reinterpret_cast<char*>(&s) + at, &v, 4);
    }
    // About one round in four also gets a frame rate from 0.00 to 119.99, zero included.
    if (rng() % 4 == 0) avc_v_set_frame_rate(&s, (rng() % 12000) / 100.0);
    // Copied after the scrambling, so only the checker's own writes count as differences.
    const avc_v_settings before = s;
    // The mask leaves 0 or 2: level derivation may be on, but the repair bit never is.
    check_captured(&s, rng() & 2);
    // Compares the record word by word so that a failure can name the offset that changed.
    for (size_t at = 0; at < sizeof s; at += 4) {
      bool allowed = false;
      for (size_t a : always) allowed |= a == at;
      if (!allowed) {
        ASSERT_EQ(std::memcmp(reinterpret_cast<char*>(&s) + at, reinterpret_cast<const char*>(&before) + at, 4), 0)
            << "offset " << at << " round " << round;
      }
    }
    // The size clamp must hold whatever was written above, negative and huge values included.
    EXPECT_GE(s.def_horizontal_size, 16);
    EXPECT_LE(s.def_vertical_size, 2304);
  }
}

// Settings checker: one row per general rule (a valid preset with one field changed gives
// that rule's code and message), the option bits, the entry points and their printers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "capture_printer.h"
#include "mpeg_v_settings.h"

namespace {

using mutation = void (*)(mpeg_v_settings&);

// Runs the settings checker on valid presets that a small function has changed, and compares the
// returned code and the captured messages. kRules feeds the parameterised test with one broken
// rule per row; the other tests cover message values, options, accepted edges, null arguments,
// silent entry points and random damage. The message list is shared by the tests: check_captured
// empties it, but a test that calls an entry point directly must clear it first. The order of the
// rules matters throughout, because the code returned is that of the first violation.
struct rule_row {
  const char* message;  // "Vnnn:" prefix of the expected message
  // Takes MPEG_V_PRESET_ as well as MPEG_TYPE_ values, since both are passed to
  // mpegOutVideoDefaults in the same parameter.
  int32_t preset;       // valid base record (PAL)
  mutation change;
  // Not unique to a rule: V040, V041, V087 and V140 all return 0x20009, so only the message prefix
  // tells which rule fired.
  int32_t code;
};

// Base records: a VBR MPEG-2 DVD record, a CBR MPEG-1 record, a constrained VideoCD record,
// a 4:2:2 D10 record and a progressive 1080-line XDCAM record.
constexpr int32_t DVD = MPEG_V_PRESET_DVD, MP1 = MPEG_TYPE_MPEG1, VCD = MPEG_V_PRESET_VCD,
                  D10 = MPEG_V_PRESET_D10_50, ATSC = MPEG_V_PRESET_ATSC;

// The lambda captures nothing and so converts to the plain function pointer in rule_row. A body
// with several assignments needs its own parentheses, as in the V041 row, or the preprocessor
// would take the commas as separators of macro arguments.
#define ROW(msg, base, body, code) rule_row{msg, base, [](mpeg_v_settings& s) { body; }, code}
// A row must not break a rule that is tested earlier than its own, as only the first violation is
// reported. That is why some rows change two fields: level = 10 alone on the DVD record gives V034
// for the width, and only with horizontal_size = 352 does the check get as far as V035 for the
// height. The display extension rows set write_sequence_display_ext for a similar reason, because
// without it those fields are not checked.
const rule_row kRules[] = {
    // Type and GOP.
    ROW("V135:", DVD, s.mpeg_type = 5, 0x2002C),
    ROW("V135:", DVD, s.mpeg_type = -1, 0x2002C),
    ROW("V136:", DVD, s.i_frame_distance = 129, 0x2002D),
    ROW("V137:", DVD, s.p_frame_distance = 9, 0x2002E),
    ROW("V138:", DVD, s.i_frame_distance = 2, 0x2002F),
    // Stream parameters.
    ROW("V037:", MP1, s.aspect_ratio = 15, 0x20007),
    ROW("V038:", DVD, s.aspect_ratio = 5, 0x20007),
    ROW("V038:", DVD, s.aspect_ratio = -2, 0x20007),
    ROW("V039:", DVD, s.frame_rate_code = 9, 0x20008),
    ROW("V040:", MP1, s.bit_rate = 20000000, 0x20009),
    ROW("V040:", MP1, s.bit_rate = 191999, 0x20009),
    ROW("V041:", DVD, (s.bit_rate_mode = 1, s.bit_rate = 100000), 0x20009),
    ROW("V042:", DVD, s.min_bit_rate = -1, 0x2000C),
    ROW("V043:", DVD, s.avg_bit_rate = 1000000, 0x2000B),
    ROW("V044:", DVD, s.max_bit_rate = 5000000, 0x2000A),
    ROW("V045:", MPEG_V_PRESET_DVD_MPEG1, s.max_bit_rate = 16000000, 0x2000A),
    ROW("V046:", DVD, s.max_bit_rate = 400000000, 0x2000A),
    ROW("V300:", MPEG_TYPE_MPEG2, (s.avg_bit_rate = 0, s.min_bit_rate = 0, s.max_bit_rate = 0), 0x2000A),
    ROW("V047:", MP1, s.vbv_buffer_size = 1024, 0x2000D),
    ROW("V047:", MP1, s.vbv_buffer_size = -1, 0x2000D),
    ROW("V048:", DVD, s.vbv_buffer_size = 262144, 0x2000D),
    ROW("V049:", DVD, s.chroma_format = 0, 0x2000E),
    ROW("V050:", DVD, (s.write_sequence_display_ext = 1, s.video_format = 6), 0x2000F),
    ROW("V051:", DVD, (s.write_sequence_display_ext = 1, s.color_primaries = 3), 0x20010),
    ROW("V052:", DVD, (s.write_sequence_display_ext = 1, s.transfer_characteristics = 9), 0x20011),
    ROW("V053:", DVD, (s.write_sequence_display_ext = 1, s.matrix_coefficients = 8), 0x20012),
    ROW("V054:", DVD, (s.write_sequence_display_ext = 1, s.display_horizontal_size = 16384), 0x20013),
    ROW("V055:", DVD, (s.write_sequence_display_ext = 1, s.display_vertical_size = -1), 0x20014),
    ROW("V056:", DVD, s.intra_dc_precision = 4, 0x20015),
    ROW("V057:", DVD, s.pulldown_flag = 3, 0x20016),
    ROW("V057:", DVD, s.pulldown_flag = 8, 0x20016),
    ROW("V058:", MP1, s.motion_data[0].forw_hor_f_code = 8, 0x20017),
    ROW("V060:", DVD, s.motion_data[2].forw_hor_f_code = 10, 0x20017),
    ROW("V059:", MP1, s.motion_data[0].forw_vert_f_code = 0, 0x20018),
    ROW("V061:", DVD, s.motion_data[0].forw_vert_f_code = 10, 0x20018),
    ROW("V062:", DVD, s.motion_data[1].sxf = 0, 0x20019),
    ROW("V063:", DVD, s.motion_data[0].syf = -3, 0x2001A),
    ROW("V064:", MP1, s.motion_data[1].back_hor_f_code = 8, 0x2001B),
    ROW("V066:", DVD, s.motion_data[2].back_hor_f_code = 0, 0x2001B),
    ROW("V065:", MP1, s.motion_data[2].back_vert_f_code = 8, 0x2001C),
    ROW("V067:", DVD, s.motion_data[1].back_vert_f_code = 10, 0x2001C),
    ROW("V068:", DVD, s.motion_data[1].sxb = 0, 0x2001D),
    ROW("V069:", DVD, s.motion_data[2].syb = 0, 0x2001E),
    // Picture size.
    ROW("V027:", MP1, s.horizontal_size = 4096, 0x20000),
    ROW("V028:", MP1, s.vertical_size = 8, 0x20001),
    ROW("V029:", DVD, s.horizontal_size = 8, 0x20002),
    ROW("V030:", DVD, s.vertical_size = 1200, 0x20003),
    ROW("V301:", D10, (s.level = 15, s.horizontal_size = 20000), 0x20002),
    ROW("V302:", D10, (s.level = 15, s.vertical_size = 15), 0x20003),
    ROW("V031:", ATSC, s.level = 6, 0x20004),
    ROW("V032:", DVD, s.horizontal_size = 800, 0x20004),
    ROW("V033:", DVD, s.vertical_size = 700, 0x20005),
    ROW("V034:", DVD, s.level = 10, 0x20004),
    ROW("V035:", DVD, (s.level = 10, s.horizontal_size = 352), 0x20005),
    // Profile and level.
    ROW("V070:", DVD, s.profile = 3, 0x2001F),
    ROW("V071:", DVD, s.level = 5, 0x20020),
    ROW("V072:", DVD, (s.profile = 5, s.level = 4), 0x20021),
    ROW("V073:", DVD, s.profile = 5, 0x20022),
    ROW("V074:", DVD, s.chroma_format = 2, 0x20023),
    ROW("V075:", DVD, (s.profile = 1, s.chroma_format = 3), 0x20024),
    ROW("V076:", DVD, (s.frame_rate_code = 2, s.repeatfirst = 1), 0x20025),
    ROW("V077:", DVD, (s.progressive_sequence = 1, s.repeatfirst = 1), 0x20026),
    ROW("V078:", DVD, s.intra_dc_precision = 3, 0x20027),
    ROW("V079:", DVD, s.frame_rate_code = 6, 0x20028),
    ROW("V080:", DVD, s.motion_data[0].forw_hor_f_code = 9, 0x20017),
    ROW("V081:", DVD, s.motion_data[1].forw_vert_f_code = 6, 0x20018),
    ROW("V081:", DVD, (s.fieldpic = 1, s.motion_data[0].forw_vert_f_code = 5), 0x20018),
    ROW("V082:", DVD, s.motion_data[1].back_hor_f_code = 9, 0x2001B),
    ROW("V083:", DVD, s.motion_data[2].back_vert_f_code = 6, 0x2001C),
    ROW("V084:", D10, (s.level = 4, s.horizontal_size = 2000), 0x20029),
    ROW("V085:", DVD, s.vertical_size = 600, 0x2002A),
    ROW("V086:", DVD, s.frame_rate_code = 5, 0x2002B),
    ROW("V087:", DVD, s.max_bit_rate = 16000000, 0x20009),
    ROW("V088:", DVD, s.vbv_buffer_size = 113, 0x2000D),
    // MPEG-1 constrained parameters.
    ROW("V139:", VCD, s.horizontal_size = 800, 0x20030),
    ROW("V139:", VCD, s.frame_rate_code = 6, 0x20030),
    ROW("V140:", VCD, s.bit_rate = 1900000, 0x20009),
    ROW("V141:", VCD, s.vbv_buffer_size = 21, 0x2000D),
    ROW("V142:", VCD, s.motion_data[0].forw_hor_f_code = 5, 0x20017),
    ROW("V143:", VCD, s.motion_data[2].forw_vert_f_code = 5, 0x20018),
    ROW("V144:", VCD, s.motion_data[1].back_hor_f_code = 5, 0x2001B),
    ROW("V145:", VCD, s.motion_data[1].back_vert_f_code = 5, 0x2001C),
    // MPEG-2 constrained flag, MPEG-1 syntax limits.
    ROW("V153:", DVD, s.constrained_parameters_flag = 1, 0x20038),
    ROW("V146:", MP1, s.progressive_sequence = 0, 0x20031),
    ROW("V147:", MP1, s.chroma_format = 2, 0x20032),
    ROW("V148:", MP1, s.intra_dc_precision = 1, 0x20033),
    ROW("V149:", MP1, s.pulldown_flag = 1, 0x20034),
    ROW("V150:", MP1, s.qscale_tab[1] = 1, 0x20035),
    ROW("V151:", MP1, s.intravlc_tab[2] = 1, 0x20036),
    ROW("V152:", MP1, s.altscan_tab[0] = 1, 0x20037),
    // Frame and field structure, fixed vbv delay, ranges against f_codes.
    ROW("V154:", DVD, s.progressive_sequence = 1, 0x20039),
    ROW("V155:", DVD, (s.progressive_frame = 1, s.fieldpic = 1), 0x2003A),
    ROW("V157:", DVD, s.progressive_frame = 1, 0x2003C),
    ROW("V156:", DVD, s.repeatfirst = 1, 0x2003B),
    ROW("V156:", DVD, s.pulldown_flag = 1, 0x2003B),
    ROW("V158:", MP1, s.topfirst = 1, 0x2003D),
    ROW("V159:", DVD, s.fixed_vbv_delay = 0, 0x2003E),
    ROW("V159:", MP1, s.fixed_vbv_delay = 1, 0x2003E),
    ROW("V160:", DVD, s.motion_data[0].sxf = 128, 0x2003F),
    ROW("V162:", DVD, s.motion_data[2].syf = 64, 0x20040),
    ROW("V163:", DVD, s.motion_data[1].sxb = 128, 0x20041),
    ROW("V164:", DVD, s.motion_data[1].syb = 128, 0x20042),
    // Quantiser matrices that the encoder loads.
    ROW("V303:", DVD, (s.user_iquant = 1, s.intra_q[0] = 0), 0x20043),
    ROW("V303:", DVD, (s.user_iquant = 1, s.intra_q[63] = 11), 0x20043),
    ROW("V304:", VCD, s.inter_q[5] = 0, 0x20044),
    ROW("V304:", DVD, (s.user_niquant = 1, s.inter_q[56] = 6), 0x20044),
};
#undef ROW

class GeneralRule : public ::testing::TestWithParam<rule_row> {};

TEST_P(GeneralRule, ReportsItsCodeAndMessage) {
  const rule_row& r = GetParam();
  mpeg_v_settings s = preset_record(r.preset, 1);
  // Without this a fault in the preset itself could pass for the effect of the mutation.
  ASSERT_EQ(check_captured(&s, 0), 0) << "base record of " << r.message << " is not valid";
  r.change(s);
  // Taken after the mutation, so the comparison below covers only what the checker does.
  const mpeg_v_settings before = s;

  EXPECT_EQ(check_captured(&s, 0), r.code);
  ASSERT_EQ(captured_messages().size(), 1u);
  // rfind with position 0 can match only at the very start, so a result of 0 means that the
  // message begins with the prefix; any other text gives npos.
  EXPECT_EQ(captured_messages()[0].rfind(r.message, 0), 0u) << captured_messages()[0];
  EXPECT_EQ(0, std::memcmp(&s, &before, sizeof(s))) << "the checker must not change the record";

  // The same code with every option: general only, continue, and both.
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_GENERAL_ONLY), r.code);
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), r.code);
  // With the continue option further messages may follow, since one changed field can break
  // several rules, so only the first is compared here.
  EXPECT_EQ(captured_messages().at(0).rfind(r.message, 0), 0u);
  // This entry takes no lookup and no options, yet has to come to the same code.
  EXPECT_EQ(mpegOutVideoCheckSettings(&s), r.code);
}

std::string rule_name(const ::testing::TestParamInfo<rule_row>& info) {
  // The first four characters leave out the colon, which a gtest parameter name may not contain.
  // The index keeps names unique when a rule has several rows: the two V040 rows become V040_9 and
  // V040_10.
  return std::string(info.param.message, 4) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, GeneralRule, ::testing::ValuesIn(kRules), rule_name);

TEST(Checker, MessagesCarryTheTestedValues) {
  mpeg_v_settings s = preset_record(MP1, 1);
  // The fraction shows that the rate is cut, not rounded, for the message: rounding would print
  // 20000001.
  s.bit_rate = 20000000.7;
  check_captured(&s, 0);
  EXPECT_EQ(captured_messages().at(0), "V040:Invalid video bit rate (20000000) for MPEG1, range is 192000 .. 15000000");

  s = preset_record(DVD, 1);
  // The 50.00 in the message follows from the rate code; the preset's frame_rate field is left as
  // it was.
  s.frame_rate_code = 6;
  check_captured(&s, 0);
  EXPECT_EQ(captured_messages().at(0), "V079:Invalid video level/frame rate(50.00fps) combination");

  s = preset_record(DVD, 1);
  s.motion_data[1].sxb = 128;
  check_captured(&s, 0);
  EXPECT_EQ(captured_messages().at(0), "V163:Invalid video motion_data[1].sxb(128)/back_hor_f_code(4) combination");

  s = preset_record(DVD, 1);
  // Needed for the matrix to be checked at all; without the flag the entries of intra_q in a DVD
  // record are ignored.
  s.user_iquant = 1;
  s.intra_q[63] = 11;
  check_captured(&s, 0);
  EXPECT_EQ(captured_messages().at(0), "V303:Invalid video intra_q[63] (11), range is 12 .. 255");
}

TEST(Checker, ContinuePrintsEveryViolationAndReturnsTheFirst) {
  mpeg_v_settings s = preset_record(DVD, 1);
  // Zero breaks the range rules of both distances. Further rules may object to the same values,
  // hence the lower bound on the number of messages instead of an exact count.
  s.i_frame_distance = 0;
  s.p_frame_distance = 0;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x2002D);
  ASSERT_GE(captured_messages().size(), 2u);
  EXPECT_EQ(captured_messages()[0].rfind("V136:", 0), 0u);
  EXPECT_EQ(captured_messages()[1].rfind("V137:", 0), 0u);

  // Without the bit only the first of two violations is printed.
  s = preset_record(DVD, 1);
  s.aspect_ratio = 9;
  s.frame_rate_code = 0;
  EXPECT_EQ(check_captured(&s, 0), 0x20007);
  EXPECT_EQ(captured_messages().size(), 1u);
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE | MPEG_V_CHECK_GENERAL_ONLY), 0x20007);
  // The count can be exact here because the general-only option keeps compliance messages out,
  // which leaves one for the aspect ratio and one for the rate code.
  EXPECT_EQ(captured_messages().size(), 2u);
}

TEST(Checker, ContinueWithAnInvalidProfileSkipsTheTableRules) {
  mpeg_v_settings s = preset_record(DVD, 1);
  // Profile 2 has no row in the tables of limits by profile and level, so a check that goes on
  // after V070 must not look one up. The f_code of 9 gives such a lookup something to report, and
  // the loop below would find it.
  s.profile = 2;
  s.motion_data[0].forw_hor_f_code = 9;  // would break V080 with a valid row
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x2001F);
  for (const std::string& m : captured_messages()) EXPECT_NE(m.rfind("V080:", 0), 0u) << m;
}

TEST(Checker, ContinueWithALargePFrameDistanceStaysInsideTheRecord) {
  mpeg_v_settings s = preset_record(DVD, 1);
  // The continue option carries the check past the refused distance, and the motion data rules run
  // over as many entries as p_frame_distance says. Their loop therefore needs a bound of its own,
  // or it would read up to entry 999. The first code is that of i_frame_distance, whose rule comes
  // before the one for p_frame_distance.
  s.p_frame_distance = 1000;
  s.i_frame_distance = 1000;
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0x2002D);
}

TEST(Checker, AcceptedEdgeValues) {
  struct accepted {
    int32_t preset;
    mutation change;
  };
  // These cases pin the accepting side of the rules, often right beside a refused value in kRules:
  // intra_q[63] passes with 12 and fails with 11, i_frame_distance passes with 128 and fails with
  // 129, and the MPEG-1 vbv_buffer_size passes with 1023 and fails with 1024.
  const accepted cases[] = {
      // Types without compliance rules pass the type rule.
      {DVD, [](mpeg_v_settings& s) { s.mpeg_type = 16; }},
      {DVD, [](mpeg_v_settings& s) { s.mpeg_type = 17; }},
      {DVD, [](mpeg_v_settings& s) { s.mpeg_type = 40; }},
      // fixed_vbv_delay 2 is neither value the rule refuses.
      {MP1, [](mpeg_v_settings& s) { s.fixed_vbv_delay = 2; }},
      {DVD, [](mpeg_v_settings& s) { s.fixed_vbv_delay = 2; }},
      // 4:2:2 profile at level 15 takes large pictures and skips the table rules.
      {D10, [](mpeg_v_settings& s) { s.level = 15, s.horizontal_size = 4096, s.vertical_size = 2160; }},
      // frame_rate is not read.
      {DVD, [](mpeg_v_settings& s) { s.frame_rate = 12.5; }},
      // Motion data from entry M on are not read.
      {DVD, [](mpeg_v_settings& s) { std::memset(&s.motion_data[3], 0xFF, 5 * sizeof(mpeg_v_motion_data)); }},
      // Entry 0 has no backward rules.
      {DVD, [](mpeg_v_settings& s) { s.motion_data[0].back_hor_f_code = 0, s.motion_data[0].sxb = 0; }},
      // The sequence display fields are checked only with the extension.
      {DVD, [](mpeg_v_settings& s) { s.video_format = 9, s.color_primaries = 3; }},
      // Matrices that the encoder does not load are not checked.
      {DVD, [](mpeg_v_settings& s) { s.intra_q[0] = 0, s.inter_q[63] = 0; }},
      // The smallest entries that fit the quantiser tables.
      {DVD, [](mpeg_v_settings& s) { s.user_iquant = 1, s.intra_q[63] = 12, s.intra_q[0] = 3; }},
      {DVD, [](mpeg_v_settings& s) { s.user_niquant = 1, std::memset(s.inter_q, 12, 64); }},
      // Upper ends of ranges.
      {DVD, [](mpeg_v_settings& s) { s.i_frame_distance = 128; }},
      {DVD, [](mpeg_v_settings& s) { s.pulldown_flag = 0, s.intra_dc_precision = 2; }},
      {MP1, [](mpeg_v_settings& s) { s.bit_rate = 15000000, s.vbv_buffer_size = 1023; }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    mpeg_v_settings s = preset_record(cases[i].preset, 1);
    cases[i].change(s);
    // Continue lets a later violation show up too, while general-only keeps out the compliance
    // layer, which may object to values that the general rules accept.
    EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE | MPEG_V_CHECK_GENERAL_ONLY), 0) << "case " << i;
    // gtest evaluates the streamed part only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(captured_messages().empty()) << "case " << i << ": " << captured_messages().front();
  }
}

TEST(Checker, NanBitRatesAreRefused) {
  mpeg_v_settings s = preset_record(MP1, 1);
  // Every ordered comparison with NaN is false, so a test of the form "below the minimum or above
  // the maximum" would let it through. The rule has to refuse whatever is not shown to be in
  // range.
  s.bit_rate = std::nan("");
  EXPECT_EQ(check_captured(&s, 0), 0x20009);
  s = preset_record(DVD, 1);
  s.max_bit_rate = std::nan("");
  EXPECT_EQ(check_captured(&s, 0), 0x2000A);
}

TEST(CheckerEntries, NullRecord) {
  captured_messages().clear();
  // A missing record has the result 2, apart from the 0x200xx codes of the rules, and is still
  // reported through the printer.
  EXPECT_EQ(mpegOutVideoChkSettings(capture_lookup, nullptr, 0, 0), 2);
  ASSERT_EQ(captured_messages().size(), 1u);
  EXPECT_EQ(captured_messages()[0], "V165:Invalid mpeg_v_settings parameter");
  captured_messages().clear();
  EXPECT_EQ(mpegOutVideoCheckFirst(capture_lookup, nullptr), 2);
  EXPECT_EQ(captured_messages().size(), 1u);
  EXPECT_EQ(mpegOutVideoCheckSettings(nullptr), 2);
  // With neither lookup nor record there is nothing to print with, and the result stays the same.
  EXPECT_EQ(mpegOutVideoChkSettings(nullptr, nullptr, 0, 0), 2);
}

TEST(CheckerEntries, SilentWithoutAnErrorPrinter) {
  mpeg_v_settings s = preset_record(DVD, 1);
  s.level = 5;
  captured_messages().clear();
  EXPECT_EQ(mpegOutVideoChkSettings(nullptr, &s, MPEG_V_CHECK_CONTINUE, 0), 0x20020);
  // A lookup that finds no printer is a different path from having no lookup; both must stay
  // silent and still return the code of V071.
  EXPECT_EQ(mpegOutVideoChkSettings(empty_lookup, &s, MPEG_V_CHECK_CONTINUE, 0), 0x20020);
  EXPECT_EQ(mpegOutVideoCheckFirst(nullptr, &s), 0x20020);
  EXPECT_EQ(mpegOutVideoCheckSettings(&s), 0x20020);
  // None of the calls above was given the capturing printer, so a message here would mean that the
  // checker had kept one from an earlier call.
  EXPECT_TRUE(captured_messages().empty());
}

TEST(CheckerEntries, CheckFirstThenNext) {
  // CheckFirst runs the whole check with options 0; CheckNext has nothing further.
  mpeg_v_settings s = preset_record(DVD, 1);
  s.aspect_ratio = 9;
  // A second violation, behind the aspect ratio in rule order. CheckFirst stops before it and
  // CheckNext does not bring it up, so a caller learns of it only after correcting the first or by
  // using the continue option.
  s.vbv_buffer_size = 200;
  captured_messages().clear();
  EXPECT_EQ(mpegOutVideoCheckFirst(capture_lookup, &s), 0x20007);
  EXPECT_EQ(captured_messages().size(), 1u);
  EXPECT_EQ(mpegOutVideoCheckNext(), 0);
  EXPECT_EQ(mpegOutVideoCheckNext(), 0);

  s = preset_record(DVD, 1);
  EXPECT_EQ(mpegOutVideoCheckFirst(capture_lookup, &s), 0);
  EXPECT_EQ(mpegOutVideoCheckNext(), 0);
}

TEST(CheckerEntries, LastErrorStringIsEmpty) {
  const char* text = mpegOutVideoGetLastErrString();
  // Callers can print the result without testing for null.
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
}

}  // namespace

namespace {

// Random damage to valid records: whatever the values, the checker stays inside the record,
// stops at the first violation without MPEG_V_CHECK_CONTINUE, and finds the same first
// violation with it. Derived parameters and performance levels take the same records.
TEST(Checker, RandomRecordsGiveTheSameFirstViolationWithEveryOption) {
  const int32_t bases[] = {DVD, MP1, VCD, D10, ATSC, MPEG_V_PRESET_XDCAM_540_VBR_8_75};
  // The fixed seed makes each run damage the records in the same way, so the index printed with a
  // failure is enough to find the record again. An extra call of next anywhere in the loop changes
  // all later records.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (int i = 0; i < 3000; ++i) {
    mpeg_v_settings s = preset_record(bases[i % std::size(bases)], i & 1);
    auto* bytes = reinterpret_cast<uint8_t*>(&s);
    const int changes = 1 + next() % 3;
    for (int c = 0; c < changes; ++c) {
      // One draw supplies the whole change: bits 0 and 1 choose its kind, the bits from 8 up its
      // place, and the bits from 24 up its value.
      const uint32_t r = next();
      // The largest offset is sizeof(s) - 4, so the four bytes written by the 0xFF case end
      // exactly at the end of the record.
      const size_t at = (r >> 8) % (sizeof(s) - 3);
      switch (r & 3) {
        case 0: bytes[at] = static_cast<uint8_t>(r >> 24); break;           // any byte
        // Clearing the two low bits of the offset moves it to the first byte of a 4-byte word. On
        // a little-endian machine that is the low byte of an int32_t field, so the change is at
        // most 128.
        case 1: bytes[at & ~size_t{3}] ^= 1u << ((r >> 24) & 7); break;     // one bit
        case 2: std::memset(bytes + at, 0xFF, 4); break;                    // -1 words
        // Writes 0 to 11 into the first byte of a word and keeps the other three, which often
        // gives a plausible value that gets past the simple range rules to the later ones.
        default: bytes[at & ~size_t{3}] = static_cast<uint8_t>((r >> 24) % 12); break;  // small value
      }
    }
    const int32_t first = check_captured(&s, 0);
    // Must be read before the next check_captured, which empties the list.
    const size_t printed = captured_messages().size();
    EXPECT_LE(printed, 1u);
    // A nonzero result, be it a warning or an error, comes with a message, and a zero result comes
    // with none.
    EXPECT_EQ(first == 0, printed == 0) << i;
    EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), first) << i;
    // Without the compliance layer a format warning is no finding (and the constrained-parameters
    // errors of the MPEG-1 DVD formats come from that layer); a general error stays the same.
    const int32_t general = check_captured(&s, MPEG_V_CHECK_GENERAL_ONLY | MPEG_V_CHECK_CONTINUE);
    // Zero is allowed even when first is not, since the finding may belong to the compliance
    // layer. A general error must be the first finding, which holds only while the general rules
    // run ahead of that layer.
    if (general != 0) {
      EXPECT_EQ(general, first) << i;
    }
    // Results under the error base are format warnings, or 0 for a clean record. In both cases the
    // general rules must have found nothing.
    if (first < MPEG_V_CHECK_ERROR_BASE) {
      EXPECT_EQ(general, 0) << i;
    }
    // The result is not compared; the call only has to survive damaged records, with its two other
    // arguments drawn from 0 to 2 and 0 to 39.
    mpegOutVideoPerformance(&s, static_cast<int32_t>(next() % 3), static_cast<int32_t>(next() % 40));
  }
}

}  // namespace

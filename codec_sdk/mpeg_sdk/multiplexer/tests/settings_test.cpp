// Presets, Defaults and the settings checker.
#include <gtest/gtest.h>

#include <cstring>

#include "checker.h"
#include "mux_test_support.h"

using namespace mux_test;

namespace {

// Checks the multiplexer's presets and its settings checker, mostly from two tables. kPresets
// lists the fields each preset code must fill in, and kRules takes a preset, spoils it with a
// small edit and names the code and message the checker must give. The rule cases depend on the
// preset test: since each preset passes its own check, a refusal can only come from the edit.
// Messages are collected in svc() through lookup, so the list is cleared before a call whose
// messages are counted.
struct preset_case {
  int32_t code;
  int32_t type;
  const char* name;
  int32_t sector_size, video_buffer, mux_rate, mux_rate_bps, pulldown, feature_flags, end_code, private2;
};

// Several codes may lead to one type: 5, 0x10000, 0x10002 and 29 all fill in type 5. Where a row
// has both rates, mux_rate is the bit rate in units of 400 bits per second, rounded down: 19392658
// / 400 = 48481.6, stored as 48481.
const preset_case kPresets[] = {
    {0, 0, "MPEG-1 System, MPEG Muxer", 2048, 0, 0, 0, 0, 0, 1, 0},
    {0x1000, 1, "VCD, MPEG Muxer", 2324, 46, 3528, 0, 0, 0, 1, 0},
    {2, 2, "MPEG-2 Program, MPEG Muxer", 2048, 0, 0, 0, 3, 0, 1, 0},
    {0x1001, 3, "SVCD, MPEG Muxer", 2324, 230, 6972, 0, 3, 0, 1, 0},
    {0x1010, 4, "DVD, MPEG Muxer", 2048, 232, 25200, 0, 3, 0, 0, 1},
    {0x1011, 13, "DVD, MPEG Muxer", 2048, 46, 25200, 0, 3, 0, 0, 1},
    {0x1012, 14, "DVD, MPEG Muxer", 2048, 232, 25200, 0, 3, 0, 0, 1},
    {0x1013, 15, "DVD, MPEG Muxer", 2048, 46, 25200, 0, 3, 0, 0, 1},
    {5, 5, "MPEG-2 Transport, MPEG Muxer", 188, 0, 0, 0, 3, 0, 1, 0},
    {0x10000, 5, "MPEG-2 Transport, MPEG Muxer", 188, 0, 0, 0, 3, 0, 1, 0},
    {0x10002, 5, "MPEG-2 Transport, MPEG Muxer", 188, 0, 0, 0, 3, 0, 1, 0},
    {29, 5, "MPEG-2 Transport, MPEG Muxer", 188, 0, 0, 0, 3, 0, 1, 0},
    {0x1020, 8, "DVB, MPEG Muxer", 188, 0, 0, 0, 3, 4, 1, 0},
    {0x1021, 9, "MMV, MPEG Muxer", 188, 0, 0, 0, 3, 0, 1, 0},
    {0x1022, 10, "DVHS, MPEG Muxer", 188, 0, 0, 0, 3, 0, 1, 0},
    {0x1030, 18, "HDV HD1, MPEG Muxer", 188, 0, 49250, 19700000, 3, 0, 1, 0},
    {0x1031, 19, "HDV HD2, MPEG Muxer", 188, 0, 0, 0, 3, 0, 1, 0},
    {0x1023, 11, "ATSC, MPEG Muxer", 188, 0, 48481, 19392658, 3, 0, 1, 0},
    {0x1024, 12, "ATSCHI, MPEG Muxer", 188, 0, 96963, 38785316, 3, 0, 1, 0},
    {0x1025, 24, "CableLabs, MPEG Muxer", 188, 0, 0, 0, 3, 16, 1, 0},
    {0x2800, 38, "AVCHD, MPEG Muxer", 188, 0, 0, 0, 3, 1, 1, 0},
};

TEST(MuxPresets, EveryPresetFillsItsRowAndPassesItsOwnCheck) {
  for (const preset_case& c : kPresets) {
    // The trace prints the code in decimal, so a failure in the 0x1000 row is shown as 4096.
    SCOPED_TRACE(c.code);
    mpeg_m_settings s;
    // The pattern makes a field that Defaults forgets to write read 0x55555555. With a zeroed
    // record such a field would pass wherever 0 is expected.
    std::memset(&s, 0x55, sizeof(s));
    const char* name = mpegOutMuxDefaults(&s, c.code);
    // A null name ends the whole test here, so the rows after it are not tried.
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(s.programStreamType, c.type);
    EXPECT_EQ(s.sectorSize, c.sector_size);
    EXPECT_EQ(s.videoBufferSize, c.video_buffer);
    EXPECT_EQ(s.userMuxRate, c.mux_rate);
    EXPECT_EQ(s.userMuxRateBPS, c.mux_rate_bps);
    EXPECT_EQ(s.muxPulldownFlag, c.pulldown);
    EXPECT_EQ(s.MuxFeatureFlags, c.feature_flags);
    EXPECT_EQ(s.writeProgramEndCode, c.end_code);
    EXPECT_EQ(s.usePrivateStream2, c.private2);
    EXPECT_EQ(s.packetsPerPack, 1);
    EXPECT_EQ(s.reserved, 0);
    EXPECT_EQ(mpegOutMuxCheckSettings(&s), 0);
    // The same check through the entry point that takes a lookup and flags; a null lookup must be
    // accepted when no messages are wanted.
    EXPECT_EQ(mpegOutMuxChkSettings(nullptr, &s, 0, nullptr), 0);
  }
}

// Covers settings that have no column in preset_case, and only for presets where they matter to
// later checks or differ from one another.
TEST(MuxPresets, RowDetails) {
  const mpeg_m_settings vcd = preset(0x1000);
  EXPECT_EQ(vcd.sectorDelay, 400);
  EXPECT_EQ(vcd.videoDelay, 344);
  EXPECT_EQ(vcd.audio1Delay, 344);
  EXPECT_EQ(vcd.padVCDAudio, 1);
  EXPECT_EQ(vcd.vbrMultiplex, 0);
  const mpeg_m_settings svcd = preset(0x1001);
  EXPECT_EQ(svcd.muxSVCDScanOffsets, 1);
  EXPECT_EQ(svcd.alignSequenceHeaders, 1);
  const mpeg_m_settings dvd = preset(0x1010);
  EXPECT_EQ(dvd.frameTimestamps, 2);
  EXPECT_EQ(dvd.resetClocks, 0);
  const mpeg_m_settings hd2 = preset(0x1031);
  // The three delays belong together in this preset: the "HD2 delays" case lowers audioDelay alone
  // to 399 and is refused with 0x8000A.
  EXPECT_EQ(hd2.videoDelay, 400);
  EXPECT_EQ(hd2.audioDelay, 400);
  EXPECT_EQ(hd2.audio1Delay, 400);
  const mpeg_m_settings ts = preset(5);
  EXPECT_EQ(ts.resetClocks, 1);
  EXPECT_EQ(ts.setBrokenLink, 1);
  EXPECT_EQ(ts.vbrMultiplex, 0);
}

// A refused code does not leave the record alone. It comes back with type 7 and a sector size of
// 0, so the 0x55 pattern must be gone from both; AcceptedEdges shows that the checker lets a type
// 7 record pass.
TEST(MuxPresets, UnknownTypesAndNullRecord) {
  for (int32_t code : {6, 7, 16, 17, 20, 23, 25, 27, 39, 0x1002, -1}) {
    mpeg_m_settings s;
    std::memset(&s, 0x55, sizeof(s));
    EXPECT_EQ(mpegOutMuxDefaults(&s, code), nullptr) << code;
    EXPECT_EQ(s.programStreamType, 7) << code;
    EXPECT_EQ(s.sectorSize, 0) << code;
  }
  // Code 0 is a valid preset, so the null result here comes from the null record alone.
  EXPECT_EQ(mpegOutMuxDefaults(nullptr, 0), nullptr);
}

// ---- checker ------------------------------------------------------------------------------

struct rule_case {
  const char* what;
  int32_t preset;
  // A plain function pointer, so the lambdas in kRules cannot capture anything.
  void (*edit)(mpeg_m_settings&);
  // Codes from 0x80000 up belong to the general rules and lower ones to the rules of a format. The
  // test uses this split to tell what flag 1 should skip.
  int32_t code;
  const char* message;  // start of the first message
};

// A case is checked with flags 0, which stops at the first broken rule, so the expected code must
// be that of the earliest rule the edit breaks. An edit for a format rule must also stay within
// the general rules. The rate cases set both rates to agree, rounding up this time: 28000001 / 400
// is just over 70000, hence 70001. For ATSC the preset's own 19392658 passes and 19392659, one bit
// per second more, is refused. The INT32_MIN cases hold the range tests to the lowest possible
// input.
const rule_case kRules[] = {
    {"type range", 2, [](mpeg_m_settings& s) { s.programStreamType = 39; }, 0x80000, "M057:"},
    {"pulldown range", 2, [](mpeg_m_settings& s) { s.muxPulldownFlag = 8; }, 0x80001, "M058:"},
    {"pulldown MPEG-1", 0, [](mpeg_m_settings& s) { s.muxPulldownFlag = 3; }, 0x80002, "M059:"},
    {"VCD pad range", 0x1000, [](mpeg_m_settings& s) { s.padVCDAudio = 2; }, 0x80004, "M061:"},
    {"VCD pad non-VCD", 2, [](mpeg_m_settings& s) { s.padVCDAudio = 1; }, 0x80005, "M062:"},
    {"align range", 2, [](mpeg_m_settings& s) { s.alignSequenceHeaders = 2; }, 0x80006, "M063:"},
    {"mux rate", 2, [](mpeg_m_settings& s) { s.userMuxRate = -1; }, 0x80007, "M064:Invalid mux rate (-1)"},
    {"mux rate bps", 2, [](mpeg_m_settings& s) { s.userMuxRateBPS = -5; }, 0x80007, "M064:Invalid mux rate (-5)"},
    {"TS pack", 5, [](mpeg_m_settings& s) { s.sectorSize = 2048; }, 0x80008, "M093:"},
    {"PS2 pack", 2, [](mpeg_m_settings& s) { s.sectorSize = 302; }, 0x80008, "M066:"},
    {"PS1 pack", 0, [](mpeg_m_settings& s) { s.sectorSize = 4097; }, 0x80008, "M065:"},
    {"PS pack at the bottom", 2, [](mpeg_m_settings& s) { s.sectorSize = INT32_MIN; }, 0x80008, "M066:"},
    {"PS1 pack at the bottom", 0, [](mpeg_m_settings& s) { s.sectorSize = INT32_MIN; }, 0x80008, "M065:"},
    {"TS packets", 5, [](mpeg_m_settings& s) { s.packetsPerPack = 2; }, 0x80009, "M094:"},
    {"PS packets limit", 2, [](mpeg_m_settings& s) { s.packetsPerPack = 348; }, 0x80009,
     "M067:Invalid mux packets per pack setting (348), range is 1 .. 347"},
    {"PS1 packets limit", 0, [](mpeg_m_settings& s) { s.packetsPerPack = 369; }, 0x80009,
     "M067:Invalid mux packets per pack setting (369), range is 1 .. 368"},
    {"delays", 2, [](mpeg_m_settings& s) { s.videoDelay = s.audioDelay = s.audio1Delay = 1001; }, 0x8000A, "M068:Invalid"},
    {"HD2 delays", 0x1031, [](mpeg_m_settings& s) { s.audioDelay = 399; }, 0x8000A, "M068:Mux audio/video"},
    {"audio buffer", 2, [](mpeg_m_settings& s) { s.audioBufferSize = 8192; }, 0x8000B, "M069:"},
    {"audio buffer negative", 2, [](mpeg_m_settings& s) { s.audioBufferSize = -1; }, 0x8000B, "M069:"},
    {"audio1 buffer", 2, [](mpeg_m_settings& s) { s.audio1BufferSize = -4; }, 0x8000C, "M070:"},
    {"video buffer", 2, [](mpeg_m_settings& s) { s.videoBufferSize = -2; }, 0x8000D, "M071:"},
    {"vbr range", 2, [](mpeg_m_settings& s) { s.vbrMultiplex = 2; }, 0x8000E, "M072:"},
    {"vbr transport", 5, [](mpeg_m_settings& s) { s.vbrMultiplex = 1; }, 0x8001C, "M102:"},
    {"end code", 2, [](mpeg_m_settings& s) { s.writeProgramEndCode = 3; }, 0x8000F, "M073:"},
    {"scan offsets", 2, [](mpeg_m_settings& s) { s.muxSVCDScanOffsets = 2; }, 0x80010, "M074:"},
    {"scan offsets align", 2, [](mpeg_m_settings& s) { s.muxSVCDScanOffsets = 1; }, 0x80011, "M075:"},
    {"private 2 range", 2, [](mpeg_m_settings& s) { s.usePrivateStream2 = 2; }, 0x80012, "M076:"},
    {"private 2 type", 2, [](mpeg_m_settings& s) { s.usePrivateStream2 = 1; }, 0x80013, "M077:"},
    {"time stamps", 2, [](mpeg_m_settings& s) { s.frameTimestamps = 3; }, 0x80014, "M078:"},
    {"file size", 2, [](mpeg_m_settings& s) { s.maxFileSize = 4097; }, 0x80015, "M079:"},
    {"file size negative", 2, [](mpeg_m_settings& s) { s.maxFileSize = -1; }, 0x80015, "M079:"},
    {"reset clocks", 2, [](mpeg_m_settings& s) { s.resetClocks = 2; }, 0x80017, "M081:"},
    {"end codes", 2, [](mpeg_m_settings& s) { s.writeEndCodes = -1; }, 0x80018, "M082:"},
    {"broken link", 2, [](mpeg_m_settings& s) { s.setBrokenLink = 5; }, 0x80019, "M083:"},
    {"VCD pack", 0x1000, [](mpeg_m_settings& s) { s.sectorSize = 2048; }, 0x400, "M035:"},
    {"VCD packets", 0x1000, [](mpeg_m_settings& s) { s.packetsPerPack = 2; }, 0x401, "M036:"},
    {"VCD audio buffer", 0x1000, [](mpeg_m_settings& s) { s.audioBufferSize = 8; }, 0x402, "M037:"},
    {"VCD video buffer", 0x1000, [](mpeg_m_settings& s) { s.videoBufferSize = 40; }, 0x403, "M038:"},
    {"VCD rate", 0x1000, [](mpeg_m_settings& s) { s.userMuxRate = 0; }, 0x404, "M039:"},
    {"VCD stamps", 0x1000, [](mpeg_m_settings& s) { s.frameTimestamps = 1; }, 0x405, "M040:"},
    {"VCD vbr", 0x1000, [](mpeg_m_settings& s) { s.vbrMultiplex = 1; }, 0x406, "M041:"},
    {"SVCD pack", 0x1001, [](mpeg_m_settings& s) { s.sectorSize = 2048; }, 0x2000, "M042:"},
    {"SVCD packets", 0x1001, [](mpeg_m_settings& s) { s.packetsPerPack = 3; }, 0x2001, "M043:"},
    {"SVCD audio", 0x1001, [](mpeg_m_settings& s) { s.audioBufferSize = 5; }, 0x2002, "M044:"},
    {"SVCD audio1", 0x1001, [](mpeg_m_settings& s) { s.audio1BufferSize = 5; }, 0x2003, "M045:"},
    {"SVCD video", 0x1001, [](mpeg_m_settings& s) { s.videoBufferSize = 232; }, 0x2004, "M046:"},
    {"SVCD rate", 0x1001, [](mpeg_m_settings& s) { s.userMuxRate = 7000; s.userMuxRateBPS = 2800000; }, 0x2005, "M047:"},
    {"SVCD scan", 0x1001, [](mpeg_m_settings& s) { s.muxSVCDScanOffsets = 0; }, 0x2006, "M048:"},
    {"DVD pack", 0x1010, [](mpeg_m_settings& s) { s.sectorSize = 2324; }, 0x10000, "M049:"},
    {"DVD packets", 0x1010, [](mpeg_m_settings& s) { s.packetsPerPack = 2; }, 0x10001, "M050:"},
    {"DVD audio", 0x1010, [](mpeg_m_settings& s) { s.audioBufferSize = 5; }, 0x10002, "M051:"},
    {"DVD audio1", 0x1010, [](mpeg_m_settings& s) { s.audio1BufferSize = 5; }, 0x10003, "M052:"},
    {"DVD video", 0x1010, [](mpeg_m_settings& s) { s.videoBufferSize = 46; }, 0x10004, "M053:"},
    {"DVD MPEG-1 video", 0x1011, [](mpeg_m_settings& s) { s.videoBufferSize = 232; }, 0x10009, "M095:"},
    {"DVD rate", 0x1010, [](mpeg_m_settings& s) { s.userMuxRate = 100; }, 0x10005, "M054:"},
    {"DVD align", 0x1010, [](mpeg_m_settings& s) { s.alignSequenceHeaders = 0; }, 0x10006, "M055:"},
    {"DVD private 2", 0x1010, [](mpeg_m_settings& s) { s.usePrivateStream2 = 0; }, 0x10007, "M056:"},
    {"DVB rate", 0x1020, [](mpeg_m_settings& s) { s.userMuxRate = 70001; s.userMuxRateBPS = 28000001; }, 0x12201, "M096:"},
    {"DVHS rate", 0x1022, [](mpeg_m_settings& s) { s.userMuxRate = 96964; s.userMuxRateBPS = 38785201; }, 0x14201, "M097:"},
    {"ATSC rate", 0x1023, [](mpeg_m_settings& s) { s.userMuxRate = 48482; s.userMuxRateBPS = 19392659; }, 0x15201, "M100:"},
    {"ATSCHI rate", 0x1024, [](mpeg_m_settings& s) { s.userMuxRate = 96964; s.userMuxRateBPS = 38785317; }, 0x15202, "M101:"},
    {"HD1 rate", 0x1030, [](mpeg_m_settings& s) { s.userMuxRate = 49626; s.userMuxRateBPS = 19850001; }, 0x16201, "M098:"},
    {"HD2 rate", 0x1031, [](mpeg_m_settings& s) { s.userMuxRate = 82501; s.userMuxRateBPS = 33000001; }, 0x16202, "M099:"},
    {"CableLabs rate", 0x1025, [](mpeg_m_settings& s) { s.userMuxRate = 47501; s.userMuxRateBPS = 19000001; }, 0x17200, "M103:"},
};

// Runs each case twice, with flags 0 for the exact code and message and with flag 1 to see whether
// the rule counts as general.
TEST(MuxChecker, EachRuleGivesItsCodeAndMessage) {
  for (const rule_case& c : kRules) {
    SCOPED_TRACE(c.what);
    mpeg_m_settings s = preset(c.preset);
    c.edit(s);
    // Kept to show that the checker only reads the caller's record and does not correct a bad
    // value in place.
    const mpeg_m_settings before = s;
    svc().clear();
    EXPECT_EQ(mpegOutMuxChkSettings(lookup, &s, 0, nullptr), c.code);
    // Asserted rather than expected because the next line reads element 0. Exactly one message
    // also shows that the check stopped at the first broken rule.
    ASSERT_EQ(svc().errors.size(), 1u);
    // rfind with position 0 can match only at the very start, so this is a prefix test: 0 on a
    // match, npos otherwise.
    EXPECT_EQ(svc().errors[0].rfind(c.message, 0), 0u) << svc().errors[0];
    EXPECT_EQ(std::memcmp(&before, &s, sizeof(s)), 0);
    // Flag 1 skips the format rules, so a format-rule case passes then.
    svc().clear();
    const int32_t general = mpegOutMuxChkSettings(lookup, &s, 1, nullptr);
    // The "PS2 pack" case still returns 0x80008 under flag 1, while "VCD pack" drops from 0x400 to
    // 0, because 2048 is a valid size under the general rules.
    EXPECT_EQ(general, c.code >= 0x80000 ? c.code : 0);
  }
}

TEST(MuxChecker, FlagsTwoPrintsEveryBrokenRuleAndReturnsTheFirst) {
  mpeg_m_settings s = preset(2);
  // Breaks two general rules at once, the pulldown range (0x80001) and the audio buffer range
  // (0x8000B). With flag 2 both messages appear in rule order, but the return value remains the
  // first code.
  s.muxPulldownFlag = 9;
  s.audioBufferSize = 9000;
  svc().clear();
  EXPECT_EQ(mpegOutMuxChkSettings(lookup, &s, 2, nullptr), 0x80001);
  ASSERT_EQ(svc().errors.size(), 2u);
  EXPECT_EQ(svc().errors[0].substr(0, 5), "M058:");
  EXPECT_EQ(svc().errors[1].substr(0, 5), "M069:");
  // Without flag 2 the check stops at the first.
  svc().clear();
  EXPECT_EQ(mpegOutMuxChkSettings(lookup, &s, 0, nullptr), 0x80001);
  EXPECT_EQ(svc().errors.size(), 1u);
  // A general rule wins over a format rule, and with flag 2 both print.
  mpeg_m_settings v = preset(0x1000);
  // 5000 is outside the general pack range, which gives 0x80008, and it is not the VCD size
  // either, which alone would give 0x400.
  v.sectorSize = 5000;
  svc().clear();
  EXPECT_EQ(mpegOutMuxChkSettings(lookup, &v, 2, nullptr), 0x80008);
  EXPECT_EQ(svc().errors.size(), 2u);
}

// The passing side of limits that kRules tests from the failing side, so that a rule made too
// strict is noticed as well.
TEST(MuxChecker, AcceptedEdges) {
  mpeg_m_settings s = preset(2);
  s.packetsPerPack = 300;
  EXPECT_EQ(mpegOutMuxCheckSettings(&s), 0);
  // The last accepted value for this preset; kRules has 348 refused.
  s.packetsPerPack = 347;
  EXPECT_EQ(mpegOutMuxCheckSettings(&s), 0);
  mpeg_m_settings vcd = preset(0x1000);
  // A zero userMuxRate alone is refused with 0x404 in kRules. It passes here because the bit rate
  // field carries the same rate: 3528 * 400 = 1411200.
  vcd.userMuxRate = 0;
  vcd.userMuxRateBPS = 1411200;
  EXPECT_EQ(mpegOutMuxChkSettings(nullptr, &vcd, 0, nullptr), 0);
  mpeg_m_settings dvhs = preset(0x1022);
  // Only the coarse rate is set, with the bit rate left at 0. 60000 * 400 is 24000000 bits per
  // second, below the 38785201 that kRules has refused for this preset.
  dvhs.userMuxRate = 60000;
  EXPECT_EQ(mpegOutMuxChkSettings(nullptr, &dvhs, 0, nullptr), 0);
  mpeg_m_settings vcd_big = preset(0x1000);
  // The same edit as the "VCD pack" case, accepted now because flag 1 leaves out the format rules.
  vcd_big.sectorSize = 2048;
  EXPECT_EQ(mpegOutMuxChkSettings(nullptr, &vcd_big, 1, nullptr), 0);
  mpeg_m_settings unfilled{};
  // Type 7 is what Defaults leaves behind for an unknown code. The checker returns 0 for it
  // without looking further: a pulldown of 99 would break the range rule in another type, and flag
  // 2 would have printed it.
  unfilled.programStreamType = 7;
  unfilled.muxPulldownFlag = 99;
  svc().clear();
  EXPECT_EQ(mpegOutMuxChkSettings(lookup, &unfilled, 2, nullptr), 0);
  EXPECT_TRUE(svc().errors.empty());
}

TEST(MuxChecker, NullRecordAndEntryPoints) {
  svc().clear();
  // A null record gives 16, which is none of the codes in kRules, so callers can tell a bad call
  // from a bad setting.
  EXPECT_EQ(mpegOutMuxChkSettings(lookup, nullptr, 0, nullptr), 16);
  EXPECT_EQ(mpegOutMuxCheckFirst(lookup, nullptr), 16);
  // One message from each of the two calls above, since both were given lookup.
  ASSERT_EQ(svc().errors.size(), 2u);
  EXPECT_EQ(svc().errors[0], "M084:Invalid mpeg_m_settings parameter");
  EXPECT_EQ(mpegOutMuxCheckSettings(nullptr), 16);
  // CheckNext reports nothing more and the error string stays empty, even straight after failed
  // checks.
  EXPECT_EQ(mpegOutMuxCheckNext(), 0);
  EXPECT_STREQ(mpegOutMuxGetLastErrString(), "");
  // CheckFirst runs the general rules also for the MXF types.
  mpeg_m_settings mxf = preset(5);
  mxf.programStreamType = 28;
  // The sector size is still 188 from preset 5, so relabelling the type alone breaks no general
  // rule. This is the baseline for the refusal that follows.
  EXPECT_EQ(mpegOutMuxCheckFirst(nullptr, &mxf), 0);
  mxf.sectorSize = 2048;  // type 28 counts as a transport stream in the general rules
  EXPECT_EQ(mpegOutMuxCheckFirst(nullptr, &mxf), 0x80008);
}

}  // namespace

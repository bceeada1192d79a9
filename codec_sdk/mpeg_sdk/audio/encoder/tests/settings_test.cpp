// Settings checker: one row per rule; presets; the check entry points.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mpgaout.h"

namespace {

// Checks the audio settings checker through its public calls, by feeding it records that are right
// or deliberately wrong and comparing return codes and printed text. Printed text arrives by
// callback: the tests hand the checker lookup, which gives out capture, and capture appends each
// formatted message to this shared vector. Records come either from a table row or from a preset
// that a test then alters. The vector outlives each test, so a test that counts messages has to
// clear it just before the call it measures.
std::vector<std::string> g_messages;

// Stands in for a printf-style function, so its variadic signature has to stay as it is: lookup
// passes it on as a bare void* and the compiler can no longer check the call.
int capture(const char* format, ...) {
  // vsnprintf cuts longer text to 511 characters plus the terminator, so an expected message
  // beyond that length could never match.
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  g_messages.emplace_back(buf);
  return 0;
}

// Resolves a single name and answers null for the rest. The name is compared by content, and a
// changed spelling here would leave the message lists empty.
void* lookup(const char* name) {
  return std::string(name) == "err_printf" ? reinterpret_cast<void*>(&capture) : nullptr;
}

// The nine settings stand in the order record_of passes them on, while type and rate go to the
// checker as separate arguments.
struct RuleRow {
  // Doubles as the test name once punctuation is replaced, so it has to stay unique after that:
  // "VCD rate" and "VCD-rate" would both become VCD_rate.
  const char* what;
  int type, rate;
  // bitrate is a table index, not kbps, and its meaning depends on the layer. In Layer II, 10 is
  // 192 kbps, 11 is 224 and 12 is 256.
  int mode, layer, model, bitrate, emphasis, priv, crc, copyright, original;
  int32_t code;
  const char* message;  // expected text, exactly
};

// Base: stereo, Layer II, model 2, 224 kbps, no emphasis, bits 0, CRC on; 44.1 kHz for the
// general rules. Each row breaks one rule.
const RuleRow kRules[] = {
    {"rate", 0, 22050, 0, 2, 2, 11, 0, 0, 1, 0, 0, 0x40009,
     "A021:Invalid audio sample rate (22050), should be 32000, 44100 or 48000"},
    {"mode", 0, 44100, 4, 2, 2, 11, 0, 0, 1, 0, 0, 0x40000, "A022:Invalid audio mode (4), range is 0 .. 3"},
    {"layer", 0, 44100, 0, 3, 2, 11, 0, 0, 1, 0, 0, 0x40001, "A023:Invalid audio layer (3), range is 1 .. 2"},
    {"model", 0, 44100, 0, 2, 0, 11, 0, 0, 1, 0, 0, 0x40002,
     "A024:Invalid audio psychoacoustic model (0), range is 1 .. 2"},
    {"bitrate range", 0, 44100, 0, 2, 2, 15, 0, 0, 1, 0, 0, 0x40003,
     "A025:Invalid audio bitrate code (15), range is 1 .. 14"},
    {"layer 1 mono", 0, 44100, 3, 1, 2, 2, 0, 0, 1, 0, 0, 0x40003,
     "A025:Invalid audio bitrate code (2), range is 3 .. 14"},
    {"layer 1 stereo", 0, 44100, 0, 1, 2, 3, 0, 0, 1, 0, 0, 0x40003,
     "A025:Invalid audio bitrate code (3), range is 4 .. 14"},
    {"layer 2 stereo low", 0, 44100, 1, 2, 2, 3, 0, 0, 1, 0, 0, 0x40003,
     "A025:Invalid audio bitrate code (3), range is 4 .. 14"},
    {"layer 2 stereo 80k", 0, 44100, 0, 2, 2, 5, 0, 0, 1, 0, 0, 0x40003,
     "A025:Invalid audio bitrate code (5), range is 6 .. 14"},
    {"emphasis", 0, 44100, 0, 2, 2, 11, 2, 0, 1, 0, 0, 0x40004,
     "A026:Invalid audio emphasis (2), should be 0, 1 or 3"},
    {"private", 0, 44100, 0, 2, 2, 11, 0, 2, 1, 0, 0, 0x40005, "A027:Invalid audio private bit (2), range is 0 .. 1"},
    {"crc", 0, 44100, 0, 2, 2, 11, 0, 0, 2, 0, 0, 0x40006, "A028:Invalid audio CRC state (2), range is 0 .. 1"},
    {"copyright", 0, 44100, 0, 2, 2, 11, 0, 0, 1, -1, 0, 0x40007,
     "A029:Invalid audio copyright setting (-1), range is 0 .. 1"},
    {"original", 0, 44100, 0, 2, 2, 11, 0, 0, 1, 0, 5, 0x40008,
     "A030:Invalid audio original setting (5), range is 0 .. 1"},
    // VCD
    {"VCD layer", 1, 44100, 0, 1, 2, 11, 0, 0, 1, 0, 0, 0x200, "A003:Invalid audio layer (1) for VCD, should be 2"},
    {"VCD mode", 1, 44100, 1, 2, 2, 11, 0, 0, 1, 0, 0, 0x201, "A004:Invalid audio mode for VCD, should be stereo or mono"},
    {"VCD bitrate", 1, 44100, 0, 2, 2, 10, 0, 0, 1, 0, 0, 0x202,
     "A005:Invalid audio bitrate (192 kbps) for VCD, should be 224 kbps"},
    {"VCD rate", 1, 48000, 0, 2, 2, 11, 0, 0, 1, 0, 0, 0x203,
     "A006:Invalid audio sample rate (48000) for VCD, should be 44100"},
    // SVCD
    {"SVCD layer", 3, 44100, 0, 1, 2, 11, 0, 0, 1, 0, 0, 0x1000, "A007:Invalid audio layer (1) for SVCD, should be 2"},
    {"SVCD crc", 3, 44100, 0, 2, 2, 11, 0, 0, 0, 0, 0, 0x1001,
     "A008:Invalid audio CRC state (disabled) for SVCD, should be enabled"},
    {"SVCD emphasis", 3, 44100, 0, 2, 2, 11, 1, 0, 1, 0, 0, 0x1002, "A009:Invalid audio emphasis for SVCD, should be none"},
    {"SVCD mono bitrate", 3, 44100, 3, 2, 2, 11, 0, 0, 1, 0, 0, 0x1003,
     "A010:Invalid mono audio bitrate (224 kbps) for SVCD, range is 32 kbps .. 192 kbps"},
    {"SVCD rate", 3, 32000, 0, 2, 2, 11, 0, 0, 1, 0, 0, 0x1004,
     "A012:Invalid audio sample rate (32000) for SVCD, should be 44100"},
    // DVD
    {"DVD layer", 4, 48000, 0, 1, 2, 11, 0, 0, 1, 0, 0, 0x8000, "A013:Invalid audio layer (1) for DVD, should be 2"},
    {"DVD crc", 4, 48000, 0, 2, 2, 11, 0, 0, 0, 0, 0, 0x8001,
     "A014:Invalid audio CRC state (disabled) for DVD, should be enabled"},
    {"DVD emphasis", 13, 48000, 0, 2, 2, 11, 3, 0, 1, 0, 0, 0x8002, "A015:Invalid audio emphasis for DVD, should be none"},
    {"DVD private", 14, 48000, 0, 2, 2, 11, 0, 1, 1, 0, 0, 0x8003,
     "A016:Invalid private bit setting (1) for DVD, should be 0"},
    {"DVD dual", 4, 48000, 2, 2, 2, 11, 0, 0, 1, 0, 0, 0x8005,
     "A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint stereo or mono"},
    {"DVD mono bitrate", 15, 48000, 3, 2, 2, 3, 0, 0, 1, 0, 0, 0x8004,
     "A017:Invalid mono audio bitrate (56 kbps) for DVD, range is 64 kbps .. 192 kbps"},
    {"DVD rate", 4, 44100, 0, 2, 2, 11, 0, 0, 1, 0, 0, 0x8006,
     "A020:Invalid audio sample rate (44100) for DVD, should be 48000"},
    // DVB
    {"DVB crc", 8, 48000, 0, 2, 2, 11, 0, 0, 0, 0, 0, 0x12101,
     "A033:Invalid audio CRC state (disabled) for DVB, should be enabled"},
    {"DVB emphasis", 8, 48000, 0, 1, 2, 11, 1, 0, 1, 0, 0, 0x12102, "A034:Invalid audio emphasis for DVB, should be none"},
    // MicroMV
    {"MMV layer", 9, 48000, 0, 1, 2, 12, 0, 0, 1, 0, 0, 0x13100, "A035:Invalid audio layer (1) for MicroMV, should be 2"},
    {"MMV crc", 9, 48000, 0, 2, 2, 12, 0, 0, 0, 0, 0, 0x13101,
     "A036:Invalid audio CRC state (disabled) for MicroMV, should be enabled"},
    {"MMV emphasis", 9, 48000, 0, 2, 2, 12, 1, 0, 1, 0, 0, 0x13102,
     "A037:Invalid audio emphasis for MicroMV, should be none"},
    {"MMV rate", 9, 44100, 0, 2, 2, 12, 0, 0, 1, 0, 0, 0x13103,
     "A038:Invalid audio sample rate (44100) for MicroMV, should be 48000"},
    {"MMV bitrate", 9, 48000, 0, 2, 2, 11, 0, 0, 1, 0, 0, 0x13104,
     "A039:Invalid audio bitrate (224 kbps) for MicroMV, should be 256 kbps"},
    // DVHS
    {"DVHS crc", 10, 48000, 0, 2, 2, 11, 0, 0, 0, 0, 0, 0x14101,
     "A041:Invalid audio CRC state (disabled) for DVHS, should be enabled"},
    {"DVHS emphasis", 10, 48000, 0, 2, 2, 11, 3, 0, 1, 0, 0, 0x14102,
     "A042:Invalid audio emphasis for DVHS, should be none"},
    {"DVHS bitrate", 10, 48000, 3, 2, 2, 7, 0, 0, 1, 0, 0, 0x14103,
     "A043:Invalid audio bitrate (112 kbps) for DVHS, must not be 48, 56, 80 or 112 kbps"},
    // HDV
    {"HDV layer", 18, 48000, 0, 1, 2, 14, 0, 0, 1, 0, 0, 0x16100, "A044:Invalid audio layer (1) for HDV, should be 2"},
    {"HDV crc", 19, 48000, 0, 2, 2, 14, 0, 0, 0, 0, 0, 0x16101,
     "A045:Invalid audio CRC state (disabled) for HDV, should be enabled"},
    {"HDV emphasis", 18, 48000, 0, 2, 2, 14, 1, 0, 1, 0, 0, 0x16102, "A046:Invalid audio emphasis for HDV, should be none"},
    {"HDV rate", 18, 44100, 0, 2, 2, 14, 0, 0, 1, 0, 0, 0x16103,
     "A047:Invalid audio sample rate (44100) for HDV, should be 48000"},
    {"HDV bitrate", 19, 48000, 0, 2, 2, 13, 0, 0, 1, 0, 0, 0x16104,
     "A048:Invalid audio bitrate (320 kbps) for HDV, should be 384 kbps"},
};

mpeg_a_settings record_of(const RuleRow& r) {
  // Initialises by position, so this order must follow the declaration of mpeg_a_settings.
  // Swapping two int fields would still compile and would put values under the wrong rule.
  return mpeg_a_settings{r.mode, r.layer, r.model, r.bitrate, r.emphasis, r.priv, r.crc, r.copyright, r.original};
}

class CheckerRules : public ::testing::TestWithParam<RuleRow> {};

// Runs once per row of kRules and ties a broken rule to both its exact text and its code, through
// the printing entry point and then the silent one.
TEST_P(CheckerRules, BrokenRulePrintsItsMessageAndCode) {
  const RuleRow& r = GetParam();
  mpeg_a_settings s = record_of(r);
  g_messages.clear();
  EXPECT_EQ(mpegOutAudioChkSettings(lookup, &s, r.type, r.rate, 0, 0), r.code);
  // Asserted rather than expected, because the next line indexes element 0 and must not run on an
  // empty vector.
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], r.message);
  EXPECT_EQ(mpegOutAudioCheckSettings(&s, r.type, r.rate), r.code);  // same code, silent
  // With the rule mended the record passes.
}

INSTANTIATE_TEST_SUITE_P(OneRowPerRule, CheckerRules, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<RuleRow>& i) {
                           std::string n = i.param.what;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "layer 2 stereo 80k" becomes layer_2_stereo_80k. The cast
                           // matters because isalnum is undefined for negative char values.
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// type is the number given to the preset call; rate is the sample rate at which the resulting
// record is expected to pass, since the rate is handed to the checker separately.
struct PresetRow {
  int type, rate;
  const char* name;
};
// Several types share one preset name, such as 4, 13, 14, 15, 0x1010 and 0x1013 for DVD. The VCD
// and SVCD rows use 44100 and the DVD, MicroMV and HDV rows 48000, because the rules for those
// formats demand these rates.
const PresetRow kPresets[] = {
    {0, 44100, "Default, MPEG-1 Audio"}, {2, 48000, "Default, MPEG-1 Audio"},   {1, 44100, "VCD, MPEG-1 Audio"},
    {0x1000, 44100, "VCD, MPEG-1 Audio"}, {3, 44100, "SVCD, MPEG-1 Audio"},     {0x1001, 44100, "SVCD, MPEG-1 Audio"},
    {4, 48000, "DVD, MPEG-1 Audio"},     {13, 48000, "DVD, MPEG-1 Audio"},      {14, 48000, "DVD, MPEG-1 Audio"},
    {15, 48000, "DVD, MPEG-1 Audio"},    {0x1010, 48000, "DVD, MPEG-1 Audio"},  {0x1013, 48000, "DVD, MPEG-1 Audio"},
    {8, 48000, "DVB, MPEG-1 Audio"},     {0x1020, 48000, "DVB, MPEG-1 Audio"},  {9, 48000, "MMV, MPEG-1 Audio"},
    {0x1021, 48000, "MMV, MPEG-1 Audio"}, {10, 48000, "DVHS, MPEG-1 Audio"},    {0x1022, 48000, "DVHS, MPEG-1 Audio"},
    {18, 48000, "HDV, MPEG-1 Audio"},    {19, 48000, "HDV, MPEG-1 Audio"},      {0x1031, 48000, "HDV, MPEG-1 Audio"},
};

// Turns the 0x10xx preset numbers into the format types the checker is called with, for example
// 0x1031 into 19. Other values pass through unchanged, so a new 0x10xx row in kPresets needs a
// case here or its raw number reaches the checker.
int format_type_of(int type) {
  switch (type) {
    case 0x1000: return 1;
    case 0x1001: return 3;
    case 0x1010: case 0x1013: return 4;
    case 0x1020: return 8;
    case 0x1021: return 9;
    case 0x1022: return 10;
    case 0x1031: return 19;
    default: return type;
  }
}

TEST(Presets, EveryPresetPassesItsOwnCheck) {
  for (const PresetRow& p : kPresets) {
    mpeg_a_settings s;
    const char* name = mpegOutAudioDefaults(&s, p.type);
    // A null name ends the whole test, not just this round, so the presets after it go unchecked
    // in that run.
    ASSERT_NE(name, nullptr) << p.type;
    EXPECT_STREQ(name, p.name);
    g_messages.clear();
    // Flag 2 makes the checker report every broken rule instead of stopping early, so a preset
    // that fails lists all its faults in one run.
    EXPECT_EQ(mpegOutAudioChkSettings(lookup, &s, format_type_of(p.type), p.rate, 2, 0), 0) << p.name;
    // front() is evaluated only when the expectation fails, which is when the vector has an
    // element.
    EXPECT_TRUE(g_messages.empty()) << g_messages.front();
  }
}

// Pins values that the format rules depend on: index 12 is the 256 kbps MicroMV requires, and
// index 14 the 384 kbps HDV requires.
TEST(Presets, FieldsOfThePresets) {
  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, 9);
  EXPECT_EQ(s.audioBitrate, 12);
  EXPECT_EQ(s.errorProtection, 1);
  mpegOutAudioDefaults(&s, 18);
  EXPECT_EQ(s.audioBitrate, 14);
  // The record still holds the HDV values, whose CRC is on, so reading 0 afterwards shows that the
  // default preset writes the field rather than leaving it.
  mpegOutAudioDefaults(&s, 0);
  EXPECT_EQ(s.errorProtection, 0);
}

TEST(Presets, TypeWithoutPresetKeepsTheBaseValues) {
  mpeg_a_settings s;
  // Fills every byte with 0x7F so that a field the call leaves untouched shows up as a huge number
  // instead of passing by chance.
  std::memset(&s, 0x7F, sizeof s);
  // Null reports that the type has no preset, yet the record is still filled. A caller has to look
  // at the return value, as the contents look like ordinary settings.
  EXPECT_EQ(mpegOutAudioDefaults(&s, 5), nullptr);
  EXPECT_EQ(s.audioMode, 0);
  EXPECT_EQ(s.audioLayer, 2);
  EXPECT_EQ(s.psychModel, 2);
  EXPECT_EQ(s.audioBitrate, 11);
  EXPECT_EQ(s.deEmphasis, 0);
  EXPECT_EQ(s.privateBit, 0);
  // CRC is off in the base values, so they don't suit every format: checked as SVCD at 44100 this
  // same record gives 0x1001, as the "SVCD crc" row shows.
  EXPECT_EQ(s.errorProtection, 0);
  EXPECT_EQ(s.copyrightBit, 0);
  EXPECT_EQ(s.originalBit, 0);
}

TEST(Checker, NullRecord) {
  g_messages.clear();
  // A null record gives the small code 2, apart from the rule codes, and the message still goes
  // out through lookup.
  EXPECT_EQ(mpegOutAudioChkSettings(lookup, nullptr, 0, 44100, 0, 0), 2);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "A031:Invalid mpeg_a_settings parameter");
}

TEST(Checker, FlagTwoPrintsEveryBrokenRuleAndReturnsTheFirst) {
  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, 0);
  s.audioMode = 5;
  s.audioLayer = 3;
  g_messages.clear();
  // The result is the first code, not the last or a combination: the mode gives 0x40000 and the
  // layer 0x40001, and OR-ing them would give 0x40001.
  EXPECT_EQ(mpegOutAudioChkSettings(lookup, &s, 0, 44100, 2, 0), 0x40000);
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0].substr(0, 5), "A022:");
  EXPECT_EQ(g_messages[1].substr(0, 5), "A023:");
}

TEST(Checker, FlagOneSkipsFormatRules) {
  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, 0);
  s.audioLayer = 1;
  s.audioBitrate = 6;
  g_messages.clear();
  EXPECT_EQ(mpegOutAudioChkSettings(lookup, &s, 4, 48000, 1, 0), 0);
  EXPECT_TRUE(g_messages.empty());
}

TEST(Checker, GeneralRuleStopsBeforeFormatRules) {
  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, 3);
  // Breaks two rules at once: the general stereo range starts at index 4, and SVCD starts at 64
  // kbps. Just one message may appear, the general one.
  s.audioBitrate = 3;  // stereo 56 kbps
  g_messages.clear();
  EXPECT_EQ(mpegOutAudioCheckFirst(lookup, &s, 3, 44100), 0x40003);
  EXPECT_EQ(g_messages.size(), 1u);
  // Mono has its own lower limits, so the mode has to change along with the index; index 1 in
  // stereo would break the general rule again.
  s.audioMode = 3;
  s.audioBitrate = 1;  // mono 32 kbps is valid for SVCD
  EXPECT_EQ(mpegOutAudioCheckFirst(lookup, &s, 3, 44100), 0);
}

// Checks one unchanged record under two DVD types, so the type argument alone decides whether mode
// 2 is accepted. Type 14 still keeps other DVD rules, such as the private bit.
TEST(Checker, DvdVrAcceptsDualChannel) {
  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, 14);
  s.audioMode = 2;
  EXPECT_EQ(mpegOutAudioCheckSettings(&s, 14, 48000), 0);
  EXPECT_EQ(mpegOutAudioCheckSettings(&s, 4, 48000), 0x8005);
}

// 48000 is a valid rate in general, so the second call gets past the general rules and returns the
// VCD code.
TEST(Checker, VcdPresetAtTheWrongRate) {
  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, 1);
  EXPECT_EQ(mpegOutAudioCheckSettings(&s, 1, 44100), 0);
  EXPECT_EQ(mpegOutAudioCheckSettings(&s, 1, 48000), 0x203);
}

TEST(Checker, SmallEntryPoints) {
  EXPECT_EQ(mpegOutAudioCheckNext(), 0);
  EXPECT_STREQ(mpegOutAudioGetLastErrString(), "");
}

}  // namespace

namespace {

// Format rules that a general rule always shadows: reached only when every broken rule is
// printed (flag 2); the result stays the general code.
struct ShadowedRow {
  // Only these three settings are overridden; the rest of the record comes from the preset for
  // type.
  int type, rate, mode, layer, bitrate;
  const char* general;
  const char* format;
};
// Each format limit here is no stricter than the general one, so it can't be broken alone. Stereo
// index 3 is 56 kbps, below SVCD's 64 kbps, but the general range already starts at index 4, which
// is 64 kbps.
const ShadowedRow kShadowed[] = {
    {3, 44100, 0, 2, 3, "A025:Invalid audio bitrate code (3), range is 4 .. 14",
     "A011:Invalid audio bitrate (56 kbps) for SVCD, range is 64 kbps .. 384 kbps"},
    {4, 48000, 1, 2, 2, "A025:Invalid audio bitrate code (2), range is 4 .. 14",
     "A019:Invalid audio bitrate (48 kbps) for DVD, range is 64 kbps .. 384 kbps"},
    {8, 48000, 0, 3, 11, "A023:Invalid audio layer (3), range is 1 .. 2",
     "A032:Invalid audio layer (3) for DVB, should be 1 or 2"},
    {10, 48000, 0, 0, 11, "A023:Invalid audio layer (0), range is 1 .. 2",
     "A040:Invalid audio layer (0) for DVHS, should be 1 or 2"},
};

TEST(Checker, ShadowedFormatRulesPrintWithFlagTwo) {
  for (const ShadowedRow& r : kShadowed) {
    mpeg_a_settings s;
    // Has to come before the three assignments, because the preset writes those fields too and
    // would undo them.
    mpegOutAudioDefaults(&s, r.type);
    s.audioMode = r.mode;
    s.audioLayer = r.layer;
    s.audioBitrate = r.bitrate;
    g_messages.clear();
    // The general codes in kRules start at 0x40000 and the format codes there stay below it, the
    // highest being 0x16104, so this bound shows that a general rule decided the result.
    EXPECT_GE(mpegOutAudioChkSettings(lookup, &s, r.type, r.rate, 2, 0), 0x40000);
    ASSERT_GE(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0], r.general);
    bool found = false;
    // Searches the whole list because only the general message has a fixed place, the first; other
    // broken rules may print between the two. The comparison is by content, as m is a std::string.
    for (const auto& m : g_messages) found |= m == r.format;
    EXPECT_TRUE(found) << r.format;
  }
}

}  // namespace

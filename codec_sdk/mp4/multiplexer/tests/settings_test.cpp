// Presets, the checker's rules and the engine settings derived from a record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mux_test_util.h"
#include "settings.h"

namespace {

using namespace mp4mux_test;

struct PresetRow {
  int32_t preset;
  uint32_t format, compatibility, interleave;
  const char* name;
};

TEST(Mp4MuxSettings, PresetTableRows) {
  // Values without a preset of their own (0x4001, 2, -7) must give the same record and name as
  // preset 0. 0x4001 sits right after the PSP value, so matching is exact there, while 0x5000 and
  // 0x5001 share one row's values.
  const PresetRow rows[] = {
      {1, 1, 0, 10, "3GP, MP4 Muxer"},          {0x4000, 0, 1, 1, "PSP, MP4 Muxer"},
      {0x5000, 0, 2, 10, "iPOD, MP4 Muxer"},    {0x5001, 0, 2, 10, "iPOD, MP4 Muxer"},
      {0, 0, 0, 10, "Default, MP4 Muxer"},      {0x4001, 0, 0, 10, "Default, MP4 Muxer"},
      {2, 0, 0, 10, "Default, MP4 Muxer"},      {-7, 0, 0, 10, "Default, MP4 Muxer"},
  };
  for (const PresetRow& r : rows) {
    SCOPED_TRACE(r.preset);
    mp4_m_settings s;
    // The 0xAB fill makes a field that mp4MuxDefaults leaves unwritten show up as nonzero in the
    // comparison below.
    std::memset(&s, 0xAB, sizeof s);
    const char* name = mp4MuxDefaults(&s, r.preset);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, r.name);
    EXPECT_EQ(s.format_type, r.format);
    EXPECT_EQ(s.stream_compatibility, r.compatibility);
    EXPECT_EQ(s.interleave_length, r.interleave);
    // Every other word is zero.
    mp4_m_settings rest = s;
    // With the three fields already checked set to zero, one memcmp covers the remaining ones,
    // including fields added to the record later.
    rest.format_type = rest.stream_compatibility = rest.interleave_length = 0;
    mp4_m_settings zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&rest, &zero, sizeof zero), 0);
  }
  // A null record yields a null name, not the default preset's name.
  EXPECT_EQ(mp4MuxDefaults(nullptr, 0), nullptr);
}

struct CheckRow {
  uint32_t format, compatibility;
  int32_t result;
  const char* message;  // expected text, or null for none
};

TEST(Mp4MuxSettings, CheckerRules) {
  const CheckRow rows[] = {
      {0, 0, 0, nullptr},
      {2, 4, 0, nullptr},
      {0, 3, 0, nullptr},  // MPEG-4 systems passes although the message leaves it out
      {1, 1, 0, nullptr},
      {3, 0, 1, "M426:Invalid format type (3)"},
      {3, 9, 1, "M426:Invalid format type (3)"},  // the compatibility is not looked at
      {0, 5, 1, "M427:Invalid stream compatibility setting (5), range is 0 .. 2, or 4"},
  };
  for (const CheckRow& r : rows) {
    SCOPED_TRACE(std::to_string(r.format) + "/" + std::to_string(r.compatibility));
    mp4_m_settings s;
    // Starting from preset 0 keeps the other fields valid, so the result depends only on the two
    // set next.
    mp4MuxDefaults(&s, 0);
    s.format_type = r.format;
    s.stream_compatibility = r.compatibility;
    // The message list is shared and keeps growing, so it is emptied before each row for the count
    // below to hold.
    Messages().clear();
    EXPECT_EQ(mp4MuxChkSettings(CollectingLookup, &s, 0, 0), r.result);
    if (r.message) {
      // ASSERT rather than EXPECT, because indexing an empty list on the next line would be
      // undefined.
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(Messages()[0], r.message);
    } else {
      EXPECT_TRUE(Messages().empty());
    }
    // Without a lookup the same answer, silently.
    EXPECT_EQ(mp4MuxChkSettings(nullptr, &s, 0, 0), r.result);
  }
  Messages().clear();
  EXPECT_EQ(mp4MuxChkSettings(CollectingLookup, nullptr, 0, 0), 1);
  EXPECT_TRUE(HasMessage("M428:Invalid mp4_m_settings parameter"));
}

TEST(Mp4MuxSettings, EngineSettingsDerivation) {
  mp4_m_settings s;
  mp4MuxDefaults(&s, 1);
  s.stream_compatibility = 1;  // 3GP keeps compatibility 0
  s.parser_option = 0x1234;
  const std::string text(2000, 'x');
  s.text = text.c_str();
  mp4mux_engine_settings e;
  // The fill leaves no zero byte behind, so the terminator of the cut text has to come from the
  // derivation itself.
  std::memset(&e, 0xCD, sizeof e);
  mp4mux_derive_engine_settings(&s, &e, false);
  EXPECT_EQ(e.format_type, 1u);
  EXPECT_EQ(e.stream_compatibility, 0u);
  EXPECT_EQ(e.interleave_length, 10u);
  // 2000 characters are cut to 1023 plus the terminating zero.
  EXPECT_EQ(std::string(e.text), std::string(1023, 'x'));
  EXPECT_EQ(e.parser_option, 0x1234u);
  // Re-applied settings keep the parser option of the first record.
  s.format_type = 0;
  s.parser_option = 7;
  s.text = nullptr;
  // With true, the 7 set above is ignored and 0x1234 stays, while format, compatibility and text
  // are taken anew.
  mp4mux_derive_engine_settings(&s, &e, true);
  // The record still holds compatibility 1; under format 0 it is passed on, where format 1 forced
  // it to 0.
  EXPECT_EQ(e.stream_compatibility, 1u);
  EXPECT_EQ(e.parser_option, 0x1234u);
  // A null text must clear the 1023 characters left by the first call.
  EXPECT_EQ(e.text[0], 0);
}

}  // namespace

// Settings by name: the 301 names, Get and Put.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block_access.h"
#include "settings_fields.h"

namespace {

// The line callback is a plain function without a context argument, so what it receives is kept in
// this shared vector; a test clears it before each Get whose lines it inspects.
std::vector<std::string>& lines() {
  static std::vector<std::string> l;
  return l;
}
void keep_line(const char* line) { lines().push_back(line); }

// Builds the format Get and Put read: each string with its NUL, then one more NUL as the end.
// {"a", "b"} becomes a, NUL, b, NUL, NUL. Callers pass data() of the temporary, which lives until
// the full call expression ends.
std::string list(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items) s += i + '\0';
  return s + '\0';
}

TEST(MpgdlgByName, TableAndRows) {
  EXPECT_EQ(std::string(settings_name(0)), "mpegType");
  EXPECT_EQ(std::string(settings_name(22)), "audioLayer");
  EXPECT_EQ(std::string(settings_name(31)), "programStreamType");
  EXPECT_EQ(std::string(settings_name(59)), "profile");
  EXPECT_EQ(std::string(settings_name(110)), "forwHorzFCodeP");
  EXPECT_EQ(std::string(settings_name(114)), "forwHorzFCodeB1");
  EXPECT_EQ(std::string(settings_name(121)), "forwVertFCodeB1");
  EXPECT_EQ(std::string(settings_name(169)), "backVertSearchB7");
  EXPECT_EQ(std::string(settings_name(170)), "ignore_frame_interval");
  EXPECT_EQ(std::string(settings_name(300)), "inter_q[63]");
  EXPECT_EQ(settings_name(301), nullptr);
  EXPECT_EQ(settings_name_index("level"), 60);
  EXPECT_EQ(settings_name_index("Level"), -1);
  EXPECT_EQ(settings_name_index("horzSize"), -1);
  // The null block shows that the index is checked before the block is touched. Get refuses with
  // -1, Put on the next line with 1.
  EXPECT_EQ(get_setting_by_index(nullptr, 301), -1);
  EXPECT_EQ(put_setting_by_index(nullptr, -1, 0), 1);

  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  // useComputedBitrate and userMuxRateBPS are one field; the start and stop times the two words
  // between the file size and the clocks.
  ASSERT_EQ(put_settings_lines(&b, list({"useComputedBitrate=123", "muxStartTime=5", "muxStopTime=6"}).data()), 3);
  EXPECT_EQ(block_i32(&b, DLG_MUX(userMuxRateBPS)), 123);
  EXPECT_EQ(block_i32(&b, DLG_MUX(MuxFeatureFlags)), 5);
  EXPECT_EQ(block_i32(&b, DLG_MUX(reserved)), 6);
  // a=b=5 tries the name "a=b".
  EXPECT_EQ(put_settings_lines(&b, list({"a=b=5"}).data()), 0);
  // rateControlMode 7 stores 1.
  ASSERT_EQ(put_settings_lines(&b, list({"rateControlMode=7"}).data()), 1);
  EXPECT_EQ(+b.video.rate_control_mode, 1);
  // 128 is kept as it is while 7 turned into 1, which is why the round trip below draws just these
  // two values for this name.
  ASSERT_EQ(put_settings_lines(&b, list({"rateControlMode=128"}).data()), 1);
  EXPECT_EQ(+b.video.rate_control_mode, 128);
  // Bit rates: whole numbers in, truncated out; "%d" stops at the point.
  ASSERT_EQ(put_settings_lines(&b, list({"constBitrate=6000000", "maxBitrate=1500000.7"}).data()), 2);
  EXPECT_EQ(+b.video.bit_rate, 6000000.0);
  EXPECT_EQ(+b.video.max_bit_rate, 1500000.0);
  b.video.avg_bit_rate = 1500000.7;
  // Written straight into the field to get a fraction past Put: reading cuts 1500000.7 to 1500000
  // and does not round up.
  EXPECT_EQ(get_setting_by_index(&b, settings_name_index("avgBitrate")), 1500000);
  // Bytes keep their low 8 bits; motionSearchType is signed.
  ASSERT_EQ(put_settings_lines(&b, list({"intra_q[5]=300", "motionSearchType=255"}).data()), 2);
  // 300 - 256 = 44. In the signed byte of motionSearchType, 255 reads back as -1.
  EXPECT_EQ(b.video.intra_q[5], 44);
  EXPECT_EQ(get_setting_by_index(&b, 1), -1);
  // Not numbers, no "=", too long, beyond 32 bits, unknown names: skipped.
  const std::string long_line = "level=" + std::string(1100, '1');
  // 4294967297 is 2^32 + 1 and would wrap to 1 if it were not refused; -2147483649 is one below
  // the smallest 32-bit value. The count returned covers stored lines, so it is 0 here.
  EXPECT_EQ(put_settings_lines(&b, list({"level=x", "level", long_line, "level=4294967297", "level=-2147483649",
                                         "nolevel=3", "=4"}).data()), 0);
  // A blank before the number is accepted, and so is the lowest 32-bit value itself.
  EXPECT_EQ(put_settings_lines(&b, list({"level= -2147483648"}).data()), 1);
  EXPECT_EQ(+b.video.level, INT32_MIN);
  // The length is given because the text starts with a NUL: 1 + 7 + 2 = 10 characters. Without it
  // the string would be empty and the ignored "level=4" would not be there at all.
  EXPECT_EQ(put_settings_lines(&b, std::string("\0level=4\0\0", 10).data()), 0);  // an empty first string ends it

  // Get: a names list with an unknown name; negative values are not reported.
  lines().clear();
  b.video.level = 8;
  b.video.frame_centre_vertical_offset = -3;
  // Of three names one is unknown and one holds -3, which leaves a single line reported.
  EXPECT_EQ(get_settings_lines(&b, list({"level", "nothing", "frameCentreVerticalOffset"}).data(), keep_line), 1);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0], "level=8");
  lines().clear();
  EXPECT_EQ(get_settings_lines(&b, list({"frameCentreVerticalOffset"}).data(), keep_line), 0);
  lines().clear();
  // A null names list asks for every name; the result must match the number of callback calls.
  const int all = get_settings_lines(&b, nullptr, keep_line);
  EXPECT_EQ(all, int(lines().size()));
  EXPECT_EQ(lines()[0].rfind("mpegType=", 0), 0u);
}

TEST(MpgdlgByName, GetAfterPutRoundTrips) {
  std::mt19937 rng(104);
  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> text;
    std::vector<int32_t> want(SETTINGS_NAME_COUNT);
    for (int i = 0; i < SETTINGS_NAME_COUNT; ++i) {
      const std::string name = settings_name(i);
      // The sign bit is cleared because Get leaves out negative values, and a missing line would
      // shift all later comparisons.
      int32_t v = int32_t(rng() & 0x7FFFFFFF);
      // Seven bits keep the signed byte from turning negative; the quantiser entries below may use
      // all eight.
      if (name == "motionSearchType") v &= 0x7F;
      if (name.find("_q[") != std::string::npos) v &= 0xFF;
      if (name == "rateControlMode") v = rng() % 2 ? 1 : 128;
      if (name == "useComputedBitrate") continue;  // the same field as userMuxRateBPS
      want[size_t(i)] = v;
      text.push_back(name + "=" + std::to_string(v));
    }
    // One name was left out of the text, so 300 of the 301 are stored.
    ASSERT_EQ(put_settings_lines(&b, list(text).data()), SETTINGS_NAME_COUNT - 1);
    lines().clear();
    ASSERT_EQ(get_settings_lines(&b, nullptr, keep_line), SETTINGS_NAME_COUNT);
    // The two counters can run together because nothing was skipped: lines arrive in index order,
    // one for each name.
    for (int i = 0, line = 0; i < SETTINGS_NAME_COUNT; ++i, ++line) {
      const std::string name = settings_name(i);
      // The name left out of Put is still reported by Get, with the value stored through its twin.
      const int32_t v = name == "useComputedBitrate" ? want[size_t(settings_name_index("userMuxRateBPS"))] : want[size_t(i)];
      EXPECT_EQ(lines()[size_t(line)], name + "=" + std::to_string(v));
    }
  }
}

}  // namespace

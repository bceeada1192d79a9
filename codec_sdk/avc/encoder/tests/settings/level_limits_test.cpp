/*
 * Verifies the H.264 level tables: the highest frame rate for a level and frame size in
 * macroblocks, and the limits on bit rate, buffers and motion range. Spot values are checked
 * against the standard's figures, and the ordering of the rate table is checked row by row. A
 * level without an entry yields an empty range or false.
 */
#include <gtest/gtest.h>

#include "settings/level_limits.h"

using namespace avcenc;

TEST(AvcLevelLimits, FrameRateTableHasItsRowsByLevelThenSize) {
  const auto rows = frame_rate_rows();
  ASSERT_EQ(rows.size(), 208u);
  for (size_t i = 1; i < rows.size(); ++i) {
    const bool same_level = rows[i].level_id == rows[i - 1].level_id;
    // Strictly rising order also rules out a duplicate pair of level and size.
    EXPECT_TRUE(rows[i].level_id > rows[i - 1].level_id || (same_level && rows[i].frame_size > rows[i - 1].frame_size))
        << i;
  }
  EXPECT_EQ(rows.front().level_id, 10);
  EXPECT_EQ(rows.back().level_id, 51);
  EXPECT_EQ(rows.back().frame_size, 36864);
}

TEST(AvcLevelLimits, WorkedFrameRateRows) {
  struct row {
    int32_t level, size;
    double rate;
  };
  // A rate is the level's macroblock rate divided by the frame size, rounded to a tenth and capped
  // at 172. Level 3.0 has 40,500 a second: 300 macroblocks give 135, while 99 would give 409 and
  // are capped.
  const row cases[] = {
      {30, 48, 172.0}, {30, 99, 172.0},  {30, 300, 135.0}, {30, 1620, 25.0}, {10, 99, 15.0},
      {11, 48, 62.5},  {40, 8160, 30.1}, {42, 8704, 60.0}, {51, 36864, 26.7}, {13, 330, 36.0},
  };
  for (const row& c : cases) {
    bool found = false;
    for (const frame_rate_row& r : frame_rate_rows(c.level))
      if (r.frame_size == c.size) {
        found = true;
        EXPECT_DOUBLE_EQ(r.frame_rate, c.rate) << c.level << " " << c.size;
      }
    EXPECT_TRUE(found) << c.level << " " << c.size;
  }
  const auto l30 = frame_rate_rows(30);
  ASSERT_GE(l30.size(), 3u);
  EXPECT_EQ(l30[0].frame_size, 48);
  EXPECT_EQ(l30[2].frame_size, 300);
  EXPECT_EQ(l30.back().frame_size, 1620);
  EXPECT_EQ(frame_rate_rows(42).back().frame_size, 8704);  // MaxFS of level 4.2
  EXPECT_TRUE(frame_rate_rows(100).empty());
}

TEST(AvcLevelLimits, ScaledAndUnscaledLimits) {
  struct limit_case {
    int32_t level;
    level_quantity q;
    int32_t profile;
    int64_t expected;
  };
  // Bit rate and buffer size scale with the profile, and the buffer is in bytes: level 3.1 with
  // Main gives 14,000 x 1200 / 8 = 2,100,000. The other quantities ignore the profile.
  const limit_case cases[] = {
      {31, level_quantity::bit_rate, 1, 16'800'000},
      {31, level_quantity::buffer_size, 1, 2'100'000},
      {41, level_quantity::buffer_size, 3, 11'718'750},
      {51, level_quantity::bit_rate, 5, 1'152'000'000},
      {42, level_quantity::max_dpb, 3, 12'582'912},  // kept at the value of 4.0 and 4.1
      {10, level_quantity::search_range, 0, 63},
      {50, level_quantity::max_dpb, 0, 42'393'600},
      {13, level_quantity::bit_rate, 9, 921'600},  // unknown profiles take Baseline's factor
  };
  for (const limit_case& c : cases) {
    int64_t v = 0;
    ASSERT_TRUE(level_limit(c.level, c.q, c.profile, &v));
    EXPECT_EQ(v, c.expected) << c.level;
  }
  int64_t v = 0;
  EXPECT_FALSE(level_limit(9, level_quantity::bit_rate, 1, &v));
  EXPECT_FALSE(level_limit(100, level_quantity::max_dpb, 1, &v));
}

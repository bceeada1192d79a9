// VOBU verifier: limits per frame rate, greedy grouping of GOP lengths, the check of a GOP
// end, DVD presets whose GOPs fit, and long runs of GOPs that no unit can hold.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "mpeg_v_settings.h"
#include "vobu_verifier.h"

namespace {

// Feeds GOP lengths to verifiers and compares the returned frame counts, the partial and count
// fields and the error text on stdout. Each test gets its verifier from make, which zeroes the
// record before vobu_verifier_init, so no result depends on stack contents. Where reports matter,
// stdout is captured and count_reports turns the text into a number. An add builds on the adds
// before it, so the order of lengths within a row is part of the case.
VOBU_Verifier make(double fps, int32_t mode = 4) {
  VOBU_Verifier v;
  std::memset(&v, 0, sizeof v);
  vobu_verifier_init(&v, fps, mode);
  return v;
}

int count_reports(const std::string& out) {
  int n = 0;
  for (size_t p = out.find("VOBU_Verifier error\n"); p != std::string::npos; p = out.find("VOBU_Verifier error\n", p + 1))
    ++n;
  return n;
}

TEST(VobuVerifier, LimitsFromTheFrameRate) {
  struct Row {
    double fps;
    int32_t maximum, minimum;
  };
  // The maximum is the whole frames in one second, the minimum 0.4 s rounded up: 30000/1001 =
  // 29.97 gives 29, and 0.4 * 29.97 = 11.99 gives 12. A zero rate gives zero limits.
  const Row rows[] = {{25.0, 25, 10}, {30000.0 / 1001.0, 29, 12}, {24000.0 / 1001.0, 23, 10},
                      {24.0, 24, 10}, {30.0, 30, 12},             {50.0, 50, 20},
                      {60000.0 / 1001.0, 59, 24}, {0.0, 0, 0}};
  for (const Row& r : rows) {
    const VOBU_Verifier v = make(r.fps);
    EXPECT_EQ(v.maximum, r.maximum) << r.fps;
    EXPECT_EQ(v.minimum, r.minimum) << r.fps;
    EXPECT_EQ(v.mode, 4);
  }
}

TEST(VobuVerifier, GroupsGopsGreedily) {
  struct Row {
    const char* what;
    std::vector<int32_t> gops;
    std::vector<int32_t> results;
    int32_t partial;
    int32_t count;
    int reports;
  };
  // At 25 fps a unit holds 10 to 25 frames, and an add returns the frames still free in the open
  // unit. For 12 12 12 that is 25 - 12 = 13, then 25 - 24 = 1; the third 12 does not fit, so it
  // opens a new unit with 13 free. A unit filled exactly closes at once and returns 25. For 5 22
  // the sum of 27 is too long and 5 alone is under 10, hence -1.
  const Row rows[] = {
      {"12 12 12: {12, 12} closes before the third", {12, 12, 12}, {13, 1, 13}, 12, 1, 0},
      {"12 13: closes exactly", {12, 13}, {13, 25}, 0, 0, 0},
      {"one GOP of a full second", {25}, {25}, 0, 0, 0},
      {"a GOP longer than a second", {30}, {-1}, 0, 0, 1},
      {"a short unit before a long GOP", {5, 22}, {20, -1}, 0, 1, 1},
      {"grouping goes on after a short unit", {5, 22, 12}, {20, -1, 13}, 12, 1, 1},
      {"grouping goes on after a long GOP", {12, 40, 12}, {13, -1, 13}, 12, 1, 1},
  };
  for (const Row& r : rows) {
    VOBU_Verifier v = make(25.0);
    ::testing::internal::CaptureStdout();
    for (size_t i = 0; i < r.gops.size(); ++i) EXPECT_EQ(vobu_verifier_add_gop(&v, r.gops[i]), r.results[i]) << r.what << " #" << i;
    EXPECT_EQ(count_reports(::testing::internal::GetCapturedStdout()), r.reports) << r.what;
    // After a final -1 the open unit is not part of the expectation, so the partial column of
    // those rows is not compared.
    if (r.results.back() != -1) {
      EXPECT_EQ(v.partial, r.partial) << r.what;
    }
    EXPECT_EQ(v.count, r.count) << r.what;
  }
}

TEST(VobuVerifier, CheckOfAGopEnd) {
  VOBU_Verifier v = make(25.0);
  ASSERT_EQ(vobu_verifier_add_gop(&v, 20), 5);
  ASSERT_EQ(v.partial, 20);
  struct Row {
    int32_t distance, result;
  };
  // With 20 frames open, 3 and 4 fit. 5 (a sum of exactly 25) and 8 do not count as fitting and
  // are under 10 as units of their own, so -1. 10 and 25 can stand alone; 26 exceeds a unit, so 1.
  // Every row starts from the same 20, so a check must not change the verifier.
  for (const Row& r : {Row{3, 0}, Row{4, 0}, Row{5, -1}, Row{8, -1}, Row{10, 0}, Row{25, 0}, Row{26, 1}})
    EXPECT_EQ(vobu_verifier_check(&v, r.distance), r.result) << r.distance;

  vobu_verifier_reset(&v);
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.partial, 0);
  EXPECT_EQ(vobu_verifier_check(&v, 12), 0) << "fits the open unit";
  EXPECT_EQ(vobu_verifier_add_gop(&v, 6), 19);
  EXPECT_EQ(vobu_verifier_check(&v, 19), 1) << "open unit still short";
}

TEST(VobuVerifier, InactiveOutsideModeFour) {
  for (int32_t mode : {0, 2, 3, 8}) {
    VOBU_Verifier v = make(25.0, mode);
    ::testing::internal::CaptureStdout();
    // In mode 4 a GOP of 100 frames at 25 fps would return -1 and print a report.
    EXPECT_EQ(vobu_verifier_add_gop(&v, 100), 0);
    EXPECT_EQ(vobu_verifier_check(&v, 1), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(v.count, 0);
  }
}

// The GOP structure of the DVD presets forms units the multiplexer can use: no add reports,
// and the planner may end every GOP at its nominal length.
TEST(VobuVerifier, DvdPresetGopsFit) {
  for (int32_t pal : {1, 0}) {
    mpeg_v_settings s;
    std::memset(&s, 0, sizeof s);
    mpegOutVideoDefaults(&s, MPEG_V_PRESET_DVD, pal);
    const int32_t type = s.mpeg_type;
    const int32_t n = s.i_frame_distance;
    const double fps = s.frame_rate;
    ASSERT_EQ(type, MPEG_TYPE_DVD);
    // A rate of zero would give zero limits and make the loop below meaningless.
    ASSERT_GT(fps, 20.0);
    VOBU_Verifier v = make(fps, type);
    ::testing::internal::CaptureStdout();
    for (int g = 0; g < 200; ++g) {
      EXPECT_NE(vobu_verifier_check(&v, n), -1) << "pal " << pal << " GOP " << g;
      EXPECT_GE(vobu_verifier_add_gop(&v, n), 0) << "pal " << pal << " GOP " << g;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "pal " << pal;
  }
}

// Sequences the window cannot group within its 30 entries: each stays in bounds (the
// sanitizers watch the window) and over-long GOPs are reported, once per add.
TEST(VobuVerifier, LongRunsStayInTheWindow) {
  struct Row {
    const char* what;
    double fps;
    int32_t length;
    bool reported;
  };
  const Row rows[] = {
      {"GOPs longer than a second", 25.0, 30, true},
      {"the longest lengths", 25.0, INT32_MAX, true},
      {"one-frame GOPs at 59.94", 60000.0 / 1001.0, 1, false},
      {"empty GOPs", 25.0, 0, true},
      {"negative lengths", 25.0, -5, true},
      {"no frame rate", 0.0, 5, true},
  };
  for (const Row& r : rows) {
    VOBU_Verifier v = make(r.fps);
    ::testing::internal::CaptureStdout();
    int errors = 0;
    for (int g = 0; g < 500; ++g) {
      const int32_t res = vobu_verifier_add_gop(&v, r.length);
      errors += res == -1;
      ASSERT_GE(v.count, 0) << r.what;
      ASSERT_LE(v.count, VOBU_WINDOW) << r.what;
      // With INT32_MAX as length, a wrapped sum would show up here as a negative partial.
      ASSERT_GE(v.partial, 0) << r.what;
      vobu_verifier_check(&v, r.length);
    }
    const int reports = count_reports(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(reports > 0, r.reported) << r.what;
    EXPECT_EQ(errors > 0, r.reported) << r.what;
  }
  // After a run of over-long GOPs, normal ones are grouped again.
  VOBU_Verifier v = make(25.0);
  ::testing::internal::CaptureStdout();
  // Each 31 exceeds 25 and is reported by its own add. The 13 returned for the next 12 shows that
  // nothing of the long GOPs stays in the open unit.
  for (int g = 0; g < 100; ++g) EXPECT_EQ(vobu_verifier_add_gop(&v, 31), -1);
  EXPECT_EQ(count_reports(::testing::internal::GetCapturedStdout()), 100);
  EXPECT_EQ(vobu_verifier_add_gop(&v, 12), 13);
  EXPECT_EQ(vobu_verifier_add_gop(&v, 13), 25);
}

}  // namespace

/*
 * Checks ZDKeeper against fixed rows and against KeeperModel, which applies the same join and cut
 * rules to a plain sorted list, then checks the time conversions on their grid. Make builds a
 * keeper from a list of pairs and Entries reads one back, so results compare with ==.
 * AssertCapture shows which ranges were refused, and is simply emptied where the reports don't
 * matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "TimeConverter.h"
#include "ZDKeeper.h"
#include "assert_capture.h"
#include "keeper_model.h"

namespace {

Segs Entries(const ZDKeeper& k) { return KeeperEntries(k); }
ZDKeeper Make(const Segs& segs) { return MakeKeeper<ZDKeeper>(segs); }

}  // namespace

TEST(ZDKeeper, Rows) {
  struct Row {
    const char* what;
    Segs held;
    bool add;
    float a, b;
    Segs expect;
  };
  // In the bridge row, adding 1 to 4 meets 0 to 2 and 3 to 5, so the joined range runs from min(1,
  // 0, 3) = 0 to max(4, 2, 5) = 5. The last two rows are refused: the held entry stays and one
  // assertion is expected.
  const Row rows[] = {
      {"zero length into empty", {}, true, 1, 1, {{1, 1}}},
      {"zero length on a touching entry", {{0, 1}}, true, 1, 1, {{0, 1}}},
      {"touching ranges stay two", {{0, 1}}, true, 1, 2, {{0, 1}, {1, 2}}},
      {"a bridge joins", {{0, 2}, {3, 5}}, true, 1, 4, {{0, 5}}},
      {"covered changes nothing", {{0, 5}}, true, 1, 2, {{0, 5}}},
      {"touched zero length goes", {{5, 5}}, true, 3, 5, {{3, 5}}},
      {"cut a hole", {{0, 5}}, false, 2, 3, {{0, 2}, {3, 5}}},
      {"cut everything", {{0, 5}}, false, 0, 5, {}},
      {"cut across two", {{0, 5}, {6, 9}}, false, 4, 7, {{0, 4}, {7, 9}}},
      {"reversed range", {{0, 5}}, true, 2, 1, {{0, 5}}},
      {"negative start", {{0, 5}}, true, -1, 3, {{0, 5}}},
  };
  for (const Row& row : rows) {
    AssertCapture asserts;
    ZDKeeper k = Make(row.held);
    asserts.Take();
    if (row.add) k.AddFreeSeg(row.a, row.b);
    else k.RemoveFreeSeg(row.a, row.b);
    EXPECT_EQ(Entries(k), row.expect) << row.what;
    bool bad = !(0 <= row.a && row.a <= row.b);
    EXPECT_EQ(asserts.Take(), bad ? std::vector<std::string>{"0 <= start && start <= end"} : std::vector<std::string>{})
        << row.what;
  }
}

TEST(ZDKeeper, ValueSemanticsAndIndexing) {
  AssertCapture asserts;
  ZDKeeper a = Make({{0, 1}, {2, 3}});
  ZDKeeper b(a);
  b.AddFreeSeg(0.5f, 2.5f);
  EXPECT_EQ(Entries(a), (Segs{{0, 1}, {2, 3}}));
  EXPECT_EQ(Entries(b), (Segs{{0, 3}}));
  ZDKeeper c;
  ZDKeeper copy = (c = a);
  EXPECT_EQ(Entries(c), Entries(a));
  EXPECT_EQ(Entries(copy), Entries(a));
  ZDKeeper d = Make({{5, 6}});
  EXPECT_EQ(Entries(d.AddFreeSegs(a)), (Segs{{0, 1}, {2, 3}, {5, 6}}));
  EXPECT_TRUE(asserts.Take().empty());
  // Three entries make 2 the last index; 3 is reported and gives a zeroed segment.
  ZDFreeSeg out = d.GetFreeSeg(3);
  EXPECT_EQ(out.start, 0);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"0 <= index && ((LONG)m_freeSegs.size() > index)"});
  d.Clear();
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_FALSE(d.GetFlag());
  d.SetFlag(true);
  d.AddFreeSeg(1, 2);
  d.Reset();
  EXPECT_FALSE(d.GetFlag());
  EXPECT_TRUE(d.IsEmpty());
  float nan = std::numeric_limits<float>::quiet_NaN();
  // 0 <= NaN is false, so the range is refused like a reversed one.
  d.AddFreeSeg(nan, nan);
  EXPECT_TRUE(d.IsEmpty());
}

TEST(ZDKeeper, RandomSequencesAgreeWithTheModel) {
  AssertCapture asserts;
  std::mt19937 rng(86);
  for (int round = 0; round < 400; ++round) {
    ZDKeeper k;
    KeeperModel m;
    // Even rounds draw multiples of 1/128, which floats hold exactly, so equal bounds and touching
    // ranges come up often; odd rounds draw arbitrary fractions.
    const bool on_grid = round % 2 == 0;
    std::uniform_int_distribution<int> units(0, 40);
    std::uniform_real_distribution<float> secs(0.f, 0.3f);
    for (int step = 0; step < 60; ++step) {
      float a = on_grid ? units(rng) / 128.0f : secs(rng);
      float b = on_grid ? units(rng) / 128.0f : secs(rng);
      if (rng() % 8 != 0 && a > b) std::swap(a, b);  // now and then a reversed range
      if (rng() % 3 == 0) {
        k.RemoveFreeSeg(a, b);
        m.Remove(a, b);
      } else {
        k.AddFreeSeg(a, b);
        m.Add(a, b);
      }
      ASSERT_EQ(Entries(k), m.segs) << "round " << round << " step " << step;
    }
  }
  asserts.Take();
}

TEST(TimeConverter, Rows) {
  AssertCapture asserts;
  EXPECT_EQ(Clk2RefTime(0.5f), 5000000);
  EXPECT_EQ(RefTime2Clk(0), 0.0f);
  // The result is rounded up to steps of 1/128 s, or 78125 time units: 1 and 78125 both give one
  // step, 78126 gives two.
  EXPECT_EQ(RefTime2Clk(1), 0.0078125f);
  EXPECT_EQ(RefTime2Clk(78125), 0.0078125f);
  EXPECT_EQ(RefTime2Clk(78126), 0.015625f);
  EXPECT_EQ(RefTime2Clk(10000000), 1.0f);
  EXPECT_TRUE(asserts.Take().empty());
  EXPECT_EQ(RefTime2Clk(-5), 0.0f);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"refTime >= 0"});
}

// At 128 steps a second, 36 hours is 16,588,800 steps, below 2^24, so each grid time fits a float
// exactly. Times one unit either side must not come back earlier than they went in either.
TEST(TimeConverter, EveryGridPointTo36HoursRoundTripsUpward) {
  const int64_t last = 36LL * 3600 * k_UnitsPerSec;
  int64_t bad = 0;
  for (int64_t u = 0; u <= last; ++u) {
    const int64_t t = u * k_RTPerUnit;
    for (int64_t probe : {t - 1, t, t + 1}) {
      if (probe < 0) continue;
      if (Clk2RefTime(RefTime2Clk(probe)) < probe) ++bad;
    }
  }
  EXPECT_EQ(bad, 0);
}

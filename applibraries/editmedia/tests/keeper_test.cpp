/*
 * Checks how EditMediaTimeKeeper joins added ranges, cuts removed ones and measures what it holds,
 * first with single calls in a table, then with random sequences run in step on the keeper and on
 * KeeperModel. Bad input has to leave the entries as they were and also be reported, so the keeper
 * tests hold an AssertCapture while they run. Take hands over the reports gathered since the last
 * Take, so the order of keeper calls and Takes matters. The last test covers the float comparisons
 * and their 0.001 tolerance.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EditMediaTimeKeeper.h"
#include "assert_capture.h"
#include "keeper_model.h"
#include "zdfunctors.h"

namespace {

Segs Entries(const EditMediaTimeKeeper& k) { return KeeperEntries(k); }
EditMediaTimeKeeper Make(const Segs& segs) { return MakeKeeper<EditMediaTimeKeeper>(segs); }

}  // namespace

TEST(EditMediaTimeKeeper, JoinAndCutRows) {
  // One call on a keeper that holds held: add joins (a, b) in, otherwise (a, b) is cut out. expect
  // is the whole list afterwards.
  struct Row {
    const char* what;
    Segs held;
    bool add;
    float a, b;
    Segs expect;
  };
  const Row rows[] = {
      {"zero length into empty is kept", {}, true, 4, 4, {{4, 4}}},
      {"touching zero length goes", {{4, 4}}, true, 2, 4, {{2, 4}}},
      {"touching ranges stay two", {{0, 1}}, true, 1, 2, {{0, 1}, {1, 2}}},
      {"a bridge joins", {{0, 2}, {3, 5}}, true, 1, 4, {{0, 5}}},
      {"covered changes nothing", {{0, 5}}, true, 1, 1.5f, {{0, 5}}},
      {"joined over the end", {{1, 3}}, true, 2, 6, {{1, 6}}},
      {"zero length on a non-empty keeper is not stored", {{0, 1}}, true, 3, 3, {{0, 1}}},
      {"cut a hole", {{0, 5}}, false, 2, 3, {{0, 2}, {3, 5}}},
      {"cut everything", {{0, 5}}, false, 0, 5, {}},
      {"cut touching only", {{0, 5}}, false, 5, 8, {{0, 5}}},
      {"cut across two", {{0, 5}, {6, 9}}, false, 4, 7, {{0, 4}, {7, 9}}},
      {"zero-length cut splits", {{0, 30}}, false, 12.5f, 12.5f, {{0, 12.5f}, {12.5f, 30}}},
      {"cut on empty", {}, false, 1, 2, {}},
      {"reversed range", {{0, 5}}, true, 3, 2, {{0, 5}}},
      {"negative start", {{0, 5}}, true, -1, 2, {{0, 5}}},
      {"reversed cut", {{0, 5}}, false, 3, 2, {{0, 5}}},
  };
  for (const Row& row : rows) {
    AssertCapture asserts;
    EditMediaTimeKeeper k = Make(row.held);
    // Drops anything reported while the held list was built, so the check below sees the reports
    // of the one call under test.
    asserts.Take();
    if (row.add) k.AddFreeSeg(row.a, row.b);
    else k.RemoveFreeSeg(row.a, row.b);
    EXPECT_EQ(Entries(k), row.expect) << row.what;
    // A zero-length range (a == b) is valid input and must not be reported; a negative start or a
    // reversed range gives one report.
    const bool bad = !(0 <= row.a && row.a <= row.b);
    EXPECT_EQ(asserts.Take(), bad ? std::vector<std::string>{"false"} : std::vector<std::string>{}) << row.what;
  }
}

TEST(EditMediaTimeKeeper, DurationsAndIndexing) {
  AssertCapture asserts;
  EditMediaTimeKeeper k = Make({{0, 2}, {3, 5}});
  // 1 from (1, 2) plus 1 from (3, 4); the gap between the entries does not count.
  EXPECT_EQ(k.GetDurationIn(1, 4), 2.0f);
  EXPECT_EQ(k.GetDurationIn(3.5f, 4), 0.5f);
  EXPECT_EQ(k.GetDurationIn(0, 10), 4.0f);
  EXPECT_EQ(k.GetDurationIn(2, 3), 0.0f);  // touches both, holds nothing
  EXPECT_EQ(k.GetDurationIn(6, 7), 0.0f);
  EXPECT_EQ(k.GetTotalDuration(), 4.0f);
  EXPECT_EQ(EditMediaTimeKeeper().GetTotalDuration(), 0.0f);
  EXPECT_EQ(EditMediaTimeKeeper().GetDurationIn(1, 2), 0.0f);
  EXPECT_TRUE(asserts.Take().empty());
  // The first instant of painting: the empty window is reported and measures 0.
  EXPECT_EQ(k.GetDurationIn(1, 1), 0.0f);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"0 <= start && end >= start && start != end"});

  // Two entries are held, so index 2 is one past the end; it and -1 answer (0, 0), with one report
  // each.
  EXPECT_EQ(k.GetFreeSeg(1), (TimeRange{3, 5}));
  EXPECT_EQ(k.GetFreeSeg(2), (TimeRange{0, 0}));
  EXPECT_EQ(k.GetFreeSeg(-1), (TimeRange{0, 0}));
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{
                                "0 <= index && static_cast<LONG>(m_freeSegs.size() > (unsigned int)index)",
                                "0 <= index && static_cast<LONG>(m_freeSegs.size() > (unsigned int)index)"}));

  // Value type: a copy is independent; InsertFreeSeg stores as given, without joining.
  EditMediaTimeKeeper copy = k;
  // Lands between its neighbours by start though it overlaps both; AddFreeSeg(1, 4) would have
  // left the single entry (0, 5).
  copy.InsertFreeSeg(1, 4);
  EXPECT_EQ(Entries(copy), (Segs{{0, 2}, {1, 4}, {3, 5}}));
  EXPECT_EQ(Entries(k), (Segs{{0, 2}, {3, 5}}));
  copy = k;
  EXPECT_EQ(Entries(copy), Entries(k));
}

TEST(EditMediaTimeKeeper, RandomSequencesAgreeWithTheModel) {
  AssertCapture asserts;
  std::mt19937 rng(90);
  std::uniform_int_distribution<int> units(0, 60);
  for (int round = 0; round < 300; ++round) {
    EditMediaTimeKeeper k;
    KeeperModel m;
    for (int step = 0; step < 50; ++step) {
      // Multiples of 1/128 are exact in float, so entries can be compared with ==, and the small
      // grid makes touching, equal and zero-length ranges frequent.
      float a = units(rng) / 128.0f, b = units(rng) / 128.0f;
      // One draw in eight keeps its order, so some reversed ranges reach both sides and must
      // change neither.
      if (rng() % 8 != 0 && a > b) std::swap(a, b);
      if (rng() % 3 == 0) {
        k.RemoveFreeSeg(a, b);
        m.Remove(a, b);
      } else {
        k.AddFreeSeg(a, b);
        m.Add(a, b);
      }
      ASSERT_EQ(Entries(k), m.segs) << "round " << round << " step " << step;
      float total = 0;
      for (auto [s, e] : m.segs) total += e - s;
      ASSERT_FLOAT_EQ(k.GetTotalDuration(), total);
      // An empty window would be reported by GetDurationIn, so only proper ones are measured.
      if (a < b) {
        float inside = 0;
        for (auto [s, e] : m.segs) inside += std::max(0.f, std::min(b, e) - std::max(a, s));
        ASSERT_FLOAT_EQ(k.GetDurationIn(a, b), inside) << "round " << round << " step " << step;
      }
    }
  }
  asserts.Take();
}

TEST(zdfunctors, ToleranceIsStrict) {
  const zdfunctors::float_equal eq;
  const zdfunctors::float_less less;
  struct Row {
    float a, b;
    bool equal, less, greater;
  };
  // Differences of 0.0009 count as equal and 0.002 as ordered. The rows at the tolerance itself
  // start from 0 so that the subtraction does not round.
  const Row rows[] = {
      {1.0f, 1.0009f, true, false, false},
      {1.0f, 1.002f, false, true, false},
      {1.002f, 1.0f, false, false, true},
      {5.0f, 5.0f, true, false, false},
      {0.0f, 0.001f, false, false, false},  // exactly the tolerance apart: neither
      {0.001f, 0.0f, false, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(eq(r.a, r.b), r.equal) << r.a << " " << r.b;
    EXPECT_EQ(less(r.a, r.b), r.less) << r.a << " " << r.b;
    EXPECT_EQ(zdfunctors::float_greater(r.a, r.b), r.greater) << r.a << " " << r.b;
  }
}

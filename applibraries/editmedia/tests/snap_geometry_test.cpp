// The edit information's snap points and paint geometry: the point queries, the reaction
// time, the lookups next to a play location and the fitting of proposed ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "SnapPoints.h"
#include "assert_capture.h"
#include "test_captions.h"
#include "video_info_fixture.h"

namespace {

using RangeList = EditMediaVideoInfo::RangeList;
// Presets output ranges, so a row that expects kNone back checks that a lookup which found nothing
// left its output alone. It also fills the range argument where the matching flag is false.
const TimeRange kNone{-1, -1};

}  // namespace

// Next and Prev step strictly past t by a small tolerance and clamp at the ends of the list. The
// rows bracket that tolerance for Prev: from 4.00005 the point 4 is skipped and 2 comes back,
// while from 4.0002 the point 4 is far enough away to be returned.
TEST(SnapPoints, PointSearchRows) {
  struct Row {
    snappoints::Points points;
    float t;
    // With {2, 4} and t = 5 both are 4: nothing lies ahead, so Next falls back to the last point,
    // which here lies behind t. Callers therefore can't take the result of Next as being greater
    // than t.
    float next, prev;
  };
  const Row rows[] = {
      {{}, 5, 0, 0},                         // an empty list answers 0
      {{2, 4}, 1, 2, 2},                     // before the first
      {{2, 4}, 5, 4, 4},                     // after the last
      {{2, 4}, 4, 4, 2},                     // at the last
      {{2, 4}, 2, 4, 2},                     // at the first
      {{2, 4, 6}, 3.99995f, 6, 2},           // 4 is nearer than the step: stepped over
      {{2, 4, 6}, 4.00005f, 6, 2},
      {{2, 4, 6}, 4.0002f, 6, 4},
      {{2, 4, 4, 6}, 3, 4, 2},               // duplicates stay
      {{2, 4}, 3.99995f, 4, 2},              // stepping past the last gives the last
      {{2, 4}, 2.00005f, 4, 2},              // stepping back to the first gives the first
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.t);
    // Exact comparison works because the expected answers are whole numbers, which a float holds
    // without rounding.
    EXPECT_EQ(snappoints::Next(row.points, row.t), row.next);
    EXPECT_EQ(snappoints::Prev(row.points, row.t), row.prev);
  }
}

TEST(SnapPoints, ListsInTheirOrder) {
  const snappoints::Points shots{0, 10, 20, 30};
  // The zero-length range {12, 12} is deliberate input: it adds 12 once to All, yet it still
  // appears in both Starts and Ends.
  const RangeList h{{4, 6}, {12, 12}}, e{{2, 3}}, c{{5, 9}};
  const snappoints::Sources s{shots, h, e, c};
  EXPECT_EQ(snappoints::All(s), (snappoints::Points{0, 2, 3, 4, 5, 6, 9, 10, 12, 20, 30}));
  EXPECT_EQ(snappoints::Starts(s, true), (snappoints::Points{0, 2, 4, 5, 10, 12, 20, 30}));
  // Without shots the list holds range starts only, so 0, 10, 20 and 30 drop out.
  EXPECT_EQ(snappoints::Starts(s, false), (snappoints::Points{2, 4, 5, 12}));
  EXPECT_EQ(snappoints::Ends(s), (snappoints::Points{3, 6, 9, 12}));
  // Only the ends of the given ranges join the shots: {2, 3} adds 3 and not 2.
  EXPECT_EQ(snappoints::ShotsAndEnds(shots, e), (snappoints::Points{0, 3, 10, 20, 30}));
}

// Lists from ranges in any order (captions may overlap, so their ends need not ascend) come
// out sorted with every point kept.
TEST(SnapPoints, ListsSortRangesInAnyOrder) {
  // The fixed seed gives the same lists on every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    auto ranges = [&] {
      // Zero to eleven ranges, so empty lists are covered too.
      RangeList out(rng() % 12);
      for (TimeRange& r : out) {
        // Starts are multiples of one half and lengths are whole numbers from 0 to 3. Floats hold
        // all of these exactly, so the comparison below needs no tolerance, and the small value
        // range makes equal points frequent.
        r.ctStart = static_cast<float>(rng() % 40) / 2;
        r.ctEnd = r.ctStart + static_cast<float>(rng() % 4);
      }
      return out;
    };
    snappoints::Points shots;
    // The draw happens once, as the loop's start value, and gives 0 to 4 shots. They are neither
    // sorted nor unique, so All has to order the shots as well as the ranges.
    for (unsigned i = rng() % 5; i > 0; --i) shots.push_back(static_cast<float>(rng() % 30));
    const RangeList h = ranges(), e = ranges(), c = ranges();
    snappoints::Points expected = shots;
    for (const RangeList* list : {&h, &e, &c})
      for (const TimeRange& r : *list) {
        expected.push_back(r.ctStart);
        // A zero-length range counts as one point. Pushing its end as well would make the expected
        // list longer than what All returns.
        if (r.ctEnd != r.ctStart) expected.push_back(r.ctEnd);
      }
    // Sorting without removing duplicates makes the comparison check how often a point occurs: two
    // ranges that both start at 5 must give 5 twice.
    std::sort(expected.begin(), expected.end());
    // ASSERT ends the test at the first bad round, so one defect does not report up to 200 long
    // lists.
    ASSERT_EQ(snappoints::All({shots, h, e, c}), expected);
  }
}

// The nearest start and the nearest end are looked up in separate lists, and the flags tell which
// of them supplied the answer. An empty list answers 0, which matters in the row going back from
// 10: the shot bound 0 and the empty end list give the same value, so both flags are set.
TEST(SnapGeometry, SnapPointRows) {
  struct Row {
    const char* what;
    // The braces give the video length, the shot starts, the highlights and the exclusions, in
    // that order.
    InfoSetup setup;
    bool next;
    float t;
    // Chooses whether shot bounds are candidates. From 7 without them the answer is the old end 6,
    // although a shot starts at 10; from 6 with them it is 10.
    bool shots;
    float point;
    // Shot bounds count as starts. Both flags are set where a start and an end coincide, and
    // neither is set when no point lies in the asked direction and the answer is only a fallback.
    bool isStart, isEnd;
  };
  const InfoSetup shotsOnly{30, {0, 10, 20}, {}, {}};
  const InfoSetup oneHighlight{30, {0, 10, 20}, {{4, 6}}, {}};
  // The highlight ends at 4, exactly where the exclusion starts, so one point has to report both
  // flags from either side.
  const InfoSetup touching{30, {}, {{2, 4}}, {{4, 6}}};
  const Row rows[] = {
      {"next shot", shotsOnly, true, 10, true, 20, true, false},
      {"a bound within the step is stepped over", shotsOnly, true, 9.99985f, true, 20, true, false},
      {"the empty end list ties with the shot bound 0", shotsOnly, false, 10, true, 0, true, true},
      {"previous from inside a shot", shotsOnly, false, 15, true, 10, true, false},
      {"next end", oneHighlight, true, 4, false, 6, false, true},
      {"after the last end: that end, no flags", oneHighlight, true, 7, false, 6, false, false},
      {"next start before the end", oneHighlight, true, 1, false, 4, true, false},
      {"next start with shots", oneHighlight, true, 6, true, 10, true, false},
      {"previous start", oneHighlight, false, 6, true, 4, true, false},
      {"previous end", oneHighlight, false, 8, true, 6, false, true},
      {"an end and a start at one point", touching, true, 3, false, 4, true, true},
      {"back onto an end and a start at one point", touching, false, 5, false, 4, true, true},
      {"nothing at all", {30, {}, {}, {}}, true, 5, false, 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo(row.setup);
    bool isStart = false, isEnd = false;
    const float p = row.next ? info->GetNextSnapPoint(row.t, row.shots, isStart, isEnd)
                             : info->GetPrevSnapPoint(row.t, row.shots, isStart, isEnd);
    EXPECT_FLOAT_EQ(p, row.point);
    EXPECT_EQ(isStart, row.isStart);
    EXPECT_EQ(isEnd, row.isEnd);
  }
}

// The stepping queries and IsSnapPoint work on different sets of points: stepping stops at the
// caption's bounds 4 and 5, while IsSnapPoint answers false for both.
TEST(SnapGeometry, CaptionsAreSnapPointsButNotForIsSnapPoint) {
  const auto info = MakeInfo({30, {0, 10}, {{2, 3}}, {{6, 7}}});
  AddTestCaption(info->m_videoSource, u"A", 4, 5);
  bool isStart = false, isEnd = false;
  EXPECT_FLOAT_EQ(info->GetNextSnapPoint(3, false, isStart, isEnd), 4);
  EXPECT_TRUE(isStart);
  EXPECT_FLOAT_EQ(info->GetPrevSnapPoint(6, false, isStart, isEnd), 5);
  EXPECT_TRUE(isEnd);

  // 30 is the video length and not a listed shot, so the video end counts as a bound too.
  for (float t : {0.0f, 10.0f, 30.0f, 2.0f, 3.0f, 6.0f, 7.0f}) EXPECT_TRUE(info->IsSnapPoint(t)) << t;
  // 2.0001 is refused although it lies very close to the highlight start 2, and 31 lies beyond the
  // video.
  for (float t : {4.0f, 5.0f, 2.0001f, 15.0f, 31.0f}) EXPECT_FALSE(info->IsSnapPoint(t)) << t;
}

// The time snaps back to the closest boundary before it when that is at most 0.9 away, and
// otherwise moves back by 0.4. From 12.5 the bound 12 is 0.5 away and is taken; the bound 11 is
// 1.5 away, so the result is 12.1.
TEST(SnapGeometry, ReactionTimeRows) {
  struct Row {
    const char* what;
    InfoSetup setup;
    float t;
    // For t = 12 on the boundary 12 itself, the boundary that counts is 5. It is out of reach, so
    // the result is 11.6 and not 12.
    float after;
    bool snapped;
  };
  const Row rows[] = {
      {"near the start", {30, {0, 10}, {}, {}}, 0.7f, 0, true},
      {"a shot bound within reach", {30, {0, 12}, {}, {}}, 12.5f, 12, true},
      {"the nearest boundary out of reach", {30, {}, {{5, 11}}, {}}, 12.5f, 12.1f, false},
      {"on a boundary: the one before it counts", {30, {}, {{5, 12}}, {}}, 12.0f, 11.6f, false},
      {"exactly the reach", {30, {}, {}, {}}, 0.9f, 0, true},
      {"just out of reach of 0", {30, {}, {}, {}}, 1.0f, 0.6f, false},
      {"an exclusion's end", {30, {}, {}, {{3, 7}}}, 7.5f, 7, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo(row.setup);
    // ApplyReactionTime changes its argument in place, so it gets a copy of the row's value.
    float t = row.t;
    EXPECT_EQ(info->ApplyReactionTime(t), row.snapped);
    EXPECT_FLOAT_EQ(t, row.after);
  }
}

// True asks for the bound after the time and false for the one before it. Standing on a bound does
// not return that bound, so 10 gives 20 or 0. The exception is the video end, where 30 has nothing
// beyond it and answers 30.
TEST(SnapGeometry, NearestShotBound) {
  const auto info = MakeInfo({30, {0, 10, 20}, {}, {}});
  EXPECT_FLOAT_EQ(info->GetNearestShotBound(12, true), 20);
  EXPECT_FLOAT_EQ(info->GetNearestShotBound(12, false), 10);
  EXPECT_FLOAT_EQ(info->GetNearestShotBound(10, true), 20);
  EXPECT_FLOAT_EQ(info->GetNearestShotBound(10, false), 0);
  EXPECT_FLOAT_EQ(info->GetNearestShotBound(30, true), 30);
}

// The lookups in one list (1, 3), (5, 8), (8, 9).
TEST(SnapGeometry, LocateRows) {
  // The gap between 3 and 5 and the shared bound at 8 are the cases that matter: at 8 two ranges
  // qualify, and the search direction and the inclusive flag decide between them.
  const RangeList list{{1, 3}, {5, 8}, {8, 9}};
  struct Row {
    float t;
    // Decides whether the range's far edge, seen in the search direction, still belongs to it. At
    // 3, FindRangeFrom gives (1, 3) when inclusive and moves on to (5, 8) when not. The near edge
    // counts either way: at 5, not inclusive, FindRangeFrom is within (5, 8).
    bool inclusive;
    // FindRangeFrom, FindRangeBefore: found, within, range
    bool fromFound, fromWithin;
    TimeRange from;
    bool beforeFound, beforeWithin;
    TimeRange before;
    // LocateForward: cur, within, curRange, next, nextRange
    bool fwdCur;
    // At 8 inclusive the forward lookup takes the earlier range (5, 8) as current and (8, 9) as
    // next.
    TimeRange fwdCurRange;
    bool fwdNext;
    TimeRange fwdNextRange;
    // LocateBackward
    bool bwdCur;
    // At 8 inclusive the backward lookup is the mirror image: (8, 9) is current and (5, 8) is the
    // previous one.
    TimeRange bwdCurRange;
    bool bwdPrev;
    TimeRange bwdPrevRange;
  };
  const Row rows[] = {
      {0, true, true, false, {1, 3}, false, false, kNone, false, kNone, true, {1, 3}, false, kNone, false, kNone},
      {2, true, true, true, {1, 3}, true, true, {1, 3}, true, {1, 3}, true, {5, 8}, true, {1, 3}, false, kNone},
      {3, true, true, true, {1, 3}, true, true, {1, 3}, true, {1, 3}, true, {5, 8}, true, {1, 3}, false, kNone},
      {3, false, true, false, {5, 8}, true, true, {1, 3}, false, kNone, true, {5, 8}, true, {1, 3}, false, kNone},
      {4, true, true, false, {5, 8}, true, false, {1, 3}, false, kNone, true, {5, 8}, false, kNone, true, {1, 3}},
      {5, false, true, true, {5, 8}, true, false, {1, 3}, true, {5, 8}, true, {8, 9}, false, kNone, true, {1, 3}},
      {8, true, true, true, {5, 8}, true, true, {8, 9}, true, {5, 8}, true, {8, 9}, true, {8, 9}, true, {5, 8}},
      {8, false, true, true, {8, 9}, true, true, {5, 8}, true, {8, 9}, false, kNone, true, {5, 8}, true, {1, 3}},
      {10, true, false, false, kNone, true, false, {8, 9}, false, kNone, false, kNone, false, kNone, true, {8, 9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.t << (row.inclusive ? " inclusive" : ""));
    bool found = false, within = false;
    TimeRange range = kNone;
    EditMediaVideoInfo::FindRangeFrom(list, row.t, row.inclusive, found, within, range);
    EXPECT_EQ(found, row.fromFound);
    EXPECT_EQ(within, row.fromWithin);
    EXPECT_EQ(range, row.from);
    // The outputs are reset before each lookup, so a result left by the previous one can't pass
    // for an answer of this one.
    found = within = false;
    range = kNone;
    EditMediaVideoInfo::FindRangeBefore(list, row.t, row.inclusive, found, within, range);
    EXPECT_EQ(found, row.beforeFound);
    EXPECT_EQ(within, row.beforeWithin);
    EXPECT_EQ(range, row.before);

    bool cur = false, next = false;
    TimeRange curRange = kNone, nextRange = kNone;
    within = false;
    EditMediaVideoInfo::LocateForward(list, row.t, row.inclusive, cur, within, curRange, next, nextRange);
    EXPECT_EQ(cur, row.fwdCur);
    // There is no separate column for within, because in these two lookups it equals the current
    // flag. LocateNear differs in this.
    EXPECT_EQ(within, row.fwdCur);
    EXPECT_EQ(curRange, row.fwdCurRange);
    EXPECT_EQ(next, row.fwdNext);
    EXPECT_EQ(nextRange, row.fwdNextRange);
    cur = next = within = false;
    curRange = nextRange = kNone;
    EditMediaVideoInfo::LocateBackward(list, row.t, row.inclusive, cur, within, curRange, next, nextRange);
    EXPECT_EQ(cur, row.bwdCur);
    EXPECT_EQ(within, row.bwdCur);
    EXPECT_EQ(curRange, row.bwdCurRange);
    EXPECT_EQ(next, row.bwdPrev);
    EXPECT_EQ(nextRange, row.bwdPrevRange);
  }
}

// Two calls share one set of outputs, so the second list must refine what the first one found: it
// may bring a nearer next range, or replace a current range that only ends at t.
TEST(SnapGeometry, LocateNearAccumulates) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    RangeList first, second;
    float t;
    // These differ when t lies just at the end of a range: for {2, 4} at 4 the range is current
    // but not within. A range that starts at 4, in the same list or the other one, then takes over
    // and sets both.
    bool cur, within;
    TimeRange curRange;
    bool next;
    TimeRange nextRange;
  };
  // An empty range at t stands for nothing found, and rows without a hit expect it back unchanged.
  // It fits because t is 4 in each row.
  const TimeRange start{4, 4};
  const Row rows[] = {
      {"nothing", {}, {}, 4, false, false, start, false, start},
      {"inside a range of the first list", {{2, 6}, {8, 9}}, {}, 4, true, true, {2, 6}, true, {8, 9}},
      {"the nearer next range wins", {{7, 9}}, {{5, 6}}, 4, false, false, start, true, {5, 6}},
      {"a start within the tolerance counts as under t", {{4.0005f, 6}}, {}, 4, true, true, {4.0005f, 6}, false,
       start},
      {"at the end of one and the start of the next: the next", {{2, 4}, {4, 6}}, {}, 4, true, true, {4, 6}, false,
       start},
      {"at an end, the other list's range under t", {{2, 4}}, {{4, 7}, {9, 10}}, 4, true, true, {4, 7}, true,
       {9, 10}},
      {"at an end only", {{2, 4}}, {{6, 7}}, 4, true, false, {2, 4}, true, {6, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bool cur = false, within = false, next = false;
    TimeRange curRange = start, nextRange = start;
    EditMediaVideoInfo::LocateNear(row.first, true, row.t, cur, within, curRange, next, nextRange);
    // The outputs are not reset here, because carrying them over from the first list is what the
    // test checks.
    EditMediaVideoInfo::LocateNear(row.second, true, row.t, cur, within, curRange, next, nextRange);
    EXPECT_EQ(cur, row.cur);
    EXPECT_EQ(within, row.within);
    EXPECT_EQ(curRange, row.curRange);
    EXPECT_EQ(next, row.next);
    EXPECT_EQ(nextRange, row.nextRange);
  }
  EXPECT_TRUE(asserts.Take().empty());
}

// The limit is only ever lowered. Inside a range it drops to that range's end, at the end or
// outside it drops to the next start, and where the next range touches it drops to that range's
// end: at 5 with (5, 9) next it becomes 9, since 5 would leave no room to move.
TEST(SnapGeometry, LimitByNeighboursRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    bool cur;
    TimeRange curRange;
    bool next;
    TimeRange nextRange;
    float playLoc;
    float limit;
  };
  const Row rows[] = {
      {"inside: the range's end", true, {2, 5}, true, {6, 9}, 3, 5},
      {"at the end: the next start", true, {2, 5}, true, {6, 9}, 5, 6},
      {"at the end, next touching: the next end", true, {2, 5}, true, {5, 9}, 5, 9},
      {"no range: the next start", false, kNone, true, {6, 9}, 3, 6},
      {"nothing: the limit as given", false, kNone, false, kNone, 3, 20},
      {"the limit nearer than the range", true, {2, 25}, false, kNone, 3, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    float limit = 20;
    EditMediaVideoInfo::LimitByNeighbours(limit, row.cur, row.curRange, row.next, row.nextRange, row.playLoc);
    EXPECT_FLOAT_EQ(limit, row.limit);
  }
  EXPECT_TRUE(asserts.Take().empty());
  float limit = 20;
  EditMediaVideoInfo::LimitByNeighbours(limit, true, {4, 5}, false, kNone, 3);
  // A current range must contain the play location, and 3 lies outside (4, 5). The captured text
  // is the asserted expression itself, so renaming these parameters in LimitByNeighbours means
  // changing this string as well.
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"playLoc >= curRange.ctStart && playLoc <= curRange.ctEnd"}));
}

// A proposed range is joined to the highlight ending at t or cut at the first obstacle ahead,
// which can be an exclusion, a shot bound or another highlight. On refusal r stays as proposed,
// but t still moves on: from 4.5 inside (2, 5) it goes to 5.
TEST(SnapGeometry, ExtendRangeRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    InfoSetup setup;
    float t;
    // Decides whether a highlight that ends exactly at t is extended. At 5 after (2, 5) the result
    // is (2, 6) when inclusive and a separate (5, 6) when not.
    bool inclusive;
    TimeRange r;
    bool result;
    TimeRange rAfter;
    float tAfter;
  };
  const Row rows[] = {
      {"at the end of a highlight: extends it", {30, {}, {{2, 5}}, {}}, 5, true, {5, 6}, true, {2, 6}, 6},
      {"inside a highlight: refused", {30, {}, {{2, 5}}, {}}, 3, true, {3, 4}, false, {3, 4}, 4},
      {"inside, near its end: refused, t stops at the end", {30, {}, {{2, 5}}, {}}, 4.5f, true, {4.5f, 5.5f}, false,
       {4.5f, 5.5f}, 5},
      {"an exclusion ahead", {30, {}, {}, {{5.5f, 9}}}, 5, true, {5, 6}, true, {5, 5.5f}, 5.5f},
      {"a shot bound ahead", {30, {0, 5.25f}, {}, {}}, 5, true, {5, 6}, true, {5, 5.25f}, 5.25f},
      {"a highlight ahead", {30, {}, {{5.75f, 9}}, {}}, 5, true, {5, 6}, true, {5, 5.75f}, 5.75f},
      {"nothing near", {30, {}, {}, {}}, 5, true, {5, 6}, true, {5, 6}, 6},
      {"at a highlight's end, not inclusive: a plain paint", {30, {}, {{2, 5}}, {}}, 5, false, {5, 6}, true, {5, 6}, 6},
      {"at the video end", {30, {}, {}, {}}, 29.5f, true, {29.5f, 30}, true, {29.5f, 30}, 30},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo(row.setup);
    float t = row.t;
    TimeRange r = row.r;
    // The order of the lists matters: the first holds the ranges that can be extended, the second
    // those that only limit.
    EXPECT_EQ(info->ExtendRange(t, row.inclusive, r, info->m_highlights, info->m_exclusions), row.result);
    EXPECT_EQ(r, row.rAfter);
    EXPECT_FLOAT_EQ(t, row.tAfter);
  }
  EXPECT_TRUE(asserts.Take().empty());
}

// The backward counterpart: here the start of r is what gets limited or joined. A highlight that
// begins inside r also passes on its end, so (4, 5) with (4.5, 7) becomes (4, 7).
TEST(SnapGeometry, ExtendRangeBackRows) {
  struct Row {
    const char* what;
    InfoSetup setup;
    TimeRange r;
    bool result;
    TimeRange rAfter;
    // The new location need not equal the start of r. When (4, 5) joins the highlight (2, 4.25), r
    // begins at 2 but the location stops at 4.25, where the joined highlight ends.
    float newLoc;
  };
  const Row rows[] = {
      {"nothing near", {30, {}, {}, {}}, {4, 5}, true, {4, 5}, 4},
      {"inside a highlight already reaching back: refused", {30, {}, {{3, 6}}, {}}, {4, 5}, false, {4, 5}, 4},
      {"a highlight starting inside: r takes its end", {30, {}, {{4.5f, 7}}, {}}, {4, 5}, true, {4, 7}, 4},
      {"an exclusion's end limits the start", {30, {}, {}, {{2, 4.5f}}}, {4, 5}, true, {4.5f, 5}, 4.5f},
      {"a shot bound limits the start", {30, {0, 4.25f}, {}, {}}, {4, 5}, true, {4.25f, 5}, 4.25f},
      {"a highlight before, reached: joined", {30, {}, {{2, 4.25f}}, {}}, {4, 5}, true, {2, 5}, 4.25f},
      {"a highlight before, not reached", {30, {}, {{2, 3}}, {}}, {4, 5}, true, {4, 5}, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo(row.setup);
    TimeRange r = row.r;
    // A pure output here; -1 matches no expected value, so a call that forgot to set it would
    // fail.
    float newLoc = -1;
    EXPECT_EQ(info->ExtendRangeBack(newLoc, false, r, info->m_highlights, info->m_exclusions), row.result);
    EXPECT_EQ(r, row.rAfter);
    EXPECT_FLOAT_EQ(newLoc, row.newLoc);
  }
}

// No range is proposed here: the method takes the whole stretch between the snap points around t
// and moves t to its end. From 15, with a highlight ending at 13 and a shot bound at 20, that is
// (13, 20).
TEST(SnapGeometry, StartRangeRows) {
  struct Row {
    const char* what;
    InfoSetup setup;
    float t;
    // For a highlight (8, 15) that crosses the shot bound 10, t = 12 is refused when inclusive.
    // When not inclusive, the stretch is accepted and widened back to 8.
    bool inclusive;
    bool result;
    // Unlike in ExtendRange, a refusal still fills in the range, so the result has to be checked
    // before r is used.
    TimeRange r;
    float tAfter;
  };
  const Row rows[] = {
      {"inside a shot", {30, {0, 10, 20}, {}, {}}, 12, true, true, {10, 20}, 20},
      {"on a shot bound", {30, {0, 10, 20}, {}, {}}, 10, true, true, {10, 20}, 20},
      {"at the video end", {30, {0, 10, 20}, {}, {}}, 30, true, true, {20, 30}, 30},
      {"between a highlight's end and a shot bound", {30, {0, 10, 20}, {{11, 13}}, {}}, 15, true, true, {13, 20}, 20},
      {"inside a highlight that holds the stretch: refused", {30, {0, 10, 20}, {{9, 21}}, {}}, 12, true, false,
       {10, 20}, 20},
      {"the stretch inside a highlight, up to its end: refused", {30, {0, 10, 20}, {{8, 12}}, {}}, 11, true, false,
       {10, 12}, 12},
      {"a highlight from before a shot bound, inclusive: refused", {30, {0, 10, 20}, {{8, 15}}, {}}, 12, true, false,
       {10, 15}, 15},
      {"a highlight from before a shot bound widens the stretch", {30, {0, 10, 20}, {{8, 15}}, {}}, 12, false, true,
       {8, 15}, 15},
      // No snap point lies beyond the video end: the stretch ends there.
      {"at the video end of a painted video", {30, {0, 10, 20}, {{2, 4}}, {}}, 30, true, true, {20, 30}, 30},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo(row.setup);
    float t = row.t;
    TimeRange r{-1, -1};
    EXPECT_EQ(info->StartRange(t, row.inclusive, r, info->m_highlights), row.result);
    EXPECT_EQ(r, row.r);
    EXPECT_FLOAT_EQ(t, row.tAfter);
  }
}

TEST(SnapGeometry, LimitRangeRows) {
  struct Row {
    const char* what;
    InfoSetup setup;
    bool start;  // LimitRangeStart, else LimitRangeEnd
    float t;
    // 0 means t is inside a range or no range was found, 1 that a range lies apart from t with no
    // shot bound between, and 2 that there is such a bound. A bound exactly on the range's start
    // counts as between. Since 0 covers two cases, found is needed to tell them apart.
    int status;
    bool found, within;
    // Outside a range, r spans from t to the far end of the found range: 3 before (5, 8) gives (3,
    // 8). Inside, it is the piece on the other side of t: a start at 6 gives (5, 6), an end at 6
    // gives (6, 8).
    TimeRange r, foundRange;
  };
  const Row rows[] = {
      {"start before, a shot bound between", {30, {0, 4}, {{5, 8}}, {}}, true, 3, 2, true, false, {3, 8}, {5, 8}},
      {"start before, no bound", {30, {}, {{5, 8}}, {}}, true, 3, 1, true, false, {3, 8}, {5, 8}},
      {"start before, the range starting on a bound", {30, {0, 5}, {{5, 8}}, {}}, true, 3, 2, true, false, {3, 8},
       {5, 8}},
      {"start inside", {30, {}, {{5, 8}}, {}}, true, 6, 0, true, true, {5, 6}, {5, 8}},
      {"start after every range", {30, {}, {{5, 8}}, {}}, true, 9, 0, false, false, kNone, kNone},
      {"start at the end, not inclusive", {30, {}, {{5, 8}}, {}}, true, 8, 0, false, false, kNone, kNone},
      {"end after, no bound", {30, {}, {{5, 8}}, {}}, false, 9, 1, true, false, {5, 9}, {5, 8}},
      {"end after, a shot bound between", {30, {0, 8.5f}, {{5, 8}}, {}}, false, 9, 2, true, false, {5, 9}, {5, 8}},
      {"end inside", {30, {}, {{5, 8}}, {}}, false, 6, 0, true, true, {6, 8}, {5, 8}},
      {"end before every range", {30, {}, {{5, 8}}, {}}, false, 4, 0, false, false, kNone, kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo(row.setup);
    bool found = false, within = false;
    TimeRange r = kNone, foundRange = kNone;
    const int status = row.start
                           ? info->LimitRangeStart(row.t, false, info->m_highlights, r, found, within, foundRange)
                           : info->LimitRangeEnd(row.t, false, info->m_highlights, r, found, within, foundRange);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(found, row.found);
    EXPECT_EQ(within, row.within);
    EXPECT_EQ(r, row.r);
    EXPECT_EQ(foundRange, row.foundRange);
  }
}

// Highlights and exclusions are searched together for the range at the play location, which then
// jumps to the next range's start if there is one. Where (2, 4) meets (4, 6), the range starting
// at 4 wins and no next range is reported.
TEST(SnapGeometry, StartNeutralizeRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    InfoSetup setup;
    float playLoc;
    bool result;
    TimeRange range;
    bool foundNext;
    float playLocAfter;
  };
  const Row rows[] = {
      {"inside a highlight, an exclusion next", {30, {}, {{2, 4}}, {{6, 8}}}, 3, true, {2, 4}, true, 6},
      {"between ranges", {30, {}, {{2, 4}}, {{6, 8}}}, 5, false, {5, 5}, true, 6},
      {"at a highlight's end", {30, {}, {{2, 4}}, {}}, 4, true, {2, 4}, false, 4},
      {"where a highlight ends and an exclusion starts", {30, {}, {{2, 4}}, {{4, 6}}}, 4, true, {4, 6}, false, 4},
      {"after everything", {30, {}, {{2, 4}}, {}}, 9, false, {9, 9}, false, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo(row.setup);
    float playLoc = row.playLoc;
    // The range must come in empty and placed at the play location. When no range is hit it is
    // returned like that, as with (5, 5).
    TimeRange range{row.playLoc, row.playLoc};
    // Starts as true so that the rows expecting false pass only if the call really clears it.
    bool foundNext = true;
    EXPECT_EQ(info->StartNeutralize(playLoc, range, foundNext), row.result);
    EXPECT_EQ(range, row.range);
    EXPECT_EQ(foundNext, row.foundNext);
    EXPECT_FLOAT_EQ(playLoc, row.playLocAfter);
  }
  EXPECT_TRUE(asserts.Take().empty());
  const auto info = MakeInfo({30, {}, {}, {}});
  float playLoc = 3;
  // Breaks both preconditions at once: the range is not empty, and it starts at 2 instead of at
  // the play location 3. Both assertions are expected, in this order.
  TimeRange range{2, 3};
  bool foundNext = false;
  info->StartNeutralize(playLoc, range, foundNext);
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"newNeutralize.ctStart == newNeutralize.ctEnd",
                                                      "newNeutralize.ctStart == playLoc"}));
}

// The span is first kept within the range and the shot bounds, then widened over short leftovers.
// In (2, 4) the span (2.5, 3.5) leaves 0.5 on each side and takes the whole range; in (0, 10) the
// leftovers of 2.5 and 6.5 stay. False means the span began outside every range.
TEST(SnapGeometry, ExtendNeutralizeRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    InfoSetup setup;
    bool captions;  // the caption variant, the ranges added as captions
    TimeRange r;
    bool result;
    TimeRange rAfter;
    // The play location follows the limited end and not the widened one: it is 3.5 even where the
    // span grows to 4.
    float playLocAfter;
  };
  const Row rows[] = {
      {"both slivers short: the whole highlight", {30, {}, {{2, 4}}, {}}, false, {2.5f, 3.5f}, true, {2, 4}, 3.5f},
      {"inside a long highlight: as given", {30, {}, {{0, 10}}, {}}, false, {2.5f, 3.5f}, true, {2.5f, 3.5f}, 3.5f},
      {"the end limited by the range's end", {30, {}, {{0, 10}}, {}}, false, {9.5f, 10.5f}, true, {9.5f, 10}, 10},
      {"the end limited by a shot bound", {30, {0, 3}, {{0, 10}}, {}}, false, {2.5f, 3.5f}, true, {2.5f, 3}, 3},
      {"inside an exclusion", {30, {}, {}, {{2, 4}}}, false, {2.5f, 3.5f}, true, {2, 4}, 3.5f},
      {"outside every range: up to the next", {30, {}, {{5, 8}}, {}}, false, {4.5f, 5.5f}, false, {4.5f, 5}, 5},
      {"caption: both slivers short", {30, {}, {{2, 4}}, {}}, true, {2.5f, 3.5f}, true, {2, 4}, 3.5f},
      {"caption: outside", {30, {}, {{5, 8}}, {}}, true, {1, 2}, false, {1, 2}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    InfoSetup setup = row.setup;
    // The same ranges must not remain as highlights, or the caption variant could pass by finding
    // those. The captions below are therefore read from the row and not from this emptied copy.
    if (row.captions) setup.highlights.clear();
    const auto info = MakeInfo(setup);
    if (row.captions)
      for (auto [s, e] : row.setup.highlights) AddTestCaption(info->m_videoSource, u"C", s, e);
    TimeRange r = row.r;
    float playLoc = row.r.ctStart;
    const bool result =
        row.captions ? info->ExtendCaptionNeutralize(r, playLoc) : info->ExtendNeutralize(r, playLoc);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(r, row.rAfter);
    EXPECT_FLOAT_EQ(playLoc, row.playLocAfter);
  }
  EXPECT_TRUE(asserts.Take().empty());
}

// Follows the same contract as ExtendRange, with captions as the ranges: a refusal keeps r and
// still moves t, here from 6 to the caption's end 8. A caption ahead cuts the new one, so (10, 13)
// ends at 12 and is not merged with (12, 14).
TEST(SnapGeometry, ExtendCaptionRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    float t;
    TimeRange r;
    bool result;
    TimeRange rAfter;
    float tAfter;
  };
  // Captions (5, 8) and (12, 14); shot bounds 0 and 20.
  const Row rows[] = {
      {"at a caption's end: extends it", 8, {8, 11}, true, {5, 11}, 11},
      {"inside a caption: refused", 6, {6, 9}, false, {6, 9}, 8},
      {"before a caption: stops at it", 2, {2, 5}, true, {2, 5}, 5},
      {"the next caption limits it", 10, {10, 13}, true, {10, 12}, 12},
      {"a shot bound limits it", 18, {18, 21}, true, {18, 20}, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo({30, {0, 20}, {}, {}});
    AddTestCaption(info->m_videoSource, u"A", 5, 8);
    AddTestCaption(info->m_videoSource, u"B", 12, 14);
    float t = row.t;
    TimeRange r = row.r;
    // Inclusive is fixed to true, which is what lets t = 8 at the end of (5, 8) extend that
    // caption.
    EXPECT_EQ(info->ExtendCaption(t, true, r), row.result);
    EXPECT_EQ(r, row.rAfter);
    EXPECT_FLOAT_EQ(t, row.tAfter);
  }
  EXPECT_TRUE(asserts.Take().empty());
}

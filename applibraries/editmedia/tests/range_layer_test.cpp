// The edit range layer: the fixed lengths, frame snapping (on the player stand-in and on a
// player without the extended interface), the start and end presses around a highlight, the
// fall-back ranges, the to-shot paints, neutral presses, snap-point moves and brief captions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditMediaHEData.h"
#include "TimeConverter.h"
#include "assert_capture.h"
#include "edit_players.h"
#include "outside/recording.h"
#include "player_standin/session.h"
#include "stub_player.h"

namespace {

using Ranges = std::vector<TimeRange>;
using Texts = std::vector<std::string>;


// A 30-second video, no dummy player (times unsnapped), a group open for the changes.
struct Layer {
  explicit Layer(std::vector<float> bounds = {}, Ranges highlights = {}, Ranges exclusions = {},
                 IZDPreviewPlayer* dummy = nullptr, float duration = 30)
      : he(duration, dummy) {
    he.m_videoInfo.LoadEditData(bounds, highlights, exclusions);
    he.m_videoInfo.BeginUndoGroup();
  }
  const Ranges& highlights() const { return he.m_videoInfo.m_highlights; }
  const Ranges& exclusions() const { return he.m_videoInfo.m_exclusions; }
  EditMediaHEData he;
};

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

}  // namespace

TEST(RangeLayer, FixedLengths) {
  EXPECT_EQ(EditMediaHEData::k_briefLength, 1.0f);
  EXPECT_EQ(EditMediaHEData::k_fallbackLength, 1.0f);
  EXPECT_EQ(EditMediaHEData::k_captionLength, 3.0f);
}

TEST(RangeLayer, SnapPlayLocWithoutTheExtendedInterface) {
  StubPlayer plain;  // answers no interface query
  Layer l({}, {}, {}, &plain);
  struct Row {
    float in, out;
  } rows[] = {{-0.2f, 0.0f}, {31.0f, 30.0f}, {12.345f, 12.345f}, {0.0f, 0.0f}, {30.0f, 30.0f}};
  for (const Row& r : rows) {
    float t = r.in;
    l.he.SnapPlayLoc(t);
    EXPECT_EQ(t, r.out) << r.in;
  }
}

class RangeLayerOnPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.Open(ZDRT_DOUBLES_DIR);
    ASSERT_NE(session_.control(), nullptr);
    session_.control()->SetGrid(400000, 750);  // 25 frames a second, 30 s
    BSTR file = SysAllocString(u"/m/clip.mpg");
    ASSERT_EQ(session_.player()->SetVideoInputFile(file), S_OK);
    SysFreeString(file);
    outside_take_calls();
  }
  StandinPlayerSession session_;
};

TEST_F(RangeLayerOnPlayer, SnapsToTheDummyPlayersFrame) {
  Layer l({}, {}, {}, session_.player());
  float t = 12.345f;
  l.he.SnapPlayLoc(t);
  EXPECT_EQ(t, RefTime2Clk(123200000));  // frame 308 starts at 12.32 s
  const std::vector<OutsideCall> calls = outside_take_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].slot, 43);
  EXPECT_EQ(calls[0].args, std::to_string(Clk2RefTime(12.345f)) + ", 0");
  // Clamped times never reach the player.
  t = -0.2f;
  l.he.SnapPlayLoc(t);
  t = 40;
  l.he.SnapPlayLoc(t);
  EXPECT_TRUE(outside_take_calls().empty());
}

TEST(RangeLayer, BriefHighlightRows) {
  struct Row {
    const char* name;
    std::vector<float> bounds;
    Ranges highlights, exclusions;
    float loc;
    bool inclusive;
    bool result;
    TimeRange proposed;
    float locAfter;
    Ranges highlightsAfter;
  } rows[] = {
      {"plain", {}, {}, {}, 10, false, true, {10, 11}, 11, {{10, 11}}},
      {"clamped at the video end", {}, {}, {}, 29.5f, false, true, {29.5f, 30}, 30, {{29.5f, 30}}},
      {"cut by the next shot bound", {10.5f}, {}, {}, 10, false, true, {10, 10.5f}, 10.5f, {{10, 10.5f}}},
      {"cut by an exclusion", {}, {}, {{10.25f, 12}}, 10, false, true, {10, 10.25f}, 10.25f, {{10, 10.25f}}},
      {"extends a highlight ending there", {}, {{8, 10}}, {}, 10, true, true, {8, 11}, 11, {{8, 11}}},
      // Inside a highlight: nothing added, loc moves on (to the highlight's end, at most 1 s).
      {"inside a highlight", {}, {{8, 10.5f}}, {}, 10, false, false, {10, 11}, 10.5f, {{8, 10.5f}}},
      {"inside a long highlight", {}, {{8, 15}}, {}, 10, false, false, {10, 11}, 11, {{8, 15}}},
  };
  for (const Row& r : rows) {
    Layer l(r.bounds, r.highlights, r.exclusions);
    float loc = r.loc;
    TimeRange proposed, earlier{-1, -1};
    EXPECT_EQ(l.he.HighlightBrief(proposed, loc, r.inclusive, earlier), r.result) << r.name;
    if (r.result) {
      EXPECT_EQ(proposed, r.proposed) << r.name;
    }
    EXPECT_EQ(loc, r.locAfter) << r.name;
    EXPECT_EQ(l.highlights(), r.highlightsAfter) << r.name;
  }
}

TEST(RangeLayer, BriefExclusionAndNeutral) {
  Layer l({}, {{2, 4}}, {});
  float loc = 4;
  EXPECT_TRUE(l.he.ExcludeBrief(loc, false));
  EXPECT_EQ(l.exclusions(), (Ranges{{4, 5}}));
  EXPECT_EQ(loc, 5);
  // A neutral press inside the highlight takes it whole (no sliver under 1 s is left).
  loc = 2.5f;
  EXPECT_TRUE(l.he.NeutralizeBrief(loc));
  EXPECT_TRUE(l.highlights().empty());
  EXPECT_EQ(l.exclusions(), (Ranges{{4, 5}}));
  EXPECT_EQ(loc, 3.5f);
  // Outside every range: nothing.
  loc = 20;
  EXPECT_FALSE(l.he.NeutralizeBrief(loc));
  EXPECT_EQ(l.exclusions(), (Ranges{{4, 5}}));
}

TEST(RangeLayer, ToShot) {
  {
    Layer l({10, 20});
    float loc = 12;
    EXPECT_TRUE(l.he.ExcludeToShot(loc));
    EXPECT_EQ(l.exclusions(), (Ranges{{10, 20}}));
    EXPECT_EQ(loc, 20);
  }
  {
    Layer l({10, 20});
    float loc = 30;  // at the video end no shot holds loc
    EXPECT_FALSE(l.he.ExcludeToShot(loc));
    EXPECT_TRUE(l.exclusions().empty());
  }
  {
    Layer l({10, 20});
    float loc = 12;
    EXPECT_TRUE(l.he.HighlightToShot(loc, false));
    EXPECT_EQ(l.highlights(), (Ranges{{10, 20}}));
    EXPECT_EQ(loc, 20);
    // Again inside what it painted: nothing new when a range ending at the stretch's end counts.
    loc = 12;
    EXPECT_FALSE(l.he.HighlightToShot(loc, true));
  }
}

TEST(RangeLayer, StartAndEndPressesAroundAHighlight) {
  AssertCapture asserts;
  struct Row {
    const char* name;
    std::vector<float> bounds;
    bool start;
    float loc;
    int answer;
    TimeRange range;
    Ranges highlightsAfter;
  } rows[] = {
      {"start inside cuts the part before", {}, true, 6, 0, {5, 6}, {{6, 8}}},
      {"start before, no bound between", {}, true, 3, 1, {3, 8}, {{5, 8}}},
      {"start before, a bound between", {4}, true, 3, 2, {3, 8}, {{5, 8}}},
      {"end after, no bound between", {}, false, 9, 1, {5, 9}, {{5, 8}}},
      {"end after, a bound between", {8.5f}, false, 9, 2, {5, 9}, {{5, 8}}},
      {"end inside cuts the part after", {}, false, 7, 0, {7, 8}, {{5, 7}}},
  };
  for (const Row& r : rows) {
    Layer l(r.bounds, {{5, 8}});
    EXPECT_EQ(l.he.CanHighlightStart(r.loc), r.loc < 8) << r.name;
    EXPECT_EQ(l.he.CanHighlightEnd(r.loc), r.loc > 5) << r.name;
    TimeRange range, earlier;
    const int answer = r.start ? l.he.HighlightStart(r.loc, range, earlier) : l.he.HighlightEnd(r.loc, range, earlier);
    EXPECT_EQ(answer, r.answer) << r.name;
    EXPECT_EQ(range, r.range) << r.name;
    EXPECT_EQ(earlier, (TimeRange{5, 8})) << r.name;
    EXPECT_EQ(l.highlights(), r.highlightsAfter) << r.name;
  }
  EXPECT_TRUE(asserts.Take().empty());

  // The exclusion twins answer the same way.
  Layer l({}, {}, {{5, 8}});
  TimeRange range;
  EXPECT_EQ(l.he.ExcludeStart(3, range), 1);
  EXPECT_EQ(range, (TimeRange{3, 8}));
  EXPECT_EQ(l.he.ExcludeEnd(7, range), 0);
  EXPECT_EQ(l.exclusions(), (Ranges{{5, 7}}));
}

TEST(RangeLayer, FallBackRanges) {
  AssertCapture asserts;
  {
    // An end press at 5 with nothing before it: (4, 5) is painted, the edit data adds nothing.
    Layer l;
    TimeRange range, earlier;
    EXPECT_FALSE(l.he.CanHighlightEnd(5));
    EXPECT_EQ(l.he.HighlightEnd(5, range, earlier), 0);
    EXPECT_EQ(range, (TimeRange{4, 5}));
    EXPECT_EQ(l.highlights(), (Ranges{{4, 5}}));
    EXPECT_EQ(asserts.Take(), Texts{"false"});
  }
  {
    // A start press with nothing after it paints (loc, loc + 1), fitted.
    Layer l({}, {}, {{5.5f, 7}});
    TimeRange range, earlier;
    EXPECT_EQ(l.he.HighlightStart(5, range, earlier), 0);
    EXPECT_EQ(l.highlights(), (Ranges{{5, 5.5f}}));
    EXPECT_EQ(asserts.Take(), Texts{"false"});
  }
  {
    // An end press for exclusions reaching back over a highlight stops at its end.
    Layer l({}, {{2, 4.5f}}, {});
    TimeRange range;
    EXPECT_EQ(l.he.ExcludeEnd(5, range), 0);
    EXPECT_EQ(l.exclusions(), (Ranges{{4.5f, 5}}));
    EXPECT_EQ(l.highlights(), (Ranges{{2, 4.5f}}));
    EXPECT_EQ(asserts.Take(), Texts{"false"});
  }
}

TEST(RangeLayer, RangeStatus) {
  Layer l({10, 20});
  struct Row {
    TimeRange r;
    int status;
  } rows[] = {{{12, 12}, 0}, {{12, 11}, 0}, {{5, 25}, 2}, {{10, 12}, 1}, {{12, 20}, 1}, {{12, 20.5f}, 2}};
  for (const Row& r : rows) EXPECT_EQ(l.he.GetRangeStatus(r.r), r.status) << r.r.ctStart << " " << r.r.ctEnd;
}

TEST(RangeLayer, NeutralizeAtTakesTheRangeAndMovesOn) {
  Layer l({}, {{2, 4}, {6, 7}}, {{4, 5}});
  float loc = 3;
  EXPECT_TRUE(l.he.NeutralizeAt(loc));
  EXPECT_EQ(l.highlights(), (Ranges{{6, 7}}));
  EXPECT_EQ(l.exclusions(), (Ranges{{4, 5}}));
  EXPECT_EQ(loc, 4);
  loc = 10;
  EXPECT_FALSE(l.he.NeutralizeAt(loc));
}

TEST(RangeLayer, HXStateAndSnapPoints) {
  Layer l({10, 20}, {{4, 6}}, {{6, 8}});
  TimeRange h, e;
  EXPECT_EQ(l.he.GetHXState(5, h, e), std::make_pair(true, false));
  EXPECT_EQ(h, (TimeRange{4, 6}));
  EXPECT_EQ(l.he.GetHXState(6, h, e), std::make_pair(false, true));  // an end at loc does not count
  EXPECT_EQ(e, (TimeRange{6, 8}));
  EXPECT_EQ(l.he.GetHXState(9, h, e), std::make_pair(false, false));

  bool s = false, en = false;
  float loc = 5;
  EXPECT_TRUE(l.he.NextSnapPoint(loc, true, s, en));
  EXPECT_EQ(loc, 6);
  EXPECT_TRUE(s && en);  // one range ends where the next starts
  loc = 7;
  EXPECT_TRUE(l.he.PrevSnapPoint(loc, true, s, en));
  EXPECT_EQ(loc, 6);
  // Past the last point the edit information answers the last end (8) and before the first the
  // first end (6): neither is a move in the direction asked for.
  loc = 30;
  EXPECT_EQ(l.he.m_videoInfo.GetNextSnapPoint(loc, true, s, en), 8);
  EXPECT_FALSE(l.he.NextSnapPoint(loc, true, s, en));
  EXPECT_EQ(loc, 30);
  loc = 0;
  EXPECT_FALSE(l.he.PrevSnapPoint(loc, true, s, en));
  EXPECT_EQ(loc, 0);
}

TEST(RangeLayer, BriefCaptions) {
  Layer l({20});
  float loc = 5;
  TimeRange range;
  EXPECT_TRUE(l.he.CaptionBrief(loc, false, range, TestCaption(u"A")));
  EXPECT_EQ(range, (TimeRange{5, 8}));
  TimeRange at;
  EXPECT_TRUE(l.he.IsInCaption(6, at));
  EXPECT_EQ(at, (TimeRange{5, 8}));
  BSTR text = nullptr;
  l.he.GetCaptionAt(6, &text);
  EXPECT_EQ(Text(text), u"A");
  SysFreeString(text);
  // Inside the caption: re-worded, its range kept.
  loc = 6;
  EXPECT_FALSE(l.he.CaptionBrief(loc, false, range, TestCaption(u"B")));
  std::vector<CaptionRecord> list;
  l.he.m_videoInfo.m_videoSource.GetCaptions(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Text(list[0].text), u"B");
  EXPECT_EQ(list[0].start, 5.0);
  EXPECT_EQ(list[0].end, 8.0);
  for (CaptionRecord& c : list) FreeCaptionRecord(c);
  // Stopped by the shot bound at 20.
  loc = 18.5f;
  EXPECT_TRUE(l.he.CaptionBrief(loc, false, range, TestCaption(u"C")));
  EXPECT_EQ(range, (TimeRange{18.5f, 20}));
  // Removal only from inside a caption; it takes the caption whole.
  loc = 10;
  EXPECT_FALSE(l.he.RemoveCaptionBrief(loc));
  loc = 7;
  EXPECT_TRUE(l.he.RemoveCaptionBrief(loc));
  EXPECT_EQ(l.he.m_videoInfo.m_videoSource.CaptionCount(), 1u);
  EXPECT_FALSE(l.he.IsInCaption(6, at));
}

TEST(RangeLayer, ReversedRangesAreReported) {
  AssertCapture asserts;
  Layer l;
  TimeRange earlier;
  l.he.AddHighlight({5, 4}, earlier);
  l.he.AddExclusion({-1, 2});
  l.he.AddNeutral({3, 2}, true, true);
  const Texts taken = asserts.Take();
  EXPECT_NE(std::find(taken.begin(), taken.end(), "0 <= hilite.ctStart && hilite.ctStart <= hilite.ctEnd"), taken.end());
  EXPECT_NE(std::find(taken.begin(), taken.end(), "0 <= exclude.ctStart && exclude.ctStart <= exclude.ctEnd"),
            taken.end());
  EXPECT_NE(std::find(taken.begin(), taken.end(), "0 <= neutral.ctStart && neutral.ctStart <= neutral.ctEnd"),
            taken.end());
}

// Nothing empty is stored: a zero-length highlight would be swallowed by the next range
// touching it, with no undo element to give it back; an empty caption shows nowhere and no
// removal reaches it.
TEST(RangeLayer, EmptyRangesAreNotStored) {
  Layer l({}, {{2, 3}});
  TimeRange earlier{-1, -1};
  l.he.AddHighlight({5, 5}, earlier);
  l.he.AddExclusion({6, 6});
  EXPECT_EQ(earlier, (TimeRange{0, 0}));
  EXPECT_EQ(l.highlights(), (Ranges{{2, 3}}));
  EXPECT_TRUE(l.exclusions().empty());
  EXPECT_TRUE(l.he.m_videoInfo.m_pUndoGroup->IsEmpty());
  // At the video end the brief paints and the brief caption have nothing left.
  float loc = 30;
  TimeRange proposed;
  EXPECT_TRUE(l.he.HighlightBrief(proposed, loc, false, earlier));
  EXPECT_EQ(proposed, (TimeRange{30, 30}));
  EXPECT_EQ(l.highlights(), (Ranges{{2, 3}}));
  loc = 30;
  l.he.CaptionBrief(loc, false, proposed, TestCaption(u"end"));
  EXPECT_EQ(proposed, (TimeRange{30, 30}));
  EXPECT_EQ(l.he.m_videoInfo.m_videoSource.CaptionCount(), 0u);
}

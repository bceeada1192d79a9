// The edit data on two player stand-ins at 25 frames a second: brief and held paints paused and
// playing with their undo, the status word, the adjust rows, clearing, captions, frame and
// snap-point moves (the stuck player's frame step among them), the seek option words of every
// operation read from the call log, the picture-update bracket and an unreadable position.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EditMediaData.h"
#include "PlaylocElement.h"
#include "assert_capture.h"
#include "edit_players.h"
#include "stub_player.h"

namespace {

using Ranges = std::vector<TimeRange>;
using Texts = std::vector<std::string>;

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// The calls of one slot since the last take, as argument texts.
Texts Calls(int slot) {
  Texts out;
  for (const OutsideCall& c : outside_take_calls())
    if (c.slot == slot) out.push_back(c.args);
  return out;
}

class EditDataTest : public ::testing::Test {
 protected:
  void SetUp() override { players_.Open(); }
  // A 30-second video on 40-second players, so the video end is a frame the player can show.
  void Make(std::vector<float> bounds = {10, 20}, Ranges highlights = {}, Ranges exclusions = {},
            float duration = 30) {
    data_ = std::make_unique<EditMediaData>(duration, players_.main, players_.dummy);
    data_->LoadEditData(bounds, highlights, exclusions);
    outside_take_calls();
  }
  void TearDown() override { data_.reset(); }

  Ranges Highlights() {
    Ranges list;
    float total = 0;
    data_->GetHighlights(list, total);
    return list;
  }
  Ranges Exclusions() {
    Ranges list;
    float total = 0;
    data_->GetExclusions(list, total);
    return list;
  }
  // One user action as the renderer brackets it; answers whether a group was committed.
  template <typename F>
  bool Action(F f) {
    data_->BeginUndoGroup();
    f();
    return data_->EndUndoGroup();
  }
  // The play-location elements of the newest group, as (old, new).
  std::vector<std::pair<LONGLONG, LONGLONG>> PlayLocs() {
    std::vector<std::pair<LONGLONG, LONGLONG>> out;
    const auto& m = data_->Info().m_undoManager;
    if (m.Size() == 0) return out;
    const auto& g = m.At(m.Size() - 1);
    for (size_t i = 0; i < g.Size(); ++i)
      if (auto* p = dynamic_cast<const EditMediaUndo::PlaylocElement*>(g.At(i).Element()))
        out.emplace_back(p->OldPlayLoc(), p->NewPlayLoc());
    return out;
  }

  EditPlayers players_;
  std::unique_ptr<EditMediaData> data_;
};

}  // namespace

TEST_F(EditDataTest, BriefHighlightPausedAndItsUndo) {
  Make();
  players_.PausedAt(10);
  EXPECT_TRUE(Action([&] { data_->HighlightAction(EditMediaData::kBrief); }));
  EXPECT_EQ(Highlights(), (Ranges{{10, 11}}));
  EXPECT_EQ(players_.MainPosition(), Ref(11));
  EXPECT_EQ(PlayLocs(), (std::vector<std::pair<LONGLONG, LONGLONG>>{{Ref(10), Ref(11)}}));
  EXPECT_EQ(data_->CheckLastHighlightStatus(), EditMediaData::kHighlight);

  outside_take_calls();
  EXPECT_TRUE(data_->UndoHX());
  EXPECT_TRUE(Highlights().empty());
  EXPECT_EQ(players_.MainPosition(), Ref(10));
  EXPECT_FALSE(data_->CanUndoHX());
  EXPECT_TRUE(data_->CanRedoHX());
  EXPECT_TRUE(data_->RedoHX());
  EXPECT_EQ(Highlights(), (Ranges{{10, 11}}));
  EXPECT_EQ(players_.MainPosition(), Ref(11));
}

TEST_F(EditDataTest, HeldHighlightWhilePlaying) {
  Make({10, 20}, {{21, 22}});
  players_.PlayingAt(20);
  EXPECT_TRUE(Action([&] { data_->HighlightHeldStart(0.5f); }));
  EXPECT_TRUE(data_->IsPaintingHighlight());
  const float start = Snapped(20.0f - 0.5f - 0.4f);
  EXPECT_NEAR(start, 19.1f, 0.04f);
  // The player is not moved while it plays; the element records the place read.
  EXPECT_EQ(PlayLocs(), (std::vector<std::pair<LONGLONG, LONGLONG>>{{Ref(20), Ref(20)}}));

  players_.mainControl->Advance(Ref(4));
  Ranges list;
  float total = 0;
  EXPECT_TRUE(data_->GetHighlights(list, total));
  EXPECT_EQ(list, (Ranges{{21, 22}, {start, 24}}));
  EXPECT_NEAR(total, 24 - start, 1e-4);  // (21, 22) lies inside the painted range: counted once
  TimeRange h{-1, -1}, e{-1, -1};
  EXPECT_EQ(data_->GetHXStateAt(h, e), std::make_pair(true, false));
  EXPECT_EQ(h, (TimeRange{start, 24}));

  players_.mainControl->Advance(Ref(1));
  EXPECT_TRUE(Action([&] { data_->HighlightHeldEnd(); }));
  EXPECT_FALSE(data_->IsPaintingHighlight());
  const float end = Snapped(25.0f - 0.4f);
  EXPECT_NEAR(end, 24.6f, 0.04f);
  EXPECT_EQ(Highlights(), (Ranges{{start, end}}));
  EXPECT_EQ(players_.MainPosition(), Ref(25));
  // It took over (21, 22), which stayed inside its shot, and reaches past the bound at 20.
  EXPECT_EQ(data_->CheckLastHighlightStatus(), EditMediaData::kCrossesShot);
}

TEST_F(EditDataTest, HeldPaintsNearTheStartBeginAtZero) {
  Make();
  players_.PlayingAt(0.6);
  Action([&] { data_->HighlightHeldStart(0); });
  players_.mainControl->Advance(Ref(3));
  Action([&] { data_->HighlightHeldEnd(); });
  EXPECT_EQ(Highlights(), (Ranges{{0, Snapped(RefTime2Clk(Ref(3.6)) - 0.4f)}}));

  // An exclusion with a reaction time.
  players_.PlayingAt(5.3);
  Action([&] { data_->ExcludeHeldStart(0.2f); });
  players_.mainControl->Advance(Ref(2));
  Action([&] { data_->ExcludeHeldEnd(); });
  EXPECT_EQ(Exclusions().size(), 1u);
  EXPECT_EQ(Highlights().size(), 1u);
}

// Without a held start the paint runs from the play location to itself: reported, and the
// empty range is not stored (a point highlight would be lost to the next range touching it).
TEST_F(EditDataTest, HeldEndWithoutAStartPaintsNothing) {
  AssertCapture asserts;
  Make();
  players_.PlayingAt(15);
  EXPECT_TRUE(Action([&] { data_->HighlightHeldEnd(); }));  // the play-location element
  EXPECT_TRUE(Highlights().empty());
  EXPECT_EQ(asserts.Take(), Texts{"IsPaintingHighlight()"});
  EXPECT_EQ(data_->CheckLastHighlightStatus(), 0u);
  // A brief highlight at the video end has nothing left to paint either.
  players_.PausedAt(30);
  Action([&] { data_->HighlightAction(EditMediaData::kBrief); });
  players_.PausedAt(30);
  Action([&] { data_->CaptionBrief(TestCaption(u"end")); });
  EXPECT_TRUE(Highlights().empty());
  EXPECT_EQ(data_->Info().m_videoSource.CaptionCount(), 0u);
}

TEST_F(EditDataTest, HeldNeutralizeWhilePlaying) {
  Make({}, {{2, 20}}, {{20, 25}});
  players_.PlayingAt(10);
  Action([&] { data_->NeutralizeHeldStart(0); });
  EXPECT_TRUE(data_->IsPaintingNeutralize());
  players_.mainControl->Advance(Ref(2));
  TimeRange h, e;
  EXPECT_EQ(data_->GetHXStateAt(h, e), std::make_pair(false, false));
  Ranges list;
  float total = 0;
  data_->GetHighlights(list, total);
  EXPECT_NEAR(total, 18 - (12 - Snapped(9.6f)), 1e-4);  // the neutral paint takes highlight time
  EXPECT_TRUE(Action([&] { data_->NeutralizeHeldEnd(); }));
  EXPECT_EQ(Highlights(), (Ranges{{2, Snapped(9.6f)}, {Snapped(11.6f), 20}}));
  EXPECT_EQ(Exclusions(), (Ranges{{20, 25}}));
}

TEST_F(EditDataTest, StatusWord) {
  AssertCapture asserts;
  // A 9-second highlight extended to 11 s within one shot: 1 | 4.
  Make({}, {{2, 11}});
  players_.PausedAt(13);
  Action([&] { data_->AdjustHighlight({2, 11}, false); });
  EXPECT_EQ(Highlights(), (Ranges{{2, 13}}));
  EXPECT_EQ(data_->CheckLastHighlightStatus(), 5u);

  // The start press to the left of a 9-second highlight: the same status from HighlightStart.
  Make({}, {{5, 14}});
  players_.PausedAt(3);
  EXPECT_TRUE(data_->CanHighlightStart());
  TimeRange r;
  EXPECT_EQ(data_->HighlightStart(r), 5u);
  EXPECT_EQ(r, (TimeRange{3, 14}));
  Action([&] { data_->AddHighlight(r); });
  EXPECT_EQ(Highlights(), (Ranges{{3, 14}}));

  // Reaching back over a shot bound the found range does not cross: 3.
  Make({10, 20}, {{12, 15}});
  players_.PausedAt(8);
  EXPECT_EQ(data_->HighlightStart(r), 3u);
  EXPECT_EQ(r, (TimeRange{8, 15}));
  // An end press past a bound the found range itself crosses: no 3, but longer than 10 s.
  Make({10, 20}, {{8, 12}});
  players_.PausedAt(21);
  EXPECT_EQ(data_->HighlightEnd(r), 5u);
  EXPECT_EQ(r, (TimeRange{8, 21}));
  players_.PausedAt(13);
  EXPECT_EQ(data_->HighlightEnd(r), 1u);
  EXPECT_EQ(r, (TimeRange{8, 13}));
  EXPECT_TRUE(asserts.Take().empty());

  // Nothing painted yet: 0. A start press with nothing to work on is reported, paints the
  // fall-back and answers 0.
  Make();
  EXPECT_EQ(data_->CheckLastHighlightStatus(), 0u);
  players_.PausedAt(5);
  EXPECT_TRUE(Action([&] { EXPECT_EQ(data_->HighlightStart(r), 0u); }));
  EXPECT_EQ(Highlights(), (Ranges{{5, 6}}));
  EXPECT_EQ(asserts.Take(), (Texts{"CanHighlightStart()", "false"}));
}

TEST_F(EditDataTest, AdjustRows) {
  struct Row {
    const char* name;
    TimeRange range;
    bool start;
    double loc;
    bool committed;
    Ranges highlights;
    Ranges exclusions;
  } rows[] = {
      {"start at the play location", {5, 8}, true, 5, false, {{5, 8}}, {{8, 9}}},
      {"end at the play location", {5, 8}, false, 8, false, {{5, 8}}, {{8, 9}}},
      {"start earlier", {5, 8}, true, 3, true, {{3, 8}}, {{8, 9}}},
      {"start later", {5, 8}, true, 6, true, {{6, 8}}, {{8, 9}}},
      {"end earlier", {5, 8}, false, 7, true, {{5, 7}}, {{8, 9}}},
      {"end after the end takes over the exclusion", {5, 8}, false, 10, true, {{5, 10}}, {}},
  };
  for (const Row& r : rows) {
    Make({}, {{5, 8}}, {{8, 9}});
    players_.PausedAt(r.loc);
    EXPECT_EQ(Action([&] { data_->AdjustHighlight(r.range, r.start); }), r.committed) << r.name;
    EXPECT_EQ(Highlights(), r.highlights) << r.name;
    EXPECT_EQ(Exclusions(), r.exclusions) << r.name;
  }
  // Exclusions the same way, and undo restores.
  Make({}, {{5, 8}}, {{8, 9}});
  players_.PausedAt(6);
  EXPECT_TRUE(Action([&] { data_->AdjustExclusion({8, 9}, true); }));
  EXPECT_EQ(Highlights(), (Ranges{{5, 6}}));
  EXPECT_EQ(Exclusions(), (Ranges{{6, 9}}));
  EXPECT_TRUE(data_->UndoHX());
  EXPECT_EQ(Highlights(), (Ranges{{5, 8}}));
  EXPECT_EQ(Exclusions(), (Ranges{{8, 9}}));
}

TEST_F(EditDataTest, ClearRows) {
  struct Row {
    bool highlights, exclusions;
    size_t h, e;
  } rows[] = {{true, false, 0, 2}, {false, true, 2, 0}, {true, true, 0, 0}};
  for (const Row& r : rows) {
    Make({}, {{1, 2}, {5, 6}}, {{3, 4}, {7, 30}});
    EXPECT_TRUE(Action([&] { data_->ClearHX(r.highlights, r.exclusions); }));
    EXPECT_EQ(Highlights().size(), r.h);
    EXPECT_EQ(Exclusions().size(), r.e);
    EXPECT_TRUE(Calls(35).empty());  // no picture-update bracket, no player call
  }
  EXPECT_TRUE(data_->UndoHX());
  EXPECT_EQ(Highlights().size(), 2u);
  EXPECT_EQ(Exclusions().size(), 2u);
  // Nothing to clear: no group.
  Make();
  EXPECT_FALSE(Action([&] { data_->ClearHX(true, true); }));
}

TEST_F(EditDataTest, NeutralizeCurrent) {
  Make({}, {{2, 4}}, {{4, 6}});
  players_.PausedAt(3);
  EXPECT_TRUE(Action([&] { data_->NeutralizeCurrentHighlight(); }));
  EXPECT_TRUE(Highlights().empty());
  players_.PausedAt(4);
  EXPECT_TRUE(Action([&] { data_->NeutralizeCurrentExclusion(); }));
  EXPECT_TRUE(Exclusions().empty());
  players_.PausedAt(9);
  EXPECT_FALSE(Action([&] { data_->NeutralizeCurrentHighlight(); }));
}

TEST_F(EditDataTest, BriefPaintsPaused) {
  // An exclusion press inside an exclusion steps a frame first, then only moves on.
  Make({}, {}, {{5, 5.5f}});
  players_.PausedAt(5);
  Action([&] { data_->ExcludeAction(EditMediaData::kBrief); });
  EXPECT_EQ(Exclusions(), (Ranges{{5, 5.5f}}));
  EXPECT_EQ(players_.MainPosition(), Ref(5.48));  // the frame at 5.5
  // A neutral press takes the whole exclusion (slivers under a second go too).
  players_.PausedAt(5.2);
  EXPECT_TRUE(Action([&] { data_->NeutralizeAction(EditMediaData::kBrief); }));
  EXPECT_TRUE(Exclusions().empty());
  // Nothing under it: no group.
  EXPECT_FALSE(Action([&] { data_->NeutralizeAction(EditMediaData::kBrief); }));
  // To the shot's end.
  Make({10, 20});
  players_.PausedAt(12);
  EXPECT_TRUE(Action([&] { data_->ExcludeToShot(EditMediaData::kBrief); }));
  EXPECT_EQ(Exclusions(), (Ranges{{10, 20}}));
  EXPECT_EQ(players_.MainPosition(), Ref(20));
  players_.PausedAt(22);
  EXPECT_TRUE(Action([&] { data_->HighlightToShot(EditMediaData::kBrief); }));
  EXPECT_EQ(Highlights(), (Ranges{{20, 30}}));
}

TEST_F(EditDataTest, HeldPressWhilePausedIsOneMove) {
  Make();
  players_.PausedAt(10);
  EXPECT_TRUE(Action([&] { data_->HighlightAction(EditMediaData::kHeldStart); }));
  EXPECT_TRUE(PlayLocs().empty());  // tracked, not yet recorded
  EXPECT_TRUE(Action([&] { data_->HighlightAction(EditMediaData::kHeldRepeat); }));
  EXPECT_TRUE(Action([&] { data_->HighlightAction(EditMediaData::kHeldRepeat); }));
  EXPECT_EQ(Highlights(), (Ranges{{10, 11}, {11, 12}, {12, 13}}));
  EXPECT_TRUE(Action([&] { data_->HighlightAction(EditMediaData::kHeldEnd); }));
  EXPECT_EQ(PlayLocs(), (std::vector<std::pair<LONGLONG, LONGLONG>>{{Ref(10), Ref(13)}}));
  // The end of a held press with nothing tracked records nothing.
  EXPECT_FALSE(Action([&] { data_->HighlightAction(EditMediaData::kHeldEnd); }));
}

TEST_F(EditDataTest, FrameSteps) {
  Make();
  players_.PausedAt(30);  // the video end (the players run on)
  data_->ForwardFrame();
  EXPECT_TRUE(Calls(31).empty());
  EXPECT_EQ(players_.MainPosition(), Ref(30));
  data_->BackFrame();
  EXPECT_EQ(players_.MainPosition(), Ref(29.96));
  data_->ForwardFrame();
  EXPECT_EQ(players_.MainPosition(), Ref(30));
  // Playing: paused for the step, run again after.
  players_.PlayingAt(12);
  data_->ForwardFrame();
  Texts order;
  for (const OutsideCall& c : outside_take_calls())
    if (c.slot == 7 || c.slot == 8 || c.slot == 31) order.push_back(std::to_string(c.slot));
  EXPECT_EQ(order, (Texts{"8", "31", "7"}));
  EXPECT_EQ(players_.MainPosition(), Ref(12.04));
  data_->SeekToPlayLocation(7.5f);
  EXPECT_EQ(Calls(37), Texts{"75000000"});
}

TEST_F(EditDataTest, SnapPointMoves) {
  AssertCapture asserts;
  Make({10, 20}, {{12, 15}});
  players_.PausedAt(11);
  data_->ForwardSnappoint(true);
  EXPECT_EQ(players_.MainPosition(), Ref(12));
  EXPECT_EQ(Calls(44), Texts{"120000000, 1, 0, 0, 1"});
  data_->ForwardSnappoint(true);
  EXPECT_EQ(players_.MainPosition(), Ref(15));
  data_->BackSnappoint(true);
  EXPECT_EQ(players_.MainPosition(), Ref(12));
  data_->BackSnappoint(true);
  EXPECT_EQ(players_.MainPosition(), Ref(10));
  // Past the last point the forward move does not go back to the last end.
  players_.PausedAt(30);
  data_->ForwardSnappoint(true);
  EXPECT_EQ(players_.MainPosition(), Ref(30));
  EXPECT_TRUE(Calls(44).empty());

  // Playing: a point less than a second behind is passed over.
  players_.PlayingAt(12.5);
  data_->BackSnappoint(true);
  EXPECT_EQ(players_.MainPosition(), Ref(10));
  EXPECT_EQ(players_.mainControl->State().state, StandinPlayState::Playing);
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(EditDataTest, StuckPlayerSteps) {
  AssertCapture asserts;
  // A range ends and the next begins within the frame shown: the seek stays, a frame step
  // passes the point.
  Make({}, {{8, 12.02f}}, {{12.02f, 14}});
  players_.PausedAt(12);
  data_->ForwardSnappoint(true);
  EXPECT_EQ(players_.MainPosition(), Ref(12.04));
  EXPECT_TRUE(asserts.Take().empty());

  // A lone start within the frame: reported, and the move goes on to the point after it.
  Make({}, {{12.02f, 14}});
  players_.PausedAt(12);
  outside_take_calls();
  data_->ForwardSnappoint(true);
  EXPECT_EQ(players_.MainPosition(), Ref(14));
  EXPECT_EQ(Calls(44).size(), 2u);
  EXPECT_EQ(asserts.Take(), Texts{"false"});
}

TEST_F(EditDataTest, SeekOptionWords) {
  struct Row {
    const char* name;
    bool playing;
    double at;
    std::function<void(EditMediaData&)> action;
    std::string args;  // of the one extended seek
    int moved;         // 0 no player moves, 1 the main player, 2 the dummy player
  } rows[] = {
      {"brief highlight paused", false, 3, [](EditMediaData& d) { d.HighlightAction(0); }, "40000000, 1, 0, 1, 1", 1},
      {"brief highlight paused at the end", false, 29.5, [](EditMediaData& d) { d.HighlightAction(0); },
       "300000000, 1, 0, 0, 1", 1},
      {"brief highlight playing", true, 3, [](EditMediaData& d) { d.HighlightAction(0); },
       std::to_string(Clk2RefTime(Snapped(2.6f) + 1)) + ", 1, 0, 1, 0", 2},
      {"brief exclusion paused", false, 3, [](EditMediaData& d) { d.ExcludeAction(0); }, "40000000, 1, 0, 1, 1", 1},
      {"brief neutral paused", false, 1.5, [](EditMediaData& d) { d.NeutralizeAction(0); },
       "20000000, 1, 0, (null), 1", 1},
      {"brief neutral playing", true, 1.5, [](EditMediaData& d) { d.NeutralizeAction(0); },
       "20000000, 1, 0, (null), 0", 2},
      {"highlight to shot paused", false, 12, [](EditMediaData& d) { d.HighlightToShot(0); }, "200000000, 1, 0, 0, 1",
       1},
      {"exclusion to shot paused", false, 12, [](EditMediaData& d) { d.ExcludeToShot(0); }, "200000000, 1, 0, 0, 1", 1},
      {"exclusion to shot playing", true, 12, [](EditMediaData& d) { d.ExcludeToShot(0); }, "200000000, 1, 0, 0, 0", 2},
      // Paused, the held operations seek to the clock time of the place read: off a 1/128 s
      // grid point the player stays on its frame.
      {"held highlight start paused", false, 1.52, [](EditMediaData& d) { d.HighlightHeldStart(0); },
       "15234375, 1, 0, 1, 1", 0},
      {"held exclusion end paused", false, 1.52, [](EditMediaData& d) { d.ExcludeHeldEnd(); }, "15234375, 1, 0, 1, 1",
       0},
      {"held neutral start paused", false, 1.52, [](EditMediaData& d) { d.NeutralizeHeldStart(0); }, "", 0},
      {"held neutral end paused", false, 1.5, [](EditMediaData& d) { d.NeutralizeHeldEnd(); }, "40000000, 1, 0, 0, 1", 1},
      {"forward snap point", false, 11, [](EditMediaData& d) { d.ForwardSnappoint(true); }, "200000000, 1, 0, 0, 1", 1},
      {"back snap point", false, 13, [](EditMediaData& d) { d.BackSnappoint(true); }, "100000000, 1, 0, 0, 1", 1},
  };
  AssertCapture asserts;  // the held operations paused report "bIsPlaying"
  for (const Row& r : rows) {
    Make({10, 20}, {{1, 2}}, {{4, 5}});
    if (r.playing)
      players_.PlayingAt(r.at);
    else
      players_.PausedAt(r.at);
    const LONGLONG mainBefore = players_.MainPosition(), dummyBefore = players_.DummyPosition();
    data_->BeginUndoGroup();
    r.action(*data_);
    data_->EndUndoGroup();
    EXPECT_EQ(Calls(44), r.args.empty() ? Texts{} : Texts{r.args}) << r.name;
    EXPECT_EQ(players_.MainPosition() != mainBefore, r.moved == 1) << r.name;
    EXPECT_EQ(players_.DummyPosition() != dummyBefore, r.moved == 2) << r.name;
  }
  // The paused held neutral start only records where it is.
  Make({10, 20}, {{1, 2}}, {{4, 5}});
  players_.PausedAt(1.5);
  Action([&] { data_->NeutralizeHeldStart(0); });
  EXPECT_TRUE(Calls(44).empty());
  EXPECT_FALSE(data_->IsPaintingNeutralize());
}

TEST_F(EditDataTest, PictureUpdatesBracketTheOperationsSeen) {
  AssertCapture asserts;
  Make();
  players_.PausedAt(3);
  Action([&] { data_->HighlightAction(0); });
  const Texts visible = Calls(35);
  EXPECT_EQ(visible, (Texts{"0", "-1"}));
  data_->UndoHX();
  EXPECT_EQ(Calls(35), (Texts{"0", "-1"}));
  TimeRange r;
  data_->CanHighlightStart();
  data_->HighlightStart(r);
  data_->ForwardFrame();
  data_->SeekToPlayLocation(2);
  EXPECT_TRUE(Calls(35).empty());
}

TEST_F(EditDataTest, UnreadablePositionChangesNothing) {
  AssertCapture asserts;
  Make({}, {{2, 4}});
  players_.PausedAt(3);
  outside_script("ZDPreviewPlayer", 17, 0, E_FAIL);
  EXPECT_FALSE(Action([&] {
    data_->HighlightAction(0);
    data_->ExcludeAction(0);
    data_->NeutralizeCurrentHighlight();
    data_->CaptionBrief(TestCaption(u"X"));
    data_->AdjustHighlight({2, 4}, true);
  }));
  TimeRange h, e;
  EXPECT_EQ(data_->GetHXStateAt(h, e), std::make_pair(false, false));
  BSTR text = nullptr;
  data_->GetCurrentCaption(&text);
  EXPECT_EQ(Text(text), u"");
  SysFreeString(text);
  EXPECT_FALSE(data_->CanHighlightStart());
  outside_reset();
  EXPECT_EQ(Highlights(), (Ranges{{2, 4}}));
}

TEST_F(EditDataTest, Captions) {
  Make({20});
  players_.PausedAt(5);
  EXPECT_TRUE(Action([&] { data_->CaptionBrief(TestCaption(u"Hello", 0x123)); }));
  EXPECT_EQ(players_.MainPosition(), Ref(5));  // captions do not move the player
  players_.PausedAt(6);
  BSTR text = nullptr;
  data_->GetCurrentCaption(&text);
  EXPECT_EQ(Text(text), u"Hello");
  SysFreeString(text);
  CaptionRecord format{};
  EXPECT_TRUE(data_->GetCurrentCaptionFormat(format));
  EXPECT_EQ(format.color, 0x123u);
  EXPECT_EQ(format.start, 5.0);
  EXPECT_EQ(format.end, 8.0);
  FreeCaptionRecord(format);

  // Re-worded under the play location.
  EXPECT_TRUE(Action([&] { data_->CaptionBrief(TestCaption(u"World")); }));
  std::vector<CaptionRecord> list;
  data_->GetCaptions(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Text(list[0].text), u"World");
  EXPECT_EQ(list[0].start, 5.0);

  // Adjusted: the end later, then the start past the end (no reversed caption is kept).
  players_.PausedAt(9);
  EXPECT_TRUE(Action([&] { data_->AdjustCaption({5, 8}, false); }));
  data_->GetCaptions(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].end, 9.0);
  EXPECT_EQ(Text(list[0].text), u"World");
  players_.PausedAt(9.5);
  EXPECT_TRUE(Action([&] { data_->AdjustCaption({5, 9}, true); }));
  data_->GetCaptions(list);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(data_->UndoHX());
  data_->GetCaptions(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].start, 5.0);
  EXPECT_EQ(list[0].end, 9.0);

  // Removal from inside, then the whole list.
  players_.PausedAt(7);
  EXPECT_TRUE(Action([&] { data_->RemoveCaptionBrief(); }));
  data_->GetCaptions(list);
  EXPECT_TRUE(list.empty());
  players_.PausedAt(1);
  Action([&] { data_->CaptionBrief(TestCaption(u"A")); });
  players_.PausedAt(12);
  Action([&] { data_->CaptionBrief(TestCaption(u"B")); });
  players_.PausedAt(2);
  EXPECT_TRUE(Action([&] { data_->NeutralizeCurrentCaption(); }));
  data_->GetCaptions(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Text(list[0].text), u"B");
  EXPECT_TRUE(Action([&] { data_->ClearCaptions(); }));
  data_->GetCaptions(list);
  EXPECT_TRUE(list.empty());
  for (CaptionRecord& c : list) FreeCaptionRecord(c);
}

TEST_F(EditDataTest, LoadAndSave) {
  Make({10, 20}, {{1, 2}, {3, 4}}, {{5, 6}});
  TestCaption a(u"A");
  std::vector<CaptionRecord> in{a};
  in[0].start = 2;
  in[0].end = 3;
  data_->SetCaptions(in);
  players_.PausedAt(8);
  Action([&] { data_->HighlightAction(0); });
  Ranges h, e;
  data_->SaveEditData(h, e);
  EXPECT_EQ(h, (Ranges{{1, 2}, {3, 4}, {8, 9}}));
  EXPECT_EQ(e, (Ranges{{5, 6}}));
  std::vector<CaptionRecord> out;
  data_->GetCaptions(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Text(out[0].text), u"A");
  for (CaptionRecord& c : out) FreeCaptionRecord(c);
}

// A caption press at the end of a caption that ends at the video end has nothing to extend:
// the caption is re-worded (no second caption over the same range), and undo gives back the
// caption as it was.
TEST_F(EditDataTest, CaptionPressAtTheEndOfACaptionThatCannotGrow) {
  Make({});
  TestCaption a(u"two", 3);
  std::vector<CaptionRecord> in{a};
  in[0].start = 29.203125;
  in[0].end = 30;
  data_->SetCaptions(in);
  players_.PausedAt(30);
  EXPECT_TRUE(Action([&] { data_->CaptionBrief(TestCaption(u"two", 2)); }));
  std::vector<CaptionRecord> out;
  data_->GetCaptions(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].color, 2u);
  EXPECT_TRUE(data_->UndoHX());
  data_->GetCaptions(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].color, 3u);
  EXPECT_EQ(out[0].start, 29.203125);
  EXPECT_TRUE(data_->RedoHX());
  data_->GetCaptions(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].color, 2u);
  for (CaptionRecord& c : out) FreeCaptionRecord(c);
}

// Clearing two captions that start together and undoing it gives them back in their order
// (each cut removes the first caption it overlaps, so the later caption's cut takes the earlier
// one; the elements are recorded in list order all the same).
TEST_F(EditDataTest, ClearedCaptionsWithOneStartComeBackInOrder) {
  Make();
  TestCaption a(u"A"), b(u"B");
  std::vector<CaptionRecord> in{a, b};
  in[0].start = 5;
  in[0].end = 8;
  in[1].start = 5;
  in[1].end = 9;
  data_->SetCaptions(in);
  EXPECT_TRUE(Action([&] { data_->ClearCaptions(); }));
  EXPECT_TRUE(data_->UndoHX());
  std::vector<CaptionRecord> out;
  data_->GetCaptions(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Text(out[0].text), u"A");
  EXPECT_EQ(out[0].end, 8.0);
  EXPECT_EQ(Text(out[1].text), u"B");
  for (CaptionRecord& c : out) FreeCaptionRecord(c);
  players_.PausedAt(6);
  BSTR text = nullptr;
  data_->GetCurrentCaption(&text);
  EXPECT_EQ(Text(text), u"A");
  SysFreeString(text);
}

namespace {

// A paused player whose extended seeks land where the test says, one landing per call (the
// target itself once they run out); each seek is logged with its option words.
class LandingPlayer : public StubPlayer, public IZDPreviewPlayerEx {
 public:
  LONGLONG position = 0;
  std::vector<LONGLONG> landings;
  Texts seeks;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IZDPreviewPlayerEx)
      *ppv = static_cast<IZDPreviewPlayerEx*>(this);
    else if (riid == IID_IUnknown || riid == IID_IZDPreviewPlayer)
      *ppv = static_cast<IZDPreviewPlayer*>(this);
    else
      return E_NOINTERFACE;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetPositions(LONGLONG* current, LONGLONG*) override {
    *current = position;
    return S_OK;
  }
  HRESULT SetVisible(LONG) override { return S_OK; }
  HRESULT SnapToFrame(LONGLONG*, LONG) override { return S_OK; }
  HRESULT SeekEx(LONGLONG* target, DWORD* a, LONG, DWORD* b, DWORD* c) override {
    auto word = [](DWORD* w) { return w ? std::to_string(*w) : std::string("(null)"); };
    seeks.push_back(std::to_string(*target) + ", " + word(a) + ", " + word(b) + ", " + word(c));
    if (!landings.empty()) {
      *target = landings.front();
      landings.erase(landings.begin());
    }
    position = *target;
    return S_OK;
  }
};

}  // namespace

// A forward move that lands before where the player was: once more without option B, and when
// that lands no later either (or there was no B), back to where it was without option A.
TEST(EditDataSeeks, ForwardMovesThatLandBehind) {
  struct Row {
    const char* name;
    bool neutral;
    std::vector<LONGLONG> landings;
    Texts seeks;
    LONGLONG final;
  } rows[] = {
      {"the second seek lands ahead", false, {Ref(9)}, {"110000000, 1, 1, 1", "110000000, 1, 0, 1"}, Ref(11)},
      {"the second seek lands behind too", false, {Ref(9), Ref(10)},
       {"110000000, 1, 1, 1", "110000000, 1, 0, 1", "100000000, 0, 0, 1"}, Ref(10)},
      {"without option B", true, {Ref(9)}, {"110000000, 1, (null), 1", "100000000, 0, (null), 1"}, Ref(10)},
      {"landing ahead is kept", false, {Ref(10.5)}, {"110000000, 1, 1, 1"}, Ref(10.5)},
  };
  for (const Row& r : rows) {
    LandingPlayer player;
    player.position = Ref(10);
    EditMediaData data(30.0f, &player, &player);
    data.LoadEditData({}, r.neutral ? EditMediaData::RangeList{{8, 12}} : EditMediaData::RangeList{}, {});
    player.landings = r.landings;
    data.BeginUndoGroup();
    if (r.neutral)
      data.NeutralizeAction(EditMediaData::kBrief);
    else
      data.HighlightAction(EditMediaData::kBrief);
    data.EndUndoGroup();
    EXPECT_EQ(player.seeks, r.seeks) << r.name;
    EXPECT_EQ(player.position, r.final) << r.name;
  }
}

TEST(EditDataWithoutPlayer, ReportedAndNothingMoves) {
  AssertCapture asserts;
  EditMediaData data(30.0f, nullptr, nullptr);
  EXPECT_EQ(asserts.Take(), Texts{"pZDPlayer"});
  data.LoadEditData({}, {{2, 4}}, {});
  EXPECT_TRUE(data.IsPlayerIdle());
  data.BeginUndoGroup();
  data.HighlightAction(EditMediaData::kBrief);
  data.ForwardSnappoint(true);
  data.ForwardFrame();
  data.SeekToPlayLocation(3);
  EXPECT_FALSE(data.EndUndoGroup());
  TimeRange h, e;
  EXPECT_EQ(data.GetHXStateAt(h, e), std::make_pair(false, false));
  EXPECT_FALSE(data.CanHighlightStart());
  // Changes that need no play location still work.
  data.BeginUndoGroup();
  data.ClearHX(true, true);
  EXPECT_TRUE(data.EndUndoGroup());
  EXPECT_TRUE(data.UndoHX());
  EXPECT_EQ(data.Info().m_highlights, (EditMediaData::RangeList{{2, 4}}));
}

TEST_F(EditDataTest, StartAndEndPressesOnlyWhilePaused) {
  Make({}, {{5, 8}}, {{10, 12}});
  players_.PlayingAt(3);
  EXPECT_FALSE(data_->CanHighlightStart());
  EXPECT_FALSE(data_->CanExcludeStart());
  players_.PausedAt(3);
  EXPECT_TRUE(data_->CanHighlightStart());
  EXPECT_FALSE(data_->CanHighlightEnd());
  EXPECT_TRUE(data_->CanExcludeStart());
  players_.PausedAt(13);
  EXPECT_TRUE(data_->CanExcludeEnd());
  TimeRange r;
  EXPECT_TRUE(Action([&] {
    EXPECT_EQ(data_->ExcludeEnd(r), 1);
    data_->AddExclusion(r);
  }));
  EXPECT_EQ(Exclusions(), (Ranges{{10, 13}}));
  // The press records where the player stands, so undo leaves it there.
  EXPECT_EQ(PlayLocs(), (std::vector<std::pair<LONGLONG, LONGLONG>>{{Ref(13), Ref(13)}}));
}

// Seeded random sequences of user actions on the edit data (two player stand-ins at 25 frames a
// second), each action one undo group as the renderer brackets it: brief and held paints paused
// and playing, start and end presses, adjustments, neutral presses, captions, clears, undos and
// redos. After every step the state is checked against a model of the history (a list of the
// states after each committed group and a cursor): highlights and exclusions never overlap by
// more than a point, each keeper keeps its invariants, the mirrors equal the keepers and their
// totals, CanUndoHX and CanRedoHX follow the model cursor, a new group drops the redo tail and
// every undo and redo lands exactly on the state the model holds there. At the end, undoing to
// the start gives back the initial ranges and captions exactly, and redoing to the end the final
// ones.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EditMediaData.h"
#include "assert_capture.h"
#include "edit_players.h"

namespace {

using Ranges = std::vector<TimeRange>;

struct Caption {
  std::u16string text;
  double start, end;
  ULONG color;
  bool operator==(const Caption&) const = default;
};

struct State {
  Ranges highlights, exclusions;
  std::vector<Caption> captions;
  bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& os, const State& s) {
  os << "highlights";
  for (const TimeRange& r : s.highlights) os << " " << r;
  os << "; exclusions";
  for (const TimeRange& r : s.exclusions) os << " " << r;
  os << "; captions";
  for (const Caption& c : s.captions)
    os << " (" << c.start << ", " << c.end << " " << std::string(c.text.begin(), c.text.end()) << " " << c.color << ")";
  return os;
}

// The history as the user sees it: the state after each committed group, and where we are.
struct Model {
  std::vector<State> states;
  size_t at = 0;
  void Commit(const State& s) {
    states.resize(at + 1);  // a new group drops the redo tail
    states.push_back(s);
    ++at;
  }
  bool CanUndo() const { return at > 0; }
  bool CanRedo() const { return at + 1 < states.size(); }
};

class EditRandom {
 public:
  explicit EditRandom(unsigned seed) : rng_(seed) {}

  void Run(int steps) {
    players_.Open();
    Setup();
    model_.states.push_back(Read());
    const State initial = model_.states[0];
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      Step();
      Check();
    }
    if (::testing::Test::HasFailure()) return;
    const State last = model_.states[model_.at];
    // Undo to the start, redo to the end.
    while (data_->CanUndoHX()) ASSERT_TRUE(data_->UndoHX()) << Log();
    EXPECT_EQ(Read(), initial) << Log();
    const size_t redos = model_.states.size() - 1;
    for (size_t i = 0; i < redos; ++i) ASSERT_TRUE(data_->RedoHX()) << Log();
    EXPECT_FALSE(data_->CanRedoHX());
    EXPECT_EQ(Read(), model_.states.back()) << Log();
    (void)last;
    data_.reset();
  }

  std::string Log() const {
    std::ostringstream os;
    const size_t from = log_.size() > 40 ? log_.size() - 40 : 0;
    for (size_t i = from; i < log_.size(); ++i) os << "\n  " << i << ": " << log_[i];
    return os.str();
  }

 private:
  float Frame(double maxSeconds) {
    return std::uniform_int_distribution<int>(0, static_cast<int>(maxSeconds * 25))(rng_) / 25.0f;
  }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void Setup() {
    std::vector<float> bounds;
    for (int i = Pick(4); i > 0; --i) bounds.push_back(Frame(30));
    // Initial ranges on the frame grid, apart: highlight, exclusion or nothing in turn.
    Ranges highlights, exclusions;
    float t = Frame(2);
    while (t < 28) {
      const float end = std::min(30.0f, t + 0.04f + Frame(3));
      const int kind = Pick(3);
      if (kind == 0) highlights.push_back({t, end});
      if (kind == 1) exclusions.push_back({t, end});
      t = end + Frame(3);
    }
    data_ = std::make_unique<EditMediaData>(30.0f, players_.main, players_.dummy);
    data_->LoadEditData(bounds, highlights, exclusions);
    std::vector<CaptionRecord> captions;
    TestCaption a(u"first"), b(u"second");
    captions.push_back(a);
    captions.back().start = 1;
    captions.back().end = 4;
    captions.push_back(b);
    captions.back().start = 12;
    captions.back().end = 14.5;
    data_->SetCaptions(captions);
    std::ostringstream os;
    os << "setup bounds";
    for (float b : bounds) os << " " << b;
    os << " " << Read();
    log_.push_back(os.str());
  }

  State Read() {
    State s;
    const EditMediaVideoInfo& info = data_->Info();
    EditMediaVideoSource::CopyKeeper(info.m_videoSource.m_highlightKeeper, s.highlights);
    EditMediaVideoSource::CopyKeeper(info.m_videoSource.m_exclusionKeeper, s.exclusions);
    std::vector<CaptionRecord> captions;
    info.m_videoSource.GetCaptions(captions);
    for (CaptionRecord& c : captions) {
      s.captions.push_back({std::u16string(c.text, SysStringLen(c.text)), c.start, c.end, c.color});
      FreeCaptionRecord(c);
    }
    return s;
  }

  // One group around f; the model follows when the group was committed.
  template <typename F>
  void Group(const std::string& what, F f) {
    log_.push_back(what);
    data_->BeginUndoGroup();
    f();
    if (data_->EndUndoGroup()) model_.Commit(Read());
  }

  void Paused(double at) {
    players_.PausedAt(at);
    std::ostringstream os;
    os << "paused at " << at;
    log_.push_back(os.str());
  }

  TimeRange AnyRange(const Ranges& list) {
    if (list.empty()) return TimeRange{Frame(29), 30};
    return list[Pick(static_cast<int>(list.size()))];
  }

  void Step() {
    const float at = Frame(30);
    const EditMediaVideoInfo& info = data_->Info();
    switch (Pick(23)) {
      case 0:
        Paused(at);
        Group("brief highlight", [&] { data_->HighlightAction(EditMediaData::kBrief); });
        break;
      case 1:
        Paused(at);
        Group("brief exclusion", [&] { data_->ExcludeAction(EditMediaData::kBrief); });
        break;
      case 2:
        Paused(at);
        Group("brief neutral", [&] { data_->NeutralizeAction(EditMediaData::kBrief); });
        break;
      case 3:
        Paused(at);
        Group("highlight to shot", [&] { data_->HighlightToShot(EditMediaData::kBrief); });
        break;
      case 4:
        Paused(at);
        Group("exclusion to shot", [&] { data_->ExcludeToShot(EditMediaData::kBrief); });
        break;
      case 5: {
        // A held press while paused: start, repeats, end, each its own call.
        Paused(at);
        const int kind = Pick(3);
        auto call = [&](int phase) {
          if (kind == 0) data_->HighlightAction(phase);
          if (kind == 1) data_->ExcludeAction(phase);
          if (kind == 2) data_->NeutralizeAction(phase);
        };
        Group("held paused start " + std::to_string(kind), [&] { call(EditMediaData::kHeldStart); });
        for (int i = Pick(4); i > 0; --i) Group("held paused repeat", [&] { call(EditMediaData::kHeldRepeat); });
        Group("held paused end", [&] { call(EditMediaData::kHeldEnd); });
        break;
      }
      case 6:
      case 7: {
        // A held press while playing.
        const float from = Frame(26);
        const float reaction = Pick(3) * 0.25f;
        const int kind = Pick(3);
        players_.PlayingAt(from);
        std::ostringstream os;
        os << "playing at " << from << " held " << kind << " reaction " << reaction;
        log_.push_back(os.str());
        Group("held start", [&] {
          if (kind == 0) data_->HighlightHeldStart(reaction);
          if (kind == 1) data_->ExcludeHeldStart(reaction);
          if (kind == 2) data_->NeutralizeHeldStart(reaction);
        });
        const LONGLONG played = (1 + Pick(100)) * kFrame;
        players_.mainControl->Advance(played);
        log_.push_back("advanced " + std::to_string(played));
        CheckPaintInProgress(kind);
        Group("held end", [&] {
          if (kind == 0) data_->HighlightHeldEnd();
          if (kind == 1) data_->ExcludeHeldEnd();
          if (kind == 2) data_->NeutralizeHeldEnd();
        });
        players_.main->Pause();
        break;
      }
      case 8: {
        Paused(at);
        const bool start = Pick(2);
        Group(start ? "highlight start press" : "highlight end press", [&] {
          TimeRange r;
          const ULONG status = start ? data_->HighlightStart(r) : data_->HighlightEnd(r);
          if (status) data_->AddHighlight(r);
        });
        break;
      }
      case 9: {
        Paused(at);
        const bool start = Pick(2);
        Group(start ? "exclusion start press" : "exclusion end press", [&] {
          TimeRange r;
          const int answer = start ? data_->ExcludeStart(r) : data_->ExcludeEnd(r);
          if (answer) data_->AddExclusion(r);
        });
        break;
      }
      case 10:
      case 11: {
        const bool highlight = Pick(2);
        const TimeRange r = AnyRange(highlight ? info.m_highlights : info.m_exclusions);
        const bool start = Pick(2);
        // Near the boundary most of the time, anywhere now and then.
        const float edge = start ? r.ctStart : r.ctEnd;
        const float loc = Pick(4) ? std::clamp(edge + (Pick(81) - 40) / 25.0f, 0.0f, 30.0f) : at;
        Paused(loc);
        std::ostringstream os;
        os << (highlight ? "adjust highlight " : "adjust exclusion ") << r << (start ? " start" : " end");
        Group(os.str(), [&] {
          if (highlight)
            data_->AdjustHighlight(r, start);
          else
            data_->AdjustExclusion(r, start);
        });
        break;
      }
      case 12:
        Paused(at);
        Group("neutralize current", [&] {
          if (Pick(2))
            data_->NeutralizeCurrentHighlight();
          else
            data_->NeutralizeCurrentExclusion();
        });
        break;
      case 13: {
        Paused(at);
        TestCaption caption(Pick(2) ? u"one" : u"two", 1 + Pick(5));
        Group("caption", [&] { data_->CaptionBrief(caption); });
        break;
      }
      case 14:
        Paused(at);
        Group("remove caption", [&] { data_->RemoveCaptionBrief(); });
        break;
      case 15: {
        Ranges captions;
        info.GetCaptionRanges(captions);
        if (captions.empty()) break;
        const TimeRange r = captions[Pick(static_cast<int>(captions.size()))];
        const bool start = Pick(2);
        const float edge = start ? r.ctStart : r.ctEnd;
        Paused(std::clamp(edge + (Pick(81) - 40) / 25.0f, 0.0f, 30.0f));
        std::ostringstream os;
        os << "adjust caption " << r << (start ? " start" : " end");
        Group(os.str(), [&] { data_->AdjustCaption(r, start); });
        break;
      }
      case 16:
        if (Pick(3)) break;  // rarely
        Group("clear", [&] { data_->ClearHX(Pick(2), Pick(2)); });
        break;
      case 17:
        if (Pick(3)) break;
        Paused(at);
        Group(Pick(2) ? "clear captions" : "neutralize current caption", [&] {
          if (log_.back() == "clear captions")
            data_->ClearCaptions();
          else
            data_->NeutralizeCurrentCaption();
        });
        break;
      case 18:
      case 19: {
        log_.push_back("undo");
        const bool done = data_->UndoHX();
        EXPECT_EQ(done, model_.CanUndo()) << Log();
        if (done) --model_.at;
        break;
      }
      case 20: {
        log_.push_back("redo");
        const bool done = data_->RedoHX();
        EXPECT_EQ(done, model_.CanRedo()) << Log();
        if (done) ++model_.at;
        break;
      }
      case 21: {
        // A brief press while the video plays (the dummy player is sent on).
        const int kind = Pick(4);
        players_.PlayingAt(at);
        log_.push_back("playing at " + std::to_string(at));
        Group("brief while playing " + std::to_string(kind), [&] {
          if (kind == 0) data_->HighlightAction(EditMediaData::kBrief);
          if (kind == 1) data_->ExcludeAction(EditMediaData::kBrief);
          if (kind == 2) data_->NeutralizeAction(EditMediaData::kBrief);
          if (kind == 3) data_->HighlightToShot(EditMediaData::kBrief);
        });
        players_.main->Pause();
        break;
      }
      default:
        Paused(at);
        log_.push_back("moves");
        data_->ForwardSnappoint(true);
        data_->BackSnappoint(true);
        data_->ForwardFrame();
        data_->BackFrame();
        break;
    }
    outside_take_calls();
  }

  // While a held paint runs, the lists handed out hold the painted stretch (paint start, play
  // location) at their end, and each total counts what the stretch covers once: covered time of
  // the other kinds goes, the stretch itself counts for its own kind.
  void CheckPaintInProgress(int kind) {
    TimeRange h{-1, -1}, e{-1, -1};
    const auto state = data_->GetHXStateAt(h, e);
    EXPECT_EQ(state, std::make_pair(kind == 0, kind == 1)) << Log();
    const float loc = RefTime2Clk(players_.MainPosition());
    const EditMediaVideoInfo& info = data_->Info();
    for (int listed = 0; listed < 2; ++listed) {
      const Ranges& mirror = listed == 0 ? info.m_highlights : info.m_exclusions;
      Ranges list;
      float total = -1;
      listed == 0 ? data_->GetHighlights(list, total) : data_->GetExclusions(list, total);
      if (kind == 2) {
        EXPECT_EQ(list, mirror) << Log();
        continue;
      }
      const TimeRange w = kind == 0 ? h : e;
      EXPECT_EQ(w.ctEnd, loc) << Log();
      float covered = 0;
      for (const TimeRange& r : mirror) covered += std::max(0.0f, std::min(r.ctEnd, w.ctEnd) - std::max(r.ctStart, w.ctStart));
      float expected = (listed == 0 ? info.m_highlightDuration : info.m_exclusionDuration) - covered;
      Ranges expectedList = mirror;
      if (listed == kind) {
        expectedList.push_back(w);
        expected += w.ctEnd - w.ctStart;
      }
      EXPECT_EQ(list, expectedList) << Log();
      EXPECT_NEAR(total, std::max(0.0f, expected), 1e-3) << Log();
    }
  }

  static void CheckKeeper(const Ranges& list, const char* name, const std::string& log) {
    for (size_t i = 0; i < list.size(); ++i) {
      const TimeRange& r = list[i];
      EXPECT_TRUE(0 <= r.ctStart && r.ctStart <= r.ctEnd) << name << " " << r << log;
      if (i) {
        EXPECT_LE(list[i - 1].ctEnd, r.ctStart) << name << " overlap " << list[i - 1] << " " << r << log;
      }
      // A zero-length entry is touched by no other.
      if (r.ctStart != r.ctEnd) continue;
      for (size_t j = 0; j < list.size(); ++j) {
        if (j == i) continue;
        EXPECT_FALSE(list[j].ctStart == r.ctStart || list[j].ctEnd == r.ctStart)
            << name << " point " << r << " touched by " << list[j] << log;
      }
    }
  }

  void Check() {
    const EditMediaVideoInfo& info = data_->Info();
    const State now = Read();
    CheckKeeper(now.highlights, "highlights", Log());
    CheckKeeper(now.exclusions, "exclusions", Log());
    for (const TimeRange& h : now.highlights)
      for (const TimeRange& e : now.exclusions)
        EXPECT_LE(std::min(h.ctEnd, e.ctEnd), std::max(h.ctStart, e.ctStart))
            << "highlight " << h << " overlaps exclusion " << e << Log();
    EXPECT_EQ(info.m_highlights, now.highlights) << Log();
    EXPECT_EQ(info.m_exclusions, now.exclusions) << Log();
    EXPECT_EQ(info.m_highlightDuration, info.m_videoSource.m_highlightKeeper.GetTotalDuration()) << Log();
    EXPECT_EQ(info.m_exclusionDuration, info.m_videoSource.m_exclusionKeeper.GetTotalDuration()) << Log();
    // Paused, the lists handed out are the mirrors.
    Ranges list;
    float total = 0;
    data_->GetHighlights(list, total);
    EXPECT_EQ(list, now.highlights) << Log();
    EXPECT_EQ(total, info.m_highlightDuration) << Log();
    EXPECT_EQ(data_->CanUndoHX(), model_.CanUndo()) << Log();
    EXPECT_EQ(data_->CanRedoHX(), model_.CanRedo()) << Log();
    EXPECT_EQ(info.m_undoManager.Size(), model_.states.size() - 1) << Log();
    EXPECT_EQ(now, model_.states[model_.at]) << Log();
  }

  std::mt19937 rng_;
  EditPlayers players_;
  std::unique_ptr<EditMediaData> data_;
  Model model_;
  std::vector<std::string> log_;
};

}  // namespace

TEST(EditRandomSequences, AgainstTheHistoryModel) {
  AssertCapture asserts;  // presses with nothing to work on and paused held presses are reported
  for (unsigned seed = 1; seed <= 12 && !::testing::Test::HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EditRandom run(seed);
    run.Run(1500);
  }
}

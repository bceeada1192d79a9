// The edit data used from two threads, as the renderer's calls arrive from the host's threads:
// one paints (brief and held, paused and playing), undoes and redoes while the other asks every
// query. Run under ThreadSanitizer too; each answer the querying thread sees must be whole.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "EditMediaData.h"
#include "assert_capture.h"
#include "edit_players.h"

namespace {

bool Sorted(const std::vector<TimeRange>& list, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!(0 <= list[i].ctStart && list[i].ctStart <= list[i].ctEnd)) return false;
    if (i && list[i - 1].ctEnd > list[i].ctStart) return false;
  }
  return true;
}

}  // namespace

TEST(EditDataThreads, PaintUndoRedoWhileAnotherThreadQueries) {
  AssertCapture asserts;  // start and end presses with nothing to work on are reported
  EditPlayers players;
  players.Open();
  EditMediaData data(30.0f, players.main, players.dummy);
  data.LoadEditData({10, 20}, {{2, 3}}, {{5, 6}});
  TestCaption caption(u"caption");

  std::atomic<bool> done{false};
  std::atomic<int> queries{0};
  std::atomic<int> broken{0};
  std::thread reader([&] {
    while (!done.load()) {
      std::vector<TimeRange> list;
      float total = -1;
      data.GetHighlights(list, total);
      // The mirror part is sorted; a paint in progress is appended after it.
      if (total < 0 || !Sorted(list, list.empty() ? 0 : list.size() - 1)) ++broken;
      data.GetExclusions(list, total);
      if (total < 0) ++broken;
      TimeRange h, e;
      data.GetHXStateAt(h, e);
      data.CanUndoHX();
      data.CanRedoHX();
      data.CheckLastHighlightStatus();
      data.CanHighlightStart();
      data.CanExcludeEnd();
      BSTR text = nullptr;
      data.GetCurrentCaption(&text);
      SysFreeString(text);
      CaptionRecord record{};
      data.GetCurrentCaptionFormat(record);
      FreeCaptionRecord(record);
      std::vector<CaptionRecord> captions;
      data.GetCaptions(captions);
      for (CaptionRecord& c : captions) FreeCaptionRecord(c);
      ++queries;
    }
  });

  std::mt19937 rng(7);
  for (int step = 0; step < 1500; ++step) {
    const double at = std::uniform_int_distribution<int>(0, 28 * 25)(rng) / 25.0;
    data.BeginUndoGroup();
    switch (rng() % 8) {
      case 0:
        players.PausedAt(at);
        data.HighlightAction(EditMediaData::kBrief);
        break;
      case 1:
        players.PausedAt(at);
        data.ExcludeAction(EditMediaData::kBrief);
        break;
      case 2:
        players.PausedAt(at);
        data.NeutralizeAction(EditMediaData::kBrief);
        break;
      case 3: {
        players.PlayingAt(at);
        data.HighlightHeldStart(0.2f);
        data.EndUndoGroup();
        players.mainControl->Advance(Ref(1.5));
        data.BeginUndoGroup();
        data.HighlightHeldEnd();
        players.main->Pause();
        break;
      }
      case 4:
        players.PausedAt(at);
        data.CaptionBrief(caption);
        break;
      case 5: {
        players.PausedAt(at);
        TimeRange r;
        if (data.HighlightStart(r)) data.AddHighlight(r);
        break;
      }
      case 6:
        data.EndUndoGroup();
        data.UndoHX();
        data.BeginUndoGroup();
        break;
      default:
        data.EndUndoGroup();
        data.RedoHX();
        data.BeginUndoGroup();
        break;
    }
    data.EndUndoGroup();
    if (step % 50 == 0) outside_take_calls();
  }
  // Let the reader see the final state at least once.
  const int seen = queries.load();
  while (queries.load() < seen + 2) std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(broken.load(), 0);
  EXPECT_GT(queries.load(), 0);
}

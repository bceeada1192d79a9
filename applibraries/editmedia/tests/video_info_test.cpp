// The edit information: adds and cuts with their undo groups, the mirrors and totals, the
// lookups at a play location, the shot bounds and the captioned highlights.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "CaptionElement.h"
#include "ExclusionElement.h"
#include "HighlightElement.h"
#include "NeutralCaptionElement.h"
#include "NeutralExclusionElement.h"
#include "NeutralHighlightElement.h"
#include "assert_capture.h"
#include "test_captions.h"
#include "video_info_fixture.h"

using namespace EditMediaUndo;

namespace {

// One recorded element: its class, its two ranges and the flags it stores.
struct ElementRow {
  // One of the names KindOf returns.
  std::string kind;
  TimeRange undo, redo;
  // Compares the kind and both ranges. The modified flags are not part of a row; AddRows checks
  // them separately on the elements.
  bool operator==(const ElementRow&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ElementRow& r) {
  return os << r.kind << " undo (" << r.undo.ctStart << ", " << r.undo.ctEnd << ") redo (" << r.redo.ctStart << ", "
            << r.redo.ctEnd << ")";
}

// Names the class of an element by trying casts in turn. dynamic_cast also accepts derived
// classes, so the neutral kinds come before the plain ones: a neutral class that derives from its
// plain one still gets its own name. A null element matches nothing and gives "?".
std::string KindOf(const UndoElement* e) {
  if (dynamic_cast<const NeutralHighlightElement*>(e)) return "neutral highlight";
  if (dynamic_cast<const NeutralExclusionElement*>(e)) return "neutral exclusion";
  if (dynamic_cast<const HighlightElement*>(e)) return "highlight";
  if (dynamic_cast<const ExclusionElement*>(e)) return "exclusion";
  if (dynamic_cast<const NeutralCaptionElement*>(e)) return "neutral caption";
  if (dynamic_cast<const CaptionElement*>(e)) return "caption";
  return "?";
}

const UndoHEElement* HE(const UndoGroup& g, size_t i) { return dynamic_cast<const UndoHEElement*>(g.At(i).Element()); }

std::vector<ElementRow> Rows(const UndoGroup& g) {
  std::vector<ElementRow> out;
  for (size_t i = 0; i < g.Size(); ++i) {
    const UndoHEElement* e = HE(g, i);
    // The ranges are read through the result of HE, which is null for an element that is not a
    // UndoHEElement, so Rows is meant for groups made of range elements only.
    out.push_back({KindOf(e), e->m_undoRange, e->m_redoRange});
  }
  return out;
}

// The group just closed, the newest of the history.
const UndoGroup& LastGroup(const EditMediaVideoInfo& info) { return info.m_undoManager.At(info.m_undoManager.Size() - 1); }

// Copies by the BSTR's stored length. A null BSTR and an empty one both give u"", so expectations
// need not tell them apart.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Adds a caption through the edit information, so that it is recorded in the open undo group;
// AddTestCaption goes to the source directly and records nothing. Only text, range and colour vary
// between calls. The font height follows the colour and the face name stays empty.
void AddCaption(EditMediaVideoInfo& info, bool bNew, const char16_t* text, TimeRange range, ULONG color) {
  ScopedBstr t(text);
  LOGFONTW font{};
  font.lfHeight = -static_cast<int32_t>(color);
  info.AddCaptionHighlight(bNew, t.b, color, 0.1, 0.2, 0.3, 0.4, 1, 2, font, range);
}

// Rows (start, end, text) and each caption's colour.
std::vector<std::pair<CaptionRow, ULONG>> CaptionsWithColour(const EditMediaVideoSource& src) {
  std::vector<CaptionRecord> records;
  src.GetCaptions(records);
  std::vector<std::pair<CaptionRow, ULONG>> out;
  for (CaptionRecord& r : records) {
    // The text is copied before the record is freed, because the record owns the BSTR that Text
    // reads.
    out.push_back({CaptionRow{r.start, r.end, Text(r.text)}, r.color});
    FreeCaptionRecord(r);
  }
  return out;
}

}  // namespace

TEST(VideoInfo, LoadFillsMirrorsAndShotBounds) {
  // The setup is untidy on purpose: 12.5 appears twice and 40 lies beyond the duration of 30. The
  // bounds come out as 0, 12.5, 30, so the repeat is dropped and the list ends at the video end.
  // The two touching highlights stay two entries with a total of 1 + 1 = 2.
  const auto info = MakeInfo({30, {0, 12.5f, 12.5f, 40}, {{1, 2}, {2, 3}}, {{5, 9}}});
  EXPECT_EQ(SegsOf(info->m_highlights), (Segs{{1, 2}, {2, 3}}));
  EXPECT_FLOAT_EQ(info->m_highlightDuration, 2);
  EXPECT_EQ(SegsOf(info->m_exclusions), (Segs{{5, 9}}));
  EXPECT_FLOAT_EQ(info->m_exclusionDuration, 4);
  EXPECT_EQ(info->m_shotBounds, (std::vector<float>{0, 12.5f, 30}));
  EXPECT_FLOAT_EQ(info->m_videoEnd, 30);
  EXPECT_FALSE(info->m_videoSource.m_bModified);
  EXPECT_FALSE(info->m_pUndoGroup);

  // With a duration of zero the start and the end of the video are the same bound, so a single 0
  // remains rather than two.
  const auto empty = MakeInfo({0, {}, {}, {}});
  EXPECT_EQ(empty->m_shotBounds, (std::vector<float>{0}));
  EXPECT_FLOAT_EQ(empty->m_videoEnd, 0);
}

// Each add: the group's elements in order, the keepers after it, the earlier range; undoing
// the group gives back the ranges before it and redoing it the ones after.
TEST(VideoInfo, AddRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    // The ranges loaded before the add. Loading them records no undo elements, so the group holds
    // only what the add itself did.
    Segs highlights, exclusions;
    bool exclusion;  // AddExclusion rather than AddHighlight
    TimeRange range;
    std::vector<ElementRow> group;
    Segs highlightsAfter, exclusionsAfter;
    // The existing highlight that AddHighlight reports back. It is compared for highlight rows
    // only, as AddExclusion has no such output.
    TimeRange earlier;
  };
  // A neutral element's undo range is the whole entry as it stood before the cut, and its redo
  // range is the piece cut out. Adding (2, 6) over (1, 3) and (5, 7) first cuts (5, 6) and then
  // (2, 3), leaving (1, 2) and (6, 7), and only then paints (2, 6). A group undoes from last to
  // first, so the painted range goes away before the cut entries are restored.
  const Row rows[] = {
      {"highlight inside a highlight", {{0, 10}}, {}, false, {4, 6},
       {{"neutral highlight", {0, 10}, {4, 6}}, {"highlight", {4, 6}, {4, 6}}},
       {{0, 4}, {4, 6}, {6, 10}}, {}, {0, 10}},
      {"highlight touching an exclusion", {}, {{3, 5}}, false, {5, 8},
       {{"highlight", {5, 8}, {5, 8}}}, {{5, 8}}, {{3, 5}}, {0, 0}},
      {"highlight inside an exclusion", {}, {{2, 9}}, false, {4, 6},
       {{"neutral exclusion", {2, 9}, {4, 6}}, {"highlight", {4, 6}, {4, 6}}},
       {{4, 6}}, {{2, 4}, {6, 9}}, {0, 0}},
      {"highlight over two highlights: latest cut first, earliest reported", {{1, 3}, {5, 7}}, {}, false, {2, 6},
       {{"neutral highlight", {5, 7}, {5, 6}}, {"neutral highlight", {1, 3}, {2, 3}}, {"highlight", {2, 6}, {2, 6}}},
       {{1, 2}, {2, 6}, {6, 7}}, {}, {1, 3}},
      {"a touched highlight is the earlier one", {{0, 4}}, {}, false, {4, 6},
       {{"highlight", {4, 6}, {4, 6}}}, {{0, 4}, {4, 6}}, {}, {0, 4}},
      {"highlights cut before exclusions", {{0, 3}}, {{3, 6}}, false, {2, 5},
       {{"neutral highlight", {0, 3}, {2, 3}}, {"neutral exclusion", {3, 6}, {3, 5}}, {"highlight", {2, 5}, {2, 5}}},
       {{0, 2}, {2, 5}}, {{5, 6}}, {0, 3}},
      {"exclusion inside a highlight", {{2, 9}}, {}, true, {4, 6},
       {{"neutral highlight", {2, 9}, {4, 6}}, {"exclusion", {4, 6}, {4, 6}}},
       {{2, 4}, {6, 9}}, {{4, 6}}, {0, 0}},
      {"exclusion joining an exclusion", {}, {{1, 5}}, true, {3, 8},
       {{"neutral exclusion", {1, 5}, {3, 5}}, {"exclusion", {3, 8}, {3, 8}}},
       {}, {{1, 3}, {3, 8}}, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo({30, {0, 10, 20}, row.highlights, row.exclusions});
    // The group has to be open before the add, since elements are recorded only into an open
    // group.
    ASSERT_TRUE(info->BeginUndoGroup());
    // The start value is one no row expects, so a row with (0, 0) proves that AddHighlight writes
    // the output even when no highlight is overlapped or touched.
    TimeRange earlier{-1, -1};
    if (row.exclusion)
      info->AddExclusion(row.range);
    else
      info->AddHighlight(row.range, earlier);
    ASSERT_TRUE(info->EndUndoGroup());
    const UndoGroup& group = LastGroup(*info);
    EXPECT_EQ(Rows(group), row.group);
    // The first element finds the source unmodified; every later one finds it modified.
    for (size_t i = 0; i < group.Size(); ++i) {
      // Loading leaves the source unmodified and the first element's change sets the flag. Undo
      // runs backwards and ends with element 0, whose stored false is what makes the whole group
      // return the source to unmodified.
      EXPECT_EQ(HE(group, i)->m_bModifiedBefore, i > 0);
      EXPECT_TRUE(HE(group, i)->m_bModifiedAfter);
      // The elements point at the source inside this edit information, so the edit information has
      // to outlive the use of its history.
      EXPECT_EQ(HE(group, i)->m_pVideoSource, &info->m_videoSource);
    }
    EXPECT_EQ(HighlightEntries(*info), row.highlightsAfter);
    EXPECT_EQ(ExclusionEntries(*info), row.exclusionsAfter);
    EXPECT_EQ(SegsOf(info->m_highlights), row.highlightsAfter);
    EXPECT_EQ(SegsOf(info->m_exclusions), row.exclusionsAfter);
    // The cached total is compared with the keeper's own sum, which catches a mirror that was
    // refreshed without its total.
    EXPECT_FLOAT_EQ(info->m_highlightDuration, info->m_videoSource.m_highlightKeeper.GetTotalDuration());
    EXPECT_FLOAT_EQ(info->m_exclusionDuration, info->m_videoSource.m_exclusionKeeper.GetTotalDuration());
    if (!row.exclusion) {
      EXPECT_EQ(earlier, row.earlier);
    }
    EXPECT_TRUE(info->m_videoSource.m_bModified);

    ASSERT_TRUE(info->m_undoManager.Undo());
    // The elements hold a pointer to the video source and not to the edit information, so the
    // mirrors and totals are refreshed here before they are compared with the keepers.
    info->RefreshRanges();
    // The expected ranges are built by adding the loaded ones to the model in the same order, so
    // they follow the model's rules for touching entries instead of repeating the literals.
    KeeperModel h, e;
    for (auto [s, t] : row.highlights) h.Add(s, t);
    for (auto [s, t] : row.exclusions) e.Add(s, t);
    EXPECT_EQ(HighlightEntries(*info), h.segs);
    EXPECT_EQ(ExclusionEntries(*info), e.segs);
    EXPECT_EQ(SegsOf(info->m_highlights), h.segs);
    EXPECT_EQ(SegsOf(info->m_exclusions), e.segs);
    EXPECT_FLOAT_EQ(info->m_highlightDuration, info->m_videoSource.m_highlightKeeper.GetTotalDuration());
    EXPECT_FLOAT_EQ(info->m_exclusionDuration, info->m_videoSource.m_exclusionKeeper.GetTotalDuration());
    EXPECT_FALSE(info->m_videoSource.m_bModified);
    ASSERT_TRUE(info->m_undoManager.Redo());
    EXPECT_TRUE(info->m_videoSource.m_bModified);
  }
  EXPECT_TRUE(asserts.Take().empty());
}

// A zero-length range paints nothing: inside a range, at its end or on an unpainted stretch
// nothing changes and nothing is recorded (inside, its element would cut the range in two on
// undo; elsewhere it would stand as a zero-length entry that a touching add later erases with
// no element to restore it).
TEST(VideoInfo, ZeroLengthAddRecordsNothing) {
  struct Row {
    const char* what;
    bool exclusion;
    float t;
    // The highlight reported although nothing is painted: a point inside (10, 12) or at its end
    // still reports that range, and a point elsewhere reports (0, 0). The exclusion rows leave it
    // unused.
    TimeRange earlier;
  };
  const Row rows[] = {
      {"inside a highlight", false, 10.125f, {10, 12}},
      {"at a highlight's end", false, 12, {10, 12}},
      {"on an unpainted stretch", false, 4, {0, 0}},
      {"inside an exclusion", true, 21, {}},
      {"on an unpainted stretch, exclusion", true, 4, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo({30, {}, {{10, 12}}, {{20, 22}}});
    info->BeginUndoGroup();
    TimeRange earlier{-1, -1};
    if (row.exclusion)
      info->AddExclusion({row.t, row.t});
    else
      info->AddHighlight({row.t, row.t}, earlier);
    // The group received no element, and an empty group is refused by the history, so closing it
    // answers false.
    EXPECT_FALSE(info->EndUndoGroup());
    EXPECT_EQ(HighlightEntries(*info), (Segs{{10, 12}}));
    EXPECT_EQ(ExclusionEntries(*info), (Segs{{20, 22}}));
    EXPECT_FALSE(info->m_videoSource.m_bModified);
    if (!row.exclusion) {
      EXPECT_EQ(earlier, row.earlier);
    }
  }
  // On an empty keeper too.
  const auto empty = MakeInfo({30, {}, {}, {}});
  empty->BeginUndoGroup();
  empty->AddExclusion({4, 4});
  EXPECT_FALSE(empty->EndUndoGroup());
  EXPECT_TRUE(ExclusionEntries(*empty).empty());
}

TEST(VideoInfo, HighlightDurationCountsTouchingEntries) {
  const auto info = MakeInfo({30, {}, {{0, 10}}, {}});
  info->BeginUndoGroup();
  TimeRange earlier;
  // Adding (4, 6) inside (0, 10) leaves the entries (0, 4), (4, 6) and (6, 10). Their lengths 4 +
  // 2 + 4 give 10 again, so the split neither loses time nor counts any of it twice.
  info->AddHighlight({4, 6}, earlier);
  EXPECT_FLOAT_EQ(info->m_highlightDuration, 10);
}

TEST(VideoInfo, NeutralizeRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    TimeRange range;
    bool bHighlights, bExclusions;
    // True when at least one entry was cut. Touching an entry at a point is not a cut, as the row
    // (10, 12) between (0, 10) and (12, 16) shows.
    bool result;
    Segs highlightsAfter, exclusionsAfter;
    // Elements recorded, one for each entry cut. The range (8, 14) shortens the highlight to (0,
    // 8) and the exclusion to (14, 16), which makes two elements when both kinds are chosen.
    size_t elements;
  };
  // Highlight (0, 10), exclusion (12, 16).
  const Row rows[] = {
      {"empty range cuts nothing", {3, 3}, true, true, false, {{0, 10}}, {{12, 16}}, 0},
      {"touching only", {10, 12}, true, true, false, {{0, 10}}, {{12, 16}}, 0},
      {"highlights only", {8, 14}, true, false, true, {{0, 8}}, {{12, 16}}, 1},
      {"exclusions only", {8, 14}, false, true, true, {{0, 10}}, {{14, 16}}, 1},
      {"both", {8, 14}, true, true, true, {{0, 8}}, {{14, 16}}, 2},
      {"nothing chosen", {8, 14}, false, false, false, {{0, 10}}, {{12, 16}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo({30, {}, {{0, 10}}, {{12, 16}}});
    info->BeginUndoGroup();
    EXPECT_EQ(info->NeutralizeRange(row.range, row.bHighlights, row.bExclusions), row.result);
    // The open group is looked at before EndUndoGroup, which moves it into the history and leaves
    // m_pUndoGroup empty.
    EXPECT_EQ(info->m_pUndoGroup->Size(), row.elements);
    EXPECT_EQ(SegsOf(info->m_highlights), row.highlightsAfter);
    EXPECT_EQ(SegsOf(info->m_exclusions), row.exclusionsAfter);
    EXPECT_EQ(HighlightEntries(*info), row.highlightsAfter);
    EXPECT_EQ(ExclusionEntries(*info), row.exclusionsAfter);
    // A group that cut nothing never reaches the history.
    EXPECT_EQ(info->EndUndoGroup(), row.elements > 0);
    EXPECT_EQ(info->m_undoManager.Size(), row.elements > 0 ? 1u : 0u);
  }
  EXPECT_TRUE(asserts.Take().empty());
}

TEST(VideoInfo, UndoGroupBracketing) {
  AssertCapture asserts;
  const auto info = MakeInfo({30, {}, {}, {}});
  EXPECT_FALSE(info->EndUndoGroup());  // none open

  // A second Begin discards the open group with its elements.
  info->BeginUndoGroup();
  TimeRange earlier;
  // This highlight stays in the keeper although its element is lost with the discarded group,
  // which is why (1, 2) still shows up in the list further down and no undo removes it.
  info->AddHighlight({1, 2}, earlier);
  info->BeginUndoGroup();
  EXPECT_TRUE(info->m_pUndoGroup->IsEmpty());
  info->AddExclusion({5, 6});
  EXPECT_TRUE(info->EndUndoGroup());
  EXPECT_FALSE(info->m_pUndoGroup);
  ASSERT_EQ(info->m_undoManager.Size(), 1u);
  EXPECT_EQ(Rows(LastGroup(*info)), (std::vector<ElementRow>{{"exclusion", {5, 6}, {5, 6}}}));
  EXPECT_TRUE(asserts.Take().empty());

  // Without an open group the change still happens, reported, and nothing is recorded.
  info->AddHighlight({8, 9}, earlier);
  // The captured text is the failed assertion's expression, so rewording that assertion in the
  // code under test changes what is expected here.
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"m_pUndoGroup.get()"}));
  EXPECT_EQ(SegsOf(info->m_highlights), (Segs{{1, 2}, {8, 9}}));
  EXPECT_EQ(info->m_undoManager.Size(), 1u);

  // A reversed range is reported and the keeper refuses it.
  info->BeginUndoGroup();
  info->AddExclusion({7, 6});
  // Only the first report is compared. Layers below the edit information may report the same
  // reversed range again, and their wording is left open.
  const auto taken = asserts.Take();
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(taken.front(), "0 <= range.ctStart && range.ctStart <= range.ctEnd");
  EXPECT_EQ(SegsOf(info->m_exclusions), (Segs{{5, 6}}));
  // A start below zero breaks the same precondition as a reversed range and gives the same report.
  info->NeutralizeRange({-1, 2}, true, true);
  EXPECT_EQ(asserts.Take().front(), "0 <= range.ctStart && range.ctStart <= range.ctEnd");
}

TEST(VideoInfo, ShotAtRows) {
  struct Row {
    float duration;
    std::vector<float> bounds;
    float t;
    bool found;
    TimeRange shot;
    // The time after the call. GetShotAt takes it by reference and moves it to the end of the shot
    // found, so feeding it back in walks the shots: 0 gives 5, 5 gives 12, and 20 finds nothing
    // and ends the walk.
    float tAfter;
  };
  // A shot includes its start and excludes its end, without tolerance: 4.9999 still belongs to (0,
  // 5), while 5 belongs to (5, 12). The last shot is closed by the duration, so 19.9 lies in (12,
  // 20). When nothing is found, both the time and the range keep the values they came in with.
  const Row rows[] = {
      {20, {0, 5, 12}, 5, true, {5, 12}, 12},
      {20, {0, 5, 12}, 20, false, {-1, -1}, 20},
      {20, {0, 5, 12}, 19.9f, true, {12, 20}, 20},
      {20, {0, 5, 12}, 0, true, {0, 5}, 5},
      {20, {0, 5, 12}, -0.5f, false, {-1, -1}, -0.5f},
      {20, {0, 5, 12}, 4.9999f, true, {0, 5}, 5},
      {0, {}, 0, false, {-1, -1}, 0},
      {0, {}, 1, false, {-1, -1}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.t);
    const auto info = MakeInfo({row.duration, row.bounds, {}, {}});
    float t = row.t;
    TimeRange shot{-1, -1};
    EXPECT_EQ(info->GetShotAt(t, shot), row.found);
    EXPECT_EQ(shot, row.shot);
    EXPECT_EQ(t, row.tAfter);
  }
}

TEST(VideoInfo, FindAtRows) {
  struct Row {
    const char* what;
    Segs ranges;
    float t;
    // Whether a range also holds its own end. It decides between touching ranges too: at 4, with
    // (2, 4) and (4, 6), the inclusive lookup stops at the earlier range and the other one passes
    // on to the later.
    bool inclusive;
    bool found;
    TimeRange range;
  };
  // Lookups allow a small tolerance: 1.9995 counts as the start at 2 and, when inclusive, 4.0005
  // counts as the end at 4, while 1.998 and 4.002 lie outside. The video end is a special case: at
  // 30 the range (28, 30) is found even without the inclusive flag, since no later time could
  // belong to it.
  const Row rows[] = {
      {"end, not inclusive", {{2, 4}}, 4, false, false, {-1, -1}},
      {"end, inclusive", {{2, 4}}, 4, true, true, {2, 4}},
      {"just before the start", {{2, 4}}, 1.9995f, false, true, {2, 4}},
      {"clearly before the start", {{2, 4}}, 1.998f, true, false, {-1, -1}},
      {"end within the tolerance, not inclusive", {{2, 4}}, 4.0005f, false, false, {-1, -1}},
      {"end within the tolerance, inclusive", {{2, 4}}, 4.0005f, true, true, {2, 4}},
      {"clearly after the end", {{2, 4}}, 4.002f, true, false, {-1, -1}},
      {"at the video end", {{28, 30}}, 30, false, true, {28, 30}},
      {"touching ranges: the later one", {{2, 4}, {4, 6}}, 4, false, true, {4, 6}},
      {"touching ranges, inclusive: the earlier one", {{2, 4}, {4, 6}}, 4, true, true, {2, 4}},
      {"between two ranges", {{2, 4}, {6, 8}}, 5, true, false, {-1, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The same rows run against both lookups, loaded once as highlights and once as exclusions, so
    // the two must keep identical rules for ends and tolerance.
    const auto hl = MakeInfo({30, {}, row.ranges, {}});
    TimeRange range{-1, -1};
    EXPECT_EQ(hl->FindHighlightAt(row.t, row.inclusive, range), row.found);
    EXPECT_EQ(range, row.range);
    const auto ex = MakeInfo({30, {}, {}, row.ranges});
    range = TimeRange{-1, -1};
    EXPECT_EQ(ex->FindExclusionAt(row.t, row.inclusive, range), row.found);
    EXPECT_EQ(range, row.range);
  }
}

TEST(VideoInfo, FindShotBoundIsExact) {
  const auto info = MakeInfo({30, {0, 10, 20}, {}, {}});
  float b = -1;
  EXPECT_TRUE(info->FindShotBound(10, b));
  EXPECT_EQ(b, 10);
  // The end of the video is a bound as well, although the setup lists only 0, 10 and 20.
  EXPECT_TRUE(info->FindShotBound(30, b));
  // The range lookups would accept a distance of 0.0005; a shot bound has to match exactly.
  EXPECT_FALSE(info->FindShotBound(10.0005f, b));
  EXPECT_FALSE(info->FindShotBound(15, b));
}

TEST(VideoInfo, ShotBoundUpdates) {
  AssertCapture asserts;
  // The load adds 30 as the last bound, so four bounds are held. The exclusion ends at 9.9995
  // instead of 10 to show that ends are matched to bounds with a tolerance.
  const auto info = MakeInfo({30, {0, 10, 20}, {{10, 20}, {25, 28}}, {{0, 9.9995f}}});
  // After the load the source's bounds are the ones held: nothing to do.
  info->RefreshShotBounds();
  EXPECT_FALSE(info->UpdateShotBounds({0, 10, 20, 30}));
  // A different count is reported and refused.
  EXPECT_FALSE(info->UpdateShotBounds({0, 10, 30}));
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"shotBounds.size() == (size_t)nShotBoundaries"}));
  EXPECT_EQ(SegsOf(info->m_highlights), (Segs{{10, 20}, {25, 28}}));

  // Range ends on an old bound (tolerantly) move onto the new one; no undo element.
  EXPECT_TRUE(info->UpdateShotBounds({0, 11, 20, 29}));
  EXPECT_EQ(SegsOf(info->m_highlights), (Segs{{11, 20}, {25, 28}}));
  EXPECT_EQ(HighlightEntries(*info), (Segs{{11, 20}, {25, 28}}));
  EXPECT_EQ(ExclusionEntries(*info), (Segs{{0, 11}}));
  EXPECT_FLOAT_EQ(info->m_highlightDuration, 12);
  EXPECT_FLOAT_EQ(info->m_exclusionDuration, 11);
  EXPECT_FLOAT_EQ(info->m_videoEnd, 29);
  // The update leaves m_shotBounds at the loaded values even though m_videoEnd already follows the
  // new last bound.
  EXPECT_EQ(info->m_shotBounds, (std::vector<float>{0, 10, 20, 30}));
  EXPECT_TRUE(info->m_videoSource.m_bModified);
  EXPECT_EQ(info->m_undoManager.Size(), 0u);
  EXPECT_TRUE(asserts.Take().empty());

  // A bound moved past the next range joins the two in the keeper: reported, the mirror keeps
  // the moved values, the total is the keeper's.
  const auto joined = MakeInfo({30, {0, 10, 20}, {{5, 10}, {10.5f, 15}}, {}});
  EXPECT_TRUE(joined->UpdateShotBounds({0, 11, 20, 30}));
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"highlights.size() == m_highlights.size()"}));
  EXPECT_EQ(SegsOf(joined->m_highlights), (Segs{{5, 11}, {10.5f, 15}}));
  EXPECT_EQ(HighlightEntries(*joined), (Segs{{5, 15}}));
  EXPECT_FLOAT_EQ(joined->m_highlightDuration, 10);
}

// Re-wording, adding and removing captions: the list after the change, after its undo and
// after its redo.
TEST(VideoInfo, CaptionHighlightRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    // When false, the caption holding the start of the range is replaced and keeps its own range:
    // asking for (6, 9) re-words (5, 8) and ignores the 9. When true, a caption is added even if
    // it overlaps another.
    bool bNew;
    TimeRange range;
    std::vector<CaptionRow> after;
    // An empty undo range means there was no caption before, so undo only removes the new one. A
    // re-wording has the same range on both sides.
    TimeRange undoRange, redoRange;
  };
  // Caption (5, 8) "A" to start with.
  const Row rows[] = {
      {"re-worded caption keeps its range", false, {6, 9}, {{5, 8, u"B"}}, {5, 8}, {5, 8}},
      {"re-worded at its very start", false, {5, 7}, {{5, 8, u"B"}}, {5, 8}, {5, 8}},
      {"new caption", true, {10, 13}, {{5, 8, u"A"}, {10, 13, u"B"}}, {0, 0}, {10, 13}},
      {"new caption over the old one", true, {6, 9}, {{5, 8, u"A"}, {6, 9, u"B"}}, {0, 0}, {6, 9}},
      // No caption holds the start: a new caption, no empty record removed.
      {"not new, no caption there", false, {20, 23}, {{5, 8, u"A"}, {20, 23, u"B"}}, {0, 0}, {20, 23}},
      {"not new, at the old caption's end", false, {8, 11}, {{5, 8, u"A"}, {8, 11, u"B"}}, {0, 0}, {8, 11}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo({30, {}, {}, {}});
    AddTestCaption(info->m_videoSource, u"A", 5, 8, 7);
    // The starting caption was put straight into the source. Clearing the flag afterwards gives
    // the recorded element a known false to store and undo a known state to return to.
    info->m_videoSource.m_bModified = false;
    const auto before = CaptionsWithColour(info->m_videoSource);
    info->BeginUndoGroup();
    AddCaption(*info, row.bNew, u"B", row.range, 0x123);
    ASSERT_TRUE(info->EndUndoGroup());
    const UndoGroup& group = LastGroup(*info);
    // A re-wording is recorded as one element with a before and an after caption, not as a removal
    // followed by an addition.
    ASSERT_EQ(group.Size(), 1u);
    const auto* element = dynamic_cast<const CaptionElement*>(group.At(0).Element());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_undoRange, row.undoRange);
    EXPECT_EQ(element->m_redoRange, row.redoRange);
    EXPECT_FALSE(element->m_bModifiedBefore);
    EXPECT_TRUE(element->m_bModifiedAfter);
    EXPECT_EQ(Text(element->AfterCaption().text), u"B");
    EXPECT_EQ(element->AfterCaption().color, 0x123u);
    EXPECT_EQ(Text(element->BeforeCaption().text), row.undoRange.IsEmpty() ? u"" : u"A");
    EXPECT_EQ(CaptionRows(info->m_videoSource), row.after);

    ASSERT_TRUE(info->m_undoManager.Undo());
    // The colours take part in the comparison because the re-wording also changed the format: the
    // old caption must return with 0x70000, not with the 0x123 of its replacement.
    EXPECT_EQ(CaptionsWithColour(info->m_videoSource), before);  // text and format back
    EXPECT_FALSE(info->m_videoSource.m_bModified);
    ASSERT_TRUE(info->m_undoManager.Redo());
    EXPECT_EQ(CaptionRows(info->m_videoSource), row.after);
  }
  EXPECT_TRUE(asserts.Take().empty());
}

// A new caption over an empty range (the brief caption at the video end) is not added: its
// element could not redo it.
TEST(VideoInfo, EmptyNewCaptionIsNotAdded) {
  // Both values lead to an addition here, since there is no caption to re-word, and both must
  // refuse the empty range.
  for (bool bNew : {true, false}) {
    SCOPED_TRACE(bNew);
    const auto info = MakeInfo({30, {}, {}, {}});
    info->BeginUndoGroup();
    AddCaption(*info, bNew, u"B", {30, 30}, 1);
    EXPECT_FALSE(info->EndUndoGroup());
    EXPECT_EQ(info->m_videoSource.CaptionCount(), 0u);
    EXPECT_FALSE(info->m_videoSource.m_bModified);
  }
}

TEST(VideoInfo, NeutralizeCaptionsRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    TimeRange range;
    std::vector<CaptionRow> after;
    // Captions removed, one element for each. Captions are never shortened: (6, 7) inside (5, 8)
    // removes the whole of "B".
    size_t elements;
  };
  // Captions (1, 3) "A" and (5, 8) "B".
  const Row rows[] = {
      {"inside a caption", {6, 7}, {{1, 3, u"A"}}, 1},
      {"touching its end", {8, 9}, {{1, 3, u"A"}, {5, 8, u"B"}}, 0},
      {"touching its start", {4, 5}, {{1, 3, u"A"}, {5, 8, u"B"}}, 0},
      {"reaching beyond it", {7, 12}, {{1, 3, u"A"}}, 1},
      {"over both", {2, 6}, {}, 2},
      {"an empty range", {6, 6}, {{1, 3, u"A"}, {5, 8, u"B"}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto info = MakeInfo({30, {}, {}, {}});
    AddTestCaption(info->m_videoSource, u"A", 1, 3, 3);
    AddTestCaption(info->m_videoSource, u"B", 5, 8, 4);
    const auto before = CaptionsWithColour(info->m_videoSource);
    info->BeginUndoGroup();
    info->NeutralizeCaptions(row.range);
    EXPECT_EQ(info->m_pUndoGroup->Size(), row.elements);
    for (size_t i = 0; i < info->m_pUndoGroup->Size(); ++i) {
      const auto* e = dynamic_cast<const NeutralCaptionElement*>(info->m_pUndoGroup->At(i).Element());
      ASSERT_NE(e, nullptr);
      // The element stores the requested range, not its overlap with the caption. For (2, 6) over
      // both captions the two elements carry the same redo range, unlike highlight cuts, which
      // store only the piece taken out.
      EXPECT_EQ(e->m_redoRange, row.range);
    }
    EXPECT_EQ(CaptionRows(info->m_videoSource), row.after);
    // Rows that removed nothing have an empty history, so there is nothing to undo or redo.
    if (!info->EndUndoGroup()) continue;
    ASSERT_TRUE(info->m_undoManager.Undo());
    EXPECT_EQ(CaptionsWithColour(info->m_videoSource), before);
    ASSERT_TRUE(info->m_undoManager.Redo());
    EXPECT_EQ(CaptionRows(info->m_videoSource), row.after);
  }
  EXPECT_TRUE(asserts.Take().empty());
}

// Overlapping captions: the cut at the later one removes the earlier first (the first caption
// it overlaps); each element keeps the format of the caption it removed, so undo gives every
// caption back its own, in its place.
TEST(VideoInfo, NeutralizedOverlappingCaptionsKeepTheirFormats) {
  const auto info = MakeInfo({30, {}, {}, {}});
  AddTestCaption(info->m_videoSource, u"A", 1, 6, 3);
  AddTestCaption(info->m_videoSource, u"B", 4, 8, 4);
  const auto before = CaptionsWithColour(info->m_videoSource);
  info->BeginUndoGroup();
  // The range (5, 7) overlaps both (1, 6) and (4, 8), so both captions are removed whole.
  info->NeutralizeCaptions({5, 7});
  EXPECT_TRUE(CaptionRows(info->m_videoSource).empty());
  ASSERT_TRUE(info->EndUndoGroup());
  const UndoGroup& group = LastGroup(*info);
  ASSERT_EQ(group.Size(), 2u);
  // Recorded from the last place in the list to the first.
  const auto* later = dynamic_cast<const NeutralCaptionElement*>(group.At(0).Element());
  const auto* earlier = dynamic_cast<const NeutralCaptionElement*>(group.At(1).Element());
  EXPECT_EQ(Text(later->Caption().text), u"B");
  EXPECT_EQ(later->m_undoRange, (TimeRange{4, 8}));
  // AddTestCaption derives the colour from its seed, 0x10000 times 4 for "B" and times 3 for "A".
  // A format stored with the wrong caption would therefore show up here.
  EXPECT_EQ(later->Caption().color, 0x10000u * 4);
  EXPECT_EQ(Text(earlier->Caption().text), u"A");
  EXPECT_EQ(earlier->m_undoRange, (TimeRange{1, 6}));
  EXPECT_EQ(earlier->Caption().color, 0x10000u * 3);
  ASSERT_TRUE(info->m_undoManager.Undo());
  EXPECT_EQ(CaptionsWithColour(info->m_videoSource), before);
}

// Captions of equal start keep their insertion order. The cut at the later caption removes
// the earlier one first (the first it overlaps); the elements are recorded so that undo adds
// both back in list order. Minimised from editmedia_info_fuzz.
TEST(VideoInfo, UndoOfANeutralisationKeepsTheCaptionOrder) {
  const auto info = MakeInfo({30, {}, {}, {}});
  AddTestCaption(info->m_videoSource, u"short", 0, 1, 1);
  AddTestCaption(info->m_videoSource, u"long", 0, 20, 2);
  const auto before = CaptionsWithColour(info->m_videoSource);
  info->m_videoSource.m_bModified = false;
  info->BeginUndoGroup();
  // Both captions start at 0 and both cover (0.25, 0.75). With equal starts only the order of
  // insertion separates them, so undo must add "short" before "long" to rebuild the list.
  info->NeutralizeCaptions({0.25f, 0.75f});
  ASSERT_TRUE(info->EndUndoGroup());
  EXPECT_TRUE(CaptionRows(info->m_videoSource).empty());
  const UndoGroup& group = LastGroup(*info);
  ASSERT_EQ(group.Size(), 2u);
  // The flags follow the order within the group, not the order in which the captions were removed.
  // Undo finishes with element 0, so that is the element that must hold the false restored at the
  // end.
  EXPECT_FALSE(HE(group, 0)->m_bModifiedBefore);
  EXPECT_TRUE(HE(group, 1)->m_bModifiedBefore);
  ASSERT_TRUE(info->m_undoManager.Undo());
  EXPECT_EQ(CaptionsWithColour(info->m_videoSource), before);
  EXPECT_FALSE(info->m_videoSource.m_bModified);
  ASSERT_TRUE(info->m_undoManager.Redo());
  EXPECT_TRUE(CaptionRows(info->m_videoSource).empty());
}

// Known: undoing the add of a caption identical to one already there removes the first match,
// the older copy. The same captions remain; their order among equal starts changes.
// Minimised from editmedia_info_fuzz.
TEST(VideoInfo, UndoOfADuplicateCaptionRemovesTheOlderCopy) {
  const auto info = MakeInfo({30, {}, {}, {}});
  AddTestCaption(info->m_videoSource, u"A", 5, 9, 1);
  AddTestCaption(info->m_videoSource, u"A", 5, 6, 1);
  info->BeginUndoGroup();
  LOGFONTW font{};
  font.lfHeight = -1;
  // Spells out the font that AddTestCaption makes from seed 1, and the call below repeats its
  // colour, rectangle and styles. The new caption thus equals the first one in format as well as
  // in text and range. The zeroed font supplies the terminator after the five characters.
  for (size_t i = 0; i < 5; ++i) font.lfFaceName[i] = u"FaceB"[i];
  ScopedBstr text(u"A");
  info->AddCaptionHighlight(true, text.b, 0x10000, 0.1, 0.2, 0.5, 0.25, 1, 1, font, {5, 9});
  ASSERT_TRUE(info->EndUndoGroup());
  ASSERT_TRUE(info->m_undoManager.Undo());
  // Before the undo the list is (5, 9), (5, 6), (5, 9). Removing the first match leaves (5, 6)
  // ahead of the copy just added.
  EXPECT_EQ(CaptionRows(info->m_videoSource), (std::vector<CaptionRow>{{5, 6, u"A"}, {5, 9, u"A"}}));
}

TEST(VideoInfo, CaptionLookups) {
  const auto info = MakeInfo({30, {}, {}, {}});
  // The later caption is added first, so the ranges read back below show that the list is ordered
  // by start and not by insertion.
  AddTestCaption(info->m_videoSource, u"late", 28, 30, 2);
  AddTestCaption(info->m_videoSource, u"A", 5, 8, 1);
  std::vector<TimeRange> ranges;
  info->GetCaptionRanges(ranges);
  EXPECT_EQ(SegsOf(ranges), (Segs{{5, 8}, {28, 30}}));

  struct Row {
    float t;
    bool found;
    TimeRange range;
  };
  // The tolerance works at both ends: 4.9995 already belongs to (5, 8), and 7.9995 no longer does.
  // Close to the end of the video the caption that reaches it is still found, at 29.9995 as well
  // as at 30.
  const Row rows[] = {
      {6, true, {5, 8}},       {5, true, {5, 8}},          {4.9995f, true, {5, 8}}, {4.998f, false, {-1, -1}},
      {7.9995f, false, {-1, -1}}, {8, false, {-1, -1}},    {30, true, {28, 30}},    {29.9995f, true, {28, 30}},
      {12, false, {-1, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.t);
    TimeRange range{-1, -1};
    EXPECT_EQ(info->GetCaptionRangeAt(row.t, range), row.found);
    EXPECT_EQ(range, row.range);
  }
  ScopedBstr text;
  // The call hands over a BSTR that the caller must free; the scope object does so.
  info->GetCaptionAt(6, &text.b);
  EXPECT_EQ(text.Text(), u"A");
  ScopedBstr none;
  info->GetCaptionAt(7.9995f, &none.b);
  // A miss gives an allocated empty string rather than null. The holder starts out null, so this
  // also proves that the output was written.
  ASSERT_NE(none.b, nullptr);
  EXPECT_EQ(none.Text(), u"");
}

// Random adds and cuts, each one group: highlights and exclusions never overlap by more than a
// point, the mirrors equal the keepers, and undoing everything gives back the loaded ranges
// exactly, redoing everything the final ones.
TEST(VideoInfo, RandomActionsUndoToTheStart) {
  AssertCapture asserts;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Quarter seconds are exact in a float, so the ranges can be compared for equality after
    // hundreds of cuts. The coarse grid also makes touching, equal and zero-length ranges
    // frequent.
    auto time = [&] { return static_cast<float>(rng() % 121) / 4; };  // quarter seconds 0..30
    const Segs initialH{{1, 3}, {10, 12}}, initialE{{5, 8}};
    const auto info = MakeInfo({30, {0, 7, 15}, initialH, initialE});
    for (int step = 0; step < 300; ++step) {
      float a = time(), b = time();
      // Reversed ranges would be reported as assertions, and the test expects none at its end.
      // Equal times are kept, as an empty range is a valid request that changes nothing.
      if (a > b) std::swap(a, b);
      info->BeginUndoGroup();
      TimeRange earlier;
      switch (rng() % 4) {
        case 0: info->AddHighlight({a, b}, earlier); break;
        case 1: info->AddExclusion({a, b}); break;
        case 2: info->NeutralizeRange({a, b}, rng() % 2, rng() % 2); break;
        default: info->NeutralizeRange({a, b}, true, true); break;
      }
      // The result is ignored because a step may change nothing, and its empty group then stays
      // out of the history.
      info->EndUndoGroup();
      ASSERT_EQ(SegsOf(info->m_highlights), HighlightEntries(*info));
      ASSERT_EQ(SegsOf(info->m_exclusions), ExclusionEntries(*info));
      ASSERT_FLOAT_EQ(info->m_highlightDuration, info->m_videoSource.m_highlightKeeper.GetTotalDuration());
      // Strict comparison allows touching: (1, 3) and (3, 5) give 3 < 3, which is no overlap. The
      // loaded ranges are disjoint, so the rule has to hold from the first step on.
      for (const TimeRange& h : info->m_highlights)
        for (const TimeRange& e : info->m_exclusions)
          ASSERT_FALSE(std::max(h.ctStart, e.ctStart) < std::min(h.ctEnd, e.ctEnd))
              << "(" << h.ctStart << ", " << h.ctEnd << ") overlaps (" << e.ctStart << ", " << e.ctEnd << ")";
    }
    // Taken before the undo loop, because the keepers are about to be wound back and these are the
    // values redo must reach.
    const Segs finalH = HighlightEntries(*info), finalE = ExclusionEntries(*info);
    // Undo answers false once the start of the history is reached, which ends the loop; the redo
    // loop below stops at the other end in the same way.
    while (info->m_undoManager.Undo()) {
    }
    // The keepers are compared and not the mirrors, since the mirrors are not refreshed after
    // these undos.
    EXPECT_EQ(HighlightEntries(*info), initialH);
    EXPECT_EQ(ExclusionEntries(*info), initialE);
    EXPECT_FALSE(info->m_videoSource.m_bModified);
    while (info->m_undoManager.Redo()) {
    }
    EXPECT_EQ(HighlightEntries(*info), finalH);
    EXPECT_EQ(ExclusionEntries(*info), finalE);
  }
  EXPECT_TRUE(asserts.Take().empty());
}

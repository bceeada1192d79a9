// The undo elements of highlights, exclusions and captions on a video source: what Undo and
// Redo do to the keepers, the caption list and the modified flag; clones are independent.
#include <gtest/gtest.h>

#include <memory>

#include "CaptionElement.h"
#include "ExclusionElement.h"
#include "HighlightElement.h"
#include "NeutralCaptionElement.h"
#include "NeutralExclusionElement.h"
#include "NeutralHighlightElement.h"
#include "UndoElementWrapper.h"
#include "assert_capture.h"
#include "keeper_model.h"
#include "test_captions.h"

using namespace EditMediaUndo;

namespace {

Segs Entries(const EditMediaTimeKeeper& k) { return KeeperEntries(k); }

template <class Element>
Element Make(EditMediaVideoSource* src, TimeRange undo, TimeRange redo, bool before = false, bool after = true) {
  Element e(src);
  e.m_undoRange = undo;
  e.m_redoRange = redo;
  e.m_bModifiedBefore = before;
  e.m_bModifiedAfter = after;
  return e;
}

// The record of the caption at t (the test owns it).
OwnedCaption CaptionAt(const EditMediaVideoSource& src, float t) {
  OwnedCaption c;
  EXPECT_TRUE(src.GetCaptionRecordAt(t, c.Record()));
  return c;
}

}  // namespace

TEST(UndoElements, RangeRows) {
  AssertCapture asserts;
  struct Row {
    const char* what;
    int kind;  // 0 highlight, 1 exclusion, 2 neutral highlight, 3 neutral exclusion
    Segs held;
    TimeRange undo, redo;
    Segs afterUndo, afterRedo;
  };
  const Row rows[] = {
      // Redo joins (2, 4) between two entries it only touches: the keeper keeps touching
      // entries apart, so the same time comes back as three entries, not as (0, 5).
      {"added highlight inside (0, 5)", 0, {{0, 5}}, {2, 4}, {2, 4}, {{0, 2}, {4, 5}}, {{0, 2}, {2, 4}, {4, 5}}},
      {"added exclusion", 1, {{1, 3}}, {1, 3}, {1, 3}, {}, {{1, 3}}},
      {"neutral highlight", 2, {{0, 1}, {2, 3}}, {0, 3}, {1, 2}, {{0, 3}}, {{0, 1}, {2, 3}}},
      {"neutral exclusion", 3, {{0, 1}, {2, 3}}, {0, 3}, {1, 2}, {{0, 3}}, {{0, 1}, {2, 3}}},
      {"undo of an addition on an empty keeper", 0, {}, {2, 4}, {2, 4}, {}, {{2, 4}}},
  };
  for (const Row& r : rows) {
    EditMediaVideoSource src(30);
    EditMediaTimeKeeper& keeper = r.kind % 2 ? src.m_exclusionKeeper : src.m_highlightKeeper;
    EditMediaTimeKeeper& other = r.kind % 2 ? src.m_highlightKeeper : src.m_exclusionKeeper;
    for (auto [s, e] : r.held) keeper.AddFreeSeg(s, e);
    other.AddFreeSeg(10, 20);  // the other keeper is never touched
    UndoElementWrapper w;
    switch (r.kind) {
      case 0: w.SetUndoElement(Make<HighlightElement>(&src, r.undo, r.redo)); break;
      case 1: w.SetUndoElement(Make<ExclusionElement>(&src, r.undo, r.redo)); break;
      case 2: w.SetUndoElement(Make<NeutralHighlightElement>(&src, r.undo, r.redo)); break;
      default: w.SetUndoElement(Make<NeutralExclusionElement>(&src, r.undo, r.redo)); break;
    }
    src.m_bModified = true;
    EXPECT_TRUE(w.Undo()) << r.what;
    EXPECT_EQ(Entries(keeper), r.afterUndo) << r.what;
    EXPECT_FALSE(src.m_bModified) << r.what;  // the flag before
    EXPECT_TRUE(w.Redo()) << r.what;
    EXPECT_EQ(Entries(keeper), r.afterRedo) << r.what;
    EXPECT_TRUE(src.m_bModified) << r.what;  // the flag after
    EXPECT_EQ(Entries(other), (Segs{{10, 20}})) << r.what;
  }
  EXPECT_TRUE(asserts.Take().empty());
}

TEST(UndoElements, CaptionElements) {
  AssertCapture asserts;
  EditMediaVideoSource src(30);
  AddTestCaption(src, u"hello", 2, 6, 5);
  const OwnedCaption hello = CaptionAt(src, 3);

  // A new caption: an empty before side.
  CaptionElement added = Make<CaptionElement>(&src, {0, 0}, {2, 6});
  added.SetAfterCaption(hello.Record());
  EXPECT_TRUE(added.Undo());
  EXPECT_EQ(src.CaptionCount(), 0u);
  EXPECT_FALSE(src.m_bModified);
  EXPECT_TRUE(added.Redo());
  EXPECT_EQ(CaptionRows(src), (std::vector<CaptionRow>{{2, 6, u"hello"}}));
  const OwnedCaption back = CaptionAt(src, 3);  // the format came back with it
  EXPECT_EQ(back.Record().color, hello.Record().color);
  EXPECT_EQ(back.Record().rectX, hello.Record().rectX);
  EXPECT_EQ(std::u16string(back.Record().font.lfFaceName), u"FaceF");
  EXPECT_TRUE(src.m_bModified);

  // Moved and re-worded: both sides.
  AddTestCaption(src, u"other", 10, 12, 7);
  const OwnedCaption other = CaptionAt(src, 11);
  ScopedBstr t(u"hello");
  src.RemoveCaption(t.b, {2, 6});
  AddTestCaption(src, u"hello again", 3, 9, 6);
  CaptionElement moved = Make<CaptionElement>(&src, {2, 6}, {3, 9});
  moved.SetBeforeCaption(hello.Record());
  moved.SetAfterCaption(CaptionAt(src, 4).Record());
  std::unique_ptr<UndoElement> movedClone(moved.Clone());
  moved.SetBeforeCaption(other.Record());  // the clone keeps its own copy
  EXPECT_TRUE(movedClone->Undo());
  EXPECT_EQ(CaptionRows(src), (std::vector<CaptionRow>{{2, 6, u"hello"}, {10, 12, u"other"}}));
  EXPECT_TRUE(movedClone->Redo());
  EXPECT_EQ(CaptionRows(src), (std::vector<CaptionRow>{{3, 9, u"hello again"}, {10, 12, u"other"}}));

  // Deleted: an empty after side; Redo removes it and adds nothing.
  CaptionElement deleted = Make<CaptionElement>(&src, {10, 12}, {0, 0});
  deleted.SetBeforeCaption(other.Record());
  EXPECT_TRUE(deleted.Redo());
  EXPECT_EQ(CaptionRows(src), (std::vector<CaptionRow>{{3, 9, u"hello again"}}));
  EXPECT_TRUE(deleted.Undo());
  EXPECT_EQ(CaptionRows(src), (std::vector<CaptionRow>{{3, 9, u"hello again"}, {10, 12, u"other"}}));
  EXPECT_TRUE(asserts.Take().empty());
}

TEST(UndoElements, NeutralCaptionRestoresTheWholeCaption) {
  AssertCapture asserts;
  EditMediaVideoSource src(30);
  AddTestCaption(src, u"long", 2, 10, 2);
  NeutralCaptionElement n = Make<NeutralCaptionElement>(&src, {2, 10}, {5, 8});
  n.SetCaption(CaptionAt(src, 3).Record());
  TimeRange found{};
  BSTR text = nullptr;
  ASSERT_TRUE(src.CutCaption({5, 8}, found, &text));  // the neutralisation itself
  SysFreeString(text);
  EXPECT_EQ(src.CaptionCount(), 0u);
  UndoElementWrapper w;
  w.SetUndoElement(n);
  EXPECT_TRUE(w.Undo());
  EXPECT_EQ(CaptionRows(src), (std::vector<CaptionRow>{{2, 10, u"long"}}));
  EXPECT_EQ(CaptionAt(src, 3).Record().rectX, 0.2);
  EXPECT_TRUE(w.Redo());
  EXPECT_EQ(src.CaptionCount(), 0u);  // no piece of it stays
  EXPECT_TRUE(src.m_bModified);
  EXPECT_TRUE(asserts.Take().empty());
}

TEST(UndoElements, BaseAndMissingSource) {
  AssertCapture asserts;
  EditMediaVideoSource src(30);
  UndoHEElement base(&src);
  base.m_undoRange = {1, 2};
  std::unique_ptr<UndoHEElement> copy(base.Clone());
  EXPECT_EQ(copy->m_undoRange, (TimeRange{1, 2}));
  EXPECT_EQ(copy->m_pVideoSource, &src);
  EXPECT_FALSE(base.Undo());
  EXPECT_FALSE(base.Redo());
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"false", "false", "false"}));
  // A new element: ranges (0, 0), flags false.
  HighlightElement fresh(&src);
  EXPECT_EQ(fresh.m_undoRange, (TimeRange{0, 0}));
  EXPECT_FALSE(fresh.m_bModifiedBefore || fresh.m_bModifiedAfter);

  HighlightElement none(nullptr);
  CaptionElement noneCaption(nullptr);
  NeutralCaptionElement noneNeutral(nullptr);
  EXPECT_TRUE(none.Undo());
  EXPECT_TRUE(noneCaption.Redo());
  EXPECT_TRUE(noneNeutral.Undo());
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"m_pVideoSource", "m_pVideoSource", "m_pVideoSource"}));
}

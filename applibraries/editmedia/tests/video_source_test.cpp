// The video source of edit ranges: shots, ranges, the flag, and the tolerant caption searches.
#include <gtest/gtest.h>

#include "EditMediaVideoSource.h"
#include "assert_capture.h"
#include "test_captions.h"

namespace {

// CopyKeeper's result is dropped here, because an empty keeper already shows as an empty vector.
std::vector<TimeRange> Ranges(const EditMediaTimeKeeper& k) {
  std::vector<TimeRange> out;
  EditMediaVideoSource::CopyKeeper(k, out);
  return out;
}

}  // namespace

TEST(EditMediaVideoSource, ShotsAndRanges) {
  AssertCapture asserts;
  EditMediaVideoSource src(30);
  EXPECT_FALSE(src.m_bModified);
  // The repeated 12.5 gives a single boundary, and 40 lies past the 30 s duration and is dropped,
  // which leaves the shots 0-12.5 and 12.5-30. The overlapping highlights 1-2 and 1.5-3 join into
  // 1-3.
  src.Load({0, 12.5f, 12.5f, 40}, {{1, 2}, {1.5f, 3}}, {{20, 22}});
  EXPECT_EQ(Ranges(src.m_shotKeeper), (std::vector<TimeRange>{{0, 12.5f}, {12.5f, 30}}));
  // The 99 is a leftover that GetShotBounds must replace, not append to.
  std::vector<float> bounds{99};
  EXPECT_TRUE(src.GetShotBounds(bounds));
  EXPECT_EQ(bounds, (std::vector<float>{0, 12.5f}));
  std::vector<TimeRange> h, x;
  src.GetRanges(h, x);
  EXPECT_EQ(h, (std::vector<TimeRange>{{1, 3}}));
  EXPECT_EQ(x, (std::vector<TimeRange>{{20, 22}}));
  EXPECT_FALSE(src.m_bModified);

  src.SetHighlights({{1, 2}, {2, 3}});  // touching ranges stay two
  EXPECT_EQ(Ranges(src.m_highlightKeeper), (std::vector<TimeRange>{{1, 2}, {2, 3}}));
  EXPECT_TRUE(src.m_bModified);
  src.m_bModified = false;
  // Clears the loaded 20-22 range, yet the flag stays down.
  src.SetExclusions({});
  EXPECT_TRUE(src.m_exclusionKeeper.IsEmpty());
  EXPECT_FALSE(src.m_bModified);  // nothing added
  src.SetExclusions({{1, 2}, {1.5f, 3}});
  EXPECT_EQ(Ranges(src.m_exclusionKeeper), (std::vector<TimeRange>{{1, 3}}));
  EXPECT_TRUE(src.m_bModified);
  EXPECT_TRUE(asserts.Take().empty());

  EditMediaVideoSource empty(0);
  // A zero duration still has one shot, 0-0, so there is one bound as well.
  EXPECT_EQ(Ranges(empty.m_shotKeeper), (std::vector<TimeRange>{{0, 0}}));
  EXPECT_TRUE(empty.GetShotBounds(bounds));
  EXPECT_EQ(bounds, (std::vector<float>{0}));
  // h still holds 1-3 from above, so this also shows that CopyKeeper empties its output when it
  // returns false.
  EXPECT_FALSE(EditMediaVideoSource::CopyKeeper(empty.m_highlightKeeper, h));
  EXPECT_TRUE(h.empty());

  // A negative duration is reported; there are no shots.
  EditMediaVideoSource negative(-1);
  EXPECT_FALSE(negative.GetShotBounds(bounds));
  EXPECT_EQ(negative.Duration(), -1.0f);
  // The whole list is compared, so an additional, lost or reordered report fails the test. The
  // zero-length source above added none.
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"0 <= m_ctDuration", "false", "0 <= m_ctDuration"}));
}

TEST(EditMediaVideoSource, CaptionOrderAndRemoval) {
  AssertCapture asserts;
  EditMediaVideoSource src(30);
  AddTestCaption(src, u"late", 5, 8);
  AddTestCaption(src, u"early", 2, 4);
  AddTestCaption(src, u"same start", 5, 6);  // equal starts keep their order
  EXPECT_TRUE(src.m_bModified);
  // Captions are kept by start time, not by order of adding: "early" was added second but comes
  // first.
  EXPECT_EQ(CaptionRows(src), (std::vector<CaptionRow>{{2, 4, u"early"}, {5, 8, u"late"}, {5, 6, u"same start"}}));

  struct Row {
    const char* what;
    const char16_t* text;
    float s, e;
    bool removed;
  };
  // The rows share one source and depend on their order: the fourth removes the caption, so the
  // fifth, with exact times, finds nothing. Being 0.0005 off at both ends still matches.
  const Row rows[] = {
      {"letter case differs", u"LATE", 5, 8, false},
      {"off by 0.002", u"late", 5.002f, 8, false},
      {"exactly 0.001 off", u"late", 5, 8.001f, false},
      {"within the tolerance", u"late", 5.0005f, 7.9995f, true},
      {"already gone", u"late", 5, 8, false},
  };
  for (const Row& r : rows) {
    // Lowered for each row, so that the flag reflects this removal alone.
    src.m_bModified = false;
    ScopedBstr t(r.text);
    EXPECT_EQ(src.RemoveCaption(t.b, TimeRange{r.s, r.e}), r.removed) << r.what;
    EXPECT_EQ(src.m_bModified, r.removed) << r.what;
  }
  // "same start" also begins at 5 but differs in text and end, so it survives.
  EXPECT_EQ(CaptionRows(src), (std::vector<CaptionRow>{{2, 4, u"early"}, {5, 6, u"same start"}}));
  EXPECT_TRUE(asserts.Take().empty());
}

TEST(EditMediaVideoSource, CutCaptionRows) {
  struct Row {
    const char* what;
    float a, b;
    bool cut;
  };
  // A cut needs an overlap beyond the tolerance: 3-5.0009 reaches only 0.0009 into the caption 5-8
  // and leaves it alone, while 4-6 overlaps by 1 and takes it.
  const Row rows[] = {
      {"inside", 6, 7, true},
      {"covering", 4, 9, true},
      {"equal within tolerance", 5.0005f, 8.0005f, true},
      {"over the start", 4, 6, true},
      {"over the end", 7, 9, true},
      {"touching the end", 8, 9, false},
      {"touching the start", 3, 5, false},
      {"ending within the tolerance after the start", 3, 5.0009f, false},
      {"apart", 10, 12, false},
  };
  for (const Row& r : rows) {
    EditMediaVideoSource src(30);
    AddTestCaption(src, u"cap", 5, 8);
    src.m_bModified = false;
    // The -1 range and the null text are markers: rows without a cut must leave both untouched.
    TimeRange found{-1, -1};
    BSTR text = nullptr;
    EXPECT_EQ(src.CutCaption(TimeRange{r.a, r.b}, found, &text), r.cut) << r.what;
    EXPECT_EQ(src.CaptionCount(), r.cut ? 0u : 1u) << r.what;  // the whole caption goes
    EXPECT_EQ(src.m_bModified, r.cut) << r.what;
    if (r.cut) {
      EXPECT_EQ(found, (TimeRange{5, 8})) << r.what;
      EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"cap") << r.what;
    } else {
      EXPECT_EQ(found, (TimeRange{-1, -1})) << r.what;
      EXPECT_EQ(text, nullptr) << r.what;
    }
    // The text of a cut caption belongs to the caller. SysFreeString accepts null, so rows without
    // a cut need no branch.
    SysFreeString(text);
  }
}

TEST(EditMediaVideoSource, CaptionSearches) {
  EditMediaVideoSource src(30);
  // The last argument seeds the format fields: 3 shows up below as x 0.3, height -3 and colour
  // 0x30000.
  AddTestCaption(src, u"first", 5, 8, 3);
  {
    // Runs before "overlap" is added; afterwards the same time, 7.9995, finds that caption
    // instead.
    ScopedBstr alone;
    src.GetCaptionAt(7.9995f, &alone.b);  // the end is not more than 0.001 s away
    EXPECT_EQ(alone.Text(), u"");
  }
  AddTestCaption(src, u"overlap", 7, 12, 4);
  struct AtRow {
    float t;
    const char16_t* at;  // GetCaptionAt: tolerant start, end more than 0.001 s after t
    bool found;          // GetCaptionRangeAt: exact
    TimeRange range;
  };
  // At 7.9995 the two searches disagree: "first" ends only 0.0005 later, so GetCaptionAt passes on
  // to "overlap", while the exact search still gives 5-8. The exact search includes a start (5)
  // but not an end (12).
  const AtRow rows[] = {
      {4.9995f, u"first", false, {}},
      {5, u"first", true, {5, 8}},
      {7.5f, u"first", true, {5, 8}},  // the earliest-starting caption wins
      {7.9995f, u"overlap", true, {5, 8}},
      {11.9995f, u"", true, {7, 12}},
      {12, u"", false, {}},
  };
  for (const AtRow& r : rows) {
    ScopedBstr at;
    src.GetCaptionAt(r.t, &at.b);
    // Even when nothing is found the text is an allocated empty string, not null.
    ASSERT_NE(at.b, nullptr);
    EXPECT_EQ(at.Text(), r.at) << r.t;
    TimeRange range{};
    EXPECT_EQ(src.GetCaptionRangeAt(r.t, range), r.found) << r.t;
    EXPECT_EQ(range, r.range) << r.t;
  }
  CaptionRecord record{};
  // 11 lies in "overlap" alone, so its seed 4 decides the colour and face name.
  EXPECT_TRUE(src.GetCaptionRecordAt(11, record));
  EXPECT_EQ(std::u16string(record.text, SysStringLen(record.text)), u"overlap");
  EXPECT_EQ(record.color, 0x40000u);
  EXPECT_EQ(std::u16string(record.font.lfFaceName), u"FaceE");
  FreeCaptionRecord(record);
  EXPECT_FALSE(src.GetCaptionRecordAt(13, record));

  ScopedBstr in;
  // The caption must contain the whole range: 5-8 holds 6-8, but not 4.9995-8.
  EXPECT_TRUE(src.GetCaptionTextIn(TimeRange{6, 8}, &in.b));
  EXPECT_EQ(in.Text(), u"first");
  EXPECT_FALSE(src.GetCaptionTextIn(TimeRange{4.9995f, 8}, nullptr));  // exact comparisons

  ScopedBstr fmt;
  double x = 0, y = 0, w = 0, h = 0;
  // Starting at 9 proves that the alignments 0 and 1 were really written.
  ULONG va = 9, ha = 9, color = 0;
  LOGFONTW font{};
  // Unlike the text search, this one allows for the tolerance: 0.0005 outside at both ends passes,
  // 0.01 outside does not.
  EXPECT_TRUE(src.GetCaptionFormatIn(TimeRange{4.9995f, 8.0005f}, &fmt.b, &x, &y, &w, &h, &va, &ha, &color, &font));
  EXPECT_EQ(fmt.Text(), u"first");
  EXPECT_DOUBLE_EQ(x, 0.3);
  EXPECT_EQ(va, 0u);
  EXPECT_EQ(ha, 1u);
  EXPECT_EQ(color, 0x30000u);
  EXPECT_EQ(font.lfHeight, -3);
  EXPECT_FALSE(src.GetCaptionFormatIn(TimeRange{4.99f, 8}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr));

  // The list handed over wholesale: copied as given, no sort, the flag unchanged.
  std::vector<CaptionRecord> records;
  src.GetCaptions(records);
  // Puts the later caption first, so that any sorting in SetCaptions would show.
  std::swap(records[0], records[1]);
  EditMediaVideoSource other(30);
  other.SetCaptions(records);
  // Freed before other is read, so other must hold its own copies of the texts.
  for (CaptionRecord& r : records) FreeCaptionRecord(r);
  EXPECT_FALSE(other.m_bModified);
  EXPECT_EQ(CaptionRows(other), (std::vector<CaptionRow>{{7, 12, u"overlap"}, {5, 8, u"first"}}));
  // Copies of the source are independent.
  EditMediaVideoSource copy(other);
  ScopedBstr t(u"first");
  // Removing from the copy must leave both captions in other.
  EXPECT_TRUE(copy.RemoveCaption(t.b, TimeRange{5, 8}));
  EXPECT_EQ(other.CaptionCount(), 2u);
}

TEST(EditMediaVideoSource, LongFaceNameIsBounded) {
  EditMediaVideoSource src(10);
  LOGFONTW font{};
  // Fills the whole array, so reading it as a string would run past its end unless AddCaption
  // bounds it.
  for (int i = 0; i < LF_FACESIZE; ++i) font.lfFaceName[i] = u'x';  // no terminator
  ScopedBstr t(u"t");
  src.AddCaption(t.b, 0, 0, 0, 0, 0, 0, 0, font, TimeRange{1, 2});
  CaptionRecord r{};
  ASSERT_TRUE(src.GetCaptionRecordAt(1.5f, r));
  // The last place goes to the terminator: 31 characters of 32 remain.
  EXPECT_EQ(std::u16string(r.font.lfFaceName).size(), static_cast<size_t>(LF_FACESIZE - 1));
  FreeCaptionRecord(r);
}

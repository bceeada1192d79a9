// The final timeline's segment bounds and the captions placed over it, through the stand-in
// timeline editor (its captions land in the timeline's model at the commit) and the stand-in
// timeline-information object.
#include "queries_fixture.h"

namespace {

class EngineCaptionTest : public EngineQueryTest {
 protected:
  void SetUp() override {
    EngineQueryTest::SetUp();
    BSTR font = SysAllocString(u"-16,0,0,0,400,0,0,0,0,0,0,0,0,Arial");
    engine_->SetCaptionFormat(font, 0x00FF00);
    SysFreeString(font);
  }
  std::vector<float> Bounds(const std::vector<StandinSegment>& v, HRESULT expect = S_OK) {
    std::vector<float> b{-1.0f};
    EXPECT_EQ(engine_->ComputeFinalSegBounds(Timeline(v), b), expect);
    return b;
  }
  // Places the captions on a final timeline of these segments (bounds computed afresh).
  IAMTimeline* Place(const std::vector<StandinSegment>& v, HRESULT expect = S_OK) {
    IAMTimeline* t = Timeline(v);
    TLEngineTestAccess::Bounds(*engine_).clear();
    outside_take_calls();
    EXPECT_EQ(engine_->ApplyCaptions(t), expect);
    return t;
  }
  static ScriptedSource::Highlight HL(const char16_t* text, double start, double end) { return {text, start, end}; }
  static std::vector<StandinCaption> Placed(IAMTimeline* t) { return ModelOf(t).captions; }
};

using Caps = std::vector<StandinCaption>;

std::vector<CaptionRec> Recs(std::initializer_list<std::pair<const char16_t*, TLRange>> list) {
  std::vector<CaptionRec> out;
  for (const auto& [text, range] : list) out.emplace_back(range, text);
  return out;
}

}  // namespace

TEST_F(EngineCaptionTest, IntersectMediaRange) {
  AssertCapture asserts;
  struct Row {
    float a, b, s, e;
    bool meets;
    float outStart, outEnd;
  } rows[] = {
      {1, 3, 2, 5, true, 2, 3},   // starts before, ends inside
      {1, 6, 2, 5, true, 2, 5},   // covers
      {3, 4, 2, 5, true, 3, 4},   // within
      {3, 7, 2, 5, true, 3, 5},   // starts inside, ends after
      {6, 7, 2, 5, false, 0, 0},  // after
      {0, 1, 2, 5, false, 0, 0},  // before
      {1, 2, 2, 5, false, 0, 0},  // touches the start
      {5, 6, 2, 5, false, 0, 0},  // touches the end
      {1, 6, 3, 3, false, 0, 0},  // an empty media range
      {3, 4, 3, 3, false, 0, 0},
  };
  for (const Row& r : rows) {
    TLRange out{-9, -9};
    EXPECT_EQ(engine_->IntersectMediaRange(r.a, r.b, TLRange{r.s, r.e}, &out), r.meets) << r.a << " " << r.b;
    if (r.meets) {
      EXPECT_EQ(out.start, r.outStart) << r.a << " " << r.b;
      EXPECT_EQ(out.end, r.outEnd) << r.a << " " << r.b;
    }
  }
  EXPECT_TRUE(asserts.Take().empty());
  // A covered range that starts at 0 is reported and still given; one of 1 ms or less is not.
  const std::string report = "0 < mediaRange.ctStart && zdfunctors::float_less()( mediaRange.ctStart, mediaRange.ctEnd )";
  TLRange out;
  EXPECT_TRUE(engine_->IntersectMediaRange(-1, 9, TLRange{0, 4}, &out));
  EXPECT_EQ(out.end, 4.0f);
  EXPECT_FALSE(engine_->IntersectMediaRange(1, 9, TLRange{2, 2.0005f}, &out));
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{report, report}));
}

TEST_F(EngineCaptionTest, ClipCaptionsGivesEachPartToTheEarliestCaption) {
  AssertCapture asserts;
  struct Row {
    std::vector<CaptionRec> in;
    TLRange range;
    std::vector<std::pair<std::u16string, std::pair<float, float>>> out;
  } rows[] = {
      {Recs({{u"first", {1, 5}}, {u"second", {3, 8}}}), {0.5f, 10}, {{u"first", {1, 5}}, {u"second", {5, 8}}}},
      // The winner, then the pieces before it, then those after it.
      {Recs({{u"inner", {4, 6}}, {u"outer", {1, 9}}}), {2, 8}, {{u"inner", {4, 6}}, {u"outer", {2, 4}}, {u"outer", {6, 8}}}},
      {Recs({{u"late", {7, 9}}, {u"early", {1, 3}}}), {2, 8}, {{u"late", {7, 8}}, {u"early", {2, 3}}}},
      {Recs({{u"outside", {9, 12}}}), {2, 8}, {}},
      // An empty or reversed caption covers nothing (and does not split the range forever).
      {Recs({{u"empty", {4, 4}}, {u"reversed", {6, 5}}, {u"real", {3, 5}}}), {2, 8}, {{u"real", {3, 5}}}},
  };
  for (const Row& r : rows) {
    std::vector<CaptionRec> out;
    EXPECT_EQ(engine_->ClipCaptions(r.in, r.range, out), !r.out.empty());
    std::vector<std::pair<std::u16string, std::pair<float, float>>> got;
    for (const CaptionRec& c : out) got.push_back({std::u16string(c.text), {c.range.start, c.range.end}});
    EXPECT_EQ(got, r.out) << r.range.start << " " << r.range.end;
  }
}

TEST_F(EngineCaptionTest, SegmentBounds) {
  AssertCapture asserts;
  // The overlap of a transition is cut in its middle.
  EXPECT_EQ(Bounds({Seg(1, 1, 0, 10, 0, 10), Seg(2, 1, 9, 20, 0, 11)}), (std::vector<float>{0, 9.5f, 20}));
  EXPECT_EQ(Bounds({Seg(1, 1, 2, 10, 0, 8)}), (std::vector<float>{2, 10})) << "one segment: its start and end";
  EXPECT_EQ(Bounds({Seg(1, 1, 0, 4, 0, 4), Seg(2, 2, 3, 8, 0, 0), Seg(3, 1, 8, 12, 0, 4)}),
            (std::vector<float>{0, 3.5f, 8, 12}))
      << "a cut without an overlap lies at the cut";
  EXPECT_TRUE(asserts.Take().empty());
  // A gap is reported and cut in its middle too.
  EXPECT_EQ(Bounds({Seg(1, 1, 0, 4, 0, 4), Seg(2, 1, 6, 8, 0, 2)}), (std::vector<float>{0, 5, 8}));
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"(zdfunctors::float_equal()(ctNextSt, ctCurrEn)) || "
                                                     "(zdfunctors::float_less()(ctNextSt, ctCurrEn))"});
  EXPECT_EQ(Bounds({}), std::vector<float>{0}) << "no segment: the single bound 0";
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"1<=lNumSegs"});
  // A segment that cannot be read is reported and passed over.
  outside_reset();
  outside_script("ZDTLInfo", 23, 2, E_UNEXPECTED);  // segment 1 as the first pair's next
  EXPECT_EQ(Bounds({Seg(1, 1, 0, 10, 0, 10), Seg(2, 1, 9, 20, 0, 11), Seg(3, 1, 19, 30, 0, 11)}),
            (std::vector<float>{0, 0, 19.5f, 30}));
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"spZDTLInfo->GetSegmentAt Unexpected error!"});
  outside_reset();
  outside_script("ZDTLInfo", 23, 1, E_ACCESSDENIED);
  Bounds({Seg(1, 1, 2, 10, 0, 8)}, E_ACCESSDENIED);
  outside_script("ZDTLInfo", 22, 0, E_OUTOFMEMORY);
  Bounds({Seg(1, 1, 2, 10, 0, 8)}, E_OUTOFMEMORY);
  std::vector<float> b;
  EXPECT_EQ(engine_->ComputeFinalSegBounds(nullptr, b), E_POINTER);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"No IAMTimeline!"});
}

TEST_F(EngineCaptionTest, DoubleSpeedVideo) {
  AssertCapture asserts;
  Add(1, 3)->highlights = {HL(u"four to six", 4, 6), HL(u"past the end", 9, 12), HL(u"before", 0, 1)};
  // The slice starts at source time 2 s and timeline time 20 s; the source runs twice as fast.
  IAMTimeline* t = Place({Seg(3, 1, 20, 24, 2, 10)});
  EXPECT_EQ(Placed(t), (Caps{{u"four to six", 21, 22}, {u"past the end", 23.5f, 24}}));
  EXPECT_EQ(ModelOf(t).captionFont, u"-16,0,0,0,400,0,0,0,0,0,0,0,0,Arial");
  EXPECT_EQ(ModelOf(t).captionColour, 0x00FF00u);
  EXPECT_EQ(Calls("ZDTimeline"), (std::vector<std::string>{
                                     "30: ",
                                     "31: -1, four to six, 21, 22",
                                     "31: -1, past the end, 23.5, 24",
                                     "34: 0.1, 0.9, 0.05, 0.95",
                                     "33: -16,0,0,0,400,0,0,0,0,0,0,0,0,Arial, 65280, 0, 1",
                                 }));
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(EngineCaptionTest, OverlappingCaptionsOfOneVideo) {
  Add(1, 4)->highlights = {HL(u"first", 1, 5), HL(u"second", 3, 8)};
  IAMTimeline* t = Place({Seg(4, 1, 0, 10, 0, 10)});
  EXPECT_EQ(Placed(t), (Caps{{u"first", 1, 5}, {u"second", 5, 8}}));
}

TEST_F(EngineCaptionTest, EachCaptionInOneSliceOnly) {
  AssertCapture asserts;
  // The same video on both sides of a transition: a caption across the cut at 9.5 is split
  // between the slices by source time.
  Add(1, 1)->highlights = {HL(u"across", 8, 11)};
  IAMTimeline* t = Place({Seg(1, 1, 0, 10, 0, 10), Seg(1, 1, 9, 19, 9.5f, 19.5f)});
  EXPECT_EQ(Placed(t), (Caps{{u"across", 8, 9.5f}, {u"across", 9.5f, 10.5f}}));
  EXPECT_EQ(TLEngineTestAccess::Bounds(*engine_), (std::vector<float>{0, 9.5f, 19}));
}

TEST_F(EngineCaptionTest, PictureCaptionedOncePerSlice) {
  AssertCapture asserts;
  Add(2, 5)->caption = u"beach";
  Add(1, 6);
  Add(2, 7)->caption = u"";  // an empty caption is placed all the same
  IAMTimeline* t = Place({Seg(5, 2, 0, 6, 0, 0), Seg(6, 1, 5, 12, 0, 7), Seg(5, 2, 11, 18, 0, 0), Seg(7, 2, 17, 20, 0, 0)});
  EXPECT_EQ(Placed(t), (Caps{{u"beach", 0, 5.5f}, {u"beach", 11.5f, 17.5f}, {u"", 17.5f, 20}}));
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(EngineCaptionTest, NothingPlacedNoLayoutNorCommit) {
  AssertCapture asserts;
  Add(1, 8)->highlights = {HL(u"elsewhere", 50, 60)};
  struct Row {
    std::vector<StandinSegment> segs;
    std::vector<std::string> reports;
  } rows[] = {
      {{Seg(0, 1, 0, 10, 0, 10), Seg(-1, 2, 9, 12, 0, 0)}, {}},  // no source in the segments
      {{Seg(8, 1, 0, 10, 0, 10)}, {}},                          // no caption in the stretch
      {{Seg(99, 1, 0, 10, 0, 10)}, {"Failed to retrieve source by unique id"}},
      {{Seg(8, 4, 0, 10, 0, 10)}, {"Unexpected source type!"}},
  };
  for (const Row& r : rows) {
    IAMTimeline* t = Place(r.segs);
    EXPECT_EQ(Calls("ZDTimeline"), std::vector<std::string>{"30: "}) << "only the begin";
    EXPECT_TRUE(Placed(t).empty());
    EXPECT_EQ(asserts.Take(), r.reports);
  }
}

TEST_F(EngineCaptionTest, NoSegmentPlacesNothing) {
  AssertCapture asserts;
  // Mended: one bound only (no segment) places nothing, and the slice loop does not wrap.
  IAMTimeline* t = Place({});
  EXPECT_TRUE(Calls("ZDTimeline").empty());
  EXPECT_TRUE(Placed(t).empty());
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"1<=lNumSegs", "1<m_FinalTLSegBounds.size()"}));
}

TEST_F(EngineCaptionTest, EmptySpanGetsNoCaption) {
  AssertCapture asserts;
  Add(1, 9)->highlights = {HL(u"caption", 0, 100)};
  // Mended: no speed from an empty timeline or source span, and no division by zero.
  for (const StandinSegment& s : {Seg(9, 1, 4, 4, 0, 10), Seg(9, 1, 0, 10, 3, 3)}) {
    IAMTimeline* t = Place({s});
    EXPECT_TRUE(Placed(t).empty());
    EXPECT_EQ(Calls("ZDTimeline"), std::vector<std::string>{"30: "});
    EXPECT_EQ(asserts.Take(), std::vector<std::string>{"A segment with an empty timeline or source span: no caption"});
  }
}

TEST_F(EngineCaptionTest, FailuresAndReuse) {
  AssertCapture asserts;
  Add(2, 5)->caption = u"p";
  std::vector<StandinSegment> two = {Seg(5, 2, 0, 6, 0, 0), Seg(5, 2, 5, 10, 0, 0)};
  EXPECT_EQ(engine_->ApplyCaptions(nullptr), E_POINTER);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"No IAMTimeline!"});
  // A segment read failing in the loop is returned at once: no layout, no commit.
  TLEngineTestAccess::Bounds(*engine_).clear();
  IAMTimeline* t = Timeline(two);
  ASSERT_EQ(engine_->ComputeFinalSegBounds(t, TLEngineTestAccess::Bounds(*engine_)), S_OK);
  outside_reset();
  outside_script("ZDTLInfo", 23, 2, E_UNEXPECTED);
  EXPECT_EQ(engine_->ApplyCaptions(t), E_UNEXPECTED);
  EXPECT_EQ(Calls("ZDTimeline"), (std::vector<std::string>{"30: ", "31: -1, p, 0, 5.5"}));
  EXPECT_TRUE(Placed(t).empty());
  // The bounds are reused as they are until the next make empties them.
  outside_reset();
  TLEngineTestAccess::Bounds(*engine_) = {0, 3, 10};
  EXPECT_EQ(engine_->ApplyCaptions(t), S_OK);
  EXPECT_EQ(Placed(t), (Caps{{u"p", 0, 3}, {u"p", 3, 10}}));
  // Binding failures are returned; an editor without the caption interface is E_NOINTERFACE.
  outside_script("ZDTLInfo", 7, 0, E_ACCESSDENIED);
  EXPECT_EQ(engine_->ApplyCaptions(t), E_ACCESSDENIED);
  outside_reset();
  TLEngineTestAccess::SetEditor(*engine_, nullptr);
  EXPECT_EQ(engine_->ApplyCaptions(t), E_NOINTERFACE);
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(EngineCaptionTest, SourceFromTheTweakList) {
  AssertCapture asserts;
  // A picture no longer in the collection, still shown through a recorded tweak.
  ScriptedSource* gone = ScriptedSource::Make(2, 70, u"gone.jpg");
  owned_.push_back(gone);
  gone->caption = u"kept";
  ASSERT_TRUE(engine_->AddTweak(TweakInfo(0, gone->Itf(), 0, 0)));
  IAMTimeline* t = Place({Seg(70, 2, 0, 4, 0, 0)});
  EXPECT_EQ(Placed(t), (Caps{{u"kept", 0, 4}}));
  EXPECT_TRUE(asserts.Take().empty());
}

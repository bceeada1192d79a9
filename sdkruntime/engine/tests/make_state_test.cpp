// The engine's state: construction, the holders by timeline type, durations, the media range
// clipping, the style's status and the style sink.
#include "make_fixture.h"

// The loop covers five holders, one for each timeline type, and the two premix accessors bring the
// count to seven. No style and no collections are given, so every answer below is an engine's
// starting value.
TEST_F(MakeTest, ConstructionGivesSevenEmptyHolders) {
  TLEngine e(nullptr, nullptr, nullptr);
  std::vector<HTLObj*> seen;
  for (DWORD type = TL_TYPE_ZANDU; type <= TL_TYPE_FINALSAVE; ++type) {
    std::shared_ptr<HTLObj> h;
    ASSERT_EQ(e.GetTimeline(&type, &h), S_OK);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(e.HasTimeline(&type));
    EXPECT_EQ(e.GetTLDur(&type), -1.0);
    // Just the address is kept, as h lets go at the end of each pass. The comparison below relies
    // on the engine keeping its holders alive, since a holder made per call could get an address
    // used before.
    seen.push_back(h.get());
  }
  seen.push_back(TLEngineTestAccess::PremixPrev(e).get());
  seen.push_back(TLEngineTestAccess::PremixSave(e).get());
  // std::unique drops neighbouring duplicates only, so the addresses are sorted first. It returns
  // the old end exactly when no address occurs twice.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "each holder its own";
  double progress = 0;
  EXPECT_EQ(e.GetMakeProgress(&progress), S_OK);
  EXPECT_EQ(progress, -1.0);
  EXPECT_EQ(e.GetPostMakeStatus(), 0u);
  EXPECT_EQ(e.GetPostMakeStatusData(1), 0);
  EXPECT_EQ(e.CancelMake(), S_FALSE);
}

TEST_F(MakeTest, TimelineTypesOutsideOneToFive) {
  AssertCapture asserts;
  // A real object sits in the out parameter, so a refusal that cleared or replaced it would show.
  auto sentinel = std::make_shared<HTLObj>();
  IAMTimeline* t = StandinCreateTimeline(StandinTimelineModel{});
  // 0 and 6 are the direct neighbours of the valid range. 0xFFFFFFFF is -1 when read as signed,
  // which an upper bound alone would let through in a signed comparison.
  for (DWORD type : {0u, 6u, 0xFFFFFFFFu}) {
    std::shared_ptr<HTLObj> out = sentinel;
    EXPECT_EQ(engine_->GetTimeline(&type, &out), E_INVALIDARG) << type;
    EXPECT_EQ(out, sentinel) << "untouched";
    EXPECT_FALSE(engine_->HasTimeline(&type));
    EXPECT_EQ(engine_->File2Timeline(&type, t), E_INVALIDARG);
    EXPECT_EQ(engine_->GetTLDur(&type), -1.0);
  }
  t->Release();
}

TEST_F(MakeTest, DurationsOfTheProductionTitleAndCreditsAreReported) {
  AssertCapture asserts;
  for (DWORD type : {TL_TYPE_ZANDU, TL_TYPE_TITLE, TL_TYPE_CREDITS}) {
    EXPECT_EQ(engine_->GetTLDur(&type), -1.0);
    // Take hands over the reports and empties the capture. Each type is therefore held to one
    // report of its own, where a running total would reach 2 at the second type.
    EXPECT_EQ(asserts.Take().size(), 1u) << type;
  }
  for (DWORD type : {TL_TYPE_FINALPREV, TL_TYPE_FINALSAVE}) {
    EXPECT_EQ(engine_->GetTLDur(&type), -1.0);
    EXPECT_TRUE(asserts.Take().empty()) << type;
  }
}

TEST_F(MakeTest, File2TimelineStoresIntoTheSharedHolder) {
  std::shared_ptr<HTLObj> given = Holder(TL_TYPE_FINALSAVE);
  IAMTimeline* t = StandinCreateTimeline(StandinTimelineModel{});
  EXPECT_EQ(engine_->File2Timeline(&TL_TYPE_FINALSAVE, t), S_OK);
  EXPECT_TRUE(engine_->HasTimeline(&TL_TYPE_FINALSAVE));
  IAMTimeline* held = AsDES(given);  // the holder handed out earlier sees it
  EXPECT_EQ(held, t);
  // AsDES returns a counted reference that the caller gives back. The null test keeps a failed
  // expectation above from turning into a crash.
  if (held) held->Release();
  AssertCapture asserts;
  EXPECT_EQ(engine_->File2Timeline(&TL_TYPE_FINALSAVE, nullptr), S_OK);  // reported, then emptied
  EXPECT_EQ(asserts.Take().size(), 1u);
  EXPECT_FALSE(engine_->HasTimeline(&TL_TYPE_FINALSAVE));
  t->Release();
}

TEST_F(MakeTest, AShowHolderCountsOnlyWithAVisual) {
  FObject* timeline = new FObject("t");
  Holder(TL_TYPE_TITLE)->SetShowTL({timeline, nullptr});
  EXPECT_FALSE(engine_->HasTimeline(&TL_TYPE_TITLE));
  FObject* visual = new FObject("v");
  Holder(TL_TYPE_TITLE)->SetShowTL({timeline, visual});
  EXPECT_TRUE(engine_->HasTimeline(&TL_TYPE_TITLE));
  FRelease(timeline);
  FRelease(visual);
}

TEST_F(MakeTest, ShowIntervalIsTheLongerOfTheTwo) {
  // Shows of an engine style, whose objects carry their intervals: a 12.5 s production and a
  // 4 s title.
  Prepare(*engine_, true, true);
  StandinTimelineModel model;
  model.visual = {{7, 1, u"v.mpg", 0, 2, 0, 12.5f}};
  control_->SetShowModel(model);
  ASSERT_EQ(Make(MAKE_ZANDU), S_OK);
  // The make had only MAKE_ZANDU, yet the final preview is asked for: it answers with the
  // production's 12.5, the last number of the segment in the model.
  EXPECT_EQ(engine_->GetTLDur(&TL_TYPE_FINALPREV), 12.5);
  ASSERT_EQ(Make(MAKE_TITLE), S_OK);
  AssertCapture asserts;
  EXPECT_EQ(engine_->GetTLDur(&TL_TYPE_TITLE), 4.0);
  FObject* production = Holder(TL_TYPE_ZANDU)->GetShowTL().visual;
  FObject* title = Holder(TL_TYPE_TITLE)->GetShowTL().visual;
  ASSERT_TRUE(production && title);
  // A missing timeline object drops out of the comparison, so the visual alone decides.
  EXPECT_EQ(engine_->GetShowInterval({nullptr, production}), 12.5);
  EXPECT_EQ(engine_->GetShowInterval({production, title}), 12.5);  // the timeline object is longer
  // Both orders are needed. Reading only the visual would give 4.0 in the line above, and reading
  // only the timeline object would give 4.0 here.
  EXPECT_EQ(engine_->GetShowInterval({title, production}), 12.5);
  EXPECT_EQ(engine_->GetShowInterval({title, title}), 4.0);
}

TEST_F(MakeTest, IntersectMediaRangeRows) {
  AssertCapture asserts;
  struct Row {
    // The asked range is a to b and the media range is s to e. The result runs from the larger
    // start to the smaller end: 1 to 3 against 2 to 5 gives max(1, 2) = 2 and min(3, 5) = 3.
    float a, b, s, e;
    bool meets;
    float outStart, outEnd;
  };
  const Row rows[] = {
      {1, 3, 2, 5, true, 2, 3},    // starts before, ends inside
      {1, 6, 2, 5, true, 2, 5},    // covers the media range
      {3, 4, 2, 5, true, 3, 4},    // inside
      {3, 7, 2, 5, true, 3, 5},    // starts inside, ends after
      {6, 7, 2, 5, false, 0, 0},   // after
      {0, 1, 2, 5, false, 0, 0},   // before
      {1, 3, 2, 2, false, 0, 0},   // an empty media range
      {2, 2, 2, 2, false, 0, 0},
      {1, 6, 2, 2.0005f, false, 0, 0},  // covers a range no longer than 0.001 s: reported
  };
  for (const Row& r : rows) {
    // -9 occurs in no row, so a result left unwritten cannot pass for an answer. The out values
    // are compared only where the ranges meet, which makes the zeros in the other rows mere
    // fillers.
    TLRange out{-9, -9};
    EXPECT_EQ(engine_->IntersectMediaRange(r.a, r.b, {r.s, r.e}, &out), r.meets) << r.a << " " << r.b << " " << r.s;
    if (r.meets) {
      EXPECT_EQ(out.start, r.outStart);
      EXPECT_EQ(out.end, r.outEnd);
    }
  }
  // The single report belongs to the 0.0005 s row. The rows with an empty media range are refused
  // too, but silently, although 1 to 3 also covers 2 to 2.
  EXPECT_EQ(asserts.Take().size(), 1u);
  // A covering range that starts at 0 is reported and still answered.
  TLRange out;
  EXPECT_TRUE(engine_->IntersectMediaRange(-1, 6, {0, 5}, &out));
  EXPECT_EQ(out.start, 0);
  EXPECT_EQ(out.end, 5);
  EXPECT_EQ(asserts.Take().size(), 1u);
}

TEST_F(MakeTest, PostMakeStatusComesFromTheStyle) {
  EXPECT_EQ(engine_->GetPostMakeStatus(), 0u);
  EXPECT_EQ(engine_->GetPostMakeStatusData(4), 0);
  // An engine without a style gives the same zeros, so the values alone prove nothing. The call
  // log does: one style call per query, with the index 4 passed on unchanged.
  EXPECT_EQ(Taken(), (std::vector<std::string>{"ZDStyle 9: ", "ZDStyle 27: 4, 0"}));
}

TEST_F(MakeTest, SetStyleMovesTheSinkToTheNewStyle) {
  // SetUp attached the sink (cookie 1); a second style detaches it first.
  IZDStyle* second = Create<IZDStyle>(CLSID_StandinStylePlain, IID_IZDStyle);
  ASSERT_NE(second, nullptr);
  engine_->SetStyle(second, false);
  // The detach has to come first and carry the old cookie, because storing the new style's cookie
  // overwrites the value needed to detach from the old one.
  EXPECT_EQ(Taken(), (std::vector<std::string>{"ZDStyle 20: 1", "ZDStyle 19: "}));
  EXPECT_EQ(TLEngineTestAccess::Cookie(*engine_), 1u);
  engine_->SetStyle(second, false);  // the same style: the sink is renewed all the same
  EXPECT_EQ(Taken(), (std::vector<std::string>{"ZDStyle 20: 1", "ZDStyle 19: "}));
  second->Release();
}

TEST(StyleSinkTest, AnswersItsInterfaceAndIUnknownOnly) {
  StyleSink* sink = new StyleSink();
  EXPECT_EQ(sink->AddRef(), 1u);
  void* out = reinterpret_cast<void*>(1);
  ASSERT_EQ(sink->QueryInterface(IID_IZDStyleEvent, &out), S_OK);
  EXPECT_EQ(out, static_cast<IZDStyleEvent*>(sink));
  ASSERT_EQ(sink->QueryInterface(IID_IUnknown, &out), S_OK);
  // The count stands at 3 here: one from AddRef and one from each successful QueryInterface. The
  // refused queries below must add nothing, or the last two releases would not return 1 and 0.
  EXPECT_EQ(sink->Release(), 2u);
  for (const IID* iid : {&IID_IZDStyle, &IID_IZDStyle2, &IID_IDispatch, &IID_IAMTimeline}) {
    // The out pointer starts non-null each time, so the null afterwards must have been written by
    // the refusing call.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(sink->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(sink->OnStyleEvent(3, 4), S_OK);
  EXPECT_EQ(sink->Release(), 1u);
  EXPECT_EQ(sink->Release(), 0u);  // deleted
}

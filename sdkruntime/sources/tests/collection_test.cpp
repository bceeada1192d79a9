// The source collections over the stand-ins: the media index (with its renumbering), the
// list operations and their refusals, the analysis of the sources one after another with the
// collection's progress and events, and the mends (list changes during an analysis, the final
// release of a running collection).
#include <fstream>

#include "ZDSourceCollection.h"
#include "ZDSource_Music.h"
#include "base_event_sink.h"
#include "base_test_source.h"
#include "media_fixture.h"
#include "styles_standin/control.h"

namespace {

class CollectionTest : public MediaSourceTest {
 protected:
  void SetUp() override {
    MediaSourceTest::SetUp();
    env_->SetRenderGUID(1, CLSID_StandinAnalysisRenderer);
    ASSERT_EQ(CoCreateInstance(CLSID_ZDAnalysisInfo, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&ai_)),
              S_OK);
    ai_->QueryInterface(IID_IStandinAnalysisInfo, reinterpret_cast<void**>(&index_));
    ASSERT_NE(index_, nullptr);
  }
  void TearDown() override {
    if (index_) index_->Release();
    if (ai_) ai_->Release();
    ComUnregisterBuiltinClass(CLSID_ZDSource_Video);
    MediaSourceTest::TearDown();
  }
  void RegisterClasses() override {
    ComRegisterBuiltinClass(CLSID_ZDSource_Music, &ZDCreateSource_Music);
    // The visual collection's videos are the tests' own sources on the base.
    ComRegisterBuiltinClass(CLSID_ZDSource_Video, &ComCreateInstance<TestSource<SRC_TYPE_VIDEO>>);
  }
  IZDSourceCollection* Collection(bool music) {
    IZDSourceCollection* c = nullptr;
    EXPECT_EQ((music ? ZDCreateSourceCollection_Music : ZDCreateSourceCollection_Visual)(
                  nullptr, IID_IZDSourceCollection, reinterpret_cast<void**>(&c)),
              S_OK);
    ZDSourceCollectionFrom(c)->SetEnv(env_);
    ZDSourceCollectionFrom(c)->SetCoreInterfaces(ai_);
    return c;
  }
  std::string File(const std::string& name) {
    const std::string path = media_.file(name);
    std::ofstream(path) << name;
    return path;
  }
  // The full paths of the collection's sources in order.
  static std::vector<std::string> Names(IZDSourceCollection* c) {
    ULONG n = 0;
    c->get_Size(&n);
    std::vector<std::string> out;
    for (ULONG i = 0; i < n; ++i) {
      IZDSource* s = nullptr;
      c->get_Source(i, &s);
      out.push_back(Str(s, &IZDSource::get_FullPathname).substr(Str(s, &IZDSource::get_FullPathname).rfind('/') + 1));
      s->Release();
    }
    return out;
  }
  // The engine media sources of the collection's sources, in order.
  static std::vector<IZDMediaSource*> Engines(IZDSourceCollection* c) {
    ULONG n = 0;
    c->get_Size(&n);
    std::vector<IZDMediaSource*> out;
    for (ULONG i = 0; i < n; ++i) {
      IZDSource* s = nullptr;
      c->get_Source(i, &s);
      IZDMediaSource* ms = nullptr;
      ZDSourceGenericFrom(s)->GetEngineSource(&ms);
      out.push_back(ms);
      ms->Release();
      s->Release();
    }
    return out;
  }
  static int IndexCalls() {
    int n = 0;
    for (const OutsideCall& c : outside_take_calls()) n += c.object == "ZDAnalysisInfo";
    return n;
  }
  IZDSource* Source(IZDSourceCollection* c, ULONG i) {
    IZDSource* s = nullptr;
    EXPECT_EQ(c->get_Source(i, &s), S_OK);
    return s;
  }
  static void MarkAnalysed(IZDSource* s) {
    StandinMediaModel m = Model(s);
    m.analysisState = 0;
    SetModel(s, m);
  }

  IUnknown* ai_ = nullptr;
  IStandinAnalysisInfo* index_ = nullptr;
};

TEST_F(CollectionTest, MovesKeepTheIndexInStepAndTheIdsSurviveTheIndex) {
  IZDSourceCollection* c = Collection(true);
  for (const char* n : {"A.mp3", "B.mp3", "C.mp3"}) ASSERT_EQ(c->AddSourceFile(SRC_TYPE_MUSIC, B(File(n)), 0), S_OK);
  EXPECT_EQ(Engines(c), index_->Media(SRC_TYPE_MUSIC));
  // The index renumbers what it is given; each source keeps the ID it had.
  for (ULONG i = 0; i < 3; ++i) {
    IZDSource* s = Source(c, i);
    LONG id = 0;
    EXPECT_EQ(s->get_UniqueID(&id), S_OK);
    EXPECT_EQ(id, 100 * LONG(i + 1));
    s->Release();
  }
  outside_take_calls();
  EXPECT_EQ(c->MoveSource(0, 2), S_OK);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"B.mp3", "C.mp3", "A.mp3"}));
  EXPECT_EQ(Engines(c), index_->Media(SRC_TYPE_MUSIC));
  EXPECT_EQ(IndexCalls(), 1);
  EXPECT_EQ(c->MoveSource(1, 1), S_OK);
  EXPECT_EQ(IndexCalls(), 0) << "an equal move calls no media index";
  EXPECT_EQ(c->MoveSource(2, 0), S_OK);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"A.mp3", "B.mp3", "C.mp3"}));
  for (auto [from, to] : {std::pair{3u, 0u}, std::pair{0u, 3u}, std::pair{1u, 7u}}) {
    EXPECT_EQ(c->MoveSource(from, to), E_INVALIDARG) << from << " " << to;
  }
  EXPECT_EQ(IndexCalls(), 1) << "refused moves call nothing";
  EXPECT_EQ(Names(c), (std::vector<std::string>{"A.mp3", "B.mp3", "C.mp3"}));
  // Removing: with and without an out pointer.
  IZDSource* removed = nullptr;
  EXPECT_EQ(c->RemoveSource(1, &removed), S_OK);
  EXPECT_EQ(Str(removed, &IZDSource::get_FullPathname), media_.file("B.mp3"));
  removed->Release();
  EXPECT_EQ(c->RemoveSource(0, nullptr), S_OK);
  EXPECT_EQ(Names(c), std::vector<std::string>{"C.mp3"});
  EXPECT_EQ(c->RemoveSource(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(Engines(c), index_->Media(SRC_TYPE_MUSIC));
  EXPECT_EQ(c->Clear(), S_OK);
  ULONG n = 9;
  EXPECT_EQ(c->get_Size(&n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(index_->Media(SRC_TYPE_MUSIC).empty());
  EXPECT_EQ(c->MoveSource(0, 0), E_INVALIDARG);
  EXPECT_EQ(c->get_Size(nullptr), E_POINTER);
  IZDSource* none = nullptr;
  EXPECT_EQ(c->get_Source(0, &none), E_INVALIDARG);
  EXPECT_EQ(c->get_Source(0, nullptr), E_POINTER);
  c->Release();
}

TEST_F(CollectionTest, TypeRefusalsAndIndexFailures) {
  IZDSourceCollection* music = Collection(true);
  IZDSourceCollection* visual = Collection(false);
  IZDSource* song = NewSource<IZDSource>(CLSID_ZDSource_Music, IID_IZDSource);
  ASSERT_EQ(song->LoadFile(B(File("s.mp3")), 0), S_OK);
  struct Row {
    IZDSourceCollection* c;
    ULONG type;
  } rows[] = {{music, SRC_TYPE_IMAGE}, {music, SRC_TYPE_VIDEO}, {music, 3}, {visual, SRC_TYPE_MUSIC}, {visual, 0}, {visual, 3}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.c->AddSource(r.type, song, 0), E_INVALIDARG) << r.type;
    EXPECT_EQ(ZDSourceCollectionFrom(r.c)->LastErrorCode(), 103u);
    EXPECT_EQ(Narrow(ZDSourceCollectionFrom(r.c)->LastErrorText()), "Invalid source type");
    EXPECT_EQ(r.c->AddSourceFile(r.type, B(File("x.mp3")), 0), E_INVALIDARG) << r.type;
  }
  EXPECT_EQ(music->AddSource(SRC_TYPE_MUSIC, nullptr, 0), E_INVALIDARG);
  // A class that cannot be created: its creation failure (no picture class in this test).
  const HRESULT noClass = visual->AddSourceFile(SRC_TYPE_IMAGE, B(File("p.jpg")), 0);
  EXPECT_TRUE(FAILED(noClass) && noClass != E_INVALIDARG) << std::hex << noClass;
  // The type given is not compared with the source's own: a music source in the visual list.
  EXPECT_EQ(visual->AddSource(SRC_TYPE_VIDEO, song, 0), S_OK);
  // A media index that refuses: nothing is added, the source's count unchanged.
  outside_script("ZDAnalysisInfo", 3, 0, E_FAIL);
  const ULONG before = song->AddRef() - 1;
  song->Release();
  EXPECT_EQ(music->AddSource(SRC_TYPE_MUSIC, song, 0), E_FAIL);
  EXPECT_EQ(song->AddRef() - 1, before);
  song->Release();
  ULONG n = 9;
  music->get_Size(&n);
  EXPECT_EQ(n, 0u);
  // A file that does not load is not added.
  outside_reset();
  outside_script("ZDMediaSource", 5, 0, E_FAIL);
  EXPECT_EQ(music->AddSourceFile(SRC_TYPE_MUSIC, B(File("y.mp3")), 0), E_FAIL);
  music->get_Size(&n);
  EXPECT_EQ(n, 0u);
  song->Release();
  music->Release();
  visual->Release();
}

TEST_F(CollectionTest, ThreeSourcesWithTheMiddleOneAnalysed) {
  StandinAnalyserScript slow;
  slow.step = 10;  // ten polls a source
  analysers_->SetScript(slow);
  IZDSourceCollection* c = Collection(true);
  for (const char* n : {"A.mp3", "B.mp3", "C.mp3"}) ASSERT_EQ(c->AddSourceFile(SRC_TYPE_MUSIC, B(File(n)), 0), S_OK);
  IZDSource* src[3] = {Source(c, 0), Source(c, 1), Source(c, 2)};
  MarkAnalysed(src[1]);
  EventSink collEvents(c);
  EventSink a(src[0]), b(src[1]), cc(src[2]);
  EXPECT_EQ(c->StartAnalysisProc(0), S_OK);
  EXPECT_EQ(c->StartAnalysisProc(0), E_ACCESSDENIED) << "a second start while the timer runs";
  std::vector<double> seen;
  for (int i = 0; i < 2000; ++i) {
    double p = -1;
    if (FAILED(c->GetAnalysisProgress(&p))) break;
    seen.push_back(p);
    if (p >= 1.0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  bool first = false, third = false;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i) {
      EXPECT_GE(seen[i], seen[i - 1]) << "progress never falls";
    }
    EXPECT_FALSE(seen[i] >= 1.0 / 3 && seen[i] < 2.0 / 3 - 1e-12) << seen[i] << ": the analysed source is passed over";
    first |= seen[i] > 0.0 && seen[i] < 1.0 / 3;
    third |= seen[i] >= 2.0 / 3 && seen[i] < 1.0;
  }
  EXPECT_TRUE(first) << "the first third fills";
  EXPECT_TRUE(third) << "the last third fills";
  ASSERT_TRUE(collEvents.WaitFor(DISPID_AnalysisDone, 1));
  EXPECT_EQ(a.Count(DISPID_AnalysisDone, media_.file("A.mp3")), 1);
  EXPECT_EQ(b.Count(DISPID_AnalysisDone), 0);
  EXPECT_EQ(cc.Count(DISPID_AnalysisDone, media_.file("C.mp3")), 1);
  EXPECT_GE(collEvents.Count(DISPID_AnalysisDone, "ZDSOURCECOLLECTION [MUSIC]"), 1);
  // All analysed now: S_FALSE without a timer; a later poll reads 1.0 and fires again.
  const int before = collEvents.Count(DISPID_AnalysisDone);
  EXPECT_EQ(c->StartAnalysisProc(0), S_FALSE);
  double p = 0;
  EXPECT_EQ(c->GetAnalysisProgress(&p), S_FALSE);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(collEvents.Count(DISPID_AnalysisDone), before + 1);
  EXPECT_EQ(c->StopAnalysisProc(), S_FALSE);
  for (IZDSource* s : src) s->Release();
  c->Release();
  EXPECT_EQ(analysers_->Live(), 0);
}

// Polled from outside: the start runs no timer of its own, a second start while the analysis
// runs is refused all the same, and the polls of the caller carry the analysis to its end.
TEST_F(CollectionTest, AStartPolledFromOutside) {
  IZDSourceCollection* c = Collection(true);
  for (const char* n : {"A.mp3", "B.mp3"}) ASSERT_EQ(c->AddSourceFile(SRC_TYPE_MUSIC, B(File(n)), 0), S_OK);
  EventSink events(c);
  ZDSourceCollectionFrom(c)->SetExtPoll(true);
  ASSERT_EQ(c->StartAnalysisProc(0), S_OK);
  EXPECT_EQ(c->StartAnalysisProc(0), E_ACCESSDENIED) << "running without a timer of its own";
  double p = 0;
  for (int i = 0; i < 5000 && p < 1.0; ++i) {
    ASSERT_EQ(c->GetAnalysisProgress(&p), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(events.Count(DISPID_AnalysisDone, "ZDSOURCECOLLECTION [MUSIC]"), 1) << "only the caller's polls fire";
  EXPECT_EQ(c->StartAnalysisProc(0), S_FALSE) << "all analysed; the flag was cleared by the start";
  c->Release();
  EXPECT_EQ(analysers_->Live(), 0);
}

TEST_F(CollectionTest, AnEmptyCollectionAndTheVisualEvent) {
  IZDSourceCollection* c = Collection(false);
  EventSink events(c);
  double p = -1;
  EXPECT_EQ(c->GetAnalysisProgress(&p), S_OK);
  EXPECT_EQ(p, -1.0);
  EXPECT_EQ(c->StartAnalysisProc(0), S_FALSE);
  EXPECT_EQ(c->GetAnalysisProgress(&p), S_OK);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(events.Count(DISPID_AnalysisDone, "ZDSOURCECOLLECTION [VISUAL]"), 1);
  EXPECT_EQ(c->GetAnalysisProgress(nullptr), E_POINTER);
  c->Release();
}

// Mends: a list change during the analysis stops the source it drops and the analysis goes
// on with the next; a move keeps the analysed index on its source; Clear ends the analysis.
TEST_F(CollectionTest, ListChangesDuringAnAnalysis) {
  StandinAnalyserScript endless;
  endless.endCode = 0;  // analyses run until they are stopped
  analysers_->SetScript(endless);
  IZDSourceCollection* c = Collection(false);
  for (const char* n : {"A.avi", "B.avi", "C.avi", "D.avi"})
    ASSERT_EQ(c->AddSourceFile(SRC_TYPE_VIDEO, B(File(n)), 0), S_OK);
  IZDSource* src[4] = {Source(c, 0), Source(c, 1), Source(c, 2), Source(c, 3)};
  EventSink a(src[0]), b(src[1]), d(src[3]);
  ASSERT_EQ(c->StartAnalysisProc(0), S_OK);
  // A moves to the end: its analysis goes on there.
  EXPECT_EQ(c->MoveSource(0, 3), S_OK);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"B.avi", "C.avi", "D.avi", "A.avi"}));
  double p = 0;
  EXPECT_EQ(c->GetAnalysisProgress(&p), S_OK);
  EXPECT_GE(p, 0.75) << "the index follows A to the last place";
  EXPECT_EQ(a.Count(DISPID_AnalysisDone), 0);
  // D moves before it: still A.
  EXPECT_EQ(c->MoveSource(2, 3), S_OK);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"B.avi", "C.avi", "A.avi", "D.avi"}));
  EXPECT_EQ(c->GetAnalysisProgress(&p), S_OK);
  EXPECT_GE(p, 0.5);
  EXPECT_LT(p, 0.75);
  // Removing A, the source being analysed: its analysis stops (one event), D's starts.
  IZDSource* removed = nullptr;
  EXPECT_EQ(c->RemoveSource(2, &removed), S_OK);
  EXPECT_EQ(a.Count(DISPID_AnalysisDone), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(c->GetAnalysisProgress(&p), S_OK);
  EXPECT_GE(p, 2.0 / 3);
  EXPECT_LT(p, 1.0);
  removed->Release();
  // Clear ends the analysis: D stops with one event, no timer or worker is left.
  EXPECT_EQ(c->Clear(), S_OK);
  EXPECT_EQ(d.Count(DISPID_AnalysisDone), 1);
  EXPECT_EQ(b.Count(DISPID_AnalysisDone), 0);
  EXPECT_EQ(c->StopAnalysisProc(), S_FALSE);
  EXPECT_EQ(c->StartAnalysisProc(0), S_FALSE) << "nothing left, no timer running";
  for (IZDSource* s : src) s->Release();
  EXPECT_EQ(analysers_->Live(), 0);
  c->Release();
}

TEST_F(CollectionTest, StopKeepsTheProgressAndReleasingARunningCollectionStopsIt) {
  StandinAnalyserScript endless;
  endless.endCode = 0;
  analysers_->SetScript(endless);
  IZDSourceCollection* c = Collection(true);
  ASSERT_EQ(c->AddSourceFile(SRC_TYPE_MUSIC, B(File("A.mp3")), 0), S_OK);
  ASSERT_EQ(c->AddSourceFile(SRC_TYPE_MUSIC, B(File("B.mp3")), 0), S_OK);
  IZDSource* first = Source(c, 0);
  IZDSource* second = Source(c, 1);
  EventSink events(first), secondEvents(second);
  ASSERT_EQ(c->StartAnalysisProc(0), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  double p = -1;
  EXPECT_EQ(c->GetAnalysisProgress(&p), S_OK);
  EXPECT_EQ(c->StopAnalysisProc(), S_OK);
  EXPECT_EQ(events.Count(DISPID_AnalysisDone), 1);
  double after = -1;
  EXPECT_EQ(c->GetAnalysisProgress(&after), S_OK);
  EXPECT_EQ(after, p) << "the progress is kept";
  EXPECT_EQ(c->StopAnalysisProc(), S_FALSE);
  // Started again (the index is -1 after the stop) and released while it runs. (The stand-in
  // analyser wrote A's descriptor when it ran, so A counts as analysed: B runs.)
  ASSERT_EQ(c->StartAnalysisProc(0), S_OK);
  first->Release();
  second->Release();
  {
    AssertCapture asserts;
    c->Release();
    const std::vector<std::string> taken = asserts.Take();
    EXPECT_NE(std::find(taken.begin(), taken.end(), "Analysis still in progress"), taken.end());
  }
  EXPECT_EQ(events.Count(DISPID_AnalysisDone), 1);
  EXPECT_EQ(secondEvents.Count(DISPID_AnalysisDone), 1) << "the release stopped B's analysis";
  EXPECT_EQ(analysers_->Live(), 0) << "no worker is left";
}

// A failing source: the failure is returned and the next poll stops the timer; a new start
// reports the index and goes on after the failed source.
TEST_F(CollectionTest, AFailedSourceEndsThePolling) {
  IZDSourceCollection* c = Collection(true);
  ASSERT_EQ(c->AddSourceFile(SRC_TYPE_MUSIC, B(File("A.mp3")), 0), S_OK);
  ASSERT_EQ(c->AddSourceFile(SRC_TYPE_MUSIC, B(File("B.mp3")), 0), S_OK);
  IZDSource* first = Source(c, 0);
  StandinMediaModel failing = Model(first);
  failing.analysisState = 1;
  SetModel(first, failing);
  EventSink events(first);
  AssertCapture asserts;
  ASSERT_EQ(c->StartAnalysisProc(0), S_OK);
  ASSERT_TRUE(events.WaitFor(DISPID_AnalysisDone, 1));
  double p = 0;
  HRESULT hr = S_OK;
  for (int i = 0; i < 200 && SUCCEEDED(hr); ++i) {
    hr = c->GetAnalysisProgress(&p);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(c->StartAnalysisProc(0), S_OK) << "no timer runs any more";
  IZDSource* second = Source(c, 1);
  EventSink next(second);
  ASSERT_TRUE(next.WaitFor(DISPID_AnalysisDone, 1)) << "the source after the failed one";
  second->Release();
  first->Release();
  c->Release();
}

}  // namespace

// The core's sources, styles, analysis control and factory through the runtime module: the
// routing of sources to their collections and its refusals, the factory's objects, the style
// forwarding, and the analysis of both collections under the core's 10 ms poll over the
// source classes of the module and the analyser stand-ins.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "PreviewPlayer.h"
#include "ZDRenderInterfaces.h"
#include "analysers_standin/control.h"
#include "core_fixture.h"
#include "engine_standin/control.h"
#include "player_standin/control.h"

namespace {

class CoreSources : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(core_->Init(0), S_OK);
    env_ = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
    ASSERT_EQ(env_->SetRenderGUID(1, CLSID_StandinAnalysisRenderer), S_OK);
    ASSERT_EQ(env_->SetRenderGUID(2, CLSID_StandinPreviewPlayer), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinAnalyserControl, nullptr, CLSCTX_ALL, IID_IStandinAnalyserControl,
                               reinterpret_cast<void**>(&analysers_)),
              S_OK);
    analysers_->Reset();
    ASSERT_EQ(CoCreateInstance(CLSID_StandinEngineControl, nullptr, CLSCTX_ALL, IID_IStandinEngineControl,
                               reinterpret_cast<void**>(&engine_)),
              S_OK);
    engine_->Reset();
  }
  void TearDown() override {
    if (env_) env_->Release();
    env_ = nullptr;
    CoreTest::TearDown();
    if (analysers_) {
      EXPECT_EQ(analysers_->Live(), 0) << "an analyser outlived the core";
      analysers_->Reset();
      analysers_->Release();
    }
    if (engine_) {
      engine_->Reset();
      engine_->Release();
    }
  }
  // A media file of the test's own (its content does not matter to the stand-ins).
  std::string File(const std::string& name) {
    const std::string path = media_.file(name);
    std::ofstream(path) << name;
    return path;
  }
  HRESULT Add(ULONG type, const std::string& name) { return core_->AddSourceFile(type, CoreBstr(File(name)), 0); }
  ULONG Size(bool music) {
    IZDSourceCollection* c = nullptr;
    EXPECT_EQ((music ? core_->GetMusicSourceCollection(&c) : core_->GetVisualSourceCollection(&c)), S_OK);
    ULONG n = 0;
    if (c) {
      c->get_Size(&n);
      c->Release();
    }
    return n;
  }
  // Polls the core from the test's thread (while the timer polls too) until the analysis ends
  // or fails; the progress values seen, in order.
  std::vector<double> PollToEnd(HRESULT* last = nullptr) {
    std::vector<double> seen;
    HRESULT hr = S_OK;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      double p = -2.0;
      hr = core_->GetAnalysisProgress(&p);
      if (FAILED(hr)) break;
      seen.push_back(p);
      if (p >= 1.0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (last) *last = hr;
    return seen;
  }
  // Polls until the progress reaches `at` (bounded); the value reached.
  double PollUntilAtLeast(double at) {
    double p = -2.0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      EXPECT_EQ(core_->GetAnalysisProgress(&p), S_OK);
      if (p >= at) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return p;
  }
  // Analysers made from now on hold just below their end and never report it.
  void AnalysesNeverEnd() {
    StandinAnalyserScript endless;
    endless.endCode = 0;
    analysers_->SetScript(endless);
  }
  int Count(const std::vector<std::string>& events, const std::string& text) {
    return static_cast<int>(std::count(events.begin(), events.end(), text));
  }

  IZDGlobalEnvironment* env_ = nullptr;
  IStandinAnalyserControl* analysers_ = nullptr;
  IStandinEngineControl* engine_ = nullptr;
  zandu_test::TempDir media_;
};

TEST_F(CoreSources, SourcesGoToTheCollectionOfTheirType) {
  struct Row {
    ULONG type;
    const char* file;
    HRESULT hr;
    ULONG visual, music;
  } rows[] = {
      {SRC_TYPE_VIDEO, "a.avi", S_OK, 1, 0}, {SRC_TYPE_IMAGE, "b.jpg", S_OK, 2, 0}, {SRC_TYPE_MUSIC, "c.mp3", S_OK, 2, 1},
      {0, "d.avi", E_INVALIDARG, 2, 1},      {3, "e.avi", E_INVALIDARG, 2, 1},     {5, "f.mp3", E_INVALIDARG, 2, 1},
  };
  for (const Row& r : rows) {
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(Add(r.type, r.file), r.hr) << r.type;
    EXPECT_EQ(Size(false), r.visual) << r.type;
    EXPECT_EQ(Size(true), r.music) << r.type;
    if (FAILED(r.hr)) {
      EXPECT_EQ(LastError(), "103 Unknown source type");
      EXPECT_EQ(ErrorInfo(), "ZDRuntime.ZDCore.1: Unknown source type");
    }
  }
  // AddSource: an existing source object; a refusal of the collection comes back as it is.
  IZDSource* source = nullptr;
  ASSERT_EQ(core_->CreateZDSource(SRC_TYPE_MUSIC, &source), S_OK);
  ASSERT_EQ(source->LoadFile(CoreBstr(File("g.mp3")), 0), S_OK);
  EXPECT_EQ(core_->AddSource(SRC_TYPE_MUSIC, source, 0), S_OK);
  EXPECT_EQ(Size(true), 2u);
  EXPECT_EQ(core_->AddSource(SRC_TYPE_MUSIC, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(core_->AddSource(3, source, 0), E_INVALIDARG);
  EXPECT_EQ(LastError(), "103 Unknown source type");
  // A source of this core shares its environment: its descriptor lies in the core's folder.
  IZDGlobalEnvironment* sourceEnv = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IZDGlobalEnvironment, reinterpret_cast<void**>(&sourceEnv)), S_OK);
  CoreBstr mine, theirs;
  env_->get_DescriptorFolder(&mine);
  sourceEnv->get_DescriptorFolder(&theirs);
  EXPECT_EQ(theirs.utf8(), mine.utf8());
  sourceEnv->Release();
  source->Release();
}

TEST_F(CoreSources, FactoryObjects) {
  IZDCoreFactory* factory = As<IZDCoreFactory>(IID_IZDCoreFactory);
  ASSERT_NE(factory, nullptr);
  // Sources of the three types, through either interface; the others refused.
  for (ULONG type : {SRC_TYPE_VIDEO, SRC_TYPE_IMAGE, SRC_TYPE_MUSIC}) {
    IZDSource* s = nullptr;
    EXPECT_EQ(factory->CreateZDSource(type, &s), S_OK) << type;
    ASSERT_NE(s, nullptr);
    ULONG got = 0;
    EXPECT_EQ(s->get_Type(&got), S_OK);
    EXPECT_EQ(got, type);
    s->Release();
  }
  IZDSource* none = reinterpret_cast<IZDSource*>(1);
  EXPECT_EQ(core_->CreateZDSource(3, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(LastError(), "103 Unknown source type");
  EXPECT_EQ(core_->CreateZDSource(SRC_TYPE_VIDEO, nullptr), E_POINTER);

  // Renderers: the window renderer is the class the environment maps for type 2.
  IUnknown* renderer = nullptr;
  EXPECT_EQ(factory->CreateZDRenderer(2, &renderer), S_OK);
  ASSERT_NE(renderer, nullptr);
  IStandinPlayer* player = nullptr;
  EXPECT_EQ(renderer->QueryInterface(IID_IStandinPlayer, reinterpret_cast<void**>(&player)), S_OK);
  if (player) player->Release();
  renderer->Release();
  // Type 4, the single-source renderer: handed out as IZDRenderHX, sharing the core's
  // environment (a renderer class set on the core reads back through the renderer).
  const GUID marked{0x4, 0x3, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(env_->SetRenderGUID(5, marked), S_OK);
  renderer = nullptr;
  ASSERT_EQ(factory->CreateZDRenderer(4, &renderer), S_OK);
  ASSERT_NE(renderer, nullptr);
  IZDRenderHX* hx = nullptr;
  EXPECT_EQ(renderer->QueryInterface(IID_IZDRenderHX, reinterpret_cast<void**>(&hx)), S_OK);
  if (hx) hx->Release();
  IZDGlobalEnvironment* shared = nullptr;
  ASSERT_EQ(renderer->QueryInterface(IID_IZDGlobalEnvironment, reinterpret_cast<void**>(&shared)), S_OK);
  GUID read{};
  EXPECT_EQ(shared->GetRenderGUID(5, &read), S_OK);
  EXPECT_TRUE(read == marked) << "the renderer has an environment of its own";
  shared->Release();
  renderer->Release();
  renderer = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(factory->CreateZDRenderer(5, &renderer), E_INVALIDARG);
  EXPECT_EQ(renderer, nullptr);
  EXPECT_EQ(LastError(), "103 Unknown renderer type");
  EXPECT_EQ(factory->CreateZDRenderer(0, &renderer), E_INVALIDARG);
  EXPECT_EQ(factory->CreateZDRenderer(2, nullptr), E_POINTER);
  // A type the environment maps to no creatable class: the creation's failure, no last error.
  ASSERT_EQ(env_->SetRenderGUID(3, GUID{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}}), S_OK);
  const HRESULT noClass = factory->CreateZDRenderer(3, &renderer);
  EXPECT_TRUE(FAILED(noClass));
  EXPECT_EQ(renderer, nullptr);
  EXPECT_EQ(LastError(), "103 Unknown renderer type") << "the last error is not touched";

  IZDTextFormat* format = nullptr;
  EXPECT_EQ(factory->CreateZDTextFormatObj(&format), S_OK);
  ASSERT_NE(format, nullptr);
  format->Release();
  EXPECT_EQ(factory->CreateZDTextFormatObj(nullptr), E_POINTER);
  factory->Release();
}

TEST_F(CoreSources, StylesAreForwardedUnchanged) {
  RegisterComponentStyle();
  ASSERT_EQ(core_->Init(0x1000001), S_OK);
  CoreBstr name;
  EXPECT_EQ(core_->GetActiveZDStyle(&name), S_OK);
  EXPECT_EQ(name.utf8(), "") << "no active style yet";
  EXPECT_EQ(core_->GetActiveZDStyle(nullptr), E_POINTER);
  // A refusal is the style collection's own: the core's last error stays as it was.
  EXPECT_EQ(core_->SetActiveZDStyle(CoreBstr(u"nothing")), E_INVALIDARG);
  EXPECT_EQ(LastError(), "0 ");
  EXPECT_EQ(core_->SetActiveZDStyle(CoreBstr(u"")), S_FALSE);
  EXPECT_EQ(core_->SetActiveZDStyle(CoreBstr(u"standin")), S_OK);
  EXPECT_EQ(core_->GetActiveZDStyle(&name), S_OK);
  EXPECT_EQ(name.utf8(), "standin");
}

// Three visual sources and one music source: the visual stage fills 0 to 0.75, the music stage
// 0.75 to 1.0, and exactly one AnalysisDone "ZDCORE" comes with the end, whoever polled it.
TEST_F(CoreSources, TheVisualStageThenTheMusicStage) {
  for (const char* n : {"a.avi", "b.avi", "c.avi"}) ASSERT_EQ(Add(SRC_TYPE_VIDEO, n), S_OK);
  ASSERT_EQ(Add(SRC_TYPE_MUSIC, "m.mp3"), S_OK);
  Advise();
  ASSERT_EQ(core_->StartAnalysisProc(0), S_OK);
  EXPECT_EQ(core_->StartAnalysisProc(0), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "105 Analysis already in progress");
  const std::vector<double> seen = PollToEnd();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  // The values a poll can give: a source's progress moves in quarters of the stand-in's
  // length (and stops just below 1 until its end event), the collection adds the sources'
  // indices, and the core scales the visual stage by 3/4 and lays the music stage above it.
  const double q[] = {0.0, 0.25, 0.5, 0.75, 0.99999};
  std::vector<double> allowed{1.0};
  for (double p : q) {
    for (int i = 0; i < 3; ++i) allowed.push_back(0.75 * (i + p) / 3);
    allowed.push_back(0.75 + 0.25 * p);
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(), [&](double a) { return std::fabs(a - seen[i]) < 1e-9; }))
        << seen[i];
    if (i) {
      EXPECT_GE(seen[i], seen[i - 1]) << "the progress never falls";
    }
  }
  const std::vector<std::string> events = sink_.Texts();
  EXPECT_EQ(Count(events, "AnalysisDone ZDCORE"), 1);
  // The end stays: later polls read 1.0 without another event; a new start is accepted.
  double p = 0;
  EXPECT_EQ(core_->GetAnalysisProgress(&p), S_OK);
  EXPECT_EQ(p, 1.0);
  EXPECT_TRUE(sink_.Texts().empty());
  EXPECT_EQ(core_->GetAnalysisProgress(nullptr), E_POINTER);

  // Again with a new music source whose analysis never ends: the analysed visual sources are
  // passed over, the music stage holds between its share 3/5 and 1.0 until the stop.
  AnalysesNeverEnd();
  ASSERT_EQ(Add(SRC_TYPE_MUSIC, "n.mp3"), S_OK);
  ASSERT_EQ(core_->StartAnalysisProc(0), S_OK);
  p = PollUntilAtLeast(0.6);
  EXPECT_GE(p, 0.6);
  EXPECT_LT(p, 1.0);
  EXPECT_EQ(core_->StopAnalysisProc(), S_OK);
  EXPECT_EQ(core_->GetAnalysisProgress(&p), S_OK);
  EXPECT_EQ(p, -1.0);
  EXPECT_EQ(Count(sink_.Texts(), "AnalysisDone ZDCORE"), 0) << "a stop fires no AnalysisDone of the core";
  EXPECT_EQ(analysers_->Live(), 0) << "the stop ended the music analysis";
  EXPECT_EQ(core_->StartAnalysisProc(0), S_OK) << "a new start after the stop";
  EXPECT_EQ(core_->StopAnalysisProc(), S_OK);
}

TEST_F(CoreSources, EmptyCollectionsAndMusicOnly) {
  Advise();
  double p = 0;
  EXPECT_EQ(core_->GetAnalysisProgress(&p), S_OK);
  EXPECT_EQ(p, -1.0) << "before any analysis";
  EXPECT_EQ(core_->StartAnalysisProc(0), S_FALSE);
  EXPECT_EQ(core_->GetAnalysisProgress(&p), S_OK);
  EXPECT_EQ(p, 1.0);
  EXPECT_TRUE(sink_.Texts().empty()) << "no event without sources";

  // Music only: the visual stage has nothing and the music stage runs the whole range.
  AnalysesNeverEnd();
  ASSERT_EQ(Add(SRC_TYPE_MUSIC, "m.mp3"), S_OK);
  EXPECT_EQ(analysers_->Live(), 0);
  ASSERT_EQ(core_->StartAnalysisProc(0), S_OK);
  p = PollUntilAtLeast(0.5);
  EXPECT_GE(p, 0.5);
  EXPECT_LT(p, 1.0);
  EXPECT_EQ(analysers_->Live(), 1) << "the music source's analysis runs";
  // A stop in stage 0 stops nothing and still reads -1.0.
  EXPECT_EQ(core_->StopAnalysisProc(), S_OK);
  EXPECT_EQ(core_->StopAnalysisProc(), S_OK);
  EXPECT_EQ(core_->GetAnalysisProgress(&p), S_OK);
  EXPECT_EQ(p, -1.0);
  EXPECT_TRUE(sink_.Texts().empty());
}

// Collections emptied while their analysis runs: the analysis ends at 1.0 with its event.
TEST_F(CoreSources, CollectionsEmptiedDuringTheAnalysis) {
  AnalysesNeverEnd();
  ASSERT_EQ(Add(SRC_TYPE_VIDEO, "a.avi"), S_OK);
  Advise();
  ASSERT_EQ(core_->StartAnalysisProc(0), S_OK);
  IZDSourceCollection* visual = nullptr;
  ASSERT_EQ(core_->GetVisualSourceCollection(&visual), S_OK);
  EXPECT_EQ(visual->Clear(), S_OK);
  visual->Release();
  const std::vector<double> seen = PollToEnd();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  EXPECT_EQ(Count(sink_.Texts(), "AnalysisDone ZDCORE"), 1);
}

// A source whose analysis fails: the collection's progress fails, that poll and every later
// one return the failure, the timer is gone (a new start is accepted) and no event comes.
TEST_F(CoreSources, AFailingCollectionKeepsFailing) {
  StandinMediaModel failing;
  failing.analysisState = 1;
  engine_->SetDefaultModel(failing);
  ASSERT_EQ(Add(SRC_TYPE_MUSIC, "m.mp3"), S_OK);
  Advise();
  ASSERT_EQ(core_->StartAnalysisProc(0), S_OK);
  HRESULT hr = S_OK;
  PollToEnd(&hr);
  ASSERT_TRUE(FAILED(hr));
  double p = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(core_->GetAnalysisProgress(&p), hr);
  EXPECT_EQ(Count(sink_.Texts(), "AnalysisDone ZDCORE"), 0);
  EXPECT_NE(core_->StartAnalysisProc(0), E_ACCESSDENIED) << "no timer runs any more";
  core_->StopAnalysisProc();
}

}  // namespace

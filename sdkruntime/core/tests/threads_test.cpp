// The host drives analyses and asynchronous makes and releases the core at seeded moments
// while the analysis poll (10 ms) and the make poll (50 ms) tick together: no race, no call
// reaching an analyser after its release, at most one event per end.
#include <thread>

#include "analysers_standin/control.h"
#include "make_fixture.h"

namespace {

class CoreThreads : public MakeCoreTest {
 protected:
  void SetUp() override {
    MakeCoreTest::SetUp();
    ASSERT_NE(analysers_, nullptr);
    StandinAnalyserScript slow;  // an analysis of some polls
    slow.pictureStep = 0.05;
    analysers_->SetScript(slow);
  }
  // A core ready for both: analysed pictures for the make, one picture to analyse.
  void Fresh() {
    ASSERT_EQ(CoCreateInstance(CLSID_ZDCore, nullptr, CLSCTX_ALL, IID_IZDCore, reinterpret_cast<void**>(&core_)), S_OK);
    ASSERT_EQ(core_->Init(0x1000001), S_OK);
    IZDGlobalEnvironment* env = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
    ASSERT_EQ(env->SetRenderGUID(1, CLSID_StandinAnalysisRenderer), S_OK);
    env->Release();
    if (styles_) styles_->Release();
    styles_ = nullptr;
    Activate(u"standin");
    StandinMediaModel analysed;
    analysed.analysisState = 0;
    engineControl_->SetDefaultModel(analysed);
    AddPictures(2);
    StandinMediaModel fresh;
    fresh.analysisState = 1;
    engineControl_->SetDefaultModel(fresh);
    AddPictures(1);
    Advise();
  }
};

TEST_F(CoreThreads, AnalysesMakesAndReleasesAtSeededMoments) {
  ICatRegister* reg = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                             reinterpret_cast<void**>(&reg)),
            S_OK);
  CATID styles = CATID_ZDComponentStyles;
  EXPECT_EQ(reg->RegisterClassImplCategories(CLSID_StandinStyle, 1, &styles), S_OK);
  reg->Release();
  EXPECT_EQ(core_->Release(), 0u);  // the fixture's core: each round makes its own
  core_ = nullptr;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    Fresh();
    ASSERT_NE(core_, nullptr);
    unsigned state = seed * 2654435761u;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return state >> 16;
    };
    int analyses = 0, makes = 0;
    const int steps = static_cast<int>(8 + next() % 24);
    for (int step = 0; step < steps; ++step) {
      double p = 0;
      switch (next() % 7) {
        case 0:
          if (core_->StartAnalysisProc(0) == S_OK) ++analyses;
          break;
        case 1: core_->StopAnalysisProc(); break;
        case 2: core_->GetAnalysisProgress(&p); break;
        case 3:
          if (Make(kMakeZandu | kMakeAsync) == S_OK) ++makes;
          break;
        case 4: core_->CancelMake(); break;
        case 5: core_->GetMakeProgress(&p); break;
        default:
          for (unsigned i = next() % 2000; i > 0; --i) std::this_thread::yield();
      }
    }
    // Released with an analysis, a make and their polls possibly still running.
    Unadvise();
    EXPECT_EQ(core_->Release(), 0u);
    core_ = nullptr;
    EXPECT_EQ(analysers_->CallsAfterRelease(), 0);
    int analysisEnds = 0, makeEnds = 0;
    for (const CoreEventSink::Event& e : sink_.Take()) {
      if (e.text == "AnalysisDone ZDCORE") {
        ++analysisEnds;
      } else {
        EXPECT_EQ(e.text, "TLDone");
        if (e.thread != GetCurrentThreadId()) ++makeEnds;
      }
    }
    EXPECT_LE(analysisEnds, analyses);
    EXPECT_LE(makeEnds, makes);
  }
}

}  // namespace

// The host drives analyses, asynchronous makes and renders to a file and releases the core at
// seeded moments while the analysis poll (10 ms), the make poll (50 ms) and the render-to-file
// poll (200 ms) tick together: no race, no call reaching an analyser after its release, no
// writer outliving the core, at most one event per end.
#include <thread>

#include "analysers_standin/control.h"
#include "make_fixture.h"
#include "writer_standin/control.h"

namespace {

class CoreThreads : public MakeCoreTest {
 protected:
  void SetUp() override {
    MakeCoreTest::SetUp();
    ASSERT_NE(analysers_, nullptr);
    ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/zdwriter_standin.so"), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinWriterControl, nullptr, CLSCTX_ALL, IID_IStandinWriterControl,
                               reinterpret_cast<void**>(&writers_)),
              S_OK);
    writers_->SetDefaults(kSecond, true, false);
  }
  void TearDown() override {
    if (writers_) writers_->Release();
    writers_ = nullptr;
    MakeCoreTest::TearDown();
  }
  // A core with all three under way or ready: an asynchronous make held inside the style's
  // make call (its poll ticking), one picture to analyse and a saving timeline read from a file.
  void Fresh(MakeGate& gate) {
    ASSERT_EQ(CoCreateInstance(CLSID_ZDCore, nullptr, CLSCTX_ALL, IID_IZDCore, reinterpret_cast<void**>(&core_)), S_OK);
    ASSERT_EQ(core_->Init(0x1000001), S_OK);
    IZDGlobalEnvironment* env = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
    ASSERT_EQ(env->SetRenderGUID(1, CLSID_StandinAnalysisRenderer), S_OK);
    ASSERT_EQ(env->SetRenderGUID(3, CLSID_StandinWriter), S_OK);
    env->Release();
    if (styles_) styles_->Release();
    styles_ = nullptr;
    Activate(u"standin");
    StandinMediaModel analysed;
    analysed.analysisState = 0;
    engineControl_->SetDefaultModel(analysed);
    AddPictures(2);
    StandinTimelineModel saving;
    saving.visual.push_back(Segment(1, 0, 10, 0, 10));
    IZDTLQuery* query = As<IZDTLQuery>(IID_IZDTLQuery);
    ASSERT_EQ(query->File2Timeline(CoreBstr(XmlTimeline(saving, "saving")), kTLFinalSave), S_OK);
    query->Release();
    Advise();
    StartHeldMake(gate);
    StandinMediaModel fresh;
    fresh.analysisState = 1;
    engineControl_->SetDefaultModel(fresh);
    AddPictures(1);
  }
  static constexpr LONGLONG kSecond = 10000000;
  IStandinWriterControl* writers_ = nullptr;
};

TEST_F(CoreThreads, AnalysesMakesAndReleasesAtSeededMoments) {
  RegisterParameterStyle();
  EXPECT_EQ(core_->Release(), 0u);  // the fixture's core: each round makes its own
  core_ = nullptr;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    MakeGate gate;
    Fresh(gate);
    ASSERT_FALSE(HasFatalFailure());
    unsigned state = seed * 2654435761u;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return state >> 16;
    };
    const CoreBstr out(root_.path() + "/out" + std::to_string(seed) + ".mpg");
    int analyses = 0, makes = 1, renders = 0;
    const int steps = static_cast<int>(8 + next() % 24);
    for (int step = 0; step < steps; ++step) {
      double p = 0;
      switch (next() % 13) {
        case 0:
          if (core_->StartAnalysisProc(0) == S_OK) ++analyses;
          break;
        case 1: core_->StopAnalysisProc(); break;
        case 2: core_->GetAnalysisProgress(&p); break;
        case 11: MakeGate::Release(&gate); break;
        case 10: {
          // The host polls a running analysis to its end (then a make finds every source analysed).
          const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (SUCCEEDED(core_->GetAnalysisProgress(&p)) && p >= 0.0 && p < 1.0 &&
                 std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
          break;
        }
        case 3:
          if (Make(kMakeZandu | kMakeAsync) == S_OK) ++makes;
          break;
        case 4: core_->CancelMake(); break;
        case 5: core_->GetMakeProgress(&p); break;
        case 6:
          if (core_->StartRenderTL2FileProc(out, 0, 0, 0, 0, 0, 0) == S_OK) ++renders;
          break;
        case 7: core_->StopRenderTL2FileProc(); break;
        case 8: core_->GetRenderTL2FileProgress(&p); break;
        case 9:
          // The writer moves on, or ends by an event (complete, user abort, error abort).
          if (IStandinWriter* writer = writers_->LastWriter()) {
            if (next() % 2)
              writer->Advance(static_cast<LONGLONG>(next() % 4) * kSecond / 4);
            else
              writer->QueueEvent(static_cast<LONG>(1 + next() % 3), 0, 0);
            writer->Release();
          }
          break;
        default:
          for (unsigned i = next() % 2000; i > 0; --i) std::this_thread::yield();
      }
    }
    // Released with an analysis, a make and their polls possibly still running.
    Unadvise();
    EXPECT_EQ(core_->Release(), 0u);
    core_ = nullptr;
    // The style collection shares the core's environment (and the EXIF reader the make's
    // checks made in it): with it gone, every analyser is released.
    styles_->Release();
    styles_ = nullptr;
    EXPECT_EQ(analysers_->CallsAfterRelease(), 0);
    EXPECT_EQ(analysers_->Live(), 0) << "an analyser outlived the core";
    EXPECT_EQ(writers_->Live(), 0) << "a writer outlived the core";
    int analysisEnds = 0, makeEnds = 0, renderEnds = 0;
    for (const CoreEventSink::Event& e : sink_.Take()) {
      if (e.text == "AnalysisDone ZDCORE") {
        ++analysisEnds;
      } else if (e.text == "RenderDone ZDCORE" || e.text == "RenderDone TL2File") {
        ++renderEnds;
      } else {
        EXPECT_EQ(e.text, "TLDone");
        if (e.thread != GetCurrentThreadId()) ++makeEnds;
      }
    }
    EXPECT_LE(analysisEnds, analyses);
    EXPECT_LE(makeEnds, makes);
    EXPECT_LE(renderEnds, renders);
  }
}

}  // namespace

// Starts, polls, stops and deletes from two threads over analysers that finish, abort, fail at
// a call or never get ready: every stop returns with its worker gone, and no call reaches an
// analyser after its release.
#include <random>

#include "../../base/tests/assert_capture.h"
#include "analysis_fixture.h"

namespace {

using AnalysisThreads = AnalysisTest;

struct Kind {
  const char* object;  // a call that fails (empty: none)
  int slot;
  LONG endCode;
};
constexpr Kind kKinds[] = {
    {"", 0, 1},  {"", 0, 2},  {"", 0, 3},  {"", 0, 0},                           // finish, abort, run on
    {"ZDRenderMode", 3, 1}, {"ZDAnalysisRenderer", 3, 1}, {"ZDAnalysisRenderer", 5, 1},  // mode, Run, GetEvent
    {"ZDAnalysisRenderer", 7, 1}, {"ZDAnalysisRenderer", 9, 1}, {"ZDAnalysisRenderer", 8, 1},
    {"ZDAnalysisRenderer", 6, 1},  // GetState never answers
    {"ZDPictureAnalyser", 5, 1}, {"ZDPictureAnalyser", 4, 1},
};

TEST_F(AnalysisThreads, SeededSequencesFromTwoThreads) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::mt19937 rng(seed);
    const Kind& kind = kKinds[rng() % std::size(kKinds)];
    outside_reset();
    if (*kind.object) outside_script(kind.object, kind.slot, kind.slot == 6 ? 0 : 1 + static_cast<int>(rng() % 3), E_FAIL);
    StandinAnalyserScript script;
    script.endCode = kind.endCode;
    script.step = 1 + rng() % 40;
    script.holdPolls = static_cast<int>(rng() % 4);
    control_->SetScript(script);
    std::unique_ptr<AnalyseThreadBase> t;
    switch (rng() % 3) {
      case 0: t = std::make_unique<AudAnalyseThread>(env_, B("a.mp3"), B(scratch_.file("a.dsc"))); break;
      case 1: t = std::make_unique<VidAnalyseThread>(env_, B("v.mpg"), B(rng() % 2 ? scratch_.file("p.mpg") : ""),
                                                     B(scratch_.file("v.dsc")), 1); break;
      default: t = std::make_unique<PicAnalyseThread>(env_, B("p.jpg"), B(scratch_.file("p.dsc")), 0.0); break;
    }
    auto sequence = [&](unsigned s) {
      std::mt19937 r(s);
      for (int step = 0; step < 12; ++step) {
        switch (r() % 4) {
          case 0: t->StartAnalysis(); break;
          case 1: t->GetProgress(nullptr); break;
          case 2: t->StopAnalysis(); break;
          default: std::this_thread::sleep_for(std::chrono::milliseconds(r() % 15)); break;
        }
      }
    };
    std::thread other(sequence, seed * 7919u);
    sequence(seed * 104729u);
    other.join();
    t->StopAnalysis();
    EXPECT_EQ(control_->Live(), 0) << "seed " << seed;  // the worker released its analyser and ended
    t.reset();
    outside_take_calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_TRUE(outside_take_calls().empty()) << "seed " << seed;  // no worker left to call
    EXPECT_EQ(control_->CallsAfterRelease(), 0) << "seed " << seed;
  }
}

// One thread stops each analysis the other started, on every kind of analyser.
TEST_F(AnalysisThreads, EveryStopReturnsWithTheWorkerGone) {
  for (const Kind& kind : kKinds) {
    outside_reset();
    if (*kind.object) outside_script(kind.object, kind.slot, kind.slot == 6 ? 0 : 2, E_FAIL);
    StandinAnalyserScript script;
    script.endCode = kind.endCode;
    script.step = 3;
    control_->SetScript(script);
    auto t = std::make_unique<VidAnalyseThread>(env_, B("v.mpg"), B(""), B(scratch_.file("v.dsc")), 0);
    ASSERT_EQ(t->StartAnalysis(), S_OK);
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      t->StopAnalysis();
      EXPECT_EQ(control_->Live(), 0) << kind.object << kind.slot;
    });
    for (int i = 0; i < 10; ++i) t->GetProgress(nullptr);
    stopper.join();
    t.reset();
    EXPECT_EQ(control_->CallsAfterRelease(), 0);
  }
}

// A renderer whose Cancel takes longer than the stop's 10 s: the stop reports it and goes on
// waiting, so the object is deleted only once the worker is gone.
TEST_F(AnalysisThreads, StopOutlastsItsTimeOut) {
  AssertCapture asserts;
  StandinAnalyserScript script;
  script.cancelDelayMs = 10300;
  script.endCode = 0;
  control_->SetScript(script);
  auto t = std::make_unique<AudAnalyseThread>(env_, B("a.mp3"), B(scratch_.file("a.dsc")));
  ASSERT_EQ(t->StartAnalysis(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  t->StopAnalysis();
  EXPECT_EQ(control_->Live(), 0);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"WAIT_OBJECT_0 == dwRet"});
  t.reset();
  EXPECT_EQ(control_->CallsAfterRelease(), 0);
}

}  // namespace

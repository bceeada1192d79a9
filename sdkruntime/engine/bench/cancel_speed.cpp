// How long CancelMake takes to stop a make on the worker thread whose style call is blocked
// until Abort (the stand-in style): from the cancel to the worker's end, through the abort,
// the stage's failure, the sink's detach and the done event. A second figure cancels a make
// as it starts, before the style blocks. Over the stand-ins, whose call log is emptied every
// round; the progress polled as the core does (no lock held while waiting).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../../env/tests/stub_collection.h"
#include "TLEngine.h"
#include "com/api.h"
#include "outside/recording.h"
#include "styles_standin/control.h"
#include "zandu_test/peers.h"

namespace {

// The stand-ins registered once for the run, and one engine with a style that blocks makes.
struct Setup {
  zandu_test::TempDir registry;
  IUnknown* ai = nullptr;
  IZDStyle* style = nullptr;
  IStandinStyle* control = nullptr;
  StubCollection visual, music;
  TLEngine* engine = nullptr;
  Setup() {
    ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
    for (const char* m : {"zdtimeline_standin.so", "zdstyles_standin.so"})
      outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/" + m);
    CoCreateInstance(CLSID_ZDAnalysisInfo, nullptr, CLSCTX_ALL, IID_IZDAnalysisInfo, reinterpret_cast<void**>(&ai));
    CoCreateInstance(CLSID_StandinStyle, nullptr, CLSCTX_ALL, IID_IZDStyle, reinterpret_cast<void**>(&style));
    if (style) style->QueryInterface(IID_IStandinStyle, reinterpret_cast<void**>(&control));
    engine = new TLEngine(ai, &visual, &music);
    engine->SetAudioLevels(0.5, 0.5, 0.5, 0.5);
  }
  bool Ready() const { return ai && style && control; }
  // Starts a make on the worker; with `blocked`, returns once the style waits for Abort.
  void Start(bool blocked) {
    engine->SetStyle(style, false);
    control->SetBlockMakes(true);
    const DWORD flags = MAKE_ZANDU | MAKE_ASYNC;
    engine->StartMakeThread(&flags);
    if (blocked)
      while (control->RunningMakes() == 0) std::this_thread::yield();
  }
  void Finish() {
    control->SetBlockMakes(false);
    outside_reset();
  }
};

Setup& Shared() {
  static Setup* setup = new Setup();  // lives for the run
  return *setup;
}

// range(0): 1 cancels a make blocked in the style, 0 a make right as it starts.
void BM_CancelMake(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.Ready()) {
    state.SkipWithError("stand-ins not registered");
    return;
  }
  const bool blocked = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Start(blocked);
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.engine->CancelMake());
    state.PauseTiming();
    s.Finish();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CancelMake)->ArgName("blocked")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

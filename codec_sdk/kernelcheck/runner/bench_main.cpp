// Times every registered kernel form that this processor runs: <family>/<kernel>/<form>.
#include <benchmark/benchmark.h>

#include <string>

#include "kernelcheck/kernelcheck.h"

// Turns registry entries that have a bench factory and can run on this processor into named
// benchmarks, then hands the command line to the library and runs the selection.
int main(int argc, char** argv) {
  for (const auto& e : zandu::kernelcheck::registered_checks()) {
    if (!e.bench || (e.available && !e.available())) continue;
    const auto* entry = &e;
    benchmark::RegisterBenchmark((e.family + "/" + e.kernel + "/" + e.form).c_str(), [entry](benchmark::State& state) {
      // Built before the timed loop, so setup stays out of the measurement.
      const std::function<void()> body = entry->bench();
      for (auto _ : state) body();
    });
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

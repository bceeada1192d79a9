// The audio-clip keeper with 10 to 1000 stacked clips: adding them, flattening the stack and
// finding the clip heard at a time.
#include <benchmark/benchmark.h>

#include <random>

#include "SegKeeper.h"

namespace {

SegKeeper Stack(int clips) {
  // The fixed seed gives the same stack on every run. Starts fall in no order between 0 and
  // 3599.9, with lengths from 5 to 64.9.
  std::mt19937 rng(7);
  SegKeeper k;
  for (int i = 0; i < clips; ++i) {
    const double start = (rng() % 36000) * 0.1;
    k.Add(Seg{i + 1, start, start + 5 + (rng() % 600) * 0.1, -1}, -1);
  }
  return k;
}

// Each pass builds a keeper from empty, so the time includes drawing the random numbers.
void BM_Add(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Stack(static_cast<int>(state.range(0))));
}

void BM_VisibleSegs(benchmark::State& state) {
  // Built outside the timed loop, so only the flattening is measured.
  const SegKeeper k = Stack(static_cast<int>(state.range(0)));
  std::vector<Seg> pieces;
  for (auto _ : state) {
    k.VisibleSegs(&pieces);
    benchmark::DoNotOptimize(pieces.data());
  }
}

void BM_TopAt(benchmark::State& state) {
  const SegKeeper k = Stack(static_cast<int>(state.range(0)));
  double t = 0;
  Seg top;
  for (auto _ : state) {
    benchmark::DoNotOptimize(k.TopAt(t, &top));
    // TopAt walks from the front of the list, so stepping through the whole span mixes short and
    // long walks.
    t = t >= 3600 ? 0 : t + 0.7;
  }
}

}  // namespace

BENCHMARK(BM_Add)->RangeMultiplier(10)->Range(10, 1000);
BENCHMARK(BM_VisibleSegs)->RangeMultiplier(10)->Range(10, 1000);
BENCHMARK(BM_TopAt)->RangeMultiplier(10)->Range(10, 1000);
BENCHMARK_MAIN();

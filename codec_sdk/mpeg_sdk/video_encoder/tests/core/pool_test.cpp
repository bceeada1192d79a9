// The encoder's pool of threads: the thread count its governor chooses for a kind of step
// from the measured work per wall second, the threads a step runs on, and the worker counts
// of an encoder confined to fewer processors than the machine has.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "encoder.h"
#include "stream_test_support.h"
#include "venc_pool.h"
#include "zandu_test/affinity.h"

using namespace venc_stream_test;

namespace {

// Steps whose work per wall second at t threads is score(t) processors' worth; the count in
// use after `steps` of them.
int32_t settle(venc_governor& g, int32_t most, const std::function<double(int32_t)>& score, int32_t steps) {
  int32_t t = 0;
  for (int32_t k = 0; k < steps; ++k) {
    t = venc_governor_threads(&g, most);
    EXPECT_GE(t, 1);
    EXPECT_LE(t, most);
    venc_governor_record(&g, t, static_cast<uint64_t>(score(t) * 1e6), 1000000);
  }
  return g.rung[g.home];
}

}  // namespace

TEST(VencPoolGovernor, KeepsTheCountThatDoesMostWork) {
  {
    venc_governor g;  // an idle machine: every thread adds work
    EXPECT_EQ(venc_governor_threads(&g, 8), 8);
    EXPECT_EQ(settle(g, 8, [](int32_t t) { return 0.9 * t; }, 400), 8);
  }
  {
    venc_governor g;  // every processor busy elsewhere: more threads only wait
    EXPECT_EQ(settle(g, 15, [](int32_t t) { return 0.6 / t + 0.4; }, 400), 1);
  }
  {
    venc_governor g;  // four processors free
    EXPECT_EQ(settle(g, 8, [](int32_t t) { return t <= 4 ? 0.9 * t : 3.6 - 0.2 * (t - 4); }, 600), 4);
  }
  {
    venc_governor g;  // the load goes away: it climbs back
    settle(g, 8, [](int32_t t) { return 0.6 / t + 0.4; }, 400);
    EXPECT_EQ(settle(g, 8, [](int32_t t) { return 0.9 * t; }, 2000), 8);
  }
  {
    venc_governor g;  // a step of one thread at most, or a count fixed by a test
    EXPECT_EQ(venc_governor_threads(&g, 1), 1);
    g.fixed = 3;
    EXPECT_EQ(venc_governor_threads(&g, 8), 3);
    EXPECT_EQ(venc_governor_threads(&g, 2), 2);
  }
}

// A step's pieces of work are all done, each once, when the step returns, and only by the
// threads it was given, whatever the pool started (a thread that wakes late does nothing).
TEST(VencPoolThreads, StepRunsOnTheThreadsItWasGiven) {
  venc_pool pool;
  ASSERT_EQ(venc_pool_start(&pool, 6), 6);
  constexpr int32_t kPieces = 2000;
  struct Step {
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> done_by[kPieces];
  } step;
  const venc_pool_job job = [](void* c, int32_t thread) {
    auto* s = static_cast<Step*>(c);
    for (int32_t k = s->next.fetch_add(1); k < kPieces; k = s->next.fetch_add(1)) {
      for (int32_t spin = 0; spin < 200; ++spin) asm volatile("" ::: "memory");
      s->done_by[k].store(thread + 1, std::memory_order_relaxed);
    }
  };
  for (int32_t threads : {1, 6, 3, 9, 2, 6}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    step.next.store(0);
    for (auto& d : step.done_by) d.store(0);
    venc_pool_run(&pool, VENC_STEP_CODING, threads, job, &step);
    for (int32_t k = 0; k < kPieces; ++k) {
      const int32_t by = step.done_by[k].load() - 1;
      ASSERT_GE(by, 0) << "piece " << k << " not done";
      ASSERT_LT(by, std::min(threads, 6)) << "piece " << k;
    }
  }
  EXPECT_LE(venc_pool_threads(&pool, VENC_STEP_SEARCH, 12), 6);
  venc_pool_stop(&pool);
  EXPECT_EQ(pool.running, 1);
}

// Confined to two processors (or one), the encoder never asks for more threads than that.
TEST(VencPoolThreads, NoMoreWorkersThanTheAffinityMask) {
  zandu_test::ProcessorAffinity affinity;
  for (int32_t processors : {1, 2}) {
    if (processors > affinity.allowed()) continue;
    SCOPED_TRACE("processors " + std::to_string(processors));
    affinity.confine(processors);
    Job j;
    j.preset = MPEG_V_PRESET_DVD;
    j.width = 720;
    j.height = 576;
    j.progressive = 0;
    j.n = 6;
    j.m = 3;
    j.frames = 4;
    const Result r = encode(j);
    affinity.confine(0);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.pc_workers, processors);
    EXPECT_EQ(r.search_workers, processors);
    EXPECT_EQ(r.threads, processors);
  }
}

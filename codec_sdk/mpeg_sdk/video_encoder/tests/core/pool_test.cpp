// The encoder's pool of threads: the bounds of the thread count its governor chooses for a kind
// of step, the threads a step runs on, and the worker counts of an encoder confined to fewer
// processors than the machine has.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "encoder.h"
#include "stream_test_support.h"
#include "venc_pool.h"
#include "zandu_test/affinity.h"

using namespace venc_stream_test;

// The thread count of a step: the governor's within the step's most and the threads running,
// and a count fixed by a test above both; a step of one thread asks the governor nothing.
TEST(VencPoolThreads, StepCountsWithinTheirBounds) {
  venc_pool pool;
  EXPECT_EQ(venc_pool_threads(&pool, VENC_STEP_SEARCH, 8), 1) << "no thread started yet";
  ASSERT_EQ(venc_pool_start(&pool, 4), 4);
  const int32_t first = venc_pool_threads(&pool, VENC_STEP_CODING, 8);
  EXPECT_EQ(first, 4) << "the governor starts at the most";
  EXPECT_EQ(venc_pool_threads(&pool, VENC_STEP_CODING, 2), 2);
  EXPECT_EQ(venc_pool_threads(&pool, VENC_STEP_CODING, 1), 1);
  pool.fixed_threads = 3;
  EXPECT_EQ(venc_pool_threads(&pool, VENC_STEP_SEARCH, 8), 3);
  EXPECT_EQ(venc_pool_threads(&pool, VENC_STEP_SEARCH, 2), 2);
  venc_pool_stop(&pool);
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
    venc_pool_run(&pool, VENC_STEP_CODING, 3, threads, job, &step);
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

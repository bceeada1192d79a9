// The encoder's worker threads: one pool that runs each step of a picture (its motion search,
// then its coding) on the caller and the pool's threads together. Between two steps a thread
// spins a little while before it sleeps, so the step that follows soon after (the coding
// after the search, the next picture's search) finds it awake instead of waking it.
#pragma once

#include <atomic>
#include <cstdint>

#include "venc_threads.h"
#include "win32/sync.h"

// A step's work on one thread: 0 is the caller, 1 .. threads - 1 the pool's threads.
using venc_pool_job = void (*)(void* context, int32_t thread);

struct venc_pool;

// What a pool thread is started with.
struct venc_pool_member {
  venc_pool* pool;
  int32_t index;
  uint32_t start_generation;  // the steps before its start are not its own
  HANDLE thread;
};

struct venc_pool {
  venc_pool_member member[VENC_MAX_THREADS];  // [0] unused: the caller
  int32_t running = 1;                        // the caller and the threads started
  std::atomic<uint32_t> generation{0};        // one more for every step
  std::atomic<int32_t> pending{0};            // pool threads not yet through the step
  std::atomic<int32_t> stop{0};
  venc_pool_job job = nullptr;
  void* context = nullptr;
  int32_t wanted = 0;                         // threads that take part in the step
};

// Starts threads until `threads` run (the caller counted, at most VENC_MAX_THREADS); returns
// how many run, fewer when a thread could not be started.
int32_t venc_pool_start(venc_pool* p, int32_t threads);
// Runs job(context, k) on threads k = 0 .. threads - 1 (at most the pool's running count)
// and returns when all have finished.
void venc_pool_run(venc_pool* p, int32_t threads, venc_pool_job job, void* context);
// Ends the pool's threads.
void venc_pool_stop(venc_pool* p);

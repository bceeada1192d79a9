// The encoder's worker threads: one pool that runs each step of a picture (its motion search,
// then its coding) on the caller and the pool's threads together. A step wakes only the
// threads it uses, each through a word of its own; between steps a thread spins a few
// microseconds, then sleeps (it never yields: on a loaded machine a yielding thread stays
// runnable behind the other programs and answers the next step a scheduler tick late).
//
// Jobs take their work from a shared counter, so the caller's job returns only when every
// piece of the step has been taken. The caller then closes the step's gate and waits only for
// the threads that came through it before; a thread that wakes after that (it waited for a
// processor) finds the gate closed and goes back to sleep, and nobody waits for it.
//
// How many threads a step uses is the pool's choice for each kind of step (`venc_governor`):
// it measures the processor time the threads run against the wall time of the step and keeps
// the thread count that gets the most work done per wall second, trying a neighbouring count
// now and then. On a machine whose processors are busy with other work, threads that mostly
// wait for a processor (and make the others wait for them at the step's end) are dropped.
#pragma once

#include <atomic>
#include <cstdint>

#include "venc_threads.h"
#include "win32/sync.h"

// A step's work on one thread: 0 is the caller, 1 .. threads - 1 the pool's threads. A job
// takes its pieces of work from a counter shared by the step's jobs, so that the step is done
// when the caller's job returns and every job that started has returned, however many of
// them started.
using venc_pool_job = void (*)(void* context, int32_t thread);

// The kinds of step the pool keeps a thread count for.
enum venc_step_kind : int32_t { VENC_STEP_SEARCH = 0, VENC_STEP_CODING = 1, VENC_STEP_KINDS = 2 };

// The thread-count choice of one kind of step. The counts tried are the ladder 1, 2, 4, ...
// up to the step's most (which is always a rung). Steps are measured in windows; the count
// in use ("home") is measured all along, a neighbouring rung one window at a time, at first
// every other window and, while the neighbours keep losing, ever more seldom.
struct venc_governor {
  static constexpr int32_t kWindow = 4;       // steps of a measurement
  static constexpr int32_t kFirstPause = 2;   // home windows before the first trial
  static constexpr int32_t kLongestPause = 32;
  int32_t most = 0;           // the step's most threads when the ladder was made
  int32_t rungs = 0;
  int32_t rung[8] = {};       // thread counts
  int32_t home = -1;          // rung in use between trials (-1: not yet set up)
  int32_t trial = -1;         // rung being tried, -1 none
  int32_t direction = -1;     // of the next trial: -1 fewer, +1 more
  int32_t pause = kFirstPause, home_windows = 0;
  double home_score = 0;      // work per wall second at home (processors' worth)
  int32_t steps = 0;          // of the window so far
  uint64_t work_ns = 0, wall_ns = 0;
  int32_t fixed = 0;          // above 0: every step runs with this many (tests)
};

// The thread count of the next step of this kind, at most `most` (at least 1).
int32_t venc_governor_threads(venc_governor* g, int32_t most);
// A finished step that ran with `threads`: processor time of its jobs summed over the threads
// and the wall time of the step.
void venc_governor_record(venc_governor* g, int32_t threads, uint64_t work_ns, uint64_t wall_ns);

struct venc_pool;

// What a pool thread is started with, and its own wake word.
struct venc_pool_member {
  venc_pool* pool;
  int32_t index;
  HANDLE thread;
  std::atomic<uint32_t> go{0};     // the number of the last step it was asked to join
};

struct venc_pool {
  venc_pool_member member[VENC_MAX_THREADS];  // [0] unused: the caller
  int32_t running = 1;                        // the caller and the threads started
  uint32_t step = 0;                          // steps run so far
  // The step's gate: the step's number (high 32 bits), closed (bit 31), the pool threads
  // inside (low bits).
  std::atomic<uint64_t> gate{0};
  std::atomic<uint64_t> work_ns{0};           // processor time of the step's jobs
  std::atomic<int32_t> stop{0};
  venc_pool_job job = nullptr;
  void* context = nullptr;
  venc_governor governor[VENC_STEP_KINDS];
};

// Starts threads until `threads` run (the caller counted, at most VENC_MAX_THREADS); returns
// how many run, fewer when a thread could not be started.
int32_t venc_pool_start(venc_pool* p, int32_t threads);
// The thread count of the next step of this kind: the governor's choice, at most `most` and
// the pool's running count (at least 1). Asked again before the step runs, it says the same.
int32_t venc_pool_threads(venc_pool* p, venc_step_kind kind, int32_t most);
// Runs job(context, k) on threads k = 0 .. threads - 1 (at most the pool's running count)
// and returns when all have finished; the step's times go to the kind's governor.
void venc_pool_run(venc_pool* p, venc_step_kind kind, int32_t threads, venc_pool_job job, void* context);
// Ends the pool's threads.
void venc_pool_stop(venc_pool* p);

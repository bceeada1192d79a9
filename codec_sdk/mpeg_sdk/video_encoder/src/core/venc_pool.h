// The encoder's worker threads: one pool that runs each step of a picture (its motion search,
// then its coding) on the caller and the pool's threads together. A step wakes only the
// threads it uses, each through a word of its own; between steps a thread spins briefly, then
// sleeps (it never yields: on a loaded machine a yielding thread stays runnable behind the
// other programs and answers the next step a scheduler tick late).
//
// Jobs take their work from a shared counter, so the caller's job returns only when every
// piece of the step has been taken. The caller then closes the step's gate and waits only for
// the threads that came through it before; a thread that wakes after that (it waited for a
// processor) finds the gate closed and goes back to sleep, and nobody waits for it.
//
// How many threads a step uses is chosen for each kind of step (the search, the coding) by the
// toolkit's worker governor from the wall time the steps take, per picture type: where the
// processors are busy with other work, a thread woken for a step waits for a processor longer
// than the step lasts, and the steps run faster on fewer threads (at last on the caller's
// alone, which wakes nobody). The count is the governor's, the bytes are the same on any.
//
// A wait spins for a bounded time before it sleeps: the waits inside a step (the end of the
// step, a row that follows the row above) last a few microseconds while the other thread
// runs, and a thread that sleeps gives its processor away; beside other programs it gets it
// back only when the scheduler next turns to it, milliseconds later.
#pragma once

#include <atomic>
#include <cstdint>

#include "venc_threads.h"
#include "venc_timeline.h"
#include "win32/sync.h"
#include "worker_governor.h"

// Spins on `ready()` for at most `budget_ns` of wall time; true as soon as it holds.
template <class Ready>
bool venc_spin_for(uint64_t budget_ns, const Ready& ready) {
  if (ready()) return true;
  const uint64_t start = venc_now_ns();
  for (uint32_t i = 1;; ++i) {
    YieldProcessor();
    if (ready()) return true;
    if ((i & 31) == 0 && venc_now_ns() - start >= budget_ns) return false;
  }
}

// A step's work on one thread: 0 is the caller, 1 .. threads - 1 the pool's threads. A job
// takes its pieces of work from a counter shared by the step's jobs, so that the step is done
// when the caller's job returns and every job that started has returned, however many of
// them started.
using venc_pool_job = void (*)(void* context, int32_t thread);

// The kinds of step the pool keeps a thread count for.
enum venc_step_kind : int32_t { VENC_STEP_SEARCH = 0, VENC_STEP_CODING = 1, VENC_STEP_KINDS = 2 };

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
  std::atomic<int32_t> stop{0};
  venc_pool_job job = nullptr;
  void* context = nullptr;
  // Rounds of one group of pictures and two trials of each neighbouring count: a stream
  // settles within a few groups.
  zandu::worker_governor governor[VENC_STEP_KINDS] = {{12, 2}, {12, 2}};
  bool timed[VENC_STEP_KINDS] = {};  // the kind's next step is measured for its governor
  int32_t fixed_threads = 0;         // above 0: every step runs with this many (tests)
};

// Starts threads until `threads` run (the caller counted, at most VENC_MAX_THREADS); returns
// how many run, fewer when a thread could not be started.
int32_t venc_pool_start(venc_pool* p, int32_t threads);
// The thread count of the next step of this kind: the governor's choice, at most `most` and
// the pool's running count (at least 1); the step's time is measured from here.
int32_t venc_pool_threads(venc_pool* p, venc_step_kind kind, int32_t most);
// Runs job(context, k) on threads k = 0 .. threads - 1 (at most the pool's running count)
// and returns when all have finished. The time since the kind's venc_pool_threads goes to its
// governor as a step of `picture_type` (1 I, 2 P, 3 B: steps are compared with their like).
void venc_pool_run(venc_pool* p, venc_step_kind kind, int32_t picture_type, int32_t threads, venc_pool_job job,
                   void* context);
// Ends the pool's threads.
void venc_pool_stop(venc_pool* p);

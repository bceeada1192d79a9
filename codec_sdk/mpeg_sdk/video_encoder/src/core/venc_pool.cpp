#include "venc_pool.h"

#include <algorithm>

namespace {

// How long a wait spins before it sleeps. Between steps: the next step of a picture follows
// within tens of microseconds on an idle machine. At a step's end: the threads inside are
// finishing their last piece (a row takes tens of microseconds). Each is far less than the
// wake-up it saves on a busy machine, and short enough to give a processor back soon.
constexpr uint64_t kBetweenStepsSpinNs = 50000;
constexpr uint64_t kStepEndSpinNs = 200000;

// Spins up to `budget_ns`, then sleeps, while `word` holds `seen`; the value that ended the
// wait.
template <class T>
T wait_while(const std::atomic<T>& word, T seen, uint64_t budget_ns) {
  T now = seen;
  venc_spin_for(budget_ns, [&] { return (now = word.load(std::memory_order_acquire)) != seen; });
  while (now == seen) {
    word.wait(seen, std::memory_order_acquire);
    now = word.load(std::memory_order_acquire);
  }
  return now;
}

constexpr uint64_t kGateClosed = 1u << 31;
constexpr uint64_t kGateInside = kGateClosed - 1;

// Comes in through step `step`'s gate, unless it is closed or another step's.
bool enter(venc_pool* p, uint32_t step) {
  uint64_t g = p->gate.load(std::memory_order_acquire);
  for (;;) {
    if ((g >> 32) != step || (g & kGateClosed)) return false;
    if (p->gate.compare_exchange_weak(g, g + 1, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  }
}

uint32_t pool_main(void* argument) {
  auto* m = static_cast<venc_pool_member*>(argument);
  venc_pool* p = m->pool;
  uint32_t seen = 0;  // steps before the thread's start were not asked of it
  for (;;) {
    seen = wait_while(m->go, seen, kBetweenStepsSpinNs);
    if (p->stop.load(std::memory_order_acquire)) break;
    if (!enter(p, seen)) continue;
    p->job(p->context, m->index);
    const uint64_t left = p->gate.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if ((left & kGateInside) == 0 && (left & kGateClosed)) p->gate.notify_one();
  }
  return 0;
}

}  // namespace

int32_t venc_pool_start(venc_pool* p, int32_t threads) {
  if (threads > VENC_MAX_THREADS) threads = VENC_MAX_THREADS;
  while (p->running < threads) {
    venc_pool_member& m = p->member[p->running];
    m.pool = p;
    m.index = p->running;
    m.go.store(0, std::memory_order_relaxed);  // no step runs while a thread is started
    if (venc_thread_start(&m.thread, pool_main, &m, nullptr) == nullptr) break;
    ++p->running;
  }
  return p->running;
}

int32_t venc_pool_threads(venc_pool* p, venc_step_kind kind, int32_t most) {
  most = std::clamp<int32_t>(std::min(most, p->running), 1, VENC_MAX_THREADS);
  p->timed[kind] = false;
  if (p->fixed_threads > 0) return std::min(p->fixed_threads, most);
  if (most == 1) return 1;
  p->timed[kind] = true;
  return p->governor[kind].choose(most);
}

void venc_pool_run(venc_pool* p, venc_step_kind kind, int32_t picture_type, int32_t threads, venc_pool_job job,
                   void* context) {
  const int32_t t = std::clamp<int32_t>(threads, 1, p->running);
  p->job = job;
  p->context = context;
  if (t > 1) {
    // The step's record is written before its gate opens (release); a thread reads it after
    // coming through the gate (acquire). Threads the step does not use sleep on.
    if (++p->step == 0) ++p->step;  // 0 is a thread's "none yet"
    const uint32_t step = p->step;
    p->gate.store(static_cast<uint64_t>(step) << 32, std::memory_order_release);
    for (int32_t k = 1; k < t; ++k) {
      p->member[k].go.store(step, std::memory_order_release);
      p->member[k].go.notify_one();
    }
  }
  job(context, 0);
  if (t > 1) {
    // Every piece of work is taken: close the gate and wait for those inside.
    uint64_t g = p->gate.fetch_or(kGateClosed, std::memory_order_acq_rel) | kGateClosed;
    while ((g & kGateInside) != 0) g = wait_while(p->gate, g, kStepEndSpinNs);
  }
  if (p->timed[kind]) {
    p->timed[kind] = false;
    p->governor[kind].finish(picture_type & 3);
  }
}

void venc_pool_stop(venc_pool* p) {
  if (p->running <= 1) return;
  p->stop.store(1, std::memory_order_release);
  if (++p->step == 0) ++p->step;
  const uint32_t step = p->step;
  for (int32_t k = 1; k < p->running; ++k) {
    p->member[k].go.store(step, std::memory_order_release);
    p->member[k].go.notify_one();
  }
  for (int32_t k = 1; k < p->running; ++k) {
    venc_wait_thread(&p->member[k].thread, -1);
    venc_close_thread(&p->member[k].thread);
  }
  p->running = 1;
  p->stop.store(0, std::memory_order_relaxed);
}

#include "venc_pool.h"

#include <algorithm>

#include "venc_timeline.h"
#include "win32/system.h"

namespace {

// Pauses a thread spins on a word before it sleeps: a few microseconds, far less than the
// wake-up it saves when the word moves soon, and too little to matter to a processor that
// another thread is waiting for.
constexpr int32_t kSpins = 256;

// Spins briefly, then sleeps, while `word` holds `seen`; the value that ended the wait.
template <class T>
T wait_while(const std::atomic<T>& word, T seen) {
  T now = word.load(std::memory_order_acquire);
  for (int32_t i = 0; now == seen && i < kSpins; ++i) {
    YieldProcessor();
    now = word.load(std::memory_order_acquire);
  }
  while (now == seen) {
    word.wait(seen, std::memory_order_acquire);
    now = word.load(std::memory_order_acquire);
  }
  return now;
}

// Runs a job, adding the processor time it took to the step's.
void timed_job(venc_pool* p, int32_t index) {
  const uint64_t before = platform_thread_cpu_ns();
  p->job(p->context, index);
  p->work_ns.fetch_add(platform_thread_cpu_ns() - before, std::memory_order_relaxed);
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
    seen = wait_while(m->go, seen);
    if (p->stop.load(std::memory_order_acquire)) break;
    if (!enter(p, seen)) continue;
    timed_job(p, m->index);
    const uint64_t left = p->gate.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if ((left & kGateInside) == 0 && (left & kGateClosed)) p->gate.notify_one();
  }
  return 0;
}

}  // namespace

int32_t venc_governor_threads(venc_governor* g, int32_t most) {
  most = std::clamp<int32_t>(most, 1, VENC_MAX_THREADS);
  if (g->fixed > 0) return std::min(g->fixed, most);
  if (most == 1) return 1;
  if (g->most != most) {
    *g = venc_governor{};
    g->most = most;
    for (int32_t t = 1; t < most; t *= 2) g->rung[g->rungs++] = t;
    g->rung[g->rungs++] = most;
    g->home = g->rungs - 1;  // all of them, until fewer prove as fast
  }
  return g->rung[g->trial >= 0 ? g->trial : g->home];
}

void venc_governor_record(venc_governor* g, int32_t, uint64_t work_ns, uint64_t wall_ns) {
  if (g->fixed > 0 || g->rungs < 2) return;
  g->work_ns += work_ns;
  g->wall_ns += wall_ns;
  if (++g->steps < venc_governor::kWindow) return;
  const double score = g->wall_ns > 0 ? static_cast<double>(g->work_ns) / static_cast<double>(g->wall_ns) : 0.0;
  g->steps = 0;
  g->work_ns = g->wall_ns = 0;
  if (g->trial < 0) {
    g->home_score = g->home_windows == 0 ? score : 0.5 * g->home_score + 0.5 * score;
    if (++g->home_windows < g->pause) return;
    int32_t d = g->direction;
    if (g->home + d < 0 || g->home + d >= g->rungs) d = -d;
    g->trial = g->home + d;
    g->direction = -d;
    return;
  }
  // Fewer threads win when they do at least as much; more only when clearly more (each
  // costs a wake-up per step, and on a loaded machine a processor someone else wants).
  const bool fewer = g->trial < g->home;
  const bool wins = fewer ? score >= g->home_score : score > 1.08 * g->home_score;
  if (wins) {
    g->direction = fewer ? -1 : 1;  // on in the same direction
    g->home = g->trial;
    g->home_score = score;
    g->home_windows = 0;
    g->pause = venc_governor::kFirstPause;
  } else {
    g->home_windows = 0;
    g->pause = std::min(2 * g->pause, venc_governor::kLongestPause);
  }
  g->trial = -1;
}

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
  return venc_governor_threads(&p->governor[kind], std::min(most, p->running));
}

void venc_pool_run(venc_pool* p, venc_step_kind kind, int32_t threads, venc_pool_job job, void* context) {
  const int32_t t = std::clamp<int32_t>(threads, 1, p->running);
  const uint64_t started = venc_now_ns();
  p->job = job;
  p->context = context;
  p->work_ns.store(0, std::memory_order_relaxed);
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
  timed_job(p, 0);
  if (t > 1) {
    // Every piece of work is taken: close the gate and wait for those inside.
    uint64_t g = p->gate.fetch_or(kGateClosed, std::memory_order_acq_rel) | kGateClosed;
    while ((g & kGateInside) != 0) g = wait_while(p->gate, g);
  }
  venc_governor_record(&p->governor[kind], t, p->work_ns.load(std::memory_order_relaxed), venc_now_ns() - started);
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

#include "venc_pool.h"

#include <chrono>
#include <thread>

namespace {

// How long a thread waits awake for the next step (and the caller for the step's end) before
// it sleeps: a short spin, then yielding its processor to any other thread that is ready
// (on a loaded machine the spin would take the time of the threads doing the work).
constexpr auto kAwake = std::chrono::microseconds(60);
constexpr int32_t kSpins = 64;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins while `word` holds `seen` until the spin time is over; the value last read.
template <class T>
T spin_while(const std::atomic<T>& word, T seen) {
  T now = word.load(std::memory_order_acquire);
  for (int32_t i = 0; now == seen && i < kSpins; ++i) {
    cpu_relax();
    now = word.load(std::memory_order_acquire);
  }
  if (now != seen) return now;
  const auto until = std::chrono::steady_clock::now() + kAwake;
  while (now == seen && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
    now = word.load(std::memory_order_acquire);
  }
  return now;
}

// Spins, then sleeps, while `word` holds `seen`; the value that ended the wait.
template <class T>
T wait_while(const std::atomic<T>& word, T seen) {
  T now = spin_while(word, seen);
  while (now == seen) {
    word.wait(seen, std::memory_order_acquire);
    now = word.load(std::memory_order_acquire);
  }
  return now;
}

uint32_t pool_main(void* argument) {
  const auto* m = static_cast<const venc_pool_member*>(argument);
  venc_pool* p = m->pool;
  const int32_t index = m->index;
  uint32_t seen = m->start_generation;
  for (;;) {
    seen = wait_while(p->generation, seen);
    if (p->stop.load(std::memory_order_acquire)) break;
    if (index < p->wanted) p->job(p->context, index);
    if (p->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) p->pending.notify_one();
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
    // No step runs while a thread is started; it waits for the next one.
    m.start_generation = p->generation.load(std::memory_order_relaxed);
    if (venc_thread_start(&m.thread, pool_main, &m, nullptr) == nullptr) break;
    ++p->running;
  }
  return p->running;
}

void venc_pool_run(venc_pool* p, int32_t threads, venc_pool_job job, void* context) {
  const int32_t helpers = p->running - 1;
  if (threads <= 1 || helpers == 0) {
    job(context, 0);
    return;
  }
  p->job = job;
  p->context = context;
  p->wanted = threads < p->running ? threads : p->running;
  p->pending.store(helpers, std::memory_order_relaxed);
  // The step's record is written before the generation moves (release); a thread reads it
  // after seeing the new generation (acquire).
  p->generation.fetch_add(1, std::memory_order_acq_rel);
  p->generation.notify_all();
  job(context, 0);
  // Every running thread passes the step (those not wanted at once), so the record is not
  // changed under one that is still reading it.
  int32_t left = p->pending.load(std::memory_order_acquire);
  while (left != 0) left = wait_while(p->pending, left);
}

void venc_pool_stop(venc_pool* p) {
  if (p->running <= 1) return;
  p->stop.store(1, std::memory_order_release);
  p->generation.fetch_add(1, std::memory_order_acq_rel);
  p->generation.notify_all();
  for (int32_t k = 1; k < p->running; ++k) {
    venc_wait_thread(&p->member[k].thread, -1);
    venc_close_thread(&p->member[k].thread);
  }
  p->running = 1;
  p->stop.store(0, std::memory_order_relaxed);
}

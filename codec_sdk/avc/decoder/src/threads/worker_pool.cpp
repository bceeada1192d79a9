#include "worker_pool.h"

#include <alloca.h>

#include <cstring>
#include <new>

namespace zandu::avcdec {

DWORD avcdec_worker_pool::trampoline(void* arg) {
  worker& w = *static_cast<worker*>(arg);
  // Each worker's stack starts at its own offset (4 KB more per index), so workers running
  // the same code do not meet on the same cache sets.
  volatile uint8_t* offset = static_cast<uint8_t*>(alloca(size_t(w.index + 1) * 4096));
  offset[0] = 0;
  loop(w);
  return 0;
}

void avcdec_worker_pool::loop(worker& w) {
  for (;;) {
    // Idle first, then the pool count: a dispatcher that has taken a pool count always finds
    // an idle worker, and never spins for one whose thread waits for a processor between
    // the two.
    ReleaseSemaphore(w.idle, 1, nullptr);
    ReleaseSemaphore(w.pool->pool_sem_, 1, nullptr);
    if (WaitForSingleObject(w.go, INFINITE) != WAIT_OBJECT_0) return;
    if (w.exit) return;
    w.pool->run_(w.pool->owner_, w.job, w.index);
  }
}

bool avcdec_worker_pool::start(int count, job_fn run, void* owner) {
  stop();
  if (count < 1) count = 1;
  run_ = run;
  owner_ = owner;
  pool_sem_ = CreateSemaphore(0, count);
  if (!pool_sem_) return false;
  for (int i = 0; i < count; ++i) {
    auto* w = new (std::nothrow) worker;
    if (!w) break;
    w->pool = this;
    w->index = i;
    w->go = CreateSemaphore(0, 1);
    w->idle = CreateSemaphore(0, 1);
    if (w->go && w->idle) w->thread = CreateThread(trampoline, w, nullptr);
    if (!w->thread) {
      if (w->go) CloseHandle(w->go);
      if (w->idle) CloseHandle(w->idle);
      delete w;
      break;
    }
    workers_.push_back(w);
  }
  if (int(workers_.size()) != count) {
    stop();
    return false;
  }
  return true;
}

void avcdec_worker_pool::stop() {
  // Every worker is told first and waited for after, so that the threads end at once (each
  // end gives its stack back to the system).
  for (worker* w : workers_) {
    WaitForSingleObject(w->idle, INFINITE);
    w->exit = true;
    ReleaseSemaphore(w->go, 1, nullptr);
  }
  for (worker* w : workers_) {
    WaitForSingleObject(w->thread, INFINITE);
    CloseHandle(w->thread);
    CloseHandle(w->go);
    CloseHandle(w->idle);
    delete w;
  }
  workers_.clear();
  if (pool_sem_) CloseHandle(pool_sem_);
  pool_sem_ = nullptr;
  next_ = 0;
}

bool avcdec_worker_pool::hand_over(void* job) {
  if (workers_.empty() || WaitForSingleObject(pool_sem_, INFINITE) != WAIT_OBJECT_0) return false;
  // One worker is idle: find it, starting from the last one chosen, so that a worker that is
  // idle again takes the next job while its caches are warm and the others stay asleep.
  for (;;) {
    for (size_t k = 0; k < workers_.size(); ++k) {
      worker* w = workers_[(next_ + k) % workers_.size()];
      const DWORD r = WaitForSingleObject(w->idle, 0);
      if (r == WAIT_FAILED) return false;
      if (r != WAIT_OBJECT_0) continue;
      next_ = (next_ + k) % workers_.size();
      w->job = job;
      ReleaseSemaphore(w->go, 1, nullptr);
      return true;
    }
    // Not reached: every pool count follows its worker's idle count (a sleep, not a yield,
    // should it ever be).
    Sleep(1);
  }
}

void avcdec_worker_pool::sync() {
  for (worker* w : workers_) {
    if (WaitForSingleObject(w->idle, INFINITE) == WAIT_OBJECT_0) ReleaseSemaphore(w->idle, 1, nullptr);
  }
}

}  // namespace zandu::avcdec

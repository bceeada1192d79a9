// The decoder's worker threads: parked on semaphores, handed one job at a time without
// allocation. A pool semaphore counts idle workers; each worker has a go semaphore that
// carries the work and an idle semaphore that says it finished.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/sync.h"

namespace zandu::avcdec {

class avcdec_worker_pool {
 public:
  // Runs one job on a worker thread (`index` names the worker).
  using job_fn = void (*)(void* owner, void* job, int index);

  avcdec_worker_pool() = default;
  ~avcdec_worker_pool() { stop(); }
  avcdec_worker_pool(const avcdec_worker_pool&) = delete;
  avcdec_worker_pool& operator=(const avcdec_worker_pool&) = delete;

  // Starts `count` (at least 1) workers; false when a thread or semaphore cannot be made (no
  // worker is left running then).
  bool start(int count, job_fn run, void* owner);
  // Lets every worker finish its job, ends the threads and closes the handles.
  void stop();
  bool running() const { return !workers_.empty(); }
  int count() const { return int(workers_.size()); }
  // Waits for an idle worker and gives it the job; false when the waits failed (the caller
  // then runs the job itself).
  bool hand_over(void* job);
  // Waits until every worker is idle.
  void sync();

 private:
  struct worker {
    avcdec_worker_pool* pool = nullptr;
    HANDLE go = nullptr;
    HANDLE idle = nullptr;
    HANDLE thread = nullptr;
    int index = 0;
    bool exit = false;
    void* job = nullptr;
  };
  static DWORD trampoline(void* arg);
  static void loop(worker& w);

  std::vector<worker*> workers_;
  HANDLE pool_sem_ = nullptr;
  job_fn run_ = nullptr;
  void* owner_ = nullptr;
  size_t next_ = 0;  // where the poll for an idle worker starts (the last one chosen)
};

}  // namespace zandu::avcdec

// Worker pool over the platform's threads, semaphore and critical section.
#include "picture/pool.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

#include "win32/sync.h"

namespace avcenc {

struct avcenc_pool {
  CRITICAL_SECTION lock;
  HANDLE wake = nullptr;      // one release per worker per job
  HANDLE finished = nullptr;  // auto reset: set once per job, by whoever ends its last item
  std::vector<HANDLE> threads;
  // Under `lock`:
  avcenc_pool_job job = nullptr;
  void* arg = nullptr;
  int32_t next = 0, count = 0, done = 0;
  bool quit = false;
};

namespace {

// Takes and runs items of the current job until none are left. Answers with the lock free.
void work(avcenc_pool* p) {
  for (;;) {
    EnterCriticalSection(&p->lock);
    if (p->next >= p->count) {
      LeaveCriticalSection(&p->lock);
      return;
    }
    const int32_t item = p->next++;
    const avcenc_pool_job job = p->job;
    void* arg = p->arg;
    LeaveCriticalSection(&p->lock);
    job(arg, item);
    EnterCriticalSection(&p->lock);
    const bool last = ++p->done == p->count;
    LeaveCriticalSection(&p->lock);
    if (last) SetEvent(p->finished);
  }
}

DWORD worker(void* arg) {
  auto* p = static_cast<avcenc_pool*>(arg);
  for (;;) {
    WaitForSingleObject(p->wake, INFINITE);
    EnterCriticalSection(&p->lock);
    const bool quit = p->quit;
    LeaveCriticalSection(&p->lock);
    if (quit) return 0;
    work(p);
  }
}

}  // namespace

avcenc_pool* avcenc_pool_create(int32_t threads) {
  if (threads < 0 || threads > 64) return nullptr;
  auto* p = new (std::nothrow) avcenc_pool;
  if (!p) return nullptr;
  InitializeCriticalSection(&p->lock);
  p->wake = CreateSemaphore(0, 64 * 1024);
  p->finished = CreateEvent(FALSE, FALSE);
  if (!p->wake || !p->finished) {
    avcenc_pool_destroy(p);
    return nullptr;
  }
  for (int32_t i = 0; i < threads; ++i) {
    HANDLE t = CreateThread(worker, p, nullptr);
    if (!t) {
      avcenc_pool_destroy(p);
      return nullptr;
    }
    p->threads.push_back(t);
  }
  return p;
}

void avcenc_pool_destroy(avcenc_pool* p) {
  if (!p) return;
  EnterCriticalSection(&p->lock);
  p->quit = true;
  LeaveCriticalSection(&p->lock);
  if (!p->threads.empty()) ReleaseSemaphore(p->wake, static_cast<LONG>(p->threads.size()), nullptr);
  for (HANDLE t : p->threads) {
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  if (p->wake) CloseHandle(p->wake);
  if (p->finished) CloseHandle(p->finished);
  DeleteCriticalSection(&p->lock);
  delete p;
}

int32_t avcenc_pool_threads(const avcenc_pool* p) { return p ? static_cast<int32_t>(p->threads.size()) : 0; }

void avcenc_pool_run(avcenc_pool* p, int32_t count, avcenc_pool_job job, void* arg) {
  if (count <= 0) return;
  if (!p || p->threads.empty()) {
    for (int32_t i = 0; i < count; ++i) job(arg, i);
    return;
  }
  EnterCriticalSection(&p->lock);
  p->job = job;
  p->arg = arg;
  p->next = 0;
  p->done = 0;
  p->count = count;
  LeaveCriticalSection(&p->lock);
  ReleaseSemaphore(p->wake, static_cast<LONG>(std::min<size_t>(p->threads.size(), static_cast<size_t>(count))), nullptr);
  work(p);  // the caller helps
  WaitForSingleObject(p->finished, INFINITE);
  EnterCriticalSection(&p->lock);
  p->count = 0;  // late wakers find nothing
  p->next = 0;
  LeaveCriticalSection(&p->lock);
}

namespace {

struct wavefront_job {
  int32_t width = 0;
  avcenc_pool_job mb = nullptr;
  void* arg = nullptr;
  std::vector<LONG> progress;  // macroblocks finished in each row
  // A row waiting long for the one above sleeps on that row's auto-reset event instead of
  // spinning, so more workers than the wavefront can use cost no processor time; `sleeping`
  // tells the row above to set it.
  std::vector<HANDLE> advanced;
  std::vector<LONG> sleeping;
};

// How long a wavefront row spins on the row above before it sleeps.
constexpr auto kRowSpin = std::chrono::microseconds(100);

void wavefront_row(void* arg, int32_t row) {
  auto* w = static_cast<wavefront_job*>(arg);
  for (int32_t x = 0; x < w->width; ++x) {
    if (row > 0) {
      const LONG need = std::min(x + 2, w->width);
      LONG* above = &w->progress[row - 1];
      // The row above is taken before this one and is being coded, so this wait ends: a spin
      // of about two macroblocks' time (a shorter one slept and was woken for nearly every
      // macroblock), then asleep. Never yielding: on a loaded machine Sleep(0) hands the
      // processor to another program for a scheduler slice, for every macroblock waited on.
      // Flag and progress are both read and written in full order, so either the sleeper sees
      // the progress or the row above sees the flag.
      if (ReadAcquire(above) < need) {
        const auto until = std::chrono::steady_clock::now() + kRowSpin;
        do {
          for (int k = 0; k < 16; ++k) YieldProcessor();
        } while (ReadAcquire(above) < need && std::chrono::steady_clock::now() < until);
      }
      while (InterlockedExchangeAdd(above, 0) < need) {
        InterlockedExchange(&w->sleeping[row - 1], 1);
        if (InterlockedExchangeAdd(above, 0) >= need) break;
        WaitForSingleObject(w->advanced[row - 1], INFINITE);
      }
    }
    w->mb(w->arg, row * w->width + x);
    InterlockedExchange(&w->progress[row], x + 1);
    if (!w->sleeping.empty() && InterlockedCompareExchange(&w->sleeping[row], 0, 1) == 1) SetEvent(w->advanced[row]);
  }
}

}  // namespace

void avcenc_wavefront(avcenc_pool* pool, int32_t width, int32_t height, avcenc_pool_job mb, void* arg) {
  if (width <= 0 || height <= 0) return;
  wavefront_job w;
  w.width = width;
  w.mb = mb;
  w.arg = arg;
  w.progress.assign(static_cast<size_t>(height), 0);
  if (avcenc_pool_threads(pool) > 0) {
    w.sleeping.assign(static_cast<size_t>(height), 0);
    w.advanced.assign(static_cast<size_t>(height), nullptr);
    for (HANDLE& e : w.advanced) {
      e = CreateEvent(FALSE, FALSE);
      if (!e) {
        // Without events the rows run one after another on the caller's thread.
        for (HANDLE h : w.advanced)
          if (h) CloseHandle(h);
        w.advanced.clear();
        w.sleeping.clear();
        for (int32_t row = 0; row < height; ++row) wavefront_row(&w, row);
        return;
      }
    }
  }
  avcenc_pool_run(pool, height, wavefront_row, &w);
  for (HANDLE e : w.advanced) CloseHandle(e);
}

}  // namespace avcenc

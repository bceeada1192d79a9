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
  HANDLE wake = nullptr;      // one release per worker a job needs
  HANDLE finished = nullptr;  // auto reset: set once per job, by whoever ends its last item
  std::vector<HANDLE> threads;
  // Auto reset, one per thread of a wavefront (the workers and the caller), made with the pool
  // so that a wavefront makes and closes none. Each set is taken by the one wait it answers,
  // so every event is clear between wavefronts.
  std::vector<HANDLE> slots;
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
  for (int32_t i = 0; i <= threads && threads > 0; ++i) {
    HANDLE e = CreateEvent(FALSE, FALSE);
    if (!e) {
      avcenc_pool_destroy(p);
      return nullptr;
    }
    p->slots.push_back(e);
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
  for (HANDLE e : p->slots) CloseHandle(e);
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
  // The caller takes items too: one worker fewer than items is enough.
  const size_t helpers = std::min<size_t>(p->threads.size(), static_cast<size_t>(count) - 1);
  if (helpers > 0) ReleaseSemaphore(p->wake, static_cast<LONG>(helpers), nullptr);
  work(p);  // the caller helps
  WaitForSingleObject(p->finished, INFINITE);
  EnterCriticalSection(&p->lock);
  p->count = 0;  // late wakers find nothing
  p->next = 0;
  LeaveCriticalSection(&p->lock);
}

namespace {

// The wavefront's rows are not bound to threads. A thread codes a row until the row above is
// not far enough ahead; it then parks the row and takes any other row that is ready, so no
// thread sits on a blocked row while work is waiting. The thread whose progress unblocks a
// parked row queues it. Threads without work spin on the queue (one at a time) for a few
// macroblocks' time, then sleep on their own event; a queued row wakes a sleeper only when
// nobody spins, and a taker that leaves more rows queued wakes one more. A sleeping thread
// thus never holds up a row whose macroblocks could be coded: a wake-up's latency (about a
// macroblock's coding time) is paid only for a row no running thread is free to take.
//
// A row's progress, its parked flag and its finished mark each have a cache line of their
// own: the progress is written after every macroblock and read by the row below, the flag is
// tested by the row above after every macroblock and written only when the row parks. Packed
// together, the counters of all rows shared a line or two that every thread wrote to.
struct alignas(64) wavefront_flag {
  LONG value = 0;
};
struct wavefront_row {
  wavefront_flag progress;  // macroblocks finished
  wavefront_flag parked;    // 1: the row waits for the row above and nobody codes it
  wavefront_flag finished;  // every macroblock of the row has finished (rows handed on only)
};

struct wavefront_job {
  int32_t width = 0, height = 0;
  avcenc_pool_job mb = nullptr;
  void* arg = nullptr;
  std::vector<wavefront_row> row;
  bool threaded = false;
  alignas(64) LONG rows_left = 0;  // rows not finished
  LONG spinners = 0;               // threads spinning on the queue
  LONG queued = 0;                 // rows in the queue (read without the lock by spinners)
  // Under `lock`: rows ready to be coded, and the threads asleep (their slots in `events`).
  alignas(64) CRITICAL_SECTION lock;
  std::vector<int32_t> queue;
  size_t queue_head = 0;
  std::vector<int32_t> sleepers;
  const HANDLE* events = nullptr;  // one per thread of the job (the pool's)
  int32_t slots = 0;
  LONG next_slot = 0;
  // Finished rows handed on in order: `handing` is held by the one thread handing rows on,
  // `handed` (under `handing`) the first row not yet handed on.
  avcenc_rows_job rows = nullptr;
  void* rows_arg = nullptr;
  alignas(64) LONG handing = 0;
  int32_t handed = 0;
  LONG handed_out = 0;  // rows the first stage has handed on (its calls returned)
  // The second stage over them: `after_handing` held by the one thread in it, `after_handed`
  // (under it) the first row it has not taken.
  avcenc_rows_job after = nullptr;
  alignas(64) LONG after_handing = 0;
  int32_t after_handed = 0;
};

// How long a thread without work spins on the queue before it sleeps: a few macroblocks.
constexpr auto kIdleSpin = std::chrono::microseconds(200);

LONG* progress_of(wavefront_job* w, int32_t row) { return &w->row[static_cast<size_t>(row)].progress.value; }
LONG* parked_of(wavefront_job* w, int32_t row) { return &w->row[static_cast<size_t>(row)].parked.value; }
LONG* finished_of(wavefront_job* w, int32_t row) { return &w->row[static_cast<size_t>(row)].finished.value; }

// Hands on every finished row that follows the last one handed on. Whoever finds another
// thread handing leaves its row to it: that thread looks again once it lets go, and the mark
// came before this thread's look at `handing`, so the row is not missed.
void hand_on_rows(wavefront_job* w) {
  for (;;) {
    if (InterlockedCompareExchange(&w->handing, 1, 0) != 0) return;
    const int32_t first = w->handed;
    int32_t end = first;
    while (end < w->height && InterlockedExchangeAdd(finished_of(w, end), 0) != 0) ++end;
    if (end > first) w->rows(w->rows_arg, first, end);
    w->handed = end;
    InterlockedExchange(&w->handed_out, end);
    InterlockedExchange(&w->handing, 0);
    if (end >= w->height || InterlockedExchangeAdd(finished_of(w, end), 0) == 0) return;
  }
}

// The second stage over the rows the first has handed on, as `hand_on_rows`: a thread that
// finds it busy leaves the rows to the one in it, which looks again once it lets go.
void hand_on_after(wavefront_job* w) {
  for (;;) {
    if (InterlockedCompareExchange(&w->after_handing, 1, 0) != 0) return;
    const int32_t first = w->after_handed, end = InterlockedExchangeAdd(&w->handed_out, 0);
    if (end > first) w->after(w->rows_arg, first, end);
    w->after_handed = end;
    InterlockedExchange(&w->after_handing, 0);
    if (InterlockedExchangeAdd(&w->handed_out, 0) == end) return;
  }
}

// Takes one sleeping thread off the list (its event, or null when none sleeps); the caller
// sets the event once it has let go of the lock. Called with the lock held.
HANDLE pick_sleeper(wavefront_job* w) {
  if (w->sleepers.empty()) return nullptr;
  const int32_t slot = w->sleepers.back();
  w->sleepers.pop_back();
  return w->events[slot];
}

void wake(HANDLE event) {
  if (event) SetEvent(event);
}

void push_row(wavefront_job* w, int32_t row) {
  EnterCriticalSection(&w->lock);
  w->queue.push_back(row);
  InterlockedIncrement(&w->queued);
  HANDLE sleeper = InterlockedExchangeAdd(&w->spinners, 0) == 0 ? pick_sleeper(w) : nullptr;
  LeaveCriticalSection(&w->lock);
  wake(sleeper);
}

// A row to code (-1: every row has finished). `slot` is the calling thread's event.
int32_t take_row(wavefront_job* w, int32_t slot) {
  for (;;) {
    if (InterlockedExchangeAdd(&w->queued, 0) == 0 && InterlockedExchangeAdd(&w->rows_left, 0) > 0) {
      if (InterlockedIncrement(&w->spinners) == 1) {
        // The one spinner: the queue is watched without the lock for a while.
        const auto until = std::chrono::steady_clock::now() + kIdleSpin;
        for (;;) {
          for (int k = 0; k < 16; ++k) YieldProcessor();
          if (ReadAcquire(&w->queued) != 0 || ReadAcquire(&w->rows_left) == 0) break;
          if (std::chrono::steady_clock::now() >= until) break;
        }
      }
      // The count goes back before the queue is looked at under the lock, so a row queued
      // after that look finds no spinner and wakes this thread.
      InterlockedDecrement(&w->spinners);
    }
    EnterCriticalSection(&w->lock);
    if (w->queue_head < w->queue.size()) {
      const int32_t row = w->queue[w->queue_head++];
      InterlockedDecrement(&w->queued);
      // More rows than takers: another thread comes.
      HANDLE sleeper = w->queue_head < w->queue.size() ? pick_sleeper(w) : nullptr;
      LeaveCriticalSection(&w->lock);
      wake(sleeper);
      return row;
    }
    if (InterlockedExchangeAdd(&w->rows_left, 0) == 0) {
      LeaveCriticalSection(&w->lock);
      return -1;
    }
    w->sleepers.push_back(slot);
    LeaveCriticalSection(&w->lock);
    WaitForSingleObject(w->events[slot], INFINITE);
  }
}

// The macroblocks the row needs finished in the row above before macroblock x.
LONG need_above(const wavefront_job* w, LONG x) { return std::min<LONG>(x + 2, w->width); }

// Codes row `row` from its progress on until it ends or must wait (parked); either way the
// thread is free when this returns.
void code_row(wavefront_job* w, int32_t row) {
  LONG* const progress = progress_of(w, row);
  LONG* const above = row > 0 ? progress_of(w, row - 1) : nullptr;
  // The row above's progress as last read: it only grows, so while it covers the macroblock
  // it need not be read again.
  LONG above_seen = 0;
  for (LONG x = ReadAcquire(progress); x < w->width; ++x) {
    if (above) {
      const LONG need = need_above(w, x);
      if (above_seen < need && (above_seen = InterlockedExchangeAdd(above, 0)) < need) {
        // Parked: the row above queues it once it is far enough ahead. Flag and progress are
        // both written and read in full order, so either this thread sees the progress and
        // takes the row back, or the row above sees the flag.
        LONG* parked = parked_of(w, row);
        InterlockedExchange(parked, 1);
        if ((above_seen = InterlockedExchangeAdd(above, 0)) < need) return;
        if (InterlockedCompareExchange(parked, 0, 1) != 1) return;  // queued already
      }
    }
    w->mb(w->arg, row * w->width + x);
    InterlockedExchange(progress, x + 1);
    // The row below, when it is parked waiting for this progress. Its progress cannot move
    // while it is parked; a row queued too early parks again when it is taken.
    if (w->threaded && row + 1 < w->height) {
      LONG* below = parked_of(w, row + 1);
      if (InterlockedExchangeAdd(below, 0) == 1 && x + 1 >= need_above(w, InterlockedExchangeAdd(progress_of(w, row + 1), 0)) &&
          InterlockedCompareExchange(below, 0, 1) == 1)
        push_row(w, row + 1);
    }
  }
  if (w->rows) {
    InterlockedExchange(finished_of(w, row), 1);
    hand_on_rows(w);
    if (w->after) hand_on_after(w);
  }
  if (InterlockedDecrement(&w->rows_left) == 0 && w->threaded) {
    // The last row: every sleeper goes.
    EnterCriticalSection(&w->lock);
    const std::vector<int32_t> all = std::move(w->sleepers);
    w->sleepers.clear();
    LeaveCriticalSection(&w->lock);
    for (const int32_t slot : all) SetEvent(w->events[slot]);
  }
}

void wavefront_worker(void* arg, int32_t) {
  auto* w = static_cast<wavefront_job*>(arg);
  const int32_t slot = InterlockedIncrement(&w->next_slot) - 1;
  if (slot >= w->slots) return;
  for (int32_t row; (row = take_row(w, slot)) >= 0;) code_row(w, row);
}

}  // namespace

int32_t avcenc_wavefront_threads(const avcenc_pool* pool, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 1;
  // More threads than rows that can run side by side (one every two macroblocks) only wait.
  return 1 + std::max(0, std::min(avcenc_pool_threads(pool), std::min(height, (width + 1) / 2) - 1));
}

void avcenc_wavefront(avcenc_pool* pool, int32_t width, int32_t height, avcenc_pool_job mb, void* arg, avcenc_rows_job rows,
                      void* rows_arg, int32_t threads, avcenc_rows_job after) {
  if (width <= 0 || height <= 0) return;
  const int32_t most = avcenc_wavefront_threads(pool, width, height);
  const int32_t used = threads > 0 ? std::min(threads, most) : most;
  wavefront_job w;
  w.width = width;
  w.height = height;
  w.mb = mb;
  w.arg = arg;
  w.row.resize(static_cast<size_t>(height));
  w.rows = rows;
  w.rows_arg = rows_arg;
  w.after = rows ? after : nullptr;
  w.rows_left = height;
  if (used <= 1) {
    // One thread: the rows one after another on the caller's thread.
    for (int32_t row = 0; row < height; ++row) code_row(&w, row);
    return;
  }
  w.threaded = true;
  w.events = pool->slots.data();
  w.slots = used;
  InitializeCriticalSection(&w.lock);
  w.queue.reserve(static_cast<size_t>(height) * 2);
  for (int32_t row = 1; row < height; ++row) *parked_of(&w, row) = 1;  // every row but the first waits for the one above
  w.queue.push_back(0);
  w.queued = 1;
  avcenc_pool_run(pool, used, wavefront_worker, &w);
  DeleteCriticalSection(&w.lock);
}

}  // namespace avcenc

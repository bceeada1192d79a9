// Threads, waitable objects, critical sections and sleep.
//
// Design
// - A handle is the address of a slot: a small block of memory that is never freed and that
//   points to the object (or to nothing once the handle is closed). Because slots live for
//   the whole process, a closed handle is recognised (the slot is empty) instead of touching
//   freed memory, and a handle created by one deliverable works in every other one (each
//   deliverable carries its own copy of this static library; the objects are plain data and
//   every copy of the code treats them alike, and the queue of free slots is process-wide,
//   shared_state.h). A freed slot is reused only after many others,
//   so a stale handle rarely meets a new object (as stale handles may on the original system).
// - Objects are reference-counted: the handle holds one reference, a running thread one, and
//   every wait one per object for its duration. A thread can finish after its handle was
//   closed, and a handle can be waited on after its thread finished.
// - Each object has a mutex that guards its state and the list of threads waiting on it.
//   A wait locks every object it waits for (in address order, so waits never deadlock),
//   checks and takes them, and otherwise registers a per-wait waiter on each object and
//   sleeps on the waiter's own condition variable. Every state change wakes the registered
//   waiters, which check again under the objects' locks. Wait-all takes every object at once
//   or none, since it holds all their locks while it checks and takes.
// - Threads are joinable POSIX threads. The thread is joined by the CloseHandle that follows
//   its end, so once a finished thread's handle is closed the thread has fully left the
//   deliverable's code (the caller may then unload it). A thread whose handle is closed while
//   it still runs detaches itself when it ends.
#include "win32/sync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>
#include <thread>
#include <vector>

#include "shared_state.h"

namespace zandu_platform {

enum class Kind : uint32_t { semaphore = 1, event = 2, thread = 3 };

// One per wait in progress; registered on every object the wait is for.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;  // guarded by mutex
  bool single = false; // waits for one object only; set before it is registered
};

struct Object {
  explicit Object(Kind k, long initial_refs) : refs(initial_refs), kind(k) {}

  std::atomic<long> refs;
  const Kind kind;
  std::mutex mutex;              // guards every field below
  std::vector<Waiter*> waiters;  // waits in progress on this object

  // Semaphore.
  LONG count = 0;
  LONG maximum = 0;
  // Event.
  bool manual_reset = false;
  bool signalled = false;
  // Thread.
  THREAD_START_ROUTINE routine = nullptr;
  void* argument = nullptr;
  pthread_t pthread{};
  std::condition_variable started_cv;
  bool started = false;
  DWORD thread_id = 0;
  bool finished = false;       // the routine has returned; the handle is signalled
  DWORD exit_code = STILL_ACTIVE;
  bool handle_closed = false;  // CloseHandle has run
  bool join_pending = false;   // finished with the handle open: the closer joins
};

constexpr uint64_t kSlotMagic = 0x5A414E4455484E44ull;  // "ZANDUHND"

// What a handle points to; never freed (see the top of this file).
struct alignas(64) Slot {
  uint64_t magic = kSlotMagic;
  std::mutex mutex;  // guards obj
  Object* obj = nullptr;
};

}  // namespace zandu_platform

namespace {

using namespace zandu_platform;

void add_ref(Object* o) { o->refs.fetch_add(1, std::memory_order_relaxed); }
void release(Object* o) {
  if (o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete o;
}

// Wakes the waits registered on `o`; called with o->mutex held after a state change.
void notify_waiters(Object* o) {
  for (Waiter* w : o->waiters) {
    {
      std::lock_guard<std::mutex> g(w->mutex);
      w->woken = true;
    }
    w->cv.notify_one();
  }
}

// Wakes the waits a semaphore release can satisfy; called with o->mutex held after its count
// grew. A wait for several objects may take another one instead, so every such wait is woken.
// A wait for this semaphore alone takes a count when it runs, so single waits are woken only
// until as many are awake as there are counts. A single wait resets its flag only under
// o->mutex, so the flags read here are those of waits still to run.
void notify_semaphore_waiters(Object* o) {
  LONG awake = 0;
  for (Waiter* w : o->waiters) {
    if (!w->single) continue;
    std::lock_guard<std::mutex> g(w->mutex);
    if (w->woken) ++awake;
  }
  for (Waiter* w : o->waiters) {
    if (w->single) {
      if (awake >= o->count) continue;
      std::lock_guard<std::mutex> g(w->mutex);
      if (w->woken) continue;
      w->woken = true;
      ++awake;
    } else {
      std::lock_guard<std::mutex> g(w->mutex);
      w->woken = true;
    }
    w->cv.notify_one();
  }
}

// --- Handle slots ----------------------------------------------------------------------
// Freed slots wait in a queue; a slot is reused only when this many others wait behind it.
constexpr size_t kSlotReuseDelay = 4096;

Slot* new_slot(Object* o) {
  Slot* s = nullptr;
  {
    SharedState& state = shared_state();
    std::lock_guard<std::mutex> g(state.slot_mutex);
    if (state.free_slots.size() > kSlotReuseDelay) {
      s = state.free_slots.front();
      state.free_slots.pop_front();
    }
  }
  if (!s) s = new (std::nothrow) Slot;  // never freed
  if (!s) return nullptr;
  std::lock_guard<std::mutex> g(s->mutex);
  s->obj = o;
  return s;
}

void free_slot(Slot* s) {
  SharedState& state = shared_state();
  std::lock_guard<std::mutex> g(state.slot_mutex);
  state.free_slots.push_back(s);
}

}  // namespace

void platform_prime_handle_slots() {
  SharedState& state = shared_state();
  std::lock_guard<std::mutex> g(state.slot_mutex);
  while (state.free_slots.size() <= kSlotReuseDelay) {
    Slot* s = new (std::nothrow) Slot;  // never freed
    if (!s) return;
    state.free_slots.push_back(s);
  }
}

namespace {

Slot* slot_of(HANDLE h) {
  auto v = reinterpret_cast<uintptr_t>(h);
  // Null, the pseudo handles (-1, -2, ...) and small numbers are never slots.
  if (v < 0x10000 || v > UINTPTR_MAX - 0x10000 || v % alignof(Slot) != 0) return nullptr;
  Slot* s = static_cast<Slot*>(h);
  return s->magic == kSlotMagic ? s : nullptr;
}

HANDLE make_handle(Object* o) {
  Slot* s = new_slot(o);
  if (!s) {
    release(o);
    return nullptr;
  }
  return s;
}

// The object behind a handle with one more reference (release it), or null.
Object* lookup(HANDLE h) {
  Slot* s = slot_of(h);
  if (!s) return nullptr;
  std::lock_guard<std::mutex> g(s->mutex);
  if (s->obj) add_ref(s->obj);
  return s->obj;
}

Object* lookup(HANDLE h, Kind kind) {
  Object* o = lookup(h);
  if (o && o->kind != kind) {
    release(o);
    return nullptr;
  }
  return o;
}

// Holds a reference for the scope.
struct Ref {
  Object* o;
  explicit Ref(Object* obj) : o(obj) {}
  ~Ref() {
    if (o) release(o);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Object* operator->() const { return o; }
  explicit operator bool() const { return o != nullptr; }
};

// --- Waiting -------------------------------------------------------------------------------
bool is_signalled(const Object* o) {
  switch (o->kind) {
    case Kind::semaphore: return o->count > 0;
    case Kind::event: return o->signalled;
    case Kind::thread: return o->finished;
  }
  return false;
}

// Takes a signalled object: a semaphore loses a count, an auto-reset event is reset.
void take(Object* o) {
  switch (o->kind) {
    case Kind::semaphore: --o->count; break;
    case Kind::event:
      if (!o->manual_reset) o->signalled = false;
      break;
    case Kind::thread: break;
  }
}

// `objs` holds `n` referenced objects in the caller's order.
DWORD wait_objects(Object* const* objs, DWORD n, bool wait_all, DWORD milliseconds) {
  // Lock order: distinct objects by address.
  Object* order[MAXIMUM_WAIT_OBJECTS];
  std::copy(objs, objs + n, order);
  std::sort(order, order + n);
  Object** order_end = std::unique(order, order + n);
  const size_t distinct = static_cast<size_t>(order_end - order);
  if (wait_all && distinct != n) return WAIT_FAILED;  // one object twice in a wait-all

  const bool unlimited = milliseconds == INFINITE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(unlimited ? 0 : milliseconds);

  auto lock_all = [&] {
    for (size_t i = 0; i < distinct; ++i) order[i]->mutex.lock();
  };
  auto unlock_all = [&] {
    for (size_t i = distinct; i-- > 0;) order[i]->mutex.unlock();
  };

  Waiter waiter;
  waiter.single = distinct == 1;
  bool registered = false;
  auto unregister = [&] {
    if (!registered) return;
    for (size_t i = 0; i < distinct; ++i) {
      auto& ws = order[i]->waiters;
      ws.erase(std::find(ws.begin(), ws.end(), &waiter));
    }
  };

  lock_all();
  for (;;) {
    // No state change can slip between this reset and the check: both run under the locks.
    {
      std::lock_guard<std::mutex> g(waiter.mutex);
      waiter.woken = false;
    }
    DWORD result = WAIT_TIMEOUT;
    if (wait_all) {
      bool all = true;
      for (DWORD i = 0; i < n && all; ++i) all = is_signalled(objs[i]);
      if (all) {
        for (DWORD i = 0; i < n; ++i) take(objs[i]);
        result = WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < n; ++i) {
        if (is_signalled(objs[i])) {
          take(objs[i]);
          result = WAIT_OBJECT_0 + i;
          break;
        }
      }
    }
    if (result != WAIT_TIMEOUT || milliseconds == 0 || (!unlimited && std::chrono::steady_clock::now() >= deadline)) {
      unregister();
      unlock_all();
      return result;
    }
    if (!registered) {
      for (size_t i = 0; i < distinct; ++i) order[i]->waiters.push_back(&waiter);
      registered = true;
    }
    unlock_all();
    {
      std::unique_lock<std::mutex> g(waiter.mutex);
      if (unlimited) {
        waiter.cv.wait(g, [&] { return waiter.woken; });
      } else {
        waiter.cv.wait_until(g, deadline, [&] { return waiter.woken; });
      }
    }
    lock_all();
  }
}

// --- Threads ---------------------------------------------------------------------------------
DWORD current_thread_id() {
  thread_local DWORD id = static_cast<DWORD>(gettid());
  return id;
}

void* thread_main(void* p) {
  Object* o = static_cast<Object*>(p);  // holds the thread's reference
  {
    std::lock_guard<std::mutex> g(o->mutex);
    o->thread_id = current_thread_id();
    o->started = true;
  }
  o->started_cv.notify_all();

  const DWORD code = o->routine(o->argument);

  bool detach_self;
  {
    std::lock_guard<std::mutex> g(o->mutex);
    o->exit_code = code;
    o->finished = true;
    detach_self = o->handle_closed;
    o->join_pending = !detach_self;
    notify_waiters(o);
  }
  if (detach_self) pthread_detach(pthread_self());
  release(o);
  return nullptr;
}

}  // namespace

// --- Semaphores ------------------------------------------------------------------------------
HANDLE CreateSemaphore(LONG initial_count, LONG maximum_count) {
  if (maximum_count < 1 || initial_count < 0 || initial_count > maximum_count) return nullptr;
  Object* o = new (std::nothrow) Object(Kind::semaphore, 1);
  if (!o) return nullptr;
  o->count = initial_count;
  o->maximum = maximum_count;
  return make_handle(o);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count) {
  Ref o(lookup(semaphore, Kind::semaphore));
  if (!o || release_count <= 0) return FALSE;
  std::lock_guard<std::mutex> g(o->mutex);
  if (static_cast<int64_t>(o->count) + release_count > o->maximum) return FALSE;
  if (previous_count) *previous_count = o->count;
  o->count += release_count;
  notify_semaphore_waiters(o.o);
  return TRUE;
}

// --- Events ----------------------------------------------------------------------------------
HANDLE CreateEvent(BOOL manual_reset, BOOL initial_state) {
  Object* o = new (std::nothrow) Object(Kind::event, 1);
  if (!o) return nullptr;
  o->manual_reset = manual_reset != FALSE;
  o->signalled = initial_state != FALSE;
  return make_handle(o);
}

BOOL SetEvent(HANDLE event) {
  Ref o(lookup(event, Kind::event));
  if (!o) return FALSE;
  std::lock_guard<std::mutex> g(o->mutex);
  if (!o->signalled) {
    o->signalled = true;
    notify_waiters(o.o);
  }
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  Ref o(lookup(event, Kind::event));
  if (!o) return FALSE;
  std::lock_guard<std::mutex> g(o->mutex);
  o->signalled = false;
  return TRUE;
}

HANDLE CreateSemaphoreA(void* security_attributes, LONG initial_count, LONG maximum_count, const char* name) {
  return name ? nullptr : CreateSemaphore(initial_count, maximum_count);
}

HANDLE CreateEventA(void* security_attributes, BOOL manual_reset, BOOL initial_state, const char* name) {
  return name ? nullptr : CreateEvent(manual_reset, initial_state);
}

// --- Threads ---------------------------------------------------------------------------------
HANDLE CreateThread(THREAD_START_ROUTINE routine, void* argument, DWORD* thread_id) {
  if (!routine) return nullptr;
  Object* o = new (std::nothrow) Object(Kind::thread, 2);  // the handle's and the thread's
  if (!o) return nullptr;
  o->routine = routine;
  o->argument = argument;
  Slot* slot = new_slot(o);
  if (!slot) {
    delete o;
    return nullptr;
  }
  if (pthread_create(&o->pthread, nullptr, thread_main, o) != 0) {
    {
      std::lock_guard<std::mutex> g(slot->mutex);
      slot->obj = nullptr;
    }
    free_slot(slot);
    delete o;
    return nullptr;
  }
  if (thread_id) {
    std::unique_lock<std::mutex> g(o->mutex);
    o->started_cv.wait(g, [&] { return o->started; });
    *thread_id = o->thread_id;
  }
  return slot;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code) {
  Ref o(lookup(thread, Kind::thread));
  if (!o || !exit_code) return FALSE;
  std::lock_guard<std::mutex> g(o->mutex);
  *exit_code = o->finished ? o->exit_code : STILL_ACTIVE;
  return TRUE;
}

DWORD GetCurrentThreadId() { return current_thread_id(); }

BOOL SetThreadPriority(HANDLE thread, int priority) {
  int nice_value;
  switch (priority) {
    case THREAD_PRIORITY_IDLE: nice_value = 19; break;
    case THREAD_PRIORITY_LOWEST: nice_value = 10; break;
    case THREAD_PRIORITY_BELOW_NORMAL: nice_value = 5; break;
    case THREAD_PRIORITY_NORMAL: nice_value = 0; break;
    case THREAD_PRIORITY_ABOVE_NORMAL: nice_value = -5; break;
    case THREAD_PRIORITY_HIGHEST: nice_value = -10; break;
    case THREAD_PRIORITY_TIME_CRITICAL: nice_value = -20; break;
    default: return FALSE;
  }
  Ref o(lookup(thread, Kind::thread));
  if (!o) return FALSE;
  // The thread's own id is known once it runs; a thread that has ended has nothing to set.
  // The object's lock is held across the call, so the id cannot belong to another thread yet.
  std::unique_lock<std::mutex> g(o->mutex);
  o->started_cv.wait(g, [&] { return o->started; });
  if (o->finished) return TRUE;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(o->thread_id), nice_value) == 0 ? TRUE : FALSE;
}

// --- Handles and waits -------------------------------------------------------------------------
BOOL CloseHandle(HANDLE handle) {
  Slot* s = slot_of(handle);
  if (!s) return FALSE;
  Object* o;
  {
    std::lock_guard<std::mutex> g(s->mutex);
    o = s->obj;
    s->obj = nullptr;
  }
  if (!o) return FALSE;
  free_slot(s);
  if (o->kind == Kind::thread) {
    bool join;
    {
      std::lock_guard<std::mutex> g(o->mutex);
      o->handle_closed = true;
      join = o->join_pending;
    }
    if (join) pthread_join(o->pthread, nullptr);
  }
  release(o);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Ref o(lookup(handle));
  if (!o) return WAIT_FAILED;
  Object* objs[1] = {o.o};
  return wait_objects(objs, 1, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return WAIT_FAILED;
  Object* objs[MAXIMUM_WAIT_OBJECTS];
  DWORD got = 0;
  for (; got < count; ++got) {
    objs[got] = lookup(handles[got]);
    if (!objs[got]) break;
  }
  DWORD result = got == count ? wait_objects(objs, count, wait_all != FALSE, milliseconds) : WAIT_FAILED;
  for (DWORD i = 0; i < got; ++i) release(objs[i]);
  return result;
}

// --- Waits on an address: the kernel's futex, private to the process --------------------------
BOOL WaitOnAddress(volatile void* address, void* compare_address, size_t size, DWORD milliseconds) {
  if (!address || !compare_address || size != 4 || (reinterpret_cast<uintptr_t>(address) & 3) != 0) return FALSE;
  int32_t expected;
  std::memcpy(&expected, compare_address, sizeof expected);
  timespec limit{};
  if (milliseconds != INFINITE) {
    limit.tv_sec = time_t(milliseconds / 1000);
    limit.tv_nsec = long(milliseconds % 1000) * 1000000L;
  }
  const long r = syscall(SYS_futex, const_cast<void*>(address), FUTEX_WAIT_PRIVATE, expected,
                         milliseconds == INFINITE ? nullptr : &limit, nullptr, 0);
  return r == 0 || errno == EAGAIN || errno == EINTR ? TRUE : FALSE;
}

void WakeByAddressAll(void* address) {
  if (address) syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void WakeByAddressSingle(void* address) {
  if (address) syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// --- Critical sections -------------------------------------------------------------------------
// Initialise constructs the mutex in place, so a CRITICAL_SECTION may live in memory that a
// C allocator handed out. Delete leaves it as it is: the mutex holds no resources, and a
// CRITICAL_SECTION that is a C++ member is destroyed with its owner.
void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  if (cs) new (&cs->mutex) std::recursive_mutex;
}
void DeleteCriticalSection(CRITICAL_SECTION* cs) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }

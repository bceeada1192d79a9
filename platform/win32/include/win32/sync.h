// Threads, waitable objects (semaphores, events, threads), critical sections,
// interlocked operations, waits on an address and sleep, with the semantics of the system
// the toolkit was designed on: counting semaphores with a maximum, auto- and manual-reset
// events, joinable threads with a 32-bit exit value, wait-one / wait-any / wait-all with
// time-outs.
#pragma once

#include <cstddef>
#include <mutex>

#include "win32/types.h"

// --- Waitable objects -------------------------------------------------------------
// Every handle below is closed with CloseHandle. Closing a thread handle does not stop
// the thread; the object lives until both the handle and the thread are gone.
// Handles are process-wide: one made by a deliverable works in every other (each carries
// its own copy of this library). A null or closed handle is refused (FALSE, WAIT_FAILED),
// never followed; a closed handle's value may come back for a new object much later.

// Counting semaphore: initial count in [0, maximum], maximum >= 1; null on bad arguments.
HANDLE CreateSemaphore(LONG initial_count, LONG maximum_count);
// Adds `release_count` (> 0). Fails (FALSE, count unchanged) when the maximum would be
// exceeded. Stores the count before the release in *previous_count when given.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count);

// Event: manual reset stays signalled until ResetEvent; auto reset releases one waiter.
HANDLE CreateEvent(BOOL manual_reset, BOOL initial_state);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// The original's signatures, for code that calls them as written there: the security
// attributes are ignored; named objects do not exist here (a non-null name gives null).
HANDLE CreateSemaphoreA(void* security_attributes, LONG initial_count, LONG maximum_count, const char* name);
HANDLE CreateEventA(void* security_attributes, BOOL manual_reset, BOOL initial_state, const char* name);

// Thread start routine: receives the argument, returns the 32-bit exit value.
using THREAD_START_ROUTINE = DWORD (*)(void* argument);
// Starts a thread at once (default stack). Stores its identifier when `thread_id` is given.
// Null on failure. The handle becomes signalled when the routine returns. The CloseHandle
// that follows the end of a thread joins it, so afterwards no code of the thread runs any
// more (the module that holds the routine may then be unloaded).
HANDLE CreateThread(THREAD_START_ROUTINE routine, void* argument, DWORD* thread_id);
// Exit value of a finished thread; STILL_ACTIVE while it runs.
constexpr DWORD STILL_ACTIVE = 259;
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);
DWORD GetCurrentThreadId();
// Thread priorities, applied as the thread's nice value (idle 19, lowest 10, below normal 5,
// normal 0, above normal -5, highest -10, time critical -20). FALSE for another value or a
// handle that is not a thread's, and when the system refuses (a raise without the right to
// one); TRUE for a thread that has already ended.
constexpr int THREAD_PRIORITY_IDLE = -15, THREAD_PRIORITY_LOWEST = -2, THREAD_PRIORITY_BELOW_NORMAL = -1,
              THREAD_PRIORITY_NORMAL = 0, THREAD_PRIORITY_ABOVE_NORMAL = 1, THREAD_PRIORITY_HIGHEST = 2,
              THREAD_PRIORITY_TIME_CRITICAL = 15;
BOOL SetThreadPriority(HANDLE thread, int priority);

BOOL CloseHandle(HANDLE handle);

// Waits: WAIT_OBJECT_0 (+ index for wait-any), WAIT_TIMEOUT after `milliseconds`
// (INFINITE waits without limit), WAIT_FAILED for a null or closed handle or a bad count.
// A signalled semaphore is decremented and an auto-reset event reset by a successful wait;
// wait-any takes the signalled object of the lowest index; wait-all takes every object at
// once or none (one object named twice in a wait-all is a bad argument: WAIT_FAILED).
// A wait keeps its objects alive even when another thread closes their handles meanwhile.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

// Waits on a 32-bit word (size 4, 4-byte aligned; the only size this layer takes): returns
// TRUE at once when *address differs from *compare_address, else sleeps until a wake names
// the address (or spuriously, so callers look again), FALSE after `milliseconds` (INFINITE:
// no limit) or for a bad argument. No spinning: a waiter sleeps in the kernel, and a wake
// costs a system call only where the caller knows someone sleeps.
BOOL WaitOnAddress(volatile void* address, void* compare_address, size_t size, DWORD milliseconds);
void WakeByAddressAll(void* address);
void WakeByAddressSingle(void* address);

void Sleep(DWORD milliseconds);  // 0 yields the processor
// The processor's hint that the thread is spinning on memory another thread will change
// (a pause): it keeps the processor, unlike Sleep(0), which hands it to any other runnable
// thread, for a scheduler slice on a loaded machine.
inline void YieldProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// --- Critical sections ----------------------------------------------------------------
// Recursive: the owning thread may enter again and must leave as often. Initialize builds
// the lock in place, so a CRITICAL_SECTION may lie in memory from a C allocator; Delete
// releases nothing (the lock holds no resources) and a deleted one may be initialised again.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

// A closed handle's slot is reused only after thousands of other handles were closed (so a
// use after close finds a dead slot, not someone else's object). Until that many were closed,
// every new handle allocates a slot that outlives it. This fills the queue at once, so that
// from then on a handle's slot is a reused one: fuzz targets call it before their first input,
// since libFuzzer checks for leaks after every input that allocated more than it freed.
void platform_prime_handle_slots();

// --- Interlocked operations (sequentially consistent) ---------------------------------
// Increment/Decrement return the new value; Exchange, ExchangeAdd and CompareExchange
// return the value before the operation.
inline LONG InterlockedIncrement(volatile LONG* v) { return __atomic_add_fetch(v, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* v) { return __atomic_sub_fetch(v, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(volatile LONG* v, LONG x) { return __atomic_exchange_n(v, x, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(volatile LONG* v, LONG x) { return __atomic_fetch_add(v, x, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(volatile LONG* v, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(v, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline void* InterlockedCompareExchangePointer(void* volatile* v, void* exchange, void* comparand) {
  __atomic_compare_exchange_n(v, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
// Plain reads and writes of a word that other threads change with the operations above
// (a bare volatile access is a data race in C++ and is reported as one by ThreadSanitizer).
inline LONG ReadAcquire(const volatile LONG* v) { return __atomic_load_n(v, __ATOMIC_ACQUIRE); }
inline LONG ReadNoFence(const volatile LONG* v) { return __atomic_load_n(v, __ATOMIC_RELAXED); }
inline void WriteRelease(volatile LONG* v, LONG x) { __atomic_store_n(v, x, __ATOMIC_RELEASE); }
inline void WriteNoFence(volatile LONG* v, LONG x) { __atomic_store_n(v, x, __ATOMIC_RELAXED); }
inline void* InterlockedExchangePointer(void* volatile* v, void* x) { return __atomic_exchange_n(v, x, __ATOMIC_SEQ_CST); }

// Threads, semaphores, events, waits, critical sections and interlocked operations.
#include "win32/sync.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, cut and not rounded: 29.9 ms counts as 29. The lower bounds in the tests
// leave room for this. The steady clock isn't moved by changes to the wall clock.
long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Closes a handle at the end of the scope.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  // A null handle, as a refused creation returns, is skipped, because closing null is itself a
  // failure.
  ~Handle() {
    if (h) CloseHandle(h);
  }
  // A copy would close the same handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Lets the object be passed straight to the calls under test. Where the parameter type is
  // deduced, as by std::thread, `h` has to be named instead.
  operator HANDLE() const { return h; }
};

// Current count of a semaphore, read by taking every count and giving it back.
LONG semaphore_count(HANDLE s) {
  // The count is lowered for a moment while it is being read, so the result means something only
  // while no other thread can take from the semaphore or release it.
  LONG n = 0;
  while (WaitForSingleObject(s, 0) == WAIT_OBJECT_0) ++n;
  // A release of 0 is refused, so an empty semaphore must be left alone here.
  if (n > 0) {
    EXPECT_TRUE(ReleaseSemaphore(s, n, nullptr));
  }
  return n;
}

TEST(Semaphore, CreationChecksItsArguments) {
  // The maximum must be at least 1 and the initial count must lie between 0 and the maximum, both
  // ends included: 3 of 3 is accepted below, 4 of 3 is not.
  EXPECT_EQ(CreateSemaphore(0, 0), nullptr);
  EXPECT_EQ(CreateSemaphore(-1, 3), nullptr);
  EXPECT_EQ(CreateSemaphore(4, 3), nullptr);
  Handle s(CreateSemaphore(3, 3));
  EXPECT_NE(s.h, nullptr);
}

TEST(Semaphore, OriginalSignaturesRefuseNames) {
  // Both objects start signalled, so a wait that succeeds at once shows that the count and the
  // initial state reached the right parameters.
  Handle s(CreateSemaphoreA(nullptr, 1, 2, nullptr));
  ASSERT_NE(s.h, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  Handle e(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  ASSERT_NE(e.h, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 1, 2, "named"), nullptr);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, TRUE, "named"), nullptr);
}

TEST(Semaphore, ReleaseReportsThePreviousCountAndRespectsTheMaximum) {
  // The count goes 1, 2, 3, and each release reports the value before it.
  Handle s(CreateSemaphore(1, 3));
  LONG previous = -7;
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 2);
  // At the maximum: fails, count unchanged, previous count left alone.
  previous = -7;
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, -7);
  EXPECT_EQ(semaphore_count(s), 3);
  // A release of several that would pass the maximum is refused whole.
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  // One count was just taken, so 2 of 3 are left. Adding 2 would make 4, and the count must stay
  // at 2 instead of being filled up to 3.
  EXPECT_FALSE(ReleaseSemaphore(s, 2, nullptr));
  EXPECT_EQ(semaphore_count(s), 2);
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_FALSE(ReleaseSemaphore(s, -1, nullptr));
  EXPECT_TRUE(ReleaseSemaphore(s, 1, nullptr));  // previous count may be omitted
}

TEST(Semaphore, EachWaitTakesOneCount) {
  Handle s(CreateSemaphore(2, 5));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 0);
}

TEST(Wait, ResultsForSignalledTimeOutAndBadHandles) {
  Handle s(CreateSemaphore(1, 1));
  EXPECT_EQ(WaitForSingleObject(s, 1000), WAIT_OBJECT_0);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(s, 50), WAIT_TIMEOUT);
  EXPECT_EQ(WAIT_TIMEOUT, 258u);
  // The bound is 5 ms below the time asked for, to allow for cutting and clock granularity.
  EXPECT_GE(elapsed_ms(start), 45);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  // Must fail at once; if null were waited on, this call would never return.
  EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_FAILED);
  // A value that isn't null but was never handed out as a handle. It must be answered with a
  // failure and not be followed as a pointer.
  HANDLE fake = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
  EXPECT_EQ(WaitForSingleObject(fake, 0), WAIT_FAILED);
}

TEST(Wait, ClosedHandleFailsAndClosesOnce) {
  // Created signalled, so the failing wait after the close can't be explained by the state of the
  // event.
  HANDLE e = CreateEvent(TRUE, TRUE);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(e));
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Wait, OperationsCheckTheObjectKind) {
  Handle s(CreateSemaphore(0, 1));
  Handle e(CreateEvent(FALSE, FALSE));
  // Each call gets a live handle of the wrong kind and must refuse it instead of working on the
  // object.
  EXPECT_FALSE(SetEvent(s));
  EXPECT_FALSE(ResetEvent(s));
  EXPECT_FALSE(ReleaseSemaphore(e, 1, nullptr));
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(e, &code));
}

TEST(Wait, AWaiterIsWokenByAnotherThread) {
  Handle s(CreateSemaphore(0, 1));
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ReleaseSemaphore(s, 1, nullptr);
  });
  // The 5 seconds are only a ceiling that keeps a lost wake-up from hanging the run; the release
  // comes after about 30 ms.
  EXPECT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
  t.join();
}

TEST(Wait, OnAddressChecksItsArgumentsTheValueAndTheTime) {
  // Aligned to 8 so that the call with a size of 8 below gets a properly aligned address, and its
  // size is the only thing out of the ordinary.
  alignas(8) int32_t words[2] = {5, 0};
  int32_t same = 5, other = 4;
  int64_t wide = 5;
  EXPECT_FALSE(WaitOnAddress(nullptr, &same, 4, 0));
  EXPECT_FALSE(WaitOnAddress(&words[0], nullptr, 4, 0));
  EXPECT_FALSE(WaitOnAddress(&words[0], &wide, 8, 0));
  EXPECT_FALSE(WaitOnAddress(reinterpret_cast<char*>(words) + 1, &same, 4, 0));
  // The word holds 5 and is compared with 4, so the call returns TRUE without sleeping. With an
  // infinite time, a sleep here would never end.
  EXPECT_TRUE(WaitOnAddress(&words[0], &other, 4, INFINITE));  // differs: no sleep
  const auto t0 = Clock::now();
  // The values match and nobody wakes the thread, so it sleeps for the whole time and the answer
  // is FALSE.
  EXPECT_FALSE(WaitOnAddress(&words[0], &same, 4, 40));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(35));
  WakeByAddressAll(nullptr);
  WakeByAddressSingle(&words[1]);  // nobody sleeps there
}

TEST(Wait, OnAddressSleepersWakeWhenTheWordChanges) {
  std::atomic<int32_t> word{0};
  std::atomic<int> woken{0};
  std::vector<std::thread> sleepers;
  for (int i = 0; i < 4; ++i)
    sleepers.emplace_back([&] {
      // The value the sleeper expects to find. If the word changes between the load in the loop
      // and the call, the comparison inside the call sees the difference and doesn't sleep. The
      // loop reads the word again after every return, since a return alone doesn't prove a change.
      int32_t zero = 0;
      while (word.load(std::memory_order_acquire) == 0) WaitOnAddress(&word, &zero, sizeof zero, INFINITE);
      woken.fetch_add(1);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(woken.load(), 0);
  // The store must come before the wake. The other way round, a woken thread could still read 0,
  // go back to sleep and never be woken again.
  word.store(1, std::memory_order_release);
  WakeByAddressAll(&word);
  for (auto& t : sleepers) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(WaitAny, ReturnsTheLowestSignalledIndexAndTakesOnlyIt) {
  Handle a(CreateSemaphore(0, 5));
  Handle b(CreateSemaphore(1, 5));
  Handle c(CreateSemaphore(1, 5));
  HANDLE hs[3] = {a, b, c};
  // The first object has no count, so the lowest signalled index is 1. Only that semaphore loses
  // its count, which the two checks below confirm; the next wait then gets index 2, and after it
  // nothing is left.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(semaphore_count(b), 0);
  EXPECT_EQ(semaphore_count(c), 1);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 20), WAIT_TIMEOUT);
  ReleaseSemaphore(a, 1, nullptr);
  ReleaseSemaphore(c, 1, nullptr);
  // The first and the last object are signalled now, and the lower index wins again.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0);
}

TEST(WaitAny, WakesWhenAnyObjectIsSignalledLater) {
  Handle a(CreateEvent(FALSE, FALSE));
  Handle b(CreateEvent(FALSE, FALSE));
  HANDLE hs[2] = {a, b};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(b);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 5000), WAIT_OBJECT_0 + 1);
  t.join();
}

TEST(WaitMultiple, RejectsBadArguments) {
  // Manual reset and signalled: every refusal below is due to the arguments, because a valid wait
  // on this event would succeed at once, however often it is repeated.
  Handle a(CreateEvent(TRUE, TRUE));
  HANDLE hs[2] = {a, nullptr};
  EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, hs, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  // The same handle fills the whole array. A wait for any object accepts the repetition, so going
  // one above the limit is the only reason for the failure, and exactly the limit succeeds.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, a.h);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
  // One object twice in a wait-all is refused (as on the original system).
  HANDLE twice[2] = {a, a};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
}

TEST(WaitAll, TakesNothingUntilEveryObjectIsSignalled) {
  Handle s(CreateSemaphore(1, 1));
  Handle e(CreateEvent(FALSE, FALSE));
  HANDLE hs[2] = {s, e};
  // The semaphore could be taken, but the event is missing. Both the poll and the timed wait must
  // give up without keeping the count.
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 30), WAIT_TIMEOUT);
  EXPECT_EQ(semaphore_count(s), 1);  // untouched while the event was missing
  SetEvent(e);
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(semaphore_count(s), 0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // the auto-reset event was taken too
}

TEST(WaitAll, CompletesWhenTheLastObjectArrives) {
  Handle s(CreateSemaphore(1, 1));
  Handle e(CreateEvent(TRUE, FALSE));
  HANDLE hs[2] = {s, e};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(e);
  });
  // A wait for all reports WAIT_OBJECT_0 whichever object came last; here that was the one at
  // index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 5000), WAIT_OBJECT_0);
  t.join();
  EXPECT_EQ(semaphore_count(s), 0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);  // manual reset stays signalled
}

TEST(WaitAll, CompetingWaitAllsNeverTakeHalfOfTheirSet) {
  // Two waiters each want {shared, own}; the shared semaphore has one count at a time.
  // With all-or-none taking, neither can hold the shared count while waiting for its own.
  Handle shared(CreateSemaphore(0, 1));
  // One semaphore for each waiter, which decides which of the two can complete.
  Handle own_a(CreateSemaphore(0, 1));
  Handle own_b(CreateSemaphore(0, 1));
  std::atomic<int> done{0};
  auto waiter = [&](HANDLE own) {
    HANDLE hs[2] = {shared, own};
    if (WaitForMultipleObjects(2, hs, TRUE, 5000) == WAIT_OBJECT_0) ++done;
  };
  // std::thread copies its arguments and `Handle` can't be copied, so the plain handles are
  // passed.
  std::thread ta(waiter, own_a.h), tb(waiter, own_b.h);
  ReleaseSemaphore(shared, 1, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(done.load(), 0);
  // Reading the count borrows it for a moment. That disturbs nobody, as neither waiter has its own
  // semaphore yet and so neither can complete.
  EXPECT_EQ(semaphore_count(shared), 1);  // still there: nobody took half of a set
  // Completes the second waiter, which takes the shared count along with its own.
  ReleaseSemaphore(own_b, 1, nullptr);
  auto start = Clock::now();
  while (done.load() < 1 && elapsed_ms(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(done.load(), 1);
  // The shared semaphore holds at most one count, so this release works only after the second
  // waiter has taken the first one. The loop above waits for that.
  ReleaseSemaphore(shared, 1, nullptr);
  ReleaseSemaphore(own_a, 1, nullptr);
  ta.join();
  tb.join();
  EXPECT_EQ(done.load(), 2);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Handle e(CreateEvent(FALSE, FALSE));
  constexpr int kWaiters = 4;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      if (WaitForSingleObject(e, 5000) == WAIT_OBJECT_0) ++woken;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Sets the event again only after the previous set has been used up, since two sets without a
  // wait between them count as one. The extra 10 ms give a second thread, woken by mistake, time
  // to show up in the count.
  for (int i = 1; i <= kWaiters; ++i) {
    SetEvent(e);
    auto start = Clock::now();
    while (woken.load() < i && elapsed_ms(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(woken.load(), i);  // exactly one more
  }
  for (auto& t : threads) t.join();
  // Four sets and four waits: nothing may be left over.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, AutoResetStaysSignalledUntilAWaitTakesIt) {
  Handle e(CreateEvent(FALSE, TRUE));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  SetEvent(e);
  // The event is already signalled, so this set adds nothing: one wait succeeds and the next one
  // times out.
  SetEvent(e);  // not counted
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSignalled) {
  Handle e(CreateEvent(TRUE, FALSE));
  constexpr int kWaiters = 4;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      if (WaitForSingleObject(e, 5000) == WAIT_OBJECT_0) ++woken;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Nobody may get through before the event is set.
  EXPECT_EQ(woken.load(), 0);
  EXPECT_TRUE(SetEvent(e));
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), kWaiters);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

// The number travels inside the pointer itself; nothing is dereferenced, so any value will do as
// an argument.
DWORD return_argument(void* argument) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(argument)); }

// Passed to wait_for_go by address, so it has to outlive the thread. `id` is written by the thread
// and read by the test only after waiting for the thread's end.
struct Gate {
  HANDLE go;
  DWORD id = 0;
};

DWORD wait_for_go(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  gate->id = GetCurrentThreadId();
  WaitForSingleObject(gate->go, INFINITE);
  return 0xFFFFFFFEu;  // all 32 bits kept
}

TEST(Thread, ExitCodeAndSignalledHandle) {
  Handle go(CreateEvent(TRUE, FALSE));
  Gate gate{go};
  DWORD id = 0;
  Handle t(CreateThread(wait_for_go, &gate, &id));
  ASSERT_NE(t.h, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // The thread is held by `go`, which isn't set yet, so it can't have ended and the code must be
  // STILL_ACTIVE.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 0xFFFFFFFEu);
  // The id given at creation is the one the thread sees for itself.
  EXPECT_EQ(gate.id, id);
  EXPECT_FALSE(GetExitCodeThread(t, nullptr));
}

TEST(Thread, ArgumentReachesTheRoutine) {
  Handle t(CreateThread(return_argument, reinterpret_cast<void*>(uintptr_t{1234}), nullptr));
  ASSERT_NE(t.h, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 1234u);
  // Without a routine no thread is started.
  EXPECT_EQ(CreateThread(nullptr, nullptr, nullptr), nullptr);
}

struct Counter {
  HANDLE go;
  std::atomic<int>* finished;
};

DWORD count_when_done(void* argument) {
  auto* c = static_cast<Counter*>(argument);
  WaitForSingleObject(c->go, INFINITE);
  // The thread's last use of the record. The test waits for this increment before it returns,
  // because the record and the counter live on its stack.
  ++*c->finished;
  return 0;
}

TEST(Thread, ClosingTheHandleDoesNotStopTheThread) {
  Handle go(CreateEvent(TRUE, FALSE));
  std::atomic<int> finished{0};
  Counter c{go, &finished};
  HANDLE t = CreateThread(count_when_done, &c, nullptr);
  ASSERT_NE(t, nullptr);
  // Closed while the thread is still held by `go`, so the thread is surely running at this point.
  // With no handle left to wait on, its end is seen through the counter.
  EXPECT_TRUE(CloseHandle(t));
  SetEvent(go);
  auto start = Clock::now();
  while (finished.load() == 0 && elapsed_ms(start) < 5000) Sleep(1);
  EXPECT_EQ(finished.load(), 1);
}

TEST(Thread, WaitAllForSeveralThreads) {
  constexpr int kThreads = 6;
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads[i] = CreateThread(return_argument, reinterpret_cast<void*>(uintptr_t(i * 10)), nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  EXPECT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 5000), WAIT_OBJECT_0);
  for (int i = 0; i < kThreads; ++i) {
    // 99 isn't a multiple of ten, so a code that was never written can't pass for a result.
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeThread(threads[i], &code));
    EXPECT_EQ(code, DWORD(i * 10));
    EXPECT_TRUE(CloseHandle(threads[i]));
  }
}

// The pattern of the codec libraries: go and done semaphores per worker, a run flag.
struct Worker {
  // `go` and `done` hand the record back and forth. The worker touches `jobs` only between taking
  // `go` and releasing `done`, so the plain int needs no lock; the test reads it after the thread
  // has ended.
  HANDLE go = nullptr, done = nullptr, thread = nullptr;
  std::atomic<bool> run{true};
  int jobs = 0;
};

DWORD worker_main(void* argument) {
  auto* w = static_cast<Worker*>(argument);
  for (;;) {
    WaitForSingleObject(w->go, INFINITE);
    // Checked after each wake-up, so stopping a worker takes both steps: clear `run`, then release
    // `go`. The release used for stopping isn't counted as a job.
    if (!w->run.load()) break;
    ++w->jobs;
    ReleaseSemaphore(w->done, 1, nullptr);
  }
  return 7;
}

TEST(Thread, GoAndDoneWorkerPattern) {
  constexpr int kWorkers = 4, kRounds = 200;
  Worker workers[kWorkers];
  for (auto& w : workers) {
    // A maximum of 1 makes a second start without an answer in between a failure instead of a
    // queued job.
    w.go = CreateSemaphore(0, 1);
    w.done = CreateSemaphore(0, 1);
    w.thread = CreateThread(worker_main, &w, nullptr);
    ASSERT_TRUE(w.go && w.done && w.thread);
  }
  HANDLE dones[kWorkers];
  for (int i = 0; i < kWorkers; ++i) dones[i] = workers[i].done;
  for (int r = 0; r < kRounds; ++r) {
    for (auto& w : workers) ASSERT_TRUE(ReleaseSemaphore(w.go, 1, nullptr));
    // Takes one count from each `done`, so every round starts with all of them at 0 and every
    // worker finished. That is also why the next release of `go` can't hit the maximum.
    ASSERT_EQ(WaitForMultipleObjects(kWorkers, dones, TRUE, 5000), WAIT_OBJECT_0);
  }
  for (auto& w : workers) {
    // Must come before the release; otherwise the worker could wake, still see `run` set and do
    // one more job.
    w.run = false;
    ReleaseSemaphore(w.go, 1, nullptr);
    EXPECT_EQ(WaitForSingleObject(w.thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(w.thread, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(w.jobs, kRounds);
    CloseHandle(w.thread);
    CloseHandle(w.go);
    CloseHandle(w.done);
  }
}

TEST(Thread, CurrentThreadIdIsStableAndDistinct) {
  DWORD here = GetCurrentThreadId();
  EXPECT_NE(here, 0u);
  EXPECT_EQ(here, GetCurrentThreadId());
  DWORD there = 0;
  // The temporary thread is joined in the same statement, so `there` is written before it is read.
  std::thread([&] { there = GetCurrentThreadId(); }).join();
  EXPECT_NE(there, 0u);
  EXPECT_NE(there, here);
}

// The priority reaches the running thread as its nice value, counted from the nice value the
// thread started with; a value the system does not know, a handle of another kind and an ended
// thread are answered without touching any thread.
TEST(Thread, PriorityBecomesTheThreadsNiceValue) {
  const int base = getpriority(PRIO_PROCESS, 0);
  // The check below expects exactly 10. Getting there from a higher nice value would mean raising
  // the priority, which Linux normally refuses to an ordinary user.
  if (base > 10) GTEST_SKIP() << "the tests run at nice " << base << ", above the lowest priority's 10";
  struct Shared {
    HANDLE go, ready;
    int before = 0, after = 0;
  } shared{CreateEvent(TRUE, FALSE), CreateEvent(TRUE, FALSE)};
  // Captures nothing, so it converts to the plain function pointer that CreateThread takes;
  // everything it needs comes through the argument.
  auto routine = [](void* p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    errno = 0;
    s->before = getpriority(PRIO_PROCESS, 0);
    SetEvent(s->ready);
    WaitForSingleObject(s->go, INFINITE);
    s->after = getpriority(PRIO_PROCESS, 0);
    return 0;
  };
  Handle t(CreateThread(routine, &shared, nullptr));
  ASSERT_NE(t.h, nullptr);
  // The value the thread started with is read before the priority changes.
  ASSERT_EQ(WaitForSingleObject(shared.ready, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_LOWEST));
  // Neither this unknown value nor the event handle in the next call may change anything: the
  // thread must still end up at 10.
  EXPECT_FALSE(SetThreadPriority(t, 7));
  EXPECT_FALSE(SetThreadPriority(shared.go, THREAD_PRIORITY_LOWEST));
  // The thread reads its nice value a second time only after this, so the change is already in
  // place.
  SetEvent(shared.go);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(shared.before, base);
  EXPECT_EQ(shared.after, 10);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_LOWEST));  // ended: nothing to set
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), base);  // the caller's own value is untouched
  CloseHandle(shared.go);
  CloseHandle(shared.ready);
}

TEST(Handle, ObjectOutlivesItsHandleWhileAWaitIsInProgress) {
  HANDLE e = CreateEvent(FALSE, FALSE);
  // Starts with a value that is neither of the two accepted results, so a result that was never
  // stored would fail.
  std::atomic<DWORD> result{1};
  std::thread t([&] { result = WaitForSingleObject(e, 200); });
  // Gives the thread time to enter its wait of 200 ms, so that the close falls in the middle of
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(CloseHandle(e));  // a wait in progress keeps the object and times out normally
  t.join();
  // (WAIT_FAILED only when the waiter had not begun before the close, on a very slow machine.)
  EXPECT_TRUE(result.load() == WAIT_TIMEOUT || result.load() == WAIT_FAILED) << result.load();
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The third entry by the same thread. Two leaves bring the depth from 3 to 1, so the section is
  // still held when the second thread tries it.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  BOOL other = TRUE;
  // The attempt has to come from another thread, as the owner would simply enter once more.
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);  // still held once
  LeaveCriticalSection(&cs);
  std::thread([&] {
    other = TryEnterCriticalSection(&cs);
    // Entered by this thread, so it must be left by it too, before the thread ends and the section
    // is deleted.
    if (other) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, GuardsSharedCountsInMemoryFromAnAllocator) {
  // Records of the codec libraries come from C allocators; Initialize constructs in place.
  void* raw = std::malloc(sizeof(CRITICAL_SECTION));
  auto* cs = static_cast<CRITICAL_SECTION*>(raw);
  // malloc returns raw memory, so this call has to come before any other use of the section.
  // Deleting it must likewise come before the free.
  InitializeCriticalSection(cs);
  long total = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        EnterCriticalSection(cs);
        // A plain variable on purpose: without mutual exclusion, additions would be lost and the
        // sum would fall short of 4 * 10000.
        ++total;
        LeaveCriticalSection(cs);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, 40000);
  DeleteCriticalSection(cs);
  std::free(raw);
}

TEST(Interlocked, ResultsOfEachOperation) {
  volatile LONG v = 5;
  // Increment and decrement return the new value, while the exchanging calls return the old one.
  // The value goes 5, 6, 5, 9, 12.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The new value comes second and the value compared with third. The old value is returned in
  // both cases, so the caller sees success by comparing it with the third argument.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  WriteRelease(&v, 4);
  EXPECT_EQ(ReadAcquire(&v), 4);
  WriteNoFence(&v, 3);
  EXPECT_EQ(ReadNoFence(&v), 3);
  int a = 0, b = 0;
  void* volatile p = &a;
  // The pointer holds the address of the first variable and is compared with that of the second,
  // so it stays unchanged; the next call matches and swaps.
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &b), &a);
  EXPECT_EQ(p, &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);
  EXPECT_EQ(p, nullptr);
}

TEST(Interlocked, CountsUnderContention) {
  volatile LONG counter = 0;
  volatile LONG cas_counter = 0;
  constexpr int kThreads = 8, kIterations = 20000;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < kIterations; ++k) {
        // The three calls add 1 + 2 - 1 = 2 in each pass, so 8 threads with 20000 passes reach
        // 320000.
        InterlockedIncrement(&counter);
        InterlockedExchangeAdd(&counter, 2);
        InterlockedDecrement(&counter);
        LONG seen;
        do {
          // If another thread changes the counter between this read and the exchange, the returned
          // value differs from `seen` and the step is tried again. Each pass therefore adds
          // exactly 1, for a total of 160000.
          seen = ReadNoFence(&cas_counter);
        } while (InterlockedCompareExchange(&cas_counter, seen + 1, seen) != seen);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 2 * kThreads * kIterations);
  EXPECT_EQ(cas_counter, kThreads * kIterations);
}

TEST(SleepTest, SleepsAtLeastTheTime) {
  auto start = Clock::now();
  Sleep(30);
  // One less than the time asked for, as a margin for the cut to whole milliseconds.
  EXPECT_GE(elapsed_ms(start), 29);
  Sleep(0);  // yields
}

TEST(Stress, ProducersAndConsumersThroughOneSemaphore) {
  constexpr int kProducers = 4, kConsumers = 4, kItems = 2000;
  // The maximum equals everything the producers release, so no release is refused even if no
  // consumer has run yet.
  Handle items(CreateSemaphore(0, kProducers * kItems));
  Handle stop(CreateEvent(TRUE, FALSE));
  std::atomic<int> consumed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kConsumers; ++i) {
    threads.emplace_back([&] {
      // The items come first, so they win over the stop event while any are left. The stop event
      // gives WAIT_OBJECT_0 + 1, which ends the loop, and so does a time-out.
      HANDLE hs[2] = {items, stop};
      while (WaitForMultipleObjects(2, hs, FALSE, 5000) == WAIT_OBJECT_0) ++consumed;
    });
  }
  for (int i = 0; i < kProducers; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < kItems; ++k) ReleaseSemaphore(items, 1, nullptr);
    });
  }
  auto start = Clock::now();
  while (consumed.load() < kProducers * kItems && elapsed_ms(start) < 10000) Sleep(1);
  // Set once the items are used up or the time has run out. With manual reset, one set lets all
  // the consumers leave.
  SetEvent(stop);
  for (auto& t : threads) t.join();
  EXPECT_EQ(consumed.load(), kProducers * kItems);
  EXPECT_EQ(WaitForSingleObject(items, 0), WAIT_TIMEOUT);
}

// A release wakes only as many lone waits as it gives counts, so a lost wake-up would leave a
// wait asleep beside a count. Every round, waits for the semaphore alone and waits for it among
// other objects each take one count, released in batches of varied sizes; all must finish.
TEST(Stress, BatchReleasesWakeEveryWaitThatCanTakeACount) {
  constexpr int kRounds = 300, kLone = 6, kMixed = 2;
  // Never set, so a mixed wait can only end through the semaphore at index 1.
  Handle never(CreateEvent(TRUE, FALSE));
  for (int round = 0; round < kRounds; ++round) {
    // Only 8 counts are needed. The higher maximum leaves room for the extra release that frees
    // stuck waits.
    Handle s(CreateSemaphore(0, 64));
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kLone; ++i) {
      threads.emplace_back([&] {
        if (WaitForSingleObject(s, INFINITE) == WAIT_OBJECT_0) ++done;
      });
    }
    for (int i = 0; i < kMixed; ++i) {
      threads.emplace_back([&] {
        HANDLE hs[2] = {never, s};
        if (WaitForMultipleObjects(2, hs, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) ++done;
      });
    }
    // The batch size runs from 1 to 4 with the round, and the last batch is cut so that exactly 8
    // counts are given: a size of 3 gives 3, 3 and 2.
    for (int given = 0, batch = 1 + round % 4; given < kLone + kMixed; given += batch) {
      ASSERT_TRUE(ReleaseSemaphore(s, std::min(batch, kLone + kMixed - given), nullptr));
      // Yielding in every third round only varies how the releases fall between the threads going
      // to sleep.
      if (round % 3 == 0) std::this_thread::yield();
    }
    const auto start = Clock::now();
    while (done.load() < kLone + kMixed && elapsed_ms(start) < 10000) Sleep(1);
    EXPECT_EQ(done.load(), kLone + kMixed) << "round " << round;
    if (done.load() < kLone + kMixed) ReleaseSemaphore(s, kLone + kMixed, nullptr);  // free the stuck waits
    for (auto& t : threads) t.join();
    // Eight counts for eight waits: one left over would mean that a wait ended without taking its
    // count.
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  }
}

}  // namespace

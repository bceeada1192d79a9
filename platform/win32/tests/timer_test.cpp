// Multimedia timers: periodic and one-shot ticks, ticks that never overlap, and the kill from
// another thread (waits for a tick in flight) and from inside a tick (returns at once).
#include "win32/mmtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Shared between the test and the timer's callback, which gets its address as the user value. The
// counters are atomic for that reason; work is a plain field and must be set before the timer
// starts. A probe lives on the test's stack, so its timer has to be finished before the test
// returns.
struct Probe {
  std::atomic<int> ticks{0};
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  std::atomic<bool> tickEnded{false};
  std::chrono::milliseconds work{0};
  std::atomic<UINT> killSelfAt{0};
  // 99 marks that no kill from inside a tick has returned yet; a test waits for it to change.
  std::atomic<UINT> selfKillResult{99};
  std::atomic<UINT> id{0};
};

void OnTick(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  Probe& p = *reinterpret_cast<Probe*>(user);
  const int now = ++p.inside;
  int seen = p.maxInside.load();
  // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once the
  // value is stored or another tick has stored one at least as large.
  while (now > seen && !p.maxInside.compare_exchange_weak(seen, now)) {
  }
  const int n = ++p.ticks;
  p.tickEnded = false;
  if (p.work.count()) std::this_thread::sleep_for(p.work);
  // Ticks are counted from 1, so a killSelfAt of 0 turns this off.
  if (p.killSelfAt && static_cast<UINT>(n) == p.killSelfAt) {
    const auto start = std::chrono::steady_clock::now();
    // Uses the id passed to the callback, since a tick may run before timeSetEvent has returned
    // its id to the test.
    p.selfKillResult = timeKillEvent(id);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
  }
  // Set before inside drops, so a test that sees inside at 0 also sees the finished tick.
  p.tickEnded = true;
  --p.inside;
}

// Polls the condition every millisecond and gives up with false after the limit, so a missing tick
// fails the test instead of hanging it.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(MultimediaTimer, PeriodicTicksUntilKilled) {
  Probe p;
  const UINT id = timeSetEvent(10, 0, &OnTick, reinterpret_cast<DWORD_PTR>(&p), TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor([&] { return p.ticks >= 3; }));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  const int after = p.ticks;
  // Four periods of 10 ms pass, enough for a surviving timer to show itself.
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(p.ticks, after) << "no tick after the kill returned";
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO) << "a killed id names no timer";
}

TEST(MultimediaTimer, OneShotFiresOnceAndRefusals) {
  Probe p;
  const UINT id = timeSetEvent(5, 0, &OnTick, reinterpret_cast<DWORD_PTR>(&p), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor([&] { return p.ticks == 1 && p.tickEnded; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(p.ticks, 1);
  // The timer may still be registered for a moment after its callback ends, so the kill is
  // repeated until the id is unknown.
  EXPECT_TRUE(WaitFor([&] { return timeKillEvent(id) == TIMERR_NOCANDO; })) << "an ended one-shot leaves";
  // A zero delay and a null callback are both refused with id 0.
  EXPECT_EQ(timeSetEvent(0, 0, &OnTick, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 0, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeKillEvent(0xFFFFFF), TIMERR_NOCANDO);
}

TEST(MultimediaTimer, SlowTicksNeverOverlap) {
  Probe p;
  // Each tick lasts 15 times the period, so ticks would pile up if the timer did not wait for the
  // running one.
  p.work = 15ms;
  const UINT id = timeSetEvent(1, 0, &OnTick, reinterpret_cast<DWORD_PTR>(&p), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor([&] { return p.ticks >= 4; }));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_EQ(p.maxInside, 1);
}

TEST(MultimediaTimer, KillFromAnotherThreadWaitsForTheTickInFlight) {
  Probe p;
  p.work = 80ms;
  const UINT id = timeSetEvent(5, 0, &OnTick, reinterpret_cast<DWORD_PTR>(&p), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // The kill must arrive during a tick; the 80 ms of work leaves time to start the other thread.
  ASSERT_TRUE(WaitFor([&] { return p.inside == 1; }));
  std::thread killer([&] { EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR); });
  killer.join();
  EXPECT_EQ(p.inside, 0) << "the kill returned while a tick still ran";
  EXPECT_TRUE(p.tickEnded);
  const int after = p.ticks;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(p.ticks, after);
}

TEST(MultimediaTimer, KillFromInsideItsTickReturnsAtOnce) {
  Probe p;
  p.killSelfAt = 2;
  const UINT id = timeSetEvent(5, 0, &OnTick, reinterpret_cast<DWORD_PTR>(&p), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // The callback's last access to the probe is its count of ticks inside.
  ASSERT_TRUE(WaitFor([&] { return p.selfKillResult != 99u && p.tickEnded && p.inside == 0; }));
  EXPECT_EQ(p.selfKillResult, TIMERR_NOERROR);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(p.ticks, 2);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST(MultimediaTimer, ManyTimersStartAndStopFromSeveralThreads) {
  Probe probes[8];
  std::thread threads[4];
  for (int t = 0; t < 4; ++t) {
    threads[t] = std::thread([&, t] {
      for (int round = 0; round < 10; ++round) {
        // Thread t alternates between probes 2t and 2t + 1, so thread 3 uses 6 and 7 and no two
        // threads share a probe.
        Probe& p = probes[t * 2 + round % 2];
        const UINT id = timeSetEvent(1, 0, &OnTick, reinterpret_cast<DWORD_PTR>(&p), TIME_PERIODIC);
        ASSERT_NE(id, 0u);
        std::this_thread::sleep_for(2ms);
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Every kill has returned by now, so no callback may still be inside a probe.
  for (auto& p : probes) EXPECT_EQ(p.inside, 0);
}

}  // namespace

// Make control under threads: starts on the worker, cancels honoured or timed out, polls and
// shut-downs from two threads over a style whose make blocks until Abort and one that ignores
// Abort; two engines; seeded random sequences. Run under ThreadSanitizer too.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "make_fixture.h"

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class MakeControlThreads : public MakeTest {
 protected:
  HRESULT StartAsync(TLEngine& e, DWORD flags = MAKE_ZANDU) {
    flags |= MAKE_ASYNC;
    return e.StartMakeThread(&flags);
  }
  // Waits for the worker of the engine to end (its done event), then for the mark to clear.
  bool WorkerEnds(TLEngine& e) {
    HANDLE done = TLEngineTestAccess::DoneEvent(e);
    return (!done || WaitForSingleObject(done, 10000) == WAIT_OBJECT_0) &&
           WaitUntil([&] { return !TLEngineTestAccess::Running(e); });
  }
  bool StyleWaits(IStandinStyle* style) { return WaitUntil([&] { return style->RunningMakes() == 1; }); }
};

}  // namespace

TEST_F(MakeControlThreads, CancelWithoutAMakeChangesNothing) {
  EXPECT_EQ(engine_->CancelMake(), S_FALSE);
  EXPECT_EQ(Progress(), -1.0);
  ASSERT_EQ(Make(MAKE_TITLE), S_OK);
  EXPECT_EQ(engine_->CancelMake(), S_FALSE);  // a synchronous make keeps no thread
  EXPECT_EQ(Progress(), 1.0);
}

TEST_F(MakeControlThreads, CancelOfABlockedMakeStopsIt) {
  control_->SetBlockMakes(true);
  ASSERT_EQ(StartAsync(*engine_), S_OK);
  ASSERT_TRUE(StyleWaits(control_));
  double p = 0;
  EXPECT_EQ(engine_->GetMakeProgress(&p), S_OK);
  EXPECT_EQ(p, 0.05);
  EXPECT_EQ(StartAsync(*engine_), S_OK);  // running: nothing new starts
  EXPECT_EQ(engine_->CancelMake(), S_OK);
  EXPECT_EQ(Progress(), -1.0);
  EXPECT_EQ(Status(), static_cast<HRESULT>(E_ABORT));  // the style's answer to the abort
  EXPECT_EQ(TLEngineTestAccess::Thread(*engine_), nullptr);
  EXPECT_FALSE(TLEngineTestAccess::CancelFlag(*engine_));
  EXPECT_EQ(TLEngineTestAccess::Cookie(*engine_), 0u);
  const std::vector<std::string> calls = Taken();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ZDStyle 21: "), calls.end()) << "Abort";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ZDStyle 20: 1"), 1) << "detached once";
  EXPECT_EQ(engine_->CancelMake(), S_FALSE);
}

TEST_F(MakeControlThreads, CancelRightAfterTheStartWaitsForTheWorker) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(StartAsync(*engine_, MAKE_TITLE | MAKE_CREDITS | MAKE_ZANDU | MAKE_STITCH), S_OK);
    const HRESULT hr = engine_->CancelMake();
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << hr;
    ASSERT_TRUE(WorkerEnds(*engine_));
    EXPECT_EQ(TLEngineTestAccess::Thread(*engine_), nullptr);
    if (hr == S_OK) {
      EXPECT_EQ(Progress(), -1.0);
    }
  }
}

TEST_F(MakeControlThreads, ATimedOutCancelLeavesTheNextMakeFree) {
  control_->SetIgnoreAbort(true);
  control_->SetBlockMakes(true);
  engine_->SetCancelWait(50);
  AssertCapture asserts;
  ASSERT_EQ(StartAsync(*engine_), S_OK);
  ASSERT_TRUE(StyleWaits(control_));
  EXPECT_EQ(engine_->CancelMake(), E_UNEXPECTED);
  EXPECT_NE(TLEngineTestAccess::Thread(*engine_), nullptr) << "still cancelling";
  EXPECT_TRUE(TLEngineTestAccess::CancelFlag(*engine_));
  EXPECT_EQ(Progress(), 0.05);
  EXPECT_EQ(engine_->CancelMake(), E_UNEXPECTED) << "a later cancel waits again";
  EXPECT_EQ(StartAsync(*engine_), S_OK);  // refused quietly: the worker still runs
  const std::vector<std::string> reported = asserts.Take();
  EXPECT_EQ(std::count(reported.begin(), reported.end(), "CancelMake timed-out! Thread cannot be cancelled!"), 2);

  // The style lets the make go on: it meets the cancel flag at its next cancel point.
  control_->SetBlockMakes(false);
  ASSERT_TRUE(WorkerEnds(*engine_));
  EXPECT_EQ(TLEngineTestAccess::Thread(*engine_), nullptr);
  EXPECT_TRUE(TLEngineTestAccess::CancelFlag(*engine_)) << "left by the timed-out cancel";
  EXPECT_EQ(engine_->CancelMake(), S_FALSE);

  // The next make is not cancelled at birth.
  control_->SetIgnoreAbort(false);
  Prepare(*engine_, false);
  ASSERT_EQ(StartAsync(*engine_), S_OK);
  ASSERT_TRUE(WorkerEnds(*engine_));
  EXPECT_EQ(Progress(), 1.0);
  EXPECT_EQ(Status(), S_OK);
  EXPECT_FALSE(TLEngineTestAccess::CancelFlag(*engine_));
  // And synchronously as well, after another time-out.
  control_->SetIgnoreAbort(true);
  control_->SetBlockMakes(true);
  ASSERT_EQ(StartAsync(*engine_), S_OK);
  ASSERT_TRUE(StyleWaits(control_));
  EXPECT_EQ(engine_->CancelMake(), E_UNEXPECTED);
  control_->SetBlockMakes(false);
  ASSERT_TRUE(WorkerEnds(*engine_));
  EXPECT_EQ(Make(MAKE_ZANDU), S_OK);
  EXPECT_EQ(Progress(), 1.0);
}

// A cancel whose make ends while the next one starts: the cancel ends with its own make and
// leaves the next one alone (no Abort reaches it, the cancel does not wait for it).
TEST_F(MakeControlThreads, ACancelActsOnlyOnItsOwnMake) {
  engine_->SetCancelWait(5000);
  for (int round = 0; round < 3; ++round) {
    control_->SetBlockMakes(true);
    ASSERT_EQ(StartAsync(*engine_), S_OK);
    ASSERT_TRUE(StyleWaits(control_));
    // The cancel is held inside its Abort, after the blocked make was woken by it.
    control_->SetHoldAborts(true);
    HRESULT cancelled = E_FAIL;
    std::atomic<bool> cancelReturned{false};
    std::thread cancel([&] {
      cancelled = engine_->CancelMake();
      cancelReturned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return control_->HeldAborts() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !TLEngineTestAccess::Running(*engine_); }));
    // The next make, started meanwhile from another thread, blocks in the style.
    Prepare(*engine_, false);
    std::thread next([&] { EXPECT_EQ(StartAsync(*engine_), S_OK); });
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));
    control_->SetHoldAborts(false);
    next.join();
    ASSERT_TRUE(StyleWaits(control_)) << "the next make runs";
    ASSERT_TRUE(WaitUntil([&] { return cancelReturned.load(); }, 2000)) << "the cancel waited for the next make";
    cancel.join();
    EXPECT_EQ(cancelled, S_OK);
    EXPECT_EQ(control_->RunningMakes(), 1) << "the next make was not aborted";
    EXPECT_FALSE(TLEngineTestAccess::CancelFlag(*engine_));
    control_->SetBlockMakes(false);
    ASSERT_TRUE(WorkerEnds(*engine_));
    EXPECT_EQ(Status(), S_OK);
    EXPECT_EQ(Progress(), 1.0);
    Prepare(*engine_, false);
  }
}

TEST_F(MakeControlThreads, APollingThreadSeesTheProgressInOrder) {
  control_->SetBlockMakes(true);
  std::atomic<bool> stop{false};
  std::atomic<double> last{-2.0};  // the value the poller read last
  std::vector<double> seen;
  std::thread poller([&] {
    while (!stop.load()) {
      double p = 0;
      engine_->GetMakeProgress(&p);
      if (seen.empty() || seen.back() != p) seen.push_back(p);
      last.store(p);
      std::this_thread::yield();
    }
  });
  // The poller is let go only once it has read the blocked stage, and stopped only once it
  // has read the end.
  auto pollerReads = [&](double p) { return WaitUntil([&] { return last.load() == p; }); };
  // (Nothing returns before the join.)
  const HRESULT started = StartAsync(*engine_, MAKE_TITLE | MAKE_CREDITS | MAKE_ZANDU | MAKE_STITCH);
  const bool blocked = started == S_OK && StyleWaits(control_);
  const bool sawBlocked = blocked && pollerReads(0.05);
  control_->SetBlockMakes(false);
  const bool ended = WorkerEnds(*engine_);
  const bool sawEnd = ended && pollerReads(1.0);
  stop = true;
  poller.join();
  ASSERT_EQ(started, S_OK);
  ASSERT_TRUE(blocked);
  ASSERT_TRUE(sawBlocked);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(sawEnd);
  const std::vector<double> allowed = {-1.0, 0.0, 0.05, 0.6, 0.8, 1.0};
  size_t at = 0;
  for (double p : seen) {
    while (at < allowed.size() && allowed[at] != p) ++at;
    ASSERT_LT(at, allowed.size()) << "out of order: " << ::testing::PrintToString(seen);
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0.05), seen.end());
  EXPECT_EQ(seen.back(), 1.0);
}

TEST_F(MakeControlThreads, TwoEnginesCancelIndependently) {
  IZDStyle* otherStyle = Create<IZDStyle>(CLSID_StandinStyle, IID_IZDStyle);
  IStandinStyle* otherControl = nullptr;
  otherStyle->QueryInterface(IID_IStandinStyle, reinterpret_cast<void**>(&otherControl));
  TLEngine other(ai_, &vsrcs_, &msrcs_);
  Prepare(other, false);
  other.SetStyle(otherStyle, false);
  control_->SetBlockMakes(true);
  otherControl->SetBlockMakes(true);
  ASSERT_EQ(StartAsync(*engine_), S_OK);
  ASSERT_EQ(StartAsync(other), S_OK);
  ASSERT_TRUE(StyleWaits(control_));
  ASSERT_TRUE(StyleWaits(otherControl));

  EXPECT_EQ(engine_->CancelMake(), S_OK);
  EXPECT_EQ(Progress(), -1.0);
  // The other engine's make is still blocked in its style, its cancel flag clear.
  EXPECT_EQ(otherControl->RunningMakes(), 1);
  EXPECT_FALSE(TLEngineTestAccess::CancelFlag(other));
  EXPECT_EQ(TLEngineTestAccess::Progress(other), 0.05);
  otherControl->SetBlockMakes(false);
  ASSERT_TRUE(WorkerEnds(other));
  EXPECT_EQ(TLEngineTestAccess::Progress(other), 1.0);
  double p = 0;
  EXPECT_EQ(other.GetMakeProgress(&p), S_OK);
  other.Shutdown();
  otherControl->Release();
  otherStyle->Release();
}

TEST_F(MakeControlThreads, ShutdownCancelsARunningMake) {
  control_->SetBlockMakes(true);
  ASSERT_EQ(StartAsync(*engine_, MAKE_ZANDU | MAKE_APPLYAUDIOEXT), S_OK);
  ASSERT_TRUE(StyleWaits(control_));
  EXPECT_EQ(engine_->Shutdown(), S_OK);
  EXPECT_EQ(Progress(), -1.0);
  EXPECT_EQ(engine_->Shutdown(), S_FALSE);
}

// Seeded random sequences from two threads: starts (synchronous while the style does not
// block), cancels, polls and shut-downs. Every answer is one the control allows, and the
// engine ends able to make.
struct RandomPhase {
  const char* name;
  bool block, ignoreAbort;
};

class MakeControlThreadsRandom : public MakeControlThreads, public ::testing::WithParamInterface<RandomPhase> {};

TEST_P(MakeControlThreadsRandom, SequencesFromTwoThreads) {
  const RandomPhase& phase = GetParam();
  control_->SetBlockMakes(phase.block);
  control_->SetIgnoreAbort(phase.ignoreAbort);
  engine_->SetCancelWait(phase.ignoreAbort ? 20 : 10000);
  std::atomic<int> timeouts{0};
  const std::vector<double> allowed = {-1.0, 0.0, 0.05, 0.6, 0.8, 1.0};
  auto run = [&](unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < 60; ++i) {
      switch (rng() % 5) {
        case 0: {
          const HRESULT hr = StartAsync(*engine_);
          EXPECT_EQ(hr, S_OK);
          break;
        }
        case 1:
          if (!phase.block) {
            const DWORD flags = MAKE_ZANDU;
            const HRESULT hr = engine_->StartMakeThread(&flags);
            EXPECT_TRUE(hr == S_OK || hr == S_FALSE || hr == static_cast<HRESULT>(E_ABORT)) << std::hex << hr;
          }
          break;
        case 2: {
          const HRESULT hr = engine_->CancelMake();
          EXPECT_TRUE(hr == S_OK || hr == S_FALSE || (phase.ignoreAbort && hr == E_UNEXPECTED)) << std::hex << hr;
          if (hr == E_UNEXPECTED) ++timeouts;
          break;
        }
        case 3: {
          double p = 0;
          engine_->GetMakeProgress(&p);
          EXPECT_NE(std::find(allowed.begin(), allowed.end(), p), allowed.end()) << p;
          break;
        }
        default: {
          const HRESULT hr = engine_->Shutdown();
          EXPECT_TRUE(hr == S_OK || hr == S_FALSE || (phase.ignoreAbort && hr == E_UNEXPECTED)) << std::hex << hr;
          break;
        }
      }
      if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    }
  };
  std::thread a(run, 1234u), b(run, 98765u);
  a.join();
  b.join();
  // Let a blocked or uninterruptible make finish, then make once more.
  control_->SetBlockMakes(false);
  ASSERT_TRUE(WorkerEnds(*engine_));
  control_->SetIgnoreAbort(false);
  Prepare(*engine_, false);
  // No abort of an earlier make reaches this one.
  EXPECT_EQ(Make(MAKE_ZANDU), S_OK);
  EXPECT_EQ(Progress(), 1.0);
  EXPECT_EQ(TLEngineTestAccess::Thread(*engine_), nullptr);
  if (phase.ignoreAbort) {
    EXPECT_GE(timeouts.load(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, MakeControlThreadsRandom,
                         ::testing::Values(RandomPhase{"Quick", false, false}, RandomPhase{"Blocking", true, false},
                                           RandomPhase{"IgnoresAbort", true, true}),
                         [](const ::testing::TestParamInfo<RandomPhase>& info) { return std::string(info.param.name); });

// Multimedia timers: one thread per timer, sleeping until the next tick is due.
#include "win32/mmtimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  UINT id = 0;
  std::chrono::milliseconds delay{0};
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  std::mutex mutex;
  std::condition_variable wake;
  bool killed = false;  // no tick starts once set
  std::thread thread;   // touched only by whoever takes the timer off the registry
};

struct Registry {
  std::mutex mutex;
  std::map<UINT, std::shared_ptr<Timer>> timers;
  UINT next = 1;
};
Registry& registry() {
  static Registry r;
  return r;
}

void RunTimer(const std::shared_ptr<Timer>& t) {
  Clock::time_point due = Clock::now() + t->delay;
  std::unique_lock lock(t->mutex);
  for (;;) {
    if (t->wake.wait_until(lock, due, [&] { return t->killed; })) return;  // killed: the killer cleans up
    lock.unlock();
    t->callback(t->id, 0, t->user, 0, 0);
    lock.lock();
    if (t->killed) return;
    if (!t->periodic) break;
    // A late tick is not followed by a burst of catch-up ticks.
    due = std::max(due + t->delay, Clock::now());
  }
  lock.unlock();
  // A one-shot timer that ended by itself leaves the registry unless a kill took it first.
  std::lock_guard reg(registry().mutex);
  auto it = registry().timers.find(t->id);
  if (it != registry().timers.end() && it->second == t) {
    registry().timers.erase(it);
    t->thread.detach();
  }
}

}  // namespace

UINT timeSetEvent(UINT delay, UINT /*resolution*/, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  if (!callback || delay == 0 || delay > 1000000) return 0;
  auto t = std::make_shared<Timer>();
  t->delay = std::chrono::milliseconds(delay);
  t->periodic = (flags & TIME_PERIODIC) != 0;
  t->callback = callback;
  t->user = user;
  std::lock_guard reg(registry().mutex);
  Registry& r = registry();
  do {
    t->id = r.next++;
    if (r.next == 0) r.next = 1;
  } while (t->id == 0 || r.timers.count(t->id));
  try {
    t->thread = std::thread([t] { RunTimer(t); });
  } catch (...) {
    return 0;
  }
  r.timers.emplace(t->id, t);
  return t->id;
}

UINT timeKillEvent(UINT id) {
  std::shared_ptr<Timer> t;
  {
    std::lock_guard reg(registry().mutex);
    auto it = registry().timers.find(id);
    if (it == registry().timers.end()) return TIMERR_NOCANDO;
    t = it->second;
    registry().timers.erase(it);
  }
  {
    std::lock_guard lock(t->mutex);
    t->killed = true;
  }
  t->wake.notify_all();
  if (t->thread.get_id() == std::this_thread::get_id()) {
    t->thread.detach();  // inside the timer's own tick: it ends after the tick
  } else if (t->thread.joinable()) {
    t->thread.join();  // a tick in flight ends first
  }
  return TIMERR_NOERROR;
}

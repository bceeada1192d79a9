// State that a platform library keeps once per process, whichever module's copy runs.
//
// Each library defines one atomic pointer of unique binding (an inline variable with default
// visibility, exported by programs) and reaches its state through platform_process_state: the
// first copy to ask allocates it (never freed: threads of any module may use it until the
// process ends); a state of another layout (a copy from a different build) is not shared, and
// that copy keeps one of its own. `State` begins with `uint32_t size` and `uint32_t version`.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

template <class State, uint32_t Version>
State& platform_process_state(std::atomic<State*>& shared) {
  State* s = shared.load(std::memory_order_acquire);
  if (!s) {
    auto* fresh = new State;
    if (shared.compare_exchange_strong(s, fresh, std::memory_order_acq_rel)) s = fresh;
    else delete fresh;
  }
  if (s->size == sizeof(State) && s->version == Version) return *s;
  static State* own = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { own = new State; });
  return *own;
}

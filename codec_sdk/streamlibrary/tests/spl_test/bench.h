// What the side-by-side benchmarks share: a wall clock and a subscriber that counts states.
#pragma once

#include <chrono>
#include <cstddef>

#include "spl/relations.h"

namespace spl_test {

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct CountStates : SPL::BaseNotify {
  void Notify(SPL::StreamStateHelper*) override { ++n; }
  size_t n = 0;
};

}  // namespace spl_test

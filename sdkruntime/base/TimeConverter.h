// The runtime's clock: 32-bit float seconds on a grid of 1/128 s inside, 64-bit reference time
// in 100-ns units at the border to the media graphs and the engine.
#pragma once

#include <cstdint>

constexpr int64_t k_UnitsPerSec = 128;
constexpr int64_t k_RTPerUnit = 78125;
constexpr int64_t k_RTPerSec = 10000000;

// Seconds to reference time, truncated toward zero (0.5 gives 5,000,000).
int64_t Clk2RefTime(float clkTime);
// Reference time to seconds, rounded up to the next grid point. Below 2^24 grid units (about
// 36 hours) Clk2RefTime of the result is never below the input.
float RefTime2Clk(int64_t refTime);

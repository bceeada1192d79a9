// The one line a benchmark program prints per figure it measures beside a peer, which
// tools/bench.sh gathers into its closing table:
//
//   figure|<work>|<ours>|<peer>|<unit>|<processors>
//
// Figures are rates (higher is faster: MB/s, frames per second, times real time), the peer's
// negative when it is absent or failed; <processors> is how many the process may run on. A
// build with a sanitizer or without optimisation prints the line with "no figure" in place of
// the numbers: its timings mean nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zandu_test {

struct RunResult;

// True when this program was built optimised and without sanitizers.
bool timing_build();

void bench_figure(const std::string& work, double ours, double peer, const std::string& unit);
// The same for a figure measured on `processors` processors (not this thread's mask now).
void bench_figure(const std::string& work, double ours, double peer, const std::string& unit, int processors);

// Calls of `f` per second: one call to warm up (pools, tables, caches), then calls until
// `seconds` have passed; `f` receives the call's number (1 up) for rings of buffers.
double calls_per_second(const std::function<void(size_t)>& f, double seconds);

// The "rtime=" seconds of the line ffmpeg's -benchmark prints (its own processing time, no
// process start), found in `text` (what ffmpeg printed); -1 when there is none.
double ffmpeg_benchmark_seconds(const std::string& text);
// Runs ffmpeg with `args` under -benchmark and returns its own processing time (the "rtime"
// seconds: no process start, no probing of the inputs), or -1 when it failed or printed none;
// `run`, when given, receives what it printed.
double ffmpeg_own_seconds(const std::vector<std::string>& args, int timeout_seconds = 300, RunResult* run = nullptr);

}  // namespace zandu_test

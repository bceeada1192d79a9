// Thread-scaling runs for benchmarks (never tests): a job of a threaded library and its peer
// (ffmpeg with -threads matched) coded with the process confined to 1, 2, 4, 8 and all of its
// processors, once on an otherwise idle machine and once beside a load of one busy loop per
// processor that the run starts and stops itself. Prints frames per second (wall clock of the
// whole job) per processor count: the median of the repeated runs and their spread, ours and
// the peer's side by side, and whether ours ever fell as processors were added.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zandu_test/affinity.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace zandu_test {

// One busy loop per processor of the mask the process had when it was made, each a child
// process bound to its processor. The children are ended by their process ids.
class BusyLoad {
 public:
  BusyLoad() = default;
  ~BusyLoad() { stop(); }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  void start() {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (!CPU_ISSET(c, &all)) continue;
      const pid_t pid = fork();
      if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(c, &one);
        sched_setaffinity(0, sizeof one, &one);
        for (;;) asm volatile("" ::: "memory");
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  void stop() {
    for (const pid_t pid : children_) kill(pid, SIGKILL);
    for (const pid_t pid : children_) waitpid(pid, nullptr, 0);
    children_.clear();
  }
  int loops() const { return static_cast<int>(children_.size()); }

 private:
  std::vector<pid_t> children_;
};

// The arguments of a benchmark program: [runs] [frames] [idle|busy] and words of its own, in any
// order (the first number is the runs, the second the frames).
struct ScalingArgs {
  int runs = 3;
  int frames = 0;
  bool idle = true, busy = true;
  std::vector<std::string> words;  // every other argument
  bool has(const char* word) const { return std::find(words.begin(), words.end(), word) != words.end(); }
};

inline ScalingArgs scaling_args(int argc, char** argv, int runs, int frames, int least_frames = 2) {
  ScalingArgs a;
  a.runs = runs;
  a.frames = frames;
  int numbers = 0;
  for (int k = 1; k < argc; ++k) {
    const char* w = argv[k];
    if (std::strcmp(w, "idle") == 0) a.busy = false;
    else if (std::strcmp(w, "busy") == 0) a.idle = false;
    else if (w[0] < '0' || w[0] > '9') a.words.emplace_back(w);
    else if (numbers++ == 0) a.runs = std::max(1, std::atoi(w));
    else a.frames = std::max(least_frames, std::atoi(w));
  }
  return a;
}

// Wall-clock seconds of `work()`, or 0 when it returns false.
template <class Work>
double timed_seconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : 0.0;
}

// Wall-clock seconds of one ffmpeg run (its process start included), or 0 when it failed.
inline double timed_ffmpeg(const std::vector<std::string>& args) {
  return timed_seconds([&] { return ffmpeg(args, 1200).ok(); });
}

// The machine's load average over the last minute, as text ("?" when unknown).
inline std::string load_average() {
  char text[64] = "?";
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%63s", text) != 1) std::strcpy(text, "?");
    std::fclose(f);
  }
  return text;
}

// The same as a number (-1 when unknown).
inline double load_average_value() {
  const std::string text = load_average();
  return text == "?" ? -1.0 : std::atof(text.c_str());
}

// A job of the benchmark: `ours(processors)` and `peer(processors)` each run the whole job once
// and return its wall-clock seconds (0 or less: it failed, or there is no peer); `frames` is
// the number of frames one run codes or decodes.
struct ScalingJob {
  std::string name;
  int frames = 0;
  std::function<double(int)> ours;
  std::function<double(int)> peer;
};

struct ScalingCell {
  double median = 0, low = 0, high = 0;  // frames per second
};

inline ScalingCell scaling_cell(std::vector<double> fps) {
  ScalingCell c;
  if (fps.empty()) return c;
  std::sort(fps.begin(), fps.end());
  c.low = fps.front();
  c.high = fps.back();
  c.median = fps[fps.size() / 2];
  return c;
}

// The processor counts of a run: 1, 2, 4, 8 and all (those below all only).
inline std::vector<int> scaling_counts(int all) {
  std::vector<int> counts;
  for (const int n : {1, 2, 4, 8})
    if (n < all) counts.push_back(n);
  counts.push_back(all);
  return counts;
}

// Runs the job at every processor count, `repeats` times each (ours and the peer in turn, the
// counts round by round, so a change in the machine's load moves both and every count), idle
// and busy as asked; returns 1 when one of
// our runs failed or ours fell below a smaller processor count's by more than the spread of
// the runs (its highest at the larger count below the lowest at the smaller), or all
// processors were not faster than one.
inline int run_thread_scaling(const ScalingJob& job, int repeats, bool idle, bool busy) {
  ProcessorAffinity affinity;
  const int all = affinity.allowed();
  int status = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const bool loaded = pass == 1;
    if ((loaded && !busy) || (!loaded && !idle)) continue;
    BusyLoad load;
    if (loaded) load.start();
    std::printf("\n%s, %s (load average before: %s)\n", job.name.c_str(),
                loaded ? ("beside " + std::to_string(load.loops()) + " busy loops, one per processor").c_str()
                       : "idle (no load of its own)",
                load_average().c_str());
    std::fflush(stdout);
    std::printf("  %-10s %28s %28s %7s  %s\n", "processors", "ours fps (low-high)", "ffmpeg fps (low-high)", "ratio",
                "load average during the runs");
    // Round by round, every processor count once a round (ours, then the peer), so a change
    // in the machine's load spreads over the counts instead of following them.
    const std::vector<int> counts = scaling_counts(all);
    std::vector<std::vector<double>> ours(counts.size()), theirs(counts.size()), loads(counts.size());
    for (int r = 0; r < repeats; ++r)
      for (size_t i = 0; i < counts.size(); ++i) {
        affinity.confine(counts[i]);
        const double a = job.ours(counts[i]);
        if (a > 0) ours[i].push_back(job.frames / a);
        else status = 1;
        const double b = job.peer ? job.peer(counts[i]) : 0.0;
        if (b > 0) theirs[i].push_back(job.frames / b);
        if (const double l = load_average_value(); l >= 0) loads[i].push_back(l);
      }
    std::vector<ScalingCell> cells;
    for (size_t i = 0; i < counts.size(); ++i) {
      const ScalingCell o = scaling_cell(ours[i]), t = scaling_cell(theirs[i]);
      cells.push_back(o);
      char ratio[16] = "-";
      if (o.median > 0 && t.median > 0) std::snprintf(ratio, sizeof ratio, "%.2f", o.median / t.median);
      const ScalingCell l = scaling_cell(loads[i]);
      std::printf("  %-10d %10.1f (%6.1f-%6.1f)  %10.1f (%6.1f-%6.1f)  %6s  %.1f-%.1f\n", counts[i], o.median, o.low,
                  o.high, t.median, t.low, t.high, ratio, l.low, l.high);
      char load_text[48];
      std::snprintf(load_text, sizeof load_text, ", load average %.1f-%.1f", l.low, l.high);
      bench_figure(job.name + (loaded ? ", every processor busy" : ", idle") + load_text, o.median > 0 ? o.median : -1,
                   t.median > 0 ? t.median : -1, "frames/s", counts[i]);
    }
    affinity.confine(0);
    load.stop();
    bool fell = false;
    for (size_t k = 1; k < cells.size(); ++k)
      for (size_t j = 0; j < k; ++j)
        if (cells[k].high < cells[j].low) fell = true;
    const bool beats_one = cells.size() < 2 || cells.back().median > cells.front().median;
    std::printf("  %s; all processors %s one\n", fell ? "FELL as processors were added" : "never fell as processors were added",
                beats_one ? "faster than" : "NOT faster than");
    std::fflush(stdout);
    if (fell || !beats_one) status = 1;
  }
  return status;
}

}  // namespace zandu_test

/*
 * Times code against a peer and prints the outcome as one pipe-separated line per figure. Rates
 * come from calling a function repeatedly for a set time, or from the seconds ffmpeg reports for
 * its own run. Unoptimised and sanitized builds still print the line, with "no figure" in place of
 * both numbers, so their slowed timings can't pass for results.
 */
#include "zandu_test/bench.h"

#include "zandu_test/peers.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZANDU_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ZANDU_TEST_SANITIZED 1
#endif
#endif

namespace zandu_test {

bool timing_build() {
#if defined(ZANDU_TEST_SANITIZED) || !defined(__OPTIMIZE__)
  return false;
#else
  return true;
#endif
}

void bench_figure(const std::string& work, double ours, double peer, const std::string& unit) {
  cpu_set_t allowed;
  // The count is of CPUs this process may run on, and 0 if the query fails.
  const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  bench_figure(work, ours, peer, unit, processors);
}

void bench_figure(const std::string& work, double ours, double peer, const std::string& unit, int processors) {
  if (!timing_build()) {
    std::printf("figure|%s|no figure|no figure|%s|%d\n", work.c_str(), unit.c_str(), processors);
  } else {
    std::printf("figure|%s|%.6g|%.6g|%s|%d\n", work.c_str(), ours, peer, unit.c_str(), processors);
  }
  std::fflush(stdout);
}

double calls_per_second(const std::function<void(size_t)>& f, double seconds) {
  // Untimed, so first-use costs stay out of the rate.
  f(0);
  size_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    f(++n);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < seconds);
  return double(n) / elapsed;
}

double ffmpeg_benchmark_seconds(const std::string& text) {
  const size_t at = text.find("rtime=");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 6);
}

double ffmpeg_own_seconds(const std::vector<std::string>& args, int timeout_seconds, RunResult* run) {
  // The rtime= line is logged at info level.
  std::vector<std::string> all = {"-v", "info", "-nostats", "-benchmark"};
  all.insert(all.end(), args.begin(), args.end());
  RunResult r = ffmpeg(all, timeout_seconds);
  const double t = r.ok() ? ffmpeg_benchmark_seconds(r.out + r.err) : -1;
  if (run) *run = std::move(r);
  // Failed runs, a missing line and a zero time all come back as -1.
  return t > 0 ? t : -1;
}

}  // namespace zandu_test

// Decode speed of the AVC decoder beside ffmpeg's on the same files (not a test): ffmpeg's
// libx264 makes 1920x1080 streams of a moving test pattern (CABAC High with a B pyramid near
// 10 Mbit/s, CAVLC, MBAFF, CAVLC and CABAC in 8 slices) and of the pattern with moving noise
// (1920x1080 and 720x576, CAVLC and CABAC), with one encoder thread. Our decoder runs through
// its stream object in thread mode 0 and in modes 1 (slice workers) and 2 (picture workers)
// with 1, 2, 4, ... up to N workers (N: the processors this process may use, so taskset
// narrows it), fetching every picture as YV12; ffmpeg decodes with -threads 1 and -threads N
// into the null muxer. Prints frames per second (wall clock, best of two; best of five for
// mode 0 and the most picture workers, each run alternating with ffmpeg's). ffmpeg's figures
// are its own decode time (the "rtime" of -benchmark), without starting its process and probing
// the stream: on a stream of 60 frames those take about a fifth of its wall clock, which would
// count against it as decoding. Ours include opening the stream object and its first
// allocations. A stream our decoder delivers no whole picture of shows "n/a".
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "avcdec.h"
#include "stream_decode.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using avcdec_bench::decode_ours;
using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
// Processor time of the whole process, every thread.
double processor_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Case {
  const char* name;
  const char* size;
  const char* params;  // -x264-params
  const char* extra;   // more encoder arguments
};

// Processors this process may run on (taskset narrows them).
int usable_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

// Arguments: words that pick the streams whose names contain one of them (all without); or
// "--file <stream> [mode [workers [runs]]]": one stream's frames per second, each run (profiling).
int main(int argc, char** argv) {
  using namespace zandu_test;
  if (argc >= 3 && std::strcmp(argv[1], "--file") == 0) {
    const std::vector<uint8_t> stream = read_file(argv[2]);
    const int mode = argc > 3 ? std::atoi(argv[3]) : 0, workers = argc > 4 ? std::atoi(argv[4]) : 1;
    const int runs = argc > 5 ? std::atoi(argv[5]) : 3;
    std::vector<uint8_t> frame;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      const double c0 = processor_seconds();
      const int pictures = decode_ours(stream, mode, workers, frame);
      const double t = seconds_since(t0), c = processor_seconds() - c0;
      // Processor time tells more than the wall clock on a loaded machine (one processor pinned).
      std::printf("%s mode %d, %d workers: %d pictures, %.1f frames per second, %.1f per processor second\n", argv[2],
                  mode, workers, pictures, t > 0 ? pictures / t : 0.0, c > 0 ? pictures / c : 0.0);
    }
    return 0;
  }
  if (!peer_available("ffmpeg")) {
    std::fprintf(stderr, "ffmpeg is not installed: no stream to decode\n");
    return 1;
  }
  const int processors = usable_processors();
  const std::string n = std::to_string(processors);
  constexpr int kFrames = 60;
  TempDir dir;
  const char* noise = "-vf noise=alls=4:allf=t -b:v 10M";
  const Case cases[] = {
      {"CABAC high, B pyramid, 10 Mbit/s", "1920x1080", "bframes=3:b-pyramid=2:ref=4:bitrate=10000:vbv-maxrate=10000:vbv-bufsize=10000", ""},
      {"CAVLC", "1920x1080", "cabac=0:bframes=3:ref=3", "-b:v 10M"},
      {"CAVLC MBAFF", "1920x1080", "cabac=0:interlaced=1:bframes=2", "-b:v 10M"},
      {"CAVLC, 8 slices", "1920x1080", "cabac=0:slices=8:bframes=3", "-b:v 10M"},
      {"CABAC, 8 slices", "1920x1080", "slices=8:bframes=3", "-b:v 10M"},
      {"noisy CAVLC 1080p", "1920x1080", "cabac=0:bframes=3:ref=3", noise},
      {"noisy CABAC 1080p", "1920x1080", "bframes=3:b-pyramid=2:ref=4", noise},
      {"noisy CAVLC SD", "720x576", "cabac=0:bframes=3:ref=3", "-vf noise=alls=4:allf=t -b:v 4M"},
      {"noisy CABAC SD", "720x576", "bframes=3:b-pyramid=2:ref=4", "-vf noise=alls=4:allf=t -b:v 4M"},
  };
  // Worker counts of modes 1 and 2: 1, 2, 4, ... up to the processors.
  std::vector<int> counts;
  for (int w = 1; w < processors; w *= 2) counts.push_back(w);
  counts.push_back(processors);
  std::printf("frames per second (best of two; mode 0, m2/N and ffmpeg best of five), %d frames a stream, N = %d processors\n", kFrames, processors);
  std::printf("%-34s %7s", "stream", "mode 0");
  for (int mode = 1; mode < 3; ++mode)
    for (int w : counts) {
      char head[16];
      std::snprintf(head, sizeof head, "m%d/%d", mode, w);
      std::printf(" %7s", head);
    }
  std::printf(" %9s %9s\n", "ffmpeg 1", "ffmpeg N");
  std::vector<uint8_t> frame;
  for (const Case& c : cases) {
    bool wanted = argc < 2;
    for (int a = 1; a < argc; ++a) wanted = wanted || std::strstr(c.name, argv[a]) != nullptr;
    if (!wanted) continue;
    const std::string file = dir.file("bench.264");
    std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=size=") + c.size + ":rate=25",
                                     "-frames:v", std::to_string(kFrames), "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                     "-x264-params", c.params};
    const std::string extra = c.extra;
    for (size_t a = 0; a < extra.size();) {
      size_t sp = extra.find(' ', a);
      if (sp == std::string::npos) sp = extra.size();
      if (sp > a) args.push_back(extra.substr(a, sp - a));
      a = sp + 1;
    }
    // One encoder thread, so that every run decodes the same stream: libx264's rate control
    // over as many frame threads as there are processors overshoots the rate of 60 frames
    // several times over (the noisy 1080p CABAC stream took 14.5 MB on 15 processors, 3.0 MB
    // on one).
    args.insert(args.end(), {"-threads", "1", file});
    if (!ffmpeg(args).ok()) {
      std::fprintf(stderr, "ffmpeg could not make the stream %s\n", c.name);
      return 1;
    }
    const std::vector<uint8_t> stream = read_file(file);
    auto fps = [&](bool ok, double t) {
      char b[32];
      if (ok && t > 0) std::snprintf(b, sizeof b, "%.1f", kFrames / t);
      else std::snprintf(b, sizeof b, "n/a");
      return std::string(b);
    };
    double single = -1, widest = -1;  // frames per second of mode 0 and of the most picture workers
    double theirs[2] = {1e9, 1e9};
    bool theirs_ok = true;
    const std::string threads[2] = {"1", n};
    // Our best of two decodes in a mode; with a peer (ffmpeg -threads 1 for 0, N for 1) our
    // best of five, each decode followed by one of ffmpeg's: this machine's speed drifts over
    // seconds, and runs of one side bunched together would meet another phase of it than the
    // other side's (three rounds, some ten seconds, could all fall in a slow one).
    auto ours = [&](int mode, int workers, double* rate, int peer = -1) {
      double best = 1e9;
      int pictures = 0;
      for (int i = 0; i < (peer < 0 ? 2 : 5); ++i) {
        auto t0 = Clock::now();
        pictures = decode_ours(stream, mode, workers, frame);
        best = std::min(best, seconds_since(t0));
        if (peer < 0) continue;
        const double t = ffmpeg_own_seconds({"-threads", threads[peer], "-i", file, "-f", "null", "-"});
        theirs_ok = t > 0 && theirs_ok;
        theirs[peer] = std::min(theirs[peer], t);
      }
      *rate = pictures == kFrames && best > 0 ? kFrames / best : -1;
      return fps(pictures == kFrames, best);
    };
    std::printf("%-34s %7s", c.name, ours(0, 1, &single, 0).c_str());
    for (int mode = 1; mode < 3; ++mode)
      for (int w : counts) {
        double rate = -1;
        std::printf(" %7s", ours(mode, w, &rate, mode == 2 && w == counts.back() ? 1 : -1).c_str());
        if (mode == 2) widest = rate;
      }
    std::printf(" %9s %9s\n", fps(theirs_ok, theirs[0]).c_str(), fps(theirs_ok, theirs[1]).c_str());
    zandu_test::bench_figure(std::string("AVC decoding, ") + c.name + ", one thread", single,
                             theirs_ok ? kFrames / theirs[0] : -1, "frames/s");
    zandu_test::bench_figure(std::string("AVC decoding, ") + c.name + ", " + n + " threads", widest,
                             theirs_ok ? kFrames / theirs[1] : -1, "frames/s");
    std::fflush(stdout);
  }
  return 0;
}

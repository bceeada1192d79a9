// Decode speed of the MPEG-2 video decoder beside ffmpeg's on the same files (not a test):
// ffmpeg makes a 720x576 interlaced stream (DVD-like, 6 Mbit/s, 250 pictures) and a 1920x1080
// one (18 Mbit/s, 100 pictures), both N=12 M=3 from a moving test pattern, and the same sizes
// with film-like noise added (6 and 20 Mbit/s), where coefficient decoding dominates. Both
// decoders run on 1, 2, 4, 8 and all processors (the process confined to that many with CPU
// affinity; our stream opened with that many decoding threads, ffmpeg, started from the
// confined process, with -threads of the same count and the same mask). Ours delivers
// every picture as I420 through the get-frame command; ffmpeg writes rawvideo I420 to the
// null muxer. Prints frames per second (wall clock, best of three; ffmpeg's figures include
// starting its process). ZANDU_BENCH_CASE=<index> runs one stream only, ZANDU_BENCH_PROCS=<n>
// one processor count only.
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "decoder_core.h"
#include "mpgvdec.h"
#include "stream_decode.h"
#include "zandu_test/affinity.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Decodes the whole stream with `threads` decoding threads (one: the caller's thread only).
int decode_ours(const std::vector<uint8_t>& es, int threads, std::vector<uint8_t>& frame) {
  return mpgvdec_bench::decode_stream(zandu::mpgvdec::mpeg_open_video_stream(threads == 1 ? 0x10 : 0, threads), es,
                                      frame);
}

struct Case {
  const char* name;
  int width, height, frames;
  const char* rate;
  const char* buffer;
  const char* filter;  // after the test pattern: ",noise=..." makes a dense (film-like) stream
};

}  // namespace

int main() {
  using namespace zandu_test;
  if (!peer_available("ffmpeg")) {
    std::fprintf(stderr, "ffmpeg is not installed: no stream to decode\n");
    return 1;
  }
  ProcessorAffinity affinity;
  const int processors = std::max(1, affinity.allowed());
  std::vector<int> counts = {1};
  for (int k : {2, 4, 8})
    if (k < processors) counts.push_back(k);
  if (processors > 1) counts.push_back(processors);
  const char* only = std::getenv("ZANDU_BENCH_CASE");
  if (const char* procs = std::getenv("ZANDU_BENCH_PROCS")) counts = {std::clamp(std::atoi(procs), 1, processors)};
  TempDir dir;
  const Case cases[] = {
      {"720x576i 6 Mbit/s", 720, 576, 250, "6M", "1835008", ""},
      {"1920x1080i 18 Mbit/s", 1920, 1080, 100, "18M", "7340032", ""},
      {"720x576i 6 Mbit/s dense", 720, 576, 250, "6M", "1835008", ",noise=alls=3:allf=t"},
      {"1920x1080i 20 Mbit/s dense", 1920, 1080, 100, "20M", "7340032", ",noise=alls=3:allf=t"},
  };
  std::printf("frames per second, best of three; ratio = ours / ffmpeg on the same processors\n");
  std::printf("%-28s %5s %10s %10s %7s\n", "stream", "procs", "ours", "ffmpeg", "ratio");
  std::vector<uint8_t> frame;
  for (size_t ci = 0; ci < sizeof(cases) / sizeof(cases[0]); ++ci) {
    const Case& c = cases[ci];
    if (only && std::atoi(only) != int(ci)) continue;
    const std::string file = dir.file("bench.m2v");
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const RunResult made = ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25" + c.filter, "-frames:v",
                                   std::to_string(c.frames), "-vf", "format=yuv420p", "-c:v", "mpeg2video",
                                   "-flags", "+ilme+ildct", "-b:v", c.rate, "-maxrate", c.rate, "-minrate", c.rate,
                                   "-bufsize", c.buffer, "-g", "12", "-bf", "2", "-f", "mpeg2video", file});
    if (!made.ok()) {
      std::fprintf(stderr, "ffmpeg could not make the stream: %s\n", made.err.c_str());
      return 1;
    }
    const std::vector<uint8_t> es = read_file(file);
    for (int count : counts) {
      affinity.confine(count);
      double ours = 1e9, theirs = 1e9;
      int pictures = 0;
      bool theirs_ok = true;
      // Alternated, so both see the same load on the shared machine.
      for (int i = 0; i < 3; ++i) {
        auto t0 = Clock::now();
        pictures = decode_ours(es, count, frame);
        ours = std::min(ours, seconds_since(t0));
        t0 = Clock::now();
        theirs_ok = ffmpeg({"-threads", std::to_string(count), "-i", file, "-pix_fmt", "yuv420p", "-f", "rawvideo",
                            "-y", "/dev/null"})
                        .ok() &&
                    theirs_ok;
        theirs = std::min(theirs, seconds_since(t0));
      }
      affinity.confine(0);
      if (pictures != c.frames) std::fprintf(stderr, "%s: %d pictures decoded of %d\n", c.name, pictures, c.frames);
      const double a = pictures > 0 ? c.frames / ours : 0, b = theirs_ok ? c.frames / theirs : 0;
      std::printf("%-28s %5d %10.1f %10.1f %7.2f\n", c.name, count, a, b, b > 0 ? a / b : 0.0);
      zandu_test::bench_figure(std::string("MPEG video decoding, ") + c.name + ", " + std::to_string(count) + " processor(s)",
                               pictures > 0 ? a : -1, theirs_ok ? b : -1, "frames/s");
      std::fflush(stdout);
    }
  }
  return 0;
}

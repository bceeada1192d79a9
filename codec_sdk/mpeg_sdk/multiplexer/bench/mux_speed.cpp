// Side-by-side benchmark (not a test) of the multiplexer and ffmpeg's muxers: 20 seconds of
// MPEG-2 video at 8 Mbit/s with AC-3 and MPEG audio, written by ffmpeg once, multiplexed by us
// (file mode, to a counting output) into an MPEG-2 program stream and a generic transport
// stream, and by `ffmpeg -c copy -f vob` and `-f mpegts` (to a file in the same folder). Prints
// the output size and MB/s of output per second of wall clock for each. Without ffmpeg it says
// so and stops.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bufstream.h"
#include "mpgmux.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

int quiet(const char*, ...) { return 0; }
void* lookup(const char* name) {
  if (!std::strcmp(name, "err_printf") || !std::strcmp(name, "wrn_printf") || !std::strcmp(name, "inf_printf"))
    return reinterpret_cast<void*>(&quiet);
  return nullptr;
}

uint64_t counted = 0;
uint32_t count_bytes(bufstream*, uint8_t*, uint32_t n) {
  counted += n;
  return n;
}

// One multiplexing run of the inputs into a counting output; seconds of wall clock, or -1.
double ours(int32_t preset, const std::string& video, const std::vector<std::string>& audio) {
  mpeg_m_settings s;
  mpegOutMuxDefaults(&s, preset);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  if (!m) return -1;
  bufstream* out = open_bufstream_null(nullptr);
  out->copy_bytes = count_bytes;
  counted = 0;
  const auto start = std::chrono::steady_clock::now();
  bool ok = mpegOutMuxInitFileBS(m, nullptr, out) == 0;
  stream_settings v{};
  v.flags = MPGMUX_STREAM_VIDEO;
  ok = ok && mpegOutMuxAddFile(m, &v, video.c_str(), 0) == 0;
  for (const std::string& a : audio) {
    stream_settings as{};
    as.flags = MPGMUX_STREAM_AUDIO;
    ok = ok && mpegOutMuxAddFile(m, &as, a.c_str(), 0) == 0;
  }
  ok = ok && mpegOutMux(m) == 0;
  ok = mpegOutMuxDone(m, 0) == 0 && ok;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mpegOutMuxFree(m);
  out->free(out);
  return ok ? seconds : -1;
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: it writes the inputs, so there is nothing to measure\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string video = dir.file("v.m2v"), ac3 = dir.file("a.ac3"), mp2 = dir.file("a.mp2"), vob = dir.file("out.vob");
  const bool made =
      zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "20", "-c:v", "mpeg2video", "-b:v", "8000k",
                          "-maxrate", "8000k", "-minrate", "8000k", "-bufsize", "1835008", "-g", "12", "-bf", "2", video})
          .ok() &&
      zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=20", "-ac", "2", "-c:a", "ac3", "-b:a", "384k", ac3})
          .ok() &&
      zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=20", "-c:a", "mp2", "-b:a", "224k", mp2}).ok();
  if (!made) {
    std::printf("ffmpeg could not write the inputs\n");
    return 1;
  }
  struct row {
    const char* title;
    int32_t preset;
    const char* format;
    const char* label;
    std::string file;
  };
  const row rows[] = {{"MPEG-2 program stream", MPGMUX_TYPE_MPEG2, "vob", "ffmpeg -c copy -f vob", vob},
                      {"MPEG-2 transport stream", 0x10000, "mpegts", "ffmpeg -c copy -f mpegts", dir.file("out.ts")}};
  constexpr int kRuns = 5;
  for (const row& r : rows) {
    double best = 1e9;
    uint64_t size = 0;
    for (int k = 0; k < kRuns; ++k) {
      const double t = ours(r.preset, video, {ac3, mp2});
      if (t < 0) {
        std::printf("our multiplexer failed\n");
        return 1;
      }
      best = std::min(best, t);
      size = counted;
    }
    double ff_best = 1e9;
    uint64_t ff_size = 0;
    for (int k = 0; k < kRuns; ++k) {
      const auto start = std::chrono::steady_clock::now();
      // Raw elementary streams carry no time stamps: the transport muxer needs them made.
      const auto run = zandu_test::ffmpeg({"-fflags", "+genpts", "-i", video, "-fflags", "+genpts", "-i", ac3, "-fflags", "+genpts",
                                           "-i", mp2, "-map", "0", "-map", "1", "-map", "2", "-c", "copy", "-f", r.format, r.file});
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!run.ok()) {
        std::printf("%s failed: %s\n", r.label, run.err.c_str());
        return 1;
      }
      ff_best = std::min(ff_best, t);
      ff_size = zandu_test::read_file(r.file).size();
    }
    std::printf("%s, 20 s of 8 Mbit/s MPEG-2 video with AC-3 and MPEG audio (best of %d)\n", r.title, kRuns);
    std::printf("%-28s %12s %10s %10s\n", "", "bytes", "seconds", "MB/s");
    std::printf("%-28s %12llu %10.3f %10.1f\n", "zandu (file mode)", static_cast<unsigned long long>(size), best,
                double(size) / best / 1e6);
    std::printf("%-28s %12llu %10.3f %10.1f\n", r.label, static_cast<unsigned long long>(ff_size), ff_best,
                double(ff_size) / ff_best / 1e6);
    zandu_test::bench_figure(std::string("MPEG multiplexing, ") + r.title, double(size) / best / 1e6,
                             double(ff_size) / ff_best / 1e6, "MB/s");
  }
  std::printf("(ffmpeg's time includes starting the program and probing its inputs)\n");
  return 0;
}

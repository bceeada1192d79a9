// The open of a long transport stream, full index and quick count, beside ffprobe counting and
// listing the same file's video packets.
#include <stdio.h>

#include <chrono>
#include <memory>
#include <string>

#include "mpegin.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

// The steady clock never steps back, so a change of the system time during a run cannot distort an
// interval.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Installed as err_printf, it drops the reader's messages, which keeps printing them out of the
// timed open.
void quiet(const char*, ...) {}

}  // namespace

// Missing tools end the run with 0, so a machine without them does not count as a failure; only a
// failed ffmpeg encode returns 1.
int main() {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe")) {
    printf("ffmpeg and ffprobe are needed\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("long.ts");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=300", "-f", "lavfi", "-i",
                           "sine=duration=300", "-c:v", "mpeg2video", "-b:v", "1500k", "-bf", "2", "-g", "12", "-c:a",
                           "mp2", "-f", "mpegts", path})
           .ok()) {
    printf("ffmpeg failed\n");
    return 1;
  }
  // Reading the whole file for its size happens before any timing, and tends to leave it in the
  // system's file cache for the runs below.
  const uint64_t size = zandu_test::read_file(path).size();
  printf("long.ts: %.1f MB, 300 s\n", double(size) / 1e6);
  // Stays -1 when the full open fails, and goes to bench_figure in that form.
  double full_open = -1;  // MB/s of the full index
  for (int quick = 0; quick < 2; ++quick) {
    // A fresh, initialised info for each pass keeps the full open's results out of the quick one.
    auto info = std::make_unique<mpegInInfo>();
    mpegInInfoInit(info.get());
    info->err_printf = &quiet;
    info->file_name = path.c_str();
    info->quick_open = uint32_t(quick);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = mpegInOpenMPEG(info.get());
    const double t = seconds_since(t0);
    // The rate is file size over time: 60 MB opened in 0.5 s prints as 120.0 MB/s.
    printf("mpegInOpen %-6s %8.3f s  %6.1f MB/s  rc %d  frames %u  samples %llu\n", quick ? "quick" : "full", t,
           double(size) / 1e6 / t, rc, info->video_frame_count, (unsigned long long)info->audio_sample_count);
    if (!quick && rc == 0) full_open = double(size) / 1e6 / t;
    mpegInCloseMPEG(info.get());
  }
  // Each pair is the ffprobe option and the entries it prints; the option also labels the result.
  const char* modes[][2] = {{"-count_packets", "stream=nb_read_packets"}, {"-show_packets", "packet=pts"}};
  for (const auto& m : modes) {
    // This interval includes starting the ffprobe process, which the in-process opens above do not
    // have.
    const auto t0 = std::chrono::steady_clock::now();
    auto run = zandu_test::run({zandu_test::find_program("ffprobe"), "-v", "error", m[0], "-select_streams", "v:0",
                                "-show_entries", m[1], "-of", "csv", path});
    const double t = seconds_since(t0);
    printf("ffprobe %-14s %8.3f s  %6.1f MB/s  rc %d\n", m[0], t, double(size) / 1e6 / t, run.exit_code);
    zandu_test::bench_figure(std::string("MPEG file reader, full open beside ffprobe ") + m[0], full_open,
                             run.ok() ? double(size) / 1e6 / t : -1, "MB/s");
  }
  return 0;
}

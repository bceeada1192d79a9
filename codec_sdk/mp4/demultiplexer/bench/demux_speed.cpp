// Demultiplexer speed beside ffmpeg: push and pull throughput and seek latency over a long
// low-resolution file made here (10 minutes by default; the first argument gives minutes).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mp4dmux.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// The callbacks get a bufstream pointer and cast it back to Sink, so bs has to stay the first
// member. A Sink must also keep its address while a stream uses it.
struct Sink {
  bufstream bs{};
  uint64_t bytes = 0;
  Sink() {
    bs.copy_bytes = [](bufstream* b, uint8_t*, uint32_t n) -> uint32_t {
      // Bytes are counted and not copied, and returning n reports them as taken, so the sink adds
      // next to nothing to the time.
      reinterpret_cast<Sink*>(b)->bytes += n;
      return n;
    };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed; nothing measured\n");
    // A missing ffmpeg ends with 0, so a machine without it does not report a failure.
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("long.mp4");
  const std::string d = std::to_string(minutes * 60);
  auto made = Clock::now();
  // At 25 pictures a second, -g 50 puts key pictures at most 2 seconds apart, which bounds how far
  // a seek has to go back. The video input comes first and is stream 0 below.
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=" + d, "-f", "lavfi", "-i",
                           "sine=sample_rate=22050:duration=" + d, "-c:v", "libx264", "-preset", "ultrafast", "-g", "50",
                           "-c:a", "aac", "-b:a", "32k", path}, 3600).ok()) {
    std::printf("ffmpeg could not make the file\n");
    return 1;
  }
  const double fileBytes = double(zandu_test::read_file(path).size());
  std::printf("file: %d min, %.1f MB (made in %.1f s)\n", minutes, fileBytes / 1e6, Seconds(made));

  auto t = Clock::now();
  zandu_test::ffmpeg({"-i", path, "-map", "0", "-c", "copy", "-f", "null", "-"}, 3600);
  const double ff = Seconds(t);
  std::printf("ffmpeg -c copy -f null: %.3f s, %.1f MB/s\n", ff, fileBytes / 1e6 / ff);

  mp4dmux_settings s{};
  mp4dmux* dm = mp4DemuxNew(nullptr, nullptr, &s);
  t = Clock::now();
  if (!dm || mp4DemuxOpen(dm, 0, path.c_str()) != 0) {
    std::printf("open failed\n");
    return 1;
  }
  std::printf("open (index of every sample): %.3f s\n", Seconds(t));
  mp4dmux_parser_settings ps{};
  Sink sinks[2];
  t = Clock::now();
  int32_t p = mp4DemuxNewParser(dm, &ps);
  for (int i = 0; i < 2; ++i) {
    mp4dmux_stream_settings ss{i, &sinks[i].bs};
    mp4DemuxAddStream(dm, p, &ss);
  }
  // The work is done in the condition; a negative result ends the loop just as 0 does.
  while (mp4DemuxPush(dm, p) > 0) {
  }
  const double push = Seconds(t);
  std::printf("push, both streams (parser set-up included): %.3f s, %.1f MB/s\n", push, fileBytes / 1e6 / push);
  zandu_test::bench_figure("MP4 demultiplexing (push, both streams)", fileBytes / 1e6 / push, fileBytes / 1e6 / ff, "MB/s");

  ps.pull_mode = 1;
  bufstream out{};
  t = Clock::now();
  const int32_t q = mp4DemuxNewParser(dm, &ps);
  mp4dmux_stream_settings ss{0, &out};
  mp4DemuxAddStream(dm, q, &ss);
  uint64_t pulled = 0;
  for (;;) {
    demux_packet_info rec{};
    // The zeroed stream had no auxinfo until mp4DemuxAddStream filled it in. Here the caller sets
    // the pace, and just the sample lengths are added up.
    if (out.auxinfo(&out, 0, MP4DMUX_AUX_SAMPLE, &rec, sizeof rec) != 0 || rec.end_of_data) break;
    pulled += rec.length;
  }
  const double pull = Seconds(t);
  std::printf("pull, video: %.3f s, %.1f MB of samples, %.1f MB/s of file\n", pull, double(pulled) / 1e6,
              fileBytes / 1e6 / pull);

  stream_info_struct si{};
  mp4DemuxGetStreamInfo(dm, &si, 0);
  const int seeks = 200;
  // A fixed start and unsigned wrap-around give the same pictures on every run. The first x is
  // 1103527590; with 15000 pictures (10 minutes at 25 a second) it picks 1103527590 % 15000 =
  // 7590.
  uint32_t x = 1;
  t = Clock::now();
  for (int i = 0; i < seeks; ++i) {
    x = x * 1103515245u + 12345u;
    mp4dmux_seek_info seek{p, 0, int64_t(x % uint32_t(si.sample_count))};
    mp4DemuxSeek(dm, &seek);
    // The push is part of the time, so the figure covers the way to the first data and not just
    // the move.
    mp4DemuxPush(dm, p);
  }
  std::printf("seek to a random picture and first push: %.3f ms each\n", Seconds(t) * 1e3 / seeks);
  mp4DemuxFree(dm);
  return 0;
}

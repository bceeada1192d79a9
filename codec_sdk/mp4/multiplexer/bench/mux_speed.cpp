// MP4 multiplexing speed beside ffmpeg's stream copy into MP4, on the same H.264 and AAC
// elementary streams: MB of input per second for both, in one run.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/memory_streams.h"
#include "mp4mux.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

// Times the multiplexer against ffmpeg on the same input. main has ffmpeg encode one video and one
// sound stream into a temporary directory, loads both into memory, and averages five passes of
// MuxOnce, then five ffmpeg stream-copy runs. Both rates divide the same input size by the mean
// time. The ffmpeg figure includes process start and file access, while the multiplexer reads and
// writes memory only.
double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// The first error in r skips the remaining steps, but mp4MuxDone and mp4MuxFree still run once the
// instance exists.
bool MuxOnce(const std::vector<std::vector<uint8_t>>& inputs, size_t* outSize) {
  mp4_m_settings s;
  mp4MuxDefaults(&s, 0);
  mp4mux_instance* m = mp4MuxNew(nullptr, &s);
  if (!m) return false;
  mp4mux_test::MemoryOutput out;
  std::vector<mp4mux_test::MemoryInput> ins;
  // Room for all elements up front keeps the inputs from moving while the vector grows; the
  // addresses of their bs members are handed out only afterwards.
  ins.reserve(inputs.size());
  for (const auto& b : inputs) ins.emplace_back(b);
  int r = mp4MuxInitFileBS(m, 0, &out.bs);
  for (auto& in : ins)
    if (!r) r = mp4MuxAddFileBS(m, 0, &in.bs);
  if (!r) r = mp4Mux(m);
  // The OR keeps an earlier error even when finishing succeeds; the last argument tells mp4MuxDone
  // whether something failed before.
  r |= mp4MuxDone(m, r != 0);
  mp4MuxFree(m);
  *outSize = out.file.size();
  return r == 0;
}

}  // namespace

int main() {
  using namespace zandu_test;
  if (!peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed; nothing to compare\n");
    return 0;
  }
  TempDir dir;
  const std::string video = dir.file("v.h264"), audio = dir.file("a.aac");
  if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=20", "-c:v", "libx264", "-preset",
               "ultrafast", "-b:v", "8M", "-bf", "2", "-pix_fmt", "yuv420p", video})
           .ok() ||
      !ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20", "-ac", "2", "-c:a", "aac",
               "-b:a", "192k", audio})
           .ok()) {
    std::printf("could not make the inputs\n");
    return 1;
  }
  const std::vector<std::vector<uint8_t>> inputs = {read_file(video), read_file(audio)};
  // Megabytes are 10^6 bytes of input, not of output, for both sides.
  const double mb = double(inputs[0].size() + inputs[1].size()) / 1e6;
  size_t outSize = 0;
  const int runs = 5;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    if (!MuxOnce(inputs, &outSize)) {
      std::printf("zandump4mux failed\n");
      return 1;
    }
  const double ours = Seconds(t0) / runs;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    if (!ffmpeg({"-i", video, "-i", audio, "-map", "0", "-map", "1", "-c", "copy", "-f", "mp4", dir.file("peer.mp4")})
             .ok()) {
      std::printf("ffmpeg failed\n");
      return 1;
    }
  const double peer = Seconds(t0) / runs;
  std::printf("input %.1f MB (H.264 720p 20 s + AAC), output %.1f MB\n", mb, double(outSize) / 1e6);
  std::printf("zandump4mux (in memory)          %8.1f MB/s\n", mb / ours);
  std::printf("ffmpeg -c copy -f mp4 (process)  %8.1f MB/s\n", mb / peer);
  zandu_test::bench_figure("MP4 multiplexing (H.264 + AAC)", mb / ours, mb / peer, "MB/s");
  return 0;
}

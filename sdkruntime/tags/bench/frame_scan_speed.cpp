// The frame scan's speed (not a test) on a 100 MB MP3 (ffmpeg's libmp3lame output of pink
// noise, looped by stream copy) and on 100 MB of random bytes, beside a plain read of the same
// file (read(2) into a 1 MB buffer) and ffprobe -count_frames. MB/s, best of three runs; the
// peer's figure includes starting its process. The file is in the page cache for all.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "MPEGAudioUtils.h"
#include "com/bstr.h"
#include "win32/text.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

namespace zt = zandu_test;
using Clock = std::chrono::steady_clock;

template <typename F>
double BestSeconds(F f) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    if (!f()) return -1;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

bool PlainRead(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::vector<uint8_t> buf(1 << 20);
  uint64_t sum = 0;
  for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) sum += buf[static_cast<size_t>(n) - 1];
  close(fd);
  return sum != ~uint64_t(0);
}

void Measure(const std::string& what, const std::string& path, double mb) {
  const std::u16string wide = platform_utf8_to_utf16(path);
  BSTR b = SysAllocString(wide.c_str());
  float seconds = 0;
  const double scan = BestSeconds([&] {
    seconds = ScanMPEGAudioFile(b);
    return seconds >= 0;
  });
  SysFreeString(b);
  const double plain = BestSeconds([&] { return PlainRead(path); });
  double peer = -1;
  if (zt::peer_available("ffprobe")) {
    const auto t0 = Clock::now();
    const zt::RunResult r = zt::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "a:0",
                                     "-show_entries", "stream=nb_read_frames", path}, 1200);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r.ok() && r.out.find("nb_read_frames=") != std::string::npos) peer = mb / s;
  }
  std::printf("%s: %.1f s of audio found; scan %.1f MB/s, plain read %.1f MB/s\n", what.c_str(), seconds,
              scan > 0 ? mb / scan : -1, plain > 0 ? mb / plain : -1);
  zt::bench_figure("frame scan, " + what + " (peer: ffprobe -count_frames)", scan > 0 ? mb / scan : -1, peer, "MB/s");
  zt::bench_figure("frame scan, " + what + " (peer: a plain read)", scan > 0 ? mb / scan : -1,
                   plain > 0 ? mb / plain : -1, "MB/s");
}

}  // namespace

int main() {
  zt::TempDir dir;
  const std::string small = dir.file("small.mp3"), big = dir.file("big.mp3"), noise = dir.file("random.bin");
  if (!zt::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=60:c=pink:a=0.3", "-ac", "2", "-c:a", "libmp3lame", "-b:a",
                   "320k", small})
           .ok() ||
      !zt::ffmpeg({"-stream_loop", "41", "-i", small, "-c", "copy", big}).ok()) {
    std::printf("ffmpeg with libmp3lame is needed to make the MP3; skipping it\n");
  } else {
    Measure("100 MB MP3", big, static_cast<double>(zt::read_file(big).size()) / 1e6);
  }
  std::vector<uint8_t> bytes(100u << 20);
  std::mt19937_64 rng(88);
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const uint64_t v = rng();
    for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  if (!zt::write_file(noise, bytes)) return 1;
  Measure("100 MB of random bytes", noise, static_cast<double>(bytes.size()) / 1e6);
  return 0;
}

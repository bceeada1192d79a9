// The initial analysis beside ffprobe's: the 60 s 720x576 MPEG-2 program stream of noisy moving
// content with MP2 looped by ffmpeg's stream copy to 1, 2, 4 and 8 GB, its time stamps running on
// (ZANDU_BENCH_ANALYSIS_GB caps the largest); ours is the stream analysis the navigation
// manager runs at connection (the beginning, ten points and the end windows, Normal mode) and
// the registry's bit-rate rules, reading through a pread reader; the peer `ffprobe -show_format`.
// Prints the milliseconds and bytes read of ours, the peer's milliseconds, and the peak resident
// size.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "NavAnalyze.h"
#include "bench_files.h"
#include "nav_scan_window.h"
#include "zandu_test/bench.h"

int main() {
  zandu_test::TempDir dir;
  const std::string piece = dir.file("piece.mpg");
  std::vector<uint8_t> bytes;
  if (!navbench::MakeNoisyProgramStream(piece, bytes)) return 1;
  const std::vector<uint8_t> head = navbench::DetectionHead(bytes);
  const char* env = std::getenv("ZANDU_BENCH_ANALYSIS_GB");
  const int maxGb = env ? std::atoi(env) : 8;
  const std::string path = dir.file("big.mpg");
  for (int gb = 1; gb <= maxGb; gb *= 2) {
    const int64_t loops = ((int64_t(gb) << 30) + int64_t(bytes.size()) - 1) / int64_t(bytes.size()) - 1;
    if (!zandu_test::ffmpeg({"-stream_loop", std::to_string(loops), "-i", piece, "-map", "0", "-c", "copy", "-f", "vob",
                             path},
                            1800)
             .ok()) {
      std::printf("ffmpeg could not loop the file\n");
      return 1;
    }
    // The best of three runs, each with a fresh registry (the file is in the page cache after
    // the first).
    double ours = -1;
    HRESULT hr = S_OK;
    LONGLONG size = 0;
    int64_t read = 0;
    uint32_t rate = 0;
    for (int run = 0; run < 3; ++run) {
      navbench::FileReader upstream(path);
      upstream.Length(&size, nullptr);
      navtest::Wiring w(&upstream, head, navtest::Kind::PS);
      DMX::SRRoot root(nullptr);
      if (!navtest::AddStreams(root, w)) return 1;
      root.m_Nav.m_eStreamType = 2;
      root.m_Nav.m_bPtsAvailable = 1;
      w.parser.SetActive(true);
      const auto t0 = navbench::Clock::now();
      hr = DMX::NavAnalyzeStream(&w.parser).Scan(&root, size, EConfig());
      root.CalculateBitrate(size, EConfig());
      const double ms = navbench::Seconds(t0) * 1000;
      if (ours < 0 || ms < ours) ours = ms;
      read = upstream.m_llRead;
      rate = root.m_Nav.m_dwBitrate;
    }
    double peer = -1;
    if (zandu_test::peer_available("ffprobe")) {
      for (int run = 0; run < 3; ++run) {
        const auto p0 = navbench::Clock::now();
        const auto r = zandu_test::run({zandu_test::find_program("ffprobe"), "-v", "error", "-show_format", path});
        const double ms = navbench::Seconds(p0) * 1000;
        if (r.ok() && (peer < 0 || ms < peer)) peer = ms;
      }
    }
    std::printf("%d GB: hr 0x%X, %lld bytes, read %lld bytes, bit rate %u (duration %.1f s), peak resident %ld KiB\n", gb, unsigned(hr),
                static_cast<long long>(size), static_cast<long long>(read), rate, rate ? double(size) * 8 / rate : 0.0,
                navbench::PeakRssKiB());
    char work[96];
    std::snprintf(work, sizeof work, "initial analysis of a %d GB MPEG-2 PS (ffprobe: -show_format)", gb);
    zandu_test::bench_figure(work, ours, peer, "ms");
  }
  return 0;
}

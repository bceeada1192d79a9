// Seeks by scanning beside ffmpeg's seek: a 60 s 720x576 MPEG-2 program stream of noisy moving
// content, streams detected and the start and end analysed, then 20 random times; ours is the
// seek (the scans and the calculators, reading through a counting reader over the file), the
// peer `ffmpeg -ss T -i f -frames:v 1 -f null -` (which also decodes the picture). Prints the
// seeks per second of both and the bytes read per seek; then the collections' size and the peak
// resident size after 1,000 more seeks.
#include <cstdio>
#include <random>
#include <string>

#include "bench_files.h"
#include "nav_scan_window.h"
#include "zandu_test/bench.h"

using navbench::Clock;

int main() {
  zandu_test::TempDir dir;
  const std::string path = dir.file("seek.mpg");
  std::vector<uint8_t> bytes;
  if (!navbench::MakeNoisyProgramStream(path, bytes)) return 1;
  const std::vector<uint8_t> head = navbench::DetectionHead(bytes);
  navbench::FileReader reader(path);
  navtest::Wiring w(&reader, head, navtest::Kind::PS);
  DMX::SRRoot root(nullptr);
  DMX::SRStream* video = navtest::AddStreams(root, w);
  if (!video) return 1;
  root.m_Nav.m_bPtsAvailable = 1;
  root.m_Nav.m_eNavigationMethod = 1;
  root.m_Nav.m_dwBitrate = uint32_t(bytes.size() * 8 / 60);
  w.parser.SetActive(true);
  navtest::ScanWindow(root, w.parser, 0, 65536);
  navtest::ScanWindow(root, w.parser, int64_t(bytes.size()) - 458752, 458752);
  const auto probe = zandu_test::probe_packets(path, "v:0", {"-read_intervals", "%+#1"});
  const int64_t base = probe.empty() ? 0 : std::stoll(probe.front().at("pts")) * 1000 / 9;
  for (DMX::SRProgram* p : root) p->m_Params.m_rtBaseTime = base;

  std::mt19937 rng(1);
  std::vector<int64_t> times;
  for (int i = 0; i < 20; ++i) times.push_back(int64_t(rng() % 580000000));
  reader.m_llRead = 0;
  int failed = 0;
  const auto t0 = Clock::now();
  for (int64_t T : times) {
    root.ResetStreamTimes();
    DMX::NavScanerProcessor proc(&root, &w.parser);
    DMX::NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, T);
    if (proc.Seek(&p) != S_OK) ++failed;
  }
  const double ours = double(times.size()) / std::chrono::duration<double>(Clock::now() - t0).count();
  const double bytesPerSeek = double(reader.m_llRead) / double(times.size());

  double peer = -1;
  if (zandu_test::peer_available("ffmpeg")) {
    const auto p0 = Clock::now();
    bool ok = true;
    for (int64_t T : times) {
      char ss[32];
      std::snprintf(ss, sizeof ss, "%.3f", double(T) / 1e7);
      const auto r = zandu_test::ffmpeg({"-ss", ss, "-i", path, "-an", "-frames:v", "1", "-f", "null", "-"});
      if (!r.ok()) std::printf("ffmpeg: %s\n", r.err.c_str());
      ok = ok && r.ok();
    }
    if (ok) peer = double(times.size()) / std::chrono::duration<double>(Clock::now() - p0).count();
  }
  std::printf("seeks %zu, failed %d, bytes read per seek %.0f (file %zu bytes)\n", times.size(), failed, bytesPerSeek,
              bytes.size());
  zandu_test::bench_figure("seek by scanning, 60 s 720x576 MPEG-2 PS (ffmpeg: -ss and one decoded frame)", ours, peer,
                           "seeks/s");

  // The collections after 1,000 more seeks: the units they hold and the resident size.
  auto units = [&] {
    std::vector<DMX::SRStream*> streams;
    root.GetAllStreams(streams);
    size_t n = 0;
    for (DMX::SRStream* s : streams) n += s->GetCollection().size();
    return n;
  };
  const size_t unitsBefore = units();
  const long rssBefore = navbench::PeakRssKiB();
  for (int i = 0; i < 1000; ++i) {
    root.ResetStreamTimes();
    DMX::NavScanerProcessor proc(&root, &w.parser);
    DMX::NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, int64_t(rng() % 580000000));
    if (proc.Seek(&p) != S_OK) ++failed;
  }
  std::printf("after 1,000 more seeks: %zu collection units (%zu after the first 20), peak resident %ld KiB (%ld before), "
              "failed %d\n",
              units(), unitsBefore, navbench::PeakRssKiB(), rssBefore, failed);
  zandu_test::bench_figure("collection units after 1,000 seeks over the 60 s file", double(units()), -1, "units");
  return 0;
}

// The index build beside ffmpeg's stream copy: a 60 s 720x576 MPEG-2 program stream of noisy
// moving content with MP2, repeated byte for byte up to ZANDU_BENCH_INDEX_MB megabytes (1024 by
// default); ours is the whole-input build with the alignment (IDXIndexator over a pread reader),
// the peer `ffmpeg -i f -map 0 -c copy -f null -`. Prints MB/s of both and our peak resident
// size. Then the index of two hours of 25 fps video and 48 kHz MP2 audio saved and loaded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "IDXIndexFile.h"
#include "IDXIndexator.h"
#include "bench_files.h"
#include "nav_scan_window.h"
#include "win32/text.h"
#include "zandu_test/bench.h"

using navbench::Clock;
using navbench::PeakRssKiB;
using navbench::Seconds;

int main() {
  zandu_test::TempDir dir;
  const std::string piece = dir.file("piece.mpg");
  std::vector<uint8_t> bytes;
  if (!navbench::MakeNoisyProgramStream(piece, bytes)) return 1;
  const char* env = std::getenv("ZANDU_BENCH_INDEX_MB");
  const size_t target = size_t(env ? std::atol(env) : 1024) << 20;
  const std::string path = dir.file("big.mpg");
  navbench::WriteRepeated(path, bytes, int64_t(target));
  navbench::FileReader upstream(path);
  LONGLONG size = 0;
  upstream.Length(&size, nullptr);
  const std::vector<uint8_t> head = navbench::DetectionHead(bytes);

  navtest::Wiring w(&upstream, head, navtest::Kind::PS);
  DMX::SRRoot root(nullptr);
  if (!navtest::AddStreams(root, w)) return 1;
  const long rssBefore = PeakRssKiB();
  DMX::IDXIndexator indexator;
  navtest::PidHook hook;
  const auto t0 = Clock::now();
  const HRESULT hr = indexator.Perform(w.reader, navtest::MakeProcessor(navtest::Kind::PS, head, &indexator.GetParser(), &hook),
                                       2, &root);
  const double ours = double(size) / 1048576.0 / Seconds(t0);
  size_t entries = 0;
  std::vector<DMX::SRStream*> streams;
  root.GetAllStreams(streams);
  for (DMX::SRStream* s : streams) entries += size_t(s->GetIndexStream()->GetCount());

  double peer = -1;
  if (zandu_test::peer_available("ffmpeg")) {
    const auto p0 = Clock::now();
    const auto r = zandu_test::ffmpeg({"-i", path, "-map", "0", "-c", "copy", "-f", "null", "-"});
    if (r.ok()) peer = double(size) / 1048576.0 / Seconds(p0);
  }
  std::printf("index build: hr 0x%X, %zu entries over %.0f MB, peak resident %ld KiB (%ld before the build)\n",
              unsigned(hr), entries, double(size) / 1048576.0, PeakRssKiB(), rssBefore);
  zandu_test::bench_figure("index build, MPEG-2 PS 720x576 with MP2 (ffmpeg: -c copy -f null)", ours, peer, "MB/s");

  // Two hours: 180,000 pictures and 337,500 audio frames.
  DMX::SRRoot hours(nullptr);
  hours.m_Nav.m_eStreamType = 2;
  SPL::StreamID v, a;
  v.Set(0, 0xE0, 0, 0, 0);
  a.Set(0, 0xC0, 0, 0, 0);
  auto* video = new DMX::SRStreamVES(v, 0, 400000, SPL_VES::VESStreamDetector());
  auto* audio = new DMX::SRStreamAudio(a, 0);
  hours.AddStream(video);
  hours.AddStream(audio);
  std::vector<DMX::UnitEntry> ve, ae;
  for (uint32_t i = 0; i < 180000; ++i)
    ve.emplace_back(int64_t(i) * 400000, DMX::kUndefined, i, uint64_t(i) * 30000, i % 12 == 0 ? 1 : i % 3 == 0 ? 2 : 3);
  for (uint32_t i = 0; i < 337500; ++i) ae.emplace_back(int64_t(i) * 213333, DMX::kUndefined, i, uint64_t(i) * 16000 + 7);
  video->LoadIndexEntries(ve);
  audio->LoadIndexEntries(ae);
  const std::u16string inx = platform_utf8_to_utf16(dir.file("hours.inx"));
  const auto s0 = Clock::now();
  const HRESULT saved = DMX::IDXIndexReader10X(&hours).Save(u"hours.mpg", inx.c_str());
  const double saveMs = Seconds(s0) * 1000;
  video->LoadIndexEntries({});
  audio->LoadIndexEntries({});
  const auto l0 = Clock::now();
  const HRESULT loaded = DMX::IDXIndexReader10X(&hours).Load(inx.c_str());
  const double loadMs = Seconds(l0) * 1000;
  std::printf("two hours' index (%zu entries, %.1f MB): save hr 0x%X, load hr 0x%X, %d + %d entries back\n",
              ve.size() + ae.size(), double((ve.size() + ae.size()) * 24 + 604) / 1048576.0, unsigned(saved),
              unsigned(loaded), video->GetIndexStream()->GetCount(), audio->GetIndexStream()->GetCount());
  zandu_test::bench_figure("save the index of two hours of audio and video", saveMs, -1, "ms");
  zandu_test::bench_figure("load the index of two hours of audio and video", loadMs, -1, "ms");
  return 0;
}

// Seeks by scanning beside ffmpeg's seek: a 60 s 720x576 MPEG-2 program stream of noisy moving
// content, streams detected and the start and end analysed, then 20 random times; ours is the
// seek (the scans and the calculators, reading through a counting reader over the file), the
// peer `ffmpeg -ss T -i f -frames:v 1 -f null -` (which also decodes the picture). Prints the
// seeks per second of both and the bytes read per seek.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "nav_scan_window.h"
#include "sync_reader.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the file with pread and counts the bytes asked for.
class CountingReader : public navtest::SyncReaderBase {
 public:
  explicit CountingReader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    m_size = m_fd >= 0 ? ::lseek(m_fd, 0, SEEK_END) : 0;
  }
  ~CountingReader() {
    if (m_fd >= 0) ::close(m_fd);
  }
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    const ssize_t n = ::pread(m_fd, buffer, size_t(length), position);
    if (n < 0) return E_FAIL;
    m_llRead += n;
    return n == length ? S_OK : S_FALSE;
  }
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = m_size;
    if (available) *available = m_size;
    return S_OK;
  }
  int64_t m_llRead = 0;

 private:
  int m_fd;
  LONGLONG m_size = 0;
};

}  // namespace

int main() {
  zandu_test::TempDir dir;
  const std::string path = dir.file("seek.mpg");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=rate=25:duration=60:size=720x576,noise=alls=20:allf=t", "-f",
                           "lavfi", "-i", "sine=duration=60", "-c:v", "mpeg2video", "-b:v", "6M", "-g", "12", "-bf", "2",
                           "-c:a", "mp2", "-f", "vob", path})
           .ok()) {
    std::printf("ffmpeg could not make the file\n");
    return 1;
  }
  const std::vector<uint8_t> bytes = zandu_test::read_file(path);
  // Detection sees the first megabyte, as the filter's detection does.
  const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 1 << 20));
  CountingReader reader(path);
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
  return 0;
}

// Side-by-side benchmark (not a test) of the XDCAM HD multiplexer and ffmpeg's MXF muxer:
// five minutes of 1440x1080i25 MPEG-2 at 50 Mbit/s and four mono 16-bit AES3 tracks, made by
// ffmpeg once, multiplexed by us in file mode (inputs by name, output file in the same folder),
// by us in stream mode (a producer thread per input reading its file in 128 KiB pieces straight
// into its fifo's write room and announcing every picture and every 1,920 samples once their
// bytes are in, the output the same file writer with the seekable layer that takes the patches)
// and by `ffmpeg -c copy -f mxf`.
// The GUIDs and the clock are fixed, so the stream-mode file must equal the file-mode file byte
// for byte; ffprobe must read it. Prints output size, MB/s of output per second of wall clock
// (best of three) and peak resident memory of each. Without ffmpeg it says so and stops.
// MXFMUX_BENCH_SECONDS sets another length; MXFMUX_BENCH_INPUTS names a folder that keeps the
// inputs between runs (they are made there when missing).
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mxf/identifiers.h"
#include "mxfmux.h"
#include "win32/system.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

long peak_kb_self() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Runs `job` in a child process, so the peak memory reported is that run's alone: the job's
// seconds (negative when it failed) and the child's peak resident kilobytes.
template <class Job>
double in_child(const Job& job, long* peak_kb) {
  int fd[2];
  *peak_kb = -1;
  if (pipe(fd) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    double result[2] = {job(), 0};
    result[1] = double(peak_kb_self());
    (void)!write(fd[1], result, sizeof result);
    _exit(0);
  }
  close(fd[1]);
  double result[2] = {-1, -1};
  if (read(fd[0], result, sizeof result) != sizeof result) result[0] = -1;
  close(fd[0]);
  waitpid(pid, nullptr, 0);
  *peak_kb = long(result[1]);
  return result[0];
}

// Runs ffmpeg in a child of a child, so the peak memory reported is that run's alone.
long ffmpeg_copy(const std::vector<std::string>& args, double* seconds) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const bool ok = zandu_test::ffmpeg(args, 3600).ok();
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    long kb = ok ? u.ru_maxrss : -1;
    (void)!write(fd[1], &kb, sizeof kb);
    _exit(0);
  }
  close(fd[1]);
  long kb = -1;
  if (read(fd[0], &kb, sizeof kb) != sizeof kb) kb = -1;
  close(fd[0]);
  waitpid(pid, nullptr, 0);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return kb;
}

// The same GUIDs and clock for every run, so that two runs can be compared byte for byte.
void fix_world() {
  platform_set_guid_seed(118);
  platform_set_wall_clock(1767139200000);
  QRT_MXF::restart_uid_source();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// File mode: seconds of wall clock, or -1.
double file_mode(const std::vector<std::string>& inputs, const std::string& out) {
  fix_world();
  mxf_m_settings s;
  mxfMuxDefaults(&s, 32);
  const auto start = std::chrono::steady_clock::now();
  mxf_mux_instance* m = mxfMuxNew(nullptr, &s);
  int r = m ? 0 : 1;
  for (const auto& i : inputs) r |= m ? mxfMuxAddInputFile(m, 0, i.c_str()) : 1;
  r |= m ? mxfMuxAddOutputFile(m, 0, out.c_str()) : 1;
  if (!r) r = mxfMux(m);
  if (m) r |= mxfMuxDone(m, 0), mxfMuxFree(m);
  return r ? -1 : seconds_since(start);
}

// One producer: its file, its announcement id and the byte counts it announces.
struct producer {
  std::string file;
  uint32_t id;
  std::vector<uint32_t> units;
};

// The producers' pieces and fifos: rings of whole pieces, four for the video (room for a piece
// beside a picture and the announced bytes not yet handed over), two for each sound track; small
// enough to stay in the processor's cache.
constexpr uint32_t kPiece = 131072, kVideoFifo = 4 * kPiece, kSoundFifo = 2 * kPiece;

// MPEG-2 video: a unit per picture, its sequence and GOP headers with it, the end code with
// the last. The file is read in blocks, the last three bytes of each kept for the next.
std::vector<uint32_t> picture_units(const std::string& file) {
  std::vector<uint32_t> units;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return units;
  std::vector<uint8_t> v;
  uint64_t base = 0, unit_start = 0;  // file offsets of v[0] and of the current unit
  bool in_picture = false, any = false;
  std::vector<uint8_t> block(1 << 22);
  for (size_t n; (n = std::fread(block.data(), 1, block.size(), f)) > 0;) {
    v.insert(v.end(), block.begin(), block.begin() + long(n));
    size_t i = 2;
    for (; i + 1 < v.size(); ++i) {
      const uint8_t* p = static_cast<const uint8_t*>(std::memchr(v.data() + i, 1, v.size() - 1 - i));
      if (!p) {
        i = v.size() - 1;
        break;
      }
      i = size_t(p - v.data());
      if (v[i - 1] || v[i - 2]) continue;
      const uint8_t code = v[i + 1];
      const uint64_t at = base + i - 2;
      if ((code == 0xB3 || code == 0xB8 || code == 0x00) && (in_picture || !any)) {
        if (any)
          units.push_back(uint32_t(at - unit_start));
        else
          units.push_back(0);  // the first unit begins at the file's start, whatever is before
        unit_start = any ? at : 0;
        any = true;
        in_picture = false;
      }
      if (code >= 0x01 && code <= 0xAF) in_picture = true;
    }
    const size_t keep = std::min<size_t>(v.size(), 3);
    base += v.size() - keep;
    v.erase(v.begin(), v.end() - long(keep));
  }
  const uint64_t end = base + v.size();
  std::fclose(f);
  if (!units.empty()) units.erase(units.begin());  // the placeholder of the first start
  if (any) units.push_back(uint32_t(end - unit_start));
  return units;
}

// Reads `n` bytes of the file into the fifo's write room, waiting while the fifo is full; false
// when the file could not be read or the job failed.
bool read_into(int fd, bufstream* we, uint32_t n, const std::atomic<bool>& failed) {
  uint8_t* room;
  while (!(room = we->request(we, n)))
    if (failed)
      return false;
    else
      std::this_thread::yield();
  for (uint32_t got = 0; got < n;) {
    const ssize_t k = read(fd, room + got, n - got);
    if (k <= 0) return false;
    got += uint32_t(k);
  }
  return we->confirm(we, n) == n;
}

// Reads the producer's file into its fifo in pieces of one size (each lands where the ring's
// last one ended, never split at the ring's end), announcing every unit once its bytes are in;
// false when the file could not be read or the multiplexer refused an announcement.
bool produce(bufstream* we, const producer& p, const std::atomic<bool>& failed) {
  const int fd = open(p.file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  uint64_t total = 0, written = 0, announced = 0;
  for (uint32_t unit : p.units) total += unit;
  bool ok = true;
  for (size_t u = 0; written < total && ok;) {
    const uint32_t n = uint32_t(std::min<uint64_t>(kPiece, total - written));
    ok = read_into(fd, we, n, failed);
    written += n;
    for (; ok && u < p.units.size() && announced + p.units[u] <= written; announced += p.units[u++]) {
      uint32_t count = p.units[u];
      ok = we->auxinfo(we, 0, p.id, &count, sizeof count) == 0;
    }
  }
  close(fd);
  return ok;
}

// Stream mode: seconds of wall clock, or -1.
double stream_mode(const std::vector<producer>& producers, const std::string& out) {
  fix_world();
  mxf_m_settings s;
  mxfMuxDefaults(&s, 32);
  const auto start = std::chrono::steady_clock::now();
  mxf_mux_instance* m = mxfMuxNew(nullptr, &s);
  bufstream* file = open_bufstream_write_file(out.c_str(), 262144, nullptr);
  bufstream* seekable = file ? open_bseek_file_buf(file, nullptr) : nullptr;
  std::vector<fifo_bufstream*> fifos;
  int r = m && seekable ? mxfMuxAddOutputStream(m, 0, seekable) : 1;
  for (size_t k = 0; k < producers.size() && !r; ++k) {
    fifos.push_back(k == 0 ? open_bufstream_fifo(kVideoFifo, kPiece + 1) : open_bufstream_fifo(kSoundFifo, kPiece + 1));
    r = fifos.back() ? mxfMuxAddInputStream(m, 0, &fifos.back()->read_end) : 1;
  }
  if (!r) {
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (size_t k = 0; k < producers.size(); ++k)
      threads.emplace_back([&, k] {
        if (!produce(&fifos[k]->write_end, producers[k], failed)) failed = true;
      });
    for (auto& t : threads) t.join();
    r = failed ? 1 : 0;
  }
  if (m) r |= mxfMuxDone(m, r), mxfMuxFree(m);
  if (file) close_bufstream(&file, r);
  if (seekable) close_bufstream(&seekable, r);
  for (fifo_bufstream* f : fifos) close_bufstream_fifo(f);
  return r ? -1 : seconds_since(start);
}

bool same_files(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<uint8_t> x(1 << 20), y(1 << 20);
  while (same) {
    const size_t n = std::fread(x.data(), 1, x.size(), fa), k = std::fread(y.data(), 1, y.size(), fb);
    same = n == k && std::memcmp(x.data(), y.data(), n) == 0;
    if (n < x.size()) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

long long file_size(const std::string& f) {
  FILE* p = std::fopen(f.c_str(), "rb");
  if (!p) return -1;
  std::fseek(p, 0, SEEK_END);
  const long long n = ftello(p);
  std::fclose(p);
  return n;
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: nothing to compare with\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const int seconds =
      std::getenv("MXFMUX_BENCH_SECONDS") ? std::max(1, std::atoi(std::getenv("MXFMUX_BENCH_SECONDS"))) : 300;
  const std::string cache = std::getenv("MXFMUX_BENCH_INPUTS") ? std::getenv("MXFMUX_BENCH_INPUTS") : "";
  auto in_file = [&](const std::string& n) { return cache.empty() ? dir.file(n) : cache + "/" + n; };
  const std::string video = in_file("v.m2v");
  std::printf("making %d s of 50 Mbit/s MPEG-2 and four AES3 tracks with ffmpeg (unless %s holds them)...\n", seconds,
              cache.empty() ? "a folder" : cache.c_str());
  if (file_size(video) <= 0 &&
      !zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=25", "-t", std::to_string(seconds),
                           "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "50M", "-minrate", "50M", "-maxrate",
                           "50M", "-bufsize", "17M", "-flags", "+ilme+ildct", "-pix_fmt", "yuv422p", video},
                          3600)
           .ok()) {
    std::printf("ffmpeg could not make the video\n");
    return 1;
  }
  std::vector<std::string> inputs = {video};
  for (int a = 0; a < 4; ++a) {
    inputs.push_back(in_file("a" + std::to_string(a) + ".pcm"));
    if (file_size(inputs.back()) > 0) continue;
    zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(400 + 100 * a) + ":sample_rate=48000",
                        "-t", std::to_string(seconds), "-f", "s16le", "-ac", "1", inputs.back()},
                       3600);
  }

  // What the producers announce: a picture at a time, 1,920 samples (one frame's sound) at a time.
  std::vector<producer> producers = {{video, 0xF0001, picture_units(video)}};
  for (size_t a = 1; a < inputs.size(); ++a) {
    producer p{inputs[a], 0xF0002, {}};
    for (long long left = file_size(inputs[a]); left > 0; left -= 3840)
      p.units.push_back(uint32_t(std::min(left, 3840LL)));
    producers.push_back(p);
  }

  // The check: stream mode gives file mode's bytes, and ffprobe reads them.
  const std::string ours = dir.file("ours.mxf"), streamed = dir.file("streamed.mxf");
  if (file_mode(inputs, ours) < 0 || stream_mode(producers, streamed) < 0) {
    std::printf("our multiplexer failed\n");
    return 1;
  }
  if (!same_files(ours, streamed)) {
    std::printf("stream mode did not give the bytes of file mode\n");
    return 1;
  }
  const auto probed = zandu_test::probe_streams(streamed);
  if (probed.size() != 5) {
    std::printf("ffprobe finds %zu streams in the stream-mode file, not 5\n", probed.size());
    return 1;
  }
  const double our_mb = double(file_size(ours)) / 1e6;
  std::remove(streamed.c_str());

  // Best of three of each mode, each run in a child of its own (its peak memory alone: the heap
  // is trimmed before each fork), the output removed behind it so that no run writes behind
  // another's dirty pages.
  constexpr int kRuns = 3;
  double file_best = 1e9, stream_best = 1e9;
  long file_kb = 0, stream_kb = 0;
  for (int k = 0; k < kRuns; ++k) {
    std::remove(ours.c_str());
    malloc_trim(0);
    long kb = 0;
    const double f = in_child([&] { return file_mode(inputs, ours); }, &kb);
    file_kb = std::max(file_kb, kb);
    std::remove(ours.c_str());
    malloc_trim(0);
    const double t = in_child([&] { return stream_mode(producers, streamed); }, &kb);
    stream_kb = std::max(stream_kb, kb);
    std::remove(streamed.c_str());
    if (f < 0 || t < 0) {
      std::printf("our multiplexer failed\n");
      return 1;
    }
    file_best = std::min(file_best, f);
    stream_best = std::min(stream_best, t);
  }

  std::vector<std::string> args;
  for (const auto& i : inputs) {
    if (i != video) args.insert(args.end(), {"-f", "s16le", "-ar", "48000", "-ac", "1"});
    args.insert(args.end(), {"-i", i});
  }
  for (size_t i = 0; i < inputs.size(); ++i) args.insert(args.end(), {"-map", std::to_string(i)});
  const std::string theirs = dir.file("ffmpeg.mxf");
  args.insert(args.end(), {"-c", "copy", "-f", "mxf", theirs});
  double their_seconds = 0;
  const long their_kb = ffmpeg_copy(args, &their_seconds);
  const double their_mb = double(file_size(theirs)) / 1e6;
  const double file_rate = our_mb / file_best, stream_rate = our_mb / stream_best;
  const double their_rate = their_kb < 0 ? -1 : their_mb / their_seconds;

  std::printf("%-26s %10s %10s %12s\n", "", "MB out", "MB/s", "peak MB");
  std::printf("%-26s %10.1f %10.1f %12.1f\n", "zandumxfmux, file mode", our_mb, file_rate, file_kb / 1024.0);
  std::printf("%-26s %10.1f %10.1f %12.1f\n", "zandumxfmux, stream mode", our_mb, stream_rate, stream_kb / 1024.0);
  std::printf("%-26s %10.1f %10.1f %12.1f%s\n", "ffmpeg -c copy -f mxf", their_mb, their_rate, their_kb / 1024.0,
              their_kb < 0 ? "  (failed)" : "");
  zandu_test::bench_figure("MXF multiplexing (XDCAM HD, file mode)", file_rate, their_rate, "MB/s");
  zandu_test::bench_figure("MXF multiplexing (XDCAM HD, stream mode)", stream_rate, their_rate, "MB/s");
  zandu_test::bench_figure("MXF XDCAM HD stream mode beside file mode", stream_rate, file_rate, "MB/s");
  return 0;
}

// The encoder through its exports beside libx264 (-preset medium, through ffmpeg): presets 2
// (main, 704x576), 11 (HDV HD1, 1280x720) and 5 made progressive (high, 1920x1080), over
// testsrc2 and a noise source, on one processor and on all, at several rates in one run. Each
// row gives the rate reached, frames per second of wall time and of processor time (ours: this
// process's, all its threads; the peer's: its process's, its start included), PSNR and SSIM
// against the source; the one-thread rows run pinned to one processor (the process's first
// allowed one; the peer inherits it), and on a loaded machine their processor-time figure is the
// one to compare; each group ends with our rate beside x264's at equal PSNR
// (x264's rate read off its own rate-PSNR line, interpolated in log rate).
//
//   bench_h264vout_vs_x264 [frames] [--half] [--preset N] [--source testsrc2|noise] [--threads N,M,...] [--ours-only]
//     frames per run (default 16); --half halves the sizes; --preset and --source keep one of each;
//     --threads the thread counts to run (default 1 and every processor); --ours-only leaves the
//     peer out (before/after timings of our own coder)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

#include "bench_services.h"
#include "h264vout.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

struct run_result {
  double kbps = 0, fps = 0, cpu_fps = 0, psnr = 0, ssim = 0;
  bool ok = false;
};

// Processor seconds of this process (all threads) or of its waited-for children.
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

using avcenc_bench::lookup;
using avcenc_bench::memory_out;

// SSIM of the decoded pictures, in decoding output order, against the source frames (the
// shared peer helper decodes to raw frames, so the coded file's time stamps cannot pair the
// wrong pictures).
double ssim_of(const std::string& coded, const std::string& raw, const std::string& size) {
  auto s = zandu_test::ssim(coded, raw, {}, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size});
  return s ? s->all : 0;
}

double psnr_of(const std::string& coded, const std::string& raw, const std::string& size) {
  auto p = zandu_test::psnr(coded, raw, {}, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size});
  return p ? p->y : 0;
}

run_result ours(int preset, bool progressive, int w, int h, int rate, int threads, const std::vector<uint8_t>& raw, int frames,
                const std::string& dir, const std::string& raw_path) {
  avc_v_settings s;
  h264OutVideoDefaults(&s, preset, 1);
  if (progressive) s.interlace_mode = 0;
  s.def_horizontal_size = w;
  s.def_vertical_size = h;
  s.bit_rate = rate;
  s.max_bit_rate = std::max(s.max_bit_rate, rate * 3 / 2);
  s.num_threads = threads;
  // The checker's repairing pass rounds the rates to the buffer model's units.
  h264OutVideoChkSettings(lookup, &s, 1, nullptr);
  run_result r;
  avcenc_instance* e = h264OutVideoNew(lookup, &s);
  if (!e || e == AVC_V_NEW_REFUSED) return r;
  memory_out out;
  const size_t each = static_cast<size_t>(w) * h * 3 / 2;
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds(RUSAGE_SELF);
  if (h264OutVideoInit(e, &out.bs, 0, nullptr) != 0) {
    h264OutVideoFree(e);
    return r;
  }
  for (int i = 0; i < frames; ++i) h264OutVideoPutFrame(e, raw.data() + i * each, w, w, h, avc_v_fourcc("I420"), 0, nullptr);
  h264OutVideoDone(e, 0);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds(RUSAGE_SELF) - c0;
  h264OutVideoFree(e);
  const std::string path = dir + "/ours.264";
  zandu_test::write_file(path, out.bytes);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  r.kbps = out.bytes.size() * 8.0 / 1000 / (frames / 25.0);
  r.fps = frames / secs;
  r.cpu_fps = cpu > 0 ? frames / cpu : 0;
  r.psnr = psnr_of(path, raw_path, size);
  r.ssim = ssim_of(path, raw_path, size);
  r.ok = true;
  return r;
}

run_result x264(int w, int h, int rate, int threads, int frames, const std::string& dir, const std::string& raw_path) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h), path = dir + "/x264.mp4";
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds(RUSAGE_CHILDREN);
  auto r = zandu_test::ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r", "25", "-i", raw_path, "-frames:v",
                               std::to_string(frames), "-c:v", "libx264", "-preset", "medium", "-b:v", std::to_string(rate),
                               "-threads", std::to_string(threads), path},
                              1200);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds(RUSAGE_CHILDREN) - c0;
  run_result x;
  if (!r.ok()) return x;
  auto bytes = zandu_test::read_file(path);
  x.kbps = bytes.size() * 8.0 / 1000 / (frames / 25.0);
  x.fps = frames / secs;
  x.cpu_fps = cpu > 0 ? frames / cpu : 0;
  x.psnr = psnr_of(path, raw_path, size);
  x.ssim = ssim_of(path, raw_path, size);
  x.ok = true;
  return x;
}

// x264's rate at a PSNR, on its line through the measured points (log rate), extrapolated at
// the ends.
double rate_at(const std::vector<run_result>& curve, double psnr) {
  std::vector<run_result> c = curve;
  std::sort(c.begin(), c.end(), [](const run_result& a, const run_result& b) { return a.psnr < b.psnr; });
  if (c.size() < 2) return 0;
  size_t i = 1;
  while (i + 1 < c.size() && c[i].psnr < psnr) ++i;
  const run_result& a = c[i - 1];
  const run_result& b = c[i];
  if (b.psnr == a.psnr) return b.kbps;
  const double t = (psnr - a.psnr) / (b.psnr - a.psnr);
  return std::exp(std::log(a.kbps) + t * (std::log(b.kbps) - std::log(a.kbps)));
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 16, only_preset = -1;
  bool half = false, ours_only = false;
  std::string only_source;
  std::vector<int> thread_counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--half") == 0) half = true;
    else if (std::strcmp(argv[i], "--ours-only") == 0) ours_only = true;
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      for (const char* t = argv[++i]; *t; ++t) {
        thread_counts.push_back(std::max(1, std::atoi(t)));
        while (t[1] && *t != ',') ++t;
      }
    else if (std::strcmp(argv[i], "--preset") == 0 && i + 1 < argc) only_preset = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) only_source = argv[++i];
    else frames = std::max(2, std::atoi(argv[i]));
  }
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: nothing to compare with\n");
    return 0;
  }
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (thread_counts.empty()) thread_counts = {1, all};
  struct preset_case {
    int preset;
    bool progressive;
    const char* name;
  };
  zandu_test::TempDir dir;
  std::printf("%-14s %-9s %4s %-6s %9s %9s %8s %9s %7s %7s\n", "preset", "source", "thr", "coder", "target", "kbit/s",
              "frames/s", "f/cpu-s", "PSNR-Y", "SSIM");
  std::fflush(stdout);
  for (const preset_case pc : {preset_case{2, false, "2 main"}, preset_case{11, false, "11 HDV HD1"},
                               preset_case{5, true, "5 high prog."}}) {
    if (only_preset >= 0 && pc.preset != only_preset) continue;
    avc_v_settings s;
    h264OutVideoDefaults(&s, pc.preset, 1);
    const int w = half ? s.def_horizontal_size / 2 / 16 * 16 : s.def_horizontal_size;
    const int h = half ? s.def_vertical_size / 2 / 16 * 16 : s.def_vertical_size;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    for (const char* source : {"testsrc2", "noise"}) {
      if (!only_source.empty() && only_source != source) continue;
      const std::string lavfi = std::string(source) == "noise"
                                    ? "testsrc2=size=" + size + ":rate=25,noise=alls=24:allf=t+u"
                                    : "testsrc2=size=" + size + ":rate=25";
      auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", lavfi, "-frames:v", std::to_string(frames), "-f", "rawvideo",
                                   "-pix_fmt", "yuv420p", "-"},
                                  600);
      if (!r.ok()) continue;
      const std::vector<uint8_t> raw(r.out.begin(), r.out.end());
      const std::string raw_path = dir.file("source.yuv");
      zandu_test::write_file(raw_path, raw);
      for (int threads : thread_counts) {
        // One thread: pinned to the first allowed processor, for both coders; then the whole mask again.
        cpu_set_t allowed, one;
        const bool pinned = threads == 1 && sched_getaffinity(0, sizeof allowed, &allowed) == 0;
        if (pinned) {
          CPU_ZERO(&one);
          for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed)) {
              CPU_SET(c, &one);
              break;
            }
          sched_setaffinity(0, sizeof one, &one);
        }
        std::vector<run_result> ours_runs, peer_runs;
        const int base = s.bit_rate;
        for (double f : {0.5, 1.0, 2.0}) {
          const int rate = static_cast<int>(base * f * (half ? 0.25 : 1.0));
          run_result o = ours(pc.preset, pc.progressive, w, h, rate, threads, raw, frames, dir.path(), raw_path);
          run_result x = ours_only ? run_result{} : x264(w, h, rate, threads, frames, dir.path(), raw_path);
          if (o.ok) ours_runs.push_back(o);
          if (x.ok) peer_runs.push_back(x);
          std::printf("%-14s %-9s %4d %-6s %9d %9.1f %8.2f %9.2f %7.2f %7.4f\n", pc.name, source, threads, "ours", rate, o.kbps,
                      o.fps, o.cpu_fps, o.psnr, o.ssim);
          std::printf("%-14s %-9s %4d %-6s %9d %9.1f %8.2f %9.2f %7.2f %7.4f\n", pc.name, source, threads, "x264", rate, x.kbps,
                      x.fps, x.cpu_fps, x.psnr, x.ssim);
          zandu_test::bench_figure(std::string("AVC encoding, preset ") + pc.name + ", " + source + ", " +
                                       std::to_string(rate / 1000) + " kbit/s, " + std::to_string(threads) + " thread(s)",
                                   o.ok ? o.fps : -1, x.ok ? x.fps : -1, "frames/s");
          std::fflush(stdout);
        }
        if (pinned) sched_setaffinity(0, sizeof allowed, &allowed);
        for (const run_result& o : ours_runs) {
          const double peer_rate = rate_at(peer_runs, o.psnr);
          std::printf("  at %.2f dB: ours %.1f kbit/s, x264 %.1f kbit/s (ours / x264 = %.2f)\n", o.psnr, o.kbps, peer_rate,
                      peer_rate > 0 ? o.kbps / peer_rate : 0.0);
        }
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

// The encoder through its exports beside libx264 (-preset medium, through ffmpeg): presets 2
// (main, 704x576), 11 (HDV HD1, 1280x720) and 5 made progressive (high, 1920x1080), over
// testsrc2 and a noise source, on one processor and on all, at several rates in one run. Each
// row gives the rate reached, frames per second of wall time and of processor time (ours: this
// process's, all its threads; the peer's: its process's, its start included), PSNR and SSIM
// against the source; the one-thread rows run pinned to one processor (the process's first
// allowed one; the peer inherits it), and on a loaded machine their processor-time figure is the
// one to compare. libx264 runs at rate factors 3 apart until its PSNR brackets ours (then at
// every factor between the neighbours around each of ours), once with its default tuning and
// once with `-tune psnr`; each group ends with our rate and speed beside
// x264's at equal PSNR (read off its own rate-PSNR line, interpolated in log rate; its frames
// per second on the same line).
//
//   bench_h264vout_vs_x264 [frames] [--half] [--preset N] [--source testsrc2|noise] [--threads N,M,...] [--ours-only]
//     frames per run (default 16); --half halves the sizes; --preset and --source keep one of each
//     (a preset outside the three runs at its own size and interlace mode);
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
  int crf = 0;  // x264's rate factor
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

// One libx264 run at a constant rate factor.
run_result x264(int w, int h, int crf, int threads, int frames, const std::string& dir, const std::string& raw_path,
                bool tune_psnr) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h), path = dir + "/x264.mp4";
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds(RUSAGE_CHILDREN);
  std::vector<std::string> args = {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r", "25", "-i", raw_path,
                                   "-frames:v", std::to_string(frames), "-c:v", "libx264", "-preset", "medium"};
  if (tune_psnr) args.insert(args.end(), {"-tune", "psnr"});
  args.insert(args.end(), {"-crf", std::to_string(crf), "-threads", std::to_string(threads), path});
  auto r = zandu_test::ffmpeg(args, 1200);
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
  x.crf = crf;
  x.ok = true;
  return x;
}

// x264's rate at a PSNR, on its line through the measured points (log rate), extrapolated at
// the ends; with `speed` its frames per second on the same line (linear).
double rate_at(const std::vector<run_result>& curve, double psnr, bool speed = false) {
  std::vector<run_result> c = curve;
  std::sort(c.begin(), c.end(), [](const run_result& a, const run_result& b) { return a.psnr < b.psnr; });
  if (c.size() < 2) return 0;
  size_t i = 1;
  while (i + 1 < c.size() && c[i].psnr < psnr) ++i;
  const run_result& a = c[i - 1];
  const run_result& b = c[i];
  if (b.psnr == a.psnr) return speed ? b.fps : b.kbps;
  const double t = (psnr - a.psnr) / (b.psnr - a.psnr);
  if (speed) return std::max(0.0, a.fps + t * (b.fps - a.fps));
  return std::exp(std::log(a.kbps) + t * (std::log(b.kbps) - std::log(a.kbps)));
}

// libx264 at rate factors 3 apart from 23 outward until its PSNR brackets every one of
// `targets` (at most ten runs), then at each factor between two neighbours whose PSNRs enclose
// a target; each run printed.
std::vector<run_result> x264_bracket(const std::vector<double>& targets, bool tune_psnr, const char* name,
                                     const char* source, int w, int h, int threads, int frames, const std::string& dir,
                                     const std::string& raw_path) {
  std::vector<run_result> curve;
  auto one = [&](int crf) {
    run_result x = x264(w, h, crf, threads, frames, dir, raw_path, tune_psnr);
    std::printf("%-14s %-9s %4d %-6s %9s %9.1f %8.2f %9.2f %7.2f %7.4f\n", name, source, threads,
                tune_psnr ? "x264-p" : "x264", ("crf " + std::to_string(crf)).c_str(), x.kbps, x.fps, x.cpu_fps, x.psnr,
                x.ssim);
    std::fflush(stdout);
    if (x.ok) curve.push_back(x);
    return x;
  };
  const double lo = *std::min_element(targets.begin(), targets.end());
  const double hi = *std::max_element(targets.begin(), targets.end());
  int low_crf = 23, high_crf = 23, crf = 23;
  bool below = false, above = false;
  for (int n = 0; n < 10 && !(below && above) && crf >= 0 && crf <= 51; ++n) {
    const run_result x = one(crf);
    if (!x.ok) return curve;
    below = below || x.psnr <= lo;
    above = above || x.psnr >= hi;
    low_crf = std::min(low_crf, crf);
    high_crf = std::max(high_crf, crf);
    crf = above ? high_crf + 3 : low_crf - 3;
  }
  std::vector<run_result> coarse = curve;
  std::sort(coarse.begin(), coarse.end(), [](const run_result& a, const run_result& b) { return a.crf < b.crf; });
  for (size_t i = 0; i + 1 < coarse.size(); ++i) {
    const double p0 = std::min(coarse[i].psnr, coarse[i + 1].psnr), p1 = std::max(coarse[i].psnr, coarse[i + 1].psnr);
    if (std::none_of(targets.begin(), targets.end(), [&](double t) { return t >= p0 && t <= p1; })) continue;
    for (int c = coarse[i].crf + 1; c < coarse[i + 1].crf; ++c) one(c);
  }
  return curve;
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
  std::vector<preset_case> cases = {{2, false, "2 main"}, {11, false, "11 HDV HD1"}, {5, true, "5 high prog."}};
  std::string other_name;
  if (only_preset >= 0 && std::none_of(cases.begin(), cases.end(), [&](const preset_case& c) { return c.preset == only_preset; })) {
    // Any other preset as its defaults give it (its own interlace mode).
    other_name = std::to_string(only_preset);
    cases.push_back({only_preset, false, other_name.c_str()});
  }
  for (const preset_case pc : cases) {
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
        std::vector<run_result> ours_runs;
        const int base = s.bit_rate;
        for (double f : {0.5, 1.0, 2.0}) {
          const int rate = static_cast<int>(base * f * (half ? 0.25 : 1.0));
          run_result o = ours(pc.preset, pc.progressive, w, h, rate, threads, raw, frames, dir.path(), raw_path);
          if (o.ok) ours_runs.push_back(o);
          std::printf("%-14s %-9s %4d %-6s %9d %9.1f %8.2f %9.2f %7.2f %7.4f\n", pc.name, source, threads, "ours", rate, o.kbps,
                      o.fps, o.cpu_fps, o.psnr, o.ssim);
          std::fflush(stdout);
        }
        std::vector<run_result> peer_runs, tuned_runs;
        if (!ours_only && !ours_runs.empty()) {
          std::vector<double> targets;
          for (const run_result& o : ours_runs) targets.push_back(o.psnr);
          peer_runs = x264_bracket(targets, false, pc.name, source, w, h, threads, frames, dir.path(), raw_path);
          tuned_runs = x264_bracket(targets, true, pc.name, source, w, h, threads, frames, dir.path(), raw_path);
        }
        if (pinned) sched_setaffinity(0, sizeof allowed, &allowed);
        for (const run_result& o : ours_runs) {
          const double peer_rate = rate_at(peer_runs, o.psnr), tuned_rate = rate_at(tuned_runs, o.psnr);
          const double peer_fps = rate_at(peer_runs, o.psnr, true), tuned_fps = rate_at(tuned_runs, o.psnr, true);
          std::printf("  at %.2f dB: ours %.1f kbit/s %.2f frames/s; x264 %.1f kbit/s %.2f frames/s (rate %.2f, speed %.2f); "
                      "-tune psnr %.1f kbit/s %.2f frames/s (rate %.2f, speed %.2f)\n",
                      o.psnr, o.kbps, o.fps, peer_rate, peer_fps, peer_rate > 0 ? o.kbps / peer_rate : 0.0,
                      peer_fps > 0 ? o.fps / peer_fps : 0.0, tuned_rate, tuned_fps,
                      tuned_rate > 0 ? o.kbps / tuned_rate : 0.0, tuned_fps > 0 ? o.fps / tuned_fps : 0.0);
          zandu_test::bench_figure(std::string("AVC encoding, preset ") + pc.name + ", " + source + ", " +
                                       std::to_string(static_cast<int>(o.kbps)) + " kbit/s, " + std::to_string(threads) +
                                       " thread(s)",
                                   o.fps, peer_fps > 0 ? peer_fps : -1, "frames/s");
        }
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

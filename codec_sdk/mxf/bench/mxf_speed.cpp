// Side-by-side benchmark (not a test) of the XDCAM HD multiplexer and ffmpeg's MXF muxer:
// five minutes of 1440x1080i25 MPEG-2 at 50 Mbit/s and four mono 16-bit AES3 tracks, made by
// ffmpeg once, multiplexed by us (file mode, inputs by name, output file in the same folder)
// and by `ffmpeg -c copy -f mxf`. Prints output size, MB/s of output per second of wall clock
// and peak resident memory of both. Without ffmpeg it says so and stops.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mxfmux.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

long peak_kb_self() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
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

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: nothing to compare with\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const int seconds = 300;
  const std::string video = dir.file("v.m2v");
  std::printf("making %d s of 50 Mbit/s MPEG-2 and four AES3 tracks with ffmpeg...\n", seconds);
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=25", "-t", std::to_string(seconds),
                           "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "50M", "-minrate", "50M", "-maxrate",
                           "50M", "-bufsize", "17M", "-flags", "+ilme+ildct", "-pix_fmt", "yuv422p", video},
                          3600)
           .ok()) {
    std::printf("ffmpeg could not make the video\n");
    return 1;
  }
  std::vector<std::string> inputs = {video};
  for (int a = 0; a < 4; ++a) {
    inputs.push_back(dir.file("a" + std::to_string(a) + ".pcm"));
    zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(400 + 100 * a) + ":sample_rate=48000",
                        "-t", std::to_string(seconds), "-f", "s16le", "-ac", "1", inputs.back()},
                       3600);
  }

  const std::string ours = dir.file("ours.mxf");
  mxf_m_settings s;
  mxfMuxDefaults(&s, 32);
  const auto start = std::chrono::steady_clock::now();
  mxf_mux_instance* m = mxfMuxNew(nullptr, &s);
  int r = m ? 0 : 1;
  for (const auto& i : inputs) r |= m ? mxfMuxAddInputFile(m, 0, i.c_str()) : 1;
  r |= m ? mxfMuxAddOutputFile(m, 0, ours.c_str()) : 1;
  if (!r) r = mxfMux(m);
  if (m) r |= mxfMuxDone(m, 0), mxfMuxFree(m);
  const double our_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long our_kb = peak_kb_self();
  const double our_mb = double(zandu_test::read_file(ours).size()) / 1e6;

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
  const double their_mb = double(zandu_test::read_file(theirs).size()) / 1e6;

  std::printf("%-22s %10s %10s %12s\n", "", "MB out", "MB/s", "peak MB");
  std::printf("%-22s %10.1f %10.1f %12.1f%s\n", "zandumxfmux", our_mb, our_mb / our_seconds, our_kb / 1024.0,
              r ? "  (failed)" : "");
  std::printf("%-22s %10.1f %10.1f %12.1f%s\n", "ffmpeg -c copy -f mxf", their_mb, their_mb / their_seconds,
              their_kb / 1024.0, their_kb < 0 ? "  (failed)" : "");
  zandu_test::bench_figure("MXF multiplexing (XDCAM HD, file mode)", r ? -1 : our_mb / our_seconds,
                           their_kb < 0 ? -1 : their_mb / their_seconds, "MB/s");
  return r;
}

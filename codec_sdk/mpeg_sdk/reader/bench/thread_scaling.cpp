// Thread scaling of the MPEG file reader (a benchmark, not a test): ffmpeg makes a program
// stream (DVD-like: mpeg2video of ffmpeg's testsrc2 pattern with temporal noise,
// noise=alls=4:allf=t, interlaced 720x576 at 6 Mbit/s, N=12 M=3, beside MPEG-1 Layer II sound);
// the reader opens it and delivers every frame in display order as YV12 (mpegInSeekFrame(0),
// then mpegInGetNextFrame to the end) with the decoder's own threads, the process confined to
// 1, 2, 4, 8 and all of its processors, idle and beside one busy loop per processor, each run
// beside ffmpeg's decode of the file's video with -threads matched (rawvideo I420 to /dev/null,
// its process start included). Frames per second of the wall clock of the reads (the open and
// the close left out). The file is read twice over: straight from the demultiplexer into the
// decoder, and in GOP mode (use_all_frames: the GOP reader thread reads the next GOP into its
// record while the caller decodes the current one).
//
//   bench_mpegin_thread_scaling [runs] [frames] [idle|busy] [direct|gop]
//
// runs: repetitions of each cell (default 3); frames: of the stream (default 600).
#include <cstdio>
#include <memory>
#include <string>

#include "mpegin.h"
#include "zandu_test/peers.h"
#include "zandu_test/thread_scaling.h"

namespace {

void quiet(const char*, ...) {}

// Opens the file (in GOP mode or not), reads every frame in display order, closes it; the
// wall-clock seconds of the reads (the open, which scans the whole file for its index, and the
// close left out), 0 when the open failed or fewer than `frames` frames came.
double read_all(const std::string& path, int frames, bool gop) {
  auto info = std::make_unique<mpegInInfo>();
  mpegInInfoInit(info.get());
  info->err_printf = &quiet;
  info->file_name = path.c_str();
  info->quick_open = 0;
  info->output_fourcc = 0x32315659u;  // "YV12"
  info->use_all_frames = gop ? 1 : 0;
  if (mpegInOpenMPEG(info.get()) != 0) return 0;
  const double seconds = zandu_test::timed_seconds([&] {
    int delivered = mpegInSeekFrame(info.get(), 0) == 0 ? 1 : 0;
    if (delivered > 0)
      while (mpegInGetNextFrame(info.get()) == 0) ++delivered;
    return delivered == frames;
  });
  mpegInCloseMPEG(info.get());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const zandu_test::ScalingArgs args = zandu_test::scaling_args(argc, argv, 3, 600, 6);
  const int frames = args.frames;
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: it makes the file, so nothing is run\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("noise_720x576.mpg");
  const zandu_test::RunResult made = zandu_test::ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25,noise=alls=4:allf=t", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000", "-frames:v", std::to_string(frames), "-shortest", "-vf",
       "format=yuv420p", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-b:v", "6M", "-maxrate", "6M", "-minrate",
       "6M", "-bufsize", "1835008", "-g", "12", "-bf", "2", "-c:a", "mp2", "-b:a", "192k", "-f", "vob", path});
  if (!made.ok()) {
    std::printf("ffmpeg could not make the file: %s\n", made.err.substr(0, 200).c_str());
    return 1;
  }
  int status = 0;
  for (const bool gop : {false, true}) {
    if (args.has(gop ? "direct" : "gop")) continue;
    if (read_all(path, frames, gop) <= 0) {
      std::printf("the reader did not deliver the %d frames%s\n", frames, gop ? " in GOP mode" : "");
      return 1;
    }
    zandu_test::ScalingJob job;
    job.name = "MPEG file reader, program stream of 720x576i testsrc2 + noise at 6 Mbit/s, " + std::to_string(frames) +
               (gop ? " frames read in order in GOP mode (the GOP reader thread reading ahead)"
                    : " frames read in order") +
               " (peer ffmpeg -threads N)";
    job.frames = frames;
    job.ours = [&, gop](int) { return read_all(path, frames, gop); };
    job.peer = [&](int processors) {
      return zandu_test::timed_ffmpeg({"-threads", std::to_string(processors), "-i", path, "-map", "0:v", "-pix_fmt",
                                       "yuv420p", "-f", "rawvideo", "-y", "/dev/null"});
    };
    status |= zandu_test::run_thread_scaling(job, args.runs, args.idle, args.busy);
  }
  return status;
}

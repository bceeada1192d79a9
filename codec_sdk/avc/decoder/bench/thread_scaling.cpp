// Thread scaling of the AVC decoder (a benchmark, not a test): libx264 (through ffmpeg) codes
// ffmpeg's testsrc2 pattern with temporal noise (noise=alls=4:allf=t) at 1920x1080, CABAC
// with a B pyramid at 10 Mbit/s; the stream object decodes it with its own thread mode and
// worker count (nothing requested) and every picture fetched as YV12, the process confined to
// 1, 2, 4, 8 and all of its processors, idle and beside one busy loop per processor, each run
// beside ffmpeg's decode of the same file with -threads matched into the null muxer. Frames per
// second: ours of the wall clock of the whole decode (the stream object opened and freed
// included), ffmpeg's of its own decode time (the "rtime" of -benchmark: starting its process
// and probing the stream, a fifth of its wall clock on 60 frames, left out).
//
//   bench_avcdec_thread_scaling [runs] [frames] [idle|busy]
//
// runs: repetitions of each cell (default 3); frames: of the stream (default 60).
#include <cstdio>
#include <string>
#include <vector>

#include "stream_decode.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"
#include "zandu_test/thread_scaling.h"

int main(int argc, char** argv) {
  const zandu_test::ScalingArgs args = zandu_test::scaling_args(argc, argv, 3, 60);
  const int frames = args.frames;
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: it makes the stream, so nothing is run\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string file = dir.file("noise_1080p.264");
  // One encoder thread: libx264's rate control over as many frame threads as there are
  // processors overshoots the rate of so few frames several times over, so the stream would
  // change with the machine.
  const zandu_test::RunResult made = zandu_test::ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25,noise=alls=4:allf=t", "-frames:v",
       std::to_string(frames), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-x264-params",
       "bframes=3:b-pyramid=2:ref=4", "-b:v", "10M", "-threads", "1", "-f", "h264", file});
  if (!made.ok()) {
    std::printf("ffmpeg could not make the stream: %s\n", made.err.substr(0, 200).c_str());
    return 1;
  }
  const std::vector<uint8_t> stream = zandu_test::read_file(file);
  std::vector<uint8_t> picture;
  if (avcdec_bench::decode_ours(stream, -1, 0, picture) != frames) {
    std::printf("the decoder did not deliver the %d pictures undamaged\n", frames);
    return 1;
  }

  zandu_test::ScalingJob job;
  job.name = "AVC decoder, 1920x1080 testsrc2 + noise, libx264 CABAC B pyramid 10 Mbit/s, " +
             std::to_string(frames) + " frames (the stream's own threads; peer ffmpeg -threads N)";
  job.frames = frames;
  job.ours = [&](int) {
    return zandu_test::timed_seconds([&] { return avcdec_bench::decode_ours(stream, -1, 0, picture) == frames; });
  };
  job.peer = [&](int processors) {
    return zandu_test::ffmpeg_own_seconds({"-threads", std::to_string(processors), "-i", file, "-f", "null", "-"}, 1200);
  };
  return zandu_test::run_thread_scaling(job, args.runs, args.idle, args.busy);
}

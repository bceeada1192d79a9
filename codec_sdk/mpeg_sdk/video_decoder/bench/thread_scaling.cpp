// Thread scaling of the MPEG video decoder (a benchmark, not a test): ffmpeg's mpeg2video codes
// ffmpeg's testsrc2 pattern with temporal noise (noise=alls=4:allf=t) as interlaced 720x576
// (6 Mbit/s) and 1920x1080 (20 Mbit/s), N=12 M=3; the exported stream object
// (open_MPEGin_Video_stream, its own thread count) decodes each in display order with every
// picture fetched as I420 (a plane copy on the caller's thread: the slice workers alone) and
// again as BGR4 (the band converter's workers too), the process confined to 1, 2, 4, 8 and all of its processors, idle
// and beside one busy loop per processor, each run beside ffmpeg's decode of the same file
// with -threads matched (rawvideo I420 to /dev/null, its process start included). Frames per
// second of the wall clock of the whole decode.
//
//   bench_mpgvdec_thread_scaling [runs] [frames] [idle|busy] [sd|hd] [i420|bgr4]
//
// runs: repetitions of each cell (default 3); frames: of the 720x576 stream (default 600; the
// 1920x1080 stream has a third of them).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "stream_decode.h"
#include "zandu_test/peers.h"
#include "zandu_test/thread_scaling.h"

namespace {

struct Case {
  const char* name;
  int width, height;
  const char* rate;
  const char* buffer;
};

}  // namespace

int main(int argc, char** argv) {
  const zandu_test::ScalingArgs args = zandu_test::scaling_args(argc, argv, 3, 600, 6);
  const int frames = args.frames;
  const bool sd = !args.has("hd"), hd = !args.has("sd");
  const bool i420 = !args.has("bgr4"), bgr4 = !args.has("i420");
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: it makes the streams, so nothing is run\n");
    return 0;
  }
  const Case cases[] = {{"720x576i, 6 Mbit/s", 720, 576, "6M", "1835008"},
                        {"1920x1080i, 20 Mbit/s", 1920, 1080, "20M", "7340032"}};
  zandu_test::TempDir dir;
  int status = 0;
  for (const Case& c : cases) {
    if ((c.width == 720 && !sd) || (c.width != 720 && !hd)) continue;
    const int count = c.width == 720 ? frames : std::max(6, frames / 3);
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string file = dir.file("noise_" + size + ".m2v");
    const zandu_test::RunResult made = zandu_test::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25,noise=alls=4:allf=t", "-frames:v",
         std::to_string(count), "-vf", "format=yuv420p", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-b:v",
         c.rate, "-maxrate", c.rate, "-minrate", c.rate, "-bufsize", c.buffer, "-g", "12", "-bf", "2", "-f",
         "mpeg2video", file});
    if (!made.ok()) {
      std::printf("ffmpeg could not make the stream: %s\n", made.err.substr(0, 200).c_str());
      return 1;
    }
    const std::vector<uint8_t> es = zandu_test::read_file(file);
    for (const bool rgb : {false, true}) {
      if ((rgb && !bgr4) || (!rgb && !i420)) continue;
      const uint32_t fourcc = rgb ? mpgvdec_bench::kBGR4 : mpgvdec_bench::kI420;
      std::vector<uint8_t> picture;
      auto decode = [&]() { return mpgvdec_bench::decode_stream(open_MPEGin_Video_stream(), es, picture, fourcc); };
      if (decode() != count) {
        std::printf("the decoder did not deliver the %d pictures of %s\n", count, c.name);
        return 1;
      }
      zandu_test::ScalingJob job;
      job.name = std::string("MPEG video decoder, ") + c.name + " testsrc2 + noise, " + std::to_string(count) +
                 (rgb ? " frames fetched as BGR4" : " frames fetched as I420") +
                 " (the stream's own threads; peer ffmpeg -threads N" + (rgb ? " to bgr0)" : ")");
      job.frames = count;
      job.ours = [&](int) { return zandu_test::timed_seconds([&] { return decode() == count; }); };
      job.peer = [&, rgb](int processors) {
        return zandu_test::timed_ffmpeg({"-threads", std::to_string(processors), "-i", file, "-pix_fmt",
                                         rgb ? "bgr0" : "yuv420p", "-f", "rawvideo", "-y", "/dev/null"});
      };
      status |= zandu_test::run_thread_scaling(job, args.runs, args.idle, args.busy);
    }
  }
  return status;
}

// Thread scaling of the AVC encoder (a benchmark, not a test): ffmpeg's testsrc2 pattern with
// temporal noise (noise=alls=4:allf=t) at 704x576, preset 2 at its own rate, coded through the
// exported interface with the encoder's own thread count (one per processor of the affinity
// mask) and the process confined to 1, 2, 4, 8 and all of its processors, idle and beside one
// busy loop per processor, each run beside libx264 (-preset medium, through ffmpeg) with
// -threads matched at the same rate. Frames per second of the wall clock from New to Free.
//
//   bench_h264vout_thread_scaling [runs] [frames] [idle|busy]
//
// runs: repetitions of each cell (default 2); frames: per run (default 50).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_services.h"
#include "h264vout.h"
#include "zandu_test/peers.h"
#include "zandu_test/thread_scaling.h"

namespace {

constexpr int kWidth = 704, kHeight = 576, kPreset = 2;

avc_v_settings record() {
  avc_v_settings s;
  h264OutVideoDefaults(&s, kPreset, 1);
  s.def_horizontal_size = kWidth;
  s.def_vertical_size = kHeight;
  s.num_threads = 0;  // the encoder's own count
  h264OutVideoChkSettings(avcenc_bench::lookup, &s, 1, nullptr);
  return s;
}

// Codes the frames once; the wall-clock seconds (0 when it failed) and the bytes written.
double encode(const std::vector<uint8_t>& raw, int frames, uint64_t* bytes) {
  avc_v_settings s = record();
  const size_t each = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  const auto start = std::chrono::steady_clock::now();
  avcenc_instance* e = h264OutVideoNew(avcenc_bench::lookup, &s);
  if (e == nullptr || e == AVC_V_NEW_REFUSED) return 0;
  avcenc_bench::memory_out out;
  bool ok = h264OutVideoInit(e, &out.bs, 0, nullptr) == 0;
  for (int i = 0; i < frames && ok; ++i)
    ok = h264OutVideoPutFrame(e, const_cast<uint8_t*>(raw.data() + i * each), kWidth, kWidth, kHeight,
                              avc_v_fourcc("I420"), 0, nullptr) == 0;
  ok = h264OutVideoDone(e, 0) == 0 && ok;
  h264OutVideoFree(e);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (bytes != nullptr) *bytes = out.bytes.size();
  return ok && !out.bytes.empty() ? seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const zandu_test::ScalingArgs args = zandu_test::scaling_args(argc, argv, 2, 50);
  const int frames = args.frames;
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: it makes the frames, so nothing is run\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string raw_path = dir.file("noise_704x576.yuv");
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const zandu_test::RunResult made =
      zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25,format=yuv420p,noise=alls=4:allf=t",
                          "-frames:v", std::to_string(frames), "-f", "rawvideo", "-pix_fmt", "yuv420p", raw_path});
  const std::vector<uint8_t> raw = made.ok() ? zandu_test::read_file(raw_path) : std::vector<uint8_t>{};
  if (raw.size() < static_cast<size_t>(kWidth) * kHeight * 3 / 2 * frames) {
    std::printf("ffmpeg did not make the frames: %s\n", made.err.substr(0, 200).c_str());
    return 1;
  }
  uint64_t bytes = 0;
  if (encode(raw, frames, &bytes) <= 0) {
    std::printf("the encoder failed\n");
    return 1;
  }
  const long long rate = static_cast<long long>(bytes * 8 * 25 / frames);
  const std::string out_path = dir.file("x264.264");

  zandu_test::ScalingJob job;
  job.name = "AVC encoder, 704x576 testsrc2 + noise, " + std::to_string(frames) + " frames, preset 2 (" +
             std::to_string(rate / 1000) + " kbit/s; peer libx264 -preset medium)";
  job.frames = frames;
  job.ours = [&raw, frames](int) { return encode(raw, frames, nullptr); };
  job.peer = [&](int processors) {
    return zandu_test::timed_ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r", "25", "-i", raw_path,
                                     "-c:v", "libx264", "-preset", "medium", "-b:v", std::to_string(rate), "-threads",
                                     std::to_string(processors), "-f", "h264", out_path});
  };
  return zandu_test::run_thread_scaling(job, args.runs, args.idle, args.busy);
}

// Thread scaling of the MPEG video encoder (a benchmark, not a test): 150 frames of ffmpeg's
// testsrc2 pattern with temporal noise (noise=alls=4:allf=t) at 720x576, DVD preset, N=12 M=3,
// coded through the exported interface with the process confined to 1, 2, 4, 8 and all of its
// processors, idle and beside one busy loop per processor, each run beside ffmpeg's
// mpeg2video with -threads matched at the rate ours reached (the preset's peak rate and
// buffer, -g 12 -bf 2). Frames per second of the wall clock from New to Free.
//
//   bench_thread_scaling [runs] [idle|busy]
//
// runs: repetitions of each cell (default 3); idle or busy: only that half.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_services.h"
#include "mpeg_v_settings.h"
#include "mpegvout.h"
#include "zandu_test/peers.h"
#include "zandu_test/thread_scaling.h"

namespace {

constexpr int kWidth = 720, kHeight = 576, kFrames = 150, kRate = 25;

using zandu::mpgvout_bench::Collect;
using zandu::mpgvout_bench::lookup;

mpeg_v_settings record() {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, MPEG_V_PRESET_DVD, 1);
  s.horizontal_size = s.display_horizontal_size = kWidth;
  s.vertical_size = s.display_vertical_size = kHeight;
  s.i_frame_distance = 12;
  s.p_frame_distance = 3;
  return s;
}

// Codes the frames once; the wall-clock seconds (0 when it failed) and the bytes written.
double encode(const std::vector<uint8_t>& raw, uint64_t* bytes) {
  mpeg_v_settings s = record();
  const size_t frame_bytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  const auto start = std::chrono::steady_clock::now();
  venc_encoder* e = mpegOutVideoNew(lookup, &s, 0, -1, 0, 0);
  if (e == nullptr) return 0;
  Collect out;
  bool ok = mpegOutVideoInit(e, &out.bs, 0, nullptr) == 0;
  for (int t = 0; t < kFrames && ok; ++t)
    ok = mpegOutVideoPutFrame(e, const_cast<uint8_t*>(raw.data() + frame_bytes * t), kWidth, kWidth, kHeight,
                              MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr) == 0;
  ok = mpegOutVideoDone(e, 0) == 0 && ok;
  mpegOutVideoFree(e);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (bytes != nullptr) *bytes = out.bytes.size();
  return ok && !out.bytes.empty() ? seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const zandu_test::ScalingArgs args = zandu_test::scaling_args(argc, argv, 3, kFrames);
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: it makes the frames, so nothing is run\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string raw_path = dir.file("noise_720x576.yuv");
  const std::string source = "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                             ":rate=" + std::to_string(kRate) + ",format=yuv420p,noise=alls=4:allf=t";
  const zandu_test::RunResult made = zandu_test::ffmpeg({"-f", "lavfi", "-i", source, "-frames:v",
                                                         std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt",
                                                         "yuv420p", raw_path});
  const std::vector<uint8_t> raw = made.ok() ? zandu_test::read_file(raw_path) : std::vector<uint8_t>{};
  if (raw.size() < static_cast<size_t>(kWidth) * kHeight * 3 / 2 * kFrames) {
    std::printf("ffmpeg did not make the frames: %s\n", made.err.substr(0, 200).c_str());
    return 1;
  }

  // ffmpeg codes at the rate ours reaches (measured once on every processor, idle).
  uint64_t bytes = 0;
  if (encode(raw, &bytes) <= 0) {
    std::printf("the encoder failed\n");
    return 1;
  }
  const long long rate = static_cast<long long>(bytes * 8 * kRate / kFrames);
  const mpeg_v_settings s = record();
  const std::string out_path = dir.file("ffmpeg.m2v");

  zandu_test::ScalingJob job;
  job.name = "MPEG-2 encoder, 720x576 testsrc2 + noise, " + std::to_string(kFrames) + " frames, DVD preset (" +
             std::to_string(rate / 1000) + " kbit/s)";
  job.frames = kFrames;
  job.ours = [&raw](int) { return encode(raw, nullptr); };
  job.peer = [&](int processors) {
    const std::string threads = std::to_string(processors);
    const std::vector<std::string> ffmpeg_args = {
        "-threads", threads, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
        std::to_string(kWidth) + "x" + std::to_string(kHeight), "-r", std::to_string(kRate), "-i", raw_path, "-c:v",
        "mpeg2video", "-b:v", std::to_string(rate), "-maxrate", std::to_string(static_cast<long long>(s.max_bit_rate)),
        "-bufsize", std::to_string(static_cast<long long>(s.vbv_buffer_size) * 16384), "-g", "12", "-bf", "2",
        "-threads", threads, "-f", "mpeg2video", out_path};
    return zandu_test::timed_ffmpeg(ffmpeg_args);
  };
  return zandu_test::run_thread_scaling(job, args.runs, args.idle, args.busy);
}

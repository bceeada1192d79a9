// The scaler's speed in output Mpixel/s beside ffmpeg's scale filter on the same pictures
// (bilinear, one thread, rawvideo in, null out; ffmpeg's figure includes its process start).
#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "scaler.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

using namespace mpegin_scaler;

namespace {

// Nothing derives the byte counts from the sizes and layouts, so a new case must keep them in
// step: I420 at 720x576 takes 720 * 576 * 3 / 2 = 622080 bytes.
struct bench_case {
  const char* name;
  uint32_t src, dst;
  int sw, sh, dw, dh;
  const char* src_fmt;  // ffmpeg's names of the same layouts
  const char* dst_fmt;
  size_t src_bytes, dst_bytes;
};

// The steady clock never steps back, so a change of system time cannot distort a figure.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
  const bench_case cases[] = {
      {"I420 720x576 to 704x576 (DVD-VR width)", kI420, kI420, 720, 576, 704, 576, "yuv420p", "yuv420p",
       720 * 576 * 3 / 2, 704 * 576 * 3 / 2},
      {"YUYV 720x576 to 704x576", kYUYV, kYUYV, 720, 576, 704, 576, "yuyv422", "yuyv422", 720 * 576 * 2, 704 * 576 * 2},
      {"BGRA 720x576 to 352x288 (pyramid)", kBGRA, kBGRA, 720, 576, 352, 288, "bgra", "bgra", 720 * 576 * 4,
       352 * 288 * 4},
      {"YUYV 720x576 to BGRA 704x576", kYUYV, kBGRA, 720, 576, 704, 576, "yuyv422", "bgra", 720 * 576 * 2,
       704 * 576 * 4},
  };
  const bool peer = zandu_test::peer_available("ffmpeg");
  if (!peer) printf("ffmpeg is not installed: only the scaler is timed\n");
  constexpr int kFrames = 100;
  zandu_test::TempDir dir;
  for (const bench_case& c : cases) {
    // Both buffers are allocated and zero-filled before the clock starts.
    std::vector<uint8_t> src(c.src_bytes), dst(c.dst_bytes);
    // The pattern repeats every 256 bytes and moves up by one every 512, so successive rows
    // differ: byte 0 is 0, byte 512 is 1.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + (i >> 9));
    // Pitch in bytes: I420 gives its luma pitch, which the scaler halves for chroma; any layout
    // but I420 and BGRA counts as 2 bytes a pixel.
    const int sp = c.src == kI420 ? c.sw : c.sw * (c.src == kBGRA ? 4 : 2);
    const int dp = c.dst == kI420 ? c.dw : c.dw * (c.dst == kBGRA ? 4 : 2);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i)
      imgscale_convert(0, c.src, src.data(), sp, c.sw, c.sh, c.dst, dst.data(), dp, c.dw, c.dh, nullptr, 1, nullptr,
                       nullptr);
    const double ours = seconds_since(t0);
    // Output pixels count, not source pixels: 704 * 576 * 100 / 1e6 = 40.55 Mpixel.
    const double pixels = double(c.dw) * c.dh * kFrames / 1e6;
    printf("%-42s scaler %8.1f Mpixel/s", c.name, pixels / ours);
    // Stays -1 when ffmpeg is absent or its run fails.
    double peer_rate = -1;
    if (peer) {
      const std::string raw = dir.file("frame.raw");
      // Written before t1 is taken, so creating the file is not charged to ffmpeg.
      zandu_test::write_file(raw, src);
      const std::string size = std::to_string(c.sw) + "x" + std::to_string(c.sh);
      const std::string filter = "scale=" + std::to_string(c.dw) + ":" + std::to_string(c.dh) + ":flags=bilinear,format=" + c.dst_fmt;
      const auto t1 = std::chrono::steady_clock::now();
      // The file holds one headerless frame, so layout and size must be passed; 99 repeats after
      // the first pass make 100 frames.
      const auto r = zandu_test::ffmpeg({"-threads", "1", "-filter_threads", "1", "-stream_loop", std::to_string(kFrames - 1),
                                         "-f", "rawvideo", "-pix_fmt", c.src_fmt, "-s", size, "-i", raw, "-vf", filter,
                                         "-f", "null", "-"});
      const double theirs = seconds_since(t1);
      if (r.ok()) printf("   ffmpeg scale %8.1f Mpixel/s", pixels / theirs);
      else printf("   ffmpeg failed");
      if (r.ok()) peer_rate = pixels / theirs;
    }
    printf("\n");
    zandu_test::bench_figure(std::string("picture scaling, ") + c.name, pixels / ours, peer_rate, "Mpixel/s");
  }
  return 0;
}

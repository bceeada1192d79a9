// Picture output speed: Mpixel/s (output pixels) of the get-frame paths for every FourCC on a
// decoded-looking picture at 720x576 and 1920x1080, 4:2:0 and 4:2:2, picture kinds 0
// (progressive), 1 (interlaced) and 2 (deinterlaced). The band formats are timed with the
// band converter sized for 1, 2, 4, ... processors up to this machine's count; the frame
// kernels, the plane copy and every half-size request run on the calling thread. Beside them,
// on the same planes and single-threaded: swscale (sws_scale, bilinear, one slice) and libyuv
// (I420ToARGB, I420ToRGB24, I420ToRGB565, I420ToARGB1555, I420ToYUY2, I420ToUYVY, I420Copy and
// their I422 kin), where they were found at build time.
//
// bench_mpgvdec_output [seconds per measurement, default 0.05]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cpu_features.h"
#include "output_frame_fixture.h"
#include "picture_output.h"
#include "zandu_test/bench.h"

#if ZANDU_BENCH_SWSCALE
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif
#if ZANDU_BENCH_LIBYUV
#include <libyuv.h>
#endif

namespace {

using namespace zandu::mpgvdec;

double g_seconds = 0.05;
// Our full-size progressive output on one processor, Mpixel/s by FourCC, for the figure lines
// beside swscale.
std::map<std::string, double> g_ours_one;

// Calls per second of `f` over the measurement time.
double rate(const std::function<void()>& f) {
  return zandu_test::calls_per_second([&](size_t) { f(); }, g_seconds);
}

// A picture in the decoder's frame layout (luma pitch rounded up to 16, chroma half of it,
// whole macroblock rows) with random samples: the kernels' speed does not depend on them.
using picture = test::Frame;

// An output frame for a FourCC: one packed plane or three planes, 64-byte aligned rows.
struct output {
  std::vector<uint8_t> mem[3];
  mpeg_output_frame d{};
  static uint8_t* aligned(std::vector<uint8_t>& v, size_t n) {
    v.assign(n + 64, 0);
    return v.data() + ((64 - (reinterpret_cast<uintptr_t>(v.data()) & 63)) & 63);
  }
  output(const char* fourcc, int32_t bpp, int32_t w, int32_t h) {
    d.width = w;
    d.height = h;
    d.fourcc = mpeg_fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    if (bpp) {
      d.pitch[0] = (w * bpp + 63) & ~63;
      d.plane[0] = aligned(mem[0], size_t(d.pitch[0]) * size_t(h));
      return;
    }
    for (int p = 0; p < 3; ++p) {
      d.pitch[p] = p ? ((w / 2 + 63) & ~63) : ((w + 63) & ~63);
      d.plane[p] = aligned(mem[p], size_t(d.pitch[p]) * size_t(p ? h / 2 : h));
    }
  }
};

struct format_row {
  const char* fourcc;
  int32_t bpp;  // 0: planar
  bool band;    // full size through the band converter
};
const format_row kFormats[] = {{"UYVY", 2, true},  {"YUY2", 2, true},  {"YV12", 0, true},  {"BGR4", 4, true},
                               {"BGR3", 3, true},  {"R565", 2, true},  {"R555", 2, true},  {"I420", 0, false},
                               {"YUYV", 2, false}, {"BGRA", 4, false}, {"VUYA", 4, false}, {"R32C", 4, false},
                               {"YuYv", 2, false}};

std::vector<int32_t> processor_counts() {
  const int32_t n = std::max(1, int32_t(std::thread::hardware_concurrency()));
  std::vector<int32_t> counts;
  for (int32_t k = 1; k < n; k *= 2) counts.push_back(k);
  counts.push_back(n);
  return counts;
}

void ours(const picture& pic, const std::vector<int32_t>& counts, uint32_t features) {
  frame_converter c;
  frame_converter_init(&c);
  const double mpix = double(pic.w) * double(pic.h) / 1e6;
  for (int32_t kind = 0; kind < 3; ++kind) {
    for (const format_row& f : kFormats) {
      std::printf("  kind %d  %s  ", kind, f.fourcc);
      output full(f.fourcc, f.bpp, pic.w, pic.h), half(f.fourcc, f.bpp, pic.w / 2, pic.h / 2);
      const mpeg_output_source src = pic.source(kind);
      // Deinterlaced output runs on the calling thread whatever the count.
      if (f.band && kind != 2) {
        for (int32_t n : counts) {
          frame_converter_set_processor_count(&c, n);
          const double r = mpix * rate([&] { get_frame_full_size(c, src, full.d, features); });
          std::printf(" p%-2d %7.1f", n, r);
          if (kind == 0 && n == 1) g_ours_one[f.fourcc] = r;
        }
      } else {
        const double r = mpix * rate([&] { get_frame_full_size(c, src, full.d, features); });
        std::printf(" full %7.1f", r);
        if (kind == 0) g_ours_one[f.fourcc] = r;
      }
      std::printf("   half %7.1f\n", mpix / 4 * rate([&] { get_frame_half_size(c, src, half.d, 1, features); }));
    }
  }
  frame_converter_release(&c);
}

// Without swscale and libyuv at build time only the lines saying so remain.
void peers(const picture& pic) {
  [[maybe_unused]] const double mpix = double(pic.w) * double(pic.h) / 1e6;
  [[maybe_unused]] const uint8_t* y = pic.plane[0].data();
  [[maybe_unused]] const uint8_t* u = pic.plane[1].data();
  [[maybe_unused]] const uint8_t* v = pic.plane[2].data();
  [[maybe_unused]] const int32_t w = pic.w, h = pic.h;
#if ZANDU_BENCH_SWSCALE
  {
    const struct {
      const char* name;
      AVPixelFormat fmt;
      int32_t bpp;
    } outs[] = {{"BGR4 (bgr0)", AV_PIX_FMT_BGR0, 4},        {"BGR3 (bgr24)", AV_PIX_FMT_BGR24, 3},
                {"R565 (rgb565le)", AV_PIX_FMT_RGB565LE, 2}, {"R555 (rgb555le)", AV_PIX_FMT_RGB555LE, 2},
                {"YUY2 (yuyv422)", AV_PIX_FMT_YUYV422, 2},   {"UYVY (uyvy422)", AV_PIX_FMT_UYVY422, 2},
                {"I420 (yuv420p)", AV_PIX_FMT_YUV420P, 0}};
    const AVPixelFormat in = pic.chroma == 2 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    std::printf("  swscale, one thread:");
    for (const auto& o : outs) {
      SwsContext* s = sws_getContext(w, h, in, w, h, o.fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!s) continue;
      output out(o.bpp ? "BGR4" : "I420", o.bpp, w, h);
      const uint8_t* const src[3] = {y, u, v};
      const int src_pitch[3] = {pic.pitch[0], pic.pitch[1], pic.pitch[2]};
      uint8_t* const dst[3] = {out.d.plane[0], out.d.plane[1], out.d.plane[2]};
      const int dst_pitch[3] = {out.d.pitch[0], out.d.pitch[1], out.d.pitch[2]};
      const double r = mpix * rate([&] { sws_scale(s, src, src_pitch, 0, h, dst, dst_pitch); });
      std::printf("  %s %.1f", o.name, r);
      const auto mine = g_ours_one.find(std::string(o.name, 4));
      if (mine != g_ours_one.end())
        zandu_test::bench_figure("MPEG video picture output, " + std::to_string(w) + "x" + std::to_string(h) +
                                     (pic.chroma == 2 ? " 4:2:2 to " : " 4:2:0 to ") + mine->first +
                                     ", one processor, beside swscale",
                                 mine->second, r, "Mpixel/s");
      sws_freeContext(s);
    }
    std::printf("\n");
  }
#else
  std::printf("  swscale: not found at build time\n");
#endif
#if ZANDU_BENCH_LIBYUV
  {
    output argb("BGR4", 4, w, h), rgb24("BGR3", 3, w, h), p16("R565", 2, w, h), planar("I420", 0, w, h);
    const int py = pic.pitch[0], pu = pic.pitch[1], pv = pic.pitch[2];
    const bool c422 = pic.chroma == 2;
    std::printf("  libyuv, one thread:");
    auto run = [&](const char* name, const std::function<void()>& f) { std::printf("  %s %.1f", name, mpix * rate(f)); };
    uint8_t* a = argb.d.plane[0];
    uint8_t* b = rgb24.d.plane[0];
    uint8_t* s16 = p16.d.plane[0];
    const int pa = argb.d.pitch[0], pb = rgb24.d.pitch[0], p2 = p16.d.pitch[0];
    if (!c422) {
      run("I420ToARGB", [&] { libyuv::I420ToARGB(y, py, u, pu, v, pv, a, pa, w, h); });
      run("I420ToRGB24", [&] { libyuv::I420ToRGB24(y, py, u, pu, v, pv, b, pb, w, h); });
      run("I420ToRGB565", [&] { libyuv::I420ToRGB565(y, py, u, pu, v, pv, s16, p2, w, h); });
      run("I420ToARGB1555", [&] { libyuv::I420ToARGB1555(y, py, u, pu, v, pv, s16, p2, w, h); });
      run("I420ToYUY2", [&] { libyuv::I420ToYUY2(y, py, u, pu, v, pv, s16, p2, w, h); });
      run("I420ToUYVY", [&] { libyuv::I420ToUYVY(y, py, u, pu, v, pv, s16, p2, w, h); });
      run("I420Copy", [&] {
        libyuv::I420Copy(y, py, u, pu, v, pv, planar.d.plane[0], planar.d.pitch[0], planar.d.plane[1],
                         planar.d.pitch[1], planar.d.plane[2], planar.d.pitch[2], w, h);
      });
    } else {
      run("I422ToARGB", [&] { libyuv::I422ToARGB(y, py, u, pu, v, pv, a, pa, w, h); });
      run("I422ToRGB24", [&] { libyuv::I422ToRGB24(y, py, u, pu, v, pv, b, pb, w, h); });
      run("I422ToRGB565", [&] { libyuv::I422ToRGB565(y, py, u, pu, v, pv, s16, p2, w, h); });
      run("I422ToYUY2", [&] { libyuv::I422ToYUY2(y, py, u, pu, v, pv, s16, p2, w, h); });
      run("I422ToUYVY", [&] { libyuv::I422ToUYVY(y, py, u, pu, v, pv, s16, p2, w, h); });
      run("I422ToI420", [&] {
        libyuv::I422ToI420(y, py, u, pu, v, pv, planar.d.plane[0], planar.d.pitch[0], planar.d.plane[1],
                           planar.d.pitch[1], planar.d.plane[2], planar.d.pitch[2], w, h);
      });
    }
    std::printf("\n");
  }
#else
  std::printf("  libyuv: not found at build time\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = std::max(0.001, std::atof(argv[1]));
  const uint32_t features = detect_features();
  const std::vector<int32_t> counts = processor_counts();
  std::printf("Picture output, Mpixel/s of output (pN: band converter sized for N processors; feature word 0x%x)\n",
              features);
  for (const auto& size : {std::pair{720, 576}, std::pair{1920, 1080}}) {
    for (int32_t chroma : {1, 2}) {
      std::printf("%dx%d %s\n", size.first, size.second, chroma == 1 ? "4:2:0" : "4:2:2");
      const picture pic = test::make_frame(size.first, size.second, chroma, 1u);
      ours(pic, counts, features);
      peers(pic);
    }
  }
  return 0;
}

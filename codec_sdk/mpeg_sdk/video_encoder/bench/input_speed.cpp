// Speed of the encoder's input conversion and previews (not a test): Mpixel/s of BGRA, BGR3,
// YUY2 and UYVY into a 4:2:0 picture, I420 into a 4:2:2 picture, and the BGRA, R565 and YUY2
// previews of a 4:2:0 picture, at 720x576 and 1920x1080, beside single-threaded swscale and
// libyuv (ARGBToI420 and kin) where they are installed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "input_conversion.h"
#include "zandu_test/bench.h"

#ifdef ZANDU_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif
#ifdef ZANDU_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace {

// Runs `body` for about a quarter of a second; Mpixel/s of a w x h picture.
double mpixels_per_second(int w, int h, const std::function<void()>& body) {
  using clock = std::chrono::steady_clock;
  // The first run is neither timed nor counted, so one-off costs such as first touches of memory
  // and cold caches stay out of the figure.
  body();
  int runs = 0;
  const auto start = clock::now();
  double seconds = 0;
  // The body is tested after it runs, so at least one run is timed, and the loop ends only once
  // `seconds` has reached 0.25, which keeps the division below away from zero.
  do {
    body();
    ++runs;
    seconds = std::chrono::duration<double>(clock::now() - start).count();
  } while (seconds < 0.25);
  // For example, 100 runs at 720x576 in 0.25 s give 414720 * 100 / 0.25 / 1e6, about 166. Starting
  // from a double keeps the product out of int arithmetic.
  return double(w) * h * runs / seconds / 1e6;
}

// Working memory that the conversions of one picture size share; each run overwrites its
// destination, so contents carry over from row to row. `packed` and `out` have room for 4 bytes a
// pixel, the widest format here. The chroma planes have full height for 4:2:2, and a 4:2:0 picture
// fills only their first half: 103680 of 207360 bytes at 720x576.
struct Buffers {
  int w, h;
  std::vector<uint8_t> packed, y, cb, cr, out;
  // `cr` takes its size from `cb`, which works because members are initialised in declaration
  // order; keep `cb` declared before `cr`.
  Buffers(int w_, int h_) : w(w_), h(h_), packed(size_t(w_) * h_ * 4), y(size_t(w_) * h_), cb(size_t(w_ / 2) * h_),
                            cr(cb.size()), out(size_t(w_) * h_ * 4) {
    // i * 7 alone would repeat every 256 bytes; the shifted term adds one every 512, so byte 512
    // is 1 where byte 0 is 0.
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i * 7 + (i >> 9));
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(16 + i % 200);
    // Cb climbs from 64 to 191 while Cr falls from 200 to 73, both wrapping every 128 samples.
    for (size_t i = 0; i < cb.size(); ++i) cb[i] = uint8_t(64 + i % 128), cr[i] = uint8_t(200 - i % 128);
  }
  yuv_planes planes() { return {y.data(), cb.data(), cr.data()}; }
};

#ifdef ZANDU_HAVE_SWSCALE
// Builds the context once, outside the timed closure. Source and destination sizes are equal, so
// the picture is converted but not resized. The closure keeps a reference to `b`, which must
// outlive it.
std::function<void()> swscale_body(Buffers& b, AVPixelFormat from, int from_bpp, AVPixelFormat to, bool planar_source) {
  SwsContext* ctx = sws_getContext(b.w, b.h, from, b.w, b.h, to, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                                   nullptr);
  return [&b, ctx, from_bpp, to, planar_source] {
    const uint8_t* src[4] = {b.packed.data(), nullptr, nullptr, nullptr};
    int src_stride[4] = {b.w * from_bpp, 0, 0, 0};
    if (planar_source) {  // an I420 frame in `out`
      // The planes lie back to back: at 720x576 Cb starts at byte 414720 and Cr at 518400. The
      // assignments run left to right, each relying on the one before.
      src[0] = b.out.data(), src[1] = src[0] + b.w * b.h, src[2] = src[1] + b.w * b.h / 4;
      src_stride[0] = b.w, src_stride[1] = src_stride[2] = b.w / 2;
    }
    uint8_t* dst[4] = {b.y.data(), b.cb.data(), b.cr.data(), nullptr};
    // Half-width chroma strides suit both 4:2:0 and 4:2:2, which differ only in the number of
    // chroma rows.
    int dst_stride[4] = {b.w, b.w / 2, b.w / 2, 0};
    // Packed results go to `packed` because the planar source of these previews occupies `out`.
    if (to == AV_PIX_FMT_BGRA || to == AV_PIX_FMT_RGB565LE || to == AV_PIX_FMT_YUYV422) {
      dst[0] = b.packed.data();
      dst[1] = dst[2] = nullptr;
      dst_stride[0] = b.w * (to == AV_PIX_FMT_BGRA ? 4 : 2);
      dst_stride[1] = dst_stride[2] = 0;
    }
    sws_scale(ctx, src, src_stride, 0, b.h, dst, dst_stride);
  };
}
#endif

}  // namespace

int main() {
  std::printf("%-26s %-10s %12s %12s %12s\n", "conversion", "size", "zandu", "swscale", "libyuv");
  for (const auto& size : {std::pair{720, 576}, std::pair{1920, 1080}}) {
    const int w = size.first, h = size.second;
    Buffers b(w, h);
    const std::string dims = std::to_string(w) + "x" + std::to_string(h);
    struct Row {
      const char* name;
      std::function<void()> ours, sws, yuv;
    };
    // The returned closure copies the format arguments, which end with this call, but refers to
    // `b`, which lives until the end of the size's iteration.
    auto input = [&b](uint32_t fourcc, int bpp, int chroma_format) {
      return [&b, fourcc, bpp, chroma_format] {
        const yuv_planes p = b.planes();
        convert_input_frame(&p, b.w, b.w, b.h, fourcc == MPEG_V_FOURCC('I', '4', '2', '0') ? b.out.data() : b.packed.data(),
                            b.w * bpp, b.w, b.h, fourcc, 0, chroma_format == 1 ? 3 : 2, 1, 0);
      };
    };
    auto preview = [&b](uint32_t fourcc, int bpp) {
      return [&b, fourcc, bpp] {
        mpeg_v_output_frame f{};
        f.width = b.w, f.height = b.h, f.fourcc = fourcc, f.plane[0] = b.out.data(), f.pitch[0] = b.w * bpp;
        const yuv_planes p = b.planes();
        convert_to_output_frame_mmx(&f, &p, 1, 0, b.w);
      };
    };
    // Only the name and our own closure are set here; `sws` and `yuv` stay empty unless filled
    // below, and an empty one prints as "-".
    std::vector<Row> rows = {
        {"BGRA -> 4:2:0", input(MPEG_V_FOURCC('B', 'G', 'R', 'A'), 4, 1)},
        {"BGR3 -> 4:2:0", input(MPEG_V_FOURCC('B', 'G', 'R', '3'), 3, 1)},
        {"YUY2 -> 4:2:0", input(MPEG_V_FOURCC('Y', 'U', 'Y', '2'), 2, 1)},
        {"UYVY -> 4:2:0", input(MPEG_V_FOURCC('U', 'Y', 'V', 'Y'), 2, 1)},
        {"I420 -> 4:2:2", input(MPEG_V_FOURCC('I', '4', '2', '0'), 1, 2)},
        {"preview 4:2:0 -> BGRA", preview(MPEG_V_FOURCC('B', 'G', 'R', 'A'), 4)},
        {"preview 4:2:0 -> R565", preview(MPEG_V_FOURCC('R', '5', '6', '5'), 2)},
        {"preview 4:2:0 -> YUY2", preview(MPEG_V_FOURCC('Y', 'U', 'Y', '2'), 2)},
    };
#ifdef ZANDU_HAVE_SWSCALE
    // These indices follow the order of the table above, as do the libyuv ones; a row inserted or
    // moved there must be matched in both blocks.
    rows[0].sws = swscale_body(b, AV_PIX_FMT_BGRA, 4, AV_PIX_FMT_YUV420P, false);
    rows[1].sws = swscale_body(b, AV_PIX_FMT_BGR24, 3, AV_PIX_FMT_YUV420P, false);
    rows[2].sws = swscale_body(b, AV_PIX_FMT_YUYV422, 2, AV_PIX_FMT_YUV420P, false);
    rows[3].sws = swscale_body(b, AV_PIX_FMT_UYVY422, 2, AV_PIX_FMT_YUV420P, false);
    rows[4].sws = swscale_body(b, AV_PIX_FMT_YUV420P, 1, AV_PIX_FMT_YUV422P, true);
    rows[5].sws = swscale_body(b, AV_PIX_FMT_YUV420P, 1, AV_PIX_FMT_BGRA, true);
    rows[6].sws = swscale_body(b, AV_PIX_FMT_YUV420P, 1, AV_PIX_FMT_RGB565LE, true);
    rows[7].sws = swscale_body(b, AV_PIX_FMT_YUV420P, 1, AV_PIX_FMT_YUYV422, true);
#endif
#ifdef ZANDU_HAVE_LIBYUV
    uint8_t *Y = b.y.data(), *U = b.cb.data(), *V = b.cr.data(), *P = b.packed.data(), *O = b.out.data();
    const int c = w / 2;
    // libyuv names ARGB by its little-endian word, so its bytes in memory are B, G, R, A, the same
    // as our BGRA row.
    rows[0].yuv = [=] { libyuv::ARGBToI420(P, 4 * w, Y, w, U, c, V, c, w, h); };
    rows[1].yuv = [=] { libyuv::RGB24ToI420(P, 3 * w, Y, w, U, c, V, c, w, h); };
    rows[2].yuv = [=] { libyuv::YUY2ToI420(P, 2 * w, Y, w, U, c, V, c, w, h); };
    rows[3].yuv = [=] { libyuv::UYVYToI420(P, 2 * w, Y, w, U, c, V, c, w, h); };
    rows[4].yuv = [=] { libyuv::I420ToI422(O, w, O + w * h, c, O + w * h, c, Y, w, U, c, V, c, w, h); };
    rows[5].yuv = [=] { libyuv::I420ToARGB(Y, w, U, c, V, c, O, 4 * w, w, h); };
    rows[6].yuv = [=] { libyuv::I420ToRGB565(Y, w, U, c, V, c, O, 2 * w, w, h); };
    rows[7].yuv = [=] { libyuv::I420ToYUY2(Y, w, U, c, V, c, O, 2 * w, w, h); };
#endif
    for (const Row& r : rows) {
      // -1 marks a converter that was not measured.
      double rate[3] = {-1, -1, -1};  // ours, swscale, libyuv
      // Measures `f` if there is one, storing the rate in `rate[k]` as a side effect of formatting
      // it, so the cells must be made before the figures below read `rate`.
      auto cell = [&](const std::function<void()>& f, int k) {
        char text[32] = "-";
        if (f) std::snprintf(text, sizeof text, "%.0f", rate[k] = mpixels_per_second(w, h, f));
        return std::string(text);
      };
      const std::string ours = cell(r.ours, 0), sws = cell(r.sws, 1), yuv = cell(r.yuv, 2);
      std::printf("%-26s %-10s %12s %12s %12s\n", r.name, dims.c_str(), ours.c_str(), sws.c_str(), yuv.c_str());
      const std::string work = std::string("MPEG-2 encoder input, ") + r.name + " " + dims;
      zandu_test::bench_figure(work + ", beside swscale", rate[0], rate[1], "Mpixel/s");
      if (rate[2] > 0) zandu_test::bench_figure(work + ", beside libyuv", rate[0], rate[2], "Mpixel/s");
    }
  }
  std::printf("(Mpixel/s, one thread; swscale bilinear with accurate rounding, \"-\" where absent)\n");
  return 0;
}

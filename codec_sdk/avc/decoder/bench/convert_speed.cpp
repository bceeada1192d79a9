// Output conversion speed: ms per frame and Mpixel/s of the converter for every destination
// at structure code 0 (and codes 2, 3 and 4 at 1,080 lines), 4:2:0 and 4:2:2 sources, at
// 1920x1080, 1280x720 and 720x576 (720 is no multiple of 32: tier 1 at best), each tier forced
// by the feature word, into one hot destination and into a ring of destinations larger than the
// last-level cache (cold). Beside them on the same planes, single-threaded: swscale (unscaled,
// one slice), libyuv (I420To* and I422To*) where they were found at build time, and a memcpy
// of the output's size.
//
// bench_avcdec_convert [seconds per measurement, default 0.1]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel_model.h"  // and the conversion's convert.h beside it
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

using namespace zandu::avcdec;

// Set once by main before the first measurement, then read by rate() for each timing that ours()
// and peers() take.
double g_seconds = 0.1;
constexpr size_t kColdBytes = size_t(192) << 20;  // beyond any last-level cache here

double rate(const std::function<void(size_t)>& f) { return zandu_test::calls_per_second(f, g_seconds); }

// A 64-byte aligned buffer.
struct block {
  // Owns the storage behind p. Growing a vector of blocks moves them, and a moved std::vector
  // keeps its heap buffer, so p stays valid; a copied block would still point into the original's
  // memory.
  std::vector<uint8_t> mem;
  uint8_t* p;
  // The 64 spare bytes leave room to skip up to 63 to reach the boundary. The outer & 63 turns a
  // skip of 64 into 0 when the address is already aligned: an address of 16 modulo 64 skips 48,
  // one of 0 skips none.
  explicit block(size_t n) : mem(n + 64) {
    p = mem.data() + ((64 - (reinterpret_cast<uintptr_t>(mem.data()) & 63)) & 63);
  }
};

// A decoded-looking source: random planes, pitches rounded up to 64.
struct source {
  int32_t w, h;
  bool c422;
  int32_t pitch[3];
  std::vector<block> planes;
  // The fixed seed gives the same planes on each run, so figures can be compared between runs.
  // Samples lie in 16..235, and the padding right of each row is filled too. A width of 720 gives
  // pitches of 768 for luma and 384 for chroma; 4:2:2 keeps all h chroma rows, 4:2:0 half of them.
  source(int32_t w_, int32_t h_, bool c) : w(w_), h(h_), c422(c) {
    pitch[0] = (w + 63) & ~63;
    pitch[1] = pitch[2] = (w / 2 + 63) & ~63;
    std::mt19937 rng(7);
    for (int i = 0; i < 3; ++i) {
      const int32_t rows = i == 0 || c422 ? h : h / 2;
      planes.emplace_back(size_t(pitch[i]) * size_t(rows));
      for (size_t k = 0; k < size_t(pitch[i]) * size_t(rows); ++k) planes.back().p[k] = uint8_t(16 + rng() % 220);
    }
  }
  // Describes the planes without copying them, so the source must outlive the returned frame.
  avcdec_cvt_frame frame() const {
    return {w, h, avcdec_fourcc(c422 ? "YV16" : "YV12"), {planes[0].p, planes[1].p, planes[2].p}, {pitch[0], pitch[1], pitch[2]}};
  }
};

// `count` destination frames of a format index, in one allocation.
struct destinations {
  // The plane pointers in these frames point into mem, which holds one block for all of them.
  std::vector<avcdec_cvt_frame> frames;
  std::vector<block> mem;
  size_t bytes = 0;  // of one frame
  destinations(int f, uint32_t fourcc, int32_t w, int32_t h, size_t count) {
    int32_t pitch[3] = {((w * cvt_bytes_per_pixel(f)) + 63) & ~63, 0, 0};
    int32_t rows[3] = {h, 0, 0};
    // Only the planar format has second and third planes; for the others their rows stay 0 and add
    // nothing to bytes. YV12 at 720x576 takes 768 * 576 + 2 * 384 * 288 = 663552 bytes.
    if (f == kCvtYV12) pitch[1] = pitch[2] = (w / 2 + 63) & ~63, rows[1] = rows[2] = h / 2;
    for (int i = 0; i < 3; ++i) bytes += size_t(pitch[i]) * size_t(rows[i]);
    mem.emplace_back(bytes * count);
    std::memset(mem[0].p, 0, bytes * count);
    for (size_t k = 0; k < count; ++k) {
      avcdec_cvt_frame d{w, h, fourcc, {}, {}};
      // Every pitch is a multiple of 64, so bytes is one too, and each plane of each frame starts
      // on a 64-byte boundary.
      uint8_t* at = mem[0].p + k * bytes;
      for (int i = 0; i < 3; ++i) {
        // A plane without rows gets a null pointer, and at does not advance past it.
        d.plane[i] = rows[i] ? at : nullptr, d.pitch[i] = pitch[i];
        at += size_t(pitch[i]) * size_t(rows[i]);
      }
      frames.push_back(d);
    }
  }
};

struct format_row {
  const char* name;
  uint32_t fourcc;
};
const format_row kFormats[] = {{"YV12", avcdec_fourcc("YV12")}, {"UYVY", avcdec_fourcc("UYVY")},
                               {"YUY2", avcdec_fourcc("YUY2")}, {"BGR4", avcdec_fourcc("BGR4")},
                               {"BGR3", avcdec_fourcc("BGR3")}, {"R565", avcdec_fourcc("R565")},
                               {"R555", avcdec_fourcc("R555")}};
// Indexed by the tier asked for; each word adds one bit to the one before. The tier that really
// runs can be lower, so ours() reads it back after the run.
constexpr uint32_t kTierFeatures[3] = {0x20, 0x220, 0x2220};
// Flag words of codes 0, 2, 3 and 4.
constexpr struct {
  // Printed, and used to choose which rows run at which height; convert() receives only flags.
  int code;
  uint32_t flags;
} kCodes[] = {{0, 0x000}, {2, 0x001}, {3, 0x002}, {4, 0x200}};

// The last tier's (2, or 1 where the width allows no more), hot, code 0: Mpixel/s by size,
// source and format.
struct best {
  double mpix_per_s;
  int tier;
};
// Filled by ours() and read by peers(), which looks up the same key to set our speed beside
// swscale's.
std::map<std::string, best> g_best;

// Gives, for example, "1280x720 4:2:0 BGR4". The lookup in peers() succeeds only while its format
// names match those in kFormats.
std::string key(const source& s, const char* fmt) {
  return std::to_string(s.w) + "x" + std::to_string(s.h) + (s.c422 ? " 4:2:2 " : " 4:2:0 ") + fmt;
}

void ours(const source& s) {
  const double mpix = double(s.w) * double(s.h) / 1e6;
  const avcdec_cvt_frame src = s.frame();
  std::printf("%dx%d %s source: ms a frame / Mpixel/s, tiers 0 1 2, hot and cold destinations\n", s.w, s.h,
              s.c422 ? "4:2:2" : "4:2:0");
  for (const format_row& f : kFormats) {
    const int fi = avcdec_cvt_format_index(f.fourcc);
    destinations hot(fi, f.fourcc, s.w, s.h, 1);
    // Enough frames to exceed kColdBytes, and at least two. A 1920x1080 frame of 4 bytes a pixel
    // takes 8294400 bytes, so 201326592 / 8294400 + 1 gives 25 frames.
    destinations cold(fi, f.fourcc, s.w, s.h, std::max<size_t>(2, kColdBytes / hot.bytes + 1));
    for (const auto& c : kCodes) {
      if (c.code != 0 && s.h != 1080) continue;
      std::printf("  %s code %d ", f.name, c.code);
      for (int t = 0; t < 3; ++t) {
        avcdec_converter cvt(kTierFeatures[t]);
        for (int warm = 0; warm < 2; ++warm) {
          destinations& d = warm ? cold : hot;
          // The single hot frame is index 0 for any i; the cold ring moves to another frame as i
          // advances, so a destination has left the cache before it is written again.
          const double r = rate([&](size_t i) { cvt.convert(d.frames[i % d.frames.size()], src, c.flags); });
          // Describes the latest conversion, so it is read before another one runs.
          const int ran = avcdec_cvt_last_run().tier;
          // r is in frames per second: at 1920x1080 (2.0736 Mpixel), r = 1000 prints 1.000 ms and
          // 2073.6 Mpixel/s.
          std::printf(" | t%d%s %6.3f %7.1f", ran, warm ? " cold" : " hot ", 1e3 / r, mpix * r);
          // Tiers run in rising order, so the last write, from the highest one asked for, is what
          // stays.
          if (!warm && c.code == 0) g_best[key(s, f.name)] = {mpix * r, ran};
        }
      }
      std::printf("\n");
    }
  }
}

void peers(const source& s) {
  const double mpix = double(s.w) * double(s.h) / 1e6;
  // Without swscale and libyuv in the build, the plane pointers and pitches have no reader.
  [[maybe_unused]] const uint8_t* y = s.planes[0].p;
  [[maybe_unused]] const uint8_t* u = s.planes[1].p;
  [[maybe_unused]] const uint8_t* v = s.planes[2].p;
  [[maybe_unused]] const int32_t w = s.w, h = s.h, py = s.pitch[0], pu = s.pitch[1], pv = s.pitch[2];
  // memcpy of each output size, hot.
  std::printf("  memcpy of the output:");
  for (const auto& [name, bpp] : {std::pair{"YV12", 0}, std::pair{"2 bytes", 2}, std::pair{"BGR3", 3}, std::pair{"BGR4", 4}}) {
    // A bpp of 0 marks planar 4:2:0, at 12 bits a pixel. Sizes here leave out pitch padding.
    const size_t n = bpp ? size_t(w) * size_t(h) * size_t(bpp) : size_t(w) * size_t(h) * 3 / 2;
    block a(n), b(n);
    std::memset(a.p, 1, n);
    const double r = rate([&](size_t) { std::memcpy(b.p, a.p, n); });
    std::printf("  %s %.3f ms %.1f", name, 1e3 / r, mpix * r);
  }
  std::printf("\n");
#if ZANDU_BENCH_SWSCALE
  {
    const struct {
      const char* name;
      AVPixelFormat fmt;
      int bpp;
    } outs[] = {{"BGR4", AV_PIX_FMT_BGRA, 4},     {"BGR3", AV_PIX_FMT_BGR24, 3},   {"R565", AV_PIX_FMT_RGB565LE, 2},
                {"R555", AV_PIX_FMT_RGB555LE, 2}, {"YUY2", AV_PIX_FMT_YUYV422, 2}, {"UYVY", AV_PIX_FMT_UYVY422, 2}};
    std::printf("  swscale, one slice:");
    std::vector<std::function<void()>> figures;  // printed after the line
    for (const auto& o : outs) {
      SwsContext* sws = sws_getContext(w, h, s.c422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P, w, h, o.fmt,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
      // A conversion swscale cannot set up is left out of the line and gets no figure.
      if (!sws) continue;
      const int dp = (w * o.bpp + 63) & ~63;
      block out(size_t(dp) * size_t(h));
      const uint8_t* const src[3] = {y, u, v};
      const int src_pitch[3] = {py, pu, pv};
      uint8_t* const dst[3] = {out.p, nullptr, nullptr};
      const int dst_pitch[3] = {dp, 0, 0};
      // Unlike in ours(), r is already Mpixel/s here, so the time per frame is mpix / r * 1e3.
      const double r = mpix * rate([&](size_t) { sws_scale(sws, src, src_pitch, 0, h, dst, dst_pitch); });
      std::printf("  %s %.3f ms %.1f", o.name, mpix / r * 1e3, r);
      const auto mine = g_best.find(key(s, o.name));
      // The lambda copies the key, our result and r, because it runs after the loop, when r and
      // the iterator are gone.
      if (mine != g_best.end())
        figures.push_back([work = mine->first, ours = mine->second, r] {
          zandu_test::bench_figure("AVC decoder output conversion, " + work + ", tier " + std::to_string(ours.tier) +
                                       ", beside swscale",
                                   ours.mpix_per_s, r, "Mpixel/s");
        });
      sws_freeContext(sws);
    }
    std::printf("\n");
    for (const auto& f : figures) f();
  }
#else
  std::printf("  swscale: not found at build time\n");
#endif
#if ZANDU_BENCH_LIBYUV
  {
    const int dp4 = (w * 4 + 63) & ~63, dp3 = (w * 3 + 63) & ~63, dp2 = (w * 2 + 63) & ~63;
    block a(size_t(dp4) * size_t(h)), b(size_t(dp3) * size_t(h)), c(size_t(dp2) * size_t(h));
    const int cp = (w / 2 + 63) & ~63;
    // The chroma blocks have h rows, more than the h / 2 that the planar 4:2:0 outputs below fill.
    block py_(size_t(py) * size_t(h)), pu_(size_t(cp) * size_t(h)), pv_(size_t(cp) * size_t(h));
    std::printf("  libyuv:");
    auto run = [&](const char* name, const std::function<void()>& f) {
      const double r = mpix * rate([&](size_t) { f(); });
      std::printf("  %s %.3f ms %.1f", name, mpix / r * 1e3, r);
    };
    if (!s.c422) {
      // libyuv names this format by its little-endian word: in memory the bytes run B, G, R, A, as
      // in swscale's BGRA.
      run("I420ToARGB", [&] { libyuv::I420ToARGB(y, py, u, pu, v, pv, a.p, dp4, w, h); });
      run("I420ToRGB24", [&] { libyuv::I420ToRGB24(y, py, u, pu, v, pv, b.p, dp3, w, h); });
      run("I420ToRGB565", [&] { libyuv::I420ToRGB565(y, py, u, pu, v, pv, c.p, dp2, w, h); });
      run("I420ToARGB1555", [&] { libyuv::I420ToARGB1555(y, py, u, pu, v, pv, c.p, dp2, w, h); });
      run("I420ToYUY2", [&] { libyuv::I420ToYUY2(y, py, u, pu, v, pv, c.p, dp2, w, h); });
      run("I420ToUYVY", [&] { libyuv::I420ToUYVY(y, py, u, pu, v, pv, c.p, dp2, w, h); });
      run("I420Copy", [&] { libyuv::I420Copy(y, py, u, pu, v, pv, py_.p, py, pu_.p, cp, pv_.p, cp, w, h); });
    } else {
      run("I422ToARGB", [&] { libyuv::I422ToARGB(y, py, u, pu, v, pv, a.p, dp4, w, h); });
      run("I422ToRGB24", [&] { libyuv::I422ToRGB24(y, py, u, pu, v, pv, b.p, dp3, w, h); });
      run("I422ToRGB565", [&] { libyuv::I422ToRGB565(y, py, u, pu, v, pv, c.p, dp2, w, h); });
      run("I422ToYUY2", [&] { libyuv::I422ToYUY2(y, py, u, pu, v, pv, c.p, dp2, w, h); });
      run("I422ToUYVY", [&] { libyuv::I422ToUYVY(y, py, u, pu, v, pv, c.p, dp2, w, h); });
      run("I422ToI420", [&] { libyuv::I422ToI420(y, py, u, pu, v, pv, py_.p, py, pu_.p, cp, pv_.p, cp, w, h); });
    }
    std::printf("\n");
  }
#else
  std::printf("  libyuv: not found at build time\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 0.01 seconds.
  if (argc > 1) g_seconds = std::max(0.01, std::atof(argv[1]));
  if (!zandu_test::timing_build()) std::printf("(not an optimised build: the figures mean nothing)\n");
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{720, 576}})
    for (bool c422 : {false, true}) {
      const source s(w, h, c422);
      // Must come before peers(), which finds our speeds for this source in g_best.
      ours(s);
      peers(s);
    }
  return 0;
}

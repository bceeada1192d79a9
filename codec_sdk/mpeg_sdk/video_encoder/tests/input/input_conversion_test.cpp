// Input conversion: the input kernels' pixel rules and extents, the dispatcher's paths
// (centring, planar resampling, single-field rebuild), the frame entry's checks and edge
// filling, and the preview dispatcher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input_conversion.h"
#include "input_kernels.h"
#include "video_convert/frame_kernels.h"

namespace {

using namespace zandu::mpgv_input;
namespace vc = zandu::video_convert;

constexpr uint32_t fcc(const char* s) { return MPEG_V_FOURCC(s[0], s[1], s[2], s[3]); }

// A planar picture of w x h luma samples, chroma rows for 4:2:0 or 4:2:2, every byte `fill`.
struct Picture {
  int32_t w, h, pitch, chroma_rows;
  std::vector<uint8_t> y, cb, cr;
  Picture(int32_t width, int32_t height, bool yuv422, uint8_t fill = 0xEE, int32_t pitch_ = 0)
      : w(width), h(height), pitch(pitch_ ? pitch_ : (width + 1) & ~1), chroma_rows(yuv422 ? height : (height + 1) / 2),
        y(size_t(pitch) * height, fill), cb(size_t(pitch / 2) * chroma_rows, fill), cr(cb) {}
  yuv_planes planes() { return {y.data(), cb.data(), cr.data()}; }
  uint8_t Y(int x, int r) const { return y[size_t(r) * pitch + x]; }
  uint8_t Cb(int x, int r) const { return cb[size_t(r) * (pitch / 2) + x]; }
  uint8_t Cr(int x, int r) const { return cr[size_t(r) * (pitch / 2) + x]; }
};

std::vector<const input_kernel_entry*> members() {
  int n = 0;
  const input_kernel_entry* e = input_kernel_entries(&n);
  std::vector<const input_kernel_entry*> out;
  for (int i = 0; i < n; ++i) out.push_back(e + i);
  return out;
}
std::vector<input_kernel_fn> forms(const input_kernel_entry& e) {
  std::vector<input_kernel_fn> f{e.plain};
  if (input_kernels_sse2_available()) f.push_back(e.sse2);
  return f;
}

// A frame of w x h pixels of one colour (bytes per pixel of the format), alpha varied.
std::vector<uint8_t> uniform_frame(const std::vector<uint8_t>& pixel, int w, int h) {
  std::vector<uint8_t> f;
  for (int i = 0; i < w * h; ++i) {
    f.insert(f.end(), pixel.begin(), pixel.end());
    if (pixel.size() == 4) f.back() = static_cast<uint8_t>(i * 37);
  }
  return f;
}

TEST(InputKernels, TableNamesTwentySevenMembers) {
  int n = 0;
  input_kernel_entries(&n);
  EXPECT_EQ(n, 27);
  for (const char* name : {"bgr4_to_yuv420_progressive_mmx", "r32c_to_yuv420_interlaced_mmx", "bgr3_to_yuv422_mmx",
                           "r24c_to_yuv420_progressive_mmx", "vuya_to_yuv420_interlaced_mmx",
                           "yuy2raw_to_yuv422_mmx", "uyvy_to_yuv420_progressive_mmx", "uyvyraw_to_yuv422_mmx"})
    EXPECT_NE(find_input_kernel(name), nullptr) << name;
  EXPECT_EQ(find_input_kernel("argb_to_yuv422_mmx"), nullptr);
}

// RGB colours (B, G, R) and the luma, Cb, Cr each set gives, in every structure and form; the
// alpha byte varies from pixel to pixel and changes nothing.
TEST(InputKernels, RgbColoursGiveTheirSamples) {
  struct Case {
    bool video;
    uint8_t b, g, r;
    int y, cb, cr;
  };
  const Case kCases[] = {
      {false, 0, 0, 0, 16, 128, 128},       {false, 255, 255, 255, 235, 128, 128}, {false, 128, 128, 128, 126, 128, 128},
      {false, 16, 16, 16, 30, 128, 128},    {false, 235, 235, 235, 218, 128, 128}, {false, 0, 0, 255, 81, 90, 240},
      {false, 0, 255, 0, 145, 54, 34},      {false, 255, 0, 0, 41, 240, 110},      {false, 0, 255, 255, 210, 16, 146},
      {true, 0, 0, 0, 0, 128, 128},         {true, 255, 255, 255, 255, 128, 128},  {true, 16, 16, 16, 16, 128, 128},
      {true, 128, 128, 128, 128, 128, 128}, {true, 235, 235, 235, 235, 128, 128},  {true, 0, 0, 255, 76, 84, 255},
      {true, 0, 255, 0, 150, 42, 19},       {true, 255, 0, 0, 29, 255, 107},       {true, 0, 255, 255, 226, 0, 149},
  };
  const int w = 34, h = 4;  // two vector blocks and a pair through the tail
  for (const input_kernel_entry* e : members()) {
    const bool rgb = e->format <= input_format::r24c;
    if (!rgb) continue;
    const bool video = e->format == input_format::r32c || e->format == input_format::r24c;
    const int bpp = input_format_bytes(e->format);
    for (const Case& c : kCases) {
      if (c.video != video) continue;
      std::vector<uint8_t> px{c.b, c.g, c.r};
      if (bpp == 4) px.push_back(0);
      const std::vector<uint8_t> frame = uniform_frame(px, w, h);
      for (input_kernel_fn fn : forms(*e)) {
        Picture p(w, h, e->structure == input_structure::yuv422);
        const yuv_planes planes = p.planes();
        fn(frame.data(), w * bpp, p.pitch, &planes, w, h);
        SCOPED_TRACE(std::string(e->name) + " colour " + std::to_string(c.b) + "," + std::to_string(c.g) + "," +
                     std::to_string(c.r));
        EXPECT_EQ(p.Y(0, 0), c.y);
        EXPECT_EQ(p.Y(33, 3), c.y);
        EXPECT_EQ(p.Cb(16, 1), c.cb);
        EXPECT_EQ(p.Cr(16, 1), c.cr);
      }
    }
  }
}

// 4:2:0 RGB blocks halve the first row's luma sum rounding up and the second's rounding down,
// so exchanging the rows can move chroma by one; both forms agree on it.
TEST(InputKernels, RgbBlockRowsAreNotSymmetric) {
  const input_kernel_entry* e = find_input_kernel("bgr4_to_yuv420_progressive_mmx");
  uint32_t seed = 12345;
  int differing = 0;
  for (int i = 0; i < 20000; ++i) {
    uint8_t rows[16];
    for (uint8_t& v : rows) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    uint8_t swapped[16];
    std::memcpy(swapped, rows + 8, 8);
    std::memcpy(swapped + 8, rows, 8);
    Picture a(2, 2, false), b(2, 2, false);
    const yuv_planes pa = a.planes(), pb = b.planes();
    e->plain(rows, 8, 2, &pa, 2, 2);
    e->plain(swapped, 8, 2, &pb, 2, 2);
    differing += a.Cb(0, 0) != b.Cb(0, 0) || a.Cr(0, 0) != b.Cr(0, 0);
    EXPECT_LE(std::abs(a.Cb(0, 0) - b.Cb(0, 0)), 1);
    EXPECT_LE(std::abs(a.Cr(0, 0) - b.Cr(0, 0)), 1);
  }
  EXPECT_GT(differing, 0);
}

// Sample rules of the YUV formats: VUYA means (4:2:0 rounded, 4:2:2 truncated), packed YUV
// limited before the truncated mean, or taken as delivered.
TEST(InputKernels, YuvSamplesFollowTheirRules) {
  struct Case {
    const char* member;
    std::vector<uint8_t> row0, row1;  // one pixel pair of each source row
    int y0, y1, cb, cr;               // samples of the first row and the pair's chroma
  };
  const Case kCases[] = {
      // VUYA bytes: Cr, Cb, Y, A.
      {"vuya_to_yuv420_progressive_mmx", {0, 1, 0, 9, 0, 1, 255, 9}, {0, 1, 0, 0, 0, 2, 0, 0}, 0, 255, 1, 0},
      {"vuya_to_yuv420_progressive_mmx", {0, 1, 0, 0, 0, 1, 0, 0}, {0, 2, 0, 0, 0, 2, 0, 0}, 0, 0, 2, 0},
      {"vuya_to_yuv420_interlaced_mmx", {4, 1, 7, 0, 0, 2, 7, 0}, {0, 2, 0, 0, 0, 2, 0, 0}, 7, 7, 2, 1},
      {"vuya_to_yuv420_progressive_mmx", {255, 255, 1, 0, 255, 255, 2, 0}, {255, 255, 0, 0, 255, 255, 0, 0}, 1, 2, 255, 255},
      {"vuya_to_yuv422_mmx", {0, 1, 3, 0, 0, 2, 4, 0}, {}, 3, 4, 1, 0},
      {"vuya_to_yuv422_mmx", {255, 254, 0, 0, 254, 255, 0, 0}, {}, 0, 0, 254, 254},
      // YUY2 bytes: Y0, Cb, Y1, Cr; UYVY: Cb, Y0, Cr, Y1.
      {"yuy2_to_yuv420_progressive_mmx", {0, 0, 255, 255}, {100, 255, 100, 0}, 16, 235, 128, 128},
      {"yuy2raw_to_yuv420_progressive_mmx", {0, 0, 255, 255}, {100, 255, 100, 0}, 0, 255, 127, 127},
      {"uyvy_to_yuv420_interlaced_mmx", {0, 0, 255, 255}, {255, 100, 0, 100}, 16, 235, 128, 128},
      {"uyvyraw_to_yuv420_progressive_mmx", {0, 0, 255, 255}, {255, 100, 0, 100}, 0, 255, 127, 127},
      {"yuy2_to_yuv420_progressive_mmx", {50, 16, 60, 20}, {50, 17, 60, 21}, 50, 60, 16, 20},
      {"yuy2raw_to_yuv420_progressive_mmx", {50, 254, 60, 255}, {50, 255, 60, 254}, 50, 60, 254, 254},
      {"yuy2_to_yuv422_mmx", {10, 250, 240, 5}, {}, 16, 235, 240, 16},
      {"uyvy_to_yuv422_mmx", {250, 10, 5, 240}, {}, 16, 235, 240, 16},
      {"uyvyraw_to_yuv422_mmx", {250, 10, 5, 240}, {}, 10, 240, 250, 5},
  };
  for (const Case& c : kCases) {
    const input_kernel_entry* e = find_input_kernel(c.member);
    ASSERT_NE(e, nullptr) << c.member;
    const int bpp = input_format_bytes(e->format);
    // 18 pixels a row (a vector block and a pair), every pair alike; four rows of
    // row0, row1, row0, row1 so that the interlaced member pairs row0 with row0.
    const bool interlaced = e->structure == input_structure::interlaced;
    const int w = 18, h = e->structure == input_structure::yuv422 ? 1 : 4;
    std::vector<uint8_t> frame;
    for (int r = 0; r < h; ++r) {
      const std::vector<uint8_t>& src = (interlaced ? (r / 2) & 1 : r & 1) ? c.row1 : c.row0;
      for (int i = 0; i < w / 2; ++i) frame.insert(frame.end(), src.begin(), src.end());
    }
    for (input_kernel_fn fn : forms(*e)) {
      Picture p(w, h, e->structure == input_structure::yuv422);
      const yuv_planes planes = p.planes();
      fn(frame.data(), w * bpp, p.pitch, &planes, w, h);
      SCOPED_TRACE(std::string(c.member) + " " + std::to_string(&c - kCases));
      for (int x : {0, 16}) {
        EXPECT_EQ(p.Y(x, 0), c.y0);
        EXPECT_EQ(p.Y(x + 1, 0), c.y1);
        EXPECT_EQ(p.Cb(x / 2, 0), c.cb);
        EXPECT_EQ(p.Cr(x / 2, 0), c.cr);
      }
    }
  }
}

// What each member writes: (width & ~1) luma columns and width >> 1 chroma columns of the
// rows its structure covers, nothing else (the pitch's slack included); a bottom-up frame
// gives the same picture as the same rows top-down.
TEST(InputKernels, MembersWriteTheirRowsAndPairsOnly) {
  const struct {
    int w, h;
  } kSizes[] = {{15, 5}, {16, 6}, {17, 7}, {18, 3}, {21, 10}, {22, 1}, {64, 8}, {1, 4}, {0, 4}};
  for (const input_kernel_entry* e : members()) {
    const int bpp = input_format_bytes(e->format);
    for (const auto& sz : kSizes) {
      std::vector<uint8_t> frame(size_t(sz.w) * bpp * sz.h + 1);
      for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
      std::vector<uint8_t> flipped(frame.size());
      const size_t row_bytes = size_t(sz.w) * bpp;
      for (int r = 0; r < sz.h; ++r)
        std::memcpy(flipped.data() + (sz.h - 1 - r) * row_bytes, frame.data() + r * row_bytes, row_bytes);
      int rows = sz.h, chroma_rows = sz.h;
      if (e->structure == input_structure::progressive) rows = sz.h & ~1, chroma_rows = sz.h >> 1;
      if (e->structure == input_structure::interlaced) rows = sz.h & ~3, chroma_rows = 2 * (sz.h >> 2);
      if (sz.w < 2) rows = chroma_rows = 0;
      for (input_kernel_fn fn : forms(*e)) {
        SCOPED_TRACE(std::string(e->name) + " " + std::to_string(sz.w) + "x" + std::to_string(sz.h));
        const int pitch = 72;
        Picture p(sz.w, sz.h, e->structure == input_structure::yuv422, 0xEE, pitch);
        Picture q(sz.w, sz.h, e->structure == input_structure::yuv422, 0xEE, pitch);
        const yuv_planes pp = p.planes(), qp = q.planes();
        fn(frame.data(), int32_t(row_bytes), pitch, &pp, sz.w, sz.h);
        fn(flipped.data() + (sz.h - 1) * row_bytes, -int32_t(row_bytes), pitch, &qp, sz.w, sz.h);
        EXPECT_EQ(p.y, q.y);
        EXPECT_EQ(p.cb, q.cb);
        int stray = 0;
        for (int r = 0; r < sz.h; ++r)
          for (int x = 0; x < pitch; ++x) {
            const bool written = r < rows && x < (sz.w & ~1);
            if (!written) stray += p.Y(x, r) != 0xEE;
          }
        for (int r = 0; r < p.chroma_rows; ++r)
          for (int x = 0; x < pitch / 2; ++x) {
            const bool written = r < chroma_rows && x < sz.w / 2;
            if (!written) stray += (p.Cb(x, r) != 0xEE) + (p.Cr(x, r) != 0xEE);
          }
        EXPECT_EQ(stray, 0);
        // Inside the area, every sample was written (the fill value is not a result here).
        if (rows > 0) {
          EXPECT_NE(p.Y((sz.w & ~1) - 1, rows - 1), 0xEE);
        }
      }
    }
  }
}

// ---- The dispatcher ------------------------------------------------------------------------

// A planar source frame: luma w x h, then the chroma planes (4:2:0 or, for YV16, 4:2:2), with
// the stride given; `chroma_row(plane, row)` gives each chroma row's value.
template <class F>
std::vector<uint8_t> planar_frame(int w, int h, int stride, bool yuv422, F chroma_value) {
  const int crows = yuv422 ? h : h / 2;
  std::vector<uint8_t> f(size_t(stride) * h + 2 * size_t(stride / 2) * crows);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < stride; ++x) f[size_t(r) * stride + x] = static_cast<uint8_t>(x + r);
  uint8_t* c = f.data() + size_t(stride) * h;
  for (int plane = 0; plane < 2; ++plane)
    for (int r = 0; r < crows; ++r)
      for (int x = 0; x < stride / 2; ++x) c[(size_t(plane) * crows + r) * (stride / 2) + x] = chroma_value(plane, r, x);
  return f;
}

int32_t convert(Picture& p, const std::vector<uint8_t>& f, int stride, int sw, int sh, uint32_t fourcc, int mode,
                int progressive = 1, int single_field = 0) {
  const yuv_planes planes = p.planes();
  return convert_input_frame(&planes, p.pitch, p.w, p.h, f.data(), stride, sw, sh, fourcc, 0, mode, progressive,
                             single_field);
}

TEST(InputDispatcher, FramesWithoutAConversionLeaveThePicture) {
  const std::vector<uint8_t> f(64 * 64 * 4, 50);
  for (uint32_t fourcc : {fcc("ARGB"), fcc("argb"), fcc("NV12"), 0u}) {
    Picture p(16, 8, false);
    const std::vector<uint8_t> before = p.y;
    EXPECT_EQ(convert(p, f, 64, 16, 8, fourcc, VENC_CHROMA_MODE_420), 1);
    EXPECT_EQ(p.y, before);
  }
  for (uint32_t fourcc : {fcc("I420"), fcc("BGR4"), fcc("YUY2")}) {
    Picture p(16, 8, false);
    EXPECT_EQ(convert(p, f, 64, 16, 8, fourcc, VENC_CHROMA_MODE_NONE), 1);
    EXPECT_EQ(p.y[0], 0xEE);
  }
}

// A wider frame gives its middle: 736 into 720 starts at pixel 8 (chroma sample 4); 722 YUY2
// rounds the offset 1 down to a whole group, "I420" keeps it for luma.
TEST(InputDispatcher, WiderFramesAreCentred) {
  {
    const auto f = planar_frame(736, 2, 736, false, [](int, int, int x) { return uint8_t(x); });
    Picture p(720, 2, false);
    ASSERT_EQ(convert(p, f, 736, 736, 2, fcc("I420"), VENC_CHROMA_MODE_420), 0);
    EXPECT_EQ(p.Y(0, 0), 8);
    EXPECT_EQ(p.Cb(0, 0), 4);
    EXPECT_EQ(p.Y(719, 1), uint8_t(727 + 1));
  }
  {
    const auto f = planar_frame(722, 2, 722, false, [](int, int, int x) { return uint8_t(x); });
    Picture p(720, 2, false);
    ASSERT_EQ(convert(p, f, 722, 722, 2, fcc("I420"), VENC_CHROMA_MODE_420), 0);
    EXPECT_EQ(p.Y(0, 0), 1);
    EXPECT_EQ(p.Cb(0, 0), 0);
  }
  {
    std::vector<uint8_t> f(722 * 2 * 2);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i % (722 * 2) / 2 % 200 + 20);
    Picture p(720, 2, true);
    ASSERT_EQ(convert(p, f, 722 * 2, 722, 2, fcc("YUY2"), VENC_CHROMA_MODE_422), 0);
    EXPECT_EQ(p.Y(0, 0), 20);  // byte 0: the first group
  }
}

TEST(InputDispatcher, PlanarCopiesAndChromaResampling) {
  struct Case {
    const char* what;
    uint32_t fourcc;
    int mode, progressive, h;
    std::vector<int> source_rows;  // chroma values of the source's Cb rows
    std::vector<int> picture_rows;  // the picture's Cb rows
  };
  const Case kCases[] = {
      {"I420 into 4:2:2, progressive: 3:1 mixes", fcc("I420"), VENC_CHROMA_MODE_422, 1, 4, {100, 200}, {100, 125, 175, 200}},
      {"I420 into 4:2:2, interlaced: field means", fcc("I420"), VENC_CHROMA_MODE_422, 0, 8, {10, 20, 30, 40},
       {10, 20, 20, 30, 20, 30, 30, 40}},
      {"YV12 into 4:2:2, interlaced", fcc("YV12"), VENC_CHROMA_MODE_422, 0, 8, {10, 20, 30, 40}, {10, 20, 20, 30, 20, 30, 30, 40}},
      {"I420 into 4:2:2, interlaced, 4q + 2 rows", fcc("I420"), VENC_CHROMA_MODE_422, 0, 6, {10, 20, 30},
       {10, 20, 20, 20, 20, 20}},
      {"YV16 into 4:2:0: row pair means", fcc("YV16"), VENC_CHROMA_MODE_420, 0, 4, {10, 20, 31, 40}, {15, 36}},
      {"YV16 into 4:2:2", fcc("YV16"), VENC_CHROMA_MODE_422, 1, 4, {10, 20, 31, 40}, {10, 20, 31, 40}},
      {"I420 into 4:2:0", fcc("I420"), VENC_CHROMA_MODE_420, 0, 4, {10, 20}, {10, 20}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const bool yv16 = c.fourcc == fcc("YV16"), cr_first = c.fourcc != fcc("I420");
    const int w = 8;
    // Cb rows carry the case's values, Cr rows one more.
    const auto f = planar_frame(w, c.h, w, yv16, [&](int plane, int r, int) {
      const int v = c.source_rows[size_t(r)];
      return uint8_t((plane == 0) == cr_first ? v + 1 : v);
    });
    // The picture has two more rows than the frame: they must stay unwritten.
    Picture p(w, c.h + 2, c.mode == VENC_CHROMA_MODE_422);
    ASSERT_EQ(convert(p, f, w, w, c.h, c.fourcc, c.mode, c.progressive), 0);
    for (size_t r = 0; r < c.picture_rows.size(); ++r) {
      EXPECT_EQ(p.Cb(3, int(r)), c.picture_rows[r]) << "row " << r;
      EXPECT_EQ(p.Cr(0, int(r)), c.picture_rows[r] + 1) << "row " << r;
    }
    EXPECT_EQ(p.Cb(0, int(c.picture_rows.size())), 0xEE);
    EXPECT_EQ(p.Y(5, c.h - 1), 5 + c.h - 1);
    EXPECT_EQ(p.Y(0, c.h), 0xEE);
  }
}

// Identical sizes with a pitch equal to the stride but wider than the picture: one block per
// plane, every row of every plane copied.
TEST(InputDispatcher, MatchingLayoutCopiesEveryRow) {
  const auto f = planar_frame(20, 6, 24, false, [](int plane, int r, int x) { return uint8_t(plane * 100 + r * 10 + x); });
  Picture p(20, 6, false, 0xEE, 24);
  ASSERT_EQ(convert(p, f, 24, 20, 6, fcc("I420"), VENC_CHROMA_MODE_420), 0);
  EXPECT_EQ(p.Y(19, 5), 24);
  EXPECT_EQ(p.Cb(9, 2), 29);
  EXPECT_EQ(p.Cr(9, 2), 129);
  EXPECT_EQ(p.Y(21, 5), 0xEE);  // the row ends at the picture width: past it nothing is written
}

// Single-field mode keeps the first field and rebuilds the second from the rows around it, for
// planar frames (converted whole first) and packed ones (the first field read alone).
TEST(InputDispatcher, SingleFieldRebuildsTheSecondField) {
  const int kEven[] = {10, 21, 40, 60}, kOdd[] = {16, 31, 50, 60};
  for (uint32_t fourcc : {fcc("I420"), fcc("YV16"), fcc("YuYv"), fcc("VUYA")}) {
    for (int mode : {VENC_CHROMA_MODE_420, VENC_CHROMA_MODE_422}) {
      if (fourcc == fcc("YV16") && mode == VENC_CHROMA_MODE_422) continue;
      SCOPED_TRACE(std::to_string(fourcc) + " mode " + std::to_string(mode));
      const int w = 18, h = 8;
      std::vector<uint8_t> f;
      int stride = w;
      if (fourcc == fcc("I420") || fourcc == fcc("YV16")) {
        f = planar_frame(w, h, w, fourcc == fcc("YV16"), [](int, int, int) { return uint8_t(128); });
        for (int r = 0; r < h; ++r) std::memset(f.data() + r * w, r & 1 ? 200 : kEven[r / 2], w);
      } else if (fourcc == fcc("YuYv")) {
        stride = 2 * w;
        for (int r = 0; r < h; ++r)
          for (int i = 0; i < w / 2; ++i) {
            const uint8_t v = r & 1 ? 200 : uint8_t(kEven[r / 2]);
            f.insert(f.end(), {v, 128, v, 128});
          }
      } else {
        stride = 4 * w;
        for (int r = 0; r < h; ++r)
          for (int i = 0; i < w; ++i) f.insert(f.end(), {128, 128, r & 1 ? uint8_t(200) : uint8_t(kEven[r / 2]), 0});
      }
      Picture p(w, h, mode == VENC_CHROMA_MODE_422);
      ASSERT_EQ(convert(p, f, stride, w, h, fourcc, mode, 0, 1), 0);
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(p.Y(3, 2 * k), kEven[k]) << "row " << 2 * k;
        EXPECT_EQ(p.Y(3, 2 * k + 1), kOdd[k]) << "row " << 2 * k + 1;
      }
    }
  }
}

// ---- The frame entry's checks and edge filling -------------------------------------------------

venc_input_target target(Picture& p, int chroma_format, int progressive = 1, int single_field = 0) {
  return {p.planes(), p.pitch, p.w, p.h, chroma_format, progressive, single_field};
}

TEST(FrameEntryInput, FramesThatDoNotConvertAreRefused) {
  Picture p(32, 32, false);
  struct Case {
    const char* what;
    int chroma_format, progressive;
    uint32_t fourcc;
    int32_t stride, w, h;
    venc_input_refusal expected;
  };
  const Case kCases[] = {
      {"I420", 1, 1, fcc("I420"), 32, 32, 32, VENC_INPUT_CONVERTS},
      {"YV16 into 4:2:2", 2, 1, fcc("YV16"), 32, 32, 32, VENC_INPUT_CONVERTS},
      {"bottom-up BGR4", 1, 1, fcc("BGRA"), -128, 32, 32, VENC_INPUT_CONVERTS},
      {"bottom-up BGR3 of odd width", 1, 1, fcc("BGR3"), -3 * 31, 31, 32, VENC_INPUT_CONVERTS},
      {"unknown FourCC", 1, 1, fcc("NV12"), 32, 32, 32, VENC_INPUT_UNKNOWN_FORMAT},
      {"ARGB", 1, 1, fcc("ARGB"), 128, 32, 32, VENC_INPUT_UNKNOWN_FORMAT},
      {"argb", 1, 1, fcc("argb"), 128, 32, 32, VENC_INPUT_UNKNOWN_FORMAT},
      {"4:4:4 encoder", 3, 1, fcc("I420"), 32, 32, 32, VENC_INPUT_NO_CHROMA_MODE},
      {"bottom-up planar", 1, 1, fcc("I420"), -32, 32, 32, VENC_INPUT_BAD_STRIDE},
      {"planar stride below the width", 1, 1, fcc("YV12"), 31, 32, 32, VENC_INPUT_BAD_STRIDE},
      {"packed stride below a row", 1, 1, fcc("UYVY"), 63, 32, 32, VENC_INPUT_BAD_STRIDE},
      {"packed bottom-up stride below a row", 1, 1, fcc("BGR4"), -127, 32, 32, VENC_INPUT_BAD_STRIDE},
      {"one column of packed pixels", 1, 1, fcc("YUY2"), 64, 1, 32, VENC_INPUT_TOO_SMALL},
      {"one row into 4:2:0", 1, 1, fcc("BGR4"), 128, 32, 1, VENC_INPUT_TOO_SMALL},
      {"three rows into interlaced 4:2:0", 1, 0, fcc("BGR4"), 128, 32, 3, VENC_INPUT_TOO_SMALL},
      {"one planar row", 1, 1, fcc("I420"), 32, 32, 1, VENC_INPUT_TOO_SMALL},
      {"one planar column", 1, 1, fcc("I420"), 32, 1, 32, VENC_INPUT_TOO_SMALL},
      {"no size", 1, 1, fcc("I420"), 32, 0, 32, VENC_INPUT_TOO_SMALL},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(venc_check_input(target(p, c.chroma_format, c.progressive), c.fourcc, c.stride, c.w, c.h), c.expected)
        << c.what;
}

// Samples the frame does not reach take the nearest written one: rows past a shorter frame
// (1,080 of 1,088), the odd last column of a packed frame, rows after the last pass.
TEST(FrameEntryInput, UnreachedSamplesTakeTheNearestWrittenOne) {
  {
    const auto f = planar_frame(64, 60, 64, false, [](int, int r, int) { return uint8_t(r); });
    Picture p(64, 64, false);
    venc_convert_frame(target(p, 1), f.data(), 64, 64, 60, fcc("I420"), 0);
    EXPECT_EQ(p.Y(7, 63), p.Y(7, 59));
    EXPECT_EQ(p.Cb(7, 31), 29);
  }
  {
    std::vector<uint8_t> f;
    for (int r = 0; r < 7; ++r)
      for (int x = 0; x < 21; ++x) f.insert(f.end(), {uint8_t(x), uint8_t(x), uint8_t(x), 0});
    Picture p(32, 16, false);
    venc_convert_frame(target(p, 1), f.data(), 21 * 4, 21, 7, fcc("R32C"), 0);
    EXPECT_EQ(p.Y(19, 0), 19);
    for (int x = 20; x < 32; ++x) EXPECT_EQ(p.Y(x, 0), 19) << x;
    for (int r = 6; r < 16; ++r) EXPECT_EQ(p.Y(5, r), p.Y(5, 5)) << r;
    EXPECT_EQ(p.Cb(15, 7), p.Cb(9, 2));
  }
}

// ---- Previews -----------------------------------------------------------------------------------

struct OutFrame {
  std::vector<uint8_t> memory;
  mpeg_v_output_frame d{};
  OutFrame(uint32_t fourcc, int w, int h, int bpp) : memory(size_t(w) * h * bpp + 2 * size_t(w / 2) * (h / 2) + 64, 0xEE) {
    d.width = w;
    d.height = h;
    d.fourcc = fourcc;
    d.plane[0] = memory.data();
    d.pitch[0] = w * bpp;
    d.plane[1] = memory.data() + size_t(w) * h * bpp;
    d.plane[2] = d.plane[1] + size_t(w / 2) * (h / 2);
    d.pitch[1] = d.pitch[2] = w / 2;
  }
};

Picture patterned(int w, int h, bool yuv422) {
  Picture p(w, h, yuv422);
  for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = uint8_t(i * 13 + 5);
  for (int r = 0; r < p.chroma_rows; ++r)
    for (int x = 0; x < p.pitch / 2; ++x) {
      p.cb[size_t(r) * (p.pitch / 2) + x] = uint8_t(r * 16 + x);
      p.cr[size_t(r) * (p.pitch / 2) + x] = uint8_t(255 - r * 16 - x);
    }
  return p;
}

// Packed previews are the shared frame kernels on the picture; "BGRA" is "BGR4" and "YUYV" is
// "YUY2"; other FourCCs and chroma types write nothing.
TEST(PreviewDispatcher, PackedFramesAreTheSharedKernels) {
  const struct {
    const char* fourcc;
    const char* word;
    int bpp;
  } kFormats[] = {{"R32C", "r32c", 4}, {"BGR4", "bgr4", 4}, {"BGRA", "bgr4", 4}, {"BGR3", "bgr3", 3},
                  {"R565", "r565", 2}, {"R555", "r555", 2}, {"YUY2", "yuy2", 2}, {"YUYV", "yuy2", 2},
                  {"YuYv", "yuy2raw", 2}, {"UYVY", "uyvy", 2}};
  const int w = 40, h = 10;
  for (const auto& f : kFormats)
    for (int type : {1, 2})
      for (int kind : {0, 1}) {
        SCOPED_TRACE(std::string(f.fourcc) + " type " + std::to_string(type) + " kind " + std::to_string(kind));
        Picture p = patterned(w, h, type == 2);
        const yuv_planes planes = p.planes();
        OutFrame out(fcc(f.fourcc), w, h, f.bpp);
        convert_to_output_frame_mmx(&out.d, &planes, type, kind, p.pitch);
        const std::string name = type == 2 ? std::string("yuv422_to_") + f.word + "_mmx"
                                           : std::string("yuv420_") + (kind ? "interlaced" : "progressive") + "_to_" +
                                                 f.word + "_mmx";
        const vc::frame_kernel_entry* e = vc::find_frame_kernel(name.c_str());
        ASSERT_NE(e, nullptr) << name;
        OutFrame expected(out.d.fourcc, w, h, f.bpp);
        const vc::frame_planes fp{p.y.data(), p.cb.data(), p.cr.data()};
        e->plain(expected.d.plane[0], expected.d.pitch[0], p.pitch, &fp, w, h, 0, 0);
        EXPECT_EQ(out.memory, expected.memory);
        EXPECT_EQ(out.d.flags, 0u);
      }
  Picture p = patterned(w, h, false);
  const yuv_planes planes = p.planes();
  for (const char* fourcc : {"NV12", "VUYA"}) {
    OutFrame out(fcc(fourcc), w, h, 4);
    convert_to_output_frame_mmx(&out.d, &planes, 1, 0, p.pitch);
    EXPECT_EQ(out.memory, std::vector<uint8_t>(out.memory.size(), 0xEE)) << fourcc;
  }
  OutFrame out(fcc("BGR4"), w, h, 4);
  convert_to_output_frame_mmx(&out.d, &planes, 3, 0, p.pitch);
  EXPECT_EQ(out.memory, std::vector<uint8_t>(out.memory.size(), 0xEE));
}

// Planar previews: plane order by FourCC, 4:2:2 chroma rows dropped (each field keeping its
// own rows for kind 1, every frame chroma row written), 4:4:4 luma only.
TEST(PreviewDispatcher, PlanarFramesTakeTheirPlanesAndRows) {
  const struct {
    const char* fourcc;
    int type, kind, h;
    std::vector<int> rows;  // source chroma row of each frame chroma row
  } kCases[] = {
      {"I420", 1, 0, 8, {0, 1, 2, 3}}, {"YV12", 1, 1, 8, {0, 1, 2, 3}}, {"I420", 2, 0, 8, {0, 2, 4, 6}},
      {"I420", 2, 1, 8, {0, 1, 4, 5}}, {"YV12", 2, 1, 6, {0, 1, 4}},    {"I420", 2, 1, 2, {0}},
  };
  const int w = 20;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.fourcc) + " type " + std::to_string(c.type) + " kind " + std::to_string(c.kind) +
                 " height " + std::to_string(c.h));
    Picture p = patterned(w, c.h, c.type == 2);
    const yuv_planes planes = p.planes();
    OutFrame out(fcc(c.fourcc), w, c.h, 1);
    convert_to_output_frame_mmx(&out.d, &planes, c.type, c.kind, p.pitch);
    const bool yv12 = std::string(c.fourcc) == "YV12";
    for (int r = 0; r < c.h; ++r) EXPECT_EQ(std::memcmp(out.d.plane[0] + r * w, &p.y[size_t(r) * p.pitch], w), 0);
    for (size_t j = 0; j < c.rows.size(); ++j) {
      EXPECT_EQ(out.d.plane[yv12 ? 2 : 1][j * (w / 2) + 3], p.Cb(3, c.rows[j])) << "row " << j;
      EXPECT_EQ(out.d.plane[yv12 ? 1 : 2][j * (w / 2) + 3], p.Cr(3, c.rows[j])) << "row " << j;
    }
    EXPECT_EQ(out.d.plane[2][(c.h / 2) * (w / 2)], 0xEE);  // past the last chroma row
  }
  Picture p = patterned(w, 8, false);
  const yuv_planes planes = p.planes();
  OutFrame out(fcc("I420"), w, 8, 1);
  convert_to_output_frame_mmx(&out.d, &planes, 3, 0, p.pitch);
  EXPECT_EQ(out.d.plane[0][w * 7 + 3], p.Y(3, 7));
  EXPECT_EQ(out.d.plane[1][0], 0xEE);
}

TEST(PreviewDispatcher, StatusMarksWhatWasGiven) {
  Picture p = patterned(16, 8, false);
  uint8_t* const planes[3] = {p.y.data(), p.cb.data(), p.cr.data()};
  OutFrame larger(fcc("BGR4"), 24, 12, 4);
  venc_write_preview(&larger.d, planes, 1, 0, p.pitch, 16, 8);
  EXPECT_EQ(larger.d.flags, 0x120u);
  // Only the picture's rows and columns are written.
  EXPECT_EQ(larger.memory[size_t(16) * 4], 0xEE);
  EXPECT_NE(larger.memory[size_t(15) * 4], 0xEE);
  EXPECT_EQ(larger.memory[size_t(8) * 96], 0xEE);
  OutFrame none(fcc("BGR4"), 16, 8, 4);
  venc_write_preview(&none.d, nullptr, 1, 0, p.pitch, 16, 8);
  EXPECT_EQ(none.d.flags, 0x100u);
}

}  // namespace

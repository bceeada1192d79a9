// The preview entries: black, white and the video-range clamps exactly, any width, nothing
// past the rows asked for, and within 2 of ffmpeg's conversion of the same picture (its chroma
// repeated over each 2 x 2 block, as the entries take it; the 4:2:2 orders in video range).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dsp/preview.h"
#include "zandu_test/peers.h"

namespace {

using namespace avcenc;

// Runs the four preview conversions, two to RGB and two to packed 4:2:2, on planar 4:2:0 pictures
// and checks the resulting bytes. A picture owns its samples in a single buffer and hands out
// plane pointers into it, so it must stay alive and keep its size while a conversion uses them.
// Flat pictures are checked against fixed values; generated ones are expanded to full chroma and
// compared with a repacking done in the test or with the output of ffmpeg.
struct picture {
  int w, h;
  std::vector<uint8_t> yuv;
  // The planes lie one after another. For 20x6 they start at 0, 120 and 150, since each chroma
  // plane has 10 * 3 samples. Width and height are expected to be even.
  avcenc_plane_set set() {
    return {{yuv.data(), yuv.data() + w * h, yuv.data() + w * h + (w / 2) * (h / 2)}};
  }
};

// Fills the whole buffer with the chroma value, then overwrites the first w * h samples with luma.
picture flat(int w, int h, uint8_t y, uint8_t c) {
  picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3 / 2, c)};
  std::fill(p.yuv.begin(), p.yuv.begin() + w * h, y);
  return p;
}

TEST(AvcPreview, BlackWhiteAndClampsExactly) {
  struct row {
    uint8_t y, c;
    uint8_t bgr;      // every RGB channel
    uint8_t y_out, c_out;  // YUY2 and UYVY samples
  };
  // The last two rows lie outside the video range. Luma is limited to 16 to 235 and chroma to 16
  // to 240; their bgr field is not compared, because RGB is checked only for neutral chroma.
  const row rows[] = {{16, 128, 0, 16, 128}, {235, 128, 255, 235, 128}, {0, 0, 0, 16, 16}, {255, 255, 255, 235, 240}};
  for (const row& r : rows) {
    picture p = flat(20, 6, r.y, r.c);
    const avcenc_plane_set s = p.set();
    // Prefilled with 1 so that untouched bytes can be recognised. The RGB32 buffer has eight spare
    // bytes after its sixth row.
    std::vector<uint8_t> rgb32(20 * 4 * 6 + 8, 1), rgb24(20 * 3 * 6, 1), yuy2(20 * 2 * 6, 1), uyvy(20 * 2 * 6, 1);
    // Converts five of the six rows, which leaves the last row as a witness for writes past the
    // requested height.
    avcenc_preview_to_rgb32(rgb32.data(), 80, 20, &s, 20, 5, 0);
    avcenc_preview_to_rgb24(rgb24.data(), 60, 20, &s, 20, 6, 0);
    avcenc_preview_to_yuy2(yuy2.data(), 40, 20, &s, 20, 6, 0);
    avcenc_preview_to_uyvy(uyvy.data(), 40, 20, &s, 20, 6, 0);
    if (r.c == 128) {
      for (int i = 0; i < 20 * 4; i += 4) {
        EXPECT_EQ(rgb32[i], r.bgr);
        EXPECT_EQ(rgb32[i + 2], r.bgr);
        EXPECT_EQ(rgb32[i + 3], 255);
      }
      for (int i = 0; i < 20 * 3; ++i) EXPECT_EQ(rgb24[i], r.bgr);
    }
    // YUY2 puts luma in the even bytes and chroma in the odd ones; UYVY is the other way round.
    for (int i = 0; i < 40; i += 4) {
      EXPECT_EQ(yuy2[i], r.y_out);
      EXPECT_EQ(yuy2[i + 1], r.c_out);
      EXPECT_EQ(uyvy[i + 1], r.y_out);
      EXPECT_EQ(uyvy[i], r.c_out);
    }
    // Nothing past the rows asked for.
    EXPECT_EQ(rgb32[80 * 5], 1);
    EXPECT_EQ(rgb32[80 * 6], 1);
  }
}

TEST(AvcPreview, WithinTwoOfFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // 98 gives an odd chroma width of 49, which leaves a remainder for loops that work in larger
  // steps.
  for (int w : {20, 64, 98, 2000}) {  // 2000: wider than the stack rows of the original kernels
    const int h = 32;
    auto yuv = zandu_test::lavfi_raw_picture("testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h), "", "yuv420p");
    ASSERT_TRUE(yuv.has_value());
    picture p{w, h, *yuv};
    const avcenc_plane_set s = p.set();
    struct layout {
      const char* pix_fmt;
      avcenc_preview_fn f;
      int bytes;
    };
    for (const layout& l : {layout{"bgra", avcenc_preview_to_rgb32, 4}, layout{"bgr24", avcenc_preview_to_rgb24, 3},
                            layout{"yuyv422", avcenc_preview_to_yuy2, 2}, layout{"uyvy422", avcenc_preview_to_uyvy, 2}}) {
      std::vector<uint8_t> ours(static_cast<size_t>(w) * h * l.bytes);
      l.f(ours.data(), w * l.bytes, w, &s, w, h, 0);
      std::vector<uint8_t> yuv444(static_cast<size_t>(w) * h * 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          yuv444[y * w + x] = (*yuv)[y * w + x];
          // Repeats each chroma sample over its 2 x 2 block, so that ffmpeg has no chroma
          // interpolation of its own to apply.
          for (int k = 1; k < 3; ++k) yuv444[k * w * h + y * w + x] = s.plane[k][(y / 2) * (w / 2) + x / 2];
        }
      const bool packed = l.bytes == 2;
      // The packed formats are compared after limiting; the first w * h entries are luma with an
      // upper bound of 235, the rest chroma with 240.
      if (packed)
        for (size_t i = 0; i < yuv444.size(); ++i)
          yuv444[i] = static_cast<uint8_t>(std::clamp<int>(yuv444[i], 16, i < static_cast<size_t>(w) * h ? 235 : 240));
      std::vector<uint8_t> peer;
      if (packed) {
        // A repacking with the clamps: exact.
        peer.resize(ours.size());
        const bool yuyv = l.pix_fmt[0] == 'y';
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Two pixels share four bytes, so the pair starts at (x & ~1) * 2. For x = 5 that is
            // byte 8, and in YUYV order its luma goes to byte 10.
            uint8_t* q = &peer[static_cast<size_t>(y) * w * 2 + (x & ~1) * 2];
            q[yuyv ? (x & 1) * 2 : 1 + (x & 1) * 2] = yuv444[y * w + x];
            // Written by both pixels of a pair, with the same value, since the chroma was
            // repeated.
            q[yuyv ? 1 : 0] = yuv444[w * h + y * w + x];
            q[yuyv ? 3 : 2] = yuv444[2 * w * h + y * w + x];
          }
      } else {
        // The options fix the range, matrix, rounding and dithering, so that the remaining
        // difference comes from arithmetic precision.
        auto p = zandu_test::convert_raw_picture(yuv444, w, h, "yuv444p", l.pix_fmt,
                                                 "in_range=tv:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int",
                                                 {"-sws_dither", "none"});
        ASSERT_TRUE(p.has_value());
        peer = *p;
      }
      // Must hold before the loop below, which indexes both buffers by the same position.
      ASSERT_EQ(peer.size(), ours.size());
      int worst = 0;
      for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - peer[i]));
      if (packed) { EXPECT_EQ(worst, 0) << l.pix_fmt << " " << w; }
      EXPECT_LE(worst, 2) << l.pix_fmt << " " << w;
    }
  }
}

}  // namespace

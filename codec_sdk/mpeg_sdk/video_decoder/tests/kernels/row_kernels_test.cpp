// Row kernels of the banded picture output: colour cases, the tiers' two-row roundings and
// agreement between tiers, for the plain forms and the SSE2 code.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "row_kernels.h"
#include "vdec_kernels.h"

namespace zandu::mpgvdec {
namespace {

// The plain forms are tested on every machine. The SSE2 code joins them only where the processor
// reports SSE2, because running it elsewhere would fault. The plain entry stays first, and
// OneRowKernelsAgreeAcrossTiers takes its reference output from it.
std::vector<bool> codes() {
  std::vector<bool> c{false};
  if (processor_features() & cpu_sse2) c.push_back(true);
  return c;
}

// One colour of a flat row of `width` pixels, through the tier's one-row kernel and through
// its two-row kernel with equal rows; both must give the same pixel everywhere.
std::vector<uint8_t> flat_row(const row_kernel_table& t, int format, uint8_t Y, uint8_t U, uint8_t V, uint32_t width) {
  // Chroma is shared by two pixels, so a row needs (width + 1) / 2 samples of each. Arrays of full
  // width are always long enough.
  std::vector<uint8_t> y(width, Y), u(width, U), v(width, V);
  const size_t bytes = size_t(width) * size_t(band_bytes_per_pixel(format));
  // The two fills differ so that a byte neither kernel writes shows up as a mismatch below.
  std::vector<uint8_t> one(bytes, 0xCC), two(bytes, 0x33);
  const yuv_row_args a{y.data(), u.data(), v.data(), one.data(), width};
  t.row[format](&a);
  // Equal rows average to themselves under both roundings, since the sum 2a is even, so no tier's
  // rounding can separate the two results.
  const yuv_row_avg2_args b{{y.data(), y.data()}, {u.data(), u.data()}, {v.data(), v.data()}, two.data(), width};
  t.row_avg2[format](&b);
  // An ASSERT macro cannot be used here because it returns without a value.
  EXPECT_EQ(one, two);
  return one;
}

TEST(RowKernels, ColourCasesInEveryFormatAndTier) {
  struct colour_case {
    uint8_t y, u, v;
    uint8_t r, g, b;
    uint16_t r565, r555;
  };
  // The 16-bit columns are the RGB columns with the low bits cut off, not rounded. Grey 130 gives
  // 130 >> 3 = 16 and 130 >> 2 = 32, hence 0x8410 in 5-6-5 and 0x4210 in 5-5-5. Rows with luma 0
  // or 255 also pin the clamping to 0..255.
  const colour_case cases[] = {
      {16, 128, 128, 0, 0, 0, 0x0000, 0x0000},      {235, 128, 128, 254, 254, 255, 0xFFFF, 0x7FFF},
      {255, 128, 128, 255, 255, 255, 0xFFFF, 0x7FFF}, {0, 128, 128, 0, 0, 0, 0x0000, 0x0000},
      {0, 0, 0, 0, 135, 0, 0x0420, 0x0200},         {255, 255, 255, 255, 125, 255, 0xFBFF, 0x7DFF},
      {81, 90, 240, 254, 0, 0, 0xF800, 0x7C00},     {145, 54, 34, 0, 255, 0, 0x07E0, 0x03E0},
      {41, 240, 110, 0, 0, 255, 0x001F, 0x001F},    {128, 128, 128, 130, 130, 130, 0x8410, 0x4210},
  };
  for (bool simd : codes()) {
    for (int tier = 0; tier < 3; ++tier) {
      const row_kernel_table& t = row_kernels(tier, simd);
      for (const colour_case& c : cases) {
        // The casts to int make the trace print numbers; a uint8_t would print as a character.
        SCOPED_TRACE(testing::Message() << "tier " << tier << " simd " << simd << " YUV " << int(c.y) << ","
                                        << int(c.u) << "," << int(c.v));
        // Odd widths end on a pixel that has a chroma sample to itself, and 1 and 7 are too short
        // for a 16-pixel group.
        for (uint32_t width : {1u, 7u, 33u, 64u}) {
          const auto bgr4 = flat_row(t, band_bgr4, c.y, c.u, c.v, width);
          const auto bgr3 = flat_row(t, band_bgr3, c.y, c.u, c.v, width);
          const auto r565 = flat_row(t, band_r565, c.y, c.u, c.v, width);
          const auto r555 = flat_row(t, band_r555, c.y, c.u, c.v, width);
          for (uint32_t p = 0; p < width; ++p) {
            ASSERT_EQ((std::array<uint8_t, 4>{bgr4[4 * p], bgr4[4 * p + 1], bgr4[4 * p + 2], bgr4[4 * p + 3]}),
                      (std::array<uint8_t, 4>{c.b, c.g, c.r, 0}));
            ASSERT_EQ((std::array<uint8_t, 3>{bgr3[3 * p], bgr3[3 * p + 1], bgr3[3 * p + 2]}),
                      (std::array<uint8_t, 3>{c.b, c.g, c.r}));
            // The 16-bit pixels are stored low byte first.
            ASSERT_EQ(r565[2 * p] | (r565[2 * p + 1] << 8), c.r565);
            ASSERT_EQ(r555[2 * p] | (r555[2 * p + 1] << 8), c.r555);
          }
        }
      }
    }
  }
}

TEST(RowKernels, PackedYuvByteOrderAndOddLastPixel) {
  const uint8_t y[3] = {10, 20, 50}, u[2] = {30, 60}, v[2] = {40, 70};
  for (bool simd : codes()) {
    for (int tier = 0; tier < 3; ++tier) {
      const row_kernel_table& t = row_kernels(tier, simd);
      // Three pixels: the last one takes chroma sample 1 and nothing past its two bytes is written.
      std::array<uint8_t, 8> yuy2{}, uyvy{};
      yuy2.fill(0xEE), uyvy.fill(0xEE);
      const yuv_row_args a{y, u, v, yuy2.data(), 3};
      t.row[band_yuy2](&a);
      const yuv_row_args b{y, u, v, uyvy.data(), 3};
      t.row[band_uyvy](&b);
      // Pixels 0 and 1 share chroma 30 and 40. The lone pixel 2 gets its luma and U = 60 only, so
      // V = 70 never appears.
      EXPECT_EQ(yuy2, (std::array<uint8_t, 8>{10, 30, 20, 40, 50, 60, 0xEE, 0xEE}));
      EXPECT_EQ(uyvy, (std::array<uint8_t, 8>{30, 10, 40, 20, 60, 50, 0xEE, 0xEE}));
    }
  }
}

// Averages of every byte pair, in every two-row kernel, follow the tier's rounding.
TEST(RowKernels, TwoRowAveragesOfAllBytePairsFollowEachTiersRounding) {
  auto up = [](int a, int b) { return (a + b + 1) >> 1; };
  // A half goes to the odd neighbour: 1 and 2 sum to 3, giving 1 | 1 = 1, while 2 and 3 sum to 5,
  // giving 2 | 1 = 3. Even sums are exact.
  auto odd = [](int a, int b) { return ((a + b) >> 1) | ((a + b) & 1); };
  std::vector<uint8_t> ra(65536), rb(65536);
  // The high byte of i goes to one row and the low byte to the other, so 65536 positions cover
  // every ordered pair. i = 0x01FF pairs 1 with 255.
  for (int i = 0; i < 65536; ++i) ra[size_t(i)] = uint8_t(i >> 8), rb[size_t(i)] = uint8_t(i);
  for (bool simd : codes()) {
    for (int tier = 0; tier < 3; ++tier) {
      const row_kernel_table& t = row_kernels(tier, simd);
      SCOPED_TRACE(testing::Message() << "tier " << tier << " simd " << simd);
      const bool plane_up = tier != row_tier_mmx;
      // A tier need not round alike everywhere: the one that is neither mmx nor mmxext rounds
      // planes up but packed output to odd.
      const bool packed_up = tier == row_tier_mmxext;
      std::vector<uint8_t> out(65536);
      for (auto fn : {t.plane_row_avg2, t.chroma_row_avg2}) {
        const plane_row_avg2_args a{ra.data(), rb.data(), out.data(), 65536};
        fn(&a);
        for (int i = 0; i < 65536; ++i)
          ASSERT_EQ(out[size_t(i)], plane_up ? up(i >> 8, i & 255) : odd(i >> 8, i & 255)) << i;
      }
      // Packed: luma bytes of YUY2 are its even bytes, chroma (on every other pixel) the odd ones.
      std::vector<uint8_t> packed(2 * 65536);
      const yuv_row_avg2_args p{{ra.data(), rb.data()}, {ra.data(), rb.data()}, {ra.data(), rb.data()},
                                packed.data(), 65536};
      t.row_avg2[band_yuy2](&p);
      for (int i = 0; i < 65536; ++i) {
        const int want = packed_up ? up(i >> 8, i & 255) : odd(i >> 8, i & 255);
        ASSERT_EQ(packed[2 * size_t(i)], want) << i;
      }
      // RGB: grey levels through BGR4 show the luma average (neutral chroma rows).
      std::vector<uint8_t> n(65536, 128), bgr4(4 * 65536), via(4 * 65536);
      const yuv_row_avg2_args g{{ra.data(), rb.data()}, {n.data(), n.data()}, {n.data(), n.data()}, bgr4.data(), 65536};
      t.row_avg2[band_bgr4](&g);
      std::vector<uint8_t> avg(65536);
      // The expected pixels come from averaging first and converting afterwards with the same
      // table's one-row kernel. RGB luma follows the plane rounding, not the packed one.
      for (int i = 0; i < 65536; ++i) avg[size_t(i)] = uint8_t(tier == row_tier_mmx ? odd(i >> 8, i & 255) : up(i >> 8, i & 255));
      const yuv_row_args o{avg.data(), n.data(), n.data(), via.data(), 65536};
      t.row[band_bgr4](&o);
      ASSERT_EQ(bgr4, via);
    }
  }
}

TEST(RowKernels, TieCasesOfThePlaneKernels) {
  struct tie { uint8_t a, b, up, odd; };
  // In {2, 3} and {254, 255} the upper neighbour is odd, so both roundings agree; {1, 2}, {5, 6}
  // and {0, 255} tell them apart.
  const tie ties[] = {{1, 2, 2, 1}, {0, 255, 128, 127}, {254, 255, 255, 255}, {5, 6, 6, 5}, {2, 3, 3, 3}, {9, 9, 9, 9}};
  for (bool simd : codes())
    for (int tier = 0; tier < 3; ++tier)
      for (const tie& c : ties) {
        uint8_t out = 0;
        const plane_row_avg2_args a{&c.a, &c.b, &out, 1};
        row_kernels(tier, simd).plane_row_avg2(&a);
        EXPECT_EQ(out, tier == row_tier_mmx ? c.odd : c.up);
      }
}

// One-row kernels write the same bytes in every tier.
TEST(RowKernels, OneRowKernelsAgreeAcrossTiers) {
  // 131 is 8 * 16 + 3, so a kernel working in groups of 16 pixels has a remainder, and the last
  // pixel is unpaired.
  const uint32_t width = 131;
  std::vector<uint8_t> y(width), u(width), v(width);
  uint32_t s = 12345;
  for (uint32_t i = 0; i < width; ++i) {
    s = s * 1103515245u + 12345u;
    // The lowest byte of the generator is left out because it repeats every 256 steps.
    y[i] = uint8_t(s >> 24), u[i] = uint8_t(s >> 16), v[i] = uint8_t(s >> 8);
  }
  for (int f : {band_uyvy, band_yuy2, band_bgr4, band_bgr3, band_r565, band_r555}) {
    std::vector<uint8_t> first;
    for (bool simd : codes())
      for (int tier = 0; tier < 3; ++tier) {
        // Sized for the widest format, 4 bytes per pixel, plus 8 guard bytes. For BGR3 the pixels
        // fill 393 of the 532 bytes and the other 139 must keep 0x5A.
        std::vector<uint8_t> out(width * 4 + 8, 0x5A);
        const yuv_row_args a{y.data(), u.data(), v.data(), out.data(), width};
        row_kernels(tier, simd).row[f](&a);
        for (size_t i = size_t(width) * size_t(band_bytes_per_pixel(f)); i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A);
        // The first output, from the plain code of tier 0, becomes the reference for the other
        // tiers and the SSE2 code.
        if (first.empty()) first = out; else EXPECT_EQ(out, first) << "format " << f << " tier " << tier;
      }
  }
}

}  // namespace
}  // namespace zandu::mpgvdec

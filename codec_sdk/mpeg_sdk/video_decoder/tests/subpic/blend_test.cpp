// Blending a decoded sub-picture into the caller's picture in each pixel format, and the RGB
// palette the RGB formats take their colours from.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "spu_writer.h"

using namespace spu_test;

namespace {

constexpr uint32_t fourcc(const char* s) {
  return static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) | (static_cast<uint32_t>(s[2]) << 16) |
         (static_cast<uint32_t>(s[3]) << 24);
}

uint8_t mix(int old_value, int new_value, int k) { return static_cast<uint8_t>(((old_value * (15 - k)) >> 4) + ((new_value * (k + 1)) >> 4)); }

// Palette entry 1: Y 200, Cb 60, Cr 220 (RGB 255, 165, 76 by the palette's conversion);
// entry 2: Y 50, Cb 150, Cr 100 (RGB 0, 53, 83). Both checked below through a BGR4 blend.
constexpr uint8_t kY1 = 200, kCb1 = 60, kCr1 = 220, kY2 = 50, kCb2 = 150, kCr2 = 100;
constexpr uint8_t kR1 = 255, kG1 = 165, kB1 = 76, kR2 = 0, kG2 = 53, kB2 = 83;

// An 8 x 4 picture; the area is 4 x 2 at (1, 1): row 1 codes 1 1 2 0, row 2 codes 2 2 1 1.
// Code 1 is entry 1 at contrast 15, code 2 entry 2 at contrast 8, code 0 transparent.
class SubpicBlend : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_.reset(open_MPEGin_Subpic_stream(nullptr, 1));
    uint8_t palette[64] = {};
    palette[4 + 1] = kY1, palette[4 + 2] = kCb1, palette[4 + 3] = kCr1;
    palette[8 + 1] = kY2, palette[8 + 2] = kCb2, palette[8 + 3] = kCr2;
    ASSERT_EQ(command(stream_.get(), SUBPIC_CMD_SET_PALETTE, palette, 64), 0);
    SimpleUnit u;
    u.bitmap = Bitmap(4, 2);
    const uint8_t rows[2][4] = {{1, 1, 2, 0}, {2, 2, 1, 1}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) u.bitmap.at(x, y) = rows[y][x];
    const uint8_t colour[4] = {0, 1, 2, 0}, contrast[4] = {0, 15, 8, 0};
    std::memcpy(u.colour, colour, 4);
    std::memcpy(u.contrast, contrast, 4);
    u.x = 1, u.y = 1;
    ASSERT_EQ(feed_unit(stream_.get(), u.bytes(), 0), SUBPIC_STATE_UNIT_COMPLETE);
    set_time(stream_.get(), SUBPIC_CMD_SET_TIME, 0);
  }

  // One packed plane of 8 x 4 pixels, `bpp` bytes each, filled with `background`.
  mpeg_output_frame packed(const char* code, int bpp, const std::vector<uint8_t>& background) {
    plane0_.clear();
    for (int i = 0; i < 8 * 4 * bpp / static_cast<int>(background.size()); ++i)
      plane0_.insert(plane0_.end(), background.begin(), background.end());
    mpeg_output_frame f{};
    f.width = 8, f.height = 4, f.fourcc = fourcc(code);
    f.plane[0] = plane0_.data();
    f.pitch[0] = 8 * bpp;
    return f;
  }
  int32_t blend(mpeg_output_frame& f) { return command(stream_.get(), SUBPIC_CMD_BLEND, &f, sizeof(f)); }
  const uint8_t* pixel(int x, int y, int bpp) const { return plane0_.data() + (y * 8 + x) * bpp; }

  Stream stream_;
  std::vector<uint8_t> plane0_;
};

TEST_F(SubpicBlend, PlanarI420AndYV12) {
  for (const bool yv12 : {false, true}) {
    std::vector<uint8_t> y(8 * 4, 100), cb(4 * 2, 110), cr(4 * 2, 120);
    mpeg_output_frame f{};
    f.width = 8, f.height = 4, f.fourcc = fourcc(yv12 ? "YV12" : "I420");
    f.plane[0] = y.data(), f.plane[1] = yv12 ? cr.data() : cb.data(), f.plane[2] = yv12 ? cb.data() : cr.data();
    f.pitch[0] = 8, f.pitch[1] = 4, f.pitch[2] = 4;
    ASSERT_EQ(blend(f), SUBPIC_RESULT_DONE);
    EXPECT_EQ(y[1 * 8 + 1], kY1);
    EXPECT_EQ(y[1 * 8 + 3], mix(100, kY2, 8));
    EXPECT_EQ(y[1 * 8 + 4], 100) << "contrast 0 leaves the pixel";
    EXPECT_EQ(y[0 * 8 + 1], 100) << "outside the area";
    EXPECT_EQ(y[2 * 8 + 4], kY1);
    // Chroma sample (0, 0) covers only the area's pixel (1, 1): entry 1 at full contrast.
    EXPECT_EQ(cb[0], kCb1);
    EXPECT_EQ(cr[0], kCr1);
    // Sample (1, 0) is covered by (2, 1) at contrast 15, then (3, 1) at contrast 8.
    EXPECT_EQ(cb[1], mix(kCb1, kCb2, 8));
    EXPECT_EQ(cr[1], mix(kCr1, kCr2, 8));
    // Sample (0, 1) is covered by (1, 2), entry 2 at contrast 8; every covered pixel blends it.
    EXPECT_EQ(cb[4 + 0], mix(110, kCb2, 8));
    // Sample (1, 1): (2, 2) entry 2 at 8, then (3, 2) entry 1 at 15.
    EXPECT_EQ(cb[4 + 1], kCb1);
    EXPECT_EQ(cb[4 + 3], 110);
  }
}

TEST_F(SubpicBlend, PackedYuvPairsTakeChromaFromTheirFirstDrawnPixel) {
  struct Case {
    const char* code;
    int y_at, u_at, v_at;  // byte positions in a pixel pair
  };
  for (const Case& c : {Case{"YUY2", 0, 1, 3}, Case{"YUYV", 0, 1, 3}, Case{"YuYv", 0, 1, 3}, Case{"UYVY", 1, 0, 2}}) {
    std::vector<uint8_t> bg(4);
    bg[c.y_at] = 100, bg[c.y_at + 2] = 100, bg[c.u_at] = 110, bg[c.v_at] = 120;
    mpeg_output_frame f = packed(c.code, 2, bg);
    ASSERT_EQ(blend(f), SUBPIC_RESULT_DONE) << c.code;
    const uint8_t* row1 = plane0_.data() + 1 * 16;
    const uint8_t* row2 = plane0_.data() + 2 * 16;
    EXPECT_EQ(row1[0 * 4 + c.y_at], 100) << c.code;
    EXPECT_EQ(row1[0 * 4 + c.y_at + 2], kY1) << c.code;  // pixel 1
    // Pair 0 holds pixels 0 and 1; its first drawn pixel is 1 (entry 1, contrast 15).
    EXPECT_EQ(row1[0 * 4 + c.u_at], kCb1) << c.code;
    EXPECT_EQ(row1[0 * 4 + c.v_at], kCr1) << c.code;
    // Pair 1: pixels 2 (entry 1, 15) and 3 (entry 2, 8); the chroma comes from pixel 2 only.
    EXPECT_EQ(row1[1 * 4 + c.y_at], kY1) << c.code;
    EXPECT_EQ(row1[1 * 4 + c.y_at + 2], mix(100, kY2, 8)) << c.code;
    EXPECT_EQ(row1[1 * 4 + c.u_at], kCb1) << c.code;
    EXPECT_EQ(row1[1 * 4 + c.v_at], kCr1) << c.code;
    // Pair 2 on row 1: pixel 4 is transparent, pixel 5 outside: untouched.
    EXPECT_EQ(row1[2 * 4 + c.u_at], 110) << c.code;
    // Row 2, pair 1: pixel 2 entry 2 at contrast 8 sets the chroma; pixel 3 does not.
    EXPECT_EQ(row2[1 * 4 + c.u_at], mix(110, kCb2, 8)) << c.code;
    EXPECT_EQ(row2[1 * 4 + c.v_at], mix(120, kCr2, 8)) << c.code;
    EXPECT_EQ(row2[1 * 4 + c.y_at + 2], kY1) << c.code;
    EXPECT_EQ(row2[0 * 4 + c.u_at], mix(110, kCb2, 8)) << c.code;
  }
}

TEST_F(SubpicBlend, RgbFormatsAreBlueGreenRedInMemory) {
  for (const auto& [code, bpp] : {std::pair{"BGR3", 3}, std::pair{"BGR4", 4}, std::pair{"BGRA", 4}, std::pair{"R32C", 4}}) {
    std::vector<uint8_t> bg = {10, 20, 30};
    if (bpp == 4) bg.push_back(77);
    mpeg_output_frame f = packed(code, bpp, bg);
    ASSERT_EQ(blend(f), SUBPIC_RESULT_DONE) << code;
    const uint8_t* p = pixel(1, 1, bpp);
    EXPECT_EQ(p[0], kB1) << code;
    EXPECT_EQ(p[1], kG1) << code;
    EXPECT_EQ(p[2], kR1) << code;
    p = pixel(3, 1, bpp);
    EXPECT_EQ(p[0], mix(10, kB2, 8)) << code;
    EXPECT_EQ(p[1], mix(20, kG2, 8)) << code;
    EXPECT_EQ(p[2], mix(30, kR2, 8)) << code;
    if (bpp == 4) {
      EXPECT_EQ(p[3], 77) << code;
    }
    EXPECT_EQ(pixel(4, 1, bpp)[0], 10) << code;
    EXPECT_EQ(pixel(0, 1, bpp)[0], 10) << code;
  }
}

TEST_F(SubpicBlend, SixteenBitRgb) {
  // Background R 30, G 20, B 10 in each format's widths.
  struct Case {
    const char* code;
    int r_shift, g_shift, g_bits;
  };
  for (const Case& c : {Case{"R565", 11, 5, 6}, Case{"R555", 10, 5, 5}}) {
    const uint32_t bg = ((30u >> 3) << c.r_shift) | ((20u >> (8 - c.g_bits)) << c.g_shift) | (10u >> 3);
    mpeg_output_frame f = packed(c.code, 2, {static_cast<uint8_t>(bg), static_cast<uint8_t>(bg >> 8)});
    ASSERT_EQ(blend(f), SUBPIC_RESULT_DONE) << c.code;
    auto word = [&](int x, int y) { const uint8_t* p = pixel(x, y, 2); return static_cast<uint32_t>(p[0] | (p[1] << 8)); };
    const uint32_t full = ((kR1 >> 3) << c.r_shift) | ((kG1 >> (8 - c.g_bits)) << c.g_shift) | (kB1 >> 3);
    EXPECT_EQ(word(1, 1), full) << c.code;
    const int g_old = (20 >> (8 - c.g_bits)) << (8 - c.g_bits);
    const uint32_t half = (static_cast<uint32_t>(mix(24, kR2, 8) >> 3) << c.r_shift) |
                          (static_cast<uint32_t>(mix(g_old, kG2, 8) >> (8 - c.g_bits)) << c.g_shift) |
                          static_cast<uint32_t>(mix(8, kB2, 8) >> 3);
    EXPECT_EQ(word(3, 1), half) << c.code;
    EXPECT_EQ(word(4, 1), bg) << c.code;
    if (c.g_bits == 5) {
      EXPECT_EQ(word(1, 1) & 0x8000u, 0u);
    }
  }
}

TEST_F(SubpicBlend, VuyaKeepsAlpha) {
  mpeg_output_frame f = packed("VUYA", 4, {120, 110, 100, 200});
  ASSERT_EQ(blend(f), SUBPIC_RESULT_DONE);
  const uint8_t* p = pixel(1, 1, 4);
  EXPECT_EQ(p[0], kCr1);
  EXPECT_EQ(p[1], kCb1);
  EXPECT_EQ(p[2], kY1);
  EXPECT_EQ(p[3], 200);
  p = pixel(3, 1, 4);
  EXPECT_EQ(p[2], mix(100, kY2, 8));
}

TEST_F(SubpicBlend, UnknownFormatIsLeftAlone) {
  mpeg_output_frame f = packed("NV12", 1, {42});
  f.plane[0] = nullptr;  // not even looked at
  EXPECT_EQ(blend(f), SUBPIC_RESULT_DONE);
}

TEST_F(SubpicBlend, NegativePitchWalksUpwards) {
  mpeg_output_frame f = packed("VUYA", 4, {0, 0, 0, 0});
  f.plane[0] = plane0_.data() + 3 * 32;  // row 0 is the last in memory
  f.pitch[0] = -32;
  ASSERT_EQ(blend(f), SUBPIC_RESULT_DONE);
  EXPECT_EQ(plane0_[(2 * 8 + 1) * 4 + 2], kY1);  // picture row 1 is memory row 2
  EXPECT_EQ(plane0_[(1 * 8 + 1) * 4 + 2], mix(0, kY2, 8));
}

TEST_F(SubpicBlend, NothingShownOutsideTheUnitsTime) {
  mpeg_output_frame f = packed("VUYA", 4, {1, 2, 3, 4});
  set_time(stream_.get(), SUBPIC_CMD_SET_TIME, 500 * 27000000LL);
  EXPECT_EQ(blend(f), SUBPIC_RESULT_NONE);
  for (size_t i = 0; i < plane0_.size(); ++i) ASSERT_EQ(plane0_[i], static_cast<uint8_t>(1 + i % 4));
}

// The palette's RGB values through a BGR4 blend at full contrast: the default entries and the
// two entries above.
TEST(SubpicPalette, RgbValues) {
  struct Case {
    int entry;
    uint8_t y, cb, cr;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {0, 16, 128, 128, 0, 0, 0},          {7, 235, 128, 128, 254, 254, 254},
      {9, 176, 128, 128, 186, 186, 186},   {1, kY1, kCb1, kCr1, kR1, kG1, kB1},
      {2, kY2, kCb2, kCr2, kR2, kG2, kB2}, {3, 0, 255, 0, 0, 35, 237},
  };
  for (const Case& c : cases) {
    Stream s(open_MPEGin_Subpic_stream(nullptr, 0));
    uint8_t palette[64];
    command(s.get(), SUBPIC_CMD_GET_PALETTE, palette, 64);
    palette[c.entry * 4 + 1] = c.y, palette[c.entry * 4 + 2] = c.cb, palette[c.entry * 4 + 3] = c.cr;
    command(s.get(), SUBPIC_CMD_SET_PALETTE, palette, 64);
    SimpleUnit u;
    u.bitmap = Bitmap(1, 1, 1);
    u.colour[1] = static_cast<uint8_t>(c.entry);
    feed_unit(s.get(), u.bytes(), 0);
    set_time(s.get(), SUBPIC_CMD_SET_TIME, 0);
    uint8_t px[4] = {9, 9, 9, 9};
    mpeg_output_frame f{};
    f.width = 1, f.height = 1, f.fourcc = fourcc("BGR4"), f.plane[0] = px, f.pitch[0] = 4;
    ASSERT_EQ(command(s.get(), SUBPIC_CMD_BLEND, &f, sizeof(f)), SUBPIC_RESULT_DONE);
    EXPECT_EQ(px[2], c.r) << "entry " << c.entry;
    EXPECT_EQ(px[1], c.g) << "entry " << c.entry;
    EXPECT_EQ(px[0], c.b) << "entry " << c.entry;
  }
}

}  // namespace

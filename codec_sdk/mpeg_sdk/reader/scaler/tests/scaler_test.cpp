// Axis maps, row operations and the scaler's dispatch: the worked values, identity, no
// scaling, planar, chain, compositing, field and pyramid cases, and odd and short rows.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "axis_map.h"
#include "row_converters.h"
#include "row_ops.h"
#include "scaler.h"
#include "cases.h"

using namespace mpegin_scaler;

namespace {

std::vector<imgscale_map_entry> map_of(int32_t n, int32_t a, int32_t b, int32_t mode, int32_t lo, int32_t hi) {
  std::vector<imgscale_map_entry> e(static_cast<size_t>(n));
  imgscale_axis_map(e.data(), n, a, b, mode, lo, hi);
  return e;
}

std::vector<std::pair<int, int>> pairs(const std::vector<imgscale_map_entry>& e, size_t from, size_t count) {
  std::vector<std::pair<int, int>> out;
  for (size_t i = from; i < from + count && i < e.size(); ++i) out.emplace_back(e[i].index, e[i].weight);
  return out;
}

// The sample a one-tap reader takes.
int designated(const imgscale_map_entry& e) { return e.index + (e.weight == 65536); }

void axis_map_values() {
  const auto up = map_of(720, 0, 351 * 256, 0, 0, 351);
  EXPECT_EQ(pairs(up, 0, 4), (std::vector<std::pair<int, int>>{{0, 0}, {0, 15293}, {0, 47333}, {1, 13837}}));
  EXPECT_EQ(pairs(up, 717, 3), (std::vector<std::pair<int, int>>{{350, 18333}, {350, 50373}, {350, 65536}}));
  // Equal sizes: the identity, the last entry designating sample 3 through the far edge.
  EXPECT_EQ(pairs(map_of(4, 0, 768, 0, 0, 3), 0, 4),
            (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {2, 65536}}));
  // Mirrored, start aligned: samples 9, 7, 5, 3, 1.
  const auto mirrored = map_of(5, 9 * 256, 0, 1, 0, 9);
  std::vector<int> samples;
  for (const auto& e : mirrored) samples.push_back(designated(e));
  EXPECT_EQ(samples, (std::vector<int>{9, 7, 5, 3, 1}));
  // A fractional start does not shift the samples.
  EXPECT_EQ(map_of(4, 128, 128 + 3 * 256, 1, 0, 9)[0].index, 0);
  EXPECT_EQ(map_of(4, 128, 128 + 3 * 256, 1, 0, 9)[0].weight, 0);
  // Point sampling at or past hi gives (hi, 0).
  const auto point = map_of(8, 0, 3 * 256, 1 | kMapPoint, 0, 3);
  EXPECT_EQ(point.back().index, 3);
  EXPECT_EQ(point.back().weight, 0);
  // A one-pixel span: mirrored positions of about 5.375, 5.125, 4.875, 4.625.
  const auto one = map_of(4, 5 * 256, 5 * 256, 0, 0, 20);
  const double expected[4] = {5.375, 5.125, 4.875, 4.625};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(one[size_t(i)].index + one[size_t(i)].weight / 65536.0, expected[i], 0.01);
  // A one-sample axis read with two taps is point sampled (no second sample exists).
  for (const auto& e : map_of(6, 0, 0, 0, 0, 0)) EXPECT_EQ(std::make_pair(e.index, e.weight), std::make_pair(0, 0));
  // One corner-aligned sample starts on a.
  EXPECT_EQ(map_of(1, 2 * 256, 7 * 256, 3, 0, 9)[0].index, 2);
}

void row_op_values() {
  EXPECT_EQ(lerp_byte(10, 11, 32768), 11);
  EXPECT_EQ(lerp_byte(11, 10, 32768), 11);
  uint8_t row[5] = {0, 0, 255, 0, 0};
  imgscale_smooth_row1(row, row, 5);
  EXPECT_EQ(std::vector<int>(row, row + 5), (std::vector<int>{0, 64, 128, 64, 0}));
  uint8_t six[6] = {77, 77, 77, 77, 77, 77};
  imgscale_halve_row1(six, 6);
  EXPECT_EQ(std::vector<int>(six, six + 3), (std::vector<int>{77, 77, 77}));
  uint8_t twelve[12] = {};
  twelve[6] = 255;
  imgscale_halve_row1(twelve, 12);
  EXPECT_EQ(std::vector<int>(twelve, twelve + 6), (std::vector<int>{0, 0, 0, 127, 0, 0}));
  uint8_t at7[12] = {};
  at7[7] = 255;
  imgscale_halve_row1(at7, 12);
  EXPECT_EQ(at7[2], 0);
  EXPECT_EQ(at7[3], 72);
  // LUT8 interpolation between two palette entries.
  uint8_t palette[1024] = {};
  const uint8_t entry1[4] = {200, 100, 50, 255};
  memcpy(palette + 4, entry1, 4);
  const uint8_t lut[2] = {0, 1};
  const imgscale_map_entry half{0, 32768};
  uint8_t px[4];
  imgscale_hlinear_lut8_to_bgra(&half, nullptr, 1, lut, px, palette);
  EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{100, 50, 25, 128}));
  // Rows under their minimum are left as they are.
  uint8_t two[2] = {0, 200};
  imgscale_smooth_row1(two, two, 2);
  EXPECT_EQ(two[1], 200);
  // YUYV smoothing: luma 0 0 255 0 0 0 becomes 0 64 128 64 0 0, chroma ends unchanged.
  uint8_t yuyv[12] = {0, 10, 0, 20, 255, 90, 0, 40, 0, 200, 0, 60};
  imgscale_smooth_row_yuyv(yuyv, yuyv, 6);
  EXPECT_EQ(std::vector<int>({yuyv[0], yuyv[2], yuyv[4], yuyv[6], yuyv[8], yuyv[10]}),
            (std::vector<int>{0, 64, 128, 64, 0, 0}));
  EXPECT_EQ(yuyv[1], 10);
  EXPECT_EQ(yuyv[9], 200);
  EXPECT_EQ(yuyv[3], 20);
  EXPECT_EQ(yuyv[11], 60);
}

// ---- pictures --------------------------------------------------------------------------

struct picture {
  uint32_t code;
  int32_t width, height, pitch;
  std::vector<uint8_t> bytes;
  uint8_t* data() { return bytes.data(); }
};

int bytes_per_pixel(uint32_t code) {
  if (code == kBGR3) return 3;
  if (code == kBGRA || code == kARGB || code == kVUYA) return 4;
  if (code == kYUYV || code == kUYVY || code == kR555 || code == kR565) return 2;
  return 1;
}

picture make_picture(uint32_t code, int32_t w, int32_t h, uint32_t seed, uint8_t fill = 0) {
  picture p{code, w, h, 0, {}};
  const bool planar = code == kI420 || code == kYV12;
  p.pitch = planar ? w : w * bytes_per_pixel(code);
  size_t total = size_t(p.pitch) * size_t(h);
  if (planar) total += 2 * size_t(p.pitch >> 1) * size_t(h >> 1);
  p.bytes.assign(total, fill);
  if (seed) {
    uint32_t x = seed;
    for (auto& b : p.bytes) {
      x = x * 1664525u + 1013904223u;
      b = uint8_t(x >> 24);
    }
  }
  return p;
}

int convert(uint32_t mode, const picture& s, picture& d, uint32_t flags, const uint8_t* palette = nullptr,
            const imgscale_rect* rect = nullptr, const row_stage* caller = nullptr) {
  return imgscale_convert(mode, s.code, s.bytes.data(), s.pitch, s.width, s.height, d.code, d.data(), d.pitch,
                          d.width, d.height, palette, flags, rect, caller);
}

// Rows of a picture, each `bytes` long.
std::vector<uint8_t> rows_of(const picture& p, int32_t rows, int32_t bytes, size_t offset = 0, int32_t pitch = 0) {
  std::vector<uint8_t> out;
  if (!pitch) pitch = p.pitch;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = p.bytes.data() + offset + size_t(r) * size_t(pitch);
    out.insert(out.end(), row, row + bytes);
  }
  return out;
}

void identity_for_every_layout() {
  for (uint32_t code : {kBGR3, kBGRA, kARGB, kVUYA, kGRAY, kYUYV, kUYVY}) {
    for (int32_t w : {5, 16, 33}) {
      const picture s = make_picture(code, w, 7, 99u + uint32_t(w));
      for (uint32_t filter : {0u, 1u, 2u}) {
        picture d = make_picture(code, w, 7, 0, 0xAA);
        ASSERT_EQ(convert(0, s, d, filter), 1);
        EXPECT_EQ(d.bytes, s.bytes) << std::hex << code << std::dec << " width " << w << " filter " << filter;
      }
    }
  }
}

struct case_row {
  std::string name;
  uint32_t src, dst;
  int32_t sw, sh, dw, dh;
  uint32_t mode, flags;
  int result;
};

// Results of pairs the dispatch serves or refuses.
TEST(ScalerConvert, DispatchResults) {
  const case_row rows[] = {
      {"gray to I420", kGRAY, kI420, 8, 8, 8, 8, 0, 0, 0},
      {"BGRA to GRAY", kBGRA, kGRAY, 8, 8, 8, 8, 0, 0, 0},
      {"I420 to BGRA", kI420, kBGRA, 8, 8, 8, 8, 0, 0, 0},
      {"ARGB to BGRA", kARGB, kBGRA, 8, 8, 8, 8, 0, 0, 0},
      {"LUT8 without palette", kLUT8, kBGRA, 8, 8, 8, 8, 0, 0, 0},
      {"anything to LUT8", kBGRA, kLUT8, 8, 8, 8, 8, 0, 0, 0},
      {"YUYV to ARGB", kYUYV, kARGB, 8, 8, 4, 4, 0, 1, 1},
      {"UYVY to R565", kUYVY, kR565, 8, 8, 12, 4, 0, 1, 1},
      {"VUYA to BGR3", kVUYA, kBGR3, 8, 8, 5, 9, 0, 2, 1},
  };
  for (const case_row& c : rows) {
    const picture s = make_picture(c.src, c.sw, c.sh, 5);
    picture d = make_picture(c.dst, c.dw, c.dh, 0, 0x5C);
    const std::vector<uint8_t> before = d.bytes;
    EXPECT_EQ(convert(c.mode, s, d, c.flags), c.result) << c.name;
    if (!c.result) { EXPECT_EQ(d.bytes, before) << c.name << " wrote a refused pair"; }
  }
}

void no_scaling_copies_the_common_region() {
  const picture big = make_picture(kBGRA, 72, 58, 3);
  picture small = make_picture(kBGRA, 35, 28, 0);
  ASSERT_EQ(convert(kModeUseRect, big, small, kFlagNoScaling | 1), 1);
  EXPECT_EQ(small.bytes, rows_of(big, 28, 35 * 4));
  // Into a larger picture: only the top-left region is written.
  picture large = make_picture(kBGRA, 72, 58, 0, 0x33);
  ASSERT_EQ(convert(0, small, large, kFlagNoScaling | 1), 1);
  EXPECT_EQ(rows_of(large, 28, 35 * 4), small.bytes);
  EXPECT_EQ(large.bytes[35 * 4], 0x33);
  EXPECT_EQ(large.bytes.back(), 0x33);
}

// Flag 0x10 on planar pictures of two sizes: each plane's top-left region, the chroma planes
// found behind the whole luma plane of each picture.
void planar_no_scaling_finds_every_plane() {
  const picture s = make_picture(kI420, 40, 30, 23);
  picture d = make_picture(kYV12, 18, 12, 0);
  ASSERT_EQ(convert(0, s, d, kFlagNoScaling | 1), 1);
  EXPECT_EQ(rows_of(d, 12, 18), rows_of(s, 12, 18));
  // Destination plane 2 (V of YV12 holds U) from source plane 1, and the other way round.
  EXPECT_EQ(rows_of(d, 6, 9, 18 * 12 + 9 * 6, 9), rows_of(s, 6, 9, 40 * 30, 20));
  EXPECT_EQ(rows_of(d, 6, 9, 18 * 12, 9), rows_of(s, 6, 9, 40 * 30 + 20 * 15, 20));
}

void planar_planes_trade_places() {
  const int32_t w = 16, h = 10;
  const picture s = make_picture(kI420, w, h, 17);
  picture d = make_picture(kYV12, w, h, 0);
  ASSERT_EQ(convert(0, s, d, 0), 1);
  const size_t luma = size_t(w) * h, chroma = size_t(w / 2) * (h / 2);
  EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.begin() + long(luma), d.bytes.begin()));
  EXPECT_TRUE(std::equal(s.bytes.begin() + long(luma), s.bytes.begin() + long(luma + chroma),
                         d.bytes.begin() + long(luma + chroma)));
  EXPECT_TRUE(std::equal(s.bytes.begin() + long(luma + chroma), s.bytes.end(), d.bytes.begin() + long(luma)));
  // Filtered, the halved rectangle spans half a chroma pixel more: chroma is interpolated.
  picture f = make_picture(kI420, w, h, 0);
  ASSERT_EQ(convert(0, s, f, 1), 1);
  EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.begin() + long(luma), f.bytes.begin()));
  EXPECT_NE(std::vector<uint8_t>(f.bytes.begin() + long(luma), f.bytes.end()),
            std::vector<uint8_t>(s.bytes.begin() + long(luma), s.bytes.end()));
}

// Chains: the converted picture equals the stages applied in turn to the resampled rows.
void chains_equal_their_stages() {
  struct chain {
    uint32_t src, dst, mid;
    row_converter first, second;
  } chains[] = {{kYUYV, kR555, kBGRA, row_yuyv_to_bgra, row_bgra_to_r555},
                {kYUYV, kR565, kBGRA, row_yuyv_to_bgra, row_bgra_to_r565},
                {kYUYV, kUYVY, kVUYA, row_yuyv_to_vuya, row_vuya_to_uyvy},
                {kUYVY, kYUYV, kVUYA, row_uyvy_to_vuya, row_vuya_to_yuyv}};
  for (const chain& c : chains) {
    const picture s = make_picture(c.src, 13, 6, 21);
    picture scaled = make_picture(c.src, 9, 6, 0);
    ASSERT_EQ(convert(0, s, scaled, 1), 1);
    picture d = make_picture(c.dst, 9, 6, 0);
    ASSERT_EQ(convert(0, s, d, 1), 1);
    std::vector<uint8_t> mid(9 * 4), expect(size_t(d.pitch) * 6);
    for (int r = 0; r < 6; ++r) {
      c.first(nullptr, mid.data(), scaled.data() + r * scaled.pitch, 9);
      c.second(nullptr, expect.data() + r * d.pitch, mid.data(), 9);
    }
    EXPECT_EQ(d.bytes, expect) << std::hex << c.src << " to " << c.dst;
  }
}

struct seen_rows {
  std::vector<std::vector<uint8_t>> rows;
};
void record_row(void* context, uint8_t* dst, const uint8_t* src, int32_t n) {
  static_cast<seen_rows*>(context)->rows.emplace_back(src, src + 4 * n);
  (void)dst;
}

void compositing() {
  const picture s = make_picture(kBGRA, 8, 4, 41);
  // Over a BGR3 destination compositing is ignored: a plain conversion.
  picture plain = make_picture(kBGR3, 8, 4, 0), bgr3 = make_picture(kBGR3, 8, 4, 0, 0x77);
  ASSERT_EQ(convert(0, s, plain, 0), 1);
  ASSERT_EQ(convert(kBlendOver << 8, s, bgr3, 0), 1);
  EXPECT_EQ(bgr3.bytes, plain.bytes);
  // Over a BGRA destination the rows are blended over what it holds.
  picture under = make_picture(kBGRA, 8, 4, 77);
  std::vector<uint8_t> expect = under.bytes;
  for (int r = 0; r < 4; ++r) row_blend_over(nullptr, expect.data() + r * 32, s.bytes.data() + r * 32, 8);
  ASSERT_EQ(convert(kBlendOver << 8, s, under, 0), 1);
  EXPECT_EQ(under.bytes, expect);
  // The caller's stage after BGR3 to VUYA sees the converted rows with its context.
  const picture b3 = make_picture(kBGR3, 8, 4, 43);
  seen_rows seen;
  const row_stage caller{record_row, &seen};
  picture vuya = make_picture(kVUYA, 8, 4, 0, 0x11);
  ASSERT_EQ(convert(kBlendCaller << 8, b3, vuya, 0, nullptr, nullptr, &caller), 1);
  ASSERT_EQ(seen.rows.size(), 4u);
  picture direct = make_picture(kVUYA, 8, 4, 0);
  ASSERT_EQ(convert(0, b3, direct, 0), 1);
  for (int r = 0; r < 4; ++r)
    EXPECT_EQ(seen.rows[size_t(r)], std::vector<uint8_t>(direct.bytes.begin() + r * 32, direct.bytes.begin() + r * 32 + 32));
  EXPECT_EQ(vuya.bytes, std::vector<uint8_t>(vuya.bytes.size(), 0x11));
}

void palette_entries_pass_as_vuya() {
  std::vector<uint8_t> palette(1024);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 7 + 3);
  const picture s = make_picture(kLUT8, 9, 3, 51);
  picture d = make_picture(kVUYA, 9, 3, 0);
  ASSERT_EQ(convert(0, s, d, 0, palette.data()), 1);
  for (size_t i = 0; i < s.bytes.size(); ++i)
    EXPECT_EQ(std::vector<uint8_t>(d.bytes.begin() + long(4 * i), d.bytes.begin() + long(4 * i + 4)),
              std::vector<uint8_t>(palette.begin() + 4 * s.bytes[i], palette.begin() + 4 * s.bytes[i] + 4));
}

void fields_resample_apart() {
  // Rows 0, 2, 4 are one field and 1, 3 the other: scaling each field alone across keeps them
  // apart, so a picture whose fields are flat stays striped.
  picture s = make_picture(kGRAY, 12, 5, 0);
  for (int r = 0; r < 5; ++r) memset(s.data() + r * 12, r % 2 ? 200 : 20, 12);
  picture d = make_picture(kGRAY, 7, 5, 0, 1);
  ASSERT_EQ(convert(0, s, d, kFlagFields | 1), 1);
  for (int r = 0; r < 5; ++r)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(d.bytes[size_t(r * 7 + x)], r % 2 ? 200 : 20) << r << "," << x;
}

// A flat picture stays flat through every path (pyramid, two slots, halving, smoothing), and
// a destination one pixel wide is left untouched.
TEST(ScalerConvert, FlatPicturesStayFlatThroughEveryPath) {
  struct size_case {
    int32_t sw, sh, dw, dh;
    uint32_t flags;
  } sizes[] = {{720, 576, 360, 288, 1},  {720, 576, 176, 144, 1}, {720, 300, 400, 2, 1}, {600, 2048, 8, 4, 1},
               {17, 9, 33, 20, 2},       {17, 9, 5, 3, 2},        {3, 1, 11, 4, 1},      {1, 1, 6, 6, 1},
               {5, 7, 2, 2, 1},          {9, 9, 3, 3, 0x5001},    {9, 9, 4, 6, 0xF001}};
  for (const size_case& c : sizes) {
    for (uint32_t code : {kBGR3, kYUYV, kUYVY, kBGRA}) {
      // A one-pixel 4:2:2 row holds no V (it reads as 128).
      if (c.sw == 1 && (code == kYUYV || code == kUYVY)) continue;
      // One colour: the bytes of a pixel (a pair for 4:2:2, both lumas equal) repeat.
      const std::vector<uint8_t> unit = code == kBGR3 ? std::vector<uint8_t>{40, 41, 42}
                                        : code == kYUYV ? std::vector<uint8_t>{60, 61, 60, 63}
                                        : code == kUYVY ? std::vector<uint8_t>{61, 60, 63, 60}
                                                        : std::vector<uint8_t>{60, 61, 62, 63};
      picture s = make_picture(code, c.sw, c.sh, 0);
      for (int32_t r = 0; r < c.sh; ++r)
        for (int32_t b = 0; b < s.pitch; ++b) s.bytes[size_t(r) * size_t(s.pitch) + size_t(b)] = unit[size_t(b) % unit.size()];
      picture d = make_picture(code, c.dw, c.dh, 0, 0xEE);
      ASSERT_EQ(convert(0, s, d, c.flags), 1);
      const int bpp = bytes_per_pixel(code);
      for (int32_t r = 0; r < c.dh; ++r)
        for (int32_t b = 0; b < c.dw * bpp; ++b)
          ASSERT_EQ(d.bytes[size_t(r) * size_t(d.pitch) + size_t(b)], unit[size_t(b) % unit.size()])
              << std::hex << code << std::dec << " " << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " row " << r
              << " byte " << b;
    }
  }
  picture s = make_picture(kBGRA, 8, 8, 9);
  picture d = make_picture(kBGRA, 1, 8, 0, 0x42);
  ASSERT_EQ(convert(0, s, d, 1), 1);
  EXPECT_EQ(d.bytes, std::vector<uint8_t>(d.bytes.size(), 0x42));
}

// Halving 720 to 360 in filter mode 1: a pure horizontal ramp stays a ramp at half the
// density, and vertically the one-level pyramid keeps the rows' mean.
void pyramid_halves_along_the_ramp() {
  picture s = make_picture(kGRAY, 720, 576, 0);
  for (int r = 0; r < 576; ++r)
    for (int x = 0; x < 720; ++x) s.bytes[size_t(r) * 720 + size_t(x)] = uint8_t(x / 3);
  picture d = make_picture(kGRAY, 360, 288, 0);
  ASSERT_EQ(convert(0, s, d, 1), 1);
  for (int r = 0; r < 288; r += 37)
    for (int x = 4; x < 356; ++x) EXPECT_NEAR(d.bytes[size_t(r) * 360 + size_t(x)], (2 * x) / 3.0, 1.5) << r << "," << x;
}

// Odd widths keep every pixel: the last pixel of an odd 4:2:2 row is resampled too.
TEST(ScalerConvert, OddWidthsWriteEveryPixel) {
  for (uint32_t code : {kYUYV, kUYVY}) {
    for (int32_t w : {1, 2, 3, 5, 7}) {
      const picture s = make_picture(code, w, 3, 61u + uint32_t(w));
      for (int32_t dw : {3, 5, 9}) {
        std::vector<uint8_t> first, second;
        for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
          picture d = make_picture(code, dw, 3, 0, fill);
          ASSERT_EQ(convert(0, s, d, 1), 1);
          (fill ? second : first) = d.bytes;
        }
        EXPECT_EQ(first, second) << std::hex << code << std::dec << " " << w << " to " << dw;
      }
    }
  }
}

}  // namespace

namespace {

// The halving of one channel from its formulas, reads clamped to the row.
std::vector<int> halving_model(const std::vector<int>& x) {
  const int n = int(x.size()), outputs = n / 2, last = outputs - 1;
  auto at = [&](int i) { return x[size_t(std::clamp(i, 0, n - 1))]; };
  std::vector<int> out;
  for (int j = 0; j < outputs; ++j) {
    if (j == 0) out.push_back((3 * at(0) + at(1) + 2) >> 2);
    else if (j == 1 || j >= last) out.push_back((at(2 * j - 1) + 2 * at(2 * j) + at(2 * j + 1) + 2) >> 2);
    else
      out.push_back(std::clamp((16 * at(2 * j) + 9 * (at(2 * j - 1) + at(2 * j + 1)) - at(2 * j - 3) - at(2 * j + 3) + 15) >> 5,
                               0, 255));
  }
  return out;
}

TEST(ScalerRowOps, HalvingEqualsItsFormulasForEveryLength) {
  uint32_t seed = 5;
  for (int channels : {1, 3, 4}) {
    for (int n = 4; n <= 41; ++n) {
      std::vector<uint8_t> row(size_t(n) * size_t(channels));
      for (auto& b : row) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
      std::vector<uint8_t> halved = row;
      (channels == 1 ? imgscale_halve_row1 : channels == 3 ? imgscale_halve_row3 : imgscale_halve_row4)(halved.data(), n);
      for (int c = 0; c < channels; ++c) {
        std::vector<int> x;
        for (int i = 0; i < n; ++i) x.push_back(row[size_t(i * channels + c)]);
        const std::vector<int> expect = halving_model(x);
        for (size_t j = 0; j < expect.size(); ++j)
          ASSERT_EQ(halved[j * size_t(channels) + size_t(c)], expect[j]) << channels << " channels, n " << n << ", output " << j;
      }
    }
  }
}

}  // namespace

// The worked values of the maps, row operations and converters, and the identity, no-scaling,
// planar, chain, compositing, palette, field and pyramid cases, in one table.
TEST(ScalerCases, OneTable) {
  struct scaler_case {
    const char* name;
    void (*run)();
  } cases[] = {
      {"axis map worked values", axis_map_values},
      {"row operation worked values", row_op_values},
      {"RGB to YUV worked values", scaler_cases::rgb_to_yuv_values},
      {"YUV to RGB worked values", scaler_cases::yuv_to_rgb_values},
      {"term table worked values", scaler_cases::term_table_values},
      {"repacking and compositing worked values", scaler_cases::repack_and_blend_values},
      {"identity", identity_for_every_layout},
      {"flag 0x10", no_scaling_copies_the_common_region},
      {"I420 and YV12", planar_planes_trade_places},
      {"I420 and YV12 with flag 0x10", planar_no_scaling_finds_every_plane},
      {"chains", chains_equal_their_stages},
      {"compositing stages", compositing},
      {"LUT8 to VUYA", palette_entries_pass_as_vuya},
      {"fields", fields_resample_apart},
      {"pyramid", pyramid_halves_along_the_ramp},
  };
  for (const scaler_case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}


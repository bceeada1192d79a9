// The output conversion: row maps of every structure code, the flag and tier rules, and whole
// conversions into guarded frames of odd and small sizes with bottom-up pitches.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "convert.h"
#include "kernel_model.h"
#include "recipes.h"

namespace zandu::avcdec {
namespace {

using rows4 = std::vector<int32_t>;

rows4 luma_of(const cvt_row_recipe& r) {
  const int n = r.kind == 2 ? 2 : r.kind == 4 ? 4 : 1;
  return rows4(r.luma, r.luma + n);
}
rows4 chroma_of(const cvt_row_recipe& r) {
  const int n = r.kind == 2 ? 2 : r.kind == 4 ? 4 : r.kind == 6 ? 6 : 1;
  return rows4(r.chroma, r.chroma + n);
}

struct RecipeCase {
  int code, field_select, height, row, kind;
  rows4 luma, chroma;
  const uint16_t* taps;
};

TEST(AvcdecConvert, RowMapsOfEveryStructure) {
  const RecipeCase cases[] = {
      // Frame: rows 2j and 2j + 1 share chroma row j.
      {0, 0, 6, 3, 1, {3}, {1}, nullptr},
      {0, 0, 6, 4, 1, {4}, {2}, nullptr},
      // Interlaced frame, height 8: chroma 0, 1, 0, 1, 2, 3, 2, 3; height 6: rows 4 and 5 take 2.
      {1, 0, 8, 1, 1, {1}, {1}, nullptr},
      {1, 0, 8, 2, 1, {2}, {0}, nullptr},
      {1, 0, 8, 7, 1, {7}, {3}, nullptr},
      {1, 0, 6, 5, 1, {5}, {2}, nullptr},
      // Field exchange: destination rows 1, 3, 0, 2 from source rows 0, 2, 1, 3.
      {6, 0, 4, 0, 1, {1}, {1}, nullptr},
      {6, 0, 4, 3, 1, {2}, {0}, nullptr},
      {6, 0, 6, 5, 1, {4}, {2}, nullptr},
      {6, 0, 6, 4, 1, {5}, {2}, nullptr},
      // Blend: row 0 alone, then each row with the one above, chroma of each row's field.
      {3, 0, 8, 0, 1, {0}, {0}, nullptr},
      {3, 0, 8, 2, 2, {1, 2}, {1, 0}, nullptr},
      {3, 0, 8, 4, 2, {3, 4}, {1, 2}, nullptr},
      {3, 0, 8, 7, 2, {6, 7}, {2, 3}, nullptr},
      // Single field, top kept, height 16.
      {2, 0, 16, 1, 4, {0, 0, 2, 2}, {0, 0, 2, 2}, nullptr},
      {2, 0, 16, 3, 4, {0, 2, 4, 6}, {0, 0, 2, 2}, nullptr},
      {2, 0, 16, 5, 4, {2, 4, 6, 8}, {0, 2, 4, 6}, nullptr},
      {2, 0, 16, 13, 4, {10, 12, 14, 14}, {4, 6, 6, 6}, nullptr},
      {2, 0, 16, 15, 4, {12, 14, 14, 14}, {4, 6, 6, 6}, nullptr},
      {2, 0, 16, 6, 1, {6}, {2}, nullptr},
      // Single field, bottom kept, heights 16 and 24.
      {2, 1, 16, 0, 1, {0}, {0}, nullptr},
      {2, 1, 16, 1, 1, {1}, {1}, nullptr},
      {2, 1, 16, 2, 4, {1, 1, 3, 3}, {1, 1, 1, 1}, nullptr},
      {2, 1, 16, 4, 4, {1, 3, 5, 7}, {1, 1, 3, 3}, nullptr},
      {2, 1, 16, 8, 4, {5, 7, 9, 11}, {1, 3, 5, 7}, nullptr},
      {2, 1, 16, 14, 4, {11, 13, 15, 15}, {3, 5, 7, 7}, nullptr},
      {2, 1, 24, 22, 4, {19, 21, 23, 23}, {7, 9, 11, 11}, nullptr},
      // Progressive chroma filter, height 24 (12 chroma rows) and 2.
      {4, 0, 24, 0, 6, {0}, {0, 0, 0, 0, 1, 2}, kChromaTapsFrame},
      {4, 0, 24, 1, 6, {1}, {3, 2, 1, 0, 0, 0}, kChromaTapsFrame},
      {4, 0, 24, 4, 6, {4}, {0, 0, 1, 2, 3, 4}, kChromaTapsFrame},
      {4, 0, 24, 5, 6, {5}, {5, 4, 3, 2, 1, 0}, kChromaTapsFrame},
      {4, 0, 24, 21, 6, {21}, {11, 11, 11, 10, 9, 8}, kChromaTapsFrame},
      {4, 0, 24, 23, 6, {23}, {11, 11, 11, 11, 10, 9}, kChromaTapsFrame},
      {4, 0, 2, 1, 6, {1}, {0, 0, 0, 0, 0, 0}, kChromaTapsFrame},
      // Interlaced chroma filter, height 24: each field from its own chroma rows, sets a and b.
      {5, 0, 24, 0, 6, {0}, {0, 0, 0, 0, 2, 4}, kChromaTapsFieldA},
      {5, 0, 24, 1, 6, {1}, {5, 3, 1, 1, 1, 1}, kChromaTapsFieldB},
      {5, 0, 24, 2, 6, {2}, {0, 0, 0, 2, 4, 6}, kChromaTapsFieldB},
      {5, 0, 24, 3, 6, {3}, {7, 5, 3, 1, 1, 1}, kChromaTapsFieldA},
      {5, 0, 24, 22, 6, {22}, {6, 8, 10, 10, 10, 10}, kChromaTapsFieldB},
      {5, 0, 24, 23, 6, {23}, {11, 11, 11, 11, 9, 7}, kChromaTapsFieldA},
      // Odd heights are made whole from rows inside the picture.
      {0, 0, 5, 4, 1, {4}, {2}, nullptr},
      {6, 0, 5, 4, 1, {4}, {2}, nullptr},
      {2, 1, 1, 0, 1, {0}, {0}, nullptr},
  };
  for (const RecipeCase& c : cases) {
    const cvt_row_recipe r = cvt_recipe(c.code, c.field_select, c.height, c.row);
    SCOPED_TRACE(testing::Message() << "code " << c.code << " field " << c.field_select << " height " << c.height
                                    << " row " << c.row);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(luma_of(r), c.luma);
    EXPECT_EQ(chroma_of(r), c.chroma);
    if (c.taps) {
      EXPECT_EQ(r.taps, c.taps);
    }
  }
  // Every row of every height reads rows inside the picture.
  for (int code = 0; code < kCvtCodes; ++code)
    for (int fs = 0; fs < 2; ++fs)
      for (int32_t h = 1; h <= 40; ++h)
        for (int32_t d = 0; d < h; ++d) {
          const cvt_row_recipe r = cvt_recipe(code, fs, h, d);
          for (int32_t l : luma_of(r)) ASSERT_TRUE(l >= 0 && l < h) << code << " " << h << " " << d;
          for (int32_t c : chroma_of(r)) ASSERT_TRUE(c >= 0 && c < (h + 1) / 2) << code << " " << h << " " << d;
        }
}

struct PlaneCase {
  int code, field_select, rows, row, kind;
  rows4 src;
};

TEST(AvcdecConvert, PlanarRowMaps) {
  const PlaneCase cases[] = {
      {0, 0, 10, 9, 1, {9}},
      {6, 0, 12, 0, 1, {1}},
      {6, 0, 12, 11, 1, {10}},
      {6, 0, 7, 6, 1, {6}},  // an odd plane's last row stays in place
      {3, 0, 8, 0, 1, {0}},
      {3, 0, 8, 5, 2, {4, 5}},
      {2, 0, 16, 1, 4, {0, 0, 2, 2}},
      {2, 0, 16, 3, 4, {0, 2, 4, 6}},
      {2, 0, 16, 13, 4, {10, 12, 14, 14}},
      {2, 0, 16, 15, 4, {12, 14, 14, 14}},
      {2, 0, 8, 5, 4, {2, 4, 6, 6}},
      {2, 0, 8, 7, 4, {4, 6, 6, 6}},
      {2, 0, 9, 7, 4, {4, 6, 8, 8}},
      {2, 0, 9, 8, 1, {8}},
      {2, 1, 16, 0, 1, {0}},
      {2, 1, 16, 1, 1, {1}},
      {2, 1, 16, 2, 4, {1, 1, 3, 3}},
      {2, 1, 16, 4, 4, {1, 3, 5, 7}},
      {2, 1, 16, 14, 4, {11, 13, 15, 15}},
      {2, 1, 8, 6, 4, {3, 5, 7, 7}},
      {2, 1, 9, 8, 4, {5, 7, 7, 7}},
  };
  for (const PlaneCase& c : cases) {
    const cvt_plane_recipe r = cvt_plane_recipe_of(c.code, c.field_select, c.rows, c.row);
    SCOPED_TRACE(testing::Message() << "code " << c.code << " field " << c.field_select << " rows " << c.rows
                                    << " row " << c.row);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(rows4(r.rows, r.rows + (r.kind == 2 ? 2 : r.kind == 4 ? 4 : 1)), c.src);
  }
}

TEST(AvcdecConvert, FlagsAndTiers) {
  struct Flag {
    uint32_t flags;
    int code, field;
  };
  for (const Flag& c : {Flag{0x100, 1, 0}, Flag{0x101, 2, 0}, Flag{0x401, 2, 1}, Flag{0x002, 3, 0}, Flag{0x200, 4, 0},
                        Flag{0x300, 5, 0}, Flag{0x800, 6, 0}, Flag{0x900, 6, 0}, Flag{0x000, 0, 0}}) {
    int32_t field = -1;
    EXPECT_EQ(avcdec_cvt_structure(c.flags, &field), c.code) << std::hex << c.flags;
    EXPECT_EQ(field, c.field) << std::hex << c.flags;
  }
  alignas(16) static uint8_t buf[64];
  avcdec_cvt_params p{};
  p.src_y = p.src_u = p.src_v = buf;
  p.dst_plane0 = p.dst_plane1 = p.dst_plane2 = buf;
  p.width = 640;
  p.src_y_pitch = p.src_u_pitch = p.src_v_pitch = p.dst_pitch0 = p.dst_pitch1 = p.dst_pitch2 = -1280;
  EXPECT_EQ(avcdec_cvt_tier(0x2200, p, kCvtYV12), 2);
  p.src_u = buf + 8;
  EXPECT_EQ(avcdec_cvt_tier(0x2200, p, kCvtYV12), 1);
  EXPECT_EQ(avcdec_cvt_tier(0x2000, p, kCvtYV12), 0);
  p.src_u = buf;
  p.dst_plane1 = buf + 4;  // not read for a packed destination
  EXPECT_EQ(avcdec_cvt_tier(0x2200, p, kCvtBGR4), 2);
  EXPECT_EQ(avcdec_cvt_tier(0x2200, p, kCvtYV12), 1);
  p.width = 624;
  EXPECT_EQ(avcdec_cvt_tier(0x2200, p, kCvtBGR4), 1);
  p.width = 100;
  EXPECT_EQ(avcdec_cvt_tier(0x2200, p, kCvtBGR4), 0);
  // No driver: YV16 destinations, unknown FourCCs, 4:2:2 sources.
  EXPECT_EQ(avcdec_cvt_format_index(0x30323449), -1);  // I420
  for (int t = 0; t < kCvtTiers; ++t)
    for (int c = 0; c < kCvtCodes; ++c) {
      EXPECT_EQ(avcdec_convert_table[t][0][kCvtYV16][c], nullptr);
      EXPECT_EQ(avcdec_convert_table[t][0][8][c], nullptr);
      for (int d = kCvtYV12; d <= kCvtR555; ++d) {
        if (d != kCvtYV16) {
          EXPECT_NE(avcdec_convert_table[t][0][d][c], nullptr);
        }
      }
    }
}

// A picture of random planes (pitches wider than the rows, U and V apart) and a guarded
// destination frame of any pitch sign.
struct Picture {
  int32_t w, h;
  std::vector<uint8_t> y, u, v;
  int32_t py, pu, pv;
  Picture(int32_t w_, int32_t h_, uint32_t seed) : w(w_), h(h_), py(w_ + 40), pu((w_ + 1) / 2 + 24), pv((w_ + 1) / 2 + 8) {
    std::mt19937 rng(seed);
    auto fill = [&](std::vector<uint8_t>& p, int32_t pitch, int32_t rows) {
      p.resize(size_t(pitch) * size_t(rows));
      for (auto& b : p) b = uint8_t(rng());
    };
    fill(y, py, h);
    fill(u, pu, (h + 1) / 2);
    fill(v, pv, (h + 1) / 2);
  }
  avcdec_cvt_frame frame() { return {w, h, avcdec_fourcc("YV12"), {y.data(), u.data(), v.data()}, {py, pu, pv}}; }
  static uint32_t avcdec_fourcc_of(const char* s) {
    char c[5] = {s[0], s[1], s[2], s[3], 0};
    return avcdec_fourcc(c);
  }
};

struct Guarded {
  int32_t row_bytes, rows, pitch;
  bool negative;
  std::vector<uint8_t> buf;
  Guarded(int32_t rb, int32_t r, bool neg, uint8_t fill)
      : row_bytes(rb), rows(r), pitch(rb + 13), negative(neg), buf(size_t(pitch) * size_t(r) + 128, fill) {}
  uint8_t* row0() { return buf.data() + 64 + (negative ? size_t(pitch) * size_t(rows - 1) : 0); }
  int32_t signed_pitch() const { return negative ? -pitch : pitch; }
  // The rows top to bottom; counts bytes outside them that differ from `fill`.
  std::vector<uint8_t> rows_of(uint8_t fill, size_t* outside) {
    std::vector<uint8_t> out;
    *outside = 0;
    for (size_t i = 0; i < buf.size(); ++i) {
      const bool in = i >= 64 && i < 64 + size_t(pitch) * size_t(rows) && int32_t((i - 64) % size_t(pitch)) < row_bytes;
      if (!in && buf[i] != fill) ++*outside;
    }
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* p = row0() + int64_t(r) * signed_pitch();
      out.insert(out.end(), p, p + row_bytes);
    }
    return out;
  }
};

// Every format and structure writes every byte of its rows and nothing else, whatever the
// frame held before, at odd and small sizes and either pitch sign.
TEST(AvcdecConvert, EveryByteOfTheFrameAndNothingElse) {
  static const char* const kFormats[] = {"YV12", "UYVY", "YUY2", "BGR4", "BGR3", "R565", "R555"};
  const int32_t sizes[][2] = {{1, 1}, {2, 2}, {3, 5}, {6, 3}, {18, 17}, {33, 16}, {64, 24}};
  for (const auto& sz : sizes)
    for (const char* name : kFormats)
      for (uint32_t flags : {0x000u, 0x100u, 0x001u, 0x401u, 0x002u, 0x200u, 0x300u, 0x800u})
        for (bool negative : {false, true}) {
          SCOPED_TRACE(testing::Message() << name << " " << sz[0] << "x" << sz[1] << " flags " << std::hex << flags
                                          << (negative ? " bottom-up" : ""));
          Picture pic(sz[0], sz[1], uint32_t(sz[0] * 131 + sz[1]));
          const int f = avcdec_cvt_format_index(Picture::avcdec_fourcc_of(name));
          const bool planar = f == kCvtYV12;
          std::vector<uint8_t> results[2];
          for (int pass = 0; pass < 2; ++pass) {
            const uint8_t fill = pass ? 0xFF : 0x00;
            std::vector<Guarded> planes;
            if (planar) {
              planes.emplace_back(sz[0], sz[1], negative, fill);
              planes.emplace_back((sz[0] + 1) / 2, (sz[1] + 1) / 2, negative, fill);
              planes.emplace_back((sz[0] + 1) / 2, (sz[1] + 1) / 2, negative, fill);
            } else {
              planes.emplace_back(sz[0] * cvt_bytes_per_pixel(f), sz[1], negative, fill);
            }
            avcdec_cvt_frame dst{sz[0], sz[1], Picture::avcdec_fourcc_of(name), {}, {}};
            for (size_t i = 0; i < planes.size(); ++i) {
              dst.plane[i] = planes[i].row0();
              dst.pitch[i] = planes[i].signed_pitch();
            }
            avcdec_converter cvt(0x2200);
            ASSERT_EQ(cvt.convert(dst, pic.frame(), flags), 1);
            for (size_t i = 0; i < planes.size(); ++i) {
              size_t outside = 0;
              const std::vector<uint8_t> rows = planes[i].rows_of(fill, &outside);
              EXPECT_EQ(outside, 0u) << "plane " << i;
              results[pass].insert(results[pass].end(), rows.begin(), rows.end());
            }
          }
          EXPECT_EQ(results[0], results[1]) << "bytes of the frame left unwritten";
        }
}

// A 175x95 YV12 frame cut from a 176x96 picture: its 88x48 chroma planes are the picture's chroma
// up to its last column and row, the odd luma column's and row's chroma among them.
TEST(AvcdecConvert, OddYv12FrameTakesTheLastChromaColumnAndRow) {
  Picture pic(176, 96, 17);
  avcdec_cvt_frame src = pic.frame();
  src.width = 175, src.height = 95;
  for (bool negative : {false, true}) {
    std::vector<Guarded> planes;
    planes.emplace_back(175, 95, negative, 0xEE);
    planes.emplace_back(88, 48, negative, 0xEE);
    planes.emplace_back(88, 48, negative, 0xEE);
    avcdec_cvt_frame dst{175, 95, avcdec_fourcc("YV12"), {}, {}};
    for (size_t i = 0; i < 3; ++i) dst.plane[i] = planes[i].row0(), dst.pitch[i] = planes[i].signed_pitch();
    ASSERT_EQ(avcdec_converter(0x2200).convert(dst, src, 0), 1);
    for (int i = 1; i < 3; ++i) {
      size_t outside = 0;
      const std::vector<uint8_t> got = planes[size_t(i)].rows_of(0xEE, &outside);
      EXPECT_EQ(outside, 0u);
      const std::vector<uint8_t>& from = i == 1 ? pic.u : pic.v;
      const int32_t pitch = i == 1 ? pic.pu : pic.pv;
      std::vector<uint8_t> want;
      for (int32_t r = 0; r < 48; ++r) want.insert(want.end(), from.begin() + r * pitch, from.begin() + r * pitch + 88);
      EXPECT_EQ(got, want) << "plane " << i << (negative ? " bottom-up" : "");
    }
  }
}

// The interpolating structures agree with the row filters over whole pictures; the tiers'
// two-row roundings show in the blend (the MMX and the SSE2 packed YUV rows round halves to the
// odd neighbour).
TEST(AvcdecConvert, TiersOfTheBlend) {
  Picture pic(64, 8, 7);
  // Rows that sum to 4k + 3 everywhere: 1 and 2.
  for (int32_t r = 0; r < 8; ++r) std::fill_n(pic.y.data() + r * pic.py, 64, uint8_t(1 + (r & 1)));
  struct Case {
    const char* format;
    uint32_t features;
    uint8_t luma_row1;
  };
  for (const Case& c : {Case{"YUY2", 0, 1}, Case{"YUY2", 0x200, 2}, Case{"YUY2", 0x2200, 1}, Case{"YV12", 0, 1},
                        Case{"YV12", 0x200, 2}, Case{"YV12", 0x2200, 2}}) {
    // 16-byte aligned rows for the SSE2 tier.
    std::vector<uint8_t> y(64 * 9 + 16), u(32 * 5 + 16), v(32 * 5 + 16);
    auto al = [](std::vector<uint8_t>& b) {
      return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(b.data()) + 15) & ~uintptr_t(15));
    };
    std::vector<uint8_t> sy(64 * 8 + 16), su(32 * 4 + 16), sv(32 * 4 + 16);
    for (int32_t r = 0; r < 8; ++r) std::copy_n(pic.y.data() + r * pic.py, 64, al(sy) + 64 * r);
    const avcdec_cvt_frame src{64, 8, Picture::avcdec_fourcc_of("YV12"), {al(sy), al(su), al(sv)}, {64, 32, 32}};
    const bool planar = std::string(c.format) == "YV12";
    std::vector<uint8_t> packed(128 * 8 + 16);
    avcdec_cvt_frame dst{64, 8, Picture::avcdec_fourcc_of(c.format), {}, {}};
    if (planar) {
      dst.plane[0] = al(y), dst.plane[1] = al(u), dst.plane[2] = al(v);
      dst.pitch[0] = 64, dst.pitch[1] = dst.pitch[2] = 32;
    } else {
      dst.plane[0] = al(packed);
      dst.pitch[0] = 128;
    }
    avcdec_converter cvt(c.features);
    ASSERT_EQ(cvt.convert(dst, src, 0x002), 1);
    const uint8_t luma = planar ? dst.plane[0][64] : dst.plane[0][128];
    EXPECT_EQ(luma, c.luma_row1) << c.format << " features " << std::hex << c.features;
  }
}

}  // namespace
}  // namespace zandu::avcdec

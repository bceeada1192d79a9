// The driver table and its drivers: null entries and shared drivers; each entry's kernel calls
// recorded (tier, kind, format, rows) against its structure code's row map; and every entry's
// SIMD forms against its plain form over whole pictures of many sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "convert.h"
#include "kernel_model.h"
#include "recipes.h"

namespace zandu::avcdec {
namespace {

constexpr int kDestinations[] = {kCvtYV12, kCvtUYVY, kCvtYUY2, kCvtBGR4, kCvtBGR3, kCvtR565, kCvtR555};

// The structure codes expected to share one driver: for 4:2:0 into YV12 across all tiers, and for
// 4:2:2 into a packed format within one tier.
bool frame_like(int c) {
  return c == kCodeFrame || c == kCodeInterlaced || c == kCodeChromaFilter || c == kCodeChromaFilterFields;
}


TEST(AvcdecConvertTable, NullEntriesAndSharedDrivers) {
  std::set<avcdec_cvt_driver> distinct;
  int non_null = 0;
  for (int t = 0; t < kCvtTiers; ++t)
    for (int s = 0; s < kCvtSources; ++s)
      for (int d = 0; d < kCvtFormatSlots; ++d)
        for (int c = 0; c < kCvtCodes; ++c) {
          const avcdec_cvt_driver e = avcdec_convert_table[size_t(t)][size_t(s)][size_t(d)][size_t(c)];
          const bool want = s < kCvtSources && d != kCvtYV16 && d < 8;
          EXPECT_EQ(e != nullptr, want) << t << " " << s << " " << d << " " << c;
          if (!e) continue;
          ++non_null;
          distinct.insert(e);
        }
  for (int t = 0; t < kCvtTiers; ++t) {
    const auto& yv12 = avcdec_convert_table[size_t(t)][0][kCvtYV12];
    // The copy and the field exchange: one driver for every tier and for codes 0, 1, 4 and 5.
    for (int c = 0; c < kCvtCodes; ++c) {
      if (frame_like(c)) {
        EXPECT_EQ(yv12[size_t(c)], avcdec_convert_table[0][0][kCvtYV12][0]) << c;
      }
    }
    EXPECT_EQ(yv12[kCodeFieldExchange], avcdec_convert_table[0][0][kCvtYV12][kCodeFieldExchange]);
    EXPECT_NE(yv12[kCodeFieldExchange], yv12[kCodeFrame]);
    if (t > 0) {
      // Above tier 0 these two codes need drivers of their own. Tiers 1 and 2 aren't compared with
      // each other here; a driver shared between them would lower the distinct count at the end.
      EXPECT_NE(yv12[kCodeSingleField], avcdec_convert_table[0][0][kCvtYV12][kCodeSingleField]);
      EXPECT_NE(yv12[kCodeBlend], avcdec_convert_table[0][0][kCvtYV12][kCodeBlend]);
    }
    // 4:2:2: the frame shape serves codes 0, 1, 4 and 5; into YV12 one driver serves codes 1 to 6.
    const auto& yv16 = avcdec_convert_table[size_t(t)][1];
    for (int d : kDestinations)
      for (int c = 1; c < kCvtCodes; ++c) {
        // For YV12 the reference is code 1, since code 0 pairs adjacent chroma rows and the other
        // codes pair rows of one field. Packed formats refer to code 0, and the check below works
        // both ways: codes 2, 3 and 6 must differ from it.
        const avcdec_cvt_driver first = yv16[size_t(d)][d == kCvtYV12 ? 1 : 0];
        EXPECT_EQ(yv16[size_t(d)][size_t(c)] == first, d == kCvtYV12 || frame_like(c)) << t << " " << d << " " << c;
      }
  }
  // 126 + 8 instances for 4:2:0, 72 + 6 for 4:2:2, behind 294 entries.
  EXPECT_EQ(non_null, 294);
  // 294 is 3 tiers x 2 sources x 7 destinations x 7 codes. Of the 212, packed 4:2:0 gives 3 x 6 x
  // 7 = 126 and YV12 gives 8: one copy, one exchange, three single-field and three blend drivers.
  // Packed 4:2:2 gives 3 x 6 x 4 = 72, as four codes share a driver, and YV12 adds 3 x 2 = 6.
  EXPECT_EQ(distinct.size(), 212u);
}

// The 4:2:2 row maps at the heights that tell: each chroma row the luma row's own.
TEST(AvcdecConvertTable, RowMapsOf422Sources) {
  struct Case {
    int code, field, height, row, kind;
    std::vector<int32_t> rows;
  };
  // With code 2, a row of the other field is made from four rows of the selected one, at distances
  // -3, -1, +1 and +3: row 5 reads 2, 4, 6, 8. At the bottom, taps past the end repeat the field's
  // last row, so row 15 of 16 turns 12, 14, 16, 18 into 12, 14, 14, 14. Near the top both outer
  // taps repeat their inner neighbours: row 1 reads 0, 0, 2, 2. Row 0 has nothing above it and is
  // taken as it is even for field 1.
  const Case cases[] = {
      {6, 0, 4, 0, 1, {1}}, {6, 0, 4, 1, 1, {0}}, {6, 0, 4, 2, 1, {3}}, {6, 0, 4, 3, 1, {2}},
      {6, 0, 5, 4, 1, {4}},  // an odd height's last row from its own row
      {3, 0, 8, 0, 1, {0}}, {3, 0, 8, 1, 2, {0, 1}}, {3, 0, 8, 7, 2, {6, 7}},
      {1, 0, 8, 3, 1, {3}}, {4, 0, 8, 3, 1, {3}}, {5, 0, 8, 3, 1, {3}},
      {2, 0, 16, 1, 4, {0, 0, 2, 2}}, {2, 0, 16, 3, 4, {0, 2, 4, 6}}, {2, 0, 16, 5, 4, {2, 4, 6, 8}},
      {2, 0, 16, 13, 4, {10, 12, 14, 14}}, {2, 0, 16, 15, 4, {12, 14, 14, 14}}, {2, 0, 16, 14, 1, {14}},
      {2, 1, 16, 0, 1, {0}}, {2, 1, 16, 1, 1, {1}}, {2, 1, 16, 2, 4, {1, 1, 3, 3}}, {2, 1, 16, 4, 4, {1, 3, 5, 7}},
      {2, 1, 16, 14, 4, {11, 13, 15, 15}}, {2, 1, 16, 3, 1, {3}},
      {2, 0, 8, 7, 4, {4, 6, 6, 6}}, {2, 1, 8, 6, 4, {3, 5, 7, 7}},
      // Below 8 rows and at odd heights: taps inside the picture, the last row written.
      {2, 0, 4, 3, 4, {0, 2, 2, 2}}, {2, 1, 4, 2, 4, {1, 1, 3, 3}}, {2, 0, 5, 4, 1, {4}}, {2, 1, 5, 4, 4, {1, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    const cvt_row_recipe r = cvt422_recipe(c.code, c.field, c.height, c.row);
    SCOPED_TRACE(testing::Message() << "code " << c.code << " field " << c.field << " height " << c.height << " row "
                                    << c.row);
    EXPECT_EQ(r.kind, c.kind);
    // The length of c.rows sets how many taps are compared, so a kind 1 case looks at the first
    // tap alone.
    EXPECT_EQ(std::vector<int32_t>(r.luma, r.luma + c.rows.size()), c.rows);
    EXPECT_EQ(std::vector<int32_t>(r.chroma, r.chroma + c.rows.size()), c.rows);
  }
  // Into YV12: code 0 by row pairs, codes 1 to 6 by field pairs; the last row of heights not a
  // multiple of 4 from its field's rows.
  struct Chroma {
    int code, height, row, upper, lower;
  };
  // With code 0, row j reads rows 2j and 2j + 1. The other codes pair rows two apart: rows 0 to 3
  // read 0+2, 1+3, 4+6 and 5+7. At height 6, row 2 would want 4+6, but there is no row 6, so it
  // reads row 4 twice; at height 11, row 4 still finds both 8 and 10.
  for (const Chroma& c : {Chroma{0, 8, 0, 0, 1}, Chroma{0, 8, 3, 6, 7}, Chroma{0, 7, 2, 4, 5}, Chroma{1, 8, 0, 0, 2},
                          Chroma{1, 8, 1, 1, 3}, Chroma{6, 8, 2, 4, 6}, Chroma{2, 8, 3, 5, 7}, Chroma{1, 6, 2, 4, 4},
                          Chroma{3, 10, 4, 8, 8}, Chroma{5, 11, 4, 8, 10}, Chroma{4, 2, 0, 0, 0}}) {
    const cvt_plane_recipe r = cvt422_yv12_chroma_of(c.code, c.height, c.row);
    EXPECT_EQ(r.rows[0], c.upper) << c.code << " " << c.height << " " << c.row;
    EXPECT_EQ(r.rows[1], c.lower) << c.code << " " << c.height << " " << c.row;
  }
  // Every row of every height from rows inside the picture.
  for (int code = 0; code < kCvtCodes; ++code)
    for (int fs = 0; fs < 2; ++fs)
      for (int32_t h = 1; h <= 40; ++h) {
        for (int32_t d = 0; d < h; ++d) {
          const cvt_row_recipe r = cvt422_recipe(code, fs, h, d);
          // All four luma taps are checked whatever the kind, so a recipe has to keep even the
          // taps its kind doesn't use inside the picture.
          for (int i = 0; i < 4; ++i) ASSERT_TRUE(r.luma[i] >= 0 && r.luma[i] < h) << code << " " << h << " " << d;
        }
        for (int32_t j = 0; j < (h + 1) >> 1; ++j) {
          const cvt_plane_recipe r = cvt422_yv12_chroma_of(code, h, j);
          // The low bit of the XOR tells whether the two rows lie in different fields: 6 ^ 7 gives
          // 1, which code 0 needs, and 4 ^ 6 gives 2, whose low bit 0 the other codes need. A row
          // paired with itself is accepted for any code, as happens at the bottom edge.
          const bool pair = ((r.rows[0] ^ r.rows[1]) & 1) == (code == 0 ? 1 : 0) || r.rows[0] == r.rows[1];
          ASSERT_TRUE(r.rows[0] >= 0 && r.rows[1] < h && pair)
              << code << " " << h << " " << j;
        }
      }
}

// One recorded kernel call: the kind, its tier and format, the rows it was handed.
enum kind_id { k1, k2, k4, k6, kcopy, kcopy2, kcopy4, k422 };
// For the plane kernels, y holds the source rows whatever the plane, and u and v stay empty. coef
// is null except for k6.
struct call {
  int kind, tier, format;
  uint8_t* dst;
  std::vector<const uint8_t*> y, u, v;
  const avcdec_chroma_coef* coef;
  uint32_t width;
};
// Global because the recorders are static functions with no object to write through. It has to be
// cleared before a driver runs, or the previous entry's calls would be counted too.
std::vector<call> g_calls;

// Tier and format come from the template parameters, not from the arguments, so a record shows
// which slot of which kernel table the driver picked. The recorders write nothing to dst.
template <int T, int F>
struct rec {
  static void row1(const avcdec_row1_args* a) {
    g_calls.push_back({k1, T, F, a->dst, {a->y}, {a->u}, {a->v}, nullptr, a->width});
  }
  static void row2(const avcdec_row2_args* a) {
    // a->y is an array of row pointers here, so the braces pick the vector's range constructor and
    // copy two rows. In the plane recorders, src0 and src1 are row pointers themselves, and
    // similar braces make a list of two elements.
    g_calls.push_back({k2, T, F, a->dst, {a->y, a->y + 2}, {a->u, a->u + 2}, {a->v, a->v + 2}, nullptr, a->width});
  }
  static void row4(const avcdec_row4_args* a) {
    g_calls.push_back({k4, T, F, a->dst, {a->y, a->y + 4}, {a->u, a->u + 4}, {a->v, a->v + 4}, nullptr, a->width});
  }
  static void row6(const avcdec_row6_args* a) {
    g_calls.push_back({k6, T, F, a->dst, {a->y}, {a->u, a->u + 6}, {a->v, a->v + 6}, a->coef, a->width});
  }
};
template <int T>
struct rec_plane {
  static void copy(const avcdec_copy_row_args* a) {
    // Tier -1 marks the copy as belonging to no tier, since the same recorder sits in all three
    // tables. The test skips the tier check for it.
    g_calls.push_back({kcopy, -1, kCvtYV12, a->dst, {a->src}, {}, {}, nullptr, uint32_t(a->length)});
  }
  static void copy2(const avcdec_copy_row2_args* a) {
    g_calls.push_back({kcopy2, T, kCvtYV12, a->dst, {a->src0, a->src1}, {}, {}, nullptr, uint32_t(a->length)});
  }
  static void copy4(const avcdec_copy_row4_args* a) {
    g_calls.push_back(
        {kcopy4, T, kCvtYV12, a->dst, {a->src0, a->src1, a->src2, a->src3}, {}, {}, nullptr, uint32_t(a->length)});
  }
  static void chroma422(const avcdec_copy_row2_args* a) {
    // The argument type is the same as copy2's, so the separate kind is what tells a 4:2:2 chroma
    // row from a two-row 4:2:0 one.
    g_calls.push_back({k422, T, kCvtYV12, a->dst, {a->src0, a->src1}, {}, {}, nullptr, uint32_t(a->length)});
  }
};

// Position i holds the recorder for format i + 2, as the packed destinations are numbered 2 to 7.
// The initialisers are positional, so the order here has to stay in step with those numbers.
#define REC_KIND(kind, T) \
  {rec<T, 2>::kind, rec<T, 3>::kind, rec<T, 4>::kind, rec<T, 5>::kind, rec<T, 6>::kind, rec<T, 7>::kind}
#define REC_TABLE(T)                                                                                           \
  {REC_KIND(row1, T), REC_KIND(row2, T), REC_KIND(row4, T), REC_KIND(row6, T), rec_plane<0>::copy,            \
   rec_plane<T>::copy2, rec_plane<T>::copy4, rec_plane<T>::chroma422}
const avcdec_cvt_row_table kRecording[3] = {REC_TABLE(0), REC_TABLE(1), REC_TABLE(2)};

// Planes whose rows are told apart by address: row r of a plane at base + r * pitch, pitches
// different for every plane (U and V apart).
struct TaggedPicture {
  // w and h come before the vectors because members are initialised in declaration order and the
  // sizes below read them. p points into the vectors' storage, so a copy of this struct would
  // still refer to the original's planes.
  int32_t w, h;
  std::vector<uint8_t> y, u, v, d0, d1, d2;
  avcdec_cvt_params p{};
  TaggedPicture(int32_t w_, int32_t h_, int d, int32_t field, int chroma_rows)
      : w(w_), h(h_), y(size_t(w + 16) * size_t(h)), u(size_t(w + 32) * size_t(chroma_rows)),
        v(size_t(w + 48) * size_t(chroma_rows)), d0(size_t(w * 4 + 16) * size_t(h)), d1(size_t(w + 8) * size_t(h)),
        d2(size_t(w + 24) * size_t(h)) {
    p.src_y = y.data(), p.src_u = u.data(), p.src_v = v.data();
    // At width 8 the source pitches are 24, 40 and 56 and the destination pitches 48, 16 and 32,
    // so stepping one plane by another's pitch shows up as a wrong row or an address between rows.
    p.src_y_pitch = w + 16, p.src_u_pitch = w + 32, p.src_v_pitch = w + 48;
    p.dst_plane0 = d0.data(), p.dst_pitch0 = w * 4 + 16;
    if (d == kCvtYV12) p.dst_plane1 = d1.data(), p.dst_plane2 = d2.data(), p.dst_pitch1 = w + 8, p.dst_pitch2 = w + 24;
    p.width = w, p.height = h, p.field_select = field;
  }
  static int32_t row(const uint8_t* at, const uint8_t* base, int32_t pitch) {
    const int64_t off = at - base;
    // An address inside a row fails here: offset 60 at pitch 24 leaves 12.
    EXPECT_EQ(off % pitch, 0);
    return int32_t(off / pitch);
  }
};

std::vector<int32_t> rows_of(const std::vector<const uint8_t*>& ptrs, const uint8_t* base, int32_t pitch) {
  std::vector<int32_t> out;
  for (const uint8_t* q : ptrs) out.push_back(TaggedPicture::row(q, base, pitch));
  return out;
}

// Each packed entry makes every destination row once, by the kind and the rows of its code's
// row map, with its own tier's kernels for its format; each YV12 entry every row of each plane.
TEST(AvcdecConvertTable, EachEntryRunsItsRowMapOnItsKernels) {
  // From here until the null call at the end, drivers reach the recorders, which make no pixels.
  // Tests that look at output bytes depend on that null call.
  avcdec_cvt_override_kernels(kRecording);
  for (int t = 0; t < kCvtTiers; ++t)
    for (int s = 0; s < kCvtSources; ++s)
      for (int d : kDestinations)
        for (int c = 0; c < kCvtCodes; ++c)
          for (int32_t h : {1, 2, 3, 4, 5, 6, 7, 8, 16, 18, 24, 27})
            for (int32_t field : {0, 1}) {
              if (field && c != kCodeSingleField) continue;
              SCOPED_TRACE(testing::Message() << "tier " << t << " source " << s << " format " << d << " code " << c
                                              << " height " << h << " field " << field);
              TaggedPicture pic(8, h, d, field, s == 0 ? (h + 1) / 2 : h);
              g_calls.clear();
              avcdec_convert_table[size_t(t)][size_t(s)][size_t(d)][size_t(c)](&pic.p);
              const avcdec_cvt_params& p = pic.p;
              if (d != kCvtYV12) {
                // Exactly h calls, together with the count of rows seen once below, rules out a
                // row made twice or left out. The order of the calls is left open.
                ASSERT_EQ(g_calls.size(), size_t(h));
                std::vector<int> seen(size_t(h), 0);
                for (const call& k : g_calls) {
                  const int32_t r = TaggedPicture::row(k.dst, p.dst_plane0, p.dst_pitch0);
                  ASSERT_TRUE(r >= 0 && r < h);
                  ++seen[size_t(r)];
                  const cvt_row_recipe rc = s == 0 ? cvt_recipe(c, field, h, r) : cvt422_recipe(c, field, h, r);
                  const int want = rc.kind == 1 ? k1 : rc.kind == 2 ? k2 : rc.kind == 4 ? k4 : k6;
                  EXPECT_EQ(k.kind, want) << "row " << r;
                  EXPECT_EQ(k.tier, t);
                  EXPECT_EQ(k.format, d);
                  EXPECT_EQ(k.width, 8u);
                  const size_t nl = k.kind == k6 ? 1 : k.y.size(), nc = k.u.size();
                  EXPECT_EQ(rows_of(k.y, p.src_y, p.src_y_pitch), std::vector<int32_t>(rc.luma, rc.luma + nl)) << r;
                  EXPECT_EQ(rows_of(k.u, p.src_u, p.src_u_pitch), std::vector<int32_t>(rc.chroma, rc.chroma + nc)) << r;
                  EXPECT_EQ(rows_of(k.v, p.src_v, p.src_v_pitch), std::vector<int32_t>(rc.chroma, rc.chroma + nc)) << r;
                  if (k.kind == k6) {
                    // The coefficient set is compared by address, so the driver has to pass the
                    // shared table itself; an equal copy would fail.
                    const avcdec_chroma_coef* want_coef = rc.taps == kChromaTapsFrame ? &avcdec_chroma_coef_frame
                                                          : rc.taps == kChromaTapsFieldA ? &avcdec_chroma_coef_field_a
                                                                                         : &avcdec_chroma_coef_field_b;
                    EXPECT_EQ(k.coef, want_coef) << r;
                  }
                }
                EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), h);
                continue;
              }
              // YV12: each plane's rows once, by its plane map.
              struct pl {
                const uint8_t* src;
                int32_t sp;
                uint8_t* dst;
                int32_t dp, rows, length;
              };
              const pl planes[3] = {{p.src_y, p.src_y_pitch, p.dst_plane0, p.dst_pitch0, h, 8},
                                    {p.src_u, p.src_u_pitch, p.dst_plane1, p.dst_pitch1, (h + 1) >> 1, 4},
                                    {p.src_v, p.src_v_pitch, p.dst_plane2, p.dst_pitch2, (h + 1) >> 1, 4}};
              // i runs on through the three planes, which also fixes the order of the calls: Y,
              // then U, then V, top row to bottom.
              size_t i = 0;
              for (const pl& q : planes)
                for (int32_t r = 0; r < q.rows; ++r, ++i) {
                  ASSERT_LT(i, g_calls.size());
                  const call& k = g_calls[i];
                  if (s == 1) {
                    // 4:2:2: luma copied, each chroma row the tier's average of two source rows.
                    const bool luma = &q == &planes[0];
                    // The height argument differs between the sources. Here it is the whole
                    // picture's height, as 4:2:2 chroma has as many rows as luma; the 4:2:0 map
                    // below gets the plane's own row count. At height 7, chroma passes 7 here and
                    // 4 there.
                    const cvt_plane_recipe rc =
                        luma ? cvt_plane_recipe{1, {r, 0, 0, 0}} : cvt422_yv12_chroma_of(c, h, r);
                    EXPECT_EQ(TaggedPicture::row(k.dst, q.dst, q.dp), r);
                    EXPECT_EQ(k.kind, luma ? kcopy : k422) << r;
                    if (!luma) {
                      EXPECT_EQ(k.tier, t);
                    }
                    EXPECT_EQ(k.width, uint32_t(q.length));
                    EXPECT_EQ(rows_of(k.y, q.src, q.sp), std::vector<int32_t>(rc.rows, rc.rows + k.y.size())) << r;
                    continue;
                  }
                  const cvt_plane_recipe rc = cvt_plane_recipe_of(c, field, q.rows, r);
                  EXPECT_EQ(TaggedPicture::row(k.dst, q.dst, q.dp), r);
                  EXPECT_EQ(k.kind, rc.kind == 1 ? kcopy : rc.kind == 2 ? kcopy2 : kcopy4) << r;
                  if (k.kind != kcopy) {
                    EXPECT_EQ(k.tier, t);
                  }
                  EXPECT_EQ(k.width, uint32_t(q.length));
                  EXPECT_EQ(rows_of(k.y, q.src, q.sp), std::vector<int32_t>(rc.rows, rc.rows + k.y.size())) << r;
                }
              EXPECT_EQ(i, g_calls.size());
            }
  avcdec_cvt_override_kernels(nullptr);
}

// A source of random planes at a random alignment and pitch sign, and a guarded destination
// frame: the bytes outside the destination rows must stay as they were.
struct Frame {
  std::vector<uint8_t> buf[3];
  uint8_t* row0[3] = {};
  int32_t pitch[3] = {}, row_bytes[3] = {}, rows[3] = {};
  size_t off[3] = {};
  void plane(int i, int32_t bytes, int32_t n, bool negative, std::mt19937& rng) {
    // Up to 39 bytes of padding per row and 32 to 47 guard bytes in front; of the 64 spare bytes
    // at least 17 remain behind the last row. They are filled with random bytes too, so a stray
    // write is unlikely to match what was there.
    const int32_t pad = int32_t(rng() % 40);
    pitch[i] = bytes + pad, row_bytes[i] = bytes, rows[i] = n, off[i] = 32 + rng() % 16;
    buf[i].resize(size_t(pitch[i]) * size_t(std::max(n, 1)) + 64);
    for (auto& b : buf[i]) b = uint8_t(rng());
    // For a bottom-up plane the first row is the last one in memory. This needs the pitch while it
    // is still positive, so the sign is flipped afterwards: with pitch 16 and 3 rows, row0 sits 32
    // bytes past off and the pitch becomes -16.
    row0[i] = buf[i].data() + off[i] + (negative ? size_t(pitch[i]) * size_t(std::max(n, 1) - 1) : 0);
    if (negative) pitch[i] = -pitch[i];
  }
  // True when every byte outside the rows equals `before`'s.
  bool guards_equal(const Frame& before) const {
    for (int i = 0; i < 3; ++i)
      for (size_t j = 0; j < buf[i].size(); ++j) {
        // off marks the lowest row in memory for either pitch sign, hence the absolute pitch
        // below. With pitch 16, 10 row bytes and 3 rows, offset 25 is column 9 and belongs to a
        // row, while 26 is column 10 and counts as guard.
        const int64_t at = int64_t(j) - int64_t(off[i]);
        const int32_t ap = std::abs(pitch[i]);
        const bool in = rows[i] > 0 && at >= 0 && at < int64_t(ap) * rows[i] && at % ap < row_bytes[i];
        if (!in && buf[i][j] != before.buf[i][j]) return false;
      }
    return true;
  }
};

// Every non-null entry in every tier: the SIMD forms give the plain form's bytes over whole
// pictures (widths 2 to 70, 176, 720 and 1,920, heights 1 to 24 and 1,080, both pitch signs,
// random alignments) and leave every guard byte alone.
TEST(AvcdecConvertTable, SimdFormsMatchPlainOverWholePictures) {
  std::vector<cvt_form> forms;
  for (cvt_form f : {cvt_form::sse2, cvt_form::avx2})
    if (avcdec_cvt_form_available(f)) forms.push_back(f);
  if (forms.empty()) GTEST_SKIP() << "no SIMD form on this processor";
  struct Size {
    int32_t w, h;
  };
  std::vector<Size> sizes;
  // 7 and 24 share no factor, so these 69 consecutive widths reach each height from 1 to 24: width
  // 2 gets 15, width 3 gets 22, width 4 gets 5.
  for (int32_t w = 2; w <= 70; ++w) sizes.push_back({w, (w * 7) % 24 + 1});
  sizes.insert(sizes.end(), {{176, 13}, {720, 24}, {1920, 6}, {64, 1080}});
  std::mt19937 rng(98);
  for (int t = 0; t < kCvtTiers; ++t)
    for (int s = 0; s < kCvtSources; ++s)
      for (int d : kDestinations)
        for (int c = 0; c < kCvtCodes; ++c) {
          const avcdec_cvt_driver driver = avcdec_convert_table[size_t(t)][size_t(s)][size_t(d)][size_t(c)];
          for (size_t si = 0; si < sizes.size(); ++si) {
            const Size sz = sizes[si];
            const bool negative = (si + size_t(c)) & 1;
            SCOPED_TRACE(testing::Message() << "tier " << t << " source " << s << " format " << d << " code " << c
                                            << " " << sz.w << "x" << sz.h << (negative ? " bottom-up" : ""));
            const int32_t ch = s == 0 ? (sz.h + 1) / 2 : sz.h;
            Frame src, dst;
            src.plane(0, sz.w, sz.h, negative, rng);
            src.plane(1, (sz.w + 1) / 2, ch, negative, rng);
            src.plane(2, (sz.w + 1) / 2, ch, negative, rng);
            if (d == kCvtYV12) {
              dst.plane(0, sz.w, sz.h, negative, rng);
              dst.plane(1, (sz.w + 1) >> 1, (sz.h + 1) >> 1, negative, rng);
              dst.plane(2, (sz.w + 1) >> 1, (sz.h + 1) >> 1, negative, rng);
            } else {
              dst.plane(0, sz.w * cvt_bytes_per_pixel(d), sz.h, negative, rng);
            }
            avcdec_cvt_params p{};
            p.src_y = src.row0[0], p.src_u = src.row0[1], p.src_v = src.row0[2];
            p.src_y_pitch = src.pitch[0], p.src_u_pitch = src.pitch[1], p.src_v_pitch = src.pitch[2];
            p.width = sz.w, p.height = sz.h, p.field_select = int32_t(si & 1);
            auto run = [&](cvt_form form) {
              Frame out = dst;
              // Copying dst also copies its row0 pointers, which still point into dst's buffers.
              // They are moved to the same offsets in out; otherwise the driver would write into
              // dst, and later runs would not start from the same bytes.
              for (int i = 0; i < 3; ++i) out.row0[i] = out.buf[i].data() + (dst.row0[i] - dst.buf[i].data());
              p.dst_plane0 = out.row0[0], p.dst_pitch0 = out.pitch[0];
              p.dst_plane1 = out.row0[1], p.dst_pitch1 = out.pitch[1];
              p.dst_plane2 = out.row0[2], p.dst_pitch2 = out.pitch[2];
              avcdec_cvt_force_form(&form);
              driver(&p);
              avcdec_cvt_force_form(nullptr);
              // EXPECT and not ASSERT, because a fatal assertion needs a function returning void
              // and this lambda returns the frame.
              EXPECT_TRUE(out.guards_equal(dst)) << "form " << int(form);
              return out;
            };
            const Frame want = run(cvt_form::plain);
            for (cvt_form f : forms) {
              const Frame got = run(f);
              for (int i = 0; i < 3; ++i) ASSERT_EQ(got.buf[i], want.buf[i]) << "form " << int(f) << " plane " << i;
            }
          }
        }
}

// The hook names the tier the converter chose and the form its kernels ran.
TEST(AvcdecConvertTable, LastRunNamesTierAndForm) {
  alignas(16) static uint8_t y[64 * 4], u[32 * 2], v[32 * 2], out[128 * 4];
  const avcdec_cvt_frame src{64, 4, avcdec_fourcc("YV12"), {y, u, v}, {64, 32, 32}};
  const avcdec_cvt_frame dst{64, 4, avcdec_fourcc("YUY2"), {out}, {128}};
  for (uint32_t features : {0x0u, 0x200u, 0x2200u}) {
    ASSERT_EQ(avcdec_converter(features).convert(dst, src, 0), 1);
    // The tier follows the feature word given to avcdec_converter, while the form is expected to
    // be the active one for all three words.
    EXPECT_EQ(avcdec_cvt_last_run().tier, features == 0 ? 0 : features == 0x200 ? 1 : 2);
    EXPECT_EQ(avcdec_cvt_last_run().form, int(avcdec_cvt_active_form()));
  }
  const cvt_form plain = cvt_form::plain;
  avcdec_cvt_force_form(&plain);
  // The feature word is still the one that gave tier 2, so the reported form has to follow the
  // forced form and not the tier.
  ASSERT_EQ(avcdec_converter(0x2200).convert(dst, src, 0), 1);
  EXPECT_EQ(avcdec_cvt_last_run().form, int(cvt_form::plain));
  avcdec_cvt_force_form(nullptr);
}

}  // namespace
}  // namespace zandu::avcdec

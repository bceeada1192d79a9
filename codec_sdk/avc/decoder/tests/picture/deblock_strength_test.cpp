// Loop-filter strengths of a vertical macroblock edge from the two macroblocks' records: a
// picture of two macroblocks with a step across the edge between them is filtered, and its
// luma must equal the edge filter run with the strengths the rules give each block row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "avcdec_kernels.h"
#include "deblock.h"
#include "mb_info.h"

namespace {

using namespace zandu::avcdec;

constexpr int kQp = 42;  // tc0 4, 6 and 9 for strengths 1, 2 and 3: each strength filters apart

// One side of the edge: per list the reference index, picture and vector of every block
// (-1: list not used).
struct Motion {
  int8_t ref[2];
  int32_t pic[2];
  avcdec_mv mv[2];
};

avcdec_mb_info record(const Motion& m, bool field) {
  avcdec_mb_info r{};
  r.kind = kMbP16x16;  // one motion: the inner edges stay unfiltered
  r.qp = kQp;
  r.qpc[0] = r.qpc[1] = kQp;
  r.field = field;
  r.slice = 0;
  for (int l = 0; l < 2; ++l) {
    for (int q = 0; q < 4; ++q) {
      r.ref[l][q] = m.ref[l];
      r.ref_pic[l][q] = m.pic[l];
    }
    for (int b = 0; b < 16; ++b) r.mv[l][b] = m.mv[l];
  }
  return r;
}

struct Case {
  const char* name;
  Motion p, q;
  int want;  // the strength of every block row
};

constexpr int8_t kNo = -1;
constexpr int32_t kA = 10, kB = 12;  // picture identities

const Case kCases[] = {
    {"same picture and vector", {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, 0},
    {"horizontal 3 apart", {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, {{0, kNo}, {kA, -1}, {{8, 5}, {}}}, 0},
    {"horizontal 4 apart", {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, {{0, kNo}, {kA, -1}, {{9, 5}, {}}}, 1},
    {"vertical 4 apart", {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, {{0, kNo}, {kA, -1}, {{5, 1}, {}}}, 1},
    {"vertical 3 apart", {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, {{0, kNo}, {kA, -1}, {{5, 2}, {}}}, 0},
    {"16-bit extremes", {{0, kNo}, {kA, -1}, {{32767, 0}, {}}}, {{0, kNo}, {kA, -1}, {{-32768, 0}, {}}}, 1},
    {"other picture", {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, {{0, kNo}, {kB, -1}, {{5, 5}, {}}}, 1},
    {"other index, same picture", {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, {{1, kNo}, {kA, -1}, {{5, 5}, {}}}, 0},
    {"same picture through the other list", {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, {{kNo, 0}, {-1, kA}, {{}, {6, 4}}}, 0},
    {"one vector against two", {{0, kNo}, {kA, -1}, {{5, 5}, {}}}, {{0, 0}, {kA, kB}, {{5, 5}, {5, 5}}}, 1},
    {"both lists, crossed pictures, crossed vectors",
     {{0, 0}, {kA, kB}, {{0, 0}, {40, 0}}},
     {{0, 0}, {kB, kA}, {{40, 0}, {0, 0}}},
     0},
    {"both lists, crossed pictures, vectors not crossed",
     {{0, 0}, {kA, kB}, {{0, 0}, {40, 0}}},
     {{0, 0}, {kB, kA}, {{0, 0}, {40, 0}}},
     1},
    {"both lists one picture, vectors crossed", {{0, 0}, {kA, kA}, {{0, 0}, {40, 0}}}, {{0, 0}, {kA, kA}, {{40, 0}, {0, 0}}}, 0},
    {"both lists one picture, one vector far", {{0, 0}, {kA, kA}, {{0, 0}, {40, 0}}}, {{0, 0}, {kA, kA}, {{0, 0}, {44, 0}}}, 1},
    {"unused list's vectors differ", {{0, kNo}, {kA, -1}, {{5, 5}, {100, 100}}}, {{0, kNo}, {kA, -1}, {{5, 5}, {-9, 0}}}, 0},
};

struct Picture {
  std::vector<uint8_t> y, cb, cr;
  avcdec_planes planes;
  Picture() : y(32 * 16), cb(16 * 8, 128), cr(16 * 8, 128) {
    // A step of 20 across the edge at column 16 over a little texture.
    for (int r = 0; r < 16; ++r)
      for (int x = 0; x < 32; ++x) y[r * 32 + x] = uint8_t((x < 16 ? 100 : 120) + (x * 7 + r * 3) % 3 - 1);
    planes.y = y.data();
    planes.cb = cb.data();
    planes.cr = cr.data();
    planes.stride_y = 32;
    planes.stride_c = 16;
    planes.width = 32;
    planes.height = 16;
  }
};

// The luma the rules give: the edge filter with each block row's strength.
std::vector<uint8_t> expected_luma(const int bs[4]) {
  Picture pic;
  const int index = kQp;
  int8_t tc0[16];
  for (int l = 0; l < 16; ++l) {
    const int s = bs[l / 4];
    tc0[l] = s == 0 ? int8_t(-1) : s == 4 ? int8_t(0) : int8_t(avcdec_deblock_tc0(index, s));
  }
  (bs[0] == 4 ? avcdec_filter_luma_vedge_strong : avcdec_filter_luma_vedge)(
      pic.y.data() + 16, 32, avcdec_deblock_alpha(index), avcdec_deblock_beta(index), tc0);
  return pic.y;
}

std::vector<uint8_t> filtered_luma(const avcdec_mb_info mbs[2], uint32_t tier) {
  Picture pic;
  avcdec_kernel_slots slots;
  avcdec_set_kernels(&slots, tier);
  avcdec_deblock_picture(pic.planes, mbs, 2, 1, false, false, slots);
  return pic.y;
}

TEST(DeblockStrength, MotionRulesOfTheMacroblockEdge) {
  for (uint32_t tier : {0u, kTierMmx | kTierIsse}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", tier " + std::to_string(tier));
      const avcdec_mb_info mbs[2] = {record(c.p, false), record(c.q, false)};
      const int bs[4] = {c.want, c.want, c.want, c.want};
      EXPECT_EQ(filtered_luma(mbs, tier), expected_luma(bs));
    }
  }
}

// Each block row has its own strength: vectors per row, coefficients in one block of each
// side, field macroblocks' vertical distance of 2, an intra macroblock.
TEST(DeblockStrength, EachBlockRowApart) {
  struct RowCase {
    const char* name;
    int16_t q_dx[4], q_dy[4];  // list 0 vector of q's column-0 block in each row (p: 0, 0)
    int coded_p_row, coded_q_row;  // a block holding coefficients (-1: none)
    bool field, intra_q;
    int want[4];
  };
  const RowCase cases[] = {
      {"vectors", {0, 4, 3, -4}, {0, 0, 0, 0}, -1, -1, false, false, {0, 1, 0, 1}},
      {"coefficients", {0, 0, 4, 0}, {0, 0, 0, 0}, 1, 3, false, false, {0, 2, 1, 2}},
      {"field vertical 2", {0, 0, 0, 0}, {1, 2, -1, -2}, -1, -1, true, false, {0, 1, 0, 1}},
      {"frame vertical 2", {0, 0, 0, 0}, {1, 2, -1, -2}, -1, -1, false, false, {0, 0, 0, 0}},
      {"intra macroblock", {0, 0, 0, 0}, {0, 0, 0, 0}, -1, -1, false, true, {4, 4, 4, 4}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Motion still{{0, kNo}, {kA, -1}, {{0, 0}, {}}};
    avcdec_mb_info mbs[2] = {record(still, c.field), record(still, c.field)};
    mbs[1].kind = kMbP8x8;  // the rows' vectors differ inside it too: only the left edge is checked
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < 4; ++x) mbs[1].mv[0][4 * r + x] = avcdec_mv{c.q_dx[r], c.q_dy[r]};
    if (c.coded_p_row >= 0) mbs[0].nz[4 * c.coded_p_row + 3] = 1;
    if (c.coded_q_row >= 0) mbs[1].nz[4 * c.coded_q_row] = 1;
    if (c.intra_q) {
      mbs[1].kind = kMbI16x16;
      mbs[1].intra = 1;
    }
    // Edges inside q filter too, after its left edge and only in its own columns: the
    // columns of p the left edge changes (13..15) must equal the edge filter's.
    const std::vector<uint8_t> got = filtered_luma(mbs, kTierMmx | kTierIsse);
    const std::vector<uint8_t> want = expected_luma(c.want);
    for (int l = 0; l < 16; ++l)
      for (int x = 13; x < 16; ++x) EXPECT_EQ(got[l * 32 + x], want[l * 32 + x]) << "line " << l << " column " << x;
  }
}

}  // namespace

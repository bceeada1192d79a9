// Pair neighbours of mixed MBAFF frames: which member and block each neighbour of a frame or
// field macroblock comes from, the motion conversion between frame and field units, the
// co-located blocks of direct prediction and the inferred kind of a skipped pair.
#include <gtest/gtest.h>

#include <vector>

#include "picture/mbaff_pairs.h"

namespace avcenc {
namespace {

constexpr int kW = 3;  // pairs across; two pair rows

// Records of a 3x2-pair frame: pair p's member b has Intra 4x4 modes 10·p + 4·b + block row
// (so a mode tells where it came from) and in each 8x8 block k the vector (p, 8·b + k) with
// reference b + 2·(k & 1) in both lists; `fields` marks field pairs.
std::vector<avcenc_coded_mb> frame_of(const std::vector<int>& fields) {
  std::vector<avcenc_coded_mb> mbs(static_cast<size_t>(4 * kW));
  std::vector<bool> field(static_cast<size_t>(2 * kW), false);
  for (int f : fields) field[static_cast<size_t>(f)] = true;
  for (int p = 0; p < 2 * kW; ++p)
    for (int b = 0; b < 2; ++b) {
      avcenc_coded_mb& m = mbs[static_cast<size_t>(((p / kW) * 2 + b) * kW + p % kW)];
      m.rec.flags = field[static_cast<size_t>(p)] ? uint32_t{AVCENC_MB_FIELD} : 0u;
      m.rec.luma_y = static_cast<int16_t>(field[static_cast<size_t>(p)] ? 32 * (p / kW) + b : 32 * (p / kW) + 16 * b);
      for (int r = 0; r < 16; ++r) m.modes4[r] = static_cast<uint8_t>(10 * p + 4 * b + r / 4);
      for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 4; ++k)
          m.rec.motion[l][k] = avcenc_mb_motion{static_cast<int16_t>(p), static_cast<int16_t>(8 * b + k),
                                                static_cast<int8_t>(b + 2 * (k & 1)), 0};
    }
  return mbs;
}

TEST(MbaffPairNeighbours, MembersBlocksAndUnits) {
  struct Row {
    const char* name;
    std::vector<int> fields;
    bool field;  // the current macroblock's kind
    int bottom;
    // Expected: left modes of 4x4 rows 0..3; left blocks 1, 3 and 0 (beside row 7) as
    // (x, y, ref); up block 2; up-left block 3 (x < 0: none).
    int left_modes[4];
    int left[3][3];
    int up[3];
    int up_left[3];
  };
  // Current pair 4 (second row, middle): A = 3, B = 1, C = 2, D = 0.
  const Row rows[] = {
      // A frame macroblock beside and under frame pairs: the plain neighbours.
      {"frame top, frame pairs", {}, false, 0, {30, 31, 32, 33}, {{3, 1, 2}, {3, 3, 2}, {3, 1, 2}}, {1, 10, 1}, {0, 11, 3}},
      // Beside a field pair: every left row from its top (field) member, rows 0, 0, 1, 1 of
      // blocks; the field vector doubled, the reference halved; beside row 7 the bottom member.
      {"frame top, field left", {3}, false, 0, {30, 30, 31, 31}, {{3, 2, 1}, {3, 2, 1}, {3, 18, 1}}, {1, 10, 1}, {0, 11, 3}},
      // The bottom frame macroblock beside a field pair: rows 2, 2, 3, 3 of the top member (its
      // lower blocks); above it its own top; its up-left is the left pair's bottom member at
      // row 7 (block 1), not the above-left pair.
      {"frame bottom, field left", {3}, false, 1, {32, 32, 33, 33}, {{3, 6, 1}, {3, 6, 1}, {3, 22, 1}}, {4, 2, 0}, {3, 18, 1}},
      // A field macroblock under a frame pair: the above pair's bottom member (row 14), its
      // vector halved (truncated) and reference doubled; beside a frame pair on the left, rows
      // 0..3 from the top member's block rows 0, 2 and the bottom member's 0, 2.
      {"field top, frame pairs", {4}, true, 0, {30, 32, 34, 36}, {{3, 0, 4}, {3, 4, 6}, {3, 1, 4}}, {1, 5, 2}, {0, 5, 6}},
      // A field macroblock under a field pair takes the same parity's member.
      {"field top, field above", {1, 4}, true, 0, {30, 32, 34, 36}, {{3, 0, 4}, {3, 4, 6}, {3, 1, 4}}, {1, 2, 0}, {0, 5, 6}},
      {"field bottom, field left", {3, 4}, true, 1, {34, 35, 36, 37}, {{3, 9, 3}, {3, 11, 3}, {3, 9, 3}}, {1, 5, 2}, {0, 5, 6}},
  };
  for (const Row& row : rows) {
    std::vector<avcenc_coded_mb> mbs = frame_of({});
    for (int f : row.fields) {
      std::vector<avcenc_coded_mb> marked = frame_of({f});
      for (int b = 0; b < 2; ++b) {
        const size_t i = static_cast<size_t>(((f / kW) * 2 + b) * kW + f % kW);
        mbs[i] = marked[i];
      }
    }
    const int pair = 4, top = 2 * kW + 1;
    avcenc_pair_neighbours nb;
    avcenc_mbaff_pair_neighbours(mbs.data(), kW, nullptr, pair, row.field, row.bottom, &mbs[static_cast<size_t>(top)], &nb);
    ASSERT_NE(nb.given.left, nullptr) << row.name;
    ASSERT_NE(nb.given.up, nullptr) << row.name;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(nb.given.left->modes4[4 * r + 3], row.left_modes[r]) << row.name << " left row " << r;
    const int blocks[3] = {1, 3, 0};
    for (int k = 0; k < 3; ++k) {
      const avcenc_mb_motion& m = nb.given.left->rec.motion[0][blocks[k]];
      EXPECT_EQ(m.x, row.left[k][0]) << row.name << " left block " << blocks[k];
      EXPECT_EQ(m.y, row.left[k][1]) << row.name << " left block " << blocks[k];
      EXPECT_EQ(m.ref, row.left[k][2]) << row.name << " left block " << blocks[k];
    }
    const avcenc_mb_motion& u = nb.given.up->rec.motion[1][2];
    EXPECT_EQ(u.x, row.up[0]) << row.name << " up";
    EXPECT_EQ(u.y, row.up[1]) << row.name << " up";
    EXPECT_EQ(u.ref, row.up[2]) << row.name << " up";
    ASSERT_NE(nb.given.up_left, nullptr) << row.name;
    const avcenc_mb_motion& d = nb.given.up_left->rec.motion[0][3];
    EXPECT_EQ(d.x, row.up_left[0]) << row.name << " up-left";
    EXPECT_EQ(d.y, row.up_left[1]) << row.name << " up-left";
    EXPECT_EQ(d.ref, row.up_left[2]) << row.name << " up-left";
    // A bottom frame macroblock has no upper-right neighbour; every other one here has.
    EXPECT_EQ(nb.given.up_right == nullptr, !row.field && row.bottom == 1) << row.name;
  }
}

TEST(MbaffPairNeighbours, SlicesPictureEdgesAndIntraBlocks) {
  std::vector<avcenc_coded_mb> mbs = frame_of({});
  // Pair 3 starts the second row: no left or upper-left; a slice starting at pair 4 leaves
  // pair 4 nothing above or beside.
  avcenc_pair_neighbours nb;
  avcenc_mbaff_pair_neighbours(mbs.data(), kW, nullptr, 3, false, 0, &mbs[2 * kW], &nb);
  EXPECT_EQ(nb.given.left, nullptr);
  EXPECT_EQ(nb.given.up_left, nullptr);
  EXPECT_NE(nb.given.up, nullptr);
  const int32_t slices[6] = {0, 0, 0, 0, 1, 1};
  avcenc_mbaff_pair_neighbours(mbs.data(), kW, slices, 4, true, 0, nullptr, &nb);
  EXPECT_EQ(nb.given.left, nullptr);
  EXPECT_EQ(nb.given.up, nullptr);
  EXPECT_EQ(nb.given.up_right, nullptr);
  // The bottom frame macroblock of a slice's first pair still sees its own top.
  avcenc_mbaff_pair_neighbours(mbs.data(), kW, slices, 4, false, 1, &mbs[2 * kW + 1], &nb);
  EXPECT_NE(nb.given.up, nullptr);
  // An intra neighbour's blocks carry no reference.
  mbs[static_cast<size_t>(2 * kW)].rec.flags |= AVCENC_MB_INTRA;
  avcenc_mbaff_pair_neighbours(mbs.data(), kW, nullptr, 4, false, 0, &mbs[2 * kW + 1], &nb);
  ASSERT_NE(nb.given.left, nullptr);
  EXPECT_EQ(nb.given.left->rec.motion[0][1].ref, -1);
  EXPECT_EQ(nb.given.left->rec.flags & AVCENC_MB_INTRA, 0u);
}

TEST(MbaffPairNeighbours, CoLocatedBlocksAndInferredKind) {
  struct Row {
    std::vector<int> col_fields;
    bool field;
    int bottom, col_bottom;
    int member[4], block[4];
  };
  const Row rows[] = {
      {{}, false, 1, 1, {1, 1, 1, 1}, {0, 1, 2, 3}},    // frame over frame: its own member
      {{4}, true, 0, 1, {0, 0, 0, 0}, {0, 1, 2, 3}},    // field over field: the same parity
      {{4}, false, 0, 1, {1, 1, 1, 1}, {0, 1, 0, 1}},   // frame top over field: nearer field, row 0
      {{4}, false, 1, 0, {0, 0, 0, 0}, {2, 3, 2, 3}},   // frame bottom over field: row 1
      {{}, true, 1, 1, {0, 0, 1, 1}, {0, 1, 2, 3}},     // field over frame: top's upper, bottom's lower
  };
  for (const Row& row : rows) {
    const std::vector<avcenc_coded_mb> col = frame_of(row.col_fields);
    avcenc_pair_neighbours nb;
    avcenc_mbaff_colocated(col.data(), kW, 4, row.field, row.bottom, row.col_bottom, &nb);
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(nb.given.col[b], &col[static_cast<size_t>((2 + row.member[b]) * kW + 1)]) << "block " << b;
      EXPECT_EQ(nb.given.col_block[b], row.block[b]) << "block " << b;
    }
  }
  // A skipped pair is read as the left pair's kind, else the upper one's, else a frame pair.
  EXPECT_TRUE(avcenc_mbaff_inferred_field(frame_of({3}).data(), kW, nullptr, 4));
  EXPECT_FALSE(avcenc_mbaff_inferred_field(frame_of({1}).data(), kW, nullptr, 4));
  EXPECT_TRUE(avcenc_mbaff_inferred_field(frame_of({0}).data(), kW, nullptr, 3));
  EXPECT_FALSE(avcenc_mbaff_inferred_field(frame_of({}).data(), kW, nullptr, 0));
}

}  // namespace
}  // namespace avcenc

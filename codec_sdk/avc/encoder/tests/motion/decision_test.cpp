// The rate-distortion decision's parts: the bit estimate of a candidate, the intra gate and the
// near-black clean-up of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "analysis/intra_mb.h"
#include "motion/mb_cost.h"

namespace avcenc {
namespace {

avcenc_mb_record inter16(int16_t mvd_x, int16_t mvd_y, int8_t ref) {
  avcenc_mb_record r{};
  r.flags = AVCENC_MB_INTER;
  r.mb_type = 1;
  for (auto& list : r.motion)
    for (auto& m : list) m = {0, 0, -1, 0};
  for (int b = 0; b < 4; ++b) {
    r.motion[0][b].ref = ref;
    r.mvd[0][b][0] = mvd_x;
    r.mvd[0][b][1] = mvd_y;
  }
  return r;
}

TEST(AvcEncDecision, BitEstimateCountsHalfBitsOfHeaderMotionAndLevels) {
  struct Row {
    const char* name;
    avcenc_mb_record rec;
    std::vector<int16_t> levels;
    int slice_type;
    int bits;
  };
  avcenc_mb_record skip{};
  skip.flags = AVCENC_MB_SKIP;
  // Start 14, type 2; motion 2 · (se(0) + se(0) + 2 · E(0)) = 4: 20 half bits.
  const avcenc_mb_record zero = inter16(0, 0, 0);
  // se(3) = 5, se(-1) = 3, E(2) = 3: 2 · (5 + 3 + 6) = 28, with 16: 44.
  const avcenc_mb_record moved = inter16(3, -1, 2);
  // One coded 8x8 block: four 4x4 blocks of 2 each, one holding levels 0, 2 (L 1 + 11) and
  // another -1 (L 7): 20 + 8 + 12 + 7 = 47, halved 23.
  avcenc_mb_record coded = zero;
  coded.coded_block_pattern = 1;
  coded.total_coeff[avcenc_luma_raster(0)] = 1;
  coded.total_coeff[avcenc_luma_raster(1)] = 1;
  // B slices: list 1 counts too, an 8x8 partitioning costs 24 (type), four blocks of 4.
  avcenc_mb_record b8 = inter16(0, 0, 0);
  b8.flags = AVCENC_MB_INTER_8X8;
  b8.partition = 3;
  for (int k = 0; k < 4; ++k) b8.motion[1][k].ref = 0;
  const Row rows[] = {
      {"skip", skip, {}, 0, 1},
      {"16x16 zero vector", zero, {}, 0, 10},
      {"16x16 moved, reference 2", moved, {}, 0, 22},
      {"coded 8x8 block", coded, {0, 2, -1}, 0, 23},
      {"B 8x8 both lists", b8, {}, 1, (14 + 24 + 8 * 4) / 2},
  };
  for (const Row& r : rows) EXPECT_EQ(avcenc_mb_estimate_bits(&r.rec, r.levels, r.slice_type, false), r.bits) << r.name;
}

TEST(AvcEncDecision, CostAndIntraGate) {
  EXPECT_EQ(avcenc_rd_cost(100, 3, 10), 460);
  struct Row {
    const char* name;
    bool fast;
    int64_t bits;
    bool coded;
    int64_t ssd, activity, cost;
    bool tried;
  };
  const Row rows[] = {
      {"without FastIntraDecision", false, 1, false, 0, 0, 0, true},
      {"bits above 16 with chroma", true, 17, false, 0, 0, 0, true},
      {"clean and close", true, 10, false, 191, 1 << 20, 1 << 30, false},
      {"clean but not close: activity decides (no)", true, 10, false, 192, 3048, 32000, false},
      {"activity decides (yes)", true, 10, true, 0, 3048, 32001, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(avcenc_intra_worth_trying(r.fast, r.bits, true, r.coded, r.ssd, r.activity, r.cost), r.tried) << r.name;
  }
}

TEST(AvcEncDecision, SplitDecision) {
  struct Row {
    const char* name;
    int x, y;
    bool b;
    int64_t cost;
    int32_t lowest16;
    uint16_t q[4];
    bool split;
  };
  // λ6 600 (λ 100), λm 5: the cost gate 9600 (19200 in B), the SAD gate 320 (640).
  const Row rows[] = {
      {"left border", 0, 32, false, 0, 0, {1, 1, 1, 1}, true},
      {"bottom border", 32, 1088 - 16, false, 0, 0, {1, 1, 1, 1}, true},
      {"cheap already", 32, 32, false, 9599, 10000, {10, 100, 10, 100}, false},
      {"16x16 fits", 32, 32, false, 9600, 319, {10, 100, 10, 100}, false},
      {"B doubles the gates", 32, 32, true, 19199, 10000, {10, 100, 10, 100}, false},
      {"quarters alike", 32, 32, false, 9600, 320, {100, 110, 105, 101}, false},
      {"quarters apart", 32, 32, false, 9600, 320, {100, 115, 105, 101}, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(avcenc_split_decision(r.x, r.y, 1920, 1088, r.b, r.cost, 600, 5, r.lowest16, r.q), r.split) << r.name;
  }
}

TEST(AvcEncDecision, BlackLevel) {
  auto block = [](uint8_t v) { return std::vector<uint8_t>(256, v); };
  std::vector<uint8_t> b = block(20);
  avcenc_mb_black_level(b.data(), 16);
  EXPECT_EQ(b, block(20)) << "16 or less changes nothing";
  avcenc_mb_black_level(b.data(), 20);
  EXPECT_EQ(b, block(16)) << "below 30 every sample up to the level";
  // From 30: a dark sample among bright ones stays, one inside a dark area turns 16; a dark
  // corner with three dark neighbours inside the block stays.
  std::vector<uint8_t> c = block(100);
  c[5 * 16 + 5] = 30;
  for (int y = 9; y < 12; ++y)
    for (int x = 9; x < 12; ++x) c[16 * y + x] = 30;
  c[0] = c[1] = c[16] = c[17] = 25;
  avcenc_mb_black_level(c.data(), 40);
  EXPECT_EQ(c[5 * 16 + 5], 30);
  EXPECT_EQ(c[10 * 16 + 10], 16);   // eight dark neighbours
  EXPECT_EQ(c[9 * 16 + 9], 30);     // three
  EXPECT_EQ(c[10 * 16 + 9], 16);    // five
  EXPECT_EQ(c[0], 25);              // the corner: three
  EXPECT_EQ(c[100], 100);
}

}  // namespace
}  // namespace avcenc

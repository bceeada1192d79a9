// The rate-distortion decision's parts: the bit estimate of a candidate, the intra gate and the
// near-black clean-up of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/intra_mb.h"
#include "motion/mb_cost.h"
#include "motion/motion.h"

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
      // The walk ends each block at its last counted level, past a word of zeros, and leaves
      // levels after the last block or beyond the stream's end uncounted: 20 + 8 + 15 + 7.
      {"zeros before a block's level, levels after the last block", coded, {0, 0, 0, 0, 2, -1, 9, 9}, 0, 25},
      {"counts beyond the stream", coded, {0, 2}, 0, 20},
      {"B 8x8 both lists", b8, {}, 1, (14 + 24 + 8 * 4) / 2},
  };
  for (const Row& r : rows) EXPECT_EQ(avcenc_mb_estimate_bits(&r.rec, r.levels, r.slice_type, false), r.bits) << r.name;
}

// The estimate from the levels' half bits summed while the decision lists them equals the walk
// over the stream, for every layout the decision lists: 4x4 blocks, 8x8 blocks of either entropy
// mode, empty blocks inside a coded 8x8 block, both chroma patterns, skips, P and B types.
TEST(AvcEncDecision, BitEstimateFromListedLevelsEqualsTheWalk) {
  uint32_t seed = 7;
  auto rnd = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  auto level = [&] { return static_cast<int16_t>(rnd(3) ? 0 : rnd(2) ? rnd(40) - 20 : rnd(4000) - 2000); };
  for (int trial = 0; trial < 400; ++trial) {
    const bool cabac = trial & 1, t8 = (trial >> 1) & 1;
    const int slice_type = (trial >> 2) & 1;
    avcenc_mb_record rec = inter16(static_cast<int16_t>(rnd(64) - 32), static_cast<int16_t>(rnd(64) - 32), static_cast<int8_t>(rnd(3)));
    if (rnd(4) == 0) {
      rec.flags = AVCENC_MB_INTER_8X8;
      rec.partition = 3;
    }
    if (slice_type == 1 && rnd(2))
      for (int k = 0; k < 4; ++k) rec.motion[1][k] = {static_cast<int16_t>(rnd(9)), 1, 0, 0};
    std::vector<int16_t> levels;
    // Levels listed as the decision lists them, at the end of `levels`.
    auto append = [&](const int16_t* v, int n) {
      int16_t buf[64];
      levels.insert(levels.end(), buf, buf + avcenc_put_trimmed(buf, v, n));
    };
    int luma = 0;
    for (int b8 = 0; b8 < 4; ++b8) {
      if (rnd(3) == 0) continue;
      int16_t v[64] = {};
      for (int k = 0; k < 64; ++k) v[k] = rnd(4) ? int16_t{0} : level();
      if (rnd(5) == 0) std::fill(v, v + 32, int16_t{0});
      if (t8) {
        int16_t buf[64];
        levels.insert(levels.end(), buf, buf + avcenc_luma8x8_put(v, cabac, b8, rec.total_coeff, buf));
      } else {
        for (int part = 0; part < 4; ++part) {
          rec.total_coeff[avcenc_luma_raster(4 * b8 + part)] = static_cast<uint8_t>(avcenc_count_nonzero(v + 16 * part, 16));
          append(v + 16 * part, 16);
        }
      }
      luma |= 1 << b8;
    }
    const int chroma = rnd(3);
    for (int c = 0; c < (chroma ? 2 : 0); ++c) {
      int16_t dc[4];
      for (auto& x : dc) x = level();
      rec.total_coeff[AVCENC_BLK_CB_DC + c] = static_cast<uint8_t>(avcenc_count_nonzero(dc, 4));
      append(dc, 4);
    }
    for (int c = 0; c < (chroma == 2 ? 2 : 0); ++c)
      for (int b = 0; b < 4; ++b) {
        int16_t ac[15];
        for (auto& x : ac) x = rnd(2) ? int16_t{0} : level();
        rec.total_coeff[(c ? AVCENC_BLK_CR_AC : AVCENC_BLK_CB_AC) + b] = static_cast<uint8_t>(avcenc_count_nonzero(ac, 15));
        append(ac, 15);
      }
    rec.coded_block_pattern = static_cast<uint8_t>(luma | chroma << 4);
    if (t8 && luma) rec.flags |= AVCENC_MB_T8X8;
    if (!rec.coded_block_pattern && rnd(2)) rec.flags = AVCENC_MB_SKIP;
    EXPECT_EQ(avcenc_inter_estimate_bits(&rec, slice_type, cabac, avcenc_levels_half_bits(levels.data(), levels.size())),
              avcenc_mb_estimate_bits(&rec, levels, slice_type, cabac))
        << "trial " << trial;
  }
}

// Every 16-bit level's half bits are 2 · (signed Exp-Golomb length) + 1, a zero's 1, the
// extremes included; a run's are the sum.
TEST(AvcEncDecision, LevelHalfBitsOfEveryLevel) {
  int64_t run = 0;
  std::vector<int16_t> all;
  for (int32_t v = -32768; v <= 32767; ++v) {
    const int16_t x = static_cast<int16_t>(v);
    const int64_t want = x == 0 ? 1 : 2 * avcenc_se_bits(x) + 1;
    ASSERT_EQ(avcenc_levels_half_bits(&x, 1), want) << v;
    run += want;
    all.push_back(x);
  }
  EXPECT_EQ(avcenc_levels_half_bits(all.data(), all.size()), run);
  EXPECT_EQ(avcenc_levels_half_bits(all.data(), 0), 0);
}

// The level-buffer helpers against a plain count and scan: the non-zero count, the length up
// to the last non-zero level and the trimmed append over the block lengths the coders use
// (chroma DC 4, AC 15 read one past a block's start, 4x4 16, CABAC 8x8 64), with a single
// level at every position (the 16-bit extremes among them) and random blocks; an 8x8 block's
// four place counts (every fourth scan position under CABAC, each list of 16 under CAVLC) and
// its levels as the writers take them.
TEST(AvcEncDecision, LevelBufferHelpersMatchAPlainScan) {
  auto plain_count = [](const int16_t* v, int n) { return static_cast<int>(std::count_if(v, v + n, [](int16_t x) { return x != 0; })); };
  auto plain_length = [](const int16_t* v, int n) {
    int k = n;
    while (k > 0 && v[k - 1] == 0) --k;
    return k;
  };
  auto check = [&](const int16_t* v, int n, const std::string& what) {
    EXPECT_EQ(avcenc_count_nonzero(v, n), plain_count(v, n)) << what;
    const int len = plain_length(v, n);
    EXPECT_EQ(avcenc_trimmed_length(v, n), len) << what;
    int16_t out[72];
    std::fill(std::begin(out), std::end(out), int16_t{77});
    out[0] = 5;
    ASSERT_EQ(avcenc_put_trimmed(out + 1, v, n), len) << what;
    EXPECT_EQ(out[0], 5) << what;
    EXPECT_TRUE(std::equal(v, v + len, out + 1)) << what;
    EXPECT_EQ(out[1 + n], 77) << what;  // nothing past the n levels
  };
  uint32_t seed = 11;
  auto rnd = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  for (const int n : {4, 15, 16, 64}) {
    int16_t block[65] = {};
    check(block + 1, n, "empty " + std::to_string(n));
    for (int at = 0; at < n; ++at)
      for (const int16_t x : {int16_t{1}, int16_t{-1}, int16_t{-32768}, int16_t{32767}, int16_t{256}}) {
        std::fill(std::begin(block), std::end(block), int16_t{0});
        block[1 + at] = x;
        check(block + 1, n, std::to_string(n) + " one level " + std::to_string(x) + " at " + std::to_string(at));
      }
    for (int trial = 0; trial < 200; ++trial) {
      for (auto& x : block) x = rnd(3) ? int16_t{0} : static_cast<int16_t>(rnd(65536) - 32768);
      check(block + 1, n, std::to_string(n) + " random " + std::to_string(trial));
    }
  }
  for (int trial = 0; trial < 200; ++trial) {
    int16_t v[64];
    for (auto& x : v) x = rnd(2) ? int16_t{0} : static_cast<int16_t>(rnd(41) - 20);
    if (trial % 4 == 0) std::fill(v + rnd(64), v + 64, int16_t{0});
    const bool cabac = trial & 1;
    const int b8 = (trial >> 1) & 3;
    uint8_t counts[16] = {}, want[16] = {};
    std::vector<int16_t> expected;
    for (int part = 0; part < 4; ++part) {
      int count = 0;
      for (int j = 0; j < 16; ++j) count += (cabac ? v[4 * j + part] : v[16 * part + j]) != 0;
      want[avcenc_luma_raster(4 * b8 + part)] = static_cast<uint8_t>(count);
      if (!cabac) expected.insert(expected.end(), v + 16 * part, v + 16 * part + plain_length(v + 16 * part, 16));
    }
    if (cabac) expected.assign(v, v + plain_length(v, 64));
    int16_t out[64];
    const int n = avcenc_luma8x8_put(v, cabac, b8, counts, out);
    EXPECT_EQ(std::vector<int16_t>(out, out + n), expected) << "trial " << trial;
    EXPECT_TRUE(std::equal(counts, counts + 16, want)) << "trial " << trial;
  }
}

TEST(AvcEncDecision, CostAndIntraGate) {
  EXPECT_EQ(avcenc_rd_cost(100, 3, 10), 460);
  struct Row {
    const char* name;
    bool fast;
    int32_t scene;
    int64_t bits;
    bool chroma, coded;
    int64_t ssd, activity, cost;
    bool tried;
  };
  const Row rows[] = {
      {"without FastIntraDecision", false, 0, 1, true, false, 0, 0, 0, true},
      {"bits above 16 with chroma", true, 0, 17, true, false, 0, 0, 0, true},
      {"16 bits with chroma: the rules below", true, 0, 16, true, false, 0, 0, 0, false},
      {"bits above 14 without chroma", true, 0, 15, false, false, 0, 0, 0, true},
      {"14 bits without chroma: the rules below", true, 0, 14, false, false, 0, 0, 0, false},
      {"clean and close", true, 0, 10, true, false, 191, 1 << 20, 1 << 30, false},
      {"clean and close, scene class 2", true, 2, 10, true, false, 191, 1 << 20, 1 << 30, true},
      {"scene class 1 is no reason", true, 1, 10, true, false, 191, 1 << 20, 1 << 30, false},
      {"clean but not close: activity decides (no)", true, 0, 10, true, false, 192, 3048, 32000, false},
      {"activity decides (yes)", true, 0, 10, true, true, 0, 3048, 32001, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(avcenc_intra_worth_trying(r.fast, r.scene, r.bits, r.chroma, r.coded, r.ssd, r.activity, r.cost), r.tried)
        << r.name;
  }
}

// FastIntraDecision's bound: the best inter candidate's bits R* against max(2 · Rc, 6), Rc the
// intra candidate's chroma bits; intra is tried from the bound on.
TEST(AvcEncDecision, FastIntraBound) {
  struct Row {
    int64_t best_bits, chroma_bits;
    bool tried;
  };
  const Row rows[] = {
      {5, 0, false},   // a 5-bit inter candidate without chroma: no intra
      {6, 0, true},    {6, 3, true},   {5, 3, false},  // the floor of 6
      {19, 10, false}, {20, 10, true},                  // twice the chroma bits
      {0, 0, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(avcenc_intra_bound_ok(r.best_bits, r.chroma_bits), r.tried) << r.best_bits << " " << r.chroma_bits;
}

// The chroma estimate alone, in the half-bit count: nothing coded; DC only (2 + levels for each
// component); AC (2 more, 2 per component, 2 per block plus its 15 AC levels); the mode's
// 4 · E(mode + 1) half bits.
TEST(AvcEncDecision, ChromaEstimate) {
  uint8_t counts[AVCENC_BLOCK_SLOTS] = {};
  EXPECT_EQ(avcenc_chroma_estimate_bits(counts, 0, {}, -1), 0);
  EXPECT_EQ(avcenc_chroma_estimate_bits(counts, 0, {}, 0), 2);   // E(1) = 1: 4 half bits
  EXPECT_EQ(avcenc_chroma_estimate_bits(counts, 0, {}, 3), 10);  // E(4) = 5: 20 half bits
  counts[AVCENC_BLK_CB_DC] = 1;
  // Cb DC {1}: 2 + (2·3 + 1); Cr DC empty: 2 → 11 half bits → 5.
  EXPECT_EQ(avcenc_chroma_estimate_bits(counts, 1, {1}, -1), 5);
  // AC: Cb DC {1, 0, -2} (7 + 1 + 11), Cr DC empty; 2 more; Cb 2 + four empty blocks of 2; Cr
  // 2 + three empty blocks and its block 2 {0, 1}: 2 + 1 + 7.
  counts[AVCENC_BLK_CB_DC] = 2;
  counts[AVCENC_BLK_CR_AC + 2] = 1;
  const int64_t half = (2 + 19 + 2) + 2 + (2 + 4 * 2) + (2 + 3 * 2 + 10);
  EXPECT_EQ(avcenc_chroma_estimate_bits(counts, 2, {1, 0, -2, 0, 1}, -1), half / 2);
}

// FGOStrength: the grain energy of a flat block is 0, a block's DC and pure first-row or
// first-column patterns add nothing, a checkerboard's energy sits in the high frequencies;
// the penalty is energy · strength / 64, 0 without a strength.
TEST(AvcEncDecision, GrainPenalty) {
  alignas(16) uint8_t flat[256], rows[256], checker[256];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      flat[16 * y + x] = 90;
      rows[16 * y + x] = static_cast<uint8_t>(y % 2 ? 40 : 200);  // vertical frequency only
      checker[16 * y + x] = static_cast<uint8_t>((x + y) % 2 ? 40 : 200);
    }
  EXPECT_EQ(avcenc_mb_grain_energy(flat, avcenc_fdct8), 0);
  EXPECT_EQ(avcenc_mb_grain_energy(rows, avcenc_fdct8), 0);
  // The reference: every coefficient with both frequencies at least 1, over the four blocks.
  int64_t expect = 0;
  alignas(16) int16_t coef[64];
  for (int b = 0; b < 4; ++b) {
    avcenc_fdct8(checker + 128 * (b >> 1) + 8 * (b & 1), coef, 16);
    for (int k = 0; k < 64; ++k)
      if (k % 8 && k / 8) expect += int64_t{coef[k]} * coef[k];
  }
  const int64_t e = avcenc_mb_grain_energy(checker, avcenc_fdct8);
  EXPECT_EQ(e, expect);
  EXPECT_GT(e, 0);
  EXPECT_EQ(avcenc_grain_penalty(checker, 0, avcenc_fdct8), 0);
  EXPECT_EQ(avcenc_grain_penalty(checker, 64, avcenc_fdct8), e);
  EXPECT_EQ(avcenc_grain_penalty(checker, 100, avcenc_fdct8), e * 100 / 64);
  EXPECT_EQ(avcenc_grain_penalty(checker, 1, avcenc_fdct8), e / 64);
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

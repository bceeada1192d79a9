// The lambda tables, the vector cost tables and the search offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "motion/cost_tables.h"
#include "motion/motion.h"
#include "settings/config.h"

namespace avcenc {
namespace {

TEST(MvCostTables, Lambdas) {
  const int groups[10] = {1, 2, 3, 4, 6, 8, 12, 17, 25, 35};
  for (int qp = 0; qp <= 51; ++qp) EXPECT_EQ(avcenc_lambda_m(qp), groups[std::max(qp - 12, 0) / 4]) << qp;
  for (int qp = 0; qp <= 12; ++qp) {
    EXPECT_EQ(avcenc_lambda_m(qp), 1);
    EXPECT_EQ(avcenc_lambda_t(qp), 1);
  }
  EXPECT_EQ(avcenc_lambda_m(51), 35);
  EXPECT_EQ(avcenc_lambda_t(51), 91);
  EXPECT_EQ(avcenc_lambda_t(28), 6);
  // Mode lambda: floor(16 · k · t / 10000); two thirds in P slices with B frames and in I
  // slices of streams with intra periods.
  EXPECT_EQ(avcenc_mode_lambda(12, false), 13);  // t 100, k 85: 13.6
  EXPECT_EQ(avcenc_mode_lambda(0, false), 13);
  EXPECT_EQ(avcenc_mode_lambda(15, true), 21);   // t 200, k 68: 21.76
  EXPECT_EQ(avcenc_mode_lambda(51, false), 111411);  // t 819200
  EXPECT_EQ(avcenc_mode_lambda_scaled(15, true, 0, 1), 14);
  EXPECT_EQ(avcenc_mode_lambda_scaled(15, false, 2, 25), 18);  // 2 · 27 / 3
  EXPECT_EQ(avcenc_mode_lambda_scaled(15, false, 2, 1), 27);
  EXPECT_EQ(avcenc_mode_lambda_scaled(15, true, 1, 25), 21);
  for (double q : {0.0, 12.0, 26.5, 51.0}) EXPECT_NEAR(avcenc_lambda_to_qp(avcenc_qp_to_lambda(q)), q, 1e-9);
  EXPECT_DOUBLE_EQ(avcenc_qp_to_lambda(12), 0.85);
  // Exp-Golomb lengths: E[0] 0, E[1] 1, E[255] 15, E[256] E[1] + 16.
  struct E { uint32_t x; int len; };
  for (const E e : {E{0, 0}, E{1, 1}, E{2, 3}, E{3, 3}, E{4, 5}, E{255, 15}, E{256, 17}, E{65535, 31}})
    EXPECT_EQ(avcenc_golomb_len(e.x), e.len) << e.x;
  for (int v = -300; v <= 300; ++v) EXPECT_EQ(avcenc_se_bits(v), avcenc_golomb_len(v > 0 ? 2u * v : 1u - 2 * v)) << v;
}

TEST(MvCostTables, TablesAndOffsets) {
  avcenc_mv_cost_tables t;
  const int stride = 720 + 64;
  EXPECT_EQ(avcenc_mv_cost_tables_create(&t, 720, stride, 16), 3);
  // SearchRange 16: 65 entries (-32..32) per table, 208 tables.
  EXPECT_EQ(t.store.size(), size_t{208 * 65});
  for (int qp = 0; qp < 52; ++qp)
    for (int w = 0; w < 4; ++w) {
      EXPECT_EQ(t.table[qp][w][0], 0);  // (c · 1) >> 8 = 0
      for (int d = 1; d <= 32; ++d) {
        const int want = std::min(255, avcenc_lambda_m(qp) * ((kMvCostWeights[w] * avcenc_se_bits(4 * d)) >> 8));
        ASSERT_EQ(t.table[qp][w][d], want) << qp << " " << w << " " << d;
        ASSERT_EQ(t.table[qp][w][-d], want);
      }
    }
  EXPECT_EQ(avcenc_mv_cost(&t, 51, 0, 1000), t.table[51][0][32]);  // clamped to the table's end
  EXPECT_EQ(t.large[0][0], 2 * stride);
  EXPECT_EQ(t.large[1][0], 4 * stride);
  EXPECT_EQ(t.small[0][1], -stride);
  EXPECT_EQ(t.large[0][8], 0);
  // 720 samples wide: w 45, f 7, e 6; the grid holds |m| + 2|l| <= 6 scaled by 7.
  std::set<std::pair<int, int>> want, got;
  for (int l = -3; l <= 3; ++l)
    for (int m = -6; m <= 6; ++m)
      if (std::abs(m) + 2 * std::abs(l) <= 6) want.insert({7 * m, 7 * l});
  for (int k = 0; k < t.grid_count; ++k) got.insert({t.grid[2 * k], t.grid[2 * k + 1]});
  EXPECT_EQ(got, want);
  EXPECT_EQ(t.grid_count, static_cast<int>(want.size()));
  EXPECT_EQ(t.grid[0], 0);  // (0, 0) first
  // A narrow picture (w 1, f 1, e 1) has the grid (0, 0), (-1, 0), (1, 0); a range the tables
  // cannot hold fails the start.
  EXPECT_EQ(avcenc_mv_cost_tables_create(&t, 8, 72, 4), 0);
  EXPECT_EQ(t.grid_count, 3);
  EXPECT_EQ(avcenc_mv_cost_tables_create(&t, 720, stride, 0), -1);
  avcenc_mv_cost_tables_free(&t);
  EXPECT_EQ(t.table[0][0], nullptr);
}

TEST(InterSwitches, FromTheConfiguration) {
  struct Row {
    const char* name;
    int sub_block, sub_pel, enable_me, out_of_pic, fast_mrme, range, inter16, pcm;
    bool partitions;
    int subpel;
    bool out, fast, intra;
  };
  const Row rows[] = {
      {"all on", 1, 2, 1, 1, 1, 32, 1, 1, true, 2, true, true, true},
      // I_PCM alone lets no intra candidate compete: it is no candidate of the decision.
      {"16x16 only, half samples", 0, 1, 1, 0, 0, 16, 0, 1, false, 1, false, false, false},
      {"no motion estimation: whole samples", 1, 2, 0, 1, 0, 8, 0, 0, true, 0, true, false, false},
      {"range clamped", 1, 7, 1, 1, 0, 5000, 1, 0, true, 2, true, false, true},
  };
  for (const Row& r : rows) {
    avcenc_config c{};
    c.SubBlockMode = r.sub_block;
    c.SubPelMode = r.sub_pel;
    c.EnableME = r.enable_me;
    c.OutOfPicMVs = r.out_of_pic;
    c.FastMRME = r.fast_mrme;
    c.SearchRange = r.range;
    c.EnableInter_16x16 = r.inter16;
    c.EnableInter_PCM = r.pcm;
    avcenc_inter_picture p;
    p.base.slice_type = 0;
    avcenc_inter_switches(&c, &p);
    EXPECT_EQ(p.partitions, r.partitions) << r.name;
    EXPECT_EQ(p.subpel_mode, r.subpel) << r.name;
    EXPECT_EQ(p.out_of_picture, r.out) << r.name;
    EXPECT_EQ(p.fast_mrme, r.fast) << r.name;
    EXPECT_EQ(p.intra, r.intra) << r.name;
    EXPECT_EQ(p.range, std::min(r.range, 1024)) << r.name;
  }
  // The decision's switches; TransformType clamped to 0..2.
  for (int on = 0; on < 2; ++on) {
    avcenc_config c{};
    c.TransformType = on ? 7 : 0;
    c.InsaneRDO = c.FastInterDecision = c.FastIntraDecision = c.FastSBME = c.SubBlockMode = on;
    c.HadamardTransform = !on;
    c.BlackLevel = on ? 40 : 0;
    c.BFramesCount = on ? 2 : 0;
    c.FGOStrength = on ? 150 : 0;
    avcenc_inter_picture p;
    avcenc_inter_switches(&c, &p);
    EXPECT_EQ(p.transform_type, on ? 2 : 0);
    EXPECT_EQ(p.insane_rdo, on == 1);
    EXPECT_EQ(p.fast_inter, on == 1);
    EXPECT_EQ(p.fast_intra, on == 1);
    EXPECT_EQ(p.fast_sbme, on == 1);
    EXPECT_EQ(p.hadamard, on == 0);
    EXPECT_EQ(p.base.black_level, on ? 40 : 0);
    EXPECT_EQ(p.b_frames, on == 1);
    EXPECT_EQ(p.grain_strength, on ? 100 : 0);
  }
}

// The intra kinds of a picture: EnableIntra_* in I pictures, EnableInter_* in P and B ones.
TEST(InterSwitches, IntraKindsByPictureType) {
  struct Row {
    int slice_type;
    int intra[4], inter[4];  // 16x16, 8x8, 4x4, PCM
    uint32_t kinds;
    bool intra_competes;
    uint32_t luma;  // the kinds the intra decision tries where the 8x8 transform is allowed
    uint32_t luma4;  // and where it is not
  };
  const Row rows[] = {
      {2, {1, 1, 1, 1}, {0, 0, 0, 0}, 0xF00, true, 0x700, 0x500},
      {2, {0, 0, 1, 0}, {1, 1, 1, 1}, 0x400, true, 0x400, 0x400},
      {2, {1, 0, 0, 0}, {0, 0, 1, 0}, 0x100, true, 0x100, 0x100},
      {0, {1, 1, 1, 1}, {1, 0, 0, 0}, 0x100, true, 0x100, 0x100},
      {1, {1, 0, 0, 0}, {0, 0, 1, 1}, 0xC00, true, 0x400, 0x400},
      {0, {1, 1, 1, 1}, {0, 0, 0, 1}, 0x800, false, 0x500, 0x500},
      // Only Intra 8x8: without the 8x8 transform both other kinds are tried.
      {1, {1, 1, 1, 1}, {0, 1, 0, 0}, 0x200, true, 0x200, 0x500},
  };
  for (const Row& r : rows) {
    avcenc_config c{};
    c.EnableIntra_16x16 = r.intra[0], c.EnableIntra_8x8 = r.intra[1], c.EnableIntra_4x4 = r.intra[2], c.EnableIntra_PCM = r.intra[3];
    c.EnableInter_16x16 = r.inter[0], c.EnableInter_8x8 = r.inter[1], c.EnableInter_4x4 = r.inter[2], c.EnableInter_PCM = r.inter[3];
    avcenc_inter_picture p;
    p.base.slice_type = r.slice_type;
    avcenc_inter_switches(&c, &p);
    SCOPED_TRACE(testing::Message() << "slice type " << r.slice_type << ", kinds 0x" << std::hex << r.kinds);
    EXPECT_EQ(p.base.intra_kinds, r.kinds);
    EXPECT_EQ(p.intra, r.intra_competes);
    EXPECT_EQ(avcenc_intra_luma_kinds(p.base.intra_kinds, true), r.luma);
    EXPECT_EQ(avcenc_intra_luma_kinds(p.base.intra_kinds, false), r.luma4);
  }
}

}  // namespace
}  // namespace avcenc

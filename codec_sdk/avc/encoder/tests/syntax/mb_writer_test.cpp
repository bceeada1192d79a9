// The macroblock writers' own rules: the CAVLC estimate equals the bits written, the CABAC
// estimate moves the same context slots the coder moves, level codes and their limits, the QP
// delta wrap, and records or level streams no syntax can carry.
#include <gtest/gtest.h>

#include <cstring>

#include "mb_harness.h"
#include "syntax/cabac.h"
#include "syntax/mb_writer.h"

namespace avcenc::harness {
namespace {

PictureRecipe mixed_spec(uint32_t seed) {
  PictureRecipe recipe;
  recipe.width_mbs = 6;
  recipe.height_mbs = 4;
  recipe.slice_starts = {0, 9};
  recipe.max_level = 3000;
  recipe.largest_every = 7;
  recipe.qp_steps = seed & 1;
  recipe.field = seed & 2;
  recipe.seed = seed;
  // I, P and B slices in turn; two references in each list of the inter slices.
  recipe.slice_type = static_cast<int>(seed % 3);
  recipe.refs = recipe.slice_type == 2 ? 1 : 2;
  recipe.refs1 = 2;
  return recipe;
}

TEST(AvcMbWriter, CavlcEstimateEqualsTheWrittenBits) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const Picture pic = make_picture(mixed_spec(seed));
    int32_t estimate = 0, checked = 0;
    StreamOptions opt;
    opt.before_mb = [&](avcenc_mb_writer_state* s) { estimate = avcenc_cavlc_mb_bits(s); };
    opt.after_mb = [&](avcenc_mb_writer_state*, int32_t bits) {
      EXPECT_EQ(estimate, bits) << "seed " << seed;
      ++checked;
    };
    EXPECT_EQ(write_stream(pic, opt).result, 0);
    EXPECT_EQ(checked, 24);
  }
}

TEST(AvcMbWriter, CabacEstimateCodesTheWritersBinsInItsSlots) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const Picture pic = make_picture(mixed_spec(seed));
    uint8_t predicted[AVCENC_CABAC_CONTEXTS];
    int64_t estimated = 0, written = 0;
    StreamOptions opt;
    opt.cabac = true;
    opt.before_mb = [&](avcenc_mb_writer_state* s) {
      const uint8_t before = s->contexts[0];
      estimated += avcenc_cabac_mb_bits(s, predicted);
      EXPECT_EQ(s->contexts[0], before);
    };
    opt.after_mb = [&](avcenc_mb_writer_state* s, int32_t bits) {
      EXPECT_EQ(std::memcmp(predicted, s->contexts, sizeof predicted), 0) << "seed " << seed;
      written += bits;
    };
    EXPECT_EQ(write_stream(pic, opt).result, 0);
    // Ideal costs track the coder closely over a few thousand bins.
    EXPECT_NEAR(static_cast<double>(estimated), static_cast<double>(written), 0.02 * written + 64) << seed;
  }
}

TEST(AvcMbWriter, BinCostsFollowTheStateProbabilities) {
  EXPECT_EQ(avcenc_cabac_bin_cost(1, 0), 65536);
  EXPECT_EQ(avcenc_cabac_bin_cost(1, 1), 65536);
  EXPECT_EQ(avcenc_cabac_bin_cost(126, 0), 65536);
  EXPECT_EQ(avcenc_cabac_bin_cost(0, 0), 1790);
  EXPECT_EQ(avcenc_cabac_bin_cost(0, 1), 375978);
  EXPECT_EQ(avcenc_cabac_bin_cost(4, 0), 1988);
  EXPECT_EQ(avcenc_cabac_bin_cost(4, 1), 366122);
}

// A writer state over one Intra 16x16 macroblock whose only block is the DC block.
struct DcOnly {
  avcenc_sps sps{};
  avcenc_pps pps{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
  avcenc_bitwriter w;
  avcenc_mb_record rec{};
  avcenc_mb_writer_state st;
  std::vector<int16_t> levels;

  DcOnly(int profile, std::vector<int16_t> dc) : levels(std::move(dc)) {
    sps.profile_idc = profile;
    sps.chroma_format_idc = 1;
    avcenc_bitwriter_attach(&w, buffer.data(), buffer.size());
    rec.flags = AVCENC_MB_I_16X16;
    rec.mb_type = 3;  // DC prediction, nothing but the DC block
    rec.qp = 26;
    for (int16_t v : levels) rec.total_coeff[AVCENC_BLK_LUMA_DC] += v != 0;
    st.sps = &sps;
    st.pps = &pps;
    st.writer = &w;
    st.mb = &rec;
    st.levels = levels.data();
    st.levels_end = levels.data() + levels.size();
    avcenc_slice_entropy_start(&st, 26);
  }
  // Bits of the DC block alone: the macroblock minus mb_type ue(3) (5 bits), chroma mode
  // ue(0) (1 bit) and mb_qp_delta se(0) (1 bit).
  int32_t dc_bits() { return avcenc_cavlc_mb_write(&st) - 7; }
};

TEST(AvcMbWriter, CavlcLevelCodes) {
  struct Case {
    const char* what;
    std::vector<int16_t> dc;
    int32_t bits;
  };
  const Case cases[] = {
      // coeff_token (nC 0, none) is 1 bit.
      {"empty block", {}, 1},
      // TotalCoeff 4, three trailing ones: token 6, signs 3, level 8 at suffixLength 0 in
      // prefix 14 with a 4-bit suffix (19), total_zeros 0 of 4 (5).
      {"level 8 after three trailing ones", {8, 1, -1, 1}, 6 + 3 + 19 + 5},
      // Levels 0, 1, -1, 1: token 5, signs 3, total_zeros 1 of three (3), run_before 0 for
      // the two upper ones with one zero left (1 bit each); the lowest takes the rest.
      {"three trailing ones and a zero", {0, 1, -1, 1}, 5 + 3 + 3 + 2},
      // A first level of 16 is reduced to 15 (levelCode 28): prefix 14 and 4 bits, 19; the
      // token of one coefficient without trailing ones is 6 bits, total_zeros 0 one bit.
      {"level 16 first", {16}, 6 + 19 + 1},
      // 17 (levelCode 30) takes prefix 15 and a 12-bit suffix: 28.
      {"level 17 first", {17}, 6 + 28 + 1},
      // Not first: after a 2 (reduced to 1, one bit) 16 at suffixLength 1 is levelCode 30,
      // prefix 15 with 12 bits; token of two without trailing ones 8, total_zeros 0 three.
      {"level 16 second", {16, 2}, 8 + 1 + 28 + 3},
  };
  for (const Case& c : cases) {
    DcOnly m(77, c.dc);
    EXPECT_EQ(m.dc_bits(), c.bits) << c.what;
    EXPECT_EQ(m.st.levels, m.st.levels_end) << c.what;
  }
}

TEST(AvcMbWriter, LevelsBeyondPrefix15AreOnlyForHighProfiles) {
  // 3000 first at suffixLength 0: levelCode 5996, beyond the 12-bit suffix of prefix 15.
  DcOnly main(77, {3000});
  EXPECT_EQ(avcenc_cavlc_mb_write(&main.st), AVCENC_MB_UNWRITABLE);
  DcOnly high(100, {3000});
  // Prefix 16 with a 13-bit suffix.
  EXPECT_EQ(high.dc_bits(), 6 + 17 + 13 + 1);
  // The largest level a coefficient may hold still has a code there.
  DcOnly largest(100, {-32768, 32767});
  EXPECT_GT(largest.dc_bits(), 0);
}

TEST(AvcMbWriter, QpDeltaWrapsAndStaysWhenNotSent) {
  avcenc_mb_record rec{};
  avcenc_mb_writer_state st;
  st.mb = &rec;
  st.predicted_qp = 51;
  rec.qp = 0;
  EXPECT_EQ(avcenc_mb_qp_delta(&st, true), 1);  // -51 wrapped
  EXPECT_EQ(st.predicted_qp, 0);
  rec.qp = 30;
  EXPECT_EQ(avcenc_mb_qp_delta(&st, true), -22);  // +30 wrapped
  rec.qp = 12;
  EXPECT_EQ(avcenc_mb_qp_delta(&st, false), 0);
  EXPECT_EQ(rec.qp, 30);  // the predicted QP, the delta remembered as 0
  EXPECT_EQ(st.last_qp_delta, 0);
}

TEST(AvcMbWriter, RecordsAndStreamsNoSyntaxCarriesAreRefused) {
  for (bool cabac : {false, true}) {
    auto write = [&](DcOnly& m) {
      m.pps.entropy_coding_mode_flag = cabac;
      avcenc_slice_entropy_start(&m.st, 26);
      return cabac ? avcenc_cabac_mb_write(&m.st) : avcenc_cavlc_mb_write(&m.st);
    };
    DcOnly short_stream(100, {5, 0, 3});
    short_stream.st.levels_end -= 1;  // the stream ends before the block's last level
    EXPECT_EQ(write(short_stream), AVCENC_MB_BAD_LEVELS);
    DcOnly too_many(100, {1, 1});
    too_many.rec.total_coeff[AVCENC_BLK_LUMA_DC] = 17;
    EXPECT_EQ(write(too_many), AVCENC_MB_BAD_LEVELS);
    DcOnly bad_type(100, {});
    bad_type.rec.mb_type = 27;
    EXPECT_EQ(write(bad_type), AVCENC_MB_BAD_RECORD);
    DcOnly bad_pattern(100, {});
    bad_pattern.rec.coded_block_pattern = 0x30;  // chroma pattern 3
    bad_pattern.rec.flags = AVCENC_MB_I_NXN;
    bad_pattern.rec.mb_type = 0;
    EXPECT_EQ(write(bad_pattern), AVCENC_MB_BAD_RECORD);
    DcOnly bad_mode(100, {});
    bad_mode.rec.flags = AVCENC_MB_I_NXN;
    bad_mode.rec.mb_type = 0;
    bad_mode.rec.intra_modes[5][0] = 9;
    EXPECT_EQ(write(bad_mode), AVCENC_MB_BAD_RECORD);
  }
}

}  // namespace
}  // namespace avcenc::harness

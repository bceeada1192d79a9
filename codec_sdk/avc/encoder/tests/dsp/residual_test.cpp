// Residual routines: worked values of the tables and kernels, every tier against the plain
// one, and the reconstruction against a naive model of the standard's decoding of the levels,
// for every kind, both scans, QP 0..51 and both table rows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "avc_tables.h"
#include "dsp/quant.h"
#include "dsp/residual.h"
#include "dsp/x86/residual_sse2.h"
#include "residual_model.h"

namespace {

using namespace avcenc;

struct tables_deleter {
  void operator()(avcenc_quant_tables* t) const { avcenc_quant_tables_free(t); }
};
using tables_ptr = std::unique_ptr<avcenc_quant_tables, tables_deleter>;

// Builds tables with the scales of both transforms filled. The tests pass 0 for flat offsets and 2
// for offsets that vary with the position and QP / 6.
tables_ptr make_tables(int quant_optimization) {
  tables_ptr t(avcenc_quant_tables_alloc());
  avcenc_quant_tables_fill(t.get(), true, true);
  avcenc_quant_offsets_fill(t.get(), quant_optimization);
  return t;
}

TEST(QuantTables, WorkedOffsetsAndScales) {
  auto flat = make_tables(0);
  auto adaptive = make_tables(2);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(flat->off4[kQuantLuma][0][0][0][i], 10912u);    // 341 << 5, I slices
    EXPECT_EQ(flat->off4[kQuantLuma][1][0][0][i], 6400u);     // 200 << 5, P slices
    // (6 × 200 << 5) / 4 = 9600: kept under the chroma cap 2^14, held at the luma cap 2^13.
    EXPECT_EQ(adaptive->off4[kQuantCb][1][0][0][i], 9600u);
    // The same 9600 as for chroma exceeds 2^13 = 8192, so the luma cap decides the value here.
    EXPECT_EQ(adaptive->off4[kQuantLuma][1][0][0][i], 8192u);
    EXPECT_EQ(adaptive->off4[kQuantLuma][0][0][0][i], 10912u);  // intra in I slices: no factor
  }
  // p = 6, position (3, 3): q = 4 + 72 / 5 = 18; at (0, 0) q = 4.
  EXPECT_EQ(adaptive->off4[kQuantLuma][1][0][6][15], static_cast<uint32_t>((int64_t{12} * 200 << 11) / 18));
  // Without a cap this would be (12 * 200 << 11) / 4 = 1228800. The luma cap 2^13 grows with p to
  // 2^19 = 524288 and wins, while the 273066 at (3, 3) lies below it.
  EXPECT_EQ(adaptive->off4[kQuantLuma][1][0][6][0], 1u << 19);
  // First rows of the 8x8 tables at QP % 6 = 0.
  const uint16_t mf8[4] = {13107, 12222, 16777, 12222};
  // The factor 16 is the weight of a flat scaling list, so these are the standard's scale factors
  // 20, 19, 25 and 19 times 16.
  const int16_t ls8[4] = {20 * 16, 19 * 16, 25 * 16, 19 * 16};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(flat->mf8[0][0][i], mf8[i]);
    EXPECT_EQ(flat->ls8[1][0][i], ls8[i]);
  }
  // 4x4 lines repeat their four values; scale 160, 256, 208 by class.
  EXPECT_EQ(flat->ls4[kQuantCb][0][0][0], 160);
  // Each matrix row takes eight entries, so 8 + 1 is row 1, column 1. The three position classes
  // give 10, 16 and 13 times the flat weight 16.
  EXPECT_EQ(flat->ls4[kQuantCb][0][0][8 + 1], 256);
  EXPECT_EQ(flat->ls4[kQuantCb][0][0][1], 208);
  EXPECT_EQ(flat->mf4[kQuantCr][1][0][4], flat->mf4[kQuantCr][1][0][0]);
  // Without the 8x8 transform its multipliers stay unfilled.
  tables_ptr t(avcenc_quant_tables_alloc());
  avcenc_quant_tables_fill(t.get(), true, false);
  // This also relies on the allocation handing out zeroed multipliers, since nothing has written
  // them by now.
  EXPECT_EQ(t->mf8[0][0][0], 0);
  EXPECT_FALSE(t->custom_lists || t->custom_offsets);
}

// The SIMD routines quantise and scale in a transposed layout: every table must hold the same
// value at (x, y) and (y, x), under both offset rules.
TEST(QuantTables, SameAtTransposedPositions) {
  for (int qo : {0, 2}) {
    auto t = make_tables(qo);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        for (int comp = 0; comp < 3; ++comp)
          for (int row = 0; row < 2; ++row) {
            for (int m = 0; m < 6; ++m) {
              // A row of the 4x4 multipliers and scales is eight entries wide, its four values
              // stored twice, hence the stride of 8. The offsets below hold each value once and
              // use a stride of 4.
              EXPECT_EQ(t->mf4[comp][row][m][x + 8 * y], t->mf4[comp][row][m][y + 8 * x]);
              EXPECT_EQ(t->ls4[comp][row][m][x + 8 * y], t->ls4[comp][row][m][y + 8 * x]);
            }
            for (int set = 0; set < 2; ++set)
              for (int p = 0; p <= 12; ++p)
                EXPECT_EQ(t->off4[comp][set][row][p][x + 4 * y], t->off4[comp][set][row][p][y + 4 * x]) << qo;
          }
      }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        for (int row = 0; row < 2; ++row) {
          for (int m = 0; m < 6; ++m) {
            EXPECT_EQ(t->mf8[row][m][x + 8 * y], t->mf8[row][m][y + 8 * x]);
            EXPECT_EQ(t->ls8[row][m][x + 8 * y], t->ls8[row][m][y + 8 * x]);
          }
          for (int set = 0; set < 2; ++set)
            for (int p = 0; p <= 12; ++p)
              EXPECT_EQ(t->off8[set][row][p][x + 8 * y], t->off8[set][row][p][y + 8 * x]) << qo;
        }
  }
}

// A zero coefficient quantises to zero in the SIMD routines only while every offset lies below
// 2^shift (15 + QP / 6 for 4x4 blocks, 16 + QP / 6 for 8x8 blocks).
TEST(QuantTables, OffsetsStayBelowTheShift) {
  for (int qo : {0, 2}) {
    auto t = make_tables(qo);
    for (int set = 0; set < 2; ++set)
      for (int row = 0; row < 2; ++row)
        for (int p = 0; p <= 12; ++p) {
          // For a zero coefficient only the offset is left to shift: 10912 >> 15 is 0, but an
          // offset of 32768 would already give level 1.
          for (int comp = 0; comp < 3; ++comp)
            for (int i = 0; i < 16; ++i) EXPECT_LT(t->off4[comp][set][row][p][i], uint64_t{1} << (15 + p)) << qo;
          for (int i = 0; i < 64; ++i) EXPECT_LT(t->off8[set][row][p][i], uint64_t{1} << (16 + p)) << qo;
        }
  }
}

// The SIMD routines scale a level by the scale times 2^(QP / 6 - 4) (4x4) or 2^(QP / 6 - 6)
// (8x8) in one 16-bit multiply up to QP / 6 = 8.
TEST(QuantTables, ScalesFitSixteenBitsAtTheTopShift) {
  auto t = make_tables(0);
  for (int row = 0; row < 2; ++row)
    for (int m = 0; m < 6; ++m) {
      // At QP / 6 = 8 the factor is 2^4 for 4x4 blocks and 2^2 for 8x8 blocks, so a scale may be
      // at most 2047 or 8191 to stay within a signed 16-bit word.
      for (int comp = 0; comp < 3; ++comp)
        for (int i = 0; i < 32; ++i) EXPECT_LE(t->ls4[comp][row][m][i] << 4, 32767);
      for (int i = 0; i < 64; ++i) EXPECT_LE(t->ls8[row][m][i] << 2, 32767);
    }
}

TEST(ResidualKernels, WorkedValues) {
  uint8_t src[64], pred[64];
  int16_t c[64];
  // 255 over 0: DC 4080, nothing else.
  std::memset(src, 255, 16);
  std::memset(pred, 0, 16);
  // The forward transform does not normalise, so the DC is the plain sum of the differences, 16 *
  // 255 = 4080.
  avcenc_fdct4x4_block(src, 4, pred, 4, c);
  EXPECT_EQ(c[0], 4080);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(c[i], 0);
  // The largest magnitude, 9180, at odd/odd positions.
  // The row and column weights (1, 2, -2, -1) reach 9 × 1020 at (1, 1).
  const int w[4] = {1, 2, -2, -1};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Only the sign of the weights is used. Each difference is +255 or -255 in step with its
      // weight, so no term cancels: the absolute weights add up to 6 in each direction, and 6 * 6
      // * 255 = 9180.
      const bool pos = w[y] * w[x] > 0;
      src[4 * y + x] = pos ? 255 : 0;
      pred[4 * y + x] = pos ? 0 : 255;
    }
  avcenc_fdct4x4_block(src, 4, pred, 4, c);
  EXPECT_EQ(c[5], 9180);
  // 8x8 DC of 255s: 16320.
  std::memset(src, 255, 64);
  std::memset(pred, 0, 64);
  avcenc_fdct8x8_block(src, 8, pred, 8, c);
  // Again a plain sum, 64 * 255, which still fits a signed 16-bit coefficient.
  EXPECT_EQ(c[0], 16320);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(c[i], 0);
  // A single residual of 1 at (0, 0): 1 in rows 0-5, columns 0-5, 0 elsewhere.
  std::memset(src, 0, 64);
  // pred is still all zero from the case before, so this one sample is the whole residual.
  src[0] = 1;
  avcenc_fdct8x8_block(src, 8, pred, 8, c);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(c[i], (i >> 3) < 6 && (i & 7) < 6 ? 1 : 0) << i;
  // Symmetric rounding.
  EXPECT_EQ(avcenc_quant_coef(1000, 13107, 10912, 15), -avcenc_quant_coef(-1000, 13107, 10912, 15));
  // The unclamped magnitude would be 32768 * 65535 >> 15 = 65535, so the result is held at 32767
  // to fit a 16-bit level.
  EXPECT_EQ(avcenc_quant_coef(-32768, 65535, 0, 15), -32767);
  // Intra 16x16 DC scaling: F = 93 and -117 with LS0 224 at QP / 6 = 0 give 326 and -409.
  EXPECT_EQ(((93 * 224) + 32) >> 6, 326);
  int16_t dc_list[16] = {}, out[16];
  dc_list[0] = 93;  // F = H L H of a lone DC level is that level at every position
  avcenc_i16_dc_inverse(dc_list, false, 0, 224, out);
  for (int16_t v : out) EXPECT_EQ(v, 326);
  // The sign matters in this direction: -117 * 224 = -26208 lies exactly halfway, and adding 32
  // before the arithmetic shift gives -409, whereas +117 would give 410.
  dc_list[0] = -117;
  avcenc_i16_dc_inverse(dc_list, false, 0, 224, out);
  for (int16_t v : out) EXPECT_EQ(v, -409);
}

// ---- Tiers against each other and against the model ----------------------------------

struct io {
  // Two packed blocks of up to 16x16 samples. Luma tests use the first with a pitch of 16; the
  // chroma test takes the first 64 bytes of each as the 8x8 blocks of the two components.
  alignas(16) uint8_t src[2][256];
  alignas(16) uint8_t pred[2][256];
};

// Fills both blocks by kind: 0 makes source and prediction independent, 1 keeps them within 10 of
// each other, 2 sets them to opposite extremes for differences of 255 or -255, and 3 makes them
// equal. Kind 2 replaces the prediction drawn first.
void fill(io& b, std::mt19937& rng, int kind) {
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 256; ++i) {
      const int p = static_cast<int>(rng() & 255);
      b.pred[c][i] = static_cast<uint8_t>(p);
      switch (kind) {
        case 0: b.src[c][i] = static_cast<uint8_t>(rng() & 255); break;
        case 1: b.src[c][i] = static_cast<uint8_t>(std::clamp(p + static_cast<int>(rng() % 21) - 10, 0, 255)); break;
        case 2:
          b.src[c][i] = rng() & 1 ? 255 : 0;
          b.pred[c][i] = static_cast<uint8_t>(255 - b.src[c][i]);
          break;
        default: b.src[c][i] = b.pred[c][i]; break;
      }
    }
}

// Puts level k at the raster position scan[k], row in the upper bits and column in the lower two.
// With start = 1 entry 0 is skipped and c[0][0] stays 0, ready for a DC that the caller supplies.
void to_matrix4(const int16_t* levels, const uint8_t* scan, int start, int64_t c[4][4]) {
  std::memset(c, 0, sizeof(int64_t) * 16);
  for (int k = start; k < 16; ++k) c[scan[k] >> 2][scan[k] & 3] = levels[k];
}

// What a routine hands over of one list of levels (every `step`-th of n): nonzero count,
// length up to the last nonzero level, and half bits of that prefix (2 · signed Exp-Golomb
// length + 1 a nonzero level, 1 a zero one).
struct list_stats {
  int count = 0, length = 0;
  int64_t half = 0;
};
// Computes the expected statistics straight from the levels, apart from the routines' own
// counting. For {1, 0, -2, 0} the count is 2, the length 3 and the half bits 7 + 1 + 11 = 19; the
// trailing zero costs nothing.
list_stats stats_of(const int16_t* v, int n, int step = 1) {
  list_stats s;
  for (int i = 0; i < n; ++i)
    if (v[i * step]) s.count++, s.length = i + 1;
  for (int i = 0; i < s.length; ++i) {
    // The signed Exp-Golomb mapping: 1, -1, 2, -2 become 1, 2, 3, 4.
    const int64_t x = v[i * step], code = x > 0 ? 2 * x - 1 : -2 * x;
    if (!x) {
      s.half += 1;
      continue;
    }
    // Code lengths are odd and grow by 2 each time code + 1 doubles. Level -2 has code 4, and 5
    // needs three binary digits, so the length ends at 5.
    int bits = 1;
    while ((code + 1) >> (bits / 2 + 1)) bits += 2;
    s.half += 2 * bits + 1;
  }
  return s;
}

struct case_params {
  int qp, slice_type;
  bool field, cabac;
};

// Holds one table set for each offset rule, built anew for each test. A context is made from one
// of them, and the tests use it while the fixture and thus the tables are alive.
class ResidualTiers : public ::testing::Test {
 protected:
  void SetUp() override { tables_[0] = make_tables(0), tables_[1] = make_tables(2); }
  // qo is an index into tables_, not the optimisation value: 0 selects the flat offsets and 1 the
  // tables made with 2.
  avcenc_quant_ctx ctx(const case_params& p, int kind, bool eight, int qo) {
    avcenc_quant_ctx q;
    avcenc_quant_ctx_set(&q, tables_[qo].get(), kind, eight, p.qp, p.slice_type, p.cabac, p.field);
    return q;
  }
  tables_ptr tables_[2];
};

// Calls f for 52 QPs, three slice types, both scans and four kinds of content, 1248 cases. One
// generator with a fixed seed runs through all of them, so an extra draw in f changes the data of
// each later case. The entropy coder alternates with the parity of QP + kind, which pairs it with
// both offset rules across the QPs.
template <class F>
void for_cases(F&& f) {
  std::mt19937 rng(7);
  for (int qp = 0; qp <= 51; ++qp)
    for (int st : {2, 0, 1})
      for (int field = 0; field < 2; ++field)
        for (int kind = 0; kind < 4; ++kind) f(case_params{qp, st, field != 0, ((qp + kind) & 1) != 0}, kind, rng);
}

TEST_F(ResidualTiers, Intra4x4And16x16MatchTheModelInEveryTier) {
  const avcenc_resid_kernels* tiers[2] = {&avcenc_resid_plain(), &avcenc_resid_sse2()};
  for_cases([&](const case_params& p, int kind, std::mt19937& rng) {
    io b;
    fill(b, rng, kind);
    const avcenc_quant_ctx q = ctx(p, kQuantLuma, false, kind & 1);
    const uint8_t* scan = avcenc_scan4x4(p.field);
    // Intra 4x4.
    int16_t lv[2][16];
    alignas(16) uint8_t rec[2][64];
    int32_t r[2];
    for (int t = 0; t < 2; ++t) {
      avcenc_job_block job{b.src[0], b.pred[0], rec[t], 0, lv[t]};
      r[t] = tiers[t]->i4x4(&job, &q);
    }
    // A failed ASSERT returns only from this lambda. The remaining checks of the case are skipped,
    // but for_cases goes on with the next one.
    ASSERT_EQ(r[0], r[1]) << p.qp;
    if (r[0]) {
      EXPECT_EQ(0, std::memcmp(lv[0], lv[1], sizeof lv[0]));
    }
    for (int y = 0; y < 4; ++y) ASSERT_EQ(0, std::memcmp(rec[0] + 16 * y, rec[1] + 16 * y, 4));
    int64_t c[4][4], d[4][4];
    // The levels are read even when the routine returned 0, so the plain tier must have written
    // all sixteen, zeros included. The model then has to arrive at the bare prediction.
    to_matrix4(lv[0], scan, 0, c);
    model::scale4(c, p.qp, false, d);
    uint8_t m[64];
    model::recon4(d, b.pred[0], 4, m, 16);
    for (int y = 0; y < 4; ++y) ASSERT_EQ(0, std::memcmp(m + 16 * y, rec[0] + 16 * y, 4)) << "i4x4 qp " << p.qp;
    // Intra 16x16.
    int16_t dc[2][16], ac[2][256];
    alignas(16) uint8_t rec16[2][256];
    avcenc_job_i16x16 jobs[2];
    for (int t = 0; t < 2; ++t) {
      jobs[t] = avcenc_job_i16x16{b.src[0], b.pred[0], rec16[t], dc[t], ac[t]};
      r[t] = tiers[t]->i16x16(&jobs[t], &q);
    }
    ASSERT_EQ(r[0], r[1]);
    ASSERT_EQ(jobs[0].ac_mask, jobs[1].ac_mask);
    ASSERT_EQ(jobs[0].dc_nonzero, jobs[1].dc_nonzero);
    // Intra 16x16 codes luma AC for the whole macroblock or not at all, so a single bit in ac_mask
    // makes the pattern 15.
    EXPECT_EQ(r[0], jobs[0].ac_mask ? 15 : 0);
    ASSERT_EQ(0, std::memcmp(rec16[0], rec16[1], 256)) << "i16 qp " << p.qp;
    if (jobs[0].dc_nonzero) {
      EXPECT_EQ(0, std::memcmp(dc[0], dc[1], sizeof dc[0]));
    }
    int64_t dcm[4][4], dcs[4][4];
    to_matrix4(dc[0], scan, 0, dcm);
    model::luma_dc(dcm, p.qp, dcs);
    uint8_t m16[256];
    for (int k = 0; k < 16; ++k) {
      const bool coded = (jobs[0].ac_mask >> (15 - k)) & 1;
      if (coded) {
        // 30 bytes are the 15 AC levels. Entry 0 is left out because the DC travels in its own
        // list.
        EXPECT_EQ(0, std::memcmp(ac[0] + 16 * k + 1, ac[1] + 16 * k + 1, 30));
      }
      int16_t zero[16] = {};
      // The buffer of a block whose mask bit is clear is not relied on; the model gets zeros for
      // it, as a decoder would.
      to_matrix4(coded ? ac[0] + 16 * k : zero, scan, 1, c);
      // The DC is already scaled by the model's DC path, which is why scale4 is called with true
      // here and with false for blocks that carry their own DC. The list may hold nothing useful
      // when dc_nonzero is 0, so it is used only behind that test.
      c[0][0] = jobs[0].dc_nonzero ? dcs[k >> 2][k & 3] : 0;
      model::scale4(c, p.qp, true, d);
      // Sample offset of raster block k at pitch 16: block 6 is in row 1, column 2, so 64 + 8 =
      // 72.
      const int o = 64 * (k >> 2) + 4 * (k & 3);
      model::recon4(d, b.pred[0] + o, 16, m16 + o, 16);
    }
    ASSERT_EQ(0, std::memcmp(m16, rec16[0], 256)) << "i16 model qp " << p.qp;
  });
}

TEST_F(ResidualTiers, Inter4x4AndChromaMatchTheModelInEveryTier) {
  const avcenc_resid_kernels* tiers[2] = {&avcenc_resid_plain(), &avcenc_resid_sse2()};
  for_cases([&](const case_params& p, int kind, std::mt19937& rng) {
    io b;
    fill(b, rng, kind);
    const uint8_t* scan = avcenc_scan4x4(p.field);
    const avcenc_quant_ctx q = ctx(p, kQuantLuma, false, kind & 1);
    int16_t lv[2][256];
    alignas(16) uint8_t rec[2][256];
    avcenc_job_inter jobs[2];
    int32_t r[2];
    for (int t = 0; t < 2; ++t) {
      jobs[t] = avcenc_job_inter{b.src[0], b.pred[0], rec[t], 0, lv[t], 0, 7, 0};
      r[t] = tiers[t]->inter4x4(&jobs[t], &q);
      EXPECT_EQ(jobs[t].cleared, 0);
    }
    ASSERT_EQ(r[0], r[1]);
    ASSERT_EQ(jobs[0].mask, jobs[1].mask);
    ASSERT_EQ(0, std::memcmp(rec[0], rec[1], 256));
    uint8_t m[256];
    for (int k = 0; k < 16; ++k) {
      const bool coded = (jobs[0].mask >> (15 - k)) & 1;
      if (coded) {
        EXPECT_EQ(0, std::memcmp(lv[0] + 16 * k, lv[1] + 16 * k, 32));
      }
      int64_t c[4][4], d[4][4];
      int16_t zero[16] = {};
      to_matrix4(coded ? lv[0] + 16 * k : zero, scan, 0, c);
      model::scale4(c, p.qp, false, d);
      const int o = 64 * (k >> 2) + 4 * (k & 3);
      model::recon4(d, b.pred[0] + o, 16, m + o, 16);
    }
    ASSERT_EQ(0, std::memcmp(m, rec[0], 256)) << "inter4x4 qp " << p.qp;
    for (int t = 0; t < 2; ++t) {
      int64_t half = 0;
      for (int k = 0; k < 16; ++k) {
        // Both tiers are held to statistics derived from the plain tier's levels, which were shown
        // equal on the coded blocks. A block dropped from the mask must report count and length 0,
        // even if it had levels before.
        const list_stats want = (jobs[0].mask >> (15 - k)) & 1 ? stats_of(lv[0] + 16 * k, 16) : list_stats{};
        ASSERT_EQ(jobs[t].stats.count[k], want.count) << "tier " << t << " block " << k;
        ASSERT_EQ(jobs[t].stats.length[k], want.length) << "tier " << t << " block " << k;
        half += want.half;
      }
      ASSERT_EQ(jobs[t].stats.half_bits, half) << "tier " << t;
    }
    // Chroma, both components, at the chroma QP of the luma QP.
    const int qpc = zandu::avc::chroma_qp[p.qp];
    case_params pc = p;
    pc.qp = qpc;
    for (int comp = 0; comp < 2; ++comp) {
      const avcenc_quant_ctx qc = ctx(pc, comp ? kQuantCr : kQuantCb, false, kind & 1);
      int16_t dc[2][2][4], ac[2][2][64];
      alignas(16) uint8_t rc[2][2][64];
      avcenc_job_chroma cj[2];
      for (int t = 0; t < 2; ++t) {
        for (int cc = 0; cc < 2; ++cc) {
          cj[t].src[cc] = b.src[cc];
          cj[t].pred[cc] = b.pred[cc];
          cj[t].recon[cc] = rc[t][cc];
          cj[t].dc[cc] = dc[t][cc];
          cj[t].ac[cc] = ac[t][cc];
        }
        // The job lists the buffers of both components, but a call fills only those of comp, so
        // every check below is indexed by comp.
        r[t] = tiers[t]->chroma(&cj[t], &qc, comp);
      }
      ASSERT_EQ(r[0], r[1]);
      ASSERT_EQ(cj[0].ac_mask[comp], cj[1].ac_mask[comp]);
      ASSERT_EQ(cj[0].dc_nonzero[comp], cj[1].dc_nonzero[comp]);
      EXPECT_EQ(r[0], (cj[0].ac_mask[comp] ? 2 : 0) | (cj[0].dc_nonzero[comp] ? 1 : 0));
      ASSERT_EQ(0, std::memcmp(rc[0][comp], rc[1][comp], 64));
      // These levels go into the model whatever dc_nonzero says, so the plain tier must leave
      // zeros here when no DC level remains.
      int64_t dcl[4] = {dc[0][comp][0], dc[0][comp][1], dc[0][comp][2], dc[0][comp][3]}, dcs[4];
      model::chroma_dc(dcl, qpc, dcs);
      uint8_t mc[64];
      for (int k = 0; k < 4; ++k) {
        const bool coded = (cj[0].ac_mask[comp] >> (3 - k)) & 1;
        int64_t c[4][4], d[4][4];
        int16_t zero[16] = {};
        to_matrix4(coded ? ac[0][comp] + 16 * k : zero, scan, 1, c);
        c[0][0] = dcs[k];
        model::scale4(c, qpc, true, d);
        const int o = 32 * (k >> 1) + 4 * (k & 1);
        model::recon4(d, b.pred[comp] + o, 8, mc + o, 8);
      }
      ASSERT_EQ(0, std::memcmp(mc, rc[0][comp], 64)) << "chroma qp " << qpc;
      for (int t = 0; t < 2; ++t) {
        const avcenc_chroma_level_stats& got = cj[t].stats[comp];
        // Entry 0 is the DC list and entries 1 to 4 are the AC lists of the four blocks. AC
        // lengths count from the first AC level, so they reach 15 at most.
        list_stats want[5];
        if (cj[0].dc_nonzero[comp]) want[0] = stats_of(dc[0][comp], 4);
        for (int k = 0; k < 4; ++k)
          if ((cj[0].ac_mask[comp] >> (3 - k)) & 1) want[1 + k] = stats_of(ac[0][comp] + 16 * k + 1, 15);
        int64_t half = 0;
        for (int i = 0; i < 5; ++i) {
          ASSERT_EQ(got.count[i], want[i].count) << "tier " << t << " list " << i;
          ASSERT_EQ(got.length[i], want[i].length) << "tier " << t << " list " << i;
          half += want[i].half;
        }
        ASSERT_EQ(got.half_bits, half) << "tier " << t;
      }
    }
  });
}

TEST_F(ResidualTiers, Transform8x8MatchesTheModelInEveryTier) {
  const avcenc_resid_kernels* tiers[2] = {&avcenc_resid_plain(), &avcenc_resid_sse2()};
  for_cases([&](const case_params& p, int kind, std::mt19937& rng) {
    io b;
    fill(b, rng, kind);
    const uint8_t* scan = avcenc_scan8x8(p.field);
    const avcenc_quant_ctx q = ctx(p, kQuantLuma, true, kind & 1);
    // Turns the levels of one 8x8 block back into a matrix and compares the model's reconstruction
    // with rec. CABAC keeps the 64 levels in scan order; CAVLC deals them out to four lists of 16,
    // so scan position 5 is entry 1 of list 1, at index 17.
    auto check_block = [&](const int16_t* levels, const uint8_t* pred, int pp, const uint8_t* rec, const char* what) {
      int64_t c[8][8] = {}, d[8][8];
      for (int k = 0; k < 64; ++k) c[scan[k] >> 3][scan[k] & 7] = levels[p.cabac ? k : 16 * (k & 3) + (k >> 2)];
      model::scale8(c, p.qp, d);
      uint8_t m[128];
      model::recon8(d, pred, pp, m, 16);
      for (int y = 0; y < 8; ++y) ASSERT_EQ(0, std::memcmp(m + 16 * y, rec + 16 * y, 8)) << what << " qp " << p.qp;
    };
    // Intra 8x8 (level buffer with its work space).
    int16_t lv[2][128];
    alignas(16) uint8_t rec[2][128];
    int32_t r[2];
    for (int t = 0; t < 2; ++t) {
      avcenc_job_block job{b.src[0], b.pred[0], rec[t], 0, lv[t]};
      r[t] = tiers[t]->i8x8(&job, &q);
    }
    ASSERT_EQ(r[0], r[1]);
    for (int y = 0; y < 8; ++y) ASSERT_EQ(0, std::memcmp(rec[0] + 16 * y, rec[1] + 16 * y, 8));
    if (r[0]) {
      // 128 bytes are the 64 levels in the first half of the buffer. The second half is work space
      // and may differ between the tiers.
      EXPECT_EQ(0, std::memcmp(lv[0], lv[1], 128));
    }
    check_block(lv[0], b.pred[0], 8, rec[0], "i8x8");
    // Inter 8x8.
    std::vector<int16_t> il[2] = {std::vector<int16_t>(512), std::vector<int16_t>(512)};
    alignas(16) uint8_t rec16[2][256];
    avcenc_job_inter jobs[2];
    for (int t = 0; t < 2; ++t) {
      jobs[t] = avcenc_job_inter{b.src[0], b.pred[0], rec16[t], 0, il[t].data(), 0, 7, 0};
      r[t] = tiers[t]->inter8x8(&jobs[t], &q);
    }
    ASSERT_EQ(r[0], r[1]);
    ASSERT_EQ(jobs[0].mask, jobs[1].mask);
    ASSERT_EQ(0, std::memcmp(rec16[0], rec16[1], 256));
    uint32_t want_mask = 0;
    for (int blk = 0; blk < 4; ++blk) {
      const int o = 128 * (blk >> 1) + 8 * (blk & 1);
      if ((r[0] >> blk) & 1) {
        EXPECT_EQ(0, std::memcmp(il[0].data() + 64 * blk, il[1].data() + 64 * blk, 128));
        // A coded 8x8 block is marked at its first 4x4 block, raster 0, 2, 8 or 10. Block 3
        // therefore sets bit 15 - 10 = 5.
        want_mask |= 1u << (15 - (blk == 0 ? 0 : blk == 1 ? 2 : blk == 2 ? 8 : 10));
      }
      check_block(il[0].data() + 64 * blk, b.pred[0] + o, 16, rec16[0] + o, "inter8x8");
    }
    // Under CAVLC the mask stays 0, so a caller has to take the coded blocks from the return
    // value.
    EXPECT_EQ(jobs[0].mask, p.cabac ? want_mask : 0u);
    // The statistics by 4x4 slot: CAVLC list k of block b8, under CABAC the counts of scan
    // positions k, k + 4, ... and the 64 levels' length at the block's first slot.
    for (int t = 0; t < 2; ++t) {
      int64_t half = 0;
      for (int b8 = 0; b8 < 4; ++b8) {
        const bool coded = (r[0] >> b8) & 1;
        const int16_t* v = il[0].data() + 64 * b8;
        const list_stats whole = coded && p.cabac ? stats_of(v, 64) : list_stats{};
        half += whole.half;
        for (int k = 0; k < 4; ++k) {
          // Raster index of 4x4 block k inside 8x8 block b8: b8 = 3, k = 1 gives 8 + 0 + 2 + 1 =
          // 11.
          const int slot = 8 * (b8 >> 1) + 4 * (k >> 1) + 2 * (b8 & 1) + (k & 1);
          list_stats want = !coded ? list_stats{} : p.cabac ? stats_of(v + k, 16, 4) : stats_of(v + 16 * k, 16);
          // CABAC codes the 64 levels as one list, so slots 1 to 3 report length 0 and the bits
          // were added once from whole. Under CAVLC each of the four lists has its own length and
          // its own bits.
          if (p.cabac) want.length = k == 0 ? whole.length : 0;
          else half += want.half;
          ASSERT_EQ(jobs[t].stats.count[slot], want.count) << "tier " << t << " slot " << slot;
          ASSERT_EQ(jobs[t].stats.length[slot], want.length) << "tier " << t << " slot " << slot;
        }
      }
      ASSERT_EQ(jobs[t].stats.half_bits, half) << "tier " << t;
    }
  });
}

TEST_F(ResidualTiers, SourceEqualToPredictionCodesNothing) {
  io b;
  std::mt19937 rng(3);
  fill(b, rng, 3);
  const avcenc_resid_kernels* tiers[2] = {&avcenc_resid_plain(), &avcenc_resid_sse2()};
  for (const avcenc_resid_kernels* t : tiers) {
    // QP 0 has the finest quantiser steps, so a stray coefficient would be most likely to survive
    // as a level here.
    const avcenc_quant_ctx q = ctx({0, 2, false, true}, kQuantLuma, false, 0);
    int16_t dc[16], ac[256];
    alignas(16) uint8_t rec[256];
    avcenc_job_i16x16 job{b.src[0], b.pred[0], rec, dc, ac};
    EXPECT_EQ(t->i16x16(&job, &q), 0);
    EXPECT_EQ(job.ac_mask, 0u);
    EXPECT_EQ(job.dc_nonzero, 0);
    // Without levels the reconstruction must be the prediction byte for byte, not merely close to
    // it.
    EXPECT_EQ(0, std::memcmp(rec, b.pred[0], 256));
  }
}

TEST(ResidualKernels, Intra16x16DcOnlyReturnsZeroWithTheDcWordSet) {
  auto t = make_tables(0);
  avcenc_quant_ctx q;
  avcenc_quant_ctx_set(&q, t.get(), kQuantLuma, false, 20, 2, false, false);
  alignas(16) uint8_t src[256], pred[256], rec[2][256];
  std::memset(pred, 100, 256);
  std::memset(src, 140, 256);  // a flat offset: DC only
  const avcenc_resid_kernels* tiers[2] = {&avcenc_resid_plain(), &avcenc_resid_sse2()};
  for (int i = 0; i < 2; ++i) {
    int16_t dc[16], ac[256];
    avcenc_job_i16x16 job{src, pred, rec[i], dc, ac};
    // The return value speaks for AC levels alone. A caller that took 0 to mean an empty
    // macroblock would lose the DC, so dc_nonzero has to be checked as well.
    EXPECT_EQ(tiers[i]->i16x16(&job, &q), 0);
    EXPECT_NE(job.dc_nonzero, 0);
    EXPECT_EQ(job.ac_mask, 0u);
    // The residual of 40 passes through the quantiser at QP 20, so the samples may miss 140
    // slightly. Between the tiers no such tolerance applies, as the final comparison shows.
    for (int k = 0; k < 256; ++k) EXPECT_NEAR(rec[i][k], 140, 2);
  }
  EXPECT_EQ(0, std::memcmp(rec[0], rec[1], 256));
}

}  // namespace

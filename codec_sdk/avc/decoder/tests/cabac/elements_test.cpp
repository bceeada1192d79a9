// The macroblock elements and residual blocks decoded from bins written by the model
// encoder with the contexts the standard selects: one table of edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "cabac_mb.h"
#include "cabac_model.h"

namespace {

using namespace zandu::avcdec;
namespace avc = zandu::avc;

// Both values are negative, so they can't collide with a ctxIdx, which indexes the state array
// from 0.
constexpr int kBypass = -1, kTerminate = -2;
struct Bin {
  int ctx;  // ctxIdx, or kBypass / kTerminate
  int bin;
};
using Bins = std::vector<Bin>;

// Gives n copies of one bin, for unary prefixes and flags that stay on a single context.
Bins repeat(int ctx, int bin, int n) { return Bins(size_t(n), Bin{ctx, bin}); }
// Takes the left side by value and appends to that copy, so the shared constants stay unchanged
// when cases chain them. A bare braced list can't be an operand of +, hence the spelled-out
// Bins{...} in the tables.
Bins operator+(Bins a, const Bins& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A one-macroblock slice (the first of its slice: no neighbours) at SliceQPY 26.
struct Slice {
  // The slice context points into these members, so a Slice has to stay where it was built; a
  // moved one would still refer to the old object.
  avcdec_sps sps{};
  avcdec_pps pps{};
  avcdec_slice_header sh{};
  avcdec_dequant dq{};
  std::vector<avcdec_mb_info> mbs = std::vector<avcdec_mb_info>(1);
  std::unique_ptr<avcdec_slice_ctx> c = std::make_unique<avcdec_slice_ctx>();
  avcdec_cabac_slice cb;
  // Kept as a member because the engine reads these bytes after write() has returned.
  std::vector<uint8_t> data;

  Slice(int slice_type, int num_ref, bool t8) {
    sh.slice_type = slice_type;
    pps.transform_8x8_mode_flag = t8;
    sps.direct_8x8_inference_flag = 1;
    for (auto& l : dq.scale4)
      for (auto& m : l)
        for (auto& v : m) v = 16;
    for (auto& l : dq.scale8)
      for (auto& m : l)
        for (auto& v : m) v = 16;
    avcdec_slice_ctx& x = *c;
    // The context gets plain pointers and owns none of what they point to.
    x.sps = &sps;
    x.pps = &pps;
    x.sh = &sh;
    x.dequant = &dq;
    x.width_mbs = x.height_mbs = 1;
    x.mbs = mbs.data();
    // Base of the mb_qp_delta cases: a delta of -1 leaves 25, +1 leaves 27 and -26 leaves 0.
    x.qp = 26;
    x.num_ref[0] = x.num_ref[1] = num_ref;
    mbs[0].slice = 0;
    cb.mbs.resize(1);
    // Sets the starting states that write() copies for the encoder, so it has to come before
    // write().
    avcdec_cabac_init_contexts(cb.ctx, slice_type == kSliceI, 0, 26);
  }
  // Writes the bins and end_of_slice_flag 1, and starts the engine on them. `pcm_after`
  // inserts 384 sample bytes after that many bins (a terminate bin of 1).
  void write(const Bins& bins, size_t pcm_after = SIZE_MAX) {
    // Call this once, before any decoding. The encoder adapts its own copy of the context states,
    // while the decoder later adapts cb.ctx from the same start; copying after decoding had begun
    // would put the two out of step.
    cabac_test::Encoder enc;
    cabac_test::State st[avc::CABAC_CONTEXTS];
    for (int i = 0; i < avc::CABAC_CONTEXTS; ++i) st[i] = cabac_test::from_byte(cb.ctx[i]);
    for (size_t i = 0; i < bins.size(); ++i) {
      const Bin& b = bins[i];
      if (b.ctx == kBypass) enc.bypass(b.bin);
      else if (b.ctx == kTerminate) enc.terminate(b.bin);
      else enc.decision(st[b.ctx], b.bin);
      // Counts bins from 1: a value of 3 inserts the samples after bins[2]. The default SIZE_MAX
      // matches no bin.
      if (i + 1 == pcm_after) {
        uint8_t samples[384];
        // The pattern wraps modulo 256, so sample 37 is 259 - 256 = 3; the I_PCM check computes
        // the same expression.
        for (int k = 0; k < 384; ++k) samples[k] = uint8_t(k * 7);
        // This restarts the arithmetic coder but leaves the states in st as they are, so bins
        // after the samples go on with the adapted contexts.
        enc.raw_bytes(samples, 384);
      }
    }
    enc.terminate(1);
    data = enc.finish();
    cb.engine.start(data.data(), data.data() + data.size());
  }
};

// cbp bins of a first macroblock with nothing coded: luma increments 0, 1, 2, 3 (absent
// neighbours count as coded), chroma increment 0.
const Bins kCbpNone = {{73, 0}, {74, 0}, {75, 0}, {76, 0}, {77, 0}};
// A zero difference is a single 0 bin per component. The increment stays 0 for later partitions
// too, since the differences before them are zero, so cases can repeat this once per partition.
const Bins kMvdZero = {{avc::CABAC_MVD_X, 0}, {avc::CABAC_MVD_Y, 0}};
// A prefix of nine 1-bins.
const Bins kMvdPrefix9 = Bins{{40, 1}, {43, 1}, {44, 1}, {45, 1}} + repeat(46, 1, 5);
const Bins kP16x16 = {{14, 0}, {15, 0}, {16, 0}};
// In order: not I_NxN, not I_PCM, no luma AC, no chroma, two bins of prediction mode 0, and chroma
// mode 0. mb_qp_delta follows even with nothing coded, then the DC block's coded flag at 85 + 3 =
// 88, as absent neighbours count as coded for an intra macroblock.
const Bins kI16x16NoCbp = {{3, 1}, {kTerminate, 0}, {6, 0}, {7, 0}, {9, 0}, {10, 0}, {64, 0}};

struct MbCase {
  const char* name;
  int slice_type;
  int num_ref;
  Bins bins;
  // Expected return of macroblock(): 1 for accepted, 0 for refused. A refused case may leave check
  // null, because the loop skips it; an accepted one must supply it.
  int ok;
  std::function<void(const avcdec_slice_ctx&, const avcdec_mb_info&)> check;
  size_t pcm_after = SIZE_MAX;
};

TEST(CabacElements, MacroblockEdgeCases) {
  // Bypass bins after kMvdPrefix9 are an Exp-Golomb suffix of order 3, then the sign. In
  // mvd_prefix9_suffix, 1 adds 8 and raises the order to 4, 0 ends the escape and 0101 adds 5: 9 +
  // 8 + 5 = 22. With no neighbours the prediction is zero, so the vector equals the difference.
  const MbCase cases[] = {
      {"p_16x16", kSliceP, 1, kP16x16 + kMvdZero + kCbpNone, 1,
       [](auto&, auto& m) { EXPECT_EQ(m.kind, kMbP16x16); }},
      {"p_16x8", kSliceP, 1, Bins{{14, 0}, {15, 1}, {17, 1}} + kMvdZero + kMvdZero + kCbpNone, 1,
       [](auto&, auto& m) { EXPECT_EQ(m.kind, kMbP16x8); }},
      {"p_8x16", kSliceP, 1, Bins{{14, 0}, {15, 1}, {17, 0}} + kMvdZero + kMvdZero + kCbpNone, 1,
       [](auto&, auto& m) { EXPECT_EQ(m.kind, kMbP8x16); }},
      {"p_8x8", kSliceP, 1, Bins{{14, 0}, {15, 0}, {16, 1}} + repeat(21, 1, 4) + kMvdZero + kMvdZero + kMvdZero + kMvdZero + kCbpNone, 1,
       [](auto& c, auto& m) {
         EXPECT_EQ(m.kind, kMbP8x8);
         for (int q = 0; q < 4; ++q) EXPECT_EQ(c.sub_types[q], 0);
       }},
      // The intra suffix of a P slice reaches I_PCM (5 + 25) through its terminate bin; the
      // engine starts again after the samples.
      {"p_intra_suffix_pcm", kSliceP, 1, {{14, 1}, {17, 1}, {kTerminate, 1}}, 1,
       [](auto& c, auto& m) {
         EXPECT_EQ(m.kind, kMbIPcm);
         for (int k = 0; k < 384; ++k) ASSERT_EQ(c.pcm[k], uint8_t(k * 7));
       },
       3},
      {"mvd_prefix9_suffix0_negative", kSliceP, 1,
       kP16x16 + kMvdPrefix9 + Bins{{kBypass, 0}, {kBypass, 0}, {kBypass, 0}, {kBypass, 0}, {kBypass, 1}} +
           Bins{{47, 0}} + kCbpNone,
       1, [](auto&, auto& m) { EXPECT_EQ(m.mv[0][15].x, -9); }},
      {"mvd_prefix9_suffix", kSliceP, 1,
       kP16x16 + kMvdPrefix9 + Bins{{kBypass, 1}, {kBypass, 0}, {kBypass, 0}, {kBypass, 1}, {kBypass, 0}, {kBypass, 1}} +
           Bins{{kBypass, 0}, {47, 0}} + kCbpNone,
       1, [](auto&, auto& m) { EXPECT_EQ(m.mv[0][0].x, 22); }},
      {"mvd_suffix_unbounded", kSliceP, 1, kP16x16 + kMvdPrefix9 + repeat(kBypass, 1, 14), 0, nullptr},
      {"ref_idx_2_of_3", kSliceP, 3, kP16x16 + Bins{{54, 1}, {58, 1}, {59, 0}} + kMvdZero + kCbpNone, 1,
       [](auto&, auto& m) { EXPECT_EQ(m.ref[0][3], 2); }},
      {"ref_idx_beyond_list", kSliceP, 3, kP16x16 + Bins{{54, 1}, {58, 1}, {59, 1}}, 0, nullptr},
      // mb_qp_delta: bins 1,1,0 give -1 and 1,0 give +1; 52 ones give -26, 51 would be +26.
      {"qp_delta_minus1", kSliceI, 1, kI16x16NoCbp + Bins{{60, 1}, {62, 1}, {63, 0}, {88, 0}}, 1,
       [](auto& c, auto& m) {
         EXPECT_EQ(c.qp, 25);
         EXPECT_EQ(m.kind, kMbI16x16);
       }},
      {"qp_delta_plus1", kSliceI, 1, kI16x16NoCbp + Bins{{60, 1}, {62, 0}, {88, 0}}, 1,
       [](auto& c, auto&) { EXPECT_EQ(c.qp, 27); }},
      {"qp_delta_minus26", kSliceI, 1, kI16x16NoCbp + Bins{{60, 1}, {62, 1}} + repeat(63, 1, 50) + Bins{{63, 0}, {88, 0}},
       1, [](auto& c, auto&) { EXPECT_EQ(c.qp, 0); }},
      {"qp_delta_plus26", kSliceI, 1, kI16x16NoCbp + Bins{{60, 1}, {62, 1}} + repeat(63, 1, 49) + Bins{{63, 0}}, 0,
       nullptr},
      {"qp_delta_unbounded", kSliceI, 1, kI16x16NoCbp + Bins{{60, 1}, {62, 1}} + repeat(63, 1, 60), 0, nullptr},
      // A slice's first macroblock: increments 0 for mb_type, transform size and chroma
      // mode; intra modes predicted DC from absent neighbours.
      {"first_mb_increments", kSliceI, 1,
       Bins{{3, 0}, {399, 0}} + repeat(68, 1, 16) + Bins{{64, 0}} + kCbpNone, 1,
       [](auto&, auto& m) {
         EXPECT_EQ(m.kind, kMbI4x4);
         for (int i = 0; i < 16; ++i) EXPECT_EQ(m.ipred[i], 2);
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Slice s(k.slice_type, k.num_ref, k.slice_type == kSliceI);
    s.write(k.bins, k.pcm_after);
    ASSERT_EQ(s.cb.macroblock(*s.c), k.ok);
    // After a refusal the rest of the bins is not read, so there is no end of slice to check.
    if (!k.ok) continue;
    k.check(*s.c, s.mbs[0]);
    EXPECT_EQ(s.cb.end_of_slice(), 1);  // every bin consumed, none more
  }
}

struct BlockCase {
  const char* name;
  int cat;  // 5: luma 8x8
  Bins bins;
  // Expected return of the reader: the number of nonzero levels, or -1 for a refused block.
  int count;
  // Index into levels. An AC block keeps the DC slot free, so its fifteenth and last coefficient
  // is at 15, not 14.
  int pos;
  int level;
};

TEST(CabacElements, ResidualBlockEdgeCases) {
  // Context bases for category 2 in frame coding; the AC case spells out its own offsets, 15 and
  // 10.
  const int sig4 = 105 + 29, last4 = 166 + 29, abs4 = 227 + 20;
  Bins to_last_8x8;
  // Sends 63 flags for 64 positions, since the last is inferred. A zero significance flag has no
  // last flag after it. The table maps positions to contexts because several share one.
  for (int i = 0; i < 63; ++i) to_last_8x8.push_back({402 + avc::cabac_sig_8x8_frame[i], 0});
  Bins to_last_4x4, to_last_ac;
  for (int i = 0; i < 15; ++i) to_last_4x4.push_back({sig4 + i, 0});
  for (int i = 0; i < 14; ++i) to_last_ac.push_back({105 + 15 + i, 0});
  // Fourteen ones fill the prefix, so no 0 ends it and the suffix follows at once. A suffix of 0
  // adds nothing: the magnitude is 14 + 1 = 15.
  const Bins level14 = Bins{{abs4 + 1, 1}} + repeat(abs4 + 5, 1, 13);
  const BlockCase cases[] = {
      {"not_coded", 2, {{96, 0}}, 0, 0, 0},
      // No last flag before the final position: it is significant.
      {"map_reaches_last_4x4", 2, Bins{{96, 1}} + to_last_4x4 + Bins{{abs4 + 1, 0}, {kBypass, 1}}, 1, 15, -1},
      {"map_reaches_last_ac", 1, Bins{{85 + 4 + 3, 1}} + to_last_ac + Bins{{227 + 10 + 1, 0}, {kBypass, 0}}, 1, 15, 1},
      {"map_reaches_last_8x8", 5, to_last_8x8 + Bins{{426 + 1, 0}, {kBypass, 0}}, 1, 63, 1},
      // Prefix 14 with a suffix of two leading ones and bits 10: 15 + 3 + 2.
      {"level_prefix14_suffix", 2,
       Bins{{96, 1}, {sig4, 1}, {last4, 1}} + level14 +
           Bins{{kBypass, 1}, {kBypass, 1}, {kBypass, 0}, {kBypass, 1}, {kBypass, 0}, {kBypass, 0}},
       1, 0, 20},
      {"level_prefix14_no_suffix", 2, Bins{{96, 1}, {sig4, 1}, {last4, 1}} + level14 + Bins{{kBypass, 0}, {kBypass, 1}},
       1, 0, -15},
      {"level_beyond_16_bits", 2, Bins{{96, 1}, {sig4, 1}, {last4, 1}} + level14 + repeat(kBypass, 1, 16), -1, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Slice s(kSliceI, 1, false);
    s.write(k.bins);
    // Starts at zero so that the loop below can detect a level written to a wrong position.
    int16_t levels[64] = {};
    // The 8x8 reader takes no coded-flag increment, and its case has no such bin. For the others
    // the 3 is that increment, matching 85 + 8 + 3 = 96 and 85 + 4 + 3 = 92 in the table.
    const int n = k.cat == 5 ? avcdec_cabac_residual_8x8(s.cb.engine, s.cb.ctx, false, levels)
                             : avcdec_cabac_residual_block(s.cb.engine, s.cb.ctx, k.cat, 3, false, levels);
    ASSERT_EQ(n, k.count);
    if (n < 0) continue;
    const int start = k.cat == 1 ? 1 : 0;
    if (n > 0) {
      EXPECT_EQ(levels[k.pos], k.level);
    }
    for (int i = 0; i < 64; ++i) {
      if (i != k.pos) {
        EXPECT_EQ(levels[i], 0) << i;
      }
    }
    (void)start;
    EXPECT_EQ(s.cb.end_of_slice(), 1);
  }
}

}  // namespace

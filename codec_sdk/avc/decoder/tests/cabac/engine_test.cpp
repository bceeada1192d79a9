// The engine against the plain model of the standard's decoding process, its tables, and
// context initialisation against the (m, n) formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cabac_engine.h"
#include "cabac_model.h"

namespace {

using namespace zandu::avcdec;
using cabac_test::from_byte;
using cabac_test::Model;
using cabac_test::State;
using cabac_test::to_byte;

// Random operation strings (decisions on 24 contexts of random states, bypass bins,
// terminate bins) over random bytes: every bin and every context state equals the model's,
// and after a terminate bin of 1 the I_PCM samples start where the model's bits end.
TEST(CabacEngine, EqualsPlainModelOverRandomBins) {
  std::mt19937 rng(33);
  int64_t decisions = 0;
  for (int run = 0; run < 400; ++run) {
    std::vector<uint8_t> data(size_t(8 + rng() % 120));
    for (auto& b : data) b = uint8_t(rng());
    // A slice's first nine bits are below 510; from 510 on both decoders would compute outside
    // the arithmetic's range and part at the model's 32-bit overflow.
    if (((data[0] << 1) | (data[1] >> 7)) >= 510) data[0] = 0x7F;
    uint8_t ctx[24];
    State model_ctx[24];
    for (int i = 0; i < 24; ++i) {
      const int p = int(rng() % 63);
      ctx[i] = to_byte(p, int(rng() & 1));
      model_ctx[i] = from_byte(ctx[i]);
    }
    avcdec_cabac_engine e;
    e.start(data.data(), data.data() + data.size());
    Model m(data.data(), data.size());
    for (int op = 0; op < 3000; ++op) {
      const uint32_t kind = rng() % 100;
      if (kind < 75) {
        const int i = int(rng() % 24);
        const int bin = e.decision(ctx + i);
        ++decisions;
        ASSERT_EQ(bin, m.decision(model_ctx[i])) << run << " " << op;
        ASSERT_EQ(from_byte(ctx[i]).p, model_ctx[i].p);
        ASSERT_EQ(from_byte(ctx[i]).mps, model_ctx[i].mps);
      } else if (kind < 85) {
        // As the residual readers run them: one top-up for a significance and a last flag, or
        // for a level's first bin and its sign.
        const int i = int(rng() % 24), j = int(rng() % 24);
        e.top_up();
        ASSERT_EQ(e.decide(ctx + i), m.decision(model_ctx[i])) << run << " " << op;
        if (kind < 80) {
          ASSERT_EQ(e.decide(ctx + j), m.decision(model_ctx[j])) << run << " " << op;
        } else {
          ASSERT_EQ(e.bypass_sign(), -m.bypass()) << run << " " << op;
        }
        decisions += 2;
        ASSERT_GE(e.count, 0);
      } else if (kind < 98) {
        ASSERT_EQ(e.bypass(), m.bypass()) << run << " " << op;
      } else {
        const int t = e.terminate();
        ASSERT_EQ(t, m.terminate()) << run << " " << op;
        if (t) {
          const int64_t at = (m.position() + 7) / 8;
          if (at <= int64_t(data.size())) {
            EXPECT_EQ(e.pcm_start() - data.data(), at);
          } else {
            EXPECT_EQ(e.pcm_start(), nullptr);
          }
          break;
        }
      }
      ASSERT_GE(e.count, 0);
      ASSERT_GE(e.range, 256u);
      ASSERT_LE(e.range, 510u);
    }
  }
  EXPECT_GT(decisions, 50000);  // the strings run long past their data
}

TEST(CabacEngine, TablesHoldTheStandardsRowsAndExamples) {
  const auto& t = kAvcdecCabac;
  // Every range of each quarter finds its state's LPS range, and the shift that brings it to
  // 256..511, in the field the decision picks.
  for (int p = 0; p < 64; ++p)
    for (int mps = 0; mps < 2; ++mps)
      for (uint32_t range = 256; range < 512; range += 64) {
        const uint32_t field = uint32_t(t.lps[to_byte(p, mps)] >> ((range >> 2) & 0x30));
        const uint32_t lps = zandu::avc::cabac_range_lps[p][(range >> 6) & 3];
        EXPECT_EQ(field & 0xFF, lps);
        EXPECT_EQ((field >> 8) & 7, t.renorm[lps]);
      }
  EXPECT_EQ(t.next_lps[to_byte(0, 0)], to_byte(0, 1));  // pStateIdx 0, LPS: valMPS turns
  EXPECT_EQ(t.next_lps[to_byte(0, 1)], to_byte(0, 0));
  EXPECT_EQ(t.next_mps[to_byte(0, 1)], to_byte(1, 1));
  EXPECT_EQ(t.next_lps[to_byte(62, 0)], to_byte(38, 0));
  EXPECT_EQ(t.next_mps[to_byte(62, 1)], to_byte(62, 1));
  // No transition leads from pStateIdx 0..62 to 63.
  for (int s = 0; s < to_byte(63, 0); ++s) {
    EXPECT_LT(from_byte(t.next_lps[s]).p, 63) << s;
    EXPECT_LT(from_byte(t.next_mps[s]).p, 63) << s;
  }
  for (int r = 1; r < 512; ++r) {
    EXPECT_GE(r << t.renorm[r], 256) << r;
    EXPECT_LT(r << t.renorm[r], 512) << r;
  }
}

// Every state, both valMPS and every range, on either path: the range renormalised bit by bit,
// the bits it took and the new state (the MPS path shifts by arithmetic, the LPS path by its
// own table).
TEST(CabacEngine, EveryStateAndRangeRenormalisesLikeTheModel) {
  for (int p = 0; p < 63; ++p)
    for (int mps = 0; mps < 2; ++mps)
      for (uint32_t range = 256; range <= 510; ++range)
        for (int lps_path = 0; lps_path < 2; ++lps_path) {
          const uint32_t lps = zandu::avc::cabac_range_lps[p][(range >> 6) & 3];
          avcdec_cabac_engine e;
          e.range = range;
          e.count = 20;
          e.offset = lps_path ? uint64_t(range - lps) << 20 : 0;
          uint8_t ctx = to_byte(p, mps);
          const int bin = e.decision(&ctx);
          uint32_t want = lps_path ? lps : range - lps;
          int shift = 0;
          while (want < 256) {
            want <<= 1;
            ++shift;
          }
          ASSERT_EQ(bin, lps_path ? 1 - mps : mps) << p << " " << range;
          ASSERT_EQ(e.range, want) << p << " " << range << " " << lps_path;
          ASSERT_EQ(e.count, 20 - shift) << p << " " << range << " " << lps_path;
          const int next_p = lps_path ? zandu::avc::cabac_trans_lps[p] : zandu::avc::cabac_trans_mps(p);
          ASSERT_EQ(from_byte(ctx).p, next_p);
          ASSERT_EQ(from_byte(ctx).mps, lps_path && p == 0 ? 1 - mps : mps);
        }
}

TEST(CabacEngine, ContextInitialisationFollowsTheFormula) {
  const int8_t (*tables[4])[2] = {zandu::avc::cabac_init_mn_i, zandu::avc::cabac_init_mn_pb0,
                                  zandu::avc::cabac_init_mn_pb1, zandu::avc::cabac_init_mn_pb2};
  uint8_t ctx[zandu::avc::CABAC_CONTEXTS];
  for (int t = 0; t < 4; ++t)
    for (int qp = -2; qp <= 53; ++qp) {
      avcdec_cabac_init_contexts(ctx, t == 0, t == 0 ? 0 : t - 1, qp);
      const int q = std::clamp(qp, 0, 51);
      for (int i = 0; i < zandu::avc::CABAC_CONTEXTS; ++i) {
        const int m = tables[t][i][0], n = tables[t][i][1];
        const int pre = std::clamp(((m * q) >> 4) + n, 1, 126);
        const State s = from_byte(ctx[i]);
        ASSERT_EQ(s.p, pre <= 63 ? 63 - pre : pre - 64) << t << " " << qp << " " << i;
        ASSERT_EQ(s.mps, pre <= 63 ? 0 : 1);
        ASSERT_LT(s.p, 63);  // pStateIdx 63 is never reached
        if (q == 0) {
          ASSERT_EQ(pre, std::clamp(n, 1, 126));
        }
      }
    }
}

// Reading past the data gives 0xFF bytes and is reported once it goes beyond the read-ahead
// of a well-formed slice.
TEST(CabacEngine, ReadsPastTheDataAreBounded) {
  const uint8_t data[2] = {0x00, 0x00};
  avcdec_cabac_engine e;
  e.start(data, data + 2);
  EXPECT_FALSE(e.overrun());
  int guard = 0;
  while (!e.overrun() && guard++ < 1000) e.bypass();
  EXPECT_TRUE(e.overrun());
  EXPECT_LT(guard, 100);
}

}  // namespace

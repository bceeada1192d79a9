// The arithmetic coder against a plain model of the standard's decoding engine: random bins
// (decisions in several contexts, bypass bins one and several at a time, terminate bins) come
// back as coded; carries reach back over long runs of 0xFF bytes; contexts start from their
// (m, n) pairs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "avc_cabac_tables.h"
#include "syntax/cabac.h"

namespace avcenc {
namespace {

// The decoding engine of the standard, with states as (pStateIdx, valMPS).
struct ModelDecoder {
  const std::vector<uint8_t>& data;
  size_t pos = 0;  // in bits
  uint32_t range = 510, offset = 0;
  explicit ModelDecoder(const std::vector<uint8_t>& d, size_t start_bit = 0) : data(d), pos(start_bit) {
    for (int i = 0; i < 9; ++i) offset = (offset << 1) | bit();
  }
  uint32_t bit() {
    uint32_t b = pos / 8 < data.size() ? (data[pos / 8] >> (7 - pos % 8)) & 1 : 0;
    ++pos;
    return b;
  }
  uint32_t decision(int* p, int* mps) {
    const uint32_t lps = zandu::avc::cabac_range_lps[*p][(range >> 6) & 3];
    range -= lps;
    uint32_t bin;
    if (offset >= range) {
      bin = 1 - *mps;
      offset -= range;
      range = lps;
      if (*p == 0) *mps = 1 - *mps;
      *p = zandu::avc::cabac_trans_lps[*p];
    } else {
      bin = *mps;
      *p = zandu::avc::cabac_trans_mps(*p);
    }
    while (range < 256) {
      range <<= 1;
      offset = (offset << 1) | bit();
    }
    return bin;
  }
  uint32_t bypass() {
    offset = (offset << 1) | bit();
    if (offset >= range) {
      offset -= range;
      return 1;
    }
    return 0;
  }
  uint32_t terminate() {
    range -= 2;
    if (offset >= range) return 1;
    while (range < 256) {
      range <<= 1;
      offset = (offset << 1) | bit();
    }
    return 0;
  }
};

void state_of(uint8_t byte, int* p, int* mps) {
  *mps = byte & 1;
  *p = *mps ? byte >> 1 : 63 - (byte >> 1);
}

TEST(AvcCabacCoder, RandomBinsDecodeWithTheStandardEngine) {
  std::mt19937 rng(40);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> buffer(1 << 16, 0xAA);
    avcenc_bitwriter w;
    avcenc_bitwriter_attach(&w, buffer.data(), buffer.size());
    avcenc_cabac_encoder c;
    avcenc_cabac_start(&c, &w);
    uint8_t contexts[8];
    int p[8], mps[8];
    for (int i = 0; i < 8; ++i) {
      contexts[i] = avcenc_cabac_context_init(static_cast<int>(rng() % 100) - 50, static_cast<int>(rng() % 140) - 10,
                                              static_cast<int>(rng() % 52));
      state_of(contexts[i], &p[i], &mps[i]);
    }
    // kind 0 decision, 1 bypass, 2 terminate 0, 3 a group of `ctx` bypass bins at once
    struct Op {
      int kind, ctx;
      uint32_t bin;
    };
    std::vector<Op> ops;
    uint32_t bins = 0;
    const int count = 1 + static_cast<int>(rng() % 3000);
    const int skew = static_cast<int>(rng() % 16);  // how often a decision takes the rarer value
    for (int i = 0; i < count; ++i) {
      const int kind = rng() % 10 < 7 ? 0 : (rng() % 5 == 0 ? 3 : (rng() % 4 ? 1 : 2));
      int ctx = static_cast<int>(rng() % 8);
      uint32_t bin = kind == 2 ? 0 : (rng() % 16 < static_cast<uint32_t>(skew) ? 1 : 0);
      if (kind == 1) bin = rng() & 1;
      if (kind == 3) {
        ctx = 1 + ctx;  // 1..8 bins; all ones now and then (long runs of outstanding bits)
        bin = rng() % 3 ? rng() & ((1u << ctx) - 1) : (1u << ctx) - 1;
      }
      ops.push_back({kind, ctx, bin});
      if (kind == 0) avcenc_cabac_encode_decision(&c, &contexts[ctx], bin);
      if (kind == 1) avcenc_cabac_encode_bypass(&c, bin);
      if (kind == 2) avcenc_cabac_encode_terminate(&c, 0);
      if (kind == 3) avcenc_cabac_encode_bypass_bins(&c, bin, ctx);
      bins += kind == 3 ? ctx : 1;
    }
    avcenc_cabac_encode_terminate(&c, 1);
    avcenc_cabac_flush(&c);
    ASSERT_EQ(c.overflow, 0u);
    EXPECT_EQ(c.bin_count, bins + 1);
    const size_t bytes = static_cast<size_t>(c.out - buffer.data());
    std::vector<uint8_t> data(buffer.begin(), buffer.begin() + bytes);
    ASSERT_FALSE(data.empty());
    ASSERT_NE(data.back(), 0) << "the last byte holds the stop bit";
    EXPECT_EQ(c.bit_count, 8 * bytes) << "the count holds every bit stored, the padding included";

    ModelDecoder d(data);
    for (size_t i = 0; i < ops.size(); ++i) {
      const Op& op = ops[i];
      uint32_t got = 0;
      if (op.kind == 3) {
        for (int k = 0; k < op.ctx; ++k) got = (got << 1) | d.bypass();
      } else {
        got = op.kind == 0 ? d.decision(&p[op.ctx], &mps[op.ctx]) : op.kind == 1 ? d.bypass() : d.terminate();
      }
      ASSERT_EQ(got, op.bin) << "round " << round << " op " << i;
    }
    EXPECT_EQ(d.terminate(), 1u);
    // The decoder has read up to the stop bit: the last bit it took is the final 1.
    const size_t last_one = bytes * 8 - 1 - static_cast<size_t>(__builtin_ctz(data.back()));
    EXPECT_EQ(d.pos, last_one + 1) << "round " << round;
    // Nothing was stored past the last byte.
    EXPECT_EQ(buffer[bytes], 0xAA);
  }
}

TEST(AvcCabacCoder, ACarryReachesBackOverLongRunsOfFFBytes) {
  struct Case {
    uint32_t carry, byte;
    std::vector<uint8_t> head, tail;  // around the run
    uint8_t run_byte;
  };
  const Case cases[] = {
      {0, 0x34, {0x12}, {0x34}, 0xFF},        // no carry: the run stays
      {1, 0x34, {0x13}, {0x34}, 0x00},        // the carry turns the run to zeros
      {1, 0xFF, {0x13}, {0xFF}, 0x00},        // and a new 0xFF after it waits for the next
  };
  for (const Case& k : cases) {
    for (uint32_t run : {0u, 1u, 31u, 70u}) {
      std::vector<uint8_t> buffer(128, 0xAA);
      avcenc_bitwriter w;
      avcenc_bitwriter_attach(&w, buffer.data(), buffer.size());
      avcenc_cabac_encoder c;
      avcenc_cabac_start(&c, &w);
      c.held = 0x12;
      c.ones = run;
      c.queued = 8;
      c.low = (k.carry << 18) | (k.byte << 10) | 0x155;
      avcenc_cabac_put_byte(&c);
      EXPECT_EQ(c.queued, 0);
      EXPECT_EQ(c.low, 0x155u);
      avcenc_cabac_flush(&c);
      std::vector<uint8_t> want = k.head;
      want.insert(want.end(), run, k.run_byte);
      want.insert(want.end(), k.tail.begin(), k.tail.end());
      ASSERT_EQ(std::vector<uint8_t>(buffer.data(), c.out), want) << k.carry << " " << k.byte << " run " << run;
      EXPECT_EQ(*c.out, 0xAA);
    }
  }
}

TEST(AvcCabacCoder, AFullBufferIsReportedAndNothingIsStoredPastIt) {
  std::vector<uint8_t> buffer(16, 0x55);
  avcenc_bitwriter w;
  avcenc_bitwriter_attach(&w, buffer.data(), 10);
  avcenc_cabac_encoder c;
  avcenc_cabac_start(&c, &w);
  for (int i = 0; i < 400; ++i) avcenc_cabac_encode_bypass(&c, i & 1);
  avcenc_cabac_encode_terminate(&c, 1);
  avcenc_cabac_flush(&c);
  EXPECT_EQ(c.overflow, 1u);
  for (int i = 10; i < 16; ++i) EXPECT_EQ(buffer[i], 0x55);
  avcenc_cabac_stop(&c, &w);
  EXPECT_EQ(w.overflow, 1u);
}

TEST(AvcCabacCoder, ContextsFollowTheirPairsAtEveryQp) {
  uint8_t contexts[AVCENC_CABAC_CONTEXTS];
  for (int slice_type : {0, 1, 2}) {
    const auto& mn = slice_type == 2 ? zandu::avc::cabac_init_mn_i : zandu::avc::cabac_init_mn_pb0;
    for (int qp = 0; qp <= 51; ++qp) {
      avcenc_cabac_init_contexts(contexts, slice_type, qp);
      for (int i = 0; i < AVCENC_CABAC_CONTEXTS; ++i) {
        int pre = ((mn[i][0] * qp) >> 4) + mn[i][1];
        pre = pre < 1 ? 1 : pre > 126 ? 126 : pre;
        const int want_p = pre <= 63 ? 63 - pre : pre - 64;
        const int want_mps = pre <= 63 ? 0 : 1;
        int p, mps;
        state_of(contexts[i], &p, &mps);
        ASSERT_EQ(p, want_p) << i << " qp " << qp;
        ASSERT_EQ(mps, want_mps) << i << " qp " << qp;
      }
    }
  }
  // The ends: 0 or less and 127 or more take the states of 1 and 126.
  EXPECT_EQ(avcenc_cabac_context_init(0, -5, 26), avcenc_cabac_context_init(0, 1, 26));
  EXPECT_EQ(avcenc_cabac_context_init(0, 127, 26), avcenc_cabac_context_init(0, 126, 26));
  EXPECT_EQ(avcenc_cabac_context_init(-20, 0, 51), 2);
}

}  // namespace
}  // namespace avcenc

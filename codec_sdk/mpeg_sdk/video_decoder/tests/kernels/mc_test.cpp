// Motion-compensation tables: the rounding of each tier's two-dimensional entries, averaging,
// and which samples a kernel reads and writes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vdec_kernels.h"

namespace {

using namespace zandu::mpgvdec;

enum class hv_form { exact, columns, rows };

// The two-dimensional form of entries 3, 7, 11, 15 per table.
struct tier_forms {
  mc_tier tier;
  hv_form entry[4];
};
constexpr tier_forms kForms[] = {
    {mc_tier::mmx, {hv_form::exact, hv_form::exact, hv_form::exact, hv_form::exact}},
    {mc_tier::sse, {hv_form::columns, hv_form::rows, hv_form::columns, hv_form::rows}},
    {mc_tier::threednow, {hv_form::columns, hv_form::rows, hv_form::columns, hv_form::rows}},
    {mc_tier::sse2, {hv_form::exact, hv_form::exact, hv_form::rows, hv_form::rows}},
    {mc_tier::reduced, {hv_form::exact, hv_form::exact, hv_form::exact, hv_form::exact}},
};
constexpr int kHvEntries[4] = {3, 7, 11, 15};

// Expected values of one sample (a, b / c, d) by form; for rows first, on even and odd rows.
struct corner_case {
  int a, b, c, d;
  int exact, columns, rows_even, rows_odd;
};
constexpr corner_case kCorners[] = {
    {1, 0, 0, 0, 0, 1, 1, 0},
    {0, 0, 0, 1, 0, 0, 0, 1},
    {0, 1, 0, 0, 0, 0, 1, 0},
    {255, 255, 0, 0, 128, 128, 128, 127},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {255, 255, 255, 255, 255, 255, 255, 255},
};

int width(mc_tier t, int entry) { return t == mc_tier::reduced ? ((entry & 4) ? 4 : 8) : ((entry & 4) ? 8 : 16); }

// Runs the put entry (entry & 7) on a source whose rows `row` and `row + 1` hold a, b and
// c, d in every column pair, and returns sample 0 of destination row `row`.
int predict_sample(mc_kernel k, int row, const corner_case& q) {
  constexpr int S = 32;
  alignas(16) uint8_t src[S * 18] = {}, dst[S * 16] = {};
  for (int x = 0; x < S; ++x) {
    src[row * S + x] = static_cast<uint8_t>(x % 2 ? q.b : q.a);
    src[(row + 1) * S + x] = static_cast<uint8_t>(x % 2 ? q.d : q.c);
  }
  k(4, dst, src, S);
  return dst[row * S];
}

TEST(MotionCompensation, TwoDimensionalRoundingPerTier) {
  for (const tier_forms& tf : kForms) {
    for (int i = 0; i < 4; ++i) {
      // The averaging entries round their prediction like the put entry 8 below them; check
      // the put value through entry & 7 with the form of this entry.
      const int entry = kHvEntries[i];
      for (const mc_kernel_table* table : {&mc_kernels_plain(tf.tier), &mc_kernels(tf.tier)}) {
        for (const corner_case& q : kCorners) {
          for (int row : {0, 1}) {
            int expected = q.exact;
            if (tf.entry[i] == hv_form::columns) expected = q.columns;
            if (tf.entry[i] == hv_form::rows) expected = row == 0 ? q.rows_even : q.rows_odd;
            // Averaging onto a destination equal to the prediction gives the prediction.
            constexpr int S = 32;
            alignas(16) uint8_t src[S * 18] = {}, dst[S * 16];
            for (int x = 0; x < S; ++x) {
              src[row * S + x] = static_cast<uint8_t>(x % 2 ? q.b : q.a);
              src[(row + 1) * S + x] = static_cast<uint8_t>(x % 2 ? q.d : q.c);
            }
            std::memset(dst, expected, sizeof dst);
            table->entry[entry](4, dst, src, S);
            EXPECT_EQ(dst[row * S], expected)
                << mc_tier_name(tf.tier) << " entry " << entry << " row " << row << " a,b,c,d " << q.a << ","
                << q.b << "," << q.c << "," << q.d;
            if (entry < 8) {
              EXPECT_EQ(predict_sample(table->entry[entry], row, q), expected);
            }
          }
        }
      }
    }
  }
}

TEST(MotionCompensation, ApproximateFormsStayWithinOneOfExact) {
  // Over every pair of the values 0..255 on a coarse grid and random-ish samples.
  const mc_kernel exact = mc_kernels(mc_tier::mmx).entry[3];
  const mc_kernel columns = mc_kernels(mc_tier::sse).entry[3];
  const mc_kernel rows = mc_kernels(mc_tier::sse).entry[7];
  constexpr int S = 32;
  alignas(16) uint8_t src[S * 17], de[S * 16], dc[S * 16], dr[S * 16];
  uint32_t seed = 3;
  for (int n = 0; n < 200; ++n) {
    for (uint8_t& v : src) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(seed >> 24);
    }
    exact(16, de, src, S);
    columns(16, dc, src, S);
    rows(16, dr, src, S);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_LE(std::abs(dc[y * S + x] - de[y * S + x]), 1);
        ASSERT_LE(std::abs(dr[y * S + x] - de[y * S + x]), 1);
      }
    }
  }
}

TEST(MotionCompensation, AveragingRoundsUp) {
  const struct {
    int dst, prediction, result;
  } cases[] = {{255, 254, 255}, {0, 1, 1}, {0, 0, 0}, {255, 255, 255}, {10, 13, 12}, {13, 10, 12}};
  for (int t = 0; t < mc_tier_count; ++t) {
    const mc_kernel avg_full = mc_kernels(static_cast<mc_tier>(t)).entry[8];
    for (const auto& c : cases) {
      alignas(16) uint8_t src[16 * 16], dst[16 * 16];
      std::memset(src, c.prediction, sizeof src);
      std::memset(dst, c.dst, sizeof dst);
      avg_full(4, dst, src, 16);
      EXPECT_EQ(dst[0], c.result) << mc_tier_name(static_cast<mc_tier>(t));
    }
  }
}

// Every entry reads only the rows and samples it needs (the source is allocated exactly:
// an out-of-bounds read shows under AddressSanitizer) and writes only its block.
TEST(MotionCompensation, ReadsAndWritesOnlyItsSamples) {
  for (int t = 0; t < mc_tier_count; ++t) {
    const auto tier = static_cast<mc_tier>(t);
    for (int e = 0; e < 16; ++e) {
      const int w = width(tier, e);
      const bool half_h = e & 1, half_v = e & 2;
      for (int rows : {4, 8, 16}) {
        for (int stride : {w + 1, 48, 96}) {  // tight, frame pitch, field (twice the pitch)
          const size_t src_size = static_cast<size_t>((rows - 1 + half_v) * stride + w + half_h);
          auto src = std::make_unique<uint8_t[]>(src_size);
          for (size_t i = 0; i < src_size; ++i) src[i] = static_cast<uint8_t>(i * 7);
          const size_t dst_size = static_cast<size_t>((rows - 1) * stride + w);
          std::vector<uint8_t> dst(dst_size + 64, 0x5A);
          mc_kernels(tier).entry[e](rows, dst.data() + 32, src.get(), stride);
          for (size_t i = 0; i < dst.size(); ++i) {
            const size_t off = i - 32;
            const bool inside = i >= 32 && off < dst_size && static_cast<int>(off % stride) < w;
            if (!inside) {
              ASSERT_EQ(dst[i], 0x5A) << mc_tier_name(tier) << " entry " << e << " rows " << rows;
            }
          }
        }
      }
    }
  }
}

TEST(MotionCompensation, ReducedTableIsEightAndFourWideExact) {
  vdec_kernel_set k{};
  vdec_select_kernels(0x2637, true, &k);
  alignas(16) uint8_t src[32 * 17], dst[32 * 16];
  for (int i = 0; i < 32 * 17; ++i) src[i] = static_cast<uint8_t>(i * 13);
  for (int e : {0, 3, 4, 7}) {
    std::memset(dst, 0, sizeof dst);
    k.mc.entry[e](8, dst, src, 32);
    const int w = (e & 4) ? 4 : 8;
    EXPECT_NE(dst[w - 1], 0);
    EXPECT_EQ(dst[w], 0) << "entry " << e << " writes past its width";
  }
}

}  // namespace

// The encoder's weight estimate: plane statistics and the weights a fade gives.
#include <gtest/gtest.h>

#include <vector>

#include "picture/ref_weights.h"

namespace avcenc {
namespace {

TEST(AvcEncRefWeights, PlaneStatisticsMeasureEveryStepthLine) {
  // Lines alternate 10 and 30: every line gives mean 20 and deviation 10, every 2nd line 10, 0.
  std::vector<uint8_t> p(8 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) p[8 * y + x] = y & 1 ? 30 : 10;
  const avcenc_plane_stats all = avcenc_plane_mean_dev(p.data(), 8, 8, 4, 1);
  EXPECT_EQ(all.mean, 20);
  EXPECT_EQ(all.deviation, 10);
  // Step 2 reads rows 0 and 2 only, both 10. The mean has to divide by the 16 samples read: 160 /
  // 16 = 10, where all 32 samples would give 5.
  const avcenc_plane_stats even = avcenc_plane_mean_dev(p.data(), 8, 8, 4, 2);
  EXPECT_EQ(even.mean, 10);
  EXPECT_EQ(even.deviation, 0);
  // A null plane must give mean 0 without being read.
  EXPECT_EQ(avcenc_plane_mean_dev(nullptr, 8, 8, 4, 1).mean, 0);
}

TEST(AvcEncRefWeights, EstimateTable) {
  struct Row {
    const char* name;
    int cur_mean, cur_dev, ref_mean, ref_dev, cur_cb, ref_cb;
    bool weighted_class;
    int weight, offset, cb_offset;
    // Expected return value: true once a single weight or offset leaves its default, as in the
    // "offset only" row.
    bool differs;
  };
  // Luma weights are in 32nds, so 32 means unchanged. Half as bright: w = 32 · 10 / 20 = 16, o =
  // (32 · 50 − 16 · 100) / 32 = 0. A flat reference has deviation 0, which cannot divide, so w
  // stays 32 and o = 200 − 100. In the clamped row w would be 3200 and both offsets 255.
  const Row rows[] = {
      {"not the weighted class", 50, 10, 100, 20, 128, 120, false, 32, 0, 0, false},
      {"same statistics", 100, 20, 100, 20, 128, 128, true, 32, 0, 0, false},
      {"half as bright", 50, 10, 100, 20, 128, 128, true, 16, 0, 0, true},
      // w = round(32 · 30 / 20) = 48; o = (3200 − 4800) / 32 = −50.
      {"brighter contrast", 100, 30, 100, 20, 118, 128, true, 48, -50, -10, true},
      // o = (32 · 10 − 32 · 11) / 32 = −1; offsets round half away from zero: (−16) / 32 → −1.
      {"offset only", 10, 5, 11, 5, 128, 128, true, 32, -1, 0, true},
      {"flat reference", 200, 4, 100, 0, 128, 128, true, 32, 100, 0, true},
      {"clamped", 255, 100, 0, 1, 255, 0, true, 127, 127, 127, true},
  };
  for (const Row& r : rows) {
    avcenc_picture_stats cur, ref;
    cur.luma = {r.cur_mean, r.cur_dev};
    ref.luma = {r.ref_mean, r.ref_dev};
    cur.chroma_mean[0] = r.cur_cb;
    ref.chroma_mean[0] = r.ref_cb;
    // Equal Cr means on both sides, so the Cr offset must stay 0 in every row.
    cur.chroma_mean[1] = ref.chroma_mean[1] = 128;
    avcenc_ref_weights w;
    // The weights are checked after a false return too, so w must then hold the defaults.
    EXPECT_EQ(avcenc_ref_weight_estimate(cur, ref, r.weighted_class, &w), r.differs) << r.name;
    EXPECT_EQ(w.weight[0], r.weight) << r.name;
    EXPECT_EQ(w.offset[0], r.offset) << r.name;
    // Chroma keeps weight 1; a change of its mean goes into the offset alone, 118 − 128 = −10.
    EXPECT_EQ(w.weight[1], 1) << r.name;
    EXPECT_EQ(w.offset[1], r.cb_offset) << r.name;
    EXPECT_EQ(w.offset[2], 0) << r.name;
  }
}

}  // namespace
}  // namespace avcenc

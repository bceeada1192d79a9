// The 16x16 search that skips points by the 4x4-sum bound finds what measuring every point
// finds: the vector, its SAD and cost, and the quarters' and the block's lowest SADs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/x86/kernels_simd.h"
#include "motion/cost_tables.h"
#include "motion/motion.h"

namespace avcenc {
namespace {

enum content { kNoise, kGradient, kFlat, kTexture };

// Draws samples in raster order from the caller's generator, so the result depends on every draw
// made before the call.
std::vector<uint8_t> picture(content c, int w, int h, std::mt19937& rng) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 0;
      switch (c) {
        case kNoise: v = static_cast<int>(rng() & 0xFF); break;
        case kGradient: v = 2 * x + y + static_cast<int>(rng() % 5); break;
        case kFlat: v = 200 + static_cast<int>(rng() % 2); break;
        case kTexture: v = ((x * 7) ^ (y * 5)) / 2 + static_cast<int>(rng() % 9); break;
      }
      // The clamp matters: at 96x80 the gradient reaches 2 * 95 + 79 + 4 = 273, which would wrap
      // to 17 in a byte.
      p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  return p;
}

// What one search leaves behind; two runs agree only if all three parts match.
struct outcome {
  avcenc_search_result r;
  uint16_t quarters[4];
  int32_t lowest;
};

TEST(BoundedSearch, FindsWhatEveryPointFinds) {
  constexpr int kW = 96, kH = 80;
  avcenc_mv_cost_tables tables;
  // The range of 64 is the largest in the rows below, so one set of tables serves them all.
  ASSERT_GE(avcenc_mv_cost_tables_create(&tables, kW, kW + 2 * kRefPad, 64), 0);
  struct row {
    const char* name;
    content c;
    int bx, by, range;
    bool quarters, costs, hint, out_of_picture;
    avcenc_mv predicted;
  };
  // The rows share one generator, so inserting or moving a row changes the pictures of those after
  // it. The far prediction (-160, 100) is (-40, 25) in whole samples, outside that row's range of
  // 16.
  const row rows[] = {
      {"noise, quarters, tables", kNoise, 32, 32, 24, true, true, false, true, {12, -8}},
      {"noise, no quarters, stand-in cost", kNoise, 16, 48, 24, false, false, false, true, {0, 0}},
      {"gradient, far prediction", kGradient, 48, 16, 16, true, true, false, true, {-160, 100}},
      {"flat, ties everywhere", kFlat, 32, 32, 20, true, true, false, true, {4, 4}},
      {"flat, no quarters", kFlat, 0, 0, 20, false, true, false, true, {0, 0}},
      {"texture, corner, inside the picture", kTexture, 80, 64, 64, true, true, false, false, {-24, 40}},
      {"texture, hint", kTexture, 32, 16, 12, true, true, true, true, {8, 0}},
      {"texture, whole range", kTexture, 48, 32, 64, true, false, false, true, {0, 0}},
  };
  const avcenc_sub8_kernels* const tiers[] = {&avcenc_sub8_plain(), &avcenc_sub8_isse()};
  std::mt19937 rng(11);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<uint8_t> cur = picture(r.c, kW, kH, rng);
    // The reference: the picture moved by (3, -2), with fresh noise in the noise case.
    std::vector<uint8_t> prev = picture(r.c, kW, kH, rng);
    // prev(x, y) takes cur(x + 3, y - 2), so the block at (bx, by) reappears in prev at (bx - 3,
    // by + 2), apart from samples clamped at the edges.
    if (r.c != kNoise)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          prev[static_cast<size_t>(y) * kW + x] = cur[static_cast<size_t>(std::clamp(y - 2, 0, kH - 1)) * kW + std::clamp(x + 3, 0, kW - 1)];
    avcenc_ref_plane ref;
    avcenc_pad_plane(prev.data(), kW, kW, kH, kRefPad, &ref);
    // Must follow the padding, which resets the sums to null.
    avcenc_plane_sums(&ref);
    uint8_t src[256];
    // Packs the block at pitch 16. The corner row, 80 + 16 = 96 and 64 + 16 = 80, ends exactly at
    // the picture's last column and line.
    for (int y = 0; y < 16; ++y) std::memcpy(src + 16 * y, &cur[static_cast<size_t>(r.by + y) * kW + r.bx], 16);
    // Only the sub8 kernels change between the tiers; the plain SAD kernels serve both.
    for (const avcenc_sub8_kernels* tier : tiers) {
      auto run = [&](bool bounded) {
        avcenc_search_args a;
        a.src = src;
        a.src_pitch = 16;
        a.ref = &ref;
        a.block_x = r.bx;
        a.block_y = r.by;
        a.range = r.range;
        a.predicted = r.predicted;
        a.lambda16 = 37;
        a.qp = 30;
        a.weight = 1;
        a.costs = r.costs ? &tables : nullptr;
        a.has_hint = r.hint;
        // Four times (-3, 2), the whole-sample offset where the moved picture holds the block, so
        // the hint names the true match.
        a.hint = avcenc_mv{-12, 8};
        a.out_of_picture = r.out_of_picture;
        a.sad = &avcenc_sad_plain();
        outcome o{};
        // Both start at the largest value of their type so that a measured SAD can replace them.
        // Rows without quarters keep these values in both runs, and their comparisons hold
        // trivially.
        std::fill(std::begin(o.quarters), std::end(o.quarters), uint16_t{0xFFFF});
        o.lowest = INT32_MAX;
        if (r.quarters) {
          a.quarters = tier;
          a.quarter_best = o.quarters;
          a.lowest16 = &o.lowest;
        }
        // A 4x4 block's SAD is at least the difference of the two sums: sums of 3200 and 3520 mean
        // a SAD of 320 or more, so a point can be rejected without measuring it. Null turns this
        // off and gives the exhaustive result.
        a.bounds = bounded ? tier->bounds : nullptr;
        o.r = avcenc_integer_search(&a);
        return o;
      };
      const outcome every = run(false), bounded = run(true);
      // Equal cost is not enough: among tied points, as in the flat rows, skipping must not change
      // which one wins.
      EXPECT_EQ(bounded.r.mv, every.r.mv);
      EXPECT_EQ(bounded.r.distortion, every.r.distortion);
      EXPECT_EQ(bounded.r.cost, every.r.cost);
      EXPECT_EQ(std::memcmp(bounded.quarters, every.quarters, sizeof every.quarters), 0);
      EXPECT_EQ(bounded.lowest, every.lowest);
    }
  }
  avcenc_mv_cost_tables_free(&tables);
}

// A view of a plane with another pitch (every other line, as a field's) does not use the sums
// made for the whole plane: its search still finds what measuring every point finds.
TEST(BoundedSearch, ViewsWithAnotherPitchMeasureEveryPoint) {
  constexpr int kW = 64, kH = 64;
  std::mt19937 rng(7);
  const std::vector<uint8_t> p = picture(kTexture, kW, kH, rng);
  avcenc_ref_plane ref;
  avcenc_pad_plane(p.data(), kW, kW, kH, kRefPad, &ref);
  avcenc_plane_sums(&ref);
  // The view points into ref's storage, so ref has to outlive both searches.
  avcenc_ref_plane view;
  view.origin = ref.origin;
  view.w = kW;
  view.h = kH / 2;
  view.pitch = 2 * ref.pitch;
  // Half the padding lines belong to the view, so its vertical reach shrinks with its height.
  view.pad = kRefPad / 2;
  view.sums = ref.sums;
  view.sums_origin = ref.sums_origin;
  // Stays the whole plane's pitch while view.pitch is doubled. Each sum covers four adjacent lines
  // of the plane, but a 4x4 block of the view covers every other line, so these sums give no valid
  // bound here.
  view.sums_pitch = ref.sums_pitch;
  uint8_t src[256];
  // Takes the odd lines, 17 to 47, while the view holds the even ones, and starts at column 20
  // against block_x 16. The best match is therefore displaced and need not be exact.
  for (int y = 0; y < 16; ++y) std::memcpy(src + 16 * y, &p[static_cast<size_t>(2 * (8 + y) + 1) * kW + 20], 16);
  auto run = [&](bool bounded) {
    avcenc_search_args a;
    a.src = src;
    a.src_pitch = 16;
    a.ref = &view;
    a.block_x = 16;
    a.block_y = 8;
    a.range = 12;
    a.lambda16 = 20;
    a.sad = &avcenc_sad_plain();
    a.bounds = bounded ? avcenc_sub8_plain().bounds : nullptr;
    return avcenc_integer_search(&a);
  };
  const avcenc_search_result every = run(false), bounded = run(true);
  EXPECT_EQ(bounded.mv, every.mv);
  EXPECT_EQ(bounded.cost, every.cost);
}

// The plane's 4x4 sums, made on request, equal the sums of its padded samples.
TEST(BoundedSearch, PlaneSumsCoverThePaddedPlane) {
  std::mt19937 rng(3);
  // 37x21 has odd dimensions, and 2x2 is smaller than a 4x4 block, so there every sum includes
  // padding.
  for (const auto& [w, h] : {std::pair{16, 16}, std::pair{37, 21}, std::pair{2, 2}}) {
    const std::vector<uint8_t> p = picture(kNoise, w, h, rng);
    avcenc_ref_plane ref;
    avcenc_pad_plane(p.data(), w, w, h, 8, &ref);
    EXPECT_EQ(ref.sums, nullptr);  // made only when asked for
    avcenc_plane_sums(&ref);
    // The origin is sample (0, 0) inside the padding, which makes negative coordinates valid; the
    // ptrdiff_t casts keep their products with the pitch signed.
    for (int y = -8; y < h + 8; ++y)
      for (int x = -8; x < w + 8; ++x) {
        int want = 0;
        // A block that would cross the right or bottom end of the padding has the sum 0. For w =
        // 16 the last full block starts at x = 20, and 21 to 23 expect 0.
        if (x + 4 <= w + 8 && y + 4 <= h + 8)
          for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) want += ref.origin[static_cast<ptrdiff_t>(y + j) * ref.pitch + x + i];
        ASSERT_EQ(ref.sums[static_cast<ptrdiff_t>(y) * ref.pitch + x], want) << w << "x" << h << " at " << x << "," << y;
      }
    // New samples in the same plane leave no stale sums behind.
    avcenc_pad_plane(p.data(), w, w, h, 8, &ref);
    EXPECT_EQ(ref.sums, nullptr);
  }
}

}  // namespace
}  // namespace avcenc

// The half-sample planes of a padded luma reference: a prediction from them, and the
// refinement's measure over them, equal the interpolation kernels' at every quarter-sample
// position, near the picture's borders and the padding's edge (where the planes end and the
// kernels take over), for every block size the coders predict and at every pool split of the
// bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/x86/kernel_table.h"
#include "dsp/x86/kernels_simd.h"
#include "motion/motion.h"
#include "win32/cpu_features.h"

namespace avcenc {
namespace {

struct planes {
  avcenc_ref_plane filtered;  // predictions through the kernels only
  avcenc_ref_plane halves;    // the same samples with their half-sample planes
};

void make(int w, int h, uint32_t seed, int split, planes* p, const avcenc_mc_kernels* builder = &avcenc_mc_sse2()) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> picture(static_cast<size_t>(w) * h);
  for (auto& v : picture) v = static_cast<uint8_t>(rng());
  avcenc_pad_plane(picture.data(), w, w, h, kRefPad, &p->filtered);
  avcenc_pad_plane(picture.data(), w, w, h, kRefPad, &p->halves);
  avcenc_half_planes_alloc(&p->halves);
  const int32_t bands = avcenc_half_planes_bands(&p->halves);
  ASSERT_GT(bands, 0);
  // The bands in `split` pieces, out of order, as pool items may run.
  const int32_t per = (bands + split - 1) / split;
  for (int32_t i = (bands + per - 1) / per - 1; i >= 0; --i)
    avcenc_half_planes_rows(&p->halves, builder, i * per, std::min(bands, (i + 1) * per));
  avcenc_half_planes_ready(&p->halves, &avcenc_pixel_sse2());
}

// The planes made by each table: the SSE2 one from its luma classes, the plain and the AVX2
// ones by their own half-sample members.
std::vector<const avcenc_mc_kernels*> builders() {
  std::vector<const avcenc_mc_kernels*> b = {&avcenc_mc_sse2(), &avcenc_mc_plain()};
  if (zandu::cpu::processor_has_avx2()) b.push_back(&avcenc_mc_avx2());
  return b;
}

TEST(MotionHalfPlanes, PredictionsEqualTheInterpolationAtEveryPosition) {
  const struct {
    int w, h, split;
  } sizes[] = {{64, 48, 1}, {80, 32, 3}, {48, 40, 7}};
  for (const avcenc_mc_kernels* builder : builders())
  for (const auto& size : sizes) {
    planes p;
    make(size.w, size.h, static_cast<uint32_t>(size.w + size.h), size.split, &p, builder);
    std::mt19937 rng(7);
    for (const auto& [bw, bh] : {std::pair{16, 16}, std::pair{16, 8}, std::pair{8, 16}, std::pair{8, 8}}) {
      for (int rep = 0; rep < 300; ++rep) {
        // Blocks anywhere a vector can take them: inside, across the borders, to the padding's end.
        const int x = static_cast<int>(rng() % static_cast<uint32_t>(size.w / 8)) * 8;
        const int y = static_cast<int>(rng() % static_cast<uint32_t>(size.h / 8)) * 8;
        auto component = [&](int at, int side, int block) {
          const int lo = -4 * (at + block + kRefPad), hi = 4 * (side - at + kRefPad);
          return static_cast<int16_t>(lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)));
        };
        const avcenc_mv mv{component(x, size.w, bw), component(y, size.h, bh)};
        alignas(16) uint8_t a[256], b[256];
        std::memset(a, 0xA5, sizeof a);
        std::memset(b, 0xA5, sizeof b);
        avcenc_predict_luma(&p.filtered, x, y, mv, &avcenc_mc_sse2(), a, bw, bh);
        avcenc_predict_luma(&p.halves, x, y, mv, &avcenc_mc_sse2(), b, bw, bh);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << size.w << "x" << size.h << " block " << bw << "x" << bh << " at " << x
                                                  << "," << y << " vector " << mv.x << "," << mv.y;
      }
    }
  }
}

TEST(MotionHalfPlanes, RefinementMeasuresTheSameOverThePlanes) {
  planes p;
  make(64, 64, 3, 2, &p);
  std::mt19937 rng(11);
  for (int rep = 0; rep < 200; ++rep) {
    uint8_t src[256];
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    const int x = 8 * static_cast<int>(rng() % 7), y = 8 * static_cast<int>(rng() % 7);
    const avcenc_mv start{static_cast<int16_t>(4 * (static_cast<int>(rng() % 41) - 20)),
                          static_cast<int16_t>(4 * (static_cast<int>(rng() % 41) - 20))};
    // With and without the SAD pre-test (its lowest SAD starting anywhere from none to loose).
    const int32_t start_sad = static_cast<int32_t>(rng() % 6000);
    for (const int variant : {0, 1, 2, 3}) {
      const bool wide = variant & 1;
      avcenc_search_args a;
      a.sad_pretest = variant & 2 ? 63 : 0;
      a.src = src;
      a.src_pitch = 16;
      a.block_x = x;
      a.block_y = y;
      a.bw = wide ? 16 : 8;
      a.bh = 16;
      a.range = 24;
      a.lambda16 = 20;
      a.sad = &avcenc_sad_sse2();
      a.satd = &avcenc_satd_sse2();
      a.mc = &avcenc_mc_sse2();
      a.ref = &p.filtered;
      const avcenc_search_result r0 = avcenc_subpel_refine(&a, start, start_sad);
      a.ref = &p.halves;
      const avcenc_search_result r1 = avcenc_subpel_refine(&a, start, start_sad);
      EXPECT_EQ(r0.mv, r1.mv);
      EXPECT_EQ(r0.distortion, r1.distortion);
      EXPECT_EQ(r0.cost, r1.cost);
    }
  }
}

TEST(MotionHalfPlanes, RepaddingOrAViewLeavesThePlanesUnused) {
  planes p;
  make(48, 48, 5, 1, &p);
  // A view of every other line has another pitch: its predictions are filtered from it.
  avcenc_ref_plane view = p.halves;
  view.pitch *= 2;
  view.h /= 2;
  avcenc_ref_plane view_filtered = p.filtered;
  view_filtered.pitch *= 2;
  view_filtered.h /= 2;
  alignas(16) uint8_t a[256], b[256];
  for (const avcenc_mv mv : {avcenc_mv{5, 7}, avcenc_mv{-3, 2}, avcenc_mv{2, -6}}) {
    avcenc_predict_luma(&view_filtered, 8, 8, mv, &avcenc_mc_sse2(), a, 16, 8);
    avcenc_predict_luma(&view, 8, 8, mv, &avcenc_mc_sse2(), b, 16, 8);
    EXPECT_EQ(0, std::memcmp(a, b, 16 * 8));
  }
  // Inside the planes a half position is read from its plane (here overwritten to tell).
  std::fill(p.halves.half_store[0].begin(), p.halves.half_store[0].end(), uint8_t{200});
  avcenc_predict_luma(&p.halves, 16, 16, avcenc_mv{2, 0}, &avcenc_mc_sse2(), b, 16, 16);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(b[i], 200);
  // Padding new samples into the plane drops the old halves.
  std::vector<uint8_t> flat(48 * 48, 77);
  avcenc_pad_plane(flat.data(), 48, 48, 48, kRefPad, &p.halves);
  avcenc_predict_luma(&p.halves, 16, 16, avcenc_mv{3, 5}, &avcenc_mc_sse2(), b, 16, 16);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(b[i], 77);
}

}  // namespace
}  // namespace avcenc

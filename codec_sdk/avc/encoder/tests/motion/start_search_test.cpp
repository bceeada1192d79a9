// The start-point search: points tested by mode, start list, threshold, window margins and
// picture border, the grid, the cost weights and the eight sub-block minima.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/x86/kernels_simd.h"
#include "motion/cost_tables.h"
#include "motion/motion.h"
#include "win32/cpu_features.h"

namespace avcenc {
namespace {

constexpr int kW = 96;

// Counts the points the search measures through its SAD kernel.
int g_points = 0;
avcenc_cost_strided_fn g_plain16 = nullptr;
int32_t counting_sad(const uint8_t* a, const uint8_t* b, int32_t pa, int32_t pb, int32_t h) {
  ++g_points;
  return g_plain16(a, b, pa, pb, h);
}

struct fixture {
  std::vector<uint8_t> plane = std::vector<uint8_t>(kW * kW);
  avcenc_ref_plane ref;
  avcenc_cost_kernels sad = avcenc_sad_plain();
  avcenc_mv_cost_tables tables;
  uint8_t src[256];
  fixture() {
    std::mt19937 rng(11);
    for (auto& v : plane) v = static_cast<uint8_t>(rng());
    avcenc_pad_plane(plane.data(), kW, kW, kW, kRefPad, &ref);
    g_plain16 = avcenc_sad_plain().w[2].strided;
    sad.w[2].strided = counting_sad;
    EXPECT_GE(avcenc_mv_cost_tables_create(&tables, kW, ref.pitch, 16), 0);
  }
  ~fixture() { avcenc_mv_cost_tables_free(&tables); }
  // The source is the reference block at (x + dx, y + dy).
  avcenc_search_args args(int x, int y, int dx, int dy) {
    for (int r = 0; r < 16; ++r) std::memcpy(src + 16 * r, ref.origin + (y + dy + r) * ref.pitch + x + dx, 16);
    avcenc_search_args a;
    a.src = src;
    a.src_pitch = 16;
    a.ref = &ref;
    a.block_x = x;
    a.block_y = y;
    a.range = 16;
    a.sad = &sad;
    a.lambda16 = 1;
    return a;
  }
};

TEST(StartPointSearch, PointsTestedByModeThresholdMarginAndBorder) {
  fixture f;
  const avcenc_mv far_start[2] = {{}, {5, -3}};
  struct Row {
    const char* name;
    int x, y, mode, range, threshold, starts;
    int points;
    avcenc_mv mv;
  };
  // The source matches the reference at (5, -3) for the rows with two starts, else at zero: a
  // SAD of 0 there, every other point far worse on random samples. One bit costs one: the
  // match at (5, -3) costs 16 bits, the threshold 1 (in SAD units, sixteen times) equals it.
  const Row rows[] = {
      {"mode 0 measures zero only", 40, 40, 0, 16, 0, 1, 1, {0, 0}},
      {"start at the threshold goes on (then the small pattern)", 40, 40, 2, 16, 1, 2, 2 + 4, {20, -12}},
      {"start below the threshold stops", 40, 40, 2, 16, 2, 2, 2, {20, -12}},
      {"small pattern inside the picture", 40, 40, 2, 16, 0, 1, 1 + 4, {0, 0}},
      {"left border: large pattern and the final check", 1, 40, 2, 16, 0, 1, 1 + 8 + 4, {0, 0}},
      {"top border: large pattern", 40, 0, 2, 16, 0, 1, 1 + 8 + 4, {0, 0}},
      {"mode 3 takes the large pattern", 40, 40, 3, 16, 0, 1, 1 + 8 + 4, {0, 0}},
      {"2 inside the window: no large round, the final check", 40, 40, 3, 2, 0, 1, 1 + 4, {0, 0}},
      {"1 inside the window: nothing more", 40, 40, 3, 1, 0, 1, 1, {0, 0}},
  };
  for (const Row& r : rows) {
    avcenc_search_args a = f.args(r.x, r.y, r.starts == 2 ? 5 : 0, r.starts == 2 ? -3 : 0);
    a.me_mode = r.mode;
    a.range = r.range;
    a.threshold = r.threshold;
    a.starts = far_start;
    a.start_count = r.starts;
    g_points = 0;
    const avcenc_search_result res = avcenc_integer_search(&a);
    EXPECT_EQ(g_points, r.points) << r.name;
    EXPECT_EQ(res.mv, r.mv) << r.name;
    EXPECT_EQ(res.distortion, 0) << r.name;
  }
}

TEST(StartPointSearch, LargePatternWalksToTheMatchAndCostsFollowTheWeight) {
  fixture f;
  // A smooth plane: the SAD falls towards the match, so the pattern walks there from zero.
  for (int y = 0; y < kW; ++y)
    for (int x = 0; x < kW; ++x) f.plane[y * kW + x] = static_cast<uint8_t>((x - 48) * (x - 48) / 24 + (y - 48) * (y - 48) / 20);
  avcenc_pad_plane(f.plane.data(), kW, kW, kW, kRefPad, &f.ref);
  const avcenc_mv start[1] = {};
  avcenc_search_args a = f.args(40, 40, 6, -4);
  a.me_mode = 3;
  a.starts = start;
  a.start_count = 1;
  a.costs = &f.tables;
  a.qp = 40;
  // Weight 3 is a table of zeros: SAD alone decides, and the cost is 16 times the SAD.
  a.weight = 3;
  avcenc_search_result r = avcenc_integer_search(&a);
  EXPECT_EQ(r.mv, (avcenc_mv{24, -16}));
  EXPECT_EQ(r.distortion, 0);
  EXPECT_EQ(r.cost, 0);
  // Weight 0 prices the distance from the predictor; the distortion stays the bare SAD.
  a.weight = 0;
  r = avcenc_integer_search(&a);
  EXPECT_EQ(r.cost, 16 * int64_t{r.distortion} + 16 * (avcenc_mv_cost(&f.tables, 40, 0, r.mv.x / 4) +
                                                       avcenc_mv_cost(&f.tables, 40, 0, r.mv.y / 4)));
  EXPECT_GT(avcenc_mv_cost(&f.tables, 40, 0, 6), 0);
}

TEST(StartPointSearch, GridAndMinima) {
  fixture f;
  const avcenc_mv start[1] = {};
  avcenc_search_args a = f.args(40, 40, 0, 0);
  a.me_mode = 2;
  a.starts = start;
  a.start_count = 1;
  a.costs = &f.tables;
  a.weight = 3;
  // The source sits at zero (SAD 0) and the threshold is 0: the grid needs 2 · threshold < best,
  // which 0 < 0 is not, so it is skipped either way here; a source off the starts takes it.
  a.grid = true;
  g_points = 0;
  avcenc_integer_search(&a);
  EXPECT_EQ(g_points, 1 + 8 + 4);  // zero vector costs: the large pattern
  a = f.args(40, 40, 3, 3);  // the starts miss; the grid is tried
  a.me_mode = 2;
  a.starts = start;
  a.start_count = 1;
  a.costs = &f.tables;
  a.weight = 3;
  g_points = 0;
  avcenc_integer_search(&a);
  const int without = g_points;
  a.grid = true;
  g_points = 0;
  avcenc_integer_search(&a);
  int inside = 0;
  for (int i = 0; i < f.tables.grid_count; ++i) {
    const int x = f.tables.grid[2 * i], y = f.tables.grid[2 * i + 1];
    inside += x > -16 && x < 16 && y > -16 && y < 16;
  }
  EXPECT_GT(inside, 1);
  EXPECT_GE(g_points, 1 + inside);
  EXPECT_NE(g_points, without);

  // The eight minima of a 16x16 search through the quarter kernel: all 0 at a match, and the
  // halves never below the sum of their quarters' own minima.
  uint16_t minima[8];
  auto with_minima = [&](int dx, int dy) {
    std::fill(std::begin(minima), std::end(minima), 0xFFFF);
    avcenc_search_args m = f.args(40, 40, dx, dy);
    m.starts = start;
    m.start_count = 1;
    m.quarters = &avcenc_sub8_plain();
    m.minima = minima;
    return avcenc_integer_search(&m);
  };
  with_minima(0, 0);
  for (uint16_t m : minima) EXPECT_EQ(m, 0);
  const avcenc_search_result r = with_minima(9, 9);
  EXPECT_LE(minima[0] + minima[1] + minima[2] + minima[3], r.distortion);
  EXPECT_GE(minima[4], minima[0] + minima[2]);
  EXPECT_GE(minima[5], minima[1] + minima[3]);
  EXPECT_GE(minima[6], minima[0] + minima[1]);
  EXPECT_GE(minima[7], minima[2] + minima[3]);
  EXPECT_LT(minima[0], 0xFFFF);
}

// The coder's forms of every partition answer as the general form does (which keeps the table
// of points already tested), start lists with repeated points and walks that turn among them:
// the vector, the SAD and the cost, and for 16x16 the minima; with a window of their own or
// the range, cut to the plane by the search or handed in cut as the reference loops do.
TEST(StartPointSearch, CodersFormsMatchTheGeneralForm) {
  fixture f;
  // A smooth plane under the noise, so the patterns walk and turn.
  std::mt19937 rng(23);
  for (int y = 0; y < kW; ++y)
    for (int x = 0; x < kW; ++x)
      f.plane[y * kW + x] = static_cast<uint8_t>(((x - 40) * (x - 40) + (y - 50) * (y - 50)) / 40 + rng() % 24);
  avcenc_pad_plane(f.plane.data(), kW, kW, kW, kRefPad, &f.ref);
  std::vector<const avcenc_sub8_kernels*> tiers = {&avcenc_sub8_plain(), &avcenc_sub8_isse()};
  if (zandu::cpu::processor_has_avx2()) tiers.push_back(&avcenc_sub8_avx2());
  static constexpr int kSizes[4][2] = {{8, 8}, {8, 16}, {16, 8}, {16, 16}};
  int checked = 0;
  for (const avcenc_sub8_kernels* tier : tiers) {
    avcenc_sub8_kernels general = *tier;
    for (auto& form : general.start_search) form = nullptr;
    for (int rep = 0; rep < 400; ++rep) {
      const auto& size = kSizes[rep % 4];
      const int x = static_cast<int>(rng() % (kW - 15)), y = static_cast<int>(rng() % (kW - 15));
      avcenc_search_args a = f.args(x, y, static_cast<int>(rng() % 7) - 3, static_cast<int>(rng() % 7) - 3);
      a.bw = size[0];
      a.bh = size[1];
      a.me_mode = rep % 3 == 0 ? 3 : 2;
      a.costs = &f.tables;
      a.qp = static_cast<int32_t>(rng() % 52);
      a.weight = static_cast<int32_t>(rng() % 4);
      a.threshold = rep % 5 == 0 ? static_cast<int32_t>(rng() % 400) : 0;
      a.predicted = {static_cast<int16_t>(static_cast<int>(rng() % 41) - 20), static_cast<int16_t>(static_cast<int>(rng() % 41) - 20)};
      // Up to six starts from three points: most lists repeat one.
      avcenc_mv starts[6];
      const avcenc_mv pool[3] = {{0, 0}, {static_cast<int16_t>(rng() % 5), -2}, {-3, static_cast<int16_t>(rng() % 5)}};
      for (auto& m : starts) m = pool[rng() % 3];
      a.starts = starts;
      a.start_count = 1 + static_cast<int32_t>(rng() % 6);
      const int32_t window[4] = {-static_cast<int32_t>(rng() % 17), static_cast<int32_t>(rng() % 17),
                                 -static_cast<int32_t>(rng() % 17), static_cast<int32_t>(rng() % 17)};
      if (rep % 4 >= 2) a.window = window;
      uint16_t minima[2][8];
      for (auto& m : minima) std::fill(std::begin(m), std::end(m), 0xFFFF);
      avcenc_search_args b = a;
      a.quarters = tier;
      b.quarters = &general;
      a.minima = minima[0];
      b.minima = minima[1];
      int32_t cut[4];
      if (rep & 1) {
        avcenc_search_window(&a, cut);
        a.cut_window = cut;
      }
      const avcenc_search_result want = avcenc_integer_search(&b);
      const avcenc_search_result got = avcenc_integer_search(&a);
      EXPECT_EQ(got.mv, want.mv) << rep;
      EXPECT_EQ(got.distortion, want.distortion) << rep;
      EXPECT_EQ(got.cost, want.cost) << rep;
      EXPECT_EQ(std::memcmp(minima[0], minima[1], sizeof minima[0]), 0) << rep;
      checked += want.mv.x != 4 * ((a.predicted.x + 2) / 4) || want.mv.y != 4 * ((a.predicted.y + 2) / 4);
    }
  }
  EXPECT_GT(checked, 100);  // the searches moved off the predictor
}

}  // namespace
}  // namespace avcenc

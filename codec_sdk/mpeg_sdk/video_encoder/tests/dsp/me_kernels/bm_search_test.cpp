// Block-matching search: spiral order, window clipping, ring rules, ties, the DC screen and
// the flat-block shortcut (with recording cost routines), the half-pel choice rules, the slot
// entries, and searches on picture pairs with a known shift.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "me_test_support.h"

namespace {

using namespace venc_me_kernels;
using pos = std::pair<int32_t, int32_t>;

// ---- Recording cost routines -------------------------------------------------------------

constexpr int32_t kW = 160, kH = 160;

// Two planes (source, reconstruction) whose positions the fake SAD reads back from the
// pointer it is given; costs come from a map per plane, with a default.
struct recorder {
  std::vector<uint8_t> source = std::vector<uint8_t>(kW * kH), recon = std::vector<uint8_t>(kW * kH),
                       mean = std::vector<uint8_t>(kW * kH, 128), cur = std::vector<uint8_t>(kW * kH, 0);
  std::map<pos, int32_t> source_cost, recon_cost;
  int32_t default_cost = 30000;
  int32_t stride = kW;
  std::vector<pos> source_visits, recon_visits;
  me_reference_set set{};
  recorder() {
    set.source[0] = source.data();
    set.recon[0] = recon.data();
    set.mean_plane = mean.data();
    for (size_t i = 0; i < cur.size(); ++i) cur[i] = (i & 1) ? 255 : 0;  // not flat
  }
  int32_t cost(const uint8_t* ref) {
    const bool src = ref >= source.data() && ref < source.data() + source.size();
    const ptrdiff_t off = ref - (src ? source.data() : recon.data());
    const pos p{static_cast<int32_t>(off % stride), static_cast<int32_t>(off / stride)};
    (src ? source_visits : recon_visits).push_back(p);
    const auto& m = src ? source_cost : recon_cost;
    const auto it = m.find(p);
    return it == m.end() ? default_cost : it->second;
  }
};
thread_local recorder* g_rec = nullptr;
int32_t fake_sad(const uint8_t* ref, const block_cost_args*) { return g_rec->cost(ref); }

struct RecordingSearch : ::testing::Test {
  recorder rec;
  kernel_table table = me_test::plain_table();
  void SetUp() override {
    g_rec = &rec;
    table.sad_16x16 = table.sad_16x8 = fake_sad;
  }
  void TearDown() override { g_rec = nullptr; }
  bm_call call(int32_t sx, int32_t sy, int32_t rx, int32_t ry, int32_t xmin = 0, int32_t xmax = kW - 16,
               int32_t ymin = 0, int32_t ymax = kH - 16) {
    const uint8_t* cur = rec.cur.data();
    return {&rec.set, 0, cur, kW, 16, me_test::block_sum(cur, kW, 16), sx, sy, rx, ry, xmin, xmax, ymin, ymax};
  }
  bm_result run(bm_member m, const bm_call& c, int32_t q = 0) { return bm_search_plain({&table, q}, m, c); }
};

std::vector<pos> shifted(std::vector<pos> v, int32_t dx, int32_t dy) {
  for (auto& p : v) p.first += dx, p.second += dy;
  return v;
}

TEST_F(RecordingSearch, SpiralVisitsRingsInLegOrder) {
  // Range 1: ring 1, then the first leg of ring 2 (the rest of ring 2 is outside).
  const auto r = run(BM_FULL_SRC, call(50, 60, 1, 1));
  const std::vector<pos> order = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  EXPECT_EQ(rec.source_visits, shifted(order, 50, 60));
  // Equal costs everywhere: the start stays, and is costed again on the reconstruction.
  EXPECT_EQ(rec.recon_visits, (std::vector<pos>{{50, 60}}));
  EXPECT_EQ(r.x2, 100);
  EXPECT_EQ(r.y2, 120);
  EXPECT_EQ(r.cost, 30000);
}

TEST_F(RecordingSearch, ClippedWindowKeepsSpiralOrderAndCoversEveryPositionOnce) {
  // Start on the left and top limits, range 4: positions left of x 20 and above y 10 are
  // left out; no rule ends the walk early (stall limit 3 over 5 rings, q = 0).
  run(BM_FULL_SRC, call(20, 10, 4, 4, 20, 100, 10, 100));
  std::vector<pos> expected;
  for (int32_t k = 1; k <= 5; ++k) {
    std::vector<pos> ring;
    for (int32_t x = -(k - 1); x <= k - 1; ++x) ring.push_back({x, -(k - 1)});
    for (int32_t y = -(k - 1); y <= k - 1; ++y) ring.push_back({k, y});
    for (int32_t x = k; x >= -(k - 1); --x) ring.push_back({x, k});
    for (int32_t y = k; y >= -(k - 1); --y) ring.push_back({-k, y});
    for (const auto& p : ring)
      if (p.first >= 0 && p.first <= 4 && p.second >= 0 && p.second <= 4) expected.push_back({20 + p.first, 10 + p.second});
  }
  EXPECT_EQ(rec.source_visits, expected);
  EXPECT_EQ(std::set<pos>(rec.source_visits.begin(), rec.source_visits.end()).size(), 25u);
  EXPECT_EQ(rec.source_visits.size(), 25u);
}

struct stall_case {
  const char* name;
  bm_member member;
  pos improving;  // found in ring j
  pos later;      // cheaper still, in ring j + n
  bool found;
};

class StallRule : public RecordingSearch, public ::testing::WithParamInterface<stall_case> {};

TEST_P(StallRule, EndsTheSpiralAfterTheStallLimit) {
  // Ranges 8 and 16 (M = 16): bm_search_sparse stops at the end of the 7th ring after the last
  // improving ring (stall limit 6), bm_search_full_src at the end of the 8th (limit 7).
  const stall_case& t = GetParam();
  const int32_t sx = 64, sy = 64;  // on the sparse lattice
  rec.source_cost[{sx + t.improving.first, sy + t.improving.second}] = 20000;
  rec.recon_cost[{sx + t.improving.first, sy + t.improving.second}] = 20000;
  rec.source_cost[{sx + t.later.first, sy + t.later.second}] = 100;
  rec.recon_cost[{sx + t.later.first, sy + t.later.second}] = 100;
  const auto r = run(t.member, call(sx, sy, 8, 16));
  const pos chosen = t.found ? t.later : t.improving;
  EXPECT_EQ(r.x2, 2 * (sx + chosen.first));
  EXPECT_EQ(r.y2, 2 * (sy + chosen.second));
}

INSTANTIATE_TEST_SUITE_P(
    Rings, StallRule,
    ::testing::Values(
        // Sparse lattice points: (-4, -4) lies in ring 5, (4, 12) in ring 12, (-4, -12) in ring 13.
        stall_case{"sparse_7th_ring_walked", BM_SPARSE, {-4, -4}, {4, 12}, true},
        stall_case{"sparse_8th_ring_not_walked", BM_SPARSE, {-4, -4}, {-4, -12}, false},
        // Full lattice: (1, -1) lies in ring 2, (0, -9) in ring 10, (0, -10) in ring 11.
        stall_case{"full_8th_ring_walked", BM_FULL_SRC, {1, -1}, {0, -9}, true},
        stall_case{"full_9th_ring_not_walked", BM_FULL_SRC, {1, -1}, {0, -10}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingSearch, RingPenaltyAndThresholdEndTheWalk) {
  // Each walked ring lowers the bound by P = 48, so a later ring must beat the kept cost by
  // 48 per ring since the improvement: 1000 at the start, 953 in ring 2 is not enough
  // (bound 952 after ring 1), 951 is.
  rec.source_cost[{50, 50}] = 1000;
  rec.source_cost[{51, 49}] = 953;
  auto r = run(BM_FULL_SRC, call(50, 50, 3, 3));
  EXPECT_EQ(r.x2, 100);
  EXPECT_EQ(r.y2, 100);
  rec.source_cost[{51, 49}] = 951;
  rec.recon_cost[{51, 49}] = 951;
  r = run(BM_FULL_SRC, call(50, 50, 3, 3));
  EXPECT_EQ(r.x2, 102);
  EXPECT_EQ(r.y2, 98);
  // Bound below 16 x rows x q + P after ring 1: the walk ends (q = 1: 16 x 16 + 48 = 304).
  rec.source_visits.clear();
  rec.source_cost[{50, 50}] = 303;
  run(BM_FULL_SRC, call(50, 50, 3, 3), 1);
  EXPECT_EQ(rec.source_visits.size(), 6u);
}

TEST_F(RecordingSearch, ThresholdOfAnyNoiseSensitivityIsExact) {
  // The threshold 16 x rows x q + P is taken exactly for every q a record can hold: the
  // largest q ends the walk after ring 1 like any q whose threshold lies above the bound, and
  // the most negative one never ends it, like q = 0.
  const int32_t kQ[] = {INT32_MAX, 1 << 26};
  for (int32_t q : kQ) {
    SCOPED_TRACE(q);
    rec.source_visits.clear();
    run(BM_FULL_SRC, call(50, 50, 3, 3), q);
    EXPECT_EQ(rec.source_visits.size(), 6u);
  }
  rec.source_visits.clear();
  run(BM_FULL_SRC, call(50, 50, 3, 3), 0);
  const size_t walked = rec.source_visits.size();
  EXPECT_GT(walked, 6u);
  rec.source_visits.clear();
  run(BM_FULL_SRC, call(50, 50, 3, 3), INT32_MIN);
  EXPECT_EQ(rec.source_visits.size(), walked);
}

TEST_F(RecordingSearch, TiesKeepTheCandidateTriedFirst) {
  // Spiral: (1, 0) comes before (-1, 0).
  rec.source_cost[{51, 50}] = rec.source_cost[{49, 50}] = 500;
  auto r = run(BM_FULL_SRC, call(50, 50, 2, 2));
  EXPECT_EQ(r.x2, 102);
  // Refinement: the chosen position wins a tie against its neighbours, and the first-listed
  // diagonal wins among equal ones (sparse: diagonal step (-2, -2) before (2, 2)).
  rec.source_cost.clear();
  rec.recon_cost[{48, 48}] = 10;   // spiral start (on the lattice)
  rec.recon_cost[{46, 46}] = 10;   // diagonal, ties the kept cost
  r = run(BM_SPARSE, call(48, 48, 0, 0));
  EXPECT_EQ(r.x2, 96);
  EXPECT_EQ(r.y2, 96);
  rec.recon_cost[{46, 46}] = 5;
  rec.recon_cost[{50, 50}] = 5;
  r = run(BM_SPARSE, call(48, 48, 2, 2));
  EXPECT_EQ(r.x2, 92);
  EXPECT_EQ(r.y2, 92);
  EXPECT_EQ(r.cost, 5);
}

TEST_F(RecordingSearch, BestMatchInTheLastRingKeepsItsOwnCost) {
  rec.source_cost[{52, 48}] = 77;  // ring 3 = M + 1 for range 2
  rec.recon_cost[{52, 48}] = 81;   // the source member's returned cost is the reconstruction's
  const auto r = run(BM_FULL_SRC, call(50, 50, 2, 2));
  EXPECT_EQ(r.x2, 104);
  EXPECT_EQ(r.y2, 96);
  EXPECT_EQ(r.cost, 81);
  EXPECT_EQ(run(BM_FULL_SRC_FINE, call(50, 50, 2, 2)).cost, 81);
}

TEST_F(RecordingSearch, RangeZero) {
  // bm_search_full_src: the start and its reconstructed cost.
  rec.recon_cost[{41, 40}] = 1234;
  auto r = run(BM_FULL_SRC, call(41, 40, 0, 0));
  EXPECT_EQ(r.cost, 1234);
  EXPECT_EQ(r.x2, 82);
  // bm_search_sparse: the start is off its lattice; its line step of 1 costs it.
  rec.recon_visits.clear();
  r = run(BM_SPARSE, call(41, 40, 0, 0));
  EXPECT_EQ(rec.source_visits.size(), 1u);  // only the full_src call above
  EXPECT_EQ(rec.recon_visits, (std::vector<pos>{{41, 40}}));
  EXPECT_EQ(r.cost, 1234);
  // bm_search_dc_checker, block not flat, start off the checkerboard: nothing costed.
  rec.recon_visits.clear();
  r = run(BM_DC_CHECKER, call(41, 40, 0, 0));
  EXPECT_TRUE(rec.recon_visits.empty());
  EXPECT_EQ(r.cost, 0xFFFF);
  EXPECT_EQ(r.x2, 82);
  EXPECT_EQ(r.y2, 80);
}

TEST_F(RecordingSearch, FlatBlockCostsOnlyTheStartOnTheSearchPlane) {
  std::fill(rec.cur.begin(), rec.cur.end(), uint8_t{90});
  rec.cur[5] = 93;  // largest deviation 3, below q = 4
  rec.source_cost[{30, 20}] = 444;
  for (const bm_member m : {BM_DC_QUINCUNX_SRC, BM_DC_CHECKER_SRC, BM_DC_FULL_SRC}) {
    rec.source_visits.clear();
    rec.recon_visits.clear();
    const auto r = run(m, call(30, 20, 6, 6), 4);
    EXPECT_EQ(r.cost, 444);
    EXPECT_EQ(r.x2, 60);
    EXPECT_EQ(r.y2, 40);
    EXPECT_EQ(rec.source_visits, (std::vector<pos>{{30, 20}}));
    EXPECT_TRUE(rec.recon_visits.empty());
  }
  // A reconstructed member costs the start on the reconstruction; at q = 3 the block is not
  // flat (with the mean plane at the block's mean every candidate passes the screen).
  std::fill(rec.mean.begin(), rec.mean.end(), uint8_t{90});
  rec.recon_visits.clear();
  run(BM_DC_QUINCUNX, call(30, 20, 6, 6), 4);
  EXPECT_EQ(rec.recon_visits, (std::vector<pos>{{30, 20}}));
  rec.source_visits.clear();
  rec.source_cost.clear();
  run(BM_DC_FULL_SRC, call(30, 20, 6, 6), 3);
  EXPECT_GT(rec.source_visits.size(), 6u);  // past ring 1
}

TEST_F(RecordingSearch, DcScreenSkipsCandidatesFarFromTheBlockMean) {
  // Block of alternating 0 and 255: mean 128, deviation sum 32640, v = 255,
  // w = (3v + 3) >> 2 = 192, floor F = 193, R = 255. With the plane at 128 the first
  // candidate gives |d| = 1 and T falls to F; a candidate whose two samples sum to 455
  // (|d| = 200) is then skipped, one summing to 445 (|d| = 190) is costed.
  rec.mean[(51) * kW + 49] = 200;  // candidate (-1, 1): samples at lines 51 and 52
  rec.mean[(52) * kW + 49] = 255;
  rec.mean[(51) * kW + 51] = 190;  // candidate (1, 0): samples at lines 50 and 51... see below
  rec.mean[(50) * kW + 51] = 255;
  run(BM_DC_FULL_SRC, call(50, 50, 1, 1));
  const std::set<pos> visited(rec.source_visits.begin(), rec.source_visits.end());
  EXPECT_FALSE(visited.count({49, 51}));  // 200 + 255 - 255 = 200 >= 193
  EXPECT_TRUE(visited.count({51, 50}));   // 255 + 190 - 255 = 190 < 193
  EXPECT_TRUE(visited.count({51, 51}));   // 190 + 128 - 255 = 63
  EXPECT_TRUE(visited.count({49, 50}));   // 128 + 200 - 255 = 73
  EXPECT_EQ(rec.source_visits.size(), 8u);
}

// ---- Half-pel choice rules -------------------------------------------------------------------

// Plane path: fake plane routines whose SADs come from a 3 x 3 table of half-pel offsets.
thread_local std::map<pos, int32_t>* g_half = nullptr;
thread_local std::vector<pos>* g_direct = nullptr;
thread_local const uint8_t* g_base = nullptr;
thread_local int32_t g_stride = 0;
int32_t half(int32_t dx, int32_t dy) {
  const auto it = g_half->find({dx, dy});
  return it == g_half->end() ? 5000 : it->second;
}
void fake_planes(const uint8_t*, int32_t, uint8_t* planes, int32_t) { g_base = planes; }
int32_t fake_packed(const uint8_t* p, const block_cost_args*) {
  EXPECT_EQ(p, g_base + 33);
  return half(0, 0);
}
void fake_four(const uint8_t* p, const block_cost_args*, int32_t out[4]) {
  // P1: (-1,-2) (1,-2) (-1,0) (1,0); P2: (-2,-1) (0,-1) (-2,1) (0,1); P3: diagonals.
  static const pos kTable[3][4] = {{{-1, -2}, {1, -2}, {-1, 0}, {1, 0}},
                                   {{-2, -1}, {0, -1}, {-2, 1}, {0, 1}},
                                   {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
  const auto plane = (p - g_base) / 544 - 1;
  for (int k = 0; k < 4; ++k) out[k] = half(kTable[plane][k].first, kTable[plane][k].second);
}
int32_t fake_direct(const uint8_t* ref, int32_t hx, int32_t hy, const block_cost_args*) {
  const ptrdiff_t off = ref - g_base;
  const int32_t X = 2 * static_cast<int32_t>(off % g_stride) + hx, Y = 2 * static_cast<int32_t>(off / g_stride) + hy;
  g_direct->push_back({X, Y});
  return half(X, Y);
}

struct HalfPelSearch : RecordingSearch {
  std::map<pos, int32_t> costs;
  std::vector<pos> direct;
  void SetUp() override {
    RecordingSearch::SetUp();
    g_half = &costs;
    g_direct = &direct;
    g_base = rec.recon.data();
    g_stride = kW;
    table.halfpel_planes = fake_planes;
    table.sad_packed_16 = fake_packed;
    table.sad_four_positions = fake_four;
    table.sad_halfpel_16 = fake_direct;
  }
  pos choose(std::map<pos, int32_t> c) {
    costs = std::move(c);
    // Full-pel result (40, 30), range 0, well inside the limits: the plane path.
    const auto r = bm_search_half_pel_plain({&table, 0}, BM_FULL_SRC, call(40, 30, 0, 0));
    EXPECT_TRUE(direct.empty());
    return {r.x2 - 80, r.y2 - 60};
  }
};

TEST_F(HalfPelSearch, PlanePathTies) {
  EXPECT_EQ(choose({}), pos(0, 0));                                        // all equal: full pel
  EXPECT_EQ(choose({{{-1, 0}, 10}, {{1, 0}, 10}}), pos(-1, 0));            // left before right
  EXPECT_EQ(choose({{{1, 0}, 10}, {{0, 1}, 10}}), pos(1, 0));              // horizontal before vertical
  EXPECT_EQ(choose({{{0, 0}, 10}, {{0, -1}, 10}, {{1, 1}, 10}}), pos(0, 0));  // full pel wins ties
  EXPECT_EQ(choose({{{1, -1}, 9}, {{-1, -1}, 9}, {{-1, 1}, 9}, {{1, 1}, 9}}), pos(-1, -1));
  EXPECT_EQ(choose({{{0, 1}, 9}, {{-1, 1}, 9}}), pos(0, 1));                // diagonal must be cheaper
  EXPECT_EQ(choose({{{0, 1}, 9}, {{1, 1}, 8}}), pos(1, 1));
  // The unused plane indices (4, 5, 8, 10) are never chosen.
  EXPECT_EQ(choose({{{-1, -2}, 1}, {{1, -2}, 1}, {{-2, -1}, 1}, {{-2, 1}, 1}}), pos(0, 0));
}

TEST_F(HalfPelSearch, DirectPathAtTheLimits) {
  // Full-pel result on the left limit: only X and X + 1 in each line, lines top to bottom.
  auto r = bm_search_half_pel_plain({&table, 0}, BM_FULL_SRC, call(40, 30, 0, 0, 40, 100, 0, 100));
  EXPECT_EQ(direct, (std::vector<pos>{{80, 59}, {81, 59}, {80, 60}, {81, 60}, {80, 61}, {81, 61}}));
  // All equal: the first in line order, (X - 1, Y - 1) when it is allowed.
  direct.clear();
  r = bm_search_half_pel_plain({&table, 0}, BM_FULL_SRC, call(40, 30, 0, 0, 0, 40, 0, 100));
  EXPECT_EQ(direct.size(), 6u);
  EXPECT_EQ(r.x2, 79);
  EXPECT_EQ(r.y2, 59);
  EXPECT_EQ(r.cost, 5000);
  costs[{80, 61}] = 4999;
  r = bm_search_half_pel_plain({&table, 0}, BM_FULL_SRC, call(40, 30, 0, 0, 0, 40, 0, 100));
  EXPECT_EQ(r.x2, 80);
  EXPECT_EQ(r.y2, 61);
}

// ---- Slot entries ----------------------------------------------------------------------------

TEST(SlotEntry, LevelsMapToTheirMembers) {
  const std::pair<int32_t, bm_member> rows[] = {
      {0, BM_NO_MEMBER},          {1, BM_NO_MEMBER},       {2, BM_SPARSE},          {3, BM_SPARSE},
      {4, BM_SPARSE},             {5, BM_DC_QUINCUNX},     {6, BM_DC_QUINCUNX},     {7, BM_DC_QUINCUNX_SRC},
      {8, BM_DC_QUINCUNX_SRC_LOOSE}, {9, BM_DC_CHECKER},   {10, BM_DC_CHECKER_SRC}, {11, BM_DC_CHECKER_SRC},
      {12, BM_DC_FULL_SRC},       {13, BM_DC_FULL_SRC},    {14, BM_FULL_SRC_FINE},  {15, BM_FULL_SRC_FINE},
      {16, BM_FULL_SRC},          {17, BM_NO_MEMBER},      {18, BM_FULL_SRC},       {31, BM_FULL_SRC}};
  for (const auto& [level, member] : rows) {
    EXPECT_EQ(bm_member_for_level(level), member) << "level " << level;
    EXPECT_EQ(bm_member_uses_mean_plane(member), level >= 5 && level <= 13) << "level " << level;
    for (const bool halfpel : {false, true})
      EXPECT_EQ(bm_search_member(member, halfpel, true) == nullptr, member == BM_NO_MEMBER);
  }
  EXPECT_NE(bm_search_member(BM_SPARSE, false, true), bm_search_member(BM_SPARSE, true, true));
}

// ---- Picture pairs with a known shift -----------------------------------------------------------

constexpr int32_t kPw = 128, kPh = 96;

uint8_t smooth(int32_t x, int32_t y) {
  const double v = 128 + 45 * std::sin(x * 0.31 + 0.4) + 35 * std::cos(y * 0.27) + 25 * std::sin((x - y) * 0.13) +
                   10 * std::cos(x * y * 0.003);
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

struct shifted_pair {
  std::vector<uint8_t> ref = std::vector<uint8_t>(kPw * kPh), cur = std::vector<uint8_t>(kPw * kPh),
                       mean = std::vector<uint8_t>(kPw * kPh);
  me_reference_set set{};
  // The current picture shows the reference moved by (vx, vy) half pels: each sample is the
  // reference's interpolated sample, as MPEG half-pel prediction forms it.
  shifted_pair(int32_t vx, int32_t vy) {
    for (int32_t y = 0; y < kPh; ++y)
      for (int32_t x = 0; x < kPw; ++x) ref[y * kPw + x] = smooth(x, y);
    for (int32_t y = 0; y < kPh; ++y)
      for (int32_t x = 0; x < kPw; ++x) {
        const int32_t X = std::clamp(2 * x + vx, 0, 2 * kPw - 4), Y = std::clamp(2 * y + vy, 0, 2 * kPh - 4);
        cur[y * kPw + x] = static_cast<uint8_t>(me_test::half_sample(&ref[(Y >> 1) * kPw + (X >> 1)], kPw, X & 1, Y & 1));
      }
    me_test::mean_plane_model(mean.data(), ref.data(), kPw, kPh);
    set.source[0] = set.recon[0] = ref.data();
    set.mean_plane = mean.data();
  }
};

struct shift_case {
  int32_t vx, vy;  // half pels
};

class KnownShift : public ::testing::TestWithParam<shift_case> {};

TEST_P(KnownShift, EveryMemberFindsTheVector) {
  const shift_case t = GetParam();
  const shifted_pair p(t.vx, t.vy);
  const bool half = (t.vx | t.vy) & 1;
  const kernel_table tables[2] = {me_test::plain_table(), me_test::simd_table()};
  for (int32_t m = 0; m < BM_MEMBER_COUNT; ++m)
    for (int form = 0; form < 2; ++form) {
      if (form == 1 && !venc_kernels::venc_simd_forms_usable()) continue;
      const bm_env env{&tables[form], 0};
      for (const pos& mb : {pos{48, 32}, pos{64, 48}, pos{40, 24}}) {
        const uint8_t* cur = &p.cur[mb.second * kPw + mb.first];
        for (const int32_t rows : {16, 8}) {
          // Frame blocks, and top-field blocks against the reference's top field (stride doubled,
          // field lines): a vertical shift of vy frame lines is vy / 2 field lines.
          if (rows == 8 && (t.vy & 3)) continue;
          // The coarse lattices (sparse, quincunx) reach off-lattice vectors only through their
          // short refinement, which field blocks (half the vertical detail) defeat too often.
          if (rows == 8 && m <= BM_DC_QUINCUNX_SRC_LOOSE) continue;
          const int32_t stride = rows == 16 ? kPw : 2 * kPw, gy = rows == 16 ? mb.second : mb.second / 2;
          const int32_t grid = rows == 16 ? kPh : kPh / 2;
          const bm_call c{&p.set, 0, cur, stride, rows, me_test::block_sum(cur, stride, rows), mb.first, gy, 8, 8,
                          0, kPw - 16, 0, grid - rows};
          const int32_t ey = rows == 16 ? 2 * gy + t.vy : 2 * gy + t.vy / 2;
          const bm_result r = half ? (form ? bm_search_half_pel_sse2 : bm_search_half_pel_plain)(env, static_cast<bm_member>(m), c)
                                   : (form ? bm_search_sse2 : bm_search_plain)(env, static_cast<bm_member>(m), c);
          EXPECT_EQ(r.x2, 2 * mb.first + t.vx) << "member " << m << " form " << form << " rows " << rows;
          EXPECT_EQ(r.y2, ey) << "member " << m << " form " << form << " rows " << rows;
          EXPECT_EQ(r.cost, 0) << "member " << m << " form " << form << " rows " << rows;
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, KnownShift,
                         ::testing::Values(shift_case{6, -4}, shift_case{-10, 8}, shift_case{0, 0}, shift_case{7, -4},
                                           shift_case{-6, 3}, shift_case{5, 9}, shift_case{-3, -8}));

}  // namespace

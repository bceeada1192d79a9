// Motion search pieces on a real encoder object: the search-level table and its fallback,
// f_codes, band split, field-distance scale factors, the zero-vector and SAD strategies'
// decisions, the zero-motion pass and pre-decided macroblocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bufstream.h"
#include "cpu_features.h"
#include "encoder.h"
#include "me_sad.h"
#include "me_strategy.h"
#include "motion_search.h"
#include "motion_test_support.h"
#include "test_support.h"

namespace {

using venc_test::g_captured;

// Both sizes are multiples of 16, so the picture is 11 by 9 macroblocks and needs no padding. The
// tests step through planes with kW and through records with kW / 16, so both strides rely on the
// coded size being the same, which open() asserts.
constexpr int kW = 176, kH = 144;

using venc_motion_test::small_settings;

// An encoder after Init on a null stream; no frame is coded, the tests drive its stages.
class MotionSearch : public ::testing::Test {
 protected:
  // Runs the real Init, so the level byte alone decides which strategy, block search and SAD
  // kernels are installed. A test that swaps one of these slots has to do it after this call, or
  // Init would overwrite it.
  void open(uint8_t motion_search_type, int32_t type = MPEG_TYPE_MPEG2) {
    g_captured.clear();
    mpeg_v_settings s = small_settings(motion_search_type, type);
    e_ = mpegOutVideoNew(venc_test::counting_lookup, &s, 0, 0, 0, 0);
    ASSERT_NE(e_, nullptr) << testing::PrintToString(g_captured.err);
    out_ = open_bufstream_null(nullptr);
    ASSERT_EQ(mpegOutVideoInit(e_, out_, 0, nullptr), 0);
    e_->noise_sensitivity = 0;
    ASSERT_EQ(e_->params.coded_width, kW);
    ASSERT_EQ(e_->params.coded_height, kH);
    cur_.assign(static_cast<size_t>(kW) * kH, 0);
    for (int p = 0; p < 3; ++p) cur_planes_[p] = e_->auxframe.plane[p].data;
    // Luma comes from cur_ while chroma stays in the encoder's auxiliary frame. The encoder keeps
    // the raw pointer, so cur_ may be rewritten in place but must not be resized after this point.
    cur_planes_[0] = cur_.data();
    e_->current_source[0] = cur_.data();
    e_->current_source[1] = e_->auxframe.plane[1].data;
    e_->current_source[2] = e_->auxframe.plane[2].data;
    fill(fwd(), 0);
    fill(bwd(), 0);
  }
  // The encoder goes first because it was given the stream at Init. The pointers are not cleared
  // here, so a test that calls this itself to reopen must null both before open(), or the final
  // call by gtest would free them twice.
  void TearDown() override {
    if (e_ != nullptr) {
      mpegOutVideoDone(e_, 0);
      mpegOutVideoFree(e_);
    }
    if (out_ != nullptr) out_->free(out_);
  }
  uint8_t* fwd() { return e_->forward_ref.recon[0]; }
  uint8_t* bwd() { return e_->backward_ref.recon[0]; }
  static void fill(uint8_t* plane, uint8_t v) { std::memset(plane, v, static_cast<size_t>(kW) * kH); }
  // Sets the 16x16 block at (x, y) of a luma plane from a function of the pixel index 0..255.
  template <typename F>
  static void block(uint8_t* plane, int x, int y, F f) {
    // The index runs in raster order, so a condition such as i < 128 selects the upper eight rows,
    // and i >= 252 the last four pixels of the bottom row.
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) plane[(y + j) * kW + x + i] = static_cast<uint8_t>(f(j * 16 + i));
  }
  // Gives the fields the motion stage reads known values. The f_codes start at 2 so that a test
  // can tell a recomputed entry, for example 1, from one that was left alone.
  void picture(int32_t type, int32_t kind) {
    venc_picture_params& p = e_->picture;
    p.picture_coding_type = type;
    p.prediction_kind = kind;
    p.picture_structure = 3;
    p.zero_motion_mode = 0;
    // The limit is in full samples on both sides of the block: a block at x = 48 may be searched
    // from 33 to 63.
    for (auto& d : p.vector_limit) d[0] = d[1] = 15;
    for (auto& d : p.f_code) d[0] = d[1] = 2;
  }
  // Calls the installed strategy directly, without the picture pass around it. The first 8 arrives
  // at the block search as its horizontal range unless a temporal candidate narrows it.
  void run_strategy(venc_macroblock* m, int x, int y) {
    e_->me.strategy(e_, nullptr, nullptr, fwd(), bwd(), cur_.data(), x, y, nullptr, 8, 8, 8, 8, m);
  }
  // Takes pixel coordinates, which should be multiples of 16: (48, 32) is row 2, column 3, hence
  // record 2 * 11 + 3 = 25.
  venc_macroblock* record(int x, int y) { return e_->mb.get() + (y / 16) * (kW / 16) + x / 16; }

  venc_encoder* e_ = nullptr;
  bufstream* out_ = nullptr;
  std::vector<uint8_t> cur_;
  uint8_t* cur_planes_[3] = {};
};

// ---- search levels -------------------------------------------------------------------

struct LevelRow {
  // Bits 1 to 5 hold the level and bit 0 is a separate flag for the block search, so 6 and 7 are
  // both level 3.
  uint8_t byte;          // motion_search_type
  int32_t level;         // level that searches
  bool zero_vector;      // strategy: zero-vector (else SAD)
  bool quarter_sampled;  // the 16-wide SAD slots take the quarter-sampled SADs
  // False in all the rows below, so the test checks that no such line appears.
  bool fallback;         // a debug line reports the fallback
};

class MotionSearchLevels : public MotionSearch, public ::testing::WithParamInterface<LevelRow> {};

TEST_P(MotionSearchLevels, SlotsFollowTheLevelTable) {
  const LevelRow& r = GetParam();
  open(r.byte);
  const venc_motion_search& me = e_->me;
  EXPECT_EQ(me.requested_level, (r.byte >> 1) & 31);
  EXPECT_EQ(me.level, r.level);
  EXPECT_EQ(me.strategy, r.zero_vector ? &me_strategy_zero_vector : &me_strategy_sad);
  EXPECT_EQ(me.flat_factor, 64);
  // Compares two slots of the same table. Without MMX they are expected to be equal at any level,
  // so the quarter-sampled column only makes a difference on a processor that has it.
  EXPECT_EQ(e_->kernels.sad_16x16 == e_->kernels.sad_sparse_16x16, r.quarter_sampled || !(e_->cpu_flags & VENC_CPU_MMX));
  if (r.zero_vector) {
    EXPECT_EQ(me.block_search, nullptr) << "levels without a block search leave the slot unset";
  } else {
    // The expected function is looked up with the same three choices Init has to make: the sparse
    // family, bit 0 of the byte and the MMX flag.
    EXPECT_EQ(me.block_search,
              bm_search_member(BM_SPARSE, (r.byte & 1) != 0, (e_->cpu_flags & VENC_CPU_MMX) != 0));
  }
  EXPECT_EQ(me.mean_plane_builder, &me_mean_plane_none);
  EXPECT_EQ(e_->forward_ref.mean_plane, nullptr);
  bool reported = false;
  // open() clears the captured output before it creates the encoder, so a line found here comes
  // from this row's encoder.
  for (const auto& line : g_captured.dbg)
    if (line.find("Motion search level") != std::string::npos) reported = true;
  EXPECT_EQ(reported, r.fallback);
}

const LevelRow kLevelRows[] = {
    {0 << 1, 0, true, true, false},      {1 << 1, 1, true, false, false},  {2 << 1, 2, false, true, false},
    {3 << 1, 3, false, false, false},    {(3 << 1) | 1, 3, false, false, false},
};
// The name is built from the byte and not the level, since two rows share level 3 and gtest needs
// distinct names.
INSTANTIATE_TEST_SUITE_P(Levels, MotionSearchLevels, ::testing::ValuesIn(kLevelRows),
                         [](const auto& info) { return "byte_" + std::to_string(info.param.byte); });

// Covers all 32 values the five-bit level field can hold: 0 to 17 stay as they are, 18 to 31
// become 16.
TEST(MotionSearchRules, LevelsAbove17SearchAsLevel16) {
  for (int l = 0; l < 32; ++l) EXPECT_EQ(me_effective_level(l), l <= 17 ? l : 16) << l;
}

// ---- f_codes, bands, scale factors ---------------------------------------------------

TEST(MotionSearchRules, FCodeOfTheLargestMagnitude) {
  // Components are in half samples. An f_code n reaches from -16 * 2^(n-1) to 16 * 2^(n-1) - 1, so
  // the range is one longer on the negative side: -16 still fits f_code 1, while 16 needs 2. The
  // rows sit on both sides of such limits.
  const struct {
    int32_t component, f_code;
  } rows[] = {{0, 1},  {15, 1},   {-16, 1},  {16, 2},   {-17, 2},   {31, 2},    {32, 3},   {-64, 3},
              {64, 4}, {255, 5},  {256, 6},  {1023, 7}, {2047, 8},  {2048, 9},  {4095, 9}};
  for (const auto& r : rows) EXPECT_EQ(me_f_code(me_magnitude(r.component)), r.f_code) << r.component;
}

TEST(MotionSearchRules, BandsOfMacroblockRows) {
  const struct {
    int32_t height, n;
    // Bands are whole macroblock rows, and the last one takes the remainder. Height 144 in 4 bands
    // is 9 rows, 9 / 4 = 2 rows each, so three bands of 32 lines are followed by one of 48.
    std::vector<int32_t> bounds;  // first row of each band, then the end
  } rows[] = {
      {48, 2, {0, 16, 48}},
      {144, 1, {0, 144}},
      {144, 4, {0, 32, 64, 96, 144}},
      {144, 8, {0, 16, 32, 48, 64, 80, 96, 112, 144}},
      {288, 3, {0, 96, 192, 288}},
  };
  for (const auto& r : rows) {
    for (int32_t i = 0; i < r.n; ++i) {
      // Starting from -1, which is no valid bound, makes an output that was never written fail the
      // comparison.
      int32_t first = -1, end = -1;
      me_band_rows(r.height, r.n, i, &first, &end);
      EXPECT_EQ(first, r.bounds[i]) << r.height << "/" << r.n << " band " << i;
      EXPECT_EQ(end, r.bounds[i + 1]) << r.height << "/" << r.n << " band " << i;
    }
  }
}

TEST(MotionSearchRules, FieldDistanceScaleFactors) {
  int32_t f[6];
  me_scale_factors(3, 1, 2, 0, f);
  EXPECT_EQ(std::vector<int32_t>(f, f + 6), (std::vector<int32_t>{512, 171, 128, 384, 320, 192}));
  // Reversing the field order swaps the two members of each pair: 512, 171 becomes 171, 512, and
  // the same holds for the other two pairs.
  me_scale_factors(3, 0, 2, 0, f);
  EXPECT_EQ(std::vector<int32_t>(f, f + 6), (std::vector<int32_t>{171, 512, 384, 128, 192, 320}));
  // P picture, two B pictures between the references: Df = 6; no backward factors.
  me_scale_factors(2, 1, 2, 0, f);
  // The array still holds 192 and 320 from the call before, so the two zeros show that the
  // backward entries are written and not merely skipped.
  EXPECT_EQ(std::vector<int32_t>(f, f + 6), (std::vector<int32_t>{307, 219, 213, 299, 0, 0}));
}

// ---- zero-vector strategy ------------------------------------------------------------

int g_sad_calls = 0;
// The comma operator counts the call and then returns 0, a perfect match. The count, not the
// result, is what the intra-picture test looks at.
int32_t counting_sad(const uint8_t*, const block_cost_args*) { return ++g_sad_calls, 0; }
int32_t counting_bidir(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t) {
  return ++g_sad_calls, 0;
}

struct ZeroRow {
  const char* name;
  // Which references may be used: 2 is forward only, 3 both, 5 backward only, 1 none. The test
  // derives the coding type from it, and 5 counts as a B picture.
  int32_t kind;
  int fwd_diff, bwd_diff;  // reference minus current on the first `pixels` pixels
  int pixels;
  // Allows SADs that are no multiple of the main difference: 252 pixels at 3 plus 4 pixels at 2
  // give 756 + 8 = 764, just under the floor.
  int fwd_extra;           // added to the forward reference on the last 4 pixels
  // Placed in the record before the call, where the strategy finds it. Half of it is compared with
  // the estimate, so 4000 (half 2000) beats an estimate of 2304 and 5000 (half 2500) does not.
  uint32_t intra_cost;
  // A value of 0 stands for a block predicted forward with the zero vector, without the forward
  // flag.
  uint8_t type;
  // Twice the winning estimate, where the estimate is SAD * SAD / 256, rounded: 764 gives 2280 and
  // so 4560. For intra it is twice the halved intra cost, which turns an odd 4001 into 4000.
  uint32_t cost;
};

class ZeroVectorStrategy : public MotionSearch, public ::testing::WithParamInterface<ZeroRow> {};

TEST_P(ZeroVectorStrategy, Decision) {
  const ZeroRow& r = GetParam();
  open(1 << 1);
  picture(r.kind == 1 ? 1 : r.kind == 2 ? 2 : 3, r.kind);
  const int x = 32, y = 16;
  block(cur_.data(), x, y, [](int) { return 100; });
  block(fwd(), x, y, [&](int i) { return 100 + (i < r.pixels ? r.fwd_diff : 0) + (i >= 252 ? r.fwd_extra : 0); });
  block(bwd(), x, y, [&](int i) { return 100 + (i < r.pixels ? r.bwd_diff : 0); });
  venc_macroblock* m = record(x, y);
  m->cost = r.intra_cost;
  // A nonzero start value exposes a strategy that picks a direction but forgets to write its
  // vector.
  for (int16_t& v : m->mv) v = 7;
  run_strategy(m, x, y);
  EXPECT_EQ(m->type, r.type);
  EXPECT_EQ(m->cost, r.cost);
  EXPECT_EQ(m->motion_type, VENC_MOTION_FRAME);
  if (!(r.type & VENC_MB_INTRA))
    for (int k = 0; k < 4; ++k) {
      // Entries 0 and 1 are the forward vector, 2 and 3 the backward one. Type 0 also uses the
      // forward pair. The unused pair is not checked, so a strategy may leave it as it was.
      const bool used = (k < 2 && (r.type & VENC_MB_FORWARD || r.type == 0)) || (k >= 2 && (r.type & VENC_MB_BACKWARD));
      if (used) { EXPECT_EQ(m->mv[k], 0) << k; }
    }
}

// SAD 768 gives the estimate 2304 (one above the floor); SAD 764 gives 2280.
const ZeroRow kZeroRows[] = {
    {"p_768_intra", 2, 3, 0, 256, 0, 4000, VENC_MB_INTRA, 4000},
    {"p_768_half_intra_above", 2, 3, 0, 256, 0, 5000, 0, 4608},
    {"p_764_never_intra", 2, 3, 0, 252, 2, 0, 0, 4560},
    {"p_odd_intra_cost", 2, 8, 0, 256, 0, 4001, VENC_MB_INTRA, 4000},
    // All three SADs 256 (estimate 256): forward wins the tie.
    {"b_all_equal", 3, 2, 2, 128, 0, 100000, VENC_MB_FORWARD, 512},
    // Forward 1024, backward 256, bidirectional 768.
    {"b_backward", 3, 4, 1, 256, 0, 100000, VENC_MB_BACKWARD, 512},
    {"backward_only", 5, 9, 1, 256, 0, 100000, VENC_MB_BACKWARD, 512},
    {"intra_picture", 1, 0, 0, 0, 0, 4001, VENC_MB_INTRA, 4000},
};
INSTANTIATE_TEST_SUITE_P(Rows, ZeroVectorStrategy, ::testing::ValuesIn(kZeroRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MotionSearch, IntraPictureCallsNoKernel) {
  for (uint8_t byte : {uint8_t{1 << 1}, uint8_t{3 << 1}}) {
    TearDown();
    e_ = nullptr;
    out_ = nullptr;
    open(byte);
    picture(1, 1);
    // The kernels are replaced after open(), since Init fills these slots. Any SAD taken through
    // them would raise the counter.
    e_->kernels.sad_16x16 = counting_sad;
    e_->kernels.sad_bidir_16 = counting_bidir;
    g_sad_calls = 0;
    venc_macroblock* m = record(16, 16);
    m->cost = 1000;
    run_strategy(m, 16, 16);
    EXPECT_EQ(m->type, VENC_MB_INTRA);
    EXPECT_EQ(g_sad_calls, 0);
  }
}

TEST(MotionSearchRules, BidirectionalTieOfTheZeroVectorStrategy) {
  // Forward and bidirectional SADs equal and below the backward one: forward.
  mpeg_v_settings s = small_settings(1 << 1);
  g_captured.clear();
  venc_encoder* e = mpegOutVideoNew(venc_test::counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr) << testing::PrintToString(g_captured.err);
  bufstream* out = open_bufstream_null(nullptr);
  ASSERT_EQ(mpegOutVideoInit(e, out, 0, nullptr), 0);
  std::vector<uint8_t> cur(static_cast<size_t>(kW) * kH, 10), f(cur.size(), 10), b(cur.size(), 10);
  // Pixel kinds: forward +2 / backward -2 (average +0) and forward +2 / backward +6 (average +4).
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      // Forward is off by 2 everywhere, 256 * 2 = 512. The average is (12 + 8) / 2 = 10 in odd
      // columns and (12 + 16) / 2 = 14 in even ones, so 128 * 4 = 512 as well. Backward is 128 * 2
      // + 128 * 6 = 1024.
      const size_t at = static_cast<size_t>(j) * kW + i;
      f[at] = 12;
      b[at] = (i & 1) ? 8 : 16;
    }
  e->picture.prediction_kind = 3;
  venc_macroblock m{};
  // Half of this is far above the estimate of 1024, so intra cannot win and the result depends on
  // the tie alone.
  m.cost = 1000000;
  me_strategy_zero_vector(e, nullptr, nullptr, f.data(), b.data(), cur.data(), 0, 0, nullptr, 8, 8, 8, 8, &m);
  EXPECT_EQ(m.type, VENC_MB_FORWARD);
  EXPECT_EQ(m.cost, 2 * me_sad_estimate(512));
  mpegOutVideoDone(e, 0);
  mpegOutVideoFree(e);
  out->free(out);
}

// ---- SAD strategy with a recording block search --------------------------------------

struct SearchCall {
  int32_t start_x, start_y, range_x, range_y, xmin, xmax, ymin, ymax;
  const me_reference_set* ref;
};
// Filled in call order, which the B-picture tests rely on: entry 0 is the forward search and entry
// 1 the backward one.
std::vector<SearchCall> g_calls;
int32_t g_result_cost = 0;
int32_t g_result_dx = 0, g_result_dy = 0;  // full samples from the start

// Ignores the pixels and returns a scripted SAD and position. The output is an absolute position
// in half samples, not a vector: start 46 with an offset of 1 gives 94, and for a block at 48 that
// is 94 - 96 = -2.
int32_t recording_search(const bm_env&, const me_reference_set* ref, int32_t, const uint8_t*, int32_t, int32_t,
                         int32_t, int32_t sx, int32_t sy, int32_t rx, int32_t ry, int32_t xmin, int32_t xmax,
                         int32_t ymin, int32_t ymax, int32_t* ox, int32_t* oy) {
  g_calls.push_back({sx, sy, rx, ry, xmin, xmax, ymin, ymax, ref});
  *ox = 2 * (sx + g_result_dx);
  *oy = 2 * (sy + g_result_dy);
  return g_result_cost;
}

class SadStrategy : public MotionSearch {
 protected:
  // The script variables are globals that outlive a test, so they are reset for each one. The
  // search slot is set after open() because Init installs the real search there.
  void SetUp() override {
    open(3 << 1);
    e_->me.block_search = recording_search;
    g_calls.clear();
    g_result_cost = 0;
    g_result_dx = g_result_dy = 0;
  }
  venc_macroblock* textured(int x, int y) {
    venc_macroblock* m = record(x, y);
    m->cost = 100000;  // half of it is far above the flat threshold
    m->type = 0;
    return m;
  }
};

TEST_F(SadStrategy, PictureCentreFromTheLeftNeighbour) {
  picture(2, 2);
  const int x = 48, y = 48;
  fill(fwd(), 60);  // the zero vector is poor: the searched one stays
  venc_macroblock* left = record(x - 16, y);
  // The vector below is set although the neighbour is intra. It has to be ignored, so the search
  // starts at the block's own position.
  left->type = VENC_MB_INTRA;
  venc_mv(left, 0, 0, 0) = -3;
  venc_mv(left, 0, 0, 1) = 5;
  run_strategy(textured(x, y), x, y);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].start_x, x);
  EXPECT_EQ(g_calls[0].start_y, y);
  EXPECT_EQ(g_calls[0].ref, &e_->forward_ref);

  g_calls.clear();
  left->type = VENC_MB_FORWARD;
  g_result_dx = 1;
  venc_macroblock* m = textured(x, y);
  run_strategy(m, x, y);
  ASSERT_EQ(g_calls.size(), 1u);
  // In a P picture the neighbour's half-sample vector is halved by a plain arithmetic shift: -3 >>
  // 1 = -2 and 5 >> 1 = 2. The B-picture tests expect (v + 1) >> 1, which turns -3 into -1, so the
  // two cases need separate roundings.
  EXPECT_EQ(g_calls[0].start_x, x - 2);
  EXPECT_EQ(g_calls[0].start_y, y + 2);
  EXPECT_EQ(g_calls[0].range_x, 8);
  // The window is measured from the block's own position and not from the shifted centre, which
  // keeps the resulting vector within the limit.
  EXPECT_EQ(g_calls[0].xmin, x - 15);
  EXPECT_EQ(g_calls[0].xmax, x + 15);
  EXPECT_EQ(m->type, VENC_MB_FORWARD);
  // The search starts at x - 2 and reports one sample further right, so the vector is -1 full
  // sample, stored as -2 half samples. Vertically 2 full samples become 4.
  EXPECT_EQ(venc_mv(m, 0, 0, 0), -2);
  EXPECT_EQ(venc_mv(m, 0, 0, 1), 4);
  EXPECT_EQ(m->cost, 0u);
}

TEST_F(SadStrategy, WindowKeepsTheBlockInsideThePicture) {
  picture(2, 2);
  fill(fwd(), 60);
  const int x = kW - 16, y = kH - 16;
  venc_macroblock* left = record(x - 16, y);
  left->type = VENC_MB_FORWARD;
  // 20 half samples move the centre to 170, 138, beyond the last position a whole block fits, 160,
  // 128. The vector limit alone would allow 175, 143, so the picture edge is what cuts the window
  // here.
  venc_mv(left, 0, 0, 0) = 20;
  venc_mv(left, 0, 0, 1) = 20;
  run_strategy(textured(x, y), x, y);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].xmax, kW - 16);
  EXPECT_EQ(g_calls[0].ymax, kH - 16);
  EXPECT_EQ(g_calls[0].start_x, kW - 16) << "the centre is lowered to the window's edge";
  EXPECT_EQ(g_calls[0].start_y, kH - 16);
}

struct PDecisionRow {
  const char* name;
  int32_t search_sad;  // the block search's SAD at vector (1, 0)
  int zero_diff;       // |current - forward reference| on every pixel (zero-vector SAD / 256)
  uint32_t intra_cost;
  uint8_t type;
};
class SadPDecision : public SadStrategy, public ::testing::WithParamInterface<PDecisionRow> {};

TEST_P(SadPDecision, NoMotionAndIntraTests) {
  const PDecisionRow& r = GetParam();
  picture(2, 2);
  const int x = 32, y = 32;
  // The current picture is all zero, so the fill value is the difference on every pixel and the
  // zero vector's SAD is 256 times it.
  fill(fwd(), static_cast<uint8_t>(r.zero_diff));
  g_result_cost = r.search_sad;
  g_result_dx = 1;
  venc_macroblock* m = textured(x, y);
  // Replaces the cost textured() has set. The rows keep it well above the flat threshold,
  // otherwise the search would be skipped and the scripted SAD never used.
  m->cost = r.intra_cost;
  run_strategy(m, x, y);
  EXPECT_EQ(m->type, r.type);
  const uint32_t e = me_sad_estimate(static_cast<uint32_t>(r.search_sad));
  const uint32_t z = me_sad_estimate(256u * r.zero_diff);
  if (r.type == VENC_MB_FORWARD) {
    EXPECT_EQ(venc_mv(m, 0, 0, 0), 2);
    // A predicted block never reports more than the intra cost. In these rows the doubled estimate
    // is the smaller: for the last one 2 * 62500 = 125000 against 130000.
    EXPECT_EQ(m->cost, std::min(r.intra_cost, 2 * e));
  } else if (r.type == 0) {
    EXPECT_EQ(venc_mv(m, 0, 0, 0), 0);
    EXPECT_EQ(m->cost, std::min(r.intra_cost, 2 * z));
  } else {
    EXPECT_EQ(m->cost, r.intra_cost) << "an intra result keeps the intra cost";
  }
}

const PDecisionRow kPRows[] = {
    // Z = est(256 x 10) = 25600; e = est(400) = 625: 4Z > 5e, Z > 2303.
    {"searched_vector_stays", 400, 10, 100000, VENC_MB_FORWARD},
    // Z = est(256 x 3) = 2304 > 2303 and far above e: stays.
    {"zero_just_above_floor", 0, 3, 100000, VENC_MB_FORWARD},
    // Z = est(256 x 2) = 1024: the zero vector wins below the floor.
    {"zero_below_floor", 0, 2, 100000, 0},
    // e = est(2400) = 22500, Z = 25600: 4Z = 102400 <= 5e = 112500.
    {"not_clearly_better", 2400, 10, 100000, 0},
    // e = est(4000) = 62500 >= 2304 and above I/2: intra.
    {"intra", 4000, 20, 60000, VENC_MB_INTRA},
    // The same estimate with I/2 above it: predicted.
    {"intra_cost_higher", 4000, 20, 130000, VENC_MB_FORWARD},
};
INSTANTIATE_TEST_SUITE_P(Rows, SadPDecision, ::testing::ValuesIn(kPRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SadStrategy, BidirectionalCentresFromThePreviousPPicture) {
  picture(3, 3);
  const int x = 64, y = 48;
  e_->loop.pending_b = 2;  // d = 2
  e_->picture.b_index = 0;  // k = 0
  // The vector summary left by the previous P picture, in the same raster order as the records. B
  // pictures read the entry of the block at the same place, here 3 * 11 + 4 = 37.
  venc_mb_vectors& t = e_->mb_vectors[static_cast<size_t>(y / 16) * (kW / 16) + x / 16];
  t = venc_mb_vectors{};
  t.type = VENC_MB_FORWARD;
  t.motion_type = VENC_MOTION_FRAME;
  t.forward[0] = 6;
  t.forward[1] = -4;
  me_temporal_centres c{};
  ASSERT_TRUE(me_temporal_candidate(t.type, 6, -4, 2, 0, x, y, &c));
  // With two B pictures the references are three pictures apart and the first B picture is one
  // from the forward reference. The vector 6, -4 splits into a third forward, 2 half samples or 1
  // full, and minus two thirds backward, -4 half samples or -2 full.
  EXPECT_EQ(c.forward_x, x + 1);
  EXPECT_EQ(c.forward_y, y);
  EXPECT_EQ(c.backward_x, x - 2);
  EXPECT_EQ(c.backward_y, y + 1);
  EXPECT_EQ(c.range_h, 2);
  EXPECT_EQ(c.range_v, 1);

  // The same centres must now reach the block search through the strategy, together with the small
  // ranges 2 and 1 in place of the 8 passed in.
  run_strategy(textured(x, y), x, y);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].ref, &e_->forward_ref);
  EXPECT_EQ(g_calls[0].start_x, x + 1);
  EXPECT_EQ(g_calls[0].start_y, y);
  EXPECT_EQ(g_calls[0].range_x, 2);
  EXPECT_EQ(g_calls[0].range_y, 1);
  EXPECT_EQ(g_calls[1].ref, &e_->backward_ref);
  EXPECT_EQ(g_calls[1].start_x, x - 2);
  EXPECT_EQ(g_calls[1].start_y, y + 1);
  EXPECT_EQ(g_calls[1].range_x, 2);
  EXPECT_EQ(g_calls[1].range_y, 1);
}

TEST_F(SadStrategy, LongTemporalVectorLeavesTheCentresToTheLeftNeighbour) {
  picture(3, 3);
  const int x = 64, y = 48;
  e_->loop.pending_b = 2;
  venc_mb_vectors& t = e_->mb_vectors[static_cast<size_t>(y / 16) * (kW / 16) + x / 16];
  t = venc_mb_vectors{};
  t.type = VENC_MB_FORWARD;
  // The sum of the magnitudes decides: 10 in the test before is accepted, 14 here is refused, so
  // the left neighbour supplies the centres and the range returns to 8.
  t.forward[0] = 10;
  t.forward[1] = -4;  // |10| + |-4| = 14
  venc_macroblock* left = record(x - 16, y);
  left->type = VENC_MB_FORWARD;
  left->motion_type = VENC_MOTION_FRAME;
  venc_mv(left, 0, 0, 0) = 4;
  venc_mv(left, 0, 0, 1) = -3;
  run_strategy(textured(x, y), x, y);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].start_x, x + 2);  // (4 + 1) >> 1
  EXPECT_EQ(g_calls[0].start_y, y - 1);  // (-3 + 1) >> 1
  EXPECT_EQ(g_calls[0].range_x, 8);
  EXPECT_EQ(g_calls[1].start_x, x) << "the neighbour has no backward vector";
  EXPECT_EQ(g_calls[1].start_y, y);

  // A field-predicted neighbour: the rounded quarter of the sum of its two field vectors.
  g_calls.clear();
  t.type = 0;
  left->type = VENC_MB_BACKWARD;
  left->motion_type = VENC_MOTION_FIELD;
  // The indices are vector number, direction (0 forward, 1 backward) and component (0 horizontal,
  // 1 vertical). Only backward vectors are set, so the forward search has to start at the block
  // itself.
  venc_mv(left, 0, 1, 0) = 5;
  venc_mv(left, 1, 1, 0) = 6;
  venc_mv(left, 0, 1, 1) = -2;
  venc_mv(left, 1, 1, 1) = -4;
  run_strategy(textured(x, y), x, y);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].start_x, x);
  EXPECT_EQ(g_calls[1].start_x, x + 3);  // (5 + 6 + 1) >> 2
  EXPECT_EQ(g_calls[1].start_y, y - 2);  // (-2 - 4 + 1) >> 2
}

TEST_F(SadStrategy, EqualForwardAndBackwardEstimatesChooseForward) {
  picture(3, 3);
  const int x = 32, y = 32;
  e_->loop.pending_b = 2;
  // Type 0 offers no temporal candidate.
  e_->mb_vectors[static_cast<size_t>(y / 16) * (kW / 16) + x / 16].type = 0;
  // Both references 10 above the current picture: their average is too, so the
  // bidirectional estimate is far above the searched ones.
  fill(fwd(), 10);
  fill(bwd(), 10);
  // Both searches return this SAD, so their estimates tie at 1000 * 1000 / 256, about 3906. The
  // bidirectional SAD is 10 * 256 = 2560, with an estimate of 25600.
  g_result_cost = 1000;
  venc_macroblock* m = textured(x, y);
  run_strategy(m, x, y);
  EXPECT_EQ(m->type, VENC_MB_FORWARD);
  EXPECT_EQ(m->cost, 2 * me_sad_estimate(1000));
}

TEST_F(SadStrategy, FlatMacroblockIsNotSearched) {
  picture(2, 2);
  venc_macroblock* m = record(32, 32);
  // The threshold of 1536 is inclusive: a block exactly on it counts as flat and goes straight to
  // the zero vector.
  m->cost = 3072;  // half of it is the flat threshold
  fill(fwd(), 1);
  run_strategy(m, 32, 32);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(m->type, 0);
  EXPECT_EQ(m->cost, 2 * me_sad_estimate(256));
}

// ---- the pass ------------------------------------------------------------------------

// A strategy that gives every macroblock the same forward vector.
int16_t g_vector[2] = {0, 0};
// Macroblocks whose prediction would leave the picture get the zero vector instead.
void fixed_vector_strategy(venc_encoder*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                           const uint8_t*, int32_t x, int32_t y, const venc_macroblock*, int32_t, int32_t, int32_t,
                           int32_t, venc_macroblock* m) {
  // 17 is the block plus the one extra sample half-sample interpolation reads. With a vector of
  // 20, x = 144 gives 171 and fits, x = 160 gives 187 and does not. Only the right and lower edges
  // are tested, so g_vector must not be negative.
  const bool inside = x + (g_vector[0] >> 1) + 17 <= kW && y + (g_vector[1] >> 1) + 17 <= kH;
  m->type = inside ? VENC_MB_FORWARD : 0;
  m->motion_type = VENC_MOTION_FRAME;
  venc_mv(m, 0, 0, 0) = inside ? g_vector[0] : 0;
  venc_mv(m, 0, 0, 1) = inside ? g_vector[1] : 0;
}

TEST_F(MotionSearch, FCodesOfThePicture) {
  for (int32_t type : {MPEG_TYPE_MPEG2, MPEG_TYPE_MPEG1}) {
    TearDown();
    e_ = nullptr;
    out_ = nullptr;
    open(3 << 1, type);
    picture(2, 2);
    e_->me.strategy = fixed_vector_strategy;
    g_vector[0] = 20;
    g_vector[1] = 3;
    EXPECT_EQ(motion_estimation_picture(e_, &e_->predframe, e_->mb.get(), 8, 8, 8, 8), 1);
    const bool mpeg1 = type == MPEG_TYPE_MPEG1;
    EXPECT_EQ(e_->picture.f_code[0][0], 2);
    // 20 needs f_code 2 and 3 needs only 1. MPEG-1 has a single forward f_code for both
    // components, so the larger one is used for each.
    EXPECT_EQ(e_->picture.f_code[0][1], mpeg1 ? 2 : 1);
    EXPECT_EQ(e_->picture.f_code[1][0], 2) << "a P picture keeps its backward f_codes";
    // The blocks of the last column and row, which got the zero vector, count as single
    // predictions too, hence all 99.
    EXPECT_EQ(e_->me.stats.single_count, (kW / 16) * (kH / 16));
    EXPECT_EQ(e_->me.stats.intra_count, 0);
    // The vector summary of the P picture.
    EXPECT_EQ(e_->mb_vectors[5].type, VENC_MB_FORWARD);
    EXPECT_EQ(e_->mb_vectors[5].forward[0], 20);
  }
}

TEST_F(MotionSearch, ZeroVectorLevelsNeverCallTheBlockSearch) {
  for (uint8_t byte : {uint8_t{0}, uint8_t{1 << 1}}) {
    TearDown();
    e_ = nullptr;
    out_ = nullptr;
    open(byte);
    picture(2, 2);
    g_calls.clear();
    // These levels leave the slot unset. With the recorder in it, a wrong call shows up as an
    // entry in g_calls.
    e_->me.block_search = recording_search;
    for (size_t i = 0; i < cur_.size(); ++i) cur_[i] = static_cast<uint8_t>(i * 7);
    motion_estimation_picture(e_, &e_->predframe, e_->mb.get(), 8, 8, 8, 8);
    EXPECT_TRUE(g_calls.empty());
    for (int i = 0; i < (kW / 16) * (kH / 16); ++i) {
      const venc_macroblock& m = e_->mb[i];
      if (!(m.type & VENC_MB_INTRA)) { EXPECT_TRUE(venc_mv(&m, 0, 0, 0) == 0 && venc_mv(&m, 0, 0, 1) == 0) << i; }
    }
  }
}

TEST_F(MotionSearch, PreDecidedIntraMacroblockIsLeftAlone) {
  open(3 << 1);
  picture(2, 2);
  // Only a nonzero mark exempts a block from the pass, so the others are cleared and take the
  // normal path.
  for (int i = 0; i < (kW / 16) * (kH / 16); ++i) e_->mb[i].skipped = 0;
  venc_macroblock* m = record(48, 32);
  m->skipped = 2;
  m->type = VENC_MB_INTRA;
  m->dct_type = 1;
  m->cost = 12345;
  const int index = (32 / 16) * (kW / 16) + 48 / 16;
  // Each macroblock owns 384 bytes of the prediction store, 256 luma and twice 64 chroma, so this
  // block's slot starts at 25 * 384 = 9600.
  uint8_t* slot = venc_prediction_store(&e_->predframe) + static_cast<size_t>(index) * 384;
  std::memset(slot, 0xAB, 384);
  motion_estimation_picture(e_, &e_->predframe, e_->mb.get(), 8, 8, 8, 8);
  EXPECT_EQ(m->type, VENC_MB_INTRA);
  EXPECT_EQ(m->dct_type, 1);
  EXPECT_EQ(m->cost, 12345u);
  for (int k = 0; k < 384; ++k) ASSERT_EQ(slot[k], 0xAB) << k;
  // The block keeps its decision but still enters the picture's statistics. Other blocks may turn
  // out intra as well, so these are lower bounds.
  EXPECT_GE(e_->me.stats.intra_count, 1);
  EXPECT_GE(e_->me.stats.intra_cost_sum, 12345);
}

struct ZeroMotionRow {
  const char* name;
  int32_t type, mode, top_field_first, frame_pred;
  uint8_t mb_type, motion_type;
  int16_t first_v, second_v;  // first forward or backward vertical (not in the top row), second vertical
  uint8_t select;
};
class ZeroMotionPass : public MotionSearch, public ::testing::WithParamInterface<ZeroMotionRow> {};

TEST_P(ZeroMotionPass, Records) {
  const ZeroMotionRow& r = GetParam();
  open(3 << 1);
  picture(r.type, r.type);
  e_->picture.zero_motion_mode = r.mode;
  e_->picture.frame_pred_frame_dct = r.frame_pred;
  e_->top_field_first = r.top_field_first;
  // Starts at 1 so that the rows with frame prediction can show that the pass clears it.
  for (int i = 0; i < (kW / 16) * (kH / 16); ++i) e_->mb[i].dct_type = 1;
  EXPECT_EQ(motion_estimation_picture(e_, &e_->predframe, e_->mb.get(), 8, 8, 8, 8), 1);
  const int s = r.mb_type == VENC_MB_FORWARD ? 0 : 1;
  for (int row = 0; row < kH / 16; ++row)
    for (int col = 0; col < kW / 16; ++col) {
      SCOPED_TRACE(testing::Message() << "mb " << col << "," << row);
      const venc_macroblock& m = e_->mb[row * (kW / 16) + col];
      EXPECT_EQ(m.type, r.mb_type);
      EXPECT_EQ(m.motion_type, r.motion_type);
      EXPECT_EQ(m.min_activity, 0u);
      if (r.frame_pred) {
        EXPECT_EQ(m.dct_type, 0) << "frame blocks where the syntax has no dct_type";
        EXPECT_EQ(venc_mv(&m, 0, s, 1), 0);
        continue;
      }
      // The first vector may be -1, which would read above the picture in the top row, and the
      // second may be 3, which would read below it in the bottom row. Those blocks get 0 instead.
      const bool top = row == 0, bottom = row == kH / 16 - 1;
      EXPECT_EQ(venc_mv(&m, 0, s, 1), top ? 0 : r.first_v);
      EXPECT_EQ(venc_mv(&m, 1, s, 1), bottom ? 0 : r.second_v);
      EXPECT_EQ(venc_mv(&m, 0, s, 0), 0);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(m.field_select[k], r.select);
    }
  // Vertical components of -1 to 3 fit f_code 1, so the 2 that picture() has set must have been
  // replaced.
  EXPECT_EQ(e_->picture.f_code[0][0], 1);
  EXPECT_EQ(e_->picture.f_code[0][1], 1);
  if (r.type == 3) { EXPECT_EQ(e_->picture.f_code[1][1], 1); }
  // No block is searched or measured in this mode, so the cost sums stay at zero.
  EXPECT_EQ(e_->me.stats.intra_cost_sum + e_->me.stats.single_cost_sum + e_->me.stats.bidir_cost_sum, 0);
}

// Both fields are predicted from the reference field nearest in time, where select 1 is the bottom
// field. Forward with the top field first that is the bottom field, and so it is backward with the
// bottom field first. The other two combinations use the top field, with 0 and 3 as vectors.
const ZeroMotionRow kZeroMotionRows[] = {
    {"p_top_first", 2, 1, 1, 0, VENC_MB_FORWARD, VENC_MOTION_FIELD, -1, 0, 1},
    {"p_bottom_first", 2, 1, 0, 0, VENC_MB_FORWARD, VENC_MOTION_FIELD, 0, 3, 0},
    {"b_backward_top_first", 3, 2, 1, 0, VENC_MB_BACKWARD, VENC_MOTION_FIELD, 0, 3, 0},
    {"b_backward_bottom_first", 3, 2, 0, 0, VENC_MB_BACKWARD, VENC_MOTION_FIELD, -1, 0, 1},
    {"p_frame_prediction", 2, 1, 1, 1, VENC_MB_FORWARD, VENC_MOTION_FRAME, 0, 0, 0},
    {"b_frame_prediction", 3, 2, 0, 1, VENC_MB_BACKWARD, VENC_MOTION_FRAME, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, ZeroMotionPass, ::testing::ValuesIn(kZeroMotionRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The predictive search of level 17: the diamonds' candidate order, stop and tie rules, the
// predictive search's predictor costs and frame/field decision, the predictor lists and the
// strategy's decisions, on a real encoder object with recording cost kernels; then whole
// streams at level 17 (true vectors of a moving texture, ffmpeg decodes them as the encoder
// reconstructed them, progressive and interlaced).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bufstream.h"
#include "encoder.h"
#include "me_predictive.h"
#include "motion_search.h"
#include "motion_test_support.h"
#include "stream_test_support.h"
#include "test_support.h"

namespace {

using venc_test::g_captured;

constexpr int kW = 176, kH = 144;

// ---- recording cost kernels ----------------------------------------------------------

// One cost call: the kernel, the reference position (frame column and line of the luma plane
// it was given), the block's stride and whether the block is the bottom field, half flags.
enum Kernel { SAD16, SAD8, HALFPEL, SSE, BIDIR };
struct Call {
  Kernel kernel;
  const uint8_t* plane;  // which plane the reference pointer lies in (forward or backward)
  int x, line;
  int stride;
  bool bottom_block;
  int hx, hy;
};

struct Recorder {
  std::vector<const uint8_t*> planes;  // forward, backward reconstructed luma
  const uint8_t* cur = nullptr;        // the current block's top-left pixel
  int luma_stride = kW;
  std::vector<Call> calls;
  std::function<int32_t(const Call&)> cost = [](const Call&) { return 1000; };

  Call make(Kernel k, const uint8_t* ref, int stride, const uint8_t* block, int hx, int hy) {
    Call c{k, nullptr, 0, 0, stride, block != cur, hx, hy};
    for (const uint8_t* p : planes) {
      const ptrdiff_t off = ref - p;
      if (off >= 0 && off < static_cast<ptrdiff_t>(kW) * kH) {
        c.plane = p;
        c.x = static_cast<int>(off % luma_stride);
        c.line = static_cast<int>(off / luma_stride);
      }
    }
    return c;
  }
  int32_t record(const Call& c) {
    calls.push_back(c);
    return cost(c);
  }
  // Calls of one kernel.
  std::vector<Call> of(Kernel k) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.kernel == k) out.push_back(c);
    return out;
  }
};
Recorder* g_rec = nullptr;

int32_t rec_sad16(const uint8_t* ref, const block_cost_args* a) {
  return g_rec->record(g_rec->make(SAD16, ref, a->stride, a->block, 0, 0));
}
int32_t rec_sad8(const uint8_t* ref, const block_cost_args* a) {
  return g_rec->record(g_rec->make(SAD8, ref, a->stride, a->block, 0, 0));
}
int32_t rec_halfpel(const uint8_t* ref, int32_t hx, int32_t hy, const block_cost_args* a) {
  return g_rec->record(g_rec->make(HALFPEL, ref, a->stride, a->block, hx, hy));
}
int32_t rec_sse(const uint8_t* ref, const uint8_t* cur, int32_t stride, int32_t hx, int32_t hy, int32_t) {
  return g_rec->record(g_rec->make(SSE, ref, stride, cur, hx, hy));
}
int32_t rec_bidir(const uint8_t* f, const uint8_t*, const uint8_t* cur, int32_t stride, int32_t, int32_t, int32_t,
                  int32_t, int32_t) {
  return g_rec->record(g_rec->make(BIDIR, f, stride, cur, 0, 0));
}

mpeg_v_settings small_settings(int progressive) {
  mpeg_v_settings s = venc_motion_test::small_settings_base(MPEG_TYPE_MPEG2, 12, 3);
  s.motion_search_type = 17 << 1;
  s.noise_sensitivity = 0;
  s.progressive_sequence = progressive;
  s.progressive_frame = progressive;
  if (progressive) {
    s.topfirst = 0;
    for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = 1;
  }
  return s;
}

// An encoder after Init on a null stream, its cost kernels replaced by the recorder.
class Predictive : public ::testing::Test {
 protected:
  void SetUp() override {
    g_captured.clear();
    mpeg_v_settings s = small_settings(1);
    e_ = mpegOutVideoNew(venc_test::counting_lookup, &s, 0, 0, 0, 0);
    ASSERT_NE(e_, nullptr) << testing::PrintToString(g_captured.err);
    out_ = open_bufstream_null(nullptr);
    ASSERT_EQ(mpegOutVideoInit(e_, out_, 0, nullptr), 0);
    ASSERT_EQ(e_->params.coded_width, kW);
    ASSERT_EQ(e_->params.picture_height, kH);
    e_->noise_sensitivity = 0;
    e_->me.flat_factor = 64;
    e_->me.half_sample = 0;
    e_->kernels.sad_16x16 = rec_sad16;
    e_->kernels.sad_16x8 = rec_sad8;
    e_->kernels.sad_halfpel_16 = rec_halfpel;
    e_->kernels.sse_halfpel_16 = rec_sse;
    e_->kernels.sse_bidir_16 = rec_bidir;
    std::memset(e_->mb.get(), 0, sizeof(venc_macroblock) * e_->params.mbs_per_picture);
    cur_.assign(static_cast<size_t>(kW) * kH, 0);
    rec_.planes = {fwd(), bwd()};
    g_rec = &rec_;
    picture(2, 2, 1);
  }
  void TearDown() override {
    g_rec = nullptr;
    if (e_ != nullptr) {
      mpegOutVideoDone(e_, 0);
      mpegOutVideoFree(e_);
    }
    if (out_ != nullptr) out_->free(out_);
  }
  uint8_t* fwd() { return e_->forward_ref.recon[0]; }
  uint8_t* bwd() { return e_->backward_ref.recon[0]; }
  const uint8_t* cur_at(int x, int y) {
    rec_.cur = cur_.data() + y * kW + x;
    return rec_.cur;
  }
  void picture(int32_t type, int32_t kind, int32_t frame_pred) {
    venc_picture_params& p = e_->picture;
    p.picture_coding_type = type;
    p.prediction_kind = kind;
    p.picture_structure = 3;
    p.zero_motion_mode = 0;
    p.frame_pred_frame_dct = frame_pred;
  }
  venc_macroblock* record(int x, int y) { return e_->mb.get() + (y / 16) * (kW / 16) + x / 16; }
  venc_macroblock* fresh(int x, int y, uint32_t intra_cost) {
    venc_macroblock* m = record(x, y);
    std::memset(m, 0, sizeof *m);
    m->cost = intra_cost;
    return m;
  }
  void run(venc_macroblock* m, int x, int y, const venc_macroblock* above = nullptr, int range = 8) {
    me_strategy_predictive(e_, nullptr, nullptr, fwd(), bwd(), cur_.data(), x, y, above, range, range, range, range,
                           m);
  }

  venc_encoder* e_ = nullptr;
  bufstream* out_ = nullptr;
  std::vector<uint8_t> cur_;
  Recorder rec_;
};

struct Pos {
  int x, y;
  bool operator==(const Pos& o) const { return x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(" << p.x << "," << p.y << ")"; }

// ---- diamonds ----------------------------------------------------------------------------

struct DiamondCase {
  const char* name;
  bool large;
  Pos start;                     // absolute full-sample position
  Pos lo, hi;                    // limits
  std::vector<std::pair<Pos, int>> costs;  // other positions cost 500
  int start_cost;
  std::vector<Pos> tried;        // in order
  Pos end;
  int end_cost;
};

class Diamonds : public Predictive, public ::testing::WithParamInterface<DiamondCase> {};

TEST_P(Diamonds, OrderStopAndTies) {
  const DiamondCase& c = GetParam();
  const int mbx = 64, mby = 48;
  rec_.cost = [&](const Call& k) {
    for (const auto& [p, v] : c.costs)
      if (p.x == k.x && p.y == k.line) return v;
    return 500;
  };
  block_cost_args args{cur_at(mbx, mby), kW, 16, c.start_cost};
  int32_t vx = 2 * (c.start.x - mbx), vy = 2 * (c.start.y - mby);
  if (c.large) me_large_diamond(e_, fwd(), mbx, mby, &vx, &vy, c.hi.x, c.hi.y, c.lo.x, c.lo.y, &args);
  else me_small_diamond(e_, fwd(), mbx, mby, &vx, &vy, c.hi.x, c.hi.y, c.lo.x, c.lo.y, &args);
  std::vector<Pos> tried;
  for (const Call& k : rec_.calls) {
    EXPECT_EQ(k.kernel, HALFPEL);
    EXPECT_EQ(k.hx | k.hy, 0);
    tried.push_back({k.x, k.line});
  }
  EXPECT_EQ(tried, c.tried);
  EXPECT_EQ(vx, 2 * (c.end.x - mbx));
  EXPECT_EQ(vy, 2 * (c.end.y - mby));
  EXPECT_EQ(args.limit, c.end_cost);
}

const Pos kLo{0, 0}, kHi{160, 128};
const DiamondCase kDiamondCases[] = {
    // Nothing cheaper: one round, the start stays, its cost too.
    {"small_first_round_order", false, {70, 50}, kLo, kHi, {}, 400, {{71, 50}, {69, 50}, {70, 49}, {70, 51}}, {70, 50}, 400},
    // A cost equal to the limit is not taken.
    {"small_tie_keeps_the_centre", false, {70, 50}, kLo, kHi, {{{71, 50}, 400}}, 400,
     {{71, 50}, {69, 50}, {70, 49}, {70, 51}}, {70, 50}, 400},
    // All four cheaper, each below the last: the last taken wins; the next round leaves
    // out the old centre (above the new one) and stops.
    {"small_each_taken_replaces", false, {70, 50}, kLo, kHi,
     {{{71, 50}, 390}, {{69, 50}, 380}, {{70, 49}, 370}, {{70, 51}, 360}}, 400,
     {{71, 50}, {69, 50}, {70, 49}, {70, 51}, {71, 51}, {69, 51}, {70, 52}}, {70, 51}, 360},
    // An earlier, cheaper candidate stays when a later one only ties it.
    {"small_later_tie_loses", false, {70, 50}, kLo, kHi, {{{71, 50}, 300}, {{69, 50}, 300}}, 400,
     {{71, 50}, {69, 50}, {70, 49}, {70, 51}, {72, 50}, {71, 49}, {71, 51}}, {71, 50}, 300},
    // At the limits' corner only the inside neighbours are costed.
    {"small_limits", false, {0, 0}, kLo, kHi, {}, 400, {{1, 0}, {0, 1}}, {0, 0}, 400},
    {"large_first_round_order", true, {70, 50}, kLo, kHi, {}, 400,
     {{68, 50}, {69, 49}, {70, 48}, {71, 49}, {72, 50}, {71, 51}, {70, 52}, {69, 51}}, {70, 50}, 400},
    // After a move to the right only the points up, up-right, right, down-right and down.
    {"large_after_right_move", true, {70, 50}, kLo, kHi, {{{72, 50}, 300}}, 400,
     {{68, 50}, {69, 49}, {70, 48}, {71, 49}, {72, 50}, {71, 51}, {70, 52}, {69, 51},
      {72, 48}, {73, 49}, {74, 50}, {73, 51}, {72, 52}}, {72, 50}, 300},
    // After a move up-left: left, up-left, up only.
    {"large_after_up_left_move", true, {70, 50}, kLo, kHi, {{{69, 49}, 300}}, 400,
     {{68, 50}, {69, 49}, {70, 48}, {71, 49}, {72, 50}, {71, 51}, {70, 52}, {69, 51}, {67, 49}, {68, 48}, {69, 47}},
     {69, 49}, 300},
    {"large_limits", true, {1, 1}, kLo, kHi, {}, 400, {{0, 0}, {2, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 2}}, {1, 1}, 400},
};
INSTANTIATE_TEST_SUITE_P(Cases, Diamonds, ::testing::ValuesIn(kDiamondCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- predictive search -------------------------------------------------------------------

// Outputs of one search.
struct SearchOut {
  int32_t v1x, v1y, v2x, v2y, ts, bs;
  uint32_t cost;
};

class PredictiveSearch : public Predictive {
 protected:
  SearchOut search(int mbx, int mby, std::vector<int32_t> px, std::vector<int32_t> py, bool large, int range = 8) {
    SearchOut o{};
    const int32_t xmin = std::max(mbx - range, 0), xmax = std::min(mbx + range, kW - 16);
    const int32_t ymin = std::max(mby - range, 0), ymax = std::min(mby + range, kH - 16);
    px_ = std::move(px);
    py_ = std::move(py);
    me_predictive_search(e_, record(mbx, mby), fwd(), cur_at(mbx, mby), mbx, mby, xmin, xmax, ymin, ymax, px_.data(),
                         py_.data(), static_cast<int32_t>(px_.size()), large ? 1 : 0, &o.v1x, &o.v1y, &o.v2x, &o.v2y,
                         &o.cost, &o.ts, &o.bs);
    return o;
  }
  std::vector<int32_t> px_, py_;
};

TEST_F(PredictiveSearch, EmptyListSearchesFromZeroWithTheSmallDiamondOnly) {
  picture(2, 2, 1);
  const SearchOut o = search(64, 48, {}, {}, false);
  const auto sads = rec_.of(SAD16);
  ASSERT_EQ(sads.size(), 1u);
  EXPECT_EQ((Pos{sads[0].x, sads[0].line}), (Pos{64, 48}));
  std::vector<Pos> tried;
  for (const Call& c : rec_.of(HALFPEL)) tried.push_back({c.x, c.line});
  EXPECT_EQ(tried, (std::vector<Pos>{{65, 48}, {63, 48}, {64, 47}, {64, 49}}));
  EXPECT_EQ(o.v1x, 0);
  EXPECT_EQ(o.v1y, 0);
  EXPECT_EQ(o.ts, 0);
  EXPECT_EQ(o.bs, 1);
  EXPECT_EQ(record(64, 48)->motion_type, VENC_MOTION_FRAME);
  EXPECT_EQ(rec_.of(SSE).size(), 1u);
}

TEST_F(PredictiveSearch, PredictorsAreClampedRepeatsSkippedAndOddVectorsKept) {
  picture(2, 2, 1);
  // The predictor (3, 5) is cheaper than the zero vector; (40, 0) is clamped to (16, 0) and
  // (16, 1) repeats nothing in the frame-only mode.
  rec_.cost = [](const Call& c) {
    if (c.kernel == SAD16 && c.x == 65 && c.line == 50) return 100;
    return 1000;
  };
  const SearchOut o = search(64, 48, {3, 40, 3, 16}, {5, 0, 5, 1}, false);
  EXPECT_EQ(px_, (std::vector<int32_t>{3, 16, 3, 16}));
  EXPECT_EQ(py_, (std::vector<int32_t>{5, 0, 5, 1}));
  std::vector<Pos> costed;
  for (const Call& c : rec_.of(SAD16)) costed.push_back({c.x, c.line});
  EXPECT_EQ(costed, (std::vector<Pos>{{64, 48}, {65, 50}, {72, 48}, {72, 48}}));
  // The diamonds start at the predictor's full-sample part and leave an even vector.
  EXPECT_EQ(rec_.of(HALFPEL).front().x, 66);
  EXPECT_EQ(rec_.of(HALFPEL).front().line, 50);
  EXPECT_EQ(o.v1x, 2);
  EXPECT_EQ(o.v1y, 4);
}

struct JointCase {
  const char* name;
  int32_t py;
  int frame_line;       // line of the 16-row frame SAD, or -1: the frame cost is the field sum
  int field_line_step;  // field lines below the macroblock of the field candidates
};

class JointPredictors : public PredictiveSearch, public ::testing::WithParamInterface<JointCase> {};

TEST_P(JointPredictors, FrameAndFieldPositions) {
  const JointCase& c = GetParam();
  picture(2, 2, 0);
  const int mbx = 64, mby = 48;
  search(mbx, mby, {0}, {c.py}, false);
  const auto sad16 = rec_.of(SAD16);
  if (c.frame_line < 0) {
    EXPECT_TRUE(sad16.empty());
  } else {
    ASSERT_EQ(sad16.size(), 1u);
    EXPECT_EQ(sad16[0].line, c.frame_line);
  }
  // Zero vector: TT, BB, TB, BT; then the predictor's top, bottom, top-from-bottom, bottom-from-top.
  const auto sad8 = rec_.of(SAD8);
  ASSERT_EQ(sad8.size(), 8u);
  const int q = mby + 2 * c.field_line_step;
  const struct {
    int line;
    bool bottom;
  } expect[8] = {{mby, false}, {mby + 1, true}, {mby + 1, false}, {mby, true},
                 {q, false},   {q + 1, true},   {q + 1, false},   {q, true}};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(sad8[k].line, expect[k].line) << k;
    EXPECT_EQ(sad8[k].bottom_block, expect[k].bottom) << k;
    EXPECT_EQ(sad8[k].stride, 2 * kW);
  }
}

const JointCase kJointCases[] = {
    {"y6_frame_three_lines_fields_one_line", 6, 48 + 3, 1},
    {"y4_frame_is_the_field_sum", 4, -1, 1},
    {"y2_frame_one_line_fields_in_place", 2, 48 + 1, 0},
    {"y_minus_2", -2, 48 - 1, -1},
};
INSTANTIATE_TEST_SUITE_P(Cases, JointPredictors, ::testing::ValuesIn(kJointCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FrameFieldCase {
  const char* name;
  int tt, bb, tb, bt;  // zero-vector field SADs
  uint8_t motion_type;
  int32_t top_select, bottom_select;
};

class FrameOrField : public PredictiveSearch, public ::testing::WithParamInterface<FrameFieldCase> {};

TEST_P(FrameOrField, FrameUnlessTheFieldsAreCheaper) {
  const FrameFieldCase& c = GetParam();
  picture(2, 2, 0);
  const int mbx = 64, mby = 48;
  rec_.cost = [&](const Call& k) {
    if (k.kernel != SAD8) return 5000;  // the diamonds find nothing
    const bool from_bottom = ((k.line - mby) & 1) != 0;
    if (!k.bottom_block) return from_bottom ? c.tb : c.tt;
    return from_bottom ? c.bb : c.bt;
  };
  const SearchOut o = search(mbx, mby, {}, {}, false);
  EXPECT_EQ(record(mbx, mby)->motion_type, c.motion_type);
  EXPECT_EQ(o.ts, c.top_select);
  EXPECT_EQ(o.bs, c.bottom_select);
  const auto sse = rec_.of(SSE);
  ASSERT_EQ(sse.size(), c.motion_type == VENC_MOTION_FRAME ? 1u : 2u);
  if (c.motion_type == VENC_MOTION_FIELD) {
    EXPECT_EQ(sse[0].line, mby + c.top_select);
    EXPECT_EQ(sse[1].line, mby + c.bottom_select);
    EXPECT_EQ(sse[0].stride, 2 * kW);
  }
}

const FrameFieldCase kFrameFieldCases[] = {
    // The frame cost (TT + BB) equals the sum of the chosen field costs: frame.
    {"equal_sum_frame", 100, 100, 100, 100, VENC_MOTION_FRAME, 0, 1},
    {"top_from_bottom_cheaper_field", 100, 100, 99, 100, VENC_MOTION_FIELD, 1, 1},
    {"bottom_from_top_cheaper_field", 100, 100, 100, 90, VENC_MOTION_FIELD, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, FrameOrField, ::testing::ValuesIn(kFrameFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PredictiveSearch, HalfSampleStepOrderAndPictureEdges) {
  picture(2, 2, 1);
  e_->me.half_sample = 1;
  const auto half_steps = [&](int mbx, int mby) {
    rec_.calls.clear();
    search(mbx, mby, {}, {}, false);
    std::vector<Pos> steps;  // offsets in half samples from the start
    for (const Call& c : rec_.of(HALFPEL))
      if (c.hx | c.hy) steps.push_back({2 * (c.x - mbx) + c.hx, 2 * (c.line - mby) + c.hy});
    return steps;
  };
  EXPECT_EQ(half_steps(64, 48),
            (std::vector<Pos>{{-1, 0}, {-1, -1}, {-1, 1}, {1, 0}, {1, -1}, {1, 1}, {0, -1}, {0, 1}}));
  // Left picture edge: no neighbour to the left; top edge: none above.
  EXPECT_EQ(half_steps(0, 0), (std::vector<Pos>{{1, 0}, {1, 1}, {0, 1}}));
  // Right and bottom edges.
  EXPECT_EQ(half_steps(kW - 16, kH - 16), (std::vector<Pos>{{-1, 0}, {-1, -1}, {0, -1}}));
}

// ---- predictor lists -----------------------------------------------------------------------

struct Neighbour {
  uint8_t type;
  uint8_t motion_type;
  int16_t mv[8];
};
constexpr Neighbour kNone{0xFF, 0, {}};
Neighbour fwd_frame(int16_t x, int16_t y) { return {VENC_MB_FORWARD, VENC_MOTION_FRAME, {x, y}}; }

struct ListCase {
  const char* name;
  int x, y;
  Neighbour left, above, above_right, above_left;
  int32_t s;
  venc_mb_vectors colocated;
  std::vector<Pos> expect;
  int32_t large;
};

class PredictorLists : public Predictive, public ::testing::WithParamInterface<ListCase> {};

TEST_P(PredictorLists, Build) {
  const ListCase& c = GetParam();
  venc_macroblock* m = fresh(c.x, c.y, 0);
  const auto put = [&](const Neighbour& n, int dx, int dy) -> venc_macroblock* {
    if (n.type == 0xFF) return nullptr;
    venc_macroblock* r = record(c.x + dx, c.y + dy);
    std::memset(r, 0, sizeof *r);
    r->type = n.type;
    r->motion_type = n.motion_type;
    std::memcpy(r->mv, n.mv, sizeof r->mv);
    return r;
  };
  if (c.x > 0) put(c.left, -16, 0);
  const venc_macroblock* above = put(c.above, 0, -16);
  if (above != nullptr) {
    if (c.x < kW - 16) put(c.above_right, 16, -16);
    if (c.x > 0) put(c.above_left, -16, -16);
  }
  me_predictor_list l{};
  me_predictor_list_build(e_, m, above, c.x, c.y, c.s, &c.colocated, &l);
  std::vector<Pos> got;
  for (int i = 0; i < l.count; ++i) got.push_back({l.x[i], l.y[i]});
  EXPECT_EQ(got, c.expect);
  EXPECT_EQ(l.large, c.large);
}

const Neighbour kIntra{VENC_MB_INTRA, VENC_MOTION_FRAME, {}};
const venc_mb_vectors kNoColocated{};
const ListCase kListCases[] = {
    {"first_macroblock_nothing", 0, 0, kNone, kNone, kNone, kNone, 0, kNoColocated, {}, 1},
    {"three_neighbours_median", 48, 48, fwd_frame(4, 2), fwd_frame(6, -2), fwd_frame(2, 0), fwd_frame(0, 0), 0,
     kNoColocated, {{4, 2}, {6, -2}, {2, 0}, {4, 0}}, 0},
    {"two_neighbours_minimum", 48, 48, fwd_frame(4, 2), fwd_frame(6, -2), kIntra, kIntra, 0, kNoColocated,
     {{4, 2}, {6, -2}, {4, -2}}, 0},
    {"zero_vectors_counted_not_listed", 48, 48, fwd_frame(0, 0), fwd_frame(0, 0), fwd_frame(6, 2), kNone, 0,
     kNoColocated, {{6, 2}}, 1},
    {"one_neighbour_large", 48, 48, fwd_frame(4, 2), kIntra, kIntra, fwd_frame(8, 8), 0, kNoColocated,
     {{4, 2}, {8, 8}}, 1},
    {"first_column_no_median", 0, 48, kNone, fwd_frame(4, 2), fwd_frame(6, 2), kNone, 0, kNoColocated,
     {{4, 2}, {6, 2}}, 1},
    {"first_row_no_median", 48, 0, fwd_frame(4, 2), kNone, kNone, kNone, 0, kNoColocated, {{4, 2}}, 1},
    {"field_neighbour_rounded_mean", 48, 48, {VENC_MB_FORWARD, VENC_MOTION_FIELD, {3, 4, 0, 0, 6, -1, 0, 0}},
     kNone, kNone, kNone, 0, kNoColocated, {{5, 2}}, 1},
    {"backward_list_reads_backward_vectors", 48, 48, {VENC_MB_BACKWARD, VENC_MOTION_FRAME, {2, 2, 6, 4}},
     fwd_frame(8, 8), kNone, kNone, 1, {VENC_MB_FORWARD, VENC_MOTION_FRAME, {10, 10}, {}, 0, 0}, {{6, 4}}, 1},
    {"colocated_field_gives_two", 48, 48, kIntra, kNone, kNone, kNone, 0,
     {VENC_MB_FORWARD, VENC_MOTION_FIELD, {4, 6}, {-2, 2}, 0, 0}, {{4, 6}, {-2, 2}}, 1},
    {"colocated_without_forward_flag", 48, 48, kIntra, kNone, kNone, kNone, 0,
     {VENC_MB_INTRA, VENC_MOTION_FRAME, {4, 6}, {}, 0, 0}, {}, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, PredictorLists, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- strategy decisions ------------------------------------------------------------------

// Costs that the strategy sees: squared errors at the zero vector and elsewhere per plane, the
// bidirectional error, and SADs that lead the diamonds to (target) on the frame grid.
struct Costs {
  int fwd_zero, fwd_moved, bwd_zero, bwd_moved, bidir;
  Pos target;  // full-sample offset that the searches find
};

class Strategy : public Predictive {
 protected:
  void costs(const Costs& k, int x, int y) {
    rec_.cost = [k, x, y, this](const Call& c) {
      const bool forward = c.plane == rec_.planes[0];
      if (c.kernel == SSE) {
        const bool zero = c.x == x && c.line == y && !(c.hx | c.hy);
        return forward ? (zero ? k.fwd_zero : k.fwd_moved) : (zero ? k.bwd_zero : k.bwd_moved);
      }
      if (c.kernel == BIDIR) return k.bidir;
      // A bowl around the target.
      return 200 + 10 * (std::abs(c.x - x - k.target.x) + std::abs(c.line - y - k.target.y));
    };
  }
};

struct PRow {
  const char* name;
  int kind;  // 2 P, 3 B, 5 backward only
  Costs k;
  uint32_t intra_cost;
  uint8_t type;
  uint32_t cost;
  bool searched;
  bool at_target;  // the searched vectors are taken (else the zero or skip vectors)
};

class StrategyDecision : public Strategy, public ::testing::WithParamInterface<PRow> {};

TEST_P(StrategyDecision, Decision) {
  const PRow& r = GetParam();
  picture(r.kind == 2 ? 2 : 3, r.kind, 1);
  const int x = 64, y = 48;
  costs(r.k, x, y);
  venc_macroblock* m = fresh(x, y, r.intra_cost);
  run(m, x, y);
  EXPECT_EQ(m->type, r.type);
  EXPECT_EQ(m->cost, r.cost);
  EXPECT_EQ(!rec_.of(SAD16).empty(), r.searched);
  if (!(r.type & VENC_MB_INTRA)) {
    EXPECT_EQ(m->motion_type, VENC_MOTION_FRAME);
  }
  if (r.at_target && (r.type & VENC_MB_FORWARD)) {
    EXPECT_EQ(venc_mv(m, 0, 0, 0), 2 * r.k.target.x);
    EXPECT_EQ(venc_mv(m, 0, 0, 1), 2 * r.k.target.y);
  }
  if (r.at_target && (r.type & VENC_MB_BACKWARD)) {
    EXPECT_EQ(venc_mv(m, 0, 1, 0), 2 * r.k.target.x);
    EXPECT_EQ(venc_mv(m, 0, 1, 1), 2 * r.k.target.y);
  }
  if (!r.at_target && !(r.type & VENC_MB_INTRA)) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m->mv[k], 0) << k;
  }
}

// q = 0: intra threshold 2304, flat threshold 1536.
const PRow kPRows[] = {
    {"p_zero_error_at_floor_not_searched", 2, {2303, 100, 0, 0, 0, {2, 1}}, 100000, 0, 2303, false, false},
    // Flat: not searched; the zero-vector error above the intra cost and threshold gives intra.
    {"p_flat_not_searched", 2, {3000, 100, 0, 0, 0, {2, 1}}, 1536, VENC_MB_INTRA, 1536, false, false},
    {"p_searched_vector", 2, {10000, 7999, 0, 0, 0, {2, 1}}, 100000, VENC_MB_FORWARD, 7999, true, true},
    // 4 c0 = 5 c: the zero vector stays.
    {"p_exactly_80_percent_keeps_zero", 2, {10000, 8000, 0, 0, 0, {2, 1}}, 100000, 0, 10000, true, false},
    // A searched cost equal to the intra threshold and above the intra cost: intra.
    {"p_intra_at_threshold", 2, {5000, 2304, 0, 0, 0, {2, 1}}, 2000, VENC_MB_INTRA, 2000, true, false},
    {"p_below_threshold_stays", 2, {5000, 2303, 0, 0, 0, {2, 1}}, 2000, VENC_MB_FORWARD, 2000, true, true},
    {"backward_only_threshold_not_intra", 5, {0, 0, 5000, 2304, 0, {2, 1}}, 2000, VENC_MB_BACKWARD, 2000, true, true},
    {"backward_only_above_threshold_intra", 5, {0, 0, 5000, 2305, 0, {2, 1}}, 2000, VENC_MB_INTRA, 2000, true, false},
    {"b_intra_at_threshold", 3, {5000, 2304, 6000, 2400, 9000, {2, 1}}, 2000, VENC_MB_INTRA, 2000, true, false},
    // Equal forward and backward costs: forward.
    {"b_equal_costs_forward", 3, {9000, 4000, 9000, 4000, 5000, {2, 1}}, 100000, VENC_MB_FORWARD, 4000, true, true},
    {"b_backward_cheaper", 3, {9000, 4000, 9000, 3999, 5000, {2, 1}}, 100000, VENC_MB_BACKWARD, 3999, true, true},
    // A bidirectional cost equal to the backward cost: backward.
    {"b_bidir_equal_backward", 3, {9000, 4000, 9000, 3000, 3000, {2, 1}}, 100000, VENC_MB_BACKWARD, 3000, true, true},
    {"b_bidir_cheapest", 3, {9000, 4000, 9000, 3000, 2999, {2, 1}}, 100000, VENC_MB_FORWARD | VENC_MB_BACKWARD, 2999,
     true, true},
    // Zero-vector errors 9000 forward and 8000 backward: the skip candidate is backward, and
    // no search result beats 80 % of it.
    {"b_skip_backward", 3, {9000, 8000, 8000, 8000, 9000, {2, 1}}, 100000, VENC_MB_BACKWARD, 8000, true, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, StrategyDecision, ::testing::ValuesIn(kPRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Strategy, IntraPictureCallsNoKernel) {
  picture(1, 1, 1);
  venc_macroblock* m = fresh(64, 48, 4001);
  run(m, 64, 48);
  EXPECT_EQ(m->type, VENC_MB_INTRA);
  EXPECT_EQ(m->cost, 4001u);
  EXPECT_TRUE(rec_.calls.empty());
}

TEST_F(Strategy, SkipVectorFromALeftNeighbourEndsAtTheLastColumn) {
  picture(3, 5, 1);
  const int x = 144, y = 48;
  venc_macroblock* left = fresh(x - 16, y, 0);
  left->type = VENC_MB_BACKWARD;
  left->motion_type = VENC_MOTION_FRAME;
  venc_mv(left, 0, 1, 0) = 40;  // 20 samples right: past the right edge from x
  venc_mv(left, 0, 1, 1) = 2;
  costs({0, 0, 2000, 2000, 0, {0, 0}}, x, y);
  venc_macroblock* m = fresh(x, y, 100000);
  run(m, x, y);
  EXPECT_EQ(m->type, VENC_MB_BACKWARD);
  EXPECT_EQ(venc_mv(m, 0, 1, 0), 2 * (kW - x) - 32);
  EXPECT_EQ(x + venc_mv(m, 0, 1, 0) / 2 + 16, kW);
  EXPECT_EQ(venc_mv(m, 0, 1, 1), 2);
  // The skip error was measured there.
  const auto sse = rec_.of(SSE);
  ASSERT_FALSE(sse.empty());
  EXPECT_EQ(sse[0].x, kW - 16);
  EXPECT_EQ(sse[0].line, y + 1);
}

// Above and above-right predict (6, 6): away from the first column their median joins the
// list and only the small diamond runs; in the first column the median is left out and the
// large diamond runs.
TEST_F(Strategy, FirstColumnRunsTheLargeDiamondWithoutAMedian) {
  picture(2, 2, 1);
  for (const int x : {48, 0}) {
    SCOPED_TRACE(x);
    rec_.calls.clear();
    const int y = 48;
    for (const int dx : {0, 16}) {
      venc_macroblock* n = fresh(x + dx, y - 16, 0);
      n->type = VENC_MB_FORWARD;
      n->motion_type = VENC_MOTION_FRAME;
      venc_mv(n, 0, 0, 0) = venc_mv(n, 0, 0, 1) = 6;
    }
    if (x > 0) fresh(x - 16, y, 0);
    costs({10000, 5000, 0, 0, 0, {3, 3}}, x, y);
    venc_macroblock* m = fresh(x, y, 100000);
    run(m, x, y, record(x, y - 16));
    // Zero vector and (6, 6) once (the repeats are not costed again).
    EXPECT_EQ(rec_.of(SAD16).size(), 2u);
    const auto steps = rec_.of(HALFPEL);
    ASSERT_FALSE(steps.empty());
    // The large diamond's first point lies two samples left of the start, the small one's
    // one sample right.
    EXPECT_EQ((Pos{steps[0].x, steps[0].line}), x == 0 ? (Pos{x + 1, y + 3}) : (Pos{x + 4, y + 3}));
    EXPECT_EQ(m->type, VENC_MB_FORWARD);
    EXPECT_EQ(venc_mv(m, 0, 0, 0), 6);
    EXPECT_EQ(venc_mv(m, 0, 0, 1), 6);
  }
}

// ---- whole streams at level 17 -------------------------------------------------------------

using namespace venc_stream_test;

double texture(double x, double y) {
  constexpr double k = 2 * 3.14159265358979;
  return 128 + 55 * std::sin(k * x / 23 + 0.7) * std::cos(k * y / 19) + 35 * std::sin(k * (x + 2 * y) / 41) +
         12 * std::cos(k * (x - y) / 11);
}
double pattern(double x, double y) {
  constexpr double k = 2 * 3.14159265358979;
  return 128 + 60 * std::sin(k * x / 13) * std::sin(k * y / 17 + 1.1) + 30 * std::cos(k * (x - 2 * y) / 29);
}

// The background moves by (gx, gy) samples per frame; a 48x48 square of another texture,
// starting at (64, 48), moves by (lx, ly) over it.
struct Scene {
  int gx, gy, lx, ly;
};
constexpr int kSquare = 48, kSquareX = 64, kSquareY = 48;

bool in_square(const Scene& s, int t, int x, int y) {
  const int sx = kSquareX + s.lx * t, sy = kSquareY + s.ly * t;
  return x >= sx && x < sx + kSquare && y >= sy && y < sy + kSquare;
}

double scene_luma(const Scene& s, int t, int x, int y) {
  if (in_square(s, t, x, y)) return pattern(x - s.lx * t, y - s.ly * t);
  return texture(x - s.gx * t, y - s.gy * t);
}

void scene_frame(Frame& f, int w, int h, int t, const Scene& s) {
  f.resize(frame_bytes(w, h, 1));
  uint8_t* p = f.data();
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      *p++ = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, scene_luma(s, t, i, j)))));
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < h / 2; ++j)
      for (int i = 0; i < w / 2; ++i)
        *p++ = static_cast<uint8_t>(std::lround(128 + 0.4 * (scene_luma(s, t, 2 * i, 2 * j) - 128) + 5 * c));
}

using venc_motion_test::Picture;

struct StreamJob {
  const char* name;
  int32_t preset;
  int progressive;
  uint8_t level_byte;
  int n, m, frames;
  Scene scene;
};

using StreamResult = venc_motion_test::MotionResult;

StreamResult encode_scene(const StreamJob& sj) {
  Job j = recon_job(sj.preset, kW, kH, sj.progressive, sj.n, sj.m, sj.frames);
  j.source = [&](Frame& f, int w, int h, int t) { scene_frame(f, w, h, t, sj.scene); };
  j.adjust = [&](mpeg_v_settings& s) {
    venc_motion_test::wide_search(s, sj.level_byte, 12);
    if (!sj.progressive) s.topfirst = 1;
  };
  return venc_motion_test::encode_motion_run(j);
}

void expect_decoder_agrees(const StreamResult& sr, const std::string& name) {
  venc_motion_test::expect_decoder_agrees(sr.result, name, kW, kH);
}

// Share of the P-picture macroblocks wholly inside the background or wholly inside the
// square (in this picture and, moved back, in the previous one) that carry the true vector.
struct Share {
  int eligible = 0, found = 0;
};
Share true_vector_share(const StreamResult& sr, const Scene& s) {
  Share out;
  for (const Picture& p : sr.pictures) {
    if (p.type != 2) continue;
    const int t = p.display_number;
    for (int row = 0; row < kH / 16; ++row)
      for (int col = 0; col < kW / 16; ++col) {
        const int x = col * 16, y = row * 16;
        int inside = 0, outside = 0;
        for (int j = 0; j < 16; ++j)
          for (int i = 0; i < 16; ++i) (in_square(s, t, x + i, y + j) ? inside : outside)++;
        if (inside != 0 && outside != 0) continue;
        const bool local = inside != 0;
        const int dx = local ? s.lx : s.gx, dy = local ? s.ly : s.gy;
        const int px = x - dx, py = y - dy;
        if (px < 0 || py < 0 || px > kW - 16 || py > kH - 16) continue;
        // The matching block of the previous picture must be of the same kind throughout.
        bool same = true;
        for (int j = 0; j < 16 && same; ++j)
          for (int i = 0; i < 16 && same; ++i) same = in_square(s, t - 1, px + i, py + j) == local;
        if (!same) continue;
        ++out.eligible;
        const venc_macroblock& m = p.mbs[static_cast<size_t>(row * (kW / 16) + col)];
        if ((m.type & VENC_MB_FORWARD) && m.motion_type == VENC_MOTION_FRAME && venc_mv(&m, 0, 0, 0) == -2 * dx &&
            venc_mv(&m, 0, 0, 1) == -2 * dy)
          ++out.found;
      }
  }
  return out;
}

const Scene kScene{3, -2, -4, 3};

class Level17Streams : public ::testing::TestWithParam<StreamJob> {};

TEST_P(Level17Streams, DecodeAsReconstructed) {
  const StreamJob& j = GetParam();
  const StreamResult sr = encode_scene(j);
  ASSERT_EQ(sr.result.error, "");
  EXPECT_EQ(sr.level, 17) << "level 17 searches itself";
  int predicted = 0, field = 0;
  for (const Picture& p : sr.pictures)
    if (p.type != 1)
      for (const venc_macroblock& m : p.mbs) {
        if (m.type & VENC_MB_INTRA) continue;
        ++predicted;
        if (m.motion_type == VENC_MOTION_FIELD) ++field;
      }
  EXPECT_GT(predicted, 0);
  if (j.progressive) {
    EXPECT_EQ(field, 0) << "frame prediction only";
  }
  if (j.m == 1) {
    const Share s = true_vector_share(sr, j.scene);
    ASSERT_GT(s.eligible, 0);
    EXPECT_GE(static_cast<double>(s.found) / s.eligible, 0.9) << s.found << " of " << s.eligible;
  }
  ZANDU_REQUIRE_PEER("ffmpeg");
  expect_decoder_agrees(sr, j.name);
}

const StreamJob kStreamJobs[] = {
    {"mpeg2_progressive_ippp", MPEG_TYPE_MPEG2, 1, 17 << 1, 10, 1, 5, kScene},
    {"mpeg2_progressive_ippp_half_sample", MPEG_TYPE_MPEG2, 1, (17 << 1) | 1, 10, 1, 5, kScene},
    {"mpeg1_ippp", MPEG_TYPE_MPEG1, 1, (17 << 1) | 1, 10, 1, 4, kScene},
    {"mpeg2_interlaced_ippp", MPEG_TYPE_MPEG2, 0, (17 << 1) | 1, 10, 1, 5, kScene},
    {"mpeg2_progressive_ipbb", MPEG_TYPE_MPEG2, 1, (17 << 1) | 1, 12, 3, 6, {2, 1, -3, 2}},
    {"mpeg2_interlaced_ipbb", MPEG_TYPE_MPEG2, 0, (17 << 1) | 1, 12, 3, 6, {2, 1, -3, 2}},
};
INSTANTIATE_TEST_SUITE_P(Jobs, Level17Streams, ::testing::ValuesIn(kStreamJobs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

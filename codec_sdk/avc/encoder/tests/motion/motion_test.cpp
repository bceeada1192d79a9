// Motion search against synthetic shifts, vector prediction rules, and P pictures of moving
// testsrc2 (motion across the borders) that ffmpeg decodes to the reconstruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "avcdec_kernels.h"
#include "dsp/x86/kernel_table.h"
#include "dsp/x86/residual_sse2.h"
#include "analysis/intra_mb.h"
#include "mb_harness.h"
#include "picture_fixture.h"
#include "motion/cost_tables.h"
#include "motion/motion.h"
#include "recon/deblock.h"
#include "settings/config.h"
#include "zandu_test/peers.h"

namespace avcenc {
namespace {

avcenc_search_args search_args(const avcenc_ref_plane* ref, const uint8_t* src, int x, int y) {
  avcenc_search_args a;
  a.src = src;
  a.src_pitch = 16;
  a.ref = ref;
  a.block_x = x;
  a.block_y = y;
  a.range = 8;
  a.sad = &avcenc_sad_plain();
  a.satd = &avcenc_satd_plain();
  a.mc = &avcenc_mc_plain();
  return a;
}

TEST(MotionSearch, FindsWholeAndQuarterSampleShifts) {
  std::mt19937 rng(5);
  std::vector<uint8_t> plane(64 * 64);
  for (auto& v : plane) v = static_cast<uint8_t>(rng());
  avcenc_ref_plane ref;
  avcenc_pad_plane(plane.data(), 64, 64, 64, kRefPad, &ref);
  // A (5, -3) shift of the block at (24, 24) is found at SAD 0.
  uint8_t src[256];
  for (int y = 0; y < 16; ++y) std::memcpy(src + 16 * y, &plane[(24 + y - 3) * 64 + 24 + 5], 16);
  avcenc_search_args a = search_args(&ref, src, 24, 24);
  a.lambda16 = 40;
  const avcenc_search_result r = avcenc_integer_search(&a);
  EXPECT_EQ(r.mv, (avcenc_mv{20, -12}));
  EXPECT_EQ(r.distortion, 0);
  // A quarter-sample shift made with the prediction kernels is recovered by the refinement.
  for (const avcenc_mv target : {avcenc_mv{21, -9}, avcenc_mv{-6, 7}, avcenc_mv{2, 2}}) {
    avcenc_predict_luma16(&ref, 24, 24, target, &avcenc_mc_plain(), src);
    avcenc_search_args q = search_args(&ref, src, 24, 24);
    const avcenc_search_result whole = avcenc_integer_search(&q);
    const avcenc_search_result fine = avcenc_subpel_refine(&q, whole.mv);
    EXPECT_EQ(fine.mv, target) << target.x << "," << target.y;
    EXPECT_EQ(fine.distortion, 0);
  }
  // Near the picture edge the window is cut so the block stays inside the padded plane.
  avcenc_search_args edge = search_args(&ref, src, 0, 0);
  edge.range = 64;
  const avcenc_search_result e = avcenc_integer_search(&edge);
  EXPECT_GE(e.mv.x, -4 * (kRefPad - 4));
  EXPECT_GE(e.mv.y, -4 * (kRefPad - 4));
}

// The SATD refinement's SAD pre-test against a model of the walk: half samples around the
// integer vector, then quarter samples around the best, each candidate measured by SATD only
// when SAD · X / 64 is below the lowest SAD so far (the integer search's at first), which then
// falls to its SAD when smaller.
TEST(MotionSearch, SadPretestSkipsCandidatesByTheLowestSad) {
  std::mt19937 rng(17);
  // A smooth texture, so that neighbouring candidates come close and SAD and SATD can rank
  // them differently.
  std::vector<uint8_t> plane(64 * 64);
  for (int i = 0; i < 64 * 64; ++i)
    plane[i] = static_cast<uint8_t>(128 + 60 * std::sin(0.35 * (i % 64)) * std::cos(0.25 * (i / 64)) + rng() % 7);
  avcenc_ref_plane ref;
  avcenc_pad_plane(plane.data(), 64, 64, 64, kRefPad, &ref);
  const avcenc_cost_kernels& sad = avcenc_sad_plain();
  const avcenc_cost_kernels& satd = avcenc_satd_plain();
  int skipped = 0, measured = 0;  // over all cases: the pre-test both ways
  for (int rep = 0; rep < 200; ++rep) {
    const int bw = rep % 3 == 2 ? 8 : 16, bh = rep % 3 == 1 ? 8 : 16;
    const int x = 8 * static_cast<int>(rng() % 5), y = 8 * static_cast<int>(rng() % 5);
    // The source: the reference at a quarter-sample offset, with noise, so candidates differ.
    alignas(16) uint8_t src[256];
    const avcenc_mv shift{static_cast<int16_t>(static_cast<int>(rng() % 9) - 4), static_cast<int16_t>(static_cast<int>(rng() % 9) - 4)};
    avcenc_predict_luma(&ref, x, y, shift, &avcenc_mc_plain(), src, 16, 16);
    for (auto& v : src) v = static_cast<uint8_t>(std::clamp(v + static_cast<int>(rng() % 25) - 12, 0, 255));
    const int factor = rep & 1 ? 61 : 63;
    avcenc_search_args a = search_args(&ref, src, x, y);
    a.bw = bw;
    a.bh = bh;
    a.lambda16 = 16 * static_cast<int32_t>(rng() % 6);
    a.sad_pretest = factor;
    if (rep & 2) a.quarters = &avcenc_sub8_plain();  // the pre-test's SADs of fixed size
    if (rep & 4) a.satd_fixed = &avcenc_satd_fixed_plain();  // and the SATD
    const int cls = avcenc_width_class(bw);
    auto measure = [&](avcenc_mv mv, const avcenc_cost_kernels& k) {
      alignas(16) uint8_t pred[256];
      avcenc_predict_luma(&ref, x, y, mv, &avcenc_mc_plain(), pred, bw, bh);
      return k.w[cls].strided(src, pred, 16, 16, bh);
    };
    // Every other half of the cases starts a sample off zero, its vector costs counted from a
    // prediction away from the start.
    avcenc_mv start{};
    if (rep & 8) {
      start = avcenc_mv{static_cast<int16_t>(4 * (static_cast<int>(rng() % 3) - 1)),
                        static_cast<int16_t>(4 * (static_cast<int>(rng() % 3) - 1))};
      a.predicted = avcenc_mv{static_cast<int16_t>(static_cast<int>(rng() % 81) - 40),
                              static_cast<int16_t>(static_cast<int>(rng() % 81) - 40)};
    }
    const int32_t start_sad = measure(start, sad);
    // The model.
    int32_t lowest = start_sad;
    auto cost_of = [&](avcenc_mv mv, int32_t d) {
      return 16 * int64_t{d} +
             int64_t{a.lambda16} * (avcenc_se_bits(mv.x - a.predicted.x) + avcenc_se_bits(mv.y - a.predicted.y));
    };
    avcenc_mv best = start;
    int32_t best_d = measure(start, satd);
    int64_t best_cost = cost_of(start, best_d);
    for (const int step : {2, 1}) {
      const avcenc_mv centre = best;
      for (int dy = -step; dy <= step; dy += step)
        for (int dx = -step; dx <= step; dx += step) {
          if (!dx && !dy) continue;
          const avcenc_mv mv{static_cast<int16_t>(centre.x + dx), static_cast<int16_t>(centre.y + dy)};
          const int32_t s = measure(mv, sad);
          if (s * factor / 64 >= lowest) {
            ++skipped;
            continue;
          }
          lowest = std::min(lowest, s);
          ++measured;
          const int32_t d = measure(mv, satd);
          if (cost_of(mv, d) < best_cost) best = mv, best_d = d, best_cost = cost_of(mv, d);
        }
    }
    const avcenc_search_result r = avcenc_subpel_refine(&a, start, start_sad);
    EXPECT_EQ(r.mv, best) << "case " << rep;
    EXPECT_EQ(r.distortion, best_d) << "case " << rep;
    EXPECT_EQ(r.cost, best_cost) << "case " << rep;
    // A start SAD of 0 rules out every candidate: the integer vector stays, at its SATD.
    const avcenc_search_result none = avcenc_subpel_refine(&a, start, 0);
    EXPECT_EQ(none.mv, start);
    EXPECT_EQ(none.distortion, measure(start, satd));
  }
  EXPECT_GT(skipped, 0);
  EXPECT_GT(measured, 0);
}

TEST(MotionSearch, VectorPredictionRules) {
  using N = avcenc_mv_neighbour;
  const N none{};
  const N a0{true, 0, {4, 8}}, b0{true, 0, {-4, 12}}, c0{true, 0, {20, 0}}, intra{true, -1, {}};
  const N zero{true, 0, {0, 0}};
  struct Row { const char* name; N a, b, c, d; avcenc_mv pred, skip; };
  const Row rows[] = {
      {"median", a0, b0, c0, none, {4, 8}, {4, 8}},
      {"only A available: A", a0, none, none, none, {4, 8}, {0, 0}},
      {"C missing takes D", a0, b0, none, c0, {4, 8}, {4, 8}},
      {"one matching reference", a0, intra, intra, none, {4, 8}, {4, 8}},
      {"A zero forces a zero skip", zero, b0, c0, none, {0, 0} /* median(0,-4,20), median(0,12,0) */, {0, 0}},
      {"corner: nothing available", none, none, none, none, {0, 0}, {0, 0}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(avcenc_mv_predict16(r.a, r.b, r.c, r.d, 0), r.pred) << r.name;
    EXPECT_EQ(avcenc_pskip_vector(r.a, r.b, r.c, r.d), r.skip) << r.name;
  }
  // Partitions: the directional rules of 16x8 and 8x16 when the named neighbour has the
  // reference, else the median (a lower 16x8 whose A has another reference takes the median).
  const N a1{true, 1, {40, 4}}, b1{true, 1, {-8, 0}};
  struct Part { const char* name; N a, b, c, d; int shape, part, ref; avcenc_mv pred; };
  const Part parts[] = {
      {"16x8 upper from B", a0, b0, c0, none, 1, 0, 0, {-4, 12}},
      {"16x8 lower from A", a0, b0, c0, none, 1, 1, 0, {4, 8}},
      {"16x8 lower, A another reference: median", a1, b0, c0, none, 1, 1, 0, {20, 4}},
      {"16x8 upper, B another reference: median", a0, b1, c0, none, 1, 0, 0, {4, 0}},
      {"8x16 left from A", a0, b0, c0, none, 2, 0, 0, {4, 8}},
      {"8x16 right from C", a0, b0, c0, none, 2, 1, 0, {20, 0}},
      {"8x16 right, C missing: D", a0, b0, none, b1, 2, 1, 1, {-8, 0}},
      {"8x8 median", a0, b0, c0, none, 3, 2, 0, {4, 8}},
      {"reference 1 matched once", a1, b0, c0, none, 0, 0, 1, {40, 4}},
  };
  for (const Part& p : parts)
    EXPECT_EQ(avcenc_mv_predict_partition(p.a, p.b, p.c, p.d, p.shape, p.part, p.ref), p.pred) << p.name;
  struct Se { int v, bits; };
  for (const Se s : {Se{0, 1}, Se{1, 3}, Se{-1, 3}, Se{2, 5}, Se{-4, 7}, Se{100, 15}, Se{-32768, 33}, Se{2147483647, 63}})
    EXPECT_EQ(avcenc_se_bits(s.v), s.bits) << s.v;
}

// The prediction against the rule written out plainly, over neighbours drawn at random: every
// mix of missing and present neighbours, references -1 (intra), 0 and 1, and vectors at the
// ends of their range, for the references -1, 0 and 1.
TEST(MotionSearch, VectorPredictionFollowsTheRuleOnRandomNeighbours) {
  using N = avcenc_mv_neighbour;
  auto rule = [](N a, N b, N c, N d, int ref) {
    if (!c.available) c = d;
    if (!b.available && !c.available && a.available) b = c = a;
    for (N* n : {&a, &b, &c})
      if (!n->available) *n = N{};
    const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
    if (matches == 1) return a.ref == ref ? a.mv : b.ref == ref ? b.mv : c.mv;
    auto median = [](int x, int y, int z) { return static_cast<int16_t>(std::max(std::min(x, y), std::min(std::max(x, y), z))); };
    return avcenc_mv{median(a.mv.x, b.mv.x, c.mv.x), median(a.mv.y, b.mv.y, c.mv.y)};
  };
  std::mt19937 rng(29);
  const int16_t values[] = {-32768, -32767, -4096, -5, -1, 0, 1, 3, 4096, 32766, 32767};
  auto value = [&] { return rng() % 3 ? values[rng() % std::size(values)] : static_cast<int16_t>(rng() % 65536 - 32768); };
  auto neighbour = [&] {
    return N{rng() % 4 != 0, static_cast<int32_t>(rng() % 3) - 1, {value(), value()}};
  };
  for (int rep = 0; rep < 20000; ++rep) {
    const N a = neighbour(), b = neighbour(), c = neighbour(), d = neighbour();
    const int ref = static_cast<int>(rng() % 3) - 1;
    ASSERT_EQ(avcenc_mv_predict16(a, b, c, d, ref), rule(a, b, c, d, ref)) << "case " << rep;
  }
}

// ---- P pictures against ffmpeg ----

using harness::Frame;

void deblock(Frame* f, std::vector<avcenc_mb_record> recs, const harness::Picture& pic, int slice_type) {
  zandu::avcdec::avcdec_kernel_slots slots;
  zandu::avcdec::avcdec_set_kernels(&slots, zandu::avcdec::avcdec_cpu_features());
  avcenc_deblock_ctx ctx;
  ctx.luma = f->plane(0);
  ctx.cb = f->plane(1);
  ctx.cr = f->plane(2);
  ctx.luma_pitch = f->pitch(0);
  ctx.chroma_pitch = f->pitch(1);
  ctx.slice_type = slice_type;
  ctx.filters = reinterpret_cast<const avcenc_edge_filter_fn*>(slots.edge_filter);
  const int w = pic.recipe.width_mbs;
  for (size_t i = 0; i < recs.size(); ++i) {
    avcenc_mb_record& r = recs[i];
    const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
    r.left = x > 0 ? &recs[i - 1] : nullptr;
    r.up = y > 0 ? &recs[i - w] : nullptr;
    r.left_usable = x > 0;
    r.up_usable = y > 0;
    avcenc_deblock_bs(&r, &ctx);
    avcenc_deblock_mb(&r, &ctx);
  }
}

struct PCase {
  const char* name;
  bool cabac;
  int qp;
  int deblock_idc;
  // A reference picture with the engine's cost tables: its 16x16 searches at the picture's top
  // row and left column (no complete neighbourhood) also try the grid.
  bool reference = false;
};

// Counts the 16x16 points the searches measure (through the quarter kernel).
int g_points16 = 0;
avcenc_sub8_quarters_fn g_whole16 = nullptr;
int32_t counting_whole16(const uint8_t* src, const uint8_t* ref, int32_t pitch, uint16_t* quarters) {
  ++g_points16;
  return g_whole16(src, ref, pitch, quarters);
}

class PPeer : public ::testing::TestWithParam<PCase> {};

TEST_P(PPeer, DecodesToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PCase c = GetParam();
  constexpr int W = 176, H = 144;
  zandu_test::TempDir dir;
  // The second picture moves the content by (5, -3) and (on its lower half) more, so vectors
  // reach across the borders.
  auto crop = [&](int x, int y) {
    auto p = zandu_test::lavfi_raw_picture("testsrc2=size=224x192", "crop=176:144:" + std::to_string(x) + ":" + std::to_string(y), "yuv420p");
    return Frame{W, H, p ? *p : std::vector<uint8_t>{}};
  };
  Frame src0 = crop(24, 24), src1 = crop(29, 21);
  ASSERT_EQ(src0.yuv.size(), size_t{W * H * 3 / 2});
  ASSERT_EQ(src1.yuv.size(), size_t{W * H * 3 / 2});
  Frame rec0{W, H, std::vector<uint8_t>(src0.yuv.size())}, rec1 = rec0;

  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  harness::PictureRecipe recipe;
  recipe.width_mbs = W / 16;
  recipe.height_mbs = H / 16;
  recipe.qp = c.qp;
  recipe.high = false;
  const int n = recipe.width_mbs * recipe.height_mbs;
  recipe.kinds.assign(n, harness::MbKind::i16);
  harness::Picture idr = harness::make_picture(recipe);
  recipe.kinds.assign(n, harness::MbKind::p16x16);
  recipe.slice_type = 0;
  harness::Picture pp = harness::make_picture(recipe);

  auto base = [&](Frame& src, Frame& rec) { return harness::coder_picture(src, rec, c.qp, c.cabac, tables.get()); };

  auto take = [&](harness::Picture& pic, const std::vector<avcenc_coded_mb>& coded) {
    for (int i = 0; i < n; ++i) {
      pic.mbs[i].rec = coded[i].rec;
      pic.mbs[i].cavlc_levels = pic.mbs[i].cabac_levels = coded[i].levels;
      std::memcpy(pic.mbs[i].modes4, coded[i].modes4, 16);
    }
  };
  harness::StreamOptions opt;
  opt.cabac = c.cabac;
  opt.deblocking_idc = c.deblock_idc;

  const avcenc_intra_picture ip = base(src0, rec0);
  std::vector<avcenc_coded_mb> coded0, coded1;
  ASSERT_EQ(avcenc_intra_code_picture(&ip, &coded0), 0);
  take(idr, coded0);
  if (c.deblock_idc == 0) deblock(&rec0, harness::write_stream(idr, opt).records, idr, 2);

  avcenc_ref_plane refs[3];
  for (int k = 0; k < 3; ++k)
    avcenc_pad_plane(rec0.plane(k), rec0.pitch(k), k ? W / 2 : W, k ? H / 2 : H, k ? kRefPad / 2 : kRefPad, &refs[k]);
  avcenc_inter_picture p;
  p.base = base(src1, rec1);
  for (int k = 0; k < 3; ++k) p.ref[k] = &refs[k];
  p.sad = &avcenc_sad_plain();
  p.mc = &avcenc_mc_plain();
  avcenc_mv_cost_tables mv_tables;
  avcenc_sub8_kernels counting = avcenc_sub8_plain();
  if (c.reference) {
    ASSERT_GE(avcenc_mv_cost_tables_create(&mv_tables, W, refs[0].pitch, p.range), 0);
    p.costs = &mv_tables;
    g_whole16 = counting.whole;
    counting.whole = counting_whole16;
    for (auto& form : counting.start_search) form = nullptr;  // the general form, through `whole`
    p.sub8 = &counting;
    // The same picture as a non-reference one measures fewer points.
    Frame scratch = rec1;
    avcenc_inter_picture plain = p;
    plain.base = base(src1, scratch);
    std::vector<avcenc_coded_mb> unused;
    g_points16 = 0;
    ASSERT_EQ(avcenc_inter_code_picture(&plain, &unused), 0);
    const int without = g_points16;
    p.reference = true;
    g_points16 = 0;
    ASSERT_EQ(avcenc_inter_code_picture(&p, &coded1), 0);
    EXPECT_GT(g_points16, without);
    avcenc_mv_cost_tables_free(&mv_tables);
  } else {
    ASSERT_EQ(avcenc_inter_code_picture(&p, &coded1), 0);
  }
  take(pp, coded1);
  const harness::Stream s = harness::write_stream(std::vector<harness::Picture>{idr, pp}, opt);
  ASSERT_EQ(s.result, 0);
  // The moved picture costs far less than the intra one: the motion was found.
  const size_t intra_bytes = harness::write_stream(idr, opt).bytes.size();
  if (c.qp < 45) {
    EXPECT_LT(s.bytes.size() - intra_bytes, intra_bytes / 3);
  }
  if (c.deblock_idc == 0) deblock(&rec1, s.records, pp, 0);
  const std::string file = dir.file(std::string(c.name) + ".264");
  ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  const auto decoded = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), 2 * rec0.yuv.size());
  EXPECT_TRUE(std::equal(rec0.yuv.begin(), rec0.yuv.end(), decoded->begin()));
  size_t first = 0;
  while (first < rec1.yuv.size() && (*decoded)[rec0.yuv.size() + first] == rec1.yuv[first]) ++first;
  EXPECT_EQ(first, rec1.yuv.size()) << "first difference at byte " << first;
}

INSTANTIATE_TEST_SUITE_P(Pictures, PPeer,
                         ::testing::Values(PCase{"cavlc_q26", false, 26, 1}, PCase{"cabac_q26", true, 26, 1},
                                           PCase{"cavlc_q40_deblock", false, 40, 0},
                                           PCase{"cabac_q12_deblock", true, 12, 0}, PCase{"cabac_q0", true, 0, 1},
                                           PCase{"cavlc_q51_deblock", false, 51, 0},
                                           PCase{"cabac_q26_reference", true, 26, 1, true}),
                         [](const ::testing::TestParamInfo<PCase>& i) { return std::string(i.param.name); });

// The intra decision inside P pictures: FGOStrength's penalty makes intra rarer on a grainy
// picture predicted from a poor reference; with FastIntraDecision, a picture of scene class 2
// lets at least as many intra macroblocks through the gate as an ordinary one.
TEST(InterDecision, GrainAndSceneSteerIntra) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  constexpr int W = 176, H = 144;
  auto picture = [&](const std::string& filter) {
    auto p = zandu_test::lavfi_raw_picture("testsrc2=size=224x192", filter, "yuv420p");
    return Frame{W, H, p ? *p : std::vector<uint8_t>{}};
  };
  Frame ref = picture("crop=176:144:0:0"), src = picture("crop=176:144:40:30,noise=alls=24:allf=t");
  ASSERT_EQ(ref.yuv.size(), size_t{W * H * 3 / 2});
  ASSERT_EQ(src.yuv.size(), size_t{W * H * 3 / 2});
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  avcenc_ref_plane refs[3];
  for (int k = 0; k < 3; ++k)
    avcenc_pad_plane(ref.plane(k), ref.pitch(k), k ? W / 2 : W, k ? H / 2 : H, k ? kRefPad / 2 : kRefPad, &refs[k]);
  auto intra_count = [&](int grain, bool fast, int scene) {
    Frame rec{W, H, std::vector<uint8_t>(src.yuv.size())};
    avcenc_inter_picture p;
    p.base = harness::coder_picture(src, rec, 30, false, tables.get());
    for (int k = 0; k < 3; ++k) p.ref[k] = &refs[k];
    p.sad = &avcenc_sad_plain();
    p.mc = &avcenc_mc_plain();
    p.grain_strength = grain;
    p.fast_intra = fast;
    p.scene = scene;
    std::vector<avcenc_coded_mb> coded;
    EXPECT_EQ(avcenc_inter_code_picture(&p, &coded), 0);
    int n = 0;
    for (const auto& mb : coded) n += (mb.rec.flags & AVCENC_MB_INTRA) != 0;
    return n;
  };
  const int plain = intra_count(0, false, 0), grain = intra_count(100, false, 0);
  EXPECT_GT(plain, 0);
  EXPECT_LT(grain, plain);
  EXPECT_GE(intra_count(0, true, 2), intra_count(0, true, 0));
}

// FastIntraDecision's cut-offs against the best motion cost M*: on a flat picture at QP 12
// (mode-bit lambda 14 in sixteenths) the first macroblock's Intra 16x16 costs 3 · 14 = 42
// (ruled out while 2 · 16 · M* < 42) and its first 4x4 block 14 (ruled out while
// 16 · ((M* + 4) / 8) < 14). With both ruled out the answer is 1 and the record stays.
TEST(InterDecision, FastIntraCutOffs) {
  constexpr int W = 32, H = 32;
  Frame src{W, H, std::vector<uint8_t>(W * H * 3 / 2, 128)};
  Frame rec{W, H, std::vector<uint8_t>(src.yuv.size())};
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  const avcenc_intra_picture ip = harness::coder_picture(src, rec, 12, false, tables.get());
  ASSERT_EQ(avcenc_intra_lambda16(12), 14);
  struct Row {
    int64_t motion_cost;
    int result;
    uint32_t kind;  // the coded macroblock's type bits
  };
  const Row rows[] = {
      {-1, 0, AVCENC_MB_I_16X16}, {0, 1, 0}, {1, 1, 0}, {2, 0, AVCENC_MB_I_16X16}, {3, 0, AVCENC_MB_I_16X16},
      {4, 0, AVCENC_MB_I_16X16},  {1000, 0, AVCENC_MB_I_16X16},
  };
  for (const Row& r : rows) {
    std::vector<avcenc_coded_mb> mbs(4);
    mbs[0].rec.mb_type = 77;
    EXPECT_EQ(avcenc_intra_code_mb(&ip, 0, mbs.data(), nullptr, nullptr, r.motion_cost), r.result) << r.motion_cost;
    if (r.result) {
      EXPECT_EQ(mbs[0].rec.mb_type, 77) << r.motion_cost;
    } else {
      EXPECT_TRUE(mbs[0].rec.flags & r.kind) << r.motion_cost;
    }
  }
}

// Intra 8x8's cut-off on the same flat picture with the 8x8 transform allowed and Intra 8x8
// alone: its first block (DC, the predicted mode: one mode bit) costs 14 and rules the kind
// out while 16 · ((M* + 1) / 2) < 14, that is for M* = 0 only.
TEST(InterDecision, FastIntra8x8CutOff) {
  constexpr int W = 32, H = 32;
  Frame src{W, H, std::vector<uint8_t>(W * H * 3 / 2, 128)};
  Frame rec{W, H, std::vector<uint8_t>(src.yuv.size())};
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  avcenc_intra_picture ip = harness::coder_picture(src, rec, 12, false, tables.get());
  avcenc_pps pps{};
  pps.transform_8x8_mode_flag = 1;
  ip.pps = &pps;
  ip.intra_kinds = AVCENC_INTRA_ENABLE_8X8;
  for (const int64_t motion_cost : {int64_t{0}, int64_t{1}, int64_t{-1}}) {
    std::vector<avcenc_coded_mb> mbs(4);
    mbs[0].rec.mb_type = 77;
    EXPECT_EQ(avcenc_intra_code_mb(&ip, 0, mbs.data(), nullptr, nullptr, motion_cost), motion_cost == 0 ? 1 : 0);
    if (motion_cost == 0) {
      EXPECT_EQ(mbs[0].rec.mb_type, 77);
    } else {
      EXPECT_EQ(mbs[0].rec.flags & (AVCENC_MB_INTRA | AVCENC_MB_T8X8), AVCENC_MB_I_NXN | AVCENC_MB_T8X8) << motion_cost;
    }
  }
}

// Where Intra 8x8 competes, an I picture's kinds are weighed by rate and distortion with the
// picture's estimate and mode lambda (as the switches give them): on testsrc2 every kind is
// chosen somewhere, Intra 8x8 alone gives I_NxN with the 8x8 transform everywhere (each block's
// predicted mode the smaller of its left and upper blocks' modes, a missing one giving 2), and
// ffmpeg decodes both to the reconstruction, under CAVLC and CABAC.
TEST(InterDecision, Intra8x8WeighedAndDecoded) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  constexpr int W = 352, H = 288;
  auto p = zandu_test::lavfi_raw_picture("testsrc2=size=352x288", "", "yuv420p");
  ASSERT_TRUE(p);
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  avcenc_config config;
  avcenc_picture_format format;
  avcenc_config_defaults(&config, &format);
  zandu_test::TempDir dir;
  for (const bool cabac : {false, true})
    for (const uint32_t kinds : {uint32_t{AVCENC_INTRA_ENABLE_ALL}, uint32_t{AVCENC_INTRA_ENABLE_8X8}}) {
      SCOPED_TRACE(testing::Message() << (cabac ? "CABAC" : "CAVLC") << ", kinds 0x" << std::hex << kinds);
      Frame src{W, H, *p};
      Frame rec{W, H, std::vector<uint8_t>(src.yuv.size())};
      harness::PictureRecipe recipe;
      recipe.width_mbs = W / 16;
      recipe.height_mbs = H / 16;
      recipe.qp = 28;
      const int n = recipe.width_mbs * recipe.height_mbs;
      recipe.kinds.assign(n, harness::MbKind::i16);
      harness::Picture pic = harness::make_picture(recipe);
      harness::StreamOptions opt;
      opt.cabac = cabac;
      avcenc_sps sps;
      avcenc_pps pps;
      harness::make_sets(pic, opt, &sps, &pps);
      avcenc_inter_picture ipic;
      ipic.base = harness::coder_picture(src, rec, 28, cabac, tables.get());
      ipic.base.slice_type = 2;
      ipic.base.pps = &pps;
      avcenc_inter_switches(&config, &ipic);
      ipic.base.intra_kinds = kinds;
      std::vector<avcenc_coded_mb> coded;
      ASSERT_EQ(avcenc_intra_code_picture(&ipic.base, &coded), 0);
      int i16 = 0, i8 = 0, i4 = 0;
      for (int i = 0; i < n; ++i) {
        const avcenc_mb_record& r = coded[i].rec;
        if (r.flags & AVCENC_MB_I_16X16) ++i16;
        if ((r.flags & AVCENC_MB_I_NXN) && !(r.flags & AVCENC_MB_T8X8)) ++i4;
        if ((r.flags & AVCENC_MB_I_NXN) && (r.flags & AVCENC_MB_T8X8)) {
          ++i8;
          const int x = i % recipe.width_mbs, y = i / recipe.width_mbs;
          for (int b8 = 0; b8 < 4; ++b8) {
            const int bx = b8 & 1, by = b8 >> 1;
            const int left = bx ? r.intra_modes[4 * (b8 - 1)][0] : x ? coded[i - 1].modes4[8 * by + 3] : -1;
            const int up = by ? r.intra_modes[4 * (b8 - 2)][0] : y ? coded[i - recipe.width_mbs].modes4[12 + 2 * bx] : -1;
            EXPECT_EQ(r.intra_modes[4 * b8][1], avcenc_predicted_intra_mode(left, up)) << "macroblock " << i << " block " << b8;
          }
        }
        pic.mbs[i].rec = coded[i].rec;
        pic.mbs[i].cavlc_levels = pic.mbs[i].cabac_levels = coded[i].levels;
        std::memcpy(pic.mbs[i].modes4, coded[i].modes4, 16);
      }
      if (kinds == AVCENC_INTRA_ENABLE_8X8) {
        EXPECT_EQ(i8, n);
      } else {
        EXPECT_GT(i16, 0);
        EXPECT_GT(i8, 0);
        EXPECT_GT(i4, 0);
      }
      const harness::Stream s = harness::write_stream(pic, opt);
      ASSERT_EQ(s.result, 0);
      const std::string file = dir.file("i8x8.264");
      ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
      const auto decoded = zandu_test::decode_raw_video(file);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_TRUE(*decoded == rec.yuv);
    }
}

// Explicit weights that keep every sample (weight 2^logWD, no offset: the engine's defaults)
// decide and reconstruct a P picture exactly as no weighting does; a luma offset is still
// applied: on a source 8 brighter than its reference it leaves far fewer levels.
TEST(InterDecision, ExplicitWeightsKeepingTheSamplesCodeAsNone) {
  constexpr int W = 64, H = 48;
  std::mt19937 rng(7);
  Frame ref{W, H, std::vector<uint8_t>(W * H * 3 / 2)};
  for (auto& v : ref.yuv) v = static_cast<uint8_t>(40 + rng() % 160);
  // The source: the reference moved by (2, 1) samples (chroma by one line), 8 brighter.
  Frame src = ref;
  for (int k = 0; k < 3; ++k) {
    const int w = k ? W / 2 : W, h = k ? H / 2 : H, dx = k ? 1 : 2, dy = k ? 0 : 1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        src.plane(k)[y * src.pitch(k) + x] = static_cast<uint8_t>(
            (k ? 0 : 8) + ref.plane(k)[std::min(y + dy, h - 1) * ref.pitch(k) + std::min(x + dx, w - 1)]);
  }
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  avcenc_ref_plane refs[3];
  for (int k = 0; k < 3; ++k)
    avcenc_pad_plane(ref.plane(k), ref.pitch(k), k ? W / 2 : W, k ? H / 2 : H, k ? kRefPad / 2 : kRefPad, &refs[k]);
  struct Coded {
    std::vector<avcenc_coded_mb> mbs;
    Frame rec;
  };
  auto code = [&](int weighted, int luma_offset) {
    Coded c{{}, Frame{W, H, std::vector<uint8_t>(src.yuv.size())}};
    avcenc_inter_picture p;
    p.base = harness::coder_picture(src, c.rec, 26, false, tables.get());
    for (int k = 0; k < 3; ++k) p.ref[k] = &refs[k];
    p.sad = &avcenc_sad_plain();
    p.mc = &avcenc_mc_plain();
    p.weight_block = &avcenc_weight_block_plain();
    p.weighted = weighted;
    p.luma_log2_denom = 5;
    p.weights[0][0] = avcenc_ref_weights{{32, 1, 1}, {luma_offset, 0, 0}};
    EXPECT_EQ(avcenc_inter_code_picture(&p, &c.mbs), 0);
    return c;
  };
  auto levels = [](const Coded& c) {
    size_t n = 0;
    for (const auto& mb : c.mbs) n += mb.levels.size();
    return n;
  };
  const Coded none = code(0, 0), kept = code(1, 0), offset = code(1, 8);
  ASSERT_EQ(kept.mbs.size(), none.mbs.size());
  for (size_t i = 0; i < none.mbs.size(); ++i) {
    const avcenc_mb_record &a = none.mbs[i].rec, &b = kept.mbs[i].rec;
    EXPECT_EQ(a.flags, b.flags) << i;
    EXPECT_EQ(a.mb_type, b.mb_type) << i;
    EXPECT_EQ(a.coded_block_pattern, b.coded_block_pattern) << i;
    EXPECT_EQ(std::memcmp(a.motion, b.motion, sizeof a.motion), 0) << i;
    EXPECT_EQ(std::memcmp(a.mvd, b.mvd, sizeof a.mvd), 0) << i;
    EXPECT_EQ(none.mbs[i].levels, kept.mbs[i].levels) << i;
  }
  EXPECT_EQ(none.rec.yuv, kept.rec.yuv);
  EXPECT_LT(5 * levels(offset), 4 * levels(none));
}

// Without chroma (monochrome) the intra coder reads and writes no chroma plane: no chroma
// pattern or mode, and I_PCM holds the 256 luma samples alone.
TEST(InterDecision, MonochromeMacroblocksCarryNoChroma) {
  constexpr int W = 32, H = 32;
  Frame src{W, H, std::vector<uint8_t>(W * H * 3 / 2)};
  for (size_t i = 0; i < src.yuv.size(); ++i) src.yuv[i] = static_cast<uint8_t>(i * 29 + (i >> 5) * 7);
  Frame rec{W, H, std::vector<uint8_t>(src.yuv.size(), 0x5A)};
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  avcenc_intra_picture ip = harness::coder_picture(src, rec, 20, true, tables.get());
  ip.chroma = false;
  ip.src[1] = ip.src[2] = nullptr;
  std::vector<avcenc_coded_mb> mbs;
  ASSERT_EQ(avcenc_intra_code_picture(&ip, &mbs), 0);
  for (const auto& mb : mbs) {
    EXPECT_EQ(mb.rec.coded_block_pattern >> 4, 0);
    EXPECT_EQ(mb.rec.intra_chroma_pred_mode, 0);
  }
  avcenc_coded_mb pcm = mbs[3];
  avcenc_mb_to_pcm(&ip, 3, &pcm);
  EXPECT_EQ(pcm.levels.size(), 256u);
  for (size_t i = size_t{W} * H; i < rec.yuv.size(); ++i) ASSERT_EQ(rec.yuv[i], 0x5A) << "chroma written at " << i;
}

}  // namespace
}  // namespace avcenc

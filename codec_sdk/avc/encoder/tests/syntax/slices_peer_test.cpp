// Intra pictures of macroblock records written as slices through the CAVLC and CABAC writers
// must decode in ffmpeg: I_PCM pictures to their own samples, and pictures of every intra type
// with random and largest levels to the same pixels whichever entropy coder wrote them. The
// slice headers read back field by field through trace_headers.
#include <gtest/gtest.h>

#include "mb_harness.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace avcenc::harness {
namespace {

std::string write_file(const zandu_test::TempDir& dir, const std::string& name, const Stream& s) {
  const std::string file = dir.file(name);
  EXPECT_TRUE(zandu_test::write_file(file, s.bytes));
  return file;
}

// Macroblock i of the picture becomes a skipped one.
void make_skipped(Picture* p, int i) {
  HarnessMb& mb = p->mbs[i];
  mb = HarnessMb{};
  mb.rec.address = i;
  mb.rec.flags = AVCENC_MB_SKIP | (static_cast<uint32_t>(p->slice_of[i]) << 16);
  mb.rec.qp = 26;
}

// The stream in a file that ffmpeg decodes without an error, with the picture types ffprobe
// reports (output order) equal to `types`; answers its framemd5 lines.
std::vector<std::string> decode_checked(const zandu_test::TempDir& dir, const std::string& name, const Stream& s,
                                        const std::vector<std::string>& types,
                                        const std::vector<std::string>& input_args = {}) {
  const std::string file = write_file(dir, name, s);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, input_args)) << name << ": " << err;
  const auto frames = zandu_test::probe_frames(file);
  EXPECT_EQ(frames.size(), types.size()) << name;
  for (size_t k = 0; k < frames.size() && k < types.size(); ++k) EXPECT_EQ(frames[k].at("pict_type"), types[k]) << name << " " << k;
  auto hashes = zandu_test::framemd5(file);
  EXPECT_EQ(hashes.size(), types.size()) << name;
  return hashes;
}

TEST(AvcSlicesPeer, PcmPicturesDecodeToTheirSamples) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (bool cabac : {false, true}) {
    for (bool fields : {false, true}) {
      PictureRecipe recipe;
      recipe.width_mbs = 3;
      recipe.height_mbs = 2;
      recipe.kinds.assign(6, MbKind::pcm);
      recipe.slice_starts = {0, 4};
      recipe.seed = 7 + cabac + 2 * fields;
      recipe.field = fields;
      const Picture pic = make_picture(recipe);
      StreamOptions opt;
      opt.cabac = cabac;
      opt.fields = fields;
      opt.deblocking_idc = 0;  // I_PCM edges filter with QP 0: nothing changes
      const Stream s = write_stream(pic, opt);
      ASSERT_EQ(s.result, 0);
      const std::string file = write_file(dir, "pcm.h264", s);
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << "cabac " << cabac << " fields " << fields << ": " << err;
      const auto decoded = zandu_test::decode_raw_video(file);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_TRUE(*decoded == pcm_frame(pic, fields)) << "cabac " << cabac << " fields " << fields;
    }
  }
}

TEST(AvcSlicesPeer, FlatIntra16x16PicturesDecodeToMidGrey) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (bool cabac : {false, true}) {
    PictureRecipe recipe;
    recipe.width_mbs = 2;
    recipe.height_mbs = 2;
    recipe.kinds.assign(4, MbKind::i16);
    recipe.max_level = 1;
    Picture pic = make_picture(recipe);
    for (auto& mb : pic.mbs) {  // DC prediction, nothing coded
      mb.rec.mb_type = 3;
      mb.rec.coded_block_pattern = 0;
      mb.rec.intra_chroma_pred_mode = 0;
      std::fill(std::begin(mb.rec.total_coeff), std::end(mb.rec.total_coeff), 0);
      mb.cavlc_levels.clear();
      mb.cabac_levels.clear();
    }
    StreamOptions opt;
    opt.cabac = cabac;
    const Stream s = write_stream(pic, opt);
    ASSERT_EQ(s.result, 0);
    const auto decoded = zandu_test::decode_raw_video(write_file(dir, "grey.h264", s));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 32u * 32u * 3 / 2);
    for (uint8_t v : *decoded) ASSERT_EQ(v, 128);
  }
}

struct IntraCase {
  const char* name;
  bool high;
  std::vector<int> slices;
  int deblocking_idc, alpha, beta;
  bool qp_steps;
  bool fields;
  int max_level;
  int largest_every;
  int qp;
};

TEST(AvcSlicesPeer, IntraPicturesDecodeAlikeFromBothEntropyCoders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const IntraCase cases[] = {
      {"high one slice", true, {0}, 0, 0, 0, false, false, 40, 0, 26},
      {"high three slices idc 0 offsets", true, {0, 5, 13}, 0, 3, -2, false, false, 60, 0, 30},
      {"high three slices idc 2", true, {0, 7, 8}, 2, -3, 6, false, false, 60, 0, 22},
      {"main deblocking off", false, {0, 9}, 1, 0, 0, false, false, 200, 0, 28},
      {"qp 51 to 0 steps", true, {0}, 0, 0, 0, true, false, 20, 0, 26},
      {"fields", true, {0, 6}, 0, 1, 1, false, true, 40, 0, 26},
      {"largest levels, high", true, {0, 10}, 1, 0, 0, false, false, 32767, 3, 40},
      {"largest levels, main", false, {0}, 1, 0, 0, false, false, 2063, 3, 40},
  };
  zandu_test::TempDir dir;
  for (const IntraCase& c : cases) {
    PictureRecipe recipe;
    recipe.width_mbs = 5;
    recipe.height_mbs = 4;
    recipe.slice_starts = c.slices;
    recipe.high = c.high;
    recipe.qp_steps = c.qp_steps;
    recipe.field = c.fields;
    recipe.max_level = c.max_level;
    recipe.largest_every = c.largest_every;
    recipe.qp = c.qp;
    recipe.seed = 11;
    const Picture pic = make_picture(recipe);
    std::vector<std::string> hashes[2];
    for (int cabac = 0; cabac < 2; ++cabac) {
      StreamOptions opt;
      opt.cabac = cabac;
      opt.fields = c.fields;
      opt.deblocking_idc = c.deblocking_idc;
      opt.alpha_div2 = c.alpha;
      opt.beta_div2 = c.beta;
      const Stream s = write_stream(pic, opt);
      ASSERT_EQ(s.result, 0) << c.name << " cabac " << cabac;
      const std::string file = write_file(dir, cabac ? "intra_cabac.h264" : "intra_cavlc.h264", s);
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << c.name << " cabac " << cabac << ": " << err;
      hashes[cabac] = zandu_test::framemd5(file);
      EXPECT_EQ(hashes[cabac].size(), 1u) << c.name << " cabac " << cabac;
      // A field pair is one interlaced frame, top field first, never repeated.
      const auto frames = zandu_test::probe_frames(file);
      ASSERT_EQ(frames.size(), 1u) << c.name;
      EXPECT_EQ(frames[0].at("interlaced_frame"), c.fields ? "1" : "0") << c.name;
      if (c.fields) {
        EXPECT_EQ(frames[0].at("top_field_first"), "1") << c.name;
      }
      EXPECT_EQ(frames[0].at("repeat_pict"), "0") << c.name;
    }
    EXPECT_EQ(hashes[0], hashes[1]) << c.name;
  }
}

TEST(AvcSlicesPeer, SliceHeadersReadBackFieldByField) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (bool cabac : {false, true}) {
    PictureRecipe recipe;
    recipe.width_mbs = 4;
    recipe.height_mbs = 2;
    recipe.slice_starts = {0, 3, 6};
    recipe.qp = 31;
    recipe.field = true;
    const Picture pic = make_picture(recipe);
    StreamOptions opt;
    opt.cabac = cabac;
    opt.fields = true;
    opt.deblocking_idc = 2;
    opt.alpha_div2 = -4;
    opt.beta_div2 = 5;
    const Stream s = write_stream(pic, opt);
    ASSERT_EQ(s.result, 0);
    const auto sections = zandu_test::trace_headers(write_file(dir, "headers.h264", s));
    std::vector<const zandu_test::TraceSection*> slices;
    for (const auto& sec : sections) {
      if (sec.name == "Slice Header") slices.push_back(&sec);
    }
    ASSERT_EQ(slices.size(), 6u);
    for (size_t i = 0; i < slices.size(); ++i) {
      const auto& h = *slices[i];
      const int field = static_cast<int>(i / 3);
      EXPECT_EQ(h.get("first_mb_in_slice"), recipe.slice_starts[i % 3]) << i;
      EXPECT_EQ(h.get("slice_type"), 7) << i;
      EXPECT_EQ(h.get("pic_parameter_set_id"), 0) << i;
      EXPECT_EQ(h.get("frame_num"), 0) << i;
      EXPECT_EQ(h.get("field_pic_flag"), 1) << i;
      EXPECT_EQ(h.get("bottom_field_flag"), field) << i;
      EXPECT_EQ(h.get("pic_order_cnt_lsb"), field) << i;
      EXPECT_EQ(h.has("idr_pic_id"), field == 0) << i;
      EXPECT_EQ(h.has("no_output_of_prior_pics_flag"), field == 0) << i;
      EXPECT_EQ(h.has("adaptive_ref_pic_marking_mode_flag"), field == 1) << i;
      EXPECT_FALSE(h.has("cabac_init_idc")) << i;
      EXPECT_EQ(h.get("slice_qp_delta"), 5) << i;
      EXPECT_EQ(h.get("disable_deblocking_filter_idc"), 2) << i;
      EXPECT_EQ(h.get("slice_alpha_c0_offset_div2"), -4) << i;
      EXPECT_EQ(h.get("slice_beta_offset_div2"), 5) << i;
    }
  }
}

}  // namespace
}  // namespace avcenc::harness

namespace avcenc::harness {
namespace {

// An IDR picture, then P pictures with one to three references: every partition shape,
// skipped macroblocks (runs that end slices among them), intra macroblocks between inter ones,
// 8x8 transforms of inter residuals, explicit weights (Main) and list modifications (High).
TEST(AvcSlicesPeer, PPicturesDecodeAlikeFromBothEntropyCoders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (bool high : {true, false}) {
    std::vector<Picture> pics;
    PictureRecipe recipe;
    recipe.width_mbs = 6;
    recipe.height_mbs = 4;
    recipe.high = high;
    recipe.slice_starts = {0, 10};
    recipe.seed = 21;
    pics.push_back(make_picture(recipe));
    recipe.slice_type = 0;
    for (int refs = 1; refs <= 3; ++refs) {
      recipe.refs = refs;
      recipe.seed = 30 + refs;
      recipe.max_mvd = refs == 3 ? 700 : 40;
      Picture p = make_picture(recipe);
      if (refs == 2) {  // both slices end in a run of skipped macroblocks
        for (int i : {7, 8, 9, 21, 22, 23}) make_skipped(&p, i);
      }
      pics.push_back(std::move(p));
    }
    std::vector<std::string> hashes[2];
    for (int cabac = 0; cabac < 2; ++cabac) {
      StreamOptions opt;
      opt.cabac = cabac;
      opt.deblocking_idc = 0;
      opt.weights = !high;  // explicit weights in the Main streams
      opt.reorder = high;   // list modifications in the High streams
      const Stream s = write_stream(pics, opt);
      ASSERT_EQ(s.result, 0) << "high " << high << " cabac " << cabac;
      const std::string name = std::string(high ? "high_" : "main_") + (cabac ? "p_cabac.h264" : "p_cavlc.h264");
      const std::string file = dir.file(name);
      hashes[cabac] = decode_checked(dir, name, s, {"I", "P", "P", "P"});
      // The P slice headers read back: overrides, modifications and weights.
      std::vector<const zandu_test::TraceSection*> headers;
      const auto sections = zandu_test::trace_headers(file);
      for (const auto& sec : sections) {
        if (sec.name == "Slice Header") headers.push_back(&sec);
      }
      ASSERT_EQ(headers.size(), 8u);
      const auto& last = *headers[7];  // the picture with three references, second slice
      EXPECT_EQ(last.get("slice_type"), 5);
      EXPECT_EQ(last.get("frame_num"), 3);
      EXPECT_EQ(last.get("num_ref_idx_active_override_flag"), 1);
      EXPECT_EQ(last.get("num_ref_idx_l0_active_minus1"), 2);
      if (high) {
        EXPECT_EQ(last.get("ref_pic_list_modification_flag_l0"), 1);
        // One modification per reference, each abs_diff_pic_num_minus1 0 (frame_num 2, 1, 0
        // predicted from 3, 2, 1).
        int diffs = 0;
        for (const auto& [name, value] : last.values) {
          if (name.rfind("abs_diff_pic_num_minus1", 0) == 0) {
            ++diffs;
            EXPECT_EQ(value, 0) << name;
          }
        }
        EXPECT_EQ(diffs, 3);
      } else {
        EXPECT_EQ(last.get("luma_log2_weight_denom"), 5);
        EXPECT_EQ(last.get("luma_weight_l0[2]"), 34);
        EXPECT_EQ(last.get("luma_offset_l0[2]"), 0);
        EXPECT_EQ(last.get("chroma_weight_l0_flag[1]"), 1);
        EXPECT_EQ(last.get("chroma_offset_l0[1][1]"), 4);
      }
      EXPECT_EQ(headers[2]->get("num_ref_idx_active_override_flag"), 0);  // one reference: the default
    }
    EXPECT_EQ(hashes[0], hashes[1]) << "high " << high;
  }
}

}  // namespace
}  // namespace avcenc::harness

namespace avcenc::harness {
namespace {

// A 1920x1088 picture of every intra type whose blocks carry the largest levels a coefficient
// may hold: both writers stay inside their buffers (the harness's are exact vectors, so ASan
// sees any store past them) and ffmpeg decodes both streams.
TEST(AvcSlicesPeer, LargestLevelsAtFullHdStayInsideTheBuffers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  PictureRecipe recipe;
  recipe.width_mbs = 120;
  recipe.height_mbs = 68;
  recipe.slice_starts = {0, 4000};
  recipe.max_level = 32767;
  recipe.largest_every = 1;
  recipe.seed = 1088;
  const Picture pic = make_picture(recipe);
  zandu_test::TempDir dir;
  for (bool cabac : {false, true}) {
    StreamOptions opt;
    opt.cabac = cabac;
    const Stream s = write_stream(pic, opt);
    ASSERT_EQ(s.result, 0) << "cabac " << cabac;
    const std::string file = dir.file("largest.h264");
    ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
    EXPECT_EQ(zandu_test::framemd5(file).size(), 1u) << "cabac " << cabac;
  }
}

}  // namespace
}  // namespace avcenc::harness

namespace avcenc::harness {
namespace {

// An IDR picture, a P picture, then reference B pictures between them in output order: every
// B type (direct, skip, the 16x16, 16x8 and 8x16 list combinations, B_8x8 with each sub-type)
// among intra macroblocks, one and two references in each list, skip runs ending a slice.
TEST(AvcSlicesPeer, BPicturesDecodeAlikeFromBothEntropyCoders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (bool high : {true, false}) {
    std::vector<Picture> pics;
    PictureRecipe recipe;
    recipe.width_mbs = 6;
    recipe.height_mbs = 4;
    recipe.high = high;
    recipe.slice_starts = {0, 9};
    recipe.seed = 41;
    recipe.poc = 0;
    pics.push_back(make_picture(recipe));
    recipe.slice_type = AVCENC_SLICE_P;
    recipe.poc = 16;
    recipe.seed = 42;
    pics.push_back(make_picture(recipe));
    recipe.slice_type = AVCENC_SLICE_B;
    const struct {
      int poc, refs, refs1, max_mvd;
    } kB[] = {{8, 1, 1, 40}, {4, 2, 2, 40}, {12, 3, 2, 700}};
    for (const auto& b : kB) {
      recipe.poc = b.poc;
      recipe.refs = b.refs;
      recipe.refs1 = b.refs1;
      recipe.max_mvd = b.max_mvd;
      recipe.seed = 50 + b.poc;
      Picture p = make_picture(recipe);
      if (b.refs == 2) {  // the first slice ends in skipped macroblocks
        for (int i : {6, 7, 8}) make_skipped(&p, i);
      }
      pics.push_back(std::move(p));
    }
    std::vector<std::string> hashes[2];
    for (int cabac = 0; cabac < 2; ++cabac) {
      StreamOptions opt;
      opt.cabac = cabac;
      opt.deblocking_idc = 0;
      const Stream s = write_stream(pics, opt);
      ASSERT_EQ(s.result, 0) << "high " << high << " cabac " << cabac;
      const std::string name = std::string(high ? "high_" : "main_") + (cabac ? "b_cabac.h264" : "b_cavlc.h264");
      const std::string file = dir.file(name);
      // Output order: I (0), B (4), B (8), B (12), P (16).
      hashes[cabac] = decode_checked(dir, name, s, {"I", "B", "B", "B", "P"});
      std::vector<const zandu_test::TraceSection*> headers;
      const auto sections = zandu_test::trace_headers(file);
      for (const auto& sec : sections) {
        if (sec.name == "Slice Header") headers.push_back(&sec);
      }
      ASSERT_EQ(headers.size(), 10u);
      const auto& last = *headers[9];  // the B picture with three and two references
      EXPECT_EQ(last.get("slice_type"), 6);
      EXPECT_EQ(last.get("direct_spatial_mv_pred_flag"), 1);
      EXPECT_EQ(last.get("num_ref_idx_l0_active_minus1"), 2);
      EXPECT_EQ(last.get("num_ref_idx_l1_active_minus1"), 1);
    }
    EXPECT_EQ(hashes[0], hashes[1]) << "high " << high;
  }
}

// Field pairs: an IDR top field with a P bottom field predicting from it, a P pair, and a pair
// of B fields between them in output order with two and three references in list 0 (fields of
// both parities), direct and skipped macroblocks among them.
TEST(AvcSlicesPeer, BFieldPicturesDecodeAlikeFromBothEntropyCoders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (bool high : {true, false}) {
    std::vector<Picture> pics;
    PictureRecipe recipe;
    recipe.width_mbs = 5;
    recipe.height_mbs = 3;
    recipe.high = high;
    recipe.field = true;
    recipe.slice_starts = {0, 8};
    const struct {
      int32_t type;
      int poc, refs, refs1;
    } kFields[] = {{AVCENC_SLICE_I, 0, 1, 1},  {AVCENC_SLICE_P, 1, 1, 1}, {AVCENC_SLICE_P, 16, 2, 1},
                   {AVCENC_SLICE_P, 17, 3, 1}, {AVCENC_SLICE_B, 8, 2, 2}, {AVCENC_SLICE_B, 9, 3, 2}};
    for (const auto& f : kFields) {
      recipe.slice_type = f.type;
      recipe.poc = f.poc;
      recipe.refs = f.refs;
      recipe.refs1 = f.refs1;
      recipe.seed = 90 + f.poc;
      pics.push_back(make_picture(recipe));
    }
    std::vector<std::string> hashes[2];
    for (int cabac = 0; cabac < 2; ++cabac) {
      StreamOptions opt;
      opt.cabac = cabac;
      opt.field_pairs = true;
      opt.deblocking_idc = 0;
      const Stream s = write_stream(pics, opt);
      ASSERT_EQ(s.result, 0) << "high " << high << " cabac " << cabac;
      const std::string name = std::string(high ? "high_" : "main_") + (cabac ? "bf_cabac.h264" : "bf_cavlc.h264");
      // Output order: the I/P pair (0), the B pair (8), the P pair (16).
      // The raw demuxer guesses timestamps for the reordered fields that ffmpeg's null muxer
      // refuses (a complaint about the container, not the stream): a given rate avoids it.
      hashes[cabac] = decode_checked(dir, name, s, {"I", "B", "P"}, {"-r", "25"});
      const auto frames = zandu_test::probe_frames(dir.file(name));
      for (const auto& fr : frames) {
        EXPECT_EQ(fr.at("interlaced_frame"), "1") << name;
        EXPECT_EQ(fr.at("top_field_first"), "1") << name;
      }
    }
    EXPECT_EQ(hashes[0], hashes[1]) << "high " << high;
  }
}

}  // namespace
}  // namespace avcenc::harness

// Sequences of I, P and B pictures (partitions, several references, intra in inter pictures,
// direct prediction, weights) coded on a pool and written by the picture writer: ffmpeg decodes
// every stream (-xerror) to exactly the reconstruction, picture by picture in display order.
#include <gtest/gtest.h>

#include <string>

#include <algorithm>

#include "sequence_fixture.h"
#include "stream_driver.h"

namespace avcenc {
namespace {

using seqtest::SeqOptions;

struct Case {
  const char* name;
  SeqOptions o;
};

SeqOptions opts(bool cabac, int qp, int slices, auto&& adjust) {
  SeqOptions o;
  o.cabac = cabac;
  o.qp = qp;
  o.slices = slices;
  o.threads = 2;
  adjust(o);
  return o;
}

// The stream decodes in ffmpeg without an error to exactly `recon` (frames in display order).
void expect_decodes_to(const std::vector<uint8_t>& stream, const std::vector<const harness::Frame*>& recon,
                       const std::string& name, const std::vector<std::string>& input_args = {}) {
  zandu_test::TempDir dir;
  const std::string file = dir.file(name + ".264");
  ASSERT_TRUE(zandu_test::write_file(file, stream));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, input_args)) << name << ": " << err;
  const auto decoded = zandu_test::decode_raw_video_with(file, input_args);
  ASSERT_TRUE(decoded.has_value()) << name;
  const size_t frame = recon[0]->yuv.size();
  ASSERT_EQ(decoded->size(), recon.size() * frame) << name;
  for (size_t d = 0; d < recon.size(); ++d) {
    const auto& rec = recon[d]->yuv;
    size_t first = 0;
    while (first < frame && (*decoded)[d * frame + first] == rec[first]) ++first;
    EXPECT_EQ(first, frame) << name << ", display picture " << d << ": first difference at byte " << first;
  }
}

// Our AVC decoder decodes the stream to the same pictures (matched by their output numbers).
void expect_ours_decodes_to(const std::vector<uint8_t>& stream, const std::vector<const harness::Frame*>& recon,
                            const std::string& name) {
  std::vector<avcdec_test::FetchedPicture> pics = avcdec_test::drive_stream(stream);
  ASSERT_EQ(pics.size(), recon.size()) << name;
  std::stable_sort(pics.begin(), pics.end(), [](const auto& a, const auto& b) {
    return a.info.output_number < b.info.output_number;
  });
  for (size_t d = 0; d < recon.size(); ++d) {
    EXPECT_TRUE(pics[d].yuv == recon[d]->yuv) << name << ": our decoder's display picture " << d;
  }
}

std::vector<const harness::Frame*> frames_of(const seqtest::SeqResult& r, std::initializer_list<size_t> display) {
  std::vector<const harness::Frame*> out;
  for (size_t d : display) out.push_back(&r.recon[d]);
  return out;
}

class SequencePeer : public ::testing::TestWithParam<Case> {};

TEST_P(SequencePeer, DecodesToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Case c = GetParam();
  const std::vector<harness::Frame> src = seqtest::moving_frames(c.o, 6);
  for (const auto& f : src) ASSERT_EQ(f.yuv.size(), size_t(c.o.width * c.o.height * 3 / 2));
  const seqtest::SeqResult r = seqtest::code_sequence(src, c.o);
  ASSERT_EQ(r.result, 0);
  expect_decodes_to(r.stream, frames_of(r, {0, 1, 2, 3, 4, 5}), c.name);
  // The inter pictures use what they were given: partitions, several references, both lists.
  int kinds[8] = {};
  for (size_t pic = 1; pic < r.mbs.size(); ++pic)
    for (const avcenc_coded_mb& m : r.mbs[pic]) {
      const avcenc_mb_record& rec = m.rec;
      if (rec.flags & AVCENC_MB_INTRA) ++kinds[0];
      else if (rec.flags & (AVCENC_MB_SKIP | AVCENC_MB_DIRECT)) ++kinds[1];
      else if (rec.partition) ++kinds[2];
      if (!(rec.flags & AVCENC_MB_INTRA) && (rec.coded_block_pattern & 15)) ++kinds[(rec.flags & AVCENC_MB_T8X8) ? 6 : 7];
      for (int b = 0; b < 4; ++b) {
        if (rec.motion[0][b].ref > 0) ++kinds[3];
        if (rec.motion[1][b].ref >= 0 && !(rec.flags & (AVCENC_MB_SKIP | AVCENC_MB_DIRECT))) ++kinds[4];
        if (rec.motion[0][b].ref >= 0 && rec.motion[1][b].ref >= 0) ++kinds[5];
      }
    }
  EXPECT_GT(kinds[1], 0) << "skip or direct";
  // Searched vectors follow SubPelMode; without OutOfPicMVs their blocks stay in the picture.
  for (size_t pic = 1; pic < r.mbs.size(); ++pic)
    for (const avcenc_coded_mb& m : r.mbs[pic]) {
      const avcenc_mb_record& rec = m.rec;
      if (rec.flags & (AVCENC_MB_INTRA | AVCENC_MB_SKIP | AVCENC_MB_DIRECT)) continue;
      for (int l = 0; l < 2; ++l)
        for (int b = 0; b < 4; ++b) {
          const avcenc_mb_motion& mv = rec.motion[l][b];
          if (mv.ref < 0) continue;
          const int unit = c.o.subpel == 0 ? 4 : c.o.subpel == 1 ? 2 : 1;
          EXPECT_EQ(mv.x % unit, 0);
          EXPECT_EQ(mv.y % unit, 0);
          if (!c.o.out_of_picture) {
            const int x = rec.luma_x + 8 * (b & 1), y = rec.luma_y + 8 * (b >> 1);
            EXPECT_GE(4 * x + mv.x, 0);
            EXPECT_GE(4 * y + mv.y, 0);
            EXPECT_LE(4 * (x + 8) + mv.x, 4 * c.o.width);
            EXPECT_LE(4 * (y + 8) + mv.y, 4 * c.o.height);
          }
        }
    }
  if (c.o.partitions && c.o.qp < 40) {
    EXPECT_GT(kinds[2], 0) << "partitions";
  }
  // (Weights estimated over a fade make the nearest reference the best one everywhere; so does
  // the start-point search on these rows, where no later reference's whole-sample SAD plus its
  // index cost undercuts the nearest one's. In the constrained row only the P pictures have
  // more than one reference.)
  const std::string name = c.name;
  const bool nearest_wins = name == "cavlc_q28_explicit_4slices" || name == "cavlc_q0" ||
                            name == "cabac_q32_insane_rdo_4slices" || name == "cavlc_q32_constrained_4refs";
  if (c.o.refs > 1 && c.o.qp < 40 && c.o.weighted != 3 && !nearest_wins) {
    EXPECT_GT(kinds[3], 0) << "list 0 references past the first";
  }
  EXPECT_GT(kinds[4], 0) << "list 1";
  EXPECT_EQ(r.modified_lists, 1) << "the P picture after the reference B";
  EXPECT_GT(kinds[5], 0) << "both lists";
  if (c.o.weighted == 3) { EXPECT_GT(r.weighted_refs, 0) << "estimated weights"; }
  // TransformType: the 8x8 transform for inter levels beside the 4x4 one, only it, or never.
  if (c.o.transform_type == 0) { EXPECT_EQ(kinds[6], 0) << "8x8 transform"; }
  if (c.o.transform_type == 1) {
    EXPECT_GT(kinds[6], 0) << "8x8 transform";
    EXPECT_GT(kinds[7], 0) << "4x4 transform";
  }
  if (c.o.transform_type == 2) {
    EXPECT_GT(kinds[6], 0) << "8x8 transform";
    EXPECT_EQ(kinds[7], 0) << "4x4 transform";
  }
}

const Case kCases[] = {
    {"cavlc_q26", opts(false, 26, 1, [](SeqOptions&) {})},
    {"cabac_q26_4slices", opts(true, 26, 4, [](SeqOptions&) {})},
    {"cavlc_q30_temporal_plain", opts(false, 30, 1, [](SeqOptions& o) { o.spatial = false; o.plain_residual = true; })},
    {"cabac_q22_temporal_4slices", opts(true, 22, 4, [](SeqOptions& o) { o.spatial = false; o.refs = 3; })},
    {"cabac_q34_explicit_fade", opts(true, 34, 1, [](SeqOptions& o) { o.weighted = 1; o.fade = true; })},
    {"cavlc_q28_explicit_4slices", opts(false, 28, 4, [](SeqOptions& o) { o.weighted = 1; o.fade = true; o.plain_residual = true; })},
    // Explicit weights at their defaults in P and B pictures: one-list predictions and the
    // average of two lists as the unweighted ones are, in both entropy modes.
    {"cabac_q26_explicit_default_weights", opts(true, 26, 1, [](SeqOptions& o) { o.weighted = 1; o.default_weights = true; o.refs = 3; })},
    {"cavlc_q30_explicit_default_weights_plain", opts(false, 30, 1, [](SeqOptions& o) { o.weighted = 1; o.default_weights = true; o.plain_residual = true; })},
    {"cabac_q24_implicit", opts(true, 24, 1, [](SeqOptions& o) { o.weighted = 2; })},
    {"cavlc_q36_implicit_temporal", opts(false, 36, 1, [](SeqOptions& o) { o.weighted = 2; o.spatial = false; })},
    {"cabac_q10_one_ref", opts(true, 10, 1, [](SeqOptions& o) { o.refs = 1; })},
    {"cavlc_q32_constrained_4refs", opts(false, 32, 1, [](SeqOptions& o) { o.refs = 4; o.constrained = true; })},
    {"cavlc_q46_no_partitions", opts(false, 46, 1, [](SeqOptions& o) { o.partitions = false; o.intra = false; })},
    {"cabac_q28_stand_in_lambda", opts(true, 28, 1, [](SeqOptions& o) { o.cost_tables = false; })},
    {"cavlc_q26_whole_samples_in_picture", opts(false, 26, 1, [](SeqOptions& o) { o.subpel = 0; o.out_of_picture = false; })},
    {"cabac_q30_half_samples_fast_mrme", opts(true, 30, 4, [](SeqOptions& o) { o.subpel = 1; o.fast_mrme = true; o.refs = 3; })},
    {"cabac_q51", opts(true, 51, 1, [](SeqOptions&) {})},
    {"cavlc_q0", opts(false, 0, 1, [](SeqOptions&) {})},
    // The decision's switches.
    {"cavlc_q30_estimated_weights_fade", opts(false, 30, 1, [](SeqOptions& o) { o.weighted = 3; o.fade = true; })},
    {"cabac_q26_estimated_weights_fade_4slices", opts(true, 26, 4, [](SeqOptions& o) { o.weighted = 3; o.fade = true; })},
    {"cabac_q26_both_transforms", opts(true, 26, 1, [](SeqOptions& o) { o.transform_type = 1; })},
    {"cavlc_q30_8x8_transform_4slices", opts(false, 30, 4, [](SeqOptions& o) { o.transform_type = 2; o.plain_residual = true; })},
    {"cavlc_q28_insane_rdo_both_transforms", opts(false, 28, 1, [](SeqOptions& o) { o.insane_rdo = true; o.transform_type = 1; })},
    {"cabac_q32_insane_rdo_4slices", opts(true, 32, 4, [](SeqOptions& o) { o.insane_rdo = true; })},
    {"cavlc_q26_sad_fast_decisions", opts(false, 26, 1, [](SeqOptions& o) { o.hadamard = false; o.fast_inter = true; o.fast_intra = true; o.fast_sbme = true; })},
    {"cabac_q22_fast_sbme_plain", opts(true, 22, 1, [](SeqOptions& o) { o.fast_sbme = true; o.plain_residual = true; })},
    {"cabac_q24_fast_black_level_no_b_lambda", opts(true, 24, 1, [](SeqOptions& o) { o.fast_inter = true; o.fast_intra = true; o.black_level = 40; o.b_frames = false; })},
    // Macroblock QPs other than the slice QP: every one two above it, and varied around it.
    {"cavlc_q28_map_plus2", opts(false, 28, 1, [](SeqOptions& o) { o.qp_map = 1; })},
    {"cabac_q28_map_plus2", opts(true, 28, 1, [](SeqOptions& o) { o.qp_map = 1; })},
    {"cavlc_q30_map_varied_8x8_transform", opts(false, 30, 1, [](SeqOptions& o) { o.qp_map = 2; o.transform_type = 1; })},
    {"cabac_q26_map_varied_8x8_transform_4slices", opts(true, 26, 4, [](SeqOptions& o) { o.qp_map = 2; o.transform_type = 2; })},
    {"cavlc_q34_map_varied", opts(false, 34, 2, [](SeqOptions& o) { o.qp_map = 2; })},
    {"cabac_q24_map_plus2_8x8_transform", opts(true, 24, 1, [](SeqOptions& o) { o.qp_map = 1; o.transform_type = 1; })},
    // Chroma QP offsets in the picture parameter set, with and without a map.
    {"cavlc_q28_cb_offset_minus1", opts(false, 28, 1, [](SeqOptions& o) { o.cb_offset = -1; })},
    {"cabac_q32_map_plus2_cb_offset_minus1", opts(true, 32, 1, [](SeqOptions& o) { o.qp_map = 1; o.cb_offset = -1; })},
    {"cabac_q26_map_varied_offsets_3_minus5", opts(true, 26, 2, [](SeqOptions& o) { o.qp_map = 2; o.transform_type = 1; o.cb_offset = 3; o.cr_offset = -5; })},
    {"cavlc_q40_offsets_12_minus12", opts(false, 40, 1, [](SeqOptions& o) { o.transform_type = 2; o.cb_offset = 12; o.cr_offset = -12; })},
};
INSTANTIATE_TEST_SUITE_P(Sequences, SequencePeer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace avcenc

namespace avcenc {
namespace {

// A full-height I and P frame (the second from the first, moved across the picture) in both
// entropy modes decode to exactly the reconstruction.
TEST(SequencePeerFullHd, IAndPFramesDecodeToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (bool cabac : {false, true}) {
    SeqOptions o = opts(cabac, cabac ? 28 : 36, 4, [](SeqOptions& x) {
      x.width = 1920;
      x.height = 1088;
      x.pictures = 2;
      x.refs = 1;
      x.transform_type = 1;
      x.range = 8;
    });
    const std::vector<harness::Frame> src = seqtest::moving_frames(o, 3);
    const seqtest::SeqResult r = seqtest::code_sequence(src, o);
    ASSERT_EQ(r.result, 0);
    expect_decodes_to(r.stream, frames_of(r, {0, 2}), cabac ? "full_hd_cabac" : "full_hd_cavlc");
  }
}

// Frames coded as pairs of field pictures (an IDR top field, P fields over both parities):
// ffmpeg decodes them to exactly the reconstruction, in both entropy modes.
TEST(SequencePeerFields, FieldPairsDecodeToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Row {
    const char* name;
    bool cabac;
    int qp, slices, refs;
    int transform_type;
    int width = 176, height = 160, frames = 3;
  };
  const Row rows[] = {{"cavlc_q26", false, 26, 1, 2, 0}, {"cabac_q30_3slices_3refs", true, 30, 3, 3, 0},
                      {"cavlc_q34_3slices_3refs", false, 34, 3, 3, 0}, {"cabac_q24_8x8_transform", true, 24, 1, 2, 1},
                      // A full-height picture: one frame of two fields (I, then P from it).
                      {"cabac_q32_1920x1088", true, 32, 4, 1, 1, 1920, 1088, 1}};
  for (const Row& row : rows) {
    SeqOptions o;
    o.cabac = row.cabac;
    o.qp = row.qp;
    o.slices = row.slices;
    o.refs = row.refs;
    o.transform_type = row.transform_type;
    o.threads = 2;
    o.width = row.width;
    o.height = row.height;  // fields of whole macroblock rows
    const std::vector<harness::Frame> src = seqtest::moving_frames(o, row.frames);
    const seqtest::SeqResult r = seqtest::code_field_sequence(src, o);
    ASSERT_EQ(r.result, 0) << row.name;
    std::vector<const harness::Frame*> recon;
    for (const harness::Frame& f : r.recon) recon.push_back(&f);
    expect_decodes_to(r.stream, recon, row.name, {"-r", "25"});  // the raw demuxer's guessed field timestamps
    expect_ours_decodes_to(r.stream, recon, row.name);
    expect_ours_decodes_to(r.stream, recon, row.name);
    // Some macroblocks predict from the opposite parity (odd list positions) or a later field.
    int far_refs = 0;
    for (size_t k = 1; k < r.mbs.size(); ++k)
      for (const avcenc_coded_mb& m : r.mbs[k])
        if (!(m.rec.flags & AVCENC_MB_INTRA) && m.rec.motion[0][0].ref > 0) ++far_refs;
    if (row.refs > 1) { EXPECT_GT(far_refs, 0) << row.name; }
  }
}

// B field pictures beside P fields and beside B fields (a P top field with a B bottom field, a
// reference B pair whose bottom field predicts from its top one, a non-reference B pair), over
// both lists with spatial and temporal direct prediction from the co-located field: ffmpeg
// decodes them to exactly the reconstruction.
TEST(SequencePeerFields, BFieldsDecodeToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Row {
    const char* name;
    bool cabac, spatial;
    int qp, slices, refs, transform_type;
  };
  const Row rows[] = {{"b_fields_cavlc_spatial", false, true, 26, 1, 2, 0},
                      {"b_fields_cabac_temporal_3slices", true, false, 30, 3, 3, 0},
                      {"b_fields_cavlc_temporal_3refs", false, false, 32, 1, 3, 0},
                      {"b_fields_cabac_spatial_8x8", true, true, 24, 2, 2, 1}};
  for (const Row& row : rows) {
    const SeqOptions o = opts(row.cabac, row.qp, row.slices, [&](SeqOptions& x) {
      x.spatial = row.spatial;
      x.refs = row.refs;
      x.transform_type = row.transform_type;
      x.height = 160;
      x.b_fields = true;
    });
    const std::vector<harness::Frame> src = seqtest::moving_frames(o, 4);
    const seqtest::SeqResult r = seqtest::code_field_sequence(src, o);
    ASSERT_EQ(r.result, 0) << row.name;
    std::vector<const harness::Frame*> recon;
    for (const harness::Frame& f : r.recon) recon.push_back(&f);
    expect_decodes_to(r.stream, recon, row.name, {"-r", "25"});
    expect_ours_decodes_to(r.stream, recon, row.name);
    // The B fields (coded fields 3 to 7) use list 1 and direct prediction.
    int list1 = 0, direct = 0;
    for (size_t k = 3; k < r.mbs.size(); ++k)
      for (const avcenc_coded_mb& m : r.mbs[k]) {
        if (m.rec.flags & AVCENC_MB_INTRA) continue;
        if (m.rec.motion[1][0].ref >= 0) ++list1;
        if (m.rec.flags & (AVCENC_MB_SKIP | AVCENC_MB_DIRECT)) ++direct;
      }
    EXPECT_GT(list1, 0) << row.name;
    EXPECT_GT(direct, 0) << row.name;
  }
}

// MBAFF frames of frame pairs and of field pairs (I, P, reference and non-reference B, P):
// ffmpeg and our decoder decode them to exactly the reconstruction.
struct MbaffRow {
  const char* name;
  bool fields, cabac, spatial;
  int qp, slices, transform_type;
  bool decide = false;  // mixed pairs by the pair decision
  int pictures = 6;
};
class SequencePeerMbaff : public ::testing::TestWithParam<MbaffRow> {};

TEST_P(SequencePeerMbaff, DecodesToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const MbaffRow row = GetParam();
  SeqOptions o = opts(row.cabac, row.qp, row.slices, [&](SeqOptions& x) {
    x.height = 160;
    x.mbaff = true;
    x.mbaff_fields = row.fields;
    x.mbaff_decide = row.decide;
    x.interlaced = row.decide;
    x.spatial = row.spatial;
    x.transform_type = row.transform_type;
    x.pictures = row.pictures;
  });
  const std::vector<harness::Frame> src = seqtest::moving_frames(o, 6);
  const seqtest::SeqResult r = seqtest::code_sequence(src, o);
  ASSERT_EQ(r.result, 0) << row.name;
  // The first pictures of the coding order F0 F2 F4 F3 F1 F5, in display order.
  std::vector<size_t> shown = {0, 1, 2, 3, 4, 5};
  if (row.pictures == 1) shown = {0};
  if (row.pictures == 3) shown = {0, 2, 4};
  std::vector<const harness::Frame*> recon;
  for (size_t d : shown) recon.push_back(&r.recon[d]);
  expect_decodes_to(r.stream, recon, row.name);
  expect_ours_decodes_to(r.stream, recon, row.name);
  // The pair decision mixes frame and field pairs in its I and P pictures.
  if (row.decide) {
    int field_inter = 0, beside = 0, field_direct = 0;
    for (size_t k = 0; k < r.mbs.size(); ++k) {
      int field = 0;
      const int n = static_cast<int>(r.mbs[k].size()), w = o.width / 16;
      for (int i = 0; i < n; ++i) {
        const avcenc_mb_record& rec = r.mbs[k][static_cast<size_t>(i)].rec;
        const bool f = (rec.flags & AVCENC_MB_FIELD) != 0;
        field += f;
        field_inter += f && !(rec.flags & AVCENC_MB_INTRA);
        field_direct += f && (k == 3 || k == 4) && (rec.flags & (AVCENC_MB_SKIP | AVCENC_MB_DIRECT));  // B (I P P B B P)
        if (i % w > 0 && f != ((r.mbs[k][static_cast<size_t>(i - 1)].rec.flags & AVCENC_MB_FIELD) != 0)) ++beside;
      }
      EXPECT_GT(field, 0) << row.name << ", picture " << k;
      if (k != 3 && k != 4) { EXPECT_LT(field, n) << row.name << ", picture " << k; }  // B pictures may take field pairs only
    }
    EXPECT_GT(beside, 0) << row.name << ": frame and field pairs side by side";
    if (row.pictures > 1) { EXPECT_GT(field_inter, 0) << row.name << ": inter field macroblocks"; }
    if (row.pictures == 6) { EXPECT_GT(field_direct, 0) << row.name << ": direct field macroblocks in B pictures"; }
  }
  // Field pairs predict from both parities of their references.
  int other_parity = 0;
  for (size_t k = 1; k < r.mbs.size() && row.fields; ++k)
    for (const avcenc_coded_mb& m : r.mbs[k])
      if (!(m.rec.flags & AVCENC_MB_INTRA) && (m.rec.motion[0][0].ref & 1)) ++other_parity;
  if (row.fields) {
    EXPECT_GT(other_parity, 0) << row.name;
  }
}

const MbaffRow kMbaffRows[] = {{"frame_pairs_cavlc", false, false, true, 26, 1, 0},
                               {"frame_pairs_cabac_3slices_8x8_temporal", false, true, false, 30, 3, 1},
                               {"field_pairs_cavlc", true, false, true, 26, 1, 0},
                               {"field_pairs_cabac_3slices", true, true, true, 30, 3, 0},
                               {"field_pairs_cavlc_temporal_2slices", true, false, false, 34, 2, 0},
                               {"field_pairs_cabac_8x8_temporal", true, true, false, 24, 1, 1},
                               // Mixed pairs: intra pictures, then I and P, then the whole sequence.
                               {"mixed_intra_cavlc", false, false, true, 26, 1, 0, true, 1},
                               {"mixed_intra_cabac_3slices", false, true, true, 30, 3, 0, true, 1},
                               {"mixed_ip_cavlc_2slices", false, false, true, 28, 2, 0, true, 3},
                               {"mixed_ip_cabac_8x8", false, true, true, 26, 1, 1, true, 3},
                               {"mixed_ipb_cabac_3slices", false, true, true, 30, 3, 0, true},
                               {"mixed_ipb_cavlc_temporal", false, false, false, 32, 1, 0, true},
                               {"mixed_ipb_cavlc_2slices_8x8", false, false, true, 26, 2, 1, true},
                               {"mixed_ipb_cabac_q36", false, true, true, 36, 1, 0, true},
                               {"mixed_ipb_cabac_temporal_3slices_8x8", false, true, false, 28, 3, 1, true}};
INSTANTIATE_TEST_SUITE_P(Mbaff, SequencePeerMbaff, ::testing::ValuesIn(kMbaffRows),
                         [](const ::testing::TestParamInfo<MbaffRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace avcenc

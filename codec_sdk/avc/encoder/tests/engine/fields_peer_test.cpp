// Field pictures through the engine: each frame coded as two field pictures (the first field
// of the first frame IDR, the rest I or P fields), their parity, order counts and frame
// numbers in trace_headers, the field order ffprobe reports, and ffmpeg's decoding equal to
// the engine's reconstruction frame by frame; B frames as pairs of B fields. Configurations
// the engine cannot code yet are refused with a reason.
#include <gtest/gtest.h>

#include "cpb_checker.h"
#include "engine_fixture.h"
#include "ratecontrol/qp_map.h"
#include "zandu_test/trace_headers.h"

namespace avcenc::enginetest {
namespace {

struct FieldCase {
  const char* name;
  bool cabac;
  bool top_first;
  int slices;
  int refs;
  int transform;  // TransformType
  int qp;
  int masking;
  int rc_mode;  // 0 constant QP, 2 CBR with an HRD (picture timing SEI)
  int max_intra = 300;
  int frames = 4;
  int weighted = 0;  // WeightedPred: explicit weights of P fields (a table per reference field)
};

struct FieldSlice {
  int nal_type, slice_type, bottom, poc_lsb, frame_num, nal_ref_idc;
};

std::vector<FieldSlice> field_slices(const std::vector<zandu_test::TraceSection>& trace) {
  std::vector<FieldSlice> out;
  int nal = 0, ref_idc = 0;
  for (const auto& s : trace) {
    if (s.has("nal_unit_type")) {
      nal = static_cast<int>(s.get("nal_unit_type"));
      ref_idc = static_cast<int>(s.get("nal_ref_idc", 0));
    }
    if (s.name.find("Slice Header") == std::string::npos || s.get("first_mb_in_slice") != 0) continue;
    EXPECT_EQ(s.get("field_pic_flag"), 1);
    out.push_back({nal, static_cast<int>(s.get("slice_type") % 5), static_cast<int>(s.get("bottom_field_flag")),
                   static_cast<int>(s.get("pic_order_cnt_lsb")), static_cast<int>(s.get("frame_num")), ref_idc});
  }
  return out;
}

class FieldStreams : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldStreams, DecodeToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const FieldCase& fc = GetParam();
  const int frames = fc.frames, W = 176, H = 160;
  avcenc_config c = base_config();
  c.InterlaceMode = 1;
  c.TopFieldFirst = fc.top_first ? 1 : 0;
  c.BFramesCount = 0;
  c.EntropyMode = fc.cabac ? 1 : 0;
  c.SliceArgument = fc.slices;
  c.NumRefFrames = fc.refs;
  c.TransformType = fc.transform;
  if (fc.transform) c.Profile = 100;
  c.QuantI = c.QuantP = c.QuantB = fc.qp;
  c.MaskingType = fc.masking;
  c.MaskingStrength = 60;
  c.MaxIntraPeriod = fc.max_intra;
  c.WeightedPred = fc.weighted;
  if (fc.rc_mode) {
    c.RCMode = fc.rc_mode;
    c.AvgBitrate = c.HssRate = 400000;
    c.CpbSize = 800000;
  }
  c.CalcQuality = 1;
  avc_v_preview preview{};
  const Frames source = moving_frames(frames, W, H);
  const EngineRun run = encode(c, source, [&](input_frame& in, int) { in.preview = &preview; });
  ASSERT_EQ(run.open_result, 0) << fc.name;
  ASSERT_EQ(run.sink.pictures.size(), static_cast<size_t>(2 * frames)) << fc.name;
  EXPECT_EQ(run.stats.frames_coded, frames);
  EXPECT_EQ(run.stats.fields_coded, 2 * frames);
  for (size_t k = 0; k < run.sink.pictures.size(); ++k) {
    EXPECT_EQ(run.sink.pictures[k].fields, 1) << fc.name;
    EXPECT_EQ(run.sink.pictures[k].display_number, static_cast<int>(k / 2)) << fc.name;
  }
  ASSERT_EQ(run.sink.recon.size(), static_cast<size_t>(frames)) << fc.name << ": a reconstruction per frame, after its second field";

  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "fields.264", run.sink.stream);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, {"-r", "25"})) << fc.name << ": " << err;
  const auto decoded = zandu_test::decode_raw_video_with(file, {"-r", "25"});
  ASSERT_TRUE(decoded) << fc.name;
  const size_t frame = static_cast<size_t>(W) * H * 3 / 2;
  ASSERT_EQ(decoded->size(), frames * frame) << fc.name;
  for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
    const auto& rec = run.sink.recon[f];
    size_t first = 0;
    while (first < frame && (*decoded)[f * frame + first] == rec[first]) ++first;
    EXPECT_EQ(first, frame) << fc.name << ", frame " << f << ": first difference at byte " << first;
  }

  // The quality measure takes whole frames: ffmpeg's psnr filter agrees.
  std::vector<uint8_t> raw;
  for (const auto& f : source.yuv) raw.insert(raw.end(), f.begin(), f.end());
  const auto p = zandu_test::psnr(file, write_stream(dir, "src.yuv", raw), {"-r", "25"},
                                  {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "176x160", "-r", "25"});
  ASSERT_TRUE(p) << fc.name;
  EXPECT_NEAR(run.stats.psnr_all[0], p->y, 0.01) << fc.name;
  EXPECT_NEAR(run.stats.psnr_all[3], p->average, 0.01) << fc.name;

  // Parity, types, order counts (one per field) and frame numbers (one per frame, both fields
  // alike), both counted from the last IDR frame: every I frame is one (IDRPeriod 1), its
  // second field a P field.
  const auto trace = zandu_test::trace_headers(file);
  const auto slices = field_slices(trace);
  ASSERT_EQ(slices.size(), static_cast<size_t>(2 * frames)) << fc.name;
  // With weighted prediction every P slice carries its weight table.
  for (const auto& sec : trace) {
    if (sec.name.find("Slice Header") != std::string::npos && sec.get("slice_type") % 5 == 0) {
      EXPECT_EQ(sec.has("luma_log2_weight_denom"), fc.weighted != 0) << fc.name;
    }
  }
  for (size_t k = 0; k < slices.size(); ++k) {
    const int f = static_cast<int>(k / 2), second = static_cast<int>(k % 2), idr = f - f % fc.max_intra;
    const FieldSlice& s = slices[k];
    EXPECT_EQ(s.bottom, fc.top_first ? second : 1 - second) << fc.name << " field " << k;
    EXPECT_EQ(s.nal_type, f == idr && second == 0 ? 5 : 1) << fc.name << " field " << k;
    EXPECT_GT(s.nal_ref_idc, 0) << fc.name << " field " << k;
    EXPECT_EQ(s.slice_type, f == idr && second == 0 ? 2 : 0) << fc.name << " field " << k;
    EXPECT_EQ(s.poc_lsb, 2 * (f - idr) + second) << fc.name << " field " << k;
    EXPECT_EQ(s.frame_num, f - idr) << fc.name << " field " << k;
  }
  // With an HRD, the picture timing carries the field's pic_struct (1 top, 2 bottom), and the
  // field pictures pass the buffer check.
  if (fc.rc_mode) {
    const CpbReport r = cpb_check(cpb_stream(zandu_test::trace_headers(file), unit_sizes(run.sink)));
    EXPECT_EQ(r.error, "") << fc.name;
    std::vector<int> structs;
    for (const auto& s : zandu_test::trace_headers(file))
      if (s.has("pic_struct")) structs.push_back(static_cast<int>(s.get("pic_struct")));
    ASSERT_EQ(structs.size(), static_cast<size_t>(2 * frames)) << fc.name;
    for (size_t k = 0; k < structs.size(); ++k) EXPECT_EQ(structs[k], (k % 2 == 0) == fc.top_first ? 1 : 2) << fc.name;
  }
  // ffprobe's field order of the stream.
  const auto streams = zandu_test::probe_streams(file);
  ASSERT_FALSE(streams.empty());
  ASSERT_TRUE(streams[0].count("field_order"));
  EXPECT_EQ(streams[0].at("field_order"), fc.top_first ? "tt" : "bb") << fc.name;
}

const FieldCase kFieldCases[] = {
    {"cavlc_tff_q28", false, true, 1, 2, 0, 28, 0, 0},
    {"cabac_bff_q30_3slices_3refs", true, false, 3, 3, 0, 30, 0, 0},
    {"cabac_tff_q26_8x8_transform_masked", true, true, 1, 2, 1, 26, MASKING_ACTIVITY, 0},
    {"cavlc_bff_q30_8x8_only", false, false, 2, 1, 2, 30, 0, 0},
    {"cavlc_bff_q32_intra_period_2", false, false, 2, 1, 0, 32, MASKING_BRIGHTNESS, 0, 2},
    {"cabac_tff_cbr_hrd", true, true, 1, 2, 0, 28, 0, 2},
    // More reference fields than a list holds (12 frames, 24 fields; the list keeps 16).
    {"cavlc_bff_12refs_10frames", false, false, 1, 12, 0, 30, 0, 0, 300, 10},
    // Weighted prediction in P fields: the weight table of every reference field.
    {"cabac_tff_weighted_3refs", true, true, 2, 3, 0, 28, 0, 0, 300, 5, 1},
    {"cavlc_bff_weighted_1ref", false, false, 1, 1, 0, 30, 0, 0, 300, 4, 1},
};
INSTANTIATE_TEST_SUITE_P(Engine, FieldStreams, ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& i) { return std::string(i.param.name); });

// Field streams with B frames: each B frame a pair of B fields over the initial field lists
// (spatial direct, no direct prediction from a second field's own first field). ffmpeg decodes
// every frame to the reconstruction, in display order.
struct BFieldCase {
  const char* name;
  bool cabac;
  bool top_first;
  int b;        // BFramesCount
  int pyramid;  // PyramidCoding
  int refs;
};

class BFieldStreams : public ::testing::TestWithParam<BFieldCase> {};

TEST_P(BFieldStreams, DecodeToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const BFieldCase& bc = GetParam();
  const int frames = 7, W = 176, H = 160;
  avcenc_config c = base_config();
  c.InterlaceMode = 1;
  c.TopFieldFirst = bc.top_first ? 1 : 0;
  c.BFramesCount = bc.b;
  c.PyramidCoding = bc.pyramid;
  c.EntropyMode = bc.cabac ? 1 : 0;
  c.NumRefFrames = bc.refs;
  c.QuantI = c.QuantP = c.QuantB = 28;
  const Frames source = moving_frames(frames, W, H);
  avc_v_preview preview{};
  const EngineRun run = encode(c, source, [&](input_frame& in, int) { in.preview = &preview; });
  ASSERT_EQ(run.open_result, 0) << bc.name;
  ASSERT_EQ(run.sink.pictures.size(), static_cast<size_t>(2 * frames)) << bc.name;
  ASSERT_EQ(run.sink.recon.size(), static_cast<size_t>(frames)) << bc.name;
  // The reconstructions come in coding order, after each frame's second field.
  std::vector<const std::vector<uint8_t>*> shown(static_cast<size_t>(frames), nullptr);
  for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
    const int d = run.sink.pictures[2 * i].display_number;
    ASSERT_EQ(run.sink.pictures[2 * i + 1].display_number, d) << bc.name;
    ASSERT_TRUE(d >= 0 && d < frames && !shown[static_cast<size_t>(d)]) << bc.name;
    shown[static_cast<size_t>(d)] = &run.sink.recon[i];
  }
  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "bfields.264", run.sink.stream);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, {"-r", "25"})) << bc.name << ": " << err;
  const auto decoded = zandu_test::decode_raw_video_with(file, {"-r", "25"});
  ASSERT_TRUE(decoded) << bc.name;
  const size_t frame = static_cast<size_t>(W) * H * 3 / 2;
  ASSERT_EQ(decoded->size(), frames * frame) << bc.name;
  for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
    const auto& rec = *shown[f];
    size_t first = 0;
    while (first < frame && (*decoded)[f * frame + first] == rec[first]) ++first;
    EXPECT_EQ(first, frame) << bc.name << ", frame " << f << ": first difference at byte " << first;
  }
  // B fields are in the stream, and ffprobe reports the field order.
  int b_fields = 0;
  for (const FieldSlice& s : field_slices(zandu_test::trace_headers(file))) b_fields += s.slice_type == 1;
  EXPECT_GE(b_fields, 2 * bc.b) << bc.name;
  const auto streams = zandu_test::probe_streams(file);
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0].at("field_order"), bc.top_first ? "tt" : "bb") << bc.name;
}

const BFieldCase kBFieldCases[] = {
    {"cavlc_tff_one_b", false, true, 1, 0, 2},
    {"cabac_bff_two_b", true, false, 2, 0, 2},
    {"cabac_tff_three_b_pyramid", true, true, 3, 1, 3},
};
INSTANTIATE_TEST_SUITE_P(Engine, BFieldStreams, ::testing::ValuesIn(kBFieldCases),
                         [](const ::testing::TestParamInfo<BFieldCase>& i) { return std::string(i.param.name); });

// The timing of a field stream with B pictures and an HRD, across an IDR and up to the end of
// the stream: every field leaves the buffer one field period after the one before it in
// display order (picture timing SEI), so the last pair comes out where it belongs. ffmpeg
// reads no time from a raw stream: its command line guesses each picture's time from the
// field packets and gives the frame it flushes at the end the time of the one before, which
// its null muxer calls "non monotonically increasing dts". Told the frame rate, it puts every
// frame at its place; either way every frame decodes.
TEST(FieldTiming, OutputTimesStepOneFieldInDisplayOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const int frames = 9;
  avcenc_config c = base_config();
  c.InterlaceMode = 1;
  c.BFramesCount = 1;
  c.MaxIntraPeriod = 5;
  c.RCMode = 2;
  c.AvgBitrate = c.HssRate = 400000;
  c.CpbSize = 800000;
  const EngineRun run = encode(c, moving_frames(frames, 176, 160));
  ASSERT_EQ(run.open_result, 0);
  ASSERT_EQ(run.sink.pictures.size(), static_cast<size_t>(2 * frames));
  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "timing.264", run.sink.stream);
  const CpbStream cpb = cpb_stream(zandu_test::trace_headers(file), unit_sizes(run.sink));
  const CpbReport r = cpb_check(cpb);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.outputs.size(), static_cast<size_t>(2 * frames));
  for (size_t k = 1; k < r.outputs.size(); ++k) EXPECT_NEAR(r.outputs[k] - r.outputs[k - 1], cpb.tc, 1e-9) << k;

  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, {"-r", "25"})) << err;
  const std::vector<std::string> every_frame = {"-fps_mode", "passthrough"};
  EXPECT_EQ(zandu_test::framemd5_decoded(file, {"-r", "25"}, "v:0", every_frame).size(), static_cast<size_t>(frames));
  EXPECT_EQ(zandu_test::framemd5(file, "v:0", every_frame).size(), static_cast<size_t>(frames));
}

// Field pictures, and MBAFF frames of mixed pairs over an interlaced source, code the same
// stream on one thread and on a pool, whether the background loop or the caller's thread codes
// them.
TEST(AvcEncEngineThreaded, FieldStreamsAreTheSameOnEveryThreadCount) {
  const Frames progressive = moving_frames(4, 176, 160), interlaced = interlaced_frames(4, 176, 160);
  struct Row {
    int interlace, b;
    size_t pictures;
  };
  for (const Row row : {Row{1, 0, 8}, Row{1, 2, 8}, Row{2, 0, 4}, Row{2, 1, 4}}) {
    SCOPED_TRACE(std::string(row.interlace == 2 ? "MBAFF" : "fields") + (row.b ? " with B pictures" : ", I and P"));
    const Frames& frames = row.interlace == 2 ? interlaced : progressive;
    avcenc_config c = base_config();
    c.InterlaceMode = row.interlace;
    c.BFramesCount = row.b;
    c.SliceArgument = 2;
    c.Buffering = 3;
    const EngineRun one = encode(c, frames);
    ASSERT_EQ(one.open_result, 0);
    ASSERT_EQ(one.sink.pictures.size(), row.pictures);
    c.NumThreads = 3;
    const EngineRun pool = encode(c, frames);
    c.Buffering = 0;
    const EngineRun tight = encode(c, frames);
    EXPECT_EQ(pool.sink.stream, one.sink.stream);
    EXPECT_EQ(tight.sink.stream, one.sink.stream);
  }
}

// Field streams, MBAFF frames and monochrome pictures all open a session, with no refusal reason
// left behind; the normalisation keeps the settings as given.
TEST(FieldStreams, EveryInterlaceModeAndMonochromeOpen) {
  struct Row {
    int interlace, chroma;
  };
  const Row rows[] = {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {2, 0}};
  for (const Row& row : rows) {
    avcenc_engine_iface* e = avcenc_engine_create();
    avcenc_config c = base_config();
    c.InterlaceMode = row.interlace;
    c.ChromaFormat = row.chroma;
    if (!row.chroma) c.Profile = 100;
    avcenc_picture_format f{176, row.interlace ? 160 : 144, 1};
    ASSERT_EQ(e->store_settings(&c, &f), 0);
    e->fetch_settings(&c, &f);
    EXPECT_EQ(c.InterlaceMode, row.interlace);
    EXPECT_EQ(c.ChromaFormat, row.chroma);
    Sink sink;
    EXPECT_EQ(e->open_session(&sink, 24), 0) << row.interlace << " " << row.chroma;
    EXPECT_EQ(e->refusal(), nullptr);
    e->destroy_engine(1);
  }
}

}  // namespace
}  // namespace avcenc::enginetest

// MBAFF frames through the engine (InterlaceMode 2): the sequence announces macroblock-adaptive
// frames, every picture is a frame coded pair by pair (frame and field pairs mixed by the pair
// decision), ffmpeg and our AVC decoder decode each
// frame to the engine's reconstruction and ffprobe sees interlaced frames in their field order
// (the thread-count identity is in fields_peer_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cpb_checker.h"
#include "engine_fixture.h"
#include "ratecontrol/qp_map.h"
#include "stream_driver.h"
#include "zandu_test/trace_headers.h"

namespace avcenc::enginetest {
namespace {

struct MbaffCase {
  const char* name;
  bool cabac;
  bool top_first;
  int slices;
  int b;        // BFramesCount
  int pyramid;  // PyramidCoding
  int refs;
  int transform;  // TransformType
  int qp;
  int masking;
  int rc_mode;  // 0 constant QP, 2 CBR with an HRD (picture timing SEI)
  int frames = 5;
  bool interlaced = false;  // bottom fields from a later moment: the pair decision mixes pairs
};


// The reconstructions in display order (they come in coding order, one per frame).
std::vector<const std::vector<uint8_t>*> in_display_order(const EngineRun& run, int frames) {
  std::vector<const std::vector<uint8_t>*> shown(static_cast<size_t>(frames), nullptr);
  if (run.sink.recon.size() != static_cast<size_t>(frames)) return {};
  size_t k = 0;
  for (const auto& p : run.sink.pictures) {
    if (p.type_index < 0) continue;
    const int d = p.display_number;
    if (d < 0 || d >= frames || shown[static_cast<size_t>(d)] || k >= run.sink.recon.size()) return {};
    shown[static_cast<size_t>(d)] = &run.sink.recon[k++];
  }
  return shown;
}

class MbaffStreams : public ::testing::TestWithParam<MbaffCase> {};

TEST_P(MbaffStreams, DecodeToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const MbaffCase& mc = GetParam();
  const int frames = mc.frames, W = 176, H = 160;
  avcenc_config c = base_config();
  c.InterlaceMode = 2;
  c.TopFieldFirst = mc.top_first ? 1 : 0;
  c.BFramesCount = mc.b;
  c.PyramidCoding = mc.pyramid;
  c.EntropyMode = mc.cabac ? 1 : 0;
  c.SliceArgument = mc.slices;
  c.NumRefFrames = mc.refs;
  c.TransformType = mc.transform;
  if (mc.transform) c.Profile = 100;
  c.QuantI = c.QuantP = c.QuantB = mc.qp;
  c.MaskingType = mc.masking;
  c.MaskingStrength = 60;
  if (mc.rc_mode) {
    c.RCMode = mc.rc_mode;
    c.AvgBitrate = c.HssRate = 400000;
    c.CpbSize = 800000;
  }
  c.CalcQuality = 1;
  avc_v_preview preview{};
  const Frames source = mc.interlaced ? interlaced_frames(frames, W, H) : moving_frames(frames, W, H);
  const EngineRun run = encode(c, source, [&](input_frame& in, int) { in.preview = &preview; });
  ASSERT_EQ(run.open_result, 0) << mc.name;
  EXPECT_EQ(run.stored.InterlaceMode, 2) << mc.name;
  ASSERT_EQ(run.sink.pictures.size(), static_cast<size_t>(frames)) << mc.name;
  for (const auto& p : run.sink.pictures) EXPECT_EQ(p.fields, 2) << mc.name;
  const auto shown = in_display_order(run, frames);
  ASSERT_EQ(shown.size(), static_cast<size_t>(frames)) << mc.name;

  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "mbaff.264", run.sink.stream);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, {"-r", "25"})) << mc.name << ": " << err;
  const auto decoded = zandu_test::decode_raw_video_with(file, {"-r", "25"});
  ASSERT_TRUE(decoded) << mc.name;
  const size_t frame = static_cast<size_t>(W) * H * 3 / 2;
  ASSERT_EQ(decoded->size(), frames * frame) << mc.name;
  for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
    const auto& rec = *shown[f];
    size_t first = 0;
    while (first < frame && (*decoded)[f * frame + first] == rec[first]) ++first;
    EXPECT_EQ(first, frame) << mc.name << ", frame " << f << ": first difference at byte " << first;
  }

  // Our decoder gives the same pictures (matched by their output numbers).
  std::vector<avcdec_test::FetchedPicture> pics = avcdec_test::drive_stream(run.sink.stream);
  ASSERT_EQ(pics.size(), static_cast<size_t>(frames)) << mc.name;
  std::stable_sort(pics.begin(), pics.end(), [](const auto& a, const auto& b) { return a.info.output_number < b.info.output_number; });
  for (size_t f = 0; f < pics.size(); ++f) EXPECT_TRUE(pics[f].yuv == *shown[f]) << mc.name << ": our decoder's frame " << f;

  // The sequence announces MBAFF; every slice is a frame slice starting on a pair row.
  const auto trace = zandu_test::trace_headers(file);
  int sps_seen = 0, slices = 0, b_slices = 0;
  for (const auto& s : trace) {
    if (s.has("mb_adaptive_frame_field_flag")) {
      ++sps_seen;
      EXPECT_EQ(s.get("frame_mbs_only_flag"), 0) << mc.name;
      EXPECT_EQ(s.get("mb_adaptive_frame_field_flag"), 1) << mc.name;
      EXPECT_EQ(s.get("pic_height_in_map_units_minus1"), H / 32 - 1) << mc.name;
    }
    if (s.name.find("Slice Header") == std::string::npos) continue;
    ++slices;
    b_slices += s.get("slice_type") % 5 == 1;
    EXPECT_EQ(s.get("field_pic_flag"), 0) << mc.name;
    EXPECT_EQ(static_cast<int>(s.get("first_mb_in_slice")) % (W / 16), 0) << mc.name;
  }
  EXPECT_GE(sps_seen, 1) << mc.name;
  EXPECT_EQ(slices, frames * mc.slices) << mc.name;
  EXPECT_GE(b_slices, mc.b ? mc.slices : 0) << mc.name;
  if (mc.rc_mode) {
    const CpbReport r = cpb_check(cpb_stream(trace, unit_sizes(run.sink)));
    EXPECT_EQ(r.error, "") << mc.name;
    // The picture timing gives each frame its field order: 3 top first, 4 bottom first.
    for (const auto& s : trace)
      if (s.has("pic_struct")) { EXPECT_EQ(s.get("pic_struct"), mc.top_first ? 3 : 4) << mc.name; }
  }
  // ffprobe: interlaced frames, in their field order. The stream's field order comes from the
  // picture timing's pic_struct, which goes out with an HRD only; without it the frames are
  // still interlaced (MBAFF) and taken as top field first.
  const auto probed = zandu_test::probe_frames(file);
  ASSERT_EQ(probed.size(), static_cast<size_t>(frames)) << mc.name;
  for (const auto& f : probed) {
    EXPECT_EQ(f.at("interlaced_frame"), "1") << mc.name;
    EXPECT_EQ(f.at("top_field_first"), mc.top_first ? "1" : "0") << mc.name;
  }
  if (mc.rc_mode) {
    const auto streams = zandu_test::probe_streams(file);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].at("field_order"), mc.top_first ? "tt" : "bb") << mc.name;
  }
}

const MbaffCase kMbaffCases[] = {
    {"cavlc_tff_ip", false, true, 1, 0, 0, 2, 0, 28, 0, 0},
    {"cabac_tff_two_b_3slices", true, true, 3, 2, 0, 2, 0, 30, 0, 0},
    {"cavlc_tff_one_b_2slices_masked", false, true, 2, 1, 0, 3, 0, 26, MASKING_ACTIVITY, 0},
    {"cabac_tff_pyramid_8x8", true, true, 1, 3, 1, 3, 1, 28, 0, 0, 7},
    {"cabac_bff_cbr_hrd", true, false, 1, 1, 0, 2, 0, 28, 0, 2},
    {"cavlc_tff_cbr_hrd_2slices", false, true, 2, 0, 0, 1, 0, 32, MASKING_BRIGHTNESS, 2},
    // Interlaced sources: frame and field pairs mixed in I and P pictures.
    {"interlaced_cavlc_ip_2slices", false, true, 2, 0, 0, 2, 0, 28, 0, 0, 5, true},
    {"interlaced_cabac_two_b_3slices_masked", true, true, 3, 2, 0, 2, 0, 30, MASKING_ACTIVITY, 0, 5, true},
    {"interlaced_cabac_bff_one_b_8x8_hrd", true, false, 1, 1, 0, 3, 1, 26, 0, 2, 5, true},
    // The 8x8 transform alone: every intra macroblock Intra 8x8, its predicted modes across
    // frame and field pairs.
    {"interlaced_cavlc_8x8_only", false, true, 1, 0, 0, 2, 2, 28, 0, 0, 5, true},
};
INSTANTIATE_TEST_SUITE_P(Engine, MbaffStreams, ::testing::ValuesIn(kMbaffCases),
                         [](const ::testing::TestParamInfo<MbaffCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace avcenc::enginetest

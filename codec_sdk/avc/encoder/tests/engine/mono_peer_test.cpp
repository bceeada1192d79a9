// Monochrome streams (High profile, chroma_format_idc 0): no chroma is coded, the
// reconstruction's chroma planes hold 128, the sequence parameter sets say 4:0:0 and ffmpeg
// decodes the whole picture (its luma, chroma of 128) to exactly the reconstruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace avcenc::enginetest {
namespace {

struct MonoCase {
  const char* name;
  bool cabac;
  int b_frames;
  int transform;  // TransformType
  int qp;
  int interlace;  // InterlaceMode 0 frames, 1 fields
  int fast_intra;
  int masking;
  int weighted = 0;  // WeightedPred (the weight tables carry no chroma entries)
};

class MonoStreams : public ::testing::TestWithParam<MonoCase> {};

TEST_P(MonoStreams, DecodeToTheReconstructionsLuma) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const MonoCase& mc = GetParam();
  constexpr int W = 176, H = 144, N = 4;
  avcenc_config c = base_config();
  c.Profile = 100;
  c.ChromaFormat = 0;
  c.EntropyMode = mc.cabac ? 1 : 0;
  c.BFramesCount = mc.b_frames;
  c.TransformType = mc.transform;
  c.QuantI = c.QuantP = c.QuantB = mc.qp;
  c.InterlaceMode = mc.interlace;
  c.FastIntraDecision = mc.fast_intra;
  c.MaskingType = mc.masking;
  c.MaskingStrength = 80;
  c.WeightedPred = mc.weighted;
  c.CalcQuality = 1;
  const Frames frames = moving_frames(N, W, H);
  ASSERT_EQ(frames.yuv.size(), size_t{N});
  avc_v_preview preview{};
  const EngineRun run = encode(c, frames, [&](input_frame& in, int) { in.preview = &preview; });
  ASSERT_EQ(run.open_result, 0);
  EXPECT_EQ(run.stored.ChromaFormat, 0);
  ASSERT_EQ(run.sink.recon.size(), size_t{N});
  constexpr size_t luma = size_t{W} * H;
  for (const auto& r : run.sink.recon)
    EXPECT_TRUE(std::all_of(r.begin() + luma, r.end(), [](uint8_t v) { return v == 128; })) << "chroma planes hold 128";
  // Luma only in the quality measure.
  EXPECT_GT(run.stats.psnr[0], 25.0);
  EXPECT_EQ(run.stats.psnr[1], 0.0);
  EXPECT_EQ(run.stats.psnr[2], 0.0);

  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, std::string(mc.name) + ".264", run.sink.stream);
  std::string err;
  ASSERT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  // The sequence parameter sets say 4:0:0; ffprobe names the High profile. (ffmpeg's H.264
  // decoder hands monochrome pictures out as yuv420p with chroma planes of 128, so ffprobe
  // reports that format rather than gray.)
  int sps = 0;
  for (const auto& sec : zandu_test::trace_headers(file))
    if (sec.name == "Sequence Parameter Set") {
      ++sps;
      EXPECT_EQ(sec.get("profile_idc"), 100);
      EXPECT_EQ(sec.get("chroma_format_idc"), 0);
    }
  EXPECT_GE(sps, 1);
  const auto streams = zandu_test::probe_streams(file);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("profile"), "High");
  EXPECT_EQ(streams[0].at("pix_fmt"), "yuv420p");
  // The whole picture, luma and chroma, equals the reconstruction. (The decoder's own format:
  // a conversion to gray goes through the scaler's range mapping, which moves the luma.)
  const auto decoded = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(decoded);
  constexpr size_t frame = luma * 3 / 2;
  ASSERT_EQ(decoded->size(), N * frame);
  // Reconstructions come in coding order; with one B frame I0 P2 B1 P3.
  const int order[N] = {0, mc.b_frames ? 2 : 1, mc.b_frames ? 1 : 2, 3};
  for (int k = 0; k < N; ++k) {
    const auto& rec = run.sink.recon[static_cast<size_t>(k)];
    const uint8_t* d = decoded->data() + static_cast<size_t>(order[k]) * frame;
    size_t first = 0;
    while (first < frame && rec[first] == d[first]) ++first;
    EXPECT_EQ(first, frame) << "picture " << k << ": first difference at byte " << first;
  }
}

// Monochrome sessions take the luma of YUV frames; RGB frames, which have no luma-only
// conversion, are refused rather than coded from stale planes.
TEST(MonoStreams, RgbFramesAreRefused) {
  avcenc_config c = base_config();
  c.Profile = 100;
  c.ChromaFormat = 0;
  avcenc_engine_iface* e = avcenc_engine_create();
  avcenc_picture_format f{64, 48, 1};
  ASSERT_EQ(e->store_settings(&c, &f), 0);
  Sink sink;
  ASSERT_EQ(e->open_session(&sink, 24), 0);
  std::vector<uint8_t> rgb(64 * 48 * 4, 90), yuy2(64 * 48 * 2, 90);
  input_frame in{rgb.data(), 64, 48, 64 * 4, nullptr, 0, 9, 1, 0, 0, -1, 0, nullptr, nullptr, nullptr};
  EXPECT_EQ(e->encode_frame(&in), -3);
  in.colour = 8;
  in.line_size = 64 * 3;
  EXPECT_EQ(e->encode_frame(&in), -3);
  in = input_frame{yuy2.data(), 64, 48, 64 * 2, nullptr, 0, 2, 1, 0, 0, -1, 0, nullptr, nullptr, nullptr};
  EXPECT_EQ(e->encode_frame(&in), 0);
  e->drain_frames();
  e->finish_stream();
  avcenc_stats st{};
  e->get_state(&st);
  EXPECT_EQ(st.frames_put, 1);
  e->close_session();
  e->destroy_engine(1);
  EXPECT_FALSE(sink.stream.empty());
}

const MonoCase kMono[] = {
    {"cavlc_ip_q28", false, 0, 0, 28, 0, 0, 0},
    {"cabac_ipb_q26_both_transforms", true, 1, 1, 26, 0, 0, 0},
    {"cavlc_ipb_q36_8x8_fast_intra", false, 1, 2, 36, 0, 1, 0},
    {"cabac_fields_q30_masking", true, 0, 0, 30, 1, 0, 3},
    {"cabac_ip_q4", true, 0, 1, 4, 0, 1, 0},
    {"cavlc_fields_weighted", false, 0, 0, 28, 1, 0, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, MonoStreams, ::testing::ValuesIn(kMono),
                         [](const ::testing::TestParamInfo<MonoCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace avcenc::enginetest

// The High presets through the engine (their settings translated as the exports translate
// them, at a small size and search range): each as it stands and in the field, MBAFF, CAVLC and
// CABAC variants codes interlaced moving pictures with a scene cut into a stream that ffmpeg
// decodes strictly, our decoder gives ffmpeg's pictures, and the encoder's own PSNR is ffmpeg's
// (the decoders make the encoder's reconstruction). The presets let Intra 8x8 compete beside
// the other intra kinds and the inter candidates' 8x8 transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine_fixture.h"
#include "settings/config_translate.h"
#include "stream_driver.h"


namespace avcenc::enginetest {
namespace {

struct HighCase {
  const char* name;
  int preset;
  int interlace = -1;  // InterlaceMode: -1 the preset's own, 0 frames, 1 fields, 2 MBAFF
  int entropy = -1;    // -1 the preset's own, 0 CAVLC, 1 CABAC
};

class HighPresets : public ::testing::TestWithParam<HighCase> {};

TEST_P(HighPresets, DecodeStrictlyAndAlike) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const HighCase& hc = GetParam();
  constexpr int W = 176, H = 160, kFrames = 5;
  avc_v_settings s;
  h264OutVideoDefaults(&s, hc.preset, 1);
  ASSERT_EQ(s.profile_id, AVC_V_PROFILE_HIGH);
  ASSERT_EQ(s.enable_intra_8x8, 1);
  avcenc_config c = base_config();
  avcenc_settings_to_config(&s, &c);
  c.SearchRange = 16;  // keeps the sanitizer build quick; the syntax is the same
  c.RCMode = 0;
  c.QuantI = c.QuantP = c.QuantB = 28;
  c.NumThreads = 1;
  c.CalcQuality = 1;
  if (hc.interlace >= 0) c.InterlaceMode = hc.interlace;
  if (hc.entropy >= 0) c.EntropyMode = hc.entropy;
  c.EnableSCD = 0;  // the new scene is coded as P and B pictures with intra macroblocks
  Frames source = interlaced_frames(kFrames, W, H);
  const Frames cut = moving_frames(kFrames, W, H, {0});  // the other scene from the start
  source.yuv[3] = cut.yuv[3];
  source.yuv[4] = cut.yuv[4];
  const EngineRun run = encode(c, source);
  ASSERT_EQ(run.open_result, 0);
  EXPECT_EQ(run.stored.TransformType, 1);

  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "high.264", run.sink.stream);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, {"-r", "25"})) << err;
  const auto decoded = zandu_test::decode_raw_video_with(file, {"-r", "25"});
  ASSERT_TRUE(decoded);
  const size_t frame = static_cast<size_t>(W) * H * 3 / 2;
  ASSERT_EQ(decoded->size(), kFrames * frame);

  std::vector<uint8_t> raw;
  for (const auto& f : source.yuv) raw.insert(raw.end(), f.begin(), f.end());
  const auto p = zandu_test::psnr(file, write_stream(dir, "src.yuv", raw), {"-r", "25"},
                                  {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "176x160", "-r", "25"});
  ASSERT_TRUE(p);
  EXPECT_NEAR(run.stats.psnr_all[0], p->y, 0.01);
  EXPECT_NEAR(run.stats.psnr_all[3], p->average, 0.01);

  // Our decoder gives the same pictures (matched by their output numbers).
  std::vector<avcdec_test::FetchedPicture> pics = avcdec_test::drive_stream(run.sink.stream);
  ASSERT_EQ(pics.size(), static_cast<size_t>(kFrames));
  std::stable_sort(pics.begin(), pics.end(), [](const auto& a, const auto& b) { return a.info.output_number < b.info.output_number; });
  for (size_t f = 0; f < pics.size(); ++f)
    EXPECT_TRUE(pics[f].yuv == std::vector<uint8_t>(decoded->begin() + static_cast<std::ptrdiff_t>(f * frame),
                                                     decoded->begin() + static_cast<std::ptrdiff_t>((f + 1) * frame)))
        << "our decoder's frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Engine, HighPresets,
                         // (7, 9 and 14 are 5's and 8's kinds of stream at other rates and levels.)
                         ::testing::Values(HighCase{"p5", 5}, HighCase{"p6", 6}, HighCase{"p8", 8}, HighCase{"p11", 11},
                                           HighCase{"p12", 12}, HighCase{"p64", 64}, HighCase{"p5_mbaff_cavlc", 5, 2, 0},
                                           HighCase{"p6_fields_cavlc", 6, 1, 0}, HighCase{"p11_mbaff_cabac", 11, 2, 1},
                                           HighCase{"p12_frames_cavlc", 12, 0, 0}),
                         [](const ::testing::TestParamInfo<HighCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace avcenc::enginetest

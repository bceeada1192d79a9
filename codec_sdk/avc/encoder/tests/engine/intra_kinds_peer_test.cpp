// The intra kinds a configuration enables reach the macroblock decision: with Intra 16x16 or
// Intra 4x4 switched off for I pictures (EnableIntra_*) or for P pictures (EnableInter_*), no
// macroblock of that kind is in those pictures (ffmpeg's macroblock-type trace), the other
// kind is, the stream decodes strictly and our decoder gives ffmpeg's pictures; the same with
// Intra 8x8 alone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine_fixture.h"
#include "stream_driver.h"

namespace avcenc::enginetest {
namespace {

// Macroblock-type letters of every decoded picture by picture type ('I', 'P', 'B'): ffmpeg's
// "-debug mb_type" rows, three columns per macroblock with the type letter first ('I' Intra
// 16x16, 'i' Intra 4x4 or 8x8, 'P' I_PCM, others inter). Pictures seen while ffmpeg probes
// the stream are counted again, which a count of presence does not mind.
std::map<char, std::map<char, int>> macroblock_types(const std::string& file, int width_mbs) {
  const zandu_test::RunResult r = zandu_test::run(
      {"ffmpeg", "-hide_banner", "-nostdin", "-v", "debug", "-threads", "1", "-debug", "mb_type", "-i", file, "-f", "null", "-"});
  std::map<char, std::map<char, int>> seen;
  char type = 0;
  size_t at = 0;
  const std::string marker = "New frame, type: ";
  while (at < r.err.size()) {
    size_t end = r.err.find('\n', at);
    if (end == std::string::npos) end = r.err.size();
    const std::string line = r.err.substr(at, end - at);
    at = end + 1;
    const size_t body = line.find("] ");
    if (line.rfind("[h264 @", 0) != 0 || body == std::string::npos) continue;
    const std::string text = line.substr(body + 2);
    if (text.rfind(marker, 0) == 0 && text.size() > marker.size()) {
      type = text[marker.size()];
    } else if (type && text.size() == static_cast<size_t>(3 * width_mbs)) {
      for (int m = 0; m < width_mbs; ++m) ++seen[type][text[static_cast<size_t>(3 * m)]];
    }
  }
  return seen;
}

struct KindCase {
  const char* name;
  bool inter;  // the switch of P pictures (EnableInter_*), else of I pictures (EnableIntra_*)
  bool off16;  // Intra 16x16 off, else Intra 4x4 off
  bool cabac;
};

class IntraKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(IntraKinds, NoMacroblockOfADisabledKind) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const KindCase& k = GetParam();
  constexpr int W = 176, H = 144, kFrames = 4;
  avcenc_config c = base_config();
  c.BFramesCount = 0;
  c.EntropyMode = k.cabac ? 1 : 0;
  // A new scene coded as a P picture (no scene-change detection) brings intra macroblocks
  // into it.
  c.EnableSCD = 0;
  c.QuantI = c.QuantP = 30;
  int32_t& off = k.inter ? (k.off16 ? c.EnableInter_16x16 : c.EnableInter_4x4) : (k.off16 ? c.EnableIntra_16x16 : c.EnableIntra_4x4);
  off = 0;
  const EngineRun run = encode(c, moving_frames(kFrames, W, H, {2}));
  ASSERT_EQ(run.open_result, 0);
  EXPECT_EQ(k.inter ? (k.off16 ? run.stored.EnableInter_16x16 : run.stored.EnableInter_4x4)
                    : (k.off16 ? run.stored.EnableIntra_16x16 : run.stored.EnableIntra_4x4),
            0);

  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "kinds.264", run.sink.stream);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  auto types = macroblock_types(file, W / 16);
  const char picture = k.inter ? 'P' : 'I';
  const char disabled = k.off16 ? 'I' : 'i', enabled = k.off16 ? 'i' : 'I';
  ASSERT_TRUE(types.count(picture)) << "no " << picture << " picture";
  EXPECT_EQ(types[picture][disabled], 0) << "macroblocks of the disabled kind";
  EXPECT_GT(types[picture][enabled], 0) << "no macroblock of the enabled kind";

  // Our decoder gives ffmpeg's pictures.
  const auto decoded = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(decoded);
  const size_t frame = static_cast<size_t>(W) * H * 3 / 2;
  ASSERT_EQ(decoded->size(), kFrames * frame);
  const std::vector<avcdec_test::FetchedPicture> pics = avcdec_test::drive_stream(run.sink.stream);
  ASSERT_EQ(pics.size(), static_cast<size_t>(kFrames));  // in display order: no B pictures
  for (size_t f = 0; f < pics.size(); ++f)
    EXPECT_TRUE(pics[f].yuv == std::vector<uint8_t>(decoded->begin() + static_cast<std::ptrdiff_t>(f * frame),
                                                     decoded->begin() + static_cast<std::ptrdiff_t>((f + 1) * frame)))
        << "our decoder's frame " << f;
}

// High profile with the 8x8 transform alone (TransformType 2, so Intra 8x8 is the only intra
// kind): every intra macroblock is I_NxN, the stream decodes strictly, our decoder gives
// ffmpeg's pictures and the encoder's own PSNR is ffmpeg's (the reconstruction the decoders
// make). Intra-only and with P pictures, under CAVLC and CABAC.
struct Only8x8Case {
  const char* name;
  bool cabac;
  int max_intra;  // MaxIntraPeriod: 1 every picture intra
  int qp;
};

class Only8x8 : public ::testing::TestWithParam<Only8x8Case> {};

TEST_P(Only8x8, EveryIntraMacroblockIsNxNAndDecodes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Only8x8Case& k = GetParam();
  constexpr int W = 176, H = 144, kFrames = 4;
  avcenc_config c = base_config();
  c.Profile = 100;
  c.TransformType = 2;
  c.BFramesCount = 0;
  c.EntropyMode = k.cabac ? 1 : 0;
  c.MaxIntraPeriod = k.max_intra;
  c.EnableSCD = 0;
  c.QuantI = c.QuantP = k.qp;
  c.CalcQuality = 1;
  const Frames frames = moving_frames(kFrames, W, H, {2});
  const EngineRun run = encode(c, frames);
  ASSERT_EQ(run.open_result, 0);
  EXPECT_EQ(run.stored.EnableIntra_8x8, 1);
  EXPECT_EQ(run.stored.EnableIntra_16x16 | run.stored.EnableIntra_4x4, 0);

  zandu_test::TempDir dir;
  const std::string file = write_stream(dir, "i8x8.264", run.sink.stream);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  auto types = macroblock_types(file, W / 16);
  ASSERT_TRUE(types.count('I'));
  EXPECT_GT(types['I']['i'], 0);
  EXPECT_EQ(types['I']['I'], 0) << "Intra 16x16 in an I picture";
  if (types.count('P')) {
    EXPECT_EQ(types['P']['I'], 0) << "Intra 16x16 in a P picture";
  }

  std::vector<uint8_t> raw;
  for (const auto& f : frames.yuv) raw.insert(raw.end(), f.begin(), f.end());
  const auto p = zandu_test::psnr(file, write_stream(dir, "src.yuv", raw), {},
                                  {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", std::to_string(W) + "x" + std::to_string(H)});
  ASSERT_TRUE(p);
  EXPECT_NEAR(run.stats.psnr_all[0], p->y, 0.01);
  EXPECT_NEAR(run.stats.psnr_all[3], p->average, 0.01);

  const auto decoded = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(decoded);
  const size_t frame = static_cast<size_t>(W) * H * 3 / 2;
  ASSERT_EQ(decoded->size(), kFrames * frame);
  const std::vector<avcdec_test::FetchedPicture> pics = avcdec_test::drive_stream(run.sink.stream);
  ASSERT_EQ(pics.size(), static_cast<size_t>(kFrames));
  for (size_t f = 0; f < pics.size(); ++f)
    EXPECT_TRUE(pics[f].yuv == std::vector<uint8_t>(decoded->begin() + static_cast<std::ptrdiff_t>(f * frame),
                                                     decoded->begin() + static_cast<std::ptrdiff_t>((f + 1) * frame)))
        << "our decoder's frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Engine, Only8x8,
                         ::testing::Values(Only8x8Case{"intra_only_cavlc", false, 1, 26},
                                           Only8x8Case{"intra_only_cabac", true, 1, 20},
                                           Only8x8Case{"with_p_cavlc_new_scene", false, 300, 30},
                                           Only8x8Case{"with_p_cabac_new_scene", true, 300, 34}),
                         [](const ::testing::TestParamInfo<Only8x8Case>& i) { return std::string(i.param.name); });

const KindCase kKindCases[] = {
    {"i_pictures_no_16x16", false, true, false},
    {"i_pictures_no_4x4_cabac", false, false, true},
    {"p_pictures_no_16x16_cabac", true, true, true},
    {"p_pictures_no_4x4", true, false, false},
};
INSTANTIATE_TEST_SUITE_P(Engine, IntraKinds, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace avcenc::enginetest

// MBAFF frames of macroblock records through both writers: frame and field pairs side by side
// (mb_field_decoding_flag, the pair neighbours of nC and of every CABAC context, skipped pairs
// with the inferred flag) decode in ffmpeg: I_PCM pairs to their own samples, pictures of
// every kind to the same pixels from either entropy coder.
#include <gtest/gtest.h>

#include "mb_harness.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace avcenc::harness {
namespace {

Picture mbaff_picture(PictureRecipe recipe) {
  recipe.mbaff = true;
  return make_picture(recipe);
}

TEST(AvcMbaffPeer, PcmPairsDecodeToTheirSamples) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (bool cabac : {false, true}) {
    PictureRecipe recipe;
    recipe.width_mbs = 3;
    recipe.height_mbs = 4;
    recipe.kinds.assign(12, MbKind::pcm);
    recipe.slice_starts = {0, 8};
    recipe.pair_fields = {1, 0, 1, 0, 0, 1};
    recipe.seed = 40 + cabac;
    const Picture pic = mbaff_picture(recipe);
    StreamOptions opt;
    opt.cabac = cabac;
    opt.deblocking_idc = 1;
    const Stream s = write_stream(pic, opt);
    ASSERT_EQ(s.result, 0);
    const std::string file = dir.file("pcm_mbaff.h264");
    ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << "cabac " << cabac << ": " << err;
    const auto decoded = zandu_test::decode_raw_video(file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == pcm_frame(pic, false)) << "cabac " << cabac;
    // The SPS announces MBAFF; the slice starts count pairs.
    const auto sections = zandu_test::trace_headers(file);
    std::vector<int64_t> firsts;
    for (const auto& sec : sections) {
      if (sec.name == "Sequence Parameter Set") {
        EXPECT_EQ(sec.get("frame_mbs_only_flag"), 0);
        EXPECT_EQ(sec.get("mb_adaptive_frame_field_flag"), 1);
      }
      if (sec.name == "Slice Header") firsts.push_back(sec.get("first_mb_in_slice"));
    }
    EXPECT_EQ(firsts, (std::vector<int64_t>{0, 4}));
  }
}

// I, P and B MBAFF frames of random kinds, levels and pair fields (skipped pairs among them),
// with 1 and 3 slices and two references: both entropy coders give the same pictures.
TEST(AvcMbaffPeer, PicturesOfEveryKindDecodeAlikeFromBothEntropyCoders) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (int slices : {1, 3}) {
    for (bool high : {true, false}) {
      std::vector<Picture> pics;
      PictureRecipe recipe;
      recipe.width_mbs = 5;
      recipe.height_mbs = 6;
      recipe.high = high;
      recipe.slice_starts = slices == 1 ? std::vector<int>{0} : std::vector<int>{0, 10, 18};
      recipe.seed = 50 + slices + high;
      pics.push_back(mbaff_picture(recipe));
      recipe.slice_type = 0;
      recipe.refs = 1;  // field macroblocks: two (the fields of the I frame)
      recipe.seed += 7;
      Picture p = mbaff_picture(recipe);
      // A run of skipped pairs (their flag inferred) and a skipped top over a coded bottom.
      for (int i : {4, 5, 6, 7, 12}) {
        p.mbs[i].rec = avcenc_mb_record{};
        p.mbs[i].rec.address = i;
        p.mbs[i].rec.flags = AVCENC_MB_SKIP | (static_cast<uint32_t>(p.slice_of[i]) << 16);
        for (auto& m : p.mbs[i].rec.motion[0]) m = {0, 0, 0, 0};
        for (auto& m : p.mbs[i].rec.motion[1]) m = {0, 0, -1, 0};
        p.mbs[i].cavlc_levels.clear();
        p.mbs[i].cabac_levels.clear();
      }
      mbaff_fixup(&p);
      pics.push_back(p);
      recipe.slice_type = 1;
      recipe.refs = 2;
      recipe.refs1 = 1;
      recipe.seed += 7;
      pics.push_back(mbaff_picture(recipe));
      std::vector<std::string> hashes[2];
      for (int cabac = 0; cabac < 2; ++cabac) {
        StreamOptions opt;
        opt.cabac = cabac;
        const Stream s = write_stream(pics, opt);
        ASSERT_EQ(s.result, 0) << "slices " << slices << " high " << high << " cabac " << cabac;
        const std::string file = dir.file("mbaff.h264");
        ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
        std::string err;
        EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << "slices " << slices << " high " << high << " cabac " << cabac << ": " << err;
        hashes[cabac] = zandu_test::framemd5(file);
        EXPECT_EQ(hashes[cabac].size(), 3u);
      }
      EXPECT_EQ(hashes[0], hashes[1]) << "slices " << slices << " high " << high;
    }
  }
}

}  // namespace
}  // namespace avcenc::harness

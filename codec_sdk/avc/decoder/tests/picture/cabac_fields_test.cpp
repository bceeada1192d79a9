// CABAC field pictures (the field significance, last and 8x8 contexts and the field scans):
// intra field pairs written by the encoder's test harness decode to ffmpeg's pictures.
// libx264 writes no field pictures, so these are the streams that reach those contexts.
#include <gtest/gtest.h>

#include "harness.h"
#include "mb_harness.h"
#include "zandu_test/peers.h"

namespace {

using namespace avcenc::harness;

TEST(CabacFieldPictures, IntraFieldPairsEqualFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    PictureRecipe recipe;
    recipe.width_mbs = 5;
    recipe.height_mbs = 3;
    recipe.field = true;
    recipe.high = true;
    recipe.qp = 20 + int(seed) * 4;
    recipe.max_level = seed == 4 ? 3000 : 40;
    recipe.slice_starts = {0, 7};
    recipe.seed = seed;
    StreamOptions opt;
    opt.cabac = true;
    opt.fields = true;
    opt.deblocking_idc = seed & 1 ? 0 : 1;
    const Stream s = write_stream(make_picture(recipe), opt);
    ASSERT_EQ(s.result, 0);
    const std::string file = dir.file("fields" + std::to_string(seed) + ".264");
    ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
    const auto expected = zandu_test::framemd5_decoded(file, {}, "v:0", {"-pix_fmt", "yuv420p"});
    const auto got = avcdec_test::decode_stream(s.bytes);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(got[0].md5, expected[0]);
    EXPECT_FALSE(got[0].damaged);
  }
}

}  // namespace

// The encoder's deblocking against ffmpeg's: a picture of records is decoded once with the
// filter off, which gives the unfiltered reconstruction, and once with it on; our boundary
// strengths and edge walk over the first must give the second, sample for sample.
#include <gtest/gtest.h>

#include "avcdec_kernels.h"
#include "mb_harness.h"
#include "recon/deblock.h"
#include "zandu_test/peers.h"

namespace avcenc {
namespace {

using harness::MbKind;

struct Case {
  const char* name;
  std::vector<int> slices;
  int idc, alpha, beta;
  bool fields, qp_steps, high;
  int qp;
  std::vector<MbKind> kinds;  // empty: random
};

std::vector<uint8_t> decode(const harness::Stream& s, const std::string& file) {
  EXPECT_EQ(s.result, 0);
  EXPECT_TRUE(zandu_test::write_file(file, s.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  return zandu_test::decode_raw_video(file).value_or(std::vector<uint8_t>{});
}

TEST(AvcDeblockPeer, EdgeWalkMatchesTheDecodersFilter) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  std::vector<MbKind> pcm_mix;
  for (int i = 0; i < 20; ++i) pcm_mix.push_back(i % 3 == 1 ? MbKind::pcm : (i % 2 ? MbKind::i16 : MbKind::i4));
  const Case cases[] = {
      {"one slice", {0}, 0, 0, 0, false, false, true, 30, {}},
      {"offsets", {0}, 0, 6, 6, false, false, true, 36, {}},
      {"negative offsets", {0}, 0, -6, -3, false, false, true, 40, {}},
      {"slices idc 0", {0, 7, 13}, 0, 2, 1, false, false, true, 32, {}},
      {"slices idc 2", {0, 7, 13}, 2, 2, 1, false, false, true, 32, {}},
      {"qp steps", {0}, 0, 0, 0, false, true, true, 26, {}},
      {"I_PCM beside coded macroblocks", {0, 11}, 0, 3, 3, false, false, false, 44, pcm_mix},
      {"fields", {0, 9}, 0, 1, 2, true, false, true, 34, {}},
  };
  zandu::avcdec::avcdec_kernel_slots slots;
  zandu::avcdec::avcdec_set_kernels(&slots, zandu::avcdec::avcdec_cpu_features());
  zandu_test::TempDir dir;
  for (const Case& c : cases) {
    harness::PictureRecipe recipe;
    recipe.width_mbs = 5;
    recipe.height_mbs = 4;
    recipe.slice_starts = c.slices;
    recipe.field = c.fields;
    recipe.qp_steps = c.qp_steps;
    recipe.high = c.high;
    recipe.qp = c.qp;
    recipe.max_level = 12;
    recipe.kinds = c.kinds;
    recipe.seed = 5;
    const harness::Picture pic = harness::make_picture(recipe);
    harness::StreamOptions opt;
    opt.fields = c.fields;
    opt.deblocking_idc = 1;
    const harness::Stream plain = harness::write_stream(pic, opt);
    std::vector<uint8_t> picture = decode(plain, dir.file("plain.h264"));
    opt.deblocking_idc = c.idc;
    opt.alpha_div2 = c.alpha;
    opt.beta_div2 = c.beta;
    const std::vector<uint8_t> filtered = decode(harness::write_stream(pic, opt), dir.file("filtered.h264"));
    const int w = recipe.width_mbs * 16, h = recipe.height_mbs * 16 * (c.fields ? 2 : 1);
    ASSERT_EQ(picture.size(), static_cast<size_t>(w) * h * 3 / 2) << c.name;
    ASSERT_EQ(filtered.size(), picture.size()) << c.name;
    ASSERT_NE(filtered, picture) << c.name << ": the filter should change something";

    avcenc_deblock_ctx ctx;
    ctx.luma = picture.data();
    ctx.cb = picture.data() + w * h;
    ctx.cr = ctx.cb + (w / 2) * (h / 2);
    ctx.luma_pitch = w;
    ctx.chroma_pitch = w / 2;
    ctx.filter_offset_a = 2 * c.alpha;
    ctx.filter_offset_b = 2 * c.beta;
    ctx.disable_deblocking_filter_idc = c.idc;
    ctx.filters = reinterpret_cast<const avcenc_edge_filter_fn*>(slots.edge_filter);
    for (int f = 0; f < (c.fields ? 2 : 1); ++f) {
      std::vector<avcenc_mb_record> recs = plain.records;
      for (size_t i = 0; i < recs.size(); ++i) {
        avcenc_mb_record& r = recs[i];
        const int x = static_cast<int>(i) % recipe.width_mbs, y = static_cast<int>(i) / recipe.width_mbs;
        r.left = x > 0 ? &recs[i - 1] : nullptr;
        r.up = y > 0 ? &recs[i - recipe.width_mbs] : nullptr;
        r.left_usable = x > 0;
        r.up_usable = y > 0;
        r.luma_x = static_cast<int16_t>(16 * x);
        r.chroma_x = static_cast<int16_t>(8 * x);
        r.luma_y = static_cast<int16_t>(c.fields ? 32 * y + f : 16 * y);
        r.chroma_y = static_cast<int16_t>(c.fields ? 16 * y + f : 8 * y);
        for (auto& list : r.motion) {
          for (auto& m : list) m = {0, 0, -1, 0};
        }
        avcenc_deblock_bs(&r, &ctx);
        avcenc_deblock_mb(&r, &ctx);
      }
    }
    size_t first_diff = 0;
    while (first_diff < picture.size() && picture[first_diff] == filtered[first_diff]) ++first_diff;
    EXPECT_EQ(first_diff, picture.size()) << c.name << ": first difference at byte " << first_diff << " (row "
                                         << first_diff / w << ", column " << first_diff % w << ")";
  }
}

}  // namespace
}  // namespace avcenc

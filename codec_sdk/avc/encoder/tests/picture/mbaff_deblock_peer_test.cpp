// The deblocking of MBAFF frames against ffmpeg's: harness pictures of frame pairs, of field
// pairs or of both side by side, decoded once with the filter off (the unfiltered reconstruction) and once with it on;
// our pair-order walk over the first must give the second, sample for sample, for every
// deblocking mode.
#include <gtest/gtest.h>

#include <iterator>

#include "mb_harness.h"
#include "picture/picture_writer.h"
#include "stream_fixture.h"
#include "zandu_test/peers.h"

namespace avcenc {
namespace {

std::vector<uint8_t> decode(const harness::Stream& s, const std::string& file) {
  EXPECT_EQ(s.result, 0);
  EXPECT_TRUE(zandu_test::write_file(file, s.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  return zandu_test::decode_raw_video(file).value_or(std::vector<uint8_t>{});
}

struct Case {
  const char* name;
  int field;  // every pair a field pair (1), a frame pair (0), or both kinds mixed (-1)
  int idc, alpha, beta;
  bool qp_steps;
  std::vector<int> slices;  // pair-order addresses
};

const Case kCases[] = {
    {"frame pairs idc 0", 0, 0, 0, 0, false, {0}},         {"field pairs idc 0", 1, 0, 2, 1, false, {0}},
    {"frame pairs idc 2 slices", 0, 2, 0, 0, false, {0, 8, 14}}, {"field pairs idc 2 slices", 1, 2, -2, 3, false, {0, 8, 14}},
    {"frame pairs idc 0 slices qp steps", 0, 0, 1, 1, true, {0, 10}},
    {"field pairs idc 0 qp steps", 1, 0, 0, 0, true, {0}},
    {"mixed pairs idc 0", -1, 0, 0, 0, false, {0}},
    {"mixed pairs idc 0 offsets", -1, 0, 3, -2, false, {0}},
    {"mixed pairs idc 2 slices", -1, 2, 1, 1, false, {0, 6, 12}},
    {"mixed pairs idc 0 slices qp steps", -1, 0, 0, 0, true, {0, 10}},
};

class AvcMbaffDeblockPeer : public ::testing::TestWithParam<size_t> {};

TEST_P(AvcMbaffDeblockPeer, PairOrderWalkMatchesTheDecodersFilter) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Case& c = kCases[GetParam()];
  zandu_test::TempDir dir;
  harness::PictureRecipe recipe;
  recipe.width_mbs = 5;
  recipe.height_mbs = 4;
  recipe.mbaff = true;
  // Mixed: frame and field pairs beside and above each other in every combination.
  if (c.field >= 0) recipe.pair_fields.assign(10, c.field);
  else recipe.pair_fields = {1, 0, 0, 1, 1, 0, 1, 1, 0, 0};
  recipe.slice_starts = c.slices;
  recipe.qp_steps = c.qp_steps;
  recipe.qp = 34;
  recipe.max_level = 12;
  recipe.seed = static_cast<uint32_t>(10 + c.field);
  const harness::Picture pic = harness::make_picture(recipe);
  harness::StreamOptions plain_opt;
  plain_opt.deblocking_idc = 1;
  const harness::Stream plain = harness::write_stream(pic, plain_opt);
  const std::vector<uint8_t> picture = decode(plain, dir.file("plain.h264"));
  // The filter off (idc 1) once: the walk must leave the picture as it is.
  std::vector<int> idcs{c.idc};
  if (&c == &kCases[0]) idcs.push_back(1);
  for (int deblock_idc : idcs) {
    harness::StreamOptions opt = plain_opt;
    opt.deblocking_idc = deblock_idc;
    opt.alpha_div2 = c.alpha;
    opt.beta_div2 = c.beta;
    const std::vector<uint8_t> filtered = decode(harness::write_stream(pic, opt), dir.file("filtered.h264"));
    const int wm = recipe.width_mbs, w = 16 * wm, h = 16 * recipe.height_mbs;
    ASSERT_EQ(picture.size(), static_cast<size_t>(w) * h * 3 / 2) << c.name;
    ASSERT_EQ(filtered.size(), picture.size()) << c.name;
    if (deblock_idc != 1) { ASSERT_NE(filtered, picture) << c.name << ": the filter should change something"; }

    // The records by rows of top and bottom macroblocks, on the frame's lines.
    harness::Frame f{w, h, picture};
    avcenc_deblock_ctx ctx = harness::frame_deblock_ctx(f, 2, deblock_idc);
    ctx.filter_offset_a = 2 * c.alpha;
    ctx.filter_offset_b = 2 * c.beta;
    ctx.mbaff = true;
    std::vector<avcenc_coded_mb> mbs(plain.records.size());
    std::vector<int32_t> slice_of(mbs.size());
    for (size_t a = 0; a < mbs.size(); ++a) {
      const int pair = static_cast<int>(a) / 2, b = static_cast<int>(a) & 1, x = pair % wm, py = pair / wm;
      const size_t slot = static_cast<size_t>((2 * py + b) * wm + x);
      avcenc_mb_record& r = mbs[slot].rec;
      r = plain.records[a];
      for (auto& list : r.motion)
        for (auto& m : list) m = {0, 0, -1, 0};
      r.luma_x = static_cast<int16_t>(16 * x);
      r.chroma_x = static_cast<int16_t>(8 * x);
      const bool fld = (r.flags & AVCENC_MB_FIELD) != 0;
      r.luma_y = static_cast<int16_t>(fld ? 32 * py + b : 32 * py + 16 * b);
      r.chroma_y = static_cast<int16_t>(fld ? 16 * py + b : 16 * py + 8 * b);
      slice_of[slot] = pic.slice_of[a];
    }
    ASSERT_EQ(avcenc_picture_deblock_mbaff(&mbs, wm, slice_of.data(), &ctx), 0) << c.name;
    size_t first = 0;
    while (first < f.yuv.size() && f.yuv[first] == filtered[first]) ++first;
    EXPECT_EQ(first, f.yuv.size()) << c.name << ", idc " << deblock_idc << ": first difference at row " << first / w;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AvcMbaffDeblockPeer, ::testing::Range<size_t>(0, std::size(kCases)));


}  // namespace
}  // namespace avcenc

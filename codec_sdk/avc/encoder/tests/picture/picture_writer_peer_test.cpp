// An IDR picture and a P picture coded on a pool, written by the picture writer in one or
// several slices and deblocked by the pass after the slices: ffmpeg decodes the stream
// (-xerror) to the reconstruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "avcdec_kernels.h"
#include "mb_harness.h"
#include "picture/picture_coder.h"
#include "picture/picture_writer.h"
#include "picture_fixture.h"
#include "stream_fixture.h"
#include "zandu_test/peers.h"

namespace avcenc {
namespace {

using harness::Frame;

struct Case {
  // Becomes both the gtest case name and the stem of the .264 file, so it must be unique and hold
  // only letters, digits and underscores.
  const char* name;
  bool cabac;
  int qp;
  int slices;
  // Goes to the slice writer and to the deblocking pass alike; if the two differed, the decoder
  // would filter other edges than the reconstruction did.
  int idc;
};

class PictureWriterPeer : public ::testing::TestWithParam<Case> {};

TEST_P(PictureWriterPeer, DecodesToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Case c = GetParam();
  constexpr int W = 352, H = 288;
  zandu_test::TempDir dir;
  // A failed grab gives an empty picture, which the size checks below turn into a test failure.
  auto crop = [&](int x, int y) {
    auto p = zandu_test::lavfi_raw_picture("testsrc2=size=400x320", "crop=352:288:" + std::to_string(x) + ":" + std::to_string(y), "yuv420p");
    return Frame{W, H, p ? *p : std::vector<uint8_t>{}};
  };
  // The second crop sits 3 samples right and 2 up, so the P picture has real motion to code.
  Frame s0 = crop(16, 16), s1 = crop(19, 14);
  ASSERT_EQ(s0.yuv.size(), size_t{W * H * 3 / 2});
  ASSERT_EQ(s1.yuv.size(), s0.yuv.size());
  Frame r0{W, H, std::vector<uint8_t>(s0.yuv.size())}, r1 = r0;
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  const int wm = W / 16, n = wm * (H / 16);
  std::vector<int32_t> starts;
  // Starts are macroblock addresses, not rows: with n = 22 * 18 = 396, four slices start at 0, 99,
  // 198 and 297, and 99 falls in the middle of row 4.
  for (int k = 0; k < c.slices; ++k) starts.push_back(k * n / c.slices);
  std::vector<int32_t> slice_of = harness::slice_numbers(starts, n);
  std::unique_ptr<avcenc_pool, void (*)(avcenc_pool*)> pool(avcenc_pool_create(2), avcenc_pool_destroy);
  harness::CodedStream cs(wm, H / 16, c.cabac, 4);
  avcenc_sps& sps = cs.sps;
  avcenc_pps& pps = cs.pps;
  avcenc_bitwriter& rbsp = cs.rbsp;
  avcenc_bitwriter& out = cs.out;
  auto deblock_ctx = [&](Frame& f, int slice_type) { return harness::frame_deblock_ctx(f, slice_type, c.idc); };
  avcenc_picture_slices ps;
  ps.sps = &sps;
  ps.pps = &pps;
  ps.width_mbs = wm;
  ps.qp = c.qp;
  ps.disable_deblocking_filter_idc = c.idc;
  // Borrowed pointer: starts must stay alive and unresized until the second write.
  ps.slice_starts = starts.data();
  ps.slices = c.slices;

  // The IDR picture.
  avcenc_intra_picture ip = harness::coder_picture(s0, r0, c.qp, c.cabac, tables.get());
  ip.slice_of = slice_of.data();
  std::vector<avcenc_coded_mb> mbs;
  ASSERT_EQ(avcenc_picture_code_intra(pool.get(), &ip, &mbs), 0);
  ASSERT_EQ(avcenc_picture_write(&ps, &mbs, &rbsp, &out), 0);
  const avcenc_deblock_ctx d0 = deblock_ctx(r0, 2);
  // Filters r0 in place, after the whole picture is coded, since intra prediction works from
  // unfiltered samples, and before the padding below, since P prediction refers to filtered ones.
  avcenc_picture_deblock(&mbs, wm, slice_of.data(), &d0);

  // The P picture from it.
  avcenc_ref_plane refs[3];
  for (int k = 0; k < 3; ++k)
    avcenc_pad_plane(r0.plane(k), r0.pitch(k), k ? W / 2 : W, k ? H / 2 : H, k ? kRefPad / 2 : kRefPad, &refs[k]);
  avcenc_inter_picture p;
  p.base = harness::coder_picture(s1, r1, c.qp, c.cabac, tables.get());
  p.base.slice_of = slice_of.data();
  for (int k = 0; k < 3; ++k) p.ref[k] = &refs[k];
  p.sad = &avcenc_sad_plain();
  p.mc = &avcenc_mc_plain();
  ASSERT_EQ(avcenc_picture_code_inter(pool.get(), &p, &mbs), 0);
  // From here ps describes a P picture; the IDR write ran with these four fields left at their
  // defaults.
  ps.slice_type = 0;
  ps.nal_unit_type = AVCENC_NAL_SLICE;
  ps.frame_num = 1;
  // Order counts advance by two per frame, one for each field.
  ps.pic_order_cnt_lsb = 2;
  ASSERT_EQ(avcenc_picture_write(&ps, &mbs, &rbsp, &out), 0);
  const avcenc_deblock_ctx d1 = deblock_ctx(r1, 0);
  avcenc_picture_deblock(&mbs, wm, slice_of.data(), &d1);

  const std::string file = dir.file(std::string(c.name) + ".264");
  // Both writes appended to out, so the file holds the IDR picture followed by the P picture.
  ASSERT_TRUE(zandu_test::write_file(file, std::vector<uint8_t>(out.begin, out.cur)));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  const auto decoded = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(decoded.has_value());
  // Exactly two 4:2:0 frames, 2 * 152064 bytes; a dropped or extra picture stops the test before
  // the comparisons.
  ASSERT_EQ(decoded->size(), 2 * r0.yuv.size());
  EXPECT_TRUE(std::equal(r0.yuv.begin(), r0.yuv.end(), decoded->begin())) << "IDR picture";
  EXPECT_TRUE(std::equal(r1.yuv.begin(), r1.yuv.end(), decoded->begin() + static_cast<long>(r0.yuv.size()))) << "P picture";
}

// The cases cover both entropy coders and the three filter modes: 0 filters all edges, 1 none, 2
// all but those between slices.
INSTANTIATE_TEST_SUITE_P(Streams, PictureWriterPeer,
                         ::testing::Values(Case{"cavlc_1slice_idc0", false, 28, 1, 0},
                                           Case{"cabac_4slices_idc0", true, 22, 4, 0},
                                           Case{"cavlc_3slices_idc2", false, 34, 3, 2},
                                           Case{"cabac_1slice_idc1", true, 30, 1, 1}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace avcenc

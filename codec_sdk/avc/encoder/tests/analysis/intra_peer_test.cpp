// Intra pictures decided and coded by the analysis, written through the CAVLC and CABAC
// writers: ffmpeg decodes them (-xerror) to exactly the reconstruction the analysis left,
// deblocked by the encoder's own filter where the slices ask for it. High-profile pictures
// (the 8x8 transform allowed) bring Intra 8x8 in, alone or beside the other kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/intra_mb.h"
#include "avcdec_kernels.h"
#include "dsp/x86/kernel_table.h"
#include "dsp/x86/residual_sse2.h"
#include "mb_harness.h"
#include "picture_fixture.h"
#include "recon/deblock.h"
#include "zandu_test/peers.h"

namespace avcenc {
namespace {

using harness::Frame;

// Returns a planar 4:2:0 picture: w * h luma bytes, then two chroma planes of a quarter of that
// each, hence the 3 / 2. A kind other than "noise" or "black" goes to ffmpeg, and if that yields
// nothing the buffer stays empty, which the caller's size assertion catches.
Frame source(const std::string& kind, int w, int h, uint32_t seed) {
  Frame f{w, h, {}};
  if (kind == "noise") {
    // The generator's sequence is fixed by the C++ standard, so one seed gives the same picture on
    // every run and a failure can be repeated.
    std::mt19937 rng(seed);
    f.yuv.resize(static_cast<size_t>(w) * h * 3 / 2);
    for (auto& v : f.yuv) v = static_cast<uint8_t>(rng());
  } else if (kind == "black") {
    // The whole buffer gets 16, video-range black, and the chroma half is then overwritten with
    // 128, the neutral value.
    f.yuv.assign(static_cast<size_t>(w) * h * 3 / 2, 16);
    std::memset(f.yuv.data() + w * h, 128, static_cast<size_t>(w) * h / 2);
  } else {
    auto p = zandu_test::lavfi_raw_picture("testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h), "", "yuv420p");
    if (p) f.yuv = *p;
  }
  return f;
}

struct Case {
  const char* name;
  const char* src;
  int w, h;
  bool cabac;
  int qp;
  int slices;
  // 1 leaves the loop filter off, 0 filters across slice edges too, and 2 stops at slice edges.
  int deblock_idc;
  bool simd;
  uint32_t kinds = AVCENC_INTRA_ENABLE_ALL;  // the intra kinds the decision tries
  bool high = false;                         // the 8x8 transform allowed
};

class IntraPeer : public ::testing::TestWithParam<Case> {};

TEST_P(IntraPeer, DecodesToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Case c = GetParam();
  zandu_test::TempDir dir;
  Frame src = source(c.src, c.w, c.h, 7);
  ASSERT_EQ(src.yuv.size(), static_cast<size_t>(c.w) * c.h * 3 / 2);
  Frame rec{c.w, c.h, std::vector<uint8_t>(src.yuv.size(), 0)};

  const harness::quant_tables_ptr tables = harness::coder_quant_tables();

  harness::PictureRecipe recipe;
  recipe.width_mbs = c.w / 16;
  recipe.height_mbs = c.h / 16;
  recipe.qp = c.qp;
  recipe.high = c.high;
  const int n = recipe.width_mbs * recipe.height_mbs;
  // Placeholder kinds: the coding loop below replaces each record with what the analysis decided.
  recipe.kinds.assign(n, harness::MbKind::i16);
  recipe.slice_starts.clear();
  // Splits the picture evenly in raster order. At 352x288 there are 22 * 18 = 396 macroblocks, so
  // four slices start at 0, 99, 198 and 297; starts may fall in the middle of a row.
  for (int s = 0; s < c.slices; ++s) recipe.slice_starts.push_back(s * n / c.slices);
  harness::Picture pic = harness::make_picture(recipe);

  avcenc_intra_picture ip = harness::coder_picture(src, rec, c.qp, c.cabac, tables.get());
  // Borrowed from pic, which must outlive the coding call. The analysis has to use the same slice
  // map as the writer, since intra prediction may not reach into another slice.
  ip.slice_of = pic.slice_of.data();
  ip.resid = c.simd ? &avcenc_resid_sse2() : &avcenc_resid_plain();
  ip.intra_kinds = c.kinds;
  harness::StreamOptions opt;
  opt.cabac = c.cabac;
  opt.deblocking_idc = c.deblock_idc;
  avcenc_sps sps;
  avcenc_pps pps;
  harness::make_sets(pic, opt, &sps, &pps);
  ip.pps = &pps;  // the coder sees the stream's 8x8 transform switch
  std::vector<avcenc_coded_mb> coded;
  ASSERT_EQ(avcenc_intra_code_picture(&ip, &coded), 0);
  int i4 = 0, i8 = 0, i16 = 0;
  for (int i = 0; i < n; ++i) {
    harness::HarnessMb& mb = pic.mbs[i];
    // The upper 16 flag bits stay as the harness set them, and the lower 16 come from the
    // analysis: harness 0x00030001 with coded 0x00050002 gives 0x00030002.
    const uint32_t keep = mb.rec.flags & 0xFFFF0000u;
    mb.rec = coded[i].rec;
    mb.rec.flags = (mb.rec.flags & 0xFFFFu) | keep;
    // Both writers' inputs get the same levels, so the case's cabac switch changes the entropy
    // coding and not the coefficients.
    mb.cavlc_levels = mb.cabac_levels = coded[i].levels;
    std::memcpy(mb.modes4, coded[i].modes4, 16);
    // Intra 4x4 and Intra 8x8 share the I_NXN flag, and only the transform flag tells them apart.
    // A macroblock with neither intra flag is left out of all three counts.
    if (mb.rec.flags & AVCENC_MB_I_NXN) ++(mb.rec.flags & AVCENC_MB_T8X8 ? i8 : i4);
    else if (mb.rec.flags & AVCENC_MB_I_16X16) ++i16;
  }
  // Only the detailed source at moderate QPs must show the small kinds; at QP 51 a picture may
  // well settle on 16x16 alone.
  if (std::string(c.src) == "testsrc2" && c.qp < 40) {
    if (c.kinds & AVCENC_INTRA_ENABLE_4X4) {
      EXPECT_GT(i4, 0) << "some blocks should choose Intra 4x4";
    }
    if (c.high && (c.kinds & AVCENC_INTRA_ENABLE_8X8)) {
      EXPECT_GT(i8, 0) << "some blocks should choose Intra 8x8";
    }
  }
  // Only the kinds asked for (I_PCM aside).
  EXPECT_TRUE((c.kinds & AVCENC_INTRA_ENABLE_16X16) || i16 == 0);
  EXPECT_TRUE((c.kinds & AVCENC_INTRA_ENABLE_4X4) || i4 == 0);
  EXPECT_TRUE(c.high || i8 == 0);
  const harness::Stream s = harness::write_stream(pic, opt);
  ASSERT_EQ(s.result, 0);

  // Filtering waits until the whole picture is coded, because H.264 intra prediction reads
  // unfiltered neighbours. It works in place on rec, which then should match the decoder's output.
  if (c.deblock_idc != 1) {
    zandu::avcdec::avcdec_kernel_slots slots;
    zandu::avcdec::avcdec_set_kernels(&slots, zandu::avcdec::avcdec_cpu_features());
    avcenc_deblock_ctx ctx;
    ctx.luma = rec.plane(0);
    ctx.cb = rec.plane(1);
    ctx.cr = rec.plane(2);
    ctx.luma_pitch = rec.pitch(0);
    ctx.chroma_pitch = rec.pitch(1);
    ctx.disable_deblocking_filter_idc = c.deblock_idc;
    // The encoder's deblocking runs here on the decoder library's edge kernels, picked for this
    // CPU.
    ctx.filters = reinterpret_cast<const avcenc_edge_filter_fn*>(slots.edge_filter);
    // A private copy, never resized afterwards, so the neighbour pointers set below stay valid.
    std::vector<avcenc_mb_record> recs = s.records;
    // Raster order matters: the filter for one macroblock alters samples of its left and upper
    // neighbours, and H.264 defines the result in macroblock address order.
    for (int i = 0; i < n; ++i) {
      avcenc_mb_record& r = recs[i];
      const int x = i % recipe.width_mbs, y = i / recipe.width_mbs;
      // With four slices at 352x288, macroblock 99 is at x = 11, y = 4. Its neighbours 98 and 77
      // belong to the first slice, so idc 2 leaves both outer edges alone while idc 0 filters
      // them.
      const bool left = x > 0 && pic.slice_of[i - 1] == pic.slice_of[i];
      const bool up = y > 0 && pic.slice_of[i - recipe.width_mbs] == pic.slice_of[i];
      // Idc 2 filters inside slices only; idc 0 across slice edges too.
      r.left = x > 0 ? &recs[i - 1] : nullptr;
      r.up = y > 0 ? &recs[i - recipe.width_mbs] : nullptr;
      r.left_usable = c.deblock_idc == 2 ? left : x > 0;
      r.up_usable = c.deblock_idc == 2 ? up : y > 0;
      avcenc_deblock_bs(&r, &ctx);
      avcenc_deblock_mb(&r, &ctx);
    }
  }

  const std::string file = dir.file(std::string(c.name) + ".264");
  ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  const auto decoded = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(decoded.has_value());
  // Equal sizes are required before the scan below, which indexes both buffers by one counter.
  ASSERT_EQ(decoded->size(), rec.yuv.size());
  // Scanning for the first mismatch lets the failure name a position. At 352x288, byte 1000 is
  // luma row 2, column 296, and Cb begins at byte 101376.
  size_t first = 0;
  while (first < rec.yuv.size() && (*decoded)[first] == rec.yuv[first]) ++first;
  EXPECT_EQ(first, rec.yuv.size()) << "first difference at byte " << first;
  if (std::string(c.src) != "noise") {
    // Matching the decoder proves consistency, not quality, so the luma must also stay near the
    // source. Noise is exempt since it compresses too poorly for a fixed bound.
    const double psnr = zandu_test::psnr_8bit(src.yuv.data(), rec.yuv.data(), static_cast<size_t>(c.w) * c.h);
    EXPECT_GT(psnr, c.qp <= 30 ? 33.0 : 20.0);
  }
}

// The last argument turns each case name into the test name, so names must be unique and hold only
// letters, digits and underscores. The same name is used for the stream file.
INSTANTIATE_TEST_SUITE_P(
    Pictures, IntraPeer,
    ::testing::Values(Case{"cavlc_testsrc_q26", "testsrc2", 352, 288, false, 26, 1, 1, true},
                      Case{"cabac_testsrc_q26", "testsrc2", 352, 288, true, 26, 1, 1, false},
                      Case{"cavlc_testsrc_q0_4slices_deblock", "testsrc2", 352, 288, false, 0, 4, 0, true},
                      Case{"cabac_testsrc_q51_deblock2", "testsrc2", 352, 288, true, 51, 4, 2, true},
                      Case{"cavlc_noise_q12", "noise", 352, 288, false, 12, 1, 0, false},
                      Case{"cavlc_noise_q0", "noise", 352, 288, false, 0, 1, 0, true},
                      Case{"cabac_noise_q0", "noise", 352, 288, true, 0, 1, 1, true},
                      Case{"cabac_black_q30_deblock", "black", 352, 288, true, 30, 1, 0, true},
                      Case{"cavlc_hd_q36_deblock", "testsrc2", 1920, 1088, false, 36, 4, 0, true},
                      Case{"cabac_hd_q20", "testsrc2", 1920, 1088, true, 20, 1, 0, true},
                      // Intra 8x8 alone: every neighbour kind of the mode prediction is an 8x8 block or none.
                      Case{"cavlc_8x8_only_q26_4slices", "testsrc2", 352, 288, false, 26, 4, 0, false, AVCENC_INTRA_ENABLE_8X8, true},
                      Case{"cabac_8x8_only_q0", "noise", 352, 288, true, 0, 1, 1, true, AVCENC_INTRA_ENABLE_8X8, true},
                      // All three kinds side by side (8x8 blocks predicting from 4x4 ones and back).
                      Case{"cavlc_high_all_q30_deblock", "testsrc2", 352, 288, false, 30, 2, 0, true, AVCENC_INTRA_ENABLE_ALL, true},
                      Case{"cabac_high_all_q22_deblock", "testsrc2", 352, 288, true, 22, 1, 0, false, AVCENC_INTRA_ENABLE_ALL, true},
                      Case{"cabac_high_all_q51", "testsrc2", 352, 288, true, 51, 1, 1, true, AVCENC_INTRA_ENABLE_ALL, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A neighbour of -1 is unavailable and forces mode 2, DC; otherwise the smaller mode wins, so 8
// and 1 predict 1.
TEST(IntraDecision, PredictedModeAndLambda) {
  struct Row { int left, up, predicted; };
  for (const Row r : {Row{-1, -1, 2}, Row{-1, 0, 2}, Row{5, -1, 2}, Row{3, 7, 3}, Row{8, 1, 1}, Row{2, 2, 2}})
    EXPECT_EQ(avcenc_predicted_intra_mode(r.left, r.up), r.predicted) << r.left << " " << r.up;
  // Lambda doubles every 6 QPs and stays in range at both ends.
  EXPECT_EQ(avcenc_intra_lambda16(12), 14);
  // The tolerance of 1 allows for rounding to whole numbers.
  EXPECT_NEAR(avcenc_intra_lambda16(36), 2 * avcenc_intra_lambda16(30), 1);
  EXPECT_EQ(avcenc_intra_lambda16(-5), avcenc_intra_lambda16(0));
  EXPECT_EQ(avcenc_intra_lambda16(60), avcenc_intra_lambda16(51));
  // A picture description left at its defaults must be refused with -1, not coded.
  avcenc_intra_picture bad;
  std::vector<avcenc_coded_mb> mbs;
  EXPECT_EQ(avcenc_intra_code_picture(&bad, &mbs), -1);
}

}  // namespace
}  // namespace avcenc

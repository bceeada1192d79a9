// The conversion table's lookup over every code and target, the packed 4:4:4 entries, and the
// planar copies (I420, YV12) against ffmpeg's planes at odd sizes and with negative pitches, guard bytes kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dsp/csc.h"
#include "dsp/x86/kernel_table.h"
#include "zandu_test/peers.h"

namespace avcenc {
namespace {

// Sweeps one step past both ends of the codes and targets, so out-of-range values must find no
// cell too. The converter has to agree with the lookup: 1 where a cell exists, 0 where it does
// not.
TEST(ColourConversion, LookupAnswersByCell) {
  avcenc_kernels k{};
  avcenc_set_csc_table(&k);
  for (int code = -1; code <= 12; ++code)
    for (int target = -1; target <= 5; ++target) {
      // The three planes share one buffer, 16 bytes apart. The job's 4x2 region at pitch 4 needs 8
      // bytes per plane, so they cannot overlap.
      std::vector<uint8_t> dst(64, 0x5A), src(64, 1);
      avcenc_csc_job job{dst.data(), dst.data() + 16, dst.data() + 32, src.data(), 4, 4, 4, 2, 4, 2, 4, 1};
      const bool cell = avcenc_csc_cell(target, code) != nullptr;
      const int32_t r = avcenc_csc_convert(&k, &job, code, target);
      EXPECT_EQ(r, cell ? 1 : 0) << code << " " << target;
      // Codes 6 and 7 at targets 0 to 3 do have a cell and answer 1, yet must write nothing. They
      // are therefore checked for untouched bytes together with the pairs that have no cell.
      const bool copies = cell && ((code >= 0 && code <= 4) || code >= 8 || target == 4);
      const bool expected_cell = (code >= 0 && code <= 1 && target <= 1 && target >= 0) ||
                                 (code >= 2 && code <= 4 && target >= 0 && target <= 2) ||
                                 ((code == 6 || code == 7) && target >= 0 && target <= 4) ||
                                 (code >= 8 && code <= 11 && target == 1) || ((code == 8 || code == 9) && target == 2);
      EXPECT_EQ(cell, expected_cell) << code << " " << target;
      if (!copies) {
        for (uint8_t b : dst) ASSERT_EQ(b, 0x5A) << code << " " << target;  // nothing written
      }
    }
}

// Packed 4:4:4 (codes 6 and 7, target 4): bytes 0, 1 and 2 of every pixel to the three planes,
// which all step by the luma pitch; the fourth byte is not read; source pitches of either sign;
// nothing outside width x height written, a zero size writing nothing.
TEST(ColourConversion, Packed444SplitsEveryPixel) {
  struct Row {
    int code, w, h, sign;
  };
  // The two empty sizes come first, then single pixels, then widths 5, 17 and 66 with both pitch
  // signs.
  const Row rows[] = {{6, 0, 3, 1}, {7, 5, 0, 1}, {6, 1, 1, 1},  {7, 1, 1, -1},
                      {6, 5, 3, 1}, {7, 5, 3, 1}, {6, 17, 4, -1}, {7, 66, 9, -1}};
  for (const Row& r : rows) {
    // Pitches exceed the row length so that stepping by width instead of pitch shows up: code 6 at
    // width 17 has P = 56 for 51 bytes of pixels.
    const int bpp = r.code == 6 ? 3 : 4, P = r.w * bpp + 5, DP = r.w + 7, G = 16;
    // Keeps the buffers non-empty when the row's height is 0; the job still gets r.h.
    const int h = std::max(r.h, 1);
    std::vector<uint8_t> block(static_cast<size_t>(P) * h);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
    // With a negative pitch the first picture row is the last one in memory: for 17x4 at P = 56,
    // src starts at byte 168 and walks back to 0.
    const uint8_t* src = r.sign > 0 ? block.data() : block.data() + static_cast<size_t>(P) * (h - 1);
    std::vector<uint8_t> planes[3];
    for (auto& p : planes) p.assign(static_cast<size_t>(DP) * h + 2 * G, 0xEE);
    avcenc_csc_job job{planes[0].data() + G, planes[1].data() + G, planes[2].data() + G, src, DP, h, DP, DP / 2,
                       r.w, r.h, r.sign * P, 1};
    // The lookup takes the target first and the code second, the reverse of avcenc_csc_convert.
    const avcenc_csc_entry e = avcenc_csc_cell(4, r.code);
    ASSERT_NE(e, nullptr);
    e(&job);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < static_cast<int>(planes[k].size()); ++i) {
        // Negative offsets are handled apart because integer division truncates towards zero and
        // would put the leading guard in row 0. With DP = 12, i = 31 gives at = 15, which is row
        // 1, column 3.
        const int at = i - G, y = at >= 0 ? at / DP : -1, x = at >= 0 ? at % DP : -1;
        const bool inside = at >= 0 && y < r.h && x < r.w;
        const uint8_t want = inside ? src[static_cast<std::ptrdiff_t>(y) * r.sign * P + bpp * x + k] : 0xEE;
        ASSERT_EQ(planes[k][static_cast<size_t>(i)], want) << r.code << " " << r.w << "x" << r.h << " plane " << k << " at " << at;
      }
  }
}

struct PlanarCase {
  int w, h;
  int pitch_sign;
  bool yv12;
};

class PlanarCopy : public ::testing::TestWithParam<PlanarCase> {};

TEST_P(PlanarCopy, EqualsFfmpegPlanes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PlanarCase& pc = GetParam();
  // Chroma sizes round down: 37x23 copies 18x11 chroma samples, while ffmpeg's 38x24 picture holds
  // 19x12. Reads from U and V thus step by ew / 2, not w2.
  const int w = pc.w, h = pc.h, w2 = w / 2, h2 = h / 2;
  // ffmpeg's planes of an even-sized picture; the job copies the odd region inside them.
  const int ew = (w + 1) & ~1, eh = (h + 1) & ~1;
  auto pic = zandu_test::lavfi_raw_picture("testsrc2=size=" + std::to_string(ew) + "x" + std::to_string(eh), "", "yuv420p");
  ASSERT_TRUE(pic);
  const uint8_t* Y = pic->data();
  const uint8_t* U = Y + ew * eh;
  const uint8_t* V = U + (ew / 2) * (eh / 2);
  // The source block at pitch P (luma), P / 2 (chroma), walking down or up in memory.
  const int P = ew + 6, sign = pc.pitch_sign, pitch = sign * P, cp = pitch / 2;
  // Twice the needed size, so that a negative pitch can start in the middle and walk down without
  // leaving the block.
  std::vector<uint8_t> block(static_cast<size_t>(P) * (h + 2 * h2 + 4) * 2, 0);
  uint8_t* src = sign > 0 ? block.data() + P : block.data() + block.size() / 2;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) src[static_cast<std::ptrdiff_t>(r) * pitch + x] = Y[r * ew + x];
  // The job carries a single source pointer, so the chroma planes must follow the luma at h *
  // pitch and then h2 * cp, in the pitch's direction. For 37x23 at pitch -44, c1 is src - 1012 and
  // c2 lies 242 bytes below that.
  uint8_t* c1 = src + static_cast<std::ptrdiff_t>(h) * pitch;
  uint8_t* c2 = c1 + static_cast<std::ptrdiff_t>(h2) * cp;
  // YV12 stores V before U. Only the source order changes; the destinations below still expect U
  // in du and V in dv.
  const uint8_t* first = pc.yv12 ? V : U;
  const uint8_t* second = pc.yv12 ? U : V;
  for (int r = 0; r < h2; ++r)
    for (int x = 0; x < w2; ++x) {
      c1[static_cast<std::ptrdiff_t>(r) * cp + x] = first[r * (ew / 2) + x];
      c2[static_cast<std::ptrdiff_t>(r) * cp + x] = second[r * (ew / 2) + x];
    }
  // Destination planes with guard bytes around them.
  const int DP = w + 8, DC = DP / 2, G = 16;
  std::vector<uint8_t> dy(static_cast<size_t>(DP) * h + 2 * G, 0xEE), du(static_cast<size_t>(DC) * h2 + 2 * G + 4, 0xEE),
      dv(du.size(), 0xEE);
  avcenc_csc_job job{dy.data() + G, du.data() + G, dv.data() + G, src, w, h, DP, DC, w, h, pitch, 1};
  (pc.yv12 ? avcenc_csc_yv12_420 : avcenc_csc_i420_420)(&job);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < DP; ++x) {
      // The scan covers the full pitch, so a copy running past column w into the row gap is caught
      // as well.
      const uint8_t got = dy[static_cast<size_t>(G + r * DP + x)];
      if (x < w) ASSERT_EQ(got, Y[r * ew + x]) << r << "," << x;
      else ASSERT_EQ(got, 0xEE);
    }
  for (int r = 0; r < h2; ++r)
    for (int x = 0; x < DC; ++x) {
      const uint8_t gu = du[static_cast<size_t>(G + r * DC + x)], gv = dv[static_cast<size_t>(G + r * DC + x)];
      if (x < w2) {
        ASSERT_EQ(gu, U[r * (ew / 2) + x]);
        ASSERT_EQ(gv, V[r * (ew / 2) + x]);
      } else {
        ASSERT_EQ(gu, 0xEE);
        ASSERT_EQ(gv, 0xEE);
      }
    }
  for (int i = 0; i < G; ++i) {
    ASSERT_EQ(dy[static_cast<size_t>(i)], 0xEE);
    ASSERT_EQ(dy[dy.size() - 1 - static_cast<size_t>(i)], 0xEE);
    ASSERT_EQ(du[static_cast<size_t>(i)], 0xEE);
    ASSERT_EQ(dv[dv.size() - 1 - static_cast<size_t>(i)], 0xEE);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlanarCopy,
                         ::testing::Values(PlanarCase{37, 23, 1, false}, PlanarCase{37, 23, 1, true},
                                           PlanarCase{37, 23, -1, false}, PlanarCase{31, 17, -1, true},
                                           PlanarCase{176, 144, 1, true}));

TEST(ColourConversion, PackedEntriesAtOddSizes) {
  // YUY2 6x3 at targets 0 and 2: luma column 5 left unwritten at target 0 for odd widths.
  const int w = 5, h = 3, pitch = 12;
  std::vector<uint8_t> src(pitch * h);
  // Each byte equals its own offset, at most 35, so a mismatch names the byte that was read and
  // 0xEE can only mean unwritten.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> y(8 * h, 0xEE), cb(4 * h, 0xEE), cr(4 * h, 0xEE);
  avcenc_csc_job job{y.data(), cb.data(), cr.data(), src.data(), 8, h, 8, 4, w, h, pitch, 1};
  avcenc_csc_yuy2_422(&job);
  for (int r = 0; r < h; ++r) {
    EXPECT_EQ(y[r * 8 + 0], src[r * pitch + 0]);
    EXPECT_EQ(y[r * 8 + 3], src[r * pitch + 6]);
    // Width 5 holds two whole pixel pairs, so columns 0 to 3 are written and column 4 keeps its
    // fill.
    EXPECT_EQ(y[r * 8 + 4], 0xEE);
    EXPECT_EQ(cb[r * 4 + 1], src[r * pitch + 5]);
    EXPECT_EQ(cr[r * 4 + 1], src[r * pitch + 7]);
  }
  // Clears the previous entry's luma, which would otherwise hide a row left unwritten.
  std::fill(y.begin(), y.end(), 0xEE);
  avcenc_csc_uyvy_luma(&job);
  EXPECT_EQ(y[0], src[1]);
  // UYVY keeps luma in the odd bytes: row 1, column 1 comes from byte 12 + 3 = 15.
  EXPECT_EQ(y[8 + 1], src[pitch + 3]);
  EXPECT_EQ(y[2 * 8], 0xEE);  // the odd last row
  std::fill(cb.begin(), cb.end(), 0xEE);
  avcenc_csc_yvyu_422(&job);
  EXPECT_EQ(cb[0], src[3]);
  // cr was not refilled, but the YUY2 run left src[3] here, so src[1] can only come from this
  // call.
  EXPECT_EQ(cr[0], src[1]);
}

}  // namespace
}  // namespace avcenc

// The scaler against ffmpeg's scale filter: colour conversion within 2 of it (BT.601, video
// range), and resampling above a PSNR floor.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "row_converters.h"
#include "scaler.h"
#include "zandu_test/peers.h"

using namespace mpegin_scaler;

namespace {

// A linear congruential step drives each byte, and only the top eight bits are used because the
// low bits of such a generator repeat quickly. The same seed gives the same bytes, so a failure
// can be reproduced. Both bounds are inclusive: for 16 to 235 the span is 220, so a top byte of
// 230 becomes 16 + 10 = 26.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed, int lo = 0, int hi = 255) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(lo + int((seed >> 24) % uint32_t(hi - lo + 1)));
  }
  return v;
}

// Only the common length is compared, so callers that need full coverage check the sizes first.
// The strict comparison keeps the first index of the worst difference, and equal inputs leave the
// index untouched, so callers initialise it.
int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t* at) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int d = abs(int(a[i]) - int(b[i]));
    if (d > worst) worst = d, *at = i;
  }
  return worst;
}

constexpr int kW = 128, kH = 64;
// Matrix and range are pinned on the YUV side in both option strings, so the tolerance of 2 does
// not depend on ffmpeg's default choices.
const char* kToTv = "out_color_matrix=bt601:out_range=tv:flags=accurate_rnd+full_chroma_int+bitexact";
const char* kFromTv = "in_color_matrix=bt601:in_range=tv:flags=accurate_rnd+full_chroma_int+bitexact";

TEST(ScalerPeer, RgbToYuvWithinTwoOfFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  std::vector<uint8_t> bgra = random_bytes(size_t(kW) * kH * 4, 7);
  for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
  auto ref = zandu_test::convert_raw_picture(bgra, kW, kH, "bgra", "yuv444p", kToTv, {"-sws_dither", "none"});
  ASSERT_TRUE(ref.has_value());
  ASSERT_EQ(ref->size(), size_t(kW) * kH * 3);
  std::vector<uint8_t> vuya(bgra.size());
  // The picture has no row padding, so all 8192 pixels can go through as a single row.
  row_bgra_to_vuya(nullptr, vuya.data(), bgra.data(), kW * kH);
  std::vector<uint8_t> ours(ref->size());
  const size_t plane = size_t(kW) * kH;
  for (size_t i = 0; i < plane; ++i) {
    // VUYA stores V, U, Y and alpha in that order, while the reference is planar Y, U, V. Alpha is
    // left out because yuv444p has no place for it.
    ours[i] = vuya[4 * i + 2];
    ours[plane + i] = vuya[4 * i + 1];
    ours[2 * plane + i] = vuya[4 * i];
  }
  size_t at = 0;
  EXPECT_LE(max_difference(ours, *ref, &at), 2) << "plane " << at / plane << " pixel " << at % plane;
}

TEST(ScalerPeer, YuvToRgbWithinTwoOfFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const size_t plane = size_t(kW) * kH;
  // Video-range planes: luma 16..235, chroma 16..240.
  std::vector<uint8_t> yuv = random_bytes(plane, 11, 16, 235);
  // A separate seed keeps chroma from following the luma sequence. One call yields U and then V,
  // so after the append U starts at plane and V at 2 * plane.
  const std::vector<uint8_t> chroma = random_bytes(2 * plane, 13, 16, 240);
  yuv.insert(yuv.end(), chroma.begin(), chroma.end());
  auto ref = zandu_test::convert_raw_picture(yuv, kW, kH, "yuv444p", "bgra", kFromTv, {"-sws_dither", "none"});
  ASSERT_TRUE(ref.has_value());
  ASSERT_EQ(ref->size(), plane * 4);
  std::vector<uint8_t> vuya(plane * 4), ours(plane * 4);
  for (size_t i = 0; i < plane; ++i) {
    vuya[4 * i] = yuv[2 * plane + i];
    vuya[4 * i + 1] = yuv[plane + i];
    vuya[4 * i + 2] = yuv[i];
    // The converter carries alpha through and the comparison covers all four bytes, so this must
    // equal the opaque alpha in ffmpeg's output.
    vuya[4 * i + 3] = 255;
  }
  row_vuya_to_bgra(nullptr, ours.data(), vuya.data(), int32_t(plane));
  size_t at = 0;
  EXPECT_LE(max_difference(ours, *ref, &at), 2) << "byte " << at;
  // The table-driven ARGB form over 4:2:2 pairs of equal chroma agrees as well.
  std::vector<uint8_t> yuyv(plane * 2), argb(plane * 4);
  // Each YUYV group holds Y0, U, Y1, V, and the chroma is the even pixel's; the odd pixel's chroma
  // is dropped. Stepping by two stays in bounds because the plane has an even number of pixels.
  for (size_t i = 0; i < plane; i += 2) {
    yuyv[2 * i] = yuv[i];
    yuyv[2 * i + 1] = yuv[plane + i];
    yuyv[2 * i + 2] = yuv[i + 1];
    yuyv[2 * i + 3] = yuv[2 * plane + i];
  }
  row_yuyv_to_argb(nullptr, argb.data(), yuyv.data(), int32_t(plane));
  // ffmpeg's reference: the same picture with each pair's chroma on both pixels.
  std::vector<uint8_t> paired = yuv;
  for (size_t i = 1; i < plane; i += 2) {
    paired[plane + i] = yuv[plane + i - 1];
    paired[2 * plane + i] = yuv[2 * plane + i - 1];
  }
  auto ref2 = zandu_test::convert_raw_picture(paired, kW, kH, "yuv444p", "argb", kFromTv, {"-sws_dither", "none"});
  ASSERT_TRUE(ref2.has_value());
  // The index still holds the earlier result here, but a difference above 2 overwrites it before
  // the message is built.
  EXPECT_LE(max_difference(argb, *ref2, &at), 2) << "byte " << at;
}

// One figure covers the whole buffer, with planes or channels pooled together; for BGRA that
// includes the alpha bytes.
double psnr_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return zandu_test::psnr_8bit(a.data(), b.data(), std::min(a.size(), b.size()));
}

// Resampling a detailed picture down and up: within a PSNR floor of ffmpeg's bilinear scale
// (both interpolate two taps; the filters before them differ).
TEST(ScalerPeer, ResamplingAboveAPsnrFloor) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  constexpr double kFloor = 30.0;  // dB against ffmpeg's bilinear scale
  auto source = zandu_test::lavfi_raw_picture("testsrc2=size=720x576", "", "bgra");
  ASSERT_TRUE(source.has_value());
  // The cases cover a width-only reduction, a reduction by different ratios in both directions, a
  // stronger width-only reduction and an enlargement in both directions.
  struct size_case {
    int w, h;
  } sizes[] = {{704, 576}, {352, 288}, {480, 576}, {1024, 768}};
  for (const size_case& c : sizes) {
    std::vector<uint8_t> ours(size_t(c.w) * c.h * 4);
    ASSERT_EQ(imgscale_convert(0, kBGRA, source->data(), 720 * 4, 720, 576, kBGRA, ours.data(), c.w * 4, c.w, c.h,
                               nullptr, 1, nullptr, nullptr),
              1);
    const std::string options = "w=" + std::to_string(c.w) + ":h=" + std::to_string(c.h) + ":flags=bilinear";
    auto ref = zandu_test::convert_raw_picture(*source, 720, 576, "bgra", "bgra", options);
    ASSERT_TRUE(ref.has_value());
    const double db = psnr_bytes(ours, *ref);
    EXPECT_GT(db, kFloor) << c.w << "x" << c.h;
    std::printf("720x576 to %dx%d: %.1f dB against ffmpeg bilinear\n", c.w, c.h, db);
  }
  // Planar 4:2:0, the reader's width change: 720 and 352 into 704.
  auto planar = zandu_test::lavfi_raw_picture("testsrc2=size=720x576", "", "yuv420p");
  ASSERT_TRUE(planar.has_value());
  for (int from : {720, 352}) {
    std::vector<uint8_t> src = *planar;
    // The 352-wide source is made by ffmpeg first. Both scalers then start from the same bytes, so
    // the PSNR measures only the final step to 704.
    if (from != 720) {
      auto narrow = zandu_test::convert_raw_picture(*planar, 720, 576, "yuv420p", "yuv420p",
                                                    "w=" + std::to_string(from) + ":h=576:flags=bilinear");
      ASSERT_TRUE(narrow.has_value());
      src = *narrow;
    }
    // One luma plane of 405504 bytes and two quarter-size chroma planes of 101376 bytes make
    // 608256 bytes.
    std::vector<uint8_t> ours(size_t(704) * 576 * 3 / 2);
    ASSERT_EQ(imgscale_convert(0, kI420, src.data(), from, from, 576, kI420, ours.data(), 704, 704, 576, nullptr, 1,
                               nullptr, nullptr),
              1);
    auto ref = zandu_test::convert_raw_picture(src, from, 576, "yuv420p", "yuv420p", "w=704:h=576:flags=bilinear");
    ASSERT_TRUE(ref.has_value());
    const double db = psnr_bytes(ours, *ref);
    EXPECT_GT(db, kFloor) << "I420 " << from;
    std::printf("I420 %dx576 to 704x576: %.1f dB against ffmpeg bilinear\n", from, db);
  }
}

}  // namespace

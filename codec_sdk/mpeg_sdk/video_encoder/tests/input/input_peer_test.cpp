// Input conversion against ffmpeg: testsrc2 pictures that ffmpeg writes in every input layout
// go through PutFrame (preview of the raw input) and are compared with swscale's conversion
// (BT.601, video range, accurate rounding, no dither); packed 4:2:2 into a 4:2:2 picture equals
// ffmpeg's unpacking; a BGRA clip coded at a high rate decodes in ffmpeg close to swscale's
// BGRA -> yuv420p.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "input_conversion.h"
#include "stream_test_support.h"
#include "zandu_test/peers.h"

namespace {

using namespace venc_stream_test;

// Both sizes are even, so the 4:2:0 chroma planes are exactly 360x288 and the plane offsets below
// need no rounding.
constexpr int kW = 720, kH = 576;
const std::string kSource = "testsrc2=size=720x576";
const std::string kScale = "out_range=tv:out_color_matrix=bt601:flags=accurate_rnd";

// Yields nullopt when no picture could be had, so each caller asserts has_value() before
// dereferencing.
std::optional<std::vector<uint8_t>> source_picture(const std::string& pix_fmt) {
  return zandu_test::lavfi_raw_picture(kSource, "", pix_fmt);
}

// The encoder's picture of one frame, as its raw-input preview writes it into an "I420" frame.
std::vector<uint8_t> picture_through_putframe(const std::vector<uint8_t>& frame, int32_t stride, uint32_t fourcc) {
  Job j;
  j.preset = MPEG_TYPE_MPEG2;
  j.width = kW;
  j.height = kH;
  mpeg_v_settings s = job_settings(j);
  // With no encoder the result is an empty vector, which the caller's size assertion reports.
  venc_encoder* e = mpegOutVideoNew(quiet_lookup, &s, 0, -1, 0, 0);
  if (e == nullptr) return {};
  Result r;
  Capture cap;
  cap.result = &r;
  // The third argument selects the chroma layout: 1 here for 4:2:0, giving 414720 luma bytes plus
  // two chroma planes of 103680, and 2 further down for 4:2:2.
  std::vector<uint8_t> out(frame_bytes(kW, kH, 1), 0);
  if (mpegOutVideoInit(e, &cap.bs, 0, nullptr) == 0) {
    mpeg_v_output_frame d{};
    d.width = kW;
    d.height = kH;
    d.fourcc = MPEG_V_FOURCC('I', '4', '2', '0');
    d.plane[0] = out.data();
    // The planes lie back to back in out, Cb at byte 414720 and Cr at 518400, the same order as
    // ffmpeg's raw yuv420p, so the result can be compared with the reference by offset.
    d.plane[1] = out.data() + kW * kH;
    d.plane[2] = d.plane[1] + kW * kH / 4;
    d.pitch[0] = kW;
    d.pitch[1] = d.pitch[2] = kW / 2;
    void* list[1] = {&d};
    const uint32_t flags = uint32_t{MPEG_V_FRAME_PREVIEW_SOURCE} | MPEG_V_FRAME_PREVIEW_ONLY;
    // Success takes both a zero return and both bits of 0x120 set in d.flags. Otherwise out is
    // emptied, so that an unwritten preview stops the case at the size check instead of being
    // measured as a picture.
    if (mpegOutVideoPutFrame(e, const_cast<uint8_t*>(frame.data()), stride, kW, kH, fourcc, flags, list) != 0 ||
        (d.flags & 0x120) != 0x120)
      out.clear();
  }
  // Reached on every path that created an encoder, also after a failed init; Done has to come
  // before Free, which ends the encoder's life.
  mpegOutVideoDone(e, 0);
  mpegOutVideoFree(e);
  return out;
}

// The uint8_t operands promote to int before the subtraction, so 3 - 5 gives -2 and a difference
// of 2 rather than a wrapped 254.
int max_difference(const uint8_t* a, const uint8_t* b, size_t n) {
  int d = 0;
  for (size_t i = 0; i < n; ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// Every input layout into a 4:2:0 picture beside swscale's yuv420p.
TEST(InputPeer, EveryLayoutMatchesSwscale) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const struct {
    const char* pix_fmt;
    uint32_t fourcc;
    int bpp;
    // 0 demands identical luma, which suits the YUV inputs; the RGB ones go through a matrix and
    // may round one level apart.
    int luma_levels;    // largest luma difference
    // The 1000.0 of yuv420p means identical planes: a single sample off by one among 103680
    // already brings the PSNR down to about 98 dB.
    double chroma_db;   // chroma floor
  } kCases[] = {
      {"bgra", MPEG_V_FOURCC('B', 'G', 'R', 'A'), 4, 1, 44.5},
      {"bgr24", MPEG_V_FOURCC('B', 'G', 'R', '3'), 3, 1, 44.5},
      {"yuyv422", MPEG_V_FOURCC('Y', 'U', 'Y', '2'), 2, 0, 45.0},
      {"uyvy422", MPEG_V_FOURCC('U', 'Y', 'V', 'Y'), 2, 0, 45.0},
      {"yuv420p", MPEG_V_FOURCC('I', '4', '2', '0'), 1, 0, 1000.0},
      {"yuv422p", MPEG_V_FOURCC('Y', 'V', '1', '6'), 1, 0, 45.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pix_fmt);
    auto frame = source_picture(c.pix_fmt);
    ASSERT_TRUE(frame.has_value());
    const auto reference = zandu_test::convert_raw_picture(*frame, kW, kH, c.pix_fmt, "yuv420p", kScale,
                                                           {"-sws_dither", "none"});
    ASSERT_TRUE(reference.has_value());
    // A copy, because the Cr/Cb swap below must touch only what the encoder gets; the reference
    // was made from the frame in ffmpeg's own plane order.
    std::vector<uint8_t> input = *frame;
    if (c.fourcc == MPEG_V_FOURCC('Y', 'V', '1', '6'))  // Cr before Cb
      std::swap_ranges(input.begin() + kW * kH, input.begin() + kW * kH + kW * kH / 2,
                       input.begin() + kW * kH + kW * kH / 2);
    // For the planar layouts bpp is 1, so the stride passed is the luma pitch, 720; bgra gives
    // 2880.
    const std::vector<uint8_t> picture = picture_through_putframe(input, kW * c.bpp, c.fourcc);
    ASSERT_EQ(picture.size(), reference->size());
    const size_t luma = size_t(kW) * kH, chroma = luma / 4;
    EXPECT_LE(max_difference(picture.data(), reference->data(), luma), c.luma_levels);
    const double cb = zandu_test::psnr_8bit(picture.data() + luma, reference->data() + luma, chroma);
    const double cr = zandu_test::psnr_8bit(picture.data() + luma + chroma, reference->data() + luma + chroma, chroma);
    EXPECT_GE(cb, c.chroma_db);
    EXPECT_GE(cr, c.chroma_db);
    std::printf("[ %s ] luma max difference %d, Cb %.2f dB, Cr %.2f dB\n", c.pix_fmt,
                max_difference(picture.data(), reference->data(), luma), cb, cr);
  }
}

// Packed 4:2:2 into a 4:2:2 picture is ffmpeg's unpacking: the "YuYv"/"UyVy" samples as they
// are, the "YUY2"/"UYVY" ones limited to video range.
TEST(InputPeer, PackedYuvInto422IsFfmpegsUnpacking) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const char* pix_fmt : {"yuyv422", "uyvy422"}) {
    const bool uyvy = std::string(pix_fmt) == "uyvy422";
    // The gains push samples out of video range so that limiting has work to do: luma 16 becomes
    // -0.8 and ends at 0, luma 235 becomes 262 and ends at 255.
    auto frame = zandu_test::lavfi_raw_picture("testsrc2=size=720x576", "lutyuv=y=val*1.2-20:u=val*1.3-30:v=val*1.3-30",
                                               pix_fmt);
    ASSERT_TRUE(frame.has_value());
    // Both formats are 4:2:2, so this only sorts samples into planes, with no chroma resampling,
    // and an exact comparison is possible.
    const auto planar = zandu_test::convert_raw_picture(*frame, kW, kH, pix_fmt, "yuv422p");
    ASSERT_TRUE(planar.has_value());
    for (const bool limited : {false, true}) {
      SCOPED_TRACE(std::string(pix_fmt) + (limited ? " limited" : " as delivered"));
      const uint32_t fourcc = uyvy ? (limited ? MPEG_V_FOURCC('U', 'Y', 'V', 'Y') : MPEG_V_FOURCC('U', 'y', 'V', 'y'))
                                   : (limited ? MPEG_V_FOURCC('Y', 'U', 'Y', '2') : MPEG_V_FOURCC('Y', 'u', 'Y', 'v'));
      std::vector<uint8_t> picture(frame_bytes(kW, kH, 2));
      uint8_t* cb = picture.data() + kW * kH;
      // 4:2:2 chroma is half as wide but full height, so Cr starts kW * kH / 2 = 207360 bytes
      // after Cb.
      venc_input_target t{{picture.data(), cb, cb + kW * kH / 2}, kW, kW, kH, 2, 1, 0};
      // The conversion returns no status that is looked at, so the layout has to be accepted here
      // first.
      ASSERT_EQ(venc_check_input(t, fourcc, 2 * kW, kW, kH), VENC_INPUT_CONVERTS);
      venc_convert_frame(t, frame->data(), 2 * kW, kW, kH, fourcc, 0);
      std::vector<uint8_t> expected = *planar;
      if (limited)
        for (size_t i = 0; i < expected.size(); ++i) {
          const bool luma = i < size_t(kW) * kH;
          // Applied to ffmpeg's planes, this is the expected limiting: 250 becomes 235 in luma but
          // 240 in chroma, and 5 becomes 16 in both.
          expected[i] = std::clamp<uint8_t>(expected[i], 16, luma ? 235 : 240);
        }
      EXPECT_EQ(picture, expected);
    }
  }
}

// A BGRA clip coded at a high rate: ffmpeg's decode stays close to swscale's BGRA -> yuv420p.
TEST(InputPeer, BgraClipDecodesCloseToSwscale) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const int w = 352, h = 288;
  auto bgra = zandu_test::lavfi_raw_picture("testsrc2=size=352x288", "", "bgra");
  ASSERT_TRUE(bgra.has_value());
  const auto reference = zandu_test::convert_raw_picture(*bgra, w, h, "bgra", "yuv420p", kScale, {"-sws_dither", "none"});
  ASSERT_TRUE(reference.has_value());
  Job j;
  j.preset = MPEG_TYPE_MPEG2;
  j.width = w;
  j.height = h;
  j.frames = 3;
  j.n = 3;
  j.fourcc = MPEG_V_FOURCC('B', 'G', 'R', 'A');
  j.stride = 4 * w;
  // The same picture is supplied whatever the frame index, so one reference serves all three
  // decoded frames.
  j.source = [&](Frame& f, int, int, int) { f = *bgra; };
  // Small constant quantisers keep the coding loss low, leaving the colour conversion as the main
  // thing a large error could come from.
  j.adjust = [](mpeg_v_settings& s) { constant_quantisers(s, 2, 2, 2); };
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");
  zandu_test::TempDir dir;
  const std::string file = dir.file("bgra.m2v");
  ASSERT_TRUE(zandu_test::write_file(file, r.bytes));
  const auto frames = decode_frames(file, w, h, 1);
  ASSERT_TRUE(frames.has_value());
  // Without the exact count, a decode that returned no frames would skip the loop and pass.
  ASSERT_EQ(frames->size(), 3u);
  for (const Frame& f : *frames) {
    const double y = zandu_test::psnr_8bit(f.data(), reference->data(), size_t(w) * h);
    // Cb and Cr are adjacent and measured as one run of w * h / 2 = 50688 samples.
    const double c = zandu_test::psnr_8bit(f.data() + w * h, reference->data() + w * h, size_t(w) * h / 2);
    // 38 dB is a mean squared error of about 10, or roughly 3 levels per sample.
    EXPECT_GT(y, 38.0);
    EXPECT_GT(c, 38.0);
    std::printf("[ bgra clip ] luma %.2f dB, chroma %.2f dB\n", y, c);
  }
}

}  // namespace

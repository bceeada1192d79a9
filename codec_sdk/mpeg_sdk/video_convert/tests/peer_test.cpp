// The frame kernels against ffmpeg on its test pictures (testsrc2 and smptebars, blurred with
// gblur=sigma=3) at 720x576 and 1920x1080: 4:2:2 planes written as YuYv equal ffmpeg's
// yuv422p -> yuyv422 bytes, YUY2 equals them limited to video range, and BGR3, BGR4, R565 and
// R555 agree with swscale's BT.601 video-range conversion (accurate rounding, no dither)
// above a PSNR floor. R32C and VUYA have no swscale counterpart; the pixel tables judge them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "picture_model.h"
#include "zandu_test/peers.h"

namespace {

using namespace vc_test;

struct peer_case {
  const char* source;
  int32_t width, height;
};

class FramePeer : public ::testing::TestWithParam<peer_case> {};

std::string lavfi(const peer_case& c) {
  return std::string(c.source) + "=size=" + std::to_string(c.width) + "x" + std::to_string(c.height);
}

// Our output of a progressive 4:2:0 or a 4:2:2 picture held as contiguous planes.
std::vector<uint8_t> convert(frame_structure s, frame_format f, const std::vector<uint8_t>& planar, int32_t w, int32_t h) {
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t chroma = s == frame_structure::yuv422 ? luma / 2 : luma / 4;
  const frame_planes planes = {planar.data(), planar.data() + luma, planar.data() + luma + chroma};
  const int32_t bpp = frame_format_bytes(f);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * bpp);
  frame_kernel_for(*find_frame_kernel(s, f))(out.data(), w * bpp, w, &planes, w, h, 0, 0);
  return out;
}

// 16-bit pixels to 8-bit B, G, R (each channel's bits repeated into the low bits).
std::vector<uint8_t> expand16(const std::vector<uint8_t>& words, bool r565) {
  std::vector<uint8_t> out;
  out.reserve(words.size() / 2 * 3);
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    const unsigned v = words[i] | words[i + 1] << 8;
    const unsigned b = v & 31, g = r565 ? (v >> 5) & 63 : (v >> 5) & 31, r = r565 ? v >> 11 : (v >> 10) & 31;
    out.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
    out.push_back(static_cast<uint8_t>(r565 ? (g << 2 | g >> 4) : (g << 3 | g >> 2)));
    out.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
  }
  return out;
}

TEST_P(FramePeer, PackedYuv422EqualsFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const peer_case c = GetParam();
  auto planar = zandu_test::lavfi_raw_picture(lavfi(c), "gblur=sigma=3", "yuv422p");
  ASSERT_TRUE(planar.has_value());
  auto peer = zandu_test::convert_raw_picture(*planar, c.width, c.height, "yuv422p", "yuyv422");
  ASSERT_TRUE(peer.has_value());
  EXPECT_EQ(convert(frame_structure::yuv422, frame_format::yuy2raw, *planar, c.width, c.height), *peer);
  // YUY2: the same bytes limited to 16..235 (luma, even bytes) and 16..240 (chroma).
  std::vector<uint8_t> limited = *peer;
  for (size_t i = 0; i < limited.size(); ++i)
    limited[i] = static_cast<uint8_t>(std::clamp<int>(limited[i], 16, (i & 1) ? 240 : 235));
  EXPECT_EQ(convert(frame_structure::yuv422, frame_format::yuy2, *planar, c.width, c.height), limited);
}

TEST_P(FramePeer, RgbAgreesWithSwscale) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const peer_case c = GetParam();
  struct rgb_case {
    frame_format format;
    const char* pix_fmt;
    double floor_db;
  };
  // swscale's arithmetic differs from the kernels' truncating 16-bit steps and their repeated
  // chroma (measured 46 to 50 dB for the 8-bit formats). The 16-bit formats are compared with their channels widened to 8 bits:
  // there a one-step difference is 8 (4 for the green of R565), and the kernels' 2 x 2 dither
  // moves about a quarter of the steps, so they agree at 35 to 45 dB.
  const rgb_case formats[] = {{frame_format::bgr3, "bgr24", 45.0},
                              {frame_format::bgr4, "bgra", 45.0},
                              {frame_format::r565, "rgb565le", 34.0},
                              {frame_format::r555, "rgb555le", 33.0}};
  for (frame_structure s : {frame_structure::progressive, frame_structure::yuv422}) {
    const char* planar_fmt = s == frame_structure::yuv422 ? "yuv422p" : "yuv420p";
    auto planar = zandu_test::lavfi_raw_picture(lavfi(c), "gblur=sigma=3", planar_fmt);
    ASSERT_TRUE(planar.has_value());
    for (const rgb_case& f : formats) {
      auto peer = zandu_test::convert_raw_picture(*planar, c.width, c.height, planar_fmt, f.pix_fmt,
                                                  "in_range=tv:in_color_matrix=bt601:flags=accurate_rnd",
                                                  {"-sws_dither", "none"});
      ASSERT_TRUE(peer.has_value());
      std::vector<uint8_t> ours = convert(s, f.format, *planar, c.width, c.height);
      ASSERT_EQ(ours.size(), peer->size());
      double db;
      if (f.format == frame_format::r565 || f.format == frame_format::r555) {
        const auto a = expand16(ours, f.format == frame_format::r565), b = expand16(*peer, f.format == frame_format::r565);
        db = zandu_test::psnr_8bit(a.data(), b.data(), a.size());
      } else {
        db = zandu_test::psnr_8bit(ours.data(), peer->data(), ours.size());
      }
      RecordProperty(std::string(planar_fmt) + "_" + f.pix_fmt + "_psnr", std::to_string(db));
      EXPECT_GT(db, f.floor_db) << planar_fmt << " -> " << f.pix_fmt << " (" << c.source << " " << c.width << "x"
                                << c.height << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TestPictures, FramePeer,
                         ::testing::Values(peer_case{"testsrc2", 720, 576}, peer_case{"smptebars", 720, 576},
                                           peer_case{"testsrc2", 1920, 1080}, peer_case{"smptebars", 1920, 1080}),
                         [](const ::testing::TestParamInfo<peer_case>& i) {
                           return std::string(i.param.source) + "_" + std::to_string(i.param.width);
                         });

}  // namespace

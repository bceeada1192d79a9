// Pictures fetched in every output format against ffmpeg's decoded pictures: packed YUV holds
// their samples exactly, RGB stays within the rounding of ffmpeg's converter; the row structures
// (field exchange, blend, single field, interlaced chroma) against ffmpeg's planes rearranged
// as each structure says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "stream_driver.h"
#include "zandu_test/peers.h"

namespace avcdec_test {
namespace {

constexpr int W = 176, H = 96;

struct Planes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  uint8_t Y(int r, int x) const { return y[r * W + x]; }
  uint8_t U(int r, int x) const { return u[r * (W / 2) + x]; }
  uint8_t V(int r, int x) const { return v[r * (W / 2) + x]; }
};

std::vector<FetchedPicture> fetch_all(const std::vector<uint8_t>& stream, uint32_t fourcc, uint32_t flags, int w = 0,
                                      int h = 0, bool negative = false) {
  DriveOptions o;
  o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
  o.fourcc = fourcc;
  o.fetch_flags = flags;
  o.frame_width = w;
  o.frame_height = h;
  o.negative_pitch = negative;
  return drive_stream(stream, o);
}

class ConvertPeer : public testing::Test {
 protected:
  void SetUp() override {
    if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    stream_ = libx264_stream(dir_.path(), "conv", std::to_string(W) + "x" + std::to_string(H), 3, "bframes=1",
                             "", &file_);
    ASSERT_FALSE(stream_.empty());
    auto raw = zandu_test::decode_raw_video(file_);
    ASSERT_TRUE(raw.has_value());
    raw_ = *raw;
    ASSERT_EQ(raw_.size(), size_t(W * H * 3 / 2) * 3);
  }
  Planes planes(size_t i) const {
    const uint8_t* f = raw_.data() + i * size_t(W * H * 3 / 2);
    return {f, f + W * H, f + W * H + (W / 2) * (H / 2)};
  }
  zandu_test::TempDir dir_;
  std::string file_;
  std::vector<uint8_t> stream_, raw_;
};

// YUY2 and UYVY hold ffmpeg's decoded samples unchanged (chroma row r / 2 for luma row r), also
// cut to odd small frames bottom-up, where an odd last pixel ends with its luma and Cb.
TEST_F(ConvertPeer, PackedYuvHoldsFfmpegsSamples) {
  for (const bool uyvy : {false, true}) {
    for (const auto& sz : {std::pair{0, 0}, std::pair{63, 31}, std::pair{1, 1}}) {
      const auto pics = fetch_all(stream_, uyvy ? fourcc_of("UYVY") : fourcc_of("YUY2"), 0, sz.first, sz.second,
                                  sz.first != 0);
      ASSERT_EQ(pics.size(), 3u);
      const int vw = sz.first ? sz.first : W, vh = sz.second ? sz.second : H;
      for (size_t i = 0; i < pics.size(); ++i) {
        const Planes p = planes(i);
        std::vector<uint8_t> want;
        for (int r = 0; r < vh; ++r)
          for (int x = 0; x < vw; ++x) {
            const uint8_t c = (x & 1) ? p.V(r / 2, x / 2) : p.U(r / 2, x / 2);
            want.push_back(uyvy ? c : p.Y(r, x));
            want.push_back(uyvy ? p.Y(r, x) : c);
          }
        EXPECT_EQ(pics[i].yuv, want) << (uyvy ? "UYVY " : "YUY2 ") << vw << "x" << vh << " picture " << i;
      }
    }
  }
}

// RGB: ffmpeg's BT.601 converter rounds and dithers its own way; every channel stays within
// 2 (8-bit channels) or one step of the 5- and 6-bit channels, and PSNR above 45 dB.
TEST_F(ConvertPeer, RgbWithinFfmpegsRounding) {
  struct Case {
    const char* fourcc;
    const char* pix_fmt;
    int bpp;
  };
  for (const Case& c : {Case{"BGR4", "bgra", 4}, Case{"BGR3", "bgr24", 3}, Case{"R565", "rgb565le", 2},
                        Case{"R555", "rgb555le", 2}}) {
    const auto want = zandu_test::decode_raw_video(file_, c.pix_fmt);
    ASSERT_TRUE(want.has_value());
    const uint32_t fcc = uint32_t(uint8_t(c.fourcc[0])) | uint32_t(uint8_t(c.fourcc[1])) << 8 |
                         uint32_t(uint8_t(c.fourcc[2])) << 16 | uint32_t(uint8_t(c.fourcc[3])) << 24;
    const auto pics = fetch_all(stream_, fcc, 0);
    ASSERT_EQ(pics.size(), 3u);
    for (size_t i = 0; i < pics.size(); ++i) {
      const uint8_t* ref = want->data() + i * size_t(W * H * c.bpp);
      ASSERT_EQ(pics[i].yuv.size(), size_t(W * H * c.bpp));
      // Channels widened to 8 bits.
      std::vector<uint8_t> a, b;
      auto channels = [&](const uint8_t* p, std::vector<uint8_t>& out) {
        for (int k = 0; k < W * H; ++k) {
          if (c.bpp >= 3) {
            out.insert(out.end(), p + k * c.bpp, p + k * c.bpp + 3);
          } else {
            const unsigned w = p[2 * k] | p[2 * k + 1] << 8;
            const bool g6 = std::string(c.fourcc) == "R565";
            out.push_back(uint8_t((w & 31) << 3));
            out.push_back(uint8_t(g6 ? ((w >> 5) & 63) << 2 : ((w >> 5) & 31) << 3));
            out.push_back(uint8_t(((w >> (g6 ? 11 : 10)) & 31) << 3));
          }
        }
      };
      channels(pics[i].yuv.data(), a);
      channels(ref, b);
      int worst = 0;
      for (size_t k = 0; k < a.size(); ++k) worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
      EXPECT_LE(worst, c.bpp >= 3 ? 2 : 8) << c.fourcc << " picture " << i;
      EXPECT_GT(zandu_test::psnr_8bit(a.data(), b.data(), a.size()), c.bpp >= 3 ? 45.0 : 35.0) << c.fourcc;
      if (c.bpp == 4) {
        for (int k = 0; k < W * H; ++k) ASSERT_EQ(pics[i].yuv[4 * k + 3], 255);
      }
    }
  }
}

// The row structures rearrange ffmpeg's planes as they say: field exchange swaps the rows of
// each plane in pairs, blend averages each row with the one above (halves rounded up or to the
// odd neighbour, by the processor tier), single field interpolates the other field's rows with
// the taps (-1, 5, 5, -1) / 8; interlaced packed rows take the chroma row of their own field.
TEST_F(ConvertPeer, RowStructuresOverFfmpegsPlanes) {
  auto plane_of = [](const uint8_t* base, int pitch, int rows, auto&& make_row) {
    std::vector<uint8_t> out;
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < pitch; ++x) out.push_back(make_row(base, r, x));
    return out;
  };
  auto interp = [](int a, int b, int c, int d) { return uint8_t(std::min(std::max(5 * (b + c) - a - d, 0) >> 3, 255)); };
  struct Case {
    const char* name;
    uint32_t flags;
  };
  for (const Case& c : {Case{"field exchange", 0x800}, Case{"blend", 0x200}, Case{"top field", 0x100},
                        Case{"bottom field", 0x300}}) {
    const auto pics = fetch_all(stream_, fourcc_of("YV12"), c.flags);
    ASSERT_EQ(pics.size(), 3u);
    for (size_t i = 0; i < pics.size(); ++i) {
      const Planes p = planes(i);
      std::vector<uint8_t> want_up, want_odd;
      for (int pl = 0; pl < 3; ++pl) {
        const uint8_t* base = pl == 0 ? p.y : pl == 1 ? p.u : p.v;
        const int pw = pl ? W / 2 : W, rows = pl ? H / 2 : H;
        auto px = [&](int r, int x) { return int(base[r * pw + x]); };
        for (int rounding = 0; rounding < 2; ++rounding) {
          auto row = [&](const uint8_t*, int r, int x) -> uint8_t {
            const std::string n = c.name;
            if (n == "field exchange") return uint8_t(px(r ^ 1, x));
            if (n == "blend") {
              if (r == 0) return uint8_t(px(0, x));
              const int s = px(r - 1, x) + px(r, x);
              return uint8_t(rounding ? (s >> 1) | (s & 1) : (s + 1) >> 1);
            }
            const int kept = n == "bottom field", last = rows - 2 + kept;
            auto at = [&](int q) { return px(std::min(q, last), x); };
            if ((r & 1) == kept || (kept && r < 2)) return uint8_t(px(r, x));
            if (!kept) return r == 1 ? interp(at(0), at(0), at(2), at(2)) : interp(at(r - 3), at(r - 1), at(r + 1), at(r + 3));
            return r == 2 ? interp(at(1), at(1), at(3), at(3)) : interp(at(r - 3), at(r - 1), at(r + 1), at(r + 3));
          };
          auto rows_made = plane_of(base, pw, rows, row);
          auto& dst = rounding ? want_odd : want_up;
          dst.insert(dst.end(), rows_made.begin(), rows_made.end());
        }
      }
      EXPECT_TRUE(pics[i].yuv == want_up || pics[i].yuv == want_odd) << c.name << " picture " << i;
      if (std::string(c.name) != "blend") { EXPECT_EQ(pics[i].yuv, want_up) << c.name << " picture " << i; }
    }
  }
  // Interlaced frame (request 0x800 aside, the stream is progressive; code 1 comes from the
  // picture's own interlacing, so take the packed rows of field exchange instead): luma row r
  // from source row r ^ 1 with chroma row 2 (s / 4) + s % 2 of that source row s.
  const auto pics = fetch_all(stream_, fourcc_of("YUY2"), 0x800);
  ASSERT_EQ(pics.size(), 3u);
  for (size_t i = 0; i < pics.size(); ++i) {
    const Planes p = planes(i);
    std::vector<uint8_t> want;
    for (int r = 0; r < H; ++r) {
      const int s = r ^ 1, cr = 2 * (s / 4) + s % 2;
      for (int k = 0; k < W / 2; ++k) {
        want.push_back(p.Y(s, 2 * k));
        want.push_back(p.U(cr, k));
        want.push_back(p.Y(s, 2 * k + 1));
        want.push_back(p.V(cr, k));
      }
    }
    EXPECT_EQ(pics[i].yuv, want) << "picture " << i;
  }
}

// Formats without a driver and missing planes convert nothing: -1, nothing written.
TEST_F(ConvertPeer, NothingConvertedAnswersFailure) {
  for (uint32_t fourcc : {fourcc_of("YV16"), fourcc_of("I420"), fourcc_of("RGB ")}) {
    const auto pics = fetch_all(stream_, fourcc, 0);
    ASSERT_EQ(pics.size(), 3u);
    for (const auto& p : pics) {
      EXPECT_EQ(p.fetch_result, -1);
      EXPECT_TRUE(p.yuv.empty());
    }
  }
}

}  // namespace
}  // namespace avcdec_test

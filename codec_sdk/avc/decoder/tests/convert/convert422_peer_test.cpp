// 4:2:2 sources at the converter entry against ffmpeg: a noisy testsrc2 picture in yuv422p
// converted to packed YUV (identical to ffmpeg's repacking), RGB (within ffmpeg's rounding)
// and YV12 (identical to swscale's area decimation, per field for codes 1 to 6), in each tier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "convert.h"
#include "zandu_test/peers.h"

namespace zandu::avcdec {
namespace {

// H divides by 4, so a 48-row field still decimates to 24 whole chroma rows. The tier depends on
// width as well as on features and alignment, so another W must still reach tier 2 or the tier
// expectations fail.
constexpr int W = 192, H = 96;

// A 16-byte aligned plane of `rows` rows `pitch` apart (a multiple of 16).
struct Plane {
  std::vector<uint8_t> buf;
  // Points into buf. Moving a Plane, as a growing vector does, keeps the heap block and so this
  // pointer; a copy would still point at the other Plane's rows.
  uint8_t* base;
  int32_t pitch, row_bytes, rows;
  // The size repeats the pitch formula because buf is declared, and so initialised, before pitch.
  // Each row gets at least 16 spare bytes: 192 gives a pitch of 208, 576 gives 592. The extra 16
  // bytes at the end leave room to round base up.
  Plane(int32_t bytes, int32_t n) : buf(size_t((bytes + 31) & ~15) * size_t(n) + 16), pitch((bytes + 31) & ~15),
                                    row_bytes(bytes), rows(n) {
    base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(buf.data()) + 15) & ~uintptr_t(15));
  }
  void put(const uint8_t* src) {
    for (int32_t r = 0; r < rows; ++r) std::copy_n(src + size_t(r) * size_t(row_bytes), row_bytes, base + r * pitch);
  }
  // Drops the padding between rows, so the result compares directly with ffmpeg's tightly packed
  // pictures.
  std::vector<uint8_t> get() const {
    std::vector<uint8_t> out;
    for (int32_t r = 0; r < rows; ++r) out.insert(out.end(), base + r * pitch, base + r * pitch + row_bytes);
    return out;
  }
};

// Each test gets its own source planes, filled in SetUp; a skip or a failed assertion there keeps
// the test body from running.
class Convert422Peer : public testing::Test {
 protected:
  void SetUp() override {
    if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    auto pic = zandu_test::lavfi_raw_picture("testsrc2=size=" + std::to_string(W) + "x" + std::to_string(H),
                                             "noise=alls=40:allf=t", "yuv422p");
    ASSERT_TRUE(pic.has_value());
    ASSERT_EQ(pic->size(), size_t(W * H * 2));
    src_ = *pic;
    y_.put(src_.data());
    u_.put(src_.data() + W * H);
    v_.put(src_.data() + W * H + W / 2 * H);
  }
  // The converter's output for a FourCC under a flag word and feature word (all planes).
  std::vector<uint8_t> convert(const char* name, uint32_t flags, uint32_t features, int* tier) {
    // The first character goes in the lowest byte. The uint8_t casts keep a negative char from
    // spreading its sign into the higher bytes.
    const uint32_t fourcc = uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 |
                            uint32_t(uint8_t(name[2])) << 16 | uint32_t(uint8_t(name[3])) << 24;
    const avcdec_cvt_frame src{W, H, avcdec_fourcc("YV16"), {y_.base, u_.base, v_.base}, {y_.pitch, u_.pitch, v_.pitch}};
    const int f = avcdec_cvt_format_index(fourcc);
    std::vector<Plane> planes;
    if (f == kCvtYV12) {
      planes.emplace_back(W, H), planes.emplace_back(W / 2, H / 2), planes.emplace_back(W / 2, H / 2);
    } else {
      planes.emplace_back(W * cvt_bytes_per_pixel(f), H);
    }
    avcdec_cvt_frame dst{W, H, fourcc, {}, {}};
    for (size_t i = 0; i < planes.size(); ++i) dst.plane[i] = planes[i].base, dst.pitch[i] = planes[i].pitch;
    // EXPECT, because ASSERT needs a function returning void. The tier is read straight after the
    // run it describes.
    EXPECT_EQ(avcdec_converter(features).convert(dst, src, flags), 1);
    *tier = avcdec_cvt_last_run().tier;
    std::vector<uint8_t> out;
    for (const Plane& p : planes) {
      const std::vector<uint8_t> b = p.get();
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
  std::vector<uint8_t> src_;
  Plane y_{W, H}, u_{W / 2, H}, v_{W / 2, H};
};

// The bits accumulate: tier 2 needs the 0x200 of tier 1 as well as its own 0x2000.
constexpr uint32_t kTierFeatures[3] = {0x20, 0x220, 0x2220};
constexpr uint32_t kFrameLikeFlags[] = {0x000, 0x100, 0x200, 0x300};  // codes 0, 1, 4, 5

TEST_F(Convert422Peer, PackedYuvIsFfmpegsRepacking) {
  for (const auto& [fourcc, pix_fmt] : {std::pair{"YUY2", "yuyv422"}, std::pair{"UYVY", "uyvy422"}}) {
    const auto want = zandu_test::convert_raw_picture(src_, W, H, "yuv422p", pix_fmt);
    ASSERT_TRUE(want.has_value());
    for (int t = 0; t < 3; ++t)
      for (uint32_t flags : kFrameLikeFlags) {
        int tier = -1;
        // Equality can be exact since a 4:2:2 source has a chroma row for each luma row: packing
        // only reorders samples, whichever of these codes is set.
        EXPECT_EQ(convert(fourcc, flags, kTierFeatures[t], &tier), *want) << fourcc << " flags " << flags;
        // Without this a fall back to a lower tier would pass unnoticed, since the tiers' bytes
        // are the same.
        EXPECT_EQ(tier, t);
      }
  }
}

TEST_F(Convert422Peer, RgbWithinFfmpegsRounding) {
  struct Case {
    const char* fourcc;
    const char* pix_fmt;
    int bpp;
  };
  for (const Case& c : {Case{"BGR4", "bgra", 4}, Case{"BGR3", "bgr24", 3}, Case{"R565", "rgb565le", 2},
                        Case{"R555", "rgb555le", 2}}) {
    const auto want = zandu_test::convert_raw_picture(src_, W, H, "yuv422p", c.pix_fmt);
    ASSERT_TRUE(want.has_value());
    const bool g6 = std::string(c.fourcc) == "R565";
    const std::vector<uint8_t> b = zandu_test::rgb_channels_8bit(*want, c.bpp, g6);
    std::vector<uint8_t> frame;
    for (int t = 0; t < 3; ++t)
      for (uint32_t flags : kFrameLikeFlags) {
        int tier = -1;
        const std::vector<uint8_t> got = convert(c.fourcc, flags, kTierFeatures[t], &tier);
        EXPECT_EQ(tier, t);
        // The first run, tier 0 with code 0, becomes the reference that the later tiers and flags
        // must match byte for byte.
        if (frame.empty()) frame = got;
        EXPECT_EQ(got, frame) << c.fourcc << " flags " << flags << " tier " << t;  // codes 1, 4, 5 are code 0
        const std::vector<uint8_t> a = zandu_test::rgb_channels_8bit(got, c.bpp, g6);
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        for (size_t k = 0; k < a.size(); ++k) worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
        // The limit of 8 for 16-bit pixels is about one step of a five-bit channel (256 / 32).
        EXPECT_LE(worst, c.bpp >= 3 ? 2 : 8) << c.fourcc;
        // Catches small errors spread over the whole picture: every sample off by 2 passes the
        // limit above but gives only about 42 dB.
        EXPECT_GE(zandu_test::psnr_8bit(a.data(), b.data(), a.size()), c.bpp >= 3 ? 45.0 : 35.0) << c.fourcc;
        for (size_t k = 3; c.bpp == 4 && k < got.size(); k += 4) ASSERT_EQ(got[k], 255);
        // Pixels are little-endian, so the odd bytes hold the unused top bit of R555.
        for (size_t k = 1; c.bpp == 2 && !g6 && k < got.size(); k += 2) ASSERT_EQ(got[k] & 0x80, 0);
      }
  }
}

// YV12: swscale's area decimation with accurate rounding, of the frame (code 0) or of each field
// woven back (codes 1 to 6), in tiers 1 and 2; tier 0 rounds a half to the odd neighbour, so it
// differs exactly where the two rows' sum leaves 3 divided by 4.
TEST_F(Convert422Peer, Yv12IsSwscalesAreaDecimation) {
  auto area = [&](const std::vector<uint8_t>& pic, int rows) {
    auto out = zandu_test::convert_raw_picture(pic, W, rows, "yuv422p", "yuv420p", "flags=area+accurate_rnd");
    EXPECT_TRUE(out.has_value());
    return out.value_or(std::vector<uint8_t>{});
  };
  const std::vector<uint8_t> frame = area(src_, H);
  // Each field as a picture of its own, converted, and woven back.
  std::vector<uint8_t> fields[2];
  for (int f = 0; f < 2; ++f) {
    std::vector<uint8_t> pic;
    for (int pl = 0; pl < 3; ++pl) {
      const int pw = pl ? W / 2 : W;
      const uint8_t* base = src_.data() + (pl == 0 ? 0 : pl == 1 ? W * H : W * H + W / 2 * H);
      // Takes every second row from f on, in chroma too, since 4:2:2 chroma has H rows.
      for (int r = f; r < H; r += 2) pic.insert(pic.end(), base + r * pw, base + (r + 1) * pw);
    }
    fields[f] = area(pic, H / 2);
  }
  std::vector<uint8_t> woven(frame.size());
  // Luma is expected unchanged for every code, even those that blend or exchange rows of a YV12
  // source.
  std::copy_n(src_.data(), W * H, woven.data());
  for (int pl = 1; pl < 3; ++pl) {
    // Offsets of the chroma plane in the whole picture and in a field's, whose planes are half as
    // tall: for V, 23040 and 11520.
    const size_t dst0 = size_t(W * H + (pl - 1) * (W / 2) * (H / 2)), f0 = size_t(W * H / 2 + (pl - 1) * (W / 2) * (H / 4));
    for (int j = 0; j < H / 2; ++j)
      std::copy_n(fields[j & 1].data() + f0 + size_t((j >> 1) * (W / 2)), W / 2, woven.data() + dst0 + size_t(j * (W / 2)));
  }
  // The source chroma rows each destination chroma sample came from, for the tier-0 check.
  auto sum_of = [&](bool by_fields, size_t i) {
    // i must be at least W * H or the subtraction wraps; the caller tests that first.
    const size_t c = i - size_t(W * H), plane = c / size_t((W / 2) * (H / 2)), at = c % size_t((W / 2) * (H / 2));
    const int j = int(at / (W / 2)), x = int(at % (W / 2));
    // By fields, both rows have the parity of j: j = 5 reads rows 9 and 11, where the frame form
    // reads 10 and 11.
    const int r0 = by_fields ? 4 * (j >> 1) + (j & 1) : 2 * j, r1 = r0 + (by_fields ? 2 : 1);
    const uint8_t* base = src_.data() + W * H + plane * size_t(W / 2 * H);
    return int(base[r0 * (W / 2) + x]) + int(base[r1 * (W / 2) + x]);
  };
  for (uint32_t flags : {0x000u, 0x100u, 0x001u, 0x401u, 0x002u, 0x200u, 0x300u, 0x800u}) {
    const bool by_fields = flags != 0;
    const std::vector<uint8_t>& want = by_fields ? woven : frame;
    for (int t = 0; t < 3; ++t) {
      int tier = -1;
      const std::vector<uint8_t> got = convert("YV12", flags, kTierFeatures[t], &tier);
      EXPECT_EQ(tier, t);
      ASSERT_EQ(got.size(), want.size());
      if (t > 0) {
        EXPECT_EQ(got, want) << "flags " << flags << " tier " << t;
        continue;
      }
      size_t differ = 0, expected = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        // A sum of 7 averages 3.5, which tier 0 makes 3 and swscale 4; a sum of 5 gives 3 in both.
        const bool odd_half = i >= size_t(W * H) && sum_of(by_fields, i) % 4 == 3;
        expected += odd_half;
        if (got[i] != want[i]) {
          ++differ;
          EXPECT_TRUE(odd_half && got[i] + 1 == want[i]) << "flags " << flags << " byte " << i;
        }
      }
      // The loop shows that differences occur only at such sums; equal counts show that each such
      // sum does differ.
      EXPECT_EQ(differ, expected) << "flags " << flags;
    }
  }
}

}  // namespace
}  // namespace zandu::avcdec

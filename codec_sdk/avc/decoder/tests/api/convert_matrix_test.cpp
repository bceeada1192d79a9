// Every FourCC of the conversion table under every structure code through the get-frame
// request, in each tier forced by the decoder's "CPUFeatures", on libx264 streams (progressive,
// MBAFF with pic_struct so that the interlaced codes 1 and 5 arise, and 4:0:0): each fetched picture
// equals the test's model on ffmpeg's decoded planes: the row maps of the structure code
// (`recipes.h`) and the per-sample formulas (`kernel_model.h`) with the tier's two-row rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel_model.h"  // and the conversion's convert.h beside it
#include "recipes.h"
#include "stream_driver.h"
#include "zandu_test/peers.h"

namespace avcdec_test {
namespace {

using namespace zandu::avcdec;

constexpr int W = 192, H = 96;

// ffmpeg's planes of one picture (yuv420p, W x H).
struct Planes {
  const uint8_t* p;
  int Y(int r, int x) const { return p[r * W + x]; }
  int U(int r, int x) const { return p[W * H + r * (W / 2) + x]; }
  int V(int r, int x) const { return p[W * H + (W / 2) * (H / 2) + r * (W / 2) + x]; }
};

// The luma sample of pixel x and the chroma samples of its pair, as a row's recipe makes them.
void samples(const Planes& s, const cvt_row_recipe& rc, int rounding, int x, uint8_t* y, uint8_t* u, uint8_t* v) {
  using namespace cvt_model;
  auto sample = [&](auto&& plane, const int32_t* rows, int i) {
    switch (rc.kind) {
      case 2: return rounding == round_odd ? average<round_odd>(uint8_t(plane(rows[0], i)), uint8_t(plane(rows[1], i)))
                                           : average<round_up>(uint8_t(plane(rows[0], i)), uint8_t(plane(rows[1], i)));
      case 4: return avcdec_interp4(plane(rows[0], i), plane(rows[1], i), plane(rows[2], i), plane(rows[3], i));
      default: return uint8_t(plane(rows[0], i));
    }
  };
  if (rc.kind == 6) {
    uint32_t ru[6], rv[6];
    for (int k = 0; k < 6; ++k) ru[k] = uint32_t(s.U(rc.chroma[k], x >> 1)), rv[k] = uint32_t(s.V(rc.chroma[k], x >> 1));
    *y = uint8_t(s.Y(rc.luma[0], x)), *u = filter6(ru, rc.taps), *v = filter6(rv, rc.taps);
    return;
  }
  *y = sample([&](int r, int i) { return s.Y(r, i); }, rc.luma, x);
  *u = sample([&](int r, int i) { return s.U(r, i); }, rc.chroma, x >> 1);
  *v = sample([&](int r, int i) { return s.V(r, i); }, rc.chroma, x >> 1);
}

template <int F>
void packed_row(std::vector<uint8_t>& out, const Planes& s, const cvt_row_recipe& rc, int rounding, int vw) {
  const size_t at = out.size();
  out.resize(at + size_t(vw) * cvt_model::pixel_bytes<F>());
  for (int x = 0; x < vw; ++x) {
    uint8_t y, u, v;
    samples(s, rc, rounding, x, &y, &u, &v);
    cvt_model::put_pixel<F>(out.data() + at, uint32_t(x), y, u, v);
  }
}

// The rows a packed driver of `code` hands its colour step, as a yuv422p picture (one chroma
// row a row), full size.
std::vector<uint8_t> filtered_rows(const Planes& s, int code, int32_t field, int rounding) {
  std::vector<uint8_t> out(size_t(W * H * 2));
  uint8_t *py = out.data(), *pu = py + W * H, *pv = pu + W / 2 * H;
  for (int d = 0; d < H; ++d) {
    const cvt_row_recipe rc = cvt_recipe(code, field, H, d);
    for (int x = 0; x < W; x += 2) {
      uint8_t y1, u, v;
      samples(s, rc, rounding, x, py + d * W + x, &u, &v);
      samples(s, rc, rounding, x + 1, &y1, pu + d * (W / 2) + x / 2, pv + d * (W / 2) + x / 2);
      py[d * W + x + 1] = y1;
    }
  }
  return out;
}

// The picture as the driver of (format, code, tier) makes it from ffmpeg's planes, cut to vw x vh.
std::vector<uint8_t> model(const Planes& s, int f, int code, int32_t field, int tier, int vw, int vh) {
  std::vector<uint8_t> out;
  if (f == kCvtYV12) {
    const int rounding = cvt_model::plane_rounding(tier);
    for (int pl = 0; pl < 3; ++pl) {
      const int rows = pl ? (vh + 1) >> 1 : vh, length = pl ? (vw + 1) >> 1 : vw;
      auto px = [&](int r, int x) { return pl == 0 ? s.Y(r, x) : pl == 1 ? s.U(r, x) : s.V(r, x); };
      for (int r = 0; r < rows; ++r) {
        const cvt_plane_recipe rc = cvt_plane_recipe_of(code, field, rows, r);
        for (int x = 0; x < length; ++x) {
          const uint8_t a = uint8_t(px(rc.rows[0], x)), b = uint8_t(px(rc.rows[1], x));
          out.push_back(rc.kind == 1   ? a
                        : rc.kind == 2 ? (rounding == cvt_model::round_odd ? cvt_model::average<cvt_model::round_odd>(a, b)
                                                                           : cvt_model::average<cvt_model::round_up>(a, b))
                                       : cvt_model::avcdec_interp4(a, b, px(rc.rows[2], x), px(rc.rows[3], x)));
        }
      }
    }
    return out;
  }
  const int rounding = cvt_model::row2_rounding(tier, f);
  for (int d = 0; d < vh; ++d) {
    const cvt_row_recipe rc = cvt_recipe(code, field, vh, d);
    switch (f) {
      case kCvtUYVY: packed_row<kCvtUYVY>(out, s, rc, rounding, vw); break;
      case kCvtYUY2: packed_row<kCvtYUY2>(out, s, rc, rounding, vw); break;
      case kCvtBGR4: packed_row<kCvtBGR4>(out, s, rc, rounding, vw); break;
      case kCvtBGR3: packed_row<kCvtBGR3>(out, s, rc, rounding, vw); break;
      case kCvtR565: packed_row<kCvtR565>(out, s, rc, rounding, vw); break;
      default: packed_row<kCvtR555>(out, s, rc, rounding, vw); break;
    }
  }
  return out;
}

struct Request {
  uint32_t offs;  // the fetch's bits 8 to 11
  int code, code_interlaced;
  int32_t field;
};
// 0x100 single field (0x300 the bottom one), 0x200 blend, 0x400 chroma filter, 0x800 exchange;
// an interlaced picture turns codes 0 and 4 into 1 and 5.
constexpr Request kRequests[] = {{0x000, 0, 1, 0}, {0x100, 2, 2, 0}, {0x300, 2, 2, 1},
                                 {0x200, 3, 3, 0}, {0x400, 4, 5, 0}, {0x800, 6, 6, 0}};

TEST(ConvertMatrix, EveryFormatAndStructureInEveryTier) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  struct Stream {
    const char* name;
    const char* params;
    const char* extra;
    bool interlaced;
  };
  static const char* const kFourccs[] = {"YV12", "UYVY", "YUY2", "BGR4", "BGR3", "R565", "R555"};
  for (const Stream& st : {Stream{"progressive", "bframes=1", "", false},
                           Stream{"mbaff", "interlaced=1:bframes=1", "", true},
                           Stream{"monochrome", "bframes=1", "-pix_fmt gray", false}}) {
    std::string file;
    const auto stream = libx264_stream(dir.path(), st.name, std::to_string(W) + "x" + std::to_string(H), 3, st.params,
                                       st.extra, &file);
    ASSERT_FALSE(stream.empty());
    // 4:0:0: ffmpeg's luma unchanged (its gray to yuv420p conversion would rescale the range),
    // chroma 128 as the decoder gives it.
    const bool gray = std::string(st.extra).find("gray") != std::string::npos;
    auto raw = zandu_test::decode_raw_video(file, gray ? "gray" : "yuv420p");
    ASSERT_TRUE(raw.has_value());
    if (gray) {
      ASSERT_EQ(raw->size(), size_t(W * H) * 3);
      std::vector<uint8_t> planes;
      for (size_t i = 0; i < 3; ++i) {
        planes.insert(planes.end(), raw->begin() + long(i * W * H), raw->begin() + long((i + 1) * W * H));
        planes.insert(planes.end(), size_t(W * H / 2), uint8_t(128));
      }
      raw = planes;
    }
    ASSERT_EQ(raw->size(), size_t(W * H * 3 / 2) * 3);
    zandu_test::ScopedWinIni ini;
    for (int tier = 0; tier < 3; ++tier) {
      static const char* const kTiers[] = {"mmx", "mmx,mmxext", "mmx mmxext sse sse2"};
      ASSERT_TRUE(ini.write(std::string("[zarazozaz264eva]\nCPUFeatures=") + kTiers[tier] + "\n"));
      for (const char* name : kFourccs) {
        const uint32_t fourcc = fourcc_of(*reinterpret_cast<const char(*)[5]>(name));
        const int f = avcdec_cvt_format_index(fourcc);
        for (const Request& rq : kRequests)
          for (const auto& [cw, ch] : {std::pair{0, 0}, std::pair{63, 30}}) {
            if (cw && tier) continue;  // a cut frame runs tier 0 whatever the features
            SCOPED_TRACE(testing::Message() << st.name << " " << name << " tier " << tier << " offs " << std::hex
                                            << rq.offs << std::dec << (cw ? " cut 63x30" : ""));
            DriveOptions o;
            o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
            o.fourcc = fourcc;
            o.fetch_flags = rq.offs;
            o.frame_width = cw, o.frame_height = ch;
            const auto pics = drive_stream(stream, o);
            ASSERT_EQ(pics.size(), 3u);
            const int ran = avcdec_cvt_last_run().tier;
            if (!cw) {
              EXPECT_EQ(ran, tier);
            }
            for (size_t i = 0; i < pics.size(); ++i) {
              ASSERT_EQ(pics[i].fetch_result, 0);
              EXPECT_EQ(pics[i].info.progressive_frame == 0, st.interlaced) << "picture " << i;
              const int code = st.interlaced ? rq.code_interlaced : rq.code;
              const Planes s{raw->data() + i * size_t(W * H * 3 / 2)};
              EXPECT_EQ(pics[i].yuv, model(s, f, code, rq.field, ran, cw ? cw : W, ch ? ch : H)) << "picture " << i;
            }
          }
      }
    }
  }
}

struct RgbCase {
  const char* fourcc;
  const char* pix_fmt;
  int bpp;
};
constexpr RgbCase kRgbCases[] = {{"BGR4", "bgra", 4}, {"BGR3", "bgr24", 3}, {"R565", "rgb565le", 2}, {"R555", "rgb555le", 2}};

// RGB against a peer's: every channel within 2 and 45 dB (one 5- or 6-bit step and 35 dB).
void expect_within_floors(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const RgbCase& c, bool g6,
                          size_t picture) {
  const std::vector<uint8_t> a = zandu_test::rgb_channels_8bit(got, c.bpp, g6),
                             b = zandu_test::rgb_channels_8bit(want, c.bpp, g6);
  ASSERT_EQ(a.size(), b.size());
  int worst = 0;
  for (size_t k = 0; k < a.size(); ++k) worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
  EXPECT_LE(worst, c.bpp >= 3 ? 2 : 8) << "picture " << picture;
  EXPECT_GE(zandu_test::psnr_8bit(a.data(), b.data(), a.size()), c.bpp >= 3 ? 45.0 : 35.0) << "picture " << picture;
}

// RGB of the interlaced structures through ffmpeg's field route: each field of ffmpeg's decode
// (its own luma and chroma rows, as setfield=tff,separatefields makes them) converted by ffmpeg
// and woven back, top field first for code 1 (an MBAFF stream fetched plainly) and bottom first
// for code 6 (field exchange): every channel within 2 (one 5- or 6-bit step) and 45 dB (35 dB).
TEST(ConvertMatrix, RgbFieldsThroughFfmpegsFieldRoute) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = libx264_stream(dir.path(), "fields", std::to_string(W) + "x" + std::to_string(H), 2,
                                     "interlaced=1:bframes=0", "", &file);
  ASSERT_FALSE(stream.empty());
  const auto raw = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(raw.has_value());
  ASSERT_EQ(raw->size(), size_t(W * H * 3 / 2) * 2);
  for (const RgbCase& c : kRgbCases)
    for (const uint32_t offs : {0x000u, 0x800u}) {
      SCOPED_TRACE(testing::Message() << c.fourcc << " offs " << std::hex << offs);
      DriveOptions o;
      o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
      o.fourcc = fourcc_of(*reinterpret_cast<const char(*)[5]>(c.fourcc));
      o.fetch_flags = offs;
      const auto pics = drive_stream(stream, o);
      ASSERT_EQ(pics.size(), 2u);
      for (size_t i = 0; i < pics.size(); ++i) {
        const Planes s{raw->data() + i * size_t(W * H * 3 / 2)};
        const size_t row = size_t(W * c.bpp);
        std::vector<uint8_t> field_rgb[2];
        for (int f = 0; f < 2; ++f) {
          std::vector<uint8_t> field;
          for (int r = f; r < H; r += 2)
            for (int x = 0; x < W; ++x) field.push_back(uint8_t(s.Y(r, x)));
          for (int pl = 1; pl < 3; ++pl)
            for (int r = f; r < H / 2; r += 2)
              for (int x = 0; x < W / 2; ++x) field.push_back(uint8_t(pl == 1 ? s.U(r, x) : s.V(r, x)));
          auto rgb = zandu_test::convert_raw_picture(field, W, H / 2, "yuv420p", c.pix_fmt);
          ASSERT_TRUE(rgb.has_value());
          field_rgb[f] = *rgb;
        }
        std::vector<uint8_t> want;
        for (int r = 0; r < H; ++r) {
          const int f = offs ? (r & 1) ^ 1 : r & 1;
          const uint8_t* from = field_rgb[f].data() + size_t(r >> 1) * row;
          want.insert(want.end(), from, from + row);
        }
        ASSERT_EQ(pics[i].yuv.size(), want.size());
        const bool g6 = std::string(c.fourcc) == "R565";
        expect_within_floors(pics[i].yuv, want, c, g6, i);
      }
    }
}

// The interpolating structures' RGB against swscale's conversion of the rows they interpolate
// (the model's filtered rows as yuv422p): within 2 per channel and 45 dB (one 5- or 6-bit step
// and 35 dB).
TEST(ConvertMatrix, FilteredRowsThroughSwscale) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  for (const bool interlaced : {false, true}) {
    std::string file;
    const auto stream = libx264_stream(dir.path(), interlaced ? "rows_i" : "rows_p",
                                       std::to_string(W) + "x" + std::to_string(H), 2,
                                       interlaced ? "interlaced=1:bframes=0" : "bframes=0", "", &file);
    ASSERT_FALSE(stream.empty());
    const auto raw = zandu_test::decode_raw_video(file);
    ASSERT_TRUE(raw.has_value());
    ASSERT_EQ(raw->size(), size_t(W * H * 3 / 2) * 2);
    for (const RgbCase& c : kRgbCases)
      for (const Request& rq : kRequests) {
        const int code = interlaced ? rq.code_interlaced : rq.code;
        if (code == 0 || code == 1 || code == 6) continue;  // every row as it is: the other tests
        SCOPED_TRACE(testing::Message() << c.fourcc << " code " << code << " field " << rq.field);
        DriveOptions o;
        o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
        o.fourcc = fourcc_of(*reinterpret_cast<const char(*)[5]>(c.fourcc));
        o.fetch_flags = rq.offs;
        const auto pics = drive_stream(stream, o);
        ASSERT_EQ(pics.size(), 2u);
        const int rounding = cvt_model::row2_rounding(avcdec_cvt_last_run().tier, avcdec_cvt_format_index(o.fourcc));
        const bool g6 = std::string(c.fourcc) == "R565";
        for (size_t i = 0; i < pics.size(); ++i) {
          const Planes s{raw->data() + i * size_t(W * H * 3 / 2)};
          const auto want =
              zandu_test::convert_raw_picture(filtered_rows(s, code, rq.field, rounding), W, H, "yuv422p", c.pix_fmt);
          ASSERT_TRUE(want.has_value());
          expect_within_floors(pics[i].yuv, *want, c, g6, i);
        }
      }
  }
}

// The sizes of real pictures (720 is no multiple of 32: tier 1 at best) in each forced tier:
// YV12 is ffmpeg's decode, YUY2 and UYVY its samples repacked (chroma row r / 2 for luma row r;
// ffmpeg's own yuyv422 output interpolates chroma rows at these sizes), BGR4 within 2 of its
// bgra per channel above 45 dB with the fourth byte 255.
TEST(ConvertMatrix, PictureSizesInEveryTier) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  zandu_test::ScopedWinIni ini;
  for (const auto& [w, h] : {std::pair{720, 576}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    std::string file;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const auto stream = libx264_stream(dir.path(), "size" + size, size, 2, "bframes=0", "", &file);
    ASSERT_FALSE(stream.empty());
    const size_t frame = size_t(w) * size_t(h);
    const auto yuv = zandu_test::decode_raw_video(file, "yuv420p");
    const auto bgra = zandu_test::decode_raw_video(file, "bgra");
    ASSERT_TRUE(yuv && bgra);
    ASSERT_EQ(yuv->size(), 2 * frame * 3 / 2);
    ASSERT_EQ(bgra->size(), 2 * frame * 4);
    // The expected bytes of picture i in a format.
    auto expected = [&](const std::string& name, size_t i) {
      const uint8_t* p = yuv->data() + i * frame * 3 / 2;
      if (name == "YV12") return std::vector<uint8_t>(p, p + frame * 3 / 2);
      if (name == "BGR4")
        return std::vector<uint8_t>(bgra->begin() + long(i * frame * 4), bgra->begin() + long((i + 1) * frame * 4));
      std::vector<uint8_t> out;
      const uint8_t *u = p + frame, *v = u + frame / 4;
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; x += 2) {
          const uint8_t Y0 = p[r * w + x], Y1 = p[r * w + x + 1];
          const uint8_t U = u[(r / 2) * (w / 2) + x / 2], V = v[(r / 2) * (w / 2) + x / 2];
          if (name == "YUY2") {
            out.insert(out.end(), {Y0, U, Y1, V});
          } else {
            out.insert(out.end(), {U, Y0, V, Y1});
          }
        }
      return out;
    };
    for (int tier = 0; tier < 3; ++tier) {
      static const char* const kTiers[] = {"mmx", "mmx,mmxext", "mmx mmxext sse sse2"};
      ASSERT_TRUE(ini.write(std::string("[zarazozaz264eva]\nCPUFeatures=") + kTiers[tier] + "\n"));
      for (const char* name : {"YV12", "YUY2", "UYVY", "BGR4"}) {
        SCOPED_TRACE(testing::Message() << size << " " << name << " tier " << tier);
        DriveOptions o;
        o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
        o.fourcc = fourcc_of(*reinterpret_cast<const char(*)[5]>(name));
        const auto pics = drive_stream(stream, o);
        ASSERT_EQ(pics.size(), 2u);
        EXPECT_EQ(avcdec_cvt_last_run().tier, w == 720 ? std::min(tier, 1) : tier);
        for (size_t i = 0; i < 2; ++i) {
          const std::vector<uint8_t> ref = expected(name, i);
          if (std::string(name) != "BGR4") {
            EXPECT_TRUE(pics[i].yuv == ref) << "picture " << i;
            continue;
          }
          ASSERT_EQ(pics[i].yuv.size(), ref.size());
          int worst = 0;
          std::vector<uint8_t> a, b;
          for (size_t k = 0; k < ref.size(); k += 4) {
            ASSERT_EQ(pics[i].yuv[k + 3], 255);
            for (size_t c = 0; c < 3; ++c) {
              a.push_back(pics[i].yuv[k + c]), b.push_back(ref[k + c]);
              worst = std::max(worst, std::abs(int(a.back()) - int(b.back())));
            }
          }
          EXPECT_LE(worst, 2) << "picture " << i;
          EXPECT_GE(zandu_test::psnr_8bit(a.data(), b.data(), a.size()), 45.0) << "picture " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace avcdec_test

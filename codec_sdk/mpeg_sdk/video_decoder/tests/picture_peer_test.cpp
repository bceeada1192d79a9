// The picture output on pictures decoded from ffmpeg's MPEG-2 streams of blurred testsrc2
// (progressive and +ilme+ildct, 4:2:0 and 4:2:2, PAL, NTSC, odd-width, HD and tiny sizes):
// the last picture is fetched through the get-frame command in every FourCC, at full and half
// size, with and without deinterlaced output, and compared with the scalar models on the
// decoder's own planes (handed out by an "EXTP" fetch); the RGB formats also against swscale
// on the same planes, and 4:2:2 packing against ffmpeg's yuyv422/uyvy422.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_features.h"
#include "mpgvdec.h"
#include "output_models.h"
#include "stream_driver.h"
#include "zandu_test/peers.h"

namespace zandu::mpgvdec::test {
namespace {

struct OutputCase {
  std::string name;
  int32_t w, h;
  bool interlaced, c422;
};

std::vector<OutputCase> output_cases() {
  const struct {
    const char* name;
    int32_t w, h;
  } sizes[] = {{"pal", 720, 576}, {"ntsc", 704, 480}, {"w714", 714, 480}, {"hd", 1920, 1080}, {"tiny", 34, 18}};
  std::vector<OutputCase> out;
  for (const auto& s : sizes)
    for (bool interlaced : {false, true})
      for (bool c422 : {false, true})
        out.push_back({std::string(s.name) + (interlaced ? "_interlaced" : "_progressive") + (c422 ? "_422" : "_420"),
                       s.w, s.h, interlaced, c422});
  return out;
}

// The planes an "EXTP" fetch hands out, copied into a frame, with the kind it was given.
struct extp_capture {
  Frame frame{};
  int32_t kind = -1;
  int calls = 0;
};
extp_capture g_capture;

int32_t capture_planes(const mpeg_output_frame* d, const mpeg_output_planes* planes, const int32_t* pitches,
                       int32_t chroma, int32_t kind, uint32_t) {
  Frame& f = g_capture.frame;
  f.w = d->width;
  f.h = d->height;
  f.chroma = chroma;
  const uint8_t* src[3] = {planes->y, planes->cb, planes->cr};
  for (int p = 0; p < 3; ++p) {
    f.pitch[p] = pitches[p];
    f.rows[p] = p && chroma == 1 ? (d->height + 1) / 2 : d->height;
    f.plane[p].assign(src[p], src[p] + size_t(f.pitch[p]) * size_t(f.rows[p]));
  }
  g_capture.kind = kind;
  ++g_capture.calls;
  return 0;
}

// An output plane at a 64-byte boundary with guard bytes on both sides.
struct guarded {
  static constexpr uint8_t kFill = 0xA5;
  std::vector<uint8_t> mem;
  size_t offset = 0, size = 0;
  explicit guarded(size_t n) : mem(n + 192, kFill), size(n) {
    offset = 64 + ((64 - reinterpret_cast<uintptr_t>(mem.data() + 64)) & 63);
  }
  uint8_t* data() { return mem.data() + offset; }
  std::vector<uint8_t> bytes() const {
    for (size_t i = 0; i < mem.size(); ++i)
      if ((i < offset || i >= offset + size) && mem[i] != kFill) {
        ADD_FAILURE() << "written outside the output at " << ptrdiff_t(i) - ptrdiff_t(offset);
        break;
      }
    return {mem.begin() + ptrdiff_t(offset), mem.begin() + ptrdiff_t(offset + size)};
  }
};

struct format_row {
  const char* fourcc;
  int32_t bpp;  // 0: planar 4:2:0
};
const format_row kFormats[] = {{"UYVY", 2}, {"YUY2", 2}, {"YV12", 0}, {"BGR4", 4}, {"BGR3", 3}, {"R565", 2},
                               {"R555", 2}, {"I420", 0}, {"YUYV", 2}, {"BGRA", 4}, {"VUYA", 4}, {"R32C", 4},
                               {"YuYv", 2}};

// One get-frame call: the packed picture, or the Y, Cb, Cr planes one after the other.
struct fetched {
  std::vector<uint8_t> bytes;
  band_job job{};  // the band converter's view of the request (output pointers and pitches)
};
fetched fetch(StreamDriver& d, const format_row& fm, int32_t w, int32_t h, bool half) {
  mpeg_output_frame o{};
  o.width = w;
  o.height = h;
  o.fourcc = fcc(fm.fourcc);
  fetched r;
  if (fm.bpp) {
    guarded out(size_t(w) * size_t(fm.bpp) * size_t(h));
    o.plane[0] = out.data();
    o.pitch[0] = w * fm.bpp;
    d.command(MPEGIN_CMD_GET_FRAME, half ? 1 : 0, &o, sizeof(o));
    r.job.dst = o.plane[0];
    r.job.dst_pitch = o.pitch[0];
    r.bytes = out.bytes();
    return r;
  }
  guarded y(size_t(w) * size_t(h)), cb(size_t(w / 2) * size_t(h / 2)), cr(size_t(w / 2) * size_t(h / 2));
  const bool yv12 = std::string(fm.fourcc) == "YV12";
  o.plane[0] = y.data();
  o.plane[1] = yv12 ? cr.data() : cb.data();
  o.plane[2] = yv12 ? cb.data() : cr.data();
  o.pitch[0] = w;
  o.pitch[1] = o.pitch[2] = w / 2;
  d.command(MPEGIN_CMD_GET_FRAME, half ? 1 : 0, &o, sizeof(o));
  r.job.dst = y.data(), r.job.dst_u = cb.data(), r.job.dst_v = cr.data();
  r.job.dst_pitch = w, r.job.dst_pitch_u = r.job.dst_pitch_v = w / 2;
  r.bytes = y.bytes();
  for (const guarded* p : {&cb, &cr}) {
    const std::vector<uint8_t> b = p->bytes();
    r.bytes.insert(r.bytes.end(), b.begin(), b.end());
  }
  return r;
}

// The frame's planes as ffmpeg's raw yuv422p picture. 4:2:0 chroma rows are repeated as the
// band converter reads them (row n from chroma row n / 2, or of an interlaced frame from its
// field's row 2 (n / 4) + n % 2), so a comparison measures the colour arithmetic alone.
std::vector<uint8_t> raw_422(const Frame& f, bool interlaced) {
  std::vector<uint8_t> raw;
  for (int p = 0; p < 3; ++p) {
    const int32_t w = p ? (f.w + 1) / 2 : f.w;
    for (int32_t n = 0; n < f.h; ++n) {
      int32_t r = n;
      if (p && f.chroma == 1) r = std::min(interlaced ? 2 * (n >> 2) + (n & 1) : n >> 1, f.rows[p] - 1);
      const uint8_t* row = f.plane[p].data() + size_t(r) * size_t(f.pitch[p]);
      raw.insert(raw.end(), row, row + w);
    }
  }
  return raw;
}

// B, G, R bytes of every pixel of an output format (16-bit formats widened to 8 bits).
std::vector<uint8_t> bgr_of(const std::vector<uint8_t>& px, const char* fourcc) {
  const std::string f = fourcc;
  std::vector<uint8_t> out;
  if (f == "BGR4" || f == "BGR3" || f == "bgr24") {
    const size_t step = f == "BGR4" ? 4 : 3;
    for (size_t i = 0; i + 2 < px.size(); i += step) out.insert(out.end(), {px[i], px[i + 1], px[i + 2]});
    return out;
  }
  const bool r565 = f == "R565";
  for (size_t i = 0; i + 1 < px.size(); i += 2) {
    const uint32_t v = px[i] | uint32_t(px[i + 1]) << 8;
    const uint32_t b = v & 31, g = r565 ? (v >> 5) & 63 : (v >> 5) & 31, r = r565 ? v >> 11 : (v >> 10) & 31;
    out.push_back(uint8_t(b << 3 | b >> 2));
    out.push_back(uint8_t(r565 ? (g << 2 | g >> 4) : (g << 3 | g >> 2)));
    out.push_back(uint8_t(r << 3 | r >> 2));
  }
  return out;
}

class PictureOutputPeer : public ::testing::TestWithParam<OutputCase> {};

TEST_P(PictureOutputPeer, EveryFourccEqualsItsModelOnTheDecodersPlanes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const OutputCase& c = GetParam();
  zandu_test::TempDir dir;
  const std::string file = dir.file("s.m2v");
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc2=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                       ":rate=25,gblur=sigma=1.5",
                                   "-frames:v", "2", "-bf", "0", "-c:v", "mpeg2video", "-q:v", "3", "-pix_fmt",
                                   c.c422 ? "yuv422p" : "yuv420p"};
  if (c.interlaced) args.insert(args.end(), {"-flags", "+ilme+ildct", "-top", "1"});
  args.insert(args.end(), {"-f", "mpeg2video", file});
  ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
  const std::vector<uint8_t> es = zandu_test::read_file(file);
  ASSERT_FALSE(es.empty());

  StreamDriver d(mpeg_open_video_stream(0, 1), mpeg_fourcc('I', '4', '2', '0'));
  d.start(0);
  const DecodeRun run = d.decode(es.data(), es.size(), {65536, 0});
  ASSERT_EQ(run.pictures.size(), 2u);
  const uint32_t features = detect_features();
  const int32_t chroma = c.c422 ? 2 : 1;

  for (const bool deinterlace : {false, true}) {
    SCOPED_TRACE(deinterlace ? "deinterlaced" : "as decoded");
    d.command(MPEGIN_CMD_SET_FLAGS, deinterlace ? 0x100 : 0);
    g_capture = {};
    const mpeg_extp_holder holder{capture_planes};
    mpeg_output_frame e{};
    e.width = c.w;
    e.height = c.h;
    e.fourcc = fcc("EXTP");
    e.extp_callback = const_cast<mpeg_extp_holder*>(&holder);
    d.command(MPEGIN_CMD_GET_FRAME, 0, &e, sizeof(e));
    ASSERT_EQ(g_capture.calls, 1);
    const Frame f = g_capture.frame;
    const int32_t kind = g_capture.kind;
    ASSERT_EQ(f.chroma, chroma);
    ASSERT_EQ(kind, deinterlace ? 2 : c.interlaced ? 1 : 0);

    for (const format_row& fm : kFormats) {
      for (const bool half : {false, true}) {
        SCOPED_TRACE(std::string(fm.fourcc) + (half ? " half" : " full"));
        const int32_t w = half ? c.w / 2 : c.w, h = half ? c.h / 2 : c.h;
        const fetched got = fetch(d, fm, w, h, half);
        const frame_route_plan plan = plan_frame_output(fcc(fm.fourcc), chroma, kind, half, features);
        std::vector<uint8_t> want;
        if (plan.route == frame_route::band) {
          // The tier the band converter runs for these buffers.
          frame_converter fc;
          frame_converter_init(&fc);
          ASSERT_TRUE(frame_converter_setup(&fc, chroma - 1, plan.band_format, plan.band_tier, false));
          band_job job = got.job;
          job.width = w, job.rows = h, job.src_pitch_y = f.pitch[0];
          frame_converter_fit_alignment(&fc, job);
          want = band_model(f, plan.band_format, fc.tier, kind, w, h);
          frame_converter_release(&fc);
        } else if (plan.route == frame_route::member) {
          want = model(f, plan.member, w, h, fm.bpp);
        } else if (plan.route == frame_route::plane_copy && half) {
          for (int p = 0; p < 3; ++p) {
            const std::vector<uint8_t> m = half_planar_model(f, p, kind, w, h);
            want.insert(want.end(), m.begin(), m.end());
          }
        } else if (plan.route == frame_route::plane_copy) {
          for (int p = 0; p < 3; ++p) {
            const std::vector<uint8_t> m = plane_copy_model(f, p, kind, w, h);
            want.insert(want.end(), m.begin(), m.end());
          }
        } else {
          FAIL() << "no route";
        }
        ASSERT_EQ(got.bytes.size(), want.size());
        EXPECT_TRUE(got.bytes == want) << "differs from its model";

        // I420 and YV12 of 4:2:0 pictures as decoded are the decoder's planes.
        if (!fm.bpp && !half && chroma == 1 && kind != 2) {
          std::vector<uint8_t> planes;
          for (int p = 0; p < 3; ++p)
            for (int32_t r = 0; r < (p ? h / 2 : h); ++r) {
              const uint8_t* row = f.plane[p].data() + size_t(r) * size_t(f.pitch[p]);
              planes.insert(planes.end(), row, row + (p ? w / 2 : w));
            }
          EXPECT_TRUE(got.bytes == planes) << "not the decoder's planes";
        }
        if (half || kind == 2) continue;
        const std::string fourcc = fm.fourcc;
        const std::vector<uint8_t> raw = raw_422(f, kind == 1);
        // RGB: swscale's BT.601 conversion of the same samples.
        if (fourcc == "BGR4" || fourcc == "BGR3" || fourcc == "R565" || fourcc == "R555") {
          const auto ref = zandu_test::convert_raw_picture(raw, c.w, c.h, "yuv422p", "bgr24",
                                                           "in_range=tv:in_color_matrix=bt601:flags=accurate_rnd",
                                                           {"-sws_dither", "none"});
          ASSERT_TRUE(ref.has_value());
          const std::vector<uint8_t> a = bgr_of(got.bytes, fm.fourcc), b = bgr_of(*ref, "bgr24");
          ASSERT_EQ(a.size(), b.size());
          const double floor = fourcc == "R555" ? 37 : fourcc == "R565" ? 38 : 45;
          const double psnr = zandu_test::psnr_8bit(a.data(), b.data(), a.size());
          EXPECT_GE(psnr, floor);
        }
        // 4:2:2 packing: ffmpeg's yuyv422 and uyvy422 of the same planes.
        if (c.c422 && (fourcc == "YuYv" || fourcc == "YUY2" || fourcc == "UYVY")) {
          const auto ref =
              zandu_test::convert_raw_picture(raw, c.w, c.h, "yuv422p", fourcc == "UYVY" ? "uyvy422" : "yuyv422");
          ASSERT_TRUE(ref.has_value());
          EXPECT_TRUE(got.bytes == *ref) << "not ffmpeg's packing";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, PictureOutputPeer, ::testing::ValuesIn(output_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zandu::mpgvdec::test

// Time code counting, the information overlay and the planar picture output.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "peer_streams.h"
#include "output_frame_fixture.h"
#include "picture_output.h"
#include "stream_driver.h"
#include "timecode_overlay.h"

namespace zandu::mpgvdec::test {
namespace {

// ---- time code ------------------------------------------------------------------------------

struct TimeCodeCase {
  const char* name;
  int32_t rate;
  mpeg_time_code gop;
  int32_t progressive_sequence;
  std::vector<int32_t> rff;  // repeat_first_field per picture; the first picture has temporal_reference 0
  int32_t top_field_first;
  std::vector<std::string> expected;  // time code of each picture
};

std::string text_of(const mpeg_time_code& t) {
  char s[32];
  std::snprintf(s, sizeof(s), "%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.pictures);
  return s;
}

class TimeCode : public ::testing::TestWithParam<TimeCodeCase> {};

TEST_P(TimeCode, CountsPicturesFromTheGopHeader) {
  const TimeCodeCase& c = GetParam();
  mpeg_time_code_counter counter;
  counter.rate = c.rate;
  std::vector<std::string> got;
  for (size_t i = 0; i < c.expected.size(); ++i) {
    mpeg_time_code_input in{};
    in.temporal_reference = int32_t(i);
    in.repeat_first_field = i < c.rff.size() ? c.rff[i] : 0;
    in.top_field_first = c.top_field_first;
    in.progressive_sequence = c.progressive_sequence;
    in.gop = c.gop;
    mpeg_time_code out;
    advance_time_code(counter, in, out);
    got.push_back(text_of(out));
  }
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeCode,
    ::testing::Values(
        TimeCodeCase{"second_and_minute_carry", 25, {0, 0, 59, 23, 0, 1}, 1, {}, 0,
                     {"00:00:59:23", "00:00:59:24", "00:01:00:00", "00:01:00:01"}},
        TimeCodeCase{"day_wraps", 25, {23, 59, 59, 24, 0, 1}, 1, {}, 0, {"23:59:59:24", "00:00:00:00"}},
        TimeCodeCase{"drop_frame_minute_1", 30, {0, 0, 59, 28, 1, 1}, 1, {}, 0,
                     {"00:00:59:28", "00:00:59:29", "00:01:00:02", "00:01:00:03"}},
        TimeCodeCase{"drop_frame_minute_10", 30, {0, 9, 59, 28, 1, 1}, 1, {}, 0,
                     {"00:09:59:28", "00:09:59:29", "00:10:00:00", "00:10:00:01"}},
        TimeCodeCase{"no_frame_rate", 0, {1, 2, 3, 4, 0, 1}, 1, {}, 0, {"00:00:00:00", "00:00:00:00"}},
        TimeCodeCase{"progressive_repeat_with_tff", 24, {0, 0, 0, 0, 0, 1}, 1, {1, 0, 0}, 1,
                     {"00:00:00:00", "00:00:00:03", "00:00:00:04"}},
        TimeCodeCase{"progressive_repeat", 24, {0, 0, 0, 0, 0, 1}, 1, {1, 0}, 0, {"00:00:00:00", "00:00:00:02"}},
        TimeCodeCase{"interlaced_repeat", 30, {0, 0, 0, 0, 0, 1}, 0, {1, 1, 0}, 1,
                     {"00:00:00:00", "00:00:00:02", "00:00:00:03"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- overlay layout and drawing ---------------------------------------------------------------

struct Planes {
  int32_t w, h, chroma;
  std::vector<uint8_t> mem[3];
  mpeg_overlay_target target() {
    mpeg_overlay_target t{};
    const int32_t cw = chroma == 3 ? w : w / 2, ch = chroma == 1 ? h / 2 : h;
    for (int p = 0; p < 3; ++p) {
      t.pitch[p] = p ? cw : w;
      t.rows[p] = p ? ch : h;
      mem[p].resize(size_t(t.pitch[p]) * size_t(t.rows[p]));
      t.plane[p] = mem[p].data();
    }
    t.chroma_format = chroma;
    t.horizontal_size = w;
    t.vertical_size = h;
    return t;
  }
};

TEST(Overlay, AutoScaleFollowsThePictureHeightAndItemsWrap) {
  struct Row {
    int32_t w, h;
    uint8_t items;
    int32_t scale, lines;
  };
  for (const Row r : {Row{720, 576, 15, 1, 1}, Row{352, 576, 15, 1, 2}, Row{176, 144, 3, 0, 1},
                      Row{176, 144, 15, 0, 2}, Row{1920, 1088, 15, 2, 1}, Row{64, 48, 15, 0, 4}}) {
    Planes planes{r.w, r.h, 1, {}};
    const mpeg_overlay_target t = planes.target();
    mpeg_frame_overlay o;
    mpeg_overlay_settings s;
    s.items = r.items;
    ASSERT_TRUE(o.layout(s, t));
    EXPECT_EQ(o.scale(), r.scale) << r.w << "x" << r.h;
    EXPECT_EQ(o.lines(), r.lines) << r.w << "x" << r.h;
    EXPECT_LE(10 + o.area_width(0), r.w);
    EXPECT_LE(10 + o.area_height(0), r.h);
  }
}

TEST(Overlay, DrawStaysInItsAreaAndRestorePutsThePixelsBack) {
  for (const int32_t chroma : {1, 2, 3}) {
    for (const uint8_t items : {uint8_t(1), uint8_t(6), uint8_t(15)}) {
      Planes planes{160, 64, chroma, {}};
      const mpeg_overlay_target t = planes.target();
      std::mt19937 rng(chroma * 16 + items);
      for (auto& m : planes.mem)
        for (auto& b : m) b = uint8_t(rng());
      const std::vector<uint8_t> before[3] = {planes.mem[0], planes.mem[1], planes.mem[2]};
      mpeg_frame_overlay o;
      mpeg_overlay_settings s;
      s.items = items;
      ASSERT_TRUE(o.draw(s, t, 2, mpeg_time_code{1, 2, 3, 4, 1, 1}));
      EXPECT_TRUE(o.drawn());
      EXPECT_NE(planes.mem[0], before[0]);
      // Only the area changes.
      const int32_t sx = chroma == 3 ? 0 : 1, sy = chroma == 1 ? 1 : 0;
      for (int p = 0; p < 3; ++p) {
        const int32_t x0 = p ? 10 >> sx : 10, y0 = p ? 10 >> sy : 10;
        for (int32_t y = 0; y < t.rows[p]; ++y)
          for (int32_t x = 0; x < t.pitch[p]; ++x) {
            const bool inside = x >= x0 && x < x0 + o.area_width(p) && y >= y0 && y < y0 + o.area_height(p);
            const size_t i = size_t(y) * size_t(t.pitch[p]) + size_t(x);
            if (!inside) {
              ASSERT_EQ(planes.mem[p][i], before[p][i]) << "plane " << p << " at " << x << "," << y;
            }
          }
      }
      // The chroma under a drawn cell is grey.
      EXPECT_EQ(planes.mem[1][size_t(10 >> sy) * size_t(t.pitch[1]) + size_t(10 >> sx)], 128);
      o.restore();
      EXPECT_FALSE(o.drawn());
      EXPECT_EQ(planes.mem[0], before[0]);
      EXPECT_EQ(planes.mem[1], before[1]);
      EXPECT_EQ(planes.mem[2], before[2]);
    }
  }
}

TEST(Overlay, TinyPicturesAreLeftAlone) {
  Planes planes{10, 10, 1, {}};
  const mpeg_overlay_target t = planes.target();
  mpeg_frame_overlay o;
  mpeg_overlay_settings s;
  s.items = 15;
  EXPECT_FALSE(o.draw(s, t, 1, mpeg_time_code{}));
  EXPECT_FALSE(o.drawn());
}

// Decoded with the overlay on, pictures differ from the plain decode only under the overlay:
// references are restored before they are predicted from.
TEST(Overlay, StreamOverlayLeavesPredictionsUntouched) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const PeerStream s = peer_streams()[2];  // MPEG-2 progressive with B pictures
  const std::vector<uint8_t> es = make_peer_stream(s, dir);
  ASSERT_FALSE(es.empty());
  for (const uint32_t order : {0u, uint32_t(MPEGIN_FLAG_DISPLAY_ORDER)}) {
    DecodeRun plain, marked;
    {
      StreamDriver d(mpeg_open_video_stream(0, 1), mpeg_fourcc('I', '4', '2', '0'));
      d.start(order);
      plain = d.decode(es.data(), es.size(), {65536, 0});
    }
    {
      StreamDriver d(mpeg_open_video_stream(0, 1), mpeg_fourcc('I', '4', '2', '0'));
      d.start(order | MPEGIN_FLAG_OVERLAY_TIME_CODE | MPEGIN_FLAG_OVERLAY_TYPE);
      marked = d.decode(es.data(), es.size(), {65536, 0});
    }
    ASSERT_EQ(plain.pictures.size(), marked.pictures.size());
    // QCIF at scale 0: time code and type on one line, luma rows 10 to 21.
    const size_t luma = 176 * 144;
    for (size_t i = 0; i < plain.pictures.size(); ++i) {
      const auto& a = plain.pictures[i].pixels;
      const auto& b = marked.pictures[i].pixels;
      ASSERT_EQ(a.size(), b.size());
      EXPECT_NE(a, b) << "picture " << i << " carries the overlay";
      EXPECT_TRUE(std::equal(a.begin() + 22 * 176, a.begin() + ptrdiff_t(luma), b.begin() + 22 * 176))
          << "picture " << i;
      for (int p = 0; p < 2; ++p) {
        const size_t base = luma + size_t(p) * 88 * 72;
        EXPECT_TRUE(std::equal(a.begin() + ptrdiff_t(base + 11 * 88), a.begin() + ptrdiff_t(base + 88 * 72),
                               b.begin() + ptrdiff_t(base + 11 * 88)))
            << "picture " << i << " chroma " << p;
      }
    }
  }
}

// ---- picture output --------------------------------------------------------------------------


uint8_t sample(const Frame& f, int p, int32_t x, int32_t y) { return f.plane[p][size_t(y) * size_t(f.pitch[p]) + size_t(x)]; }

TEST(PictureOutput, PlanarFormatsFromBothChromaFormats) {
  frame_converter c;
  frame_converter_init(&c);
  struct Row {
    const char* fourcc;
    int32_t source_chroma;
    int32_t kind;
  };
  for (const Row r : {Row{"I420", 1, 0}, Row{"YV12", 1, 0}, Row{"I422", 1, 0}, Row{"YV16", 1, 1}, Row{"I420", 2, 0},
                      Row{"I420", 2, 1}, Row{"I422", 2, 0}, Row{"IYUV", 2, 2}}) {
    const int32_t w = 50, h = 36;
    Frame f = make_frame(w, h, r.source_chroma, 9);
    const uint32_t fourcc = mpeg_fourcc(r.fourcc[0], r.fourcc[1], r.fourcc[2], r.fourcc[3]);
    const bool out422 = r.fourcc[1] == '4' ? r.fourcc[3] == '2' : r.fourcc[3] == '6';
    const int32_t cw = (w + 1) / 2, ch = out422 ? h : (h + 1) / 2;
    std::vector<uint8_t> y(size_t(w * h)), u(size_t(cw * ch)), v(size_t(cw * ch));
    mpeg_output_frame d{};
    d.width = w;
    d.height = h;
    d.fourcc = fourcc;
    const bool swap = r.fourcc[0] == 'Y';
    d.plane[0] = y.data();
    d.plane[1] = swap ? v.data() : u.data();
    d.plane[2] = swap ? u.data() : v.data();
    d.pitch[0] = w;
    d.pitch[1] = d.pitch[2] = cw;
    ASSERT_TRUE(get_frame_full_size(c, f.source(r.kind), d)) << r.fourcc;
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) ASSERT_EQ(y[size_t(j * w + i)], sample(f, 0, i, j));
    for (int p = 1; p < 3; ++p) {
      const std::vector<uint8_t>& out = p == 1 ? u : v;
      for (int32_t j = 0; j < ch; ++j) {
        for (int32_t i = 0; i < cw; ++i) {
          int32_t expect;
          const bool fields = r.kind == 1;
          if (r.source_chroma == 1 && out422) {
            const int32_t src = fields ? (((j >> 1) >> 1) << 1) | (j & 1) : j >> 1;
            expect = sample(f, p, i, std::min(src, f.rows[p] - 1));
          } else if (r.source_chroma == 2 && !out422) {
            const int32_t a = fields ? ((2 * (j >> 1)) << 1) | (j & 1) : 2 * j;
            const int32_t b = fields ? ((2 * (j >> 1) + 1) << 1) | (j & 1) : 2 * j + 1;
            expect = (sample(f, p, i, std::min(a, h - 1)) + sample(f, p, i, std::min(b, h - 1)) + 1) >> 1;
          } else {
            expect = sample(f, p, i, j);
          }
          ASSERT_EQ(out[size_t(j * cw + i)], expect) << r.fourcc << " from " << r.source_chroma << " plane " << p
                                                     << " at " << i << "," << j;
        }
      }
    }
  }
  frame_converter_release(&c);
}

TEST(PictureOutput, HalfSizeAveragesAndTheDescriptorIsCutToThePicture) {
  frame_converter c;
  frame_converter_init(&c);
  Frame f = make_frame(40, 32, 1, 3);
  std::vector<uint8_t> out(64 * 64 * 2, 0xEE);
  mpeg_output_frame d{};
  d.width = 64;  // larger than half the picture: cut to 20 x 16
  d.height = 64;
  d.fourcc = mpeg_fourcc('I', '4', '2', '0');
  d.plane[0] = out.data();
  d.plane[1] = out.data() + 64 * 64;
  d.plane[2] = d.plane[1] + 32 * 32;
  d.pitch[0] = 64;
  d.pitch[1] = d.pitch[2] = 32;
  ASSERT_TRUE(get_frame_half_size(c, f.source(0), d, 1));
  for (int32_t j = 0; j < 64; ++j)
    for (int32_t i = 0; i < 64; ++i) {
      const uint8_t got = out[size_t(j * 64 + i)];
      if (i < 20 && j < 16) {
        const int32_t e = (sample(f, 0, 2 * i, 2 * j) + sample(f, 0, 2 * i + 1, 2 * j) + sample(f, 0, 2 * i, 2 * j + 1) +
                           sample(f, 0, 2 * i + 1, 2 * j + 1) + 2) >> 2;
        ASSERT_EQ(got, e) << i << "," << j;
      } else {
        ASSERT_EQ(got, 0xEE) << "written outside the picture at " << i << "," << j;
      }
    }
  // A full-size descriptor larger than the picture is cut to it as well.
  std::fill(out.begin(), out.end(), 0xEE);
  ASSERT_TRUE(get_frame_full_size(c, f.source(0), d));
  EXPECT_EQ(out[39], sample(f, 0, 39, 0));
  EXPECT_EQ(out[40], 0xEE);
  EXPECT_EQ(out[size_t(32 * 64)], 0xEE);
  // Formats this output does not serve, and 4:4:4 frames, are left alone.
  Frame f444 = make_frame(40, 32, 3, 4);
  EXPECT_FALSE(get_frame_full_size(c, f444.source(0), d));
  d.fourcc = mpeg_fourcc('A', 'B', 'C', 'D');
  EXPECT_FALSE(get_frame_full_size(c, f.source(0), d));
  EXPECT_FALSE(get_frame_half_size(c, f.source(0), d, 1));
  frame_converter_release(&c);
}

}  // namespace
}  // namespace zandu::mpgvdec::test

// Time code counting and the information overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "peer_streams.h"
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
  // May be shorter than `expected`: the test uses 0 for pictures past its end, so `{}` means that
  // no picture repeats a field.
  std::vector<int32_t> rff;  // repeat_first_field per picture; the first picture has temporal_reference 0
  int32_t top_field_first;
  std::vector<std::string> expected;  // time code of each picture
};

// Writes a colon before the picture number in drop frame time codes as well, so the drop frame
// cases expect colons throughout.
std::string text_of(const mpeg_time_code& t) {
  char s[32];
  std::snprintf(s, sizeof(s), "%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.pictures);
  return s;
}

class TimeCode : public ::testing::TestWithParam<TimeCodeCase> {};

// One counter is carried through all pictures of a case, because the time code of a picture
// depends on the repeats of those before it. The GOP time code handed in stays the same from
// picture to picture; only temporal_reference and repeat_first_field can change.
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

// Drop frame counting leaves out picture numbers 00 and 01 when a minute starts, so 00:00:59:29 is
// followed by 00:01:00:02, but not in minute 10. In a progressive sequence a repeated picture
// lasts three pictures with top_field_first and two without, hence the steps to 03 and to 02. In
// an interlaced one a repeat adds a single field: the second picture starts after 3 fields and
// counts as 02, the third after 6 fields and counts as 03. A rate of 0 gives zeros whatever the
// GOP says.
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
  // The target points into `mem`, so this object has to outlive it and `mem` must not be resized
  // in between. Pitch equals plane width, with no padding. Chroma 1 halves both directions, 2 only
  // the width, 3 neither: 160x64 gives chroma planes of 80x32, 80x64 and 160x64.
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

// Items are a bit mask, so 15 asks for four items and 3 for two. At equal height the width decides
// the wrapping: 720x576 holds all four on one line, 352x576 needs two lines at the same scale, and
// 64x48 ends up with one item per line.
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
    // The area starts 10 samples from the left and top edges, so that margin counts towards what
    // has to fit.
    EXPECT_LE(10 + o.area_width(0), r.w);
    EXPECT_LE(10 + o.area_height(0), r.h);
  }
}

TEST(Overlay, DrawStaysInItsAreaAndRestorePutsThePixelsBack) {
  for (const int32_t chroma : {1, 2, 3}) {
    for (const uint8_t items : {uint8_t(1), uint8_t(6), uint8_t(15)}) {
      Planes planes{160, 64, chroma, {}};
      const mpeg_overlay_target t = planes.target();
      // A different seed for each pair, such as 2 * 16 + 6 = 38, gives repeatable noise. On flat
      // planes a misplaced write or a wrong restore could go unnoticed.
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
        // The margin shrinks with the chroma sampling: 10 luma samples become 5 in a halved
        // direction and stay 10 in a full one.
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
      // Restoring has to bring back all three planes exactly, since a decoder goes on predicting
      // from these same samples.
      o.restore();
      EXPECT_FALSE(o.drawn());
      EXPECT_EQ(planes.mem[0], before[0]);
      EXPECT_EQ(planes.mem[1], before[1]);
      EXPECT_EQ(planes.mem[2], before[2]);
    }
  }
}

// The 10 sample margin alone uses up a 10x10 picture, so draw has to refuse and leave nothing to
// restore.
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
  // The row and plane offsets further down are written for 176x144 in 4:2:0, so the entry picked
  // here must keep that format.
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
      // Only the overlay flags differ from the plain run; chunking, worker count and picture order
      // are the same, so they cannot explain a difference in pixels.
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
      // Compares from row 22, just below the overlay, to the end of luma. Had a marked reference
      // been used for prediction, motion could have carried overlay samples down into these rows.
      EXPECT_TRUE(std::equal(a.begin() + 22 * 176, a.begin() + ptrdiff_t(luma), b.begin() + 22 * 176))
          << "picture " << i;
      for (int p = 0; p < 2; ++p) {
        // Cb starts at 176 * 144 = 25344 and Cr 88 * 72 = 6336 bytes later, at 31680. Chroma row
        // 11 corresponds to luma row 22.
        const size_t base = luma + size_t(p) * 88 * 72;
        EXPECT_TRUE(std::equal(a.begin() + ptrdiff_t(base + 11 * 88), a.begin() + ptrdiff_t(base + 88 * 72),
                               b.begin() + ptrdiff_t(base + 11 * 88)))
            << "picture " << i << " chroma " << p;
      }
    }
  }
}

}  // namespace
}  // namespace zandu::mpgvdec::test

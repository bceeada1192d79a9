// Source preparation: the noise reducer, the prefilter and the row smoothing on small planes
// with hand-computed results; the preparation of frames in the ring (plane widths, passes,
// frames without pixels); and a stream with a frame handed in without pixels, decoded by ffmpeg.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bufstream.h"
#include "encoder.h"
#include "mpeg_v_settings.h"
#include "mpegvout.h"
#include "source_prep.h"
#include "test_support.h"
#include "zandu_test/peers.h"

namespace {

struct Plane {
  int w, h;
  std::vector<uint8_t> px;
  Plane(int w_, int h_, uint8_t fill) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, fill) {}
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

// ---- filter passes ---------------------------------------------------------------------

struct DenoiseCase {
  const char* name;
  int strength;
  uint8_t centre;      // value at (2, 2)
  uint8_t around;      // the other pixels
  bool edge;           // columns 3 and up set to 255
  uint8_t expected;    // (2, 2) afterwards
};

// Centre 101 among 100s, strength 10 (k = 16): g = 2, class 0, the weighted mean
// (48 C + 12 X + 8 Y + 63) >> 7 = 100. Centre 110: g = 20, class 1 (52, 11, 8) -> 104.
// Centre 160: g = 120, class 7 (76, 9, 4) -> 136. A vertical edge next to the pixel gives
// g = 765, class 47: unchanged. Strength 1 (k = 114) makes centre 110 class 8 (80, 8, 4) -> 106.
const DenoiseCase kDenoiseCases[] = {
    {"flat_weighted_mean", 10, 101, 100, false, 100},
    {"small_gradient_class1", 10, 110, 100, false, 104},
    {"larger_gradient_class7", 10, 160, 100, false, 136},
    {"edge_unchanged", 10, 0, 0, true, 0},
    {"weak_strength_class8", 1, 110, 100, false, 106},
};

class DenoiseRows : public ::testing::TestWithParam<DenoiseCase> {};

TEST_P(DenoiseRows, CentrePixel) {
  const DenoiseCase& c = GetParam();
  // In 6 x 5 samples the pixel (2, 2) has a full ring of neighbours and is not on the outer rows
  // or columns, which the passes leave alone.
  Plane p(6, 5, c.around);
  if (c.edge)
    for (int y = 0; y < p.h; ++y)
      for (int x = 3; x < p.w; ++x) p.at(x, y) = 255;
  p.at(2, 2) = c.centre;
  venc_denoise_pass(p.px.data(), p.w, p.w, p.h, c.strength);
  // X and Y in the table's comment are sums over four neighbours. For centre 110 in class 1: 52 *
  // 110 + 11 * 400 + 8 * 400 + 63 = 13383, and 13383 >> 7 = 104.
  EXPECT_EQ(p.at(2, 2), c.expected);
}

INSTANTIATE_TEST_SUITE_P(SourcePrep, DenoiseRows, ::testing::ValuesIn(kDenoiseCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Prefilter rows by level: a spike of 64 in a black plane turns into w0 at the centre, w1 on
// the four direct neighbours and w2 on the diagonals, all from the unfiltered values.
struct PrefilterCase {
  int level;
  uint8_t w0, w1, w2;
};
// Each row keeps the total of the spike, for instance 40 + 4 * 4 + 4 * 2 = 64 at level 5. Levels
// 10 and 12 give the row of level 9, because a single pass gets no stronger than that.
const PrefilterCase kPrefilterCases[] = {
    {0, 60, 1, 0}, {1, 56, 2, 0}, {2, 52, 3, 0}, {5, 40, 4, 2}, {9, 24, 6, 4}, {10, 24, 6, 4}, {12, 24, 6, 4},
};

class PrefilterRows : public ::testing::TestWithParam<PrefilterCase> {};

TEST_P(PrefilterRows, SpikeSpreadsByTheLevelsRow) {
  const PrefilterCase& c = GetParam();
  Plane p(7, 7, 0);
  p.at(3, 3) = 64;
  venc_prefilter_pass(p.px.data(), p.w, p.w, p.h, c.level);
  EXPECT_EQ(p.at(3, 3), c.w0);
  for (auto [x, y] : {std::pair{2, 3}, {4, 3}, {3, 2}, {3, 4}}) EXPECT_EQ(p.at(x, y), c.w1) << x << "," << y;
  for (auto [x, y] : {std::pair{2, 2}, {4, 2}, {2, 4}, {4, 4}}) EXPECT_EQ(p.at(x, y), c.w2) << x << "," << y;
  // Two samples away on both axes, so outside the 3 x 3 reach of one pass.
  EXPECT_EQ(p.at(1, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(SourcePrep, PrefilterRows, ::testing::ValuesIn(kPrefilterCases),
                         [](const auto& i) { return "level" + std::to_string(i.param.level); });

TEST(SourcePrep, OuterRowsAndColumnsNeverChange) {
  Plane base(24, 18, 0);
  for (size_t i = 0; i < base.px.size(); ++i) base.px[i] = static_cast<uint8_t>((i * 73 + (i >> 3) * 19) & 255);
  using Pass = void (*)(Plane&);
  const Pass passes[] = {
      [](Plane& p) { venc_denoise_pass(p.px.data(), p.w, p.w, p.h, 400); },
      [](Plane& p) { venc_prefilter_pass(p.px.data(), p.w, p.w, p.h, 12); },
  };
  for (Pass pass : passes) {
    Plane p = base;
    pass(p);
    // Without this check a pass that did nothing would satisfy the border comparisons below.
    EXPECT_NE(p.px, base.px);
    for (int x = 0; x < p.w; ++x) {
      EXPECT_EQ(p.at(x, 0), base.at(x, 0));
      EXPECT_EQ(p.at(x, p.h - 1), base.at(x, p.h - 1));
    }
    for (int y = 0; y < p.h; ++y) {
      EXPECT_EQ(p.at(0, y), base.at(0, y));
      EXPECT_EQ(p.at(p.w - 1, y), base.at(p.w - 1, y));
    }
  }
}

TEST(SourcePrep, PlanesWiderThan1920AreNotFiltered) {
  // The limit is inclusive: 1920 is still filtered and 1921 is not. With three rows, row 1 is the
  // one row that a pass may change.
  for (int w : {1920, 1921}) {
    Plane p(w, 3, 0);
    p.at(5, 1) = 64;
    venc_prefilter_pass(p.px.data(), p.w, p.w, p.h, 9);
    // 24 is the centre weight of level 9 from the table above; 64 is the untouched spike.
    EXPECT_EQ(p.at(5, 1), w <= 1920 ? 24 : 64) << w;
    Plane q(w, 3, 100);
    q.at(5, 1) = 101;
    venc_denoise_pass(q.px.data(), q.w, q.w, q.h, 10);
    // 101 among 100s becomes 100 when filtered, as in the flat_weighted_mean case.
    EXPECT_EQ(q.at(5, 1), w <= 1920 ? 100 : 101) << w;
  }
}

TEST(SourcePrep, StrengthBelowOneLeavesThePlane) {
  Plane p(5, 5, 100);
  // Strength 1 already turns such a centre into 106, so an unchanged plane means that the pass did
  // not run at all.
  p.at(2, 2) = 110;
  const Plane before = p;
  venc_denoise_pass(p.px.data(), p.w, p.w, p.h, 0);
  venc_denoise_pass(p.px.data(), p.w, p.w, p.h, -7);
  EXPECT_EQ(p.px, before.px);
}

TEST(SourcePrep, RowSmoothingUsesUnfilteredNeighbours) {
  Plane p(5, 2, 0);
  const uint8_t row[5] = {40, 80, 0, 0, 200};
  for (int y = 0; y < 2; ++y) std::memcpy(&p.at(0, y), row, 5);
  // The third sample tells the two ways of filtering apart: from the unfiltered 80 it becomes 84
  // >> 3 = 10, while the already smoothed 65 would give 69 >> 3 = 8.
  venc_smooth_rows(p.px.data(), p.w, p.w, p.h);
  // (40 + 480 + 0 + 4) >> 3, (80 + 0 + 0 + 4) >> 3, (0 + 0 + 200 + 4) >> 3; ends kept.
  const uint8_t expected[5] = {40, 65, 10, 25, 200};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(p.at(x, y), expected[x]) << x << "," << y;
}

// ---- preparation of frames in the ring --------------------------------------------------

std::vector<std::string> g_errors;
void keep_err(const char* f, ...) {
  // vsnprintf cuts a longer message to 511 characters and still terminates it.
  char line[512];
  va_list a;
  va_start(a, f);
  std::vsnprintf(line, sizeof line, f, a);
  va_end(a);
  g_errors.emplace_back(line);
}
void quiet(const char*, ...) {}
void* lookup(const char* name) {
  const std::string n = name;
  // Errors are recorded so that a test can compare their text; the other three printers are
  // silenced, and an unknown name gets null.
  if (n == "err_printf") return reinterpret_cast<void*>(keep_err);
  if (n == "wrn_printf" || n == "inf_printf" || n == "prg_printf") return reinterpret_cast<void*>(quiet);
  return nullptr;
}

// An encoder object (New only) whose ring slots the test fills with buffers of its own.
class Prep : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    mpeg_v_settings s{};
    mpegOutVideoDefaults(&s, MPEG_TYPE_MPEG1, 1);
    s.horizontal_size = s.display_horizontal_size = 176;
    s.vertical_size = s.display_vertical_size = 144;
    e_ = mpegOutVideoNew(lookup, &s, 0, -1, 0, 0);
    ASSERT_NE(e_, nullptr);
    // Both filters start switched off, so that the copying tests can compare pixels exactly; tests
    // of the filters set their own levels after this.
    e_->noise_reduction_level = 0;
    e_->settings.prefilter_level = 0;
  }
  void TearDown() override {
    // The slots point to buffers that belong to buffers_. They are emptied first so that
    // mpegOutVideoFree finds no pointer to memory it does not own.
    for (auto& slot : e_->queue.ring) slot = nullptr;
    mpegOutVideoFree(e_);
  }
  // A buffer of w x h (4:2:0) in ring slot `slot`, filled by f(plane, x, y).
  src_buffer* add(uint32_t slot, int w, int h, uint32_t state, uint8_t (*f)(int, int, int) = nullptr) {
    auto b = std::make_unique<src_buffer>();
    EXPECT_NE(venc_planes_alloc(&b->picture, venc_crt_allocator, w, h, 1, VENC_PLANES_SOURCE), nullptr);
    b->state.store(state);
    for (int p = 0; p < 3 && f != nullptr; ++p) {
      const venc_plane& pl = b->picture.plane[p];
      for (int y = 0; y < pl.height; ++y)
        for (int x = 0; x < pl.width; ++x) pl.data[static_cast<ptrdiff_t>(y) * pl.stride + x] = f(p, x, y);
    }
    // The ring gets the bare address; moving the unique_ptr into buffers_ below does not move the
    // buffer itself.
    e_->queue.ring[venc_ring(slot)] = b.get();
    // The coded width follows the buffer added last, so the frames that one test adds should have
    // the same width.
    e_->params.coded_width = w;
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
  }
  // Copies the visible width of each row and drops the padding up to the stride, so planes with
  // different strides can be compared and the result fits a Plane.
  static std::vector<uint8_t> rows_of(const venc_plane& p) {
    std::vector<uint8_t> v;
    for (int y = 0; y < p.height; ++y) v.insert(v.end(), p.data + y * p.stride, p.data + y * p.stride + p.width);
    return v;
  }
  venc_encoder* e_ = nullptr;
  std::vector<std::unique_ptr<src_buffer>> buffers_;
};

// Neighbouring rows differ by about 3, so a row taken from the wrong field shows up in the
// comparison.
uint8_t rows_numbered(int p, int x, int y) { return static_cast<uint8_t>(p * 50 + y * 3 + (x & 1)); }
// Neighbouring samples differ strongly, which gives the filters something to change.
uint8_t textured(int p, int x, int y) { return static_cast<uint8_t>((x * 37 + y * 91 + p * 13 + ((x * y) & 7)) & 255); }

TEST_F(Prep, FrameWithoutPixelsCopiesTheProgressiveFrameBefore) {
  src_buffer* a = add(10, 176, 144, SRC_PIXELS, textured);
  src_buffer* b = add(11, 176, 144, SRC_NO_PIXELS);
  e_->progressive_frame = 1;
  venc_prepare_source(e_, 11);
  // Both bits are needed: the frame now counts as having pixels, and it stays marked as a copy of
  // the one before.
  EXPECT_EQ(b->state.load() & (SRC_PIXELS | SRC_PIXELS_FROM_PREVIOUS), SRC_PIXELS | SRC_PIXELS_FROM_PREVIOUS);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(rows_of(b->picture.plane[p]), rows_of(a->picture.plane[p])) << p;
}

TEST_F(Prep, FrameWithoutPixelsShowsTheLaterFieldLineDoubled) {
  // Top field first: the later field is the bottom one (odd rows); each row twice.
  for (int topfirst : {1, 0}) {
    // Slots 20 and 21 still hold the addresses of the freed buffers after this; both are
    // overwritten by the two add calls before the encoder looks at them.
    buffers_.clear();
    src_buffer* a = add(20, 176, 144, SRC_PIXELS, rows_numbered);
    src_buffer* b = add(21, 176, 144, SRC_NO_PIXELS);
    e_->progressive_frame = 0;
    e_->settings.deinterlacing_mode = 0;
    e_->settings.topfirst = topfirst;
    venc_prepare_source(e_, 21);
    for (int p = 0; p < 3; ++p) {
      const venc_plane& s = a->picture.plane[p];
      const venc_plane& d = b->picture.plane[p];
      for (int y = 0; y < d.height; ++y) {
        // Rows 6 and 7 both come from row 7 with the top field first, and both from row 6
        // otherwise.
        const int from = (y & ~1) + (topfirst ? 1 : 0);
        ASSERT_EQ(0, std::memcmp(d.data + y * d.stride, s.data + from * s.stride, d.width))
            << "topfirst " << topfirst << " plane " << p << " row " << y;
      }
    }
  }
}

TEST_F(Prep, WalkStopsAtAnEmptySlot) {
  add(30, 176, 144, SRC_PIXELS, textured);
  // Slot 31 empty.
  src_buffer* b = add(32, 176, 144, SRC_NO_PIXELS);
  e_->progressive_frame = 1;
  // The search goes back from slot 32 and ends at the empty slot 31, so the pixels in slot 30 are
  // not used even though they would fit.
  venc_prepare_source(e_, 32);
  EXPECT_EQ(b->state.load() & SRC_PIXELS, 0u);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], "can't insert! previous framebuffer does not exists!\n");
}

TEST_F(Prep, ZeroMotionRepeatCopiesOnlyWhenKept) {
  e_->progressive_frame = 1;
  add(40, 176, 144, SRC_PIXELS, textured);
  src_buffer* repeat = add(41, 176, 144, SRC_NO_PIXELS);
  e_->picture.zero_motion_mode = 1;
  venc_prepare_source(e_, 41);
  // With zero motion mode set and no SRC_KEEP the frame stays without pixels, which is also what
  // lets the second call on the same slot start afresh.
  EXPECT_EQ(repeat->state.load() & SRC_PIXELS, 0u);
  // fetch_or adds the bit and leaves the rest of the state as the first call left it.
  repeat->state.fetch_or(SRC_KEEP);
  venc_prepare_source(e_, 41);
  EXPECT_NE(repeat->state.load() & SRC_PIXELS, 0u);
  // A second frame without pixels copies the copied one.
  src_buffer* next = add(42, 176, 144, SRC_NO_PIXELS);
  e_->picture.zero_motion_mode = 0;
  venc_prepare_source(e_, 42);
  // The frame in slot 41 had no pixels of its own; once filled it serves as a source like a normal
  // frame.
  EXPECT_EQ(rows_of(next->picture.plane[0]), rows_of(repeat->picture.plane[0]));
}

TEST_F(Prep, CodedWidthDecidesWhichPlanesAreFiltered) {
  // Noise reduction and a prefilter at 1920 and 1936: above 1920 the noise reducer and the
  // luma prefilter are skipped, the 968-wide chroma planes are still prefiltered.
  e_->progressive_frame = 1;
  for (int w : {1920, 1936}) {
    buffers_.clear();
    src_buffer* b = add(50, w, 32, SRC_PIXELS, textured);
    // The planes are saved before the call because preparation filters them in place.
    std::vector<uint8_t> before[3];
    for (int p = 0; p < 3; ++p) before[p] = rows_of(b->picture.plane[p]);
    e_->noise_reduction_level = 10;
    e_->settings.prefilter_level = 1;
    venc_prepare_source(e_, 50);
    // The two sides must agree: luma has to change at 1920 and has to stay the same at 1936.
    EXPECT_EQ(rows_of(b->picture.plane[0]) != before[0], w == 1920) << w;
    for (int p = 1; p < 3; ++p) EXPECT_NE(rows_of(b->picture.plane[p]), before[p]) << w << " plane " << p;
  }
}

TEST_F(Prep, PrefilterLevelTwelveRunsThreeStrongestPasses) {
  e_->progressive_frame = 1;
  src_buffer* b = add(60, 176, 144, SRC_PIXELS, textured);
  Plane luma(176, 144, 0), chroma(88, 72, 0);
  luma.px = rows_of(b->picture.plane[0]);
  chroma.px = rows_of(b->picture.plane[1]);
  e_->settings.prefilter_level = 12;
  venc_prepare_source(e_, 60);
  // One pass at level 12 equals one at level 9, so the stronger effect of level 12 comes from
  // repeating the pass. Each pass works on the output of the one before.
  for (int k = 0; k < 3; ++k) {
    venc_prefilter_pass(luma.px.data(), luma.w, luma.w, luma.h, 9);
    venc_prefilter_pass(chroma.px.data(), chroma.w, chroma.w, chroma.h, 9);
  }
  EXPECT_EQ(rows_of(b->picture.plane[0]), luma.px);
  EXPECT_EQ(rows_of(b->picture.plane[1]), chroma.px);
}

TEST_F(Prep, SmoothingFlagSmoothsEveryRowOfEveryPlane) {
  e_->progressive_frame = 1;
  src_buffer* b = add(70, 176, 144, SRC_PIXELS, textured);
  // Smoothing is asked for by the frame's own flags and not by an encoder setting, so it is set on
  // the buffer after add.
  b->flags = MPEG_V_FRAME_SMOOTH;
  Plane cr(88, 72, 0);
  cr.px = rows_of(b->picture.plane[2]);
  venc_prepare_source(e_, 70);
  // The expected plane comes from the smoothing function itself, whose arithmetic is checked by
  // hand in RowSmoothingUsesUnfilteredNeighbours.
  venc_smooth_rows(cr.px.data(), cr.w, cr.w, cr.h);
  EXPECT_EQ(rows_of(b->picture.plane[2]), cr.px);
}

// ---- a stream with a frame handed in without pixels --------------------------------------

using Capture = venc_test::ByteCapture;

TEST(SourcePrepStream, FrameWithoutPixelsRepeatsTheEarlierPicture) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const int w = 176, h = 144;
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, MPEG_TYPE_MPEG1, 1);
  s.horizontal_size = s.display_horizontal_size = w;
  s.vertical_size = s.display_vertical_size = h;
  s.i_frame_distance = 12;
  // A distance of 1 leaves no B pictures, so coding order equals display order and the frame
  // before the hole is simply frame 1.
  s.p_frame_distance = 1;
  venc_encoder* e = mpegOutVideoNew(lookup, &s, 0, -1, 0, 0);
  ASSERT_NE(e, nullptr);
  Capture cap;
  ASSERT_EQ(mpegOutVideoInit(e, &cap.bs, 0, nullptr), 0);
  std::vector<std::vector<uint8_t>> sources;
  for (int t = 0; t < 4; ++t) {
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3 / 2, 128);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) frame[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x + y + 60 * t) & 255);
    // The pixels of the hole are kept although the encoder does not get them; the last check needs
    // them as the picture that must not appear.
    sources.push_back(frame);
    const bool hole = t == 2;
    ASSERT_EQ(mpegOutVideoPutFrame(e, hole ? nullptr : frame.data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'),
                                   hole ? uint32_t{MPEG_V_FRAME_NO_PIXELS} : 0u, nullptr),
              0);
  }
  // The stream is complete only after Done, so cap.bytes is read after it.
  ASSERT_EQ(mpegOutVideoDone(e, 0), 0);
  mpegOutVideoFree(e);

  zandu_test::TempDir dir;
  const std::string path = dir.file("hole.m1v");
  ASSERT_TRUE(zandu_test::write_file(path, cap.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  // Passthrough keeps ffmpeg from repeating or dropping pictures to hold a frame rate, so the
  // output has one picture for each coded one.
  const auto run = zandu_test::ffmpeg({"-i", path, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  ASSERT_TRUE(run.ok()) << run.err;
  const std::string* raw = &run.out;
  const size_t n = static_cast<size_t>(w) * h * 3 / 2;
  // Four pictures of 176 * 144 * 3 / 2 = 38016 bytes. This has to hold before the third is
  // addressed at offset 2 * n.
  ASSERT_EQ(raw->size(), 4 * n);
  // The third picture shows the second frame, not the frame its pixels would have been.
  const auto* shown = reinterpret_cast<const uint8_t*>(raw->data()) + 2 * n;
  // Luma alone is compared, because the chroma is 128 in each source and would say nothing about
  // which frame is shown.
  const size_t luma = static_cast<size_t>(w) * h;
  EXPECT_GT(zandu_test::psnr_8bit(shown, sources[1].data(), luma), 30.0);
  // Luma moves by 60 per frame, or by 196 where it wraps, so even an exact copy of frame 1 scores
  // at most about 12.6 dB against frame 2, well under the limit.
  EXPECT_LT(zandu_test::psnr_8bit(shown, sources[2].data(), luma), 20.0);
}

}  // namespace

// The input ring and its analysis: slot counts, the first picture, weights of equal frames
// and fades, scene cuts in a row, chapter frames and the second pass without analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dsp/x86/kernels_simd.h"
#include "engine/ring.h"
#include "win32/cpu_features.h"
#include "engine_fixture.h"

namespace avcenc {
namespace {

// Holds a ring for 176x144 pictures, with a luma margin of 32 and a chroma margin of 16, and
// destroys it at the end of the test. Slots returned by put belong to the ring, so they must not
// be used after the fixture is gone.
struct RingFixture {
  avcenc_input_ring ring;
  plane_geometry luma{}, chroma{};
  explicit RingFixture(bool analysis, int slots = 8) {
    avcenc_plane_geometry_set(&luma, 176, 144, 32);
    avcenc_plane_geometry_set(&chroma, 88, 72, 16);
    avcenc_ring_create(&ring, slots, true, &luma, &chroma, analysis, 16);
  }
  ~RingFixture() { avcenc_ring_destroy(&ring); }
  avcenc_ring_slot* put(const std::vector<uint8_t>& yuv, int chapter = 0) {
    input_frame in{};
    in.data = yuv.data();
    in.width = 176;
    in.height = 144;
    in.line_size = 176;
    in.colour = COLOUR_I420;
    in.chapter = chapter;
    in.chapter_distance = -1;
    // Read before the call, since a successful put moves the counter on. The loop below then finds
    // the slot by this display number, as the put itself reports only success or failure.
    const int64_t display = ring.put;
    if (!avcenc_ring_put(&ring, &in)) return nullptr;
    for (avcenc_ring_slot& s : ring.slots)
      if ((s.state & SLOT_LOADED) && s.display == display) return &s;
    return nullptr;
  }
};

// A picture scaled about its mean luma (contrast halves with factor 0.5).
std::vector<uint8_t> contrast(const std::vector<uint8_t>& yuv, double factor) {
  // The pivot is the fixed value 128. With a factor of 0.5 a sample of 200 becomes 164 and one of
  // 28 becomes 78; the chroma behind the luma plane is copied unchanged.
  std::vector<uint8_t> out = yuv;
  for (size_t i = 0; i < 176u * 144u; ++i) out[i] = static_cast<uint8_t>(128 + (yuv[i] - 128) * factor);
  return out;
}

TEST(InputRing, SlotCounts) {
  // Three seconds at 25000/1000 frames a second are 75 slots, plus the one B frame and two more,
  // 78. Without analysis one slot fewer is needed, because no frame is held back as a reference.
  EXPECT_EQ(avcenc_ring_slot_count(1, 3, 25000, 1000, true), 78);
  EXPECT_EQ(avcenc_ring_slot_count(2, 0, 25000, 1000, true), 2 + 2);  // BFramesCount + 2
  EXPECT_EQ(avcenc_ring_slot_count(2, 0, 25000, 1000, false), 3);
}

TEST(InputRing, FirstFrameThenEqualFramesAndAFade) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto frames = enginetest::moving_frames(1);
  RingFixture f(true);
  avcenc_ring_slot* a = f.put(frames.yuv[0]);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->cls, CLASS_NORMAL);
  EXPECT_TRUE(a->state & SLOT_ANALYSIS_REF);
  EXPECT_EQ(avcenc_ring_next_display(&f.ring), nullptr);  // held back as the analysis reference
  EXPECT_GT(a->costs[COST_INTRA], 0);
  // The first frame has nothing to be predicted from, so its intra cost is also its minimum and
  // the inter cost stays zero.
  EXPECT_EQ(a->costs[COST_INTRA], a->costs[COST_MIN]);
  EXPECT_EQ(a->costs[COST_INTER], 0);

  avcenc_ring_slot* b = f.put(frames.yuv[0]);
  ASSERT_NE(b, nullptr);
  // Weights are in units of 1/32, so equal frames give 32, a factor of one, and the halved
  // contrast further down gives 16.
  EXPECT_EQ(b->weight, 32);
  EXPECT_EQ(b->offset, 0);
  // The reference role has moved on to the second frame, which frees the first for coding.
  EXPECT_FALSE(a->state & SLOT_ANALYSIS_REF);
  EXPECT_EQ(avcenc_ring_next_display(&f.ring), a);
  EXPECT_EQ(b->cls, CLASS_NORMAL);
  EXPECT_LT(b->costs[COST_INTER], b->costs[COST_INTRA]);

  avcenc_ring_slot* c = f.put(contrast(frames.yuv[0], 0.5));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->weight, 16);
}

TEST(InputRing, TwoCutsThenChapterThenFlush) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto one = enginetest::moving_frames(1);
  const auto two = enginetest::moving_frames(2, 176, 144, {1});
  std::vector<uint8_t> flat(176 * 144 * 3 / 2, 0);
  // The index pattern is cut to eight bits, so the picture is busy texture despite its name.
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>((i * 7919) >> 3);  // a third scene
  RingFixture f(true);
  f.put(one.yuv[0]);
  avcenc_ring_slot* cut1 = f.put(two.yuv[1]);
  avcenc_ring_slot* cut2 = f.put(flat);
  ASSERT_TRUE(cut1 && cut2);
  // The class is read after both puts because the second cut changes the verdict on the first: a
  // cut directly followed by another is marked apart from the last one.
  EXPECT_EQ(cut1->cls, CLASS_SCENE_BEFORE_SCENE);
  EXPECT_EQ(cut2->cls, CLASS_SCENE);
  avcenc_ring_slot* chapter = f.put(one.yuv[0], kChapterFrame);  // a cut too, but listed
  ASSERT_NE(chapter, nullptr);
  EXPECT_EQ(chapter->cls, CLASS_CHAPTER);
  // No later frame will arrive to take over the reference role, so the flush has to clear it or
  // the last frame would stay held back.
  avcenc_ring_flush(&f.ring);
  EXPECT_FALSE(chapter->state & SLOT_ANALYSIS_REF);
}

// The analysis measures with the tables it is given: every tier's activity and sub-8 SAD give
// the plain members' costs, classes and vectors, over a textured picture moved by a few samples,
// then faded, then replaced.
TEST(InputRing, AnalysisTheSameWithEveryTiersTables) {
  auto picture = [](int dx, int dy, int scale, uint32_t seed) {
    std::vector<uint8_t> yuv(176 * 144 * 3 / 2, 128);
    for (int y = 0; y < 144; ++y)
      for (int x = 0; x < 176; ++x) {
        const uint32_t u = static_cast<uint32_t>(x + dx), v = static_cast<uint32_t>(y + dy);
        // The hash uses the shifted coordinates, so the specks travel with the picture and motion
        // search can find them. A different seed redraws the specks over the same smooth ramp.
        // Ramp and speck reach at most 199 + 55 = 254, so scale 4 does not clip and scale 3 is a
        // fade to three quarters.
        const uint32_t h = (u * 73856093u) ^ (v * 19349663u) ^ seed;
        const int smooth = (u * 5 + v * 3) % 200, speck = static_cast<int>((h >> 13) % 56);
        yuv[static_cast<size_t>(176 * y + x)] = static_cast<uint8_t>(std::min(255, (smooth + speck) * scale / 4));
      }
    return yuv;
  };
  const std::vector<uint8_t> frames[] = {picture(0, 0, 4, 0), picture(3, 1, 4, 0), picture(1, -2, 4, 0),
                                         picture(1, -2, 3, 0), picture(0, 0, 4, 977)};
  auto analyse = [&](const avcenc_activity_fn* activity, const avcenc_sub8_kernels* sub8) {
    RingFixture f(true);
    // The tables are replaced after the ring is created and before its first frame, so one tier
    // measures the whole run.
    f.ring.activity = activity;
    f.ring.sub8 = sub8;
    std::vector<int32_t> out;
    for (const auto& yuv : frames) {
      const avcenc_ring_slot* s = f.put(yuv);
      EXPECT_NE(s, nullptr);
      if (!s) break;
      out.insert(out.end(), std::begin(s->costs), std::end(s->costs));
      out.push_back(s->cls);
      // Costs, class and vectors of every frame go into one list, so a single comparison covers
      // them all.
      out.insert(out.end(), f.ring.vectors.begin(), f.ring.vectors.end());
    }
    return out;
  };
  const std::vector<int32_t> plain = analyse(nullptr, nullptr);
  // Two empty runs would compare equal, so the reference run must have produced something.
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(analyse(avcenc_activity_plain, &avcenc_sub8_plain()), plain);
  // A tier is run only where the processor has its instructions; elsewhere the call would fault.
  if (zandu::cpu::processor_features() & zandu::cpu::cpu_sse2)
    EXPECT_EQ(analyse(avcenc_activity_sse2, &avcenc_sub8_isse()), plain);
  if (zandu::cpu::processor_has_avx2()) EXPECT_EQ(analyse(avcenc_activity_avx2, &avcenc_sub8_avx2()), plain);
}

TEST(InputRing, SecondPassWithoutAnalysisAndFullRing) {
  std::vector<uint8_t> grey(176 * 144 * 3 / 2, 100);
  RingFixture f(false, 2);
  avcenc_ring_slot* a = f.put(grey, kChapterFrame);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->cls, CLASS_CHAPTER);  // the caller's hint stays
  EXPECT_EQ(avcenc_ring_next_display(&f.ring), a);  // nothing held back
  avcenc_ring_slot* b = f.put(grey);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->cls, 0);
  EXPECT_EQ(b->costs[COST_INTRA], 0);
  EXPECT_EQ(f.put(grey), nullptr);  // full
  // A slot is first taken for coding and then released; after that the full ring accepts a frame
  // again.
  avcenc_ring_take(&f.ring, a);
  avcenc_ring_release(&f.ring, a);
  EXPECT_NE(f.put(grey), nullptr);
}

TEST(InputRing, SmallPicturesKeepTheStartTotals) {
  // Five macroblock rows or fewer are not analysed: totals at their start values, class 0.
  avcenc_input_ring ring;
  plane_geometry luma{}, chroma{};
  avcenc_plane_geometry_set(&luma, 64, 80, 32);
  avcenc_plane_geometry_set(&chroma, 32, 40, 16);
  avcenc_ring_create(&ring, 4, true, &luma, &chroma, true, 16);
  // The jump from 10 to 200 is as large as a scene change, yet the class stays normal because 80
  // lines are only five macroblock rows.
  std::vector<uint8_t> a(64 * 80 * 3 / 2, 10), b(64 * 80 * 3 / 2, 200);
  input_frame in{a.data(), 64, 80, 64, nullptr, 0, COLOUR_I420, 1, 0, 0, -1, 0, nullptr, nullptr, nullptr};
  ASSERT_EQ(avcenc_ring_put(&ring, &in), 1);
  in.data = b.data();
  ASSERT_EQ(avcenc_ring_put(&ring, &in), 1);
  const avcenc_ring_slot* s = ring.previous;
  EXPECT_EQ(s->cls, CLASS_NORMAL);
  EXPECT_EQ(s->costs[COST_INTRA], 1);
  EXPECT_EQ(s->costs[COST_MIN], 0);
  avcenc_ring_destroy(&ring);
}

TEST(InputRing, WeightEstimateRoundsAndClamps) {
  int32_t w, o;
  avcenc_weight_estimate(100, 20, 100, 20, &w, &o);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(o, 0);
  avcenc_weight_estimate(100, 20, 50, 10, &w, &o);  // fade to black
  // The weight is 32 * 10 / 20 = 16, and 50 - 16 * 100 / 32 leaves no offset.
  EXPECT_EQ(w, 16);
  EXPECT_EQ(o, 0);
  avcenc_weight_estimate(10, 1, 250, 30, &w, &o);
  EXPECT_EQ(w, 127);
  EXPECT_EQ(o, -50);  // from the weight before its clamp: (32 * 250 - 960 * 10) / 32
  avcenc_weight_estimate(200, 10, 0, 10, &w, &o);
  // Equal deviations keep the weight at 32, so the offset would be 0 - 200 and is held at -128.
  EXPECT_EQ(o, -128);
}

TEST(InputRing, PaddingRepeatsTheLastVisibleColumn) {
  // A 17-sample-wide visible plane in a 32-wide allocation repeats column 16 to the margin.
  std::vector<uint8_t> store((32 + 16) * (4 + 16), 0);
  // The origin lies eight rows and eight columns inside the store, which leaves a margin of eight
  // on all sides of the 32x4 allocation.
  uint8_t* origin = store.data() + 8 * 48 + 8;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 17; ++x) origin[y * 48 + x] = static_cast<uint8_t>(10 * y + x);
  avcenc_pad_samples(origin, 48, 17, 4, 8, 8);
  // Columns run to 39, the end of the right margin. Rows outside the plane take the nearest
  // visible row, so row 9 must show 46, the value at row 3, column 16.
  for (int y = -8; y < 12; ++y)
    for (int x = 17; x < 40; ++x) ASSERT_EQ(origin[y * 48 + x], origin[std::clamp(y, 0, 3) * 48 + 16]) << x << "," << y;
  EXPECT_EQ(origin[-8 * 48 - 8], origin[0]);
}

}  // namespace
}  // namespace avcenc

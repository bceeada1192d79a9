// The planner on its own: field pairs, pulldown picture structures and their reorder span,
// the minimum picture interval, and the HRD delays of a group.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gop.h"
#include "settings/config.h"
#include "syntax/access_unit.h"

namespace avcenc {
namespace {

// Checks the picture planner without coding anything. The sequence tests feed identical 64x64
// pictures through put(), then drain() returns the planned pictures in coding order for comparison
// with hand-worked types, counts and times. The planner is created from settings already altered
// by the test, so a change to c must go through the constructor's callback. The remaining tests
// call the pulldown, reorder and interval functions directly on a bare config. Times are in field
// ticks, two per frame.
struct PlannerFixture {
  avcenc_config c{};
  gop_planner g;
  plane_geometry luma{}, chroma{};
  std::vector<uint8_t> grey = std::vector<uint8_t>(64 * 64 * 3 / 2, 90);
  explicit PlannerFixture(const std::function<void(avcenc_config&)>& change) {
    avcenc_picture_format f;
    avcenc_config_defaults(&c, &f);
    change(c);
    avcenc_plane_geometry_set(&luma, 64, 64, 32);
    avcenc_plane_geometry_set(&chroma, 32, 32, 16);
    avcenc_gop_create(&g, &c, &luma, &chroma, 0);
  }
  ~PlannerFixture() { avcenc_gop_destroy(&g); }
  void put(int n) {
    for (int i = 0; i < n; ++i) {
      input_frame in{grey.data(), 64, 64, 64, nullptr, 0, 1, 1, 0, 0, -1, 0, nullptr, nullptr, nullptr};
      // A failed assertion here leaves only put(), not the calling test, which then goes on to
      // drain fewer pictures.
      ASSERT_EQ(avcenc_gop_put(&g, &in), 1);
    }
  }
  std::vector<avcenc_gop_picture> drain() {
    std::vector<avcenc_gop_picture> out;
    avcenc_gop_flush_begin(&g);
    // Emptying the planner a second time collects pictures that come out only after the first
    // avcenc_gop_end.
    for (int pass = 0; pass < 2; ++pass) {
      while (const avcenc_gop_picture* p = avcenc_gop_next(&g)) {
        // The copy is taken before the planner is told it may finish with the picture.
        out.push_back(*p);
        avcenc_gop_output_done(&g, p, nullptr);
      }
      avcenc_gop_end(&g);
    }
    return out;
  }
};

TEST(GopPlanner, FieldPairsTopFieldFirst) {
  PlannerFixture f([](avcenc_config& c) {
    c.InterlaceMode = 1;
    c.TopFieldFirst = 1;
    c.BFramesCount = 1;
  });
  f.put(3);
  const auto pics = f.drain();
  ASSERT_EQ(pics.size(), 6u);
  struct Want {
    int type;
    uint32_t flags;
    int poc, frame_num;
    int64_t display;
  };
  const Want want[] = {
      {PIC_I, AVCENC_PIC_TOP | AVCENC_PIC_FIRST_FIELD | AVCENC_PIC_IDR | AVCENC_PIC_REFERENCE, 0, 0, 0},
      {PIC_P, AVCENC_PIC_BOTTOM | AVCENC_PIC_REFERENCE, 1, 0, 0},
      {PIC_P, AVCENC_PIC_TOP | AVCENC_PIC_FIRST_FIELD | AVCENC_PIC_REFERENCE, 4, 1, 2},
      {PIC_P, AVCENC_PIC_BOTTOM | AVCENC_PIC_REFERENCE, 5, 1, 2},
      {PIC_B, AVCENC_PIC_TOP | AVCENC_PIC_FIRST_FIELD, 2, 2, 1},
      {PIC_B, AVCENC_PIC_BOTTOM, 3, 2, 1},
  };
  for (size_t k = 0; k < pics.size(); ++k) {
    EXPECT_EQ(pics[k].type, want[k].type) << k;
    // Only the low six flag bits are compared.
    EXPECT_EQ(pics[k].flags & 0x3F, want[k].flags) << k;
    EXPECT_EQ(pics[k].poc, want[k].poc) << k;
    EXPECT_EQ(pics[k].frame_num, want[k].frame_num) << k;
    EXPECT_EQ(pics[k].display, want[k].display) << k;
    EXPECT_EQ(pics[k].duration, 1);
    EXPECT_EQ(pics[k].decode_pos, static_cast<int64_t>(k));  // 2c, 2c + 1 per pair
  }
  EXPECT_EQ(pics[1].start_time, 1);
  EXPECT_EQ(pics[4].start_time, 2);
}

TEST(GopPlanner, PyramidFieldsCodeTheMiddlePairSecond) {
  PlannerFixture f([](avcenc_config& c) {
    c.InterlaceMode = 1;
    c.BFramesCount = 3;
    c.BFramesReference = 1;
    c.PyramidCoding = 1;
  });
  f.put(5);
  const auto pics = f.drain();
  ASSERT_EQ(pics.size(), 10u);
  // Frame 4 comes before the B frames that precede it in display, then the middle frame 2, which
  // serves as reference for 1 and 3.
  const int64_t displays[] = {0, 0, 4, 4, 2, 2, 1, 1, 3, 3};
  const int types[] = {PIC_I, PIC_P, PIC_P, PIC_P, PIC_BREF, PIC_BREF, PIC_B, PIC_B, PIC_B, PIC_B};
  for (size_t k = 0; k < pics.size(); ++k) {
    EXPECT_EQ(pics[k].display, displays[k]) << k;
    EXPECT_EQ(pics[k].type, types[k]) << k;
  }
}

TEST(GopPlanner, PulldownCodesAndReorderSpan) {
  avcenc_config c{};
  c.pulldown_mode = 1;
  c.TopFieldFirst = 1;
  // The cycle repeats after four frames: structures 3, 5, 4, 6 last 2 + 3 + 2 + 3 = 10 fields, so
  // four frames fill the time of five.
  const int want1[] = {3, 5, 4, 6, 3};
  for (int d = 0; d < 5; ++d) EXPECT_EQ(avcenc_pic_struct(&c, d, 0), want1[d]);
  c.TopFieldFirst = 0;
  EXPECT_EQ(avcenc_pic_struct(&c, 0, 0), 4);
  c.pulldown_mode = 2;
  EXPECT_EQ(avcenc_pic_struct(&c, 1, 0), 3);
  c.pulldown_mode = 4;
  EXPECT_EQ(avcenc_pic_struct(&c, 0, 0), 7);
  EXPECT_EQ(avcenc_pic_struct(&c, 1, 0), 8);
  c.pulldown_mode = 5;
  EXPECT_EQ(avcenc_pic_struct(&c, 0, 0), 8);
  c.pulldown_mode = 6;
  // In this mode the structure is the caller's third argument.
  EXPECT_EQ(avcenc_pic_struct(&c, 0, 5), 5);
  c.pulldown_mode = 0;
  EXPECT_EQ(avcenc_pic_struct(&c, 0, 0), 0);
  c.FrameMBsMode = 1;
  c.TopFieldFirst = 1;
  EXPECT_EQ(avcenc_pic_struct(&c, 0, 0), 3);
  // MBAFF frames are interlaced frames too, in their field order.
  c.FrameMBsMode = 0;
  // FrameMBsMode is back at 0, so the interlaced result comes from InterlaceMode alone.
  c.InterlaceMode = 2;
  EXPECT_EQ(avcenc_pic_struct(&c, 0, 0), 3);
  c.TopFieldFirst = 0;
  EXPECT_EQ(avcenc_pic_struct(&c, 1, 0), 4);
  const int fields[] = {2, 1, 1, 2, 2, 3, 3, 4, 6};
  for (int s = 0; s < 9; ++s) EXPECT_EQ(avcenc_pic_struct_duration(s), fields[s]);

  avcenc_config r{};
  r.BFramesCount = 2;
  EXPECT_EQ(avcenc_gop_reorder(&r), 2);
  r.PyramidCoding = 1;
  r.BFramesCount = 3;
  EXPECT_EQ(avcenc_gop_reorder(&r), 4);
  r.pulldown_mode = 1;
  // The span of 4 fields is two frames; at up to 3 fields each it becomes 6, and with the 6-field
  // structure 8 below it becomes 12.
  EXPECT_EQ(avcenc_gop_reorder(&r), 6);
  r.pulldown_mode = 4;
  EXPECT_EQ(avcenc_gop_reorder(&r), 12);
}

TEST(GopPlanner, MinimumPictureInterval) {
  avcenc_config c{};
  c.TimeScale = 60000;
  c.NumUnitsInTick = 1000;
  // 1920x1088 at level 4 (245760 MB/s): 8160 / 245760 of a second, two fields per frame.
  EXPECT_EQ(avcenc_gop_min_interval(&c, 8160, 245760), static_cast<int32_t>(2.0 * 60 * 8160 / 245760));
  // Small pictures hit a floor of 1/172 second, since 99 / 40500 is shorter; 120 / 172 truncates
  // to 0.
  EXPECT_EQ(avcenc_gop_min_interval(&c, 99, 40500), static_cast<int32_t>(2.0 * 60 / 172));
}

TEST(GopPlanner, DelaysOfAGroupWithOneB) {
  PlannerFixture f([](avcenc_config& c) {
    c.BFramesCount = 1;
    c.CpbRemovalDelay = 0;
  });
  f.put(5);
  const auto pics = f.drain();
  ASSERT_EQ(pics.size(), 5u);
  // Coding order I0 P2 B1 P4 B3: removal every frame period, output in display order.
  for (size_t k = 0; k < pics.size(); ++k) {
    EXPECT_EQ(pics[k].decode_time, static_cast<int64_t>(2 * k));
    EXPECT_EQ(pics[k].removal_delay, static_cast<int64_t>(2 * k)) << k;
    // The offset of 2 is the reorder span of one B. B1 is removed at 4 and starts at 2, so its
    // output delay is 0; P2 is removed at 2 and starts at 4, so it waits 4.
    EXPECT_EQ(pics[k].removal_delay + pics[k].output_delay, pics[k].start_time + 2) << k;
  }
}

}  // namespace
}  // namespace avcenc

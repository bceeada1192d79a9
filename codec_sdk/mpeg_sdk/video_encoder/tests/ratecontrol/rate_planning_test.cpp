// Rate-control framework and frame-type planning: the strategy table rows, the start
// offset, anchor and GOP placement with fixed patterns, forced frames, balanced GOP
// lengths, scene-change I pictures and closed GOPs, and the look-ahead window at the end
// of the plan.
#include <gtest/gtest.h>

#include "rate_test_support.h"

using namespace rate_test;

namespace {

// Store whose parts open as the test says; counts the opens for writing and the writes.
struct FakeStore {
  bool readable[8] = {};
  int write_opens = 0, writes = 0;
};
FakeStore g_store;
int32_t fake_open(venc_rate_control*, int32_t part, int32_t for_writing) {
  if (for_writing) {
    ++g_store.write_opens;
    return 0;
  }
  return g_store.readable[part] ? 0 : 2;
}
void fake_close(venc_rate_control*, int32_t) {}
int32_t fake_write(venc_rate_control*, int32_t, const twopass_record&) {
  ++g_store.writes;
  return 0;
}

void install_store(Harness& h, int32_t mode) {
  h.rc.store = {fake_open, fake_close, fake_write};
  h.rc.two_pass_mode = mode;
  rate_control_init(&h.rc, 0);
}

// Types of the coding-order pictures by display number.
std::string pattern_of(const SimResult& r, int frames) {
  std::string s(static_cast<size_t>(frames), '?');
  for (size_t i = 0; i < r.coded_frames.size(); ++i)
    if (r.coded_frames[i] < frames) s[static_cast<size_t>(r.coded_frames[i])] = " IPB"[r.coded_types[i]];
  return s;
}

}  // namespace

TEST(RateControlTable, RowsFollowFixedFrameSizeAndStoreParts) {
  struct Row {
    const char* name;
    uint32_t feature;
    int32_t mode;
    bool part1;
    int32_t expect_mode;
    bool fixed_target, pass2_target, pass1_done;
    int write_opens;
  };
  const Row rows[] = {
      {"fixed frame size, first pass", MPEG_V_FEATURE_FIXED_PICTURE_SIZE, 1, true, 1, true, false, false, 0},
      {"one pass", 0, 0, true, 0, false, false, false, 0},
      {"first pass without a plan", 0, 1, false, 1, false, false, true, 1},
      {"first pass with a readable plan", 0, 1, true, 2, false, true, false, 0},
      {"second pass", 0, 2, true, 2, false, true, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mpeg_v_settings s = small_settings(1, 1500000);
    s.feature_flags |= row.feature;
    Harness h(s);
    g_store = {};
    g_store.readable[1] = row.part1;
    install_store(h, row.mode);
    EXPECT_EQ(h.rc.two_pass_mode, row.expect_mode);
    EXPECT_EQ(h.rc.table.picture_target == rc_target_pass2, row.pass2_target);
    EXPECT_EQ(h.rc.table.picture_target == rc_target_lookahead, !row.fixed_target && !row.pass2_target);
    EXPECT_EQ(h.rc.table.picture_done == rc_picture_done_pass1, row.pass1_done);
    EXPECT_EQ(g_store.write_opens, row.write_opens);
  }
}

TEST(RateControlTable, StartOffsetGivesTheAnchorPosition) {
  struct Row {
    int32_t offset, n, m, position;
  };
  // trunc(A - (N - a) / M) with A = ceil(N / M) anchors; an offset beyond one GOP wraps.
  for (const Row& row : {Row{0, 12, 3, 0}, Row{6, 12, 3, 2}, Row{3, 12, 3, 1}, Row{30, 12, 3, 2}, Row{5, 15, 1, 5}}) {
    mpeg_v_settings s = small_settings(1, 1500000, row.n, row.m);
    Harness h(s, row.offset);
    EXPECT_EQ(h.content->anchor_position, row.position) << "offset " << row.offset;
    EXPECT_EQ(h.content->gop_start, -row.offset);
  }
}

TEST(Planning, FixedPatternPlacesAnchorsAndIPictures) {
  mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
  Harness h(s);
  SimResult r = simulate(h, 36, CoderModel{});
  // The first frame is an I picture at once (no leading B pictures in the first GOP), then
  // anchors every third frame and I pictures every 12 frames with two leading B pictures.
  // At the end the last group closes with the type planning has for the newest frame.
  EXPECT_EQ(pattern_of(r, 36), "IBBPBBPBBPBBIBBPBBPBBPBBIBBPBBPBBPBI");
  EXPECT_EQ(r.coded_frames[0], 0);
  EXPECT_EQ(r.coded_frames[1], 3);
  EXPECT_EQ(r.coded_frames[2], 1);
  EXPECT_EQ(r.coded_frames.size(), 36u);
}

TEST(Planning, OpenFirstGopWaitsForLeadingBPictures) {
  mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
  s.feature_flags |= MPEG_V_FEATURE_OPEN_FIRST_GOP;
  Harness h(s);
  rc_plan_choice c{};
  h.add_frame(0);
  EXPECT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), -1);
  h.add_frame(1);
  EXPECT_EQ(rc_plan_decide(&h.rc, &c, 2, 0), -1);
  h.add_frame(2);
  // M frames buffered: the newest becomes the first I picture, two B pictures lead it.
  EXPECT_EQ(rc_plan_decide(&h.rc, &c, 3, 0), 0);
  EXPECT_EQ(c.picture_type, 1);
  EXPECT_EQ(h.content->gop_start, 0);
}

TEST(Planning, ClosedLaterGopsHaveNoLeadingBPictures) {
  mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
  s.feature_flags |= MPEG_V_FEATURE_CLOSE_LATER_GOPS;
  Harness h(s);
  SimResult r = simulate(h, 30, CoderModel{});
  // Every I picture follows the previous anchor directly.
  for (size_t i = 0; i < r.coded_types.size(); ++i) {
    if (r.coded_types[i] != 1 || i == 0) continue;
    EXPECT_NE(r.coded_types[i - 1], 1);
    const int frame = r.coded_frames[i];
    for (size_t j = 0; j < r.coded_frames.size(); ++j)
      if (r.coded_frames[j] == frame - 1) {
        EXPECT_NE(r.coded_types[j], 3) << "frame " << frame;
      }
  }
}

TEST(Planning, ClosedGopSettingOfZeroOrBelowPlansLikeNone) {
  // The countdown of a setting of 0 or below never reaches 0, the most negative setting
  // included: the plan is that of setting 0 and the countdown stays below 1.
  std::string plain;
  for (int32_t closed : {0, -5, INT32_MIN}) {
    SCOPED_TRACE(closed);
    mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
    s.closed_gops = closed;
    Harness h(s);
    const std::string pattern = pattern_of(simulate(h, 30, CoderModel{}), 30);
    if (closed == 0) plain = pattern;
    EXPECT_EQ(pattern, plain);
    EXPECT_LT(h.content->closed_countdown, 1);
  }
}

TEST(Planning, ForcedFrameAfterABPictureMakesThePreviousFrameTheAnchor) {
  struct Row {
    uint32_t value;      // list value of frame 5
    int i_frame;         // where the I picture of the new GOP falls
  };
  // Bit 1: the I picture at once; otherwise frame 5 opens the GOP as its first leading B.
  for (const Row row : {Row{3, 5}, Row{1, 6}}) {
    SCOPED_TRACE(row.value);
    mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
    Harness h(s);
    const uint32_t list[] = {5, row.value, 0xFFFFFFFF, 0};
    h.forced = list;
    rc_plan_choice c{};
    h.add_frame(0);
    ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
    rc_picture_done(&h.rc, 0);
    for (uint32_t f = 1; f <= 3; ++f) h.add_frame(f);
    ASSERT_EQ(rc_plan_decide(&h.rc, &c, 3, 0), 0);  // P at 3
    EXPECT_EQ(c.picture_type, 2);
    rc_picture_done(&h.rc, 3);
    h.add_frame(4);
    EXPECT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), -1);
    h.add_frame(5);
    EXPECT_EQ(h.content->entries[h.content->head].gop_word, 3u);
    // Frame 4 is a B picture, so it becomes the anchor of its group (result 1).
    EXPECT_EQ(rc_plan_decide(&h.rc, &c, 2, 0), 1);
    EXPECT_EQ(c.picture_type, 2);
    EXPECT_EQ(h.content->entries[c.planning_index].frame, 4);
    rc_picture_done(&h.rc, 4);
    int32_t r = rc_plan_decide(&h.rc, &c, 1, 0);
    if (row.i_frame == 6) {
      EXPECT_EQ(r, -1);
      h.add_frame(6);
      r = rc_plan_decide(&h.rc, &c, 2, 0);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c.picture_type, 1);
    EXPECT_EQ(h.content->entries[c.planning_index].frame, row.i_frame);
    EXPECT_EQ(h.content->gop_start, 5);
  }
}

TEST(Planning, BalancedGopLength) {
  mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
  s.min_gop_length = 8;
  Harness h(s);
  const uint32_t list[] = {30, 0x10 | 1, 0xFFFFFFFF, 0};  // balance up to frame 30
  h.forced = list;
  rc_plan_choice c{};
  h.add_frame(0);
  ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
  EXPECT_EQ(h.balanced, 10);  // span 30: trunc(30 / (30 div 12 + 1) + 0.5)
}

TEST(Planning, BalancingWithoutASpanAheadSetsNoLength) {
  mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
  s.min_gop_length = 8;
  Harness h(s);
  const uint32_t list[] = {2, 0x10 | 1, 0xFFFFFFFF, 0};
  h.forced = list;
  h.content->gop_start = 17;  // a GOP start after the balanced frame: span -15, span div N + 1 = 0
  rc_plan_choice c{};
  h.add_frame(0);
  rc_plan_decide(&h.rc, &c, 1, 0);
  EXPECT_EQ(h.balanced, -1);
}

TEST(Planning, SceneChangeInsertsAnIPictureOnlyWhenAllowed) {
  for (int insert : {0, 1}) {
    SCOPED_TRACE(insert);
    mpeg_v_settings s = small_settings(1, 1500000, 30, 3);
    Harness h(s);
    rc_plan_choice c{};
    int last = -1;
    for (int f = 0; f <= 12; ++f) {
      h.add_frame(static_cast<uint32_t>(f));
      if (rc_plan_decide(&h.rc, &c, f - last, 0) < 0) continue;
      if (f == 12) break;
      h.rc.nb_last = f - last - 1;
      rc_analyse_picture(&h.rc, f, 0, 1000, 900, 300, 200, c.picture_type);
      rc_picture_done(&h.rc, f);
      for (int b = last + 1; b < f; ++b) {
        rc_analyse_picture(&h.rc, b, 0, 1000, 900, 300, 200, 3);
        rc_picture_done(&h.rc, b);
      }
      rc_plan_release(&h.rc, c.planning_index);
      last = f;
    }
    ASSERT_EQ(c.picture_type, 2);
    ASSERT_EQ(h.content->entries[c.planning_index].frame, 12);
    h.rc.nb_last = 2;
    // Activity far above the history (3 H < a0): a scene change.
    const int32_t r = rc_analyse_picture(&h.rc, 12, insert, 50000, 40000, 30000, 20000, 2);
    EXPECT_EQ(r, insert);
    EXPECT_EQ(h.content->entries[plan_lookup(h.content.get(), 12)].scene_word & 1, 1u);
    if (insert) {
      EXPECT_EQ(h.rc.picture.type, 1);
      EXPECT_EQ(h.content->gop_start, 10);
      // Analysed again with the flag clear, it cannot ask for another recode.
      EXPECT_EQ(rc_analyse_picture(&h.rc, 12, 0, 50000, 40000, 30000, 20000, 1), 0);
    } else {
      EXPECT_EQ(h.content->gop_start, 0);
    }
  }
}

TEST(Planning, LastAnchorSceneFlagLimitsInsertionToIntraJumps) {
  mpeg_v_settings s = small_settings(1, 1500000, 30, 1);
  Harness h(s);
  rc_plan_choice c{};
  for (int f = 0; f < 6; ++f) {
    h.add_frame(static_cast<uint32_t>(f));
    ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
    rc_analyse_picture(&h.rc, f, 0, 1000, 900, 300, 0, c.picture_type);
    rc_picture_done(&h.rc, f);
  }
  h.content->last_anchor_scene = 1;
  h.add_frame(6);
  ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
  // Poor prediction only (sc bit 8): masked away after a scene-flagged anchor.
  EXPECT_EQ(rc_analyse_picture(&h.rc, 6, 1, 1000, 900, 2000, 0, 2), 0);
}

TEST(Planning, FieldPairsMoveTheAnchorPositionOnce) {
  mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
  Harness h(s);
  rc_plan_choice c{};
  h.add_frame(0);
  ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
  rc_picture_done(&h.rc, 0);
  const int32_t after_first = h.content->anchor_position;
  rc_picture_done(&h.rc, 0);  // second field of the same frame
  EXPECT_EQ(h.content->anchor_position, after_first);
  EXPECT_EQ(after_first, 1);
}

TEST(Planning, WindowAtTheEndOfThePlanHoldsOnlyPlannedEntries) {
  mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
  Harness h(s);
  rc_plan_choice c{};
  h.add_frame(0);
  ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
  // Cut the plan short: only a few entries ahead of the anchor are in use.
  for (int k = 4; k < 40; ++k) h.content->entries[plan_next(c.planning_index, k)].state = 0;
  int32_t w[VENC_LOOKAHEAD_MAX];
  for (int32_t n : {1, 2, 3, 16, 64}) {
    const int32_t count = rc_build_window(&h.rc, c.planning_index, n, w, VENC_LOOKAHEAD_MAX);
    ASSERT_GE(count, 1);
    ASSERT_LE(count, n);
    EXPECT_EQ(w[0], c.planning_index);
    for (int32_t j = 0; j < count; ++j) {
      EXPECT_GE(w[j], 0);
      EXPECT_TRUE(h.content->entries[w[j]].state & PLAN_IN_USE);
    }
  }
  // The target of the picture is still a finite, positive number of bits.
  const int32_t t = rc_picture_target(&h.rc, 0, h.rc.vbv.B);
  EXPECT_GT(t, 0);
}

TEST(Planning, WindowIsInCodingOrder) {
  mpeg_v_settings s = small_settings(1, 1500000, 12, 3);
  Harness h(s);
  rc_plan_choice c{};
  h.add_frame(0);
  ASSERT_EQ(rc_plan_decide(&h.rc, &c, 1, 0), 0);
  rc_picture_done(&h.rc, 0);
  for (uint32_t f = 1; f <= 3; ++f) h.add_frame(f);
  ASSERT_EQ(rc_plan_decide(&h.rc, &c, 3, 0), 0);
  int32_t w[VENC_LOOKAHEAD_MAX];
  const int32_t count = rc_build_window(&h.rc, c.planning_index, 7, w, VENC_LOOKAHEAD_MAX);
  std::vector<int> frames;
  for (int32_t j = 0; j < count; ++j) frames.push_back(h.content->entries[w[j]].frame);
  EXPECT_EQ(frames, (std::vector<int>{3, 1, 2, 6, 4, 5, 9}));
  // A B picture's window leaves out the anchor already coded.
  rc_picture_done(&h.rc, 3);
  const int32_t b1 = plan_lookup(h.content.get(), 1);
  const int32_t nb = rc_build_window(&h.rc, b1, 5, w, VENC_LOOKAHEAD_MAX);
  frames.clear();
  for (int32_t j = 0; j < nb; ++j) frames.push_back(h.content->entries[w[j]].frame);
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 6, 4, 5}));
}

TEST(RateControl, OwnedBufferCopies) {
  venc_allocator a{std::malloc, std::free};
  rc_owned_buffer b{};
  const char text[] = "user data";
  ASSERT_EQ(copy_into_owned_buffer(a, &b, text, sizeof text), 0);
  EXPECT_EQ(b.length, sizeof text);
  EXPECT_EQ(std::memcmp(b.data, text, sizeof text), 0);
  ASSERT_EQ(copy_into_owned_buffer(a, &b, text, 3), 0);  // fits: no new block
  EXPECT_EQ(b.capacity, sizeof text);
  venc_allocator failing{[](size_t) -> void* { return nullptr; }, std::free};
  EXPECT_EQ(copy_into_owned_buffer(failing, &b, text, 100), 2);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, sizeof text);
}

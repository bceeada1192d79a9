// Reference marking as tables: the sliding window and memory management operations 1 to 6
// for frames and fields.
#include <gtest/gtest.h>

#include "marking.h"

namespace zandu::avcdec {
namespace {

// Each picture takes its position as index and starts with marking 3: bit 0 is the top field and
// bit 1 the bottom field, so 3 is a whole short-term frame. A long-term frame shows as 15 below.
std::vector<avcdec_marked_picture> frames(std::vector<int64_t> nums) {
  std::vector<avcdec_marked_picture> v;
  for (size_t i = 0; i < nums.size(); ++i) v.push_back({int(i), nums[i], -1, 3});
  return v;
}

std::vector<uint32_t> marks(const std::vector<avcdec_marked_picture>& d) {
  std::vector<uint32_t> v;
  for (const auto& p : d) v.push_back(p.marking);
  return v;
}

// An empty list leaves the adaptive flag at 0, which selects the sliding window; any entry sets it
// to 1 and the operations run instead.
avcdec_slice_header ops(std::vector<avcdec_mmco> list, int frame_num, int field = 0, int bottom = 0) {
  avcdec_slice_header sh{};
  sh.frame_num = frame_num;
  sh.field_pic_flag = field;
  sh.bottom_field_flag = bottom;
  sh.nal_ref_idc = 1;
  sh.adaptive_ref_pic_marking_mode_flag = list.empty() ? 0 : 1;
  sh.mmco_count = int(list.size());
  for (size_t i = 0; i < list.size(); ++i) sh.mmco[i] = list[i];
  return sh;
}

// The picture number in value1 is already resolved, not a coded difference, and counts in field
// units: frame 3 is 6 for operation 1. Operations 3 and 6 take the long-term index in value2.
avcdec_mmco op(int operation, int32_t value1, int32_t value2 = 0) { return {uint8_t(operation), 0, value1, value2}; }

TEST(Marking, SlidingWindow) {
  struct Case {
    const char* name;
    std::vector<int64_t> nums;
    // Stored numbers above the current frame_num date from before the wrap: with current 1, frames
    // 15 and 14 are older than frame 0, and 14 is the oldest, so it loses its marking.
    int frame_num, max_refs;
    bool second_field;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"full: the oldest goes", {1, 2, 3}, 4, 3, false, {0, 3, 3}},
      {"room left: nothing changes", {1, 2}, 3, 3, false, {3, 3}},
      {"oldest by FrameNumWrap across the wrap", {15, 0, 14}, 1, 3, false, {3, 3, 0}},
      {"a second field does not move it", {1, 2, 3}, 3, 3, true, {3, 3, 3}},
  };
  for (const Case& c : cases) {
    auto dpb = frames(c.nums);
    avcdec_current_marking cur;
    cur.frame_num = c.frame_num;
    cur.max_num_ref_frames = c.max_refs;
    cur.second_field = c.second_field;
    EXPECT_TRUE(avcdec_mark_references(dpb, ops({}, c.frame_num), cur));
    EXPECT_EQ(marks(dpb), c.expected) << c.name;
  }
}

TEST(Marking, LongTermFramesCountAgainstTheWindow) {
  auto dpb = frames({1, 2, 3});
  // One long-term and two short-term frames fill the window of 3. The window drops short-term
  // frames only, so frame 2 goes although frame 1 has the lower number.
  dpb[0].marking = 15;
  dpb[0].long_term_frame_idx = 0;
  avcdec_current_marking cur;
  cur.frame_num = 4;
  cur.max_num_ref_frames = 3;
  avcdec_mark_references(dpb, ops({}, 4), cur);
  EXPECT_EQ(marks(dpb), (std::vector<uint32_t>{15, 0, 3}));
}

TEST(Marking, MemoryManagementOperationsOnFrames) {
  struct Case {
    const char* name;
    std::vector<avcdec_mmco> list;
    std::vector<uint32_t> expected;
    // The expected return value: operation 1 with number 2 names frame 1, which is not stored, so
    // the call gives false and the markings stay.
    bool ok;
  };
  // Frames 2, 3, 4 (current 5); doubled picture numbers 4, 6, 8.
  const Case cases[] = {
      {"1: unmark picNum 3", {op(1, 6)}, {3, 0, 3}, true},
      {"1: a missing picture is reported", {op(1, 2)}, {3, 3, 3}, false},
      {"3 then 2: long-term index 1, then unmarked", {op(3, 4, 1), op(2, 1)}, {0, 3, 3}, true},
      {"3 twice on one index: the first loses it", {op(3, 4, 1), op(3, 6, 1)}, {0, 15, 3}, true},
      {"4: indices from 0 on go", {op(3, 8, 0), op(4, 0, 0)}, {3, 3, 0}, true},
      {"5: everything unmarked", {op(5, 0)}, {0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    auto dpb = frames({2, 3, 4});
    avcdec_current_marking cur;
    cur.frame_num = 5;
    cur.max_num_ref_frames = 4;
    EXPECT_EQ(avcdec_mark_references(dpb, ops(c.list, 5), cur), c.ok) << c.name;
    EXPECT_EQ(marks(dpb), c.expected) << c.name;
  }
  auto dpb = frames({2});
  avcdec_current_marking cur;
  cur.frame_num = 3;
  avcdec_mark_references(dpb, ops({op(6, 0, 2)}, 3), cur);
  EXPECT_TRUE(cur.long_term);
  EXPECT_EQ(cur.long_term_frame_idx, 2);
}

TEST(Marking, FieldsAreNumberedByParity) {
  // Current: top field of frame_num 3 (CurrPicNum 7). Stored frame 2: top 5, bottom 4.
  struct Case {
    const char* name;
    // A field of the current parity has number 2 * 2 + 1 = 5, the other one 2 * 2 = 4. Unmarking 5
    // clears the top bit and leaves 2, unmarking 4 leaves 1, and 6 matches neither field.
    int32_t pic_num;
    uint32_t expected;
  };
  const Case cases[] = {{"same parity", 5, 2}, {"opposite parity", 4, 1}, {"no such field", 6, 3}};
  for (const Case& c : cases) {
    auto dpb = frames({2});
    avcdec_current_marking cur;
    cur.structure = 1;
    cur.frame_num = 3;
    cur.max_num_ref_frames = 4;
    avcdec_mark_references(dpb, ops({op(1, c.pic_num)}, 3, 1, 0), cur);
    EXPECT_EQ(marks(dpb)[0], c.expected) << c.name;
  }
}

TEST(Marking, IdrClearsAllAndMayStartLongTerm) {
  auto dpb = frames({1, 2});
  avcdec_slice_header sh{};
  sh.idr_pic_flag = 1;
  // With this flag the IDR picture itself becomes long-term with index 0, which is then also the
  // highest index allowed.
  sh.long_term_reference_flag = 1;
  avcdec_current_marking cur;
  avcdec_mark_references(dpb, sh, cur);
  EXPECT_EQ(marks(dpb), (std::vector<uint32_t>{0, 0}));
  EXPECT_TRUE(cur.long_term);
  EXPECT_EQ(cur.long_term_frame_idx, 0);
  EXPECT_EQ(cur.max_long_term_frame_idx, 0);
}

}  // namespace
}  // namespace zandu::avcdec

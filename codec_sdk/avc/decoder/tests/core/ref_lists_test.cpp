// Reference list initialisation and modification as tables of stored pictures.
#include <gtest/gtest.h>

#include "ref_lists.h"

namespace zandu::avcdec {
namespace {

avcdec_ref_candidate frame(int index, int64_t wrap, int64_t poc, bool long_term = false, int64_t lt_idx = 0) {
  avcdec_ref_candidate c;
  c.index = index;
  c.long_term = long_term;
  c.top_ref = c.bottom_ref = true;
  c.frame_num_wrap = wrap;
  c.long_term_frame_idx = lt_idx;
  c.poc = c.top_poc = c.bottom_poc = poc;
  c.bottom_poc = poc + 1;
  return c;
}

std::vector<int> indices(const std::vector<avcdec_ref_entry>& l) {
  std::vector<int> v;
  // An entry becomes index * 10 + structure: 20 is frame 2, 21 its top field, 22 its bottom field,
  // and an empty entry with index -1 shows as -10.
  for (const auto& e : l) v.push_back(e.index * 10 + e.structure);
  return v;
}

TEST(RefLists, Initialisation) {
  const std::vector<avcdec_ref_candidate> refs = {frame(1, 3, 6), frame(2, 5, 10), frame(3, 4, 16),
                                                  frame(4, 0, 2, true, 1), frame(5, 0, 4, true, 0)};
  struct Case {
    const char* name;
    int structure;
    bool b;
    int64_t poc;
    int active0, active1;
    std::vector<int> l0, l1;
  };
  // For the B frame at POC 12, pictures 2 (POC 10) and 1 (6) lie before it and 3 (16) after it, so
  // list 0 starts 2, 1, 3 and list 1 starts 3, 2, 1. Long-term frames follow by their index: 5 has
  // 0, 4 has 1.
  const Case cases[] = {
      {"P frame: FrameNumWrap down, then long-term up", 0, false, 20, 5, 0, {20, 30, 10, 50, 40}, {}},
      {"P frame cut to the active count", 0, false, 20, 2, 0, {20, 30}, {}},
      {"B frame: before down, after up, long-term", 0, true, 12, 5, 5, {20, 10, 30, 50, 40}, {30, 20, 10, 50, 40}},
      {"P top field: parities alternate from the same", 1, false, 20, 10, 0,
       {21, 22, 31, 32, 11, 12, 51, 52, 41, 42}, {}},
      {"P bottom field", 2, false, 20, 4, 0, {22, 21, 32, 31}, {}},
  };
  for (const Case& c : cases) {
    std::vector<avcdec_ref_entry> out[2];
    avcdec_init_ref_lists(refs, c.structure, c.b, c.poc, c.active0, c.active1, out);
    EXPECT_EQ(indices(out[0]), c.l0) << c.name;
    EXPECT_EQ(indices(out[1]), c.l1) << c.name;
  }
}

TEST(RefLists, ListOneEqualToListZeroSwapsItsFirstTwo) {
  // Every short-term picture before the current one: both lists come out the same.
  const std::vector<avcdec_ref_candidate> refs = {frame(1, 1, 2), frame(2, 2, 4)};
  std::vector<avcdec_ref_entry> out[2];
  // With nothing after POC 10, both lists start as 2, 1; since they hold more than one entry, list
  // 1 swaps its first two.
  avcdec_init_ref_lists(refs, 0, true, 10, 2, 2, out);
  EXPECT_EQ(indices(out[0]), (std::vector<int>{20, 10}));
  EXPECT_EQ(indices(out[1]), (std::vector<int>{10, 20}));
}

TEST(RefLists, OneFieldReferenceSufficesForFieldsNotFrames) {
  avcdec_ref_candidate half = frame(7, 2, 8);
  // Only the top field remains a reference. A frame needs both fields, so list 0 stays empty; a
  // bottom field can still refer to the top one, which gives 71.
  half.bottom_ref = false;
  std::vector<avcdec_ref_entry> out[2];
  avcdec_init_ref_lists({half}, 0, false, 20, 4, 0, out);
  EXPECT_TRUE(out[0].empty());
  avcdec_init_ref_lists({half}, 2, false, 20, 4, 0, out);
  EXPECT_EQ(indices(out[0]), (std::vector<int>{71}));
}

TEST(RefLists, Modification) {
  const std::vector<avcdec_ref_candidate> refs = {frame(1, 3, 6), frame(2, 5, 10), frame(3, 4, 16),
                                                  frame(5, 0, 4, true, 0)};
  std::vector<avcdec_ref_entry> init[2];
  avcdec_init_ref_lists(refs, 0, false, 20, 4, 0, init);  // 2, 3, 1, long-term 5
  struct Case {
    const char* name;
    // Pairs of modification idc and coded value. idc 0 subtracts value + 1 from the predicted
    // picture number, 1 adds it, and 2 names a long-term picture. From 6, {2, 0} picks picture 5
    // and {0, 1} then gives 6 - 2 = 4, which is picture 3.
    std::vector<std::pair<int, uint32_t>> ops;
    int active;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"picNum 3 first (6 - 3)", {{0, 2}}, 4, {10, 20, 30, 50}},
      {"long-term first, then picNum 4", {{2, 0}, {0, 1}}, 4, {50, 30, 20, 10}},
      {"add wraps around MaxPicNum (16)", {{1, 12}}, 4, {10, 20, 30, 50}},  // 6 + 13 - 16 = 3
      {"missing picture (picNum 2) stays empty", {{0, 3}}, 4, {-10, 20, 30, 10}},
      {"padding repeats the last entry", {}, 6, {20, 30, 10, 50, 50, 50}},
  };
  for (const Case& c : cases) {
    avcdec_ref_list_mod mod{};
    mod.present = c.ops.empty() ? 0 : 1;
    mod.count = int(c.ops.size());
    for (size_t i = 0; i < c.ops.size(); ++i) {
      mod.idc[i] = uint8_t(c.ops[i].first);
      mod.value[i] = c.ops[i].second;
    }
    // idc 3 ends the modifications.
    mod.idc[mod.count] = 3;
    // The modification works in place, so each case starts from its own copy of the initial list.
    std::vector<avcdec_ref_entry> list = init[0];
    avcdec_modify_ref_list(refs, 0, 6, 16, mod, c.active, list);
    EXPECT_EQ(indices(list), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zandu::avcdec

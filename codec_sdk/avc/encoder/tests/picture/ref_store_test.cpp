// The reference store: the sliding window, the initial lists a decoder builds, the encoder's
// own lists, and the modification commands between them.
#include <gtest/gtest.h>

#include <vector>

#include "picture/ref_store.h"

namespace avcenc {
namespace {

using ids = std::vector<int32_t>;

avcenc_ref_entry frame(int id, int frame_num, int poc) {
  avcenc_ref_entry e;
  e.id = id;
  e.frame_num = frame_num;
  e.poc = poc;
  return e;
}

TEST(RefStore, SlidingWindowKeepsTheNewestReferences) {
  avcenc_ref_store s;
  avcenc_ref_store_reset(&s, 1, 4);
  // num_ref_frames 1: after I P P only the second P is a reference.
  EXPECT_EQ(avcenc_ref_store_mark(&s, frame(0, 0, 0), true), -1);
  EXPECT_EQ(avcenc_ref_store_mark(&s, frame(1, 1, 2), false), 0);
  EXPECT_EQ(avcenc_ref_store_mark(&s, frame(2, 2, 4), false), 1);
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].id, 2);
  // Across the frame_num wrap (MaxFrameNum 16) the lowest FrameNumWrap goes: 14 before 15 and 0.
  avcenc_ref_store_reset(&s, 3, 4);
  avcenc_ref_store_mark(&s, frame(10, 14, 0), true);
  avcenc_ref_store_mark(&s, frame(11, 15, 2), false);
  avcenc_ref_store_mark(&s, frame(12, 0, 4), false);
  EXPECT_EQ(avcenc_ref_store_mark(&s, frame(13, 1, 6), false), 10);
  EXPECT_EQ(avcenc_ref_list_p(&s, 2), (ids{13, 12, 11}));
  // An IDR picture empties the store; long-term entries are not slid out.
  avcenc_ref_entry lt = frame(20, 0, 0);
  lt.long_term = true;
  avcenc_ref_store_mark(&s, lt, true);
  avcenc_ref_store_mark(&s, frame(21, 1, 2), false);
  avcenc_ref_store_mark(&s, frame(22, 2, 4), false);
  EXPECT_EQ(avcenc_ref_store_mark(&s, frame(23, 3, 6), false), 21);
  EXPECT_EQ(avcenc_ref_list_p(&s, 4), (ids{23, 22, 20}));
}

TEST(RefStore, ListsOfPAndBFrames) {
  avcenc_ref_store s;
  avcenc_ref_store_reset(&s, 4, 4);
  avcenc_ref_store_mark(&s, frame(0, 0, 0), true);
  avcenc_ref_store_mark(&s, frame(8, 1, 8), false);
  struct Row {
    const char* name;
    bool b;
    int poc;
    bool constrained;
    ids l0, l1;
  };
  const Row rows[] = {
      {"B between POC 0 and 8", true, 4, false, {0}, {8, 0}},
      {"P after both", false, 16, false, {8, 0}, {}},
      {"B after both", true, 12, false, {8, 0}, {8, 0}},
      {"B before both is list 1 only", true, -2, false, {}, {0, 8}},
  };
  for (const Row& r : rows) {
    ids l0, l1;
    avcenc_ref_lists_build(&s, r.b, r.poc, r.constrained, &l0, &l1);
    EXPECT_EQ(l0, r.l0) << r.name;
    EXPECT_EQ(l1, r.l1) << r.name;
  }
  // ConstrainedME: one reference per list of a B frame.
  avcenc_ref_store_mark(&s, frame(2, 2, 2), false);
  ids l0, l1;
  avcenc_ref_lists_build(&s, true, 4, true, &l0, &l1);
  EXPECT_EQ(l0, (ids{2}));
  EXPECT_EQ(l1, (ids{8}));
  // The decoder's initial lists: list 0 earlier then later, list 1 the other way round; a
  // list 1 equal to list 0 has its first two swapped.
  avcenc_ref_lists_b(&s, 4, &l0, &l1);
  EXPECT_EQ(l0, (ids{2, 0, 8}));
  EXPECT_EQ(l1, (ids{8, 2, 0}));
  avcenc_ref_lists_b(&s, 10, &l0, &l1);
  EXPECT_EQ(l0, (ids{8, 2, 0}));
  EXPECT_EQ(l1, (ids{2, 8, 0}));
}

TEST(RefStore, ModificationCommandsReachTheWantedOrder) {
  avcenc_ref_store s;
  avcenc_ref_store_reset(&s, 4, 4);
  // I0 P8 B4 (reference, frame_num 2): a P at POC 16 wants [8, 4, 0] by POC, the initial list
  // by PicNum is [4, 8, 0].
  avcenc_ref_store_mark(&s, frame(0, 0, 0), true);
  avcenc_ref_store_mark(&s, frame(8, 1, 8), false);
  avcenc_ref_store_mark(&s, frame(4, 2, 4), false);
  const ids initial = avcenc_ref_list_p(&s, 3);
  EXPECT_EQ(initial, (ids{4, 8, 0}));
  ids wanted, unused;
  avcenc_ref_lists_build(&s, false, 16, false, &wanted, &unused);
  EXPECT_EQ(wanted, (ids{8, 4, 0}));
  avcenc_slice_header sh{};
  ASSERT_EQ(avcenc_ref_list_modification(&s, 3, 0, initial, wanted, &sh), 0);
  EXPECT_EQ(sh.ref_pic_list_reordering_flag_l0, 1);
  // PicNums 1, 2, 0 from CurrPicNum 3: -2, +1, -2.
  const int idc[] = {0, 1, 0}, diff[] = {1, 0, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sh.reordering_of_pic_nums_idc_l0[i], idc[i]) << i;
    EXPECT_EQ(sh.abs_diff_pic_num_minus1_l0[i], diff[i]) << i;
  }
  // A prefix of the initial list needs no commands; an id outside the store is refused.
  ASSERT_EQ(avcenc_ref_list_modification(&s, 3, 1, initial, ids{4, 8}, &sh), 0);
  EXPECT_EQ(sh.ref_pic_list_reordering_flag_l1, 0);
  EXPECT_EQ(avcenc_ref_list_modification(&s, 3, 0, initial, ids{99}, &sh), -1);
}

}  // namespace
}  // namespace avcenc

namespace avcenc {
namespace {

TEST(AvcEncRefStore, PFieldListsAlternateParityFromTheCurrentOne) {
  avcenc_ref_store s;
  avcenc_ref_store_reset(&s, 4, 4);
  for (int k = 0; k < 3; ++k) avcenc_ref_store_mark(&s, avcenc_ref_entry{10 + k, k, 4 * k}, k == 0);
  using F = avcenc_ref_field;
  // The first (top) field of frame 3: frames 2, 1, 0, top first.
  EXPECT_EQ(avcenc_ref_list_p_field(&s, 3, 0, -1),
            (std::vector<F>{{12, 0}, {12, 1}, {11, 0}, {11, 1}, {10, 0}, {10, 1}}));
  // Its bottom field: the top field of its own frame (id 13) leads the opposite parity.
  EXPECT_EQ(avcenc_ref_list_p_field(&s, 3, 1, 13),
            (std::vector<F>{{12, 1}, {13, 0}, {11, 1}, {12, 0}, {10, 1}, {11, 0}, {10, 0}}));
  // The same with the current frame already in the store (marked after its first field).
  avcenc_ref_store_mark(&s, avcenc_ref_entry{13, 3, 12}, false);
  EXPECT_EQ(avcenc_ref_list_p_field(&s, 3, 1, 13),
            (std::vector<F>{{12, 1}, {13, 0}, {11, 1}, {12, 0}, {10, 1}, {11, 0}, {10, 0}}));
  // The second field of an IDR frame: only its first field.
  avcenc_ref_store_reset(&s, 4, 4);
  EXPECT_EQ(avcenc_ref_list_p_field(&s, 0, 1, 20), (std::vector<F>{{20, 0}}));
}

// B fields: list 0 the frames up to the field's order count descending, then the later ones;
// list 1 the later ones first; each taken by alternating parity from the current field's.
TEST(AvcEncRefStore, BFieldListsOrderFramesByCountThenAlternateParity) {
  avcenc_ref_store s;
  avcenc_ref_store_reset(&s, 4, 4);
  const avcenc_ref_entry frames[] = {{10, 0, 0}, {11, 1, 8}, {12, 2, 16}};
  for (const auto& e : frames) avcenc_ref_store_mark(&s, e, e.id == 10);
  using F = avcenc_ref_field;
  std::vector<F> l0, l1;
  // The top field of a frame at order count 4.
  avcenc_ref_lists_b_field(&s, 4, 0, -1, &l0, &l1);
  EXPECT_EQ(l0, (std::vector<F>{{10, 0}, {10, 1}, {11, 0}, {11, 1}, {12, 0}, {12, 1}}));
  EXPECT_EQ(l1, (std::vector<F>{{11, 0}, {11, 1}, {12, 0}, {12, 1}, {10, 0}, {10, 1}}));
  // Its bottom field (count 5) once the top field (frame 13) is a reference: the top field
  // counts as a frame at 4, offering only its top field.
  avcenc_ref_store_mark(&s, avcenc_ref_entry{13, 3, 4}, false);
  avcenc_ref_lists_b_field(&s, 5, 1, 13, &l0, &l1);
  EXPECT_EQ(l0, (std::vector<F>{{10, 1}, {13, 0}, {11, 1}, {10, 0}, {12, 1}, {11, 0}, {12, 0}}));
  EXPECT_EQ(l1, (std::vector<F>{{11, 1}, {11, 0}, {12, 1}, {12, 0}, {10, 1}, {13, 0}, {10, 0}}));
  // Nothing later: list 1 equals list 0 but for its first two fields.
  avcenc_ref_store_reset(&s, 4, 4);
  avcenc_ref_store_mark(&s, avcenc_ref_entry{20, 0, 0}, true);
  avcenc_ref_store_mark(&s, avcenc_ref_entry{23, 1, 12}, false);
  avcenc_ref_lists_b_field(&s, 13, 1, 23, &l0, &l1);
  EXPECT_EQ(l0, (std::vector<F>{{20, 1}, {23, 0}, {20, 0}}));
  EXPECT_EQ(l1, (std::vector<F>{{23, 0}, {20, 1}, {20, 0}}));
}

}  // namespace
}  // namespace avcenc

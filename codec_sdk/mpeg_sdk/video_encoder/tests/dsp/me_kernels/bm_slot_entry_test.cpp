// The block-matching slot entries: a member's forms behind the slot's signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "me_test_support.h"

namespace {

using namespace venc_me_kernels;

// The slot entry searches with the cost routines and noise sensitivity it is handed.
TEST(SlotEntry, EntryUsesTheGivenTable) {
  std::vector<uint8_t> ref(128 * 96), cur_pic(128 * 96);
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 128; ++x) ref[y * 128 + x] = me_test::texture(x, y, 11);
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 128; ++x) cur_pic[y * 128 + x] = ref[std::clamp(y - 2, 0, 95) * 128 + std::min(x + 3, 127)];
  me_reference_set set{};
  set.source[0] = set.recon[0] = ref.data();
  constexpr int32_t kPw = 128, kPh = 96;
  const kernel_table kernels = me_test::plain_table();
  const uint8_t* cur = &cur_pic[48 * kPw + 64];
  for (const bool simd : {false, true})
    for (const bool halfpel : {false, true}) {
      int32_t ox = -1, oy = -1;
      const int32_t cost = bm_search_member(BM_FULL_SRC, halfpel, simd)(
          bm_env{&kernels, 2}, &set, 0, cur, kPw, 16, me_test::block_sum(cur, kPw, 16), 64, 48, 8, 8, 0, kPw - 16,
          0, kPh - 16, &ox, &oy);
      EXPECT_EQ(cost, 0);
      EXPECT_EQ(ox, 128 + 6);
      EXPECT_EQ(oy, 96 - 4);
    }
}

}  // namespace

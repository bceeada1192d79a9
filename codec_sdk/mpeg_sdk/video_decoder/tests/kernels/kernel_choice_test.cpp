// Choice of the kernel tiers by the feature word, and of their code by the processor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vdec_kernels.h"

namespace {

using namespace zandu::mpgvdec;

TEST(KernelChoice, InverseDctMemberByFeatures) {
  const struct {
    uint32_t features;
    idct_member member;
  } cases[] = {
      {0x7, idct_member::mmx},
      {0x27, idct_member::mmx},
      {0x227, idct_member::isse},
      {0x627, idct_member::isse},
      {0x87, idct_member::threednow},
      {0x2A7, idct_member::threednow},  // 3DNow wins over integer SSE
      {0x2007, idct_member::sse2},
      {0x2687, idct_member::sse2},      // SSE2 wins over everything
  };
  for (const auto& c : cases) EXPECT_EQ(choose_idct(c.features), c.member) << std::hex << c.features;
}

TEST(KernelChoice, MotionTableByFeatures) {
  const struct {
    uint32_t features;
    bool reduced;
    mc_tier tier;
  } cases[] = {
      {0x27, false, mc_tier::mmx},
      {0x227, false, mc_tier::mmx},  // MMX extensions alone are not enough
      {0x627, false, mc_tier::sse},
      {0x1A7, false, mc_tier::threednow},
      {0x87, false, mc_tier::threednow},  // 3DNow without MMX extensions: still runnable here
      {0x6A7, false, mc_tier::threednow},
      {0x2007, false, mc_tier::sse2},
      {0x26A7, false, mc_tier::sse2},
      {0x26A7, true, mc_tier::reduced},
      {0x7, true, mc_tier::reduced},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_mc(c.features, c.reduced), c.tier) << std::hex << c.features;
}

bool same_table(const mc_kernel_table& a, const mc_kernel_table& b) {
  for (int i = 0; i < 16; ++i)
    if (a.entry[i] != b.entry[i]) return false;
  return true;
}

// A "CPUFeatures" value naming instructions the processor lacks gets the named tier's values,
// computed by code the processor runs: the tier follows the switch, the code the processor.
TEST(KernelChoice, SwitchNamingMissingInstructionsSelectsRunnableCode) {
  const uint32_t forced = static_cast<uint32_t>(parse_feature_switch("sse2 sse 3dnow mmx"));
  const uint32_t mmx_only = 0x37;  // a processor without SSE or SSE2
  vdec_kernel_set k{};
  vdec_select_kernels_for(forced, mmx_only, false, &k);
  EXPECT_EQ(k.idct_choice, idct_member::sse2);
  EXPECT_EQ(k.mc_choice, mc_tier::sse2);
  EXPECT_EQ(k.idct, idct_plain(idct_member::sse2));
  EXPECT_TRUE(same_table(k.mc, mc_kernels_plain(mc_tier::sse2)));
  const block_kernels& plain = block_kernels_plain();
  EXPECT_EQ(k.block_store_8x8, plain.store_8x8);
  EXPECT_EQ(k.block_add_8x8, plain.add_8x8);
  EXPECT_EQ(k.block_clear, plain.clear);
  EXPECT_EQ(k.block_store_pair_4x8, plain.store_pair_4x8);
  EXPECT_EQ(k.block_store_4x8, plain.store_4x8);
  EXPECT_EQ(k.block_add_4x8, plain.add_4x8);

  // The same switch on a processor with SSE2 installs the SSE2 code of the same tier.
  vdec_select_kernels_for(forced, 0x2637, false, &k);
  EXPECT_EQ(k.idct, idct_kernel(idct_member::sse2, 0x2637));
  EXPECT_NE(k.idct, idct_plain(idct_member::sse2));
  EXPECT_TRUE(same_table(k.mc, mc_kernels(mc_tier::sse2, 0x2637)));
  EXPECT_FALSE(same_table(k.mc, mc_kernels_plain(mc_tier::sse2)));
}

TEST(KernelChoice, ProcessorWithoutSse2NeverGetsSse2Code) {
  for (uint32_t features : {0x7u, 0x87u, 0x627u, 0x2007u, 0xFFFFu}) {
    for (bool reduced : {false, true}) {
      vdec_kernel_set k{};
      vdec_select_kernels_for(features, 0x67, reduced, &k);
      EXPECT_EQ(k.idct, idct_plain(k.idct_choice));
      EXPECT_TRUE(same_table(k.mc, mc_kernels_plain(k.mc_choice)));
      EXPECT_EQ(k.block_add_8x8, block_kernels_plain().add_8x8);
    }
  }
}

TEST(KernelChoice, ReducedResolutionUsesHalfWidthAndReducedTable) {
  vdec_kernel_set k{};
  vdec_select_kernels(0x2637, true, &k);
  EXPECT_EQ(k.idct_choice, idct_member::half_width);
  EXPECT_EQ(k.idct, idct_kernel(idct_member::half_width));
  EXPECT_EQ(k.mc_choice, mc_tier::reduced);
  EXPECT_TRUE(same_table(k.mc, mc_kernels(mc_tier::reduced)));
}

TEST(KernelChoice, ThreeDNowTableHoldsTheSseValues) {
  // Both tables compute the same values for every entry, so a processor reporting 3DNow gets
  // the SSE tier's rounding.
  EXPECT_EQ(std::string(mc_tier_name(mc_tier::threednow)), "mc_kernels_3dnow");
  alignas(16) uint8_t src[32 * 17], d1[32 * 16], d2[32 * 16];
  for (int i = 0; i < 32 * 17; ++i) src[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  for (int e = 0; e < 16; ++e) {
    for (int i = 0; i < 32 * 16; ++i) d1[i] = d2[i] = static_cast<uint8_t>(i * 11);
    mc_kernels(mc_tier::sse).entry[e](16, d1, src, 32);
    mc_kernels(mc_tier::threednow).entry[e](16, d2, src, 32);
    EXPECT_EQ(0, std::memcmp(d1, d2, sizeof d1)) << "entry " << e;
  }
}

}  // namespace

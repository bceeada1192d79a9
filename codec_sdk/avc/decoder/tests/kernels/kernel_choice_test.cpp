// Which forms a decoding context gets for feature words and "CPUFeatures" switch values.
#include <gtest/gtest.h>

#include <string>

#include "avcdec_kernels.h"
#include "win32/cpu_features.h"
#include "zandu_test/peers.h"

namespace {

using namespace zandu::avcdec;

// The forms one feature word should lead to; expect_slots compares the chosen slots with them.
struct expected_forms {
  const avcdec_kernel_set* set;
  const avcdec_residual_kernels* residual;
  transpose_luma_out_fn transpose;
  writeback_luma_fn writeback0;
  transform_fn idct4, idct8, dc4, dc8;
};

expected_forms expected_for(uint32_t flags) {
  // The two bits are judged separately. 0x200 alone gives the isse set together with the plain
  // residual and the plain full transforms, and 0x20 alone gives the reverse.
  const bool mmx = flags & 0x20, isse = flags & 0x200;
  const avcdec_tier_kernels& t = avcdec_tier_forms();
  return {isse ? &avcdec_isse_set() : &avcdec_plain_set(),
          mmx ? &t.residual_mmx : &avcdec_residual_plain(),
          (mmx ? avcdec_transpose_mmx() : avcdec_transpose_plain()).luma_out,
          (isse ? avcdec_writeback_isse() : avcdec_writeback_plain()).luma[0],
          mmx ? t.idct4x4_mmx : avcdec_idct4x4,
          mmx ? t.idct8x8_mmx : avcdec_idct8x8,
          isse ? t.idct4x4_dc_isse : avcdec_idct4x4_dc,
          isse ? t.idct8x8_dc_isse : avcdec_idct8x8_dc};
}

void expect_slots(uint32_t flags) {
  // Each call starts with a fresh object, because the transposition slots keep an earlier choice
  // and would hide the forms picked for this word.
  avcdec_kernel_slots s;
  avcdec_set_kernels(&s, flags);
  avcdec_set_transform_kernels(&s, flags);
  const expected_forms e = expected_for(flags);
  SCOPED_TRACE("flags " + std::to_string(flags));
  EXPECT_EQ(s.set, e.set);
  EXPECT_EQ(s.residual.add4x4, e.residual->add4x4);
  EXPECT_EQ(s.residual.add16x16, e.residual->add16x16);
  EXPECT_EQ(s.transpose_luma_out, e.transpose);
  EXPECT_EQ(s.writeback_luma[0], e.writeback0);
  EXPECT_EQ(s.writeback_luma[3], avcdec_writeback_plain().luma[3]);  // member 3 plain in every tier
  EXPECT_EQ(s.writeback_chroma_border[3], avcdec_writeback_plain().chroma_border[3]);
  EXPECT_EQ(s.idct4x4, e.idct4);
  EXPECT_EQ(s.chroma_idct4x4, e.idct4);
  EXPECT_EQ(s.idct8x8, e.idct8);
  EXPECT_EQ(s.idct4x4_dc, e.dc4);
  EXPECT_EQ(s.idct8x8_dc, e.dc8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(s.edge_filter[k], e.set->edge_filter[k]);
  for (int i = 0; i < 7; ++i) {
    // The seven partitions share three groups of motion forms: 0 and 1 use group 0, 2 to 4 group
    // 1, 5 and 6 group 2. Luma tables hold 16 entries per group, so partition 4 starts at entry
    // 16. The weighted forms are indexed by partition instead.
    const int f = (i > 1) + (i > 4);
    EXPECT_EQ(s.partition[i].luma_put, e.set->luma_put + 16 * f) << i;
    EXPECT_EQ(s.partition[i].luma_avg, e.set->luma_avg + 16 * f) << i;
    EXPECT_EQ(s.partition[i].chroma_put, e.set->chroma_put[f]) << i;
    EXPECT_EQ(s.partition[i].chroma_avg, e.set->chroma_avg[f]) << i;
    EXPECT_EQ(s.partition[i].weighted, e.set->weighted + i) << i;
    EXPECT_EQ(s.partition[i].bipred, e.set->bipred + i) << i;
  }
  // Intra prediction takes the same forms whatever the word.
  avcdec_kernel_slots plain;
  avcdec_set_kernels(&plain, 0);
  EXPECT_EQ(s.intra4x4, avcdec_intra4x4_mb);
  EXPECT_EQ(s.intra8x8, plain.intra8x8);
  EXPECT_EQ(s.intra16x16, plain.intra16x16);
  EXPECT_EQ(s.intra_chroma, plain.intra_chroma);
}

TEST(KernelChoice, FeatureWordsChooseTheForms) {
  // 0x7 and 0x2000 hold neither deciding bit, so they must give the plain forms, as 0 does.
  for (uint32_t flags : {0u, 0x20u, 0x200u, 0x220u, 0x7u, 0x2000u, 0xFFFFFFFFu}) expect_slots(flags);
  // If both sets were one object, the comparisons of set pointers above could not tell the tiers
  // apart.
  EXPECT_NE(&avcdec_plain_set(), &avcdec_isse_set());
}

TEST(KernelChoice, TranspositionCopiesOnlyWhileEmpty) {
  avcdec_kernel_slots s;
  avcdec_set_kernels(&s, 0);
  // The second call replaces the residual forms but leaves the transposition copies of the first
  // call in place.
  avcdec_set_kernels(&s, 0x20);
  EXPECT_EQ(s.transpose_luma_out, avcdec_transpose_plain().luma_out);
  EXPECT_EQ(s.residual.add4x4, avcdec_tier_forms().residual_mmx.add4x4);
}

TEST(FeatureSwitch, SectionOfTheAvcDecoderChoosesTheTiers) {
  zandu_test::ScopedWinIni ini;
  struct switch_case {
    const char* value;
    uint32_t flags;
  };
  // The words also differ in the tier they lead to: 0x27 has only the mmx bit, 0x207 only the isse
  // bit and 0x627 both, while 0x87 and 0x2007 have neither and so give plain forms.
  const switch_case cases[] = {
      {"mmx", 0x27}, {"mmxext", 0x207}, {"mmx sse", 0x627}, {"3dnow", 0x87}, {"sse2", 0x2007}, {"", 0},
  };
  for (const switch_case& c : cases) {
    // The other section asks for sse2 every time, so reading the switch from the wrong section
    // would show up as 0x2007 in the cases that expect another word.
    ASSERT_TRUE(ini.write(std::string("[ZADUDOD]\nCPUFeatures=sse2\n[zarazozaz264eva]\nCPUFeatures=") + c.value + "\n"));
    const uint32_t flags = avcdec_cpu_features();
    if (c.value[0] == '\0') {
      EXPECT_EQ(flags, zandu::cpu::processor_features());
    } else {
      EXPECT_EQ(flags, c.flags) << c.value;
    }
    // A switch naming instructions this processor may lack still gets code that runs here:
    // the tier's forms are the ones chosen by the processor.
    expect_slots(flags);
  }
}

}  // namespace

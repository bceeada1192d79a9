// Fixed values of the quantisers and their tables, in every form.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <cstdint>
#include <vector>

#include "kernels_internal.h"
#include "quant_tables.h"

namespace {

using namespace venc_kernels;

// Pins hand-worked results for the quantiser tables, the quantisers, their inverses and the
// installer that fills the kernel table. The quantiser tests loop over a list of form sets, so the
// same numbers must come out of the plain and, where usable, the SSE2 forms. The installer test
// passes different flags and stream types and looks at which function pointers land in the table.
TEST(QuantTables, TableIndexOfBothScaleTypes) {
  struct row { int qst, q, index; };
  // For the linear type an odd q shares the entry of the even value below it, so 2 and 3 both give
  // 1. Values 0 and 1 also land there, because the smallest linear scale is 2.
  const row rows[] = {{1, 48, 27}, {1, 1, 0}, {1, 9, 7}, {1, 10, 8}, {1, 112, 41}, {1, 108, 41}, {1, 107, 40},
                      {0, 2, 1},   {0, 3, 1}, {0, 62, 34}, {0, 1, 1}, {0, 0, 1}};
  for (const row& r : rows) EXPECT_EQ(quant_table_index(r.qst, r.q), r.index) << r.qst << " " << r.q;
  EXPECT_EQ(quant_scale_list[27], 48);
}

TEST(QuantTables, EntriesFollowTheScaleAndStayIn16Bits) {
  std::array<uint16_t, 64> flat{}, one{};
  flat.fill(16);
  one.fill(1);
  auto t = std::make_unique<venc_quant_tables>();
  build_quant_tables(t.get(), flat.data(), flat.data());
  EXPECT_EQ(t->quant_recip_intra[0][0], 4096);      // 16 x 4096 / (16 x 1)
  EXPECT_EQ(t->quant_recip_non_intra[1][0], 2048);  // q = 2
  EXPECT_EQ(t->quant_round_intra[0][0], 4);  // 16384 / 4096: a quarter of a level (16) at q = 1
  build_quant_tables(t.get(), one.data(), one.data());
  EXPECT_EQ(t->quant_recip_intra[0][63], 32767);  // would be 367430: kept in range
}

// One set of kernels: members ending in 1 hold the MPEG-1 form and those ending in 2 the MPEG-2
// form.
struct forms {
  quantise_fn q1, q2;
  iquant_intra_fn ii1, ii2;
  iquant_non_intra_fn in1, in2;
};

std::vector<forms> all_forms() {
  std::vector<forms> f{{venc_quantise_mpeg1, venc_quantise_mpeg2, iquant_intra_mpeg1_plain, iquant_intra_mpeg2_plain,
                        iquant_non_intra_mpeg1_plain, iquant_non_intra_mpeg2_plain}};
  // The SSE2 set joins the list just where the processor can run it, so the tests still pass
  // through the plain set elsewhere.
  if (venc_simd_forms_usable())
    f.push_back({quantise_mpeg1_sse2, quantise_mpeg2_sse2, iquant_intra_mpeg1_sse2, iquant_intra_mpeg2_sse2,
                 iquant_non_intra_mpeg1_sse2, iquant_non_intra_mpeg2_sse2});
  return f;
}

TEST(Quantise, FlatIntraBlockAndCodedBlockPattern) {
  std::array<uint16_t, 64> m{};
  m.fill(16);
  auto t = std::make_unique<venc_quant_tables>();
  build_quant_tables(t.get(), m.data(), m.data());
  for (const forms& f : all_forms()) {
    std::vector<int16_t> blocks(6 * 64, 0);
    int16_t* b[6];
    for (int k = 0; k < 6; ++k) b[k] = blocks.data() + 64 * k;
    for (int j = 0; j < 64; ++j) b[0][j] = 128;
    fdct_plain(b[0]);
    const quantise_context ctx{6, 0, 0, t.get()};
    EXPECT_EQ(f.q2(&ctx, b, 1, 8), 0);
    // The transform of a flat 128 block has a DC of 16384, and 16384 x 4096 >> 19 = 128.
    EXPECT_EQ(b[0][0], 128);
    for (int j = 1; j < 64; ++j) EXPECT_EQ(b[0][j], 0);
    // Non-intra: all-zero residuals code nothing; a level in the first block sets bit 5.
    std::fill(blocks.begin(), blocks.end(), int16_t{0});
    EXPECT_EQ(f.q1(&ctx, b, 0, 8), 0);
    // With weight 16 and scale 8 this is about 4000 / 128, a level of 31, so the first of six
    // blocks counts as coded: 1 << 5 = 0x20.
    b[0][2] = 4000;
    EXPECT_EQ(f.q1(&ctx, b, 0, 8), 0x20);
  }
}

TEST(InverseQuantise, ReconstructionExamples) {
  for (const forms& f : all_forms()) {
    struct row { int level, w, q, expected; };
    // MPEG-1 non-intra.
    for (const row& r : {row{-1, 16, 2, -3}, row{1, 1, 2, 0}, row{-179, 23, 4, -1031}}) {
      std::array<uint16_t, 64> m{};
      m.fill(static_cast<uint16_t>(r.w));
      int16_t blk[64] = {};
      blk[5] = static_cast<int16_t>(r.level);
      int16_t* b[1] = {blk};
      f.in1(b, 1, m.data(), r.q);
      // In the third row -359 x 92 / 32 truncates to -1032, which is even and moves to -1031. In
      // the second, 3 x 2 / 32 is 0, and zero is left alone.
      EXPECT_EQ(blk[5], r.expected) << r.level << " " << r.w << " " << r.q;
    }
    // MPEG-2 intra: a lone DC of 1 gives 8 and toggles the last coefficient.
    std::array<uint16_t, 64> m{};
    m.fill(16);
    int16_t blk[64] = {};
    blk[0] = 1;
    int16_t* b[1] = {blk};
    f.ii2(b, 1, 0, m.data(), 8);
    EXPECT_EQ(blk[0], 8);
    // The DC of 8 is the whole sum and is even, so the last coefficient goes from 0 to 1.
    EXPECT_EQ(blk[63], 1);
    // Saturation below -2048 in every member.
    m.fill(255);
    // Each member gets a fresh block because the kernels overwrite it. MPEG-1 receives 62, twice
    // its largest scale of 31, and MPEG-2 the largest non-linear scale, 112.
    for (int member = 0; member < 4; ++member) {
      int16_t c[64] = {};
      c[9] = -2000;
      int16_t* cb[1] = {c};
      if (member == 0) f.ii1(cb, 1, 0, m.data(), 62);
      if (member == 1) f.ii2(cb, 1, 0, m.data(), 112);
      if (member == 2) f.in1(cb, 1, m.data(), 62);
      if (member == 3) f.in2(cb, 1, m.data(), 112);
      EXPECT_EQ(c[9], -2048) << member;
    }
  }
}

std::vector<std::string> lines;
// Keeps the format string alone and ignores the arguments, which is enough for comparing fixed
// messages.
void capture(const char* format, ...) { lines.emplace_back(format); }

TEST(Install, ChoosesTheSetByTheMmxBitAndTheStreamType) {
  kernel_table t{};
  venc_install_kernels(&t, 0, false, capture);
  EXPECT_EQ(lines.back(), "NO SIMD");
  EXPECT_EQ(t.quantise, &venc_quantise_mpeg1);
  EXPECT_EQ(t.sad_sparse_16x16, &sad_16x16_plain);
  EXPECT_EQ(t.idct, &idct_plain);
  EXPECT_EQ(t.sad_three_way, nullptr);
  // 0x2260 contains 0x20, the bit that the loop at the end passes on its own.
  venc_install_kernels(&t, 0x2260, true, capture);
  if (venc_simd_forms_usable()) {
    EXPECT_EQ(lines.back(), "SIMD: MMX");
    // The AVX2 forms take the place of the SSE2 ones where the processor runs them.
    EXPECT_EQ(t.quantise, venc_avx2_forms_usable() ? &quantise_mpeg2_avx2 : &quantise_mpeg2_sse2);
    EXPECT_EQ(t.sad_16x16, venc_avx2_forms_usable() ? &sad_16x16_avx2 : &sad_16x16_sse2);
    EXPECT_EQ(t.iquant_intra, &iquant_intra_mpeg2_sse2);
    EXPECT_EQ(t.sad_sparse_16x8, &sad_sparse_16x8_sse2);
  }
  // Every entry 1 to 25 is filled in both sets.
  for (uint32_t flags : {0u, 0x20u}) {
    venc_install_kernels(&t, flags, true, capture);
    // Reads the table as an array of pointers, so its first 25 members must all be pointer-sized
    // with nothing between them.
    const void* const* entries = reinterpret_cast<const void* const*>(&t);
    for (int i = 0; i < 25; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i + 1;
  }
}

}  // namespace

// Feature word and kernel tables: CpuOpt 0..6 over simulated processors give the tiers of
// each slot; the processor count follows the affinity masks; each engine keeps its own table.
#include <gtest/gtest.h>

#include <cstring>

#include "dsp/x86/kernel_table.h"
#include "dsp/x86/kernels_simd.h"
#include "dsp/x86/residual_sse2.h"

namespace {

using namespace avcenc;

// The simulated processor the CPUID source answers for.
struct fake_cpu {
  bool amd = false;
  uint32_t edx1 = 0;      // leaf 1
  uint32_t ext_edx = 0;   // leaf 0x80000001
  bool avx2 = false;      // the platform's AVX2 check
};
fake_cpu g_cpu;

void fake_cpuid(uint32_t leaf, uint32_t, uint32_t r[4]) {
  r[0] = r[1] = r[2] = r[3] = 0;
  if (leaf == 0) {
    r[0] = 1;
    if (g_cpu.amd) {
      r[1] = 0x68747541, r[3] = 0x69746E65, r[2] = 0x444D4163;
    } else {
      r[1] = 0x756E6547, r[3] = 0x49656E69, r[2] = 0x6C65746E;
    }
  } else if (leaf == 1) {
    r[3] = g_cpu.edx1;
  } else if (leaf == 0x80000000u) {
    r[0] = 0x80000001u;
  } else if (leaf == 0x80000001u) {
    r[3] = g_cpu.ext_edx;
  }
}

uint64_t g_process_mask = 0, g_system_mask = 0;
bool g_affinity_ok = true;
int32_t eight_processors() { return 8; }
bool fake_affinity(uint64_t* p, uint64_t* s) {
  *p = g_process_mask;
  *s = g_system_mask;
  return g_affinity_ok;
}

bool fake_avx2() { return g_cpu.avx2; }

avcenc_cpu_sources sources() { return avcenc_cpu_sources{fake_cpuid, eight_processors, fake_affinity, fake_avx2}; }

constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;

TEST(KernelTable, CpuOptMasks) {
  const uint32_t want[7] = {0xFFFFFFFFu, 0, 0x60, 0x260, 0x2260, 0x6260, 0xE260};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(avcenc_cpu_opt_mask(i), want[i]);
}

enum tier { plain, isse, sse2, avx2 };
enum copy_form { copy_c, copy_mmx, copy_sse };

// Every slot of a table against the tier it must hold: SSD, sub-8 SAD and block weighting
// keep their integer-SSE arrays under SSE2, the fixed-size SATD has no integer-SSE array; AVX2 brings its own SAD, SATD, SSD, activity, sub-8 SAD and
// residual routines and interpolation table (the SSE2 one with its own half-sample planes and chroma) and
// its intra table (the plain one with its nine-mode Intra 4x4 member), and keeps the SSE2
// tier's other slots; the transform pair is the same at every tier; the block copy follows MMX
// and SSE.
void expect_tiers(const avcenc_kernels& k, tier t, copy_form c, const char* what) {
  auto pick = [t](auto p, auto i, auto s) { return t == plain ? p : t == isse ? i : s; };
  auto pick4 = [t](auto p, auto i, auto s, auto a) { return t == plain ? p : t == isse ? i : t == sse2 ? s : a; };
  EXPECT_EQ(k.pixel, pick(&avcenc_pixel_plain(), &avcenc_pixel_isse(), &avcenc_pixel_sse2())) << what;
  EXPECT_EQ(k.weight_block, pick(&avcenc_weight_block_plain(), &avcenc_weight_block_isse(), &avcenc_weight_block_isse())) << what;
  EXPECT_EQ(k.sad, pick4(&avcenc_sad_plain(), &avcenc_sad_isse(), &avcenc_sad_sse2(), &avcenc_sad_avx2())) << what;
  EXPECT_EQ(k.satd, pick4(&avcenc_satd_plain(), &avcenc_satd_isse(), &avcenc_satd_sse2(), &avcenc_satd_avx2())) << what;
  EXPECT_EQ(k.ssd, pick4(&avcenc_ssd_plain(), &avcenc_ssd_isse(), &avcenc_ssd_isse(), &avcenc_ssd_avx2())) << what;
  EXPECT_EQ(k.activity, pick4(avcenc_activity_plain, avcenc_activity_isse, avcenc_activity_sse2, avcenc_activity_avx2))
      << what;
  EXPECT_EQ(k.sub8_sad, pick4(&avcenc_sub8_plain(), &avcenc_sub8_isse(), &avcenc_sub8_isse(), &avcenc_sub8_avx2()))
      << what;
  EXPECT_EQ(k.satd_fixed, pick4(&avcenc_satd_fixed_plain(), &avcenc_satd_fixed_plain(), &avcenc_satd_fixed_sse2(),
                                &avcenc_satd_fixed_avx2()))
      << what;
  EXPECT_EQ(k.sad_const, pick(avcenc_sad_const_plain, avcenc_sad_const_isse, avcenc_sad_const_sse2)) << what;
  EXPECT_EQ(k.weight_row, pick(avcenc_weight_row_plain, avcenc_weight_row_isse, avcenc_weight_row_sse2)) << what;
  EXPECT_EQ(k.mc, pick4(&avcenc_mc_plain(), &avcenc_mc_isse(), &avcenc_mc_sse2(), &avcenc_mc_avx2())) << what;
  EXPECT_EQ(k.halfpel, pick(avcenc_halfpel_plain, avcenc_halfpel_isse, avcenc_halfpel_sse2)) << what;
  EXPECT_EQ(k.resid, pick4(&avcenc_resid_plain(), &avcenc_resid_isse(), &avcenc_resid_sse2(), &avcenc_resid_avx2()))
      << what;
  EXPECT_EQ(k.intra, t == avx2 ? &avcenc_intra_avx2() : &avcenc_intra_plain()) << what;
  EXPECT_EQ(k.fdct8, avcenc_fdct8) << what;
  EXPECT_EQ(k.idct8, avcenc_idct8) << what;
  EXPECT_EQ(k.block_copy, c == copy_c ? avcenc_block_copy_plain : c == copy_mmx ? avcenc_block_copy_mmx : avcenc_block_copy_sse)
      << what;
}

TEST(KernelTable, FeatureWordsAndTiersOverSimulatedProcessors) {
  struct row {
    const char* what;
    fake_cpu cpu;
    int cpu_opt;
    uint32_t flags;
    tier t;
    copy_form copy;
  };
  const uint32_t all = kCpuMmx | kCpuIsse | kCpuSse | kCpuSse2;
  const fake_cpu p4{false, kMmx | kSse | kSse2, 0};
  const fake_cpu wide{false, kMmx | kSse | kSse2, 0, true};  // runs AVX2 as well
  const row rows[] = {
      {"avx2, every feature", wide, 0, all, avx2, copy_sse},
      {"avx2, sse2 and below", wide, 5, all, avx2, copy_sse},
      {"avx2, sse2 masked off", wide, 4, kCpuMmx | kCpuIsse | kCpuSse, isse, copy_sse},
      {"avx2, plain only", wide, 1, 0, plain, copy_c},
      {"sse2, every feature", p4, 0, all, sse2, copy_sse},
      {"sse2, plain only", p4, 1, 0, plain, copy_c},
      {"sse2, mmx", p4, 2, kCpuMmx, plain, copy_mmx},
      {"sse2, integer sse", p4, 3, kCpuMmx | kCpuIsse, isse, copy_mmx},
      {"sse2, sse", p4, 4, kCpuMmx | kCpuIsse | kCpuSse, isse, copy_sse},
      {"sse2, sse2", p4, 5, all, sse2, copy_sse},
      {"sse2, all sets", p4, 6, all, sse2, copy_sse},
      {"sse without sse2", {false, kMmx | kSse, 0}, 0, kCpuMmx | kCpuIsse | kCpuSse, isse, copy_sse},
      {"amd mmx extensions", {true, kMmx, 1u << 22}, 0, kCpuMmx | kCpuIsse, isse, copy_mmx},
      {"amd 3dnow only", {true, kMmx, 1u << 31}, 0, kCpuMmx | kCpu3dnow, plain, copy_mmx},
      {"intel ignores bit 22", {false, kMmx, 1u << 22}, 0, kCpuMmx, plain, copy_mmx},
      {"nothing", {false, 0, 0}, 0, 0, plain, copy_c},
      {"cpu opt out of range", p4, 9, all, sse2, copy_sse},
  };
  for (const row& r : rows) {
    g_cpu = r.cpu;
    avcenc_kernels k;
    avcenc_init_kernels_from(&k, r.cpu_opt, sources());
    EXPECT_EQ(k.cpu.flags, r.flags) << r.what;
    EXPECT_EQ(k.cpu.avx2, r.t == avx2) << r.what;
    expect_tiers(k, r.t, r.copy, r.what);
  }
}

TEST(KernelTable, ProcessorCountFollowsTheAffinityMasks) {
  g_cpu = fake_cpu{};
  avcenc_kernels k;
  g_affinity_ok = true;
  g_process_mask = 0b10110;
  g_system_mask = 0xFF;
  avcenc_init_kernels_from(&k, 1, sources());
  EXPECT_EQ(k.cpu.count, 3);
  g_process_mask = 0xF00;  // disjoint: the system's count stands
  avcenc_init_kernels_from(&k, 1, sources());
  EXPECT_EQ(k.cpu.count, 8);
  g_affinity_ok = false;
  avcenc_init_kernels_from(&k, 1, sources());
  EXPECT_EQ(k.cpu.count, 8);
  avcenc_cpu_reset(&k.cpu);
  EXPECT_EQ(k.cpu.count, 1);
  EXPECT_EQ(k.cpu.flags, 0u);
  EXPECT_FALSE(k.cpu.avx2);
}

TEST(KernelTable, ColourConversionAnswersZeroOutsideItsTable) {
  avcenc_kernels k;
  avcenc_init_kernels(&k, 0);
  ASSERT_NE(k.csc, nullptr);
  EXPECT_EQ(avcenc_csc_convert(&k, nullptr, 12, 0), 0);
  EXPECT_EQ(avcenc_csc_convert(&k, nullptr, 0, 5), 0);
  EXPECT_EQ(avcenc_csc_convert(&k, nullptr, -1, 0), 0);
  EXPECT_EQ(avcenc_csc_convert(&k, nullptr, 5, 2), 0);  // an empty cell
}

TEST(KernelTable, EnginesKeepTheirOwnTables) {
  avcenc_kernels a, b;
  avcenc_init_kernels(&a, 0);
  avcenc_init_kernels(&b, 1);
  EXPECT_EQ(b.cpu.flags, 0u);
  expect_tiers(b, plain, copy_c, "CpuOpt 1");
  // The real processor of x86-64 has SSE2.
  EXPECT_NE(avcenc_cpu_has(&a.cpu, kCpuSse2), 0u);
  EXPECT_EQ(a.cpu.avx2, zandu::cpu::processor_has_avx2());
  expect_tiers(a, a.cpu.avx2 ? avx2 : sse2, copy_sse, "CpuOpt 0");
  EXPECT_GE(a.cpu.count, 1);
}

}  // namespace

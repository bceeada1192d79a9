// Feature word and kernel tables: CpuOpt 0..6 over simulated processors give the tiers of
// each slot; the processor count follows the affinity masks; each engine keeps its own table.
#include <gtest/gtest.h>

#include <cstring>

#include "dsp/x86/kernel_table.h"
#include "dsp/x86/residual_sse2.h"

namespace {

using namespace avcenc;

// The simulated processor the CPUID source answers for.
struct fake_cpu {
  bool amd = false;
  uint32_t edx1 = 0;      // leaf 1
  uint32_t ext_edx = 0;   // leaf 0x80000001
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

avcenc_cpu_sources sources() { return avcenc_cpu_sources{fake_cpuid, eight_processors, fake_affinity}; }

constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;

TEST(KernelTable, CpuOptMasks) {
  const uint32_t want[7] = {0xFFFFFFFFu, 0, 0x60, 0x260, 0x2260, 0x6260, 0xE260};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(avcenc_cpu_opt_mask(i), want[i]);
}

TEST(KernelTable, FeatureWordsAndTiersOverSimulatedProcessors) {
  struct row {
    const char* what;
    fake_cpu cpu;
    int cpu_opt;
    uint32_t flags;
    bool simd;  // the residual slots leave the plain set
  };
  const row rows[] = {
      {"sse2, every feature", {false, kMmx | kSse | kSse2, 0}, 0, kCpuMmx | kCpuIsse | kCpuSse | kCpuSse2, true},
      {"sse2, plain only", {false, kMmx | kSse | kSse2, 0}, 1, 0, false},
      {"sse2, mmx", {false, kMmx | kSse | kSse2, 0}, 2, kCpuMmx, false},
      {"sse2, integer sse", {false, kMmx | kSse | kSse2, 0}, 3, kCpuMmx | kCpuIsse, true},
      {"sse2, sse", {false, kMmx | kSse | kSse2, 0}, 4, kCpuMmx | kCpuIsse | kCpuSse, true},
      {"sse2, sse2", {false, kMmx | kSse | kSse2, 0}, 5, kCpuMmx | kCpuIsse | kCpuSse | kCpuSse2, true},
      {"sse2, all sets", {false, kMmx | kSse | kSse2, 0}, 6, kCpuMmx | kCpuIsse | kCpuSse | kCpuSse2, true},
      {"sse without sse2", {false, kMmx | kSse, 0}, 0, kCpuMmx | kCpuIsse | kCpuSse, true},
      {"amd mmx extensions", {true, kMmx, 1u << 22}, 0, kCpuMmx | kCpuIsse, true},
      {"amd 3dnow only", {true, kMmx, 1u << 31}, 0, kCpuMmx | kCpu3dnow, false},
      {"intel ignores bit 22", {false, kMmx, 1u << 22}, 0, kCpuMmx, false},
      {"mmx only", {false, kMmx, 0}, 0, kCpuMmx, false},
      {"nothing", {false, 0, 0}, 0, 0, false},
  };
  for (const row& r : rows) {
    g_cpu = r.cpu;
    avcenc_kernels k;
    avcenc_init_kernels_from(&k, r.cpu_opt, sources());
    EXPECT_EQ(k.cpu.flags, r.flags) << r.what;
    EXPECT_EQ(k.resid, r.simd ? &avcenc_resid_simd() : &avcenc_resid_plain()) << r.what;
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
}

TEST(KernelTable, EnginesKeepTheirOwnTables) {
  avcenc_kernels a, b;
  avcenc_init_kernels(&a, 0);
  avcenc_init_kernels(&b, 1);
  EXPECT_EQ(b.cpu.flags, 0u);
  EXPECT_EQ(b.resid, &avcenc_resid_plain());
  // The real processor of x86-64 has SSE2.
  EXPECT_NE(avcenc_cpu_has(&a.cpu, kCpuSse2), 0u);
  EXPECT_EQ(a.resid, &avcenc_resid_simd());
  EXPECT_GE(a.cpu.count, 1);
}

}  // namespace

// CPU feature word of the video encoder: detection, the profile override and the choice
// an encoder makes from the caller's cpu_level.
#pragma once

#include <cstdint>

#include "venc_printers.h"

// Bits of the encoder's feature word.
enum : uint32_t {
  VENC_CPU_ID = 0x1,           // processor identification present
  VENC_CPU_STD_LEAF = 0x2,     // standard feature leaf read
  VENC_CPU_EXT_LEAVES = 0x4,   // extended leaves present
  VENC_CPU_TSC = 0x10,
  VENC_CPU_MMX = 0x20,         // the only bit that selects the block kernels
  VENC_CPU_CMOV = 0x40,
  VENC_CPU_3DNOW = 0x80,
  VENC_CPU_3DNOWEXT = 0x100,
  VENC_CPU_MMXEXT = 0x200,     // integer SSE
  VENC_CPU_SSE = 0x400,
  VENC_CPU_K6_MTRR = 0x800,
  VENC_CPU_P6_MTRR = 0x1000,
  VENC_CPU_SSE2 = 0x2000,
  VENC_CPU_HT = 0x4000,
  VENC_CPU_SSE3 = 0x8000,
};

// "CPUFeatures" of section "MPGVOUT" in win.ini: -1 when empty or exactly "auto";
// otherwise the OR of the listed features with 0x7.
int32_t read_cpu_features_profile();

// Profile override when set, else the processor identification instruction.
uint32_t venc_cpu_detect();

// Feature word from raw identification registers (leaf 0, leaf 1, leaf 0x80000000 and
// 0x80000001 as {eax, ebx, ecx, edx}); what venc_cpu_detect runs on this processor.
struct venc_cpuid_leaves {
  uint32_t leaf0[4];
  uint32_t leaf1[4];
  uint32_t ext0[4];
  uint32_t ext1[4];
};
uint32_t venc_cpu_features_from_leaves(const venc_cpuid_leaves& leaves);

// Feature word and SIMD mode for the cpu_level argument of New (-1 detects).
struct venc_cpu_choice {
  uint32_t cpu_flags;
  int32_t simd_mode;
};
venc_cpu_choice venc_cpu_choose(int32_t cpu_level);

// The two report lines of New, through the information printer.
void venc_cpu_report(const venc_cpu_choice& choice, venc_printf inf);

// Leaves the SIMD register state usable for floating-point code (EMMS on x86).
void venc_clear_mmx_state();

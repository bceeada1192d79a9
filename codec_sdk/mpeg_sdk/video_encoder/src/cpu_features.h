// CPU feature word of the video encoder: detection, the profile override and the choice
// an encoder makes from the caller's cpu_level.
#pragma once

#include <cstdint>

#include "venc_printers.h"
#include "win32/cpu_features.h"

// Bits of the encoder's feature word: the toolkit's bits (win32/cpu_features.h) under the
// encoder's names; detection follows the encoder's own rules (venc_cpu_features_from_leaves).
enum : uint32_t {
  VENC_CPU_ID = zandu::cpu::cpu_present,          // processor identification present
  VENC_CPU_STD_LEAF = zandu::cpu::cpu_leaf1,      // standard feature leaf read
  VENC_CPU_EXT_LEAVES = zandu::cpu::cpu_ext_leaves,
  VENC_CPU_TSC = zandu::cpu::cpu_tsc,
  VENC_CPU_MMX = zandu::cpu::cpu_mmx,             // the only bit that selects the block kernels
  VENC_CPU_CMOV = zandu::cpu::cpu_cmov,
  VENC_CPU_3DNOW = zandu::cpu::cpu_3dnow,
  VENC_CPU_3DNOWEXT = zandu::cpu::cpu_3dnow_ext,
  VENC_CPU_MMXEXT = zandu::cpu::cpu_mmx_ext,      // integer SSE
  VENC_CPU_SSE = zandu::cpu::cpu_sse,
  VENC_CPU_K6_MTRR = zandu::cpu::cpu_k6_mtrr,
  VENC_CPU_P6_MTRR = zandu::cpu::cpu_p6_mtrr,
  VENC_CPU_SSE2 = zandu::cpu::cpu_sse2,
  VENC_CPU_HT = zandu::cpu::cpu_ht,
  VENC_CPU_SSE3 = zandu::cpu::cpu_sse3,
};

// "CPUFeatures" of section "MPGVOUT" in win.ini, through the toolkit's parser: -1 when empty
// or exactly "auto"; otherwise the OR of the listed features with 0x7, both 3DNow tokens
// giving the MMX bit.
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

// The encoder's processor feature word and processor count, held per engine.
//
// Bits of the word (its own, not the platform's): 0x20 MMX, 0x80 3DNow!, 0x200 integer SSE
// (also on AMD processors with the AMD MMX extensions), 0x2000 SSE, 0x4000 SSE2. No other bit
// is ever set. The word is built from the platform's one CPUID reader and masked by the
// engine's CpuOpt value; 3DNow! is reported but chooses nothing. Beside the word, the state
// says whether the AVX2 tier is used: only on a processor that runs AVX2 and only while the
// masked word keeps SSE2, so a CpuOpt that takes SSE2 away takes AVX2 away too.
#pragma once

#include <cstdint>

#include "win32/cpu_features.h"

namespace avcenc {

inline constexpr uint32_t kCpuMmx = 0x20;
inline constexpr uint32_t kCpu3dnow = 0x80;
inline constexpr uint32_t kCpuIsse = 0x200;
inline constexpr uint32_t kCpuSse = 0x2000;
inline constexpr uint32_t kCpuSse2 = 0x4000;

struct avcenc_cpu_state {
  uint32_t flags = 0;  // the feature word
  int32_t count = 1;   // usable processors
  bool avx2 = false;   // the AVX2 tier (never without SSE2 in the word)
};

// Where detection reads the processor from. Tests pass simulated processors.
struct avcenc_cpu_sources {
  zandu::cpu::cpuid_fn cpuid = nullptr;
  int32_t (*processor_count)() = nullptr;
  // Process and system affinity masks; false when they cannot be read.
  bool (*affinity)(uint64_t* process_mask, uint64_t* system_mask) = nullptr;
  // Whether the processor runs AVX2 with its registers saved by the system; null: it does not.
  bool (*avx2)() = nullptr;
};
// This machine's CPUID, processor count and affinity.
const avcenc_cpu_sources& avcenc_cpu_system_sources();

// Clears the word and the AVX2 tier and sets the count to 1.
void avcenc_cpu_reset(avcenc_cpu_state* cpu);
// Counts the usable processors and sets the word from CPUID, ANDed with `mask`, then the AVX2
// tier.
void avcenc_cpu_detect(avcenc_cpu_state* cpu, uint32_t mask);
void avcenc_cpu_detect_from(avcenc_cpu_state* cpu, uint32_t mask, const avcenc_cpu_sources& sources);
// The word ANDed with `mask` (non-zero when any asked bit is present).
inline uint32_t avcenc_cpu_has(const avcenc_cpu_state* cpu, uint32_t mask) { return cpu->flags & mask; }
// The feature mask of a CpuOpt value: 0 everything detected, 1 none, 2..6 growing sets up to
// SSE2 (0x60, 0x260, 0x2260, 0x6260, 0xE260). Values outside 0..6 are taken as 0.
uint32_t avcenc_cpu_opt_mask(int32_t cpu_opt);
// CPUID exists on every x86-64 processor.
inline bool avcenc_cpuid_supported() { return true; }
void avcenc_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
// Ends a run of SIMD kernels before floating-point work. The kernels use no MMX registers
// (the integer-SSE members are written in SSE2), so there is nothing to clear.
inline void avcenc_emms() {}

}  // namespace avcenc

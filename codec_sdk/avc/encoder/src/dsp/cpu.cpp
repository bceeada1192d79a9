// Feature word and processor count of an engine, from the platform's CPUID reader.
#include "dsp/cpu.h"

#include <bit>

#include "win32/system.h"

namespace avcenc {
namespace {

// Supplies the first estimate of the processor count; avcenc_cpu_detect_from replaces it when the
// affinity masks can be read.
int32_t system_processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return static_cast<int32_t>(info.dwNumberOfProcessors);
}

bool system_affinity(uint64_t* process_mask, uint64_t* system_mask) {
  DWORD_PTR p = 0, s = 0;
  // On failure the outputs stay untouched, and the caller keeps the count it already has.
  if (!GetProcessAffinityMask(GetCurrentProcess(), &p, &s)) return false;
  *process_mask = p;
  *system_mask = s;
  return true;
}

}  // namespace

const avcenc_cpu_sources& avcenc_cpu_system_sources() {
  static const avcenc_cpu_sources s{platform_cpuid, system_processor_count, system_affinity,
                                    zandu::cpu::processor_has_avx2};
  return s;
}

void avcenc_cpu_reset(avcenc_cpu_state* cpu) {
  cpu->flags = 0;
  cpu->count = 1;
  cpu->avx2 = false;
}

void avcenc_cpu_detect(avcenc_cpu_state* cpu, uint32_t mask) {
  avcenc_cpu_detect_from(cpu, mask, avcenc_cpu_system_sources());
}

void avcenc_cpu_detect_from(avcenc_cpu_state* cpu, uint32_t mask, const avcenc_cpu_sources& sources) {
  if (sources.processor_count) cpu->count = sources.processor_count();
  uint64_t process_mask = 0, system_mask = 0;
  // Only processors in both masks count: 0x0F and 0x03 give 2. An empty intersection is ignored.
  if (sources.affinity && sources.affinity(&process_mask, &system_mask) && (process_mask & system_mask) != 0)
    cpu->count = std::popcount(process_mask & system_mask);
  if (cpu->count < 1) cpu->count = 1;
  // Without a CPUID source the count is already updated, but the word and the AVX2 tier keep their
  // previous values.
  if (!sources.cpuid) return;
  // The platform's word in the encoder's own bits. The platform reports the AMD MMX
  // extensions as its integer-SSE bit, or as extended 3DNow! (which always comes with them).
  const uint32_t w = zandu::cpu::detect_features_from(sources.cpuid);
  uint32_t flags = 0;
  if (w & zandu::cpu::cpu_mmx) flags |= kCpuMmx;
  if (w & zandu::cpu::cpu_3dnow) flags |= kCpu3dnow;
  if (w & (zandu::cpu::cpu_mmx_ext | zandu::cpu::cpu_3dnow_ext)) flags |= kCpuIsse;
  // SSE includes the integer-SSE instructions, so it sets both bits.
  if (w & zandu::cpu::cpu_sse) flags |= kCpuSse | kCpuIsse;
  if (w & zandu::cpu::cpu_sse2) flags |= kCpuSse2;
  cpu->flags = flags & mask;
  // Must follow the masking, since the test reads the masked word.
  cpu->avx2 = (cpu->flags & kCpuSse2) != 0 && sources.avx2 && sources.avx2();
}

// Value 5 (0x6260) is the first restricted set to keep SSE2, and so the first that can keep AVX2.
// Value 6 adds only a bit that detection never sets, so both give the same word. None of the masks
// 1 to 6 contains the 3DNow! bit.
uint32_t avcenc_cpu_opt_mask(int32_t cpu_opt) {
  static constexpr uint32_t kMasks[7] = {0xFFFFFFFFu, 0, 0x60, 0x260, 0x2260, 0x6260, 0xE260};
  return cpu_opt >= 0 && cpu_opt <= 6 ? kMasks[cpu_opt] : kMasks[0];
}

void avcenc_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
  uint32_t r[4];
  // Subleaf 0 is always asked for; leaves with several subleaves answer only their first.
  platform_cpuid(leaf, 0, r);
  *eax = r[0];
  *ebx = r[1];
  *ecx = r[2];
  *edx = r[3];
}

}  // namespace avcenc

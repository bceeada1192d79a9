// The toolkit's one processor feature word, shared by the MPEG and AVC video decoders.
//
// The word is computed from CPUID, unless the win.ini switch "CPUFeatures" of the calling
// library's own section lists the features to use. The word chooses a library's arithmetic
// tiers; which instructions implement a tier is chosen separately from what this processor
// really runs (processor_features()), so a switch naming instructions the processor lacks
// never installs code that would fault.
#pragma once

#include <cstdint>

namespace zandu::cpu {

// Bits of the feature word.
enum cpu_feature : uint32_t {
  cpu_present = 0x1,        // always set
  cpu_leaf1 = 0x2,          // CPUID has leaf 1
  cpu_ext_leaves = 0x4,     // CPUID has extended leaves
  cpu_tsc = 0x10,           // time-stamp counter
  cpu_mmx = 0x20,
  cpu_cmov = 0x40,          // conditional move
  cpu_3dnow = 0x80,
  cpu_3dnow_ext = 0x100,
  cpu_mmx_ext = 0x200,      // integer SSE (MMX extensions)
  cpu_sse = 0x400,          // always together with cpu_mmx_ext
  cpu_k6_mtrr = 0x800,
  cpu_p6_mtrr = 0x1000,
  cpu_sse2 = 0x2000,
  cpu_ht = 0x4000,          // hyper-threading
  cpu_sse3 = 0x8000,
};

// CPUID source: regs = {eax, ebx, ecx, edx} of the leaf. Tests pass simulated processors.
using cpuid_fn = void (*)(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);

// Parses a "CPUFeatures" value: -1 when it is null, empty or exactly "auto" (detection is to
// be used); otherwise the OR of the bits of the known tokens ("tsc", "mmx", "cmov", "3dnow",
// "3dnowext", "mmxext", "sse", "k6_mtrr", "p6_mtrr", "sse2", "ht", "sse3"; case-insensitive,
// separated by space, comma, tab or line feed; unknown tokens ignored), OR 0x7.
int32_t parse_feature_switch(const char* text);

// Reads "CPUFeatures" of the given win.ini section and parses it as above.
int32_t read_feature_switch(const char* section);

// The feature word computed from the given CPUID source (no switch).
uint32_t detect_features_from(cpuid_fn cpuid);

// The feature word of a library whose switch lives in `section`: the switch's word when it
// gives one, else detection. Read afresh on every call; it cannot fail.
uint32_t cpu_features_detect(const char* section);

// What this processor really has (CPUID only, no switch), computed once.
uint32_t processor_features();

// Whether this processor runs AVX2 with the operating system saving the 256-bit registers
// (CPUID leaf 7 and XGETBV). Not a bit of the feature word, which chooses arithmetic tiers:
// it chooses only the instructions that compute a tier. Computed once.
bool processor_has_avx2();
// The same from a CPUID source and the XCR0 register value (tests simulate processors).
bool avx2_usable_from(cpuid_fn cpuid, uint64_t xcr0);

}  // namespace zandu::cpu

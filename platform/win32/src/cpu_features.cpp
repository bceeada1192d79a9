// Feature word: the "CPUFeatures" switch of a library's win.ini section, or CPUID.
#include "win32/cpu_features.h"

#include <atomic>
#include <cstring>
#include <strings.h>

#include "win32/profile.h"
#include "win32/system.h"

namespace zandu::cpu {
namespace {

struct feature_token {
  const char* name;
  uint32_t bits;
};
// Maps switch words to feature bits; "sse" also brings cpu_mmx_ext, matching what
// detect_features_from does for the SSE bit.
constexpr feature_token kTokens[] = {
    {"tsc", cpu_tsc},         {"mmx", cpu_mmx},
    {"cmov", cpu_cmov},       {"3dnow", cpu_3dnow},
    {"3dnowext", cpu_3dnow_ext}, {"mmxext", cpu_mmx_ext},
    {"sse", cpu_sse | cpu_mmx_ext}, {"k6_mtrr", cpu_k6_mtrr},
    {"p6_mtrr", cpu_p6_mtrr}, {"sse2", cpu_sse2},
    {"ht", cpu_ht},           {"sse3", cpu_sse3},
};
// Added to every forced word, so a switch that names no known feature still yields a nonzero word
// instead of falling back to detection.
constexpr uint32_t kAlwaysSet = cpu_present | cpu_leaf1 | cpu_ext_leaves;

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n'; }

}  // namespace

// Returns -1, meaning detect instead, for null, empty or exactly lower-case "auto". Other text is
// split at separators and matched without regard to case, and unknown words are skipped. "MMX,
// sse" gives cpu_mmx, cpu_sse and cpu_mmx_ext plus kAlwaysSet.
int32_t parse_feature_switch(const char* text) {
  if (text == nullptr || text[0] == '\0' || std::strcmp(text, "auto") == 0) return -1;
  uint32_t word = 0;
  const char* p = text;
  while (*p != '\0') {
    while (*p != '\0' && is_separator(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !is_separator(*p)) ++p;
    const size_t len = static_cast<size_t>(p - start);
    // Trailing separators leave an empty token at the terminator; the outer loop then ends.
    if (len == 0) continue;
    for (const feature_token& t : kTokens) {
      if (std::strlen(t.name) == len && strncasecmp(t.name, start, len) == 0) word |= t.bits;
    }
  }
  // cpu_features_detect tells a forced word from -1 by its sign, so no feature constant may use
  // bit 31.
  return static_cast<int32_t>(word | kAlwaysSet);
}

int32_t read_feature_switch(const char* section) {
  char value[256];
  GetProfileStringA(section, "CPUFeatures", "", value, sizeof value);
  return parse_feature_switch(value);
}

uint32_t detect_features_from(cpuid_fn cpuid) {
  uint32_t r[4];  // eax, ebx, ecx, edx
  cpuid(0, 0, r);
  char vendor[13] = "UnknownVendr";
  // Leaf 0 spells the vendor in EBX, EDX, ECX order, hence r[1], r[3], r[2]; the terminator at
  // index 12 survives the copies.
  std::memcpy(vendor + 0, &r[1], 4);
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  if (r[0] == 0) return cpu_present;
  const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;

  uint32_t word = cpu_leaf1;
  cpuid(1, 0, r);
  const uint32_t signature = r[0];
  const uint32_t edx1 = r[3], ecx1 = r[2];
  if (edx1 & (1u << 4)) word |= cpu_tsc;
  if (edx1 & (1u << 23)) word |= cpu_mmx;
  if (edx1 & (1u << 15)) word |= cpu_cmov;
  if (edx1 & (1u << 25)) word |= cpu_sse | cpu_mmx_ext;
  if (edx1 & (1u << 12)) word |= cpu_p6_mtrr;
  if (edx1 & (1u << 26)) word |= cpu_sse2;
  if (edx1 & (1u << 28)) word |= cpu_ht;
  if (ecx1 & 1u) word |= cpu_sse3;

  cpuid(0x80000000u, 0, r);
  if (r[0] > 0x80000000u) {
    word |= cpu_ext_leaves;
    cpuid(0x80000001u, 0, r);
    const uint32_t edx = r[3];
    if (edx & (1u << 31)) word |= cpu_3dnow;
    if (amd) {
      if (edx & (1u << 30)) word |= cpu_3dnow_ext;
      if (!(word & cpu_3dnow_ext) && (edx & (1u << 22))) word |= cpu_mmx_ext;
      // Keeps the low family, model and stepping digits: 0x588 is family 5, model 8, stepping 8,
      // so 0x58C qualifies and 0x580 does not.
      const uint32_t sig = signature & 0xFFF;
      if (sig >= 0x588 && sig <= 0x5FF) word |= cpu_k6_mtrr;
    }
  }
  return word | cpu_present;
}

uint32_t cpu_features_detect(const char* section) {
  const int32_t forced = read_feature_switch(section);
  if (forced >= 0) return static_cast<uint32_t>(forced);
  return detect_features_from(platform_cpuid);
}

// Computed on first use by whichever thread comes first (the answer is the same for all), in
// atomics rather than guarded statics, so libraries loaded by name and called from several
// threads at once share one plain load.
uint32_t processor_features() {
  static std::atomic<uint32_t> word{0};  // the word always has cpu_present set once known
  uint32_t w = word.load(std::memory_order_acquire);
  if (!w) {
    w = detect_features_from(platform_cpuid);
    word.store(w, std::memory_order_release);
  }
  return w;
}

bool avx2_usable_from(cpuid_fn cpuid, uint64_t xcr0) {
  uint32_t r[4];
  cpuid(0, 0, r);
  // Leaf 7 holds the AVX2 bit and is read only when leaf 0 reports that it exists.
  if (r[0] < 7) return false;
  cpuid(1, 0, r);
  const bool avx = (r[2] & (1u << 28)) != 0, osxsave = (r[2] & (1u << 27)) != 0;
  if (!avx || !osxsave) return false;
  // Bits 1 and 2 must both be set: 0x7 passes, 0x3 does not, even on a processor with AVX2.
  if ((xcr0 & 0x6) != 0x6) return false;  // XMM and YMM state saved
  cpuid(7, 0, r);
  return (r[1] & (1u << 5)) != 0;
}

bool processor_has_avx2() {
  // Threads racing here each compute the same answer, so a repeated store is harmless.
  static std::atomic<int> known{-1};  // -1 until asked, then 0 or 1
  int has = known.load(std::memory_order_acquire);
  if (has < 0) {
#if defined(__x86_64__) || defined(__i386__)
    uint32_t r[4];
    platform_cpuid(1, 0, r);
    has = 0;
    if (r[2] & (1u << 27)) {  // no XGETBV without OSXSAVE
      uint32_t lo, hi;
      // With ECX 0 the instruction returns XCR0 split over EDX (high half) and EAX (low half).
      __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      has = avx2_usable_from(platform_cpuid, (uint64_t(hi) << 32) | lo) ? 1 : 0;
    }
#else
    has = 0;
#endif
    known.store(has, std::memory_order_release);
  }
  return has != 0;
}

}  // namespace zandu::cpu

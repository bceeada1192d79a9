/*
 * Builds a processor feature word and picks a SIMD mode from it. A level of -1 takes the word from
 * the win.ini switch or, failing that, from the identification registers; levels 1 to 5 give fixed
 * pairs and consult neither. The register decoding is kept apart from the register reading, so it
 * depends on its argument alone.
 */
#include "cpu_features.h"

#include <cstring>

#include "win32/cpu_features.h"
#include "win32/system.h"

int32_t read_cpu_features_profile() {
  // The toolkit's one parser of the switch; the encoder reads both 3DNow tokens as the MMX unit
  // they imply, not as the 3DNow bits (which only detection sets).
  const int32_t word = zandu::cpu::read_feature_switch("MPGVOUT");
  if (word < 0) return word;
  constexpr uint32_t k3DNowTokens = zandu::cpu::cpu_3dnow | zandu::cpu::cpu_3dnow_ext;
  uint32_t flags = static_cast<uint32_t>(word);
  // Both 3DNow bits are cleared and MMX set, whichever of the two was listed; other listed bits
  // stay.
  if (flags & k3DNowTokens) flags = (flags & ~k3DNowTokens) | VENC_CPU_MMX;
  return static_cast<int32_t>(flags);
}

uint32_t venc_cpu_features_from_leaves(const venc_cpuid_leaves& l) {
  const uint32_t max_leaf = l.leaf0[0];
  if (max_leaf == 0) return VENC_CPU_ID;
  char vendor[13];
  // The vendor text lies in ebx, edx, ecx order, hence indexes 1, 3, 2.
  std::memcpy(vendor, &l.leaf0[1], 4);
  std::memcpy(vendor + 4, &l.leaf0[3], 4);
  std::memcpy(vendor + 8, &l.leaf0[2], 4);
  vendor[12] = '\0';
  const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;

  uint32_t flags = VENC_CPU_ID | VENC_CPU_STD_LEAF;
  const uint32_t edx = l.leaf1[3];
  const uint32_t ecx = l.leaf1[2];
  if (edx & (1u << 4)) flags |= VENC_CPU_TSC;
  if (edx & (1u << 23)) flags |= VENC_CPU_MMX;
  if (edx & (1u << 15)) flags |= VENC_CPU_CMOV;
  if (edx & (1u << 25)) flags |= VENC_CPU_SSE | VENC_CPU_MMXEXT;
  if (edx & (1u << 12)) flags |= VENC_CPU_P6_MTRR;
  if (edx & (1u << 26)) flags |= VENC_CPU_SSE2;
  if (edx & (1u << 28)) flags |= VENC_CPU_HT;
  if (ecx & 1u) flags |= VENC_CPU_SSE3;

  if (l.ext0[0] >= 0x80000000u) {
    flags |= VENC_CPU_EXT_LEAVES;
    const uint32_t ext_edx = l.ext1[3];
    if (ext_edx & (1u << 31)) flags |= VENC_CPU_3DNOW;
    if (amd) {
      if (ext_edx & (1u << 30)) flags |= VENC_CPU_3DNOWEXT;
      // AMD processors without SSE can still report the integer extensions, in their own extended
      // bit.
      if (!(flags & VENC_CPU_MMXEXT) && (ext_edx & (1u << 22))) flags |= VENC_CPU_MMXEXT;
      // The low 12 bits are family, model and stepping: 0x588 is family 5, model 8, stepping 8.
      const uint32_t model = l.ext1[0] & 0xFFF;
      if (model >= 0x588 && model <= 0x5FF) flags |= VENC_CPU_K6_MTRR;
    }
  }
  return flags;
}

uint32_t venc_cpu_detect() {
  const int32_t profile = read_cpu_features_profile();
  if (profile >= 0) return static_cast<uint32_t>(profile);
  // Zeroed first, so a leaf above the processor's reported maximum is not read and counts as
  // having no features.
  venc_cpuid_leaves l{};
  platform_cpuid(0, 0, l.leaf0);
  if (l.leaf0[0] >= 1) platform_cpuid(1, 0, l.leaf1);
  if (l.leaf0[0] != 0) {
    platform_cpuid(0x80000000u, 0, l.ext0);
    if (l.ext0[0] >= 0x80000001u) platform_cpuid(0x80000001u, 0, l.ext1);
  }
  return venc_cpu_features_from_leaves(l);
}

venc_cpu_choice venc_cpu_choose(int32_t cpu_level) {
  switch (cpu_level) {
    case -1: {
      const uint32_t f = venc_cpu_detect();
      // The first match wins, so 3DNOWEXT beats MMXEXT even when both are present. With a win.ini
      // override, modes 2 and 4 cannot come out, because its 3DNow bits have become MMX.
      int32_t mode = 0;
      if (f & VENC_CPU_3DNOWEXT) mode = 4;
      else if (f & VENC_CPU_MMXEXT) mode = 3;
      else if (f & VENC_CPU_3DNOW) mode = 2;
      else if (f & VENC_CPU_MMX) mode = 1;
      return {f, mode};
    }
    case 1: return {0x20, 1};
    case 2: return {0xA0, 2};
    case 3: return {0x260, 3};
    case 4: return {0x1E0, 4};
    case 5: return {0x2260, 5};
    // Level 0 and unlisted levels get no features and mode 0.
    default: return {0, 0};
  }
}

void venc_cpu_report(const venc_cpu_choice& c, venc_printf inf) {
  static const char* const kModes[] = {" Plain C/C++ Unsupported\n", " Vanilla MMX\n", " 3DNOW\n", " Intel SSE\n",
                                       " AMD 3DNOWEXT\n"};
  // Mode 5, which only cpu_level 5 gives, is past the table and is printed by number.
  if (c.simd_mode >= 0 && c.simd_mode <= 4) inf("%s", kModes[c.simd_mode]);
  else inf(" Unsupported MMX-Mode (%d)", c.simd_mode);
  const uint32_t f = c.cpu_flags;
  auto yn = [f](uint32_t bit) { return (f & bit) ? 'y' : 'n'; };
  inf("MMX:%c SSE:%c SSE2:%c SSE3:%c HT:%c 3DNowExt:%c 3DNow:%c CMOV:%c", yn(VENC_CPU_MMX), yn(VENC_CPU_MMXEXT),
      yn(VENC_CPU_SSE2), yn(VENC_CPU_SSE3), (f & VENC_CPU_HT) ? '1' : '0', yn(VENC_CPU_3DNOWEXT), yn(VENC_CPU_3DNOW),
      yn(VENC_CPU_CMOV));
}

void venc_clear_mmx_state() {
#if defined(__i386__) || defined(__x86_64__)
  // On x86-64 the kernels use SSE registers only; EMMS is still cheap and harmless.
  __asm__ __volatile__("emms" ::: "memory");
#endif
}

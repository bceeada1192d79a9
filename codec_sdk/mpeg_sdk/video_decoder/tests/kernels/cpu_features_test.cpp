// Feature word: the "CPUFeatures" switch and detection from CPUID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "cpu_features.h"
#include "zandu_test/peers.h"

namespace {

using namespace zandu::mpgvdec;

struct switch_case {
  const char* text;
  // -1 means that the switch fixes nothing and detection decides; any other value is the feature
  // word itself.
  int32_t word;
};

TEST(FeatureSwitch, ParsesTokenLists) {
  // The unknown token yields 0x7, and every token list here contains those bits too. Known tokens
  // add theirs: "MMX,,  ,sse2" is 0x7 + 0x20 + 0x2000 = 0x2027, with empty tokens skipped and case
  // ignored. Only the exact text "auto" or an empty string gives -1.
  const switch_case cases[] = {
      {"", -1},
      {"auto", -1},
      {"Auto", 0x7},  // compared case-sensitively: an unknown token
      {"mmx, SSE", 0x627},
      {"3dnow", 0x87},
      {"sse2", 0x2007},
      {"sse", 0x607},
      {"mmxext", 0x207},
      {"tsc mmx cmov", 0x77},
      {"3dnowext\tk6_mtrr\np6_mtrr", 0x1907},
      {"ht,sse3", 0xC007},
      {"MMX,,  ,sse2", 0x2027},
      {"unknown", 0x7},
      {"sse22 mmxx", 0x7},  // whole tokens only
      {" ", 0x7},
  };
  for (const switch_case& c : cases) EXPECT_EQ(parse_feature_switch(c.text), c.word) << '"' << c.text << '"';
}

// Sets ZANDU_WIN_INI to a file of this test and restores the old value afterwards.
class FeatureSwitchFile : public testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("ZANDU_WIN_INI")) old_ = old;
    setenv("ZANDU_WIN_INI", dir_.file("win.ini").c_str(), 1);
  }
  void TearDown() override {
    // An empty old_ stands for a variable that was not set, so it is removed again and not set to
    // an empty text.
    if (old_.empty()) unsetenv("ZANDU_WIN_INI"); else setenv("ZANDU_WIN_INI", old_.c_str(), 1);
  }
  // ASSERT_TRUE needs a function returning void. On failure it leaves only this helper; the
  // calling test goes on.
  void write(const std::string& text) { ASSERT_TRUE(zandu_test::write_file(dir_.file("win.ini"), text.data(), text.size())); }
  zandu_test::TempDir dir_;
  std::string old_;
};

TEST_F(FeatureSwitchFile, ReadsSectionZADUDOD) {
  // The other section comes first and holds a different value, which would give 0x2007. The
  // lower-case names show that section and key match regardless of case.
  write("[MPGVOUT]\nCPUFeatures=sse2\n[zadudod]\ncpufeatures=mmx, SSE\n");
  EXPECT_EQ(read_feature_switch(), 0x627);
  // A word given by the switch replaces detection completely: the result is the same on any
  // processor.
  EXPECT_EQ(detect_features(), 0x627u);
}

TEST_F(FeatureSwitchFile, MissingOrAutoMeansDetection) {
  write("[ZADUDOD]\nMT_OFF=1\n");
  EXPECT_EQ(read_feature_switch(), -1);
  EXPECT_EQ(detect_features(), processor_features());
  write("[ZADUDOD]\nCPUFeatures=auto\n");
  EXPECT_EQ(read_feature_switch(), -1);
}

// ---- Detection from simulated processors -------------------------------------------------

struct fake_cpu {
  const char* vendor;  // 12 characters
  uint32_t max_leaf;
  uint32_t eax1, ecx1, edx1;
  uint32_t max_ext;
  uint32_t edx_ext;
};
// The simulated CPUID has a fixed signature with no room for a context, so the current case
// reaches it through this pointer. It must be set before fake_cpuid is called.
const fake_cpu* g_cpu = nullptr;

void fake_cpuid(uint32_t leaf, uint32_t, uint32_t r[4]) {
  // Leaves that the simulated processor lacks read as zero, so a missing leaf looks like one
  // without features.
  r[0] = r[1] = r[2] = r[3] = 0;
  if (leaf == 0) {
    r[0] = g_cpu->max_leaf;
    // r holds EAX, EBX, ECX and EDX in that order, but CPUID spreads the vendor text over EBX, EDX
    // and ECX, hence the indices 1, 3, 2.
    std::memcpy(&r[1], g_cpu->vendor, 4);
    std::memcpy(&r[3], g_cpu->vendor + 4, 4);
    std::memcpy(&r[2], g_cpu->vendor + 8, 4);
  } else if (leaf == 1 && g_cpu->max_leaf >= 1) {
    r[0] = g_cpu->eax1;
    r[2] = g_cpu->ecx1;
    r[3] = g_cpu->edx1;
  } else if (leaf == 0x80000000u) {
    r[0] = g_cpu->max_ext;
  } else if (leaf == 0x80000001u && g_cpu->max_ext >= leaf) {
    r[3] = g_cpu->edx_ext;
  }
}

// The shift is unsigned, so bit(31) is well defined.
constexpr uint32_t bit(int n) { return 1u << n; }

struct detect_case {
  const char* what;
  fake_cpu cpu;
  uint32_t word;
};

TEST(FeatureDetection, SimulatedProcessors) {
  // Leaf 1 EDX bits for TSC, MMX, CMOV, SSE, MTRR, SSE2 and hyper-threading.
  const uint32_t p4 = bit(4) | bit(23) | bit(15) | bit(25) | bit(12) | bit(26) | bit(28);
  // Several cases differ mainly in the vendor, to isolate vendor rules: signature 0x58C with
  // extended bit 31 gives 0x8A7 for one vendor and 0xA7 for another, so 0x800 depends on the
  // vendor. In the first case all leaf 1 bits are set, yet only 0x1 results, because the highest
  // leaf is 0.
  const detect_case cases[] = {
      {"no leaf 1", {"GenuineIntel", 0, 0, 0, 0xFFFFFFFF, 0, 0}, 0x1},
      {"leaf 1, no extended leaves", {"GenuineIntel", 1, 0x633, 0, bit(23), 0x80000000u, 0}, 0x23},
      {"SSE2, SSE3, hyper-threading", {"GenuineIntel", 2, 0xF29, 1, p4, 0x80000004u, 0}, 0xF677},
      {"AMD with 3DNow extensions but no SSE",
       {"AuthenticAMD", 1, 0x642, 0, bit(23) | bit(4), 0x80000001u, bit(31) | bit(30) | bit(22)}, 0x1B7},
      {"AMD with 3DNow extensions and SSE",
       {"AuthenticAMD", 1, 0x662, 0, bit(23) | bit(25), 0x80000001u, bit(31) | bit(30)}, 0x7A7},
      {"AMD MMX extensions without 3DNow extensions",
       {"AuthenticAMD", 1, 0x580, 0, bit(23), 0x80000001u, bit(22)}, 0x227},
      {"AMD K6-2 signature", {"AuthenticAMD", 1, 0x58C, 0, bit(23), 0x80000001u, bit(31)}, 0x8A7},
      {"K6 signature on another vendor", {"CentaurHauls", 1, 0x58C, 0, bit(23), 0x80000001u, bit(31)}, 0xA7},
      {"extended bit 22 ignored off AMD", {"GenuineIntel", 1, 0x6F6, 0, bit(23), 0x80000008u, bit(22)}, 0x27},
  };
  for (const detect_case& c : cases) {
    g_cpu = &c.cpu;
    EXPECT_EQ(detect_features_from(fake_cpuid), c.word) << c.what;
  }
}

// AVX2 needs leaf 7's bit, AVX and OSXSAVE in leaf 1, and the XMM and YMM state in XCR0.
TEST(FeatureDetection, Avx2NeedsTheProcessorAndTheSavedRegisters) {
  // Static, so that the lambda can use them without a capture and still convert to a plain
  // function pointer.
  static uint32_t max_leaf, ecx1, ebx7;
  const cpuid_fn cpuid = [](uint32_t leaf, uint32_t, uint32_t r[4]) {
    r[0] = r[1] = r[2] = r[3] = 0;
    if (leaf == 0) r[0] = max_leaf;
    if (leaf == 1) r[2] = ecx1;
    if (leaf == 7) r[1] = ebx7;
  };
  struct Case {
    uint32_t max_leaf, ecx1, ebx7;
    uint64_t xcr0;
    bool want;
  };
  const uint32_t avx_os = bit(28) | bit(27);
  // The first case meets every condition; each of the others takes away exactly one, so every
  // requirement is shown to matter by itself. XCR0 value 0x3 has the x87 and XMM bits but lacks
  // bit 2 for the YMM state.
  const Case cases[] = {
      {7, avx_os, bit(5), 0x7, true},   {7, avx_os, bit(5), 0x3, false},  // YMM state not saved
      {7, bit(28), bit(5), 0x7, false},  // no OSXSAVE
      {7, avx_os, 0, 0x7, false},        {6, avx_os, bit(5), 0x7, false},  // no leaf 7
  };
  for (const Case& c : cases) {
    max_leaf = c.max_leaf;
    ecx1 = c.ecx1;
    ebx7 = c.ebx7;
    EXPECT_EQ(::zandu::cpu::avx2_usable_from(cpuid, c.xcr0), c.want) << c.max_leaf << " " << c.ecx1 << " " << c.xcr0;
  }
}

TEST(FeatureDetection, ThisProcessorHasTheBaseline) {
  // x86-64 processors all have MMX, SSE and SSE2.
  const uint32_t w = processor_features();
  EXPECT_EQ(w & 0x7u, 0x7u);
  // The mask leaves out all features that vary between processors, so the test holds on any x86-64
  // machine.
  EXPECT_EQ(w & (cpu_mmx | cpu_sse | cpu_mmx_ext | cpu_sse2), cpu_mmx | cpu_sse | cpu_mmx_ext | cpu_sse2);
}

}  // namespace

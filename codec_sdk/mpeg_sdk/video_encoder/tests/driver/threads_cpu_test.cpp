// Thread wrappers' result conventions, the CPUFeatures override, detection from raw
// identification leaves, and the cpu_level choice with its report lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "cpu_features.h"
#include "kernels.h"
#include "test_support.h"
#include "venc_threads.h"

using namespace venc_test;

// The semaphore starts at 1 with a maximum of 2, so the first post reports 1 and fills it, and two
// waits then drain it to 0. Post and close return non-zero on success, while a wait returns 0.
TEST(ThreadWrappers, SemaphoreCountsAndWaitResults) {
  HANDLE sem = nullptr;
  ASSERT_NE(venc_semaphore_create(&sem, 1, 2), nullptr);
  EXPECT_NE(sem, nullptr);
  int32_t previous = -1;
  EXPECT_NE(venc_semaphore_post(&sem, &previous), 0);
  EXPECT_EQ(previous, 1);
  // At the maximum a post fails.
  EXPECT_EQ(venc_semaphore_post(&sem, &previous), 0);
  EXPECT_EQ(venc_wait_handle(&sem, 0), 0u);
  EXPECT_EQ(venc_wait_handle(&sem, -1), 0u);
  // Empty: a time-out is folded into 258.
  EXPECT_EQ(venc_wait_handle(&sem, 1), VENC_WAIT_NOT_SIGNALLED);
  // Close takes the address of the handle and clears it, which is why the next wait has no object
  // to wait on.
  EXPECT_NE(venc_close_handle(&sem), 0);
  EXPECT_EQ(sem, nullptr);
  // A failed wait (no object) is 258 as well; a failed creation leaves a 0 word.
  EXPECT_EQ(venc_wait_handle(&sem, 0), VENC_WAIT_NOT_SIGNALLED);
  // A non-null start value shows that the failed creation (initial count 3 above the maximum 2)
  // overwrites the handle instead of leaving it alone.
  HANDLE bad = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(venc_semaphore_create(&bad, 3, 2), nullptr);
  EXPECT_EQ(bad, nullptr);
}

namespace {
// Shared by the test and its worker: `go` wakes the worker, `done` answers once per run, and any
// `run_flag` value other than 1 ends the loop.
struct Handshake {
  HANDLE go = nullptr, done = nullptr;
  std::atomic<int> runs{0};
  std::atomic<int> run_flag{1};
};
// The flag is read only after a wake-up, so stopping takes both a changed flag and one more post
// of `go`. The stopping round neither counts a run nor posts `done`; 7 becomes the thread's exit
// code.
uint32_t worker(void* arg) {
  auto* h = static_cast<Handshake*>(arg);
  for (;;) {
    venc_wait_handle(&h->go, -1);
    if (h->run_flag.load() != 1) break;
    h->runs.fetch_add(1);
    venc_semaphore_post(&h->done, nullptr);
  }
  return 7;
}
}  // namespace

TEST(ThreadWrappers, WorkerGoDoneHandshakeAndStop) {
  Handshake h;
  // Both semaphores start empty, so the worker blocks until the first post. A maximum of 1 is
  // enough because each round collects `done` before posting `go` again.
  ASSERT_NE(venc_semaphore_create(&h.go, 0, 1), nullptr);
  ASSERT_NE(venc_semaphore_create(&h.done, 0, 1), nullptr);
  HANDLE thread = nullptr;
  uint32_t id = 0;
  ASSERT_NE(venc_thread_start(&thread, worker, &h, &id), nullptr);
  EXPECT_NE(id, 0u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(venc_semaphore_post(&h.go, nullptr), 0);
    EXPECT_EQ(venc_wait_handle(&h.done, -1), 0u);
  }
  EXPECT_EQ(h.runs.load(), 3);
  // The flag must change before the post. In the other order the worker could still read 1, make a
  // fourth run and block on `go`, and the endless join below would never return.
  h.run_flag = 2;
  venc_semaphore_post(&h.go, nullptr);
  // The exit code is final only once the thread has ended, and reading it needs the handle still
  // open, so the order is wait, read, close. Closing a thread returns 0 on success, unlike closing
  // a semaphore.
  EXPECT_EQ(venc_wait_thread(&thread, -1), 0u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(venc_close_thread(&thread), 0u);
  EXPECT_EQ(thread, nullptr);
  venc_close_handle(&h.go);
  venc_close_handle(&h.done);
}

TEST(ThreadWrappers, ProcessorCountModes) {
  for (int mode : {0, 1, 2, 7}) EXPECT_GE(venc_processor_count(mode), 1u) << mode;
  EXPECT_LE(venc_processor_count(1), 32u);
}

// An `expected` of -1 means no override, so detection decides; any other value is the feature word
// built from the tokens.
struct ProfileCase {
  const char* value;
  int32_t expected;
};

class CpuFeaturesProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(CpuFeaturesProfile, TokenListGivesFeatureWord) {
  WinIni ini(std::string("CPUFeatures=") + GetParam().value + "\n");
  EXPECT_EQ(read_cpu_features_profile(), GetParam().expected);
}

// Every token list starts from 0x7, and known tokens add bits: "MMX,CMOV" gives 0x7 | 0x20 | 0x40
// = 0x67. Spaces, commas and tabs separate tokens, which match whole and in either case; only
// "auto" is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuFeaturesProfile,
    ::testing::Values(ProfileCase{"", -1}, ProfileCase{"auto", -1},
                      ProfileCase{"AUTO", 0x7},  // not "auto": a list without known tokens
                      ProfileCase{"sse sse2", 0x2607}, ProfileCase{"mmx", 0x27}, ProfileCase{"MMX,CMOV", 0x67},
                      ProfileCase{"3dnow", 0x27}, ProfileCase{"3dnowext", 0x27}, ProfileCase{"mmxext\tht", 0x4207},
                      ProfileCase{"tsc, sse3\tk6_mtrr p6_mtrr", 0x9817}, ProfileCase{"bogus sse2x", 0x7}));

TEST(CpuFeatures, MissingKeyAndAutoSelectDetection) {
  WinIni ini("Trace=0\n");
  EXPECT_EQ(read_cpu_features_profile(), -1);
  const uint32_t detected = venc_cpu_detect();
  EXPECT_NE(detected & VENC_CPU_ID, 0u);
#if defined(__x86_64__)
  // Every x86-64 processor has MMX, SSE and SSE2.
  EXPECT_EQ(detected & (VENC_CPU_MMX | VENC_CPU_SSE | VENC_CPU_SSE2), VENC_CPU_MMX | VENC_CPU_SSE | VENC_CPU_SSE2);
#endif
}

TEST(CpuFeatures, OverrideReplacesDetection) {
  WinIni ini("CPUFeatures=sse sse2\n");
  EXPECT_EQ(venc_cpu_detect(), 0x2607u);
}

namespace {
// CPUID returns the vendor text in EBX, EDX, ECX order while the array is in EAX, EBX, ECX, EDX
// order, so the middle four letters go to index 3.
void set_vendor(venc_cpuid_leaves& l, const char* v) {
  std::memcpy(&l.leaf0[1], v, 4);
  std::memcpy(&l.leaf0[3], v + 4, 4);
  std::memcpy(&l.leaf0[2], v + 8, 4);
}
}  // namespace

TEST(CpuFeatures, DetectionFromLeaves) {
  venc_cpuid_leaves l{};
  EXPECT_EQ(venc_cpu_features_from_leaves(l), 0x1u);  // largest leaf 0

  // A largest leaf of 1 makes leaf 1 count, which adds 0x2 to the base word.
  l.leaf0[0] = 1;
  set_vendor(l, "GenuineIntel");
  l.leaf1[3] = (1u << 4) | (1u << 23) | (1u << 15) | (1u << 25) | (1u << 26) | (1u << 28) | (1u << 12);
  l.leaf1[2] = 1;
  EXPECT_EQ(venc_cpu_features_from_leaves(l), 0x3u | 0x10 | 0x20 | 0x40 | 0x600 | 0x2000 | 0x4000 | 0x1000 | 0x8000);

  // Extended leaves: 3DNow for everyone, the AMD-only bits for "AuthenticAMD" alone.
  venc_cpuid_leaves a{};
  a.leaf0[0] = 1;
  set_vendor(a, "AuthenticAMD");
  a.leaf1[3] = 1u << 23;
  // Announcing the extended leaf lets `ext1` count and adds 0x4 to the base word, giving 0x7.
  a.ext0[0] = 0x80000001u;
  a.ext1[3] = (1u << 31) | (1u << 30) | (1u << 22);
  a.ext1[0] = 0x58C;
  EXPECT_EQ(venc_cpu_features_from_leaves(a), 0x7u | 0x20 | 0x80 | 0x100 | 0x200 | 0x800);
  // Only the vendor changes here, so the bits that disappear (0x100, 0x200 and 0x800) are the ones
  // tied to it.
  set_vendor(a, "GenuineIntel");
  EXPECT_EQ(venc_cpu_features_from_leaves(a), 0x7u | 0x20 | 0x80);
}

struct LevelCase {
  int32_t level;
  uint32_t flags;
  const char* mode_line;
  const char* feature_line;
  const char* kernel_line;
};

class CpuLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(CpuLevel, FeatureWordReportAndKernelSet) {
  const LevelCase& c = GetParam();
  const venc_cpu_choice choice = venc_cpu_choose(c.level);
  EXPECT_EQ(choice.cpu_flags, c.flags);
  // The capture is shared between tests; clearing it makes the count of two report lines exact.
  // Installing the kernels appends its own line afterwards, hence `back()`.
  g_captured.clear();
  venc_cpu_report(choice, capture_inf);
  ASSERT_EQ(g_captured.inf.size(), 2u);
  EXPECT_EQ(g_captured.inf[0], c.mode_line);
  EXPECT_EQ(g_captured.inf[1], c.feature_line);
  kernel_table table;
  // Filled with a non-zero pattern so that the null checks below prove the installer wrote those
  // two entries.
  std::memset(&table, 0xA5, sizeof table);
  venc_install_kernels(&table, choice.cpu_flags, true, capture_inf);
  EXPECT_EQ(g_captured.inf.back(), c.kernel_line);
  EXPECT_EQ(table.sad_three_way, nullptr);
  EXPECT_EQ(table.sad_three_way_alt, nullptr);
}

// Levels outside 1 to 5 give an empty word. The others combine feature bits: level 3 is 0x20 |
// 0x40 | 0x200 = 0x260, and level 5 adds 0x2000. Each word with 0x20 set gets the MMX kernels,
// whatever mode is reported.
INSTANTIATE_TEST_SUITE_P(
    Levels, CpuLevel,
    ::testing::Values(
        LevelCase{0, 0, " Plain C/C++ Unsupported\n", "MMX:n SSE:n SSE2:n SSE3:n HT:0 3DNowExt:n 3DNow:n CMOV:n", "NO SIMD"},
        LevelCase{6, 0, " Plain C/C++ Unsupported\n", "MMX:n SSE:n SSE2:n SSE3:n HT:0 3DNowExt:n 3DNow:n CMOV:n", "NO SIMD"},
        LevelCase{-2, 0, " Plain C/C++ Unsupported\n", "MMX:n SSE:n SSE2:n SSE3:n HT:0 3DNowExt:n 3DNow:n CMOV:n",
                  "NO SIMD"},
        LevelCase{1, 0x20, " Vanilla MMX\n", "MMX:y SSE:n SSE2:n SSE3:n HT:0 3DNowExt:n 3DNow:n CMOV:n", "SIMD: MMX"},
        LevelCase{2, 0xA0, " 3DNOW\n", "MMX:y SSE:n SSE2:n SSE3:n HT:0 3DNowExt:n 3DNow:y CMOV:n", "SIMD: MMX"},
        LevelCase{3, 0x260, " Intel SSE\n", "MMX:y SSE:y SSE2:n SSE3:n HT:0 3DNowExt:n 3DNow:n CMOV:y", "SIMD: MMX"},
        LevelCase{4, 0x1E0, " AMD 3DNOWEXT\n", "MMX:y SSE:n SSE2:n SSE3:n HT:0 3DNowExt:y 3DNow:y CMOV:y", "SIMD: MMX"},
        LevelCase{5, 0x2260, " Unsupported MMX-Mode (5)", "MMX:y SSE:y SSE2:y SSE3:n HT:0 3DNowExt:n 3DNow:n CMOV:y",
                  "SIMD: MMX"}));

TEST(CpuLevel, DetectionWithSseOverrideRunsPlain) {
  // The override "sse sse2" leaves the MMX bit clear: plain kernels, reported as Intel SSE.
  WinIni ini("CPUFeatures=sse sse2\n");
  // Level -1 asks for detection, which the profile override replaces, so the result doesn't depend
  // on the host processor.
  const venc_cpu_choice c = venc_cpu_choose(-1);
  EXPECT_EQ(c.cpu_flags, 0x2607u);
  EXPECT_EQ(c.simd_mode, 3);
  g_captured.clear();
  venc_cpu_report(c, capture_inf);
  EXPECT_EQ(g_captured.inf[0], " Intel SSE\n");
  kernel_table t{};
  venc_install_kernels(&t, c.cpu_flags, false, capture_inf);
  EXPECT_EQ(g_captured.inf.back(), "NO SIMD");
}

// "AUTO" is read as a list with no known token, so just the base bits 0x7 remain and no SIMD mode
// is chosen.
TEST(CpuLevel, UpperCaseAutoRunsWithoutSimd) {
  WinIni ini("CPUFeatures=AUTO\n");
  const venc_cpu_choice c = venc_cpu_choose(-1);
  EXPECT_EQ(c.cpu_flags, 0x7u);
  EXPECT_EQ(c.simd_mode, 0);
}

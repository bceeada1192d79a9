// Processor count, CPUID, aligned memory, debugger output, clocks and path mapping.
#include "win32/system.h"
#include "win32/sync.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Sets an environment variable for the scope and restores the old value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string at once, because the pointer from getenv may stop
    // being valid when setenv or unsetenv changes the environment.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    // A null value means the variable is absent for the scope, which is different from present but
    // empty.
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // had_ separates a variable that was unset before from one that was set to an empty string, so
    // each goes back to its own state.
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Builds a mask of the processors the calling thread may run on, limited to numbers 0 to 31
// because the result has 32 bits. Processors 0 and 2 give 1 + 4 = 5. It returns 0 when the thread
// may run only on higher-numbered processors, and callers must handle that case.
uint32_t affinity_low32() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  uint32_t mask = 0;
  for (int c = 0; c < 32; ++c) {
    if (CPU_ISSET(c, &set)) mask |= 1u << c;
  }
  return mask;
}

TEST(Processors, CountModesFollowTheMasks) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_LE(info.dwNumberOfProcessors, 32u);
  EXPECT_GE(info.dwPageSize, 4096u);
  // The active mask must fit in 32 bits, since the checks below cast it to uint32_t before
  // counting its bits.
  EXPECT_EQ(info.dwActiveProcessorMask >> 32, 0u);

  EXPECT_EQ(platform_processor_count(0), info.dwNumberOfProcessors);
  EXPECT_EQ(platform_processor_count(2), DWORD(__builtin_popcount(uint32_t(info.dwActiveProcessorMask))));
  const uint32_t affinity = affinity_low32();
  // With no allowed processor below 32 the affinity mask is 0, and the expected count falls back
  // to the active processors instead of zero.
  const DWORD expected_mode1 = affinity ? DWORD(__builtin_popcount(affinity))
                                        : DWORD(__builtin_popcount(uint32_t(info.dwActiveProcessorMask)));
  EXPECT_EQ(platform_processor_count(1), expected_mode1);
  EXPECT_EQ(platform_processor_count(7), expected_mode1);  // any other mode counts the affinity
  EXPECT_EQ(platform_processor_count(-1), expected_mode1);

  DWORD_PTR process_mask = 0, system_mask = 0;
  if (affinity) {
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
    EXPECT_EQ(process_mask, affinity);
    EXPECT_EQ(system_mask, info.dwActiveProcessorMask);
    EXPECT_EQ(process_mask & ~system_mask, 0u);  // the process runs on online processors
  }
  // A null output pointer makes the call fail.
  EXPECT_FALSE(GetProcessAffinityMask(GetCurrentProcess(), nullptr, &system_mask));
}

TEST(Processors, AffinityOfOneProcessorCountsOne) {
  // Restrict the calling thread (sched_getaffinity(0) reads it) to one processor it may use.
  cpu_set_t old_set;
  CPU_ZERO(&old_set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(old_set), &old_set), 0);
  int first = -1;
  for (int c = 0; c < 32 && first < 0; ++c) {
    if (CPU_ISSET(c, &old_set)) first = c;
  }
  if (first < 0) GTEST_SKIP() << "no processor below 32 in the affinity mask";
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // Until the old set is restored below, results are only stored and not checked. A failing ASSERT
  // here would leave the test function early and keep the thread pinned for later tests.
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const DWORD count = platform_processor_count(1);
  DWORD_PTR process_mask = 0, system_mask = 0;
  const BOOL ok = GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask);
  ASSERT_EQ(sched_setaffinity(0, sizeof(old_set), &old_set), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(ok);
  // The mask holds exactly the chosen processor's bit: for processor 3 it is 8.
  EXPECT_EQ(process_mask, DWORD_PTR{1} << first);
}

TEST(Cpuid, VendorAndFeatureWord) {
  uint32_t r[4];
  platform_cpuid(0, 0, r);
  const PLATFORM_CPU_INFO info = platform_cpu_info();
  EXPECT_EQ(info.max_leaf, r[0]);
#if defined(__x86_64__)
  EXPECT_GE(info.max_leaf, 1u);
  // CPUID leaf 0 returns the vendor as three 4-byte registers, so the text is 12 characters long.
  EXPECT_EQ(std::strlen(info.vendor), 12u);
  const DWORD f = platform_cpu_features();
  // Every x86-64 processor has MMX, SSE and SSE2.
  EXPECT_EQ(f & CPU_FEATURE_MMX, CPU_FEATURE_MMX);
  EXPECT_EQ(f & CPU_FEATURE_SSE, CPU_FEATURE_SSE);
  EXPECT_EQ(f & CPU_FEATURE_SSE2, CPU_FEATURE_SSE2);
  EXPECT_EQ(f & CPU_FEATURE_ISSE, CPU_FEATURE_ISSE);  // SSE brings integer SSE
  // Only the five flags of the overview are ever set.
  EXPECT_EQ(f & ~(CPU_FEATURE_MMX | CPU_FEATURE_3DNOW | CPU_FEATURE_ISSE | CPU_FEATURE_SSE | CPU_FEATURE_SSE2), 0u);
  // The 3DNow! flag is bit 31 of EDX in extended leaf 0x80000001. That leaf exists only when the
  // highest extended leaf is above 0x80000000, so the bit counts only then.
  EXPECT_EQ((f & CPU_FEATURE_3DNOW) != 0, info.max_extended_leaf > 0x80000000u && (info.ext1_edx >> 31) != 0);
  // Bit 26 of EDX in leaf 1 is SSE2, which ties the raw register to the flag checked above.
  EXPECT_EQ((info.leaf1_edx >> 26) & 1, 1u);
#endif
}

TEST(AlignedMemory, AlignmentsAndFailures) {
  // The list includes 1 and 2, which are smaller than a pointer and which posix_memalign would
  // refuse, and goes up to 4096.
  for (size_t alignment : {1, 2, 8, 16, 32, 64, 4096}) {
    void* p = _aligned_malloc(100, alignment);
    ASSERT_NE(p, nullptr) << alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
    // Writing all 100 bytes shows that the whole requested size is usable at the aligned address,
    // not just its start.
    std::memset(p, 0xAB, 100);
    _aligned_free(p);
  }
  // A request for zero bytes still yields a non-null pointer, which has to be freed like any
  // other.
  void* zero = _aligned_malloc(0, 16);
  EXPECT_NE(zero, nullptr);
  _aligned_free(zero);
  EXPECT_EQ(_aligned_malloc(16, 0), nullptr);
  EXPECT_EQ(_aligned_malloc(16, 24), nullptr);  // not a power of two
  _aligned_free(nullptr);
}

// Both settings are tried in one process, so the variable has to be looked up again after the
// first call; a value cached then would keep the second block silent.
TEST(DebugOutput, GoesToStandardErrorOnlyWhenSwitchedOn) {
  {
    ScopedEnv env("ZANDU_DEBUG_OUTPUT", nullptr);
    testing::internal::CaptureStderr();
    OutputDebugStringA("silent line\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  {
    ScopedEnv env("ZANDU_DEBUG_OUTPUT", "1");
    testing::internal::CaptureStderr();
    OutputDebugStringA("V165:Invalid mpeg_v_settings parameter\n");
    // A null string is accepted and adds nothing to the captured text.
    OutputDebugStringA(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "V165:Invalid mpeg_v_settings parameter\n");
  }
}

TEST(WallClock, SetStandsStillAndClears) {
  // 2009-02-13 23:31:30.123 UTC, a Friday.
  const int64_t fixed = 1234567890123;
  platform_set_wall_clock(fixed);
  EXPECT_EQ(platform_wall_clock_ms(), fixed);
  SYSTEMTIME t{};
  GetSystemTime(&t);
  EXPECT_EQ(t.wYear, 2009);
  EXPECT_EQ(t.wMonth, 2);
  EXPECT_EQ(t.wDay, 13);
  EXPECT_EQ(t.wDayOfWeek, 5);
  EXPECT_EQ(t.wHour, 23);
  EXPECT_EQ(t.wMinute, 31);
  EXPECT_EQ(t.wSecond, 30);
  EXPECT_EQ(t.wMilliseconds, 123);
  {
    ScopedEnv tz("TZ", "UTC0");
    // The C library rereads TZ here, so the call must follow the change of the variable.
    tzset();
    SYSTEMTIME local{};
    GetLocalTime(&local);
    EXPECT_EQ(local.wHour, 23);
    EXPECT_EQ(local.wDay, 13);
  }
  {
    // POSIX zone strings count hours west of UTC as positive, so -2 lies east. 23:31 plus two
    // hours is 01:31 on Saturday the 14th, hence day of week 6.
    ScopedEnv tz("TZ", "XXX-2");  // two hours east of UTC: already the 14th
    tzset();
    SYSTEMTIME local{};
    GetLocalTime(&local);
    EXPECT_EQ(local.wDay, 14);
    EXPECT_EQ(local.wHour, 1);
    EXPECT_EQ(local.wDayOfWeek, 6);
  }
  // The scope has put the old TZ back, but the library keeps the test zone until it is told to
  // reread the variable.
  tzset();
  usleep(5000);
  EXPECT_EQ(platform_wall_clock_ms(), fixed);  // stands still

  // Before 1970: the millisecond part stays in 0..999.
  platform_set_wall_clock(-1);
  // The split must round down: -1 ms is second -1 plus 999 ms, which is 23:59:59.999 on the last
  // day of 1969. Plain truncating division would give second 0 and -1 ms.
  GetSystemTime(&t);
  EXPECT_EQ(t.wYear, 1969);
  EXPECT_EQ(t.wMonth, 12);
  EXPECT_EQ(t.wDay, 31);
  EXPECT_EQ(t.wSecond, 59);
  EXPECT_EQ(t.wMilliseconds, 999);

  // The fixed time is shared by the whole process, so it has to be cleared before other tests read
  // the clock.
  platform_clear_wall_clock();
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t real = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  // The two clocks are read one after the other, so up to a second of difference is allowed.
  EXPECT_LE(std::llabs(platform_wall_clock_ms() - real), 1000);
}

TEST(TickCount, MonotonicAndUnaffectedByTheTestClock) {
  // Fixing the wall clock at 0 would freeze the tick counts if they were derived from it; the
  // sleep below must still show up in them.
  platform_set_wall_clock(0);
  const DWORD a = GetTickCount();
  const ULONGLONG a64 = GetTickCount64();
  usleep(20000);
  const DWORD b = GetTickCount();
  const DWORD c = timeGetTime();
  platform_clear_wall_clock();
  // The unsigned difference stays right when the 32-bit count wraps: from 0xFFFFFFF6 to 0x0000000A
  // is 20. The limit of 15 for a 20 ms sleep leaves room for coarse ticks.
  EXPECT_GE(DWORD(b - a), 15u);
  EXPECT_LT(DWORD(b - a), 5000u);
  EXPECT_LE(DWORD(c - b), 1000u);
  // The two counts are read in turn, so one millisecond may pass between them.
  EXPECT_LE(DWORD(DWORD(a64) - a), 1u);  // the 32-bit count is the low half of the 64-bit one
  LARGE_INTEGER freq{}, p1{}, p2{};
  EXPECT_TRUE(QueryPerformanceFrequency(&freq));
  EXPECT_GT(freq.QuadPart, 0);
  EXPECT_TRUE(QueryPerformanceCounter(&p1));
  EXPECT_TRUE(QueryPerformanceCounter(&p2));
  EXPECT_GE(p2.QuadPart, p1.QuadPart);
}

struct MapCase {
  const char* windows;
  const char* mapped;  // "<root>" stands for the root folder
};

TEST(Paths, MapOntoTheRoot) {
  ScopedEnv root("ZANDU_ROOT", "/srv/zandu-root/");
  // The trailing slash of the variable is dropped, so joining a mapped path adds only one.
  EXPECT_EQ(platform_root_dir(), "/srv/zandu-root");
  // A drive path becomes a folder named by the upper-case letter, with dot parts resolved: in
  // C:\a\.\b\..\c.txt the single dot vanishes and the double dot removes b. Paths without a drive
  // only get their backslashes turned round and are not placed under the root.
  const MapCase cases[] = {
      {"C:\\zanduDebug\\Log.txt", "<root>/C/zanduDebug/Log.txt"},
      {"C:\\zanduDebug\\ShowAssertDialog.txt", "<root>/C/zanduDebug/ShowAssertDialog.txt"},
      {"c:\\zanduDebug\\", "<root>/C/zanduDebug/"},
      {"D:/media/clip.mpg", "<root>/D/media/clip.mpg"},
      {"C:\\", "<root>/C"},
      {"C:", "<root>/C"},
      {"C:\\a\\.\\b\\..\\c.txt", "<root>/C/a/c.txt"},
      {"C:\\..\\..\\etc\\passwd", "<root>/C/etc/passwd"},  // never above the drive
      {"C:\\a\\\\b", "<root>/C/a/b"},
      {"relative\\file.txt", "relative/file.txt"},
      {"\\\\server\\share", "//server/share"},
      {"/already/posix", "/already/posix"},
      {"", ""},
  };
  for (const MapCase& c : cases) {
    std::string expected = c.mapped;
    // The marker is 6 characters long, so substr(6) keeps the rest of the path with its leading
    // slash.
    if (expected.rfind("<root>", 0) == 0) expected = "/srv/zandu-root" + expected.substr(6);
    EXPECT_EQ(platform_map_path(c.windows), expected) << c.windows;
  }
  EXPECT_EQ(platform_map_path(nullptr), "");
}

TEST(Paths, RootDefaults) {
  // With the root variable unset, the result depends only on XDG_DATA_HOME and HOME, which are set
  // to known values below.
  ScopedEnv root("ZANDU_ROOT", nullptr);
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv data("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(platform_root_dir(), "/data/xdg/zandu");
    EXPECT_EQ(platform_map_path("C:\\zanduDebug\\Log.txt"), "/data/xdg/zandu/C/zanduDebug/Log.txt");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(platform_root_dir(), "/home/tester/.local/share/zandu");
  }
  {
    // A relative XDG_DATA_HOME is ignored and the folder under HOME is used.
    ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(platform_root_dir(), "/home/tester/.local/share/zandu");
  }
  {
    ScopedEnv empty_root("ZANDU_ROOT", "");
    ScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_EQ(platform_root_dir(), "/home/tester/.local/share/zandu");
  }
}

}  // namespace

TEST(Guid, RandomGuidsAreVersion4AndDistinct) {
  // A seed left by another test would make the identifiers predictable, so it is cleared first.
  platform_clear_guid_seed();
  GUID a{}, b{};
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&a);
  // Data3 is a 16-bit field at offset 6, stored low byte first, so its high byte, with the version
  // in the top four bits, is byte 7.
  EXPECT_EQ(bytes[7] >> 4, 4);
  // The top two bits of byte 8 are the variant and must be binary 10, so the byte lies between
  // 0x80 and 0xBF.
  EXPECT_EQ(bytes[8] & 0xC0, 0x80);
  EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

TEST(Guid, FixedSeedRepeatsTheSequence) {
  GUID first[3], second[3];
  platform_set_guid_seed(42);
  for (auto& g : first) ASSERT_EQ(CoCreateGuid(&g), S_OK);
  // Setting the same seed again restarts the sequence from its first identifier.
  platform_set_guid_seed(42);
  for (auto& g : second) ASSERT_EQ(CoCreateGuid(&g), S_OK);
  platform_clear_guid_seed();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first[i], second[i]);
  // The sequence must also advance; a generator that returned one constant would pass the
  // comparison above.
  EXPECT_NE(first[0], first[1]);
}

// Processor information, CPUID, aligned memory, debugger output, the settable wall clock
// and mapping of the system's fixed Windows paths.
#pragma once

#include <string>

#include "win32/types.h"

// --- Processors -----------------------------------------------------------------------
struct SYSTEM_INFO {
  DWORD dwNumberOfProcessors;     // processors the system reports (online), at most 32
  DWORD_PTR dwActiveProcessorMask; // system mask, counted as 32 bits (see below)
  DWORD dwPageSize;
};
void GetSystemInfo(SYSTEM_INFO* info);
// Affinity of the current process (pseudo handle ignored): both masks hold the low 32
// processors, as a 32-bit process sees them. FALSE when the process may run on none of them.
BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* process_mask, DWORD_PTR* system_mask);
HANDLE GetCurrentProcess();

// Processor count in the three modes the codec libraries use:
// 0: processors the system reports; 2: set bits of the system's active processor mask;
// any other: set bits of the process affinity mask (falls back to the system mask).
// Masks are counted as unsigned 32-bit values.
DWORD platform_processor_count(int mode);

// --- CPUID ----------------------------------------------------------------------------
// Runs the processor identification instruction; regs = {eax, ebx, ecx, edx}.
// On processors without it every register is 0.
void platform_cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
// Feature bits as the toolkit's libraries share them.
constexpr DWORD CPU_FEATURE_MMX = 0x20;
constexpr DWORD CPU_FEATURE_3DNOW = 0x80;
constexpr DWORD CPU_FEATURE_ISSE = 0x200;  // integer SSE (MMX extensions)
constexpr DWORD CPU_FEATURE_SSE = 0x2000;
constexpr DWORD CPU_FEATURE_SSE2 = 0x4000;
// Detected feature word from the bits above, as the AVC encoder detects it:
// leaf 1 EDX bit 23 MMX; bit 25 SSE together with integer SSE; bit 26 SSE2; when the highest
// extended leaf is above 0x80000000, leaf 0x80000001 EDX bit 31 3DNow and, on "AuthenticAMD"
// only, bit 22 (AMD MMX extensions) integer SSE. 0 when leaf 0 reports no further leaf.
DWORD platform_cpu_features();

// The identification leaves the libraries read, for detections with their own bit layouts
// (the MPEG video encoder's and the decoders' feature words of Parts 2.140 and 0.4).
struct PLATFORM_CPU_INFO {
  uint32_t max_leaf;           // leaf 0 EAX: highest standard leaf
  char vendor[13];             // leaf 0 EBX, EDX, ECX: "GenuineIntel", "AuthenticAMD", ...
  uint32_t leaf1_eax, leaf1_ebx, leaf1_ecx, leaf1_edx;  // 0 when max_leaf < 1
  uint32_t max_extended_leaf;  // leaf 0x80000000 EAX (as returned, even when below 0x80000000)
  uint32_t ext1_eax, ext1_ecx, ext1_edx;  // leaf 0x80000001; 0 unless max_extended_leaf > 0x80000000
  bool is_amd() const { return std::strcmp(vendor, "AuthenticAMD") == 0; }
};
PLATFORM_CPU_INFO platform_cpu_info();

// --- Aligned memory ---------------------------------------------------------------------
// alignment: a power of two; null on failure. Release with _aligned_free (null ignored).
void* _aligned_malloc(size_t size, size_t alignment);
void _aligned_free(void* p);

// --- Last error ----------------------------------------------------------------------------
// The calling thread's last error code, set by the layers' calls that document it.
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
DWORD GetLastError();
void SetLastError(DWORD code);

// --- Debugger output -----------------------------------------------------------------------
// Written to standard error when ZANDU_DEBUG_OUTPUT is set in the environment, else dropped.
void OutputDebugStringA(const char* text);

// --- Wall clock ---------------------------------------------------------------------------
struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
// Milliseconds since 1970-01-01 UTC; the test override when one is set. The override is
// process-wide: the deliverables a test loads see the clock the test set.
int64_t platform_wall_clock_ms();
// Tests fix the wall clock (milliseconds since 1970 UTC); platform_clear_wall_clock returns
// to the real one. A set clock stands still.
void platform_set_wall_clock(int64_t ms_since_1970);
void platform_clear_wall_clock();
void GetSystemTime(SYSTEMTIME* t);  // UTC
void GetLocalTime(SYSTEMTIME* t);   // local time zone
// Monotonic milliseconds since an arbitrary start (wraps at 2^32), not affected by the test clock.
// The user's interface language: ZANDU_UI_LANGUAGE as a hexadecimal LANGID ("0407" or
// "0x0407"); 0x0409 (English, United States) when it is unset or not such a number.
using LANGID = WORD;
LANGID GetUserDefaultUILanguage();

DWORD GetTickCount();
DWORD timeGetTime();
ULONGLONG GetTickCount64();
// High-resolution monotonic counter; the frequency is fixed (ticks per second).
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// --- GUIDs ------------------------------------------------------------------------------
// A new random GUID (version 4, RFC 4122 variant) from the system's random source; E_FAIL
// when the source cannot be read, E_POINTER for null.
HRESULT CoCreateGuid(GUID* guid);
// Tests fix the generator process-wide, like the clock: from then on every GUID follows
// deterministically from the seed, so with the clock fixed too a writer's output is fixed.
// platform_clear_guid_seed returns to the system's random source.
void platform_set_guid_seed(uint64_t seed);
void platform_clear_guid_seed();
// Tests that must make the generator fail or give chosen values set their own source
// (null returns to the seed or the random source).
void platform_set_guid_source(HRESULT (*source)(GUID* guid));

// --- Paths -----------------------------------------------------------------------------------
// Maps a Windows path the system names as a constant (such as "C:\zanduDebug\Log.txt")
// onto the configurable root: ZANDU_ROOT, else $XDG_DATA_HOME/zandu, else ~/.local/share/zandu.
// "C:\a\b.txt" becomes "<root>/C/a/b.txt" (the drive letter upper-cased, "." and ".."
// resolved without leaving the drive, so the result stays below the root); a path without
// a drive letter only has its backslashes turned into slashes.
std::string platform_map_path(const char* windows_path);
std::string platform_root_dir();

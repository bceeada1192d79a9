// Processor information, CPUID, aligned memory, debugger output, the settable wall clock
// and mapping of the system's fixed Windows paths.
#pragma once

#include <string>

#include "win32/types.h"

// --- Processors -----------------------------------------------------------------------
struct SYSTEM_INFO {
  DWORD dwNumberOfProcessors;     // processors the system reports
  DWORD_PTR dwActiveProcessorMask; // system mask, counted as 32 bits (see below)
  DWORD dwPageSize;
};
void GetSystemInfo(SYSTEM_INFO* info);
// Affinity of the current process (pseudo handle ignored): both masks hold the low 32
// processors, as a 32-bit process sees them.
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
// Detected feature word from the bits above.
DWORD platform_cpu_features();

// --- Aligned memory ---------------------------------------------------------------------
// alignment: a power of two; null on failure. Release with _aligned_free (null ignored).
void* _aligned_malloc(size_t size, size_t alignment);
void _aligned_free(void* p);

// --- Debugger output -----------------------------------------------------------------------
// Written to standard error when ZANDU_DEBUG_OUTPUT is set in the environment, else dropped.
void OutputDebugStringA(const char* text);

// --- Wall clock ---------------------------------------------------------------------------
struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
// Milliseconds since 1970-01-01 UTC; the test override when one is set.
int64_t platform_wall_clock_ms();
// Tests fix the wall clock (milliseconds since 1970 UTC); platform_clear_wall_clock returns
// to the real one. A set clock stands still.
void platform_set_wall_clock(int64_t ms_since_1970);
void platform_clear_wall_clock();
void GetSystemTime(SYSTEMTIME* t);  // UTC
void GetLocalTime(SYSTEMTIME* t);   // local time zone
// Monotonic milliseconds since an arbitrary start (wraps at 2^32), not affected by the test clock.
DWORD GetTickCount();
DWORD timeGetTime();

// --- Paths -----------------------------------------------------------------------------------
// Maps a Windows path the system names as a constant (such as "C:\zanduDebug\Log.txt")
// onto the configurable root: ZANDU_ROOT, else $XDG_DATA_HOME/zandu, else ~/.local/share/zandu.
// "C:\a\b.txt" becomes "<root>/C/a/b.txt"; a path without a drive letter only has its
// backslashes turned into slashes.
std::string platform_map_path(const char* windows_path);
std::string platform_root_dir();

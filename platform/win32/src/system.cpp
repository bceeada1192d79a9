// Processor information, CPUID, aligned memory, debugger output, clocks and path mapping.
#include "win32/system.h"

#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <time.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "shared_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Online processors as a mask of their numbers, read from sysfs ("0-3,8-11"); falls back to
// the first N processors by the count the C library reports.
uint64_t online_mask_low64() {
  std::ifstream in("/sys/devices/system/cpu/online");
  std::string text;
  uint64_t mask = 0;
  if (in && std::getline(in, text) && !text.empty()) {
    const char* p = text.c_str();
    bool ok = true;
    while (*p && ok) {
      char* end;
      long lo = std::strtol(p, &end, 10);
      if (end == p) {
        ok = false;
        // One malformed field spoils the whole list: ok turns false and the mask gathered so far
        // is dropped in favour of the count below.
        break;
      }
      long hi = lo;
      p = end;
      if (*p == '-') {
        ++p;
        hi = std::strtol(p, &end, 10);
        if (end == p) {
          ok = false;
          break;
        }
        p = end;
      }
      // The c < 64 bound keeps the shift within the mask's width, so higher processors are left
      // out. "0-3,8-11" sets bits 0 to 3 and 8 to 11, giving 0xF0F.
      for (long c = lo; c <= hi && c < 64; ++c) mask |= uint64_t{1} << c;
      if (*p == ',') ++p;
      else if (*p && *p != '\n') ok = false;
    }
    if (ok && mask) return mask;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) n = 1;
  // Shifting a 64-bit value by 64 is undefined, so a full mask is chosen separately. With n = 4
  // the result is (1 << 4) - 1 = 0xF.
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

uint32_t popcount32(uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }

}  // namespace

// --- Processors -------------------------------------------------------------------------
void GetSystemInfo(SYSTEM_INFO* info) {
  if (!info) return;
  // A 32-bit process sees at most 32 processors.
  const uint32_t mask = static_cast<uint32_t>(online_mask_low64());
  // The count comes from the C library and not from the mask, so the two can differ: with
  // processors 0-3 and 40-43 online the count is 8 while the mask is 0xF.
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) n = 1;
  if (n > 32) n = 32;
  info->dwNumberOfProcessors = static_cast<DWORD>(n);
  info->dwActiveProcessorMask = mask;
  long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = static_cast<DWORD>(page > 0 ? page : 4096);
}

// A constant pseudo-handle, as on Windows: nothing is opened, so there is nothing to close.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

// The answer is for the calling thread (pid 0) whatever handle is passed. Both outputs are
// required, and both are written only on success, so callers must check the result before using
// them.
BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* process_mask, DWORD_PTR* system_mask) {
  if (!process_mask || !system_mask) return FALSE;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return FALSE;
  uint32_t mask = 0;
  for (int c = 0; c < 32; ++c) {
    if (CPU_ISSET(c, &set)) mask |= uint32_t{1} << c;
  }
  // A process allowed only on processors a 32-bit mask cannot show has no usable mask.
  if (mask == 0) return FALSE;
  *process_mask = mask;
  *system_mask = static_cast<uint32_t>(online_mask_low64());
  return TRUE;
}

// Mode 0 gives the online count, mode 2 the bits of the online mask, and other values the
// processors this thread may run on. With 8 processors online and the thread bound to two of them,
// modes 0 and 2 give 8 and mode 1 gives 2.
DWORD platform_processor_count(int mode) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  if (mode == 0) return info.dwNumberOfProcessors;
  if (mode == 2) return popcount32(static_cast<uint32_t>(info.dwActiveProcessorMask));
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    return popcount32(static_cast<uint32_t>(process_mask));
  }
  // Without a usable affinity mask the online processors stand in, so the caller still gets a
  // count.
  return popcount32(static_cast<uint32_t>(info.dwActiveProcessorMask));
}

// --- CPUID --------------------------------------------------------------------------------
void platform_cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // The subleaf goes into ECX explicitly, because some leaves select their answer by it and would
  // otherwise depend on whatever the register held.
  __cpuid_count(leaf, subleaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
#else
  // Zeros read as "no leaves": platform_cpu_info then reports max_leaf 0 and platform_cpu_features
  // returns no flags.
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

PLATFORM_CPU_INFO platform_cpu_info() {
  PLATFORM_CPU_INFO info{};
  uint32_t r[4];
  platform_cpuid(0, 0, r);
  info.max_leaf = r[0];
  // CPUID spreads the 12 vendor characters over EBX, EDX and ECX in that order, hence the indices
  // 1, 3, 2. The terminator below makes them a C string.
  std::memcpy(info.vendor + 0, &r[1], 4);
  std::memcpy(info.vendor + 4, &r[3], 4);
  std::memcpy(info.vendor + 8, &r[2], 4);
  info.vendor[12] = '\0';
  // A leaf above the reported maximum may return data that belongs to another leaf, so it is not
  // asked for; its fields keep the zeros from the initialisation.
  if (info.max_leaf >= 1) {
    platform_cpuid(1, 0, r);
    info.leaf1_eax = r[0];
    info.leaf1_ebx = r[1];
    info.leaf1_ecx = r[2];
    info.leaf1_edx = r[3];
  }
  platform_cpuid(0x80000000u, 0, r);
  info.max_extended_leaf = r[0];
  // Extended leaves have their own maximum. A processor without them reports a value not above
  // 0x80000000, and the ext1 fields stay zero.
  if (info.max_extended_leaf > 0x80000000u) {
    platform_cpuid(0x80000001u, 0, r);
    info.ext1_eax = r[0];
    info.ext1_ecx = r[2];
    info.ext1_edx = r[3];
  }
  return info;
}

DWORD platform_cpu_features() {
  const PLATFORM_CPU_INFO info = platform_cpu_info();
  if (info.max_leaf == 0) return 0;
  DWORD f = 0;
  if (info.leaf1_edx & (1u << 23)) f |= CPU_FEATURE_MMX;
  // SSE includes the integer extensions to MMX, so one bit sets both flags.
  if (info.leaf1_edx & (1u << 25)) f |= CPU_FEATURE_SSE | CPU_FEATURE_ISSE;
  if (info.leaf1_edx & (1u << 26)) f |= CPU_FEATURE_SSE2;
  if (info.max_extended_leaf > 0x80000000u) {
    if (info.ext1_edx & (1u << 31)) f |= CPU_FEATURE_3DNOW;
    // These processors can have the integer extensions without full SSE and report them in a bit
    // of their own. The vendor is checked because the bit has this meaning only there.
    if (info.is_amd() && (info.ext1_edx & (1u << 22))) f |= CPU_FEATURE_ISSE;
  }
  return f;
}

// --- Aligned memory ------------------------------------------------------------------------
void* _aligned_malloc(size_t size, size_t alignment) {
  // A power of two shares no bits with the number below it: 64 & 63 is 0 and passes, while 48 & 47
  // is 32 and is refused.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // posix_memalign accepts only multiples of the pointer size, so smaller powers of two are
  // raised; a stricter alignment still meets the request.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* p = nullptr;
  // A zero size asks for one byte, so success gives a non-null pointer and null means failure
  // alone.
  if (posix_memalign(&p, alignment, size ? size : 1) != 0) return nullptr;
  return p;
}

// Memory from posix_memalign is released with free, which also accepts null.
void _aligned_free(void* p) { std::free(p); }

// --- Debugger output -------------------------------------------------------------------------
namespace {
// Each thread has its own code, starting at 0, so an error set on one thread is not visible on
// another.
thread_local DWORD last_error = 0;
}  // namespace

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

void OutputDebugStringA(const char* text) {
  if (!text || !std::getenv("ZANDU_DEBUG_OUTPUT")) return;
  // One write per message, so lines of concurrent threads do not interleave.
  size_t n = std::strlen(text);
  // A short write is continued from where it stopped. A zero result or an error ends the loop and
  // drops the rest of the message.
  while (n > 0) {
    ssize_t w = ::write(STDERR_FILENO, text, n);
    if (w <= 0) break;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// --- Clocks ----------------------------------------------------------------------------------
namespace {

// Serves the tick and performance counters. It is independent of the wall clock, so
// platform_set_wall_clock does not move it. The seconds are widened before the multiplication so
// the product is formed in 64 bits.
int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void fill_systemtime(const tm& t, int64_t ms, SYSTEMTIME* out) {
  // tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and months
  // from 1. Weekdays start at Sunday = 0 in both.
  out->wYear = static_cast<WORD>(t.tm_year + 1900);
  out->wMonth = static_cast<WORD>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  out->wDay = static_cast<WORD>(t.tm_mday);
  out->wHour = static_cast<WORD>(t.tm_hour);
  out->wMinute = static_cast<WORD>(t.tm_min);
  out->wSecond = static_cast<WORD>(t.tm_sec);
  out->wMilliseconds = static_cast<WORD>(ms);
}

// Splits milliseconds since 1970 into seconds and a non-negative millisecond part.
void split_ms(int64_t ms, time_t* seconds, int64_t* millis) {
  // Division truncates toward zero, so times before 1970 need a correction: -1 ms splits into 0 s
  // and -1 ms, which becomes -1 s and 999 ms.
  int64_t s = ms / 1000, m = ms % 1000;
  if (m < 0) {
    m += 1000;
    s -= 1;
  }
  *seconds = static_cast<time_t>(s);
  *millis = m;
}
}  // namespace

// The test clock is process-wide, so the deliverables a test loads see it too.
int64_t platform_wall_clock_ms() {
  zandu_platform::SharedState& state = zandu_platform::shared_state();
  // The acquire load pairs with the release store in platform_set_wall_clock: a thread that sees
  // the flag also sees the time stored before it, so the second load can be relaxed.
  if (state.clock_set.load(std::memory_order_acquire)) return state.clock_ms.load(std::memory_order_relaxed);
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void platform_set_wall_clock(int64_t ms_since_1970) {
  zandu_platform::SharedState& state = zandu_platform::shared_state();
  // The time must be stored before the flag. In the other order a reader could see the flag set
  // and still take an old clock_ms.
  state.clock_ms.store(ms_since_1970, std::memory_order_relaxed);
  state.clock_set.store(true, std::memory_order_release);
}

void platform_clear_wall_clock() {
  zandu_platform::shared_state().clock_set.store(false, std::memory_order_release);
}

// Gives UTC and, like GetLocalTime, follows the test clock when one is set. gmtime_r fills the
// caller's own tm, so concurrent calls do not share a buffer.
void GetSystemTime(SYSTEMTIME* t) {
  if (!t) return;
  time_t s;
  int64_t ms;
  split_ms(platform_wall_clock_ms(), &s, &ms);
  tm parts{};
  gmtime_r(&s, &parts);
  fill_systemtime(parts, ms, t);
}

void GetLocalTime(SYSTEMTIME* t) {
  if (!t) return;
  time_t s;
  int64_t ms;
  split_ms(platform_wall_clock_ms(), &s, &ms);
  tm parts{};
  localtime_r(&s, &parts);
  fill_systemtime(parts, ms, t);
}

LANGID GetUserDefaultUILanguage() {
  const char* text = std::getenv("ZANDU_UI_LANGUAGE");
  if (!text || !*text) return 0x0409;
  char* end = nullptr;
  const unsigned long id = std::strtoul(text, &end, 16);
  // The whole text must be a hexadecimal number from 1 to 0xFFFF, the range of a LANGID. "0407" is
  // accepted, while "0407x" or "0" gives the default 0x0409.
  return end && *end == '\0' && id > 0 && id <= 0xFFFF ? static_cast<LANGID>(id) : 0x0409;
}

// Keeps the low 32 bits of the milliseconds, so it wraps to 0 after about 49.7 days. Unsigned
// subtraction of two readings still gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(static_cast<uint64_t>(monotonic_ns() / 1000000)); }
DWORD timeGetTime() { return GetTickCount(); }
ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(monotonic_ns() / 1000000); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (!counter) return FALSE;
  counter->QuadPart = monotonic_ns();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  // Must match the unit of QueryPerformanceCounter, which counts nanoseconds; callers divide a
  // counter difference by this to get seconds.
  frequency->QuadPart = 1000000000;
  return TRUE;
}

// --- Paths -------------------------------------------------------------------------------------
namespace {
// Unset and empty variables both come back as an empty string, so callers treat them alike.
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string home_dir() {
  std::string home = env_or_empty("HOME");
  if (!home.empty()) return home;
  // getpwuid returns storage owned by the C library; the conversion to std::string copies the path
  // before a later call can overwrite it.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// Stops at one character so that "/" survives: "/srv/data//" becomes "/srv/data".
std::string without_trailing_slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}
}  // namespace

// ZANDU_ROOT comes first and is used as it stands, without a "zandu" folder added.
// XDG_DATA_HOME=/x/ gives "/x/zandu"; failing both, the path is built under the home folder.
std::string platform_root_dir() {
  std::string root = env_or_empty("ZANDU_ROOT");
  if (!root.empty()) return without_trailing_slashes(root);
  std::string data = env_or_empty("XDG_DATA_HOME");
  // The base-directory rules ignore a relative XDG_DATA_HOME.
  if (!data.empty() && data[0] == '/') return without_trailing_slashes(data) + "/zandu";
  return without_trailing_slashes(home_dir()) + "/.local/share/zandu";
}

// Turns a drive path into one below platform_root_dir, with the drive as an upper-case folder:
// "c:\a\..\b\x.txt" becomes root + "/C/b/x.txt". It works on text alone and does not check that
// the file exists.
std::string platform_map_path(const char* windows_path) {
  if (!windows_path) return std::string();
  std::string path(windows_path);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const bool has_drive = path.size() >= 2 && path[1] == ':' &&
                         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // Paths without a drive letter only have their separators changed; they are not placed under the
  // root, and "." and ".." stay in them.
  if (!has_drive) return path;

  // Below the drive: the components, with "." dropped and ".." taking one back (never above
  // the drive's root, as on the original system), so a mapped path stays inside the root.
  const char drive = static_cast<char>(path[0] & ~0x20);
  std::vector<std::string> parts;
  // Starts just after the colon, so "C:x" and "C:\x" map to the same place.
  size_t i = 2;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out = platform_root_dir() + "/" + drive;
  for (const std::string& p : parts) out += "/" + p;
  // A closing separator is kept for folders, so "C:\a\" ends in "/C/a/", while "C:\" alone ends in
  // "/C".
  if (path.size() > 2 && path.back() == '/' && !parts.empty()) out += "/";
  return out;
}

// --- GUIDs --------------------------------------------------------------------------------
namespace {
// Advances the state by a fixed step and mixes the result, so equal seeds give equal sequences.
// The caller must hold guid_mutex while passing the shared state.
uint64_t splitmix64(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_POINTER;
  uint8_t bytes[16];
  zandu_platform::SharedState& state = zandu_platform::shared_state();
  // An installed source takes precedence over a seed and over random bytes. It fills the GUID
  // itself, so the version and variant bits below are not applied to its result.
  if (auto source = state.guid_source.load(std::memory_order_acquire)) return source(guid);
  if (state.guid_fixed.load(std::memory_order_acquire)) {
    // The lock covers both draws, so each GUID uses two consecutive outputs even when several
    // threads ask at once.
    std::lock_guard<std::mutex> lock(state.guid_mutex);
    uint64_t a = splitmix64(&state.guid_state), b = splitmix64(&state.guid_state);
    std::memcpy(bytes, &a, 8);
    std::memcpy(bytes + 8, &b, 8);
  } else {
    size_t got = 0;
    while (got < sizeof(bytes)) {
      // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
      // carries on until all 16 are there. Other errors return with *guid untouched.
      ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return E_FAIL;
      }
      got += static_cast<size_t>(n);
    }
  }
  // Data3 lies in bytes 6 and 7, low byte first, so its high nibble is in byte 7: 0xAB becomes
  // 0x4B.
  bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4 (high nibble of Data3)
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::memcpy(guid, bytes, sizeof(GUID));
  return S_OK;
}

void platform_set_guid_seed(uint64_t seed) {
  zandu_platform::SharedState& state = zandu_platform::shared_state();
  std::lock_guard<std::mutex> lock(state.guid_mutex);
  // Setting a seed again restarts the sequence. The flag is raised last, so a thread that sees it
  // finds the state already seeded.
  state.guid_state = seed;
  state.guid_fixed.store(true, std::memory_order_release);
}

// Passing null removes the source, and CoCreateGuid goes back to the seed or to random bytes.
void platform_set_guid_source(HRESULT (*source)(GUID* guid)) {
  zandu_platform::shared_state().guid_source.store(source, std::memory_order_release);
}

void platform_clear_guid_seed() {
  // Only the flag is cleared; an installed source stays in force.
  zandu_platform::shared_state().guid_fixed.store(false, std::memory_order_release);
}

// The debug log: configuration, selection, the line layout, the header and the graph dump.
#include "Logging.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "registry/registry.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "win32/sync.h"
#include "win32/system.h"
#include "win32/text.h"

namespace {

// The order is fixed: entry i belongs to bit i of the category mask and to m_Thresholds[i]. The
// same names serve as ini keys and registry value names.
const char* const kCategoryNames[Logging::kCategories] = {"TIMING",  "TRACE",   "MEMORY",  "LOCKING", "ERROR",
                                                          "CUSTOM1", "CUSTOM2", "CUSTOM3", "CUSTOM4", "CUSTOM5"};

// The part of a path after its last separator ('/' or '\\'), or the whole path.
const char* AfterLastSeparator(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// Cuts the text to the target's size with its terminator; a null text becomes an empty string.
void CopyText(char* target, size_t size, const char* text) {
  std::snprintf(target, size, "%s", text ? text : "");
}

}  // namespace

const ModuleVersion& ZanduMpgDmxVersion() {
  static const ModuleVersion version = {ZANDUMPGDMX_VERSION_MAJOR, ZANDUMPGDMX_VERSION_MINOR,
                                        ZANDUMPGDMX_VERSION_BUILD, ZANDUMPGDMX_VERSION_REVISION};
  return version;
}

const char* Logging::CategoryName(int index) {
  return index >= 0 && index < kCategories ? kCategoryNames[index] : "";
}

Logging::Logging(const LoggingSetup& setup) { Configure(setup); }

Logging::~Logging() {
  if (m_hFile >= 0) ::close(m_hFile);
  m_hFile = -1;
}

// The module name must be set before the registry is read, because it is part of the key name. An
// ini file that can be opened replaces the registry entirely, even if all its thresholds are 0.
void Logging::Configure(const LoggingSetup& setup) {
  LARGE_INTEGER frequency{};
  if (QueryPerformanceFrequency(&frequency)) m_llFrequency = frequency.QuadPart;
  CopyText(m_szModule, sizeof(m_szModule), AfterLastSeparator(setup.modulePath.c_str()));
  m_szLogFile[0] = 0;
  if (!ReadIniSettings(setup.modulePath)) ReadRegistrySettings();
  if (!m_bEnabled) return;
  // A file is opened only when EnableInRelease is set as well. O_APPEND keeps the lines of earlier
  // runs.
  if (m_szLogFile[0] && m_bRelease) {
    const std::string path = platform_map_path(m_szLogFile);
    m_hFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  WriteHeader(setup.version);
}

// "<module without its extension>.ini" in the module's folder, section "Debug".
bool Logging::ReadIniSettings(const std::string& modulePath) {
  if (modulePath.size() < 5) return false;
  const size_t name_at = modulePath.find_last_of('/') == std::string::npos ? 0 : modulePath.find_last_of('/') + 1;
  const size_t dot = modulePath.find_last_of('.');
  // The dot must belong to the file name, not to a folder: "/opt/x.d/demux" has its last dot at 6
  // and its name at 9, so it has no ini file, while "/opt/x.d/demux.so" gives
  // "/opt/x.d/demux.ini".
  if (dot == std::string::npos || dot < name_at) return false;
  const std::string ini = modulePath.substr(0, dot) + ".ini";
  // Opened only to learn whether it can be read; the profile functions answer a missing file with
  // their defaults, which would look like real settings.
  const int fd = ::open(ini.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  for (int i = 0; i < kCategories; ++i) {
    m_Thresholds[i] = GetPrivateProfileIntA("Debug", kCategoryNames[i], 0, ini.c_str());
    // One nonzero threshold is enough to turn the log on.
    if (m_Thresholds[i]) m_bEnabled = true;
  }
  if (GetPrivateProfileIntA("Debug", "EnableInRelease", 0, ini.c_str())) m_bRelease = true;
  GetPrivateProfileStringA("Debug", "LogToFile", "", m_szLogFile, 260, ini.c_str());
  return true;
}

// HKEY_LOCAL_MACHINE "SOFTWARE\Debug\<module file name>", completed with the values it lacks.
void Logging::ReadRegistrySettings() {
  char key_name[600];
  std::snprintf(key_name, sizeof(key_name), "%s\\%s", "SOFTWARE\\Debug", m_szModule);
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Write access is needed because missing values are filled in below. If the key cannot be
  // opened, the settings stay as they are.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                      &key, &disposition) != ERROR_SUCCESS)
    return;
  for (int i = 0; i < kCategories; ++i) {
    // The size goes in as the room available and comes back as the bytes stored, so it is set anew
    // for each value.
    DWORD type = 0, value = 0, size = sizeof(value);
    if (RegQueryValueExA(key, kCategoryNames[i], nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(value)) {
      m_Thresholds[i] = value;
      if (value) m_bEnabled = true;
    } else {
      // A value of another type or size counts as missing and is replaced by 0, so afterwards the
      // key lists every category for editing.
      const DWORD zero = 0;
      RegSetValueExA(key, kCategoryNames[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
    }
  }
  {
    DWORD type = 0, value = 0, size = sizeof(value);
    // Unlike the thresholds, a missing value is not written here.
    if (RegQueryValueExA(key, "EnableInRelease", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(value) && value)
      m_bRelease = true;
  }
  {
    char buffer[260] = {};
    DWORD type = 0, size = sizeof(buffer);
    const LSTATUS status = RegQueryValueExA(key, "LogToFile", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    bool ok = status == ERROR_SUCCESS && size > 0 && size <= sizeof(buffer);
    // Registry strings may be stored without a terminator, so it is checked before the bytes are
    // used as a C string: "a.log" must come back as 6 bytes with a 0 in the last. Of a
    // REG_MULTI_SZ only the first string is used.
    if (ok && (type == REG_SZ || type == REG_EXPAND_SZ))
      ok = buffer[size - 1] == 0;
    else if (ok && type == REG_MULTI_SZ)
      ok = size >= 2 && buffer[size - 1] == 0 && buffer[size - 2] == 0;
    else
      ok = false;
    if (ok) {
      CopyText(m_szLogFile, sizeof(m_szLogFile), buffer);
    } else {
      // A missing, malformed or too long name becomes an empty one in the registry too, which
      // means no log file.
      m_szLogFile[0] = 0;
      RegSetValueExA(key, "LogToFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    }
  }
  RegCloseKey(key);
}

// Picks the lowest category in the mask whose threshold reaches the level. With mask 6, level 3
// and thresholds TRACE 1 and MEMORY 5, bit 1 fails and bit 2 passes, so the answer is 2. Level 0
// is refused because even a threshold of 0 would pass it.
int Logging::Select(uint32_t mask, uint32_t level) const {
  if (level == 0) return -1;
  for (int i = 0; i < kCategories; ++i)
    if ((mask & (1u << i)) && m_Thresholds[i] >= level) return i;
  return -1;
}

void Logging::Write(uint32_t mask, uint32_t level, const char* format, ...) {
  // Without an open file nothing is written, whereas WriteAt still sends its line to the debug
  // output. The test comes before any formatting or locking, so a disabled log costs little.
  if (!m_bEnabled || !m_bRelease || m_hFile < 0) return;
  va_list args;
  va_start(args, format);
  VWrite(mask, level, "", 0, format, args);
  va_end(args);
}

void Logging::WriteAt(uint32_t mask, uint32_t level, const char* file, int line, const char* format, ...) {
  if (!m_bEnabled || !m_bRelease) return;
  va_list args;
  va_start(args, format);
  VWrite(mask, level, file, line, format, args);
  va_end(args);
}

void Logging::VWrite(uint32_t mask, uint32_t level, const char* file, int line, const char* format, va_list args) {
  // Held until the line is written, so lines from several threads do not mix.
  CAutoLock lock(this);
  const int category = Select(mask, level);
  if (category < 0) return;
  char message[kMessageSize];
  // A message longer than the buffer is cut, not refused.
  std::vsnprintf(message, sizeof(message), format, args);
  WriteLine(category, level, file, line, message);
}

// Builds the whole line before sending it out. Apart from tabs a line looks like "demux.so 9:5:3
// 0.250000 TRACE:1 Foo.cpp:42 (tid 0x1A2B) message"; the clock figures are not padded.
void Logging::WriteLine(int category, uint32_t level, const char* file, int line, const char* message) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::string text = m_szModule;
  char part[128];
  std::snprintf(part, sizeof(part), " %d:%d:%d ", now.wHour, now.wMinute, now.wSecond);
  text += part;
  if (m_llFrequency) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // The remainder is the fraction of the counter's current second: 25,000,000 at 10,000,000 per
    // second gives 0.500000. It is not tied to the clock's second before it and serves to compare
    // nearby lines.
    std::snprintf(part, sizeof(part), "%f ", double(counter.QuadPart % m_llFrequency) / double(m_llFrequency));
    text += part;
  }
  std::snprintf(part, sizeof(part), "%s:%u\t", CategoryName(category), level);
  text += part;
  text += ' ';
  text += AfterLastSeparator(file ? file : "");
  std::snprintf(part, sizeof(part), ":%d (tid 0x%X)\t", line, unsigned(GetCurrentThreadId()));
  text += part;
  text += message;
  text += '\n';
  OutputDebugStringA(text.c_str());
  if (m_hFile >= 0) {
    const char* p = text.data();
    size_t left = text.size();
    // write may take only part of the text, so the rest is offered again; on an error the
    // remainder of the line is dropped.
    while (left > 0) {
      const ssize_t n = ::write(m_hFile, p, left);
      if (n <= 0) break;
      p += n;
      left -= size_t(n);
    }
  }
}

void Logging::WriteHeader(const ModuleVersion* version) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char part[600];
  std::snprintf(part, sizeof(part), "Log of %s at time %d/%d/%d %d:%d:%d", m_szModule, now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  std::string message = part;
  if (version) {
    std::snprintf(part, sizeof(part), " version %d.%d.%d.%d", version->major, version->minor, version->build,
                  version->revision);
    message += part;
  }
  message += ' ';
  message += "\n\t\t";
  utsname os{};
  if (::uname(&os) == 0) {
    unsigned major = 0, minor = 0, build = 0;
    // Parts that cannot be read stay 0; "5.15.0-91" gives 5, 15 and 0.
    std::sscanf(os.release, "%u.%u.%u", &major, &minor, &build);
    std::snprintf(part, sizeof(part),
                  "OS version: MajorVersion %u, MinorVersion %u, BuildNumber %u, PlatformId %d, CSDVersion %s %s",
                  major, minor, build, 0, os.sysname, os.release);
    message += part;
  }
  // Goes past Select, which would refuse level 0, so the header appears whichever categories are
  // on. It is labelled as category 0, "TIMING:0".
  WriteLine(0, 0, __FILE__, __LINE__, message.c_str());
}

// --- The module's one log ---------------------------------------------------------------------
namespace {

struct LogOutput {
  Logging log;
  LogOutput() : log(LoggingSetup{platform_module_path(reinterpret_cast<const void*>(&ZanduMpgDmxVersion)),
                                 &ZanduMpgDmxVersion()}) {}
};

// Raw storage has no destructor of its own, so the log's lifetime is in the hands of the functions
// below, and a new log can be built in the same place after the first is destroyed.
alignas(LogOutput) unsigned char g_storage[sizeof(LogOutput)];
std::atomic<LogOutput*> g_live{nullptr};
std::atomic<bool> g_destroyed{false};
std::mutex g_rebuild;

void DestroyLogOutput() {
  // The pointer is taken away before the destructor runs, so Instance does not hand out a log that
  // is being destroyed.
  LogOutput* live = g_live.exchange(nullptr);
  g_destroyed = true;
  if (live) live->~LogOutput();
}

LogOutput* BuildLogOutput() {
  // Built completely before g_live shows it to other threads. Each build registers its own exit
  // handler, so a log rebuilt late is closed as well.
  LogOutput* p = new (g_storage) LogOutput;
  g_destroyed = false;
  g_live = p;
  std::atexit(DestroyLogOutput);
  return p;
}

}  // namespace

Logging& Logging::Instance() {
  // The first creation is a function-local static: thread-safe.
  static LogOutput* const first = BuildLogOutput();
  (void)first;
  if (LogOutput* live = g_live.load()) return live->log;
  // Reached when something logs after the exit handler has run, such as a later static destructor.
  // The second look under the lock keeps two threads from building in the same storage.
  std::lock_guard<std::mutex> guard(g_rebuild);
  if (LogOutput* live = g_live.load()) return live->log;
  return BuildLogOutput()->log;
}

// --- Times as text ----------------------------------------------------------------------------
RefTimeText::RefTimeText(int64_t time) {
  char* p = text_;
  size_t left = sizeof(text_);
  // Negated as unsigned, so that the lowest 64-bit value, which has no positive counterpart, works
  // too.
  uint64_t t = time < 0 ? uint64_t(0) - uint64_t(time) : uint64_t(time);
  if (time < 0) {
    *p++ = '-';
    --left;
  }
  // Times are in units of 100 ns; what is below a millisecond is dropped. 37,230,040,000 gives
  // 3,723,004 ms and the text "1 hrs 2 mins 3.004 sec".
  const uint64_t ms = t / 10000;
  const uint64_t days = ms / 86400000, hours = ms / 3600000 % 24, minutes = ms / 60000 % 60;
  const uint64_t seconds = ms / 1000 % 60, millis = ms % 1000;
  int n = 0;
  if (days) n += std::snprintf(p + n, left - n, "%" PRIu64 " days ", days);
  // Once a larger unit is shown the smaller ones follow even at 0, so exactly one day reads "1
  // days 0 hrs 0 mins 0.000 sec".
  if (days || hours) n += std::snprintf(p + n, left - n, "%" PRIu64 " hrs ", hours);
  if (days || hours || minutes) n += std::snprintf(p + n, left - n, "%" PRIu64 " mins ", minutes);
  std::snprintf(p + n, left - n, "%" PRIu64 ".%3.3" PRIu64 " sec", seconds, millis);
}

// --- Graph dump ---------------------------------------------------------------------------------
HRESULT DumpFilterGraph(IFilterGraph* graph) {
  Logging& log = Logging::Instance();
  if (!graph) {
    DMX_LOG_FAILED(E_POINTER);
    return E_POINTER;
  }
  IEnumFilters* filters = nullptr;
  HRESULT hr = graph->EnumFilters(&filters);
  if (FAILED(hr)) {
    DMX_LOG_FAILED(hr);
    return hr;
  }
  if (!filters) {
    DMX_LOG_FAILED(E_FAIL);
    return E_FAIL;
  }
  hr = filters->Reset();
  if (FAILED(hr)) {
    DMX_LOG_FAILED(hr);
    filters->Release();
    return hr;
  }
  for (;;) {
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    hr = filters->Next(1, &filter, &fetched);
    if (hr != S_OK) break;
    if (!filter) {
      DMX_LOG_FAILED(E_FAIL);
      filters->Release();
      return E_FAIL;
    }
    // Stays null when the filter has no clock set; a filter offering a clock is then logged as a
    // plain "clock". This line comes before the filter's name.
    IReferenceClock* sync = nullptr;
    filter->GetSyncSource(&sync);
    IReferenceClock* own = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&own))) && own)
      log.Write(LOGCAT_TRACE, 1, "%s", own == sync ? "\tCLOCK GENERATE" : "\tclock");
    if (own) own->Release();
    if (sync) sync->Release();
    FILTER_INFO info{};
    hr = filter->QueryFilterInfo(&info);
    if (FAILED(hr)) {
      DMX_LOG_FAILED(hr);
      filter->Release();
      filters->Release();
      return hr;
    }
    log.Write(LOGCAT_TRACE, 1, "%s", platform_utf16_to_utf8(info.achName).c_str());
    // QueryFilterInfo hands out a reference on the graph, which must be released for each filter.
    if (info.pGraph) info.pGraph->Release();
    filter->Release();
  }
  filters->Release();
  return S_OK;
}

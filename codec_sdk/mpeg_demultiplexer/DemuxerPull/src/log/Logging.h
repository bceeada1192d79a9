// The module's debug log: categories with thresholds read once from "<module>.ini" beside the
// module or else from the registry, lines to the debugger output and, when configured, to a
// text file. Silent unless configured; it never reports its own failures.
#pragma once

#include <cstdint>
#include <string>

#include "dshow/base.h"

// The file version of the module (the four parts of its version record).
struct ModuleVersion {
  uint16_t major, minor, build, revision;
};
// The module's version, as its version record carries it (also shown on the About page).
const ModuleVersion& ZanduMpgDmxVersion();

// Category bits of a mask.
constexpr uint32_t LOGCAT_TIMING = 0x1;
constexpr uint32_t LOGCAT_TRACE = 0x2;
constexpr uint32_t LOGCAT_MEMORY = 0x4;
constexpr uint32_t LOGCAT_LOCKING = 0x8;
constexpr uint32_t LOGCAT_ERROR = 0x10;
constexpr uint32_t LOGCAT_CUSTOM1 = 0x20;

// Where a log object reads its configuration and what its header names. The module's own log
// uses the module's path and version; tests build logs of their own.
struct LoggingSetup {
  std::string modulePath;                   // full path of the module
  const ModuleVersion* version = nullptr;  // null: the module has no version record
};

class Logging : public CCritSec {
 public:
  static constexpr int kCategories = 10;
  static constexpr size_t kMessageSize = 10240;  // terminating NUL included

  explicit Logging(const LoggingSetup& setup);
  virtual ~Logging();
  Logging(const Logging&) = delete;
  Logging& operator=(const Logging&) = delete;

  // The module's log, created on first use and destroyed at process end (built again when
  // asked for after that).
  static Logging& Instance();

  void Write(uint32_t mask, uint32_t level, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void WriteAt(uint32_t mask, uint32_t level, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 6, 7)));

  // The category index a message of this mask and level is written under, or -1.
  int Select(uint32_t mask, uint32_t level) const;

  bool IsEnabled() const { return m_bEnabled; }
  bool IsReleaseEnabled() const { return m_bRelease; }
  uint32_t Threshold(int index) const { return m_Thresholds[index]; }
  const char* LogFilePath() const { return m_szLogFile; }
  const char* ModuleFileName() const { return m_szModule; }
  static const char* CategoryName(int index);

 private:
  void Configure(const LoggingSetup& setup);
  bool ReadIniSettings(const std::string& modulePath);
  void ReadRegistrySettings();
  void WriteLine(int category, uint32_t level, const char* file, int line, const char* message);
  void WriteHeader(const ModuleVersion* version);
  void VWrite(uint32_t mask, uint32_t level, const char* file, int line, const char* format, va_list args);

  int m_hFile = -1;
  char m_szLogFile[260] = {};
  char m_szModule[260] = {};
  uint32_t m_Thresholds[kCategories] = {};
  bool m_bRelease = false;
  bool m_bEnabled = false;
  int64_t m_llFrequency = 0;
};

// A REFERENCE_TIME as the base classes display it: "[-][%d days ][%d hrs ][%d mins ]%d.%03d sec".
class RefTimeText {
 public:
  explicit RefTimeText(int64_t time);
  const char* c_str() const { return text_; }
  operator const char*() const { return text_; }

 private:
  char text_[64];
};

// Writes the graph's filters (and which of them supplies the clock) into the log.
HRESULT DumpFilterGraph(IFilterGraph* graph);

// Failure reports with the caller's source file and line.
#define DMX_LOG_FAILED(hr) \
  Logging::Instance().WriteAt(LOGCAT_ERROR, 1, __FILE__, __LINE__, " FAILED hr = 0x%X", static_cast<unsigned>(hr))
#define DMX_LOG_NOT_SOK(hr) \
  Logging::Instance().WriteAt(LOGCAT_ERROR, 1, __FILE__, __LINE__, " !SOK hr = 0x%X", static_cast<unsigned>(hr))
// The same reports under a source name of the caller's choice (a class name in place of the file).
#define DMX_LOG_FAILED_IN(source, hr) \
  Logging::Instance().WriteAt(LOGCAT_ERROR, 1, (source), __LINE__, " FAILED hr = 0x%X", static_cast<unsigned>(hr))
#define DMX_LOG_NOT_SOK_IN(source, hr) \
  Logging::Instance().WriteAt(LOGCAT_ERROR, 1, (source), __LINE__, " !SOK hr = 0x%X", static_cast<unsigned>(hr))
#define DMX_TRACE(level, ...) Logging::Instance().Write(LOGCAT_TRACE, (level), __VA_ARGS__)
#define DMX_ERROR(level, ...) Logging::Instance().Write(LOGCAT_ERROR, (level), __VA_ARGS__)

// The runtime's debug log and assertion reporting. Both are switched on only by files in the
// fixed debug folder "C:\zanduDebug\" (mapped onto the platform root), checked on every call,
// so creating or deleting them while a host runs switches logging or the box at once.
#pragma once

#include <string>

// Writes one timestamped line: to standard output when the debug folder exists, and appended
// to its "Log.txt" when that file exists and is writable. True when the line reached the file.
bool WriteDebugLog(const char* file, int line, const char* text, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
bool WriteDebugLog(const char* file, int line, const char* text);

// Shows the assertion box when "ShowAssertDialog.txt" exists in the debug folder. Abort ends
// the process with exit code 3; Retry breaks into a debugger when one is attached; Ignore
// returns.
void ShowAssertDialog(const char* file, int line, const char* expression, bool logged, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void ShowAssertDialog(const char* file, int line, const char* expression, bool logged);

// The folder and files as this platform maps them.
std::string ZDDebugFolder();   // with a trailing "/"
std::string ZDDebugLogPath();

// Tests observe failed assertions (file, line, expression) without the debug folder; null
// removes the observer. The observer is called before the line is logged.
using ZDAssertObserver = void (*)(const char* file, int line, const char* expression);
void ZDSetAssertObserver(ZDAssertObserver observer);
void ZDNotifyAssert(const char* file, int line, const char* expression);

#define ZDASSERT(expr)                                                                         \
  do {                                                                                         \
    if (!(expr)) {                                                                             \
      ZDNotifyAssert(__FILE__, __LINE__, #expr);                                               \
      bool zd_logged_ = WriteDebugLog(__FILE__, __LINE__, "ASSERT FAILED: (" #expr ")");       \
      ShowAssertDialog(__FILE__, __LINE__, #expr, zd_logged_);                                 \
    }                                                                                          \
  } while (0)

// The same with the expression's text given apart (where the test is written differently here).
#define ZDASSERT_AS(expr, text)                                                                \
  do {                                                                                         \
    if (!(expr)) {                                                                             \
      ZDNotifyAssert(__FILE__, __LINE__, text);                                                \
      bool zd_logged_ = WriteDebugLog(__FILE__, __LINE__, "ASSERT FAILED: (" text ")");        \
      ShowAssertDialog(__FILE__, __LINE__, text, zd_logged_);                                  \
    }                                                                                          \
  } while (0)

// A failure with a message: `cond` is the condition's text ("n/a" when none is named); the
// message goes to the log after " DETAILS: " and to the box as its details.
#define ZDASSERT_MSG(cond, ...)                                                                \
  do {                                                                                         \
    ZDNotifyAssert(__FILE__, __LINE__, cond);                                                  \
    bool zd_logged_ = WriteDebugLog(__FILE__, __LINE__, "ASSERT FAILED: (" cond ")", __VA_ARGS__); \
    ShowAssertDialog(__FILE__, __LINE__, cond, zd_logged_, __VA_ARGS__);                       \
  } while (0)

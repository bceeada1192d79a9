/*
 * Formats debug lines and assertion boxes, with output gated by what exists on disk at the moment
 * of each call. Both WriteDebugLog overloads end in write_line and both ShowAssertDialog overloads
 * in show_box; the variadic ones own the va_start and va_end around that call. The assertion
 * macros notify the observer first, then log, then hand the log result to the box, which words its
 * closing lines by it. The observer pointer is the only state kept between calls.
 */
#include "ZDDebugLog.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "ui/resources.h"
#include "win32/files.h"
#include "win32/system.h"

namespace {

std::atomic<ZDAssertObserver> g_observer{nullptr};

std::string debug_file(const char* name) { return ZDDebugFolder() + name; }

bool folder_exists() {
  std::string folder = ZDDebugFolder();
  folder.pop_back();
  return platform_file_access(folder, 0);
}

// The file name without its folders: it ends at the last "/" or "\".
const char* base_name(const char* file) {
  const char* name = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

bool debugger_attached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The ten characters of "TracerPid:" are skipped and atoi passes over the blank after them; a
  // process id of 0 means nothing is tracing.
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  return false;
}

bool write_line(const char* file, int line, const char* text, const char* format, va_list args) {
  if (!folder_exists()) return false;
  char message[260] = "";
  if (format) std::vsnprintf(message, sizeof message, format, args);
  char location[260];
  std::snprintf(location, sizeof location, "%s(%d)", base_name(file), line);
  char stamp[64];
  std::time_t now = static_cast<std::time_t>(platform_wall_clock_ms() / 1000);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const char* separator = (text && *text && *message) ? " DETAILS: " : "";
  char out[260];
  int n = std::snprintf(out, sizeof out, "%s\t%-35s\t%s%s%s\n", stamp, location, text ? text : "", separator, message);
  if (n < 0) return false;
  // snprintf returns the length it wanted, so 260 or more means the line was cut. The 6-character
  // marker and its null fill bytes 253 to 259 exactly and restore the newline.
  if (n >= static_cast<int>(sizeof out)) std::strcpy(out + 253, "[...]\n");
  std::fputs(out, stdout);
  std::fflush(stdout);
  std::string log = ZDDebugLogPath();
  // Mode "a+" would create a missing file, so this test is what keeps file logging off until
  // Log.txt is made.
  if (!platform_file_access(log, 2)) return false;
  FILE* f = std::fopen(log.c_str(), "a+");
  if (!f) return false;
  std::fputs(out, f);
  std::fclose(f);
  return true;
}

void show_box(const char* file, int line, const char* expression, bool logged, const char* format, va_list args) {
  if (!platform_file_access(debug_file("ShowAssertDialog.txt"), 0)) return;
  char text[1024];
  size_t used = 0;
  auto append = [&](const char* fmt, ...) {
    // vsnprintf reports the length wanted, not written, so used is capped at 1023: from 1000, a
    // 50-character piece gives 1023, and later pieces return here.
    if (used >= sizeof text - 1) return;
    va_list a;
    va_start(a, fmt);
    int n = std::vsnprintf(text + used, sizeof text - used, fmt, a);
    va_end(a);
    if (n > 0) used = std::min(sizeof text - 1, used + static_cast<size_t>(n));
  };
  append("Debug assertion failed!\n\nFile:\t%s\nLine:\t%d\nExpr:\t%s", file, line, expression);
  if (format) {
    append("\nDetails:\t");
    if (used < sizeof text - 1) {
      int n = std::vsnprintf(text + used, sizeof text - used, format, args);
      if (n > 0) used = std::min(sizeof text - 1, used + static_cast<size_t>(n));
    }
  }
  std::string log = ZDDebugLogPath();
  if (logged) append("\n\nFailure has been logged to %s", log.c_str());
  else append("\n\nCreate %s to log assert failures.", log.c_str());
  append("\n\n(Press Retry to debug the application.)");
  int answer = MessageBoxA(nullptr, text, "ZDASSERT failed!", MB_ABORTRETRYIGNORE | MB_ICONERROR);
  if (answer == IDABORT) {
    std::fflush(stdout);
    // _exit runs no exit handlers and flushes no stdio buffers, hence the fflush before it.
    _exit(3);  // a failed run, never reported as success
  }
  // With no tracer, SIGTRAP's default action would kill the process, so Retry then just returns to
  // the caller.
  if (answer == IDRETRY && debugger_attached()) raise(SIGTRAP);
}

}  // namespace

std::string ZDDebugFolder() { return platform_map_path("C:\\zanduDebug\\"); }
std::string ZDDebugLogPath() { return platform_map_path("C:\\zanduDebug\\Log.txt"); }

bool WriteDebugLog(const char* file, int line, const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = write_line(file, line, text, format, args);
  va_end(args);
  return ok;
}

bool WriteDebugLog(const char* file, int line, const char* text) {
  va_list none{};
  return write_line(file, line, text, nullptr, none);
}

void ShowAssertDialog(const char* file, int line, const char* expression, bool logged, const char* format, ...) {
  va_list args;
  va_start(args, format);
  show_box(file, line, expression, logged, format, args);
  va_end(args);
}

void ShowAssertDialog(const char* file, int line, const char* expression, bool logged) {
  va_list none{};
  show_box(file, line, expression, logged, nullptr, none);
}

void ZDSetAssertObserver(ZDAssertObserver observer) { g_observer.store(observer); }

void ZDNotifyAssert(const char* file, int line, const char* expression) {
  // One load serves both the null test and the call, so clearing the observer on another thread in
  // between can't lead to a call through null.
  if (ZDAssertObserver observer = g_observer.load()) observer(file, line, expression);
}

// The module's diagnostics: an in-process trace ring of fixed-size records (off unless the
// win.ini switch turns it on), the fatal-error log appended to the file the user's registry
// names, and the two registry readers the module uses for its per-user values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "registry/registry.h"

namespace m2mux::dlog {

inline constexpr char kRegistryKey[] = "Software\\Brisol\\R35";
// win.ini switch: [zandumpeg2mux] Trace=1 turns the trace ring on.
inline constexpr char kProfileSection[] = "zandumpeg2mux";
inline constexpr char kProfileKey[] = "Trace";

// One trace record: the format string and three argument words (nothing is formatted).
struct Record {
  const char* format;
  uint32_t a, b, c;
};
inline constexpr size_t kRecords = 1024;
inline constexpr uint32_t kRingWords = 4096;   // 4 words per record
inline constexpr uint32_t kWrapIndex = 1200;   // the first 300 records are kept

void Trace(const char* format, uint32_t a, uint32_t b, uint32_t c);
uint32_t TimeStamp();
// An entry mark (">%08X %d: ..." with time stamp, depth, value) and its exit mark.
class Scope {
 public:
  Scope(const char* format, uint32_t value);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  uint32_t stamp_;
};

// printf-style message, appended as "%08X: message\r\n" to the "Fatal errors" file.
void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Length read; the buffer is empty on any failure. Only REG_SZ values are read.
size_t ReadRegistryString(HKEY root, const char* subkey, const char* name, char* buffer, size_t size);
DWORD ReadRegistryDword(HKEY root, const char* subkey, const char* name, DWORD fallback);

// For tests: whether tracing is on, the next write index (in words) and a copy of a record;
// Reset forgets the opening decision and the fatal-error path, so both are read again.
bool TraceOn();
uint32_t NextIndex();
Record RecordAt(size_t index);
void ResetForTests();

}  // namespace m2mux::dlog

// Captures what a stream prints through its error printer.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace bufstream_test {

inline std::vector<std::string>& messages() {
  static std::vector<std::string> list;
  return list;
}

inline void capture(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages().push_back(text);
}

// True when some captured message starts with `prefix`.
inline bool printed(const std::string& prefix) {
  for (const auto& m : messages())
    if (m.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

}  // namespace bufstream_test

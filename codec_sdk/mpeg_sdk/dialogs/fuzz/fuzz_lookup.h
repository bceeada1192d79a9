// The fuzz targets' lookup: its "err_printf" formats every message (so a format that does not
// match its arguments shows up) and drops it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

inline int fuzz_format_message(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return 0;
}

inline void* fuzz_lookup(const char* name) {
  return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&fuzz_format_message) : nullptr;
}

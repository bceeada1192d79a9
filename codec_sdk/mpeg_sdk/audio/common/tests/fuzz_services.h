// Services of the audio encoders' fuzz targets: printers that format every message (so a
// format that does not match its arguments shows under the sanitizers) and keep nothing,
// and a resource_lookup that offers them.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace audio_fuzz {

inline int format_message(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return 0;
}

inline void* lookup(const char* name) {
  for (const char* printer : {"err_printf", "wrn_printf", "inf_printf", "prg_printf"})
    if (std::strcmp(name, printer) == 0) return reinterpret_cast<void*>(format_message);
  return nullptr;
}

}  // namespace audio_fuzz

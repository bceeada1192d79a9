// Services the encoder benchmarks hand to New: errors go to stderr, every other printer is
// silent, and no allocator is named (the encoder then uses its own).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zandu::mpgvout_bench {

inline void quiet(const char*, ...) {}

inline void error(const char* format, ...) {
  va_list a;
  va_start(a, format);
  std::vfprintf(stderr, format, a);
  va_end(a);
  std::fputc('\n', stderr);
}

inline void* lookup(const char* name) {
  if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<void*>(error);
  const char* printers[] = {"wrn_printf", "inf_printf", "prg_printf"};
  for (const char* p : printers)
    if (std::strcmp(name, p) == 0) return reinterpret_cast<void*>(quiet);
  return nullptr;
}

}  // namespace zandu::mpgvout_bench

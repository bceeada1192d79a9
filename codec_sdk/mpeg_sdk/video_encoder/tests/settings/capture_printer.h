// A resource_lookup whose "err_printf" records every message, for checker tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mpeg_v_settings.h"

// Collects the checker's messages in one list for the whole test program: a static inside an
// inline function is a single object however many test files include it. capture_lookup hands
// capture_printf to the checker, which fills the list, and check_captured empties it before each
// run, so it then holds that run's messages alone.
inline std::vector<std::string>& captured_messages() {
  static std::vector<std::string> messages;
  return messages;
}

inline void capture_printf(const char* format, ...) {
  // Longer messages are cut to 1023 characters plus the terminator.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  captured_messages().emplace_back(line);
}

inline void* capture_lookup(const char* name) {
  return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&capture_printf) : nullptr;
}

inline void* empty_lookup(const char*) { return nullptr; }

// Runs mpegOutVideoChkSettings with the capturing printer; messages start empty.
inline int32_t check_captured(const mpeg_v_settings* s, uint32_t options) {
  captured_messages().clear();
  return mpegOutVideoChkSettings(capture_lookup, s, options, 0);
}

inline mpeg_v_settings preset_record(int32_t preset, int32_t pal) {
  mpeg_v_settings s;
  mpegOutVideoDefaults(&s, preset, pal);
  return s;
}

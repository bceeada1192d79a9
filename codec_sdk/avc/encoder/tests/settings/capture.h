// A resource_lookup whose printers record every message with the printer it went to, for
// the checker tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "avc_v_settings.h"

// One printed message, already formatted, kept in the order it was printed.
struct captured_message {
  char printer;  // 'E' error, 'W' warning, 'I' information
  std::string text;
};

// The local static of an inline function is one object for the whole program, so the printers and
// the helpers below share this list.
inline std::vector<captured_message>& captured() {
  static std::vector<captured_message> messages;
  return messages;
}

// The letter is a template argument because a printf-style callback carries no context: each
// letter yields a separate function address.
template <char P>
void capture_printf(const char* format, ...) {
  // Text beyond 1023 characters is cut; vsnprintf still terminates it.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  captured().push_back({P, line});
}

inline void* capture_lookup(const char* name) {
  if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<void*>(&capture_printf<'E'>);
  if (std::strcmp(name, "wrn_printf") == 0) return reinterpret_cast<void*>(&capture_printf<'W'>);
  if (std::strcmp(name, "inf_printf") == 0) return reinterpret_cast<void*>(&capture_printf<'I'>);
  return nullptr;
}

// h264OutVideoChkSettings with the capturing printers; messages start empty.
inline int32_t check_captured(avc_v_settings* s, uint32_t options) {
  // Without this, has_message could match text left by an earlier check.
  captured().clear();
  return h264OutVideoChkSettings(capture_lookup, s, options, nullptr);
}

// Compares the whole text, so a wrong number inside a message fails too.
inline bool has_message(const std::string& text, char printer = 'E') {
  for (const captured_message& m : captured())
    if (m.text == text && m.printer == printer) return true;
  return false;
}

inline std::string all_messages() {
  std::string out;
  for (const captured_message& m : captured()) out += std::string(1, m.printer) + " " + m.text + "\n";
  return out;
}

inline avc_v_settings preset_record(int32_t preset, int32_t pal) {
  avc_v_settings s;
  h264OutVideoDefaults(&s, preset, pal);
  return s;
}

// Shared pieces of the multiplexer's tests: a lookup whose printers collect the messages, and
// file-mode runs of the exported interface.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mp4mux.h"

namespace mp4mux_test {

inline std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}

inline void CollectMessage(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Messages().push_back(line);
}

inline void* CollectingLookup(const char* name) {
  if (std::string(name) == "err_printf") return reinterpret_cast<void*>(&CollectMessage);
  return nullptr;
}

inline bool HasMessage(const std::string& prefix) {
  for (const auto& m : Messages())
    if (m.rfind(prefix, 0) == 0) return true;
  return false;
}

// The big-endian 32-bit value at a byte position of a file's bytes.
inline uint32_t Be32(const std::vector<uint8_t>& b, uint64_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

inline mp4_m_settings Preset(int32_t preset, uint32_t compatibility = 0) {
  mp4_m_settings s;
  mp4MuxDefaults(&s, preset);
  if (compatibility) s.stream_compatibility = compatibility;
  return s;
}

// File mode through the exported functions: the inputs' files into `out`; 0 on success.
inline int MuxFiles(const mp4_m_settings& settings, const std::vector<std::string>& inputs, const std::string& out) {
  Messages().clear();
  mp4mux_instance* m = mp4MuxNew(CollectingLookup, &settings);
  if (!m) return -1;
  int r = mp4MuxInitFile(m, 0, out.c_str());
  for (const auto& in : inputs)
    if (!r) r = mp4MuxAddFile(m, 0, in.c_str());
  if (!r) r = mp4Mux(m);
  const int done = mp4MuxDone(m, r != 0);
  mp4MuxFree(m);
  return r ? r : done;
}

}  // namespace mp4mux_test

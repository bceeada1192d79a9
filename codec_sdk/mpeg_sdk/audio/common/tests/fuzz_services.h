// Services of the audio encoders' fuzz targets: printers that format every message (so a
// format that does not match its arguments shows under the sanitizers) and keep nothing, a
// resource_lookup that offers them, and the check that a stream's frame records describe
// exactly the bytes it holds.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio_frame_records.h"
#include "memory_stream.h"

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

// Whether every frame or packet was followed by its 0xF0002 record, each record naming the
// bytes committed since the one before, and `starts(offset)` holds at every frame start.
template <typename StartCheck>
bool frames_cover_output(const audio_test::MemoryStream& m, StartCheck starts) {
  size_t at = 0;
  for (const audio_test::AuxCall& a : m.aux) {
    if (a.id != AUDIO_AUX_FRAME_INFO) continue;
    audio_frame_info info;
    if (a.record.size() != sizeof info) return false;
    std::memcpy(&info, a.record.data(), sizeof info);
    if (info.length <= 0 || a.bytes_before != at + static_cast<size_t>(info.length) || !starts(at)) return false;
    at = a.bytes_before;
  }
  return at == m.out.size();
}

}  // namespace audio_fuzz

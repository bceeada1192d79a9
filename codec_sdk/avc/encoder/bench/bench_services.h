// What the encoder benchmarks hand to the encoder: printers (errors to the standard error
// stream, so a refused run says why; the rest silent) and an output stream that keeps the
// coded bytes in memory.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bufstream.h"

namespace avcenc_bench {

inline void quiet(const char*, ...) {}
inline void quiet_dbg(void*, unsigned, const char*, ...) {}
inline void error_line(const char* format, ...) {
  va_list a;
  va_start(a, format);
  std::vfprintf(stderr, format, a);
  va_end(a);
  std::fputc('\n', stderr);
}
inline void* lookup(const char* name) {
  if (std::strcmp(name, "dbg_printf") == 0) return reinterpret_cast<void*>(&quiet_dbg);
  if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<void*>(&error_line);
  return std::strstr(name, "printf") ? reinterpret_cast<void*>(&quiet) : nullptr;
}

struct memory_out {
  bufstream bs{};
  std::vector<uint8_t> bytes, chunk = std::vector<uint8_t>(1 << 16);
  memory_out() {
    bs.state = this;
    bs.direction = 1;
    bs.chunk_size = [](bufstream*) -> uint32_t { return 1 << 16; };
    bs.request = [](bufstream* s, uint32_t) { return static_cast<memory_out*>(s->state)->chunk.data(); };
    bs.confirm = [](bufstream* s, uint32_t n) {
      auto* m = static_cast<memory_out*>(s->state);
      m->bytes.insert(m->bytes.end(), m->chunk.begin(), m->chunk.begin() + n);
      return n;
    };
  }
};

}  // namespace avcenc_bench

// Services the encoder benchmarks hand to New: errors go to stderr, every other printer is
// silent, and no allocator is named (the encoder then uses its own); and the output stream
// that keeps the coded bytes in memory.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bufstream.h"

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

// Output stream that keeps every byte in memory.
struct Collect {
  bufstream bs{};
  std::vector<uint8_t> staging = std::vector<uint8_t>(1 << 20);
  std::vector<uint8_t> bytes;
  Collect() {
    bytes.reserve(64 << 20);
    bs.bytes_available = [](bufstream*) -> uint32_t { return 1 << 20; };
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* c = static_cast<Collect*>(b->state);
      return n <= c->staging.size() ? c->staging.data() : nullptr;
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      auto* c = static_cast<Collect*>(b->state);
      if (n > c->staging.size()) return 0;
      c->bytes.insert(c->bytes.end(), c->staging.begin(), c->staging.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 1 << 20; };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
    bs.direction = 1;
    bs.state = this;
  }
};

}  // namespace zandu::mpgvout_bench

// Caller services of the multiplexer tests: a resource_lookup whose printers keep every
// message, and whose allocator counts blocks and can fail the k-th allocation.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "mpgmux.h"

namespace mux_test {

// Producers and the multiplexer may call the services from several threads at once: the counts
// are atomic and the messages are kept under a lock.
struct services {
  std::vector<std::string> errors, warnings, infos;
  std::mutex lock;
  std::atomic<int> allocations = 0;  // successful allocations so far
  std::atomic<int> live = 0;         // blocks not yet freed
  std::atomic<int> fail_at = -1;     // the allocation number (0-based) that fails; -1 none
  void clear() {
    errors.clear();
    warnings.clear();
    infos.clear();
  }
  bool has_error(const std::string& text) const {
    for (const std::string& e : errors)
      if (e.find(text) != std::string::npos) return true;
    return false;
  }
};

inline services& svc() {
  static services s;
  return s;
}

inline std::string format_line(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof(line), format, args);
  return line;
}
inline int capture_err(const char* format, ...) {
  va_list a;
  va_start(a, format);
  const std::string line = format_line(format, a);
  {
    std::lock_guard<std::mutex> hold(svc().lock);
    svc().errors.push_back(line);
  }
  va_end(a);
  return 0;
}
inline int capture_wrn(const char* format, ...) {
  va_list a;
  va_start(a, format);
  const std::string line = format_line(format, a);
  {
    std::lock_guard<std::mutex> hold(svc().lock);
    svc().warnings.push_back(line);
  }
  va_end(a);
  return 0;
}
inline int capture_inf(const char* format, ...) {
  va_list a;
  va_start(a, format);
  const std::string line = format_line(format, a);
  {
    std::lock_guard<std::mutex> hold(svc().lock);
    svc().infos.push_back(line);
  }
  va_end(a);
  return 0;
}
inline void* counting_malloc(size_t n) {
  services& s = svc();
  const int k = s.allocations++;
  if (s.fail_at >= 0 && k == s.fail_at) return nullptr;
  void* p = std::malloc(n);
  if (p) ++s.live;
  return p;
}
inline void counting_free(void* p) {
  if (!p) return;
  --svc().live;
  std::free(p);
}
inline void* lookup(const char* name) {
  if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(&capture_err);
  if (!std::strcmp(name, "wrn_printf")) return reinterpret_cast<void*>(&capture_wrn);
  if (!std::strcmp(name, "inf_printf")) return reinterpret_cast<void*>(&capture_inf);
  if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(&counting_malloc);
  if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(&counting_free);
  return nullptr;
}

// A lookup that answers "yield" with the given function and every other name as `lookup`.
template <int32_t (*Yield)()>
void* lookup_with_yield(const char* name) {
  if (!std::strcmp(name, "yield")) return reinterpret_cast<void*>(Yield);
  return lookup(name);
}

// A record filled from a preset.
inline mpeg_m_settings preset(int32_t code) {
  mpeg_m_settings s;
  mpegOutMuxDefaults(&s, code);
  return s;
}

}  // namespace mux_test

// Helpers of the encoder core tests: a temporary win.ini, a counting resource_lookup
// with failure injection, and captured printer output.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "mpegvout.h"
#include "zandu_test/peers.h"

namespace venc_test {

// Messages caught by the capturing printers, one string per call. The encoder prints from
// its source-queue thread too, so adding and clearing take a lock.
struct Captured {
  std::vector<std::string> err, wrn, inf, dbg;
  std::mutex lock;
  void add(std::vector<std::string>& to, std::string line) {
    std::lock_guard<std::mutex> g(lock);
    to.push_back(std::move(line));
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock);
    err.clear();
    wrn.clear();
    inf.clear();
    dbg.clear();
  }
  bool inf_has(const std::string& s) const {
    for (const auto& m : inf)
      if (m == s) return true;
    return false;
  }
};
inline Captured g_captured;

inline std::string vformat(const char* format, va_list args) {
  char line[8192];
  std::vsnprintf(line, sizeof line, format, args);
  return line;
}
inline void capture_err(const char* f, ...) { va_list a; va_start(a, f); g_captured.add(g_captured.err, vformat(f, a)); va_end(a); }
inline void capture_wrn(const char* f, ...) { va_list a; va_start(a, f); g_captured.add(g_captured.wrn, vformat(f, a)); va_end(a); }
inline void capture_inf(const char* f, ...) { va_list a; va_start(a, f); g_captured.add(g_captured.inf, vformat(f, a)); va_end(a); }
inline void capture_dbg(void*, int32_t level, const char* f, ...) {
  va_list a; va_start(a, f); g_captured.add(g_captured.dbg, vformat(f, a)); va_end(a);
}

// Allocator that counts blocks and fails the k-th request (k from 1; 0 never fails).
struct CountingAllocator {
  int calls = 0;
  int live = 0;
  int fail_at = 0;
};
inline CountingAllocator g_alloc;
inline void* counting_malloc(size_t n) {
  ++g_alloc.calls;
  if (g_alloc.fail_at != 0 && g_alloc.calls == g_alloc.fail_at) return nullptr;
  ++g_alloc.live;
  return std::malloc(n);
}
inline void counting_free(void* p) {
  if (p == nullptr) return;
  --g_alloc.live;
  std::free(p);
}

// Answers the allocator pair and the printers; `with_dbg` false leaves the debug printer
// to the library's default.
inline bool g_answer_dbg = true;
inline void* counting_lookup(const char* name) {
  const std::string n = name;
  if (n == "malloc") return reinterpret_cast<void*>(counting_malloc);
  if (n == "free") return reinterpret_cast<void*>(counting_free);
  if (n == "err_printf") return reinterpret_cast<void*>(capture_err);
  if (n == "wrn_printf") return reinterpret_cast<void*>(capture_wrn);
  if (n == "inf_printf") return reinterpret_cast<void*>(capture_inf);
  if (n == "dbg_printf") return g_answer_dbg ? reinterpret_cast<void*>(capture_dbg) : nullptr;
  return nullptr;
}

// Output stream that keeps every byte confirmed to it, in blocks of up to 64 KB, and
// ignores the announcements.
struct ByteCapture {
  bufstream bs{};
  std::vector<uint8_t> bytes, buffer = std::vector<uint8_t>(65536);
  ByteCapture() {
    bs.bytes_available = [](bufstream*) -> uint32_t { return 65536; };
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* c = static_cast<ByteCapture*>(b->state);
      return n <= c->buffer.size() ? c->buffer.data() : nullptr;
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      auto* c = static_cast<ByteCapture*>(b->state);
      c->bytes.insert(c->bytes.end(), c->buffer.begin(), c->buffer.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 65536; };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
    bs.direction = 1;
    bs.state = this;
  }
};

// Points ZANDU_WIN_INI at a file of the test's own for its lifetime.
class WinIni {
 public:
  explicit WinIni(const std::string& mpgvout_section_body) {
    path_ = dir_.path() + "/win.ini";
    std::ofstream(path_) << "[MPGVOUT]\n" << mpgvout_section_body;
    const char* old = std::getenv("ZANDU_WIN_INI");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("ZANDU_WIN_INI", path_.c_str(), 1);
  }
  ~WinIni() {
    if (had_old_) setenv("ZANDU_WIN_INI", old_.c_str(), 1);
    else unsetenv("ZANDU_WIN_INI");
  }

 private:
  zandu_test::TempDir dir_;
  std::string path_, old_;
  bool had_old_ = false;
};

}  // namespace venc_test

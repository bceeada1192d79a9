// Tests of the exports: the deliverable loaded by name, an output stream that keeps the bytes
// and every auxinfo record in order (in memory, or forwarding the bytes to a file stream),
// printers that keep their lines, and raw frames of ffmpeg's test sources.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "h264vout.h"
#include "win32/module.h"
#include "zandu_test/peers.h"

namespace avcapi {

struct library {
  HMODULE module = PLATFORM_LOAD_SIBLING("zanduh264vout.so");
  template <typename F>
  F entry(const char* name) {
    return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
  }
  decltype(&h264OutVideoDefaults) defaults = entry<decltype(&h264OutVideoDefaults)>("h264OutVideoDefaults");
  decltype(&h264OutVideoNew) create = entry<decltype(&h264OutVideoNew)>("h264OutVideoNew");
  decltype(&h264OutVideoInit) init = entry<decltype(&h264OutVideoInit)>("h264OutVideoInit");
  decltype(&h264OutVideoPutFrame) put = entry<decltype(&h264OutVideoPutFrame)>("h264OutVideoPutFrame");
  decltype(&h264OutVideoPutFrameV) put_v = entry<decltype(&h264OutVideoPutFrameV)>("h264OutVideoPutFrameV");
  decltype(&h264OutVideoFlush) flush = entry<decltype(&h264OutVideoFlush)>("h264OutVideoFlush");
  decltype(&h264OutVideoDone) done = entry<decltype(&h264OutVideoDone)>("h264OutVideoDone");
  decltype(&h264OutVideoFree) release = entry<decltype(&h264OutVideoFree)>("h264OutVideoFree");
  decltype(&h264OutVideoGetVBVState) vbv = entry<decltype(&h264OutVideoGetVBVState)>("h264OutVideoGetVBVState");
  ~library() {
    if (module) FreeLibrary(module);
  }
  bool complete() const { return defaults && create && init && put && put_v && flush && done && release && vbv; }
};

// Lines of the printers, by kind ("err", "wrn", "inf", "dbg").
struct printed {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> lines;
  void add(const char* kind, const char* format, va_list a) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, format, a);
    std::lock_guard<std::mutex> g(lock);
    lines.emplace_back(kind, buf);
  }
  bool has(const std::string& kind, const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    for (auto& l : lines)
      if (l.first == kind && l.second.find(text) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock);
    lines.clear();
  }
};
inline printed& prints() {
  static printed p;
  return p;
}
inline void err_line(const char* f, ...) {
  va_list a;
  va_start(a, f);
  prints().add("err", f, a);
  va_end(a);
}
inline void wrn_line(const char* f, ...) {
  va_list a;
  va_start(a, f);
  prints().add("wrn", f, a);
  va_end(a);
}
inline void inf_line(const char* f, ...) {
  va_list a;
  va_start(a, f);
  prints().add("inf", f, a);
  va_end(a);
}
inline void dbg_line(void*, unsigned level, const char* f, ...) {
  if (level > 4) return;
  va_list a;
  va_start(a, f);
  prints().add("dbg", f, a);
  va_end(a);
}
inline void* lookup(const char* name) {
  const std::string n = name;
  if (n == "err_printf") return reinterpret_cast<void*>(&err_line);
  if (n == "wrn_printf") return reinterpret_cast<void*>(&wrn_line);
  if (n == "inf_printf") return reinterpret_cast<void*>(&inf_line);
  if (n == "dbg_printf") return reinterpret_cast<void*>(&dbg_line);
  return nullptr;
}

// One auxinfo call on the output.
struct record {
  uint32_t id;
  std::vector<uint8_t> data;
  size_t at;  // bytes written before it
  template <typename T>
  T as() const {
    T t{};
    std::memcpy(&t, data.data(), std::min(sizeof t, data.size()));
    return t;
  }
};

// An output stream in memory, or (with `forward`) the records kept while a file stream takes
// the bytes. The record is first, so the stream pointer is the capture's.
struct capture {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  std::vector<record> records;
  std::vector<uint8_t> chunk;
  uint32_t chunk_bytes = 4096;
  bufstream* forward = nullptr;

  capture() {
    bs.direction = 1;
    bs.state = this;
    bs.chunk_size = [](bufstream* s) { return self(s)->forward ? self(s)->forward->chunk_size(self(s)->forward) : self(s)->chunk_bytes; };
    bs.request = [](bufstream* s, uint32_t n) -> uint8_t* {
      capture* c = self(s);
      if (c->forward) return c->forward->request(c->forward, n);
      c->chunk.resize(n);
      return c->chunk.data();
    };
    bs.confirm = [](bufstream* s, uint32_t n) -> uint32_t {
      capture* c = self(s);
      c->written += n;
      if (c->forward) return c->forward->confirm(c->forward, n);
      c->bytes.insert(c->bytes.end(), c->chunk.begin(), c->chunk.begin() + n);
      return n;
    };
    bs.auxinfo = [](bufstream* s, uint32_t, uint32_t id, void* p, uint32_t size) -> int32_t {
      capture* c = self(s);
      const uint8_t* b = static_cast<const uint8_t*>(p);
      c->records.push_back({id, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>(), c->written});
      return 0;
    };
  }
  size_t written = 0;
  static capture* self(bufstream* s) { return static_cast<capture*>(s->state); }
  std::vector<record> of(uint32_t id) const {
    std::vector<record> r;
    for (const record& x : records)
      if (x.id == id) r.push_back(x);
    return r;
  }
};

// `count` frames of a lavfi source (testsrc2 moving by default) as raw pictures of `pix_fmt`.
inline std::vector<std::vector<uint8_t>> source_frames(int w, int h, int count, const std::string& pix_fmt = "yuv420p",
                                                       const std::string& source = "testsrc2") {
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", source + "=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                               "-frames:v", std::to_string(count), "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
  std::vector<std::vector<uint8_t>> frames;
  if (!r.ok() || r.out.empty()) return frames;
  const size_t each = r.out.size() / static_cast<size_t>(count);
  for (int i = 0; i < count; ++i)
    frames.emplace_back(r.out.begin() + static_cast<std::ptrdiff_t>(i * each),
                        r.out.begin() + static_cast<std::ptrdiff_t>((i + 1) * each));
  return frames;
}

}  // namespace avcapi

namespace avcapi {

// A small moving I420 picture of its own (no peer needed).
inline std::vector<uint8_t> pattern_frame(int w, int h, int t) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 5 + y * 3 + t * 7) ^ (x * y / 8));
  for (int k = 0; k < 2; ++k)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x)
        f[static_cast<size_t>(w) * h + static_cast<size_t>(k) * (w / 2) * (h / 2) + static_cast<size_t>(y) * (w / 2) + x] =
            static_cast<uint8_t>(128 + (k ? 30 : -30) + ((x + y + t) % 16));
  return f;
}

// The default preset at a small size, quick to code.
inline avc_v_settings small_settings(library& lib, int w = 64, int h = 48) {
  avc_v_settings s;
  lib.defaults(&s, 0, 1);
  s.def_horizontal_size = w;
  s.def_vertical_size = h;
  s.search_range = 8;
  s.num_threads = 1;
  return s;
}

}  // namespace avcapi

namespace avcapi {

// One session through the exports: New, Init with the options, `put(instance)` for the
// frames, Done, Free; answers the stream.
template <class Put>
std::vector<uint8_t> code_session(library& lib, const avc_v_settings& s, uint32_t options, void** list, Put put) {
  capture out;
  avcenc_instance* e = lib.create(lookup, &s);
  EXPECT_NE(e, nullptr);
  if (!e || e == AVC_V_NEW_REFUSED) return {};
  EXPECT_EQ(lib.init(e, &out.bs, options, list), 0);
  put(e);
  EXPECT_EQ(lib.done(e, 0), 0);
  lib.release(e);
  return out.bytes;
}

}  // namespace avcapi

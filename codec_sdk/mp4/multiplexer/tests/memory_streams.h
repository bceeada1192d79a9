// In-memory bufstreams for the multiplexer's tests, fuzz target and benchmark: an input over a
// byte vector (request, confirm, bytes available) that counts its calls, and an output that
// appends copy_bytes and writes BS_AUX_PATCH patches at their positions.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bufstream.h"
#include "mp4mux.h"

namespace mp4mux_test {

struct MemoryInput {
  bufstream bs{};
  std::vector<uint8_t> data;
  size_t position = 0;
  std::vector<uint32_t> confirms;  // every confirmed count, in order
  uint32_t requests = 0;

  explicit MemoryInput(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    bs.bytes_available = [](bufstream* s) { return uint32_t(self(s)->data.size() - self(s)->position); };
    bs.request = [](bufstream* s, uint32_t n) -> uint8_t* {
      MemoryInput* m = self(s);
      ++m->requests;
      return m->data.size() - m->position >= n && n ? m->data.data() + m->position : nullptr;
    };
    bs.confirm = [](bufstream* s, uint32_t n) {
      MemoryInput* m = self(s);
      m->position += n;
      m->confirms.push_back(n);
      return n;
    };
    bs.state = this;
  }
  static MemoryInput* self(bufstream* s) { return static_cast<MemoryInput*>(s->state); }
};

struct MemoryOutput {
  bufstream bs{};
  std::vector<uint8_t> file;
  uint32_t patches = 0;
  bool refuse_patches = false;
  uint64_t short_after = UINT64_MAX;  // copy_bytes takes nothing once this many bytes were appended

  MemoryOutput() {
    bs.copy_bytes = [](bufstream* s, uint8_t* p, uint32_t n) -> uint32_t {
      MemoryOutput* m = self(s);
      if (m->file.size() + n > m->short_after) return 0;
      m->file.insert(m->file.end(), p, p + n);
      return n;
    };
    bs.auxinfo = [](bufstream* s, uint32_t, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      MemoryOutput* m = self(s);
      if (id != BS_AUX_PATCH || size != sizeof(mux_patch)) return 0;
      if (m->refuse_patches) return -1;
      const auto* patch = static_cast<const mux_patch*>(ptr);
      if (m->file.size() < patch->position + patch->length) m->file.resize(patch->position + patch->length);
      std::memcpy(m->file.data() + patch->position, patch->data, patch->length);
      ++m->patches;
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
  static MemoryOutput* self(bufstream* s) { return static_cast<MemoryOutput*>(s->state); }
};

// Settings of a fuzz control byte: file kind, player mode, interleave and parser option.
inline mp4_m_settings FuzzSettings(uint8_t control) {
  mp4_m_settings s;
  mp4MuxDefaults(&s, (control & 1) ? 1 : 0);
  s.stream_compatibility = (control >> 1) % 5;
  s.interleave_length = (control >> 4) & 3;
  s.parser_option = (control >> 6) & 1;
  return s;
}

}  // namespace mp4mux_test

// Shared pieces of the fuzz targets: a demultiplexer reading an in-memory input through the
// caller_reads callbacks, and outputs that count what they receive.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mpgdmux.h"

namespace dmx_fuzz {

struct Memory {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

inline int32_t mem_seek(void* c, uint32_t lo, uint32_t hi) {
  auto* m = static_cast<Memory*>(c);
  uint64_t pos = uint64_t(hi) << 32 | lo;
  if (pos > m->size) return 1;
  m->at = size_t(pos);
  return 0;
}

inline int32_t mem_read(void* c, uint8_t* b, uint32_t n) {
  auto* m = static_cast<Memory*>(c);
  size_t k = m->size - m->at < n ? m->size - m->at : n;
  memcpy(b, m->data + m->at, k);
  m->at += k;
  return int32_t(k);
}

inline void quiet(void*, const char*, ...) {}
inline void* lookup(void*, const char* name) {
  return !strcmp(name, "err_printf_ex") ? reinterpret_cast<void*>(&quiet) : nullptr;
}

// Opens the bytes; null when the open fails.
inline mpgdmux* open_memory(Memory* m, int32_t probe_mb = 1) {
  mpgdmux_settings s{};
  s.caller_reads = 1;
  s.read_context = m;
  s.seek_cb = mem_seek;
  s.read_cb = mem_read;
  s.probe_size_mb = probe_mb;
  s.known_file_size_low = uint32_t(m->size);
  mpgdmux* d = mpegDemuxNew(lookup, nullptr, &s);
  if (d && mpegDemuxOpen(d, 0, nullptr) != 0) {
    mpegDemuxFree(d);
    return nullptr;
  }
  return d;
}

// Push output that checks each record against the bytes it was given.
struct CountingOutput {
  bufstream bs{};
  uint64_t bytes = 0, pending = 0;
  uint32_t chunk;
  explicit CountingOutput(uint32_t chunk_size = 65536) : chunk(chunk_size) {
    bs.state = this;
    bs.chunk_size = [](bufstream* b) { return static_cast<CountingOutput*>(b->state)->chunk; };
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) {
      auto* o = static_cast<CountingOutput*>(b->state);
      volatile uint8_t sink = 0;
      for (uint32_t i = 0; i < n; i += 512) sink = sink + p[i];
      if (n) sink = sink + p[n - 1];
      o->pending += n;
      return n;
    };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t, void* ptr, uint32_t size) -> int32_t {
      auto* o = static_cast<CountingOutput*>(b->state);
      auto* r = static_cast<demux_packet_info*>(ptr);
      if (size != sizeof(demux_packet_info) || r->length != o->pending || r->header_length > 32) __builtin_trap();
      o->bytes += o->pending;
      o->pending = 0;
      return 0;
    };
  }
};

// All streams of every program (a few at most) as (program, stream).
inline std::vector<std::pair<int, int>> listed_streams(mpgdmux* d, size_t limit = 8) {
  std::vector<std::pair<int, int>> v;
  file_info_struct fi{};
  if (mpegDemuxGetFileInfo(d, &fi)) return v;
  for (uint32_t p = 0; p < fi.programs; ++p) {
    program_info_struct pi{};
    if (mpegDemuxGetProgramInfo(d, &pi, int(p))) continue;
    for (uint32_t s = 0; s < pi.streams && v.size() < limit; ++s) v.push_back({int(p), int(s)});
  }
  return v;
}

}  // namespace dmx_fuzz

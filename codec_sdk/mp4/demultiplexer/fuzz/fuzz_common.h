// Shared by the demultiplexer's fuzz targets: the input is an MP4 file read through source
// callbacks over memory; outputs check the records they are given.
#pragma once

#include <cstdint>
#include <cstring>

#include "mp4dmux.h"

namespace mp4dmux_fuzz {

struct Memory {
  const uint8_t* data;
  size_t size;
  uint64_t at;
};

inline int32_t Seek(void* c, uint32_t lo, uint32_t hi) {
  auto* m = static_cast<Memory*>(c);
  const uint64_t p = uint64_t(hi) << 32 | lo;
  if (p > m->size) return 1;
  m->at = p;
  return 0;
}

inline int32_t Read(void* c, uint8_t* dst, uint32_t n) {
  auto* m = static_cast<Memory*>(c);
  const uint64_t left = m->size - m->at;
  const uint32_t k = n < left ? n : uint32_t(left);
  if (k) std::memcpy(dst, m->data + m->at, k);
  m->at += k;
  return int32_t(k);
}

// A push-mode output that checks what arrives and drops it.
struct Sink {
  bufstream bs{};
  uint64_t pending = 0;
  Sink() {
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      if (n && !p) __builtin_trap();
      reinterpret_cast<Sink*>(b)->pending += n;
      return n;
    };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      auto* s = reinterpret_cast<Sink*>(b);
      if (id != MP4DMUX_AUX_SAMPLE || size != sizeof(demux_packet_info)) __builtin_trap();
      const auto* r = static_cast<const demux_packet_info*>(ptr);
      if (r->length > s->pending) __builtin_trap();
      s->pending = 0;
      return 0;
    };
    bs.direction = 1;
  }
};

// Opens the input as a file through the source callbacks; null when it is refused.
inline mp4dmux* OpenMemory(const uint8_t* data, size_t size, Memory* mem) {
  *mem = Memory{data, size, 0};
  mp4dmux_settings s{};
  s.source_callbacks = 1;
  s.source_seek = Seek;
  s.source_read = Read;
  s.source_context = mem;
  s.file_size = size;
  mp4dmux* d = mp4DemuxNew(nullptr, nullptr, &s);
  if (d && mp4DemuxOpen(d, 0, nullptr) != 0) {
    mp4DemuxFree(d);
    return nullptr;
  }
  return d;
}

// The first `prefix` bytes choose the settings; the rest is the file.
inline mp4dmux* OpenAfter(size_t prefix, const uint8_t* data, size_t size, Memory* mem) {
  return size < prefix ? nullptr : OpenMemory(data + prefix, size - prefix, mem);
}

inline void PushToEnd(mp4dmux* d, int32_t parser) {
  for (int i = 0; i < 4096; ++i)
    if (mp4DemuxPush(d, parser) <= 0) break;
}

// Pulls until the end record or a failure, checking every piece.
inline void PullToEnd(bufstream* out) {
  for (int i = 0; i < 4096; ++i) {
    demux_packet_info rec{};
    if (out->auxinfo(out, 0, MP4DMUX_AUX_SAMPLE, &rec, sizeof rec) != 0 || rec.end_of_data) break;
    if (rec.length > 65537 || (rec.length && !rec.data)) __builtin_trap();
    volatile uint8_t touch = 0;
    for (uint32_t k = 0; k < rec.length; k += 4096) touch = touch ^ rec.data[k];
    if (rec.length) touch = touch ^ rec.data[rec.length - 1];
  }
}

}  // namespace mp4dmux_fuzz

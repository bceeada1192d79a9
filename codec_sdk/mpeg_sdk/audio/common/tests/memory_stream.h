// A write bufstream over memory for the audio tests: hands out blocks of a chosen chunk
// size, records every confirm and auxinfo call, and can be told to fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bufstream.h"

namespace audio_test {

struct AuxCall {
  uint32_t offset;
  uint32_t id;
  std::vector<uint8_t> record;
  size_t bytes_before;  // committed bytes when the call came
};

struct MemoryStream {
  bufstream bs{};
  uint32_t chunk = 4096;
  std::vector<uint8_t> block;
  std::vector<uint8_t> out;
  std::vector<uint32_t> confirms;
  std::vector<AuxCall> aux;
  bool fail_request = false;
  int fail_confirm_after = -1;  // confirms that succeed before one commits too little
  int requests = 0;

  explicit MemoryStream(uint32_t chunk_size = 4096) : chunk(chunk_size) {
    bs.direction = 1;
    bs.state = this;
    bs.request = [](bufstream* s, uint32_t n) -> uint8_t* {
      auto* m = static_cast<MemoryStream*>(s->state);
      m->requests++;
      if (m->fail_request) return nullptr;
      m->block.assign(n, 0xEE);
      return m->block.data();
    };
    bs.confirm = [](bufstream* s, uint32_t n) -> uint32_t {
      auto* m = static_cast<MemoryStream*>(s->state);
      if (m->fail_confirm_after == 0) return n / 2;
      if (m->fail_confirm_after > 0) m->fail_confirm_after--;
      if (n > m->block.size()) return 0;
      m->out.insert(m->out.end(), m->block.begin(), m->block.begin() + n);
      m->confirms.push_back(n);
      return n;
    };
    bs.chunk_size = [](bufstream* s) -> uint32_t { return static_cast<MemoryStream*>(s->state)->chunk; };
    bs.auxinfo = [](bufstream* s, uint32_t offs, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      auto* m = static_cast<MemoryStream*>(s->state);
      AuxCall c{offs, id, {}, m->out.size()};
      if (ptr && size) c.record.assign(static_cast<uint8_t*>(ptr), static_cast<uint8_t*>(ptr) + size);
      m->aux.push_back(std::move(c));
      return 0;
    };
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
};

}  // namespace audio_test

// A bit writer bound to a memory capture, read back as a string of '0' and '1', for tests of
// the syntax writers against bit strings written out from the standard's tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitwriter.h"
#include "encoder.h"
#include "headers.h"

namespace venc_bits {

struct BitCapture {
  bufstream bs{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16);
  std::vector<uint8_t> confirmed;
  std::vector<uint32_t> start_codes;  // announced through auxinfo, in order
  venc_bitwriter w{};

  BitCapture() {
    bs.bytes_available = [](bufstream*) -> uint32_t { return 1 << 16; };
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* c = static_cast<BitCapture*>(b->state);
      return n <= c->buffer.size() ? c->buffer.data() : nullptr;
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      auto* c = static_cast<BitCapture*>(b->state);
      c->confirmed.insert(c->confirmed.end(), c->buffer.begin(), c->buffer.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 1 << 16; };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void*, uint32_t) -> int32_t {
      static_cast<BitCapture*>(b->state)->start_codes.push_back(id);
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
    venc_bitwriter_bind(&w, &bs);
  }

  // Every bit written so far, the partial byte included.
  std::string bits() const {
    std::vector<uint8_t> all = confirmed;
    if (w.buffer != nullptr) all.insert(all.end(), w.buffer, w.buffer + w.position);
    std::string s;
    for (uint8_t b : all)
      for (int k = 7; k >= 0; --k) s += ((b >> k) & 1) ? '1' : '0';
    for (int k = 7 - w.free_bits; k >= 0 && w.free_bits != 8; --k) s += ((w.accumulator >> k) & 1) ? '1' : '0';
    return s;
  }
};

// Spaces in expected strings are for reading only.
inline std::string b(const std::string& spaced) {
  std::string s;
  for (char c : spaced)
    if (c == '0' || c == '1') s += c;
  return s;
}
// n-bit field of a value, most significant first.
inline std::string field(uint32_t v, int n) {
  std::string s;
  for (int k = n - 1; k >= 0; --k) s += ((v >> k) & 1) ? '1' : '0';
  return s;
}
inline std::string start_code(uint32_t code) { return field(0x000001, 24) + field(code & 0xFF, 8); }

inline void no_message(const char*, ...) {}

// A zeroed encoder object bound to a capture, with the fields the writers read set by tests.
struct WriterEncoder {
  std::unique_ptr<venc_encoder> e{new venc_encoder()};
  BitCapture out;
  WriterEncoder() {
    e->writer = &out.w;
    e->coding.scan = venc_scan_zigzag;
    e->err = e->wrn = e->inf = e->prg = no_message;
  }
};

}  // namespace venc_bits

// An output stream of the caller's that keeps every byte the multiplexer writes and every side
// message it sends (with a copy of the record, and of the picture bytes a 0xF0811 record points
// at, taken during the call).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bufstream.h"
#include "mpgmux.h"

namespace mux_test {

struct side_message {
  uint32_t id;
  size_t at;                    // output bytes written before the message
  std::vector<uint8_t> record;
  std::vector<uint8_t> pointed; // 0xF0811: the picture bytes behind its pointer
};

struct capture_output {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  std::vector<side_message> messages;

  capture_output() {
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      auto* self = static_cast<capture_output*>(b->state);
      self->bytes.insert(self->bytes.end(), p, p + n);
      return n;
    };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      auto* self = static_cast<capture_output*>(b->state);
      side_message m{id, self->bytes.size(), {}, {}};
      if (ptr && size) m.record.assign(static_cast<uint8_t*>(ptr), static_cast<uint8_t*>(ptr) + size);
      if (id == MPGMUX_AUX_PICTURE_SIDE && size == sizeof(mux_picture_side)) {
        mux_picture_side r;
        std::memcpy(&r, ptr, sizeof r);
        if (r.bytes) m.pointed.assign(r.bytes, r.bytes + r.copied);
      }
      self->messages.push_back(std::move(m));
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
  capture_output(const capture_output&) = delete;
  capture_output& operator=(const capture_output&) = delete;

  template <typename T>
  std::vector<T> records(uint32_t id) const {
    std::vector<T> out;
    for (const side_message& m : messages)
      if (m.id == id && m.record.size() == sizeof(T)) {
        T r;
        std::memcpy(&r, m.record.data(), sizeof r);
        out.push_back(r);
      }
    return out;
  }
  size_t count(uint32_t id) const {
    size_t n = 0;
    for (const side_message& m : messages) n += m.id == id;
    return n;
  }
};

}  // namespace mux_test

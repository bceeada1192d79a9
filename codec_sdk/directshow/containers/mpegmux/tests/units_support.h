// What the rebuilders' tests share: an output that records the bytes and the messages at the
// byte positions they were sent (in the library's handlers' place), cutting a stream into
// random samples, and elementary streams made by ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bufstream.h"
#include "mpgmux.h"
#include "zandu_test/peers.h"

namespace muxmpeg_test {

struct message {
  size_t at;
  uint32_t id;
  std::vector<uint8_t> record;
  bool operator==(const message&) const = default;
};

struct recording {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  std::vector<message> messages;

  recording() {
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      auto* self = static_cast<recording*>(b->state);
      self->bytes.insert(self->bytes.end(), p, p + n);
      return n;
    };
    bs.bytes_available = [](bufstream*) -> uint32_t { return 1u << 30; };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      auto* self = static_cast<recording*>(b->state);
      message m{self->bytes.size(), id, {}};
      if (ptr) m.record.assign(static_cast<uint8_t*>(ptr), static_cast<uint8_t*>(ptr) + size);
      self->messages.push_back(std::move(m));
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
  recording(const recording&) = delete;
  std::vector<message> of(uint32_t id) const {
    std::vector<message> out;
    for (const message& m : messages)
      if (m.id == id) out.push_back(m);
    return out;
  }
  template <typename T>
  static T as(const message& m) {
    T r{};
    EXPECT_EQ(m.record.size(), sizeof r);
    std::memcpy(&r, m.record.data(), std::min(sizeof r, m.record.size()));
    return r;
  }
};

// What a rebuilder wrote and sent over a whole stream.
struct recorded {
  std::vector<uint8_t> bytes;
  std::vector<message> messages;
};

// Sample lengths that cut `size` bytes at random (1 byte to `max_piece`), or whole.
inline std::vector<size_t> random_cuts(size_t size, uint32_t seed, size_t max_piece) {
  std::vector<size_t> cuts;
  if (seed == 0) return {size};
  std::mt19937 rng(seed);
  for (size_t at = 0; at < size;) {
    size_t n = 1 + rng() % max_piece;
    if (rng() % 8 == 0) n = 1 + rng() % 5;  // tiny pieces cut headers and start codes
    n = std::min(n, size - at);
    cuts.push_back(n);
    at += n;
  }
  return cuts;
}

inline void feed(const std::vector<uint8_t>& data, const std::vector<size_t>& cuts,
                 const std::function<void(const uint8_t*, size_t)>& push) {
  size_t at = 0;
  for (size_t n : cuts) {
    push(data.data() + at, n);
    at += n;
  }
}

// An elementary stream made by ffmpeg from lavfi sources; empty (and the test skipped by the
// caller) when ffmpeg is absent or fails.
inline std::vector<uint8_t> ffmpeg_stream(const std::string& dir, const std::string& name,
                                          const std::vector<std::string>& args) {
  const std::string file = dir + "/" + name;
  std::vector<std::string> a = args;
  a.push_back(file);
  if (!zandu_test::ffmpeg(a).ok()) return {};
  return zandu_test::read_file(file);
}

}  // namespace muxmpeg_test

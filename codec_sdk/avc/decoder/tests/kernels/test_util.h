// Small helpers of the kernel tests: a deterministic generator and a plane with margins.
#pragma once

#include <cstdint>
#include <vector>

namespace avcdec_test {

class rng {
 public:
  explicit rng(uint64_t seed) : s_(seed) {}
  uint32_t next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return static_cast<uint32_t>((s_ * 0x2545F4914F6CDD1Dull) >> 32);
  }
  int32_t range(int32_t lo, int32_t hi) {
    return static_cast<int32_t>(lo + static_cast<int64_t>(next() % static_cast<uint64_t>(int64_t{hi} - lo + 1)));
  }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }

 private:
  uint64_t s_;
};

// A plane of w x h samples with `pad` samples of margin on every side.
struct plane {
  plane(int w, int h, int pad = 24) : pad(pad), stride(w + 2 * pad), data(static_cast<size_t>(stride * (h + 2 * pad))) {}
  int pad, stride;
  std::vector<uint8_t> data;
  uint8_t* at(int x, int y) { return data.data() + (y + pad) * stride + x + pad; }
  uint8_t get(int x, int y) const { return data[static_cast<size_t>((y + pad) * stride + x + pad)]; }
  void fill(rng& r) {
    for (uint8_t& v : data) v = r.byte();
  }
};

}  // namespace avcdec_test

// Building hand-made headers bit by bit: fixed fields, Exp-Golomb codes, start codes and
// H.264 emulation-prevention bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace spl_video_test {

class Bits {
 public:
  Bits& u(uint32_t n, uint64_t v) {
    for (uint32_t i = n; i-- > 0;) bit((v >> i) & 1);
    return *this;
  }
  Bits& ue(uint32_t v) {
    const uint64_t x = uint64_t(v) + 1;
    uint32_t len = 0;
    while ((x >> len) > 1) ++len;
    u(len, 0);
    return u(len + 1, x);
  }
  Bits& se(int32_t v) { return ue(v > 0 ? uint32_t(2 * int64_t(v) - 1) : uint32_t(-2 * int64_t(v))); }
  Bits& bytes(std::initializer_list<uint8_t> b) {
    for (uint8_t x : b) u(8, x);
    return *this;
  }
  // Stop bit and zero bits to the byte boundary.
  Bits& trailing() {
    bit(1);
    while (n % 8) bit(0);
    return *this;
  }
  // The bytes, with 03 inserted after every 00 00 that precedes a byte of 0 to 3 (from
  // `from` on: the start code and NAL header are left alone).
  std::vector<uint8_t> nal(size_t from) const {
    std::vector<uint8_t> out(data.begin(), data.begin() + long(std::min(from, data.size())));
    int zeros = 0;
    for (size_t i = from; i < data.size(); ++i) {
      if (zeros >= 2 && data[i] <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(data[i]);
      zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    return out;
  }
  const std::vector<uint8_t>& get() const { return data; }

 private:
  void bit(uint32_t b) {
    if (n % 8 == 0) data.push_back(0);
    if (b) data.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  std::vector<uint8_t> data;
  uint64_t n = 0;
};

}  // namespace spl_video_test

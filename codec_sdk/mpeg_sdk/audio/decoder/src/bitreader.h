// Most-significant-bit-first reader over a bounded byte range. Reading past the end yields
// zero bits and sets the overrun flag; it never touches memory outside the range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mpgadec {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t bytes) : data_(data), bits_(bytes * 8) {}

  // n = 0..24 bits.
  uint32_t get(int n) {
    if (n == 0) return 0;
    const size_t pos = pos_;
    pos_ += static_cast<size_t>(n);
    if (pos_ > bits_) {
      overrun_ = true;
      return slow_get(pos, n);
    }
    const size_t byte = pos >> 3;
    if (byte + 8 <= bits_ / 8) {
      uint64_t w;
      std::memcpy(&w, data_ + byte, 8);
      w = __builtin_bswap64(w);
      return static_cast<uint32_t>((w << (pos & 7)) >> (64 - n));
    }
    if (byte + 4 <= bits_ / 8) {
      const uint32_t w = (uint32_t{data_[byte]} << 24) | (uint32_t{data_[byte + 1]} << 16) |
                         (uint32_t{data_[byte + 2]} << 8) | data_[byte + 3];
      return (w << (pos & 7)) >> (32 - n);
    }
    return slow_get(pos, n);
  }

  bool overrun() const { return overrun_; }
  size_t bit_position() const { return pos_; }
  size_t bytes_used() const { return (pos_ + 7) / 8; }

 private:
  uint32_t slow_get(size_t pos, int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; i++, pos++) {
      uint32_t bit = 0;
      if (pos < bits_) bit = (data_[pos >> 3] >> (7 - (pos & 7))) & 1u;
      v = (v << 1) | bit;
    }
    return v;
  }

  const uint8_t* data_;
  size_t bits_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

}  // namespace mpgadec

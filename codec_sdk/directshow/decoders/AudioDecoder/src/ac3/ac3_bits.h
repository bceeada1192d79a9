// MSB-first reader over a frame held as host-order 16-bit words. Reads past the frame give
// zeros and set `overrun`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace l2dec_ac3 {

class BitReader {
 public:
  BitReader(const uint16_t* words, size_t count) : BitReader(words, count, count) {}
  // `readable` (at least `count`) words from `words` may be read, the frame being `count` of them.
  BitReader(const uint16_t* words, size_t count, size_t readable)
      : words_(words), count_(count), bits_(count * 16), readable_(readable) {}
  uint32_t get(int n) {
    if (n <= 0) return 0;
    if (n <= 16 && pos_ + static_cast<size_t>(n) <= bits_) {
      // Two words hold any 16 bits from any position.
      const size_t at = pos_ >> 4;
      const uint32_t pair = static_cast<uint32_t>(words_[at]) << 16 | (at + 1 < count_ ? words_[at + 1] : 0u);
      const uint32_t v = (pair << (pos_ & 15)) >> (32 - n);
      pos_ += static_cast<size_t>(n);
      return v;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  uint32_t bit() {
    if (pos_ >= bits_) {
      overrun = true;
      return 0;
    }
    const uint32_t b = (words_[pos_ >> 4] >> (15 - (pos_ & 15))) & 1u;
    ++pos_;
    return b;
  }
  int32_t get_signed(int n) {
    const uint32_t v = get(n);
    return static_cast<int32_t>(v << (32 - n)) >> (32 - n);
  }
  void skip(size_t n) {
    pos_ += n;
    if (pos_ > bits_) {
      pos_ = bits_;
      overrun = true;
    }
  }
  // Whether the `n` bits from the position can be peeked unbounded: the words they lie in are
  // readable. Past the frame those words hold anything; skip() then marks the read as get()
  // does, and the caller drops what it read.
  bool unbounded_for(size_t n) const { return (pos_ + n) / 16 + 2 <= readable_; }
  // `n` (0..16) bits at bit `at`, the position left as it is: zeros past the frame
  // (`Bounded`), or, unbounded, read from the words there.
  template <bool kBounded>
  uint32_t peek(size_t at, int n) const {
    if (!kBounded || at + 32 <= bits_) {
      const uint16_t* w = words_;
      uint32_t pair;
      std::memcpy(&pair, w + (at >> 4), 4);
      if constexpr (std::endian::native == std::endian::little) pair = std::rotl(pair, 16);
      return ((pair << (at & 15)) >> 1) >> (31 - n);
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const size_t b = at + static_cast<size_t>(i);
      v = v << 1 | (b < bits_ ? (words_[b >> 4] >> (15 - (b & 15))) & 1u : 0u);
    }
    return v;
  }
  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos <= bits_ ? pos : bits_; }
  bool overrun = false;

 private:
  const uint16_t* words_;
  size_t count_;
  size_t bits_;
  size_t readable_;
  size_t pos_ = 0;
};

}  // namespace l2dec_ac3

// The RBSP bit reader with its Exp-Golomb readers, and the aligned blocks, copy and clear
// routines the decoder's stages are built on.
//
// The reader never reads outside the bytes it was started on: past the end it delivers 1
// bits, as the 0xFF bytes behind every NAL unit in the assembly buffer would, so a run of
// leading zeros always stops and a damaged unit cannot take the reader elsewhere. The parsers
// check bits_left() wherever a count of elements comes from the stream.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zandu::avcdec {

// ue(v) of a code with more than 31 leading zeros (no valid value in 32 bits).
inline constexpr uint32_t kBadGolomb = 0xFFFFFFFFu;

// ue(v) and se(v) of any reader with peek (32 bits), skip and bits: kBadGolomb and INT32_MIN
// for an overlong code.
template <class Reader>
inline uint32_t golomb_ue(Reader& r) {
  // The leading zeros of the next 32 bits; 32 zeros leave no valid value.
  const uint32_t next = r.peek(32);
  if (next == 0) {
    r.skip(32);
    return kBadGolomb;
  }
  const int zeros = __builtin_clz(next);
  if (zeros < 16) [[likely]] {  // the whole code is inside the 32 bits
    r.skip(2 * zeros + 1);
    return (next >> (31 - 2 * zeros)) - 1;
  }
  r.skip(zeros + 1);
  const uint64_t value = (uint64_t{1} << zeros) - 1 + r.bits(zeros);
  return value >= kBadGolomb ? kBadGolomb : uint32_t(value);
}
template <class Reader>
inline int32_t golomb_se(Reader& r) {
  const uint32_t k = golomb_ue(r);
  if (k == kBadGolomb) return INT32_MIN;
  return (k & 1) ? int32_t((uint64_t(k) + 1) / 2) : -int32_t(k / 2);
}

class avcdec_bitreader {
 public:
  avcdec_bitreader() = default;
  avcdec_bitreader(const uint8_t* data, size_t bytes) { start(data, bytes); }

  // Starts on `bytes` bytes of payload; the bit length runs up to and including the last 1
  // bit (the rbsp stop bit), trailing zero bytes and bits not counted.
  void start(const uint8_t* data, size_t bytes);

  uint32_t bits(int n) {  // 0..32 bits, most significant first
    const uint32_t v = peek(n);
    pos_ += n;
    return v;
  }
  uint32_t bit() { return bits(1); }
  uint32_t peek(int n) const {
    if (n <= 0) return 0;
    // The common case: eight bytes inside the data, one big-endian load.
    const int64_t first = pos_ >> 3;
    if (first >= 0 && uint64_t(first) + 8 <= size_) {
      uint64_t w;
      std::memcpy(&w, data_ + first, 8);
      return uint32_t((__builtin_bswap64(w) << (pos_ & 7)) >> (64 - n));
    }
    return peek_near_end(n);
  }
  void skip(int64_t n) { pos_ += n; }
  uint32_t ue() { return golomb_ue(*this); }  // kBadGolomb for an overlong code
  int32_t se() { return golomb_se(*this); }   // INT32_MIN for an overlong code

  int64_t position() const { return pos_; }
  int64_t bit_length() const { return length_; }
  int64_t bits_left() const { return length_ - pos_; }
  bool byte_aligned() const { return (pos_ & 7) == 0; }
  void byte_align() { pos_ = (pos_ + 7) & ~int64_t{7}; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // The 64 bits from bit `pos` on, near or past the end of the data (bytes past it read as
  // 0xFF): out of line, as only a unit's last bytes come here.
  uint64_t peek64_near_end(int64_t pos) const;

 private:
  uint32_t peek_near_end(int n) const;  // bytes past the data read as 0xFF
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  int64_t pos_ = 0;     // bits consumed
  int64_t length_ = 0;  // payload bits up to and including the stop bit
};

// The reader's next bits held in one register while a run of elements is read (a CAVLC
// macroblock), first bit at the top: a read takes the top bits and shifts them out, and a
// refill is one 8-byte load from the byte holding the next bit (at least 57 bits ready), so a
// code costs no bound check and no position kept in memory. Reads past the data see 1 bits,
// as the reader's do. The reader itself stays where the window started until `sync`.
class avcdec_bit_window {
 public:
  explicit avcdec_bit_window(avcdec_bitreader& br)
      : br_(&br), data_(br.data()), size_(br.size()), length_(br.bit_length()), end_(br.position()) {
    refill();
  }
  uint32_t peek(int n) {  // 1..32 bits
    if (left_ < n) refill();
    return uint32_t(cache_ >> (64 - n));
  }
  // The next bits in the high end of 64, at least 48 of them valid.
  uint64_t peek48() {
    if (left_ < 48) refill();
    return cache_;
  }
  void skip(int n) {  // at most the bits of the peek before it
    cache_ <<= n;
    left_ -= n;
  }
  uint32_t bits(int n) {  // 1..32 bits
    const uint32_t v = peek(n);
    skip(n);
    return v;
  }
  uint32_t bit() { return bits(1); }
  uint32_t ue() { return golomb_ue(*this); }  // as the reader's
  int32_t se() { return golomb_se(*this); }

  int64_t position() const { return end_ - left_; }
  int64_t bits_left() const { return length_ - position(); }
  // Refills now, whatever is left (at least 57 bits ready): before a run of short codes, so the
  // checks inside it seldom take the refill and their branches stay predictable.
  void fill() { refill(); }
  // Moves the reader to the window's position (the window may go on from there).
  void sync() const { br_->skip(position() - br_->position()); }
  // Takes the position of another window on the same reader (a copy read ahead).
  void take(const avcdec_bit_window& w) {
    end_ = w.end_;
    cache_ = w.cache_;
    left_ = w.left_;
  }

 private:
  void refill() {
    const int64_t pos = end_ - left_, byte = pos >> 3;
    if (byte >= 0 && uint64_t(byte) + 8 <= size_) [[likely]] {
      uint64_t w;
      std::memcpy(&w, data_ + byte, 8);
      const int used = int(pos & 7);
      cache_ = __builtin_bswap64(w) << used;
      left_ = 64 - used;
      end_ = (byte << 3) + 64;
    } else {
      cache_ = br_->peek64_near_end(pos);
      left_ = 64;
      end_ = pos + 64;
    }
  }
  avcdec_bitreader* br_;
  const uint8_t* data_;
  size_t size_;
  int64_t length_;
  int64_t end_;  // the position just past the bits in the cache
  uint64_t cache_ = 0;
  int left_ = 0;
};

// ue(v) / se(v) checked against inclusive limits; false (nothing stored) outside them. Either
// the reader or a window on it.
template <class Reader>
inline bool ue_max(Reader& br, uint32_t max, int32_t* out) {
  const uint32_t v = br.ue();
  if (v > max) return false;
  *out = int32_t(v);
  return true;
}
template <class Reader>
inline bool se_range(Reader& br, int32_t lo, int32_t hi, int32_t* out) {
  const int32_t v = br.se();
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// 16-byte (or any) aligned, zeroed block with the raw pointer, size and alignment in three
// words before it. Alignment 0 counts as 1. Null when the allocation fails.
void* avcdec_aligned_alloc(size_t size, size_t alignment);
void avcdec_aligned_free(void* block);

// Block copy and clear: 64, 32 and 16 bytes at a time, then the tail.
void avcdec_block_copy(void* dst, const void* src, size_t n);
void avcdec_block_clear(void* dst, size_t n);

}  // namespace zandu::avcdec

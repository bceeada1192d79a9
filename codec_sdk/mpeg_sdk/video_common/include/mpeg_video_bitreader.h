// Bit reader of MPEG-1/2 video, used by the decoder and by the encoder's copy path: a 64-bit
// window refilled by whole words, and the start-code search that splits the stream into
// units.
//
// The window holds the next unread bits, most significant bit first; `count` of them are
// valid (the bits below may already hold the stream's next bits, or zero). A refill happens
// only when fewer than 32 bits are valid: it loads eight bytes at once (big-endian) while
// eight bytes of the range are left, else byte by byte, and leaves at least 56 bits valid. So
// any read or peek of up to 32 bits is one shift, and after `refill()` a caller may `show`
// and `consume` up to 32 bits without further checks.
//
// Reads never touch memory at or past `end`: bytes beyond the range read as zero (an MPEG
// start-code prefix reads the same way, so a unit that ends where the next start code begins
// decodes as if that start code were present). `overrun()` says whether bits past the range
// were consumed, which the callers treat as damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zandu::mpgv {

struct mpeg_bit_reader {
  uint64_t window = 0;
  int32_t count = 0;  // valid bits in the window
  const uint8_t* current = nullptr;  // the next byte to load
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;

  void init(const uint8_t* data, size_t length) {
    // An empty range may come without storage: give it a base, so no offset is ever applied to
    // a null pointer.
    static const uint8_t empty_range[1] = {0};
    if (!data) {
      data = empty_range;
      length = 0;
    }
    start = current = data;
    end = data + length;
    window = 0;
    count = 0;  // empty: the first read loads from `data`
  }

  // Makes at least 32 bits valid (56 or more when it loads).
  void refill() {
    if (count < 32) load();
  }
  void load() {
    if (end - current >= 8) {
      uint64_t v;
      std::memcpy(&v, current, 8);
      v = __builtin_bswap64(v);
      window |= v >> count;
      const int32_t bytes = (63 - count) >> 3;
      current += bytes;
      count += bytes * 8;
      return;
    }
    while (count <= 56) {
      const uint64_t b = current < end ? *current : 0;
      window |= b << (56 - count);
      ++current;
      count += 8;
    }
  }

  // Without a refill: the next n bits (1..32) and their consumption. The caller has made
  // enough bits valid.
  uint32_t show(int n) const { return uint32_t(window >> (64 - n)); }
  void consume(int n) {
    window <<= n;
    count -= n;
  }

  // The next n bits (1..32) without consuming them.
  uint32_t peek_bits(int n) {
    refill();
    return show(n);
  }
  uint32_t get_bits(int n) {
    refill();
    const uint32_t v = show(n);
    consume(n);
    return v;
  }
  uint32_t get_bit() { return get_bits(1); }
  void skip_bits(int n) {
    refill();
    consume(n);
  }
  void skip_bit() { skip_bits(1); }
  // Any count, in steps of at most 32 bits.
  void skip_bits_long(int n) {
    while (n > 32) {
      skip_bits(32);
      n -= 32;
    }
    if (n > 0) skip_bits(n);
  }
  // The next n bits (1..32).
  uint32_t get_bits_long(int n) { return get_bits(n); }
  uint32_t peek_bits_long(int n) { return peek_bits(n); }
  // Sign-extends the next n bits (1..32).
  int32_t get_signed(int n) {
    refill();
    const int32_t v = int32_t(int64_t(window) >> (64 - n));
    consume(n);
    return v;
  }

  // The byte that holds the next unread bit.
  const uint8_t* byte_position() const { return current - ((count + 7) >> 3); }
  ptrdiff_t bytes_left() const { return end - byte_position(); }
  ptrdiff_t bytes_consumed() const { return byte_position() - start; }
  // Bits consumed from the start of the range.
  int64_t bits_consumed() const { return int64_t(current - start) * 8 - count; }
  bool overrun() const { return bits_consumed() > int64_t(end - start) * 8; }
  // The first byte after the bits consumed (a partly read byte counts as read), at most `end`.
  const uint8_t* position_after_consumed() const {
    const int64_t bytes = (bits_consumed() + 7) / 8;
    return bytes >= end - start ? end : start + bytes;
  }
  // Moves to a byte inside the range (clamped to it) with an empty window.
  void seek(const uint8_t* position) {
    if (position < start) position = start;
    if (position > end) position = end;
    current = position;
    window = 0;
    count = 0;
  }

  // Finds the next start code (00 00 01 xx) at or after the byte position. Leaves `current` at
  // its first byte with an empty window (so the next read starts there) and returns the code
  // 0x100..0x1FF, or -1 when none lies in the range (then `current` is left at the last place
  // searched, at most `end`).
  int32_t next_start_code();
  // Moves past the four bytes of the start code at the byte position and loads what follows.
  void skip_start_code() {
    current = byte_position() + 4;
    window = 0;
    count = 0;
    load();
  }
};

}  // namespace zandu::mpgv

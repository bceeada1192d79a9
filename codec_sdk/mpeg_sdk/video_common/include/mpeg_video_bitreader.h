// Bit reader of MPEG-1/2 video, used by the decoder and by the encoder's copy path: a 32-bit
// window refilled 16 bits at a time, and the start-code search that splits the stream into
// units.
//
// The window holds the next unread bits, most significant bit first. `fill` is minus the number
// of spare bits: when it is above 0 the next read first loads two bytes (big-endian) shifted
// left by `fill`, then subtracts 16. After a refill at least 16 bits are valid, so any read or
// peek of up to 16 bits is one shift.
//
// Reads never touch memory at or past `end`: bytes beyond the range read as zero (an MPEG
// start-code prefix reads the same way, so a unit that ends where the next start code begins
// decodes as if that start code were present). `overrun()` says whether bits past the range
// were consumed, which the callers treat as damage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zandu::mpgv {

struct mpeg_bit_reader {
  uint32_t window = 0;
  int32_t fill = 0;
  const uint8_t* current = nullptr;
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
    fill = 16;  // empty: the first read loads from `data`
  }

  // Two bytes at `current`, big-endian; zero where they lie outside the range.
  uint32_t load16() {
    uint32_t v;
    const ptrdiff_t left = end - current;
    if (left >= 2) {
      v = (uint32_t(current[0]) << 8) | current[1];
    } else if (left == 1) {
      v = uint32_t(current[0]) << 8;
    } else {
      v = 0;
    }
    current += 2;
    return v;
  }

  void refill() {
    if (fill > 0) {
      window |= load16() << fill;
      fill -= 16;
    }
  }

  // The next n bits (1..16) without consuming them.
  uint32_t peek_bits(int n) {
    refill();
    return window >> (32 - n);
  }
  uint32_t get_bits(int n) {
    refill();
    const uint32_t v = window >> (32 - n);
    window <<= n;
    fill += n;
    return v;
  }
  uint32_t get_bit() { return get_bits(1); }
  void skip_bits(int n) {
    refill();
    window <<= n;
    fill += n;
  }
  void skip_bit() { skip_bits(1); }
  // Any count, in steps of at most 16 bits.
  void skip_bits_long(int n) {
    while (n > 16) {
      skip_bits(16);
      n -= 16;
    }
    if (n > 0) skip_bits(n);
  }
  // The next n bits (1..32), in two reads when n is above 16.
  uint32_t get_bits_long(int n) {
    if (n <= 16) return get_bits(n);
    const uint32_t high = get_bits(n - 16);
    return (high << 16) | get_bits(16);
  }
  uint32_t peek_bits_long(int n) {
    mpeg_bit_reader ahead = *this;
    return ahead.get_bits_long(n);
  }
  // Sign-extends the next n bits (1..16).
  int32_t get_signed(int n) {
    const int32_t v = int32_t(get_bits(n));
    return (v ^ (1 << (n - 1))) - (1 << (n - 1));
  }

  // The byte that holds the next unread bit.
  const uint8_t* byte_position() const { return current - ((23 - fill) >> 3); }
  ptrdiff_t bytes_left() const { return end - byte_position(); }
  ptrdiff_t bytes_consumed() const { return byte_position() - start; }
  // Bits consumed from the start of the range.
  int64_t bits_consumed() const { return int64_t(current - start) * 8 - (16 - fill); }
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
    fill = 16;
  }

  // Finds the next start code (00 00 01 xx) at or after the byte position. Leaves `current` at
  // its first byte with an empty window (so the next read starts there) and returns the code
  // 0x100..0x1FF, or -1 when none lies in the range (then `current` is left at the last place
  // searched, at most `end`).
  int32_t next_start_code();
  // Moves past the four bytes of the start code at the byte position and loads the next two
  // bytes into the top of the window.
  void skip_start_code() {
    current = byte_position() + 4;
    window = load16() << 16;
    fill = 0;
  }
};

}  // namespace zandu::mpgv

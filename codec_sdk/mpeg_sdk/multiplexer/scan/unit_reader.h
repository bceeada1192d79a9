// Byte access of a scanner to its file: reads through the record stream's own copy_bytes
// slot (counted into the unit), peeks through its request slot (nothing consumed).
#pragma once

#include <cstdint>

#include "mux_input.h"

struct unit_reader {
  mux_input* in;
  bufstream* bs;
  uint32_t count = 0;  // bytes of the unit so far

  unit_reader(mux_input* input, bufstream* scan) : in(input), bs(scan) {}
  bool read(uint8_t* dst, uint32_t n) {
    if (n == 0) return true;
    const uint32_t got = in->saved_copy(bs, dst, n);
    count += got;
    return got == n;
  }
  bool byte(uint8_t* b) { return read(b, 1); }
  bool skip(uint32_t n) {
    uint8_t tmp[256];
    while (n > 0) {
      const uint32_t k = n < sizeof(tmp) ? n : static_cast<uint32_t>(sizeof(tmp));
      if (!read(tmp, k)) return false;
      n -= k;
    }
    return true;
  }
  const uint8_t* peek(uint32_t n) { return bs->request ? bs->request(bs, n) : nullptr; }
  // At the end of the file, where fewer than n bytes can be peeked: what is left joins the
  // unit. False on a read error.
  bool take_tail(uint32_t n) {
    const uint32_t left = peekable(n - 1);
    return left == 0 || skip(left);
  }
  // The most bytes (up to n) that can be peeked now; 0 when none.
  uint32_t peekable(uint32_t n) {
    for (uint32_t k = n; k > 0; --k)
      if (peek(k)) return k;
    return 0;
  }
};

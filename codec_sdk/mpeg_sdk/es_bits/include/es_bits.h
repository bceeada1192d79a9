// Elementary-stream header bit reader shared by the MPEG multiplexer and demultiplexer.
// Bits come from the most significant end of a 32-bit accumulator that is refilled a byte at
// a time while no more than 24 bits are valid. Reads past the end give zero bits and set the
// end flag; the reader never touches a byte outside [data, data + size).
#pragma once

#include <cstddef>
#include <cstdint>

struct es_bits {
  const uint8_t* cur;  // next byte to append to the accumulator
  const uint8_t* end;  // one past the last byte
  uint32_t acc;        // valid bits at the top
  int32_t bits;        // number of valid bits in acc
  int32_t at_end;      // 1 once bits were needed beyond the end
  uint32_t taken;      // bytes appended to the accumulator so far
};

es_bits* es_bits_init(es_bits* r, size_t size, const uint8_t* data);
void es_bits_skip(es_bits* r, uint32_t n);
// The next n bits (1 to 32) without consuming them; n of 0 gives 0. Bits past the end are 0.
uint32_t es_bits_peek(const es_bits* r, uint32_t n);
uint32_t es_bits_read(es_bits* r, uint32_t n);
int es_bits_aligned(const es_bits* r);

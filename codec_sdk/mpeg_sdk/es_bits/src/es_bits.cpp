#include "es_bits.h"

es_bits* es_bits_init(es_bits* r, size_t size, const uint8_t* data) {
  r->cur = data;
  r->end = data ? data + size : data;
  r->acc = 0;
  r->bits = 0;
  r->at_end = 0;
  r->taken = 0;
  es_bits_skip(r, 0);
  return r;
}

void es_bits_skip(es_bits* r, uint32_t n) {
  r->acc = n >= 32 ? 0 : r->acc << n;
  // Bits skipped beyond the valid ones were zeros past the end; the count never runs away.
  int64_t left = static_cast<int64_t>(r->bits) - n;
  r->bits = static_cast<int32_t>(left < -64 ? -64 : left);
  while (r->bits <= 24) {
    if (r->cur >= r->end) {
      r->at_end = 1;
      break;
    }
    uint32_t b = *r->cur++;
    ++r->taken;
    if (r->bits < 0) {
      // A skip past the loaded bits goes on into the bytes that follow.
      int32_t drop = -r->bits;
      if (drop >= 8) {
        r->bits += 8;
        continue;
      }
      r->acc = ((b << drop) & 0xFFu) << 24;
      r->bits = 8 - drop;
      continue;
    }
    r->acc |= b << (24 - r->bits);
    r->bits += 8;
  }
}

uint32_t es_bits_peek(const es_bits* r, uint32_t n) {
  if (n == 0) return 0;
  if (n > 32) n = 32;
  // The accumulator holds at least 25 bits while data remains; wider peeks look ahead into
  // the bytes not yet appended, without consuming them.
  uint64_t v = static_cast<uint64_t>(r->acc) << 32;
  int32_t have = r->bits < 0 ? 0 : r->bits;
  for (const uint8_t* p = r->cur; have < static_cast<int32_t>(n) && p < r->end && r->bits >= 0; ++p) {
    v |= static_cast<uint64_t>(*p) << (56 - have);
    have += 8;
  }
  return static_cast<uint32_t>(v >> (64 - n));
}

uint32_t es_bits_read(es_bits* r, uint32_t n) {
  uint32_t v = es_bits_peek(r, n);
  es_bits_skip(r, n);
  return v;
}

int es_bits_aligned(const es_bits* r) { return (r->bits & 7) == 0 ? 1 : 0; }

// The header bit reader against a bit-by-bit reference over random data and read widths.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "es_bits.h"

namespace {

// Bit 0 is the top bit of byte 0, so pos 10 is bit 5 of d[1]; positions past the end count as
// zero.
uint32_t reference_bits(const std::vector<uint8_t>& d, uint64_t pos, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t p = pos + i;
    uint32_t bit = p / 8 < d.size() ? (d[p / 8] >> (7 - p % 8)) & 1 : 0;
    v = (v << 1) | bit;
  }
  return v;
}

TEST(EsBits, ReadsEqualABitByBitReference) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> data(rng() % 40);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    es_bits r;
    es_bits_init(&r, data.size(), data.data());
    uint64_t pos = 0;
    while (pos < data.size() * 8 + 40) {
      uint32_t n = 1 + rng() % 32;
      // Peeking before either move also shows that a peek consumes nothing.
      ASSERT_EQ(es_bits_peek(&r, n), reference_bits(data, pos, n)) << "round " << round << " pos " << pos;
      if (rng() % 4 == 0) {
        es_bits_skip(&r, n);
      } else {
        ASSERT_EQ(es_bits_read(&r, n), reference_bits(data, pos, n));
      }
      pos += n;
      // Past the end the reader clamps its bit count at -64, so alignment may stop following pos.
      if (pos < data.size() * 8) {
        ASSERT_EQ(es_bits_aligned(&r), pos % 8 == 0 ? 1 : 0);
      }
    }
    EXPECT_EQ(r.at_end, 1);
    EXPECT_EQ(r.taken, data.size());
  }
}

TEST(EsBits, AlignmentAndEndFlag) {
  const uint8_t d[6] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00};
  es_bits r;
  es_bits_init(&r, sizeof d, d);
  EXPECT_EQ(r.at_end, 0);
  EXPECT_EQ(es_bits_read(&r, 24), 1u);
  EXPECT_EQ(es_bits_aligned(&r), 1);
  // 0xB3 is 1011 0011: the top three bits give 5, the other five 0x13.
  EXPECT_EQ(es_bits_read(&r, 3), 5u);
  EXPECT_EQ(es_bits_aligned(&r), 0);
  EXPECT_EQ(es_bits_read(&r, 5), 0x13u);
  EXPECT_EQ(es_bits_read(&r, 16), 0x1600u);
  // The flag rises when a refill finds no byte, here already during the 24-bit read, although
  // every bit read so far was real.
  EXPECT_EQ(r.at_end, 1);
  EXPECT_EQ(es_bits_read(&r, 32), 0u);

  es_bits e;
  // With no data the refill inside init sets the flag before any read.
  es_bits_init(&e, 0, nullptr);
  EXPECT_EQ(e.at_end, 1);
  EXPECT_EQ(es_bits_read(&e, 8), 0u);
}

}  // namespace

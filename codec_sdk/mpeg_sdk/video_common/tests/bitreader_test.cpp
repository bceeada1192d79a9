// The shared bit reader's reads above 16 bits, its position after the bits read and its moves,
// which the encoder's copy path relies on.
#include <gtest/gtest.h>

#include <cstdint>

#include "mpeg_video_bitreader.h"

namespace {

using zandu::mpgv::mpeg_bit_reader;

TEST(MpegBitReader, LongReadsSpanRefillsAndTheEnd) {
  const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12};
  mpeg_bit_reader r;
  r.init(bytes, sizeof bytes);
  r.skip_bits(3);
  EXPECT_EQ(r.peek_bits_long(25), 0xDEADBEEFu >> 4 & 0x1FFFFFFu);
  EXPECT_EQ(r.bits_consumed(), 3);  // a peek consumes nothing
  EXPECT_EQ(r.get_bits_long(25), 0xDEADBEEFu >> 4 & 0x1FFFFFFu);
  EXPECT_EQ(r.get_bits_long(12), 0xF12u);
  EXPECT_FALSE(r.overrun());
  EXPECT_EQ(r.get_bits_long(20), 0u);  // past the end: zero bits, and the reader says so
  EXPECT_TRUE(r.overrun());
}

TEST(MpegBitReader, PositionAfterConsumedRoundsUpAndStopsAtTheEnd) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  mpeg_bit_reader r;
  r.init(bytes, sizeof bytes);
  EXPECT_EQ(r.position_after_consumed(), bytes);
  r.skip_bits(1);
  EXPECT_EQ(r.position_after_consumed(), bytes + 1);  // a partly read byte counts as read
  r.skip_bits(7);
  EXPECT_EQ(r.position_after_consumed(), bytes + 1);
  r.skip_bits_long(40);
  EXPECT_EQ(r.position_after_consumed(), bytes + 4);
}

TEST(MpegBitReader, SeekEmptiesTheWindow) {
  const uint8_t bytes[] = {0xAA, 0xBB, 0xCC};
  mpeg_bit_reader r;
  r.init(bytes, sizeof bytes);
  r.skip_bits(5);
  r.seek(bytes + 2);
  EXPECT_EQ(r.bits_consumed(), 16);
  EXPECT_EQ(r.get_bits(8), 0xCCu);
  r.seek(bytes + sizeof bytes);
  EXPECT_EQ(r.bits_consumed(), 24);
  EXPECT_EQ(r.get_bits(8), 0u);
  EXPECT_TRUE(r.overrun());
}

// Word refills load eight bytes while eight are left and single bytes after that: every split
// of a read across the two, at every bit offset, gives the bytes' bits, then zeros.
TEST(MpegBitReader, ReadsAgreeWithTheBytesAcrossWordAndByteRefills) {
  uint8_t bytes[21];
  for (int i = 0; i < 21; ++i) bytes[i] = uint8_t(0x9D * (i + 1) ^ (i << 3));
  auto bit = [&](int64_t n) { return n < 168 ? (bytes[n >> 3] >> (7 - (n & 7))) & 1 : 0; };
  for (int step = 1; step <= 32; ++step) {
    mpeg_bit_reader r;
    r.init(bytes, sizeof bytes);
    for (int64_t at = 0; at < 200; at += step) {
      ASSERT_EQ(r.bits_consumed(), at);
      ASSERT_EQ(r.overrun(), at > 168);
      uint32_t want = 0;
      for (int k = 0; k < step; ++k) want = (want << 1) | uint32_t(bit(at + k));
      ASSERT_EQ(r.peek_bits(step), want) << "step " << step << " at " << at;
      ASSERT_EQ(r.get_bits(step), want) << "step " << step << " at " << at;
    }
  }
}

// A start code cut short at the end of the range: skipping it consumes bits past the end.
TEST(MpegBitReader, SkippingACutStartCodeOverruns) {
  const uint8_t bytes[] = {0xFF, 0x00, 0x00, 0x01};
  mpeg_bit_reader r;
  r.init(bytes, sizeof bytes);
  r.skip_bits(8);
  EXPECT_EQ(r.next_start_code(), -1);
  r.seek(bytes + 1);
  r.skip_start_code();
  EXPECT_TRUE(r.overrun());
  EXPECT_EQ(r.get_signed(12), 0);
}

}  // namespace

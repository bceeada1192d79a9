// PCM-family blocks unpacked into little-endian samples, built by hand from known samples.
#include <gtest/gtest.h>

#include <vector>

#include "pcm_family.h"

namespace {

uint8_t reversed(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = uint8_t(r | ((b >> i) & 1) << (7 - i));
  return r;
}

// An AES3 sample pair as it travels: sample 1, its flags, sample 2, its flags, least significant
// bit first.
std::vector<uint8_t> aes3_pair(uint32_t bits, uint32_t s1, uint32_t s2, uint32_t flags) {
  const uint64_t v = uint64_t(s1) | uint64_t(flags & 15) << bits | uint64_t(s2) << (bits + 4) |
                     uint64_t(flags >> 4) << (2 * bits + 4);
  std::vector<uint8_t> out((bits + 4) / 4);
  for (size_t i = 0; i < out.size(); ++i) out[i] = reversed(uint8_t(v >> (8 * i)));
  return out;
}

}  // namespace

TEST(ReaderPcmFamily, BlocksUnpackToTheirSamples) {
  struct Case {
    const char* what;
    uint32_t kind, bits, channels;
    std::vector<uint8_t> in, out;
  };
  std::vector<Case> cases = {
      {"AES3 16 bits", 10, 16, 2, aes3_pair(16, 0x1234, 0xFEDC, 0xA5), {0x34, 0x12, 0xDC, 0xFE}},
      {"AES3 24 bits", 10, 24, 2, aes3_pair(24, 0x123456, 0x800001, 0xFF), {0x56, 0x34, 0x12, 0x01, 0x00, 0x80}},
      {"AES3 20 bits, shifted up to 24", 10, 20, 2, aes3_pair(20, 0x12345, 0xFFFFF, 0x00),
       {0x50, 0x34, 0x12, 0xF0, 0xFF, 0xFF}},
      // An AES3 element period of two channels: 6 bytes from 32, the other six slots dropped.
      {"AES3 element", 11, 24, 2,
       {0x1F, 0x45, 0x23, 0xF1, 0x0A, 0x00, 0x00, 0x08, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
       {0x51, 0x34, 0x12, 0x00, 0x00, 0x80}},
      {"HDMV 16 bits", 13, 16, 2, {0x12, 0x34, 0x80, 0x01}, {0x34, 0x12, 0x01, 0x80}},
      {"HDMV 24 bits", 13, 24, 2, {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF}, {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}},
      {"TWOS 16 bits", 14, 16, 1, {0x12, 0x34}, {0x34, 0x12}},
      {"TWOS 24 bits", 14, 24, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
  };
  // Four pairs of an eight-channel AES3 stream follow each other in the block.
  Case eight{"AES3 8 channels", 10, 16, 8, {}, {}};
  for (uint32_t p = 0; p < 4; ++p) {
    const auto pair = aes3_pair(16, 0x1111 * (p + 1), 0x0101 * (p + 1), p);
    eight.in.insert(eight.in.end(), pair.begin(), pair.end());
    for (uint32_t v : {0x1111 * (p + 1), 0x0101 * (p + 1)}) {
      eight.out.push_back(uint8_t(v));
      eight.out.push_back(uint8_t(v >> 8));
    }
  }
  cases.push_back(eight);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(pcm_family_block_bytes(c.kind, c.bits, c.channels), c.in.size());
    std::vector<uint8_t> out(64, 0xEE);
    ASSERT_EQ(unpack_pcm_block(c.kind, c.bits, c.channels, c.in.data(), out.data()), c.out.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.out.size()), c.out);
  }
  EXPECT_EQ(pcm_family_block_bytes(10, 18, 2), 0u);
  EXPECT_EQ(pcm_family_block_bytes(12, 20, 2), 0u);
  EXPECT_EQ(pcm_family_block_bytes(12, 24, 2), 3u);
}

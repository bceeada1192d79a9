// Time stamp field coders and the table CRC, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "stamp_fields.h"

namespace {

// Independent readers of the two layouts; they also check every marker bit.
bool read_pts(const uint8_t* p, int* prefix, uint64_t* v) {
  // Marker bits sit in bit 0 of bytes 0, 2 and 4, splitting the 33-bit value into 3, 15 and 15
  // bits; when one is clear, the outputs stay untouched.
  if (!(p[0] & 1) || !(p[2] & 1) || !(p[4] & 1)) return false;
  *prefix = p[0] >> 4;
  *v = (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] >> 1) << 15) |
       (uint64_t(p[3]) << 7) | (p[4] >> 1);
  return true;
}

// Six bytes: the bits 01, then the base in pieces of 3, 15 and 15 bits and a 9-bit extension, with
// a marker bit after each of these four. Since the markers fall inside bytes, bytes 0, 2 and 4
// each hold base bits on both sides of one, or base and extension bits.
bool read_scr(const uint8_t* p, uint64_t* base, uint32_t* ext) {
  if ((p[0] >> 6) != 1 || !(p[0] & 4) || !(p[2] & 4) || !(p[4] & 4) || !(p[5] & 1)) return false;
  *base = (uint64_t((p[0] >> 3) & 7) << 30) | (uint64_t(p[0] & 3) << 28) | (uint64_t(p[1]) << 20) |
          (uint64_t(p[2] >> 3) << 15) | (uint64_t(p[2] & 3) << 13) | (uint64_t(p[3]) << 5) | (p[4] >> 3);
  *ext = ((p[4] & 3u) << 7) | (p[5] >> 1);
  return true;
}

TEST(MuxStampFields, KnownFieldsByteForByte) {
  struct Case {
    // In 27 MHz ticks; the field holds time / 300. 27000000 gives 90000 = 2 * 2^15 + 24464, so
    // byte 2 is 2 << 1 | 1 = 0x05, and 24464 = 191 * 128 + 16 gives 0xBF and 16 << 1 | 1 = 0x21.
    int64_t time;
    int prefix;
    bool rounded;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, 2, false, {0x21, 0x00, 0x01, 0x00, 0x01}},
      {27000000, 2, false, {0x21, 0x00, 0x05, 0xBF, 0x21}},   // PTS 90000
      {27000000, 3, false, {0x31, 0x00, 0x05, 0xBF, 0x21}},   // PTS of a PTS+DTS pair
      {27000000, 1, false, {0x11, 0x00, 0x05, 0xBF, 0x21}},   // its DTS
      {299, 2, false, {0x21, 0x00, 0x01, 0x00, 0x01}},        // truncates
      {298, 2, true, {0x21, 0x00, 0x01, 0x00, 0x03}},         // (298 + 2) / 300 = 1
      {297, 2, true, {0x21, 0x00, 0x01, 0x00, 0x01}},
      {int64_t((uint64_t{1} << 33) - 1) * 300, 2, false, {0x2F, 0xFF, 0xFF, 0xFF, 0xFF}},
      {int64_t(uint64_t{1} << 33) * 300, 2, false, {0x21, 0x00, 0x01, 0x00, 0x01}},  // wraps at 2^33
  };
  for (const Case& c : cases) {
    uint8_t out[5];
    const int n = c.rounded ? write_pts_field_rounded(out, c.time, c.prefix) : write_pts_field(out, c.time, c.prefix);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), c.bytes) << "time " << c.time << " prefix " << c.prefix;
  }
}

TEST(MuxStampFields, ScrKnownFieldsAndExtension) {
  uint8_t out[6];
  ASSERT_EQ(write_scr_field(out, 0), 6);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x44, 0x00, 0x04, 0x00, 0x04, 0x01}));
  // The extension 299 = 2 * 128 + 43 is split: 2 goes into the low bits of 0x86, and 43 << 1 | 1
  // is the last byte, 0x57.
  write_scr_field(out, 27000000 + 299);  // base 90000, extension 299
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x44, 0x00, 0x16, 0xFC, 0x86, 0x57}));
}

TEST(MuxStampFields, RandomTimesRoundTripThroughIndependentReaders) {
  // The fixed seed makes a failing time come up again on the next run.
  std::mt19937_64 rng(7);
  for (int k = 0; k < 20000; ++k) {
    // 2^42 lies above 2^33 * 300 (about 2.58e12), so many of the times also exercise the wrap of
    // the base.
    const int64_t time = int64_t(rng() % (uint64_t{1} << 42));
    const int prefix = int(rng() % 16);
    uint8_t p[5], r[5], s[6];
    write_pts_field(p, time, prefix);
    write_pts_field_rounded(r, time, prefix);
    write_scr_field(s, time);
    int got_prefix = -1;
    uint64_t v = 0, vr = 0, base = 0;
    uint32_t ext = 0;
    ASSERT_TRUE(read_pts(p, &got_prefix, &v));
    EXPECT_EQ(got_prefix, prefix);
    EXPECT_EQ(v, uint64_t(time / 300) & ((uint64_t{1} << 33) - 1));
    ASSERT_TRUE(read_pts(r, &got_prefix, &vr));
    EXPECT_EQ(vr, uint64_t((time + 2) / 300) & ((uint64_t{1} << 33) - 1));
    ASSERT_TRUE(read_scr(s, &base, &ext));
    EXPECT_EQ(base, uint64_t(time / 300) & ((uint64_t{1} << 33) - 1));
    EXPECT_EQ(ext, uint32_t(time % 300));
  }
}

// Division has to round down here: -1 = -1 * 300 + 299, so the base is -1 and the extension 299.
// Plain C++ division would give 0 and -1.
TEST(MuxStampFields, NegativeTimeWrapsBelowTwoToThe33) {
  uint8_t p[5];
  write_pts_field(p, -1, 2);  // base -1 wraps to 2^33 - 1
  EXPECT_EQ(std::vector<uint8_t>(p, p + 5), (std::vector<uint8_t>{0x2F, 0xFF, 0xFF, 0xFF, 0xFF}));
  uint8_t s[6];
  uint64_t base = 0;
  uint32_t ext = 0;
  write_scr_field(s, -1);
  ASSERT_TRUE(read_scr(s, &base, &ext));
  EXPECT_EQ(base, (uint64_t{1} << 33) - 1);
  EXPECT_EQ(ext, 299u);
}

TEST(MuxCrc32, CheckValuesOfTablesAndStrings) {
  const char* check = "123456789";
  EXPECT_EQ(mpeg_crc32(reinterpret_cast<const uint8_t*>(check), 9), 0x0376E6E7u);
  // With no input the result is the all-ones start value, which shows that no final inversion is
  // applied.
  EXPECT_EQ(mpeg_crc32(nullptr, 0), 0xFFFFFFFFu);
  // A program association section (program 1 on PID 0x1000) and the CRC players accept for it.
  const uint8_t pat[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
  // The section length 0x0D counts the 9 bytes that follow it here plus the 4 CRC bytes.
  EXPECT_EQ(mpeg_crc32(pat, sizeof pat), 0x2AB104B2u);
  // A section followed by its own CRC gives zero.
  uint8_t with_crc[sizeof pat + 4];
  std::memcpy(with_crc, pat, sizeof pat);
  // The CRC goes in high byte first; in another order the remainder below would not come out as
  // zero.
  with_crc[12] = 0x2A, with_crc[13] = 0xB1, with_crc[14] = 0x04, with_crc[15] = 0xB2;
  EXPECT_EQ(mpeg_crc32(with_crc, sizeof with_crc), 0u);
}

}  // namespace

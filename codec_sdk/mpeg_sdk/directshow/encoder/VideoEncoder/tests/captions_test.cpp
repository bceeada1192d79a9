// The caption user-data formats as byte tables, and which queued entries a picture takes.
#include <gtest/gtest.h>

#include <vector>

#include "M2VCaptions.h"

namespace {

std::vector<uint8_t> Format(M2VCaptionQueue& q, M2VCaptionMode mode, int64_t s = 1000, int64_t e = 2000) {
  uint8_t out[kCaptionBlockBytes];
  const size_t n = q.Format(mode, s, e, out);
  return std::vector<uint8_t>(out, out + n);
}

void Add(M2VCaptionQueue& q, std::vector<uint8_t> bytes, int64_t start = 0, int64_t stop = 0) {
  q.Append(bytes.data(), bytes.size(), start, stop);
}

TEST(Captions, FormatsAsByteTables) {
  struct Case {
    const char* what;
    M2VCaptionMode mode;
    std::vector<std::vector<uint8_t>> entries;
    std::vector<uint8_t> want;
  } cases[] = {
      {"ATSC one pair", kCaptionAtsc, {{0x94, 0x2C}}, {'G', 'A', '9', '4', 0x03, 0x41, 0xFF, 0xFC, 0x94, 0x2C, 0xFF}},
      {"ATSC odd count", kCaptionAtsc, {{0x94, 0x2C, 0x20}},
       {'G', 'A', '9', '4', 0x03, 0x42, 0xFF, 0xFC, 0x94, 0x2C, 0xFC, 0x20, 0x00, 0xFF}},
      // 0x94 reversed 0x29, 0x2C reversed 0x34: count 1, then 00 01 00000 00101001 00110100 1.
      {"SCTE one pair", kCaptionScte, {{0x94, 0x2C}}, {0x03, 0x81, 0x08, 0x80, 0xA4, 0xD2}},
      {"C-Cube two entries", kCaptionCCube, {{0x94, 0x2C}, {0x41, 0x42, 0x43}},
       {2, 9, 0x94, 0x2C, 3, 9, 0x41, 0x42, 0x43, 0, 0}},
      {"C-Cube four entries", kCaptionCCube, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}},
       {2, 9, 1, 2, 2, 9, 3, 4, 2, 10, 5, 6, 2, 10, 7, 8}},
      {"pass-through", kCaptionPassthrough, {{0, 0, 0, 0, 0x11, 0x22}}, {0x11, 0x22}},
      {"pass-through header only", kCaptionPassthrough, {{1, 2, 3, 4}}, {}},
      {"nothing queued", kCaptionAtsc, {}, {}},
  };
  for (const Case& c : cases) {
    M2VCaptionQueue q;
    for (const auto& e : c.entries) Add(q, e);
    EXPECT_EQ(Format(q, c.mode), c.want) << c.what;
  }
}

TEST(Captions, ScteFieldCodeAndLength) {
  M2VCaptionQueue q;
  Add(q, {0x94, 0x2C, 0x94, 0x2C});  // the second pair starts at byte 2 of its entry
  const std::vector<uint8_t> b = Format(q, kCaptionScte);
  ASSERT_EQ(b.size(), (26u * 2 + 22 + 7) / 8);
  EXPECT_EQ(b[2] >> 3, 2);
  // The second pair's field bits (after 5 + 26 + 2 bits) are 01 as well.
  const size_t bit = 16 + 5 + 26 + 2;
  auto at = [&](size_t k) { return (b[k >> 3] >> (7 - (k & 7))) & 1; };
  EXPECT_EQ(at(bit), 0);
  EXPECT_EQ(at(bit + 1), 1);
}

TEST(Captions, PairLimitsAndDueEntries) {
  M2VCaptionQueue q;
  for (int i = 0; i < 60; ++i) Add(q, {0x80, static_cast<uint8_t>(i)});
  const std::vector<uint8_t> b = Format(q, kCaptionAtsc);
  ASSERT_EQ(b.size(), 8u + 3 * 31);
  EXPECT_EQ(b[5], 0x40 | 31);
  EXPECT_EQ(q.Size(), 29u);  // the rest wait for the next picture
  EXPECT_EQ(Format(q, kCaptionAtsc)[5], 0x40 | 29);

  // An entry whose times lie after the picture's stays queued.
  M2VCaptionQueue later;
  Add(later, {0x94, 0x2C}, 5000, 6000);
  EXPECT_TRUE(Format(later, kCaptionAtsc, 1000, 2000).empty());
  EXPECT_EQ(later.Size(), 1u);
  EXPECT_EQ(Format(later, kCaptionAtsc, 5000, 6000).size(), 11u);

  // Samples longer than an entry are cut to 256 bytes; a C-Cube chunk that cannot fit even
  // alone is cut to what fits (it would otherwise block the queue), later chunks wait.
  M2VCaptionQueue big;
  Add(big, std::vector<uint8_t>(300, 0x55));
  Add(big, std::vector<uint8_t>(10, 0x66));
  const std::vector<uint8_t> c = Format(big, kCaptionCCube);
  ASSERT_EQ(c.size(), kCaptionBlockBytes);
  EXPECT_EQ(c[0], 252);
  EXPECT_EQ(big.Size(), 1u);
}

}  // namespace

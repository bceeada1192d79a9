// The index file's byte layout: the initial blocks, the header update and the entry records.
#include <gtest/gtest.h>

#include <cstring>

#include "sink_index_file.h"

using namespace sinkidx;

namespace {
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
// Joins two 16-bit words, low word first, without the writer's own helpers.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | (uint32_t(U16(b, at + 2)) << 16); }
}  // namespace

// The path's folders must be gone from the name, and outside the name field just the two version
// words may differ from zero.
TEST(SinkIndexFile, InitialBlocksCarryOnlyTheNameAndVersions) {
  const std::vector<uint8_t> b = InitialBlocks("/tmp/out/dump000001.mpg");
  ASSERT_EQ(b.size(), 304u);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data()), ".\\dump000001.mpg");
  EXPECT_EQ(U16(b, 260), 0x0100);
  EXPECT_EQ(U16(b, 262), 0);
  EXPECT_EQ(U16(b, 264), 0x0100);
  for (size_t i = 256; i < 304; ++i) {
    const bool version_byte = i == 260 || i == 261 || i == 264 || i == 265;
    // The four version bytes are compared with themselves here, as the 16-bit checks above cover
    // them.
    EXPECT_EQ(b[i], version_byte ? b[i] : 0) << i;
  }
  // Backslash folders count as folders too; a long name keeps 255 characters and the zero.
  EXPECT_STREQ(reinterpret_cast<const char*>(InitialBlocks("C:\\v\\a.m2v").data()), ".\\a.m2v");
  // The prefix and 253 of the 400 letters fill the field; strlen stops at the zero in byte 255.
  const std::vector<uint8_t> longer = InitialBlocks(std::string(400, 'x'));
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(longer.data())), 255u);
}

TEST(SinkIndexFile, HeaderUpdateTable) {
  struct Row {
    int type;
    bool i, p, b;
    uint32_t tag;
    const char* code;
    const char* set;
    uint16_t flags;
  };
  const Row rows[] = {
      {0, true, true, true, 0, "MVOS", "IPB", 0},   {1, true, true, false, 224, "M2PR", "IP", 4},
      {2, true, false, true, 0xE1, "M2TR", "I", 4}, {0, false, true, true, 0, "MVOS", "", 0},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> b = InitialBlocks("a.mpg");
    HeaderUpdate u{r.type, r.i, r.p, r.b, r.tag, 77};
    ApplyHeaderUpdate(b.data(), u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[256]), 4), r.code);
    EXPECT_EQ(U16(b, 262), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[284]), r.set);
    EXPECT_EQ(U16(b, 288), r.flags);
    EXPECT_EQ(U16(b, 294), uint16_t(r.tag));
    EXPECT_EQ(U32(b, 300), 77u);
    // Spelled out again so that a changed constant in the writer is noticed.
    const uint8_t id[16] = {0x79, 0x4B, 0xEC, 0xE6, 0x52, 0x39, 0xB5, 0x4B, 0x8B, 0xE9, 0x82, 0x6D, 0x48, 0xA0, 0x25, 0xC8};
    EXPECT_EQ(std::memcmp(&b[268], id, 16), 0);
  }
}

TEST(SinkIndexFile, EntryRoundTripIsLittleEndian) {
  IndexEntry e;
  // As a 64-bit two's complement number, -5 is FB followed by seven FF bytes, which shows both the
  // low-byte-first order and the sign.
  e.time = -5;
  e.frame = 0x01020304;
  e.type[0] = 'B';
  // The value needs more than 32 bits, so a cut-off upper half would show after decoding.
  e.position = 0x1122334455LL;
  uint8_t b[kEntrySize];
  EncodeEntry(e, b);
  EXPECT_EQ(b[0], 0xFB);
  EXPECT_EQ(b[7], 0xFF);
  EXPECT_EQ(b[8], 0x04);
  EXPECT_EQ(b[12], 'B');
  EXPECT_EQ(b[13], 0);
  EXPECT_EQ(b[16], 0x55);
  const IndexEntry d = DecodeEntry(b);
  EXPECT_EQ(d.time, e.time);
  EXPECT_EQ(d.frame, e.frame);
  EXPECT_EQ(d.position, e.position);
}

/*
 * Checks the stream's reads, writes, end-of-data codes and buffer hand-over with small inputs
 * whose expected bytes are written out. CMP4BaseStream and CBaseStream run side by side where
 * their overread codes differ, and one shared sequence runs over memory, a file and a source to
 * show that all three behave alike.
 */
#include "base_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Takes whole bytes only: a byte still being filled by WriteBit is not in GetWrittenSize.
std::vector<uint8_t> written(CMP4BaseStream& s) {
  return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.GetWrittenSize());
}

TEST(BaseStream, FixedWidthReads) {
  // The 18 bytes are used up exactly: 4 for the U32, 8 for the U64 (1 * 2^32 + 2), 4 and then 2
  // for the two fixed-point values.
  const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 1, 0, 0, 0, 2, 0x00, 0x01, 0x80, 0x00, 0x01, 0x80};
  CMP4BaseStream s;
  ASSERT_EQ(s.AttachMemory(data, sizeof(data)), 0);
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  float f = 0;
  EXPECT_EQ(s.ReadU32(&u32), 0);
  EXPECT_EQ(u32, 305419896u);
  EXPECT_EQ(s.ReadU64(&u64), 0);
  EXPECT_EQ(u64, 4294967298ull);
  EXPECT_EQ(s.ReadFixed16_16(&f), 0);
  EXPECT_FLOAT_EQ(f, 1.5f);
  EXPECT_EQ(s.ReadFixed8_8(&f), 0);
  EXPECT_FLOAT_EQ(f, 1.5f);
  EXPECT_EQ(s.GetRemaining(), 0u);
}

TEST(BaseStream, OverlongReadAtTheCurrentPosition) {
  const uint8_t data[] = {1, 2, 3};
  uint8_t out[4];
  CMP4BaseStream mp4;
  ASSERT_EQ(mp4.AttachMemory(data, 3), 0);
  // The same overlong read gives 30 here and -90 for CBaseStream, and the position stays 0 in
  // both.
  EXPECT_EQ(mp4.Read(out, 4, 0), 30);
  EXPECT_EQ(mp4.GetPosition(), 0u);
  QRT_COMMON::STREAMS::CBaseStream mxf;
  ASSERT_EQ(mxf.AttachMemory(data, 3), 0);
  EXPECT_EQ(mxf.Read(out, 4, 0), -90);
  EXPECT_EQ(mxf.GetPosition(), 0u);
  // An absolute read outside the copy is refused, not read past it.
  EXPECT_EQ(mxf.Read(out, 4, 1), -90);
  EXPECT_EQ(mxf.AttachMemory(nullptr, 3), -30);
}

TEST(BaseStream, BitReads) {
  const uint8_t data[] = {0xA5, 0x3C};
  CMP4BaseStream s;
  ASSERT_EQ(s.AttachMemory(data, 2), 0);
  uint32_t v = 0;
  EXPECT_EQ(s.ReadBits(3, &v), 0);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(s.ReadBits(5, &v), 0);
  EXPECT_EQ(v, 5u);
  uint8_t b = 0;
  // The two bit reads used all 8 bits of 0xA5, so the byte read starts at 0x3C.
  EXPECT_EQ(s.ReadU8(&b), 0);
  EXPECT_EQ(b, 0x3C);
}

TEST(BaseStream, Writes) {
  CMP4BaseStream s;
  uint8_t b = 0;
  EXPECT_EQ(s.WriteU8(1), -28);
  ASSERT_EQ(s.InitWriteBuffer(64), 0);
  s.WriteFixed16_16(1.0f);
  s.WriteFixed16_16(72.0f);
  s.WriteFixed16_16(1.5f);
  s.WriteFixed8_8(1.0f);
  // Twelve ones fill 0xFF and half of the next byte; 0, 00 and 1 complete it as 0xF1. The bits 101
  // plus five padding zeros from ByteAlign make 0xA0.
  s.WriteBits(12, 0xFFF);
  s.WriteBits(1, 0);
  s.WriteBits(2, 0);
  s.WriteBits(1, 1);
  s.WriteBits(3, 5);
  s.ByteAlign();
  EXPECT_EQ(s.Write(nullptr, 10), 0);
  s.WriteU24(0x123456);
  std::vector<uint8_t> want = {0, 1, 0, 0, 0, 0x48, 0, 0, 0, 1, 0, 0, 1, 0, 0xFF, 0xF1, 0xA0};
  want.insert(want.end(), 10, 0);
  want.insert(want.end(), {0x12, 0x34, 0x56});
  EXPECT_EQ(written(s), want);
  (void)b;
}

TEST(BaseStream, WritesNeverPassTheCapacity) {
  QRT_COMMON::STREAMS::CBaseStream s;
  ASSERT_EQ(s.InitWriteBuffer(4), 0);
  EXPECT_EQ(s.writeUInt32(0xDEADBEEF), 0);
  // Four bytes fill the buffer, so the fifth is refused and the written size stays 4.
  EXPECT_EQ(s.writeUInt8(1), -28);
  EXPECT_EQ(s.GetWrittenSize(), 4u);
  s.RewindWrite();
  EXPECT_EQ(s.GetWrittenSize(), 0u);
  EXPECT_EQ(s.writeUInt16(0x0102), 0);
  EXPECT_EQ(s.GetBuffer()[0], 1);
  // The pointer has to be taken before Reset(false), which forgets it; the test then owns the
  // memory and frees it.
  uint8_t* taken = s.GetBuffer();
  s.Reset(false);
  EXPECT_EQ(s.GetBuffer(), nullptr);
  std::free(taken);
}

// Returns nonzero for a range beyond its data, which Read reports as a failure.
class VectorSource : public IStreamSource {
 public:
  explicit VectorSource(std::vector<uint8_t> d) : d_(std::move(d)) {}
  uint64_t GetSize() override { return d_.size(); }
  int ReadAt(void* dst, uint32_t count, uint64_t offset, uint32_t*) override {
    if (offset + count > d_.size()) return 1;
    std::memcpy(dst, d_.data() + offset, count);
    return 0;
  }
 private:
  std::vector<uint8_t> d_;
};

TEST(BaseStream, SkipThenReadForEverySource) {
  std::vector<uint8_t> data = {10, 11, 12, 13, 14, 15};
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  VectorSource src(data);
  for (int kind = 0; kind < 3; ++kind) {
    // A fresh stream for each kind keeps an earlier buffer or file from taking precedence.
    CMP4BaseStream s;
    if (kind == 0) { ASSERT_EQ(s.AttachMemory(data.data(), data.size()), 0); }
    if (kind == 1) { ASSERT_EQ(s.AttachFile(f), 0); }
    if (kind == 2) { ASSERT_EQ(s.AttachSource(&src), 0); }
    EXPECT_EQ(s.GetRemaining(), 6u);
    EXPECT_EQ(s.Read(nullptr, 2, 0), 0);
    uint16_t v = 0;
    EXPECT_EQ(s.ReadU16(&v), 0) << kind;
    // Skipping 2 bytes puts 12 and 13 next. The absolute read at 5 then fetches 15 and leaves the
    // position at 2 + 2 = 4.
    EXPECT_EQ(v, 12 * 256 + 13) << kind;
    uint8_t at = 0;
    EXPECT_EQ(s.Read(&at, 1, 5), 0);
    EXPECT_EQ(at, 15);
    EXPECT_EQ(s.GetPosition(), 4u);
  }
  std::fclose(f);
}

TEST(BaseStream, PositionsAreSixtyFourBit) {
  // With 8 bytes available, a count of 2^32 + 5 cut to 32 bits would be 5 and would pass; the
  // result 30 shows that the full count is compared.
  VectorSource src(std::vector<uint8_t>(8));
  CMP4BaseStream s;
  ASSERT_EQ(s.AttachSource(&src), 0);
  // A skip consumes without reading; the count is checked against the size only.
  EXPECT_EQ(s.Read(nullptr, (1ull << 32) + 5, 0), 30);
  EXPECT_EQ(s.Read(nullptr, 5, 0), 0);
  EXPECT_EQ(s.GetPosition(), 5u);
}

}  // namespace

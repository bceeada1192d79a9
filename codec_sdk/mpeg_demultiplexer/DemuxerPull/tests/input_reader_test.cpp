// The input reader over the async file source: reads at random positions equal the file, the
// last read commits exactly the bytes that remain, the position rules and a failing reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "InputStreamReader.h"
#include "file_source.h"
#include "com/api.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"

using DMX::InputStreamReader;

namespace {

struct FailingReader : IAsyncReader {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_FAIL; }
  HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_FAIL; }
  HRESULT WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_FAIL; }
  HRESULT SyncReadAligned(IMediaSample*) override { return E_FAIL; }
  HRESULT SyncRead(LONGLONG, LONG, BYTE*) override { return HRESULT(0x80070005); }
  HRESULT Length(LONGLONG*, LONGLONG*) override { return E_FAIL; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
};

class InputReaderTest : public RegistryTest {};

}  // namespace

TEST_F(InputReaderTest, ReadsEqualTheFile) {
  std::mt19937 rng(21);
  std::vector<uint8_t> file(250000);
  for (auto& b : file) b = uint8_t(rng());
  const std::string path = dir_.file("in.bin");
  ASSERT_TRUE(zandu_test::write_file(path, file));
  mpgdmx_test::Source src(path);
  IAsyncReader* async = src.reader;
  {
    InputStreamReader reader(async);
    EXPECT_EQ(reader.GetTotalLength(), int64_t(file.size()));
    EXPECT_EQ(reader.GetAvailableLength(), int64_t(file.size()));
    EXPECT_FALSE(reader.SetPosition(0x7FFFFFFFFFFFFFFFLL));
    EXPECT_EQ(reader.GetPosition(), 0);
    SPL::BufferSequential buffer(70000);
    for (int i = 0; i < 40; ++i) {
      buffer.Clear();
      const int64_t at = int64_t(rng() % file.size());
      ASSERT_TRUE(reader.SetPosition(at));
      const uint32_t want = 1 + rng() % 60000;
      uint32_t got = 0;
      const HRESULT hr = reader.SyncRead(&buffer, want, &got);
      const uint32_t expected = uint32_t(std::min<int64_t>(want, int64_t(file.size()) - at));
      ASSERT_EQ(got, expected) << at << " + " << want;
      EXPECT_EQ(hr, expected == want ? S_OK : S_FALSE);
      EXPECT_EQ(buffer.GetReadSize(), expected);
      EXPECT_EQ(reader.GetPosition(), at + expected);
      EXPECT_TRUE(std::equal(buffer.GetReadPtr(), buffer.GetReadPtr() + expected, file.begin() + at));
    }
    // A sequential pass ends with exactly the remaining bytes, then nothing.
    ASSERT_TRUE(reader.SetPosition(0));
    std::vector<uint8_t> all;
    for (;;) {
      buffer.Clear();
      uint32_t got = 0;
      const HRESULT hr = reader.SyncRead(&buffer, 65536, &got);
      all.insert(all.end(), buffer.GetReadPtr(), buffer.GetReadPtr() + got);
      if (hr == S_FALSE) break;
    }
    EXPECT_EQ(all, file);
    buffer.Clear();
    uint32_t got = 7;
    EXPECT_EQ(reader.SyncRead(&buffer, 100, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buffer.GetReadSize(), 0u);
    // The count is limited to the buffer's free space; 0 answers S_FALSE at once.
    SPL::BufferSequential small(1000);
    ASSERT_TRUE(reader.SetPosition(10));
    EXPECT_EQ(reader.SyncRead(&small, 5000, &got), S_OK);
    EXPECT_EQ(got, 1000u);
    EXPECT_EQ(reader.SyncRead(&small, 0, &got), S_FALSE);
  }
}

TEST_F(InputReaderTest, FailingReader) {
  FailingReader failing;
  InputStreamReader reader(&failing);
  EXPECT_EQ(reader.GetTotalLength(), 0);
  EXPECT_EQ(reader.GetAvailableLength(), 0);
  SPL::BufferSequential buffer(100);
  uint32_t got = 9;
  EXPECT_EQ(reader.SyncRead(&buffer, 50, &got), HRESULT(0x80070005));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(buffer.GetReadSize(), 0u);
  EXPECT_EQ(reader.GetPosition(), 0);
}

namespace {

// An input in memory whose available length grows by `growth` bytes before every read (an
// input still being written) and by `growth_after` once the read is done (the writer adds
// bytes between the read and the next length query); both 0 is a finished input.
struct GrowingReader : FailingReader {
  std::vector<uint8_t> bytes;
  int64_t available = 0;
  int64_t growth = 0;
  int64_t growth_after = 0;
  HRESULT SyncRead(LONGLONG at, LONG count, BYTE* out) override {
    available = std::min<int64_t>(int64_t(bytes.size()), available + growth);
    const int64_t have = std::max<int64_t>(0, std::min<int64_t>(count, available - at));
    if (have > 0) std::memcpy(out, bytes.data() + at, size_t(have));
    available = std::min<int64_t>(int64_t(bytes.size()), available + growth_after);
    return have == count ? S_OK : S_FALSE;
  }
  HRESULT Length(LONGLONG* total, LONGLONG* avail) override {
    *total = *avail = available;
    return S_OK;
  }
};

}  // namespace

// Reads into a buffer that takes its memory as it fills commit what the same reads into a
// buffer of the whole limit commit (bytes, results, positions, the limit's cut); the block
// stays as small as the bytes allow, and past the end of a finished input it does not grow.
TEST(InputReaderGrowing, ReadsAsIntoTheWholeBufferWithTheMemoryTheBytesNeed) {
  constexpr uint32_t kLimit = 0x400000;
  std::mt19937 rng(5);
  for (const size_t size : {size_t(0), size_t(3000), size_t(40000), size_t(900000), size_t(5000000)}) {
    GrowingReader input;
    input.bytes.resize(size);
    for (auto& b : input.bytes) b = uint8_t(rng());
    input.available = int64_t(size);
    InputStreamReader plain(&input), growing(&input);
    SPL::BufferSequential whole(kLimit), lazy(InputStreamReader::kGrowingFirstBlock);
    for (int i = 0; i < 60; ++i) {
      // Reads within the input, to its end and past it (the scans' ask for the free space).
      const uint32_t count = i % 7 == 6 ? whole.GetWriteSize() : 1 + rng() % 300000;
      uint32_t a = 0, b = 0;
      const HRESULT ha = plain.SyncRead(&whole, count, &a);
      const HRESULT hb = growing.SyncReadGrowing(&lazy, kLimit, count, &b);
      ASSERT_EQ(ha, hb) << size << " read " << i;
      ASSERT_EQ(a, b) << size << " read " << i;
      ASSERT_EQ(plain.GetPosition(), growing.GetPosition());
      ASSERT_EQ(whole.GetReadSize(), lazy.GetReadSize());
      ASSERT_EQ(InputStreamReader::GrowingFreeSize(lazy, kLimit), whole.GetWriteSize());
      ASSERT_TRUE(std::equal(whole.GetReadPtr(), whole.GetReadPtr() + whole.GetReadSize(), lazy.GetReadPtr()));
      ASSERT_LE(lazy.GetCapacity(), kLimit);
      // As the scans do: skip what was parsed, compact when little room is left.
      const int32_t skip = int32_t(rng() % (whole.GetReadSize() + 1));
      whole.Skip(skip);
      lazy.Skip(skip);
      if (whole.GetWriteSize() < 0x20000) {
        whole.Compact();
        lazy.Compact();
      }
      if (rng() % 9 == 0) {
        const int64_t at = int64_t(rng() % (size + 1));
        plain.SetPosition(at);
        growing.SetPosition(at);
        whole.Clear();
        lazy.Clear();
      }
    }
    if (size <= 40000) {
      EXPECT_EQ(lazy.GetCapacity(), InputStreamReader::kGrowingFirstBlock) << size;
    }
  }
}

// An input still being written: past its available length the reads go on in steps while
// each step fills, and every byte taken is the input's.
TEST(InputReaderGrowing, PastTheAvailableLengthTakesWhatArrives) {
  GrowingReader input;
  input.bytes.resize(1000000);
  for (size_t i = 0; i < input.bytes.size(); ++i) input.bytes[i] = uint8_t(i * 7 + (i >> 9));
  input.available = 100000;
  input.growth = 150000;
  InputStreamReader reader(&input);
  SPL::BufferSequential lazy(InputStreamReader::kGrowingFirstBlock);
  uint32_t got = 0;
  ASSERT_EQ(reader.SyncReadGrowing(&lazy, 0x400000, 100000, &got), S_OK);
  ASSERT_EQ(got, 100000u);
  const HRESULT hr = reader.SyncReadGrowing(&lazy, 0x400000, 0x400000, &got);
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_GT(got, 0u);
  EXPECT_EQ(lazy.GetReadSize(), 100000u + got);
  EXPECT_EQ(reader.GetPosition(), int64_t(lazy.GetReadSize()));
  EXPECT_TRUE(std::equal(lazy.GetReadPtr(), lazy.GetReadPtr() + lazy.GetReadSize(), input.bytes.begin()));
  // The limit cuts the count as a buffer of that size would; at the limit nothing is read.
  SPL::BufferSequential small(16);
  InputStreamReader again(&input);
  EXPECT_EQ(again.SyncReadGrowing(&small, 100, 500, &got), S_OK);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(again.SyncReadGrowing(&small, 100, 500, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  FailingReader failing;
  InputStreamReader broken(&failing);
  EXPECT_EQ(broken.SyncReadGrowing(&small, 200, 50, &got), HRESULT(0x80070005));
}

// Bytes the writer adds after a short read and before the length is asked again were never
// read: what is committed is only what the reads brought, and the bytes come in order.
TEST(InputReaderGrowing, ShortReadCommitsOnlyTheBytesItRead) {
  GrowingReader input;
  input.bytes.resize(300000);
  for (size_t i = 0; i < input.bytes.size(); ++i) input.bytes[i] = uint8_t(1 + (i * 13 + (i >> 8)) % 255);
  input.available = 1000;
  input.growth_after = 7000;
  InputStreamReader reader(&input);
  SPL::BufferSequential buffer(0x100000);
  for (int i = 0; i < 80 && reader.GetPosition() < int64_t(input.bytes.size()); ++i) {
    uint32_t got = 0;
    const HRESULT hr = reader.SyncRead(&buffer, 20000, &got);
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << i;
    ASSERT_EQ(reader.GetPosition(), int64_t(buffer.GetReadSize()));
    ASSERT_TRUE(std::equal(buffer.GetReadPtr(), buffer.GetReadPtr() + buffer.GetReadSize(), input.bytes.begin()))
        << "read " << i << " committed bytes the input never gave";
  }
  EXPECT_EQ(reader.GetPosition(), int64_t(input.bytes.size()));
}

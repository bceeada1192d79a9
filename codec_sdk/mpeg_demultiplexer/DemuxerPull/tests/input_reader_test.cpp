// The input reader over the async file source: reads at random positions equal the file, the
// last read commits exactly the bytes that remain, the position rules and a failing reader.
#include <gtest/gtest.h>

#include <random>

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

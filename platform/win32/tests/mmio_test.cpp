/*
 * Tests the chunk writer through real files: the exact bytes of a nested RIFF file, the refused
 * arguments and the injected failures. Chunks are opened from the outside in and must be ascended
 * from the inside out, since each outer size covers the chunks within it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/mmio.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

std::u16string Wide(const std::string& s) { return platform_utf8_to_utf16(s); }

TEST(Mmio, WritesChunksAndPatchesDirtySizes) {
  zandu_test::TempDir dir;
  const std::string path = dir.file("t.riff");
  HMMIO h = mmioOpenW(Wide(path).c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff{0, 0, mmioFOURCC('T', 'E', 'S', 'T'), 0, 0};
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
  // The data starts after the 4-byte id and the 4-byte size, at the form type.
  EXPECT_EQ(riff.dwDataOffset, 8u);
  MMCKINFO list{0, 0, mmioFOURCC('I', 'N', 'F', 'O'), 0, 0};
  ASSERT_EQ(mmioCreateChunk(h, &list, MMIO_CREATELIST), MMSYSERR_NOERROR);
  MMCKINFO odd{mmioFOURCC('o', 'd', 'd', ' '), 0, 0, 0, 0};
  ASSERT_EQ(mmioCreateChunk(h, &odd, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioWrite(h, "abc", 3), 3);
  // The chunk was created with size 0; the flag asks mmioAscend to write the real size back.
  odd.dwFlags |= MMIO_DIRTY;
  ASSERT_EQ(mmioAscend(h, &odd, 0), MMSYSERR_NOERROR);
  // The size counts the three data bytes only. The pad byte that makes the chunk even is in the
  // file but not in cksize.
  EXPECT_EQ(odd.cksize, 3u);
  list.dwFlags |= MMIO_DIRTY;
  ASSERT_EQ(mmioAscend(h, &list, 0), MMSYSERR_NOERROR);
  // A chunk whose size was given up front is left as it stands.
  MMCKINFO fixed{mmioFOURCC('f', 'i', 'x', 'd'), 2, 0, 0, 0};
  ASSERT_EQ(mmioCreateChunk(h, &fixed, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioWrite(h, "xy", 2), 2);
  ASSERT_EQ(mmioAscend(h, &fixed, 0), MMSYSERR_NOERROR);
  riff.dwFlags |= MMIO_DIRTY;
  ASSERT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);

  // LIST holds 4 + (8 + 3 + 1) = 16 bytes, 0x10. RIFF holds 4 + 24 for the list + 10 for "fixd" =
  // 38, 0x26. Lengths are given explicitly because the literals contain zero bytes.
  const std::string want = std::string("RIFF\x26\0\0\0TEST", 12) + std::string("LIST\x10\0\0\0INFO", 12) +
                           std::string("odd \3\0\0\0abc\0", 12) + std::string("fixd\2\0\0\0xy", 10);
  const std::vector<uint8_t> got = zandu_test::read_file(path);
  EXPECT_EQ(std::string(got.begin(), got.end()), want);
}

TEST(Mmio, RefusesWhatItCannotDo) {
  zandu_test::TempDir dir;
  EXPECT_EQ(mmioOpenW(Wide(dir.file("a")).c_str(), nullptr, MMIO_WRITE), nullptr);  // no MMIO_CREATE
  EXPECT_EQ(mmioOpenW(Wide(dir.file("no/such/folder")).c_str(), nullptr, MMIO_CREATE | MMIO_WRITE), nullptr);
  EXPECT_EQ(mmioOpenW(nullptr, nullptr, MMIO_CREATE | MMIO_WRITE), nullptr);
  EXPECT_EQ(mmioClose(nullptr, 0), MMIOERR_CANNOTCLOSE);
  EXPECT_EQ(mmioWrite(nullptr, "a", 1), -1);
}

TEST(Mmio, InjectedFailures) {
  zandu_test::TempDir dir;
  const std::u16string path = Wide(dir.file("f"));
  // The number says which coming call of that kind fails, counting from 1.
  platform_mmio_fail_call(PlatformMmioCall::Open, 1);
  EXPECT_EQ(mmioOpenW(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE), nullptr);
  HMMIO h = mmioOpenW(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);  // only the one call
  ASSERT_NE(h, nullptr);
  MMCKINFO c{mmioFOURCC('a', 'b', 'c', 'd'), 0, 0, 0, 0};
  platform_mmio_fail_call(PlatformMmioCall::CreateChunk, 1);
  EXPECT_EQ(mmioCreateChunk(h, &c, 0), MMIOERR_CANNOTWRITE);
  // The same chunk succeeds on a second try, so the injected failure left the handle usable.
  EXPECT_EQ(mmioCreateChunk(h, &c, 0), MMSYSERR_NOERROR);
  // With 2 the first write passes and the second returns -1.
  platform_mmio_fail_call(PlatformMmioCall::Write, 2);
  EXPECT_EQ(mmioWrite(h, "a", 1), 1);
  EXPECT_EQ(mmioWrite(h, "a", 1), -1);
  platform_mmio_fail_call(PlatformMmioCall::Ascend, 1);
  c.dwFlags |= MMIO_DIRTY;
  EXPECT_EQ(mmioAscend(h, &c, 0), MMIOERR_CANNOTWRITE);
  platform_mmio_fail_call(PlatformMmioCall::Close, 1);
  // The handle must not be used or closed again after this.
  EXPECT_EQ(mmioClose(h, 0), MMIOERR_CANNOTCLOSE);  // the handle is gone all the same
}

}  // namespace

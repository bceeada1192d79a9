// The bit reader's codes and lengths, the aligned blocks, and NAL assembly over any cut of
// the byte stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "bitreader.h"
#include "bitwriter.h"
#include "nal.h"

namespace zandu::avcdec {
namespace {

TEST(BitReader, ExpGolombCodes) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t ue;
    int32_t se;
  };
  // 1 -> 0; 010 -> 1 / +1; 011 -> 2 / -1; 00100 -> 3 / +2; 32 zeros: no value.
  const Case cases[] = {{{0x80}, 0, 0},
                        {{0x40}, 1, 1},
                        {{0x60}, 2, -1},
                        {{0x20}, 3, 2},
                        {{0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFEu, -INT32_MAX},
                        {{0x00, 0x00, 0x00, 0x00, 0x80}, kBadGolomb, INT32_MIN}};
  for (const Case& c : cases) {
    // Reading a code moves the position, so the unsigned and the signed reading each start with a
    // reader of their own.
    avcdec_bitreader a(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(a.ue(), c.ue);
    avcdec_bitreader b(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(b.se(), c.se);
  }
}

TEST(BitReader, LengthsStopAtTheStopBitAndReadsPastTheEndGiveOnes) {
  const uint8_t stop_only[] = {0x80, 0x00};
  avcdec_bitreader a(stop_only, 2);
  // The stop bit itself is counted and the zeros after it are not, so a lone stop bit leaves one
  // bit.
  EXPECT_EQ(a.bits_left(), 1);
  const uint8_t data[] = {0xA5, 0x0F, 0x30};
  avcdec_bitreader b(data, 3);
  // Two full bytes and the first four bits of 0x30 (0011 0000), whose last one bit is the stop
  // bit: 16 + 4 = 20.
  EXPECT_EQ(b.bit_length(), 20);
  EXPECT_EQ(b.bits(4), 0xAu);
  EXPECT_EQ(b.bits(12), 0x50Fu);
  // This read runs past the 20 bits of the length but stays inside the three bytes, so the stored
  // zeros come back. Ones are supplied only after the last byte.
  EXPECT_EQ(b.bits(8), 0x30u);
  EXPECT_EQ(b.bits(32), 0xFFFFFFFFu);  // past the data
  avcdec_bitreader c(data, 3);
  c.skip(3);
  EXPECT_EQ(c.bits(32), 0x287987FFu);  // the 21 bits after the first 3, then ones
}

TEST(BitReader, WideReadsAtEveryOffset) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(64);
  for (auto& b : data) b = uint8_t(rng());
  // The offsets cover each bit position of a 64-bit word. The furthest read ends at bit 95 of 512,
  // so the end of the data plays no part here.
  for (int offset = 0; offset < 64; ++offset) {
    for (int n : {1, 7, 16, 17, 31, 32}) {
      avcdec_bitreader br(data.data(), data.size());
      br.skip(offset);
      uint64_t expected = 0;
      for (int i = 0; i < n; ++i) {
        const int at = offset + i;
        // Builds the expected value bit by bit, the highest bit of each byte first.
        expected = (expected << 1) | ((data[at / 8] >> (7 - at % 8)) & 1);
      }
      EXPECT_EQ(br.bits(n), expected) << offset << " " << n;
    }
  }
}

// The window reads what the reader reads, code for code, across its refills, near the end of
// the data and past it (ones), and hands the reader its position.
TEST(BitWindow, ReadsAsTheReaderAcrossRefillsAndTheEnd) {
  std::mt19937 rng(11);
  // The sizes lie around 8 bytes and include an empty buffer, with one size long enough for
  // several refills.
  for (size_t size : {size_t(0), size_t(1), size_t(5), size_t(8), size_t(9), size_t(40)}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> data(size);
      // Sparse bits too, so long Exp-Golomb codes come up.
      for (auto& b : data) b = uint8_t(round & 1 ? rng() : rng() & rng() & rng() & 0x81);
      avcdec_bitreader ref(data.data(), data.size());
      avcdec_bitreader src(data.data(), data.size());
      // Up to 10 bits are skipped first, so the window also starts in mid-byte, and with the
      // smallest sizes already past the end.
      const int start = int(rng() % 11);
      ref.skip(start);
      src.skip(start);
      avcdec_bit_window w(src);
      for (int step = 0; step < 40; ++step) {
        const int op = int(rng() % 4), n = 1 + int(rng() % 32);
        const std::string at = "size " + std::to_string(size) + " round " + std::to_string(round) + " step " +
                               std::to_string(step);
        if (op == 0) {
          ASSERT_EQ(w.bits(n), ref.bits(n)) << at << " bits " << n;
        } else if (op == 1) {
          ASSERT_EQ(w.ue(), ref.ue()) << at;
        } else if (op == 2) {
          ASSERT_EQ(w.se(), ref.se()) << at;
        } else {
          // A peek must not move either side, which the position check below confirms.
          ASSERT_EQ(w.peek(n), ref.peek(n)) << at << " peek " << n;
        }
        ASSERT_EQ(w.position(), ref.position()) << at;
        ASSERT_EQ(w.bits_left(), ref.bits_left()) << at;
      }
      EXPECT_EQ(src.position(), start);  // the reader stays until the window hands it on
      w.sync();
      EXPECT_EQ(src.position(), ref.position());
    }
  }
}

TEST(AlignedBlock, AlignmentAndHiddenWords) {
  for (size_t align : {size_t{0}, size_t{1}, size_t{16}, size_t{64}}) {
    void* p = avcdec_aligned_alloc(100, align);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (align ? align : 1), 0u);
    // Three size_t words lie right before the block. The second holds the requested size and the
    // third the alignment, with a request for 0 stored as 1.
    const size_t* hidden = static_cast<size_t*>(p) - 3;
    EXPECT_EQ(hidden[1], 100u);
    EXPECT_EQ(hidden[2], align ? align : 1);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<uint8_t*>(p)[i], 0);
    avcdec_aligned_free(p);
  }
  uint8_t src[203], dst[203];
  for (int i = 0; i < 203; ++i) src[i] = uint8_t(i * 7);
  avcdec_block_copy(dst, src, 203);
  EXPECT_EQ(0, memcmp(dst, src, 203));
  avcdec_block_clear(dst, 199);
  for (int i = 0; i < 199; ++i) EXPECT_EQ(dst[i], 0);
  // src[200] is 1400 mod 256 = 120, not zero, so a clear that ran on to this byte would be seen.
  EXPECT_EQ(dst[200], src[200]);
}

// All units of a stream fed in pieces of the given sizes (0 = the rest at once).
std::vector<std::vector<uint8_t>> units_of(const std::vector<uint8_t>& stream, const std::vector<size_t>& pieces,
                                           avcdec_nal_assembler& nal) {
  std::vector<std::vector<uint8_t>> units;
  size_t at = 0, piece = 0;
  while (at < stream.size()) {
    // An empty list feeds the whole stream in one call. Otherwise the sizes are used in turn,
    // starting again after the last, and the next line holds them between 1 and what is left, so
    // the loop always moves on.
    size_t n = pieces.empty() ? stream.size() - at : pieces[piece++ % pieces.size()];
    n = std::min(std::max<size_t>(n, 1), stream.size() - at);
    size_t off = 0;
    while (off < n) {
      size_t taken = 0;
      const bool done = nal.feed(stream.data() + at + off, n - off, &taken);
      off += taken;
      // Without a finished unit the loop drops the rest of the piece, so it relies on feed()
      // having taken all of it.
      if (!done) break;
      // The bytes are copied out before unit_done(), which releases the unit so that the next one
      // can be gathered.
      units.emplace_back(nal.unit(), nal.unit() + nal.unit_size());
      nal.unit_done();
    }
    at += n;
  }
  // No start code follows the last unit, so only the flush can end it.
  if (nal.flush()) units.emplace_back(nal.unit(), nal.unit() + nal.unit_size());
  return units;
}

TEST(NalAssembly, EmulationPreventionAndStartCodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> units;
  };
  // Zeros left before a 3-byte start code stay in the unit, as the second and third cases show. At
  // the end of the stream they are dropped: in the last case 0, 0, 3, 0, 0, 3 leaves nothing
  // behind.
  const Case cases[] = {
      {"03 inside a unit disappears", {0, 0, 1, 0x65, 0, 0, 3, 1, 0x80}, {{0x65, 0, 0, 1, 0x80}}},
      {"00 00 03 00 00 01 ends a unit in 00 00", {0, 0, 1, 0x06, 0xAA, 0, 0, 3, 0, 0, 1, 0x68, 0x80},
       {{0x06, 0xAA, 0, 0}, {0x68, 0x80}}},
      {"4-byte start code leaves one zero", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE},
       {{0x67, 0x42, 0}, {0x68, 0xCE}}},
      {"leading garbage is skipped", {0xFF, 0x12, 0, 0, 1, 0x09, 0xF0}, {{0x09, 0xF0}}},
      {"03 not after two zeros stays", {0, 0, 1, 0x01, 0, 3, 7, 0, 0, 3, 0, 0, 3}, {{0x01, 0, 3, 7}}},
  };
  for (const Case& c : cases) {
    avcdec_nal_assembler nal;
    EXPECT_EQ(units_of(c.stream, {}, nal), c.units) << c.name;
  }
  // The trailing zero of a 4-byte start code does not change the bit length.
  const uint8_t with_zero[] = {0x42, 0x80, 0x00};
  EXPECT_EQ(avcdec_bitreader(with_zero, 3).bit_length(), avcdec_bitreader(with_zero, 2).bit_length());
}

TEST(NalAssembly, AnyCutOfTheStreamGivesTheSameUnits) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> expected;
  for (int u = 0; u < 60; ++u) {
    test::BitWriter w;
    // One unit may reach 20000 bytes, far more than the largest piece below, so it has to be
    // gathered over many calls.
    const int len = int(rng() % (u == 30 ? 20000 : 300));
    // The values are 0 to 3, about half of them 0. These are the bytes the writer must escape
    // after two zeros.
    for (int i = 0; i < len; ++i) w.u(8, (rng() % 3 == 0) ? 0 : rng() % 4);  // many zeros: emulation bytes
    const auto nal = w.nal(1, 1 + u % 12);
    stream.insert(stream.end(), nal.begin(), nal.end());
    // The header byte follows the 4-byte start code, at index 4. The rest of the expected unit is
    // the payload before any escaping.
    std::vector<uint8_t> unit = {nal[4]};
    const auto r = w.rbsp();
    unit.insert(unit.end(), r.begin(), r.end());
    expected.push_back(unit);
  }
  // The next unit's 4-byte start code leaves its first zero behind each unit but the last.
  for (size_t i = 0; i + 1 < expected.size(); ++i) expected[i].push_back(0);
  // Pieces of one byte cut through every start code and every 0, 0, 3 sequence, so the assembler
  // has to carry its state from call to call.
  for (const std::vector<size_t>& pieces :
       std::vector<std::vector<size_t>>{{}, {1}, {2}, {3}, {5, 1, 7}, {4096}, {1, 1, 2, 3, 5, 8, 13, 21}}) {
    avcdec_nal_assembler nal;
    EXPECT_EQ(units_of(stream, pieces, nal), expected) << pieces.size();
  }
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<size_t> pieces(17);
    for (auto& p : pieces) p = 1 + rng() % 700;
    avcdec_nal_assembler nal;
    EXPECT_EQ(units_of(stream, pieces, nal), expected);
  }
}

TEST(NalAssembly, AnOverlongUnitIsCutFlaggedAndItsRestSkipped) {
  // The limit of 5000 is far below the 20001 bytes of the first unit, so feed() must hand over a
  // cut unit before it has seen the next start code.
  avcdec_nal_assembler nal(5000);
  std::vector<uint8_t> stream = {0, 0, 1, 0x65};
  stream.insert(stream.end(), 20000, 0x55);
  const std::vector<uint8_t> next = {0, 0, 1, 0x68, 0x80};
  stream.insert(stream.end(), next.begin(), next.end());
  size_t at = 0, taken = 0;
  ASSERT_TRUE(nal.feed(stream.data(), stream.size(), &taken));
  EXPECT_TRUE(nal.unit_cut());
  EXPECT_GE(nal.unit_size(), 4000u);
  EXPECT_LE(nal.unit_size(), 5100u);
  at += taken;
  nal.unit_done();
  // The second call starts inside the cut unit and must skip to the next start code. The short
  // unit there has no start code after it, so the flush may be what completes it.
  ASSERT_TRUE(nal.feed(stream.data() + at, stream.size() - at, &taken) || nal.flush());
  // The flag belongs to one unit and must not carry over to the next.
  EXPECT_FALSE(nal.unit_cut());
  EXPECT_EQ(std::vector<uint8_t>(nal.unit(), nal.unit() + nal.unit_size()), (std::vector<uint8_t>{0x68, 0x80}));
}

}  // namespace
}  // namespace zandu::avcdec

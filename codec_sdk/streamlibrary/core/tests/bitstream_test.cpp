/*
 * Checks the bit reader and bit writer against slow, simple models and against hand-worked values.
 * The random reader test applies the same operations to the reader and to a bit-by-bit reference,
 * comparing values and the run-out state after the steps, so a drift in position shows up soon
 * after it happens. The writer test does the same with a byte array updated one bit at a time. The
 * remaining tests pin down word boundaries, dropped emulation bytes, Exp-Golomb codes, empty input
 * and writes beyond capacity. The random generators have fixed seeds, so a failing round can be
 * repeated.
 */
#include "spl/bitstream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Reference: the range cleaned byte by byte (the first four bytes are never cleaned but
// count towards a zero run), then read one bit at a time, zeros past the end.
struct ReferenceReader {
  std::vector<uint8_t> bytes;
  uint64_t bit = 0;
  ReferenceReader(const std::vector<uint8_t>& in, bool drop) {
    int zeros = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const uint8_t b = in[i];
      // The index counts input bytes, not kept ones. In 11 22 00 00 03 the 03 has index 4 and
      // follows two zeros, so it is dropped; in 00 00 03 it has index 2 and stays.
      if (drop && i >= 4 && zeros >= 2 && b == 3) {
        // A dropped byte ends the zero run, so in 00 00 03 03 the second 03 is kept.
        zeros = 0;
        continue;
      }
      zeros = b == 0 ? zeros + 1 : 0;
      bytes.push_back(b);
    }
  }
  uint32_t BitAt(uint64_t i) const { return i / 8 < bytes.size() ? (bytes[i / 8] >> (7 - i % 8)) & 1 : 0; }
  uint32_t Peek(uint32_t n) const {
    uint32_t v = 0;
    for (uint32_t k = 0; k < n; ++k) v = (v << 1) | BitAt(bit + k);
    return v;
  }
  uint32_t Read(uint32_t n) {
    const uint32_t v = Peek(n);
    // The position moves on past the end too, which is what RunOut relies on.
    bit += n;
    return v;
  }
  uint32_t ReadUE() {
    uint32_t z = 0;
    while (Read(1) == 0) {
      // Gives up after 32 zero bits. The longest accepted code has 31 zeros and yields at most
      // 0xFFFFFFFE, so the all-ones result cannot be mistaken for a value.
      if (++z == 32) return 0xFFFFFFFFu;
    }
    // For the bits 00111, z is 2 and the two bits after the first one are 11, giving 3 + 3 = 6.
    return z ? (1u << z) - 1 + Read(z) : 0;
  }
  // Strictly greater: having read exactly the last bit is not yet running out.
  bool RunOut() const { return bit > bytes.size() * 8; }
};

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  // Biased towards the bytes that make emulation and start-code patterns.
  static const uint8_t kPick[] = {0, 0, 0, 3, 3, 1, 0xFF};
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = (rng() % 3 == 0) ? uint8_t(rng()) : kPick[rng() % sizeof(kPick)];
  return v;
}

TEST(BitstreamReader, EqualsBitByBitReferenceOnRandomData) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    const bool drop = round & 1;
    const auto data = RandomBytes(rng, rng() % 40);
    SPL::BitstreamReader br(drop);
    br.Init(data.data(), uint32_t(data.size()));
    ReferenceReader ref(data, drop);
    bool badCode = false;
    for (int op = 0; op < 40; ++op) {
      // Drawn for all operations, 0 to 32 inclusive, so empty and full-word reads both occur.
      const uint32_t n = rng() % 33;
      switch (rng() % 5) {
        case 0: ASSERT_EQ(br.Peek(n), ref.Peek(n)) << "round " << round; break;
        case 1: ASSERT_EQ(br.Read(n), ref.Read(n)) << "round " << round; break;
        case 2: br.Skip(n); ref.bit += n; break;
        case 3: {
          const uint32_t got = br.ReadUE(), want = ref.ReadUE();
          if (want == 0xFFFFFFFFu) badCode = true;
          if (!badCode) {
            ASSERT_EQ(got, want) << "round " << round;
          }
          break;
        }
        default: ASSERT_EQ(br.ReadFlag(), ref.Read(1)) << "round " << round; break;
      }
      // After a bad code the reference stands just behind 32 zero bits, and the reader need not
      // stand there, so the round ends before the run-out states are compared.
      if (badCode) break;
      ASSERT_EQ(br.HasRunOut(), ref.RunOut()) << "round " << round;
    }
  }
}

TEST(BitstreamReader, EdgeCases) {
  const uint8_t words[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
  SPL::BitstreamReader br;
  br.Init(words, sizeof(words));
  EXPECT_EQ(br.Peek(0), 0u);
  EXPECT_EQ(br.Read(0), 0u);
  EXPECT_EQ(br.GetBytesConsumed(), 0u);
  EXPECT_EQ(br.Read(32), 0x12345678u);
  EXPECT_EQ(br.GetBytesConsumed(), 4u);
  br.Init(words, sizeof(words));
  br.Skip(24);
  EXPECT_EQ(br.Read(20), (0x78u << 12) | 0x9AB);  // 8 bits of cur, 12 of next
  EXPECT_FALSE(br.HasRunOut());
  br.Init(words, sizeof(words));
  // 68 bits are eight bytes and four bits, which leaves the low half of 0x11.
  br.Skip(68);  // more than a word at once
  EXPECT_EQ(br.Read(4), 0x1u);
}

TEST(BitstreamReader, EmulationBytesDroppedOnlyAfterTheFirstWord) {
  const uint8_t in[] = {0x65, 0x88, 0x80, 0x40, 0x00, 0x00, 0x03, 0x01, 0xFF};
  const uint8_t cleaned[] = {0x65, 0x88, 0x80, 0x40, 0x00, 0x00, 0x01, 0xFF};
  SPL::BitstreamReader drop(1), keep(0);
  drop.Init(in, sizeof(in));
  keep.Init(in, sizeof(in));
  for (uint8_t b : cleaned) EXPECT_EQ(drop.Read(8), b);
  for (uint8_t b : in) EXPECT_EQ(keep.Read(8), b);

  const uint8_t head[] = {0x00, 0x00, 0x03, 0x01, 0x77};
  drop.Init(head, sizeof(head));
  // The 03 lies within the first four bytes, so it is read back although two zeros precede it.
  for (uint8_t b : head) EXPECT_EQ(drop.Read(8), b);

  // 00 00 ending one word, 03 starting the next.
  const uint8_t split[] = {0x11, 0x22, 0x00, 0x00, 0x03, 0x44, 0x55, 0x66, 0x77, 0x88};
  drop.Init(split, sizeof(split));
  for (uint8_t b : {0x11, 0x22, 0x00, 0x00, 0x44, 0x55, 0x66, 0x77, 0x88}) EXPECT_EQ(drop.Read(8), b);
  // Nine bytes remain after cleaning and nine were read: the end is measured in cleaned bytes, not
  // in the ten supplied.
  EXPECT_FALSE(drop.HasRunOut());
}

TEST(BitstreamReader, ExpGolombCodes) {
  struct Row {
    uint8_t byte;  // code bits at the top
    uint32_t ue;
    int32_t se;
  };
  // 0x60 starts with 011, so ue is 1 + 1 = 2. Signed values alternate from there: odd ue gives (ue
  // + 1) / 2 and even ue gives -ue / 2, hence 1, -1 and -3.
  const Row rows[] = {{0x80, 0, 0}, {0x40, 1, 1}, {0x60, 2, -1}, {0x38, 6, -3}};
  for (const Row& r : rows) {
    const uint8_t data[] = {r.byte};
    SPL::BitstreamReader a, b;
    a.Init(data, 1);
    b.Init(data, 1);
    EXPECT_EQ(a.ReadUE(), r.ue);
    EXPECT_EQ(b.ReadSE(), r.se);
    EXPECT_FALSE(a.HasRunOut());
  }
  const uint8_t zeros[8] = {};
  SPL::BitstreamReader z;
  z.Init(zeros, sizeof(zeros));
  z.ReadUE();
  // No one bit ends the code, and the reader must report running out even though 32 zero bits fit
  // in the 64 supplied.
  EXPECT_TRUE(z.HasRunOut());
}

TEST(BitstreamReader, ShortAndEmptyRangesReadZerosAndRunOut) {
  const uint8_t one[] = {0xA5};
  SPL::BitstreamReader br(1);
  br.Init(one, 1);
  EXPECT_EQ(br.Read(8), 0xA5u);
  EXPECT_FALSE(br.HasRunOut());
  EXPECT_EQ(br.Read(32), 0u);
  EXPECT_TRUE(br.HasRunOut());
  br.Init(nullptr, 0);
  EXPECT_EQ(br.Read(1), 0u);
  EXPECT_TRUE(br.HasRunOut());
}

TEST(BitstreamWriter, EdgeCases) {
  uint8_t buf[8];
  std::fill(std::begin(buf), std::end(buf), 0x0F);
  SPL::BitstreamWriter w;
  w.Init(buf, sizeof(buf));
  EXPECT_EQ(w.PutBits(5, 3), 0);
  EXPECT_EQ(buf[0], 0xAF);  // 101 then the old bits
  EXPECT_EQ(w.PutByte(0x42), 0);
  // PutByte ignores the three bits already written in this byte and overwrites it whole.
  EXPECT_EQ(buf[0], 0x42);
  EXPECT_EQ(w.GetPosition(), 1u);
  EXPECT_EQ(w.PutWord16(0x1234), 0);
  EXPECT_EQ(buf[1], 0x12);
  EXPECT_EQ(buf[2], 0x34);
  w.SetPosition(0);
  w.SkipBits(6);
  w.SkipBits(13);  // from bit 6: two bytes on, bit 3
  EXPECT_EQ(w.GetPosition(), 2u);
  w.SetPosition(5);
  // Three bytes fit from position 5; the fill is cut to them and still reports success.
  EXPECT_EQ(w.Fill(0xEE, 100), 0);
  EXPECT_EQ(w.GetPosition(), 8u);
  EXPECT_EQ(buf[7], 0xEE);
}

TEST(BitstreamWriter, NeverWritesPastCapacity) {
  uint8_t buf[6] = {};
  SPL::BitstreamWriter w;
  w.Init(buf, 4);  // the last two bytes are guards
  // Reports failure, yet the four bytes that fit are stored and the position advances by all six.
  EXPECT_EQ(w.PutBytes(reinterpret_cast<const uint8_t*>("abcdef"), 6), 1);
  EXPECT_EQ(w.GetPosition(), 6u);
  EXPECT_EQ(w.PutByte(1), 1);
  EXPECT_EQ(w.PutBits(0xFFFF, 16), 1);
  // Unlike the Put calls, a fill with no room left returns 0.
  EXPECT_EQ(w.Fill(7, 3), 0);
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(buf[5], 0);
  EXPECT_EQ(buf[3], 'd');
}

TEST(BitstreamWriter, PutBitsMatchesAModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> out(32, 0), model(32, 0);
    SPL::BitstreamWriter w;
    w.Init(out.data(), 32);
    uint64_t bit = 0;
    for (int op = 0; op < 10; ++op) {
      const uint64_t v = (uint64_t(rng()) << 32) | rng();
      // Widths reach 69, beyond the 64 bits of the value, to cover zero padding at the top.
      const uint8_t n = uint8_t(rng() % 70);
      w.PutBits(v, n);
      for (int i = n - 1; i >= 0; --i, ++bit) {
        // Shifting a 64-bit value by 64 or more is undefined, so the extra high bits are given as
        // zero here.
        const uint32_t b = i < 64 ? (v >> i) & 1 : 0;
        if (bit / 8 < 32) model[bit / 8] = uint8_t((model[bit / 8] & ~(0x80 >> (bit % 8))) | (b << (7 - bit % 8)));
      }
    }
    ASSERT_EQ(out, model);
    // The position keeps counting beyond the 32 bytes, as the model's bit counter does.
    ASSERT_EQ(w.GetPosition(), uint32_t(bit / 8));
  }
}

}  // namespace

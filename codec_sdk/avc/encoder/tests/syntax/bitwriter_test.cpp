// The bit writer: bit-exact cases, a random round trip through a bit-by-bit reader, NAL units
// with emulation prevention and padding, and the bounds of checked buffers.
#include "syntax/bitwriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace avcenc {
namespace {

// Reads bits most significant first, as a decoder would.
class BitReader {
 public:
  // Keeps only the pointer, so the bytes must outlive the reader.
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t bit() {
    EXPECT_LT(pos_, size_ * 8) << "read past the written bytes";
    // A read past the end has already recorded a failure. Returning 0 without moving pos_ keeps
    // the reader inside its memory while the test goes on.
    if (pos_ >= size_ * 8) return 0;
    uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  // With n at 0 this returns 0 and reads nothing, which ue() needs for the one-bit code "1".
  uint64_t bits(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // The loop counts leading zeros and also consumes the 1 that ends them. For 00101 there are 2
  // zeros, so the value is (1 << 2) - 1 plus the next two bits, 01, which gives 4.
  uint64_t ue() {
    int zeros = 0;
    while (bit() == 0 && zeros < 64) ++zeros;
    return (uint64_t{1} << zeros) - 1 + bits(zeros);
  }
  // Odd codes are positive and even codes are negative or zero: 1 gives 1, 2 gives -1, 3 gives 2,
  // 4 gives -2.
  int64_t se() {
    uint64_t k = ue();
    return (k & 1) ? static_cast<int64_t>((k + 1) / 2) : -static_cast<int64_t>(k / 2);
  }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The written bits as a string of '0' and '1' (only the bytes that hold bits).
std::string bit_string(const avcenc_bitwriter& w) {
  std::string s;
  // Only stored bytes between begin and cur are seen. Bits still waiting in the writer's cache do
  // not show, so a case has to flush or finish before its string is compared.
  for (const uint8_t* p = w.begin; p < w.cur; ++p)
    for (int i = 7; i >= 0; --i) s += ((*p >> i) & 1) ? '1' : '0';
  return s;
}

// Each write function starts on an empty writer and must leave it with an empty cache, because the
// loop also checks free_bits.
struct BitsCase {
  const char* name;
  std::function<void(avcenc_bitwriter*)> write;
  std::string bits;  // expected bytes after the final step, as bits
};

TEST(BitWriter, BitExactCases) {
  // Expected strings include the fill. ue(65535) codes 65536, a 17-bit number, behind 16 zeros;
  // the 33 bits then take 7 fill bits to reach 40. ue(300) codes 301, which is 100101101, behind 8
  // zeros, so 17 bits also take 7.
  const std::vector<BitsCase> cases = {
      {"empty RBSP finished ends in the stop byte", [](avcenc_bitwriter* w) { avcenc_bitwriter_finish(w, 0); },
       "10000000"},
      {"empty aligned SEI payload takes no alignment", [](avcenc_bitwriter* w) { avcenc_bitwriter_finish(w, 1); },
       ""},
      {"SEI alignment when not aligned",
       [](avcenc_bitwriter* w) {
         // Three bits 101 leave the byte open, so the finish adds a 1 and then zeros: 101 1 0000.
         // With second argument 1 this happens only off a byte boundary; with 0 the stop bit is
         // added in either case.
         avcenc_put_bits(3, w, 5);
         avcenc_bitwriter_finish(w, 1);
       },
       "10110000"},
      {"aligned RBSP still takes its stop bit",
       [](avcenc_bitwriter* w) {
         avcenc_put_bits(8, w, 0xA5);
         avcenc_bitwriter_finish(w, 0);
       },
       "1010010110000000"},
      {"ue(0)",
       [](avcenc_bitwriter* w) {
         avcenc_write_ue(0, w);
         avcenc_bitwriter_flush(w, 0);
       },
       "10000000"},
      {"se(-1), se(1)",
       [](avcenc_bitwriter* w) {
         // se(-1) maps to code number 2, written 011, and se(1) to code number 1, written 010. The
         // flush fills the last two bits with zeros.
         avcenc_write_se(-1, w);
         avcenc_write_se(1, w);
         avcenc_bitwriter_flush(w, 0);
       },
       "01101000"},
      {"ue(65535) is 33 bits",
       [](avcenc_bitwriter* w) {
         avcenc_write_ue(65535, w);
         avcenc_bitwriter_flush(w, 0);
       },
       std::string(16, '0') + "1" + std::string(16, '0') + "0000000"},
      {"short ue(300) equals the long form",
       [](avcenc_bitwriter* w) {
         avcenc_write_ue_short(300, w);
         avcenc_bitwriter_flush(w, 0);
       },
       "00000000100101101" + std::string(7, '0')},
      {"flush with the all-ones fill",
       [](avcenc_bitwriter* w) {
         avcenc_put_bits(1, w, 0);
         avcenc_bitwriter_flush(w, 0xFFFFFFFF);
       },
       "01111111"},
      {"flush of an empty cache adds nothing", [](avcenc_bitwriter* w) { avcenc_bitwriter_flush(w, 0xFFFFFFFF); },
       ""},
      {"a 63-bit put across two words",
       [](avcenc_bitwriter* w) {
         // The single bit leaves 31 free in the first word, so the 63-bit put must split into 31
         // bits there and 32 in the next word. All ones makes a lost or misplaced bit visible as a
         // 0.
         avcenc_put_bits(1, w, 1);
         avcenc_put_bits(63, w, 0x7FFFFFFFFFFFFFFFull);
       },
       std::string(64, '1')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buf[64] = {};
    avcenc_bitwriter w;
    avcenc_bitwriter_attach(&w, buf, sizeof buf);
    c.write(&w);
    EXPECT_EQ(bit_string(w), c.bits);
    // 32 free bits means the cache word is empty, so nothing is left unseen by the string
    // comparison above.
    EXPECT_EQ(w.free_bits, 32);
    EXPECT_EQ(w.overflow, 0u);
  }
}

TEST(BitWriter, PutOfExactlyTheFreeBitsStoresTheWord) {
  uint8_t buf[16] = {};
  avcenc_bitwriter w;
  avcenc_bitwriter_attach(&w, buf, sizeof buf);
  // 12 + 20 bits fill the 32-bit cache exactly. The word must be stored by the second put itself,
  // not by the next one, and with its most significant byte first: ABC then DEF01 becomes AB CD EF
  // 01.
  avcenc_put_bits(12, &w, 0xABC);
  avcenc_put_bits(20, &w, 0xDEF01);
  EXPECT_EQ(w.free_bits, 32);
  EXPECT_EQ(w.cur - w.begin, 4);
  EXPECT_EQ(avcenc_bitwriter_pos(&w), 32u);
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(buf[1], 0xCD);
  EXPECT_EQ(buf[2], 0xEF);
  EXPECT_EQ(buf[3], 0x01);
}

TEST(BitWriter, RandomRoundTripThroughABitReader) {
  // The fixed seed makes every run write the same items, so a failing index can be reproduced.
  std::mt19937_64 rng(1234);
  enum Kind { kBits, kUe, kSe, kUeShort };
  struct Item {
    Kind kind;
    int n;
    uint64_t value;
  };
  std::vector<Item> items;
  for (int i = 0; i < 20000; ++i) {
    Kind kind = static_cast<Kind>(rng() % 4);
    Item it{kind, 0, 0};
    switch (kind) {
      case kBits:
        // Lengths run from 1 to 63. The upper limit also keeps the shift by n in the mask below
        // 64, where it would be undefined.
        it.n = 1 + static_cast<int>(rng() % 63);
        it.value = rng() & ((uint64_t{1} << it.n) - 1);
        break;
      case kUe:
        it.value = static_cast<uint32_t>(rng() >> (rng() % 64));  // all magnitudes, 0xFFFFFFFF included
        if (i == 7) it.value = 0xFFFFFFFFu;
        break;
      case kSe:
        // A signed value is kept as its 32-bit pattern, without sign extension into the 64-bit
        // field. Both the writing and the checking loop cast it back through uint32_t to int32_t
        // to recover the sign.
        it.value = static_cast<uint32_t>(static_cast<int32_t>(rng() >> (32 + rng() % 32)));
        if (i == 11) it.value = static_cast<uint32_t>(INT32_MIN);
        break;
      case kUeShort:
        it.value = rng() % 70000;  // across the table's limit
        break;
    }
    items.push_back(it);
  }
  // The longest item is a 65-bit Exp-Golomb code, so 20000 items need at most 162500 bytes and
  // overflow is not expected.
  std::vector<uint8_t> buf(400000);
  avcenc_bitwriter w;
  avcenc_bitwriter_attach(&w, buf.data(), buf.size());
  for (const auto& it : items) {
    switch (it.kind) {
      case kBits: avcenc_put_bits(it.n, &w, it.value); break;
      case kUe: avcenc_write_ue(static_cast<uint32_t>(it.value), &w); break;
      case kSe: avcenc_write_se(static_cast<int32_t>(static_cast<uint32_t>(it.value)), &w); break;
      case kUeShort: avcenc_write_ue_short(static_cast<uint32_t>(it.value), &w); break;
    }
  }
  // Taken before the finish, which adds the stop bit and padding. This is the position the reader
  // must reach after the last item.
  uint64_t bits = avcenc_bitwriter_pos(&w);
  avcenc_bitwriter_finish(&w, 0);
  ASSERT_EQ(w.overflow, 0u);
  BitReader r(w.begin, static_cast<size_t>(w.cur - w.begin));
  // Codes carry no length marker, so one wrong length shifts all later items. ASSERT therefore
  // stops at the first mismatch, and the trace gives its index.
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& it = items[i];
    SCOPED_TRACE(i);
    switch (it.kind) {
      case kBits: ASSERT_EQ(r.bits(it.n), it.value); break;
      case kUe:
      // Both ue writers are read by the same reader, since the short form must yield the same code
      // as the long one, also for values beyond its table.
      case kUeShort: ASSERT_EQ(r.ue(), it.value); break;
      case kSe: ASSERT_EQ(r.se(), static_cast<int32_t>(static_cast<uint32_t>(it.value))); break;
    }
  }
  EXPECT_EQ(r.pos(), bits);
  EXPECT_EQ(r.bit(), 1u);  // the stop bit
}

// RBSP bytes as given, then one NAL unit written from them.
std::vector<uint8_t> nal_of(const std::vector<uint8_t>& rbsp_bytes, uint32_t type, uint32_t ref_idc,
                            uint32_t min_payload, int start_code) {
  // Ownership stays inside this helper: both writers allocate their own buffers, and both are
  // released before it returns.
  avcenc_bitwriter rbsp, out;
  avcenc_bitwriter_attach_owned(&rbsp, rbsp_bytes.size() + 4);
  // Escaping adds at most one byte per two input bytes, and the zero groups come to less than
  // min_payload + 3 bytes. The remaining room covers the start code and header.
  avcenc_bitwriter_attach_owned(&out, 3 * rbsp_bytes.size() + min_payload * 2 + 64);
  for (uint8_t b : rbsp_bytes) avcenc_put_bits(8, &rbsp, b);
  // Whole bytes are already aligned, so this adds no fill or stop bit. It only moves cached bytes
  // to memory, and the NAL payload is then exactly the bytes given.
  avcenc_bitwriter_flush(&rbsp, 0);
  EXPECT_EQ(avcenc_nal_write(&rbsp, &out, type, ref_idc, min_payload, start_code), AVCENC_BITS_OK);
  // Copied before the release, which frees the memory that begin and cur point into.
  std::vector<uint8_t> result(out.begin, out.cur);
  avcenc_bitwriter_release(&rbsp);
  avcenc_bitwriter_release(&out);
  return result;
}

TEST(NalWriter, UnitCases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> rbsp;
    uint32_t type, ref_idc, min_payload;
    int start_code;
    std::vector<uint8_t> expected;
  };
  // After two zeros, a byte of 3 or less gets a 03 in front, and the zero count restarts: four
  // zeros become 0 0 3 0 0 with no second escape. The header is ref_idc * 32 + type, with ref_idc
  // cut to 2 bits and type to 5, so 7 and 0x25 give 0x65. Padding comes in groups 0 0 3: five
  // bytes short needs two groups, one byte short still needs a whole one.
  const std::vector<Case> cases = {
      {"00 00 01 escaped", {0, 0, 1}, 7, 3, 0, 1, {0, 0, 0, 1, 0x67, 0, 0, 3, 1}},
      {"00 00 00 00 escaped once", {0, 0, 0, 0}, 8, 3, 0, 0, {0x68, 0, 0, 3, 0, 0}},
      {"00 00 04 unchanged", {0, 0, 4}, 1, 2, 0, 0, {0x41, 0, 0, 4}},
      {"00 00 03 escaped", {0, 0, 3, 0, 0, 2}, 1, 0, 0, 0, {0x01, 0, 0, 3, 3, 0, 0, 3, 2}},
      {"zero run broken by a byte", {0, 0x80, 0, 0, 0x80}, 6, 0, 0, 0, {0x06, 0, 0x80, 0, 0, 0x80}},
      {"header masks ref_idc and type", {0x80}, 0x25, 7, 0, 0, {0x65, 0x80}},
      {"CABAC slice five bytes short gets two groups", {0x88, 0x80}, 5, 3, 7, 0,
       {0x65, 0x88, 0x80, 0, 0, 3, 0, 0, 3}},
      {"minimum already met adds nothing", {0x88, 0x80}, 5, 3, 2, 0, {0x65, 0x88, 0x80}},
      {"one byte short gets one group", {0x88, 0x80}, 5, 3, 3, 1, {0, 0, 0, 1, 0x65, 0x88, 0x80, 0, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nal_of(c.rbsp, c.type, c.ref_idc, c.min_payload, c.start_code), c.expected);
  }
}

// All three units go through one scratch writer with no reset between the calls, while their
// results append to the same output.
TEST(NalWriter, TrivialUnits) {
  uint8_t scratch_buf[64], out_buf[64];
  avcenc_bitwriter scratch, out;
  avcenc_bitwriter_attach(&scratch, scratch_buf, sizeof scratch_buf);
  avcenc_bitwriter_attach(&out, out_buf, sizeof out_buf);
  ASSERT_EQ(avcenc_aud_write(&scratch, &out, 1, 1), AVCENC_BITS_OK);
  ASSERT_EQ(avcenc_eos_write(&scratch, &out, 1), AVCENC_BITS_OK);
  ASSERT_EQ(avcenc_aud_write(&scratch, &out, 2, 0), AVCENC_BITS_OK);
  // The delimiter payload holds the type in 3 bits, then the stop bit and padding: type 1 is 001 1
  // 0000 = 0x30, type 2 is 010 1 0000 = 0x50. The end-of-sequence unit is only a header, 0x0A. The
  // last unit asks for no start code, so 0x09 follows directly.
  std::vector<uint8_t> expected = {0, 0, 0, 1, 0x09, 0x30, 0, 0, 0, 1, 0x0A, 0x09, 0x50};
  EXPECT_EQ(std::vector<uint8_t>(out.begin, out.cur), expected);
}

TEST(NalWriter, FillerSizes) {
  struct Case {
    uint32_t n;
    int start_code;
    uint32_t rbsp_bytes;  // 0: no unit
  };
  // With a start code, n is the size of the whole unit, so 4 prefix bytes and 1 header byte come
  // off: 40 leaves 35, 6 leaves 1, and 5 leaves nothing to write. Without one, n is the RBSP size
  // itself.
  const std::vector<Case> cases = {{7, 0, 7}, {1, 0, 1}, {0, 0, 0}, {5, 1, 0}, {6, 1, 1}, {40, 1, 35}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    uint8_t buf[64];
    avcenc_bitwriter w;
    avcenc_bitwriter_attach(&w, buf, sizeof buf);
    uint32_t got = avcenc_filler_rbsp_write(&w, c.n, c.start_code);
    EXPECT_EQ(got, c.rbsp_bytes);
    // A size of 0 means no filler unit is due, so there is nothing to wrap or inspect.
    if (got == 0) continue;
    std::vector<uint8_t> rbsp(w.begin, w.cur);
    ASSERT_EQ(rbsp.size(), got);
    // The last byte is left out because it is the stop byte. Writing the bound as i + 1 avoids an
    // unsigned wrap.
    for (size_t i = 0; i + 1 < rbsp.size(); ++i) EXPECT_EQ(rbsp[i], 0xFF);
    EXPECT_EQ(rbsp.back(), 0x80);
    uint8_t out_buf[64];
    avcenc_bitwriter out;
    avcenc_bitwriter_attach(&out, out_buf, sizeof out_buf);
    ASSERT_EQ(avcenc_nal_write(&w, &out, AVCENC_NAL_FILLER, 0, 0, c.start_code), AVCENC_BITS_OK);
    // Without a start code the header comes on top of n. Neither 0xFF nor 0x80 calls for an
    // escape, so the size is exact.
    EXPECT_EQ(static_cast<uint32_t>(out.cur - out.begin), c.start_code ? c.n : c.n + 1);
    EXPECT_EQ(out_buf[c.start_code ? 4 : 0], 0x0C);
  }
}

TEST(BitWriterBounds, NothingIsStoredPastTheBuffer) {
  // A 6-byte window inside guarded memory: words near the end store only their valid bytes.
  for (size_t size = 0; size <= 9; ++size) {
    SCOPED_TRACE(size);
    // The writer's window starts 8 bytes in and has 8 guard bytes on each side. The data bytes
    // 0x11 to 0x77 and the stop byte 0x80 all differ from 0xEE, so a stray store shows.
    std::vector<uint8_t> mem(size + 16, 0xEE);
    avcenc_bitwriter w;
    avcenc_bitwriter_attach(&w, mem.data() + 8, size);
    for (int i = 0; i < 7; ++i) avcenc_put_bits(8, &w, 0x11 * (i + 1));
    avcenc_bitwriter_finish(&w, 0);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(mem[i], 0xEE);
    for (size_t i = 8 + size; i < mem.size(); ++i) EXPECT_EQ(mem[i], 0xEE);
    // Seven data bytes and one stop byte make 8, so sizes 0 to 7 must report overflow, while 8 is
    // an exact fit.
    EXPECT_EQ(w.overflow, size < 8 ? 1u : 0u);
    EXPECT_LE(static_cast<size_t>(w.cur - w.begin), size);
  }
}

TEST(BitWriterBounds, NalWriterReportsAndKeepsTheOutput) {
  struct Case {
    const char* name;
    std::vector<uint8_t> rbsp;
    uint32_t min_payload;
    size_t out_size;
    int32_t result;
  };
  // All zeros: 8 RBSP bytes grow to 11 with emulation prevention, + 4 prefix + 1 header = 16.
  const std::vector<Case> cases = {
      {"escapes fit exactly", std::vector<uint8_t>(8, 0), 0, 16, AVCENC_BITS_OK},
      {"escapes one byte too many", std::vector<uint8_t>(8, 0), 0, 15, AVCENC_BITS_OVERFLOW},
      {"zero words fit", {0x80}, 10, 4 + 1 + 1 + 9, AVCENC_BITS_OK},
      {"zero words overflow", {0x80}, 10, 4 + 1 + 1 + 8, AVCENC_BITS_OVERFLOW},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    avcenc_bitwriter rbsp;
    avcenc_bitwriter_attach_owned(&rbsp, c.rbsp.size() + 4);
    for (uint8_t b : c.rbsp) avcenc_put_bits(8, &rbsp, b);
    avcenc_bitwriter_flush(&rbsp, 0);
    std::vector<uint8_t> mem(8 + c.out_size + 16, 0xEE);
    avcenc_bitwriter out;
    avcenc_bitwriter_attach(&out, mem.data() + 8, c.out_size);
    EXPECT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SLICE, 0, c.min_payload, 1), c.result);
    for (size_t i = 8 + c.out_size; i < mem.size(); ++i) EXPECT_EQ(mem[i], 0xEE);
    // A unit that does not fit is taken back whole: the write position returns to where it was,
    // and the overflow mark is clear. The result code is then the only sign of failure.
    if (c.result != AVCENC_BITS_OK) {
      EXPECT_EQ(out.cur, out.begin);
      EXPECT_EQ(out.overflow, 0u);
    }
    avcenc_bitwriter_release(&rbsp);
  }
}

TEST(BitWriterBounds, UnfinishedRbspIsRefused) {
  uint8_t rbsp_buf[8], out_buf[16];
  avcenc_bitwriter rbsp, out;
  avcenc_bitwriter_attach(&rbsp, rbsp_buf, sizeof rbsp_buf);
  avcenc_bitwriter_attach(&out, out_buf, sizeof out_buf);
  // Five bits stay in the cache with no flush or finish, so the RBSP has no whole final byte and
  // the call must refuse it before writing even a start code.
  avcenc_put_bits(5, &rbsp, 3);
  EXPECT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SEI, 0, 0, 1), AVCENC_BITS_NOT_FINISHED);
  EXPECT_EQ(out.cur, out.begin);
}

TEST(BitWriter, OwnedBufferLifecycle) {
  avcenc_bitwriter w;
  // A size of 0 gives a writer with no memory that owns nothing, yet puts on it must still be
  // harmless.
  avcenc_bitwriter_attach_owned(&w, 0);
  EXPECT_EQ(w.begin, nullptr);
  EXPECT_EQ(w.owns_buffer, 0u);
  avcenc_put_bits(8, &w, 1);
  // The 8 bits fit in the cache, so it is the flush that first tries to store them and finds no
  // room.
  avcenc_bitwriter_flush(&w, 0);
  EXPECT_EQ(w.overflow, 1u);  // no buffer: nothing stored, reported
  // Attaching again also clears the overflow mark left by the writer without a buffer.
  avcenc_bitwriter_attach_owned(&w, 100);
  ASSERT_NE(w.begin, nullptr);
  EXPECT_EQ(w.owns_buffer, 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w.begin) % 64, 0u);
  EXPECT_EQ(w.overflow, 0u);
  uint8_t caller[8];
  avcenc_bitwriter_attach(&w, caller, sizeof caller);  // frees the owned buffer (ASan checks)
  EXPECT_EQ(w.owns_buffer, 0u);
  EXPECT_EQ(w.begin, caller);
  // The writer does not own the caller's array here, so the release only has to drop the pointer.
  avcenc_bitwriter_release(&w);
  EXPECT_EQ(w.begin, nullptr);
}

}  // namespace
}  // namespace avcenc

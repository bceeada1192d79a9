// MPEG-1/2 video headers, the start-code scan, the consumer's try order and the stream.
#include <gtest/gtest.h>

#include <random>

#include <vector>

#include "spl/ves.h"

namespace {

using namespace SPL_VES;
using Bytes = std::vector<uint8_t>;

// A sequence header: 720x576, aspect `ar`, frame rate `frc`, bit rate value `br`.
Bytes SeqHdr(uint8_t ar, uint8_t frc, uint32_t br, bool marker = true) {
  // The two sizes take 12 bits each: 720 is 0x2D0 and 576 is 0x240, packed as 2D 02 40. Aspect and
  // rate code share the last byte, so both have to stay below 16.
  Bytes b = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, uint8_t(ar << 4 | frc)};
  // br has 18 bits and would lose its top bits above 0x3FFFF. The lowest three bits are the
  // constrained flag and the two matrix flags, all 0 here.
  const uint32_t w = br << 14 | uint32_t(marker) << 13 | 112 << 3;  // 18 + 1 + 10 + 3 bits
  b.push_back(uint8_t(w >> 24));
  b.push_back(uint8_t(w >> 16));
  b.push_back(uint8_t(w >> 8));
  b.push_back(uint8_t(w));
  return b;
}

TEST(VesSeqHdr, AspectFrameRateAndBitRate) {
  struct Row {
    uint8_t ar, frc;
    uint32_t br;
    bool ok;
    double aspect, rate;
    uint32_t duration, bitRate;
  } rows[] = {
      {1, 4, 0x3FFFF, true, 1.0, 29.97, 333667, 104857200},
      {14, 7, 1000, true, 1.2015, 59.94, 166833, 400000},
      {2, 1, 1, true, 0.6735, 23.976, 417083, 400},
      {3, 9, 1, true, 0.7031, 0, 0, 400},
      {15, 3, 1, false, 0, 25, 400000, 0},
      {0, 3, 1, false, 0, 25, 400000, 0},
  };
  // The bit rate is the value times 400: 0x3FFFF gives 104857200. The duration is 10000000 / rate
  // with the fraction cut off, so 59.94 gives 166833 and not 166834. Rate code 9 has no rate and
  // yields 0 for both, yet the header stays valid; a caller must not divide by the rate unchecked.
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "aspect " << int(r.ar) << " rate " << int(r.frc));
    VESSeqHdr h;
    const Bytes b = SeqHdr(r.ar, r.frc, r.br);
    EXPECT_EQ(h.Parse(b.data(), uint32_t(b.size()), true), r.ok);
    EXPECT_EQ(h.IsValid(), r.ok);
    EXPECT_EQ(h.horizontal_size_value, 720);
    EXPECT_EQ(h.vertical_size_value, 576);
    EXPECT_EQ(h.frameDuration, r.duration);
    // A bad aspect code is refused after sizes and duration have been set, so those are checked
    // for refused rows too. The rest of such a row is not compared.
    if (!r.ok) continue;
    EXPECT_DOUBLE_EQ(h.pelAspectRatio, r.aspect);
    EXPECT_DOUBLE_EQ(h.frameRate, r.rate);
    EXPECT_EQ(h.bitRate, r.bitRate);
    EXPECT_EQ(h.displayWidth, 720);
    EXPECT_EQ(h.vbv_buffer_size_value, 112);
  }
}

TEST(VesSeqHdr, MarkerStrictnessAndTruncation) {
  VESSeqHdr h;
  const Bytes noMarker = SeqHdr(1, 3, 5, false);
  // The third argument is strictness: with true a cleared marker bit refuses the header, with
  // false the same bytes pass.
  EXPECT_FALSE(h.Parse(noMarker.data(), uint32_t(noMarker.size()), true));
  EXPECT_TRUE(h.Parse(noMarker.data(), uint32_t(noMarker.size()), false));
  const Bytes b = SeqHdr(1, 3, 5);
  for (uint32_t n = 0; n < b.size(); ++n) EXPECT_FALSE(h.Parse(b.data(), n, true)) << n;
  // An intra matrix announced but cut short.
  Bytes m = b;
  // Bit 1 of the last byte announces an intra matrix whose 64 bytes are not there yet, so the
  // header that was complete before is now too short.
  m.back() |= 2;
  EXPECT_FALSE(h.Parse(m.data(), uint32_t(m.size()), true));
  m.resize(m.size() + 64, 0x11);
  EXPECT_TRUE(h.Parse(m.data(), uint32_t(m.size()), true));
  EXPECT_EQ(h.load_intra_quantiser_matrix, 1);
}

TEST(VesGop, StrictRangesAndTime) {
  // drop 0, 01:02:03, marker, 4 pictures, closed.
  auto gop = [](uint32_t h, uint32_t m, uint32_t s, uint32_t p) {
    // From the top: drop flag 0, 5 bits of hours, 6 of minutes, the marker at bit 19, 6 of
    // seconds, 6 of pictures, then closed_gop at bit 6 and broken_link at bit 5.
    const uint32_t w = h << 26 | m << 20 | 1u << 19 | s << 13 | p << 7 | 1u << 6;
    return Bytes{0, 0, 1, 0xB8, uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
  };
  VESGop g;
  Bytes b = gop(1, 2, 3, 4);
  ASSERT_TRUE(g.Parse(b.data(), uint32_t(b.size()), true));
  EXPECT_EQ(g.closed_gop, 1);
  // 01:02:03 is 3723 seconds in 100 ns units, and the 4 pictures add 400000 each at the duration
  // passed in: 37231600000 in all.
  EXPECT_EQ(g.GetTime(400000), 3723LL * 10000000 + 4 * 400000);
  // 24 hours fits the 5-bit field and 60 seconds the 6-bit one, so only a range check can refuse
  // them, and that check belongs to strict parsing.
  b = gop(24, 0, 0, 0);
  EXPECT_FALSE(g.Parse(b.data(), uint32_t(b.size()), true));
  EXPECT_TRUE(g.Parse(b.data(), uint32_t(b.size()), false));
  b = gop(0, 0, 60, 0);
  EXPECT_FALSE(g.Parse(b.data(), uint32_t(b.size()), true));
}

TEST(VesPictureHdr, VectorsByCodingType) {
  // temporal reference 5, type t, vbv delay 0xFFFF, then both vector codes 1 011 0 110.
  auto pic = [](uint32_t t) {
    // The vector codes straddle the word: its last three bits are 1 01, and 0xB0 goes on with 1 0
    // 110. Together that reads 1, 011, 0, 110, so forward_f_code is 3 and backward_f_code 6.
    const uint32_t w = 5u << 22 | t << 19 | 0xFFFFu << 3 | 0x5;
    return Bytes{0, 0, 1, 0, uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), 0xB0};
  };
  VESPictureHdr h;
  Bytes b = pic(3);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.pictureType, 3u);
  EXPECT_EQ(h.temporal_reference, 5);
  EXPECT_EQ(h.full_pel_forward_vector, 1);
  EXPECT_EQ(h.forward_f_code, 3);
  EXPECT_EQ(h.full_pel_backward_vector, 0);
  EXPECT_EQ(h.backward_f_code, 6);
  // A fresh object, so the zeros below cannot be confused with values left from the type 3
  // picture. The vector bits are still in the data, but type 1 must not read them.
  VESPictureHdr i;
  b = pic(1);
  ASSERT_TRUE(i.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(i.forward_f_code, 0);
  EXPECT_EQ(i.backward_f_code, 0);
  for (uint32_t t : {0u, 5u, 7u}) {
    b = pic(t);
    EXPECT_FALSE(i.Parse(b.data(), uint32_t(b.size()))) << t;
  }
}

TEST(VesExtensions, IdentifierDecides) {
  // After the start code the high nibble 8 names the picture coding extension. Four f_codes of 15
  // follow, then precision 0 and structure 3 from the low nibble of F3.
  const Bytes pce = {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80};
  VESSeqExt se;
  VESPictureCodingExt pc;
  // All extensions share the start code B5, so each parser has to check the nibble itself; a
  // sequence extension needs 1 there.
  EXPECT_FALSE(se.Parse(pce.data(), uint32_t(pce.size()), true));
  ASSERT_TRUE(pc.Parse(pce.data(), uint32_t(pce.size())));
  EXPECT_EQ(pc.f_code[3], 15);
  EXPECT_EQ(pc.picture_structure, 3);
  EXPECT_EQ(pc.top_field_first, 0);
  EXPECT_EQ(pc.frame_pred_frame_dct, 1);
  EXPECT_EQ(pc.progressive_frame, 1);
  // 4:2:2 profile at main level: profile and level 0x85 (escape nibble 8, level 5).
  const Bytes ext = {0, 0, 1, 0xB5, 0x18, 0x55, 0x00, 0x01, 0x00, 0x00};
  ASSERT_TRUE(se.Parse(ext.data(), uint32_t(ext.size()), true));
  EXPECT_EQ(se.profile_and_level_indication, 0x85);
  // Profile 2 cannot be read off 0x85 directly, where bits 4 to 6 are 0: with the escape bit set
  // the parser has to translate the value.
  EXPECT_EQ(se.profile, 2u);
  EXPECT_EQ(se.level, 5u);
  EXPECT_EQ(se.chroma_format, 2);
  EXPECT_EQ(se.chromaFormat, 2u);
}

TEST(VesParser, FindNextStartCode) {
  struct Row {
    Bytes block;
    int found;  // offset of the start code, -1 none
    bool end;
    uint32_t offset;
  } rows[] = {
      {{0xAA, 0, 0, 1, 0xB3, 9, 9}, 1, false, 5},
      {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, -1, true, 1},
      {{0xAA, 0xBB, 0xCC, 0x00, 0x00}, -1, false, 1},
      {{0xAA, 0xBB, 0x00, 0x00, 0x01}, -1, false, 1},  // only 3 bytes left at the start code
      {{0xAA, 0xBB}, -1, false, 0},                    // too short to look at
      {{0, 0, 1}, -1, false, 0},
      {{}, -1, false, 0},
  };
  // A find returns the first 00 and moves the offset past the byte after 01: found at 1, offset 5.
  // Otherwise the offset becomes size - 4, or 0 for shorter blocks. `end` is true when the tail
  // cannot begin a start code, so a block ending in 00 keeps it false.
  for (const Row& r : rows) {
    VESParser p;
    p.SetData(r.block.data(), uint32_t(r.block.size()));
    // Starts as true here and as false in the random test, so between them both results must be
    // written by the call and not left over.
    bool end = true;
    const uint8_t* q = p.FindNextStartCode(&end);
    EXPECT_EQ(q ? int(q - r.block.data()) : -1, r.found) << r.block.size();
    EXPECT_EQ(end, r.end) << r.block.size();
    EXPECT_EQ(p.GetOffset(), r.offset) << r.block.size();
  }
}

// Successive calls over random blocks of zeros, ones and other bytes find what a plain walk
// over every position finds, with the same offsets and end flags.
TEST(VesParser, FindNextStartCodeFindsWhatAWalkOverEveryPositionFinds) {
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    // The first 200 rounds use 0 to 63 bytes, where the edge cases lie; later ones go up to 2999.
    // The fixed seed makes a failing round repeatable.
    Bytes block(rng() % (round < 200 ? 64 : 3000));
    const uint32_t other = rng() % 8;  // how rare bytes other than 00 and 01 are
    // With `other` 0 the block is all zeros and ones, two zeros to each one on average, so start
    // codes are dense. With 7 about seven bytes in eight are random.
    for (auto& b : block) b = rng() % 8 < other ? uint8_t(rng()) : uint8_t(rng() % 3 ? 0 : 1);
    VESParser p;
    p.SetData(block.data(), uint32_t(block.size()));
    uint32_t from = 0;
    for (;;) {
      int want = -1;
      // Four bytes are needed, as the byte after 01 belongs to the code. Writing i + 3 < size
      // avoids the unsigned wrap that size - 3 would have on short blocks.
      for (uint32_t i = from; i + 3 < block.size(); ++i) {
        if (block[i] == 0 && block[i + 1] == 0 && block[i + 2] == 1) {
          want = int(i);
          break;
        }
      }
      bool end = false;
      const uint8_t* q = p.FindNextStartCode(&end);
      ASSERT_EQ(q ? int(q - block.data()) : -1, want) << round;
      if (!q) {
        const size_t n = block.size();
        // The tail stays open if it ends in a zero, or in a full 00 00 01 whose last byte is yet
        // to come. Below 3 bytes the end flag is expected to be false in any case.
        const bool open = n >= 3 && (block[n - 1] == 0 || (block[n - 3] == 0 && block[n - 2] == 0 && block[n - 1] == 1));
        EXPECT_EQ(end, n >= 3 && !open) << round;
        EXPECT_EQ(p.GetOffset(), n >= 4 ? uint32_t(n - 4) : 0u) << round;
        break;
      }
      EXPECT_FALSE(end);
      EXPECT_EQ(p.GetOffset(), uint32_t(want + 4));
      // The walk resumes after all four bytes. In 00 00 01 00 00 01 the fourth byte belongs to the
      // first code and must not serve as the start of another.
      from = uint32_t(want + 4);
    }
  }
}

TEST(VesConsumer, TryOrderAndStream) {
  const Bytes seq = SeqHdr(1, 3, 100);
  const Bytes user = {0, 0, 1, 0xB2, 'a', 'b'};
  const Bytes junk = {0, 0, 1, 0xB7, 0, 0};
  VESParserConsumer c;
  VESStream s;
  struct Count : SPL::BaseNotify {
    int n = 0;
    void Notify(SPL::StreamStateHelper*) override { ++n; }
  } count;
  s.Subscribe(&count);
  // The same header twice gives two events and two notifications: repeats are not merged, and each
  // event carries the position passed to its own call.
  for (int i = 0; i < 2; ++i) {
    SPL::BaseEvent* e = c.ParseAtSync(100 + i, seq.data(), uint32_t(seq.size()));
    ASSERT_NE(e, nullptr);
    SPL::ConsumeResult r;
    ASSERT_TRUE(s.OnEvent(e, &r));
    EXPECT_EQ(r.consumed, 1);
    EXPECT_EQ(s.GetState(), VES_SEQ_HDR);
    EXPECT_EQ(s.GetEvent()->GetPosition(), 100 + i);
  }
  EXPECT_EQ(count.n, 2);
  SPL::BaseEvent* e = c.ParseAtSync(7, user.data(), uint32_t(user.size()));
  ASSERT_NE(e, nullptr);
  SPL::ConsumeResult r;
  ASSERT_TRUE(s.OnEvent(e, &r));
  EXPECT_EQ(s.GetState(), VES_USER_DATA);
  EXPECT_EQ(c.ParseAtSync(8, junk.data(), uint32_t(junk.size())), nullptr);
  // A foreign event changes nothing.
  SPL::BaseEventParser<int> foreign;
  // Clears the 1 left by the previous event, so that the 0 expected below speaks for this call.
  r = {};
  // The stream has to recognise its own event types and refuse the rest without a notification:
  // the count stays at 3, two sequence headers and one user data.
  EXPECT_FALSE(s.OnEvent(&foreign, &r));
  EXPECT_EQ(r.consumed, 0);
  EXPECT_EQ(s.GetState(), VES_USER_DATA);
  EXPECT_EQ(count.n, 3);
}

}  // namespace

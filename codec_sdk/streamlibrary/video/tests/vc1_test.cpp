// VC-1 headers on hand-built units (there is no peer encoder): sequence-layer rules and frame
// durations, entry points, picture types, the consumer's gating by the sequence layer, and a
// made-up stream through both processors.
#include <gtest/gtest.h>

#include <vector>

#include "spl_test/bits.h"
#include "spl/vc1.h"
#include "spl_test/feed.h"

namespace {

using namespace SPL_VC1;
using spl_video_test::Bits;
using Bytes = std::vector<uint8_t>;

// A recipe for one sequence-layer header, whose defaults give a valid 576-line unit with no frame
// rate and no HRD. A test changes just the members it is about. framerate selects which of exp or
// nr/dr is written, so the others are ignored when it does not match.
struct SeqRecipe {
  uint32_t level = 3, colordiff = 1;
  bool interlace = false;
  int framerate = -1;  // -1 none, 0 nr/dr, 1 exp
  uint32_t exp = 0, nr = 0, dr = 0;
  uint32_t buckets = 0;  // HRD when not 0
  uint32_t height = 287;  // max_coded_height: 2 x (h + 1) lines
};

// Writes the fields in bitstream order, so a width or position changed here shifts everything the
// parser reads after it. An optional group appears when its one-bit flag is 1: the display block
// carries the rate, the HRD block the buckets.
Bytes Seq(const SeqRecipe& s) {
  Bits b;
  b.bytes({0, 0, 1, 0x0F}).u(2, 3).u(3, s.level).u(2, s.colordiff).u(3, 7).u(5, 31).u(1, 0);
  b.u(12, 959).u(12, s.height).u(1, 0).u(1, s.interlace).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
  b.u(1, s.framerate >= 0);
  if (s.framerate >= 0) {
    b.u(14, 1919).u(14, 1079).u(1, 0).u(1, 1).u(1, s.framerate);
    if (s.framerate) b.u(16, s.exp);
    else b.u(8, s.nr).u(4, s.dr);
    b.u(1, 0);
  }
  b.u(1, s.buckets > 0);
  // The bucket count has 5 bits. Bucket i gets rate 1000 + i and buffer 2000 + i, so with 3
  // buckets hrd_buffer[2] must read 2002, which shows that the pairs are not swapped or shifted.
  if (s.buckets) {
    b.u(5, s.buckets).u(4, 1).u(4, 2);
    for (uint32_t i = 0; i < s.buckets; ++i) b.u(16, 1000 + i).u(16, 2000 + i);
  }
  b.trailing();
  return b.nal(4);
}

// The unit carries no bucket count of its own, so `buckets` has to equal the count in the sequence
// layer it is parsed with. Otherwise the parser takes the wrong number of hrd_full bytes and
// misreads what follows.
Bytes Entry(bool mapy, bool mapuv, uint32_t buckets) {
  Bits b;
  b.bytes({0, 0, 1, 0x0E}).u(7, 0x40).u(2, 0).u(1, 0).u(1, 0).u(2, 0);  // broken_link 1
  for (uint32_t i = 0; i < buckets; ++i) b.u(8, 0x10 + i);
  b.u(1, 1).u(12, 959).u(12, 539).u(1, mapy);
  // The 3-bit value exists only behind a set flag. With mapy off and mapuv on, reading 6 for
  // range_mapuv proves that the parser did not skip three bits for the absent one.
  if (mapy) b.u(3, 5);
  b.u(1, mapuv);
  if (mapuv) b.u(3, 6);
  b.trailing();
  return b.nal(4);
}

// `code` is a prefix code of `bits` bits: 6 in 3 bits is 110. The 16 bits after it are filler that
// starts with a 1, so the width passed in decides where the code ends.
Bytes Picture(uint32_t code, uint32_t bits) {
  Bits b;
  b.bytes({0, 0, 1, 0x0D}).u(bits, code).u(16, 0xA5A5).trailing();
  return b.get();
}

TEST(VC1Sequence, RulesAndFrameDuration) {
  struct Row {
    const char* what;
    SeqRecipe recipe;
    bool ok;
    uint32_t duration;
  } rows[] = {
      {"level 5", [] { SeqRecipe s; s.level = 5; return s; }(), false, 0},
      {"colordiff 2", [] { SeqRecipe s; s.colordiff = 2; return s; }(), false, 0},
      {"576 lines, no rate", SeqRecipe{}, true, 400000},
      {"1080 lines, no rate", [] { SeqRecipe s; s.height = 539; return s; }(), true, 333333},
      {"exp 959", [] { SeqRecipe s; s.framerate = 1; s.exp = 959; return s; }(), true, 333333},
      {"25 / 1000", [] { SeqRecipe s; s.framerate = 0; s.nr = 2; s.dr = 1; return s; }(), true, 400000},
      {"24 / 1001", [] { SeqRecipe s; s.framerate = 0; s.nr = 1; s.dr = 2; return s; }(), true, 417082},
      {"nr 8", [] { SeqRecipe s; s.framerate = 0; s.nr = 8; s.dr = 1; return s; }(), true, 333333},
  };
  // Durations are in 100 ns units. Without a rate the line count decides: height 287 means 576
  // lines and 400000, height 539 means 1080 lines and 333333. exp 959 means (959 + 1) / 32 = 30
  // frames a second. nr 8 gives 333333 even at 576 lines, so an unlisted nr does not fall back to
  // the line count.
  for (const Row& r : rows) {
    VC1HdrSequenceLayer h;
    const Bytes b = Seq(r.recipe);
    EXPECT_EQ(h.Parse(b.data(), uint32_t(b.size())), r.ok) << r.what;
    if (r.ok) {
      EXPECT_EQ(h.GetFrameDuration(), r.duration) << r.what;
    }
  }
  VC1HdrSequenceLayer h;
  SeqRecipe hrd;
  hrd.buckets = 3;
  const Bytes b = Seq(hrd);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.hrd_num_leaky_buckets, 3);
  EXPECT_EQ(h.hrd_buffer[2], 2002);
  EXPECT_EQ(h.max_coded_width, 959);
  VC1HdrSequenceLayer c;
  // Assign has to carry over the validity, the bucket arrays and what the duration is computed
  // from, since all three are read from the copy.
  c.Assign(h);
  EXPECT_TRUE(c.IsValid());
  EXPECT_EQ(c.hrd_buffer[2], 2002);
  EXPECT_EQ(c.GetFrameDuration(), h.GetFrameDuration());
  // The lengths 0 to size - 2 are tried on an object that already holds a good header, so each
  // refusal must come from the new input and not from the old state.
  for (uint32_t n = 0; n + 1 < b.size(); ++n) EXPECT_FALSE(c.Parse(b.data(), n)) << n;
}

TEST(VC1EntryAndPicture, Fields) {
  SeqRecipe s;
  s.buckets = 3;
  VC1HdrSequenceLayer seq;
  const Bytes sb = Seq(s);
  ASSERT_TRUE(seq.Parse(sb.data(), uint32_t(sb.size())));
  VC1HdrEntryPoint e;
  Bytes b = Entry(false, true, 3);
  ASSERT_TRUE(e.ParseWithSequence(b.data(), uint32_t(b.size()), seq));
  EXPECT_EQ(e.broken_link, 1);
  EXPECT_EQ(e.hrd_full[2], 0x12);
  EXPECT_EQ(e.coded_width, 959);
  EXPECT_EQ(e.coded_height, 539);
  EXPECT_EQ(e.range_mapy_flag, 0);
  EXPECT_EQ(e.range_mapuv, 6);
  // The same bytes that passed with the sequence layer must fail without it, because nothing else
  // tells the parser that three hrd_full bytes are there.
  EXPECT_FALSE(e.Parse(b.data(), uint32_t(b.size())));
  struct Row {
    uint32_t code, bits, type;
    bool ok, reference;
  } rows[] = {{0, 1, 2, true, true}, {2, 2, 3, true, false}, {6, 3, 1, true, true},
              {14, 4, 4, true, false}, {15, 4, 5, false, true}};
  // The codes 0, 10, 110, 1110 and 1111 give the types 2, 3, 1, 4 and 5. The last one is refused
  // but still leaves type 5 and IsReference() true, so a caller has to go by the return value
  // first.
  for (const Row& r : rows) {
    VC1HdrPictureLayer p;
    b = Picture(r.code, r.bits);
    EXPECT_EQ(p.ParseWithSequence(b.data(), uint32_t(b.size()), seq), r.ok) << r.code;
    EXPECT_EQ(p.pictureType, r.type) << r.code;
    EXPECT_EQ(p.IsReference(), r.reference) << r.code;
  }
}

// Subscribes itself on construction and keeps a reference to the stream, so declare it after the
// processor that owns the stream and before any data is fed.
struct Kinds : SPL::BaseNotify {
  explicit Kinds(VC1Stream& s) : stream(s) { s.Subscribe(this); }
  void Notify(SPL::StreamStateHelper*) override {
    // Packs position and state into one number, so that two runs compare as plain vectors:
    // position 10 in state 1 gives 41. This is unambiguous as long as the states lie in 0 to 3.
    seen.push_back(stream.GetEvent()->GetPosition() * 4 + int(stream.GetState()));
  }
  VC1Stream& stream;
  std::vector<int64_t> seen;
};

TEST(VC1Consumer, GatingAndProcessors) {
  SeqRecipe s;
  const Bytes seq = Seq(s), entry = Entry(true, false, 0), pic = Picture(6, 3);
  SeqRecipe bad;
  bad.level = 6;
  const Bytes damaged = Seq(bad);
  VC1ParserConsumer c;
  VC1Stream stream;
  // Runs one unit through consumer and stream as a processor would. It returns -1 when the
  // consumer yields no event, in which case the stream is not touched.
  auto state = [&](const Bytes& b) -> int {
    SPL::BaseEvent* e = c.ParseAtSync(0, b.data(), uint32_t(b.size()));
    if (!e) return -1;
    SPL::ConsumeResult r;
    EXPECT_TRUE(stream.OnEvent(e, &r));
    EXPECT_EQ(r.consumed, 1);
    return int(stream.GetState());
  };
  EXPECT_EQ(state(pic), -1);  // before any sequence layer
  EXPECT_EQ(state(entry), -1);
  EXPECT_EQ(state(seq), VC1_SEQUENCE_LAYER);
  EXPECT_EQ(state(entry), VC1_ENTRY_POINT);
  EXPECT_EQ(state(pic), VC1_PICTURE_LAYER);
  EXPECT_EQ(state(damaged), -1);
  EXPECT_EQ(state(pic), VC1_PICTURE_LAYER);  // the last good sequence layer stays

  // A made-up stream: picture, sequence layer, then entry points and pictures with payload.
  Bytes file = pic;
  for (int i = 0; i < 400; ++i) {
    const Bytes& unit = i % 40 == 0 ? seq : i % 40 == 1 ? entry : pic;
    file.insert(file.end(), unit.begin(), unit.end());
    // Payload of 50 to 949 bytes varies where units fall against the read boundaries. 0x5A is
    // neither 00 nor 01, so the payload cannot form a start code.
    file.insert(file.end(), 50 + (i * 37) % 900, 0x5A);
  }
  VC1ParserProcessor plain;
  Kinds a(plain.GetStream());
  spl_test::FeedLikeDataParser(plain, file.data(), file.size(), 0x4000, 0x1000, 0x2000);
  // 401 units go in, but the leading picture comes before any sequence layer and is dropped, which
  // leaves 400 events.
  EXPECT_EQ(a.seen.size(), 400u);
  for (uint32_t seed : {1u, 2u, 3u}) {
    VC1ParserProcessorInPlace inplace;
    Kinds b(inplace.GetStream());
    spl_test::FeedInChunks(inplace, file.data(), file.size(), spl_test::Chunking(file.size(), seed, 700));
    // Equal positions as well as states mean that a start code split between two chunks is still
    // reported at its place in the whole stream.
    EXPECT_EQ(b.seen, a.seen) << seed;
  }
}

}  // namespace

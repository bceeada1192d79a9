#include "spl/parser_base.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Sync on the byte 0xAB; skip and minimum as given.
class ByteParser : public SPL::BaseParserSimple {
 public:
  ByteParser(uint32_t skip, uint32_t minimum) : BaseParserSimple(skip, minimum) {}
  bool IsSync(const uint8_t* p) override { return p[0] == 0xAB; }
};

// Sync on 00 00 01 (reads three bytes), with `zeroBefore` also on 00 00 00 01 (H.264's two
// forms); optionally with the start-code prefilter.
class StartCodeParser : public SPL::BaseParserSimple {
 public:
  explicit StartCodeParser(bool prefilter = false, uint32_t skip = 1, uint32_t minimum = 10, bool zeroBefore = false)
      : BaseParserSimple(skip, minimum), zeroBefore(zeroBefore) {
    if (prefilter) SetSyncStartCode(zeroBefore);
  }
  bool IsSync(const uint8_t* p) override {
    return p[0] == 0 && p[1] == 0 && (p[2] == 1 || (zeroBefore && p[2] == 0 && p[3] == 1));
  }
  bool zeroBefore;
};

class TestHeader : public SPL::BaseHeaderSimple {
 public:
  void MarkValid() { valid = 1; }
};

TEST(BaseParserSimple, FindNextAndSkip) {
  std::vector<uint8_t> block(300, 0);
  ByteParser p(1, 10);
  p.SetData(block.data(), 10);  // exactly the minimum: nothing is tested
  EXPECT_EQ(p.FindNext(), nullptr);
  EXPECT_EQ(p.GetOffset(), 0u);

  block[5] = 0xAB;
  p.SetData(block.data(), 300);
  EXPECT_EQ(p.FindNext(), block.data() + 5);
  EXPECT_EQ(p.GetOffset(), 6u);
  EXPECT_EQ(p.GetSizeFromSync(), 295u);
  EXPECT_EQ(p.GetSizeAtSync(), 295u);
  p.Skip(100);
  EXPECT_EQ(p.GetOffset(), 105u);
  block[104] = 0xAB;  // behind the new offset: never seen
  block[105] = 0xAB;
  EXPECT_EQ(p.FindNext(), block.data() + 105);
  p.Skip(100000);  // limited to the rest of the block
  EXPECT_EQ(p.GetOffset(), 300u);
  EXPECT_EQ(p.FindNext(), nullptr);

  std::vector<uint8_t> plain(50, 0);
  p.SetData(plain.data(), 50);
  EXPECT_EQ(p.FindNext(), nullptr);
  EXPECT_EQ(p.GetRemaining(), 10u);
  EXPECT_EQ(p.Reset(), 0);
  EXPECT_EQ(p.GetRemaining(), 0u);
}

TEST(BaseParserSimple, EndOfDataScansTheTailWithoutReadingPastIt) {
  // A start code in the last three bytes of a heap block: ASan catches any read beyond.
  auto* block = new uint8_t[12]();
  block[9] = 0;
  block[10] = 0;
  block[11] = 1;
  StartCodeParser p;
  p.SetData(block, 12);
  EXPECT_EQ(p.FindNext(), nullptr);  // normal mode: the last 10 bytes stay unscanned
  p.SetEndOfData(true);
  p.SetData(block, 12);
  EXPECT_EQ(p.FindNext(), block + 9);
  EXPECT_EQ(p.GetSizeFromSync(), 3u);
  EXPECT_EQ(p.FindNext(), nullptr);
  EXPECT_EQ(p.GetOffset(), 12u);
  block[11] = 0;  // "00 00" at the end is no start code, however the window is padded
  p.SetData(block, 12);
  EXPECT_EQ(p.FindNext(), nullptr);
  delete[] block;
}

// Sync on 0x0B 0x77 or 0x77 0x0B; optionally with the first-byte prefilter.
class PairParser : public SPL::BaseParserSimple {
 public:
  explicit PairParser(bool prefilter) : BaseParserSimple(2, 5) {
    if (prefilter) SetSyncFirstBytes(0x0B, 0x77);
  }
  bool IsSync(const uint8_t* p) override { return (p[0] == 0x0B && p[1] == 0x77) || (p[0] == 0x77 && p[1] == 0x0B); }
};

// A parser without a prefilter and one with it over the same block, in both end modes, with
// random skips after each sync: the same syncs and offsets.
template <class Parser, class Make>
void ExpectSameSyncs(const std::vector<uint8_t>& block, std::mt19937& rng, uint32_t maxSkip, Make make) {
  for (bool end : {false, true}) {
    Parser a = make(false), b = make(true);
    a.SetEndOfData(end);
    b.SetEndOfData(end);
    a.SetData(block.data(), uint32_t(block.size()));
    b.SetData(block.data(), uint32_t(block.size()));
    for (;;) {
      const uint8_t* x = a.FindNext();
      const uint8_t* y = b.FindNext();
      ASSERT_EQ(x, y);
      ASSERT_EQ(a.GetOffset(), b.GetOffset());
      if (!x) break;
      const uint32_t skip = rng() % maxSkip;
      a.Skip(skip);
      b.Skip(skip);
    }
  }
}

TEST(BaseParserSimple, FirstBytePrefilterFindsWhatTheSyncTestFinds) {
  std::mt19937 rng(9);
  for (int round = 0; round < 500; ++round) {
    // Dense and sparse sync bytes, in blocks short and past the stretches the prefilter
    // searches at a time.
    const bool dense = round < 250;
    std::vector<uint8_t> block(rng() % (dense ? 200 : 2000));
    const uint32_t rare = 1 + rng() % 400;
    for (auto& b : block) {
      if (dense) b = rng() % 3 == 0 ? uint8_t(rng()) : (rng() & 1 ? 0x0B : 0x77);
      else b = rng() % rare != 0 ? uint8_t(0x20 + rng() % 64) : (rng() & 1 ? 0x0B : 0x77);
    }
    SCOPED_TRACE(round);
    ExpectSameSyncs<PairParser>(block, rng, 4, [](bool prefilter) { return PairParser(prefilter); });
  }
}

TEST(BaseParserSimple, StartCodePrefilterFindsWhatTheSyncTestFinds) {
  std::mt19937 rng(4);
  for (int round = 0; round < 600; ++round) {
    std::vector<uint8_t> block(rng() % (round < 300 ? 40 : 3000));
    const uint32_t other = rng() % 8;  // how often a byte is neither 00 nor 01
    for (auto& b : block) b = rng() % 8 < other ? uint8_t(rng()) : uint8_t(rng() % 3 ? 0 : 1);
    const uint32_t skip = 1 + rng() % 4, minimum = 3 + rng() % 40;  // the sync test reads 3 or 4 bytes
    SCOPED_TRACE(round);
    for (bool zeroBefore : {false, true}) {
      ExpectSameSyncs<StartCodeParser>(block, rng, 6, [&](bool prefilter) {
        return StartCodeParser(prefilter, skip, minimum, zeroBefore);
      });
    }
  }
}

TEST(RemoveEmulationBytes, DropsEmulationAndStopsAfterAPrefix) {
  const uint8_t in[] = {0x65, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x01, 0x09};
  uint8_t out[16] = {};
  EXPECT_EQ(SPL::RemoveEmulationBytes(in, sizeof(in), out, sizeof(out)), 9u);
  const uint8_t want[] = {0x65, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), std::vector<uint8_t>(want, want + 7));
  EXPECT_EQ(SPL::RemoveEmulationBytes(in, 0, out, sizeof(out)), 0u);
  // The destination bounds the copy.
  uint8_t small[4] = {};
  const uint8_t plain[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(SPL::RemoveEmulationBytes(plain, sizeof(plain), small, sizeof(small)), 4u);
  EXPECT_EQ(small[3], 4);
}

TEST(BaseHeaderSimple, ValidityAndCopy) {
  TestHeader h;
  EXPECT_FALSE(h.IsValid());
  h.MarkValid();
  TestHeader copy(h);
  EXPECT_TRUE(copy.IsValid());
  h.Reset();
  EXPECT_FALSE(h.IsValid());
}

TEST(BaseEventParser, CarriesTheHeader) {
  TestHeader h;
  SPL::BaseEventParser<TestHeader> e;
  EXPECT_EQ(e.header, nullptr);
  EXPECT_EQ(e.GetPosition(), 0);
  const uint8_t bytes[4] = {};
  e.Set(&h, 77, bytes, 4, 0);
  SPL::BaseEvent* base = &e;
  EXPECT_EQ(dynamic_cast<SPL::BaseEventParser<TestHeader>*>(base)->header, &h);
  EXPECT_EQ(dynamic_cast<SPL::BaseEventParser<int>*>(base), nullptr);
  base->Set(base->GetPosition(), base->GetData(), base->GetSize(), 1);  // re-marked
  EXPECT_EQ(e.GetFlag(), 1);
  EXPECT_EQ(e.header, &h);
  EXPECT_EQ(e.GetPosition(), 77);
}

}  // namespace

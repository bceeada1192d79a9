// The processor contract on a small made-up format: sync byte 0xAB (skip 1, minimum 3), the
// byte after it says what the stream claims, and a scripted stream records what it gets.
#include "spl/processors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class TestParser : public SPL::BaseParserSimple {
 public:
  TestParser() : BaseParserSimple(1, 3) {}
  bool IsSync(const uint8_t* p) override { return p[0] == 0xAB; }
};

class TestHdr : public SPL::BaseHeaderSimple {
 public:
  bool Parse(const uint8_t* data, uint32_t size) {
    Reset();
    if (size < 2) return false;
    claim = data[1];
    valid = 1;
    return true;
  }
  uint32_t claim = 0;
};

class TestConsumer : public SPL::BaseParserConsumer {
 public:
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override {
    if (!hdr.Parse(data, size)) return nullptr;
    event.Set(&hdr, position, data, size, 0);
    return &event;
  }
  void Reset() override { ++resets; }
  TestHdr hdr;
  SPL::BaseEventParser<TestHdr> event;
  int resets = 0;
};

struct Seen {
  int64_t position;
  uint8_t flag;
};

// Claims `scale` times the header's byte (0: nothing); `cont` > 0 makes the stream ask for
// that many more bytes after its element, as a continuation of its own.
class TestStream : public SPL::BaseStream, public SPL::BaseEventConsumer {
 public:
  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override {
    auto* pe = dynamic_cast<SPL::BaseEventParser<TestHdr>*>(e);
    if (!pe) return false;
    events.push_back({e->GetPosition(), e->GetFlag()});
    r->consumed = int32_t(override_claim ? override_claim : pe->header->claim * scale);
    if (cont) {
      r->remaining = cont;
      r->continuation = this;
    }
    return true;
  }
  bool AddData(int64_t pos, const uint8_t*, uint32_t size, SPL::ConsumeResult* r, uint8_t) override {
    added.push_back({pos, size});
    if (addTake) {  // takes a part and still wants more than the block holds
      r->consumed = int32_t(addTake);
      return true;
    }
    const uint32_t want = addClaim ? addClaim : r->remaining;
    const uint32_t take = want < size ? want : size;
    r->consumed = int32_t(addClaim ? addClaim : take);
    r->remaining -= (take < r->remaining ? take : r->remaining);
    if (addClaim) r->remaining = 0;
    if (!r->remaining) r->continuation = nullptr;
    return true;
  }
  bool OnUnparsed(int64_t pos, const uint8_t*, uint32_t size) override {
    unparsed.push_back({pos, size});
    return true;
  }
  int Reset() override {
    ++resets;
    return 0;
  }
  void EndOfData() override { ++ends; }

  std::vector<Seen> events;
  std::vector<std::pair<int64_t, uint32_t>> added, unparsed;
  uint32_t scale = 1, override_claim = 0, cont = 0, addClaim = 0, addTake = 0;
  int resets = 0, ends = 0;
};

using Plain = SPL::ParserProcessor<TestParser, TestConsumer, TestStream>;
using InPlace = SPL::ParserProcessorInPlace<TestParser, TestConsumer, TestStream>;

std::vector<uint8_t> Block(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> syncs) {
  std::vector<uint8_t> b(n, 0);
  for (auto [at, claim] : syncs) {
    b[at] = 0xAB;
    b[at + 1] = claim;
  }
  return b;
}

TEST(ParserProcessor, BlockWithoutSyncIsReportedUnparsed) {
  struct Row {
    size_t size;
    uint32_t consumed;
  };
  for (Row r : {Row{100, 97}, Row{3, 0}, Row{2, 0}}) {
    Plain p;
    auto b = Block(r.size, {});
    EXPECT_TRUE(p.Process(500, b.data(), uint32_t(b.size()), 0, 0));
    ASSERT_EQ(p.GetStream().unparsed.size(), 1u);
    EXPECT_EQ(p.GetStream().unparsed[0].first, 500);
    EXPECT_EQ(p.GetStream().unparsed[0].second, r.consumed);
    EXPECT_EQ(p.GetConsumed(), r.consumed);
    EXPECT_TRUE(p.GetStream().events.empty());
  }
  Plain p;
  p.Process(0, nullptr, 0, 0, 0);  // an empty block calls nothing
  EXPECT_TRUE(p.GetStream().unparsed.empty());
}

TEST(ParserProcessor, ElementsAreSkippedByWhatTheStreamTakes) {
  Plain p;
  auto b = Block(100, {{10, 20}, {20, 50}, {30, 5}, {40, 5}});  // 20 is inside the first element
  p.Process(1000, b.data(), 100, 1, 0);
  const auto& ev = p.GetStream().events;
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].position, 1010);
  EXPECT_EQ(ev[1].position, 1030);
  EXPECT_EQ(ev[2].position, 1040);
  EXPECT_EQ(ev[0].flag, 1);  // only the first event carries the mark
  EXPECT_EQ(ev[1].flag, 0);
  EXPECT_EQ(ev[2].flag, 0);
  EXPECT_EQ(p.GetConsumed(), 45u);
  EXPECT_TRUE(p.GetStream().unparsed.empty());
}

TEST(ParserProcessor, EventsWithoutConsumptionAreRaisedAgainNextCall) {
  Plain p;
  p.GetStream().scale = 0;
  auto b = Block(50, {{5, 1}, {20, 1}});
  p.Process(0, b.data(), 50, 0, 0);
  EXPECT_EQ(p.GetStream().events.size(), 2u);
  EXPECT_EQ(p.GetConsumed(), 20u);
  p.Process(20, b.data() + 20, 30, 0, 0);
  ASSERT_EQ(p.GetStream().events.size(), 3u);
  EXPECT_EQ(p.GetStream().events[2].position, 20);
}

TEST(ParserProcessor, ElementPastTheBlockIsSkippedAsLeftover) {
  Plain p;
  p.GetStream().override_claim = 2000;
  auto b = Block(1000, {{900, 0}});
  p.Process(0, b.data(), 1000, 0, 0);
  EXPECT_EQ(p.GetConsumed(), 1000u);
  EXPECT_EQ(p.GetLeftover(), 1900u);  // the rest of the element, for the caller to skip
  Plain q;  // also when the element starts the block
  q.GetStream().override_claim = 250;
  auto c = Block(100, {{0, 0}});
  q.Process(0, c.data(), 100, 0, 0);
  EXPECT_EQ(q.GetConsumed(), 100u);
  EXPECT_EQ(q.GetLeftover(), 150u);
}

// A 100-byte element at position 0 after which the stream wants `more` bytes.
void StartUnit(Plain& p, uint32_t more) {
  p.GetStream().cont = more;
  auto first = Block(100, {{0, 100}});
  p.Process(0, first.data(), 100, 0, 0);
  EXPECT_EQ(p.GetConsumed(), 100u);
  p.GetStream().cont = 0;
}

TEST(ParserProcessor, ContinuationTakesFollowingBlocksFirst) {
  Plain p;
  StartUnit(p, 2000);
  auto next = Block(1500, {{10, 5}});  // a sync inside: never scanned
  p.Process(100, next.data(), 1500, 0, 0);
  EXPECT_EQ(p.GetConsumed(), 1500u);
  EXPECT_EQ(p.GetLeftover(), 0u);
  EXPECT_EQ(p.GetStream().events.size(), 1u);
  auto third = Block(1000, {{600, 5}, {100, 9}});
  p.Process(1600, third.data(), 1000, 0, 0);
  ASSERT_EQ(p.GetStream().added.size(), 2u);
  EXPECT_EQ(p.GetStream().added[1], (std::pair<int64_t, uint32_t>(1600, 1000)));
  ASSERT_EQ(p.GetStream().events.size(), 2u);  // the sync at 100 lay in the continuation
  EXPECT_EQ(p.GetStream().events[1].position, 2200);
  EXPECT_EQ(p.GetConsumed(), 605u);
}

TEST(ParserProcessor, ContinuationLongerThanTheRestScansNothing) {
  Plain p;
  StartUnit(p, 5000);
  auto b = Block(1500, {{300, 5}});
  p.GetStream().addTake = 100;  // part of the block, more still to come than the rest holds
  p.Process(100, b.data(), 1500, 0, 0);
  EXPECT_EQ(p.GetConsumed(), 100u);
  EXPECT_EQ(p.GetLeftover(), 0u);
  EXPECT_EQ(p.GetStream().events.size(), 1u);
  p.GetStream().addTake = 0;
  p.GetStream().addClaim = 1700;  // claims more than the block: the excess is leftover
  p.Process(1600, b.data(), 1500, 0, 0);
  EXPECT_EQ(p.GetConsumed(), 1500u);
  EXPECT_EQ(p.GetLeftover(), 200u);
}

TEST(ParserProcessor, ResetForgetsAPendingContinuation) {
  Plain p;
  StartUnit(p, 5000);
  EXPECT_EQ(p.Reset(), 0);
  EXPECT_EQ(p.GetStream().resets, 1);
  auto b = Block(100, {{0, 10}});
  p.Process(100, b.data(), 100, 0, 0);
  EXPECT_TRUE(p.GetStream().added.empty());
  EXPECT_EQ(p.GetStream().events.size(), 2u);
  p.ResetParsers();
  EXPECT_EQ(p.GetStream().resets, 1);  // the stream is left alone
}

TEST(ParserProcessor, LastBlockScansTheTailAndEndTellsTheStream) {
  Plain p;
  auto b = Block(20, {{2, 16}, {18, 1}});  // the second element lies in the last 3 bytes
  p.Process(0, b.data(), 20, 0, 0);
  EXPECT_EQ(p.GetStream().events.size(), 1u);
  Plain q;
  q.ProcessLast(0, b.data(), 20, 0, 0);
  ASSERT_EQ(q.GetStream().events.size(), 2u);
  EXPECT_EQ(q.GetStream().events[1].position, 18);
  EXPECT_EQ(q.GetConsumed(), 19u);
  q.End();
  EXPECT_EQ(q.GetStream().ends, 1);
  std::unique_ptr<SPL::ParserProcessorBase> made(q.Create());
  EXPECT_NE(dynamic_cast<Plain*>(made.get()), nullptr);
}

TEST(ParserProcessorInPlace, HeaderAcrossPiecesIsReportedOnceAtItsFirstByte) {
  InPlace p;
  std::vector<uint8_t> a(50, 0), b(50, 0);
  a[48] = 0xAB;
  a[49] = 0;  // the claim byte is 0: nothing taken
  p.Process(1000, a.data(), 50, 1, 1);
  EXPECT_TRUE(p.GetStream().events.empty());
  p.Process(9000, b.data(), 50, 0, 0);
  ASSERT_EQ(p.GetStream().events.size(), 1u);
  EXPECT_EQ(p.GetStream().events[0].position, 1048);
  EXPECT_EQ(p.GetStream().events[0].flag, 0);  // in-place events are never marked
}

TEST(ParserProcessorInPlace, LongElementsSkipFollowingInput) {
  InPlace p;
  p.GetStream().override_claim = 5000;
  auto b = Block(1001, {{0, 0}});
  p.Process(0, b.data(), 1001, 0, 0);
  EXPECT_EQ(p.GetSkipCarry(), 3999u);
  p.GetStream().override_claim = 0;
  std::vector<uint8_t> filler(1000, 0xAB);  // syncs everywhere, all skipped
  for (int i = 0; i < 3; ++i) p.Process(1001 + i * 1000, filler.data(), 1000, 0, 0);
  EXPECT_EQ(p.GetStream().events.size(), 1u);
  auto tail = Block(100, {{0, 1}});
  tail[0] = 0xAB;
  p.Process(4001, filler.data(), 999, 0, 0);  // exactly the pending skip
  EXPECT_EQ(p.GetSkipCarry(), 0u);
  EXPECT_EQ(p.GetStream().events.size(), 1u);
  p.Process(5000, tail.data(), 100, 0, 0);
  ASSERT_EQ(p.GetStream().events.size(), 2u);
  EXPECT_EQ(p.GetStream().events[1].position, 5000);
}

TEST(ParserProcessorInPlace, ResetDropsBufferAndSkipResetParsersKeepsThem) {
  InPlace p;
  auto b = Block(10, {{8, 0}});
  p.Process(0, b.data(), 10, 0, 0);
  EXPECT_GT(p.GetBuffer().GetReadSize(), 0u);
  p.ResetParsers();
  EXPECT_GT(p.GetBuffer().GetReadSize(), 0u);
  p.GetStream().override_claim = 100;
  auto c = Block(20, {{0, 0}});
  p.Process(10, c.data(), 20, 0, 0);
  EXPECT_GT(p.GetSkipCarry(), 0u);
  p.Reset();
  EXPECT_EQ(p.GetSkipCarry(), 0u);
  EXPECT_EQ(p.GetBuffer().GetReadSize(), 0u);
  p.Process(0, nullptr, 0, 0, 0);  // size 0 changes nothing
  EXPECT_EQ(p.GetBuffer().GetReadSize(), 0u);
}

TEST(ParserProcessorInPlace, BlockLargerThanTheBufferGoesInSlices) {
  InPlace p;
  const size_t n = 3 * InPlace::kBufferSize + 12345;
  std::vector<uint8_t> big(n, 0);
  std::vector<int64_t> want;
  for (size_t at = 7; at + 1 < n; at += 1000) {
    big[at] = 0xAB;
    big[at + 1] = 10;
    want.push_back(int64_t(at) + 100);
  }
  p.Process(100, big.data(), uint32_t(n), 0, 0);
  p.End();
  std::vector<int64_t> got;
  for (const Seen& s : p.GetStream().events) got.push_back(s.position);
  EXPECT_EQ(got, want);
}

// A parser that waits for 200,000 bytes after a sync: the buffer must hold them, so it grows
// from its first 64 KB as far as that needs, bytes and blocks kept, and every element is found
// where a buffer of the full megabyte finds it, whatever the pieces.
class WideParser : public SPL::BaseParserSimple {
 public:
  WideParser() : BaseParserSimple(1, 200000) {}
  bool IsSync(const uint8_t* p) override { return p[0] == 0xAB; }
};
using WideInPlace = SPL::ParserProcessorInPlace<WideParser, TestConsumer, TestStream>;

TEST(ParserProcessorInPlace, BufferGrowsOnlyAsFarAsTheHeldBytesNeed) {
  const size_t n = 900000;
  std::vector<uint8_t> data(n, 0);
  std::vector<int64_t> want;
  for (size_t at = 5; at + 1 < n; at += 50000) {
    data[at] = 0xAB;
    want.push_back(int64_t(at) + 1000);
  }
  for (const size_t piece : {size_t(777), size_t(65536), n}) {
    WideInPlace p;
    EXPECT_EQ(p.GetBuffer().GetCapacity(), 0u);  // nothing taken before the first feed
    for (size_t at = 0; at < n; at += piece)
      p.Process(int64_t(at) + 1000, data.data() + at, uint32_t(std::min(piece, n - at)), 0, 0);
    EXPECT_GE(p.GetBuffer().GetCapacity(), 200000u) << piece;
    // Small pieces leave at most the waiting bytes and a piece; a whole block goes in whole.
    if (piece < 200000) {
      EXPECT_LE(p.GetBuffer().GetCapacity(), 512u * 1024) << piece;
    }
    p.End();
    EXPECT_EQ(p.GetBuffer().GetCapacity(), 0u) << piece;  // a grown buffer is given back
    std::vector<int64_t> got;
    for (const Seen& s : p.GetStream().events) got.push_back(s.position);
    EXPECT_EQ(got, want) << piece;
  }
  WideInPlace small;
  small.Process(0, data.data(), 100, 0, 0);
  EXPECT_EQ(small.GetBuffer().GetCapacity(), WideInPlace::kFirstBufferSize);
  // One of the first size stays for the next start, empty; the next start finds what a fresh
  // processor finds.
  small.End();
  EXPECT_EQ(small.GetBuffer().GetCapacity(), WideInPlace::kFirstBufferSize);
  EXPECT_EQ(small.GetBuffer().GetReadSize(), 0u);
  EXPECT_TRUE(small.GetBuffer().GetBlocks().empty());
  small.Reset();
  small.GetStream().events.clear();
  small.Process(7, data.data(), 100, 0, 0);
  small.End();
  ASSERT_EQ(small.GetStream().events.size(), 1u);
  EXPECT_EQ(small.GetStream().events[0].position, 12);
}

TEST(ParserProcessorInPlace, EndScansTheTailAndEmptiesTheBlockList) {
  InPlace p;
  auto b = Block(10, {{0, 2}, {8, 1}});
  p.Process(40, b.data(), 10, 0, 0);
  EXPECT_EQ(p.GetStream().events.size(), 1u);
  p.End();
  ASSERT_EQ(p.GetStream().events.size(), 2u);
  EXPECT_EQ(p.GetStream().events[1].position, 48);
  EXPECT_EQ(p.GetStream().ends, 1);
  EXPECT_EQ(p.GetBuffer().GetCapacity(), InPlace::kFirstBufferSize);  // kept for the next start
  EXPECT_EQ(p.GetBuffer().GetReadSize(), 0u);
  EXPECT_TRUE(p.GetBuffer().GetBlocks().empty());
  // Fed again without a Reset: buffer and list start in step.
  auto c = Block(10, {{0, 0}});
  p.Process(100, c.data(), 10, 0, 0);
  EXPECT_EQ(p.GetStream().events.back().position, 100);
}

// A container gets its notify-all at the end; the streams it created on the heap are
// deleted once when the processor goes, embedded ones never.
int g_notified = 0, g_deleted = 0;
class Child : public SPL::BaseStream {
 public:
  ~Child() override { ++g_deleted; }
};
class Container : public SPL::BaseRelation, public SPL::BaseEventConsumer {
 public:
  bool OnEvent(SPL::BaseEvent*, SPL::ConsumeResult*) override {
    AddChild(new Child);
    AddChild(&embedded);
    return true;
  }
  bool AddData(int64_t, const uint8_t*, uint32_t, SPL::ConsumeResult*, uint8_t) override { return true; }
  int Reset() override { return 0; }
  void NotifyAllStreams() { ++g_notified; }
  Child embedded;
};

TEST(ParserProcessor, ContainerEndAndGraphRelease) {
  g_deleted = g_notified = 0;
  {
    SPL::ParserProcessor<TestParser, TestConsumer, Container> p;
    auto b = Block(30, {{0, 0}, {10, 0}});
    p.Process(0, b.data(), 30, 0, 0);
    EXPECT_EQ(p.GetStream().GetChildren().size(), 3u);
    p.End();
    EXPECT_EQ(g_notified, 1);
  }
  EXPECT_EQ(g_deleted, 3);  // two heap children, then the embedded one as a member
}

}  // namespace

// The frame sequence's offsets and flags, the shifted buffer's marks, and audio timing.
#include <gtest/gtest.h>

#include "collect.h"
#include "mxf/parsers/framework.h"

namespace {

using QRT_COMMON::kNoTime;
using QRT_COMMON::BUFFERS::CBufferedSample;
using QRT_COMMON::BUFFERS::CShiftedBuffer;
using Sequence = QRT_COMMON::PARSERS::CStreamParserVideo::CFrameSequence;

// Drives the frame sequence and the shifted buffer directly, without a real stream, so the
// expected numbers can be worked out by hand. Frames are queued in coded order as pairs of picture
// kind and display key, with no data, no times and a duration of 400000. Offsets, flags and start
// times are checked after FinishSequence has closed the group and DeliverAll has passed it to the
// sink. The buffer tests follow how time marks move when bytes are appended, consumed or erased.
void Queue(Sequence& seq, const std::vector<std::pair<uint32_t, int64_t>>& frames) {
  for (auto [kind, key] : frames) {
    auto s = std::make_unique<CBufferedSample>(nullptr, 0, kNoTime, kNoTime);
    s->kind = kind;
    seq.AddFrame(std::move(s), key, kNoTime, 400000);
  }
}

TEST(FrameSequence, OffsetsAndFlagsOfOneGroup) {
  mxf_test::Collector sink;
  Sequence seq(&sink);
  // I B B P B B, display keys 2 0 1 5 3 4.
  Queue(seq, {{1, 2}, {3, 0}, {3, 1}, {2, 5}, {3, 3}, {3, 4}});
  seq.FinishSequence();
  ASSERT_EQ(seq.DeliverAll(), 0);
  ASSERT_EQ(sink.units.size(), 6u);
  // The temporal offset at position i leads to the frame shown i-th. The display order is stored
  // frames 1 2 0 4 5 3, so position 2 gets 0 - 2 = -2 and position 3 gets 4 - 3 = 1.
  const int32_t temporal[] = {1, 1, -2, 1, 1, -2}, key[] = {0, -1, -2, -3, -4, -5};
  const uint8_t flags[] = {0xC0, 0x13, 0x13, 0x22, 0x33, 0x33};
  const int64_t starts[] = {800000, 0, 400000, 2000000, 1200000, 1600000};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sink.units[i]->temporalOffset, temporal[i]);
    EXPECT_EQ(sink.units[i]->keyFrameOffset, key[i]);
    EXPECT_EQ(sink.units[i]->indexFlags, flags[i]);
    EXPECT_EQ(sink.units[i]->start, starts[i]);
    EXPECT_EQ(sink.units[i]->end, starts[i] + 400000);
  }
  EXPECT_EQ(seq.GetRunningTime(), 2400000);
}

TEST(FrameSequence, AfterAGroupOfTwelveLeadingBFramesReachBack) {
  mxf_test::Collector sink;
  Sequence seq(&sink);
  std::vector<std::pair<uint32_t, int64_t>> first;
  // Keys rise in stored order, so nothing is reordered in this group.
  for (int i = 0; i < 12; ++i) first.push_back({i == 0 ? 1u : 2u, i});
  Queue(seq, first);
  seq.FinishSequence();
  seq.DeliverAll();
  Queue(seq, {{1, 2}, {3, 0}, {3, 1}, {2, 5}, {3, 3}, {3, 4}});
  seq.FinishSequence();
  seq.DeliverAll();
  ASSERT_EQ(sink.units.size(), 18u);
  EXPECT_EQ(sink.units[12]->indexFlags, 0x40);
  EXPECT_EQ(sink.units[13]->keyFrameOffset, -13);
  EXPECT_EQ(sink.units[14]->keyFrameOffset, -14);
  EXPECT_EQ(sink.units[13]->indexFlags, 0x33);
  EXPECT_EQ(seq.GetFirstRepeatedLength(), 6u);
}

TEST(ShiftedBuffer, GrowsByTwiceTheBlockAndKeepsMarks) {
  CShiftedBuffer b;
  std::vector<uint8_t> small(1000, 1), big(2 * CShiftedBuffer::kInitialCapacity, 2);
  ASSERT_EQ(b.Append(small.data(), uint32_t(small.size()), 10, 20), 0);
  ASSERT_EQ(b.GetCapacity(), CShiftedBuffer::kInitialCapacity);
  // The block is larger than the whole buffer, so it must grow while keeping the 1000 bytes
  // already held.
  ASSERT_EQ(b.Append(big.data(), uint32_t(big.size()), kNoTime, 40), 0);
  EXPECT_EQ(b.GetCapacity(), CShiftedBuffer::kInitialCapacity + 2 * big.size());
  EXPECT_EQ(b.GetReadPtr()[999], 1);
  EXPECT_EQ(b.GetReadPtr()[1000], 2);
  int64_t s, e;
  // The range reaches one byte into the second block, so both marks count: the start comes from
  // the first, and the stop from the second, which has no start of its own.
  b.CollectTimes(b.GetReadPtr(), b.GetReadPtr() + 1001, &s, &e);
  EXPECT_EQ(s, 10);
  EXPECT_EQ(e, 40);
  b.Consume(500);  // the first mark now lies before the read position
  b.CollectTimes(b.GetReadPtr(), b.GetReadPtr() + b.GetAvailable(), &s, &e);
  EXPECT_EQ(s, kNoTime);
  EXPECT_EQ(e, 40);
}

// The times of erased bytes must not be lost. The second block has none, so it takes over 100 and
// 200 when the first is removed, and its mark moves to position 0.
TEST(ShiftedBuffer, EraseCarriesTimesToTheNextUntimedMark) {
  CShiftedBuffer b;
  const uint8_t a[4] = {1, 2, 3, 4}, c[4] = {5, 6, 7, 8};
  b.Append(a, 4, 100, 200);
  b.Append(c, 4, kNoTime, kNoTime);
  b.EraseRange(b.GetReadPtr(), 4);
  ASSERT_EQ(b.GetAvailable(), 4u);
  EXPECT_EQ(b.GetReadPtr()[0], 5);
  ASSERT_EQ(b.GetMarks().size(), 1u);
  EXPECT_EQ(b.GetMarks().front().position, 0u);
  EXPECT_EQ(b.GetMarks().front().start, 100);
  EXPECT_EQ(b.GetMarks().front().stop, 200);
  // Erasing the tail leaves a mark at the range with the times found in it.
  b.Append(a, 4, 300, kNoTime);
  b.EraseRange(b.GetReadPtr() + 4, 4);
  ASSERT_EQ(b.GetMarks().size(), 2u);
  EXPECT_EQ(b.GetMarks().back().start, 300);
}

}  // namespace

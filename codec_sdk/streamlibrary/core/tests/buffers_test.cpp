/*
 * Runs the sequential and the blocked buffer through long random operation sequences beside simple
 * models, then checks chosen limits by hand. The sequential model mirrors the block and its two
 * offsets, so it can predict clamping, compaction and which already read bytes a backward skip can
 * bring back. The blocked model keeps an input position with each readable byte, which shows
 * whether positions survive consumption, compaction and refused appends. Comparing after each
 * random operation places a failure close to its cause. A last test covers the validity of a time
 * and position pair.
 */
#include "spl/buffers.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

// Model of the sequential buffer: the block as a vector with read and write offsets.
struct SeqModel {
  std::vector<uint8_t> block;
  // read <= write <= block.size() holds throughout; the unread bytes are those from read up to
  // write.
  size_t read = 0, write = 0;
};

// Compares the unread bytes and not those before the read offset; a backward skip brings the
// latter into view later. A failed ASSERT here leaves this helper, not the calling loop.
void ExpectSame(const SPL::BufferSequential& b, const SeqModel& m) {
  ASSERT_EQ(b.GetCapacity(), m.block.size());
  ASSERT_EQ(b.GetReadSize(), m.write - m.read);
  ASSERT_EQ(b.GetWriteSize(), m.block.size() - m.write);
  for (size_t i = 0; i < m.write - m.read; ++i) ASSERT_EQ(b.GetReadPtr()[i], m.block[m.read + i]);
}

TEST(BufferSequential, EqualsAModelOverRandomOperations) {
  std::mt19937 rng(11);
  SPL::BufferSequential b(64);
  SeqModel m{std::vector<uint8_t>(64)};
  uint8_t fill = 0;
  for (int op = 0; op < 20000; ++op) {
    switch (rng() % 8) {
      case 0: {  // write some bytes and commit (possibly more than fit)
        const uint32_t n = rng() % 40;
        const uint32_t room = b.GetWriteSize();
        // The running counter gives neighbouring bytes different values, so a shift by one is
        // noticed.
        for (uint32_t i = 0; i < std::min(n, room); ++i) b.GetWritePtr()[i] = m.block[m.write + i] = fill++;
        // Commit returns the room there was before the call, whatever was asked. With 10 bytes
        // free, Commit(25) returns 10 and advances by 10.
        EXPECT_EQ(b.Commit(n), room);
        m.write += std::min<size_t>(n, room);
        break;
      }
      case 1: {
        const int32_t n = int32_t(rng() % 60) - 30;
        const int32_t moved = b.Skip(n);
        int32_t want;
        if (n > 0) want = int32_t(std::min<size_t>(n, m.write - m.read));
        else want = -int32_t(std::min<size_t>(size_t(-n), m.read));
        EXPECT_EQ(moved, want);
        m.read += want;
        break;
      }
      case 2: {
        uint8_t* w = b.Compact();
        std::copy(m.block.begin() + m.read, m.block.begin() + m.write, m.block.begin());
        m.write -= m.read;
        // With read at the start, the bytes consumed earlier can no longer be reached by a
        // backward skip.
        m.read = 0;
        EXPECT_EQ(w, b.GetWritePtr());
        break;
      }
      case 3:
        b.Clear();
        m.read = m.write = 0;
        break;
      case 4: {
        // Offsets run from five bytes before the unread data to 64 after its start, so ranges out
        // of bounds on either side are tried.
        const uint32_t at = rng() % 70, n = rng() % 20;
        const bool ok = b.Erase(b.GetReadPtr() + at - 5, n);
        // The test for at >= 5 must come first, as the unsigned subtraction would wrap below it.
        // With 10 unread bytes, offset 7 allows n = 3 but not n = 4.
        const bool want = at >= 5 && (at - 5) + n <= m.write - m.read;
        ASSERT_EQ(ok, want);
        if (ok) {
          m.block.erase(m.block.begin() + m.read + (at - 5), m.block.begin() + m.read + (at - 5) + n);
          // Erasing shortens the vector, so it is brought back to the fixed capacity of 64.
          m.block.resize(64);
          m.write -= n;
        }
        break;
      }
      case 5: {  // grow to the same capacity: content kept at the start
        // Leaves the switch three times out of four, so that growing does not reset the read
        // offset too often.
        if (rng() % 4) break;
        ASSERT_TRUE(b.Grow(64));
        std::vector<uint8_t> nb(64);
        std::copy(m.block.begin() + m.read, m.block.begin() + m.write, nb.begin());
        m.write -= m.read;
        m.read = 0;
        m.block = nb;
        break;
      }
      case 6:
        ASSERT_TRUE(b.Allocate(64));  // same capacity: nothing changes
        break;
      default:
        break;
    }
    ExpectSame(b, m);
  }
}

TEST(BufferSequential, EdgeCases) {
  SPL::BufferSequential b(16);
  b.Commit(10);
  EXPECT_TRUE(b.Allocate(16));
  EXPECT_EQ(b.GetReadSize(), 10u);
  // A different capacity discards the content, whereas the equal one above kept it.
  EXPECT_TRUE(b.Allocate(32));
  EXPECT_EQ(b.GetReadSize(), 0u);
  EXPECT_EQ(b.GetCapacity(), 32u);
  b.Commit(5);
  EXPECT_EQ(b.Skip(20), 5);
  b.Clear();
  EXPECT_EQ(b.Skip(-4), 0);
  b.Commit(20);
  EXPECT_EQ(b.Skip(10), 10);
  // Only the 10 bytes just read can be taken back.
  EXPECT_EQ(b.Skip(-20), -10);
  // 20 bytes are committed already, so 12 of these 100 are accepted and the block of 32 is full.
  b.Commit(100);
  EXPECT_EQ(b.GetWriteSize(), 0u);
  EXPECT_EQ(b.Compact(), b.GetWritePtr());  // read at the start: nothing moves
  // Offset 30 plus 5 bytes passes the 32 unread ones.
  EXPECT_FALSE(b.Erase(b.GetReadPtr() + 30, 5));
  b.Skip(4);
  EXPECT_FALSE(b.Erase(b.GetReadPtr() - 1, 1));
  // 32 committed less 4 skipped leaves 28 unread, which is also the size found after the growth
  // below.
  EXPECT_FALSE(b.Grow(10));  // cannot hold the unread bytes
  EXPECT_TRUE(b.Grow(64));
  EXPECT_EQ(b.GetReadSize(), 28u);
  SPL::BufferSequential empty(0);
  EXPECT_EQ(empty.GetReadSize(), 0u);
  EXPECT_EQ(empty.GetWriteSize(), 0u);
  empty.Free();
  EXPECT_EQ(empty.GetCapacity(), 0u);
}

// Reserve keeps every byte of the block and both positions (bytes already read stay reachable
// by a backward skip); a buffer with room enough is left as it is.
TEST(BufferSequential, ReserveKeepsBytesAndPositions) {
  struct Row {
    // When room is short, the expected capacity is the larger of written + writable and asked: for
    // the last row, max(12 + 100, 32) = 112.
    uint32_t capacity, written, skipped, writable, asked, expectCapacity;
  };
  const Row rows[] = {
      {0, 0, 0, 10, 0, 10},       // no block yet
      {16, 10, 4, 6, 0, 16},      // room enough: the same block
      {16, 10, 4, 7, 0, 17},      // one byte short: just what is needed
      {16, 16, 16, 1, 64, 64},    // everything read: still kept, at the capacity asked
      {16, 12, 3, 100, 32, 112},  // the capacity asked is too small for the need
  };
  for (const Row& r : rows) {
    SPL::BufferSequential b(r.capacity);
    for (uint32_t i = 0; i < r.written; ++i) b.GetWritePtr()[i] = uint8_t(0xA0 + i);
    b.Commit(r.written);
    b.Skip(int32_t(r.skipped));
    const uint8_t* before = b.GetReadPtr();
    ASSERT_TRUE(b.Reserve(r.writable, r.asked));
    EXPECT_EQ(b.GetCapacity(), r.expectCapacity) << r.capacity << "/" << r.writable;
    if (r.expectCapacity == r.capacity) {
      // An unchanged pointer shows that the block was neither replaced nor compacted.
      EXPECT_EQ(b.GetReadPtr(), before);
    }
    EXPECT_EQ(b.GetReadSize(), r.written - r.skipped);
    EXPECT_EQ(b.GetWriteSize(), r.expectCapacity - r.written);
    // Goes back to the first byte, so the loop below also checks the bytes that had been read
    // before Reserve.
    EXPECT_EQ(b.Skip(-int32_t(r.skipped)), -int32_t(r.skipped));
    for (uint32_t i = 0; i < r.written; ++i) ASSERT_EQ(b.GetReadPtr()[i], uint8_t(0xA0 + i));
  }
}

// Model of the blocked buffer: the readable bytes with the input position of each.
TEST(BufferBlocked, EqualsAModelOverRandomOperations) {
  std::mt19937 rng(3);
  SPL::BufferBlocked b(256);
  std::deque<std::pair<uint8_t, int64_t>> model;
  // Starting above zero keeps real positions distinct from the 0 that PositionOf returns beyond
  // the readable bytes.
  int64_t pos = 1000;
  for (int op = 0; op < 20000; ++op) {
    switch (rng() % 4) {
      case 0:
      case 1: {
        std::vector<uint8_t> block(rng() % 90);
        for (auto& x : block) x = uint8_t(rng());
        // A block is taken whole or not at all. The limit counts unread bytes, so space freed by
        // Consume must become usable again.
        const bool fits = model.size() + block.size() <= 256;
        b.Append(pos, block.data(), uint32_t(block.size()));
        if (fits)
          for (size_t i = 0; i < block.size(); ++i) model.push_back({block[i], pos + int64_t(i)});
        // The input position advances even when the block was refused. The added gap may be 0,
        // which makes two blocks adjacent in the input.
        pos += int64_t(block.size()) + rng() % 500;
        break;
      }
      case 2: {
        const int32_t n = int32_t(rng() % 100);
        b.Consume(n);
        // Consuming more than is there just empties the buffer.
        for (int32_t i = 0; i < n && !model.empty(); ++i) model.pop_front();
        break;
      }
      default:
        if (rng() % 8 == 0) {
          b.Clear();
          model.clear();
        }
        break;
    }
    ASSERT_EQ(b.GetReadSize(), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(b.GetReadPtr()[i], model[i].first);
      ASSERT_EQ(b.PositionOf(int32_t(i)), model[i].second) << "op " << op << " offset " << i;
    }
    ASSERT_EQ(b.PositionOf(int32_t(model.size())), 0);
  }
}

TEST(BufferBlocked, EdgeCases) {
  std::vector<uint8_t> bytes(200, 0x55);
  SPL::BufferBlocked b(1024);
  b.Append(1000, bytes.data(), 100);
  b.Append(5000, bytes.data(), 50);
  EXPECT_EQ(b.PositionOf(99), 1099);
  EXPECT_EQ(b.PositionOf(100), 5000);
  EXPECT_EQ(b.PositionOf(149), 5049);
  EXPECT_EQ(b.PositionOf(150), 0);
  b.Consume(120);
  ASSERT_EQ(b.GetBlocks().size(), 1u);
  // The 120 bytes use up the first block of 100 and 20 of the second, leaving 30 that start at
  // 5020.
  EXPECT_EQ(b.GetBlocks().front().position, 5020);
  EXPECT_EQ(b.GetBlocks().front().size, 30);

  SPL::BufferBlocked c(1024);
  c.Append(0, bytes.data(), 100);
  c.Append(100, bytes.data(), 50);
  c.Consume(100);
  // A block consumed exactly to its end must not stay behind as an entry of size zero.
  ASSERT_EQ(c.GetBlocks().size(), 1u);
  EXPECT_EQ(c.GetBlocks().front().position, 100);

  // Capacity 16, write at 10, read at 6: 10 more bytes fit after compaction, 13 do not.
  SPL::BufferBlocked d(16);
  d.Append(0, bytes.data(), 10);
  d.Consume(6);
  d.Append(50, bytes.data(), 13);
  // The refused append leaves the four unread bytes alone, and their block now starts at position
  // 6.
  EXPECT_EQ(d.GetReadSize(), 4u);
  ASSERT_EQ(d.GetBlocks().size(), 1u);
  EXPECT_EQ(d.GetBlocks().front().position, 6);
  d.Append(50, bytes.data(), 10);
  // Only six bytes were free behind the write offset, so the 4 unread bytes had to move to the
  // start to reach 14.
  EXPECT_EQ(d.GetReadSize(), 14u);
  EXPECT_EQ(d.PositionOf(4), 50);
  d.Clear();
  EXPECT_EQ(d.GetReadSize(), 0u);
  EXPECT_TRUE(d.GetBlocks().empty());
}

// Either field alone is not enough, and Reset must put both back to the unset value.
TEST(PairTimePosition, ValidOnlyWithBoth) {
  SPL::PairTimePosition p;
  EXPECT_FALSE(p.IsValid());
  p.position = 5;
  EXPECT_FALSE(p.IsValid());
  p.time = 7;
  EXPECT_TRUE(p.IsValid());
  p.Reset();
  EXPECT_EQ(p.position, SPL::PairTimePosition::kUnset);
  EXPECT_EQ(p.time, SPL::PairTimePosition::kUnset);
}

}  // namespace

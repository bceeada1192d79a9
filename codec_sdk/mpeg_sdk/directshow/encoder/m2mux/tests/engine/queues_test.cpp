// The packet queue and the EB/TB models against plain models kept in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

#include "BufSupervizor.h"
#include "PacketQueue.h"

namespace m2mux {
namespace {

// Drives the packet queue and the two buffer models with fixed-seed random operations and compares
// each step with a simple model, next to hand-worked edge cases. Entry builds the units that are
// pushed, Same compares them byte by byte, and Moved mirrors pointer changes in the queue's model.
// Each random step applies one operation to both sides before the state is compared, so a mismatch
// shows at the step that caused it. Media times are in 100 ns, buffer clocks in 27 MHz ticks.
PacketEntry Entry(int32_t size, int64_t dts = 0, bool timed = false, uint8_t* data = nullptr) {
  PacketEntry e;
  // Clears padding bytes as well as fields, because Same compares whole entries with memcmp.
  std::memset(&e, 0, sizeof e);
  e.size = size;
  e.dts = e.pts = dts;
  e.hasTime = e.hasPTS = timed;
  e.data = data;
  return e;
}

// Goes through an integer because repeated shifts can carry a pointer outside its array, where
// plain pointer arithmetic is undefined. The tests compare these pointers and do not read through
// them.
uint8_t* Moved(uint8_t* p, intptr_t d) { return reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(p) + d); }

bool Same(const PacketEntry& a, const PacketEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(M2muxPacketQueue, MatchesADequeOverRandomOperations) {
  std::mt19937 rng(75);
  for (uint32_t capacity : {1u, 2u, 7u, 64u}) {
    CPacketQueue q(capacity);
    std::deque<PacketEntry> model;
    static uint8_t memory[4096];
    for (int step = 0; step < 20000; ++step) {
      // Three of nine values push and one pops, so the small queues often run full; 8 changes
      // nothing and only repeats the observers.
      const int op = int(rng() % 9);
      if (op <= 2) {
        const PacketEntry e = Entry(int32_t(rng() % 3000), int64_t(rng() % 100000), rng() % 3 != 0,
                                    memory + rng() % 1024);
        const int r = q.Push(e);
        ASSERT_EQ(r, model.size() == capacity ? 1 : 0);
        if (r == 0) model.push_back(e);
      } else if (op == 3) {
        ASSERT_EQ(q.PopHead(), model.empty() ? 1 : 0);
        if (!model.empty()) model.pop_front();
      } else if (op == 4 && !model.empty()) {
        PacketEntry e = model.front();
        // The new head is no larger than the old one, and the total must fall by the difference.
        e.size = int32_t(rng() % (e.size + 1));
        e.data = Moved(e.data, 1);
        ASSERT_EQ(q.ReplaceHead(e), 0);
        model.front() = e;
      } else if (op == 5) {
        // Offsets run up to the capacity itself, so some lie past the last entry and must be
        // refused with 1.
        const uint32_t off = uint32_t(rng() % (capacity + 1));
        const int r = q.SetDelivered(off, int32_t(rng() % 500));
        ASSERT_EQ(r, off < model.size() ? 0 : 1);
        // The model takes the changed entry from the queue, so later steps check that it stays as
        // it was stored.
        if (r == 0) q.GetAt(off, model[off]);
      } else if (op == 6) {
        q.Shift(1);
        for (auto& e : model) e.data = Moved(e.data, -1);
      } else if (op == 7) {
        q.Rebase(memory, memory + 2);
        for (auto& e : model) e.data = Moved(e.data, 2);
      }
      // Observers after every step.
      int64_t total = 0;
      for (auto& e : model) total += e.size;
      ASSERT_EQ(q.TotalBytes(), total);
      ASSERT_EQ(q.Count(), model.size());
      ASSERT_EQ(q.FreeSlots(), capacity - model.size());
      PacketEntry got;
      if (model.empty()) {
        ASSERT_EQ(q.PeekHead(got), 1);
        // -1 stands for an empty queue here and for a head without a time below.
        ASSERT_EQ(q.HeadTime(), -1);
      } else {
        ASSERT_EQ(q.PeekHead(got), 0);
        ASSERT_TRUE(Same(got, model.front()));
        ASSERT_EQ(q.HeadTime(), model.front().hasTime ? model.front().dts : -1);
        ASSERT_EQ(q.PeekLast(got), 0);
        ASSERT_TRUE(Same(got, model.back()));
      }
      q.PeekSecond(got);
      ASSERT_TRUE(Same(got, model.size() >= 2 ? model[1] : Entry(0)));
      int64_t t = 0;
      uint32_t index = 0;
      auto first = std::find_if(model.begin(), model.end(), [](auto& e) { return e.hasTime != 0; });
      ASSERT_EQ(q.FirstTimed(t, index), first != model.end());
      if (first != model.end()) {
        ASSERT_EQ(t, first->dts);
      }
      auto last = std::find_if(model.rbegin(), model.rend(), [](auto& e) { return e.hasTime != 0; });
      // Returns 0 when a timed entry is found and 1 when none is, the reverse of the truth value
      // FirstTimed gives.
      ASSERT_EQ(q.LastTimed(t), last != model.rend() ? 0 : 1);
      if (last != model.rend()) {
        ASSERT_EQ(t, last->dts);
      }
      ASSERT_EQ(q.GetAt(uint32_t(model.size()), got), E_FAIL);
    }
  }
}

TEST(M2muxPacketQueue, EdgeCases) {
  CPacketQueue q(3);
  PacketEntry e;
  EXPECT_EQ(q.PopHead(), 1);
  EXPECT_EQ(q.HeadTime(), -1);
  q.PeekHeadOrZero(e);
  EXPECT_TRUE(Same(e, Entry(0)));
  // Full queue: refused, count and total unchanged.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(q.Push(Entry(100)), 0);
  EXPECT_EQ(q.Push(Entry(55)), 1);
  EXPECT_EQ(q.Count(), 3u);
  EXPECT_EQ(q.TotalBytes(), 300);
  // Straddling the end of the ring: pop two, push two, the second follows the head.
  q.PopHead();
  q.PopHead();
  q.Push(Entry(7, 11, true));
  q.Push(Entry(8));
  q.PopHead();
  q.PeekSecond(e);
  EXPECT_EQ(e.size, 8);
  EXPECT_EQ(q.HeadTime(), 11);
  // ReplaceHead with an entry 100 bytes smaller.
  CPacketQueue r(2);
  r.Push(Entry(500));
  r.ReplaceHead(Entry(400));
  EXPECT_EQ(r.TotalBytes(), 400);
  // A failed allocation leaves a queue that refuses everything.
  CPacketQueue none(0);
  EXPECT_EQ(none.Push(Entry(1)), 1);
}

TEST(M2muxBufferModels, EdgeRowsOfTheModels) {
  // RemoveHead on the only unit, 300 of 500 delivered.
  CEBSupervizor eb(1000);
  eb.Push(Entry(500));
  eb.AddDelivered(300);
  EXPECT_EQ(eb.Fullness(), 300);
  // The 300 delivered bytes leave the fullness, but the unit stays queued with its delivered count
  // back at 0, since it is the only one and 200 bytes are still to come.
  EXPECT_EQ(eb.RemoveHead(500, 300), kBufNothingToRemove);
  EXPECT_EQ(eb.Fullness(), 0);
  EXPECT_EQ(eb.Units().Count(), 1u);
  PacketEntry e;
  eb.Units().PeekHead(e);
  EXPECT_EQ(e.delivered, 0);
  // Update: a unit of DTS one second leaves at 27,000,000 and not one tick before.
  CEBSupervizor eb2(100000);
  eb2.Push(Entry(1000, 10000000, true));
  eb2.AddDelivered(1000);
  EXPECT_EQ(eb2.Update(26999999), kBufNormal);
  EXPECT_EQ(eb2.Units().Count(), 1u);
  EXPECT_EQ(eb2.Update(27000000), kBufNothingToRemove);
  EXPECT_EQ(eb2.Units().Count(), 0u);
  EXPECT_EQ(eb2.Fullness(), 0);
  EXPECT_EQ(eb2.HeadTime(), -1);
  EXPECT_EQ(eb2.RemoveHead(1, 1), kBufFailure);
  // Leak: 10 slots at 18.8 bytes per slot lower 376 by 188; 188 + 188 fits 512.
  CTBSupervizor tb(18.8);
  EXPECT_EQ(tb.Add(188, 0), kBufNormal);
  EXPECT_EQ(tb.Add(188, 0), kBufNormal);
  // 376 + 188 = 564 exceeds 512, so the packet is refused and the fullness stays at 376.
  EXPECT_EQ(tb.Add(188, 0), kBufOverflow);
  EXPECT_EQ(tb.Fullness(), 376);
  EXPECT_EQ(tb.Leak(10), kBufNormal);
  EXPECT_EQ(tb.Fullness(), 188);
  // Overflow status of AddDelivered comes from the fullness before the addition.
  CEBSupervizor small(100);
  small.Push(Entry(300));
  EXPECT_EQ(small.AddDelivered(200), kBufEmpty);
  EXPECT_EQ(small.AddDelivered(1), kBufOverflow);
  // Both additions count in full whatever status they return: 100 - 201 = -101.
  EXPECT_EQ(small.Free(), -101);
}

// An independent EB: a list of units with their delivered bytes, removed at their decoding
// time; fullness is the sum of what was delivered to units still listed.
struct PlainEB {
  struct Unit {
    int64_t dts;
    int32_t size, delivered;
  };
  std::deque<Unit> units;
  int64_t fullness = 0;
  void Update(int64_t now) {
    // Converts 100 ns to 27 MHz ticks, dividing first: 10,000,000 becomes 27,000,000. Times that
    // are not multiples of 10 would lose their remainder.
    while (!units.empty() && units.front().dts / 10 * 27 <= now) {
      const Unit u = units.front();
      fullness -= u.delivered;
      // An incomplete unit is kept only when nothing is queued behind it; otherwise it goes with
      // whatever had arrived. The return is needed, as the loop would meet the same unit again
      // without end.
      if (units.size() == 1 && u.delivered != u.size) {
        units.front().delivered = 0;  // still arriving
        return;
      }
      units.pop_front();
    }
  }
};

TEST(M2muxBufferModels, ElementaryBufferMatchesAPlainModel) {
  std::mt19937 rng(20111);
  // Large enough that the fullness cannot reach it: 20,000 steps of at most 5,000 bytes stay near
  // 100 million.
  CEBSupervizor eb(1 << 30);
  PlainEB model;
  int64_t clock = 0, dts = 0;
  for (int step = 0; step < 20000; ++step) {
    const int op = int(rng() % 4);
    if (op == 0 && model.units.size() < 9000) {
      dts += 400000;
      const int32_t size = int32_t(rng() % 5000 + 1);
      ASSERT_EQ(eb.Push(Entry(size, dts, true)), 0);
      model.units.push_back({dts, size, 0});
    } else if (op == 1 && !model.units.empty()) {
      auto& last = model.units.back();
      // Bytes go to the newest unit and never beyond its size; a complete unit gets 0.
      const int32_t n = std::min<int32_t>(int32_t(rng() % 2000 + 1), last.size - last.delivered);
      eb.AddDelivered(n);
      last.delivered += n;
      model.fullness += n;
    } else if (op == 2) {
      // The clock gains about 1,000,000 ticks on average, close to the 1,080,000 between two
      // decoding times, so removals roughly keep pace with pushes.
      clock += int64_t(rng() % 2000000);
      eb.Update(clock);
      model.Update(clock);
    }
    ASSERT_EQ(eb.Fullness(), model.fullness);
    ASSERT_EQ(eb.Units().Count(), model.units.size());
    ASSERT_EQ(eb.HeadTime(), model.units.empty() ? -1 : model.units.front().dts);
  }
}

TEST(M2muxBufferModels, TransportBufferMatchesAPlainLeak) {
  std::mt19937 rng(512);
  const double rate = 7520.0 * 2000000 / 27000000;  // an AC-3 rate at 5.4 Mbit/s
  CTBSupervizor tb(rate);
  int64_t fullness = 0, last = 0, slot = 0;
  for (int step = 0; step < 20000; ++step) {
    slot += rng() % 3;
    if (rng() % 2) {
      const int r = tb.Add(188, slot);
      // Add allows for the leak since the last Leak call but does not take it off the fullness. At
      // about 557 bytes per slot, a fullness of 376 one slot later gives 376 + 188 - 557 = 7,
      // which fits, and the fullness becomes 564, above 512.
      const bool fits = 512 >= fullness + 188 - int64_t((slot - last) * rate);
      ASSERT_EQ(r, fits ? 0 : 2);
      if (fits) fullness += 188;
    } else {
      if (fullness > 0) fullness = std::max<int64_t>(0, fullness - int64_t((slot - last) * rate));
      // Only Leak moves the reference slot, together with the fullness it lowers, so no interval
      // is drained twice.
      last = slot;
      // The status tells whether another 188 bytes would fit after the leak: 324 still passes, 325
      // gives 2.
      ASSERT_EQ(tb.Leak(slot), 512 < fullness + 188 ? 2 : 0);
    }
    ASSERT_EQ(tb.Fullness(), fullness);
  }
}

}  // namespace
}  // namespace m2mux

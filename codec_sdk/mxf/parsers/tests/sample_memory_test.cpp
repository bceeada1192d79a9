// Recycled sample memory: reuse, its bound, slabs of small units, samples over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "mxf/parsers/framework.h"

namespace {

using QRT_COMMON::kNoTime;
using QRT_COMMON::BUFFERS::CBufferedSample;
using QRT_COMMON::BUFFERS::CSampleMemory;

// Fills a block with a pattern of its index; Check finds it intact.
void Fill(uint8_t* p, size_t n, uint32_t k) {
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(k * 31 + i);
}
bool Check(const uint8_t* p, size_t n, uint32_t k) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != uint8_t(k * 31 + i)) return false;
  return true;
}

TEST(SampleMemory, LargeBlocksComeBackForSizesOfTheirClass) {
  CSampleMemory m;
  uint8_t* a = m.Take(250000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  Fill(a, 250000, 1);
  m.Give(a);
  // A picture a little smaller or larger (within the class, or the class above) reuses it.
  uint8_t* b = m.Take(240000);
  EXPECT_EQ(b, a);
  m.Give(b);
  uint8_t* c = m.Take(255000);
  EXPECT_EQ(c, a);
  Fill(c, 255000, 2);
  EXPECT_TRUE(Check(c, 255000, 2));
  m.Give(c);
  m.Give(nullptr);
}

TEST(SampleMemory, KeepsNoMoreThanWasInUseAtOnce) {
  CSampleMemory m;
  std::mt19937 rng(7);
  std::vector<std::pair<uint8_t*, size_t>> live;
  size_t most = 0;  // the most bytes asked for and in use at once
  for (int round = 0; round < 2000; ++round) {
    if (live.size() < 12 && (live.empty() || rng() % 3)) {
      const size_t n = 40000 + rng() % 900000;
      uint8_t* p = m.Take(n);
      ASSERT_NE(p, nullptr);
      Fill(p, n, uint32_t(n));
      live.push_back({p, n});
    } else {
      const size_t k = rng() % live.size();
      ASSERT_TRUE(Check(live[k].first, live[k].second, uint32_t(live[k].second)));
      m.Give(live[k].first);
      live.erase(live.begin() + long(k));
    }
    size_t inUse = 0;
    for (auto& [p, n] : live) inUse += n;
    most = std::max(most, inUse);
    ASSERT_LE(m.GetKeptBytes(), m.GetPeakBytes());
  }
  for (auto& [p, n] : live) m.Give(p);
  EXPECT_LE(m.GetKeptBytes(), m.GetPeakBytes());
  // Reuse never made the memory grow past that peak, beyond the classes' rounding.
  EXPECT_LE(m.GetPeakBytes(), most + most / 4);
}

TEST(SampleMemory, SmallUnitsAcrossSlabsInAnyOrder) {
  // Sound elements: thousands of them, more than a slab holds, given back first in, first
  // out and then in a shuffled order; each keeps its bytes until given back.
  for (const bool shuffled : {false, true}) {
    CSampleMemory m;
    std::vector<std::pair<uint8_t*, size_t>> units;
    for (uint32_t k = 0; k < 3000; ++k) {
      const size_t n = k % 7 == 0 ? CSampleMemory::kLargestSmall : 3840 + k % 5;
      uint8_t* p = m.Take(n);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      Fill(p, n, k);
      units.push_back({p, n});
    }
    std::vector<uint32_t> order(units.size());
    for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (size_t i = 0; i < order.size(); ++i) {
      const uint32_t k = order[i];
      ASSERT_TRUE(Check(units[k].first, units[k].second, k)) << k;
      m.Give(units[k].first);
      // Taking again while others are out must not hand out bytes still in use.
      if (i % 100 == 0) {
        uint8_t* q = m.Take(3840);
        ASSERT_NE(q, nullptr);
        std::memset(q, 0xA5, 3840);
        m.Give(q);
      }
    }
  }
}

TEST(SampleMemory, SamplesTakeAndGiveTheirBytesThere) {
  CSampleMemory m;
  const std::vector<uint8_t> bytes(300000, 0x5C);
  {
    CBufferedSample s(bytes.data(), int32_t(bytes.size()), 0, 400000, &m);
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.GetMemory(), &m);
    CBufferedSample copy(s);
    EXPECT_EQ(copy.GetMemory(), &m);
    EXPECT_EQ(std::memcmp(copy.data, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(copy.ReplaceData(bytes.data(), 3840), 0);
    EXPECT_EQ(copy.size, 3840);
    // Detach hands out bytes for delete[]; TakeBytes the memory's own, with the memory.
    std::unique_ptr<uint8_t[]> plain(copy.Detach());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::memcmp(plain.get(), bytes.data(), 3840), 0);
    CSampleMemory* from = nullptr;
    uint8_t* own = s.TakeBytes(&from);
    EXPECT_EQ(from, &m);
    EXPECT_EQ(s.data, nullptr);
    m.Give(own);
  }
  CBufferedSample heap(bytes.data(), 16, kNoTime, kNoTime);
  CSampleMemory* from = &m;
  std::unique_ptr<uint8_t[]> own(heap.TakeBytes(&from));
  EXPECT_EQ(from, nullptr);
}

TEST(SampleMemory, TakenAndGivenFromSeveralThreads) {
  // Producers take, and another thread gives back, as the muxer's feeding threads do.
  CSampleMemory m;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([&m, t] {
      std::vector<uint8_t*> mine;
      for (uint32_t k = 0; k < 2000; ++k) {
        const size_t n = t == 0 ? 200000 + k % 50000 : 3840;
        uint8_t* p = m.Take(n);
        ASSERT_NE(p, nullptr);
        Fill(p, 64, k + t);
        mine.push_back(p);
        if (mine.size() > 8) {
          ASSERT_TRUE(Check(mine.front(), 64, k + t - 8));
          m.Give(mine.front());
          mine.erase(mine.begin());
        }
      }
      for (uint8_t* p : mine) m.Give(p);
    });
  for (auto& t : threads) t.join();
}

}  // namespace

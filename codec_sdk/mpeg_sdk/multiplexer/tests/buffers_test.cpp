// The std_buffer_queue ring and the profile and level limit tables.
#include <gtest/gtest.h>

#include "mux_test_support.h"
#include "std_queue.h"

using namespace mux_test;

namespace {

// A fresh table for each test, so one test can replace an entry without affecting the others.
mux_callbacks test_callbacks() {
  mux_callbacks cb{};
  mux_lookup_callbacks(lookup, &cb);
  return cb;
}

TEST(MuxStdQueue, AddMergesEqualTimesAndDrainRemovesDueEntries) {
  const mux_callbacks cb = test_callbacks();
  std_buffer_queue q;
  ASSERT_EQ(std_queue_init(&cb, &q, 1000), 0);
  EXPECT_EQ(std_queue_free_space(&q), 1000);
  ASSERT_EQ(std_queue_add(&cb, &q, 300, 100, 600), 0);
  ASSERT_EQ(std_queue_add(&cb, &q, 300, 100, 600), 0);  // same removal time: one entry
  ASSERT_EQ(std_queue_add(&cb, &q, 200, 200, 200), 0);
  // 300 + 300 + 200 bytes: merging keeps one entry but adds up the sizes.
  EXPECT_EQ(std_queue_fullness(&q), 800);
  EXPECT_EQ(q.write_index, STD_QUEUE_ENTRIES - 2) << "two entries; the ring runs downward";
  std_queue_drain(&q, 50);
  EXPECT_EQ(std_queue_fullness(&q), 800) << "a time before the oldest entry removes nothing";
  // The removal time itself is due, so the merged 600 bytes leave at exactly 100 and the 200 due
  // at 200 stay.
  std_queue_drain(&q, 100);
  EXPECT_EQ(std_queue_fullness(&q), 200);
  // 200 + 900 exceeds the 1000 of the buffer. The add still succeeds and counts the bytes; only
  // the flag reports it, and the free space stops at 0 instead of going to -100.
  ASSERT_EQ(std_queue_add(&cb, &q, 900, 300, 900), 0);
  EXPECT_TRUE(q.overflow);
  EXPECT_EQ(std_queue_free_space(&q), 0);
  std_queue_drain(&q, 1000);
  EXPECT_EQ(std_queue_fullness(&q), 0);
  EXPECT_FALSE(q.overflow);
  ASSERT_EQ(std_ts_queue_add(&cb, &q, 100, 14, 4, 2000, 100), 0);
  // The three sizes 100, 14 and 4 are all counted.
  EXPECT_EQ(std_queue_fullness(&q), 118);
  std_queue_release(&cb, &q);
  EXPECT_EQ(q.ring, nullptr);
}

TEST(MuxStdQueue, FullRingRefusesWithM018) {
  const mux_callbacks cb = test_callbacks();
  std_buffer_queue q;
  // The buffer is far larger than the bytes added, so the number of entries is the only limit
  // reached.
  ASSERT_EQ(std_queue_init(&cb, &q, 1 << 30), 0);
  int added = 0;
  // The message recorder is shared between tests, and the exact count below needs it empty.
  svc().clear();
  for (int k = 0; k < STD_QUEUE_ENTRIES + 2; ++k) {
    // Each entry has its own removal time k; equal times would merge and never fill the ring.
    if (std_queue_add(&cb, &q, 1, k, 1) != 0) break;
    ++added;
  }
  // One slot always stays unused, so the ring refuses one entry before its full size.
  EXPECT_EQ(added, STD_QUEUE_ENTRIES - 1);
  ASSERT_EQ(svc().errors.size(), 1u);
  EXPECT_EQ(svc().errors[0], "M018:Unable to allocate memory for next std_buffer_queue");
  // Draining frees the ring again.
  std_queue_drain(&q, 10);
  EXPECT_FALSE(q.ring_full);
  EXPECT_EQ(std_queue_add(&cb, &q, 1, 100000, 1), 0);
  std_queue_release(&cb, &q);
}

TEST(MuxStdQueue, FailedRingAllocation) {
  mux_callbacks cb = test_callbacks();
  // Only the allocator is replaced, so the failure message still goes through the normal
  // callbacks.
  cb.malloc_fn = [](size_t) -> void* { return nullptr; };
  std_buffer_queue q;
  svc().clear();
  EXPECT_EQ(std_queue_init(&cb, &q, 100), 16);
  EXPECT_TRUE(svc().has_error("M018:"));
  // Release must also accept a queue whose ring was never allocated.
  std_queue_release(&cb, &q);
}

TEST(MuxLimits, ProfileAndLevelTables) {
  struct row {
    int32_t pl, g, f;
    // Bytes per second and bytes: 0x48, main profile at main level, has 15 Mbit/s, which is
    // 1875000. A pair can be recognised and still have zero limits, as 0x2A does.
    int64_t rate, vbv;
  };
  const row rows[] = {{0x48, 3, 2, 1875000, 229376},  {0x44, 3, 0, 10000000, 1222656}, {0x14, 0, 0, 12500000, 1527808},
                      {0x58, 4, 2, 1875000, 229376},  {0x2A, 1, 3, 0, 0},               {0x82, 6, 0, 37500000, 5898240},
                      {0x85, 6, 2, 6250000, 1179648}, {0x8E, 7, 3, 1000000, 118784}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.pl);
    // Values no row expects, so an output left unset fails the comparison.
    int32_t g = -1, f = -1;
    ASSERT_TRUE(mpeg2_profile_level_class(r.pl, &g, &f));
    EXPECT_EQ(g, r.g);
    EXPECT_EQ(f, r.f);
    const mpeg2_limits l = mpeg2_video_limits(g, f);
    EXPECT_EQ(l.rate, r.rate);
    EXPECT_EQ(l.vbv, r.vbv);
  }
  int32_t g, f;
  EXPECT_FALSE(mpeg2_profile_level_class(0x81, &g, &f));

  h264_limits h;
  // The profile scales the limits. Level 10 with profile 66 gives 64 x 1200 / 8 = 9600 bytes per
  // second; level 40 with profile 100 uses 1500 instead: 20000 x 1500 / 8 = 3750000.
  ASSERT_TRUE(h264_level_limits(10, 66, &h));
  EXPECT_EQ(h.rate, 9600);
  EXPECT_EQ(h.cpb, 26250);
  ASSERT_TRUE(h264_level_limits(40, 100, &h));
  EXPECT_EQ(h.rate, 3750000);
  EXPECT_EQ(h.cpb, 4687500);
  ASSERT_TRUE(h264_level_limits(51, 77, &h));
  EXPECT_EQ(h.rate, 240000LL * 1200 / 8);
  // Levels outside the table are refused, not mapped to the nearest one.
  EXPECT_FALSE(h264_level_limits(52, 77, &h));
  EXPECT_FALSE(h264_level_limits(9, 77, &h));
}

}  // namespace

// Picture buffer layout and the raw fifo ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "planes.h"

TEST(Planes, PalPictureLayout) {
  venc_planes p{};
  const venc_allocator crt = venc_crt_allocator;
  ASSERT_NE(venc_planes_alloc(&p, crt, 720, 576, 1), nullptr);
  EXPECT_EQ(p.size, 629824u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.luma_base) % 32, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.cb_base) % 32, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.cr_base) % 32, 0u);
  EXPECT_EQ(p.plane[0].data, p.luma_base + 720);
  EXPECT_EQ(p.plane[1].width, 360);
  EXPECT_EQ(p.plane[1].height, 288);
  EXPECT_EQ(p.plane[0].data[0], 16);
  EXPECT_EQ(p.plane[2].data[0], 128);
  // The last chroma guard row lies inside the allocation.
  EXPECT_LE(p.cr_base + 360 * 290, p.allocation.get() + p.size);
  venc_planes_release(&p);
  EXPECT_EQ(p.plane[0].data, nullptr);
}

TEST(RawFifo, CapacityBelowMarginFails) { EXPECT_EQ(raw_fifo_new(10, 11, 1), nullptr); }

TEST(RawFifo, WrappingReservationRunsAcrossTheMargin) {
  raw_fifo* f = raw_fifo_new(100, 33, 1);  // m = 32, data in [32, 132)
  ASSERT_NE(f, nullptr);
  const uint32_t m = f->margin;
  // Fill up to 10 bytes before the end, then let the reader pass the margin.
  uint8_t* p = raw_fifo_reserve(f, 90);
  ASSERT_EQ(p, f->ring + m);
  std::memset(p, 1, 90);
  raw_fifo_commit(f, 90);
  raw_fifo_consume(f, 60);
  const uint32_t n = 20;
  p = raw_fifo_reserve(f, n);
  ASSERT_EQ(p, f->ring + (m - 10));
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(100 + i);
  raw_fifo_commit(f, n);
  EXPECT_EQ(f->write.load(), m - 10 + n);
  EXPECT_EQ(f->ring[f->end - 10], 100);  // the first 10 bytes stand at the end of the ring
  // The reader gets the block contiguously after the 30 bytes still before it.
  raw_fifo_consume(f, 30);
  const uint8_t* q = raw_fifo_peek(f, n);
  ASSERT_NE(q, nullptr);
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(q[i], 100 + i);
  raw_fifo_consume(f, n);
  raw_fifo_free(f);
}

TEST(RawFifo, FullRingRefusesRatherThanLookingEmpty) {
  raw_fifo* f = raw_fifo_new(64, 17, 1);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(raw_fifo_reserve(f, 60), nullptr);
  raw_fifo_commit(f, 60);
  raw_fifo_consume(f, 20);
  // 4 bytes before the end and 4 + 20 free in all: 24 would fill the ring to the last byte.
  EXPECT_EQ(raw_fifo_reserve(f, 24), nullptr);
  EXPECT_NE(raw_fifo_reserve(f, 23), nullptr);
  raw_fifo_free(f);
}

// The fifo ring against a plain queue model, its edge cases, the fifo stream's two ends, the
// null stream and close_bufstream.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "bufstream.h"
#include "messages.h"

namespace {

struct FifoDeleter {
  void operator()(fifo_bufstream* f) const { close_bufstream_fifo(f); }
};
using FifoPtr = std::unique_ptr<fifo_bufstream, FifoDeleter>;

// Drives both ends of a fifo with random requests, confirms and copies and checks every answer
// against a std::deque holding what must be stored.
class FifoModel {
 public:
  FifoModel(uint32_t capacity, uint32_t chunk, uint32_t seed)
      : fifo_(open_bufstream_fifo(capacity, chunk)), capacity_(capacity), chunk_(chunk), rng_(seed) {}

  bool ok() const { return fifo_ != nullptr; }
  uint64_t wraps() const { return wraps_; }
  uint64_t margin_writes() const { return margin_writes_; }
  uint64_t margin_reads() const { return margin_reads_; }

  void step() {
    bufstream* we = &fifo_->write_end;
    bufstream* re = &fifo_->read_end;
    const uint32_t m = chunk_ ? chunk_ - 1 : 0;
    const uint32_t stored = static_cast<uint32_t>(model_.size());
    ASSERT_EQ(re->bytes_available(re), stored);
    const uint32_t free_space = we->bytes_available(we);
    // The write index stops one short of the read index; data parked in the margin by a
    // wrapped read may add up to m more.
    ASSERT_GE(static_cast<uint64_t>(free_space) + stored + 1, capacity_);
    ASSERT_LE(static_cast<uint64_t>(free_space) + stored, static_cast<uint64_t>(capacity_) + m);

    const uint32_t before_w = fifo_->ring->write_index;
    switch (pick(6)) {
      case 0: {  // write request + confirm
        const uint32_t n = size_around(m);
        uint8_t* room = we->request(we, n);
        if (n <= m && n <= free_space) {
          ASSERT_NE(room, nullptr) << "n=" << n << " free=" << free_space;
        }
        if (n > free_space) {
          ASSERT_EQ(room, nullptr);
        }
        if (!room) break;
        const uint8_t* base = fifo_->ring->buffer;
        if (room < base + m) ++margin_writes_;
        const uint32_t k = pick(4) == 0 ? (n ? pick(n + 1) : 0) : n;
        for (uint32_t i = 0; i < n; ++i) room[i] = byte_at(written_ + i);
        ASSERT_EQ(we->confirm(we, k), k);
        push_written(k);
        break;
      }
      case 1: {  // write copy_bytes: moves what fits
        const uint32_t n = size_around(capacity_ / 2 + m);
        std::vector<uint8_t> src(n);
        for (uint32_t i = 0; i < n; ++i) src[i] = byte_at(written_ + i);
        const uint32_t moved = we->copy_bytes(we, src.data(), n);
        ASSERT_EQ(moved, std::min(n, free_space));
        push_written(moved);
        break;
      }
      case 2:
      case 3: {  // read request (+ confirm)
        const uint32_t n = size_around(m + 1);
        const uint8_t* data = re->request(re, n);
        if (n <= m + 1 && n <= stored) {
          ASSERT_NE(data, nullptr) << "n=" << n << " stored=" << stored;
        }
        if (n > stored) {
          ASSERT_EQ(data, nullptr);
        }
        if (!data) break;
        if (fifo_->ring->read_index < m) ++margin_reads_;
        expect_front(data, n);
        const uint32_t k = pick(3) == 0 ? (n ? pick(n + 1) : 0) : n;
        ASSERT_EQ(re->confirm(re, k), k);
        pop(k);
        break;
      }
      case 4: {  // read copy_bytes: all or nothing
        const uint32_t n = size_around(m + 1);
        std::vector<uint8_t> dst(n + 1, 0xEE);
        const uint32_t got = re->copy_bytes(re, dst.data(), n);
        if (n <= m + 1 && n <= stored) {
          ASSERT_EQ(got, n);
        }
        if (got == 0 && n > 0) {
          ASSERT_TRUE(n > stored || n > m + 1);
          break;
        }
        ASSERT_EQ(got, n);
        ASSERT_EQ(dst[n], 0xEE);
        expect_front(dst.data(), n);
        pop(n);
        break;
      }
      case 5: {  // drop bytes with a confirm alone (cut to what is stored)
        const uint32_t n = size_around(m + 1);
        ASSERT_EQ(re->confirm(re, n), std::min(n, stored));
        pop(std::min(n, stored));
        break;
      }
    }
    if (fifo_->ring->write_index < before_w) ++wraps_;
  }

 private:
  uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  // Mostly sizes up to `limit`, sometimes 0, exactly `limit` or a little above it.
  uint32_t size_around(uint32_t limit) {
    switch (pick(8)) {
      case 0: return 0;
      case 1: return limit;
      case 2: return limit + 1 + pick(4);
      default: return limit ? 1 + pick(limit) : pick(2);
    }
  }
  // Byte number i of the stream: no short period, so a misplaced block shows.
  static uint8_t byte_at(uint64_t i) { return static_cast<uint8_t>(((i * 2654435761u) >> 11) ^ i); }
  void push_written(uint32_t k) {
    for (uint32_t i = 0; i < k; ++i) model_.push_back(byte_at(written_ + i));
    written_ += k;
  }
  void expect_front(const uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(data[i], model_[i]) << "byte " << i << " of " << n;
  }
  void pop(uint32_t k) { model_.erase(model_.begin(), model_.begin() + k); }

  FifoPtr fifo_;
  uint32_t capacity_, chunk_;
  std::mt19937 rng_;
  std::deque<uint8_t> model_;
  uint64_t written_ = 0;
  uint64_t wraps_ = 0, margin_writes_ = 0, margin_reads_ = 0;
};

struct ModelCase {
  uint32_t capacity, chunk;
  int steps;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << "capacity " << c.capacity << ", chunk " << c.chunk; }

class FifoModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(FifoModelTest, MatchesQueueModel) {
  const auto c = GetParam();
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    FifoModel model(c.capacity, c.chunk, seed * 7919 + c.chunk);
    ASSERT_TRUE(model.ok());
    for (int i = 0; i < c.steps; ++i) {
      ASSERT_NO_FATAL_FAILURE(model.step()) << "step " << i << " seed " << seed;
    }
    EXPECT_GT(model.wraps(), 10u);
    if (c.chunk > 1) {
      EXPECT_GT(model.margin_writes(), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, FifoModelTest,
                         ::testing::Values(ModelCase{7, 1, 20000}, ModelCase{64, 1, 20000},
                                           ModelCase{1024, 513, 20000}, ModelCase{1500, 513, 20000},
                                           ModelCase{4097, 4097, 6000}, ModelCase{10000, 4097, 6000}),
                         [](const auto& info) {
                           return "cap" + std::to_string(info.param.capacity) + "_chunk" +
                                  std::to_string(info.param.chunk);
                         });

// ---- edge cases -------------------------------------------------------------------------

TEST(Fifo, CreationSizes) {
  FifoPtr fifo(open_bufstream_fifo(1024, 513));
  ASSERT_NE(fifo, nullptr);
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  EXPECT_EQ(we->chunk_size(we), 512u);
  EXPECT_EQ(re->chunk_size(re), 512u);
  EXPECT_EQ(re->bytes_available(re), 0u);
  EXPECT_EQ(we->bytes_available(we), 1024u);
  EXPECT_EQ(we->direction, 1u);
  EXPECT_EQ(re->direction, 0u);
  EXPECT_EQ(we->state, fifo.get());
  EXPECT_EQ(re->state, fifo.get());
  EXPECT_EQ(we->free, nullptr);
  EXPECT_EQ(re->free, nullptr);
  EXPECT_EQ(we->split, nullptr);
  EXPECT_EQ(fifo->ring->allocated, 1024u + 512u);

  EXPECT_EQ(open_bufstream_fifo(512, 513), nullptr);
  EXPECT_EQ(fifo_ring_new(512, 513, 1), nullptr);
  FifoPtr exact(open_bufstream_fifo(513, 513));
  EXPECT_NE(exact, nullptr);
  close_bufstream_fifo(nullptr);  // ignored
}

TEST(Fifo, WritingExactlyTheFreeSpaceIsAllStored) {
  FifoPtr fifo(open_bufstream_fifo(1024, 513));
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  std::vector<uint8_t> data(2000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // Empty ring at the margin, then a ring whose read index has moved on.
  uint32_t free_space = we->bytes_available(we);
  ASSERT_EQ(we->copy_bytes(we, data.data(), free_space), free_space);
  EXPECT_EQ(re->bytes_available(re), free_space);
  EXPECT_EQ(we->bytes_available(we), 0u);
  EXPECT_EQ(we->copy_bytes(we, data.data(), 1), 0u);
  ASSERT_EQ(re->confirm(re, 300), 300u);
  free_space = we->bytes_available(we);
  EXPECT_EQ(free_space, 299u);
  const uint32_t stored = re->bytes_available(re);
  ASSERT_EQ(we->copy_bytes(we, data.data(), free_space), free_space);
  EXPECT_EQ(re->bytes_available(re), stored + free_space);
  EXPECT_EQ(we->bytes_available(we), 0u);
}

TEST(Fifo, ChunkWriteNearTheEndStartsInTheMargin) {
  FifoPtr fifo(open_bufstream_fifo(1024, 513));
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  fifo_ring* ring = fifo->ring;
  std::vector<uint8_t> fill(1000, 0x11);
  ASSERT_EQ(we->copy_bytes(we, fill.data(), 1000), 1000u);
  ASSERT_EQ(re->confirm(re, 1000), 1000u);  // empty, write index 24 short of the end
  ASSERT_EQ(ring->end_index - ring->write_index, 24u);

  uint8_t* room = we->request(we, 512);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room, ring->buffer + (512 - 24));  // inside the margin, running on into the ring
  for (int i = 0; i < 512; ++i) room[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(we->confirm(we, 512), 512u);
  EXPECT_EQ(re->bytes_available(re), 512u);

  // The read end sees the bytes in order across the wrap.
  const uint8_t* data = re->request(re, 512);
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(data[i], static_cast<uint8_t>(i + 1)) << i;
  re->confirm(re, 512);
  EXPECT_EQ(re->bytes_available(re), 0u);
}

TEST(Fifo, MarginWriteConfirmedShortStaysInOrder) {
  FifoPtr fifo(open_bufstream_fifo(1024, 513));
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  std::vector<uint8_t> fill(1000, 0);
  we->copy_bytes(we, fill.data(), 1000);
  re->confirm(re, 1000);
  for (uint32_t k : {10u, 24u}) {  // shorter than the ring's tail, and exactly the tail
    uint8_t* room = we->request(we, 512);
    ASSERT_NE(room, nullptr);
    for (uint32_t i = 0; i < k; ++i) room[i] = static_cast<uint8_t>(100 + i);
    ASSERT_EQ(we->confirm(we, k), k);
    std::vector<uint8_t> out(k);
    ASSERT_EQ(re->copy_bytes(re, out.data(), k), k);
    for (uint32_t i = 0; i < k; ++i) EXPECT_EQ(out[i], 100 + i);
  }
  // A second confirm of one request commits nothing more.
  ASSERT_NE(we->request(we, 8), nullptr);
  EXPECT_EQ(we->confirm(we, 8), 8u);
  EXPECT_EQ(we->confirm(we, 8), 0u);
  EXPECT_EQ(re->bytes_available(re), 8u);
}

TEST(Fifo, WrappedReadRequests) {
  FifoPtr fifo(open_bufstream_fifo(1024, 513));
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  fifo_ring* ring = fifo->ring;
  std::vector<uint8_t> data(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + 1);
  // Fill, drain 900, then wrap 800 more: 124 bytes at the end of the ring, 800 at its front.
  we->copy_bytes(we, data.data(), 1000);
  re->confirm(re, 900);
  std::vector<uint8_t> more(800);
  for (size_t i = 0; i < more.size(); ++i) more[i] = static_cast<uint8_t>(200 + i);
  ASSERT_EQ(we->copy_bytes(we, more.data(), 800), 800u);
  ASSERT_LT(ring->write_index, ring->read_index);
  ASSERT_EQ(re->bytes_available(re), 900u);

  // More than the tail but within the chunk: the tail is copied into the margin.
  const uint8_t* p = re->request(re, 513);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], data[900 + i]);
  for (int i = 100; i < 513; ++i) ASSERT_EQ(p[i], more[i - 100]);
  // Larger than the chunk may fail though enough is stored; a chunk never does.
  re->confirm(re, 0);
  EXPECT_NE(re->request(re, 513), nullptr);
  EXPECT_EQ(re->request(re, 901), nullptr);
}

TEST(Fifo, ReadRequestAboveChunkCanFailWhenTailExceedsMargin) {
  FifoPtr fifo(open_bufstream_fifo(2048, 513));
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  std::vector<uint8_t> data(2048, 5);
  we->copy_bytes(we, data.data(), 1000);
  re->confirm(re, 1000);
  we->copy_bytes(we, data.data(), 1048 + 600);  // 1048 at the end, 600 wrapped
  ASSERT_EQ(re->bytes_available(re), 1648u);
  EXPECT_EQ(re->request(re, 1200), nullptr);  // tail 1048 > margin
  EXPECT_NE(re->request(re, 513), nullptr);
  EXPECT_NE(re->request(re, 1048), nullptr);
  std::vector<uint8_t> out(1200);
  EXPECT_EQ(re->copy_bytes(re, out.data(), 1200), 0u);  // all or nothing
  EXPECT_EQ(re->bytes_available(re), 1648u);
}

TEST(Fifo, WriteRequestLimits) {
  FifoPtr fifo(open_bufstream_fifo(1024, 513));
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  EXPECT_EQ(we->request(we, 1025), nullptr);
  EXPECT_EQ(we->confirm(we, 10), 0u);  // nothing was handed out
  EXPECT_EQ(re->bytes_available(re), 0u);
  ASSERT_NE(we->request(we, 1024), nullptr);  // the whole empty ring is one room
  we->confirm(we, 1024);
  EXPECT_EQ(we->request(we, 1), nullptr);
}

TEST(Fifo, ElementSizeCountsElements) {
  fifo_ring* ring = fifo_ring_new(10, 3, 4);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->allocated, 4u * 12);
  const uint32_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(fifo_ring_write_copy(ring, reinterpret_cast<const uint8_t*>(words), 8), 8u);
  EXPECT_EQ(fifo_ring_read_confirm(ring, 7), 7u);
  EXPECT_EQ(fifo_ring_write_copy(ring, reinterpret_cast<const uint8_t*>(words), 4), 4u);  // wraps
  EXPECT_EQ(fifo_ring_stored(ring), 5u);
  const uint8_t* p = fifo_ring_read_request(ring, 3);
  ASSERT_NE(p, nullptr);
  uint32_t got[3];
  std::memcpy(got, p, sizeof got);
  EXPECT_EQ(got[0], 8u);
  EXPECT_EQ(got[1], 1u);
  EXPECT_EQ(got[2], 2u);
  fifo_ring_free(ring);
  fifo_ring_free(nullptr);
  EXPECT_EQ(fifo_ring_new(UINT32_MAX, 2, 2), nullptr);  // byte count beyond 32 bits
}

// ---- auxinfo forwarding -------------------------------------------------------------------

struct Seen {
  bufstream* record = nullptr;
  uint32_t offs = 0, id = 0, size = 0;
  void* ptr = nullptr;
  int calls = 0;
};

int32_t recording_handler(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  auto* seen = static_cast<Seen*>(bs->aux_context);
  seen->record = bs;
  seen->offs = offs;
  seen->id = id;
  seen->ptr = ptr;
  seen->size = size;
  ++seen->calls;
  return id == 0xE0004 ? -1 : 42;
}

TEST(Fifo, AuxinfoReachesTheReadEndHandler) {
  FifoPtr fifo(open_bufstream_fifo(8192, 4097));
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  uint8_t payload[32] = {};
  EXPECT_EQ(we->auxinfo(we, 5, 0xF0001, payload, 32), 0);  // no handler installed

  Seen seen;
  re->auxinfo = recording_handler;
  re->aux_context = &seen;
  EXPECT_EQ(we->auxinfo(we, 1234, 0xF0001, payload, 32), 42);
  EXPECT_EQ(seen.record, re);
  EXPECT_EQ(seen.offs, 1234u);
  EXPECT_EQ(seen.id, 0xF0001u);
  EXPECT_EQ(seen.ptr, payload);
  EXPECT_EQ(seen.size, 32u);
  EXPECT_EQ(we->auxinfo(we, 0, 0xE0004, nullptr, 0), -1);
  EXPECT_EQ(seen.calls, 2);

  re->auxinfo = nullptr;  // a consumer that removed its handler
  EXPECT_EQ(we->auxinfo(we, 0, 0xF0001, nullptr, 0), 0);
}

TEST(Fifo, DoneKeepsTheData) {
  FifoPtr fifo(open_bufstream_fifo(64, 9));
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  uint8_t data[5] = {1, 2, 3, 4, 5};
  we->copy_bytes(we, data, 5);
  we->done(we, 0);
  re->done(re, 1);
  EXPECT_EQ(re->bytes_available(re), 5u);
  EXPECT_EQ(re->state, fifo.get());
}

// One writer and one reader on two threads, with request/confirm and copies of random sizes on
// both ends (wraps and margin writes included): the reader gets every byte in order.
TEST(Fifo, OneWriterOneReaderOnTwoThreads) {
  FifoPtr fifo(open_bufstream_fifo(4096, 513));
  ASSERT_TRUE(fifo);
  bufstream* we = &fifo->write_end;
  bufstream* re = &fifo->read_end;
  constexpr uint32_t kTotal = 1 << 20;
  std::thread writer([we] {
    std::mt19937 rng(7);
    uint32_t sent = 0;
    while (sent < kTotal) {
      const uint32_t n = std::min<uint32_t>(1 + rng() % 512, kTotal - sent);
      if (rng() & 1) {
        uint8_t* p = we->request(we, n);
        if (!p) {
          std::this_thread::yield();
          continue;
        }
        for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((sent + i) * 131 >> 3);
        sent += we->confirm(we, n);
      } else {
        uint8_t b[512];
        for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((sent + i) * 131 >> 3);
        const uint32_t k = we->copy_bytes(we, b, n);
        if (k == 0) std::this_thread::yield();
        sent += k;
      }
    }
  });
  std::mt19937 rng(11);
  uint32_t got = 0;
  bool same = true;
  while (got < kTotal && same) {
    const uint32_t n = std::min<uint32_t>(1 + rng() % 512, kTotal - got);
    const uint8_t* p = re->request(re, n);
    if (!p) {
      std::this_thread::yield();
      continue;
    }
    for (uint32_t i = 0; i < n && same; ++i) same = p[i] == static_cast<uint8_t>((got + i) * 131 >> 3);
    got += re->confirm(re, n);
  }
  writer.join();
  EXPECT_TRUE(same) << "at byte " << got;
  EXPECT_EQ(got, kTotal);
}

// ---- null stream and close -------------------------------------------------------------------

TEST(NullStream, AnswersNothing) {
  bufstream* bs = open_bufstream_null(nullptr);
  ASSERT_NE(bs, nullptr);
  uint8_t buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(bs->bytes_available(bs), 0u);
  EXPECT_EQ(bs->request(bs, 1), nullptr);
  EXPECT_EQ(bs->confirm(bs, 1), 0u);
  EXPECT_EQ(bs->copy_bytes(bs, buf, 4), 0u);
  EXPECT_EQ(bs->chunk_size(bs), 0u);
  EXPECT_EQ(bs->auxinfo(bs, 0, 0xF00002, buf, 4), -1);
  EXPECT_EQ(bs->split(bs), -1);
  EXPECT_EQ(bs->direction, 0u);
  EXPECT_EQ(bs->aux_context, nullptr);
  ASSERT_NE(bs->state, nullptr);
  EXPECT_EQ(*static_cast<uint8_t*>(bs->state), 0);
  bs->done(bs, 0);
  EXPECT_EQ(bs->state, nullptr);
  bs->free(bs);  // free after done does not run done again

  bufstream local;
  ASSERT_EQ(init_bufstream_null(&local, nullptr), 0);
  local.done(&local, 0);
  EXPECT_EQ(local.state, nullptr);
}

TEST(CloseBufstream, NullsThePointer) {
  bufstream* bs = open_bufstream_null(nullptr);
  ASSERT_NE(bs, nullptr);
  close_bufstream(&bs, 1);
  EXPECT_EQ(bs, nullptr);
  close_bufstream(&bs, 0);  // a null stream pointer is ignored
  close_bufstream(nullptr, 0);
}

}  // namespace

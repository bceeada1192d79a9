// The deliver stream's buffering and the indexed stream's side entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "output_streams.h"

namespace {

// Runs two output bufstreams against in-memory doubles. The deliver stream is opened on the
// callbacks of a struct that keeps each delivered block apart, so the tests see where flushes fall
// as well as which bytes arrive. The indexed stream sits over a main stream whose byte count the
// test sets by hand and side streams that log bytes and message ids; raising that count is what
// lets queued index entries go. The doubles are reached through a user or state pointer, so they
// must outlive the stream opened on them.
struct sink {
  std::vector<std::vector<uint8_t>> writes;
  int splits = 0, ends = 0;
  bool refuse = false;
  static int32_t write(void* u, const uint8_t* p, uint32_t n) {
    auto* s = static_cast<sink*>(u);
    // A refused block is not recorded, so the list holds accepted blocks only.
    if (s->refuse) return -1;
    s->writes.emplace_back(p, p + n);
    return 0;
  }
  static void end(void* u) { ++static_cast<sink*>(u)->ends; }
  static int32_t split(void* u) {
    ++static_cast<sink*>(u)->splits;
    return 0;
  }
};

uint64_t count_of(bufstream* bs) {
  uint64_t c = 0;
  bs->auxinfo(bs, 0, BS_AUX_BYTE_COUNT, &c, 8);
  return c;
}

}  // namespace

TEST(DeliverStream, BuffersWritesAndPassesLargeOnes) {
  sink s;
  bufstream* bs = open_bufstream_deliver(sink::write, sink::end, sink::split, &s, 100, nullptr);
  ASSERT_NE(bs, nullptr);
  EXPECT_EQ(bs->chunk_size(bs), 25u);
  std::vector<uint8_t> a(60, 1), b(60, 2), big(250, 3);
  // 60 of 100 bytes are taken and nothing is delivered yet, which leaves the 40 free bytes checked
  // below.
  EXPECT_EQ(bs->copy_bytes(bs, a.data(), 60), 60u);
  EXPECT_TRUE(s.writes.empty());
  EXPECT_EQ(bs->bytes_available(bs), 40u);
  EXPECT_EQ(bs->copy_bytes(bs, b.data(), 60), 60u);  // flushes the first 60
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.writes[0], a);
  EXPECT_EQ(bs->copy_bytes(bs, big.data(), 250), 250u);  // flush, then written directly
  ASSERT_EQ(s.writes.size(), 3u);
  EXPECT_EQ(s.writes[1], b);
  EXPECT_EQ(s.writes[2], big);
  // 60 + 60 + 250: buffered and directly written bytes count alike.
  EXPECT_EQ(count_of(bs), 370u);
  uint8_t* p = bs->request(bs, 10);
  ASSERT_NE(p, nullptr);
  std::memset(p, 4, 10);
  EXPECT_EQ(bs->confirm(bs, 10), 10u);
  EXPECT_EQ(bs->request(bs, 101), nullptr) << "more than the buffer holds";
  bs->auxinfo(bs, 0, BS_AUX_SPLIT, nullptr, 0);
  EXPECT_EQ(s.splits, 1);
  ASSERT_EQ(s.writes.size(), 4u) << "a split flushes first";
  EXPECT_EQ(s.writes[3], std::vector<uint8_t>(10, 4));
  bs->copy_bytes(bs, a.data(), 5);
  close_bufstream(&bs, 0);
  EXPECT_EQ(s.writes.back().size(), 5u);
  EXPECT_EQ(s.ends, 1);
}

TEST(DeliverStream, AFailedWriteIsReported) {
  sink s;
  bufstream* bs = open_bufstream_deliver(sink::write, nullptr, nullptr, &s, 16, nullptr);
  ASSERT_NE(bs, nullptr);
  std::vector<uint8_t> a(12, 1);
  EXPECT_EQ(bs->copy_bytes(bs, a.data(), 12), 12u);
  s.refuse = true;
  // 12 bytes are held and only 4 of the 16 are free, so this copy needs a flush; the flush is
  // refused and the copy reports 0 bytes taken.
  EXPECT_EQ(bs->copy_bytes(bs, a.data(), 12), 0u);
  EXPECT_EQ(bs->copy_bytes(bs, a.data(), 40), 0u);
  EXPECT_EQ(bs->split(bs), 0) << "no split callback";
  close_bufstream(&bs, 0);
}

namespace {

// A main stream whose byte count the test sets, and side streams that record entries.
struct main_stream {
  bufstream bs{};
  uint64_t count = 0;
  std::vector<uint32_t> ids;
  main_stream() {
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* ptr, uint32_t size) -> int32_t {
      auto* self = static_cast<main_stream*>(b->state);
      // The byte count query is answered here and kept out of ids, so ids lists only the other
      // messages that reach the main stream.
      if (id == BS_AUX_BYTE_COUNT && size >= 8) {
        std::memcpy(ptr, &self->count, 8);
        return 0;
      }
      self->ids.push_back(id);
      return 0;
    };
    // The callbacks find the object through this pointer, so it must stay where it was
    // constructed; a copy would still point at the first one.
    bs.state = this;
  }
};

struct side_stream {
  bufstream bs{};
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> ids;
  side_stream() {
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      auto& v = static_cast<side_stream*>(b->state)->bytes;
      v.insert(v.end(), p, p + n);
      return n;
    };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void*, uint32_t) -> int32_t {
      static_cast<side_stream*>(b->state)->ids.push_back(id);
      return 0;
    };
    bs.state = this;
  }
  // Reads the first 8 bytes of each whole entry. It is right only while the stream holds nothing
  // but entries of this one size, so the video positions are read before the 254-byte header
  // arrives.
  std::vector<int64_t> positions(uint32_t entry) const {
    std::vector<int64_t> out;
    for (size_t k = 0; k + entry <= bytes.size(); k += entry) {
      int64_t p;
      std::memcpy(&p, bytes.data() + k, 8);
      out.push_back(p);
    }
    return out;
  }
};

// The position fills the first 8 bytes and 0xAB the rest, so size must be at least 8.
void send_entry(bufstream* bs, uint32_t id, int64_t position, uint32_t size) {
  std::vector<uint8_t> e(size, 0xAB);
  std::memcpy(e.data(), &position, 8);
  bs->auxinfo(bs, 0, id, e.data(), size);
}

}  // namespace

TEST(IndexedStream, EntriesFollowTheOutput) {
  main_stream out;
  side_stream video, audio;
  bufstream* bs = open_bufstream_write_with_index(&out.bs, &audio.bs, &video.bs, nullptr);
  ASSERT_NE(bs, nullptr);
  // Audio: an entry leaves once the output has passed the position of the one after it.
  send_entry(bs, 0xF0800, 100, 20);
  send_entry(bs, 0xF0800, 200, 20);
  EXPECT_TRUE(audio.bytes.empty());
  out.count = 250;
  // With the output at 250, entry 100 may go because its successor, 200, has been passed.
  send_entry(bs, 0xF0800, 300, 20);
  EXPECT_EQ(audio.positions(20), (std::vector<int64_t>{100})) << "200 waits for the output to pass 300";
  EXPECT_EQ(audio.ids, (std::vector<uint32_t>{0xF0800}));
  // Video: more than 300 entries while the output lags: the oldest go first, in order.
  out.count = 0;
  for (int k = 0; k < 305; ++k) send_entry(bs, 0xF0200, 1000 + k, 32);
  const auto early = video.positions(32);
  // 305 sent less 6 written leaves 299 queued, although the output count is 0.
  ASSERT_EQ(early.size(), 6u);
  for (size_t k = 0; k < early.size(); ++k) EXPECT_EQ(early[k], 1000 + static_cast<int64_t>(k));
  // Headers are written at once; other messages reach the main stream.
  std::vector<uint8_t> header(254, 'V');
  bs->auxinfo(bs, 0, 0xF0100, header.data(), 254);
  // The header goes ahead of the 299 entries still queued.
  EXPECT_EQ(video.bytes.size(), 6u * 32 + 254);
  bs->auxinfo(bs, 0, 0x1B9, nullptr, 0);
  EXPECT_EQ(out.ids, (std::vector<uint32_t>{0x1B9}));
  // A split writes everything out and travels audio, video, main.
  bs->auxinfo(bs, 0, BS_AUX_SPLIT, nullptr, 0);
  EXPECT_EQ(video.bytes.size(), 305u * 32 + 254);
  EXPECT_EQ(audio.positions(20).back(), 300);
  EXPECT_EQ(out.ids.back(), static_cast<uint32_t>(BS_AUX_SPLIT));
  EXPECT_EQ(audio.ids.back(), static_cast<uint32_t>(BS_AUX_SPLIT));
  // The end writes what is queued, unless aborted.
  send_entry(bs, 0xF0800, 400, 20);
  close_bufstream(&bs, 0);
  EXPECT_EQ(audio.positions(20).back(), 400);

  // The same audio object is used again and keeps its earlier bytes, so a last position still at
  // 400 after the aborting close shows that entry 500 was dropped.
  bs = open_bufstream_write_with_index(&out.bs, &audio.bs, nullptr, nullptr);
  ASSERT_NE(bs, nullptr);
  send_entry(bs, 0xF0800, 500, 20);
  send_entry(bs, 0xF0200, 500, 32);  // no video side stream: ignored
  close_bufstream(&bs, 1);
  EXPECT_EQ(audio.positions(20).back(), 400);
  EXPECT_EQ(open_bufstream_write_with_index(nullptr, &audio.bs, nullptr, nullptr), nullptr);
}

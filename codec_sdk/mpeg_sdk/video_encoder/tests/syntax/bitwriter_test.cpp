// Bit writer against an independent bit-string model, on a small-chunk fifo so that
// start codes and byte runs cross buffer boundaries; auxinfo offsets; stream failures;
// the direct writer's bound; the memory stream.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bitwriter.h"

namespace {

// Reference model: a plain list of bits.
struct BitModel {
  // In stream order, with the first bit of a byte as its most significant one.
  std::vector<bool> bits;
  // Appends the low n bits of v, highest first. A count of 0 adds nothing, and 32 works because
  // the largest shift is 31.
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1u);
  }
  void align() {
    while (bits.size() % 8) bits.push_back(false);
  }
  void byte(uint8_t b) { put(b, 8); }
  // Packs whole bytes and drops a trailing group of fewer than eight bits, so align() has to come
  // first if the tail matters.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(bits.size() / 8, 0);
    for (size_t i = 0; i < out.size() * 8; ++i)
      if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    return out;
  }
};

// One auxinfo call as the read end saw it. The position is worked out during the call, because the
// offset is relative to a buffer that is not yet confirmed.
struct Announcement {
  uint32_t id;
  uint32_t offset;
  uint32_t size;
  uint64_t stream_position;  // bytes confirmed before the call + offset
};

struct Capture {
  fifo_bufstream* fifo = nullptr;
  std::vector<Announcement> seen;
};
// The auxinfo callback is a plain function pointer without a capture, so it finds the running
// test's record here. SetUp sets it and TearDown clears it.
Capture* g_capture = nullptr;

// The ring's fill level equals the bytes confirmed so far as long as nobody reads. Draining before
// the last announcement would make the recorded positions too small.
int32_t record_auxinfo(bufstream*, uint32_t offs, uint32_t id, void*, uint32_t size) {
  const uint64_t stored = fifo_ring_stored(g_capture->fifo->ring);
  g_capture->seen.push_back({id, offs, size, stored + offs});
  return 0;
}

// Reads until the ring is empty, at most one chunk per request. The bytes are copied out before
// confirm hands their space back.
std::vector<uint8_t> drain(fifo_bufstream* f) {
  std::vector<uint8_t> out;
  bufstream* r = &f->read_end;
  for (;;) {
    uint32_t avail = fifo_ring_stored(f->ring);
    if (avail == 0) break;
    const uint32_t chunk = r->chunk_size(r);
    const uint32_t n = avail < chunk ? avail : chunk;
    uint8_t* p = r->request(r, n);
    if (p == nullptr) break;
    out.insert(out.end(), p, p + n);
    r->confirm(r, n);
  }
  return out;
}

// The parameter is the fifo's chunk size, which sets how often the writer must change buffers.
class BitWriterFifo : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    // A ring of 1 MiB holds a whole test's output with nothing reading: 2000 random steps add at
    // most about 40 bytes each, some 80000 in total.
    fifo_ = open_bufstream_fifo(1 << 20, GetParam());
    ASSERT_NE(fifo_, nullptr);
    capture_.fifo = fifo_;
    g_capture = &capture_;
    // Installed on the read end, although the writer is bound to the write end; the tests rely on
    // the fifo passing the calls across.
    fifo_->read_end.auxinfo = record_auxinfo;
    venc_bitwriter_bind(&w_, &fifo_->write_end);
  }
  void TearDown() override {
    close_bufstream_fifo(fifo_);
    g_capture = nullptr;
  }
  fifo_bufstream* fifo_ = nullptr;
  Capture capture_;
  venc_bitwriter w_{};
};

}  // namespace

TEST_P(BitWriterFifo, RandomWritesMatchModelAndStartCodesAreAnnouncedAtTheirOffset) {
  // A fixed seed per chunk size makes a failing sequence repeatable.
  std::mt19937 rng(1234 + GetParam());
  BitModel model;
  std::vector<uint32_t> codes;
  // The writer's usable buffer is one byte less than the stream's chunk.
  EXPECT_EQ(w_.buffer_size, GetParam() - 1);
  for (int step = 0; step < 2000; ++step) {
    switch (rng() % 6) {
      case 0:
      case 1: {
        const int n = static_cast<int>(rng() % 33);
        const uint32_t v = rng();
        venc_putbits(&w_, v, n);
        // The writer receives v with its upper bits still set and has to ignore them, while the
        // model gets the masked value. Width 32 is handled apart because shifting a 32-bit value
        // by 32 is undefined.
        model.put(n == 32 ? v : v & ((1u << n) - 1u), n);
        break;
      }
      case 2: {
        // Covers 0x100 to 0x1B8, which includes the ids with a record size of their own: 0x100,
        // 0x1B2, 0x1B3 and 0x1B8.
        const uint32_t code = 0x100 + rng() % 0xB9;
        w_.put_start_code(&w_, code, nullptr);
        // No venc_align precedes the start code, so the writer must pad to a byte boundary by
        // itself, as the model does here.
        model.align();
        model.put(0x000001, 24);
        model.byte(static_cast<uint8_t>(code));
        codes.push_back(code);
        break;
      }
      case 3: {
        venc_align(&w_);
        model.align();
        // Lengths run from 0 to 39, so both empty runs and runs longer than the small buffers
        // occur.
        std::vector<uint8_t> data(rng() % 40);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        venc_put_bytes(&w_, static_cast<uint32_t>(data.size()), data.data());
        for (uint8_t b : data) model.byte(b);
        break;
      }
      case 4: {
        venc_align(&w_);
        model.align();
        const uint32_t n = rng() % 25;
        venc_put_fill_bytes(&w_, n, 0xFF);
        for (uint32_t i = 0; i < n; ++i) model.byte(0xFF);
        break;
      }
      case 5:
        venc_align(&w_);
        model.align();
        break;
    }
    // Compared after every step, so a miscount stops the test at the operation that caused it and
    // not at the final byte comparison.
    ASSERT_EQ(w_.bit_count, model.bits.size());
    ASSERT_EQ(w_.error, 0);
  }
  venc_align(&w_);
  model.align();
  // Close hands over the bytes still in the buffer and detaches the stream. Draining has to wait
  // until then, or the tail would be missing and the recorded positions wrong.
  w_.close(&w_);
  EXPECT_EQ(w_.error, 0);
  EXPECT_EQ(w_.stream, nullptr);

  const std::vector<uint8_t> out = drain(fifo_);
  ASSERT_EQ(out, model.bytes());

  ASSERT_EQ(capture_.seen.size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    const Announcement& a = capture_.seen[i];
    EXPECT_EQ(a.id, codes[i]);
    // The announced size depends on the id alone; the calls above passed a null record and the
    // size is reported all the same.
    const uint32_t expected_size = codes[i] == 0x100 || codes[i] == 0x1B3 ? 24
                                   : codes[i] == 0x1B2                     ? 3
                                   : codes[i] == 0x1B8                     ? 148
                                                                           : 0;
    EXPECT_EQ(a.size, expected_size);
    // Asserted and not merely expected, because the four reads below would otherwise run past the
    // output.
    ASSERT_LE(a.stream_position + 4, out.size());
    EXPECT_EQ(out[a.stream_position], 0);
    EXPECT_EQ(out[a.stream_position + 1], 0);
    EXPECT_EQ(out[a.stream_position + 2], 1);
    EXPECT_EQ(out[a.stream_position + 3], static_cast<uint8_t>(codes[i])) << i;
  }
}

// Chunks of 4..16 bytes (buffers of 3..15), where codes and runs cross buffers often, and
// one ordinary size.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, BitWriterFifo, ::testing::Values(4u, 5u, 6u, 9u, 17u, 4096u));

// With a chunk of 9 the buffer has 8 bytes: 5 fill bytes leave 3, too few for the 4-byte code. The
// announcement still carries offset 5, made while nothing is confirmed, and that is where the code
// ends up in the stream.
TEST_P(BitWriterFifo, StartCodeThatDoesNotFitMovesToTheNextBuffer) {
  if (GetParam() < 9) GTEST_SKIP() << "needs a buffer longer than a start code";
  const uint32_t size = w_.buffer_size;
  // Leave fewer than five bytes in the first buffer.
  venc_put_fill_bytes(&w_, size - 3, 0xAA);
  ASSERT_EQ(w_.position, size - 3);
  w_.put_start_code(&w_, 0x1B3, nullptr);
  ASSERT_EQ(capture_.seen.size(), 1u);
  EXPECT_EQ(capture_.seen[0].offset, size - 3);  // old buffer's position
  EXPECT_EQ(w_.position, 4u);                     // code at offset 0 of the new buffer
  w_.close(&w_);
  const std::vector<uint8_t> out = drain(fifo_);
  // The unused end of the first buffer is not sent, so the code follows the fill bytes without a
  // gap.
  ASSERT_EQ(out.size(), size - 3 + 4);
  EXPECT_EQ(capture_.seen[0].stream_position, size - 3);
  EXPECT_EQ(out[size - 1], 1);
}

// Three bits are padded to one byte and confirmed before the announcement. A receiver of the
// picture-done call therefore finds the whole picture in the stream, at position 1 with offset 0.
TEST_P(BitWriterFifo, EndPictureFlushesThenAnnouncesAtOffsetZero) {
  venc_putbits(&w_, 0x5, 3);
  uint8_t record[32] = {};
  w_.end_picture(&w_, record);
  ASSERT_EQ(capture_.seen.size(), 1u);
  EXPECT_EQ(capture_.seen[0].id, 0xF0001u);
  EXPECT_EQ(capture_.seen[0].offset, 0u);
  EXPECT_EQ(capture_.seen[0].size, 32u);
  EXPECT_EQ(capture_.seen[0].stream_position, 1u);  // the picture's byte was confirmed first
}

namespace {

// A stream whose confirm takes fewer bytes than asked once `short_after` confirms passed.
struct ShortStream {
  bufstream bs{};
  uint8_t buffer[64];
  int confirms = 0;
  int short_after = 0;
};
// The stream functions below take no context from the test, so they reach the active object
// through this pointer.
ShortStream* g_short = nullptr;
uint8_t* short_request(bufstream*, uint32_t) { return g_short->buffer; }
// Reports one byte less than asked, which the writer must treat as a failed write. With
// short_after at 0 the very first confirm is short.
uint32_t short_confirm(bufstream*, uint32_t n) { return ++g_short->confirms > g_short->short_after ? n - 1 : n; }
uint32_t short_chunk(bufstream*) { return sizeof(ShortStream::buffer); }

}  // namespace

TEST(BitWriter, ShortConfirmSetsErrorAndLaterReservationsFail) {
  ShortStream s;
  g_short = &s;
  s.bs.request = short_request;
  s.bs.confirm = short_confirm;
  s.bs.chunk_size = short_chunk;
  venc_bitwriter w{};
  venc_bitwriter_bind(&w, &s.bs);
  // 100 bytes exceed the 64-byte chunk, so the writer must confirm a buffer partway through and
  // meets the short count there.
  venc_put_fill_bytes(&w, 100, 0);
  EXPECT_EQ(w.error, 1);
  EXPECT_NE(venc_reserve_bytes(&w, 16), 0);
  // Bits are still counted, nothing is stored.
  const uint64_t before = w.bit_count;
  // Callers may keep writing after a failure: the bit count advances by 32 as usual, and the error
  // stays visible in w.error and in failed reservations.
  venc_putbits(&w, 0xFFFFFFFF, 32);
  EXPECT_EQ(w.bit_count, before + 32);
  g_short = nullptr;
}

// A full-width field must neither lose its top bits nor disturb the position. After its 4 bytes a
// reservation of 32 still fits the 64-byte buffer.
TEST(BitWriter, ThirtyTwoBitFieldAndReservationLimits) {
  uint8_t dst[256];
  bufstream* mem = open_bufstream_memory(dst, 64, nullptr);
  ASSERT_NE(mem, nullptr);
  venc_bitwriter w{};
  venc_bitwriter_bind(&w, mem);
  venc_putbits(&w, 0x12345678, 32);
  EXPECT_EQ(w.bit_count, 32u);
  EXPECT_EQ(w.position, 4u);
  EXPECT_EQ(std::memcmp(w.buffer, "\x12\x34\x56\x78", 4), 0);
  EXPECT_EQ(venc_reserve_bytes(&w, 32), 0);
  // A reservation larger than one buffer of the stream can never be met.
  EXPECT_NE(venc_reserve_bytes(&w, 65), 0);
  // Closing takes the address of the pointer and clears it, so the caller keeps no stale stream.
  venc_close_stream(&mem, 0);
  EXPECT_EQ(mem, nullptr);
}

TEST(BitWriter, DirectWriterStopsAtTheEndOfTheBuffer) {
  bufstream* mem = open_bufstream_memory(nullptr, 16, nullptr);
  ASSERT_NE(mem, nullptr);
  venc_bitwriter w{};
  venc_bitwriter_bind(&w, mem);
  ASSERT_EQ(venc_reserve_bytes(&w, 8), 0);
  venc_direct_writer d;
  venc_direct_begin(&w, &d);
  // 16 + 3 = 19 bits: two complete bytes, and a third with 5 bits free. venc_direct_end must carry
  // this partial state back into the writer, since the direct writer works on its own copy until
  // then.
  venc_direct_put(&d, 0xABCD, 16);
  venc_direct_put(&d, 0x5, 3);
  EXPECT_EQ(venc_direct_end(&w, &d), 0);
  EXPECT_EQ(w.position, 2u);
  EXPECT_EQ(w.free_bits, 5);
  EXPECT_EQ(w.bit_count, 19u);
  EXPECT_EQ(w.buffer[0], 0xAB);
  EXPECT_EQ(w.buffer[1], 0xCD);
  // Far more than the buffer holds: nothing is written past it and the failure is reported.
  venc_direct_begin(&w, &d);
  // 40 x 4 = 160 bytes against a 16-byte buffer. The overflow is not reported per put but by
  // venc_direct_end, which returns 1 and sets the writer's error.
  for (int i = 0; i < 40; ++i) venc_direct_put(&d, 0xFFFFFFFF, 32);
  EXPECT_EQ(venc_direct_end(&w, &d), 1);
  EXPECT_EQ(w.error, 1);
  venc_close_stream(&mem, 0);
}

// For 6 blocks this demands 6 x (64 x 28 + 4) + 200 = 10976 bits, or 1372 bytes. A smaller bound
// would let a reservation succeed that the densest macroblock then outgrows.
TEST(BitWriter, MacroblockReservationCoversTheLongestCodes) {
  // Every coefficient of every block as a 28-bit escape, plus the end-of-block codes.
  for (uint32_t blocks : {6u, 8u, 12u}) EXPECT_GE(venc_macroblock_worst_case_bytes(blocks) * 8, blocks * (64 * 28 + 4) + 200);
}

TEST(MemoryStream, RequestConfirmAndByteCount) {
  uint8_t dst[32] = {};
  bufstream* mem = open_bufstream_memory(dst, 8, nullptr);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->direction, 1u);
  EXPECT_EQ(mem->chunk_size(mem), 8u);
  // Free space is counted in the staging buffer of 8 bytes, not in the 32-byte destination;
  // confirming 5 leaves 3.
  EXPECT_EQ(mem->bytes_available(mem), 8u);
  uint8_t* p = mem->request(mem, 5);
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcde", 5);
  EXPECT_EQ(mem->confirm(mem, 5), 5u);
  EXPECT_EQ(mem->bytes_available(mem), 3u);
  // Size 8 is not the byte-count query: nothing written, 0 returned.
  uint32_t count = 77;
  EXPECT_EQ(mem->auxinfo(mem, 0, 0xF0010, &count, 8), 0);
  EXPECT_EQ(count, 77u);
  // With a size of exactly 4 the query stores the number of bytes confirmed so far, here 5.
  EXPECT_EQ(mem->auxinfo(mem, 0, 0xF0010, &count, 4), 0);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::memcmp(dst, "abcde", 5), 0);
  // A request larger than the staging buffer is refused.
  EXPECT_EQ(mem->request(mem, 9), nullptr);
  mem->free(mem);
}

TEST(MemoryStream, WithoutDestinationOverflowIsRefused) {
  bufstream* mem = open_bufstream_memory(nullptr, 8, nullptr);
  ASSERT_NE(mem, nullptr);
  // A null destination still allows one full staging buffer to be filled and confirmed; the
  // refusal comes with the next request, even for a single byte.
  ASSERT_NE(mem->request(mem, 8), nullptr);
  EXPECT_EQ(mem->confirm(mem, 8), 8u);
  // The staged bytes have nowhere to go.
  EXPECT_EQ(mem->request(mem, 1), nullptr);
  mem->free(mem);
}

// Bit writer: bit packing, block handling, side messages and stream failures.
#include "audio_bit_writer.h"

#include <gtest/gtest.h>

#include "audio_frame_records.h"
#include "memory_stream.h"

using audio_test::MemoryStream;

namespace {

// The writer keeps a pointer to `ms.bs`, so the stream is declared first and the two must stay
// together; MemoryStream's deleted copy keeps a Writer from being copied. Bytes reach `ms.out`
// only when a block is confirmed, which is why tests close the writer before they compare output.
struct Writer {
  MemoryStream ms;
  audio_bit_writer w{};
  explicit Writer(uint32_t chunk = 4096) : ms(chunk) { audio_bit_writer_open_audio(&w, &ms.bs); }
};

// Twelve ones followed by 1101 give 1111 1111 1111 1101, the bytes 0xFF 0xFD.
TEST(AudioBitWriter, PacksMostSignificantBitFirst) {
  Writer t;
  audio_bit_writer_put_bits(&t.w, 0xFFF, 12);
  audio_bit_writer_put_bits(&t.w, 0xD, 4);
  audio_bit_writer_close(&t.w);
  ASSERT_EQ(t.ms.out, (std::vector<uint8_t>{0xFF, 0xFD}));
  EXPECT_EQ(t.w.bit_count, 16u);
}

TEST(AudioBitWriter, AlignPadsOnlyAPartialByte) {
  Writer t;
  // On a byte boundary, here the empty stream, aligning adds nothing. After the three bits 111 it
  // appends five zeros, giving 0xE0, and the padding counts in `bit_count`.
  audio_bit_writer_align(&t.w);
  EXPECT_EQ(t.w.bit_count, 0u);
  audio_bit_writer_put_bits(&t.w, 0x7, 3);
  audio_bit_writer_align(&t.w);
  EXPECT_EQ(t.w.bit_count, 8u);
  EXPECT_EQ(t.w.free_bits, 8);
  audio_bit_writer_close(&t.w);
  ASSERT_EQ(t.ms.out, (std::vector<uint8_t>{0xE0}));
}

TEST(AudioBitWriter, FrameSideMessagesAndOneConfirmPerFrame) {
  // The three frames take 1728 bytes, far below this chunk size, so no confirm can come from a
  // full block.
  Writer t(100000);
  audio_frame_header h{};
  h.layer = 2;
  audio_frame_info info{576, 0, 648000};
  for (int frame = 0; frame < 3; ++frame) {
    t.w.header(&t.w, 0xFFFDA404u, &h);
    // The 4 header bytes and these 572 make the 576 that `info` announces.
    for (int i = 0; i < 572; ++i) audio_bit_writer_put_bits(&t.w, static_cast<uint32_t>(i), 8);
    t.w.frame_end(&t.w, &info);
  }
  audio_bit_writer_close(&t.w);
  // Exactly three entries also show that closing after a finished frame commits nothing more.
  EXPECT_EQ(t.ms.confirms, (std::vector<uint32_t>{576, 576, 576}));
  ASSERT_EQ(t.ms.aux.size(), 6u);
  for (int frame = 0; frame < 3; ++frame) {
    const auto& hdr = t.ms.aux[2 * frame];
    const auto& end = t.ms.aux[2 * frame + 1];
    EXPECT_EQ(hdr.id, AUDIO_AUX_FRAME_HEADER);
    EXPECT_EQ(hdr.offset, 0u);
    EXPECT_EQ(hdr.record.size(), 48u);
    // The header message precedes its own frame's bytes: 0, 576 and 1152 are committed when the
    // three arrive.
    EXPECT_EQ(hdr.bytes_before, 576u * frame);
    EXPECT_EQ(end.id, AUDIO_AUX_FRAME_INFO);
    EXPECT_EQ(end.offset, 0u);
    EXPECT_EQ(end.record.size(), 16u);
    EXPECT_EQ(end.bytes_before, 576u * (frame + 1));  // sent after the frame was committed
  }
  EXPECT_EQ(t.ms.out[0], 0xFF);
  EXPECT_EQ(t.ms.out[1], 0xFD);
}

TEST(AudioBitWriter, DirectRunSpansBlocksWithoutOverrun) {
  // A run longer than the block: every byte arrives, in order, in blocks of the chunk size.
  Writer small(64), big(100000);
  for (Writer* t : {&small, &big}) {
    // Three bits before the run and five after it keep every run byte straddling two output bytes;
    // 3 + 2400 + 5 bits make 301 bytes.
    audio_bit_writer_put_bits(&t->w, 0x5, 3);
    audio_direct_run r = audio_direct_begin(&t->w, 300);
    for (int i = 0; i < 300; ++i) audio_direct_put(r, static_cast<uint32_t>(i & 0xFF), 8);
    audio_direct_end(r);
    audio_bit_writer_put_bits(&t->w, 0, 5);
    audio_bit_writer_close(&t->w);
    EXPECT_EQ(t->w.bit_count, 301u * 8);
  }
  ASSERT_EQ(small.ms.out.size(), 301u);
  EXPECT_EQ(small.ms.out, big.ms.out);
  EXPECT_EQ(small.ms.out[0], 0xA0);
  // Output byte 2 joins the low three bits of run value 1 to the high five of value 2, giving
  // 0x20.
  EXPECT_EQ(small.ms.out[2], static_cast<uint8_t>((1 << 5) | (2 >> 3)));
  for (uint32_t c : small.ms.confirms) EXPECT_LE(c, 64u);
}

TEST(AudioBitWriter, DirectRunMatchesPutBits) {
  Writer a, b;
  uint32_t seed = 12345;
  std::vector<std::pair<uint32_t, int>> fields;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    int n = 1 + static_cast<int>((seed >> 8) % 16);
    // The value is often wider than its field of 1 to 16 bits, so both paths must drop the excess
    // high bits alike.
    fields.push_back({seed >> 3, n});
  }
  // One leading bit starts both writers off a byte boundary.
  audio_bit_writer_put_bits(&a.w, 1, 1);
  audio_bit_writer_put_bits(&b.w, 1, 1);
  for (auto [v, n] : fields) audio_bit_writer_put_bits(&a.w, v, n);
  audio_direct_run r = audio_direct_begin(&b.w, 1024);
  for (auto [v, n] : fields) audio_direct_put(r, v, n);
  audio_direct_end(r);
  audio_bit_writer_align(&a.w);
  audio_bit_writer_align(&b.w);
  EXPECT_EQ(a.w.bit_count, b.w.bit_count);
  audio_bit_writer_close(&a.w);
  audio_bit_writer_close(&b.w);
  EXPECT_EQ(a.ms.out, b.ms.out);
}

TEST(AudioBitWriter, PutBytesSplitsAcrossBlocks) {
  // With 10-byte blocks the 25 bytes cannot fit in fewer than three.
  Writer t(10);
  std::vector<uint8_t> data(25);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  audio_bit_writer_put_bytes(&t.w, 25, data.data());
  audio_bit_writer_close(&t.w);
  EXPECT_EQ(t.ms.out, data);
  EXPECT_EQ(t.w.bit_count, 200u);
}

TEST(AudioBitWriter, FailedRequestSetsErrorAndStillSendsSideMessages) {
  Writer t;
  t.ms.fail_request = true;
  audio_frame_header h{};
  audio_frame_info info{};
  t.w.header(&t.w, 0xFFFDA404u, &h);
  audio_bit_writer_put_bits(&t.w, 0xAB, 8);
  t.w.frame_end(&t.w, &info);
  EXPECT_EQ(t.w.error, 1);
  EXPECT_TRUE(t.ms.out.empty());
  ASSERT_EQ(t.ms.aux.size(), 2u);
  // The error persists: a later request for room reports 1 as well.
  EXPECT_EQ(audio_bit_writer_ensure_room(&t.w, 4), 1);
  audio_bit_writer_close(&t.w);
  EXPECT_EQ(t.w.stream, nullptr);
}

TEST(AudioBitWriter, ShortConfirmSetsError) {
  Writer t;
  // With 0 the very first confirm answers half of what was asked, so the two bytes written here
  // are acknowledged as one.
  t.ms.fail_confirm_after = 0;
  audio_bit_writer_put_bits(&t.w, 0x1234, 16);
  audio_bit_writer_refill(&t.w);
  EXPECT_EQ(t.w.error, 1);
}

TEST(AudioBitWriter, UnopenedWriterFailsItsFirstRefill) {
  // The record starts uninitialised, so the reset alone must make it usable. Eight bits then fill
  // the current byte and force a refill with no stream behind it.
  audio_bit_writer w;
  audio_bit_writer_reset(&w);
  EXPECT_EQ(w.free_bits, 8);
  audio_bit_writer_put_bits(&w, 0xFF, 8);
  EXPECT_EQ(w.error, 1);
}

}  // namespace

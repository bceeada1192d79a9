// LPCM and AES3 headers, the LPCM stream behind a sub-stream id, and ffmpeg's s302m packets.
#include <gtest/gtest.h>

#include <vector>

#include "spl/pcm.h"
#include "zandu_test/peers.h"

using namespace SPL_LPCM;
using SPL_AES3::AES3Hdr;

// Each row holds the six header bytes and the fields they must give. Byte 0 is the frame count,
// bytes 1 and 2 the big-endian pointer, byte 5 the dynamic range control. Byte 4 packs the format:
// two bits of sample size, two of rate, and the channel count less one in the low three. So 0xF5
// (11 11 0 101) gives 24 bits, 32000 Hz and 6 channels, and 0x47 (01 00 0 111) gives 20 bits,
// 48000 Hz and 8 channels.
TEST(LPCMHdr, TableRows) {
  struct Row {
    uint8_t b[6];
    uint8_t frames;
    uint16_t pointer;
    uint32_t rate, bits, channels, drc;
  };
  const Row rows[] = {
      {{0x06, 0x00, 0x04, 0x00, 0x01, 0x80}, 6, 4, 48000, 16, 2, 0x80},
      {{0x01, 0x00, 0x00, 0x00, 0x11, 0x00}, 1, 0, 96000, 16, 2, 0},
      {{0x01, 0x00, 0x00, 0x00, 0x21, 0x00}, 1, 0, 44100, 16, 2, 0},
      {{0x02, 0x01, 0x02, 0x00, 0xF5, 0x00}, 2, 0x102, 32000, 24, 6, 0},
      {{0x02, 0x00, 0x10, 0x00, 0x47, 0x00}, 2, 0x10, 48000, 20, 8, 0},
  };
  for (const Row& row : rows) {
    LPCMHdr h;
    ASSERT_TRUE(h.Parse(row.b, 6));
    EXPECT_EQ(h.numberOfFrameHeaders, row.frames);
    EXPECT_EQ(h.firstAccessUnitPointer, row.pointer);
    EXPECT_EQ(h.samplingRate, row.rate);
    EXPECT_EQ(h.bitsPerSample, row.bits);
    EXPECT_EQ(h.channels, row.channels);
    EXPECT_EQ(h.dynamicRangeControl, row.drc);
    // The duration follows from the frame count alone, whatever the rate or channels: 6 frames
    // give 99996.
    EXPECT_EQ(h.duration, row.frames * 16666u);
  }
  const uint8_t reserved[6] = {0x06, 0x00, 0x04, 0x20, 0x01, 0x80};  // reserved bit after mute
  LPCMHdr h;
  EXPECT_FALSE(h.Parse(reserved, 6));
  // One byte short of the header, so a row that parsed above must now fail.
  EXPECT_FALSE(h.Parse(rows[0].b, 5));
}

// The 8-byte stream header in front of an LPCM elementary stream file, as our PCM encoder
// writes it.
TEST(LPCMHdr, StreamHeaderRows) {
  // Byte 4 is laid out differently here: one rate bit, two of sample size, three of channel count
  // less one, then emphasis and mute. 0x5C (0 10 111 0 0) gives 48000 Hz, 24 bits and 8 channels.
  // Size code 3 is refused, though the packet header above takes it as 24 bits.
  struct Row {
    uint8_t b[8];
    bool ok;
    uint32_t rate, bits, channels, emphasis, mute, drc;
  };
  const Row rows[] = {
      {{'L', 'P', 'C', 'M', 0x04, 0x80, 0, 0}, true, 48000, 16, 2, 0, 0, 0x80},
      {{'L', 'P', 'C', 'M', 0x00, 0x00, 0, 0}, true, 48000, 16, 1, 0, 0, 0},
      {{'L', 'P', 'C', 'M', 0x87, 0x10, 0, 0}, true, 96000, 16, 2, 1, 1, 0x10},
      {{'L', 'P', 'C', 'M', 0x5C, 0x00, 0, 0}, true, 48000, 24, 8, 0, 0, 0},
      {{'L', 'P', 'C', 'M', 0x64, 0x00, 0, 0}, false, 0, 0, 0, 0, 0, 0},  // quantization 3
      {{'A', 'E', 'S', '3', 0x04, 0x00, 0, 0}, false, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.b[4]));
    LPCMHdr h;
    ASSERT_EQ(h.ParseStreamHeader(row.b, 8), row.ok);
    EXPECT_EQ(h.IsValid(), row.ok);
    // A refused row has no fields to compare; its zeros are placeholders.
    if (!row.ok) continue;
    EXPECT_EQ(h.samplingRate, row.rate);
    EXPECT_EQ(h.bitsPerSample, row.bits);
    EXPECT_EQ(h.channels, row.channels);
    EXPECT_EQ(h.emphasis, row.emphasis);
    EXPECT_EQ(h.mute, row.mute);
    EXPECT_EQ(h.dynamicRangeControl, row.drc);
    // This header carries no frame count, so the field must be 0.
    EXPECT_EQ(h.numberOfFrameHeaders, 0);
    // Comes last because it parses into the same object whose fields were just checked.
    EXPECT_FALSE(h.ParseStreamHeader(row.b, 7));
  }
}

// The first two bytes are the packet size. The top two bits of byte 2 give the channels as (code +
// 1) * 2, so 0x40 means 4. In byte 3, bits 5 and 4 are the sample size code (0 is 16 bits, 2 is
// 24, 3 is refused) and the low four bits must be 0.
TEST(AES3Hdr, CodesAndFailures) {
  AES3Hdr h;
  const uint8_t four24[4] = {0x01, 0x00, 0x40, 0x20};  // channels code 1, 24 bits
  ASSERT_TRUE(h.Parse(four24, 4));
  EXPECT_EQ(h.audio_packet_size, 0x100);
  EXPECT_EQ(h.channels, 4);
  EXPECT_EQ(h.bitsPerSample, 24);
  const uint8_t align[4] = {0x01, 0x00, 0x40, 0x25};
  EXPECT_FALSE(h.Parse(align, 4));
  const uint8_t code3[4] = {0x01, 0x00, 0x40, 0x30};
  EXPECT_FALSE(h.Parse(code3, 4));
  EXPECT_FALSE(h.Parse(four24, 3));

  AES3Hdr a, b;
  const uint8_t other[4] = {0x02, 0x00, 0x40, 0x20};  // another packet size, same codes
  ASSERT_TRUE(a.Parse(four24, 4));
  ASSERT_TRUE(b.Parse(other, 4));
  // A new packet size alone is no format change; a new sample size is, and so is a header that was
  // never parsed.
  EXPECT_FALSE(a.IsChanged(b));
  const uint8_t bits16[4] = {0x01, 0x00, 0x40, 0x00};
  ASSERT_TRUE(b.Parse(bits16, 4));
  EXPECT_TRUE(a.IsChanged(b));
  EXPECT_TRUE(a.IsChanged(AES3Hdr{}));
}

namespace {
// Copies the header and flag during the call, since the event does not outlive it.
struct Recorder : SPL::BaseNotify {
  std::vector<LPCMHdr> headers;
  std::vector<uint8_t> flags;
  void Notify(SPL::StreamStateHelper* s) override {
    auto* e = dynamic_cast<const SPL::BaseEventParser<LPCMHdr>*>(s->GetEvent());
    ASSERT_NE(e, nullptr);
    headers.push_back(*e->header);
    flags.push_back(e->GetFlag());
  }
};
}  // namespace

TEST(LPCMStream, PacketStartsRaiseTheHeaderAfterTheSubStreamId) {
  LPCMStream stream;
  Recorder rec;
  stream.Subscribe(&rec);
  const uint8_t packet[] = {0xA0, 0x06, 0x00, 0x04, 0x00, 0x01, 0x80, 0x11, 0x22};
  EXPECT_TRUE(stream.Process(100, packet, sizeof packet, 1, 1));
  EXPECT_FALSE(stream.Process(200, packet + 3, 6, 0, 0));  // continuation bytes
  EXPECT_FALSE(stream.Process(300, packet, 3, 0, 1));
  EXPECT_FALSE(stream.Process(300, packet, 6, 0, 1));  // id and five header bytes
  // Long enough for the id and a whole header, so the reserved bit is what makes it fail.
  const uint8_t reserved[] = {0xA1, 0x06, 0x00, 0x04, 0x20, 0x01, 0x80};
  EXPECT_FALSE(stream.Process(400, reserved, sizeof reserved, 0, 1));
  // Of the five calls, just the first may have notified.
  ASSERT_EQ(rec.headers.size(), 1u);
  EXPECT_EQ(rec.headers[0].numberOfFrameHeaders, 6);
  EXPECT_EQ(rec.headers[0].channels, 2);
  EXPECT_EQ(rec.flags[0], 1);
  EXPECT_EQ(stream.GetEvent(), nullptr);  // the event lived only for the notification
  EXPECT_EQ(stream.GetStream(), static_cast<SPL::BaseStream*>(&stream));
  EXPECT_EQ(stream.GetConsumed(), 0u);
}

TEST(AES3Peer, S302mPacketsParseToTheirChannelsAndSampleSize) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  struct Case {
    int channels;
    const char* format;
    int bits;
  };
  for (const Case c : {Case{2, "s16", 16}, Case{6, "s32", 24}, Case{4, "s32", 24}}) {
    const std::string out = dir.file("a.302");
    // The data muxer writes the packets end to end with no container, so the file can be walked by
    // header sizes alone. The encoder is experimental in ffmpeg and needs the strict option.
    auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=0.2", "-ac",
                                 std::to_string(c.channels), "-sample_fmt", c.format, "-c:a", "s302m", "-strict",
                                 "-2", "-map", "0", "-f", "data", out});
    ASSERT_TRUE(r.ok()) << r.err;
    const auto bytes = zandu_test::read_file(out);
    ASSERT_GT(bytes.size(), 4u);
    size_t pos = 0;
    int packets = 0;
    while (pos + 4 <= bytes.size()) {
      AES3Hdr h;
      ASSERT_TRUE(h.Parse(bytes.data() + pos, uint32_t(bytes.size() - pos))) << "packet " << packets;
      EXPECT_EQ(h.channels, c.channels);
      EXPECT_EQ(h.bitsPerSample, c.bits);
      ASSERT_GT(h.audio_packet_size, 0);
      // The size field does not count the 4-byte header itself.
      pos += 4 + h.audio_packet_size;
      ++packets;
    }
    // A wrong size or stray trailing bytes would leave the position off the file's end.
    EXPECT_EQ(pos, bytes.size());
    EXPECT_GE(packets, 4);
  }
}

TEST(WAVHeader, CanonicalHeaderFields) {
  // Numbers are little-endian: 0x80 0xBB is 48000, 0x00 0xEE 0x02 is 192000 (48000 * 4 bytes per
  // frame) and 0x10 0x27 is 10000. The RIFF size is left 0 and must not matter.
  std::vector<uint8_t> h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                            0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0x10, 0x27, 0, 0};
  WAVHdr w;
  ASSERT_TRUE(w.Parse(h.data(), uint32_t(h.size())));
  EXPECT_TRUE(w.IsValid());
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.samplingRate, 48000u);
  EXPECT_EQ(w.byteRate, 192000u);
  EXPECT_EQ(w.bitsPerSample, 16);
  EXPECT_EQ(w.dataSize, 10000u);
  // The header is 44 bytes; a failed parse must also clear the validity left by the good one.
  EXPECT_FALSE(w.Parse(h.data(), 43));
  EXPECT_FALSE(w.IsValid());
  // Offsets of the four tags. Flipping 0x20 changes the case of one letter ('R' to 'r'), so tags
  // must match exactly.
  for (size_t at : {0u, 8u, 12u, 36u}) {
    auto bad = h;
    bad[at] ^= 0x20;
    EXPECT_FALSE(w.Parse(bad.data(), uint32_t(bad.size()))) << at;
  }
}

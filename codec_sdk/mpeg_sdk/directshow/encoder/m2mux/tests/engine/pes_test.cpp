// PES headers byte for byte, and read back by the stream parser library's PES parser.
#include <gtest/gtest.h>

#include <vector>

#include "PESPacketHdr.h"

namespace NS_PES {
namespace {

std::vector<uint8_t> Built(CPESPacketHdr& h, uint16_t* length = nullptr) {
  uint8_t out[CPESPacketHdr::kBufferSize] = {};
  const uint32_t size = h.HeaderSize();
  const uint16_t l = h.Build(out);
  if (length) *length = l;
  return {out, out + size};
}

TEST(M2muxPESHeader, VideoHeaderWithPTSAndDTS) {
  CPESPacketHdr h(0xE0, 0, 0);
  h.SetPTSDTS(10000000, 9600000);
  h.SetDataAlignment(true);
  EXPECT_EQ(h.HeaderSize(), 19u);
  uint16_t length = 1;
  const auto b = Built(h, &length);
  const std::vector<uint8_t> want = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x84, 0xC0, 0x0A, 0x31,
                                     0x00, 0x05, 0xBF, 0x21, 0x11, 0x00, 0x05, 0xA3, 0x01};
  EXPECT_EQ(b, want);
  EXPECT_EQ(length, 0);  // no payload length stored: unbounded, as for video in transport streams
  SPL_PS::PSPesPacket parsed;
  ASSERT_TRUE(parsed.Parse(b.data(), uint32_t(b.size()), 1));
  EXPECT_TRUE(parsed.HasPTS() && parsed.HasDTS());
  EXPECT_EQ(parsed.GetPTS(), 90000);
  EXPECT_EQ(parsed.GetDTS(), 86400);
  // Build resets: the next header of the unit carries no times and no alignment.
  EXPECT_EQ(h.HeaderSize(), 9u);
}

struct FixedRow {
  uint32_t payload;
  uint32_t headerSize;
  uint16_t packetLength;
};

TEST(M2muxPESHeader, FixedSizeStuffsOnlyUpToFiveBytes) {
  for (const FixedRow& row : {FixedRow{2000, 14, 2008}, FixedRow{2015, 19, 2028}, FixedRow{2017, 17, 2028}}) {
    CPESPacketHdr h(0xC0, 2028, 0);
    h.SetPTS(0);
    EXPECT_EQ(h.SetPayload(row.payload), row.payload);
    EXPECT_EQ(h.HeaderSize(), row.headerSize) << row.payload;
    uint16_t length = 0;
    const auto b = Built(h, &length);
    EXPECT_EQ(length, row.packetLength) << row.payload;
    for (uint32_t i = 14; i < row.headerSize; ++i) EXPECT_EQ(b[i], 0xFF);
  }
  // A payload past the fixed size is refused with the room that is left.
  CPESPacketHdr h(0xC0, 2028, 0);
  h.SetPTS(0);
  EXPECT_EQ(h.SetPayload(3000), 2020u);
}

TEST(M2muxPESHeader, ShortHeadersSubIdsExtensions) {
  for (uint8_t id : {0xBC, 0xBE, 0xBF, 0xF0, 0xF1, 0xF2, 0xF8, 0xFF}) {
    CPESPacketHdr h(id, 0, 0);
    h.SetPTSDTS(1, 2);
    h.SetPSTD(10);
    h.SetPayload(100);
    uint16_t length = 0;
    const auto b = Built(h, &length);
    EXPECT_EQ(b.size(), 6u);
    EXPECT_EQ(length, 100);
  }
  // DVD subtitles: the sub id byte follows the header and is counted.
  CPESPacketHdr sub(0xBD, 0, 0x20);
  sub.SetPTS(0);
  sub.SetPayload(50);
  EXPECT_EQ(sub.HeaderSize(), 15u);
  uint16_t length = 0;
  auto b = Built(sub, &length);
  EXPECT_EQ(b.back(), 0x20);
  EXPECT_EQ(length, 59);
  // P-STD: audio scale 0, video scale 1; cleared after ClearPSTD.
  CPESPacketHdr audio(0xC0, 0, 0);
  audio.SetPSTD(28);
  b = Built(audio);
  EXPECT_EQ(b, (std::vector<uint8_t>{0, 0, 1, 0xC0, 0, 0, 0x80, 0x01, 0x03, 0x1E, 0x40, 0x1C}));
  CPESPacketHdr video(0xE0, 0, 0);
  video.SetPSTD(58);
  b = Built(video);
  EXPECT_EQ(b[10], 0x60);
  EXPECT_EQ(b[11], 0x3A);
  video.ClearPSTD();
  EXPECT_EQ(video.HeaderSize(), 9u);
  // VC-1 (0xFD) carries the single extension byte 0x0E.
  CPESPacketHdr vc1(0xFD, 0, 0);
  b = Built(vc1);
  EXPECT_EQ(b, (std::vector<uint8_t>{0, 0, 1, 0xFD, 0, 0, 0x80, 0x01, 0x01, 0x0E}));
  // Payload 0 gives length 0.
  CPESPacketHdr empty(0xC0, 0, 0);
  empty.SetPayload(0);
  Built(empty, &length);
  EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace NS_PES

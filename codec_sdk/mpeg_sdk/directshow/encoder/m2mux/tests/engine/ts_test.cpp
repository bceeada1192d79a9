// Transport packets byte for byte, and read back by the stream parser library's packet parser.
#include <gtest/gtest.h>

#include <vector>

#include "TSPacketHdr.h"

namespace NS_TS {
namespace {

std::vector<uint8_t> Packet(const uint8_t* p) { return {p, p + 188}; }

// An ASSERT in here leaves only this helper, and the calling test goes on. A payload size of 0
// stands for a packet without payload.
void ExpectParses(const std::vector<uint8_t>& p, uint16_t pid, uint8_t payloadSize) {
  SPL_TS::TSPacketHdr hdr;
  ASSERT_TRUE(hdr.Parse(p.data(), 188));
  EXPECT_EQ(hdr.GetPID(), pid);
  EXPECT_EQ(hdr.HasPayload() ? hdr.GetPayloadSize() : 0, payloadSize);
}

TEST(M2muxTSPacket, PESPacketAcrossTwoPacketsPadsTheEnd) {
  CTSPacketHdr w(0x100);
  std::vector<uint8_t> header(14, 0xAA), data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  w.SetPayloadStart();
  // The return value is the room left in the packet: 184 - 14 = 170, then 0 once the data fills
  // it.
  ASSERT_EQ(w.AddPayload(header.data(), 14), 170);
  ASSERT_EQ(w.AddPayload(data.data(), 170), 0);
  auto p = Packet(w.Finish(CTSPacketHdr::kStreamPacket));
  EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint8_t>{0x47, 0x41, 0x00, 0x10}));
  EXPECT_EQ(p[4 + 14], 0);
  ExpectParses(p, 0x100, 184);
  // The 154 unused bytes go in front of the payload as an adaptation field: a length byte of 153,
  // a flags byte and 152 bytes of 0xFF. The data then starts at 158 and ends with the packet.
  ASSERT_EQ(w.AddPayload(data.data() + 170, 30), 154);
  p = Packet(w.Finish(CTSPacketHdr::kStreamPacket));
  EXPECT_EQ(p[1], 0x01);
  EXPECT_EQ(p[3], 0x31);  // adaptation field and payload, counter 1
  EXPECT_EQ(p[4], 153);
  EXPECT_EQ(p[5], 0x00);
  for (int i = 6; i < 158; ++i) ASSERT_EQ(p[i], 0xFF);
  EXPECT_EQ(p[158], 170);
  EXPECT_EQ(p[187], 199);
  ExpectParses(p, 0x100, 30);
}

TEST(M2muxTSPacket, PCRPriorityAndSmallGaps) {
  CTSPacketHdr w(0x1011);
  w.Adaptation().SetPCR(27000300);
  // The field takes eight bytes: length, flags and six of PCR.
  EXPECT_EQ(w.FreePayload(), 176);
  std::vector<uint8_t> bytes(176, 0x55);
  w.AddPayload(bytes.data(), 176);
  // 27,000,300 / 300 = 90,001. The 33-bit base is split after 32 bits: 45,000 (0xAFC8) fills four
  // bytes, and its last bit, 1, leads the fifth above six reserved ones, giving 0xFE.
  auto p = Packet(w.Finish(CTSPacketHdr::kStreamPacket));
  // base 90,001 = 0x15F91, extension 0
  EXPECT_EQ((std::vector<uint8_t>(p.begin() + 4, p.begin() + 12)),
            (std::vector<uint8_t>{7, 0x10, 0x00, 0x00, 0xAF, 0xC8, 0xFE, 0x00}));
  SPL_TS::TSPacketHdr hdr;
  ASSERT_TRUE(hdr.Parse(p.data(), 188));
  ASSERT_TRUE(hdr.HasPCR());
  // Priority on a unit of kind 0: a two-byte field.
  w.Adaptation().SetPriority();
  std::vector<uint8_t> full(184, 1);
  // Length and flags leave room for 182. The length of 1 also shows that the PCR of the packet
  // before is not carried over.
  w.AddPayload(full.data(), 182);
  p = Packet(w.Finish(CTSPacketHdr::kStreamPacket));
  EXPECT_EQ(p[4], 1);
  EXPECT_EQ(p[5], 0x20);
  // Gaps of one and two bytes.
  w.AddPayload(full.data(), 183);
  p = Packet(w.Finish(CTSPacketHdr::kStreamPacket));
  EXPECT_EQ(p[3] >> 4, 3);
  EXPECT_EQ(p[4], 0);
  ExpectParses(p, 0x1011, 183);
  w.AddPayload(full.data(), 182);
  p = Packet(w.Finish(CTSPacketHdr::kStreamPacket));
  EXPECT_EQ(p[4], 1);
  EXPECT_EQ(p[5], 0);
  ExpectParses(p, 0x1011, 182);
  // More than fits is refused and gathers nothing.
  EXPECT_EQ(w.AddPayload(full.data(), 185), -1);
  EXPECT_EQ(w.FreePayload(), 184);
}

TEST(M2muxTSPacket, ContinuityOfPCROnlyAndNullPackets) {
  CTSPacketHdr w(0x1001);
  std::vector<uint8_t> bytes(184, 0);
  for (int i = 0; i < 3; ++i) {
    w.AddPayload(bytes.data(), 184);
    w.Finish(CTSPacketHdr::kStreamPacket);
  }
  // The three payload packets used counters 0 to 2. A packet without payload repeats 2, and the
  // next one with payload goes on to 3.
  w.Adaptation().SetPCR(1);
  auto p = Packet(w.Finish(CTSPacketHdr::kStreamPacket));
  EXPECT_EQ(p[3], 0x22);  // adaptation only, the previous packet's counter
  EXPECT_EQ(p[4], 183);
  EXPECT_EQ(p[5], 0x10);
  w.AddPayload(bytes.data(), 184);
  p = Packet(w.Finish(CTSPacketHdr::kStreamPacket));
  EXPECT_EQ(p[3], 0x13);
  for (int i = 0; i < 20; ++i) {
    // A new writer each time keeps the counter at 0. With nothing added, the payload is filled
    // with 0xFF and no adaptation field appears.
    CTSPacketHdr null(CTSPacketHdr::kNullPID);
    p = Packet(null.Finish(CTSPacketHdr::kStreamPacket));
    EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3], p[4], p[187]}),
              (std::vector<uint8_t>{0x47, 0x1F, 0xFF, 0x10, 0xFF, 0xFF}));
  }
  // Table packets: payload then 0xFF; continuity counts on.
  CTSPacketHdr pat(0);
  pat.SetPayloadStart();
  const uint8_t section[5] = {0, 0, 0xB0, 0x0D, 0};
  pat.AddPayload(section, 5);
  // A table packet is filled behind its payload, so byte 3 stays 0x10: p[8] is the section's last
  // byte and p[9] the first filler.
  p = Packet(pat.Finish(CTSPacketHdr::kTablePacket));
  EXPECT_EQ((std::vector<uint8_t>{p[1], p[3], p[8], p[9], p[187]}), (std::vector<uint8_t>{0x40, 0x10, 0, 0xFF, 0xFF}));
  // The counter has four bits, so 16 is out of range and the 1 reached after one packet stays.
  pat.SetContinuity(16);  // ignored
  EXPECT_EQ(pat.Continuity(), 1);
}

}  // namespace
}  // namespace NS_TS

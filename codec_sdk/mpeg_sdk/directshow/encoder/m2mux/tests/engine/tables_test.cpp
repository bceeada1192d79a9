// Sections byte for byte with their CRC, their cutting into packets, and the numbering rules.
#include <gtest/gtest.h>

#include <vector>

#include "PSITables.h"

namespace m2mux {
namespace {

// Copies the 188 bytes of each packet, so the checks made after sending don't depend on the
// writer's pointer still being valid.
struct Packets : IPacketSink {
  std::vector<std::vector<uint8_t>> sent;
  void SendPacket(const uint8_t* p) override { sent.emplace_back(p, p + 188); }
};

TEST(M2muxTables, PATBytesAndCRC) {
  NS_TS::CPAT pat;
  ASSERT_TRUE(pat.Build(1, {{1, 0x100}}));
  ASSERT_EQ(pat.Length(), 17u);
  // The first byte is the pointer field, in front of the table id. Section length 0x0D is 13: five
  // header bytes, four for the program and four of CRC, so 1 + 3 + 13 = 17 bytes. 0xE1 0x00 is PID
  // 0x100 under three reserved bits.
  EXPECT_EQ(std::vector<uint8_t>(pat.Bytes(), pat.Bytes() + 17),
            (std::vector<uint8_t>{0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00, 0xE8,
                                  0xF9, 0x5E, 0x7D}));
  EXPECT_TRUE(SPL_TS::TSTable::CheckCRC(pat.Bytes() + 1, 16));
  // More than the 42 programs of one packet: the PAT takes two, and reads back whole.
  std::vector<SPL_TS::TSProgramEntry> many;
  // With 42 programs, 1 + 8 + 42 * 4 + 4 = 181 bytes fit a packet's 184; 60 programs make 253, so
  // 69 bytes go over to the second packet.
  for (uint16_t i = 1; i <= 60; ++i) many.push_back({i, uint16_t(999 + i)});
  ASSERT_TRUE(pat.Build(7, many));
  NS_TS::CTSPacketHdr writer(0);
  Packets out;
  EXPECT_EQ(NS_TS::SendSection(writer, pat, out), 2);
  // The first packet loses its four header bytes and the pointer field, the second its header
  // alone, since the pointer field comes just once per section. The 0xFF filler stays on the end,
  // so the parser has to stop at the section's own length.
  std::vector<uint8_t> section(out.sent[0].begin() + 5, out.sent[0].end());
  section.insert(section.end(), out.sent[1].begin() + 4, out.sent[1].end());
  SPL_TS::TSTablePAT parsed;
  ASSERT_TRUE(parsed.Parse(section.data(), uint32_t(section.size())));
  EXPECT_EQ(parsed.programs, many);
  EXPECT_EQ(out.sent[1][1], 0x00);  // no unit start on the second
  EXPECT_EQ(out.sent[1][3] & 0x0F, 1);
}

TEST(M2muxTables, PMTCutIntoPacketsAndRefusedWhenTooBig) {
  NS_TS::CPMT pmt;
  const uint8_t info[3] = {0x88, 0x01, 0x00};
  std::vector<NS_TS::CPMT::Entry> entries;
  // Five bytes per entry: 1 pointer + 12 fixed + 3 info + 36 * 5 + 4 CRC = 200, which is 184 in
  // the first packet and 16 in the second.
  for (uint16_t i = 0; i < 36; ++i) entries.push_back({0x02, uint16_t(0x100 + i), nullptr, 0});
  ASSERT_TRUE(pmt.Build(1, 0x100, info, 3, entries));
  ASSERT_EQ(pmt.Length(), 200u);
  NS_TS::CTSPacketHdr writer(1000);
  Packets out;
  ASSERT_EQ(NS_TS::SendSection(writer, pmt, out), 2);
  EXPECT_EQ(std::vector<uint8_t>(out.sent[0].begin() + 4, out.sent[0].end()),
            std::vector<uint8_t>(pmt.Bytes(), pmt.Bytes() + 184));
  EXPECT_EQ(std::vector<uint8_t>(out.sent[1].begin() + 4, out.sent[1].begin() + 20),
            std::vector<uint8_t>(pmt.Bytes() + 184, pmt.Bytes() + 200));
  for (size_t i = 20; i < 188; ++i) ASSERT_EQ(out.sent[1][i], 0xFF);
  EXPECT_EQ(out.sent[0][1], 0x43);  // unit start, PID 1000
  SPL_TS::TSTablePMT parsed;
  ASSERT_TRUE(parsed.Parse(pmt.Bytes() + 1, pmt.Length() - 1));
  EXPECT_EQ(parsed.streams.size(), 36u);
  EXPECT_EQ(parsed.pcrPID, 0x100);
  EXPECT_TRUE(SPL_TS::TSTable::CheckCRC(pmt.Bytes() + 1, pmt.Length() - 1));
  // A section passing its 1,024-byte buffer is refused.
  std::vector<uint8_t> es(60, 0x0A);
  std::vector<NS_TS::CPMT::Entry> big;
  // 16 entries of 5 + 60 bytes are 1,040 on their own. With one fewer, 17 + 15 * 65 = 992 fits,
  // and the object that has just refused a build (length 0) builds again.
  for (uint16_t i = 0; i < 16; ++i) big.push_back({0x02, uint16_t(0x100 + i), es.data(), 60});
  EXPECT_FALSE(pmt.Build(1, 0x100, nullptr, 0, big));
  EXPECT_EQ(pmt.Length(), 0u);
  big.pop_back();
  EXPECT_TRUE(pmt.Build(1, 0x100, nullptr, 0, big));
  // SIT: table 0x7F, its CRC good.
  NS_TS::CSIT sit;
  const uint8_t pts[10] = {0x63, 8, 0xC0, 0x34, 0xBC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(sit.Build(1, pts, 10));
  // 15 fixed bytes with the pointer field, the 10 passed in and 4 of CRC.
  EXPECT_EQ(sit.Length(), 15u + 10 + 4);
  EXPECT_EQ(sit.Bytes()[1], 0x7F);
  EXPECT_TRUE(SPL_TS::TSTable::CheckCRC(sit.Bytes() + 1, sit.Length() - 1));
}

TEST(M2muxTables, NumberingRules) {
  // Zero asks for the lowest free number, so a gap is filled: 2 between 1 and 3. A number asked
  // for that is still free is kept.
  EXPECT_EQ(ChooseProgramNumber(0, {}), 1);
  EXPECT_EQ(ChooseProgramNumber(0, {1}), 2);
  EXPECT_EQ(ChooseProgramNumber(0, {1, 3}), 2);
  EXPECT_EQ(ChooseProgramNumber(7, {1, 3}), 7);
  EXPECT_EQ(ChoosePID(0, {}), 1000);
  EXPECT_EQ(ChoosePID(0, {1000}), 1001);
  // 9000 doesn't fit a 13-bit PID and 0x45 is already taken, so both searches start again at 1000.
  EXPECT_EQ(ChoosePID(9000, {1000, 1001}), 1002);
  EXPECT_EQ(ChoosePID(0x45, {0x45}), 1000);
  std::vector<uint32_t> all;
  // These 7,191 PIDs leave nothing free before 8191.
  for (uint32_t p = 1000; p <= 8190; ++p) all.push_back(p);
  EXPECT_EQ(ChoosePID(0, all), 8191);
  // Stream ids.
  std::vector<StreamIds> program = {{1, 0, 0, 0}, {1, 0, 0, 0}};
  // Ids are written into the list in place, and the second call must see the first one's 0xE0 to
  // arrive at 0xE1.
  DefaultStreamIds(program, 0, 2);
  DefaultStreamIds(program, 1, 2);
  EXPECT_EQ(program[0].pesId, 0xE0);
  EXPECT_EQ(program[1].pesId, 0xE1);
  // The preset 0xC5 is not kept for a video stream: the next free video id, 0xE2, replaces it.
  program.push_back({1, 0xC5, 0, 0});
  DefaultStreamIds(program, 2, 2);
  EXPECT_EQ(program[2].pesId, 0xE2);
  std::vector<StreamIds> ac3 = {{3, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {3, 0, 0, 0}};
  // One call for the last entry numbers the earlier type 3 entries too, in list order. The type 2
  // entry between them uses up no number and gets its own id only from the call for index 1.
  DefaultStreamIds(ac3, 3, 1);
  EXPECT_EQ((std::vector<uint8_t>{ac3[0].subId, ac3[2].subId, ac3[3].subId}), (std::vector<uint8_t>{0x80, 0x81, 0x82}));
  EXPECT_EQ(ac3[0].pesId, 0xBD);
  DefaultStreamIds(ac3, 1, 1);
  EXPECT_EQ(ac3[1].pesId, 0xC0);
  // The last argument is the output form. Changing it from 1 to 2 replaces the 0xBD set before
  // with 0xFD and an extension.
  DefaultStreamIds(ac3, 0, 2);
  EXPECT_EQ(ac3[0].pesId, 0xFD);
  EXPECT_EQ(ac3[0].idExtension, 0x71);
  std::vector<StreamIds> priv = {{13, 0, 0, 0}, {15, 0, 0, 0}, {13, 0, 0, 0}, {15, 0, 0, 0}, {17, 0, 0, 0}, {55, 0, 0, 0}};
  // Types 13 and 15 count separately although they alternate in the list: one runs from 0xA0, the
  // other from 0x20.
  for (size_t i = 0; i < priv.size(); ++i) DefaultStreamIds(priv, i, 1);
  EXPECT_EQ((std::vector<uint8_t>{priv[0].subId, priv[2].subId, priv[1].subId, priv[3].subId}),
            (std::vector<uint8_t>{0xA0, 0xA1, 0x20, 0x21}));
  EXPECT_EQ(priv[4].pesId, 0xFD);
  EXPECT_EQ(priv[4].idExtension, 0x55);
  EXPECT_EQ(priv[5].pesId, 0xBD);
  struct Row {
    int32_t type;
    uint8_t byte;
  };
  // Of these types only 11 gives back the second argument, 15; the others have fixed bytes.
  for (const Row& r : {Row{1, 0x02}, Row{2, 0x04}, Row{3, 0x81}, Row{5, 0x10}, Row{6, 0x10}, Row{14, 0x10},
                       Row{7, 0x03}, Row{13, 0x03}, Row{15, 0x03}, Row{20, 0x03}, Row{8, 0x01}, Row{10, 0x1B},
                       Row{12, 0x1B}, Row{11, 15}, Row{16, 0x91}, Row{18, 0x91}, Row{17, 0xEA}, Row{55, 0x06}})
    EXPECT_EQ(StreamTypeByte(r.type, 15), r.byte) << r.type;
}

}  // namespace
}  // namespace m2mux

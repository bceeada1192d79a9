// Packet header and adaptation field, section gathering with the CRC, PAT and PMT parses
// and descriptor kinds, the sync parser's guard, on hand-made bytes.
#include <gtest/gtest.h>

#include "ts_test_util.h"

namespace {

using namespace spl_ts_test;
using SPL_TS::TSPacketHdr;

TEST(TsPacketHeader, AdaptationFieldAndPayloadOffsets) {
  struct Case {
    int afLength;
    bool payload;
    bool valid;
    uint8_t offset;
  } cases[] = {
      {-1, true, true, 4}, {0, true, true, 5}, {7, true, true, 12}, {183, false, true, 188},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.afLength);
    Bytes p = Packet(0x100, 3, {}, true, c.afLength, -1, c.payload);
    TSPacketHdr h;
    ASSERT_EQ(h.Parse(p.data(), 188), c.valid);
    EXPECT_EQ(h.GetPayloadOffset(), c.offset);
    EXPECT_EQ(h.GetPayloadSize(), 188 - c.offset);
    EXPECT_EQ(h.HasPayload(), c.payload);
    EXPECT_EQ(h.HasAdaptationField(), c.afLength >= 0);
    EXPECT_FALSE(h.HasPCR());
  }
  // 184 is too long: the whole header fails; so does a field running past the bytes.
  Bytes p = Packet(0x100, 3, {}, true, 183, -1, false);
  p[4] = 184;
  TSPacketHdr h;
  EXPECT_FALSE(h.Parse(p.data(), 188));
  p[4] = 100;
  EXPECT_FALSE(h.Parse(p.data(), 50));
  EXPECT_FALSE(h.Parse(p.data(), 3));
  p[0] = 0x46;
  EXPECT_FALSE(h.Parse(p.data(), 188));
}

TEST(TsPacketHeader, PcrAndOpcr) {
  // The PCR keeps the low 32 bits of its 33-bit base; the OPCR is base * 300 + extension.
  Bytes p = Packet(0x100, 0, {}, false, 13, (int64_t(1) << 32) | 0x12345678, true);
  p[5] |= 0x08;
  const uint8_t opcr[6] = {0x00, 0x00, 0x00, 0x01, 0x7F, 0x05};  // base 2, extension 0x105
  std::copy(opcr, opcr + 6, p.begin() + 12);
  TSPacketHdr h;
  SPL_TS::TSAdaptationField lent;
  ASSERT_TRUE(h.ParseWithAdaptationField(p.data(), 188, &lent));
  EXPECT_EQ(h.GetAdaptationField(), &lent);
  ASSERT_TRUE(h.HasPCR());
  EXPECT_EQ(lent.PCR, 0x12345678u);
  ASSERT_TRUE(lent.HasOPCR());
  EXPECT_EQ(lent.OPCR, 2u * 300 + 0x105);
  // A PCR flag whose field does not fit the length reads as clear.
  p[4] = 3;
  ASSERT_TRUE(h.ParseWithAdaptationField(p.data(), 188, &lent));
  EXPECT_FALSE(h.HasPCR());
}

TEST(TsPacketHeader, PidClassesAndCopies) {
  const std::pair<uint16_t, SPL_TS::E_PIDClass> pids[] = {
      {0, SPL_TS::PID_CLASS_PAT}, {1, SPL_TS::PID_CLASS_CAT}, {15, SPL_TS::PID_CLASS_RESERVED},
      {16, SPL_TS::PID_CLASS_ORDINARY}, {0x1FFE, SPL_TS::PID_CLASS_ORDINARY}, {0x1FFF, SPL_TS::PID_CLASS_NULL}};
  for (auto [pid, cls] : pids) {
    Bytes p = Packet(pid, 0, {}, false);
    TSPacketHdr h;
    ASSERT_TRUE(h.Parse(p.data(), 188));
    EXPECT_EQ(h.GetPID(), pid);
    EXPECT_EQ(h.GetPIDClass(), cls) << pid;
  }
  Bytes withField = Packet(0x20, 5, {}, true, 7, 90000);
  TSPacketHdr a;
  ASSERT_TRUE(a.Parse(withField.data(), 188));
  TSPacketHdr b(a);
  ASSERT_NE(b.GetAdaptationField(), a.GetAdaptationField());
  EXPECT_EQ(b.GetAdaptationField()->PCR, 90000u);
  EXPECT_TRUE(b.IsUnitStart());
  EXPECT_EQ(b.GetContinuityCounter(), 5);
  Bytes plain = Packet(0x20, 6, {}, false);
  TSPacketHdr c;
  ASSERT_TRUE(c.Parse(plain.data(), 188));
  b = c;  // the owned field goes
  EXPECT_EQ(b.GetAdaptationField(), nullptr);
  EXPECT_EQ(b.GetContinuityCounter(), 6);
}

TEST(TsSections, GatheringAcrossPacketsAndCrc) {
  const Bytes pat = Pat({{1, 0x1000}});  // section_length 13
  ASSERT_EQ(pat.size(), 16u);
  EXPECT_TRUE(SPL_TS::TSTable::CheckCRC(pat.data(), 16));
  EXPECT_FALSE(SPL_TS::TSTable::CheckCRC(pat.data(), 0));
  for (size_t bit = 0; bit < pat.size() * 8; bit += 7) {
    Bytes bad = pat;
    bad[bit / 8] ^= uint8_t(1 << (bit % 8));
    EXPECT_FALSE(SPL_TS::TSTable::CheckCRC(bad.data(), 16)) << bit;
  }
  SPL_TS::TSTable t;
  uint32_t n = 10;
  ASSERT_TRUE(t.AddData(pat.data(), n, true));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(t.GetTotal(), 16u);
  EXPECT_FALSE(t.IsComplete());
  n = 184;
  ASSERT_TRUE(t.AddData(pat.data() + 10, n, false));
  EXPECT_EQ(n, 6u);
  EXPECT_TRUE(t.IsComplete());
  n = 184;
  EXPECT_FALSE(t.AddData(pat.data(), n, false));  // complete: no more continuation
  // Whole in one start: size reports the total.
  n = 184;
  Bytes padded = pat;
  padded.resize(184, 0xFF);
  ASSERT_TRUE(t.AddData(padded.data(), n, true));
  EXPECT_EQ(n, 16u);
  EXPECT_TRUE(t.IsComplete());
  t.FreeBuffer();
  n = 6;
  EXPECT_FALSE(t.AddData(pat.data(), n, false));
  // A start whose header is not in the payload is refused.
  n = 7;
  EXPECT_FALSE(t.AddData(pat.data(), n, true));
}

TEST(TsTables, ProgramAssociation) {
  SPL_TS::TSTablePAT pat;
  Bytes one = Pat({{0, 0x10}, {1, 0x1000}, {2, 0x1001}});
  ASSERT_TRUE(pat.Parse(one.data(), uint32_t(one.size())));
  ASSERT_EQ(pat.programs.size(), 3u);
  EXPECT_EQ(pat.programs[2], (SPL_TS::TSProgramEntry{2, 0x1001}));
  EXPECT_EQ(pat.tableIdExtension, 1);
  // A wrong CRC fails although the entries were read; no entry fails; a section longer
  // than the bytes fails.
  Bytes bad = one;
  bad[9] ^= 1;
  EXPECT_FALSE(pat.Parse(bad.data(), uint32_t(bad.size())));
  EXPECT_EQ(pat.programs.size(), 3u);
  Bytes none = Section(0, 1, {});
  EXPECT_FALSE(pat.Parse(none.data(), uint32_t(none.size())));
  EXPECT_FALSE(pat.Parse(one.data(), uint32_t(one.size()) - 1));
  Bytes pmt = Pmt(1, 0x100, {});
  EXPECT_FALSE(pat.Parse(pmt.data(), uint32_t(pmt.size())));
}

TEST(TsTables, ProgramMapAndDescriptorKinds) {
  Bytes vc1 = Registration("VC-1");
  Append(vc1, {0x6A, 1, 0});
  Bytes s = Pmt(7, 0x101, {{0x1B, 0x101, {}}, {0xEA, 0x102, vc1}}, {0x0E, 3, 1, 2, 3});
  SPL_TS::TSTablePMT pmt;
  ASSERT_TRUE(pmt.Parse(s.data(), uint32_t(s.size())));
  EXPECT_EQ(pmt.programNumber, 7);
  EXPECT_EQ(pmt.pcrPID, 0x101);
  EXPECT_EQ(pmt.programInfoLength, 5);
  ASSERT_EQ(pmt.streams.size(), 2u);
  EXPECT_EQ(pmt.streams[0].esInfoLength, 0);
  EXPECT_EQ(pmt.streams[0].GetDescriptors(), nullptr);
  EXPECT_EQ(pmt.streams[1].elementaryPID, 0x102);
  SPL_TS::TSTablePMTDescriptors kinds;
  ASSERT_TRUE(kinds.Parse(pmt.streams[1].GetDescriptors(), pmt.streams[1].esInfoLength));
  EXPECT_EQ(kinds.kinds, (std::vector<uint32_t>{SPL_TS::PMT_REG_VC1, SPL_TS::PMT_DVB_AC3}));
  // The map's CRC is not tested; its table id is.
  Bytes damaged = s;
  damaged.back() ^= 0xFF;
  EXPECT_TRUE(pmt.Parse(damaged.data(), uint32_t(damaged.size())));
  damaged[0] = 3;
  EXPECT_FALSE(pmt.Parse(damaged.data(), uint32_t(damaged.size())));
  // A descriptor loop running past the section fails without reading beyond it.
  Bytes cut = s;
  cut[12 + 5 + 5 + 3] = 0x0F;  // second ES_info_length 0xF..
  EXPECT_FALSE(pmt.Parse(cut.data(), uint32_t(cut.size())));
  Bytes info = s;
  info[10] = 0xFF;
  EXPECT_FALSE(pmt.Parse(info.data(), uint32_t(info.size())));

  // Descriptor walks: a short registration stops with false, kinds found so far stay.
  SPL_TS::TSTablePMTDescriptors walk;
  const Bytes loop = {0x59, 0, 0x1C, 1, 0, 0x05, 3, 'A', 'C', '-'};
  EXPECT_FALSE(walk.Parse(loop.data(), uint32_t(loop.size())));
  EXPECT_EQ(walk.kinds, (std::vector<uint32_t>{SPL_TS::PMT_DVB_SUBTITLING, SPL_TS::PMT_MPEG4_AUDIO}));
  SPL_TS::TSTablePMTDescriptors regs;
  Bytes r = Registration("DTS2");
  Append(r, Registration("BSSD"));
  Append(r, Registration("AC-3"));
  Append(r, Registration("XYZW"));
  EXPECT_TRUE(regs.Parse(r.data(), uint32_t(r.size())));
  EXPECT_EQ(regs.kinds, (std::vector<uint32_t>{SPL_TS::PMT_REG_DTS, SPL_TS::PMT_REG_BSSD,
                                                                   SPL_TS::PMT_REG_AC3}));
  EXPECT_FALSE(regs.Parse(nullptr, 0));
  EXPECT_TRUE(regs.Parse(r.data(), 0));
}

TEST(TsParser, WaitsForWholePackets) {
  // 204 bytes from a sync give no event, 205 give one; at the end of the data a whole
  // 188-byte packet is enough, a partial one never parses.
  Bytes b = Packet(0x100, 0, {}, false);
  b.resize(204, 0);
  SPL_TS::TSTransportStreamParser parser;
  SPL_TS::TSTransportStreamParserConsumer consumer;
  parser.SetData(b.data(), 204);
  EXPECT_EQ(parser.FindNext(), nullptr);
  b.push_back(0);
  parser.SetData(b.data(), 205);
  ASSERT_EQ(parser.FindNext(), b.data());
  ASSERT_NE(consumer.ParseAtSync(0, b.data(), parser.GetSizeFromSync()), nullptr);
  parser.SetEndOfData(true);
  parser.SetData(b.data(), 188);
  ASSERT_EQ(parser.FindNext(), b.data());
  EXPECT_NE(consumer.ParseAtSync(0, b.data(), 188), nullptr);
  EXPECT_EQ(consumer.ParseAtSync(0, b.data(), 187), nullptr);
  parser.SetData(b.data(), 187);
  EXPECT_EQ(parser.FindNext(), nullptr);
}

}  // namespace

// Descriptor bytes, and the DMB form's IOD read back by the parser library.
#include <gtest/gtest.h>

#include <vector>

#include "Descriptors.h"

namespace NS_DESCR {
namespace {

std::vector<uint8_t> BytesOf(CDescriptorBase& d) {
  // Serialise has to run first, since the bytes and the size are read from its result.
  d.Serialise();
  return {d.Bytes(), d.Bytes() + d.SerialisedSize()};
}

TEST(M2muxDescriptors, HDMVProgramInfo) {
  CHDMV_registrator_descriptor reg;
  CHDMV_CC_Descriptor cc;
  reg.Serialise();
  cc.Serialise();
  CDescriptorList list;
  ASSERT_TRUE(list.Add(reg));
  ASSERT_TRUE(list.Add(cc));
  list.Serialise();
  // The list holds both descriptors back to back, in the order they were added.
  EXPECT_EQ(std::vector<uint8_t>(list.Bytes(), list.Bytes() + list.Length()),
            (std::vector<uint8_t>{0x05, 0x04, 0x48, 0x44, 0x4D, 0x56, 0x88, 0x02, 0x0F, 0xFF}));
}

TEST(M2muxDescriptors, VC1RegistrationWithSubdescriptors) {
  struct Row {
    int profile, level;
    uint8_t byte;
  };
  // In the two rows for profile 3 the byte is 0x91 plus the level; the other profiles have their
  // own bases.
  for (const Row& r : {Row{0, 4, 0x13}, Row{1, 2, 0x52}, Row{3, 2, 0x93}, Row{3, 0, 0x91}})
    EXPECT_EQ(CVC1_SD_profile_level::ProfileLevel(r.profile, r.level), r.byte) << r.profile << " " << r.level;
  CRegistration_descriptor reg(0x05, "VC-1");
  ASSERT_TRUE(reg.AddSubdescriptor(std::make_unique<CVC1_SD_profile_level>(3, 2)));
  ASSERT_TRUE(reg.AddSubdescriptor(std::make_unique<CVC1_SD_buffer_size>(4, 0x1234)));
  // The length 0x0A covers the four identifier characters, two bytes of profile and level and four
  // bytes of buffer size, which makes 12 bytes with tag and length.
  EXPECT_EQ(BytesOf(reg), (std::vector<uint8_t>{0x05, 0x0A, 'V', 'C', '-', '1', 0x01, 0x93, 0x03, 0xF4, 0x12, 0x34}));
  // A descriptor never passes its 64 bytes.
  int added = 0;
  while (reg.AddSubdescriptor(std::make_unique<CVC1_SD_buffer_size>(1, 1))) ++added;
  // The 12 bytes already there leave 52 of the 64, room for 13 buffer size subdescriptors of four
  // bytes each.
  EXPECT_EQ(added, 13);
  EXPECT_LE(BytesOf(reg).size(), 64u);
}

TEST(M2muxDescriptors, PartialTransportStreamAndRaw) {
  EXPECT_EQ(CPartial_transport_stream_descriptor::PeakRate(7520), 13500u);
  CPartial_transport_stream_descriptor pts(13500);
  // '11' + 22-bit 13,500 (0x034BC), '11' + 0x3FFFFF, '11' + 0x3FFF
  EXPECT_EQ(BytesOf(pts), (std::vector<uint8_t>{0x63, 0x08, 0xC0, 0x34, 0xBC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  std::vector<uint8_t> raw(64, 0x11);
  raw[0] = 0x0A;
  // The length byte announces 61 bytes behind the two header bytes, so 63 bytes agree with it and
  // 64 do not.
  raw[1] = 61;
  CRaw_descriptor d;
  EXPECT_FALSE(d.Assign(raw.data(), 64));
  EXPECT_FALSE(d.Assign(nullptr, 4));
  ASSERT_TRUE(d.Assign(raw.data(), 63));
  EXPECT_EQ(d.SerialisedSize(), 63);
  CDescriptorList list;
  // There is no Serialise call on d: Assign alone leaves its bytes ready for the list.
  ASSERT_TRUE(list.Add(d));
  list.Serialise();
  EXPECT_EQ(std::vector<uint8_t>(list.Bytes(), list.Bytes() + list.Length()),
            std::vector<uint8_t>(raw.begin(), raw.begin() + 63));
}

// Copies the IOD out of the callback so the test can check it after parsing, and counts the calls
// so that none or several would show.
struct IODReader : SPL_MPEG4::MPEG4DescriptorParser {
  SPL_MPEG4::MPEG4DescriptorIOD iod;
  int found = 0;
  void OnIOD(const SPL_MPEG4::MPEG4DescriptorIOD& d) override {
    iod = d;
    ++found;
  }
};

TEST(M2muxDescriptors, DMBContextEntriesAndIOD) {
  CDMBContext dmb;
  ASSERT_TRUE(dmb.Setup({{10, 0x100}, {11, 0x101}, {0, 0}}));
  std::vector<uint16_t> ids;
  for (auto* e : dmb.Entries()) ids.push_back(e->ESID());
  // The two real pairs give four entries and the {0, 0} pair gives none. The entry with id 201
  // carries the first pair's PID, as checked below.
  EXPECT_EQ(ids, (std::vector<uint16_t>{0x11, 0x12, 201, 101}));
  EXPECT_EQ(std::vector<uint8_t>(dmb.Entries()[0]->Bytes(), dmb.Entries()[0]->Bytes() + 4),
            (std::vector<uint8_t>{0x1E, 0x02, 0x00, 0x11}));
  EXPECT_EQ(dmb.Entries()[2]->PID(), 0x100);
  const uint32_t n = dmb.Generator().Generate();
  ASSERT_GT(n, 10u);
  const uint8_t* b = dmb.Generator().Bytes();
  EXPECT_EQ(b[0], 0x1D);
  // A single length byte counts everything behind the first two bytes.
  EXPECT_EQ(b[1] + 2u, n);
  EXPECT_EQ(b[2], 0x11);  // Scope_of_IOD_label
  EXPECT_EQ(b[3], 0x00);  // IOD_label
  IODReader reader;
  // Reading the bytes back through the parser library checks the nested fields without fixing
  // their offsets in this test.
  reader.ParseDescriptors(b, n);
  ASSERT_EQ(reader.found, 1);
  EXPECT_EQ(reader.iod.visualProfileLevelIndication, 0x41);
  ASSERT_EQ(reader.iod.esDescriptors.size(), 2u);
  EXPECT_EQ(reader.iod.esDescriptors[1].decoderConfig.streamType, 0x03);
  EXPECT_EQ(reader.iod.esDescriptors[0].decoderConfig.bufferSizeDB, 250u);
  EXPECT_EQ(reader.iod.esDescriptors[0].slConfig.timeStampResolution, 90000u);
  // Another stream type drops the whole context.
  EXPECT_FALSE(dmb.Setup({{10, 0x100}, {1, 0x102}}));
  // The earlier Setup had filled four entries, so an empty list shows that the failed call also
  // cleared those, not just its own.
  EXPECT_TRUE(dmb.Entries().empty());
  CSL_descriptor sl(0x65);
  // The id 0x65 is 101, stored in the last two bytes in the same form as entry 0 above.
  EXPECT_EQ(BytesOf(sl), (std::vector<uint8_t>{0x1E, 0x02, 0x00, 0x65}));
}

}  // namespace
}  // namespace NS_DESCR

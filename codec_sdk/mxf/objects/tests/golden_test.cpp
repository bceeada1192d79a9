// The byte examples of the MXF objects, with the GUID generator and the clock fixed.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <set>

#include "mxf/edit_unit.h"
#include "mxf/partitions.h"
#include "mxf_test_util.h"

using namespace QRT_MXF;
using mxf_test::bytesOf;
using mxf_test::hex;
using mxf_test::profile;
using mxf_test::slice;

namespace {

// Pins the exact bytes and sizes that MXF objects produce, from a single length field up to a
// whole header partition. Most tests run in the FixedWorld fixture, which seeds the GUID
// generator, sets the clock and restarts the UID source, so identifiers and times repeat. The
// usual path is setSettings, then content, then bytesOf, which sizes the object and writes it into
// a buffer of exactly that size. Offsets in the expectations follow from a 16-byte key and a
// 4-byte length. Edit units built on the same SystemItemCounters form a sequence, so their
// construction order matters.
class Golden : public mxf_test::FixedWorld {};

TEST_F(Golden, BerLengths) {
  struct Row {
    uint64_t value;
    // Size of the whole field, first byte included. That byte is 0x80 plus the number of bytes
    // that follow, so 57 in 4 bytes is 83 00 00 39. With n = 1 no byte is left for the value, and
    // 5 is lost.
    uint8_t n;
    const char* bytes;
  } rows[] = {
      {57, 4, "83 00 00 39"},
      {0, 4, "83 00 00 00"},
      {0x123456789ABCull, 8, "87 00 12 34 56 78 9A BC"},
      {5, 1, "80"},
  };
  for (const auto& r : rows) {
    uint8_t b[9] = {};
    encodeLength(b, r.value, r.n);
    EXPECT_EQ(std::vector<uint8_t>(b, b + r.n), hex(r.bytes)) << r.value;
  }
}

TEST_F(Golden, PaddingRulesAndFill) {
  CKLVObject o(nullptr);
  KLVSettings s = profile(0);
  o.setSettings(s);
  struct Row {
    Padding rule;
    // A fill item needs at least 20 bytes for its key and length. 500 leaves a gap of 12 on a 512
    // grid, so the total moves on to 1024. AlwaysFill adds a grid unit even to an aligned size,
    // 2048 becoming 4096, but a grid of 1 adds nothing.
    uint64_t content, grid, total;
  } rows[] = {
      {Padding::ToGrid, 1024, 512, 1024},     // no gap, no fill
      {Padding::ToGrid, 500, 512, 1024},      // gap 12 too small for a fill item
      {Padding::ToGrid, 108, 512, 512},
      {Padding::AlwaysFill, 2048, 2048, 4096},
      {Padding::AlwaysFill, 100020, 2048, 100352},
      {Padding::AlwaysFill, 100, 1, 100},
      {Padding::None, 500, 512, 500},
      // Sizes past 4 GiB keep all their bits.
      {Padding::AlwaysFill, (5ull << 32) + 1, 2048, (5ull << 32) + 2048},
  };
  for (const auto& r : rows) EXPECT_EQ(o.paddedTotal(r.content, r.rule, r.grid), r.total) << r.content;
  EXPECT_EQ(alignUp((1ull << 32) + 1, 512), (1ull << 32) + 512);

  // A picture element of 2028 bytes (K + L + V = 2048) still ends with fill: 4096 bytes.
  std::vector<uint8_t> data(2028, 0xAB);
  // The 20 bytes of key and length bring the element to exactly 2048, the case where a plain
  // round-up would leave no fill.
  CDataItem item(labelForName("PictureElement"), nullptr, data.data(), data.size());
  item.setSettings(s);
  auto bytes = bytesOf(item);
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(slice(bytes, 2048, 16), std::vector<uint8_t>(labelForName("Filler"), labelForName("Filler") + 16));
  EXPECT_EQ(slice(bytes, 2064, 4), hex("83 00 07 EC"));  // 4096 - 40 - 2028 = 2028
  // Under profile 3 nothing is padded.
  item.setSettings(profile(3));
  EXPECT_EQ(bytesOf(item).size(), 2048u);

  // K + L + V = 500 on a grid of 512: the gap of 12 cannot hold a fill item, so the object
  // takes 1024 bytes and its fill value is 1024 - 40 - 480 = 504.
  CDataItem sound(labelForName("Sound2ChannelsElement"), nullptr, std::vector<uint8_t>(480));
  sound.setSettings(s);
  auto sb = bytesOf(sound);
  ASSERT_EQ(sb.size(), 1024u);
  // The fill's key starts at 500, right after the sound data, so its length field is at 516; 0x1F8
  // is 504.
  EXPECT_EQ(slice(sb, 500 + 16, 4), hex("83 00 01 F8"));
}

TEST_F(Golden, LengthsTheFieldCannotHoldAreRefused) {
  CDataItem item(labelForName("PictureElement"), nullptr, std::vector<uint8_t>(16));
  KLVSettings s = profile(3);
  s.length_size = 1;  // holds nothing but 0
  item.setSettings(s);
  item.updateSize(1);
  Stream out;
  ASSERT_EQ(out.InitWriteBuffer(64), 0);
  // The item would need 33 bytes and the buffer has 64, so the refusal comes from the length
  // field. It has to happen before the key goes out, because the written size must stay 0.
  EXPECT_LT(item.write(out), 0);
  EXPECT_EQ(out.GetWrittenSize(), 0u);
}

TEST_F(Golden, IdentifiersUmidsTimestamp) {
  UUID a, b;
  // Successive identifiers share their first 14 bytes; the last two hold a counter, low byte
  // first, which the fixture's restart makes begin at 1.
  EXPECT_EQ(equal_bytes(a.data(), b.data(), 14), 1);
  EXPECT_EQ(slice(std::vector<uint8_t>(a.data(), a.data() + 16), 14, 2), hex("01 00"));
  EXPECT_EQ(slice(std::vector<uint8_t>(b.data(), b.data() + 16), 14, 2), hex("02 00"));

  Identifier<16> id;
  // Index 16 is one past the end, and setting it must leave the sixteen bytes untouched.
  id.setByte(16, 0x55);
  EXPECT_EQ(std::vector<uint8_t>(id.data(), id.data() + 16), std::vector<uint8_t>(16, 0));
  UMID u = make_umid(5, 13, 2);
  // The second argument lands in byte 10: 13 appears as 0x0D, and 3 as 0x03 in the next UMID.
  EXPECT_EQ(std::vector<uint8_t>(u.data(), u.data() + 16), hex("06 0E 2B 34 01 01 01 05 01 01 0D 23 13 00 00 00"));
  u.set(nullptr);
  EXPECT_EQ(std::vector<uint8_t>(u.data(), u.data() + 32), std::vector<uint8_t>(32, 0));
  UMID p2file = make_umid(5, 3, 2);
  EXPECT_EQ(p2file.data()[10], 0x03);
  UMID std_label = make_umid_from_uuid(&a, 0);
  EXPECT_EQ(std::vector<uint8_t>(std_label.data(), std_label.data() + 16),
            hex("06 0E 2B 34 01 01 01 05 01 01 0D 43 13 00 00 00"));
  // The given UUID fills the second half of the 32 bytes. With mode 1 below, the first half is
  // zero instead of a label.
  EXPECT_EQ(std::memcmp(std_label.data() + 16, a.data(), 16), 0);
  UMID other = make_umid_from_uuid(nullptr, 1);
  EXPECT_EQ(std::vector<uint8_t>(other.data(), other.data() + 16), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(equal_bytes("ab", "cd", 0), 1);
  EXPECT_EQ(equal_bytes("ab", "ac", 2), 0);

  uint8_t ts[8];
  mxf_timestamp(ts);
  // Year 2007 is 0x07D7, followed by month, day, hour, minute and second. The last byte counts
  // units of 4 ms: 999 / 4 = 249, or 0xF9.
  EXPECT_EQ(std::vector<uint8_t>(ts, ts + 8), hex("07 D7 01 02 0E 03 07 F9"));
}

TEST(Uids, TwoThreadsNeverMakeTheSameUid) {
  // Each thread appends to its own vector, so the UID source is the one thing they share. The test
  // needs no lock of its own.
  std::vector<std::vector<uint8_t>> made[2];
  auto run = [&](int t) {
    for (int i = 0; i < 20000; ++i) {
      UUID u;
      made[t].emplace_back(u.data(), u.data() + 16);
    }
  };
  std::thread t0(run, 0), t1(run, 1);
  t0.join();
  t1.join();
  std::set<std::vector<uint8_t>> all(made[0].begin(), made[0].end());
  all.insert(made[1].begin(), made[1].end());
  // A set drops duplicates, so 2 * 20000 entries remain only if no identifier came up twice,
  // within a thread or across them.
  EXPECT_EQ(all.size(), 40000u);
}

TEST_F(Golden, ProfilesAndLabelNames) {
  KLVSettings s;
  // An unsupported profile must fail before it changes the settings, which the zero grid size on
  // the next line confirms.
  EXPECT_EQ(applyProfile(1, &s, 0), -120);
  EXPECT_EQ(s.kag_size, 0u);
  KLVSettings atom = profile(3, 1), mono = profile(3, 0);
  EXPECT_EQ(atom.operational_pattern.data()[13], 0x03);
  EXPECT_EQ(mono.operational_pattern.data()[13], 0x02);
  EXPECT_EQ(atom.company_name.size(), 32u);
  EXPECT_EQ(profile(0).picture_grid, 2048u);

  uint8_t key[16];
  std::memcpy(key, labelForName("Sound4ChannelsElement"), 16);
  // The name lookup ignores the last byte, which holds an element's number, so 0x07 still matches.
  // A change in byte 3 does not.
  key[15] = 0x07;
  EXPECT_STREQ(labelName(key), "Sound4ChannelsElement");
  key[3] = 0;
  EXPECT_EQ(labelName(key), nullptr);
  // Lookup is case-sensitive: "SoundData" is a known name, this spelling is not.
  EXPECT_EQ(labelForName("soundData"), nullptr);
}

TEST_F(Golden, ContainersAndFind) {
  CKLVObjectsContainer root(nullptr);
  Stream out;
  ASSERT_EQ(out.InitWriteBuffer(16), 0);
  // An empty container is valid: it writes nothing, reports success and has size 0.
  EXPECT_EQ(root.write(out), 0);
  root.updateSize(1);
  EXPECT_EQ(root.getTotalSize(), 0u);

  // A container child without a match does not end a recursive search.
  auto* inner = root.make<CKLVObjectsContainer>(&root);
  inner->make<CKLVObject>(labelForName("PrefaceSet"), inner);
  auto* tail = root.make<CKLVObject>(labelForName("SequenceSet"), &root);
  // The search enters the inner container first, finds no match there and has to go on to the next
  // sibling.
  EXPECT_EQ(root.findRecursive("SequenceSet"), tail);
  EXPECT_NE(root.findRecursive("PrefaceSet"), nullptr);
  // A path is resolved part by part at the dots. The first part has no match, so the result is
  // null although SequenceSet exists under the root.
  EXPECT_EQ(root.findPath("NoSuchName.SequenceSet"), nullptr);
  EXPECT_EQ(root.findPath("SequenceSet"), tail);

  ULBatch empty;
  ASSERT_EQ(out.InitWriteBuffer(8), 0);
  EXPECT_EQ(empty.write(out), 0);
  // An empty batch still writes its 8-byte head, count and element size, both zero.
  EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + 8), std::vector<uint8_t>(8, 0));
}

TEST_F(Golden, PrimerAndRandomIndexPack) {
  CPrimerPack primer(nullptr);
  primer.setSettings(profile(0));
  auto p = bytesOf(primer);
  // 102 entries of 18 bytes (2-byte tag, 16-byte label) make 1836; with the 8-byte batch head and
  // 20 bytes of key and length that is 1864. The value length 0x734 is 1844.
  ASSERT_EQ(p.size(), 1864u);
  EXPECT_EQ(slice(p, 16, 12), hex("83 00 07 34 00 00 00 66 00 00 00 12"));
  EXPECT_EQ(slice(p, 28, 2), hex("3C 0A"));

  CRandomIndexPack rip(nullptr);
  rip.setSettings(profile(0));
  auto r0 = bytesOf(rip);
  ASSERT_EQ(r0.size(), 24u);
  // The pack ends with its own total size, so a reader can find its start from the end of the
  // file: 24 is 0x18. Three entries of 12 bytes raise it to 60, or 0x3C.
  EXPECT_EQ(slice(r0, 20, 4), hex("00 00 00 18"));
  rip.addEntry(0, 0);
  rip.addEntry(2, 0x1000);
  rip.addEntry(0, 0x20000);
  auto r3 = bytesOf(rip);
  ASSERT_EQ(r3.size(), 60u);
  EXPECT_EQ(slice(r3, 32, 12), hex("00 00 00 02 00 00 00 00 00 00 10 00"));
  EXPECT_EQ(slice(r3, 56, 4), hex("00 00 00 3C"));
}

TEST_F(Golden, PartitionPacks) {
  KLVSettings s = profile(0);
  CBodyPartition body(nullptr);
  body.setSettings(s);
  body.pack()->updateSize(1);
  EXPECT_EQ(body.pack()->getValueLength(), 88u);
  auto b = bytesOf(*body.pack());
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(slice(b, 16, 4), hex("83 00 00 58"));
  EXPECT_EQ(slice(b, 20, 8), hex("00 01 00 02 00 00 02 00"));
  // The pack takes 20 + 88 = 108 bytes, where the fill begins; 512 - 108 - 20 = 384, or 0x180.
  EXPECT_EQ(slice(b, 108 + 16, 4), hex("83 00 01 80"));  // fill value 384
  EXPECT_EQ(body.pack()->getBodySID(), 2u);
  EXPECT_EQ(body.pack()->indexSID(), 0u);
  body.addEssenceContainer(namedLabel("MPEGESFrameWrap"));
  // Adding the same label again has no effect: the length grows by 16 once, from 88 to 104, and
  // the total stays within one 512-byte unit.
  body.addEssenceContainer(namedLabel("MPEGESFrameWrap"));
  body.pack()->updateSize(1);
  EXPECT_EQ(body.pack()->getValueLength(), 104u);
  EXPECT_EQ(body.pack()->getTotalSize(), 512u);

  CFooterPartition footer(nullptr);
  footer.setSettings(profile(3));
  EXPECT_EQ(bytesOf(*footer.pack()).size(), 108u);
  EXPECT_EQ(footer.pack()->indexSID(), 1u);
  EXPECT_EQ(footer.pack()->getBodySID(), 0u);
  // A byte count set by hand must survive both sizing the index table and writing the pack.
  footer.setIndexByteCount(77);
  footer.indexTable()->updateSize(1);
  bytesOf(*footer.pack());
  EXPECT_EQ(footer.pack()->indexByteCount(), 77u);
}

TEST_F(Golden, HeaderMetadataSets) {
  UMID material = make_umid_from_uuid(nullptr, 0), file = make_umid_from_uuid(nullptr, 0);
  CHeaderPartition header(nullptr, profile(0), material, file);
  CHeaderMetadata* md = header.headerMetadata();
  header.addEssenceContainer(namedLabel("MPEGESFrameWrap"));
  md->updateSize(1);
  EXPECT_EQ(md->preface()->getValueLength(), 146u);
  EXPECT_EQ(md->identification()->getValueLength(), 108u);
  EXPECT_EQ(md->contentStorage()->getValueLength(), 92u);
  EXPECT_EQ(md->essenceContainerData()->getValueLength(), 72u);
  EXPECT_EQ(md->getTotalSize() % 512, 0u);
  auto pre = bytesOf(*md->preface());
  // The preface closes with an empty batch: a 2-byte tag, the length 8, then zero count and zero
  // element size.
  EXPECT_EQ(slice(pre, pre.size() - 12, 12), hex("3B 0B 00 08 00 00 00 00 00 00 00 00"));

  CHeaderPartition p3(nullptr, profile(3, 1), material, file);
  p3.headerMetadata()->updateSize(1);
  EXPECT_EQ(p3.headerMetadata()->preface()->getValueLength(), 146u - 16 + 20);  // no essence container, PrimaryPackage
  EXPECT_EQ(p3.headerMetadata()->identification()->getValueLength(), 156u);
  // HeaderByteCount is the metadata block's size.
  header.updateSize(1);
  bytesOf(*header.pack());
  EXPECT_EQ(header.pack()->headerByteCount(), md->getTotalSize());
}

TEST_F(Golden, IndexSegment) {
  CFooterPartition footer(nullptr);
  footer.setSettings(profile(0));
  ASSERT_EQ(footer.setPictureOffset(512), 0);
  CIndexTable* seg = footer.indexTable();
  auto bytes = bytesOf(*seg);
  EXPECT_EQ(seg->getValueLength(), 121u);
  EXPECT_EQ(bytes.size(), 512u);
  // Counts the bytes before the delta array: key and length 20, an identifier item 20, three items
  // with 8-byte values, three with 4-byte values and one with a 1-byte value, 105 in total.
  const size_t delta = 20 + 20 + 12 * 3 + 8 * 3 + 5;
  EXPECT_EQ(slice(bytes, delta, 12), hex("3F 09 00 20 00 00 00 04 00 00 00 06"));
  // Three 6-byte entries follow the system item's: the picture at 0x200 = 512, as set above, then
  // two sound entries. The digits are grouped by field: two single bytes and a 4-byte offset.
  EXPECT_EQ(slice(bytes, delta + 12, 24),
            hex("00 00 00000000 FF 00 00000200 00 01 00000000 00 01 00000000"));

  footer.setSoundElementCount(4);
  footer.setSoundElementSize(1024);
  bytes = bytesOf(*seg);
  // Starts at the fourth entry, past system item, picture and first sound. The offsets rise by the
  // element size of 1024: 0x400, 0x800, 0xC00.
  EXPECT_EQ(slice(bytes, delta + 12 + 18, 18), hex("00 01 00000400 00 01 00000800 00 01 00000C00"));

  IndexEntry e;
  e.temporal_offset = -2;
  e.key_frame_offset = -5;
  e.flags = 0x80;
  e.stream_offset = 0x1234;
  for (int i = 0; i < 100; ++i) footer.addIndexEntry(e);
  bytes = bytesOf(*seg);
  // Two more sound entries add 12 bytes. The index array adds 4 for its item header, 8 for the
  // batch head and 100 * 15 for the entries, 1512 in total.
  EXPECT_EQ(seg->getValueLength(), 121u + 12 + 1512);
  const size_t idx = delta + 12 + 36;
  EXPECT_EQ(slice(bytes, idx, 4), hex("3F 0A 05 E4"));
  // An entry is two signed bytes (-2 is FE, -5 is FB), the flags, an 8-byte stream offset and one
  // 4-byte slice offset.
  EXPECT_EQ(slice(bytes, idx + 12, 15), hex("FE FB 80 00 00 00 00 00 00 12 34 00 00 00 00"));

  CIndexTable p3(labelForName("IndexTableSegment"), nullptr);
  p3.setSettings(profile(3));
  EXPECT_EQ(bytesOf(p3).size(), 20u + 80);
}

TEST_F(Golden, SystemItemAndElements) {
  SystemItemCounters counters;
  KLVSettings s = profile(0);
  CEditUnit unit(nullptr, counters);
  unit.setSettings(s);
  EXPECT_EQ(unit.system_item_size(), 512u);
  CSystemMetadataPack* sys = unit.systemItem();
  sys->updateSize(1);
  // The length covers more than the 57 (0x39) in the item's own length field below; the package
  // metadata written behind it makes up the rest.
  EXPECT_EQ(sys->getValueLength(), 164u - 20);
  auto b = bytesOf(*sys);
  EXPECT_EQ(slice(b, 16, 4), hex("83 00 00 39"));
  EXPECT_EQ(slice(b, 164 + 16, 4), hex("83 00 01 48"));  // fill value 328
  EXPECT_EQ(sys->packageMetadata()->umid().data()[32], 0x07);
  EXPECT_EQ(sys->setMark(0), 0);
  sys->packageMetadata()->updateSize(1);
  EXPECT_EQ(sys->packageMetadata()->getValueLength(), 96u);
  EXPECT_EQ(sys->packageMetadata()->getKey()->data()[15], 0x02);

  std::vector<uint8_t> frame(100000, 1);
  unit.add_element(labelForName("PictureData"), frame.data(), frame.size(), 4);
  // The element takes its settings from the unit, so the unit needs setSettings before its
  // elements are sized. 20 + 100000 bytes then round up to 49 * 2048 = 100352.
  EXPECT_EQ(unit.picture()->getSettings().picture_grid, 2048u);
  unit.picture()->updateSize(1);
  EXPECT_EQ(unit.picture()->getTotalSize(), 100352u);
}

TEST_F(Golden, UserTimeStamps) {
  struct Row {
    uint32_t rate;
    int index;            // system item number in the file, from 0
    // Digits are binary-coded decimal, so frame 29 is the byte 0x29. At rate 30000 the count runs
    // 30 frames to the second with none skipped: item 1800 is frame 0 of minute 1.
    const char* stamp;    // bytes 0 to 4: type, frames, seconds, minutes, hours
  } rows[] = {
      {30000, 0, "81 00 00 00 00"}, {30000, 9, "81 09 00 00 00"}, {30000, 10, "81 10 00 00 00"},
      {30000, 29, "81 29 00 00 00"}, {30000, 30, "81 00 01 00 00"},
      {25, 24, "81 24 00 00 00"}, {25, 25, "81 00 01 00 00"},
      {25, 25 * 60 - 1, "81 24 59 00 00"}, {25, 25 * 60, "81 00 00 01 00"},
      {25, 25 * 3600 + 25 * 61 + 3, "81 03 01 01 01"},
      {30000, 30 * 60, "81 00 00 01 00"},
  };
  for (const auto& r : rows) {
    // The counters must be new for each row, since constructing a unit advances them; the loop
    // builds the earlier units just to reach the wanted number.
    SystemItemCounters c;
    std::vector<uint8_t> got;
    for (int i = 0; i <= r.index; ++i) {
      CEditUnit unit(nullptr, c);
      unit.set_edit_rate(r.rate, 1);
      if (i == r.index) got.assign(unit.systemItem()->userTimeStamp().data(), unit.systemItem()->userTimeStamp().data() + 5);
    }
    EXPECT_EQ(got, hex(r.stamp)) << r.rate << " #" << r.index;
  }
  SystemItemCounters c;
  std::vector<uint8_t> umid33;
  for (int i = 0; i < 5; ++i) {
    CEditUnit unit(nullptr, c);
    umid33.push_back(unit.systemItem()->packageMetadata()->umid().data()[32]);
    if (i == 4) umid33.push_back(unit.systemItem()->packageMetadata()->umid().data()[33]);
    EXPECT_EQ(unit.systemItem()->continuityCount(), i);
  }
  // Byte 32 steps by 0x40 through four values and returns to 07 at the fifth unit. The final 5F is
  // byte 33 of that unit.
  EXPECT_EQ(umid33, hex("07 47 87 C7 07 5F"));
}

TEST_F(Golden, EditUnits) {
  SystemItemCounters c;
  CEditUnit unit(nullptr, c);
  unit.setSettings(profile(0));
  EXPECT_EQ(unit.layout_offset(0), 512u);  // no picture: the system item alone
  std::vector<uint8_t> frame(100000), sound(3840);
  unit.add_element(labelForName("PictureData"), frame.data(), frame.size(), 4);
  for (int i = 0; i < 4; ++i) unit.add_element(labelForName("SoundData"), sound.data(), sound.size(), 4);
  // Timecode data is accepted but adds no child: the six are the system item, the picture and four
  // sounds.
  EXPECT_EQ(unit.add_element(labelForName("TimeCode12MData"), sound.data(), 4, 4), 0);
  ASSERT_EQ(unit.children().size(), 6u);
  for (int i = 0; i < 4; ++i) {
    const uint8_t* k = unit.children()[2 + i]->getKey()->data();
    // Byte 13 of the key carries the number of sound elements and byte 15 this element's position,
    // from 0.
    EXPECT_EQ(std::vector<uint8_t>(k + 12, k + 16), hex("16 04 03 0" + std::to_string(i)));
  }
  EXPECT_EQ(std::vector<uint8_t>(unit.children()[1]->getKey()->data() + 12, unit.children()[1]->getKey()->data() + 16),
            hex("15 01 05 00"));
  struct Row {
    const char* what;
    uint64_t got, want;
  } rows[] = {
      {"system item", unit.system_item_size(), 512},
      {"sound element", unit.sound_element_size(4), 4096},  // 20 + 3840 = 3860 -> 4096
      {"sound element, count 2", unit.sound_element_size(2), 0},
      {"first sound offset", unit.layout_offset(0), 512 + 100352},
      {"all sound", unit.layout_offset(1), 4 * 4096},
      {"other mode", unit.layout_offset(7), 0},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  // The file layout is the sum of the padded parts, so the sizes reported above must agree with
  // what is written.
  EXPECT_EQ(bytesOf(unit).size(), 512u + 100352 + 4 * 4096);
  // Other counts carry their count in byte 13; counts outside 1 to 127 are refused.
  CEditUnit three(nullptr, c);
  three.setSettings(profile(0));
  EXPECT_EQ(three.add_element(labelForName("SoundData"), sound.data(), sound.size(), 3), 0);
  EXPECT_EQ(three.children().back()->getKey()->data()[13], 3);
  EXPECT_GT(three.sound_element_size(3), 0u);
  // 0 and 128 are the nearest values outside the accepted range and must return a negative code.
  EXPECT_LT(unit.add_element(labelForName("SoundData"), sound.data(), sound.size(), 0), 0);
  EXPECT_LT(unit.add_element(labelForName("SoundData"), sound.data(), sound.size(), 128), 0);
}

}  // namespace

namespace {

// With the GUID generator and the clock fixed, every byte of a header partition is fixed.
TEST(FixedWorld, HeaderPartitionBytesRepeat) {
  std::vector<uint8_t> runs[2];
  for (auto& bytes : runs) {
    // Seed, clock and UID source are all reset before each run; otherwise the second header would
    // get later identifiers and differ.
    platform_set_guid_seed(99);
    platform_set_wall_clock(mxf_test::kFixedClockMs);
    restart_uid_source();
    CHeaderPartition header(nullptr, profile(0), make_umid_from_uuid(nullptr, 0), make_umid_from_uuid(nullptr, 0));
    header.addEssenceContainer(namedLabel("MPEGESFrameWrap"));
    bytes = bytesOf(header);
  }
  // This test does not use the fixture, so it has to undo its own settings, or tests after it
  // would run with a fixed generator and clock.
  platform_clear_guid_seed();
  platform_clear_wall_clock();
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0].size() % 512, 0u);
}

}  // namespace

// Set lengths of packages and tracks, the descriptors' lengths and values, the DV kind table.
#include <gtest/gtest.h>

#include "mxf/header_metadata.h"
#include "mxf_test_util.h"

using namespace QRT_MXF;
using mxf_test::bytesOf;
using mxf_test::hex;
using mxf_test::profile;
using mxf_test::slice;

namespace {

// Builds package, track and descriptor sets through their setters and checks the lengths and item
// bytes they produce. The fixture inherits a fixed GUID generator and clock, and describe()
// supplies the track descriptions that addTrack consumes. Settings and values go in first, then
// updateSize or bytesOf sizes the object, since a length read earlier would be stale. item() then
// looks a tag up in the written bytes, and the result is compared with big-endian hex. Expected
// value lengths leave out the 20 bytes of key and length field.
class Sets : public mxf_test::FixedWorld {
 protected:
  // Uses the id as the track number too and leaves the drop-frame fields at their defaults, so a
  // test that wants its own flag sets it afterwards. The label must be a known name, because
  // labelForName returns null for others.
  TrackDescription describe(uint32_t id, const char* label, uint32_t num, uint32_t den, uint64_t track_value = 0) {
    TrackDescription d;
    d.track_id = id;
    d.track_number = id;
    d.edit_rate_num = num;
    d.edit_rate_den = den;
    d.essence_label.set(labelForName(label));
    d.track_value = track_value;
    return d;
  }
};

// Finds an item by tag in a local set's bytes (after key and 4-byte length).
std::vector<uint8_t> item(const std::vector<uint8_t>& set, uint16_t tag) {
  // An item is a 2-byte tag, a 2-byte big-endian length and the value. Tag 0x3D0A with a 2-byte
  // value therefore moves the index on by 6. The loop condition keeps the four header bytes inside
  // the buffer.
  for (size_t i = 20; i + 4 <= set.size();) {
    const uint16_t t = static_cast<uint16_t>(set[i] << 8 | set[i + 1]);
    const size_t n = static_cast<size_t>(set[i + 2] << 8 | set[i + 3]);
    if (t == tag) return slice(set, i + 4, n);
    i += 4 + n;
  }
  // An absent tag and an item of length zero look the same to the caller; the tests use an empty
  // result to show that an item was not written.
  return {};
}

TEST_F(Sets, PackageAndTrackLengths) {
  KLVSettings s = profile(0);
  CPackageSet material(labelForName("MaterialPackageSet"), nullptr);
  CPackageSet file(labelForName("FilePackageSet"), nullptr);
  material.setSettings(s);
  file.setSettings(s);
  UMID umid = make_umid_from_uuid(nullptr, 0);
  material.setPackageUID(umid);
  file.setPackageUID(umid);

  TrackDescription tc = describe(1, "TimeCode12MData", 30000, 1001, 100);
  TrackDescription video = describe(2, "MPEGESFrameWrap", 30000, 1001, 100);
  ASSERT_EQ(material.addTrack(&tc), 0);
  ASSERT_EQ(material.addTrack(&video), 0);
  material.setDuration(250, -1);
  material.updateSize(1);
  // Compare with the file package below, which also has two tracks but comes to 144: its
  // descriptor reference adds a 4-byte item header and a 16-byte identifier, 20 bytes in total.
  EXPECT_EQ(material.getValueLength(), 124u);

  CDataTrack* t = material.track(2);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->filler(), nullptr);
  struct Row {
    const char* set;
    CKLVObject* o;
    uint64_t length;
  } rows[] = {
      {"track", t->track(), 80},
      {"sequence with filler", t->sequence(), 96},
      {"filler", t->filler(), 52},
      {"source clip", t->component(), 108},
      {"timecode component", material.track(1)->component(), 75},
      {"timecode sequence", material.track(1)->sequence(), 80},
  };
  // The two sequences differ by 16 bytes, 96 against 80, because the video sequence refers to one
  // more component, the filler. Sizing comes first, as the length is computed by updateSize.
  for (const auto& r : rows) {
    r.o->updateSize(1);
    EXPECT_EQ(r.o->getValueLength(), r.length) << r.set;
  }
  EXPECT_EQ(item(bytesOf(*t->sequence()), 0x0202), hex("00 00 00 00 00 00 01 5E"));  // 250 + 100
  // The clip covers the 250 units passed to setDuration, while the track value of 100 is carried
  // by the filler in front of it. The timecode track has no filler, so its component spans the
  // full 350 itself.
  EXPECT_EQ(item(bytesOf(*t->component()), 0x0202), hex("00 00 00 00 00 00 00 FA"));
  auto tcc = bytesOf(*material.track(1)->component());
  // 30000/1001 gives a timecode base of 30 (0x1E), and drop frame is on because the description
  // did not set its own value.
  EXPECT_EQ(item(tcc, 0x1502), hex("00 1E"));
  EXPECT_EQ(item(tcc, 0x1503), hex("01"));
  EXPECT_EQ(item(tcc, 0x0202), hex("00 00 00 00 00 00 01 5E"));

  // File package: no filler, a zero source package, track 0; a descriptor reference.
  TrackDescription fvideo = describe(2, "MPEGESFrameWrap", 30000, 1001, 100);
  TrackDescription faudio = describe(3, "SonyAESFrameWrap", 30000, 1001, 100);
  DescriptorRequest r{2, &fvideo.essence_label, 30000, 1001};
  ASSERT_EQ(file.attachDescriptor(&r, 1, 1), 0);
  ASSERT_EQ(file.addTrack(&fvideo), 0);
  ASSERT_EQ(file.addTrack(&faudio), 0);
  file.updateSize(1);
  EXPECT_EQ(file.getValueLength(), 144u);
  EXPECT_EQ(file.track(2)->filler(), nullptr);
  auto clip = bytesOf(*file.track(2)->component());
  EXPECT_EQ(item(clip, 0x1101), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(item(clip, 0x1102), hex("00 00 00 00"));
  EXPECT_EQ(file.children().front().get(), file.multipleDescriptor());

  // Drop frame: a description's own value holds until a later edit rate of 30000.
  TrackDescription tc2 = describe(4, "TimeCode12MData", 30000, 1001);
  // Without this flag the zero below would count as unset, and the rate of 30000 would switch drop
  // frame on, as it did for track 1.
  tc2.drop_frame_set = 1;
  tc2.drop_frame = 0;
  ASSERT_EQ(material.addTrack(&tc2), 0);
  EXPECT_EQ(material.track(4)->component()->drop_frame, 0);
  material.setEditRate(30000, 1001);
  EXPECT_EQ(material.track(4)->component()->drop_frame, 1);
  TrackDescription tc24 = describe(5, "TimeCode12MData", 24000, 1001), tc48 = describe(6, "TimeCode12MData", 48, 1);
  material.addTrack(&tc24);
  material.addTrack(&tc48);
  // 24000/1001 yields 24, but 48/1 yields 0 and not 48, so a base of 0 has to be expected for some
  // rates. The track is still added.
  EXPECT_EQ(material.track(5)->component()->rounded_timecode_base, 24);
  EXPECT_EQ(material.track(6)->component()->rounded_timecode_base, 0);

  // Durations per track.
  material.setDuration(7, 2);
  // The second argument picks a track by its id. The earlier call with -1 reached both tracks,
  // which is why track 1 still holds 250 here.
  EXPECT_EQ(material.track(2)->component()->duration, 7u);
  EXPECT_EQ(material.track(1)->component()->duration, 250u);

  // A stream of no known kind is refused, not written without a data definition.
  TrackDescription odd = describe(9, "Filler", 25, 1);
  EXPECT_EQ(material.addTrack(&odd), -30);
}

TEST_F(Sets, MpegVideoDescriptor) {
  CMultipleDescriptor multi(nullptr);
  multi.setSettings(profile(0));
  UL mpeg(labelForName("MPEGESFrameWrap")), aes(labelForName("SonyAESFrameWrap")), odd(labelForName("Filler"));
  DescriptorRequest v{1, &mpeg, 30000, 1001}, a2{2, &aes, 30000, 1001}, a3{3, &aes, 30000, 1001}, o{4, &odd, 25, 1};
  EXPECT_EQ(multi.addSubDescriptor(nullptr), -30);
  // A label of no known kind is accepted with 0 but adds no child, unlike addTrack, which returns
  // -30 for it. Only the null request is an error here.
  EXPECT_EQ(multi.addSubDescriptor(&o), 0);
  EXPECT_EQ(multi.children().size(), 0u);
  ASSERT_EQ(multi.addSubDescriptor(&v), 0);
  multi.updateSize(1);
  EXPECT_EQ(multi.getValueLength(), 80u);
  ASSERT_EQ(multi.addSubDescriptor(&a2), 0);
  ASSERT_EQ(multi.addSubDescriptor(&a3), 0);
  EXPECT_EQ(multi.sampleRateNum(), 30000u);
  CMPEGVideoDescriptor* d = multi.mpegVideo();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->maxGOP(), 15);

  // Writing before the frame layout is known is refused.
  Stream out;
  // 4096 bytes are ample for this descriptor, which takes 406 with key and length, so the failure
  // below comes from the unset frame layout and not from lack of room.
  ASSERT_EQ(out.InitWriteBuffer(4096), 0);
  EXPECT_LT(d->write(out), 0);

  // 1440x1080 interlaced 4:2:0 16:9: the coded height per field.
  multi.setFrameLayout(1);
  d->setPictureSize(1440, 1080);
  d->setChromaFormat(1);
  d->setAspectRatio(16, 9);
  // Layout and bit rate are set on the multiple descriptor and must reach the video descriptor it
  // owns; the values read from d below depend on that.
  multi.setBitRate(25000000, 1);
  auto b = bytesOf(*d);
  EXPECT_EQ(d->getValueLength(), 386u);
  EXPECT_EQ(b.size(), 20u + 386);
  EXPECT_EQ(item(b, 0x3203), hex("00 00 05 A0"));
  // 1080 lines are stored as 1088, the next multiple of 16, and an interlaced picture reports one
  // field: 1088 / 2 = 544 stored and 1080 / 2 = 540 displayed.
  EXPECT_EQ(item(b, 0x3202), hex("00 00 02 20"));  // 544
  EXPECT_EQ(item(b, 0x3208), hex("00 00 02 1C"));  // 540
  // A batch starts with its element count and element size, here 2 and 4, followed by the two line
  // numbers 21 (0x15) and 584 (0x248).
  EXPECT_EQ(item(b, 0x320D), hex("00 00 00 02 00 00 00 04 00 00 00 15 00 00 02 48"));
  EXPECT_EQ(item(b, 0x8002), hex("02"));
  EXPECT_EQ(item(b, 0x8009), hex("46"));
  EXPECT_EQ(item(b, 0x3201), std::vector<uint8_t>(labelForName("MPEG2H14LongGOP"), labelForName("MPEG2H14LongGOP") + 16));
  EXPECT_EQ(item(b, 0x3302), hex("00 00 00 02"));
  EXPECT_EQ(item(b, 0x3308), hex("00 00 00 02"));
  EXPECT_EQ(item(b, 0x320E), hex("00 00 00 10 00 00 00 09"));

  // Heights are per field when interlaced is 1. Chroma 1 halves both directions, chroma 2 the
  // horizontal one alone. 720 is already a multiple of 16, so its stored and displayed heights
  // agree.
  struct Row {
    uint32_t interlaced, width, height, chroma;
    uint32_t stored_h, display_h, h_sub, v_sub;
  } rows[] = {
      {0, 1920, 1080, 1, 1088, 1080, 2, 2},
      {1, 1920, 1080, 2, 544, 540, 2, 1},
      {0, 1280, 720, 1, 720, 720, 2, 2},
      {1, 720, 576, 2, 288, 288, 2, 1},
      {1, 720, 480, 1, 240, 240, 2, 2},
  };
  for (const auto& r : rows) {
    CMPEGVideoDescriptor m(nullptr);
    m.setSettings(profile(0));
    m.setFrameLayout(r.interlaced);
    m.setPictureSize(r.width, r.height);
    m.setChromaFormat(r.chroma);
    auto mb = bytesOf(m);
    EXPECT_EQ(m.storedHeight(), r.stored_h) << r.width << "x" << r.height;
    EXPECT_EQ(m.displayHeight(), r.display_h) << r.width << "x" << r.height;
    // Rebuilds the width from the low two bytes of a 4-byte big-endian value: 1920 is 0x0780, so
    // 0x80 | 0x07 << 8. The shift binds tighter than the or.
    EXPECT_EQ(item(mb, 0x3209)[3] | item(mb, 0x3209)[2] << 8, static_cast<int>(r.width));
    EXPECT_EQ(item(mb, 0x3302)[3], r.h_sub);
    EXPECT_EQ(item(mb, 0x3308)[3], r.v_sub);
  }

  // The bit rate rules, then the stream's profile_and_level_indication: 4:2:2 profile at main
  // or high level and main profile at main, high-1440 or high level name themselves whatever
  // the rate (a crunched raster stays crunched); other values keep what the rate chose.
  struct Rate {
    // A height of 540 marks the crunched raster: 17.5 Mbit/s with 0x44 gives the OverCrunk label
    // at 540 and the plain one at 1080. The 4:2:2 label stays the same at 540.
    uint32_t rate, cbr, layout, height, indication;
    const char* coding;
    uint8_t pl;
  } rates[] = {
      {25000000, 0, 1, 1080, 0x44, "MPEG2HLLongGOP", 0x44},
      {35000000, 1, 1, 1080, 0x44, "MPEG2HLLongGOP", 0x44},
      {17500000, 0, 0, 540, 0x44, "MPEG2HLLongGOPOverCrunk", 0x44},
      {17500000, 0, 0, 1080, 0x44, "MPEG2HLLongGOP", 0x44},
      {12500000, 1, 0, 540, 0x46, "MPEG2H14LongGOPOverCrunk", 0x46},
      {25000000, 1, 1, 1080, 0x48, "MPEG2MPMLLongGOP", 0x48},
      {25000000, 1, 1, 1080, 0x44, "MPEG2HLLongGOP", 0x44},
      {35000000, 0, 1, 1080, 0x46, "MPEG2H14LongGOP", 0x46},
      {12500000, 1, 0, 540, 0x44, "MPEG2HLLongGOPOverCrunk", 0x44},
      {17500000, 0, 0, 540, 0x46, "MPEG2H14LongGOPOverCrunk", 0x46},
      {25000000, 1, 1, 1080, 0x4A, "MPEG2H14LongGOP", 0x46},
      {50000000, 0, 1, 1080, 0x82, "MPEG2422PHLLongGOP", 0x82},
      {25000000, 1, 1, 1080, 0x82, "MPEG2422PHLLongGOP", 0x82},
      {12500000, 1, 0, 540, 0x82, "MPEG2422PHLLongGOP", 0x82},
      {50000000, 0, 1, 576, 0x85, "MPEG2422PMLLongGOP", 0x85},
      {35000000, 0, 1, 1080, 0x00, "MPEG2HLLongGOP", 0x44},
  };
  for (const auto& r : rates) {
    CMPEGVideoDescriptor m(nullptr);
    m.setFrameLayout(r.layout);
    m.setPictureHeight(r.height);
    m.setBitRate(r.rate, r.cbr);
    // Must follow setBitRate, whose choice it may replace. At 25 Mbit/s constant rate, 0x44 turns
    // the high-1440 label into the high-level one, while the unlisted 0x4A leaves high-1440 and
    // its 0x46 in place.
    m.setProfileAndLevel(r.indication);
    EXPECT_TRUE(m.pictureEssenceCoding() == UL(labelForName(r.coding))) << r.rate << " " << r.indication;
    EXPECT_EQ(m.profileAndLevel(), r.pl) << r.rate << " " << r.indication;
  }
  CMPEGVideoDescriptor p(nullptr);
  p.setPictureHeight(1088);
  // A caller may pass the coded height: 1088 is still shown as 1080, even with no frame layout
  // set.
  EXPECT_EQ(p.displayHeight(), 1080u);
  p.setEditRate(25, 1);
  EXPECT_EQ(p.maxGOP(), 12);
}

TEST_F(Sets, Aes3Descriptor) {
  UL aes(labelForName("SonyAESFrameWrap"));
  CAES3AudioDescriptor d(nullptr);
  d.setSettings(profile(0));
  d.setEssenceContainer(aes.data());
  d.linked_track_id = 2;
  d.rate_num = 30000, d.rate_den = 1001;
  auto b = bytesOf(d);
  EXPECT_EQ(d.getValueLength(), 161u);
  EXPECT_EQ(item(b, 0x3006), hex("00 00 00 02"));
  EXPECT_EQ(item(b, 0x3D07), hex("00 00 00 01"));
  // The defaults describe one 16-bit channel: 2 bytes per sample frame and 0x17700 = 96000 bytes
  // per second, which is 48000 * 2. Stereo at 24 bits below gives 2 * 3 = 6 bytes and 48000 * 6 =
  // 288000.
  EXPECT_EQ(item(b, 0x3D0A), hex("00 02"));
  EXPECT_EQ(item(b, 0x3D09), hex("00 01 77 00"));
  EXPECT_EQ(item(b, 0x3D10), hex("00 00 00 01 00 00 00 01 01"));
  // Count 1 and element size 0x18 = 24 head the batch; padding with zeros to 32 bytes covers the 8
  // header bytes plus the 24-byte element, of which the first byte alone is set.
  auto fixed = hex("00 00 00 01 00 00 00 18 85");
  fixed.resize(32, 0);
  EXPECT_EQ(item(b, 0x3D11), fixed);

  // The stream's own format: stereo 24-bit.
  EXPECT_EQ(d.setAudioFormat(2, 24), 0);
  b = bytesOf(d);
  EXPECT_EQ(item(b, 0x3D07), hex("00 00 00 02"));
  EXPECT_EQ(item(b, 0x3D01), hex("00 00 00 18"));
  EXPECT_EQ(item(b, 0x3D0A), hex("00 06"));
  EXPECT_EQ(item(b, 0x3D09), hex("00 04 65 00"));  // 288000
  EXPECT_EQ(d.setAudioFormat(0, 16), -30);

  CAES3AudioDescriptor p2(nullptr);
  p2.setSettings(profile(3));
  p2.setEssenceContainer(labelForName("PanasonicAESFrameWrap"));
  p2.container_duration = 1500;
  b = bytesOf(p2);
  EXPECT_EQ(p2.getValueLength(), 111u);
  // 1500 is 0x5DC, written as an 8-byte value.
  EXPECT_EQ(item(b, 0x3002), hex("00 00 00 00 00 00 05 DC"));
  EXPECT_TRUE(item(b, 0x3006).empty());
  EXPECT_TRUE(item(b, 0x3D11).empty());
}

TEST_F(Sets, DvKinds) {
  struct Row {
    uint32_t code, rate_byte;
    // Holds the last four bytes of the coding label; the twelve before them are the same for every
    // row. Code 4 maps rate bytes 0x50 and 0x25 to the same pair of labels, so the labels cannot
    // be turned back into a rate.
    const char* coding_tail;
    uint8_t container14;
  } rows[] = {
      {1, 0x30, "02 01 01 00", 0x01}, {1, 0x25, "02 01 02 00", 0x02}, {2, 0x30, "02 02 01 00", 0x40},
      {2, 0x25, "02 02 02 00", 0x41}, {3, 0x30, "02 02 03 00", 0x50}, {3, 0x25, "02 02 04 00", 0x51},
      {5, 0x30, "02 02 05 00", 0x60}, {5, 0x25, "02 02 06 00", 0x61}, {4, 0x60, "02 02 07 00", 0x62},
      {4, 0x50, "02 02 08 00", 0x63}, {4, 0x25, "02 02 08 00", 0x63},
  };
  for (const auto& r : rows) {
    CDCIPictureDescriptor d(nullptr);
    d.setSettings(profile(3));
    ASSERT_EQ(d.setDVKind(r.code, r.rate_byte), 0);
    auto b = bytesOf(d);
    EXPECT_EQ(d.getValueLength(), 161u);
    auto coding = item(b, 0x3201);
    EXPECT_EQ(slice(coding, 0, 12), hex("06 0e 2b 34 04 01 01 01 04 01 02 02"));
    EXPECT_EQ(slice(coding, 12, 4), hex(r.coding_tail)) << r.code << " " << r.rate_byte;
    auto container = item(b, 0x3004);
    EXPECT_EQ(container[14], r.container14) << r.code;
    EXPECT_EQ(container[15], 0x02);
  }
  // An unknown format code is refused and the descriptor keeps its labels.
  CDCIPictureDescriptor d(nullptr);
  d.setSettings(profile(3));
  // 6 and 0 lie just outside the accepted codes 1 to 5. The checks that follow show the labels the
  // descriptor had before any kind was set, so a refused call must not store part of its result.
  EXPECT_EQ(d.setDVKind(6, 0x25), -30);
  EXPECT_EQ(d.setDVKind(0, 0x25), -30);
  EXPECT_TRUE(d.pictureEssenceCoding() == UL(labelForName("MPEG2HLLongGOP")));
  EXPECT_EQ(d.essenceContainer().data()[14], 0x60);
  d.setVideoLines(23, 335);
  // Skips the 8 bytes of batch count and element size to reach the line numbers: 23 is 0x17 and
  // 335 is 0x14F.
  EXPECT_EQ(slice(item(bytesOf(d), 0x320D), 8, 8), hex("00 00 00 17 00 00 01 4F"));
}

}  // namespace

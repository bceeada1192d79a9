// Navigation collections: adding, the searches and their gap rules, and the collectors'
// durations and display orders.
#include <gtest/gtest.h>

#include <vector>

#include "NavCollection.h"
#include "nav_test_headers.h"

using namespace DMX;
using navtest::MpegPic;
using navtest::Slice;
using navtest::Valid;

namespace {
// The unit is a raw allocation, so it has to end up in a collection that frees it; the tests add
// it to an OwnedCollection. Leaving out `time` gives kUndefined, which the timed searches pass
// over.
NavCollectionUnit* Plain(int32_t type, int64_t start = 0, int64_t time = kUndefined) {
  return new NavCollectionUnit(start, type, time);
}
// H is deduced from the header, so the unit's dynamic type carries that exact header type. The
// parameter order differs from the constructor's: here the header comes before `start`. `start`
// and `time` are both int64_t, so swapping them compiles silently.
template <class H>
NavCollectionUnit* Unit(int32_t type, const H& h, int64_t start = 0, int64_t time = kUndefined) {
  return new NavCollectionUnitTemplate<H>(start, type, h, time);
}

// Clear in the destructor also runs when an ASSERT leaves a test early. A bare NavCollection is
// used below for entries that belong to another collection.
struct OwnedCollection : NavCollection {
  ~OwnedCollection() override { Clear(); }
};

// The list runs by picture index, which is the order the units were collected in, and not sorted
// by display order. {0, 4, 2} therefore means the second collected picture is shown last.
std::vector<int32_t> DisplayOrders(const NavGopBase& g) {
  std::vector<int32_t> v;
  for (int i = 0; i < g.GetCount(); ++i) v.push_back(g.GetPicture(i)->GetOrder());
  return v;
}
// Durations are in 100 ns units: 400000 is 40 ms, one frame at 25 frames per second.
std::vector<int32_t> Durations(const NavGopBase& g) {
  std::vector<int32_t> v;
  for (int i = 0; i < g.GetCount(); ++i) v.push_back(g.GetPicture(i)->m_rtTimeDuration);
  return v;
}
}  // namespace

TEST(NavCollection, AddKeepsASetContinuity) {
  OwnedCollection c;
  c.Add(10, Plain(E_TYPE_PES), true);
  auto* second = Plain(E_TYPE_PES, 3);
  // Position 10 is taken, so the new unit replaces the old one and the size stays 1. Its own
  // `false` loses to the `true` already stored there.
  c.Add(10, second, false);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c.at(10), second);
  EXPECT_TRUE(second->m_bPrevValid);
  // The counter-case: adding twice at one position does not set continuity by itself, one of the
  // two calls must have passed true.
  c.Add(20, Plain(E_TYPE_PES), false);
  c.Add(20, Plain(E_TYPE_PES), false);
  EXPECT_FALSE(c.at(20)->m_bPrevValid);
}

// Units 10 (I-picture), 20 (sequence header), 30 (scan marker), | gap | 40 (slice), 50 (picture).
TEST(NavCollection, SearchesStopAtGaps) {
  OwnedCollection c;
  c.Add(10, Plain(E_TYPE_VESPICTURE, 10, 100), false);
  c.Add(20, Plain(E_TYPE_VESSEQHEADER), true);
  c.Add(30, Plain(E_TYPE_SCAN_POS), true);
  // The flag describes the link to the unit before, so false here puts the gap between 30 and 40.
  // E_TYPE_PICTURE matches this slice as well as the VESPICTURE units, so it covers a group of
  // types.
  c.Add(40, Plain(E_TYPE_H264SLICE, 40, 400), false);
  c.Add(50, Plain(E_TYPE_VESPICTURE, 50), true);
  NavCollection::It out;

  // The last argument tells whether to step off the start unit first. With false, 10 itself is
  // tested and matches; with true the walk passes 20 and 30 and stops at the gap before 40.
  EXPECT_EQ(c.FindNextOfType(c.find(10), out, E_TYPE_PICTURE, false), S_OK);
  EXPECT_EQ(out->first, 10);
  EXPECT_EQ(c.FindNextOfType(c.find(10), out, E_TYPE_PICTURE, true), S_FALSE);
  EXPECT_EQ(out->first, 30);  // left on the last unit before the gap
  EXPECT_EQ(c.FindNextOfType(c.find(30), out, E_TYPE_PICTURE, true), S_FALSE);
  EXPECT_EQ(out->first, 30);
  EXPECT_EQ(c.FindNextOfType(c.find(40), out, E_TYPE_PICTURE, false), S_OK);  // the first needs no continuity
  EXPECT_EQ(out->first, 40);
  EXPECT_EQ(c.FindNextOfType(c.find(40), out, E_TYPE_PICTURE, true), S_OK);
  EXPECT_EQ(out->first, 50);
  // Running off the end leaves `out` at end(), whereas a gap leaves it on a real unit. S_FALSE
  // alone therefore does not say that `out` can be dereferenced.
  EXPECT_EQ(c.FindNextOfType(c.find(50), out, E_TYPE_PICTURE, true), S_FALSE);
  EXPECT_TRUE(out == c.end());
  EXPECT_EQ(c.FindNextOfType(c.end(), out, E_TYPE_PICTURE, false), S_FALSE);

  EXPECT_EQ(c.FindNextUnit(c.find(20), out, true), S_FALSE);  // the marker is skipped, then the gap
  EXPECT_EQ(c.FindNextTimed(c.find(40), out, false), S_OK);
  EXPECT_EQ(out->first, 40);
  EXPECT_EQ(c.FindNextTimed(c.find(40), out, true), S_FALSE);

  // Backward: a match, then the gap before 40, then a unit that does not match with no step.
  EXPECT_EQ(c.FindPrevOfType(c.end(), out, E_TYPE_PICTURE, true), S_OK);
  EXPECT_EQ(out->first, 50);
  // The step from 50 to 40 is allowed because 50 continues 40. 40 does not match, and its own flag
  // bars the way to 30, so `out` stays on 40.
  EXPECT_EQ(c.FindPrevOfType(c.find(50), out, E_TYPE_VESSEQHEADER, true), S_FALSE);
  EXPECT_EQ(out->first, 40);
  EXPECT_EQ(c.FindPrevOfType(c.find(40), out, E_TYPE_VESSEQHEADER, false), S_FALSE);
  EXPECT_EQ(out->first, 40);
  // 30 and 20 both continue their predecessors, so the walk reaches 10. The false flag on 10 does
  // not matter, since nothing has to be crossed beyond it.
  EXPECT_EQ(c.FindPrevOfType(c.find(30), out, E_TYPE_VESPICTURE, true), S_OK);
  EXPECT_EQ(out->first, 10);
  EXPECT_EQ(c.FindPrevOfType(c.begin(), out, E_TYPE_VESPICTURE, true), S_FALSE);

  EXPECT_EQ(c.FindPrevUnit(c.find(30), out, false), S_OK);  // steps over the marker
  EXPECT_EQ(out->first, 20);
  EXPECT_EQ(c.FindPrevUnit(c.find(40), out, true), S_FALSE);  // leaving 40 crosses its gap
  EXPECT_EQ(c.FindPrevTimed(c.find(30), out, true), S_OK);
  EXPECT_EQ(out->first, 10);
  EXPECT_EQ(c.FindPrevTimed(c.end(), out, true), S_OK);  // 50 has no time; 50 continues 40
  EXPECT_EQ(out->first, 40);
  EXPECT_EQ(c.FindPrevTimed(c.find(40), out, true), S_FALSE);  // leaving 40 crosses its gap

  // The interval is half open: flags are checked from the first unit up to, but not including, the
  // last. 20 to 40 checks 20 and 30 and passes, 20 to 50 also checks 40 and fails, and 40 to 40
  // checks nothing.
  EXPECT_TRUE(c.IsIntervalValid(c.find(40), c.find(40)));
  EXPECT_FALSE(c.IsIntervalValid(c.find(40), c.find(50)));  // the first unit's own flag counts
  EXPECT_TRUE(c.IsIntervalValid(c.find(20), c.find(40)));   // the last one's does not
  EXPECT_FALSE(c.IsIntervalValid(c.find(20), c.find(50)));

  // FindAfter looks strictly past the position, which need not be that of a unit: 20 gives 30, and
  // 35 gives 40.
  bool contiguous = true;
  EXPECT_TRUE(c.FindAfter(50, contiguous) == c.end());
  EXPECT_FALSE(contiguous);
  EXPECT_EQ(c.FindAfter(20, contiguous)->first, 30);
  EXPECT_TRUE(contiguous);
  EXPECT_EQ(c.FindAfter(35, contiguous)->first, 40);
  EXPECT_FALSE(contiguous);
  EXPECT_TRUE(c.FindAfter(99, contiguous) == c.end());

  NavCollection copy;  // entries of another collection; owns nothing
  copy.CopyEntry(*c.find(20));
  // Unlike Add, CopyEntry keeps the entry already at a position, so this second one for 20 is
  // ignored.
  copy.CopyEntry({20, c.at(10)});
  EXPECT_EQ(copy.at(20), c.at(20));
}

TEST(NavCollection, TypeNames) {
  EXPECT_STREQ(NavUnitTypeName(E_TYPE_PADDING), "E_TYPE_PADDING");
  EXPECT_STREQ(NavUnitTypeName(E_TYPE_MPEG4VISOBJSEQSTART), "E_TYPE_MPEG4VISOBJSEQSTART");
  EXPECT_STREQ(NavUnitTypeName(27), "!!! UNK !!!");
  EXPECT_STREQ(NavUnitTypeName(-1), "!!! UNK !!!");
}

namespace {
SPL_VES::VESSeqHdr SeqHdr(uint32_t frameDuration) {
  SPL_VES::VESSeqHdr h;
  h.frameDuration = frameDuration;
  return Valid(h);
}
SPL_VES::VESSeqExt SeqExt(bool progressive) {
  SPL_VES::VESSeqExt e;
  e.progressive_sequence = progressive;
  return Valid(e);
}
SPL_VES::VESPictureCodingExt Ext(int progressiveFrame, int rff, int tff) {
  SPL_VES::VESPictureCodingExt e;
  e.progressive_frame = uint8_t(progressiveFrame);
  e.repeat_first_field = uint8_t(rff);
  e.top_field_first = uint8_t(tff);
  return Valid(e);
}
}  // namespace

TEST(NavCollectors, MpegDurations) {
  // With a 400000 frame, repeat_first_field in a progressive sequence shows three frames (1200000)
  // if top_field_first is set, else two (800000). In an interlaced sequence a progressive frame
  // lasts three fields, 3 x 200000 = 600000. When progressive_frame is 0 the repeat is ignored.
  struct Row {
    bool progressiveSequence;
    int pf, rff, tff;
    int32_t duration;
  } rows[] = {
      {true, 1, 1, 1, 1200000}, {true, 1, 1, 0, 800000}, {false, 1, 1, 1, 600000},
      {false, 0, 1, 1, 400000}, {true, 1, 0, 1, 400000},
  };
  for (const Row& r : rows) {
    OwnedCollection c;
    c.Add(0, Unit(E_TYPE_VESSEQHEADER, SeqHdr(400000), 0), false);
    c.Add(12, Unit(E_TYPE_VESSEQHEADER_EXT, SeqExt(r.progressiveSequence), 0), true);
    c.Add(30, Unit(E_TYPE_VESPICTURE, MpegPic(1, 0), 30, 9000), true);
    // The extension comes after its picture, so the flags must still reach a picture that has
    // already been started.
    c.Add(40, Unit(E_TYPE_VESPICTURE_EXT, Ext(r.pf, r.rff, r.tff), 30), true);
    c.Add(90, Unit(E_TYPE_VESPICTURE, MpegPic(2, 1), 90), true);
    NavGopMpeg g;
    NavCollectorMpeg(&g, 400000).Collect(c);
    ASSERT_EQ(g.GetCount(), 2);
    EXPECT_EQ(g.GetPicture(0)->m_rtTimeDuration, r.duration) << r.pf << r.rff << r.tff;
    EXPECT_EQ(g.GetPicture(0)->m_llPosition, 0);  // the pending sequence header's start
    EXPECT_EQ(g.GetPicture(0)->m_rtPTS, 9000);
    EXPECT_EQ(g.GetPicture(1)->m_llPosition, 90);
  }
}

TEST(NavCollectors, MpegOneGroupTimeCodeAndRunningTime) {
  OwnedCollection c;
  SPL_VES::VESGop gop;
  gop.time_code_minutes = 1;
  gop.time_code_seconds = 2;
  gop.time_code_pictures = 3;
  c.Add(0, Unit(E_TYPE_VESSEQHEADER, SeqHdr(400000), 0), false);  // MPEG-1, 25 frames per second
  c.Add(12, Unit(E_TYPE_VESGOPHEADER, Valid(gop), 0), true);
  for (int i = 0; i < 4; ++i) c.Add(20 + 10 * i, Unit(E_TYPE_VESPICTURE, MpegPic(i ? 2 : 1, uint16_t(i)), 20 + 10 * i), true);
  NavGopMpeg g;
  g.AddPicture(new NavPictureMpeg(MpegPic(1, 77)));  // reset by Collect
  NavCollectorMpeg(&g, 400000).Collect(c);
  EXPECT_EQ(Durations(g), (std::vector<int32_t>{400000, 400000, 400000, 400000}));
  // One minute two seconds is 62 s, or 620000000, and three pictures add 1200000, giving
  // 621200000. The running time then adds the four collected pictures, giving 622800000.
  EXPECT_EQ(g.m_rtGopTime, 620000000 + 3 * 400000);
  EXPECT_EQ(g.m_rtRunningTime, g.m_rtGopTime + 4 * 400000);
  EXPECT_EQ(g.GetPicture(0)->m_llPosition, 0);
  EXPECT_EQ(g.GetPicture(1)->m_llPosition, 30);
}

TEST(NavCollectors, H264PictureTiming) {
  OwnedCollection c;
  SPL_H264::H264HdrSEI sei;
  sei.payloadTypes.push_back(1);
  sei.pictureTiming.pic_struct = 7;
  sei.pictureTiming.NumClockTS = 2;
  // The factor scales the picture that follows the SEI: 333333 x 2 = 666666. The third picture is
  // back at 333333, so the timing must not carry over.
  sei.pictureTiming.frameFactor = 2.0;
  SPL_H264::H264HdrAccessUD aud;
  c.Add(0, Unit(E_TYPE_H264AUD, Valid(aud), 0), false);
  c.Add(10, Unit(E_TYPE_H264SLICE, Slice(2, true, 0, 0), 0, 1000), true);
  c.Add(20, Unit(E_TYPE_H264SEI, Valid(sei), 20), true);
  c.Add(30, Unit(E_TYPE_H264SLICE, Slice(0, false, 1, 4), 20), true);
  c.Add(35, Unit(E_TYPE_H264SLICE, Slice(0, false, 1, 4), 35), true);  // second slice of the same picture
  c.Add(40, Unit(E_TYPE_H264SLICE, Slice(1, false, 2, 2), 40), true);
  NavGopH264 g;
  NavCollectorH264(&g, navtest::Sps(), SPL_H264::H264HdrPictParSet()).Collect(c);
  ASSERT_EQ(g.GetCount(), 3);
  EXPECT_EQ(Durations(g), (std::vector<int32_t>{333333, 666666, 333333}));
  EXPECT_EQ(DisplayOrders(g), (std::vector<int32_t>{0, 4, 2}));
  EXPECT_EQ(g.GetPicture(0)->m_llPosition, 0);  // from the access unit delimiter
  EXPECT_EQ(g.GetPicture(0)->m_rtPTS, 1000);
  EXPECT_EQ(g.GetPicture(1)->m_llPosition, 20);
  EXPECT_EQ(g.GetPicture(2)->m_llPosition, 40);

  // Without a parsed sequence parameter set no slice makes a picture.
  NavGopH264 none;
  NavCollectorH264(&none, SPL_H264::H264HdrSeqParSet(), SPL_H264::H264HdrPictParSet()).Collect(c);
  EXPECT_EQ(none.GetCount(), 0);
}

TEST(NavCollectors, Mpeg4IncrementsAcrossAWrap) {
  SPL_MPEG4::MPEG4HdrVidObjLayer vol;
  // The increment restarts at 30, so the drop from 28 to 2 counts as a wrap and 2 becomes 2 + 30 =
  // 32. Without that the last picture would sort first.
  vol.vop_time_increment_resolution = 30;
  auto vop = [](uint32_t inc, uint8_t coded) {
    SPL_MPEG4::MPEG4HdrVidObjPlane p;
    p.vop_time_increment = inc;
    p.vop_coded = coded;
    return Valid(p);
  };
  OwnedCollection c;
  c.Add(0, Unit(E_TYPE_MPEG4VIDOBJPLANE, vop(25, 1), 0), false);
  c.Add(10, Unit(E_TYPE_MPEG4VIDOBJPLANE, vop(28, 1), 10), true);
  c.Add(20, Unit(E_TYPE_MPEG4VIDOBJPLANE, vop(2, 1), 20), true);
  NavGopMPEG4 g;
  NavCollectorMPEG4(&g, Valid(vol)).Collect(c);
  EXPECT_EQ(DisplayOrders(g), (std::vector<int32_t>{25, 28, 32}));

  OwnedCollection n;
  // A plane with vop_coded 0 still makes a picture, but its order is one higher than its
  // increment: 5 gives 6.
  n.Add(0, Unit(E_TYPE_MPEG4VIDOBJPLANE, vop(5, 0), 0), false);
  NavGopMPEG4 gn;
  NavCollectorMPEG4(&gn, Valid(vol)).Collect(n);
  EXPECT_EQ(DisplayOrders(gn), (std::vector<int32_t>{6}));
}

TEST(NavCollectors, Vc1DisplayOrder) {
  OwnedCollection c;
  // Type 3 pictures are shown before the reference collected ahead of them. The type 2 picture at
  // index 1 waits for the two after it and gets 3, while they get 1 and 2; likewise index 4 gets 5
  // and index 5 gets 4.
  const uint32_t types[] = {1, 2, 3, 3, 2, 3};
  for (int i = 0; i < 6; ++i) {
    SPL_VC1::VC1HdrPictureLayer p;
    p.pictureType = types[i];
    c.Add(10 * i, Unit(E_TYPE_VC1HDRPICTURELAYER, Valid(p), 10 * i), i > 0);
  }
  NavGopVC1 g;
  NavCollectorVC1(&g, SPL_VC1::VC1HdrSequenceLayer()).Collect(c);
  EXPECT_EQ(DisplayOrders(g), (std::vector<int32_t>{0, 3, 1, 2, 5, 4}));
  EXPECT_EQ(g.first_ref, 0);
  // This is a display order, not an index: 5 belongs to the picture at index 4.
  EXPECT_EQ(g.last_ref, 5);
  // The sequence header is left at its defaults, so this is the duration used when it gives no
  // frame rate.
  EXPECT_EQ(g.GetPicture(0)->m_rtTimeDuration, 333333);
}

TEST(NavCollectors, H263ReferencesWithoutWrap) {
  OwnedCollection c;
  const uint8_t refs[] = {250, 251, 0};
  for (int i = 0; i < 3; ++i) {
    SPL_H263::H263HdrPicture p;
    p.temporalReference = refs[i];
    c.Add(10 * i, Unit(E_TYPE_H263PICTURE, Valid(p), 10 * i, 100 * i), i > 0);
  }
  NavGopH263 g;
  NavCollectorH263(&g).Collect(c);
  ASSERT_EQ(g.GetCount(), 3);
  // Unlike the MPEG-4 case, the fall from 251 to 0 is not unwrapped, so the last picture collected
  // sorts first.
  EXPECT_EQ(g.ByOrder().begin()->second, g.GetPicture(2));
  EXPECT_EQ(g.GetPicture(1)->m_llPosition, 10);
  EXPECT_EQ(g.GetPicture(2)->m_rtPTS, 200);
  EXPECT_FALSE(g.HasRefToPrevGop(g.GetPicture(2)));
}

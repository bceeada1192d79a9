// Groups of pictures: the two views, time layouts, open-group references, copies.
#include <gtest/gtest.h>

#include <vector>

#include "NavGop.h"
#include "nav_test_headers.h"

using namespace DMX;
using navtest::MpegPic;
using navtest::Slice;

namespace {
// A navigation picture with a free key.
NavPictureVC1* Keyed(int32_t order, int32_t duration = 333333, int64_t pts = kUndefined) {
  // The header stays default, so the tests depend only on the key, duration and PTS given here.
  // The caller hands the raw pointer to AddPicture and doesn't free it.
  auto* p = new NavPictureVC1(SPL_VC1::VC1HdrPictureLayer(), order);
  p->m_rtTimeDuration = duration;
  p->m_rtPTS = pts;
  return p;
}
// GetPicture counts in the order of the AddPicture calls, which stands for decoding order.
std::vector<int32_t> DecodingOrder(const NavGopBase& g) {
  std::vector<int32_t> v;
  for (int i = 0; i < g.GetCount(); ++i) v.push_back(g.GetPicture(i)->GetOrder());
  return v;
}
// ByOrder is walked by ascending key, whatever order the pictures were added in.
std::vector<int32_t> DisplayOrder(const NavGopBase& g) {
  std::vector<int32_t> v;
  for (const auto& [k, p] : g.ByOrder()) v.push_back(k);
  return v;
}
}  // namespace

TEST(GopModel, ViewsAndKeys) {
  NavGopVC1 g;
  g.AddPicture(Keyed(5));
  g.AddPicture(Keyed(2));
  g.AddPicture(Keyed(8));
  EXPECT_EQ(DecodingOrder(g), (std::vector<int32_t>{5, 2, 8}));
  EXPECT_EQ(DisplayOrder(g), (std::vector<int32_t>{2, 5, 8}));
  // The lowest and highest keys, not the first and last added: 5 came first, yet first_ref is 2.
  EXPECT_EQ(g.first_ref, 2);
  EXPECT_EQ(g.last_ref, 8);

  g.AddPicture(Keyed(8));  // duplicate key: destroyed, nothing changes
  EXPECT_EQ(g.GetCount(), 3);
  EXPECT_EQ(g.last_ref, 8);
  // With three pictures the valid indexes are 0 to 2; one outside on either side gives null.
  EXPECT_EQ(g.GetPicture(3), nullptr);
  EXPECT_EQ(g.GetPicture(-1), nullptr);
  EXPECT_EQ(g.FindByOrder(5), g.GetPicture(0));
  EXPECT_EQ(g.FindByOrder(6), nullptr);

  GOPBase ib;
  ib.AddPicture(new PictureBase(3));
  ib.AddPicture(new PictureBase(1));
  ib.AssignDisplayIndex();
  // Key 3 was added first but is shown after key 1, so its zero-based display index is 1.
  EXPECT_EQ(ib.GetPicture(0)->m_nDisplayIndex, 1);
  EXPECT_EQ(ib.GetLastByOrder(), ib.GetPicture(0));
  ib.Reset();
  EXPECT_EQ(ib.GetLastByOrder(), nullptr);
  EXPECT_EQ(ib.first_ref, 0);
}

TEST(GopModel, PictureTimes) {
  NavGopVC1 g;
  g.AddPicture(Keyed(2, 20));
  g.AddPicture(Keyed(1, 10));
  g.AddPicture(Keyed(3, 30));
  // Durations add up in display order from the given key: 1000, then 1000 + 10 = 1010, then 1010 +
  // 20 = 1030.
  g.AssignPictureTimes(g.first_ref, 1000);
  EXPECT_EQ(g.FindByOrder(1)->m_rtPictureTime, 1000);
  EXPECT_EQ(g.FindByOrder(2)->m_rtPictureTime, 1010);
  EXPECT_EQ(g.FindByOrder(3)->m_rtPictureTime, 1030);
  // A first key in the middle: the pictures below it end exactly at the start.
  g.AssignPictureTimes(2, 1000);
  // Key 1 lasts 10, so it starts at 1000 - 10 = 990; key 3 follows key 2's 20.
  EXPECT_EQ(g.FindByOrder(1)->m_rtPictureTime, 990);
  EXPECT_EQ(g.FindByOrder(2)->m_rtPictureTime, 1000);
  EXPECT_EQ(g.FindByOrder(3)->m_rtPictureTime, 1020);
  // Above every key: the whole group ends at the start.
  g.AssignPictureTimes(9, 1000);
  // Counting back from 1000: 1000 - 30 = 970 for key 3, 970 - 20 = 950 for key 2, 950 - 10 = 940
  // for key 1.
  EXPECT_EQ(g.FindByOrder(3)->m_rtPictureTime, 970);
  EXPECT_EQ(g.FindByOrder(1)->m_rtPictureTime, 940);
}

TEST(GopModel, PresentationTimes) {
  NavGopVC1 g;
  g.AddPicture(Keyed(0, 100));
  g.AddPicture(Keyed(1, 100, 5000));
  g.AddPicture(Keyed(2, 100));
  // Without an anchor, the one known PTS, 5000 on key 1, times its neighbours in both directions
  // by their durations.
  g.AssignPTS(kUndefined);
  EXPECT_EQ(g.FindByOrder(0)->m_rtPTS, 4900);
  EXPECT_EQ(g.FindByOrder(2)->m_rtPTS, 5100);
  int64_t s, e;
  g.GetPtsRange(&s, &e);
  EXPECT_EQ(s, 4900);
  // The end is exclusive: the last picture's 5100 plus its duration of 100.
  EXPECT_EQ(e, 5200);

  EXPECT_EQ(g.FindByPTS(5100), g.FindByOrder(2));
  EXPECT_EQ(g.FindByPTS(5199), g.FindByOrder(2));
  EXPECT_EQ(g.FindByPTS(5200), nullptr);  // PTS + duration is past the picture

  // The anchor also overrides the earlier times: key 2 lands at 100 + 100 + 100 = 300, no longer
  // tied to 5000.
  g.AssignPTS(100);  // a defined anchor starts the first in display order
  EXPECT_EQ(g.FindByOrder(0)->m_rtPTS, 100);
  EXPECT_EQ(g.FindByOrder(2)->m_rtPTS, 300);

  NavGopVC1 none;
  none.AddPicture(Keyed(0, 100));
  // With neither an anchor nor a picture PTS there is nothing to count from, so the picture and
  // both ends of the range stay undefined.
  none.AssignPTS(kUndefined);
  none.GetPtsRange(&s, &e);
  EXPECT_EQ(none.GetPicture(0)->m_rtPTS, kUndefined);
  EXPECT_EQ(s, kUndefined);
  EXPECT_EQ(e, kUndefined);
}

TEST(GopModel, MinAndMaxOrder) {
  NavGopVC1 high;
  high.AddPicture(Keyed(70000));
  high.AddPicture(Keyed(65536));
  // Callers must expect null from a group that has pictures: keys all at 65536 or above give no
  // minimum, and below, keys all negative give no maximum.
  EXPECT_EQ(high.GetMinOrderPicture(), nullptr);
  EXPECT_EQ(high.GetMaxOrderPicture(), high.GetPicture(0));

  NavGopVC1 neg;
  neg.AddPicture(Keyed(-3));
  neg.AddPicture(Keyed(-1));
  EXPECT_EQ(neg.GetMaxOrderPicture(), nullptr);
  EXPECT_EQ(neg.GetMinOrderPicture(), neg.GetPicture(0));
}

TEST(GopModel, ReferencesToThePreviousGroup) {
  NavGopMpeg m;
  // In decoding order this is I2 B0 B1 P5 B3 B4. B0 and B1 are shown before I2, so they also need
  // a reference from the group before; B3 and B4 lie between I2 and P5 and do not.
  const uint32_t types[] = {1, 3, 3, 2, 3, 3};
  const uint16_t refs[] = {2, 0, 1, 5, 3, 4};
  for (int i = 0; i < 6; ++i) {
    auto* p = new NavPictureMpeg(MpegPic(types[i], refs[i]));
    m.AddPicture(p);
  }
  const bool expected[] = {false, true, true, false, false, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.HasRefToPrevGop(m.GetPicture(i)), expected[i]) << i;
  NavPictureMpeg foreign(MpegPic(3, 9));
  EXPECT_TRUE(m.HasRefToPrevGop(&foreign));  // a B picture of another group

  NavGopH264 idr;
  idr.AddPicture(new NavPictureH264(Slice(2, true), 0));
  idr.AddPicture(new NavPictureH264(Slice(1, false), 1));
  EXPECT_FALSE(idr.HasRefToPrevGop(idr.GetPicture(1)));
  // Same keys and slice types as above; only the first slice's flag differs. Key 1 is shown after
  // key 0 and still counts as referring back, so here the opening picture decides, not display
  // order.
  NavGopH264 open;
  open.AddPicture(new NavPictureH264(Slice(2, false), 0));
  open.AddPicture(new NavPictureH264(Slice(1, false), 1));
  EXPECT_TRUE(open.HasRefToPrevGop(open.GetPicture(1)));
  EXPECT_FALSE(open.HasRefToPrevGop(open.GetPicture(0)));

  NavGopVC1 other;
  other.AddPicture(Keyed(0));
  EXPECT_FALSE(other.HasRefToPrevGop(other.GetPicture(0)));
}

TEST(GopModel, CopiesAndAssignment) {
  NavGopMpeg g;
  g.AddPicture(new NavPictureMpeg(MpegPic(1, 1)));
  g.AddPicture(new NavPictureMpeg(MpegPic(3, 0)));
  g.SetPosGopStart(100);
  g.SetPosGopEnd(900);
  g.m_rtGopTime = 5;
  g.AssignPTS(1000);

  NavGopMpeg c(g);
  EXPECT_EQ(DecodingOrder(c), DecodingOrder(g));
  // The copy holds its own picture objects, and the cast below relies on them keeping their
  // derived type.
  EXPECT_NE(c.GetPicture(0), g.GetPicture(0));
  EXPECT_EQ(c.GetPosGopStart(), 100);
  EXPECT_EQ(c.GetPosGopEnd(), 900);
  EXPECT_EQ(c.m_rtPtsStart, g.m_rtPtsStart);
  EXPECT_EQ(c.m_rtGopTime, kUndefined);  // the collector's times are not copied
  EXPECT_EQ(static_cast<NavPictureMpeg*>(c.GetPicture(1))->pictureType, 3u);

  // Assigning through an alias must keep both pictures, and m_rtGopTime as well, which the copy
  // constructor does not carry over.
  NavGopMpeg& self = g;
  g = self;
  EXPECT_EQ(g.GetCount(), 2);
  EXPECT_EQ(g.m_rtGopTime, 5);

  // Clearing drops the pictures but keeps the file positions; Reset clears those too.
  g.ClearPictures();
  EXPECT_EQ(g.GetCount(), 0);
  EXPECT_EQ(g.first_ref, 0);
  EXPECT_EQ(g.last_ref, 1);  // stays until Reset
  EXPECT_EQ(g.GetPosGopStart(), 100);
  g.Reset();
  EXPECT_EQ(g.GetPosGopStart(), kUndefined);
  EXPECT_EQ(g.last_ref, 0);
}

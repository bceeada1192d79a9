// The audio-extension clip list on a DES timeline (through the timeline stand-ins) and on an
// engine show (the voice-over description of the analysis-information stand-in and the
// style stand-in's re-make).
#include <gtest/gtest.h>

#include <memory>

#include "../../base/tests/assert_capture.h"
#include "../../outside/tests/standin_fixture.h"
#include "TLAudioClipList.h"
#include "styles_standin/control.h"
#include "timeline_standin/model.h"

namespace {

class ClipListTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    ai_ = Create<IUnknown>(CLSID_ZDAnalysisInfo, IID_IZDAnalysisInfo);
    ASSERT_EQ(ai_->QueryInterface(IID_IStandinAnalysisInfo, reinterpret_cast<void**>(&vo_)), S_OK);
    style_ = Create<IZDStyle>(CLSID_StandinStyle, IID_IZDStyle);
    timeline_ = StandinCreateTimeline(StandinTimelineModel{});
    des_ = std::make_shared<HTLObj>();
    des_->SetDESTimeline(timeline_);
    show_ = std::make_shared<HTLObj>();
    ZDShowTL pair{new FObject("show timeline"), new FObject("show visual")};
    show_->SetShowTL(pair);
    FRelease(pair.timeline);
    FRelease(pair.visual);
    list_ = std::make_unique<TLAudioClipList>(&ai_);
  }
  void TearDown() override {
    list_.reset();
    des_.reset();
    show_.reset();
    timeline_->Release();
    style_->Release();
    vo_->Release();
    ai_->Release();
    StandinTest::TearDown();
  }
  AudioExtClip Push(const char16_t* file, double srcStart, double srcEnd, double tlStart, double tlEnd, LONG z = -1,
                    LONG id = -1, bool apply = true) {
    AudioExtClip c(file, srcStart, srcEnd, tlStart, tlEnd, z, id);
    EXPECT_EQ(list_->Push(&c, apply), S_OK);
    return c;
  }
  std::vector<StandinClip>& OnTimeline() { return StandinModelOf(timeline_)->clips; }
  std::vector<LONG> Ids() const {
    std::vector<LONG> ids;
    for (size_t i = 0; i < list_->Count(); ++i) ids.push_back(list_->GetClip(i).lID);
    return ids;
  }

  IUnknown* ai_ = nullptr;
  IStandinAnalysisInfo* vo_ = nullptr;
  IZDStyle* style_ = nullptr;
  IAMTimeline* timeline_ = nullptr;
  std::shared_ptr<HTLObj> des_, show_;
  std::unique_ptr<TLAudioClipList> list_;
};

}  // namespace

TEST_F(ClipListTest, IdentifiersAndLayers) {
  AssertCapture asserts;
  EXPECT_EQ(Push(u"a.wav", 0, 2, 0, 2).lID, 1);
  EXPECT_EQ(Push(u"b.wav", 0, 2, 3, 5).lID, 2);
  EXPECT_EQ(Push(u"c.wav", 0, 2, 6, 8, -1, 7).lID, 7) << "the caller's identifier stays";
  EXPECT_EQ(Push(u"d.wav", 0, 2, 9, 11).lID, 3);
  // Mended: a caller's identifier that is held gets the next free one, and the list's own
  // skip those held.
  EXPECT_EQ(Push(u"e.wav", 0, 2, 0, 1, -1, 1).lID, 4);
  EXPECT_EQ(Push(u"f.wav", 0, 2, 20, 21, -1, 5).lID, 5);
  EXPECT_EQ(Push(u"g.wav", 0, 2, 22, 23).lID, 6);
  EXPECT_EQ(Ids(), (std::vector<LONG>{1, 2, 7, 3, 4, 5, 6}));
  // Removing the clip that collided leaves the first clip's segment.
  EXPECT_EQ(list_->RemoveAt(4).lID, 4);
  std::vector<AudioExtClip> at;
  list_->GetClipsAt(0.5, &at);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0].lID, 1);

  // A clip over one on layer 0 lands on layer 1; an explicit layer taken there stays as given.
  EXPECT_EQ(Push(u"h.wav", 0, 2, 1, 3).lZ, 1);
  const AudioExtClip refused = Push(u"i.wav", 0, 2, 1, 2, 1);
  EXPECT_EQ(refused.lZ, 1);
  EXPECT_EQ(list_->Count(), 8u) << "inserted all the same";
  EXPECT_TRUE(asserts.Take().empty());
  EXPECT_EQ(list_->RemoveAt(99).lID, -1);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"RemoveClip invalid index"});
  EXPECT_EQ(list_->Count(), 8u);
}

TEST_F(ClipListTest, DesTimelineClipByClip) {
  AssertCapture asserts;
  Push(u"early.wav", 0, 1, 0, 1);  // detached: only the list
  EXPECT_TRUE(Calls("ZDTimeline").empty());
  ASSERT_EQ(list_->SetTimeline(des_, &style_), S_OK);
  EXPECT_EQ(Calls("ZDTimeline"), std::vector<std::string>{"35: early.wav, 0, 10000000, 0, 10000000, 1, 1"});
  EXPECT_EQ(list_->SetTimeline(des_, &style_), S_FALSE) << "the same DES timeline again";
  EXPECT_TRUE(Calls("ZDTimeline").empty());

  Push(u"vo.wav", 2.5, 4.5, 10, 12);
  EXPECT_EQ(Calls("ZDTimeline"), std::vector<std::string>{"35: vo.wav, 100000000, 120000000, 25000000, 45000000, 2, 1"});
  ASSERT_EQ(OnTimeline().size(), 2u);
  EXPECT_EQ(OnTimeline()[1], (StandinClip{u"vo.wav", 100000000, 120000000, 25000000, 45000000, 2, 1.0}));

  AudioExtClip out;
  BSTR none = SysAllocString(u"none.wav");
  EXPECT_FALSE(list_->RemoveByFile(none, &out));
  SysFreeString(none);
  EXPECT_EQ(list_->Count(), 2u);
  EXPECT_TRUE(Calls("ZDTimeline").empty());
  BSTR vo = SysAllocString(u"vo.wav");
  ASSERT_TRUE(list_->RemoveByFile(vo, &out));
  SysFreeString(vo);
  EXPECT_EQ(out.lID, 2);
  EXPECT_EQ(Calls("ZDTimeline"), std::vector<std::string>{"36: vo.wav, 100000000, 120000000, 25000000, 45000000, 2, 1"});
  EXPECT_EQ(OnTimeline().size(), 1u);

  // The higher of two overlapping clips goes at a time they share; none at an empty time.
  Push(u"low.wav", 0, 4, 4, 8);
  Push(u"high.wav", 0, 2, 5, 7);
  ASSERT_TRUE(list_->RemoveAtTime(6, &out));
  EXPECT_EQ(std::u16string(out.bsFile), u"high.wav");
  EXPECT_FALSE(list_->RemoveAtTime(30, &out));

  // Clear without apply empties the list and leaves the timeline's clips.
  Calls("ZDTimeline");
  list_->Clear(false);
  EXPECT_EQ(list_->Count(), 0u);
  EXPECT_EQ(OnTimeline().size(), 2u);
  EXPECT_TRUE(Calls("ZDTimeline").empty());
  Push(u"x.wav", 0, 1, 0, 1);
  list_->Clear(true);
  EXPECT_EQ(OnTimeline().size(), 2u) << "the one clip it held went";
  EXPECT_TRUE(asserts.Take().empty());

  // A new DES timeline gets every clip again.
  Push(u"y.wav", 0, 1, 0, 1);
  IAMTimeline* other = StandinCreateTimeline(StandinTimelineModel{});
  auto holder = std::make_shared<HTLObj>();
  holder->SetDESTimeline(other);
  ASSERT_EQ(list_->SetTimeline(holder, &style_), S_OK);
  ASSERT_EQ(StandinModelOf(other)->clips.size(), 1u);
  EXPECT_EQ(StandinModelOf(other)->clips[0].file, u"y.wav");
  list_->ReleaseTimeline();
  other->Release();
}

TEST_F(ClipListTest, ShowGetsTheHeardPieces) {
  AssertCapture asserts;
  // A hidden head: 10-20 s with source 0-10 s under a higher clip up to 12 s.
  Push(u"long.wav", 0, 10, 10, 20, -1, -1, false);
  Push(u"top.wav", 0, 4, 8, 12, -1, -1, false);
  ASSERT_EQ(list_->SetTimeline(show_, &style_), S_OK);
  EXPECT_EQ(vo_->Pieces(), (std::vector<StandinVOPiece>{{u"top.wav", 0, 4, 8, 12}, {u"long.wav", 2, 10, 12, 20}}));
  EXPECT_EQ(Calls("ZDStyle"), std::vector<std::string>{"22: 1, 2097152, 0"}) << "the audio extension re-made";
  EXPECT_NE(show_->GetShowTL().visual, nullptr);
  EXPECT_EQ(list_->SetTimeline(show_, &style_), S_FALSE) << "the same show";

  // A clip pushed over a lower one hides it where they overlap; the lower one's source is
  // cut in proportion.
  Push(u"mid.wav", 0, 2, 14, 16);
  EXPECT_EQ(vo_->Pieces(), (std::vector<StandinVOPiece>{{u"top.wav", 0, 4, 8, 12},
                                                         {u"long.wav", 2, 4, 12, 14},
                                                         {u"mid.wav", 0, 2, 14, 16},
                                                         {u"long.wav", 6, 10, 16, 20}}));
  AudioExtClip out;
  ASSERT_TRUE(list_->RemoveAtTime(15, &out));
  EXPECT_EQ(vo_->Pieces(), (std::vector<StandinVOPiece>{{u"top.wav", 0, 4, 8, 12}, {u"long.wav", 2, 10, 12, 20}}));
  Calls("ZDStyle");
  list_->Clear(true);
  EXPECT_TRUE(vo_->Pieces().empty());
  EXPECT_EQ(Calls("ZDStyle"), std::vector<std::string>{"22: 1, 2097152, 0"});
  EXPECT_TRUE(Calls("ZDTimeline").empty()) << "a show has no DES timeline";
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(ClipListTest, VoiceOverResetFailureIsReturned) {
  Push(u"a.wav", 0, 1, 0, 1, -1, -1, false);
  outside_script("ZDAnalysisInfo", 3, 1, E_OUTOFMEMORY);
  EXPECT_EQ(list_->SetTimeline(show_, &style_), E_OUTOFMEMORY);
  EXPECT_EQ(list_->Count(), 1u) << "the clips stay";
  std::vector<AudioExtClip> in;
  list_->GetClipsInRange(0.5, 3, &in);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].lID, 1);
  list_->GetClipsInRange(1, 3, &in);
  EXPECT_TRUE(in.empty()) << "touching is not overlapping";
}

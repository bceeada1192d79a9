// Source proxies on the final DES timeline (the stand-in editor replaces media in the model)
// and the sources' usage keepers after a production, on the DES path (the stand-in
// timeline-information object) and on the engine-show path (the stand-in show information).
#include "queries_fixture.h"

namespace {

class EngineUsageTest : public EngineQueryTest {
 protected:
  using Ranges = std::vector<std::pair<float, float>>;
  // Reads a keeper back as plain pairs. Its "free" segments hold the used ranges of the source's
  // media here, not the unused ones.
  static Ranges RangesOf(ScriptedSource* s) {
    Ranges out;
    const ZDKeeper& k = s->UsageKeeper();
    for (LONG i = 0; i < k.Size(); ++i) out.push_back({k.GetFreeSeg(i).start, k.GetFreeSeg(i).end});
    return out;
  }
  // The flag is separate from the ranges: a source can have it set and hold no range.
  static bool Used(ScriptedSource* s) { return s->UsageKeeper().GetFlag(); }
  // A keeper with something in it, so the tests see it replaced.
  static void Dirty(ScriptedSource* s) {
    // The reset makes 100-200 the only range. No segment in these tests reaches that far, so
    // finding it later means the keeper was not touched.
    s->UsageKeeper().Reset();
    s->UsageKeeper().AddFreeSeg(100, 200);
  }
  IZDTLInfo* BoundInfo(IAMTimeline* t) {
    // The caller gets the reference and must release it. The binding is done here because the
    // usage update is handed an object that is already bound.
    IZDTLInfo* info = Create<IZDTLInfo>(CLSID_ZDTLInfo, IID_IZDTLInfo);
    EXPECT_EQ(info->SetTimeline(t), S_OK);
    return info;
  }
};

}  // namespace

TEST_F(EngineUsageTest, ProxiesByPurpose) {
  AssertCapture asserts;
  ScriptedSource* video = Add(1, 1, u"v1.mpg");
  // The first name is the proxy for saving, the second the one for any make without the saving
  // flag, as the two runs below show.
  video->SetProxies(u"v1.file.mpg", u"v1.wnd.mpg");
  ScriptedSource* picture = Add(2, 2, u"p2.jpg");
  picture->SetProxies(u"p2.file.jpg", u"");  // no window proxy: keeps its own media there
  Add(1, 3, u"v3.mpg");                      // no proxy at all
  Add(4, 4, u"m4.mp3")->SetProxies(u"m4.file.mp3", u"m4.wnd.mp3");  // music is never replaced
  const std::vector<StandinSegment> v = {Seg(1, 1, 0, 4, 0, 4, u"v1.mpg"), Seg(2, 2, 3, 8, 0, 0, u"p2.jpg"),
                                         Seg(3, 1, 7, 12, 0, 5, u"v3.mpg")};
  const std::vector<StandinSegment> a = {Seg(4, 1, 0, 12, 0, 12, u"m4.mp3")};

  // The make flags choose the proxy, so they have to be set before the proxies are applied.
  TLEngineTestAccess::SetMakeFlags(*engine_, MAKE_FORSAVING);
  IAMTimeline* saving = Timeline(v, a);
  outside_take_calls();
  ASSERT_EQ(engine_->ApplySourceProxies(saving), S_OK);
  // Videos are replaced through slot 15 and pictures through slot 44. A source with no proxy
  // causes no call at all.
  EXPECT_EQ(Calls("ZDTimeline"), (std::vector<std::string>{"15: v1.mpg, v1.file.mpg", "44: p2.jpg, p2.file.jpg, 2"}));
  EXPECT_EQ(ModelOf(saving).visual[0].path, u"v1.file.mpg");
  EXPECT_EQ(ModelOf(saving).visual[1].path, u"p2.file.jpg");
  EXPECT_EQ(ModelOf(saving).visual[2].path, u"v3.mpg");
  EXPECT_EQ(ModelOf(saving).audio[0].path, u"m4.mp3");

  TLEngineTestAccess::SetMakeFlags(*engine_, MAKE_ZANDU | MAKE_STITCH);
  // A new timeline, because the paths in the first one have already been replaced.
  IAMTimeline* preview = Timeline(v, a);
  ASSERT_EQ(engine_->ApplySourceProxies(preview), S_OK);
  EXPECT_EQ(Calls("ZDTimeline"), std::vector<std::string>{"15: v1.mpg, v1.wnd.mpg"});
  EXPECT_EQ(ModelOf(preview).visual[1].path, u"p2.jpg");
  EXPECT_EQ(ModelOf(preview).proxies.size(), 1u);
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(EngineUsageTest, ProxyFailuresAndMissingObjects) {
  AssertCapture asserts;
  Add(1, 1, u"v1.mpg")->SetProxies(u"a", u"v1.wnd.mpg");
  Add(2, 2, u"p2.jpg")->SetProxies(u"b", u"p2.wnd.jpg");
  // Add put the music in the other collection. It is moved by hand to reach the branch for a type
  // that the visual collection should not hold.
  vsrcs_.sources.push_back(Add(4, 4, u"m4.mp3")->Itf());  // music in the visual collection
  msrcs_.sources.clear();
  owned_.back()->SetProxies(u"c", u"m4.wnd.mp3");
  IAMTimeline* t = Timeline({Seg(1, 1, 0, 4, 0, 4, u"v1.mpg"), Seg(2, 2, 3, 8, 0, 0, u"p2.jpg")});
  outside_take_calls();
  ASSERT_EQ(engine_->ApplySourceProxies(t), S_OK);
  // The odd source is reported and passed over; the result stays S_OK.
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"Unexpected source type"});
  // The first failure is returned; what was replaced before it stays replaced.
  IAMTimeline* t2 = Timeline({Seg(1, 1, 0, 4, 0, 4, u"v1.mpg"), Seg(2, 2, 3, 8, 0, 0, u"p2.jpg")});
  outside_reset();
  // Only the picture's slot fails. The video comes first and goes through slot 15, so it is
  // already replaced when the error ends the work.
  outside_script("ZDTimeline", 44, 0, E_ACCESSDENIED);
  EXPECT_EQ(engine_->ApplySourceProxies(t2), E_ACCESSDENIED);
  EXPECT_EQ(ModelOf(t2).visual[0].path, u"v1.wnd.mpg");
  EXPECT_EQ(ModelOf(t2).visual[1].path, u"p2.jpg");
  asserts.Take();
  outside_reset();
  // No editor: reported, nothing done.
  TLEngineTestAccess::SetEditor(*engine_, nullptr);
  EXPECT_EQ(engine_->ApplySourceProxies(t2), S_OK);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"m_spZDTL.p"});
  // No visual collection: reported, S_OK.
  TLEngine bare(ai_, nullptr, nullptr);
  // The editor is set so that the missing collection is the only thing that can stop this engine.
  TLEngineTestAccess::SetEditor(bare, editor_);
  EXPECT_EQ(bare.ApplySourceProxies(t2), S_OK);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"m_spVSrcs.p"});
  // Neither early return reached the editor, although both gave S_OK.
  EXPECT_TRUE(Calls("ZDTimeline").empty());
}

TEST_F(EngineUsageTest, DesUsagePerSource) {
  AssertCapture asserts;
  ScriptedSource* video = Add(1, 1);
  ScriptedSource* unused = Add(1, 3);
  ScriptedSource* music = Add(4, 4, u"m4.mp3");
  for (ScriptedSource* s : {video, unused, music}) Dirty(s);
  // The video is also on the audio track with 0-4, but its uses are read from the visual track
  // only, as the calls below show.
  IAMTimeline* t = Timeline({Seg(1, 1, 0, 4, 0, 4), Seg(2, 2, 3, 6, 0, 0), Seg(1, 1, 5, 8, 3, 6)},
                            {Seg(4, 1, 0, 5, 10, 15), Seg(4, 1, 5, 8, 14, 17), Seg(1, 1, 0, 4, 0, 4)});
  IZDTLInfo* info = BoundInfo(t);
  outside_take_calls();
  for (ScriptedSource* s : {video, unused, music}) EXPECT_EQ(engine_->UpdateSourceUsage(s, info), S_OK);
  // 0-4 and 3-6 of one video are one range; the music's uses are read on the audio track.
  EXPECT_EQ(RangesOf(video), (Ranges{{0, 6}}));
  EXPECT_TRUE(Used(video));
  // Source ranges 10-15 and 14-17 overlap, so they merge into 10-17.
  EXPECT_EQ(RangesOf(music), (Ranges{{10, 17}}));
  EXPECT_TRUE(Used(music));
  EXPECT_TRUE(RangesOf(unused).empty()) << "not in the production";
  EXPECT_TRUE(Used(unused)) << "the DES path sets the flag all the same";
  // Slot 10 counts the uses of a uid and slot 14 reads one by its index; the leading number is 1
  // for the visual track and 0 for audio. Uid 3 has a count of zero, so no read follows.
  EXPECT_EQ(Calls("ZDTLInfo"), (std::vector<std::string>{"10: 1, 1", "14: 1, 1, 0", "14: 1, 1, 1", "10: 1, 3", "10: 0, 4",
                                                        "14: 0, 4, 0", "14: 0, 4, 1"}));
  // A use that cannot be read adds nothing; a count that cannot be read counts none.
  outside_reset();
  outside_script("ZDTLInfo", 14, 1, E_FAIL);
  EXPECT_EQ(engine_->UpdateSourceUsage(video, info), S_OK);
  // The first read, 0-4, failed, so only the second use is left. The result is still S_OK, so the
  // caller cannot tell that the usage is incomplete.
  EXPECT_EQ(RangesOf(video), (Ranges{{3, 6}}));
  outside_script("ZDTLInfo", 10, 0, E_FAIL);
  EXPECT_EQ(engine_->UpdateSourceUsage(video, info), S_OK);
  // The 3-6 of the previous update is gone: the keeper is emptied even when the count fails.
  EXPECT_TRUE(RangesOf(video).empty());
  EXPECT_TRUE(Used(video));
  EXPECT_TRUE(asserts.Take().empty());
  EXPECT_EQ(engine_->UpdateSourceUsage(nullptr, info), S_OK);
  EXPECT_EQ(engine_->UpdateSourceUsage(video, nullptr), S_OK);
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"pSrc", "spZDTLInfo.p"}));
  info->Release();
}

TEST_F(EngineUsageTest, ShowUsageFromTheSegments) {
  AssertCapture asserts;
  ScriptedSource* video = Add(1, 1);
  ScriptedSource* unused = Add(1, 3);
  ScriptedSource* picture = Add(2, 2);
  ScriptedSource* music = Add(4, 4, u"m4.mp3");
  for (ScriptedSource* s : {video, unused, picture, music}) Dirty(s);
  StandinTimelineModel model;
  // Uid 0 and uid 55 belong to no source. Both are skipped without a report, and the segments
  // after uid 0 are still counted.
  model.visual = {Seg(1, 1, 0, 4, 0, 4), Seg(0, 1, 3, 5, 7, 9), Seg(2, 2, 4, 8, 0, 5), Seg(1, 1, 7, 10, 3, 6),
                  Seg(55, 1, 9, 12, 0, 3)};  // an uid no source has
  model.audio = {Seg(4, 1, 0, 6, 20, 26), Seg(4, 1, 6, 12, 30, 36)};
  StoreShow(TL_TYPE_ZANDU, model);
  ASSERT_EQ(engine_->UpdateUsageFromShow(), S_OK);
  EXPECT_EQ(RangesOf(video), (Ranges{{0, 6}}));
  EXPECT_TRUE(Used(video));
  EXPECT_EQ(RangesOf(picture), (Ranges{{0, 5}}));
  // Unlike the video's 0-4 and 3-6, these two do not touch, so they stay separate ranges.
  EXPECT_EQ(RangesOf(music), (Ranges{{20, 26}, {30, 36}}));
  EXPECT_TRUE(Used(music));
  EXPECT_TRUE(RangesOf(unused).empty());
  EXPECT_FALSE(Used(unused)) << "the show path leaves an unused source reset";
  EXPECT_EQ(TLEngineTestAccess::Usage(*engine_).size(), 4u) << "one entry per source";
  EXPECT_TRUE(asserts.Take().empty());

  // Without the show information nothing changes.
  Dirty(video);
  TLEngineTestAccess::SetShowInfo(*engine_, nullptr);
  EXPECT_EQ(engine_->UpdateUsageFromShow(), S_OK);
  // The keeper is not even reset, so after a call without show information the old usage still
  // stands, despite S_OK.
  EXPECT_EQ(RangesOf(video), (Ranges{{100, 200}}));
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"m_spShowTLInfo.p"});
}

TEST_F(EngineUsageTest, ResetUsageMap) {
  AssertCapture asserts;
  ScriptedSource* a = Add(1, 1);
  ScriptedSource* b = Add(4, 4, u"m.mp3");
  // Uid 0 is reported by the reset, but the source is still reset and gets an entry under 0.
  ScriptedSource* none = Add(2, 0);
  for (ScriptedSource* s : {a, b, none}) {
    s->UsageKeeper().SetFlag(true);
    s->UsageKeeper().AddFreeSeg(1, 2);
  }
  // An entry that no source stands behind. The map has exactly the three sources' uids afterwards,
  // so the reset drops it instead of only emptying it.
  TLEngineTestAccess::Usage(*engine_)[77].AddFreeSeg(0, 1);
  engine_->ResetUsageMap();
  for (ScriptedSource* s : {a, b, none}) {
    EXPECT_FALSE(Used(s));
    EXPECT_TRUE(RangesOf(s).empty());
  }
  const std::map<LONG, ZDKeeper>& map = TLEngineTestAccess::Usage(*engine_);
  ASSERT_EQ(map.size(), 3u);
  for (LONG uid : {0, 1, 4}) {
    ASSERT_EQ(map.count(uid), 1u) << uid;
    EXPECT_TRUE(map.at(uid).IsEmpty());
  }
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"uid"});
  TLEngine bare(ai_, nullptr, nullptr);
  // Both collections are missing and both are reported, so the first one missing does not end the
  // reset.
  bare.ResetUsageMap();
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"m_spVSrcs.p", "m_spMSrcs.p"}));
}

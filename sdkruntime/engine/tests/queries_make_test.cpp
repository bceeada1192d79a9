// The queries, captions, proxies and usage inside whole makes over the stand-ins: a component
// style's DES production stitched and captioned, and an engine style's show read back.
#include "queries_fixture.h"

namespace {

class EngineMakeQueriesTest : public EngineQueryTest {
 protected:
  void SetUp() override {
    EngineQueryTest::SetUp();
    style_ = Create<IZDStyle>(CLSID_StandinStyle, IID_IZDStyle);
    ASSERT_EQ(style_->QueryInterface(IID_IStandinStyle, reinterpret_cast<void**>(&control_)), S_OK);
    video_ = Add(1, 1, u"v1.mpg");
    video_->SetProxies(u"v1.file.mpg", u"v1.proxy.mpg");
    video_->highlights = {{u"hello", 1, 3}};
    picture_ = Add(2, 2, u"p2.jpg");
    picture_->caption = u"beach";
    unused_ = Add(1, 4, u"v4.mpg");
    music_ = Add(4, 3, u"m3.mp3");
    // The video twice (0-5 s and 3-7 s of it), the picture between, the music under all.
    production_.visual = {Seg(1, 1, 0, 5, 0, 5, u"v1.mpg"), Seg(2, 2, 4, 9, 0, 0, u"p2.jpg"),
                          Seg(1, 1, 8, 12, 3, 7, u"v1.mpg")};
    production_.audio = {Seg(3, 1, 0, 12, 10, 22, u"m3.mp3")};
    engine_->SetAudioLevels(0.5, 0.5, 0.5, 0.5);
  }
  void TearDown() override {
    engine_.reset();
    if (control_) control_->Release();
    if (style_) style_->Release();
    EngineQueryTest::TearDown();
  }
  HRESULT Make(DWORD flags) { return engine_->StartMakeThread(&flags); }
  using Ranges = std::vector<std::pair<float, float>>;
  static Ranges RangesOf(ScriptedSource* s) {
    Ranges out;
    for (LONG i = 0; i < s->UsageKeeper().Size(); ++i)
      out.push_back({s->UsageKeeper().GetFreeSeg(i).start, s->UsageKeeper().GetFreeSeg(i).end});
    return out;
  }

  IZDStyle* style_ = nullptr;
  IStandinStyle* control_ = nullptr;
  ScriptedSource *video_ = nullptr, *picture_ = nullptr, *unused_ = nullptr, *music_ = nullptr;
  StandinTimelineModel production_;
};

}  // namespace

TEST_F(EngineMakeQueriesTest, ComponentStyleMakeCaptionsProxiesAndUsage) {
  AssertCapture asserts;
  control_->SetTimelineModel(production_);
  engine_->SetStyle(style_, false);
  ASSERT_EQ(Make(MAKE_ZANDU | MAKE_STITCH | MAKE_PARSECAPTIONS), S_OK);
  IAMTimeline* final = AsDES(Holder(TL_TYPE_FINALPREV));
  ASSERT_NE(final, nullptr);
  const StandinTimelineModel& m = ModelOf(final);
  // The preview's proxy stands in for the video, in both of its segments.
  EXPECT_EQ(m.visual[0].path, u"v1.proxy.mpg");
  EXPECT_EQ(m.visual[2].path, u"v1.proxy.mpg");
  EXPECT_EQ(m.visual[1].path, u"p2.jpg");
  // Slices cut at 4.5 and 8.5: the video's caption in the first, the picture's over the second,
  // nothing from the video's second stretch (3.5 s to 7 s of it).
  EXPECT_EQ(TLEngineTestAccess::Bounds(*engine_), (std::vector<float>{0, 4.5f, 8.5f, 12}));
  EXPECT_EQ(m.captions, (std::vector<StandinCaption>{{u"hello", 1, 3}, {u"beach", 4.5f, 8.5f}}));
  final->Release();
  // Usage, read per source from the production.
  EXPECT_EQ(RangesOf(video_), (Ranges{{0, 7}}));
  EXPECT_EQ(RangesOf(music_), (Ranges{{10, 22}}));
  EXPECT_TRUE(RangesOf(unused_).empty());
  // The queries on the stitched timeline.
  std::vector<TLSegInfo> vis, aud;
  const DWORD prev = TL_TYPE_FINALPREV;
  ASSERT_EQ(engine_->GetSegments(&prev, vis, aud), S_OK);
  EXPECT_EQ(vis.size(), 3u);
  const DWORD visual = TL_TRACK_VISUAL;
  const double at = 4.7;
  const ULONG idx = 0;
  IZDSource* src = nullptr;
  TLSegInfo seg;
  ASSERT_EQ(engine_->GetTLSegmentInfoAt(&prev, &visual, &idx, &at, &src, &seg), S_OK);
  EXPECT_EQ(src, picture_->Itf()) << "past the middle of the transition";
  src->Release();
  EXPECT_EQ(engine_->GetTLSegmentsCountAt(&prev, &visual, &at), 0) << "not counted on a DES timeline";
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"TODO: audio segment info"}) << "the make itself reports nothing";
}

TEST_F(EngineMakeQueriesTest, SavingMakeUsesTheFileProxies) {
  AssertCapture asserts;
  control_->SetTimelineModel(production_);
  engine_->SetStyle(style_, false);
  ZDVideoFormatRecord video{};
  ZDAudioFormatRecord audio{};
  engine_->SetSaveFormat(video, audio);
  ASSERT_EQ(Make(MAKE_ZANDU | MAKE_FORSAVING), S_OK);
  IAMTimeline* final = AsDES(Holder(TL_TYPE_FINALSAVE));
  ASSERT_NE(final, nullptr);
  EXPECT_EQ(ModelOf(final).visual[0].path, u"v1.file.mpg");
  EXPECT_TRUE(ModelOf(final).captions.empty()) << "no caption without the flag";
  final->Release();
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{});
}

TEST_F(EngineMakeQueriesTest, EngineStyleShowReadBack) {
  AssertCapture asserts;
  control_->SetShowModel(production_);
  engine_->SetStyle(style_, true);
  ASSERT_EQ(Make(MAKE_ZANDU | MAKE_PARSECAPTIONS), S_OK);
  // Usage from the show's segments; the unused video ends reset.
  EXPECT_EQ(RangesOf(video_), (Ranges{{0, 7}}));
  EXPECT_EQ(RangesOf(music_), (Ranges{{10, 22}}));
  EXPECT_TRUE(video_->UsageKeeper().GetFlag());
  EXPECT_FALSE(unused_->UsageKeeper().GetFlag());
  // The final holder is the production's: the queries read the show.
  const DWORD prev = TL_TYPE_FINALPREV, visual = TL_TRACK_VISUAL;
  std::vector<TLSegInfo> vis, aud;
  ASSERT_EQ(engine_->GetSegments(&prev, vis, aud), S_OK);
  EXPECT_EQ(vis.size(), 3u);
  EXPECT_EQ(aud.size(), 1u);
  const double at = 4.5;
  EXPECT_EQ(engine_->GetTLSegmentsCountAt(&prev, &visual, &at), 2);
  zandu_test::TempDir dir;
  BSTR file = SysAllocString(platform_utf8_to_utf16(dir.file("s.bmp")).c_str());
  const ULONG w = 8, h = 8;
  EXPECT_TRUE(engine_->TLSnapshotAt(&prev, &at, &w, &h, file));
  SysFreeString(file);
  // A tweak set-up refuses the show.
  EXPECT_EQ(engine_->SetupTweakTL(&prev), E_ACCESSDENIED);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"Not implemented for non-DES timeline"});
}

// The tweak list's and the clip list's binding to the engine's timelines, the forwarders, the
// make's audio-extension step and the captions placed again after a tweak; the stand-in editor
// and timeline information do the timeline work.
#include <chrono>
#include <random>
#include <thread>

#include "TimeConverter.h"
#include "queries_fixture.h"

namespace {

class EngineSetupTest : public EngineQueryTest {
 protected:
  void SetUp() override {
    EngineQueryTest::SetUp();
    style_ = Create<IZDStyle>(CLSID_StandinStyle, IID_IZDStyle);
    engine_->SetStyle(style_, false);
    outside_take_calls();
  }
  void TearDown() override {
    engine_.reset();
    if (style_) style_->Release();
    EngineQueryTest::TearDown();
  }
  static AudioExtClip Clip(const char16_t* file, double tlStart, double tlEnd) {
    return AudioExtClip(file, 0, tlEnd - tlStart, tlStart, tlEnd);
  }
  bool Push(const char16_t* file, double tlStart, double tlEnd) {
    AudioExtClip c = Clip(file, tlStart, tlEnd);
    return engine_->PushAudioExt(&c);
  }
  static std::u16string File(const AudioExtClip& c) { return c.bsFile ? std::u16string(c.bsFile) : u""; }

  IZDStyle* style_ = nullptr;
};

const std::string kNotSupported = "Not supported!", kNotDES = "Not implemented for non-DES timeline";

}  // namespace

TEST_F(EngineSetupTest, TweakTimelineBinding) {
  AssertCapture asserts;
  IAMTimeline* des = Timeline({Seg(1, 1, 0, 10, 0, 10)});
  StoreDES(TL_TYPE_TITLE, des);
  StoreDES(TL_TYPE_CREDITS, des);
  StoreDES(TL_TYPE_FINALPREV, des);
  StoreShow(TL_TYPE_FINALSAVE, StandinTimelineModel{});
  struct Row {
    DWORD type;
    HRESULT hr;
    std::vector<std::string> reports;
  } rows[] = {
      {TL_TYPE_TITLE, E_ACCESSDENIED, {kNotSupported}},  // even holding a DES timeline
      {TL_TYPE_CREDITS, E_ACCESSDENIED, {kNotSupported}},
      {TL_TYPE_FINALSAVE, E_ACCESSDENIED, {kNotDES}},  // an engine show
      {TL_TYPE_ZANDU, E_ACCESSDENIED, {kNotDES}},      // empty
      {0, E_INVALIDARG, {}},
      {6, E_INVALIDARG, {}},
      {TL_TYPE_FINALPREV, S_OK, {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(engine_->SetupTweakTL(&r.type), r.hr) << r.type;
    EXPECT_EQ(asserts.Take(), r.reports) << r.type;
    ASSERT_NE(TLEngineTestAccess::Tweaks(*engine_), nullptr) << "created on first use";
    EXPECT_EQ(TLEngineTestAccess::Tweaks(*engine_)->Timeline(), r.hr == S_OK ? des : nullptr) << r.type;
  }
  const DWORD prev = TL_TYPE_FINALPREV;
  EXPECT_EQ(engine_->SetupTweakTL(&prev), S_OK) << "released first, so bound anew";
  engine_->ReleaseTweakTL();
  EXPECT_EQ(TLEngineTestAccess::Tweaks(*engine_)->Timeline(), nullptr);
}

TEST_F(EngineSetupTest, TweakForwardersWithoutAList) {
  TweakInfo info;
  const double at = 1.0;
  EXPECT_EQ(engine_->GetTweakCount(), 0u);
  EXPECT_FALSE(engine_->GetTweakInfo(0, &info));
  EXPECT_FALSE(engine_->PopTweak(&info));
  EXPECT_FALSE(engine_->PopTweakAt(&at, &info));
  engine_->ClearTweaks(true);
  engine_->ReleaseTweakTL();
  EXPECT_EQ(TLEngineTestAccess::Tweaks(*engine_), nullptr) << "only AddTweak and SetupTweakTL create the list";
}

TEST_F(EngineSetupTest, TweakPlacesCaptionsAgain) {
  AssertCapture asserts;
  ScriptedSource* v1 = Add(1, 1, u"v1.mpg");
  ScriptedSource* v2 = Add(1, 2, u"v2.mpg");
  ScriptedSource* v3 = Add(1, 3, u"v3.mpg");
  v1->highlights = {{u"one", 2, 4}};
  v2->highlights = {{u"two", 1, 3}};
  v3->highlights = {{u"three", 5, 7}};
  IAMTimeline* final = Timeline({Seg(1, 1, 0, 10, 0, 10, u"v1.mpg"), Seg(2, 1, 9, 20, 0, 11, u"v2.mpg")},
                                {Seg(1, 1, 0, 10, 0, 10, u"v1.mpg"), Seg(2, 1, 9, 20, 0, 11, u"v2.mpg")});
  StoreDES(TL_TYPE_FINALPREV, final);
  // The last make asked for no captions; a tweak places them all the same.
  TLEngineTestAccess::SetMakeFlags(*engine_, MAKE_ZANDU | MAKE_STITCH);
  const DWORD prev = TL_TYPE_FINALPREV;
  ASSERT_EQ(engine_->SetupTweakTL(&prev), S_OK);
  ASSERT_TRUE(engine_->AddTweak(TweakInfo(Clk2RefTime(2.0f), v3->Itf(), 4, 14)));
  EXPECT_EQ(engine_->GetTweakCount(), 1u);
  TweakInfo info;
  ASSERT_TRUE(engine_->GetTweakInfo(0, &info));
  EXPECT_EQ(info.spZDSrc, v3->Itf());
  EXPECT_FALSE(engine_->GetTweakInfo(1, &info));
  EXPECT_EQ(ModelOf(final).visual[0].uid, 3);
  EXPECT_EQ(ModelOf(final).captions, (std::vector<StandinCaption>{{u"three", 1, 3}, {u"two", 10, 12}}));
  // Taking it back places them again, over the restored segment.
  TweakInfo undone;
  ASSERT_TRUE(engine_->PopTweak(&undone));
  EXPECT_EQ(undone.spZDSrc, v3->Itf());
  EXPECT_EQ(ModelOf(final).visual[0].uid, 1);
  EXPECT_EQ(ModelOf(final).captions, (std::vector<StandinCaption>{{u"one", 2, 4}, {u"two", 10, 12}}));
  // At a play location, likewise.
  ASSERT_TRUE(engine_->AddTweak(TweakInfo(Clk2RefTime(15.0f), v3->Itf(), 0, 11)));
  EXPECT_EQ(ModelOf(final).captions, (std::vector<StandinCaption>{{u"one", 2, 4}, {u"three", 14, 16}}));
  const double at = 15.0;
  ASSERT_TRUE(engine_->PopTweakAt(&at, &undone));
  EXPECT_EQ(ModelOf(final).captions, (std::vector<StandinCaption>{{u"one", 2, 4}, {u"two", 10, 12}}));
  EXPECT_TRUE(asserts.Take().empty());

  // Detached, a tweak is only recorded: no caption work.
  engine_->ReleaseTweakTL();
  outside_take_calls();
  ASSERT_TRUE(engine_->AddTweak(TweakInfo(Clk2RefTime(2.0f), v2->Itf(), 0, 10)));
  EXPECT_TRUE(Calls("ZDTimeline").empty());
  engine_->ClearTweaks(false);
  EXPECT_EQ(engine_->GetTweakCount(), 0u);
}

TEST_F(EngineSetupTest, AudioExtensionBinding) {
  AssertCapture asserts;
  IAMTimeline* main = StoreDES(TL_TYPE_ZANDU, Timeline({Seg(1, 1, 0, 10, 0, 10)}));
  IAMTimeline* title = StoreDES(TL_TYPE_TITLE, Timeline({Seg(0, 1, 0, 3, 0, 3)}));
  IAMTimeline* final = StoreDES(TL_TYPE_FINALPREV, Timeline({Seg(1, 1, 0, 10, 0, 10)}));
  StoreShow(TL_TYPE_FINALSAVE, StandinTimelineModel{});
  // The main production and the title are not supported, and still bound when they hold DES.
  for (auto [type, timeline] : {std::pair{TL_TYPE_ZANDU, main}, std::pair{TL_TYPE_TITLE, title}}) {
    EXPECT_EQ(engine_->SetupAudioExt(&type), S_OK) << type;
    EXPECT_EQ(asserts.Take(), std::vector<std::string>{kNotSupported});
    ASSERT_TRUE(Push(u"vo.wav", 1, 2));
    EXPECT_EQ(ModelOf(timeline).clips.size(), 1u) << type;
    engine_->ClearAudioExt(false);
  }
  EXPECT_EQ(ModelOf(main).clips.size(), 1u) << "a clear without applying leaves the timeline's clip";
  struct Row {
    DWORD type;
    HRESULT hr;
    std::vector<std::string> reports;
  } rows[] = {
      {TL_TYPE_ZANDU, E_ACCESSDENIED, {kNotSupported, kNotDES}},  // emptied below
      {TL_TYPE_CREDITS, E_ACCESSDENIED, {kNotSupported}},
      {TL_TYPE_FINALPREV, S_OK, {}},
      {TL_TYPE_FINALSAVE, S_OK, {}},  // an engine show: the clip list copes with it
      {0, E_INVALIDARG, {}},
      {7, E_INVALIDARG, {}},
  };
  Holder(TL_TYPE_ZANDU)->SetDESTimeline(nullptr);
  for (const Row& r : rows) {
    EXPECT_EQ(engine_->SetupAudioExt(&r.type), r.hr) << r.type;
    EXPECT_EQ(asserts.Take(), r.reports) << r.type;
  }
  const DWORD prev = TL_TYPE_FINALPREV;
  ASSERT_EQ(engine_->SetupAudioExt(&prev), S_OK);
  ASSERT_TRUE(Push(u"late.wav", 4, 5));
  EXPECT_EQ(ModelOf(final).clips.size(), 1u);
  engine_->ShutdownAudioExt();
  ASSERT_TRUE(Push(u"later.wav", 6, 7));
  EXPECT_EQ(ModelOf(final).clips.size(), 1u) << "released";
  // Without a style the binding is reported and goes on.
  TLEngine bare(ai_, &vsrcs_, &msrcs_);
  EXPECT_EQ(bare.SetupAudioExt(&prev), S_FALSE) << "its final holder is empty";
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"m_spSty.p"});
}

TEST_F(EngineSetupTest, AudioExtensionForwarders) {
  AssertCapture asserts;
  AudioExtClip out = Clip(u"untouched.wav", 1, 2);
  EXPECT_FALSE(engine_->PopAudioExt(&out)) << "an empty list";
  EXPECT_EQ(File(out), u"untouched.wav") << "nothing copied";
  EXPECT_EQ(engine_->GetAudioExtCount(), 0u);
  ASSERT_TRUE(Push(u"a.wav", 0, 2));
  ASSERT_TRUE(Push(u"b.wav", 3, 5));
  ASSERT_TRUE(Push(u"c.wav", 4, 8));
  EXPECT_EQ(engine_->GetAudioExtCount(), 3u);
  EXPECT_FALSE(engine_->GetAudioExt(3, &out)) << "an index equal to the count";
  EXPECT_EQ(File(out), u"untouched.wav");
  ASSERT_TRUE(engine_->GetAudioExt(1, &out));
  EXPECT_EQ(File(out), u"b.wav");
  std::vector<AudioExtClip> clips;
  const double at = 4.5, from = 1.0, to = 3.5;
  engine_->GetAudioClipsAt(&at, clips);
  EXPECT_EQ(clips.size(), 2u) << "stacked at 4.5";
  engine_->GetAudioClipsInRange(&from, &to, clips);
  EXPECT_EQ(clips.size(), 2u);
  ASSERT_TRUE(engine_->PopAudioExt(&out));
  EXPECT_EQ(File(out), u"c.wav") << "the last one";
  const double atB = 4.0;
  ASSERT_TRUE(engine_->PopAudioExtAt(&atB, &out));
  EXPECT_EQ(File(out), u"b.wav");
  BSTR a = SysAllocString(u"a.wav");
  ASSERT_TRUE(engine_->RemoveAudioExtByFile(a, &out));
  EXPECT_FALSE(engine_->RemoveAudioExtByFile(a, &out));
  SysFreeString(a);
  EXPECT_EQ(engine_->GetAudioExtCount(), 0u);
  ASSERT_TRUE(Push(u"d.wav", 0, 1));
  engine_->ClearAudioExt(true);
  EXPECT_EQ(engine_->GetAudioExtCount(), 0u);
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(EngineSetupTest, ApplyAudioExtensionAtTheEndOfAMake) {
  AssertCapture asserts;
  IAMTimeline* final = StoreDES(TL_TYPE_FINALPREV, Timeline({Seg(1, 1, 0, 10, 0, 10)}));
  const std::shared_ptr<HTLObj> holder = Holder(TL_TYPE_FINALPREV);
  // No clips: 1 at once, and the list is left unbound (a clip pushed later goes nowhere).
  EXPECT_EQ(engine_->ApplyAudioExt(holder), S_FALSE);
  ASSERT_TRUE(Push(u"vo.wav", 1, 3));
  EXPECT_TRUE(ModelOf(final).clips.empty());
  // With clips: applied to the final timeline, then let go of.
  EXPECT_EQ(engine_->ApplyAudioExt(holder), S_OK);
  ASSERT_EQ(ModelOf(final).clips.size(), 1u);
  EXPECT_EQ(ModelOf(final).clips[0].file, u"vo.wav");
  ASSERT_TRUE(Push(u"late.wav", 4, 5));
  EXPECT_EQ(ModelOf(final).clips.size(), 1u);
  // On an engine show the voice-over is rebuilt and the style re-makes the show.
  StoreShow(TL_TYPE_FINALSAVE, StandinTimelineModel{});
  outside_take_calls();
  EXPECT_EQ(engine_->ApplyAudioExt(Holder(TL_TYPE_FINALSAVE)), S_OK);
  EXPECT_FALSE(Calls("ZDStyle").empty());
  // Mended: a failure on the way is the result (the make takes it as its status), and the list
  // keeps no timeline.
  StoreShow(TL_TYPE_FINALSAVE, StandinTimelineModel{});
  outside_script("ZDAnalysisInfo", 3, 0, E_OUTOFMEMORY);
  EXPECT_EQ(engine_->ApplyAudioExt(Holder(TL_TYPE_FINALSAVE)), E_OUTOFMEMORY);
  outside_reset();
  ASSERT_TRUE(Push(u"after.wav", 6, 7));
  EXPECT_TRUE(Calls("ZDStyle").empty()) << "no show re-made: unbound";
  asserts.Take();
}

// The core's tweak and audio-extension calls while asynchronous makes run on the worker: each
// waits for the make step that uses the lists, the editor, the bounds or the holders (run under
// ThreadSanitizer), and every make completes.
class EditLockThreads : public EngineSetupTest {};

TEST_F(EditLockThreads, CoreCallsDuringAsynchronousMakes) {
  AssertCapture asserts;  // the lists report lookups that miss while timelines come and go
  ScriptedSource* sources[] = {Add(1, 1, u"v1.mpg"), Add(1, 2, u"v2.mpg"), Add(1, 3, u"v3.mpg")};
  sources[0]->highlights = {{u"one", 2, 4}};
  sources[1]->highlights = {{u"two", 1, 3}, {u"two more", 2, 6}};
  sources[2]->highlights = {{u"three", 5, 7}};
  IStandinStyle* control = nullptr;
  ASSERT_EQ(style_->QueryInterface(IID_IStandinStyle, reinterpret_cast<void**>(&control)), S_OK);
  StandinTimelineModel production;
  production.visual = {Seg(1, 1, 0, 10, 0, 10, u"v1.mpg"), Seg(2, 1, 9, 20, 0, 11, u"v2.mpg")};
  production.audio = production.visual;
  control->SetTimelineModel(production);
  engine_->SetAudioLevels(0.5, 0.5, 0.5, 0.5);

  std::mt19937 rng(20261228);
  auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const DWORD prev = TL_TYPE_FINALPREV;
  auto core_call = [&] {
    TweakInfo info;
    AudioExtClip clip;
    std::vector<AudioExtClip> clips;
    const double at = uniform(0, 20);
    switch (rng() % 10) {
      case 0: engine_->SetupTweakTL(&prev); break;
      case 1: engine_->AddTweak(TweakInfo(Clk2RefTime(static_cast<float>(at)), sources[rng() % 3]->Itf(), 0, 10)); break;
      case 2: engine_->PopTweak(&info); break;
      case 3: engine_->PopTweakAt(&at, &info); break;
      case 4: engine_->GetTweakInfo(engine_->GetTweakCount() / 2, &info); break;
      case 5: engine_->SetupAudioExt(&prev); break;
      case 6: Push(u"vo.wav", at, at + uniform(0.5, 3)); break;
      case 7: engine_->PopAudioExt(&clip); break;
      case 8: engine_->GetAudioClipsAt(&at, clips); break;
      default: engine_->GetAudioExtCount(); break;
    }
  };
  const DWORD flags = MAKE_ASYNC | MAKE_ZANDU | MAKE_STITCH | MAKE_APPLYTWEAKS | MAKE_PARSECAPTIONS | MAKE_APPLYAUDIOEXT;
  int overlapped = 0;
  for (int make = 0; make < 12; ++make) {
    // The first make waits in the style until calls have met it, so at least one batch of
    // calls meets a running make whatever the threads' timing; the later makes run freely.
    control->SetBlockMakes(make == 0);
    EXPECT_EQ(engine_->StartMakeThread(&flags), S_OK) << make;
    if (make == 0) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (control->RunningMakes() != 1 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
      EXPECT_EQ(control->RunningMakes(), 1);
      for (int k = 0; k < 8; ++k) core_call();
      if (TLEngineTestAccess::MakeRunning(*engine_)) ++overlapped;
      control->SetBlockMakes(false);
    }
    double progress = 0;
    HRESULT status = S_OK;
    do {
      for (int k = 0; k < 4; ++k) core_call();
      if (TLEngineTestAccess::MakeRunning(*engine_)) ++overlapped;
      status = engine_->GetMakeProgress(&progress);
      outside_take_calls();
    } while (progress < 1.0 && SUCCEEDED(status));
    EXPECT_EQ(status, S_OK) << make;
    while (TLEngineTestAccess::MakeRunning(*engine_)) std::this_thread::yield();
  }
  EXPECT_GT(overlapped, 0) << "calls met running makes";
  control->Release();
  // After the last make: its captions on the final timeline, placed again by a tweak.
  ASSERT_EQ(engine_->SetupTweakTL(&prev), S_OK);
  ASSERT_TRUE(engine_->AddTweak(TweakInfo(Clk2RefTime(2.0f), sources[2]->Itf(), 4, 14)));
  IAMTimeline* final = AsDES(Holder(TL_TYPE_FINALPREV));
  ASSERT_NE(final, nullptr);
  EXPECT_EQ(ModelOf(final).visual[0].uid, 3);
  EXPECT_FALSE(ModelOf(final).captions.empty());
  final->Release();
}

// The core's tweaks and audio extension through the runtime module: the refusals without an
// engine or a preview, the window preview of the final preview timeline (read from an XML
// timeline file into the engine) over the player stand-in, the corrections, and the clips
// measured from ffmpeg's audio files, stacked and taken off again.
#include <cmath>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>

#include "CoreHelper.h"
#include "TLEngine.h"
#include "TimeConverter.h"
#include "analysers_standin/control.h"
#include "make_fixture.h"
#include "player_standin/control.h"

namespace {

class CoreEdits : public MakeCoreTest {
 protected:
  void SetUp() override {
    MakeCoreTest::SetUp();
    ASSERT_EQ(core_->Init(0), S_OK);
    UsePlayerStandin();
    tweak_ = As<IZDTweakTimeline>(IID_IZDTweakTimeline);
    ext_ = As<IZDAudioExt>(IID_IZDAudioExt);
    query_ = As<IZDTLQuery>(IID_IZDTLQuery);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinPlayerControl, nullptr, CLSCTX_ALL, IID_IStandinPlayerControl,
                               reinterpret_cast<void**>(&players_)),
              S_OK);
  }
  void TearDown() override {
    for (IUnknown* p : {static_cast<IUnknown*>(tweak_), static_cast<IUnknown*>(ext_), static_cast<IUnknown*>(query_)})
      if (p) p->Release();
    tweak_ = nullptr;
    ext_ = nullptr;
    query_ = nullptr;
    MakeCoreTest::TearDown();
    if (players_) {
      EXPECT_EQ(players_->Live(), 0) << "a player outlived the core";
      players_->Release();
    }
  }
  // Init puts the default renderer classes back: the window renderer is the player stand-in.
  void UsePlayerStandin() {
    IZDGlobalEnvironment* env = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
    ASSERT_EQ(env->SetRenderGUID(2, CLSID_StandinPreviewPlayer), S_OK);
    env->Release();
  }
  // A make over two analysed pictures (the first time), then the timeline of `type` read from
  // an XML timeline file: one segment of the first picture per [start, stop) of `cuts`.
  void LoadTimeline(DWORD type, const std::vector<std::pair<float, float>>& cuts) {
    if (ids_.empty()) {
      Ready(0);
      ids_ = AddPictures(2);
      ASSERT_EQ(ids_.size(), 2u);
      ASSERT_EQ(Make(kMakeZandu), S_OK);
      UsePlayerStandin();
    }
    StandinTimelineModel model;
    for (auto [start, stop] : cuts) model.visual.push_back(Segment(ids_[0], start, stop, 0, stop - start));
    CoreBstr file(XmlTimeline(model, "timeline" + std::to_string(type)));
    ASSERT_EQ(query_->File2Timeline(file, type), S_OK);
  }
  // The player the core made last (the core keeps it alive).
  IStandinPlayer* Player() {
    IStandinPlayer* p = players_->LastPlayer();
    if (p) p->Release();
    return p;
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A loaded source of this runtime.
  IZDSource* Source(ULONG type, const std::string& name) {
    IZDSource* s = nullptr;
    EXPECT_EQ(core_->CreateZDSource(type, &s), S_OK);
    const std::string path = media_.file(name);
    std::ofstream(path) << name;
    EXPECT_EQ(s->LoadFile(CoreBstr(path), 0), S_OK);
    return s;
  }

  IZDTweakTimeline* tweak_ = nullptr;
  IZDAudioExt* ext_ = nullptr;
  IZDTLQuery* query_ = nullptr;
  IStandinPlayerControl* players_ = nullptr;
  std::vector<LONG> ids_;  // the pictures of the make
  zandu_test::TempDir media_;
};

// Without an engine and without a preview: each method's refusal, with its last error.
TEST_F(CoreEdits, RefusalsWithoutEngineOrPreview) {
  double d = 7.0;
  ULONG u = 7;
  LONG l = 7;
  IZDSource* src = nullptr;
  struct Row {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT hr;
    const char* error;  // the last error afterwards ("" when none is recorded)
  } rows[] = {
      {"SetupTweakTL", [&] { return tweak_->SetupTweakTL(4, 1, 0, 0, 320, 240, 0); }, E_ACCESSDENIED,
       "104 No timeline available"},
      {"PopTweakTL", [&] { return tweak_->PopTweakTL(&d, &src, &d, &d); }, E_ACCESSDENIED,
       "104 No tweak information available"},
      {"PopTweakTLAt", [&] { return tweak_->PopTweakTLAt(1.0, &d, &src, &d, &d); }, E_ACCESSDENIED,
       "104 No tweak information available"},
      {"GetTweakTLInfo", [&] { return tweak_->GetTweakTLInfo(0, &d, &src, &d, &d); }, E_ACCESSDENIED,
       "104 No tweak information available"},
      {"PlayTweakTL", [&] { return tweak_->PlayTweakTL(); }, E_ACCESSDENIED, "104 No renderer"},
      {"PauseTweakTL", [&] { return tweak_->PauseTweakTL(&d); }, E_ACCESSDENIED, "104 No renderer"},
      {"StopTweakTL", [&] { return tweak_->StopTweakTL(); }, E_ACCESSDENIED, "104 No renderer"},
      {"GetTweakTLPlayLocation", [&] { return tweak_->GetTweakTLPlayLocation(&d); }, E_ACCESSDENIED, "104 No renderer"},
      {"SeekToTweakTLPlayLocation", [&] { return tweak_->SeekToTweakTLPlayLocation(1.0); }, E_ACCESSDENIED,
       "104 No renderer"},
      {"RefreshTweakTL", [&] { return tweak_->RefreshTweakTL(1, 0, 0, 320, 240, 0); }, S_FALSE, ""},
      {"GetTweakTLRenderStatus", [&] { return tweak_->GetTweakTLRenderStatus(&u); }, S_FALSE, ""},
      {"TweakTLInfoCount", [&] { return tweak_->get_TweakTLInfoCount(&u); }, S_FALSE, ""},
      {"ClearTweakTLInfo", [&] { return tweak_->ClearTweakTLInfo(VARIANT_TRUE); }, S_OK, ""},
      {"ShutdownTweakTL", [&] { return tweak_->ShutdownTweakTL(); }, S_OK, ""},
      {"TweakTLSegment null source", [&] { return tweak_->TweakTLSegment(1.0, nullptr, 0, 1); }, E_INVALIDARG, ""},
      {"SetupAudioExt", [&] { return ext_->SetupAudioExt(4, 0, 0, 0, 320, 240, 0); }, E_ACCESSDENIED,
       "104 No timelines available"},
      {"PopAudioExt", [&] { return ext_->PopAudioExt(&d, &d, &l, nullptr); }, E_ACCESSDENIED,
       "104 No timelines available"},
      {"PopAudioExtAt", [&] { return ext_->PopAudioExtAt(1.0, &d, &d, &l, nullptr); }, E_ACCESSDENIED,
       "104 No timelines available"},
      {"GetAudioExt", [&] { return ext_->GetAudioExt(0, &d, &d, &l, nullptr); }, E_ACCESSDENIED,
       "104 No timelines available"},
      {"RemoveAudioExtByFile", [&] { return ext_->RemoveAudioExtByFile(CoreBstr(u"a.mp3"), &d, &d, &l); }, S_FALSE, ""},
      {"ClearAudioExtInfo", [&] { return ext_->ClearAudioExtInfo(VARIANT_TRUE); }, S_FALSE, ""},
      {"AudioExtCount", [&] { return ext_->get_AudioExtCount(&u); }, S_FALSE, ""},
      {"CacheStackedAudioExtAt", [&] { return ext_->CacheStackedAudioExtAt(0.0, 1.0, &u); }, S_FALSE, ""},
      {"GetCachedStackedAudioExt", [&] { return ext_->GetCachedStackedAudioExt(0, &d, &d, &l, nullptr); },
       E_INVALIDARG, "103 ulIdx out-of-range"},
      {"PlayAudioExt", [&] { return ext_->PlayAudioExt(); }, E_ACCESSDENIED, "104 No renderer"},
      {"PauseAudioExt", [&] { return ext_->PauseAudioExt(nullptr); }, E_ACCESSDENIED, "104 No renderer"},
      {"StopAudioExt", [&] { return ext_->StopAudioExt(); }, E_ACCESSDENIED, "104 No renderer"},
      {"GetAudioExtPlayLocation", [&] { return ext_->GetAudioExtPlayLocation(&d); }, E_ACCESSDENIED, "104 No renderer"},
      {"SeekToAudioExtPlayLocation", [&] { return ext_->SeekToAudioExtPlayLocation(1.0); }, E_ACCESSDENIED,
       "104 No renderer"},
      {"RefreshAudioExt", [&] { return ext_->RefreshAudioExt(1, 0, 0, 320, 240, 0); }, S_FALSE, ""},
      {"GetAudioExtRenderStatus", [&] { return ext_->GetAudioExtRenderStatus(&u); }, S_FALSE, ""},
      {"UpdateAudioExtTrackMix", [&] { return ext_->UpdateAudioExtTrackMix(); }, S_FALSE, ""},
      {"ShutdownAudioExt", [&] { return ext_->ShutdownAudioExt(); }, S_OK, ""},
  };
  for (const Row& r : rows) {
    // A recognisable last error before the call: a refusal without one leaves it.
    EXPECT_EQ(core_->AddSourceFile(3, CoreBstr(u"x"), 0), E_INVALIDARG);
    EXPECT_EQ(r.call(), r.hr) << r.what;
    EXPECT_EQ(LastError(), *r.error ? r.error : "103 Unknown source type") << r.what;
  }
  EXPECT_EQ(d, 7.0) << "refused calls leave the out values";
  EXPECT_EQ(src, nullptr);
  EXPECT_EQ(tweak_->GetTweakTLRenderVolume(nullptr), E_POINTER);
  EXPECT_EQ(tweak_->GetTweakTLRenderStatus(nullptr), E_POINTER);
  EXPECT_EQ(tweak_->GetTweakTLPlayLocation(nullptr), E_POINTER);
  EXPECT_EQ(ext_->get_AudioExtCount(nullptr), E_POINTER);
  EXPECT_EQ(ext_->CacheStackedAudioExtAt(0, 1, nullptr), E_POINTER);
  EXPECT_EQ(ext_->GetAudioExtRenderVolume(nullptr), E_POINTER);
  // A negative location means the preview's play location: without a preview it is refused.
  IZDSource* video = Source(SRC_TYPE_VIDEO, "v.avi");
  EXPECT_EQ(tweak_->TweakTLSegment(-1.0, video, 0, 1), E_INVALIDARG);
  EXPECT_EQ(LastError(), "103 Invalid lfTLPlayLoc");
  video->Release();
  EXPECT_EQ(players_->Live(), 0) << "nothing made a renderer";
}

// Volumes are kept as attenuations without a preview; a new preview starts at full level.
TEST_F(CoreEdits, PreviewVolumes) {
  const CoreHelper helper;
  struct Row {
    double level;
    LONG attenuation;
  } rows[] = {{0.0, -10000}, {1.0, 0}, {0.3, helper.LevelToVolume(0.3)}, {0.5, helper.LevelToVolume(0.5)}};
  for (const Row& r : rows) {
    double got = -1;
    EXPECT_EQ(tweak_->SetTweakTLRenderVolume(r.level), S_OK);
    EXPECT_EQ(tweak_->GetTweakTLRenderVolume(&got), S_OK);
    EXPECT_DOUBLE_EQ(got, helper.VolumeToLevel(r.attenuation)) << r.level;
    EXPECT_EQ(ext_->SetAudioExtRenderVolume(r.level), S_OK);
    EXPECT_EQ(ext_->GetAudioExtRenderVolume(&got), S_OK);
    EXPECT_DOUBLE_EQ(got, helper.VolumeToLevel(r.attenuation)) << r.level;
  }
  EXPECT_EQ(tweak_->SetTweakTLRenderVolume(0.3), S_OK);
  EXPECT_EQ(ext_->SetAudioExtRenderVolume(0.3), S_OK);
  LoadTimeline(TL_TYPE_FINALPREV, {{0, 5}, {5, 10}});
  ASSERT_EQ(tweak_->SetupTweakTL(TL_TYPE_FINALPREV, 1, 0, 0, 320, 240, 0), S_OK);
  double got = 0;
  EXPECT_EQ(tweak_->GetTweakTLRenderVolume(&got), S_OK);
  EXPECT_EQ(got, 1.0);
  EXPECT_EQ(Player()->State().volume, 0);
  ASSERT_EQ(ext_->SetupAudioExt(TL_TYPE_FINALPREV, 1, 0, 0, 320, 240, 0), S_OK);
  EXPECT_EQ(ext_->GetAudioExtRenderVolume(&got), S_OK);
  EXPECT_EQ(got, 1.0);
  // With a preview the renderer follows.
  EXPECT_EQ(ext_->SetAudioExtRenderVolume(0.0), S_OK);
  EXPECT_EQ(Player()->State().volume, -10000);
  outside_script("ZDPreviewPlayer", 34, 0, E_FAIL);
  EXPECT_EQ(ext_->SetAudioExtRenderVolume(1.0), S_FALSE) << "a refused volume is kept all the same";
  EXPECT_EQ(ext_->GetAudioExtRenderVolume(&got), S_OK);
  EXPECT_EQ(got, 1.0);
}

// The set-up's calls on the window renderer, with and without the host's drain window; a null
// owner prepares the list and makes no preview.
TEST_F(CoreEdits, PreviewSetUp) {
  LoadTimeline(TL_TYPE_FINALPREV, {{0, 5}, {5, 10}});
  EXPECT_EQ(tweak_->SetupTweakTL(TL_TYPE_FINALPREV, 0, 0, 0, 320, 240, 0), S_OK);
  EXPECT_EQ(players_->Live(), 0);
  EXPECT_EQ(tweak_->PlayTweakTL(), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "104 No renderer");
  // The list takes DES timelines of the types 1, 4 and 5 only.
  EXPECT_EQ(tweak_->SetupTweakTL(TL_TYPE_TITLE, 0, 0, 0, 320, 240, 0), E_ACCESSDENIED);
  EXPECT_EQ(tweak_->SetupTweakTL(TL_TYPE_ZANDU, 0, 0, 0, 320, 240, 0), S_OK) << "the make's production";
  EXPECT_EQ(tweak_->SetupTweakTL(9, 0, 0, 0, 320, 240, 0), E_INVALIDARG);
  struct Row {
    DWORD_PTR drain;
    const char* window;
  } rows[] = {{0, "18: 10, 20, 320, 240, 119"}, {0x99, "54: 10, 20, 320, 240, 119, 153"}};
  for (const Row& r : rows) {
    outside_take_calls();
    ASSERT_EQ(tweak_->SetupTweakTL(TL_TYPE_FINALPREV, 0x77, 10, 20, 320, 240, r.drain), S_OK);
    const std::vector<std::string> calls = Calls("ZDPreviewPlayer");
    const std::vector<std::string> expected = {"26: timeline", r.window, "34: -10000", "35: 0", "7: Run", "9: Stop",
                                               "15: ", "17: ", "35: -1", "34: 0"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(players_->Live(), 1) << "the set-up replaces the renderer";
  }
  ULONG status = 9;
  EXPECT_EQ(tweak_->GetTweakTLRenderStatus(&status), S_OK);
  EXPECT_EQ(status, 1u) << "stopped at the start";
  // Refresh: hidden without an owner, else shown in the new place.
  outside_take_calls();
  EXPECT_EQ(tweak_->RefreshTweakTL(0, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(tweak_->RefreshTweakTL(0x78, 1, 2, 3, 4, 0x99), S_OK);
  EXPECT_EQ(Calls("ZDPreviewPlayer"), (std::vector<std::string>{"35: 0", "35: -1", "18: 1, 2, 3, 4, 120"}));
  // A failing renderer call fails the set-up with its result.
  outside_script("ZDPreviewPlayer", 26, 0, E_FAIL);
  EXPECT_EQ(tweak_->SetupTweakTL(TL_TYPE_FINALPREV, 0x77, 0, 0, 320, 240, 0), E_FAIL);
  outside_reset();
  EXPECT_EQ(tweak_->ShutdownTweakTL(), S_OK);
  EXPECT_EQ(players_->Live(), 0);
  EXPECT_EQ(tweak_->StopTweakTL(), E_ACCESSDENIED);
}

// Play locations: from the positions while playing, the end (on the 1/128 s grid) with one
// RenderDone "ZDCORE" at every query that finds an end event; seeks by clock time.
TEST_F(CoreEdits, PlayLocationsAndTheEnd) {
  LoadTimeline(TL_TYPE_FINALPREV, {{0, 5}, {5, 10}});
  Advise();
  struct Preview {
    const char* name;
    std::function<HRESULT()> setup, play;
    std::function<HRESULT(double*)> location, pause;
    std::function<HRESULT(double)> seek;
  } previews[] = {
      {"tweak", [&] { return tweak_->SetupTweakTL(TL_TYPE_FINALPREV, 1, 0, 0, 320, 240, 0); },
       [&] { return tweak_->PlayTweakTL(); }, [&](double* p) { return tweak_->GetTweakTLPlayLocation(p); },
       [&](double* p) { return tweak_->PauseTweakTL(p); }, [&](double p) { return tweak_->SeekToTweakTLPlayLocation(p); }},
      {"audio extension", [&] { return ext_->SetupAudioExt(TL_TYPE_FINALPREV, 1, 0, 0, 320, 240, 0); },
       [&] { return ext_->PlayAudioExt(); }, [&](double* p) { return ext_->GetAudioExtPlayLocation(p); },
       [&](double* p) { return ext_->PauseAudioExt(p); }, [&](double p) { return ext_->SeekToAudioExtPlayLocation(p); }},
  };
  for (const Preview& v : previews) {
    // A grid whose end is not on the 1/128 s grid: 250 frames of 1/30 s.
    players_->SetDefaultGrid(333333, 250);
    ASSERT_EQ(v.setup(), S_OK) << v.name;
    IStandinPlayer* player = Player();
    const LONGLONG end = player->State().end;
    ASSERT_GT(end, 0);
    ASSERT_EQ(v.play(), S_OK);
    player->Advance(end / 4);
    double at = -1;
    ASSERT_EQ(v.location(&at), S_OK);
    const double expected = RefTime2Clk(end) * (static_cast<double>(player->State().position) / end);
    EXPECT_DOUBLE_EQ(at, expected) << v.name;
    ASSERT_EQ(v.pause(&at), S_OK);
    EXPECT_DOUBLE_EQ(at, expected) << v.name;
    ASSERT_EQ(v.seek(2.5), S_OK);
    EXPECT_EQ(player->State().position, Clk2RefTime(2.5f) / 333333 * 333333) << v.name << ": the frame at 2.5 s";
    EXPECT_TRUE(sink_.Texts().empty());
    // The end: the end time, one event per query that finds an end event.
    for (LONG code : {1, 2, 3}) {
      player->QueueEvent(code, 0, 0);
      ASSERT_EQ(v.location(&at), S_OK);
      EXPECT_EQ(at, RefTime2Clk(end)) << v.name << " " << code;
      EXPECT_EQ(sink_.Texts(), std::vector<std::string>{"RenderDone ZDCORE"}) << v.name << " " << code;
    }
    player->QueueEvent(4, 0, 0);  // no end
    ASSERT_EQ(v.location(&at), S_OK);
    EXPECT_TRUE(sink_.Texts().empty()) << v.name;
    outside_script("ZDPreviewPlayer", 15, 0, E_FAIL);
    EXPECT_EQ(v.location(&at), E_UNEXPECTED) << v.name;
    outside_reset();
  }
}

}  // namespace

namespace {

// Corrections before any timeline: the engine is made, the list keeps them in order; taking
// them back hands out the newest first and then refuses.
TEST_F(CoreEdits, CorrectionsWithoutATimeline) {
  IZDSource* a = Source(SRC_TYPE_VIDEO, "a.avi");
  IZDSource* b = Source(SRC_TYPE_VIDEO, "b.avi");
  ASSERT_EQ(tweak_->TweakTLSegment(1.0, a, 0.5, 2.0), S_OK);
  ASSERT_EQ(tweak_->TweakTLSegment(3.25, b, 1.0, 1.5), S_OK);
  ULONG n = 0;
  EXPECT_EQ(tweak_->get_TweakTLInfoCount(&n), S_OK);
  EXPECT_EQ(n, 2u);
  double at = -1, start = -1, end = -1;
  IZDSource* got = nullptr;
  EXPECT_EQ(tweak_->GetTweakTLInfo(0, &at, &got, &start, &end), S_OK);
  EXPECT_EQ(at, 1.0);
  EXPECT_EQ(got, a);
  EXPECT_EQ(start, 0.5);
  EXPECT_EQ(end, 2.0);
  if (got) got->Release();
  EXPECT_EQ(tweak_->GetTweakTLInfo(1, nullptr, nullptr, nullptr, &end), S_OK) << "null out pointers are skipped";
  EXPECT_EQ(end, 1.5);
  EXPECT_EQ(tweak_->GetTweakTLInfo(2, &at, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(LastError(), "101 Failed to obtain tweak information");
  // Not attached to a timeline: nothing can be found at a place.
  EXPECT_EQ(tweak_->PopTweakTLAt(1.0, &at, nullptr, nullptr, nullptr), E_FAIL);
  got = nullptr;
  EXPECT_EQ(tweak_->PopTweakTL(&at, &got, &start, &end), S_OK);
  EXPECT_EQ(at, 3.25);
  EXPECT_EQ(got, b);
  if (got) got->Release();
  EXPECT_EQ(tweak_->PopTweakTL(&at, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(at, 1.0);
  at = 9.0;
  EXPECT_EQ(tweak_->PopTweakTL(&at, nullptr, &start, nullptr), E_FAIL);
  EXPECT_EQ(LastError(), "101 Failed to obtain tweak information");
  EXPECT_EQ(at, 9.0) << "the out values stay";
  EXPECT_EQ(tweak_->get_TweakTLInfoCount(&n), S_OK);
  EXPECT_EQ(n, 0u);
  // Clearing keeps working on the empty list.
  ASSERT_EQ(tweak_->TweakTLSegment(2.0, a, 0, 1), S_OK);
  EXPECT_EQ(tweak_->ClearTweakTLInfo(VARIANT_FALSE), S_OK);
  EXPECT_EQ(tweak_->get_TweakTLInfoCount(&n), S_OK);
  EXPECT_EQ(n, 0u);
  a->Release();
  b->Release();
}

// With the preview playing, a negative location tweaks the segment at the play location; the
// list is attached to the timeline, so the segment plays the new portion until it is taken
// back, and a place without a segment is refused.
TEST_F(CoreEdits, CorrectionsOnTheTimeline) {
  LoadTimeline(TL_TYPE_FINALPREV, {{0, 5}, {5, 10}});
  players_->SetDefaultGrid(400000, 250);
  ASSERT_EQ(tweak_->SetupTweakTL(TL_TYPE_FINALPREV, 1, 0, 0, 320, 240, 0), S_OK);
  ASSERT_EQ(tweak_->PlayTweakTL(), S_OK);
  Player()->Advance(20000000);  // 2 s
  double here = -1;
  ASSERT_EQ(tweak_->GetTweakTLPlayLocation(&here), S_OK);
  // A picture for a picture segment (the exchange keeps the kind).
  const std::string picture = Picture("a");
  IZDSource* a = nullptr;
  ASSERT_EQ(core_->CreateZDSource(SRC_TYPE_IMAGE, &a), S_OK);
  ASSERT_EQ(a->LoadFile(CoreBstr(picture), 0), S_OK);
  ASSERT_EQ(tweak_->TweakTLSegment(-1.0, a, 0.25, 1.5), S_OK);
  double at = -1;
  EXPECT_EQ(tweak_->GetTweakTLInfo(0, &at, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(at, RefTime2Clk(Clk2RefTime(static_cast<float>(here))));
  const std::string out = media_.file("out.xml");
  ASSERT_EQ(query_->Timeline2File(TL_TYPE_FINALPREV, CoreBstr(out)), S_OK);
  const std::string tweaked = ReadText(out);
  EXPECT_NE(tweaked.find(picture), std::string::npos) << tweaked;
  EXPECT_EQ(tweak_->TweakTLSegment(12.0, a, 0, 1), E_FAIL) << "no segment plays at 12 s";
  EXPECT_EQ(LastError(), "101 Failed to add tweak action");
  ULONG n = 0;
  EXPECT_EQ(tweak_->get_TweakTLInfoCount(&n), S_OK);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(tweak_->PopTweakTLAt(7.0, &at, nullptr, nullptr, nullptr), E_FAIL) << "nothing was done at 7 s";
  IZDSource* got = nullptr;
  EXPECT_EQ(tweak_->PopTweakTLAt(1.0, &at, &got, nullptr, nullptr), S_OK);
  EXPECT_EQ(got, a);
  if (got) got->Release();
  ASSERT_EQ(query_->Timeline2File(TL_TYPE_FINALPREV, CoreBstr(out)), S_OK);
  EXPECT_EQ(ReadText(out).find(picture), std::string::npos) << "taken back";
  // The corrections outlive the preview's shutdown.
  ASSERT_EQ(tweak_->TweakTLSegment(6.0, a, 0, 1), S_OK);
  EXPECT_EQ(tweak_->ShutdownTweakTL(), S_OK);
  EXPECT_EQ(tweak_->get_TweakTLInfoCount(&n), S_OK);
  EXPECT_EQ(n, 1u);
  a->Release();
}

// Clips laid on before any make: the engine is made; overlaps are refused unless forced, a
// forced clip stacks one level up; lookups, the cache and the ways to take clips off.
TEST_F(CoreEdits, AudioClipsStackAndComeOff) {
  const CoreBstr a(u"a.mp3"), b(u"b.mp3");
  ASSERT_EQ(ext_->PushAudioExtFile(a, 1.0, 3.0, -1, VARIANT_FALSE), S_OK);
  ULONG n = 0;
  EXPECT_EQ(ext_->get_AudioExtCount(&n), S_OK);
  EXPECT_EQ(n, 1u);
  double start = -1, end = -1;
  LONG z = -2;
  CoreBstr file;
  EXPECT_EQ(ext_->GetAudioExt(0, &start, &end, &z, &file), S_OK);
  EXPECT_EQ(start, 1.0);
  EXPECT_EQ(end, 3.0);
  EXPECT_EQ(z, 0);
  EXPECT_EQ(file.utf8(), "a.mp3");
  EXPECT_EQ(ext_->GetAudioExt(1, &start, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(LastError(), "103 Cannot find clip");

  EXPECT_EQ(ext_->PushAudioExtFile(b, 2.0, 4.0, -1, VARIANT_FALSE), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "101 Overlapping audio extension clips exists in the timeline");
  EXPECT_EQ(ext_->PushAudioExtFile(b, 2.0, 4.0, -1, VARIANT_TRUE), S_OK);
  EXPECT_EQ(ext_->GetAudioExt(1, &start, &end, &z, nullptr), S_OK);
  EXPECT_EQ(z, 1) << "a forced clip lands above the one it overlaps";
  EXPECT_EQ(ext_->PushAudioExtFile(a, 6.0, 7.0, 5, VARIANT_FALSE), S_OK);
  EXPECT_EQ(ext_->GetAudioExt(2, nullptr, nullptr, &z, nullptr), S_OK);
  EXPECT_EQ(z, 5) << "a level given is kept";

  // The cache: the clips at a time (twice spelt), or over a range; a snapshot.
  struct Row {
    double start, end;
    ULONG count;
  } rows[] = {{2.5, 2.5, 2}, {2.5, -1.0, 2}, {0.0, 1.5, 1}, {3.5, 6.5, 2}, {4.0, 4.0, 0}, {8.0, 9.0, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(ext_->CacheStackedAudioExtAt(r.start, r.end, &n), S_OK);
    EXPECT_EQ(n, r.count) << r.start << " " << r.end;
  }
  EXPECT_EQ(ext_->CacheStackedAudioExtAt(2.5, 2.5, &n), S_OK);
  EXPECT_EQ(ext_->GetCachedStackedAudioExt(1, &start, &end, &z, &file), S_OK);
  EXPECT_EQ(file.utf8(), "b.mp3");
  EXPECT_EQ(ext_->GetCachedStackedAudioExt(2, &start, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(LastError(), "103 ulIdx out-of-range");

  // At a time where two stack, the upper one comes off; the cache does not follow.
  EXPECT_EQ(ext_->PopAudioExtAt(2.5, &start, &end, &z, &file), S_OK);
  EXPECT_EQ(file.utf8(), "b.mp3");
  EXPECT_EQ(z, 1);
  EXPECT_EQ(ext_->GetCachedStackedAudioExt(1, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(ext_->PopAudioExtAt(3.0, &start, nullptr, nullptr, nullptr), E_FAIL) << "the end is not inside";
  EXPECT_EQ(LastError(), "103 Failed to remove clip");
  // By file name, case-sensitive; the oldest of the name.
  EXPECT_EQ(ext_->RemoveAudioExtByFile(CoreBstr(u"A.mp3"), &start, &end, &z), E_FAIL);
  EXPECT_EQ(LastError(), "101 Failed to remove clip");
  EXPECT_EQ(ext_->RemoveAudioExtByFile(a, &start, &end, &z), S_OK);
  EXPECT_EQ(start, 1.0);
  EXPECT_EQ(ext_->get_AudioExtCount(&n), S_OK);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(ext_->PopAudioExt(&start, &end, &z, &file), S_OK);
  EXPECT_EQ(start, 6.0);
  EXPECT_EQ(ext_->PopAudioExt(&start, &end, &z, &file), E_FAIL);
  EXPECT_EQ(LastError(), "101 No audio extension information available");
  ASSERT_EQ(ext_->PushAudioExtFile(a, 1.0, 3.0, -1, VARIANT_FALSE), S_OK);
  EXPECT_EQ(ext_->ClearAudioExtInfo(VARIANT_TRUE), S_OK);
  EXPECT_EQ(ext_->get_AudioExtCount(&n), S_OK);
  EXPECT_EQ(n, 0u);
}

// Each pushed file is measured: MPEG audio by its frames, so the clip's source end lies within
// 1/128 s of what ffprobe's packets add up to (constant and variable bit rates, 22.05 kHz).
// The clips reach the timeline when the list is prepared on it, with their source ranges.
TEST_F(CoreEdits, PushedFilesAreMeasuredByTheirFrames) {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
    GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  struct Row {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"cbr.mp2", {"-ar", "44100", "-c:a", "mp2", "-b:a", "192k"}},
      {"cbr.mp3", {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k"}},
      {"vbr.mp3", {"-ar", "44100", "-c:a", "libmp3lame", "-q:a", "4"}},
      {"low.mp3", {"-ar", "22050", "-c:a", "libmp3lame", "-b:a", "64k"}},
  };
  std::map<std::string, double> probed;
  double at = 0.0;
  for (const Row& r : rows) {
    const std::string path = media_.file(r.name);
    std::vector<std::string> args = {"-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2.3"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok()) << r.name;
    double sum = 0.0;
    for (const zandu_test::Fields& p : zandu_test::probe_packets(path, "a:0")) sum += std::stod(p.at("duration_time"));
    probed[path] = sum;
    ASSERT_EQ(ext_->PushAudioExtFile(CoreBstr(path), at, at + 2.0, -1, VARIANT_FALSE), S_OK) << r.name;
    at += 3.0;
  }
  LoadTimeline(TL_TYPE_FINALPREV, {{0, 6}, {6, 12}});
  ASSERT_EQ(ext_->SetupAudioExt(TL_TYPE_FINALPREV, 0, 0, 0, 0, 0, 0), S_OK);
  const std::string out = media_.file("out.xml");
  ASSERT_EQ(query_->Timeline2File(TL_TYPE_FINALPREV, CoreBstr(out)), S_OK);
  const std::string xml = ReadText(out);
  for (const auto& [path, seconds] : probed) {
    // <audioext src="..." start=".." stop=".." mstart=".." mstop=".." ...> in 100-ns units.
    const size_t clip = xml.find("src=\"" + path + "\"");
    ASSERT_NE(clip, std::string::npos) << path << "\n" << xml;
    const size_t mstop = xml.find("mstop=\"", clip);
    ASSERT_NE(mstop, std::string::npos);
    const double end = std::stod(xml.substr(mstop + 7)) / 1e7;
    EXPECT_NEAR(end, seconds, 1.0 / 128) << path;
  }
}

// A make with an engine style: the final preview is an engine show, so the preview is the
// outside engine's (no window renderer), at full level with the production's mix; the
// methods answer as the engine preview's. (The stand-in's show has no timeline object, so the
// engine makes no renderer for it: nothing plays and the location stays at the start.)
TEST_F(CoreEdits, EnginePreviewOfAnEngineShow) {
  UseEngineStyle();
  AddPictures(2);
  ASSERT_EQ(Make(kMakeZandu), S_OK);
  UsePlayerStandin();
  Advise();
  ASSERT_EQ(ext_->SetAudioExtRenderVolume(0.25), S_OK);
  outside_take_calls();
  ASSERT_EQ(ext_->SetupAudioExt(TL_TYPE_FINALPREV, 0x77, 0, 0, 320, 240, 0), S_OK);
  const std::vector<std::string> calls = Calls("ORBEngine");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].substr(0, 4), "44: ") << "a view";
  EXPECT_EQ(calls[1].substr(0, 4), "45: ") << "a renderer for the show";
  EXPECT_NE(calls[1].find("show visual"), std::string::npos);
  EXPECT_EQ(players_->Live(), 0) << "no window renderer for an engine show";
  double level = 0;
  EXPECT_EQ(ext_->GetAudioExtRenderVolume(&level), S_OK);
  EXPECT_EQ(level, 1.0);
  ULONG status = 9;
  EXPECT_EQ(ext_->GetAudioExtRenderStatus(&status), S_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ext_->UpdateAudioExtTrackMix(), S_OK);
  EXPECT_EQ(ext_->PlayAudioExt(), S_OK);
  double at = -1;
  EXPECT_EQ(ext_->GetAudioExtPlayLocation(&at), S_OK);
  EXPECT_EQ(at, 0.0);
  EXPECT_EQ(ext_->SeekToAudioExtPlayLocation(1.0), S_OK);
  at = -1;
  EXPECT_EQ(ext_->PauseAudioExt(&at), S_OK);
  EXPECT_EQ(at, 0.0);
  EXPECT_EQ(ext_->StopAudioExt(), S_OK);
  EXPECT_EQ(ext_->RefreshAudioExt(0x78, 0, 0, 320, 240, 0), S_OK);
  EXPECT_TRUE(sink_.Texts().empty()) << "the engine preview fires no RenderDone";
  EXPECT_EQ(ext_->ShutdownAudioExt(), S_OK);
  EXPECT_EQ(ext_->PlayAudioExt(), E_ACCESSDENIED);
  EXPECT_EQ(ext_->UpdateAudioExtTrackMix(), S_FALSE);
}

}  // namespace

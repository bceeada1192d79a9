// Tests of the single-source renderer: the renderer and the video source built in, the
// environment's window renderer the preview player stand-in (a 10 s grid at 25 frames a
// second), the renderer handed the test's environment as the core hands it its own.
#pragma once

#include <string>

#include "../../sources/tests/video_fixture.h"
#include "ZDRenderer_HX.h"
#include "player_standin/control.h"

class RendererHXTest : public VideoTest {
 protected:
  void RegisterClasses() override {
    VideoTest::RegisterClasses();
    ComRegisterBuiltinClass(CLSID_ZDRenderer_HX, &ZDCreateRenderer_HX);
  }
  void SetUp() override {
    VideoTest::SetUp();
    env_->SetRenderGUID(2, CLSID_StandinPreviewPlayer);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinPlayerControl, nullptr, CLSCTX_ALL, IID_IStandinPlayerControl,
                               reinterpret_cast<void**>(&players_)),
              S_OK);
    players_->SetDefaultGrid(400000, 250);
  }
  void TearDown() override {
    if (players_) {
      EXPECT_EQ(players_->Live(), 0) << "players left";
      players_->Release();
    }
    VideoTest::TearDown();
  }

  // A renderer with the test's environment.
  IZDRenderHX* NewRenderer() {
    IZDRenderHX* r = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ZDRenderer_HX, nullptr, CLSCTX_ALL, IID_IZDRenderHX, reinterpret_cast<void**>(&r)),
              S_OK);
    if (r) static_cast<CZDRenderer_HX*>(r)->SetEnv(env_);
    return r;
  }
  // A loaded video of a 10 s clip using [start, stop].
  IZDSource* Video(double start = 2.0, double stop = 8.0, const std::string& name = "clip.avi") {
    IZDSource* v = LoadedVideo(Clip(name), 10.0f, LOAD_PROBEMEDIA);
    EXPECT_EQ(v->put_Start(start), S_OK);
    EXPECT_EQ(v->put_Stop(stop), S_OK);
    return v;
  }
  // Set up on a fresh video; the video's reference stays with the renderer.
  HRESULT SetUpOn(IZDRenderHX* r, double start = 2.0, double stop = 8.0) {
    IZDSource* v = Video(start, stop);
    const HRESULT hr = r->Setup(v, 7, 0, 0, 320, 240, 0);
    v->Release();
    return hr;
  }
  // The message GetLastErrorDescription gives (empty for S_FALSE, which it must then give
  // again); `hr` receives its result.
  static std::string Described(IZDRender* r, HRESULT* hr = nullptr) {
    BSTR text = nullptr;
    const HRESULT got = r->GetLastErrorDescription(&text);
    if (hr) *hr = got;
    std::string out = Narrow(text);
    SysFreeString(text);
    return out;
  }
  // The player stand-in made last (the source's preview player once set up).
  StandinPlayerState LastPlayerState() {
    IStandinPlayer* p = players_->LastPlayer();
    if (!p) return {};
    const StandinPlayerState st = p->State();
    p->Release();
    return st;
  }
  // The player calls of one slot since the log was last taken.
  static int PlayerCalls(int slot, std::string* args = nullptr) {
    int n = 0;
    for (const OutsideCall& c : outside_take_calls())
      if (c.object == "ZDPreviewPlayer" && c.slot == slot) {
        ++n;
        if (args) *args = c.args;
      }
    return n;
  }

  IStandinPlayerControl* players_ = nullptr;
};

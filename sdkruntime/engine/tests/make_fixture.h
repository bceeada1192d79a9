// The make over the outside stand-ins: a component or engine style, two text modules, the
// analysis-information object and the timeline editor, registered into the test's registry
// folder; the calls they log are the recorded sequences the tests compare.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../base/tests/assert_capture.h"
#include "../../env/tests/stub_collection.h"
#include "../../outside/tests/standin_fixture.h"
#include "CritSecLock.h"
#include "TLEngine.h"
#include "styles_standin/control.h"
#include "timeline_standin/model.h"

// The fields the tests set and read that the engine's interface does not reach.
class TLEngineTestAccess {
 public:
  static HANDLE Thread(TLEngine& e) {
    CritSecLock lock(e.m_csMake);
    return e.m_hMakeThread;
  }
  static bool Running(TLEngine& e) {
    CritSecLock lock(e.m_csMake);
    return e.m_bMakeRunning;
  }
  static bool CancelFlag(TLEngine& e) { return e.m_bCancel.load(); }
  static void SetCancelFlag(TLEngine& e, bool on) { e.m_bCancel = on; }
  static DWORD Cookie(TLEngine& e) { return e.m_dwSinkCookie; }
  static double Progress(TLEngine& e) {
    double p = 0;
    e.GetMakeProgress(&p);
    return p;
  }
  static std::shared_ptr<HTLObj> PremixPrev(TLEngine& e) { return e.m_hPremixPrevTL; }
  static std::shared_ptr<HTLObj> PremixSave(TLEngine& e) { return e.m_hPremixSaveTL; }
  static IZDTimeline* Editor(TLEngine& e) { return e.m_spZDTL; }
  static double Duration(TLEngine& e, DWORD type) { return *e.DurationOf(type); }
  static std::vector<float>& Bounds(TLEngine& e) { return e.m_FinalTLSegBounds; }
  static std::shared_ptr<TweakList>& Tweaks(TLEngine& e) { return e.m_spTweakList; }
  static HANDLE DoneEvent(TLEngine& e) { return e.m_hMakeDone; }
  // The make itself on this thread, as a start would run it, without the start's reset.
  static HRESULT RunMakeNow(TLEngine& e, DWORD flags) {
    e.m_dwMakeFlags = flags;
    return e.RunMake();
  }
};

// One recorded call as "object slot: arguments".
inline std::vector<std::string> CallTexts(const std::vector<OutsideCall>& calls) {
  std::vector<std::string> out;
  for (const OutsideCall& c : calls) out.push_back(c.object + " " + std::to_string(c.slot) + ": " + c.args);
  return out;
}

class MakeTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    ai_ = Create<IUnknown>(CLSID_ZDAnalysisInfo, IID_IZDAnalysisInfo);
    style_ = Create<IZDStyle>(CLSID_StandinStyle, IID_IZDStyle);
    title_ = Create<IZDTextModule>(CLSID_StandinTextModulePlain, IID_IZDTextModule);
    credits_ = Create<IZDTextModule>(CLSID_StandinTextModulePlain, IID_IZDTextModule);
    ASSERT_TRUE(ai_ && style_ && title_ && credits_);
    style_->QueryInterface(IID_IStandinStyle, reinterpret_cast<void**>(&control_));
    ASSERT_NE(control_, nullptr);
    engine_ = std::make_unique<TLEngine>(ai_, &vsrcs_, &msrcs_);
    Prepare(*engine_, false);
    outside_take_calls();
  }
  void TearDown() override {
    engine_.reset();
    for (IUnknown* p : {static_cast<IUnknown*>(control_), static_cast<IUnknown*>(credits_),
                        static_cast<IUnknown*>(title_), static_cast<IUnknown*>(style_), ai_})
      if (p) p->Release();
    StandinTest::TearDown();
  }
  // The request as the core stores it: style, texts, levels and the save format.
  void Prepare(TLEngine& e, bool engineStyle, bool engineTexts = false) {
    e.SetStyle(style_, engineStyle);
    e.SetTitle(title_, engineTexts);
    e.SetCredits(credits_, engineTexts);
    e.SetAudioLevels(0.5, 0.25, 0.75, 1.0);
    ZDVideoFormatRecord video{};
    ZDAudioFormatRecord audio{};
    for (DWORD i = 0; i < 14; ++i) video.words[i] = i + 1;
    for (DWORD i = 0; i < 6; ++i) audio.words[i] = 100 + i;
    e.SetSaveFormat(video, audio);
  }
  HRESULT Make(DWORD flags) { return engine_->StartMakeThread(&flags); }
  std::vector<std::string> Taken() { return CallTexts(outside_take_calls()); }
  std::shared_ptr<HTLObj> Holder(DWORD type) {
    std::shared_ptr<HTLObj> h;
    EXPECT_EQ(engine_->GetTimeline(&type, &h), S_OK);
    return h;
  }
  // The model of the DES timeline a holder holds (null when it holds none).
  StandinTimelineModel* ModelOf(DWORD type) {
    IAMTimeline* t = AsDES(Holder(type));
    if (!t) return nullptr;
    StandinTimelineModel* m = StandinModelOf(t);
    t->Release();
    return m;
  }
  double Progress() { return TLEngineTestAccess::Progress(*engine_); }
  HRESULT Status() {
    double p = 0;
    return engine_->GetMakeProgress(&p);
  }

  IUnknown* ai_ = nullptr;
  IZDStyle* style_ = nullptr;
  IStandinStyle* control_ = nullptr;
  IZDTextModule* title_ = nullptr;
  IZDTextModule* credits_ = nullptr;
  StubCollection vsrcs_, msrcs_;
  std::unique_ptr<TLEngine> engine_;
};

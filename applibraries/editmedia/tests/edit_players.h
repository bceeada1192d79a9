// For the edit data's tests: the main player and the dummy player of one video, both player
// stand-ins on a frame grid of 25 frames a second, made by the runtime's render factory as the
// renderer makes them, with a video set and the call log emptied.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "CaptionRecord.h"
#include "Environment.h"
#include "RenderFactory.h"
#include "TimeConverter.h"
#include "TimeRange.h"
#include "outside/recording.h"
#include "player_standin/session.h"

inline constexpr LONGLONG kFrame = 400000;  // 25 frames a second

inline std::ostream& operator<<(std::ostream& os, const TimeRange& r) {
  return os << "(" << r.ctStart << ", " << r.ctEnd << ")";
}

// The clock time of the frame the player shows at t.
inline float Snapped(float t) { return RefTime2Clk(Clk2RefTime(t) / kFrame * kFrame); }
inline LONGLONG Ref(double seconds) { return static_cast<LONGLONG>(seconds * 10000000.0 + 0.5); }

// A caption's text and format for the caption operations; owns its text.
struct TestCaption {
  explicit TestCaption(const char16_t* text, ULONG color = 0xff) {
    record.text = SysAllocString(text);
    record.color = color;
    record.rectX = 0.25;
    record.vertAlign = 2;
  }
  ~TestCaption() { SysFreeString(record.text); }
  TestCaption(const TestCaption&) = delete;
  TestCaption& operator=(const TestCaption&) = delete;
  operator const CaptionRecord&() const { return record; }
  CaptionRecord record{};
};

class EditPlayers {
 public:
  // `frames` frames of the grid on both players (1000: 40 s).
  void Open(LONGLONG frames = 1000) {
    session_.Open(ZDRT_DOUBLES_DIR);
    main = session_.player();
    mainControl = session_.control();
    ASSERT_NE(mainControl, nullptr);
    Environment env;
    env.SetRenderGUID(2, CLSID_StandinPreviewPlayer);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(RenderFactory::CreateWndRenderer(env, &unknown), S_OK);
    dummy = static_cast<IZDPreviewPlayer*>(unknown);
    ASSERT_EQ(dummy->QueryInterface(IID_IStandinPlayer, reinterpret_cast<void**>(&dummyControl)), S_OK);
    BSTR file = SysAllocString(u"/m/clip.mpg");
    for (IStandinPlayer* c : {mainControl, dummyControl}) c->SetGrid(kFrame, frames);
    for (IZDPreviewPlayer* p : {main, dummy}) ASSERT_EQ(p->SetVideoInputFile(file), S_OK);
    SysFreeString(file);
    outside_take_calls();
  }
  ~EditPlayers() {
    if (dummyControl) dummyControl->Release();
    if (dummy) dummy->Release();
  }

  // Puts the main player at t (paused) and forgets the calls.
  void PausedAt(double seconds) {
    main->Pause();
    main->SetPosition(Ref(seconds));
    outside_take_calls();
  }
  void PlayingAt(double seconds) {
    main->SetPosition(Ref(seconds));
    main->Run();
    outside_take_calls();
  }
  LONGLONG MainPosition() { return mainControl->State().position; }
  LONGLONG DummyPosition() { return dummyControl->State().position; }

  IZDPreviewPlayer* main = nullptr;
  IStandinPlayer* mainControl = nullptr;
  IZDPreviewPlayer* dummy = nullptr;
  IStandinPlayer* dummyControl = nullptr;

 private:
  StandinPlayerSession session_;
};

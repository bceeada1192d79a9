// The preview player stand-in as the runtime reaches it: made by the render factory for render
// type 2, its slots and extended interface, its virtual clock and events, and the render
// status the core helper reads from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "CoreHelper.h"
#include "RenderFactory.h"
#include "com/api.h"
#include "outside/recording.h"
#include "player_standin/control.h"
#include "player_standin/session.h"
#include "zandu_test/peers.h"

namespace {

constexpr LONGLONG kFrame = 400000;  // 25 frames a second

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.Open(ZDRT_DOUBLES_DIR);
    player_ = session_.player();
    control_ = session_.control();
    ASSERT_NE(control_, nullptr);
    control_->SetGrid(kFrame, 10);
  }
  void Load() {
    BSTR file = SysAllocString(u"/m/clip.mpg");
    ASSERT_EQ(player_->SetVideoInputFile(file), S_OK);
    SysFreeString(file);
  }
  DWORD Status() const { return CoreHelper().GetRenderStatus(player_); }
  LONGLONG Position() {
    LONGLONG current = -1;
    EXPECT_EQ(player_->GetPositions(&current, nullptr), S_OK);
    return current;
  }

  StandinPlayerSession session_;
  IZDPreviewPlayer* player_ = nullptr;
  IStandinPlayer* control_ = nullptr;
};

TEST_F(PlayerTest, NothingToAskBeforeMedia) {
  LONG state = 0;
  LONGLONG current = 0, end = 0;
  EXPECT_TRUE(FAILED(player_->GetState(&state)));
  EXPECT_TRUE(FAILED(player_->GetPositions(&current, &end)));
  EXPECT_TRUE(FAILED(player_->Run()));
  EXPECT_EQ(Status(), 0u);
}

// State queries and the core helper's status through a whole playback.
TEST_F(PlayerTest, StateQueriesThroughAPlayback) {
  Load();
  struct Row {
    const char* step;
    HRESULT q11, q12, q13;
    DWORD status;
  };
  auto check = [&](const Row& r) {
    EXPECT_EQ(SUCCEEDED(player_->StateQuery11()), SUCCEEDED(r.q11)) << r.step;
    EXPECT_EQ(player_->StateQuery12(), r.q12) << r.step;
    EXPECT_EQ(SUCCEEDED(player_->StateQuery13()), SUCCEEDED(r.q13)) << r.step;
    EXPECT_EQ(Status(), r.status) << r.step;
  };
  check({"loaded", S_OK, E_FAIL, S_OK, 1});
  ASSERT_EQ(player_->Run(), S_OK);
  check({"playing", E_FAIL, S_FALSE, S_OK, 2});
  control_->Advance(3 * kFrame + 100);
  ASSERT_EQ(player_->Pause(), S_OK);
  check({"paused", S_OK, E_FAIL, S_OK, 3});
  EXPECT_EQ(Position(), 3 * kFrame + 100);
  LONG code = 0, p1 = 0, p2 = 0;
  EXPECT_TRUE(FAILED(player_->GetEvent(&code, &p1, &p2)));  // nothing pending yet
  ASSERT_EQ(player_->Run(), S_OK);
  control_->Advance(100 * kFrame);
  check({"completed", S_OK, S_OK, E_FAIL, 0});
  EXPECT_EQ(Position(), 10 * kFrame);
  ASSERT_EQ(player_->GetEvent(&code, &p1, &p2), S_OK);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(FAILED(player_->GetEvent(&code, &p1, &p2)));
  ASSERT_EQ(player_->Stop(), S_OK);
  check({"stopped at the end", S_OK, E_FAIL, S_OK, 3});  // Stop keeps the position
}

// Positions on the frame grid: the next frame shown, steps, snapping and the extended seek.
TEST_F(PlayerTest, FrameGrid) {
  Load();
  ASSERT_EQ(player_->SetPosition(2 * kFrame + 7), S_OK);
  EXPECT_EQ(Position(), 2 * kFrame);
  EXPECT_EQ(player_->StepForward(), S_OK);
  EXPECT_EQ(Position(), 3 * kFrame);
  EXPECT_EQ(player_->StepBack(), S_OK);
  EXPECT_EQ(player_->StepBack(), S_OK);
  EXPECT_EQ(player_->StepBack(), S_OK);
  EXPECT_EQ(Position(), 0);
  EXPECT_EQ(player_->StepBack(), S_FALSE);  // at the first frame
  ASSERT_EQ(player_->SetPosition(100 * kFrame), S_OK);
  EXPECT_EQ(Position(), 9 * kFrame);  // the last frame
  EXPECT_EQ(player_->StepForward(), S_FALSE);

  IZDPreviewPlayerEx* ex = nullptr;
  ASSERT_EQ(player_->QueryInterface(IID_IZDPreviewPlayerEx, reinterpret_cast<void**>(&ex)), S_OK);
  LONGLONG t = 5 * kFrame + kFrame / 2;
  EXPECT_EQ(ex->SnapToFrame(&t, 0), S_OK);
  EXPECT_EQ(t, 5 * kFrame);
  t = -5;
  EXPECT_EQ(ex->SnapToFrame(&t, 0), S_OK);
  EXPECT_EQ(t, 0);
  t = 4 * kFrame + 1;
  DWORD a = 1, c = 3;
  outside_take_calls();
  EXPECT_EQ(ex->SeekEx(&t, &a, 0, nullptr, &c), S_OK);
  EXPECT_EQ(t, 4 * kFrame);
  EXPECT_EQ(Position(), 4 * kFrame);
  const std::vector<OutsideCall> calls = outside_take_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], (OutsideCall{"ZDPreviewPlayer", 44, "1600001, 1, 0, (null), 3"}));
  EXPECT_EQ(ex->SnapToFrame(nullptr, 0), E_POINTER);
  ex->Release();

  ASSERT_EQ(player_->SetStopPosition(6 * kFrame), S_OK);  // the clip's end
  LONGLONG current = 0, end = 0;
  EXPECT_EQ(player_->GetPositions(&current, &end), S_OK);
  EXPECT_EQ(end, 6 * kFrame);
  EXPECT_EQ(current, 4 * kFrame);
}

// The window, volume and visibility slots keep what they were given; every call is logged and
// any can be made to fail.
TEST_F(PlayerTest, SettersAndTheCallLog) {
  Load();
  EXPECT_EQ(player_->SetWindowPositionEx(1, 2, 320, 240, 0x1234, 0x5678), S_OK);
  EXPECT_EQ(player_->SetVolume(-2500), S_OK);
  EXPECT_EQ(player_->SetVolume(1), E_INVALIDARG);
  EXPECT_EQ(player_->SetVisible(0), S_OK);
  StandinPlayerState s = control_->State();
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.drain, 0x5678u);
  EXPECT_EQ(s.volume, -2500);
  EXPECT_EQ(s.visible, 0);
  EXPECT_EQ(s.videoFile, u"/m/clip.mpg");
  EXPECT_EQ(player_->SetWindowPosition(0, 0, 64, 48, 0x99), S_OK);
  EXPECT_EQ(control_->State().drain, 0u);
  outside_script("ZDPreviewPlayer", 7, 1, E_OUTOFMEMORY);
  EXPECT_EQ(player_->Run(), E_OUTOFMEMORY);
  EXPECT_EQ(control_->State().state, StandinPlayState::Stopped);
  EXPECT_EQ(player_->Run(), S_OK);
  control_->QueueEvent(3, 7, 8);  // an error abort the test raises
  LONG code = 0, p1 = 0, p2 = 0;
  EXPECT_EQ(player_->GetEvent(&code, &p1, &p2), S_OK);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(p1, 7);
  std::vector<int> slots;
  for (const OutsideCall& call : outside_take_calls())
    if (call.object == "ZDPreviewPlayer") slots.push_back(call.slot);
  EXPECT_EQ(slots, (std::vector<int>{25, 54, 34, 34, 35, 18, 7, 7, 14}));
  BSTR audio = SysAllocString(u"/m/song.mp3");
  EXPECT_EQ(player_->SetInputFile(audio), S_OK);
  SysFreeString(audio);
  EXPECT_EQ(control_->State().state, StandinPlayState::Stopped);  // new media stops at its start
  EXPECT_EQ(player_->SetInputFile(nullptr), E_INVALIDARG);
}

}  // namespace

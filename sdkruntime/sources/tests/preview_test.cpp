// The video preview over the player stand-in: setup refusals, the used part as the progress
// scale, seeks, one RenderDone per end, the end lowered to the media's, volume and window.
#include "base_event_sink.h"
#include "player_standin/control.h"
#include "video_fixture.h"

namespace {

class PreviewTest : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    env_->SetRenderGUID(2, CLSID_StandinPreviewPlayer);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinPlayerControl, nullptr, CLSCTX_ALL, IID_IStandinPlayerControl,
                               reinterpret_cast<void**>(&players_)),
              S_OK);
    players_->SetDefaultGrid(400000, 250);  // 10 s at 25 frames a second
  }
  void TearDown() override {
    if (players_) {
      EXPECT_EQ(players_->Live(), 0);
      players_->Release();
    }
    VideoTest::TearDown();
  }
  IStandinPlayer* Player() { return players_->LastPlayer(); }
  StandinPlayerState State() {
    IStandinPlayer* p = players_->LastPlayer();
    StandinPlayerState st = p->State();
    p->Release();
    return st;
  }
  IZDPreviewPlayer* PlayerItf() {
    IStandinPlayer* p = Player();
    IZDPreviewPlayer* itf = nullptr;
    p->QueryInterface(IID_IZDPreviewPlayer, reinterpret_cast<void**>(&itf));
    p->Release();
    return itf;
  }
  IStandinPlayerControl* players_ = nullptr;
};

TEST_F(PreviewTest, SetupNeedsARangeAndAPlayer) {
  IZDSource* v = LoadedVideo(Clip("p.avi"), 10.0f);  // no LOAD_PROBEMEDIA: Start and Stop unset
  EXPECT_EQ(v->SetupRender(1, 0, 0, 320, 240, 0), E_ACCESSDENIED);
  EXPECT_EQ(LastError(v), "LoadFile first");
  double p = 0;
  EXPECT_EQ(v->GetRenderProgress(&p), E_ACCESSDENIED);
  EXPECT_EQ(LastError(v), "No renderer");
  EXPECT_EQ(v->SeekToProgress(0.5), E_ACCESSDENIED);
  EXPECT_EQ(v->StartRenderProc(), E_ACCESSDENIED);
  ULONG status = 9;
  EXPECT_EQ(v->GetRenderStatus(&status), S_FALSE);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(v->RefreshRender(1, 0, 0, 1, 1, 0), S_FALSE);
  EXPECT_EQ(v->ShutdownRender(), S_FALSE);
  v->Release();
}

TEST_F(PreviewTest, ProgressSeeksAndOneRenderDonePerEnd) {
  const std::string path = Clip("play.avi");
  IZDSource* v = LoadedVideo(path, 10.0f, LOAD_PROBEMEDIA);
  EventSink sink(v);
  ASSERT_TRUE(sink.Advised());
  v->put_Start(2);
  v->put_Stop(4);
  ASSERT_EQ(v->put_RenderVolume(0.5), S_OK);  // kept for the setup
  ASSERT_EQ(v->SetupRender(7, 1, 2, 320, 240, 0), S_OK);
  StandinPlayerState st = State();
  IStandinPlayer* raw = nullptr;
  EXPECT_EQ(Narrow(st.videoFile), path);
  EXPECT_EQ(st.position, 20000000);  // the first frame of the used part
  EXPECT_EQ(st.state, StandinPlayState::Paused);
  EXPECT_EQ(st.visible, -1);
  double level = 0;
  v->get_RenderVolume(&level);
  EXPECT_NE(st.volume, -10000);  // silent during the setup, then the kept volume
  EXPECT_NEAR(level, 0.5, 0.05);

  EXPECT_EQ(v->SeekToProgress(0.5), S_OK);
  EXPECT_EQ(State().position, 30000000);
  EXPECT_EQ(v->SeekToProgress(1.0001), E_INVALIDARG);
  EXPECT_EQ(LastError(v), "lfProg out-of-range");
  EXPECT_EQ(v->SeekToProgress(0), S_OK);
  EXPECT_EQ(v->SeekToProgress(1), S_OK);
  // Before Start the progress is 0, not negative.
  IZDPreviewPlayer* itf = PlayerItf();
  itf->SetPosition(0);
  double p = -1;
  EXPECT_EQ(v->GetRenderProgress(&p), S_OK);
  EXPECT_EQ(p, 0.0);
  // Play to the end of the part: progress 1.0 and one RenderDone; the player is back at 2 s.
  ASSERT_EQ(v->StartRenderProc(), S_OK);
  EXPECT_EQ(State().position, 20000000);
  raw = Player();
  raw->Advance(15000000);
  EXPECT_EQ(v->GetRenderProgress(&p), S_OK);
  EXPECT_DOUBLE_EQ(p, 0.75);
  raw->Advance(100000000);  // past the media's end: playback completes
  EXPECT_EQ(v->GetRenderProgress(&p), S_OK);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(sink.Count(4, path), 1);
  EXPECT_EQ(raw->State().position, 20000000);
  EXPECT_EQ(v->GetRenderProgress(&p), S_OK);
  EXPECT_EQ(v->GetRenderProgress(&p), S_OK);
  EXPECT_EQ(sink.Count(4), 1);
  // A second run, a second end.
  ASSERT_EQ(v->StartRenderProc(), S_OK);
  raw->Advance(100000000);
  v->GetRenderProgress(&p);
  v->GetRenderProgress(&p);
  EXPECT_EQ(sink.Count(4), 2);
  // An abort event while playing ends the preview too.
  ASSERT_EQ(v->StartRenderProc(), S_OK);
  raw->QueueEvent(2, 0, 0);
  v->GetRenderProgress(&p);
  EXPECT_EQ(sink.Count(4), 3);
  raw->Release();
  itf->Release();
  EXPECT_EQ(v->RefreshRender(0, 0, 0, 1, 1, 0), S_OK);  // hides only
  raw = Player();
  EXPECT_EQ(raw->State().visible, 0);
  raw->Release();
  EXPECT_EQ(v->ShutdownRender(), S_OK);
  EXPECT_EQ(v->ShutdownRender(), S_FALSE);
  v->Release();
}

TEST_F(PreviewTest, EndLoweredToTheMedias) {
  players_->SetDefaultGrid(400000, 100);  // the media ends at 4 s
  IZDSource* v = LoadedVideo(Clip("short.avi"), 10.0f, LOAD_PROBEMEDIA);
  v->put_Stop(8);
  ASSERT_EQ(v->SetupRender(7, 0, 0, 320, 240, 9), S_OK);  // with a drain window
  IStandinPlayer* raw = Player();
  EXPECT_EQ(raw->State().drain, 9u);
  EXPECT_EQ(raw->State().state, StandinPlayState::Stopped);  // a part from 0 is stopped
  ASSERT_EQ(v->StartRenderProc(), S_OK);
  raw->Advance(20000000);
  double p = 0;
  v->GetRenderProgress(&p);
  EXPECT_DOUBLE_EQ(p, 0.5);  // of the media's 4 s, not of 8
  raw->Advance(20000000);
  v->GetRenderProgress(&p);
  EXPECT_EQ(p, 1.0);
  raw->Release();
  v->Release();
}

}  // namespace

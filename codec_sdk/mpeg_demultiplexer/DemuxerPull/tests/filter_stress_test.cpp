// Control from the graph while the filter streams: random Run, Pause, Stop, seeks, rate changes
// and disconnections on a four-pin VOB whose sinks stall and release. No hang, no sample after
// Stop returned, and a run to the end completes exactly once.
#include <chrono>
#include <random>
#include <thread>

#include "filter_graph.h"

namespace mpgdmx_graph {
namespace {

class FilterStressTest : public GraphTest {};

size_t Count(const Playback& play) {
  size_t n = 0;
  for (const OutputPin& o : play.outputs) n += o.sink->SampleCount();
  return n;
}

TEST_F(FilterStressTest, RandomControlOnFourPinVob) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = dir_.file("four.vob");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-map", "0:v", "-map", "1:a",
                              "-map", "1:a", "-map", "1:a", "-c:v", "mpeg2video", "-g", "12", "-c:a:0", "mp2",
                              "-c:a:1", "ac3", "-c:a:2", "pcm_dvd", "-t", "4", "-f", "vob", path}));
  Playback play(path);
  ASSERT_EQ(play.connect, S_OK);
  ASSERT_EQ(play.outputs.size(), 4u);
  std::mt19937 rng(74);
  for (int step = 0; step < 40; ++step) {
    switch (rng() % 7) {
      case 0:
        play.control->Run();
        break;
      case 1:
        play.control->Pause();
        break;
      case 2: {
        for (OutputPin& o : play.outputs) o.sink->SetStall(false);
        ASSERT_EQ(play.control->Stop(), S_OK);
        const size_t after = Count(play);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(Count(play), after) << "samples after Stop returned";
        break;
      }
      case 3: {
        LONGLONG at = LONGLONG(rng() % 35) * 1000000;
        play.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        break;
      }
      case 4:
        play.seeking->SetRate((rng() & 1) ? 2.0 : 1.0);
        break;
      case 5: {
        OutputPin& o = play.outputs[rng() % play.outputs.size()];
        o.sink->SetStall(!o.sink->StalledNow());
        break;
      }
      default: {
        // A disconnection and reconnection of one pin, while stopped.
        for (OutputPin& o : play.outputs) o.sink->SetStall(false);
        play.control->Stop();
        OutputPin& o = play.outputs[rng() % play.outputs.size()];
        IPin* peer = nullptr;
        if (o.sink->Input()->ConnectedTo(&peer) == S_OK) {
          play.graph->Disconnect(peer);
          play.graph->Disconnect(o.sink->Input());
          EXPECT_EQ(play.graph->ConnectDirect(peer, o.sink->Input(), nullptr), S_OK);
          peer->Release();
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
  }
  for (OutputPin& o : play.outputs) o.sink->SetStall(false);
  ASSERT_EQ(play.control->Stop(), S_OK);
  play.seeking->SetRate(1.0);
  LONGLONG zero = 0;
  play.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  // Events of the random part are not counted.
  play.DrainEvents();
  ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
  int completes = 0;
  LONG code;
  LONG_PTR p1, p2;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (play.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    completes += code == EC_COMPLETE;
    play.events->FreeEventParams(code, p1, p2);
  }
  // The one the wait saw stays queued; no other follows.
  EXPECT_EQ(completes, 1);
}

}  // namespace
}  // namespace mpgdmx_graph

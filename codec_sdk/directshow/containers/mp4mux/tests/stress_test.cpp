// Two pushed inputs under random Pause, Run and Stop (also under ThreadSanitizer): no race, no
// hang, and every file the filter finished is read by ffprobe.
#include <chrono>
#include <random>
#include <thread>

#include "mux_fixture.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterStress : public RegistryTest {};

TEST_F(Mp4MuxFilterStress, RandomStateChangesWithTwoInputs) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  std::vector<Input> inputs = {H264Input(s), AacInput(s)};
  zandu_test::TempDir dir;
  const std::string path = dir.file("stress.mp4");
  MuxGraph g;
  for (const Input& in : inputs) ASSERT_EQ(g.AddInput(in.type), S_OK);
  ASSERT_EQ(g.ToFileWriter(path), S_OK);
  std::mt19937 rng(20261228);
  int finished = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(g.control->Run(), S_OK);
    g.PushAll(inputs);
    // A few random pauses and runs, then a stop at a random moment (or after the end).
    const int changes = int(rng() % 3);
    for (int c = 0; c < changes; ++c) {
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
      EXPECT_EQ(rng() % 2 ? g.control->Pause() : g.control->Run(), S_OK);
    }
    const bool toTheEnd = rng() % 3 == 0;
    bool complete = false;
    if (toTheEnd) {
      ASSERT_EQ(g.control->Run(), S_OK);
      g.WaitEvents(60000);
      complete = !g.codes.empty() && g.codes.back().first == EC_COMPLETE;
      EXPECT_TRUE(complete);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
      // The multiplexer stops first and so finishes the file with the streams cut off.
      if (rng() % 2) {
        EXPECT_EQ(g.mux->Stop(), S_OK);
        complete = true;
      }
    }
    EXPECT_EQ(g.control->Stop(), S_OK);
    for (PushSource* src : g.sources) src->WaitIdle();
    if (complete) {
      ++finished;
      EXPECT_EQ(zandu_test::probe_streams(path).size(), 2u);
    }
    // Events of the round are not carried into the next one.
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (g.events->GetEvent(&code, &p1, &p2, 0) == S_OK) g.events->FreeEventParams(code, p1, p2);
  }
  EXPECT_GT(finished, 0);
}

}  // namespace
}  // namespace mp4muxf_test

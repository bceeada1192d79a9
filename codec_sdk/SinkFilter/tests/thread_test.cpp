// Threads: a push source writes while the test thread runs, pauses and stops the graph at
// random, gives new file names and changes parameters; nothing hangs, and ThreadSanitizer
// finds no race.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sink_support.h"

using namespace sink_test;

TEST(SinkThreads, RandomStatesNamesAndParametersWhileWriting) {
  for (bool index : {false, true}) {
    SCOPED_TRACE(index ? "index on" : "index off");
    zandu_test::TempDir dir;
    graph gr(1 << 16);
    ASSERT_EQ(gr.sink->SetFileName(W(dir.file("t.mpg")).c_str(), nullptr), S_OK);
    if (index) {
      ASSERT_EQ(set_param(gr.sink, SINK_IndexFile, VT_UINT, 1), S_OK);
    }
    // With the index on, an MPEG-2 video stream (when ffmpeg can make one), so detection,
    // parsing and the group writes run against the state changes.
    std::vector<uint8_t> bytes = random_bytes(3 << 20, 61);
    if (index && zandu_test::peer_available("ffmpeg") &&
        zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=704x576:rate=25:duration=3,noise=alls=40:allf=t+u", "-c:v",
                            "mpeg2video", "-q:v", "3", "-f", "mpeg2video", dir.file("in.m2v")})
            .ok())
      bytes = zandu_test::read_file(dir.file("in.m2v"));
    std::mt19937 rng(62);
    for (int step = 0; step < 60; ++step) {
      switch (rng() % 7) {
        case 0:
        case 1:
          gr.control->Run();
          break;
        case 2:
          gr.control->Pause();
          break;
        case 3:
          gr.control->Stop();
          break;
        case 4: {
          const char* names[4] = {"t0.mpg", "t1.mpg", "t2.mpg", "t3.mpg"};
          gr.sink->SetFileName(W(dir.file(names[rng() % 4])).c_str(), nullptr);
          break;
        }
        case 5: {
          VARIANT v{};
          v.vt = VT_UI8;
          v.ullVal = 64 + rng() % 512;
          gr.sink->Config().SetValue(&SINK_CropSize, &v);
          v.vt = VT_UINT;
          v.uintVal = rng() % 3;
          gr.sink->Config().SetValue(&SINK_CropMode, &v);
          gr.sink->Config().ApplyPending(0);
          break;
        }
        default: {
          VARIANT v{};
          v.vt = VT_UINT;
          v.uintVal = 0xE0 + rng() % 2;
          gr.sink->Config().SetValue(&SINK_StreamID, &v);
          if (rng() % 2) gr.sink->Config().ApplyPending(0);
          break;
        }
      }
      std::vector<PushItem> items = random_pieces(
          std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(1 + rng() % (bytes.size() / 8))), rng, 30000);
      items.pop_back();
      gr.source->Push(std::move(items));
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 5));
    }
    gr.source->WaitIdle();
    EXPECT_EQ(gr.control->Stop(), S_OK);
  }
}

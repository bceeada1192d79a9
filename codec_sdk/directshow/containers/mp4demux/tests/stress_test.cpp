// Random Run, Pause, Stop, seeks and Annex B switches on a playing graph: no race, no deadlock,
// and between two flushes each audio sample once, in order. (Runs under TSan too.)
#include <random>
#include <thread>

#include "mp4demux_fixture.h"

namespace mp4demux_test {
namespace {

class Mp4DemuxStress : public RegistryTest {};

TEST_F(Mp4DemuxStress, RandomStateChangesSeeksAndSwitches) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string file = dir_.file("stress.mp4");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                                  "sine=sample_rate=44100", "-t", "4", "-c:v", "libx264", "-bf", "2", "-g", "25",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4", file})
                  .ok());
  DemuxGraph g(file);
  ASSERT_EQ(g.connect, S_OK);
  IMediaSeeking* seeking = nullptr;
  ASSERT_EQ(g.demux->GetPin(2)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  IModuleConfig* config = nullptr;
  ASSERT_EQ(g.demux->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
  std::mt19937 rng(11);
  for (int step = 0; step < 40; ++step) {
    switch (rng() % 5) {
      case 0: EXPECT_GE(g.control->Run(), 0); break;
      case 1: EXPECT_GE(g.control->Pause(), 0); break;
      case 2: EXPECT_EQ(g.control->Stop(), S_OK); break;
      case 3: {
        LONGLONG at = LONGLONG(rng() % 38000000);
        EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        break;
      }
      default: {
        // A switch reconnects the video pin, which the graph allows while stopped.
        EXPECT_EQ(g.control->Stop(), S_OK);
        VARIANT v{};
        v.vt = VT_I4;
        v.lVal = LONG(rng() % 2);
        config->SetValue(&MP4DMX_AnnexB, &v);
        EXPECT_EQ(config->ApplyPending(0), S_OK);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 30));
  }
  EXPECT_EQ(g.control->Stop(), S_OK);
  config->Release();
  seeking->Release();
  // Audio between flushes and stops: strictly increasing starts.
  std::vector<Record> records = g.sinks[1]->Records();
  REFERENCE_TIME last = std::numeric_limits<REFERENCE_TIME>::min();
  for (const Record& r : records) {
    if (r.kind == Record::kEndFlush || r.kind == Record::kNewSegment || r.kind == Record::kEndOfStream) {
      last = std::numeric_limits<REFERENCE_TIME>::min();
    } else if (r.kind == Record::kSample) {
      if (r.flags & AM_SAMPLE_DATADISCONTINUITY) last = std::numeric_limits<REFERENCE_TIME>::min();
      EXPECT_GT(r.start, last);
      last = r.start;
    }
  }
}

}  // namespace
}  // namespace mp4demux_test

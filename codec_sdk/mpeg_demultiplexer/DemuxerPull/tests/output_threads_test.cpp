// The pins under threads (run under TSan too): a pull thread feeds an MPEG-2 pin and an LPCM
// pin (half the chunks in hand-over batches) without pause while the control thread runs, pauses and stops the graph, flushes, seeks,
// ends the stream and makes the sinks stall and release at random. Nothing races or hangs, and
// once Stop returns no sample reaches a sink until the next Run.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "output_support.h"
#include "spl_test/made_files.h"
#include "zandu_test/peers.h"

using namespace output_test;

TEST(OutputPinsThreaded, RandomStatesFlushesSeeksAndStallingSinks) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& f = spl_test::MakeOnce("t.m2v", {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-t", "2", "-c:v",
                                               "mpeg2video", "-g", "6", "-f", "mpeg2video"});
  ASSERT_FALSE(f.path.empty());
  const GUID subtype = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  ReadMemory mem(f.bytes.size() + 4096);
  BYTE* data = mem.Load(f.bytes);
  auto* owner = new OwnerFilter(mem.alloc);
  PinGraph g(owner);
  DMX::DemuxerPinOutput* video = owner->AddPin<DMX::DemuxerPinOutputVideo<DMX::PinDelivererVideoMPEG>>(
      Sid(0xE0), new DMX::SRStreamVES(Sid(0xE0), 4000000, 400000, SPL_VES::VESStreamDetector()),
      TypeOf(MEDIATYPE_Video, subtype));
  DMX::DemuxerPinOutput* pcm = owner->AddPin<DMX::DemuxerPinOutputSimple>(
      Sid(0xBD, 0xA0), new DMX::SRStreamPES(Sid(0xBD, 0xA0), 1536000), TypeOf(MEDIATYPE_Audio, subtype));
  RecordingSink* sinks[2] = {g.Connect(video), g.Connect(pcm)};

  std::atomic<bool> quit{false};
  std::atomic<long> fed{0};
  std::thread pull([&] {
    std::mt19937 rng(1);
    size_t at = 0;
    int64_t t = 0;
    while (!quit) {
      const size_t n = std::min(f.bytes.size() - at, size_t(1 + rng() % 6000));
      const bool timed = rng() % 3 == 0;
      // Half the chunks as the filter's pull thread sends its blocks: in batches.
      if (rng() % 2 == 0) owner->pins.BeginBatch();
      video->OnData(int64_t(at), data + at, LONG(n), t, timed, rng() % 50 == 0, 1.0);
      pcm->OnData(int64_t(at), data + at, LONG(n), t, timed, false, 1.0);
      owner->pins.SendQueued();
      at = at + n >= f.bytes.size() ? 0 : at + n;
      t += 4000;
      ++fed;
    }
  });

  std::mt19937 rng(2);
  bool running = false;
  for (int i = 0; i < 150; ++i) {
    switch (rng() % 7) {
      case 0:
        EXPECT_EQ(g.control->Run(), S_OK);
        running = true;
        break;
      case 1: {
        EXPECT_EQ(g.control->Stop(), S_OK);
        running = false;
        const size_t before[2] = {sinks[0]->SampleCount(), sinks[1]->SampleCount()};
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_EQ(sinks[0]->SampleCount(), before[0]);
        EXPECT_EQ(sinks[1]->SampleCount(), before[1]);
        break;
      }
      case 2:
        g.control->Pause();
        running = true;
        break;
      case 3:
        owner->pins.DeliverBeginFlush();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
        owner->pins.DeliverEndFlush();
        break;
      case 4: {
        DMX::NawSeekPositionList list;
        for (int k = 0; k < int(rng() % 6); ++k) list.emplace_back(0, k * 400000);
        CAutoLock lock(&owner->pins);
        for (DMX::DemuxerPinOutput* pin : owner->pins) {
          pin->OnSeek(list);
          pin->NewSegment(0, kNone, 1.0);
        }
        break;
      }
      case 5:
        sinks[rng() % 2]->SetStall(rng() % 2 == 0);
        break;
      case 6:
        owner->pins.DeliverEndOfStream();
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
  }
  for (RecordingSink* s : sinks) s->SetStall(false);
  quit = true;
  pull.join();
  EXPECT_GT(fed.load(), 0);
  (void)running;
  EXPECT_EQ(g.control->Stop(), S_OK);
}

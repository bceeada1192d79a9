// Random Run, Pause, Stop and flushes on a graph through the AVC decoder filter, with quality
// messages from the sink and commits from other threads (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "H264DecFilter.h"
#include "com/api.h"
#include "graph/graph.h"
#include "h264_streams.h"
#include "registry_fixture.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::RecordingSink;

namespace {

// Fixture for the threaded decoder test. The base SetUp runs first, then the built-in graph
// classes are registered, since the test creates its graph by CLSID through CoCreateInstance.
class H264DecThreads : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }
};

// Only the setup is asserted. Results of the calls made while the threads run are dropped, so
// trouble there shows up as a crash, a hang or a ThreadSanitizer report.
TEST_F(H264DecThreads, RandomStatesFlushesQualityAndCommits) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto stream = h264_test::MakeStream(dir_.file("t.h264"), 64, 48, 30, "bframes=2:keyint=10");
  ASSERT_FALSE(stream.empty());
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)), S_OK);
  HRESULT hr = S_OK;
  auto* filter = new CH264DecFilter(nullptr, &hr, "/test/h264vd_thread_tests");
  const CMediaType type = h264_test::VideoInfoType(MEDIASUBTYPE_H264, 64, 48);
  auto* source = new PushSource(type, 4, 1 << 16);
  auto* sink = new RecordingSink();
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
    // The test's own reference keeps the filter alive after RemoveFilter, until the matching
    // release at the end.
    f->NonDelegatingAddRef();
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
  }
  ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type), S_OK);
  ASSERT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr), S_OK);
  IMediaControl* control = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  IModuleConfig* config = nullptr;
  ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);

  std::atomic<bool> done{false};
  std::thread committer([&] {
    std::mt19937 rng(7);
    const GUID* ids[] = {&h264dec_id::deblocking, &h264dec_id::quality, &h264dec_id::double_rate,
                         &h264dec_id::synchronizing, &h264dec_id::deinterlacing};
    // Row k belongs to ids[k], so both arrays must keep the same order and length: k = 4 sets
    // deinterlacing to 4, 0, 2 or 1.
    const int32_t values[][4] = {{0, 1, 2, 0}, {0, 1, 3, 4}, {0, 1, 0, 1}, {0, 1, 2, 3}, {4, 0, 2, 1}};
    while (!done.load()) {
      const int k = static_cast<int>(rng() % 5);
      VARIANT x{};
      x.vt = VT_I4;
      x.lVal = values[k][rng() % 4];
      config->SetValue(ids[k], &x);
      config->ApplyPending(0);
      VARIANT y{};
      config->GetValue(&h264dec_id::decoded_frames, &y);
      std::this_thread::yield();
    }
  });
  std::thread quality([&] {
    std::mt19937 rng(9);
    while (!done.load()) {
      // Lateness in 100-ns units, from -10,000,000 (one second early) to 49,999,999 (just under
      // five seconds late).
      Quality q{Famine, 1000, static_cast<REFERENCE_TIME>(rng() % 60000000) - 10000000, 0};
      sink->SendQuality(q);
      std::this_thread::yield();
    }
  });

  // Each thread has its own generator, as std::mt19937 may not be shared unlocked. Fixed seeds
  // repeat the choices, not the interleaving.
  std::mt19937 rng(11);
  for (int step = 0; step < 60; ++step) {
    switch (rng() % 6) {
      case 0: control->Run(); break;
      case 1: control->Pause(); break;
      case 2: control->Stop(); break;
      case 3: source->Flush(); break;
      // Takes 4 and 5, so about one step in three pushes data.
      default: source->Push(h264_test::Cut(stream, static_cast<uint32_t>(step), 2000)); break;
    }
  }
  // The random steps may end paused or stopped, so the graph is run again before the last push is
  // waited for.
  control->Run();
  source->Push(h264_test::Cut(stream, 99, 2000));
  source->WaitIdle();
  // Both threads use config and sink through captured references, so they are joined before
  // anything is released.
  done = true;
  committer.join();
  quality.join();
  control->Stop();
  config->Release();
  control->Release();
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
    graph->RemoveFilter(f);
    f->NonDelegatingRelease();
  }
  graph->Release();
}

}  // namespace

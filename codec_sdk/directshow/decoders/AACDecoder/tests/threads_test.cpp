// Random Run, Pause, Stop and flushes on a graph through the AAC decoder filter, with commits
// of its settings from another thread (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "AACDecFilter.h"
#include "aac_streams.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::RecordingSink;

namespace {

// The base fixture's setup runs first; the built-in classes must be registered before the test
// asks CoCreateInstance for a filter graph.
class AacDecThreads : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }
};

TEST_F(AacDecThreads, RandomStatesFlushesAndCommits) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto adts = aac_test::MakeAdts(dir_.file("s.aac"), 44100, 2, 0.5);
  ASSERT_FALSE(adts.empty());
  const auto frames = aac_test::AdtsFrames(adts);
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)), S_OK);
  auto* filter = new CAACDecFilter(nullptr);
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_AAC);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX w{};
  w.wFormatTag = 0xFF;
  w.nChannels = 2;
  w.nSamplesPerSec = 44100;
  type.SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof w);
  auto* source = new PushSource(type, 4, 1 << 14);
  auto* sink = new RecordingSink();
  // The test holds a reference of its own beside the graph's, so the raw pointers stay valid until
  // the release at the end, even after RemoveFilter.
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
    f->NonDelegatingAddRef();
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
  }
  ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type), S_OK);
  ASSERT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr), S_OK);
  IMediaControl* control = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  std::atomic<bool> done{false};
  // Each turn sets one of two settings to a value from 0 to 2 and commits it at once. The thread
  // reaches the filter through a raw pointer, so it has to be joined before the filter is
  // released.
  std::thread committer([&] {
    std::mt19937 rng(7);
    while (!done.load()) {
      VARIANT x{};
      x.vt = VT_I4;
      x.lVal = static_cast<LONG>(rng() % 3);
      filter->Config().SetValue(rng() % 2 ? &kAACDecDeliveryId : &kAACDecBitDepthId, &x);
      filter->Config().ApplyPending(0);
      std::this_thread::yield();
    }
  });
  auto items = [&] {
    std::vector<PushItem> out;
    for (const auto& f : frames) {
      PushItem it;
      it.bytes = f;
      out.push_back(std::move(it));
    }
    return out;
  };
  // Separate from the committer's generator, so the threads share none; the fixed seeds repeat the
  // sequence of steps, not the interleaving of the threads.
  std::mt19937 rng(11);
  for (int step = 0; step < 60; ++step) {
    // Values 4 and 5 both push, so data comes about twice as often as any one state change or
    // flush.
    switch (rng() % 6) {
      case 0: control->Run(); break;
      case 1: control->Pause(); break;
      case 2: control->Stop(); break;
      case 3: source->Flush(); break;
      default: source->Push(items()); break;
    }
  }
  // The random steps may end stopped or paused, so the graph is set running before the last push
  // is waited for.
  control->Run();
  source->Push(items());
  source->WaitIdle();
  // The committer loops until it sees this flag; without it the join would not return.
  done = true;
  committer.join();
  control->Stop();
  control->Release();
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
    graph->RemoveFilter(f);
    f->NonDelegatingRelease();
  }
  graph->Release();
}

}  // namespace

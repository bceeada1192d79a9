// The Layer II encoder filter under threads (also run under ThreadSanitizer): random state changes,
// flushes and ends of stream with commits from another thread, and a begin-flush while a
// Receive is held in delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "L2EncFilter.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::RecordingSink;

namespace {

class L2EncThreads : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    HRESULT hr = S_OK;
    filter = static_cast<CL2EncFilter*>(CL2EncFilter::CreateInstance(nullptr, &hr));
    source = new PushSource(type, 4, 1 << 15);
    sink = new RecordingSink();
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
      f->NonDelegatingAddRef();
      ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
    }
    ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type), S_OK);
    ASSERT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr), S_OK);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  }
  void TearDown() override {
    control->Stop();
    control->Release();
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
      graph->RemoveFilter(f);
      f->NonDelegatingRelease();
    }
    graph->Release();
    RegistryTest::TearDown();
  }
  // `count` items of 2205 stereo sample frames from time t.
  static std::vector<PushItem> Pcm(int count, REFERENCE_TIME* t, std::mt19937& rng) {
    std::vector<PushItem> items;
    for (int i = 0; i < count; ++i) {
      PushItem it;
      it.bytes.resize(2205 * 4);
      for (auto& b : it.bytes) b = static_cast<uint8_t>(rng() & 0x3F);
      it.start = *t;
      it.stop = *t + 500000;
      *t += 500000;
      items.push_back(std::move(it));
    }
    return items;
  }

  const CMediaType type = zandu::dshowtest::PcmType(44100, 2);
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  CL2EncFilter* filter = nullptr;
  PushSource* source = nullptr;
  RecordingSink* sink = nullptr;
};

TEST_F(L2EncThreads, RandomStatesFlushesAndCommits) {
  std::atomic<bool> done{false};
  IModuleConfig* config = nullptr;
  ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
  std::thread committer([&] {
    std::mt19937 rng(7);
    while (!done.load()) {
      VARIANT v{};
      v.vt = VT_I4;
      v.lVal = static_cast<LONG>(1 + rng() % 14);
      config->SetValue(&l2_id::l2_bitrate, &v);
      config->ApplyPending(0);
      std::this_thread::yield();
    }
  });
  std::mt19937 rng(11);
  REFERENCE_TIME t = 0;
  for (int step = 0; step < 80; ++step) {
    switch (rng() % 6) {
      case 0: control->Run(); break;
      case 1: control->Pause(); break;
      case 2: control->Stop(); break;
      case 3: source->Flush(); break;
      default: {
        std::vector<PushItem> items = Pcm(3, &t, rng);
        if (rng() % 2) {
          PushItem e;
          e.kind = PushItem::kEndOfStream;
          items.push_back(e);
        }
        source->Push(std::move(items));
        break;
      }
    }
  }
  control->Run();
  std::vector<PushItem> last = Pcm(4, &t, rng);
  PushItem e;
  e.kind = PushItem::kEndOfStream;
  last.push_back(e);
  source->Push(std::move(last));
  source->WaitIdle();
  done = true;
  committer.join();
  EXPECT_GT(sink->SampleCount(), 0u);
  config->Release();
}

TEST_F(L2EncThreads, BeginFlushDuringReceive) {
  std::mt19937 rng(3);
  REFERENCE_TIME t = 0;
  ASSERT_EQ(control->Run(), S_OK);
  sink->SetStall(true);
  source->Push(Pcm(6, &t, rng));
  // Wait until a Receive is held in delivery, then flush from this thread.
  for (int i = 0; i < 500 && !sink->StalledNow(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(sink->StalledNow());
  EXPECT_EQ(source->Flush(), S_OK);
  sink->SetStall(false);
  source->WaitIdle();
  // The filter still encodes after the flush.
  const size_t before = sink->SampleCount();
  std::vector<PushItem> more = Pcm(4, &t, rng);
  PushItem e;
  e.kind = PushItem::kEndOfStream;
  more.push_back(e);
  source->Push(std::move(more));
  EXPECT_TRUE(sink->WaitForEndOfStream(10000));
  EXPECT_GT(sink->SampleCount(), before);
}

}  // namespace

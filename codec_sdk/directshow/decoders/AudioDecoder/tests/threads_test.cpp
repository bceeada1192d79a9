// The filter under random state changes, flushes, stream-kind switches and commits while
// another thread reads every parameter as a page does (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "L2DecFilter.h"
#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::RecordingSink;

namespace {

using zandu::dshowtest::Ref;

// A PES packet of `id` (0xC0 MPEG audio, 0xBD private stream 1) with `body`.
std::vector<uint8_t> Pes(uint8_t id, const std::vector<uint8_t>& body) {
  // The fixed part is nine bytes: start code, stream id, two length bytes, two flag bytes and a
  // header data length of 0. The flags announce no PTS, so times come only from the sample that
  // carries the packet.
  std::vector<uint8_t> p = {0, 0, 1, id, 0, 0, 0x81, 0x00, 0};
  p.insert(p.end(), body.begin(), body.end());
  // The length field counts what follows its own two bytes, hence the 6. A 576-byte frame gives
  // 585 bytes in all, so 579 = 0x0243 is stored as 0x02, 0x43.
  p[4] = static_cast<uint8_t>((p.size() - 6) >> 8);
  p[5] = static_cast<uint8_t>(p.size() - 6);
  return p;
}

// A silent Layer II frame: 48 kHz, 192 kbit/s, stereo, no allocation (576 bytes).
std::vector<uint8_t> SilentFrame() {
  std::vector<uint8_t> f(576, 0);
  // The size must match this header: 144 * 192000 / 48000 = 576 bytes, with no padding.
  f[0] = 0xFF, f[1] = 0xFD, f[2] = 0xA4, f[3] = 0x04;
  return f;
}

}  // namespace

class L2DecThreads : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }
};

TEST_F(L2DecThreads, StatesFlushesSwitchesAndCommits) {
  Ref<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
  HRESULT hr = S_OK;
  auto* filter = static_cast<CL2DecFilter*>(CL2DecFilter::CreateInstance(nullptr, &hr));
  CMediaType type;
  type.SetType(&MEDIATYPE_MPEG2_PES);
  type.SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  auto* w = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  *w = WAVEFORMATEX{};
  w->wFormatTag = WAVE_FORMAT_MPEG;
  w->nChannels = 2;
  w->nSamplesPerSec = 48000;
  w->wBitsPerSample = 16;
  auto* source = new PushSource(type, 4, 1 << 16);
  auto* sink = new RecordingSink();
  // The test holds its own reference to each filter, so the raw pointers stay valid until the
  // release at the end, even after the graph lets go.
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
    f->NonDelegatingAddRef();
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
  }
  ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type), S_OK);
  ASSERT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr), S_OK);
  Ref<IMediaControl> control;
  graph->QueryInterface(IID_IMediaControl, control.out());

  std::atomic<bool> done{false};
  std::thread reader([&] {
    LONG n = 0;
    // The first call fetches only the count, which sizes the vector the second call fills.
    filter->Params().ListParams(&n, nullptr);
    std::vector<GUID> ids(n);
    filter->Params().ListParams(&n, ids.data());
    while (!done.load()) {
      for (const GUID& id : ids) {
        VARIANT v{};
        filter->Params().GetValue(&id, &v);
      }
      std::this_thread::yield();
    }
  });

  const std::vector<uint8_t> mpeg = Pes(0xC0, SilentFrame());
  std::vector<uint8_t> ac3 = {0x80, 1, 0, 1, 0x0B, 0x77, 0, 0, 0x1E, 0x40, 0xE0};
  ac3.resize(200, 0);
  const std::vector<uint8_t> ac3_pes = Pes(0xBD, ac3);
  // The fixed seed repeats the same choices on every run; only the thread interleaving varies.
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    // Values 4 and 5 leave the state alone, so about a third of the rounds push into whatever
    // state the last one left.
    switch (rng() % 6) {
      case 0: control->Run(); break;
      case 1: control->Pause(); break;
      case 2: control->Stop(); break;
      case 3: source->Flush(); break;
      default: break;
    }
    std::vector<PushItem> items;
    for (int i = 0; i < 6; ++i) {
      PushItem it;
      it.bytes = (rng() % 8 == 0) ? ac3_pes : mpeg;
      // In 100 ns units a frame lasts 240000 (1152 samples at 48 kHz). Six frames span 1440000 but
      // rounds start 1000000 apart, so times step back: round 0 ends at 1440000, round 1 starts at
      // 1000000.
      it.start = round * 1000000 + i * 240000;
      it.stop = *it.start + 240000;
      it.discontinuity = rng() % 10 == 0;
      items.push_back(std::move(it));
    }
    source->Push(std::move(items));
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(rng() % 2);
    filter->Params().SetValue(&l2dec_id::mute, &v);
    v.lVal = static_cast<LONG>(rng() % 2);
    filter->Params().SetValue(&l2dec_id::bits_per_sample, &v);  // refused while streaming
    filter->Params().ApplyPending(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The last random state may be stopped or paused, so the graph is run before waiting for the
  // source to go idle.
  control->Run();
  source->WaitIdle();
  control->Stop();
  // The reader uses the raw filter pointer and this function's locals, so it must be joined before
  // the filters are released.
  done.store(true);
  reader.join();
  EXPECT_GT(sink->SampleCount(), 0u);
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink}) {
    graph->RemoveFilter(f);
    f->NonDelegatingRelease();
  }
}

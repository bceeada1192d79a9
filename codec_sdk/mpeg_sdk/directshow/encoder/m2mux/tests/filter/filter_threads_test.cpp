// The filter under threads: samples on several upstream threads, random Pause/Run/Stop,
// flushes, ends of stream, a stalled downstream and inputs that fill their memory, parameter
// changes from another thread. Stop returns in bounded time and nothing is delivered after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "R35.h"
#include "R35Ids.h"
#include "mux_graph.h"

namespace m2mux_test {
namespace {

using namespace m2mux;
using zandu::dshowtest::RecordingSink;

// Layer II frames (MPEG-1, 48 kHz, 192 kbit/s, 576 bytes each) with silent payloads.
std::vector<uint8_t> LayerTwoFrames(int count) {
  std::vector<uint8_t> es;
  for (int k = 0; k < count; ++k) {
    const uint8_t header[4] = {0xFF, 0xFD, 0xA4, 0x04};
    es.insert(es.end(), header, header + 4);
    es.insert(es.end(), 572, uint8_t(0x55 + k % 3));
  }
  return es;
}

std::vector<PushItem> Frames(const std::vector<uint8_t>& es, int64_t t0, bool eos) {
  std::vector<PushItem> items;
  for (size_t at = 0, k = 0; at < es.size(); at += 576, ++k) {
    PushItem it;
    it.bytes.assign(es.begin() + long(at), es.begin() + long(at + 576));
    it.start = t0 + int64_t(k) * 240000;
    it.stop = *it.start + 240000;
    items.push_back(std::move(it));
  }
  if (eos) {
    PushItem e;
    e.kind = PushItem::kEndOfStream;
    items.push_back(e);
  }
  return items;
}

struct ThreadGraph {
  Ref<IGraphBuilder> g;
  Ref<IMediaControl> control;
  CR35* mux = nullptr;
  RecordingSink* sink = nullptr;
  std::vector<PushSource*> sources;
  explicit ThreadGraph(int output, int sources_count) {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.out()), S_OK);
    g->QueryInterface(IID_IMediaControl, control.out());
    HRESULT hr = S_OK;
    mux = static_cast<CR35*>(CR35::CreateInstance(nullptr, &hr));
    mux->NonDelegatingAddRef();
    EXPECT_EQ(SetI4(mux, fp::Output, output), S_OK);
    EXPECT_EQ(SetI4(mux, fp::InitialWaiting, 20), S_OK);
    g->AddFilter(mux, u"Mux");
    for (int k = 0; k < sources_count; ++k) AddSource(AudioType(FourCCGuid(0x50), 48000, 2, 24000));
    sink = new RecordingSink();
    sink->NonDelegatingAddRef();
    g->AddFilter(sink, u"Sink");
    EXPECT_EQ(g->ConnectDirect(mux->GetPin(0), sink->GetPin(0), nullptr), S_OK);
  }
  void AddSource(const CMediaType& mt) {
    auto* src = new PushSource(mt, 4, 8192);
    src->NonDelegatingAddRef();
    g->AddFilter(src, nullptr);
    CPin_In* free = nullptr;
    for (CPin_In* p : mux->InputPins())
      if (!p->IsConnected()) free = p;
    EXPECT_EQ(g->ConnectDirect(src->GetPin(0), free, &mt), S_OK);
    // A small memory, so that a fast producer fills it.
    SetI4(free, sp::InputBufferSize, 100000);
    sources.push_back(src);
  }
  ~ThreadGraph() {
    control->Stop();
    for (PushSource* s : sources) {
      g->RemoveFilter(s);
      s->NonDelegatingRelease();
    }
    g->RemoveFilter(sink);
    g->RemoveFilter(mux);
    sink->NonDelegatingRelease();
    mux->NonDelegatingRelease();
  }
};

TEST(M2muxFilterThreads, RandomStateChangesFlushesAndParameterChanges) {
  ThreadGraph tg(2, 3);
  const std::vector<uint8_t> es = LayerTwoFrames(120);
  std::mt19937 rng(5);
  std::atomic<bool> quit{false};
  // Parameter changes from another thread while the graph streams.
  std::thread changer([&] {
    int k = 0;
    while (!quit.load()) {
      SetI4(tg.mux, fp::UsePadding, k & 1);
      SetI4(tg.mux, fp::PCRInterval, 20 + (k % 5) * 10);
      VARIANT v{};
      tg.mux->GetValue(&fp::MuxerTime, &v);
      ++k;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int round = 0; round < 12; ++round) {
    const int what = int(rng() % 4);
    tg.sink->SetStall(what == 3);
    ASSERT_EQ(tg.control->Run(), S_OK);
    for (PushSource* s : tg.sources) s->Push(Frames(es, 0, what != 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
    if (what == 2) {
      for (PushSource* s : tg.sources) s->Flush();
      for (PushSource* s : tg.sources) s->Push(Frames(es, 0, true));
    }
    if (rng() % 2) {
      tg.control->Pause();
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
      tg.control->Run();
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(tg.control->Stop(), S_OK);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::seconds(5)) << round;
    const size_t delivered = tg.sink->SampleCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(tg.sink->SampleCount(), delivered) << "delivered after Stop, round " << round;
    for (PushSource* s : tg.sources) s->WaitIdle();
  }
  quit.store(true);
  changer.join();
}

// Every input ends: the output ends once, with all of their frames.
TEST(M2muxFilterThreads, EndOfStreamOnSeveralThreads) {
  ThreadGraph tg(2, 4);
  const std::vector<uint8_t> es = LayerTwoFrames(60);
  ASSERT_EQ(tg.control->Run(), S_OK);
  for (size_t k = 0; k < tg.sources.size(); ++k) tg.sources[k]->Push(Frames(es, int64_t(k) * 10000, true));
  EXPECT_TRUE(tg.sink->WaitForEndOfStream(20000));
  size_t bytes = 0, ends = 0;
  for (const auto& r : tg.sink->Records()) {
    bytes += r.bytes.size();
    ends += r.kind == zandu::dshowtest::Record::kEndOfStream;
  }
  EXPECT_EQ(ends, 1u);
  EXPECT_GT(bytes, 4 * es.size());
  EXPECT_EQ(bytes % 188, 0u);
  EXPECT_EQ(tg.control->Stop(), S_OK);
}

// What the output pin delivers to a pin that is not the File Writer: samples stamped with the
// multiplexer time (stop = start + 1), packed as the output type and the settings ask.
TEST(M2muxOutputSamples, SizesAndTimes) {
  struct Case {
    int output, compatibility, bufferSize, packets;
    std::vector<size_t> pattern;  // the sizes every sample but the last repeats
  };
  const Case cases[] = {
      {2, 0, 100000, 5, {940}},
      {2, 0, 2047, 100, {1880}},  // as many packets as fit
      {1, 1, 2047, 5, {2047, 1}},  // a DVD pack of 2,048 bytes over two samples
  };
  const std::vector<uint8_t> es = LayerTwoFrames(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferSize);
    ThreadGraph tg(c.output, 0);
    ASSERT_TRUE(SUCCEEDED(SetI4(tg.mux, fp::Compatibility, c.compatibility)));
    ASSERT_TRUE(SUCCEEDED(SetI4(tg.mux, fp::OutputBufferSize, c.bufferSize)));
    ASSERT_TRUE(SUCCEEDED(SetI4(tg.mux, fp::PacketsToDeliver, c.packets)));
    // The output pin agrees its buffers again with the new size.
    IPin* sinkPin = tg.sink->GetPin(0);
    tg.g->Disconnect(sinkPin);
    tg.g->Disconnect(tg.mux->GetPin(0));
    ASSERT_EQ(tg.g->ConnectDirect(tg.mux->GetPin(0), sinkPin, nullptr), S_OK);
    tg.AddSource(AudioType(FourCCGuid(0x50), 48000, 2, 24000));
    ASSERT_EQ(tg.control->Run(), S_OK);
    tg.sources[0]->Push(Frames(es, 0, true));
    ASSERT_TRUE(tg.sink->WaitForEndOfStream(20000));
    std::vector<zandu::dshowtest::Record> samples;
    for (const auto& r : tg.sink->Records())
      if (r.kind == zandu::dshowtest::Record::kSample) samples.push_back(r);
    ASSERT_GT(samples.size(), 4u);
    for (size_t k = 0; k + 1 < samples.size(); ++k) {
      EXPECT_EQ(samples[k].bytes.size(), c.pattern[k % c.pattern.size()]) << k;
      EXPECT_EQ(samples[k].stop, samples[k].start + 1) << k;
    }
    EXPECT_LE(samples.back().bytes.size(), size_t(c.bufferSize));
    EXPECT_EQ(tg.control->Stop(), S_OK);
  }
}

}  // namespace
}  // namespace m2mux_test

// What the encoder filters' tests share: a filter between a push source and a recording sink
// in a graph (each run from the default settings), what the sink recorded, and the threaded
// runs (random states with commits from another thread; a begin-flush while a Receive is held
// in delivery).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "ModuleConfig.h"
#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "zandu_test/peers.h"

namespace filter_test {

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;

using zandu::dshowtest::Ref;

// The source, `filter` and a recording sink, added and connected; `configure` runs with the
// input connected, before the output is. The destructor stops the graph and lets go of all.
struct FilterGraph {
  Ref<IGraphBuilder> graph;
  Ref<IMediaControl> control;
  PushSource* source = nullptr;
  CBaseFilter* filter = nullptr;
  RecordingSink* sink = nullptr;

  FilterGraph(CBaseFilter* f, const CMediaType& type, const std::function<void()>& configure = {},
              LONG buffer_size = 1 << 16)
      : filter(f) {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
    source = new PushSource(type, 4, buffer_size);
    sink = new RecordingSink();
    for (CBaseFilter* x : {static_cast<CBaseFilter*>(source), filter, static_cast<CBaseFilter*>(sink)}) {
      x->NonDelegatingAddRef();
      if (graph.p) {
        EXPECT_TRUE(SUCCEEDED(graph->AddFilter(x, nullptr)));
      }
    }
    if (!graph.p) return;
    EXPECT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type), S_OK);
    if (configure) configure();
    EXPECT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr), S_OK);
    graph->QueryInterface(IID_IMediaControl, control.out());
  }
  ~FilterGraph() {
    if (control.p) control->Stop();
    for (CBaseFilter* x : {static_cast<CBaseFilter*>(source), filter, static_cast<CBaseFilter*>(sink)}) {
      if (graph.p) graph->RemoveFilter(x);
      x->NonDelegatingRelease();
    }
  }
  FilterGraph(const FilterGraph&) = delete;
  FilterGraph& operator=(const FilterGraph&) = delete;
};

// What a run delivered.
struct GraphRun {
  std::vector<Record> records, samples;
  std::vector<uint8_t> stream;  // the samples' bytes in order
  CMediaType output;            // the filter's output type at the connection
  CMediaType sink_type;         // the sink's type at the end (live changes included)
};

// A filter made by `make` run over `items` from a registry folder of its own (a filter saves
// its settings when it goes); `configure` as for FilterGraph, `running` while the graph runs
// before the items are pushed, `done` before the graph stops; the source's samples hold
// `buffer_size` bytes.
template <class Filter>
GraphRun RunFilter(Filter* (*make)(), const CMediaType& type, std::vector<PushItem> items,
                   const std::function<void(Filter&)>& configure = {}, const std::function<void(Filter&)>& running = {},
                   const std::function<void(Filter&)>& done = {}, LONG buffer_size = 1 << 16) {
  GraphRun out;
  zandu_test::TempDir registry;
  ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
  Filter* filter = make();
  FilterGraph g(
      filter, type,
      [&] {
        if (configure) configure(*filter);
      },
      buffer_size);
  if (!g.control.p) return out;
  out.output = filter->OutputPin()->MediaType();
  EXPECT_EQ(g.control->Run(), S_OK);
  if (running) running(*filter);
  g.source->Push(std::move(items));
  g.source->WaitIdle();
  EXPECT_TRUE(g.sink->WaitForEndOfStream(20000));
  if (done) done(*filter);
  out.sink_type = g.sink->Input()->CurrentMediaType();
  g.control->Stop();
  out.records = g.sink->Records();
  for (const Record& r : out.records)
    if (r.kind == Record::kSample) {
      out.samples.push_back(r);
      out.stream.insert(out.stream.end(), r.bytes.begin(), r.bytes.end());
    }
  return out;
}

// `count` items of 2205 noisy stereo sample frames, 50 ms each, from time *t.
inline std::vector<PushItem> NoisePcm(int count, REFERENCE_TIME* t, std::mt19937& rng) {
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

// Random Run, Pause, Stop, flushes and PCM with ends of stream, while another thread sets and
// commits `param` to values from `value`; then a last run that must deliver.
inline void RandomStatesWithCommits(FilterGraph& g, IModuleConfig* config, const GUID& param,
                                    const std::function<int(std::mt19937&)>& value) {
  std::atomic<bool> done{false};
  std::thread committer([&] {
    std::mt19937 rng(7);
    while (!done.load()) {
      VARIANT v{};
      v.vt = VT_I4;
      v.lVal = value(rng);
      config->SetValue(&param, &v);
      config->ApplyPending(0);
      std::this_thread::yield();
    }
  });
  std::mt19937 rng(11);
  REFERENCE_TIME t = 0;
  for (int step = 0; step < 80; ++step) {
    switch (rng() % 6) {
      case 0: g.control->Run(); break;
      case 1: g.control->Pause(); break;
      case 2: g.control->Stop(); break;
      case 3: g.source->Flush(); break;
      default: {
        std::vector<PushItem> items = NoisePcm(3, &t, rng);
        if (rng() % 2) {
          PushItem e;
          e.kind = PushItem::kEndOfStream;
          items.push_back(e);
        }
        g.source->Push(std::move(items));
        break;
      }
    }
  }
  g.control->Run();
  std::vector<PushItem> last = NoisePcm(4, &t, rng);
  PushItem e;
  e.kind = PushItem::kEndOfStream;
  last.push_back(e);
  g.source->Push(std::move(last));
  g.source->WaitIdle();
  done = true;
  committer.join();
  EXPECT_GT(g.sink->SampleCount(), 0u);
}

// A flush from this thread while the sink holds a Receive in delivery; the filter encodes on
// afterwards.
inline void BeginFlushDuringReceive(FilterGraph& g) {
  std::mt19937 rng(3);
  REFERENCE_TIME t = 0;
  ASSERT_EQ(g.control->Run(), S_OK);
  g.sink->SetStall(true);
  g.source->Push(NoisePcm(6, &t, rng));
  for (int i = 0; i < 500 && !g.sink->StalledNow(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(g.sink->StalledNow());
  EXPECT_EQ(g.source->Flush(), S_OK);
  g.sink->SetStall(false);
  g.source->WaitIdle();
  const size_t before = g.sink->SampleCount();
  std::vector<PushItem> more = NoisePcm(4, &t, rng);
  PushItem e;
  e.kind = PushItem::kEndOfStream;
  more.push_back(e);
  g.source->Push(std::move(more));
  EXPECT_TRUE(g.sink->WaitForEndOfStream(10000));
  EXPECT_GT(g.sink->SampleCount(), before);
}

}  // namespace filter_test

// A graph for the filter's tests: the async file source, the filter and a recording sink per
// output pin, built in a temporary registry.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MP4Splitter.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"

namespace mp4demux_test {

using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;

// Each char becomes one UTF-16 unit with no decoding, so only ASCII text comes through unchanged.
inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct DemuxGraph {
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IBaseFilter* source = nullptr;
  MP4Demux::CMP4SplitterFilter* demux = nullptr;
  std::vector<RecordingSink*> sinks;
  // Holds E_FAIL until the source and the filter have been tried; tests read it before they run
  // the graph.
  HRESULT connect = E_FAIL;

  explicit DemuxGraph(const std::string& path, bool connectOutputs = true) {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&source)),
              S_OK);
    IFileSourceFilter* fs = nullptr;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fs));
    EXPECT_EQ(fs->Load(Wide(path).c_str(), nullptr), S_OK);
    fs->Release();
    graph->AddFilter(source, u"Source");
    HRESULT hr = S_OK;
    demux = static_cast<MP4Demux::CMP4SplitterFilter*>(MP4Demux::CMP4SplitterFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    // The fixture's own reference, given back in the destructor, so the filter outlives its
    // removal from the graph.
    demux->NonDelegatingAddRef();
    graph->AddFilter(demux, u"Demux");
    IPin* out = nullptr;
    IEnumPins* e = nullptr;
    source->EnumPins(&e);
    e->Next(1, &out, nullptr);
    e->Release();
    connect = graph->ConnectDirect(out, demux->GetPin(0), nullptr);
    out->Release();
    // After a refusal the filter stays in the graph with no sinks, so a test can still examine its
    // pins.
    if (FAILED(connect) || !connectOutputs) return;
    // Pin 0 is the input. The sink of pin i is sinks[i - 1], which therefore matches Output(i -
    // 1).
    for (int i = 1; i < demux->GetPinCount(); ++i) {
      auto* sink = new RecordingSink();
      sink->NonDelegatingAddRef();
      graph->AddFilter(sink, u"Sink");
      EXPECT_EQ(graph->ConnectDirect(demux->GetPin(i), sink->Input(), nullptr), S_OK);
      sinks.push_back(sink);
    }
  }
  ~DemuxGraph() {
    // Streaming stops before any filter is removed, and the graph goes last because RemoveFilter
    // needs it.
    if (control) {
      control->Stop();
      control->Release();
    }
    for (RecordingSink* s : sinks) {
      graph->RemoveFilter(s);
      s->NonDelegatingRelease();
    }
    if (demux) {
      graph->RemoveFilter(demux);
      demux->NonDelegatingRelease();
    }
    if (source) {
      graph->RemoveFilter(source);
      source->Release();
    }
    if (graph) graph->Release();
  }
  bool RunToEnd(int ms = 20000) {
    // Run may return S_FALSE while the graph is still starting, so only negative results count as
    // failure.
    if (control->Run() < 0) return false;
    // The timeout applies to each sink in turn, so two sinks can take up to twice `ms`.
    for (RecordingSink* s : sinks)
      if (!s->WaitForEndOfStream(ms)) return false;
    return true;
  }
};

// The samples alone, in the order recorded; end-of-stream and other records are left out.
inline std::vector<Record> Samples(RecordingSink* s) {
  std::vector<Record> out;
  for (Record& r : s->Records())
    if (r.kind == Record::kSample) out.push_back(std::move(r));
  return out;
}

// Rounds instead of truncating, since decimal fractions are inexact in binary: "0.04" gives
// 400000.
inline REFERENCE_TIME Ticks(const std::string& seconds) { return REFERENCE_TIME(std::llround(std::stod(seconds) * 1e7)); }

}  // namespace mp4demux_test

// A benchmark's graph: a source, one filter under test and the stock null renderer, run
// without a clock (as fast as the filter works) until the renderer reports completion. Header
// only: its users link the graph (zandu_graph).
#pragma once

#include <chrono>
#include <functional>

#include "graph/graph.h"

namespace zandu::dshowtest {

// Connects `source` (its pin 0, with `type`) to `filter` (pins 0 and 1) and the filter to a null
// renderer, runs, calls `push`, waits for completion and answers the seconds from Run to it;
// -1 when the graph could not be built. The filters are added with a reference and removed.
inline double RunToNullRenderer(CBaseFilter* source, CBaseFilter* filter, const CMediaType& type,
                                const std::function<void()>& push) {
  IGraphBuilder* graph = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))))
    return -1;
  IBaseFilter* sink = nullptr;
  CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
  filter->NonDelegatingAddRef();
  source->NonDelegatingAddRef();
  graph->AddFilter(source, u"Source");
  graph->AddFilter(filter, u"Filter");
  graph->AddFilter(sink, u"Null");
  double seconds = -1;
  IEnumPins* pins = nullptr;
  IPin* sink_in = nullptr;
  sink->EnumPins(&pins);
  pins->Next(1, &sink_in, nullptr);
  pins->Release();
  if (graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type) == S_OK &&
      graph->ConnectDirect(filter->GetPin(1), sink_in, nullptr) == S_OK) {
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    mf->SetSyncSource(nullptr);
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    const auto t0 = std::chrono::steady_clock::now();
    control->Run();
    push();
    LONG code = 0;
    events->WaitForCompletion(600000, &code);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    control->Stop();
    events->Release();
    mf->Release();
    control->Release();
  }
  graph->RemoveFilter(source);
  graph->RemoveFilter(filter);
  graph->RemoveFilter(sink);
  sink_in->Release();
  sink->Release();
  source->NonDelegatingRelease();
  filter->NonDelegatingRelease();
  graph->Release();
  return seconds;
}

}  // namespace zandu::dshowtest

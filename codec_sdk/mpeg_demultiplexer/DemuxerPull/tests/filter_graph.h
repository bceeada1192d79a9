// The filter's graphs for its tests: the module registered into the test's own registry, the
// async file source, the filter picked by the source pin's Connect (or made by its class
// identifier), and a recording sink on every output pin.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "EConfig.h"
#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"

namespace mpgdmx_graph {

using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;
using zandu::dshowtest::Ref;

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The module, loaded once, registered into the registry folder of the running test.
inline bool RegisterModule() {
  static void* lib = dlopen((zandu_test::bin_dir() + "/zandumpgdmx.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  using Fn = HRESULT (*)();
  auto reg = reinterpret_cast<Fn>(dlsym(lib, "DllRegisterServer"));
  return reg && reg() == S_OK;
}

class GraphTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
    ASSERT_TRUE(RegisterModule()) << "zandumpgdmx.so could not be registered";
  }
};

inline IPin* FirstPin(IBaseFilter* f, PIN_DIRECTION want, bool unconnected) {
  Ref<IEnumPins> e;
  if (FAILED(f->EnumPins(&e.p))) return nullptr;
  IPin* p = nullptr;
  while (e->Next(1, &p, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    p->QueryDirection(&dir);
    IPin* peer = nullptr;
    const bool free = p->ConnectedTo(&peer) != S_OK;
    if (peer) peer->Release();
    if (dir == want && (!unconnected || free)) return p;
    p->Release();
  }
  return nullptr;
}

struct OutputPin {
  std::u16string name;
  CMediaType type;
  RecordingSink* sink = nullptr;
};

// A playback graph over one file.
struct Playback {
  Ref<IGraphBuilder> graph;
  Ref<IMediaControl> control;
  Ref<IMediaEvent> events;
  Ref<IMediaSeeking> seeking;
  Ref<IBaseFilter> source;
  Ref<IBaseFilter> demux;
  std::vector<OutputPin> outputs;
  HRESULT connect = E_FAIL;

  // `clsid` null: the source pin's Connect picks the filter by its registration; else the
  // filter of that class is connected directly (its result in `connect`).
  explicit Playback(const std::string& path, const CLSID* clsid = nullptr,
                    const std::function<void(IBaseFilter*)>& before_connect = {}) {
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
    graph->QueryInterface(IID_IMediaControl, control.out());
    graph->QueryInterface(IID_IMediaEvent, events.out());
    graph->QueryInterface(IID_IMediaSeeking, seeking.out());
    // As fast as the filter works: no clock.
    Ref<IMediaFilter> mf;
    graph->QueryInterface(IID_IMediaFilter, mf.out());
    if (mf) mf->SetSyncSource(nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.out()), S_OK);
    Ref<IFileSourceFilter> fs;
    source->QueryInterface(IID_IFileSourceFilter, fs.out());
    EXPECT_EQ(fs->Load(Wide(path).c_str(), nullptr), S_OK);
    graph->AddFilter(source.p, u"Source");
    Ref<IPin> out;
    out.p = FirstPin(source.p, PINDIR_OUTPUT, false);
    if (clsid) {
      connect = CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, demux.out());
      if (FAILED(connect)) return;
      graph->AddFilter(demux.p, u"Demux");
      if (before_connect) before_connect(demux.p);
      Ref<IPin> in;
      in.p = FirstPin(demux.p, PINDIR_INPUT, false);
      connect = graph->ConnectDirect(out.p, in.p, nullptr);
      if (FAILED(connect)) return;
    } else {
      // A sink that takes no byte stream: the graph has to put a registered filter between.
      RecordingSink* first = NewSink();
      first->SetAccept([](const CMediaType& mt) { return *mt.Type() != MEDIATYPE_Stream; });
      connect = graph->Connect(out.p, first->Input());
      if (FAILED(connect)) return;
      IPin* peer = nullptr;
      first->Input()->ConnectedTo(&peer);
      PIN_INFO info{};
      peer->QueryPinInfo(&info);
      peer->Release();
      demux.p = info.pFilter;
    }
    ConnectOutputs();
  }

  RecordingSink* NewSink() {
    auto* sink = new RecordingSink();
    sink->NonDelegatingAddRef();
    graph->AddFilter(sink, u"Sink");
    OutputPin o;
    o.sink = sink;
    outputs.push_back(o);
    return sink;
  }

  // Every output pin to a sink, and the pins' names and types in the filter's order.
  void ConnectOutputs() {
    std::map<IPin*, RecordingSink*> bySinkPeer;
    for (OutputPin& o : outputs) {
      IPin* peer = nullptr;
      if (o.sink->Input()->ConnectedTo(&peer) == S_OK) {
        bySinkPeer[peer] = o.sink;
        peer->Release();
      }
    }
    std::vector<OutputPin> ordered;
    Ref<IEnumPins> e;
    demux->EnumPins(&e.p);
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
      PIN_DIRECTION dir;
      p->QueryDirection(&dir);
      if (dir == PINDIR_OUTPUT) {
        OutputPin o;
        PIN_INFO info{};
        p->QueryPinInfo(&info);
        if (info.pFilter) info.pFilter->Release();
        o.name = info.achName;
        auto found = bySinkPeer.find(p);
        if (found != bySinkPeer.end()) {
          o.sink = found->second;
        } else {
          o.sink = new RecordingSink();
          o.sink->NonDelegatingAddRef();
          graph->AddFilter(o.sink, u"Sink");
          EXPECT_EQ(graph->ConnectDirect(p, o.sink->Input(), nullptr), S_OK) << Narrow(o.name);
        }
        AM_MEDIA_TYPE mt{};
        if (p->ConnectionMediaType(&mt) == S_OK) {
          o.type = CMediaType(mt);
          FreeMediaType(mt);
        }
        ordered.push_back(o);
      }
      p->Release();
    }
    outputs = ordered;
  }

  ~Playback() {
    if (control) control->Stop();
    for (OutputPin& o : outputs) {
      graph->RemoveFilter(o.sink);
      o.sink->NonDelegatingRelease();
    }
    if (demux) graph->RemoveFilter(demux.p);
    if (source) graph->RemoveFilter(source.p);
  }

  // Run to EC_COMPLETE; the completion code (0 on time-out).
  LONG RunToEnd(LONG ms = 60000) {
    if (FAILED(control->Run())) return -1;
    LONG code = 0;
    events->WaitForCompletion(ms, &code);
    return code;
  }

  // The "Base time" parameter: the stream time of 0.
  int64_t BaseTime() const {
    Ref<IModuleConfig> config;
    if (FAILED(demux->QueryInterface(IID_IModuleConfig, config.out()))) return 0;
    VARIANT v{};
    if (FAILED(config->GetValue(&PARAM_BASE_TIME, &v))) return 0;
    return v.llVal;
  }

  // Drops the queued graph events.
  void DrainEvents() {
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) events->FreeEventParams(code, p1, p2);
  }

  // Stops, seeks to `at` (an absolute position) and plays to the end: `sink`'s samples after
  // the new segment (none when a step failed).
  std::vector<Record> PlayFrom(LONGLONG at, RecordingSink* sink);

  const OutputPin* Find(const std::string& start) const {
    for (const OutputPin& o : outputs)
      if (Narrow(o.name).rfind(start, 0) == 0) return &o;
    return nullptr;
  }
};

inline std::vector<Record> Samples(RecordingSink* s) {
  std::vector<Record> out;
  for (Record& r : s->Records())
    if (r.kind == Record::kSample) out.push_back(std::move(r));
  return out;
}

inline std::vector<uint8_t> Payload(RecordingSink* s) {
  std::vector<uint8_t> bytes;
  for (const Record& r : Samples(s)) bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
  return bytes;
}

// Records since `from`: the samples after the last new segment.
inline std::vector<Record> AfterSegment(RecordingSink* s, size_t from) {
  std::vector<Record> all = s->Records();
  size_t start = from;
  for (size_t i = from; i < all.size(); ++i)
    if (all[i].kind == Record::kNewSegment) start = i + 1;
  std::vector<Record> out;
  for (size_t i = start; i < all.size(); ++i)
    if (all[i].kind == Record::kSample) out.push_back(all[i]);
  return out;
}

inline std::vector<Record> Playback::PlayFrom(LONGLONG at, RecordingSink* sink) {
  if (control->Stop() != S_OK) return {};
  const size_t from = sink->Records().size();
  const HRESULT hr = seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  EXPECT_EQ(hr, S_OK);
  if (hr != S_OK) return {};
  const LONG code = RunToEnd();
  EXPECT_EQ(code, EC_COMPLETE);
  DrainEvents();
  return code == EC_COMPLETE ? AfterSegment(sink, from) : std::vector<Record>{};
}

// The "Indexing mode" parameter set and applied through IModuleConfig.
inline HRESULT SetIndexingMode(IBaseFilter* f, LONG mode) {
  Ref<IModuleConfig> c;
  f->QueryInterface(IID_IModuleConfig, c.out());
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = mode;
  const HRESULT hr = c->SetValue(&PARAM_INDEXING_MODE, &v);
  if (FAILED(hr)) return hr;
  return c->ApplyPending(0);
}

// A file made by ffmpeg (args after "-i"-less inputs), skipped by the caller when it failed.
inline bool MakeWithFfmpeg(const std::vector<std::string>& args) { return zandu_test::ffmpeg(args).ok(); }

}  // namespace mpgdmx_graph

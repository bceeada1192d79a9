// The output stage's test bench: the input's read memory (a committed read allocator whose
// window holds a payload), a small filter standing in for the demultiplexer as the pins' owner,
// and a platform graph that connects its pins to recording sinks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DemuxerPinOutput.h"
#include "NavManager.h"
#include "NavSeekImpl.h"
#include "EConfig.h"
#include "OutPins.h"
#include "SRRegistry.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"

namespace output_test {

using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;
constexpr int64_t kNone = 0x7FFFFFFFFFFFFFFFLL;

// Read buffers that hold `bytes` at once, all in the consumer window (as the input pin keeps
// the bytes the parser has not finished with), back to back in memory.
class ReadMemory {
 public:
  explicit ReadMemory(size_t bytes, LONG size = 65536) {
    HRESULT hr = S_OK;
    alloc = new DMX::CSequentialAllocator(nullptr, &hr);
    alloc->NonDelegatingAddRef();
    const LONG count = LONG(bytes / size) + 2;
    ALLOCATOR_PROPERTIES want{count, size, 1, 0}, got{};
    EXPECT_EQ(alloc->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(alloc->Commit(), S_OK);
    for (LONG i = 0; i < count; ++i) {
      IMediaSample* s = nullptr;
      EXPECT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
      BYTE* p = nullptr;
      s->GetPointer(&p);
      if (i == 0) base = p;
      EXPECT_EQ(p, base + size_t(i) * size);
      s->SetActualDataLength(size);
      EXPECT_EQ(alloc->AddBuffer(s), S_OK);
      s->Release();
    }
    capacity = size_t(count) * size;
  }
  ~ReadMemory() {
    alloc->Reset();
    alloc->Decommit();
    alloc->NonDelegatingRelease();
  }
  ReadMemory(const ReadMemory&) = delete;
  ReadMemory& operator=(const ReadMemory&) = delete;
  BYTE* Load(const std::vector<uint8_t>& payload) {
    EXPECT_LE(payload.size(), capacity);
    std::memcpy(base, payload.data(), std::min(payload.size(), capacity));
    return base;
  }

  DMX::CSequentialAllocator* alloc = nullptr;
  BYTE* base = nullptr;
  size_t capacity = 0;
};

// The pins' owner: pins in its list, a registry of their streams, default settings and, when
// made, a navigation manager (the owner answers its questions as the filter does).
class OwnerFilter : public CBaseFilter, public DMX::DemuxerPinOwner, public DMX::NavManagerOwner {
 public:
  explicit OwnerFilter(DMX::CSequentialAllocator* read)
      : CBaseFilter("output owner", nullptr, &lock_, GUID_NULL), read_(read), root_(nullptr) {}
  ~OwnerFilter() override {
    for (DMX::DemuxerPinOutput* p : pins) delete p;
    for (DMX::DemuxerPinOutput* p : removed) delete p;
    pins.clear();
    nav.reset();
  }
  // Takes the pins out as the filter does when its input disconnects; they go with the owner.
  void RemovePins() {
    for (DMX::DemuxerPinOutput* p : pins.RemoveAll()) removed.push_back(p);
  }
  int GetPinCount() override { return pins.GetCount(); }
  CBasePin* GetPin(int n) override { return pins.GetPin(n); }

  CBaseFilter* GetBaseFilter() override { return this; }
  CCritSec* GetFilterLock() override { return &lock_; }
  const EConfig* GetSettings() override { return &config; }
  DMX::SRRoot* GetSRRoot() override { return &root_; }
  DMX::NavManager* GetNavManager() override { return nav.get(); }
  DMX::CSequentialAllocator* GetReadAllocator() override { return read_; }
  void SetBaseTime(int64_t) override {}
  int64_t GetExternalDuration() override { return kNone; }
  HRESULT SetRate(double) override { return S_OK; }
  IUnknown* GetOuter() override { return static_cast<IBaseFilter*>(this); }
  void MakeNavManager() { nav = std::make_unique<DMX::NavManager>(this); }

  // A pin over `stream` (added to the registry, which owns it), offering `type`, added to the
  // list with a reference as the filter adds its pins.
  template <class P, class... Extra>
  P* AddPin(const SPL::StreamID& id, DMX::SRStream* stream, const CMediaType& type, Extra... extra) {
    HRESULT hr = S_OK;
    root_.AddStream(stream);
    P* pin = new P(this, &hr, u"Pin", id, 0, extra..., stream);
    EXPECT_EQ(hr, S_OK);
    pin->AddMediaType(type);
    static_cast<IPin*>(pin)->AddRef();
    pins.Add(pin);
    IncrementPinVersion();
    return pin;
  }

  DMX::OutPins pins;
  std::vector<DMX::DemuxerPinOutput*> removed;
  EConfig config;
  std::unique_ptr<DMX::NavManager> nav;

 private:
  CCritSec lock_;
  DMX::CSequentialAllocator* read_;
  DMX::SRRoot root_;
};

inline CMediaType TypeOf(const GUID& major, const GUID& subtype, const GUID& format = GUID_NULL, ULONG length = 0) {
  CMediaType mt;
  mt.SetType(&major);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&format);
  if (length) mt.AllocFormatBuffer(length);
  return mt;
}

inline SPL::StreamID Sid(uint8_t streamId, uint8_t sub = 0) {
  SPL::StreamID id{};
  id.streamId = streamId;
  id.subStreamId = sub;
  return id;
}

// The owner and its sinks in a graph; the destructor stops the graph and takes it apart.
struct PinGraph {
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  OwnerFilter* owner = nullptr;
  std::vector<RecordingSink*> sinks;

  explicit PinGraph(OwnerFilter* o) : owner(o) {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    mf->SetSyncSource(nullptr);
    mf->Release();
    owner->NonDelegatingAddRef();
    graph->AddFilter(owner, u"Owner");
  }
  ~PinGraph() {
    control->Stop();
    for (RecordingSink* s : sinks) {
      graph->RemoveFilter(s);
      s->NonDelegatingRelease();
    }
    graph->RemoveFilter(owner);
    owner->RemovePins();
    owner->NonDelegatingRelease();
    control->Release();
    graph->Release();
  }
  PinGraph(const PinGraph&) = delete;
  PinGraph& operator=(const PinGraph&) = delete;

  // The stock null renderer on the pin (for speed runs: it keeps nothing).
  void ConnectNull(DMX::DemuxerPinOutput* pin) {
    IBaseFilter* sink = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&sink)),
              S_OK);
    graph->AddFilter(sink, u"Null");
    IEnumPins* e = nullptr;
    IPin* in = nullptr;
    sink->EnumPins(&e);
    e->Next(1, &in, nullptr);
    e->Release();
    EXPECT_EQ(graph->ConnectDirect(pin, in, nullptr), S_OK);
    in->Release();
    sink->Release();  // the graph holds it
  }

  RecordingSink* Connect(DMX::DemuxerPinOutput* pin) {
    auto* sink = new RecordingSink();
    sink->NonDelegatingAddRef();
    graph->AddFilter(sink, u"Sink");
    EXPECT_EQ(graph->ConnectDirect(pin, sink->Input(), nullptr), S_OK);
    sinks.push_back(sink);
    return sink;
  }
};

inline std::vector<Record> Samples(RecordingSink* s) {
  std::vector<Record> out;
  for (Record& r : s->Records())
    if (r.kind == Record::kSample) out.push_back(std::move(r));
  return out;
}

inline bool Timed(const Record& r) { return r.time_result == S_OK || r.time_result == VFW_S_NO_STOP_TIME; }

// Everything the pin sent: queued entries go out on the queue's thread, so wait for the count.
inline bool WaitIdle(RecordingSink* s, size_t samples) { return s->WaitForSamples(samples, 10000); }

}  // namespace output_test

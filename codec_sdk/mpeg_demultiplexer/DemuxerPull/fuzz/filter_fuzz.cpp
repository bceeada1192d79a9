// Arbitrary bytes as the filter's input behind a memory IAsyncReader: connection, playback to
// the end into recording pins, then the steps the last byte chooses, and disconnection.
// Whatever the bytes, the filter answers with results and events, never a crash or a hang. The
// first byte's low bit picks the stream parser instead of the demultiplexer; the last byte's
// low bits (both bytes stay part of the input) choose the steps beyond connection and playback,
// so that most inputs pay for those alone while the fuzzer still reaches each step:
//   bit 1      a seek to the middle once the first pass ended, played to its end;
//   bits 0, 1  both set: a second pass (a restart from the seek's position, a seek to a
//              quarter and a stop while that pass runs);
//   bits 2, 3  the rate of the passes: 01 twice the speed, 10 backward play (-1), else 1;
//   bit 4      the connection's analysis in Simple mode (no point scans, the bit-rate rules'
//              Simple branches), else Normal (the analysis target scans the points of short
//              inputs on their own).
//
// Inputs are at most 8 KB (libFuzzer's -max_len, named by the target; the command line's still
// wins): an input's time grows with its bytes (the connection's analysis parses a short input
// twelve times, each pass plays all of it), while a few packets of a container already lead
// its parsers down their paths.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "DemuxerFilter.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "memory_source.h"
#define MPGDMX_FUZZ_MAX_LEN 8192
#include "no_entropic.h"

using zandu::dshowtest::RecordingSink;

namespace {
// The filter loads and saves its settings: a registry of this process's own, in memory where
// the system has a memory file system (every input saves the settings when its filter goes,
// and replacing a file on a disk file system waits for the disk).
void PrivateRegistry() {
  static const bool done = [] {
    const char* tmp = std::getenv("TMPDIR");
    struct stat st {};
    const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
    std::string dir = std::string(shm ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp") + "/mpgdmx_fuzz_XXXXXX";
    if (mkdtemp(dir.data())) {
      setenv("ZANDU_REGISTRY_DIR", dir.c_str(), 1);
      static std::string made;
      made = dir;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
      });
    }
    return true;
  }();
  (void)done;
}

// The graph the filter and the sinks join, for their events alone: a pass has ended when every
// sink completed or the filter aborted it, so no pass is waited for past its end.
class Events : public IFilterGraph, public IMediaEventSink {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
      *ppv = static_cast<IFilterGraph*>(this);
      return S_OK;
    }
    if (riid == IID_IMediaEventSink) {
      *ppv = static_cast<IMediaEventSink*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }

  HRESULT Notify(LONG code, LONG_PTR, LONG_PTR) override {
    std::lock_guard<std::mutex> g(m_);
    if (code == EC_COMPLETE) ++completed_;
    if (code == EC_ERRORABORT) aborted_ = true;
    cv_.notify_all();
    return S_OK;
  }
  void Reset() {
    std::lock_guard<std::mutex> g(m_);
    completed_ = 0;
    aborted_ = false;
  }
  // Until `sinks` completions or an abort; the time-out only bounds a filter that ends no pass.
  void WaitForEnd(size_t sinks, int milliseconds) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::milliseconds(milliseconds), [&] { return aborted_ || completed_ >= sinks; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  size_t completed_ = 0;
  bool aborted_ = false;
};

// The analysis mode of this input's connection. The filter saves its settings at its release,
// so an input that chose Simple sets Normal again before that: no input's choice reaches the
// next one through the stored settings, and the stored value stays as it is.
void SetInitMode(DMX::DemuxerFilter* demux, EInitMode mode) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = mode;
  demux->SetValue(&PARAM_INIT_MODE, &v);
  demux->ApplyPending(0);
}

void Disconnect(IPin* a, IPin* b) {
  if (a) a->Disconnect();
  if (b) b->Disconnect();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrivateRegistry();
  // Keep inputs small: the initial scan reads up to the init data length anyway.
  if (size > 1 << 20) return 0;
  auto* source = new mp4demux_test::MemorySource(std::vector<BYTE>(data, data + size));
  source->NonDelegatingAddRef();
  // The type File Source (Async.) would give a file of these bytes, and its rule of accepting
  // that type and GUID_NULL only: the connection tries the types the graph's source would let
  // it try.
  source->OfferSubtype(zandu::graph::StreamSubtypeOf(data, size));
  HRESULT hr = S_OK;
  auto* demux = static_cast<DMX::DemuxerFilter*>(
      (size && (data[0] & 1)) ? DMX::DemuxerFilter::CreateStreamParser(nullptr, &hr)
                              : DMX::DemuxerFilter::CreateDemultiplexer(nullptr, &hr));
  if (!demux) {
    source->NonDelegatingRelease();
    return 0;
  }
  demux->NonDelegatingAddRef();
  static Events events;
  demux->JoinFilterGraph(&events, u"Demultiplexer");
  const uint8_t steps = size ? data[size - 1] : 0;
  const bool simple = (steps & 0x10) != 0;
  if (simple) SetInitMode(demux, INIT_SIMPLE);
  std::vector<RecordingSink*> sinks;
  if (SUCCEEDED(source->Output()->Connect(demux->GetPin(0), nullptr))) {
    for (int i = 1; i < demux->GetPinCount(); ++i) {
      auto* sink = new RecordingSink();
      sink->NonDelegatingAddRef();
      sink->JoinFilterGraph(&events, u"Sink");
      if (SUCCEEDED(demux->GetPin(i)->Connect(sink->Input(), nullptr)))
        sinks.push_back(sink);
      else
        sink->NonDelegatingRelease();
    }
    const bool seek_first = (steps & 2) != 0;
    const int passes = (steps & 3) == 3 ? 2 : 1;
    const double rate = (steps & 0xC) == 4 ? 2.0 : (steps & 0xC) == 8 ? -1.0 : 1.0;
    IMediaSeeking* seeking = nullptr;
    if (sinks.empty() || FAILED(demux->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))))
      seeking = nullptr;
    if (seeking && rate != 1.0) seeking->SetRate(rate);
    for (int pass = 0; pass < passes && !sinks.empty(); ++pass) {
      events.Reset();
      for (RecordingSink* s : sinks) s->Pause();
      demux->Pause();
      demux->Run(0);
      for (RecordingSink* s : sinks) s->Run(0);
      if (pass == 0) events.WaitForEnd(sinks.size(), 300);
      if (seeking && (pass == 1 || seek_first)) {
        LONGLONG duration = 0;
        seeking->GetDuration(&duration);
        LONGLONG at = pass == 0 ? duration / 2 : duration / 4;
        // The seek's flush starts every sink's completion anew.
        events.Reset();
        const HRESULT seek = seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        if (pass == 0 && SUCCEEDED(seek)) events.WaitForEnd(sinks.size(), 100);
      }
      demux->Stop();
      for (RecordingSink* s : sinks) s->Stop();
    }
    if (seeking) seeking->Release();
  }
  for (RecordingSink* s : sinks) {
    IPin* peer = nullptr;
    if (SUCCEEDED(s->Input()->ConnectedTo(&peer)) && peer) {
      Disconnect(peer, s->Input());
      peer->Release();
    }
    s->JoinFilterGraph(nullptr, nullptr);
    s->NonDelegatingRelease();
  }
  Disconnect(source->Output(), demux->GetPin(0));
  if (simple) SetInitMode(demux, INIT_NORMAL);
  demux->JoinFilterGraph(nullptr, nullptr);
  demux->NonDelegatingRelease();
  source->NonDelegatingRelease();
  return 0;
}

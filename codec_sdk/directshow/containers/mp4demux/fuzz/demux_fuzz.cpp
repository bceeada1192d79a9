// Arbitrary file bytes behind a memory IAsyncReader: connect, run to the end, seek, run again,
// stop. Whatever the bytes, the filter answers with results and events, never a crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MP4Splitter.h"
#include "dshow/testsupport/filters.h"
#include "memory_source.h"
#include "zandu_test/fuzz_scratch.h"

using zandu::dshowtest::RecordingSink;

namespace {
// The filter loads and saves its settings: a registry of this process's own, so runs neither
// touch the user's settings nor wait for other processes' locks.
void PrivateRegistry() {
  static const bool done = [] {
    setenv("ZANDU_REGISTRY_DIR", zandu_test::fuzz_scratch_dir("mp4demux_fuzz").c_str(), 1);
    return true;
  }();
  (void)done;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrivateRegistry();
  auto* source = new mp4demux_test::MemorySource(std::vector<BYTE>(data, data + size));
  source->NonDelegatingAddRef();
  HRESULT hr = S_OK;
  auto* demux = static_cast<MP4Demux::CMP4SplitterFilter*>(MP4Demux::CMP4SplitterFilter::CreateInstance(nullptr, &hr));
  if (!demux) {
    source->NonDelegatingRelease();
    return 0;
  }
  demux->NonDelegatingAddRef();
  std::vector<RecordingSink*> sinks;
  if (SUCCEEDED(source->Output()->Connect(demux->GetPin(0), nullptr))) {
    for (int i = 1; i < demux->GetPinCount(); ++i) {
      auto* sink = new RecordingSink();
      sink->NonDelegatingAddRef();
      if (SUCCEEDED(demux->GetPin(i)->Connect(sink->Input(), nullptr))) sinks.push_back(sink);
      else sink->NonDelegatingRelease();
    }
    for (int pass = 0; pass < 2 && !sinks.empty(); ++pass) {
      for (RecordingSink* s : sinks) s->Pause();
      demux->Pause();
      demux->Run(0);
      for (RecordingSink* s : sinks) s->Run(0);
      for (RecordingSink* s : sinks) s->WaitForEndOfStream(500);
      IMediaSeeking* seeking = nullptr;
      if (SUCCEEDED(demux->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
        LONGLONG duration = 0;
        seeking->GetDuration(&duration);
        LONGLONG at = duration / 2;
        seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        seeking->Release();
      }
      for (RecordingSink* s : sinks) s->WaitForEndOfStream(200);
      demux->Stop();
      for (RecordingSink* s : sinks) s->Stop();
    }
  }
  for (RecordingSink* s : sinks) {
    IPin* in = s->Input();
    IPin* peer = nullptr;
    if (SUCCEEDED(in->ConnectedTo(&peer)) && peer) {
      peer->Disconnect();
      peer->Release();
    }
    in->Disconnect();
    s->NonDelegatingRelease();
  }
  source->Output()->Disconnect();
  demux->GetPin(0)->Disconnect();
  demux->NonDelegatingRelease();
  source->NonDelegatingRelease();
  return 0;
}

// Arbitrary bytes as the filter's input behind a memory IAsyncReader: connection, playback to
// the end into recording pins, a seek to the middle, a second pass, stop and disconnection.
// Whatever the bytes, the filter answers with results and events, never a crash or a hang. The
// first byte's low bit picks the stream parser instead of the demultiplexer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DemuxerFilter.h"
#include "dshow/testsupport/filters.h"
#include "memory_source.h"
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
  HRESULT hr = S_OK;
  auto* demux = static_cast<DMX::DemuxerFilter*>(
      (size && (data[0] & 1)) ? DMX::DemuxerFilter::CreateStreamParser(nullptr, &hr)
                              : DMX::DemuxerFilter::CreateDemultiplexer(nullptr, &hr));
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
      if (SUCCEEDED(demux->GetPin(i)->Connect(sink->Input(), nullptr)))
        sinks.push_back(sink);
      else
        sink->NonDelegatingRelease();
    }
    for (int pass = 0; pass < 2 && !sinks.empty(); ++pass) {
      for (RecordingSink* s : sinks) s->Pause();
      demux->Pause();
      demux->Run(0);
      for (RecordingSink* s : sinks) s->Run(0);
      for (RecordingSink* s : sinks) s->WaitForEndOfStream(300);
      IMediaSeeking* seeking = nullptr;
      if (SUCCEEDED(demux->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
        LONGLONG duration = 0;
        seeking->GetDuration(&duration);
        LONGLONG at = duration / 2;
        seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        seeking->Release();
      }
      for (RecordingSink* s : sinks) s->WaitForEndOfStream(100);
      demux->Stop();
      for (RecordingSink* s : sinks) s->Stop();
    }
  }
  for (RecordingSink* s : sinks) {
    IPin* peer = nullptr;
    if (SUCCEEDED(s->Input()->ConnectedTo(&peer)) && peer) {
      Disconnect(peer, s->Input());
      peer->Release();
    }
    s->NonDelegatingRelease();
  }
  Disconnect(source->Output(), demux->GetPin(0));
  demux->NonDelegatingRelease();
  source->NonDelegatingRelease();
  return 0;
}

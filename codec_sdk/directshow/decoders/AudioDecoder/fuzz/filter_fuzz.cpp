// ProcessSample over arbitrary bytes in every stream kind, plain and in PES: one running
// graph per kind (a push source, the filter, a recording sink), kept across inputs; the first
// byte picks the graph, the rest goes in as one or two samples (the second a discontinuity
// when bit 3 of the first byte is set).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "L2DecFilter.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "zandu_test/fuzz_scratch.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::RecordingSink;

namespace {

CMediaType Type(int kind, bool pes) {
  static const GUID kSub[4] = {MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DVD_LPCM_AUDIO,
                               MEDIASUBTYPE_L2DecAES3};
  static const WORD kTag[4] = {0x2000, WAVE_FORMAT_MPEG, 1, 1};
  CMediaType mt;
  mt.SetType(pes ? &MEDIATYPE_MPEG2_PES : &MEDIATYPE_Audio);
  mt.SetSubtype(&kSub[kind]);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* w = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  std::memset(w, 0, sizeof(*w));
  w->wFormatTag = kTag[kind];
  w->nChannels = 2;
  w->nSamplesPerSec = 48000;
  w->wBitsPerSample = 16;
  w->nBlockAlign = 4;
  w->nAvgBytesPerSec = 192000;
  return mt;
}

struct Graph {
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  PushSource* source = nullptr;
  CL2DecFilter* filter = nullptr;
  RecordingSink* sink = nullptr;

  Graph(int kind, bool pes) {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
    HRESULT hr = S_OK;
    filter = static_cast<CL2DecFilter*>(CL2DecFilter::CreateInstance(nullptr, &hr));
    const CMediaType type = Type(kind, pes);
    source = new PushSource(type, 4, 1 << 16);
    sink = new RecordingSink();
    for (CBaseFilter* f : {static_cast<CBaseFilter*>(source), static_cast<CBaseFilter*>(filter),
                           static_cast<CBaseFilter*>(sink)}) {
      f->NonDelegatingAddRef();
      graph->AddFilter(f, nullptr);
    }
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = 1;
    filter->Params().SetValue(&l2dec_id::spdif, &v);
    filter->Params().ApplyPending(0);
    graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type);
    graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Run();
  }
  ~Graph() {
    control->Stop();
    for (CBaseFilter* f : {static_cast<CBaseFilter*>(source), static_cast<CBaseFilter*>(filter),
                           static_cast<CBaseFilter*>(sink)}) {
      graph->RemoveFilter(f);
      f->NonDelegatingRelease();
    }
    control->Release();
    graph->Release();
  }
};

Graph* g_graphs[8] = {};
std::string g_registry;

void TearDown() {
  for (Graph*& g : g_graphs) {
    delete g;
    g = nullptr;
  }
}

Graph& For(int index) {
  if (!g_graphs[index]) {
    if (g_registry.empty()) {
      g_registry = zandu_test::fuzz_scratch_dir("l2ad_fuzz");
      setenv("ZANDU_REGISTRY_DIR", g_registry.c_str(), 1);
      GraphRegisterBuiltinClasses();
      std::atexit(TearDown);
    }
    g_graphs[index] = new Graph(index & 3, (index & 4) != 0);
  }
  return *g_graphs[index];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Graph& g = For(data[0] & 7);
  const size_t half = (data[0] & 0x10) ? (size - 1) / 2 : size - 1;
  std::vector<PushItem> items;
  for (int piece = 0; piece < 2; ++piece) {
    const uint8_t* p = data + 1 + (piece ? half : 0);
    const size_t n = piece ? size - 1 - half : half;
    if (n == 0) continue;
    PushItem it;
    it.bytes.assign(p, p + n);
    it.start = piece * 240000;
    it.stop = *it.start + 240000;
    it.discontinuity = piece == 1 && (data[0] & 8);
    items.push_back(std::move(it));
  }
  g.source->Push(std::move(items));
  g.source->WaitIdle();
  // The graphs live across inputs; what they recorded does not, so an input leaves no
  // allocation behind and libFuzzer's leak check stays off the common path.
  g.source->ClearResults();
  g.sink->Clear();
  return 0;
}

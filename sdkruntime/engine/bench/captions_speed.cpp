// Caption placement over a final timeline of 10 to 1000 segments (transitions of 0.5 s between
// them), each a stretch of a video with eight overlapping caption highlights: the segment
// bounds, the clipping of every source's captions to its slice and the editor calls, through
// the stand-in timeline objects (whose call log is emptied every round).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../env/tests/stub_collection.h"
#include "../../env/tests/stub_source.h"
#include "TLEngine.h"
#include "com/api.h"
#include "outside/recording.h"
#include "timeline_standin/model.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

class TLEngineTestAccess {
 public:
  static void SetEditor(TLEngine& e, IZDTimeline* editor) { e.m_spZDTL = editor; }
  static void ClearBounds(TLEngine& e) { e.m_FinalTLSegBounds.clear(); }
};

namespace {

// A video with caption highlights (not reference counted: it lives as long as the run).
class CaptionedVideo final : public StubSource, public IZDCaptionHighlight {
 public:
  LONG uid = 0;
  struct Highlight {
    double start, end;
  };
  std::vector<Highlight> highlights;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IZDSource) *ppv = static_cast<IZDSource*>(this);
    if (riid == IID_IZDCaptionHighlight) *ppv = static_cast<IZDCaptionHighlight*>(this);
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT get_UniqueID(LONG* id) override { return *id = uid, S_OK; }
  HRESULT get_CaptionHighlightCount(ULONG* n) override { return *n = static_cast<ULONG>(highlights.size()), S_OK; }
  HRESULT GetCaptionHighlight(ULONG i, BSTR* text, double* start, double* end, IZDTextFormat**) override {
    *text = SysAllocString(u"a caption of some length");
    *start = highlights[i].start, *end = highlights[i].end;
    return S_OK;
  }
  HRESULT SetCaptionHighlight(BSTR, double, double, IZDTextFormat*) override { return E_NOTIMPL; }
  HRESULT ClearAllCaptionHighlights() override { return E_NOTIMPL; }
  HRESULT LoadCaptionsFromFile(BSTR, ULONG) override { return E_NOTIMPL; }
  HRESULT SaveCaptionsToFile(BSTR, ULONG) override { return E_NOTIMPL; }
};

// The stand-ins registered once for the run.
struct Standins {
  zandu_test::TempDir registry;
  Standins() {
    ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
    outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/zdtimeline_standin.so");
  }
};

void BM_ApplyCaptions(benchmark::State& state) {
  static Standins standins;
  const int segments = static_cast<int>(state.range(0));
  // Each video shows 10 s of itself in a 5 s segment: caption k of 8 runs from k to k + 3 s.
  std::vector<std::unique_ptr<CaptionedVideo>> videos;
  StubCollection collection;
  StandinTimelineModel model;
  for (int i = 0; i < segments; ++i) {
    auto v = std::make_unique<CaptionedVideo>();
    v->uid = i + 1;
    for (int k = 0; k < 8; ++k) v->highlights.push_back({static_cast<double>(k), k + 3.0});
    collection.sources.push_back(v.get());
    StandinSegment seg;
    seg.uid = v->uid;
    seg.type = 1;
    seg.tlStart = i * 4.5f, seg.tlEnd = i * 4.5f + 5;
    seg.srcStart = 0, seg.srcEnd = 10;
    model.visual.push_back(seg);
    videos.push_back(std::move(v));
  }
  IAMTimeline* timeline = StandinCreateTimeline(model);
  IZDTimeline* editor = nullptr;
  CoCreateInstance(CLSID_ZDTimeline, nullptr, CLSCTX_ALL, IID_IZDTimeline, reinterpret_cast<void**>(&editor));
  {
    TLEngine engine(nullptr, &collection, nullptr);
    TLEngineTestAccess::SetEditor(engine, editor);
    for (auto _ : state) {
      TLEngineTestAccess::ClearBounds(engine);
      if (engine.ApplyCaptions(timeline) != S_OK) state.SkipWithError("ApplyCaptions failed");
      outside_take_calls();
    }
    TLEngineTestAccess::SetEditor(engine, nullptr);
  }
  state.counters["segments/s"] = benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["captions"] = static_cast<double>(StandinModelOf(timeline)->captions.size());
  editor->Release();
  timeline->Release();
}

}  // namespace

BENCHMARK(BM_ApplyCaptions)->RangeMultiplier(10)->Range(10, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

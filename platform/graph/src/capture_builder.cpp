// The capture graph builder, as far as building without capture categories goes: RenderStream
// (a filter's or a pin's output, through an intermediate filter, to a sink or rendered) and
// FindPin. Categories are not supported (E_NOTIMPL).
#include "graph_impl.h"

namespace zandu::graph {

namespace {

// Tells whether a pin deals in a major type; a null `major` sets no condition and accepts the pin.
// A connected pin is judged by the type it agreed on, an unconnected one by the types it lists, so
// one that lists none is refused.
bool Offers(IPin* pin, const GUID* major) {
  if (!major) return true;
  AM_MEDIA_TYPE mt{};
  if (pin->ConnectionMediaType(&mt) == S_OK) {
    bool same = mt.majortype == *major;
    // ConnectionMediaType filled a struct on the stack, so just the format block it owns is freed
    // here; the enumerated types below are allocated whole and need DeleteMediaType.
    FreeMediaType(mt);
    return same;
  }
  Ref<IEnumMediaTypes> e;
  if (FAILED(pin->EnumMediaTypes(e.out())) || !e) return false;
  AM_MEDIA_TYPE* t = nullptr;
  bool found = false;
  while (!found && e->Next(1, &t, nullptr) == S_OK && t) {
    found = t->majortype == *major;
    DeleteMediaType(t);
    t = nullptr;
  }
  return found;
}

// The pins of a filter (or the pin itself) in a direction, offering a major type.
std::vector<Ref<IPin>> MatchingPins(IUnknown* source, PIN_DIRECTION dir, const GUID* major, bool unconnected) {
  std::vector<Ref<IPin>> out;
  Ref<IPin> pin;
  if (SUCCEEDED(source->QueryInterface(IID_IPin, pin.void_out())) && pin) {
    if (DirectionOf(pin.get()) == dir && (!unconnected || !PeerOf(pin.get())) && Offers(pin.get(), major))
      out.push_back(std::move(pin));
    // A source that is a pin is settled here even when it fails the tests; the list is then empty
    // and its filter's other pins are not tried.
    return out;
  }
  Ref<IBaseFilter> filter;
  if (FAILED(source->QueryInterface(IID_IBaseFilter, filter.void_out())) || !filter) return out;
  for (Ref<IPin>& p : PinsOf(filter.get()))
    if (DirectionOf(p.get()) == dir && (!unconnected || !PeerOf(p.get())) && Offers(p.get(), major))
      out.push_back(std::move(p));
  return out;
}

// Holds one graph, given by SetFiltergraph or made on demand by GetFiltergraph, and drives it from
// RenderStream. Since neither method replaces a graph that is set, `graph_` stays the same until
// the destructor drops its reference.
class CaptureGraphBuilder : public CUnknown, public ICaptureGraphBuilder2 {
 public:
  explicit CaptureGraphBuilder(IUnknown* outer) : CUnknown("capture graph builder", outer) {}
  ~CaptureGraphBuilder() override {
    if (graph_) graph_->Release();
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_ICaptureGraphBuilder2) return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    if (!graph) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    if (graph_) return E_UNEXPECTED;
    graph->AddRef();
    graph_ = graph;
    return S_OK;
  }
  HRESULT GetFiltergraph(IGraphBuilder** graph) override {
    if (!graph) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    // The reference that Create returns stays in `graph_`; the AddRef below is the caller's own.
    if (!graph_) {
      HRESULT hr = FilterGraph::Create(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph_));
      if (FAILED(hr)) return hr;
    }
    graph_->AddRef();
    *graph = graph_;
    return S_OK;
  }
  HRESULT SetOutputFileName(const GUID*, LPCOLESTR, IBaseFilter**, IFileSinkFilter**) override { return E_NOTIMPL; }
  HRESULT FindInterface(const GUID*, const GUID*, IBaseFilter*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*, WORD, WORD) override {
    return E_NOTIMPL;
  }
  HRESULT AllocCapFile(LPCOLESTR, ULONGLONG) override { return E_NOTIMPL; }
  HRESULT CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress*) override { return E_NOTIMPL; }

  // Tries the source's unconnected outputs of the wanted type in pin order and stops at the first
  // that RenderOne carries through, so one call renders one stream. When all fail, the caller gets
  // the last output's error.
  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter* sink) override {
    if (!source) return E_POINTER;
    if (category && *category != GUID_NULL) return E_NOTIMPL;
    Ref<IGraphBuilder> graph;
    {
      // The lock covers just the taking of a reference; connecting runs without it, so a long
      // render does not block GetFiltergraph.
      std::lock_guard<std::mutex> g(m_);
      if (!graph_) return E_UNEXPECTED;
      graph_->AddRef();
      graph = Ref<IGraphBuilder>(graph_);
    }
    std::vector<Ref<IPin>> outs = MatchingPins(source, PINDIR_OUTPUT, type, true);
    if (outs.empty()) return E_FAIL;
    HRESULT last = E_FAIL;
    for (Ref<IPin>& out : outs) {
      last = RenderOne(graph.get(), out.get(), intermediate, sink);
      if (SUCCEEDED(last)) return last;
    }
    return last;
  }

  HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type, BOOL unconnected,
                  int index, IPin** pin) override {
    if (!source || !pin) return E_POINTER;
    *pin = nullptr;
    if (category && *category != GUID_NULL) return E_NOTIMPL;
    if (index < 0) return E_INVALIDARG;
    std::vector<Ref<IPin>> pins = MatchingPins(source, dir, type, unconnected != FALSE);
    // `index` counts from 0 among the matching pins: with three matches, 2 gives the third and 3
    // gives E_FAIL. The earlier test for a negative index keeps the cast from turning it into a
    // huge number.
    if (size_t(index) >= pins.size()) return E_FAIL;
    *pin = pins[size_t(index)].detach();
    return S_OK;
  }

 private:
  // Connects `to`'s first free input that takes `out`.
  static HRESULT ConnectToFilter(IGraphBuilder* graph, IPin* out, IBaseFilter* to) {
    HRESULT last = VFW_E_CANNOT_CONNECT;
    bool any = false;
    for (Ref<IPin>& in : PinsOf(to)) {
      if (DirectionOf(in.get()) != PINDIR_INPUT || PeerOf(in.get())) continue;
      any = true;
      last = graph->Connect(out, in.get());
      if (SUCCEEDED(last)) return last;
    }
    // E_FAIL says that `to` had no free input at all; otherwise the error is that of the last
    // attempt.
    return any ? last : E_FAIL;
  }

  static HRESULT RenderOne(IGraphBuilder* graph, IPin* out, IBaseFilter* intermediate, IBaseFilter* sink) {
    if (intermediate) {
      HRESULT hr = ConnectToFilter(graph, out, intermediate);
      if (FAILED(hr)) return hr;
      HRESULT last = E_FAIL;
      // Outputs are looked up after the input is connected, because a filter may add them or
      // settle their types only then.
      for (Ref<IPin>& next : MatchingPins(intermediate, PINDIR_OUTPUT, nullptr, true)) {
        last = sink ? ConnectToFilter(graph, next.get(), sink) : graph->Render(next.get());
        if (SUCCEEDED(last)) return last;
      }
      return last;
    }
    return sink ? ConnectToFilter(graph, out, sink) : graph->Render(out);
  }

  std::mutex m_;
  IGraphBuilder* graph_ = nullptr;
};

}  // namespace

HRESULT CreateCaptureGraphBuilder(IUnknown* outer, REFIID riid, void** ppv) {
  return MakeObject<CaptureGraphBuilder>(outer, riid, ppv);
}

}  // namespace zandu::graph

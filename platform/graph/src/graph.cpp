// The filter graph manager: the filter list (unique names, order of addition), direct
// connection, disconnection and reconnection while stopped.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "com/api.h"
#include "graph_impl.h"
#include "win32/text.h"

namespace zandu::graph {

namespace {

// Answers the implementation object for the graph's own helpers (the capture builder).
constexpr IID kGraphImplIid = {0x7A3C55E0, 0x1D2B, 0x4C6E, {0x9B, 0x10, 0x4F, 0x2A, 0x61, 0x0D, 0x93, 0x01}};

// Lists the graph's filters as they were at creation or the last Reset;
// VFW_E_ENUM_OUT_OF_SYNC once the graph's filter set changed.
class FilterEnum : public CEnumUnknown<IEnumFilters, IID_IEnumFilters> {
 public:
  // The enumerator holds a reference on the graph, so graph_ stays valid for as long as a caller
  // keeps the enumerator.
  FilterEnum(FilterGraph* graph) : graph_(graph) {
    graph_->AsGraph()->AddRef();
    Snapshot();
  }
  ~FilterEnum() override { graph_->AsGraph()->Release(); }
  HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
    // Without a fetched count a caller asking for several could not tell how many came back, so
    // only a count of up to one may omit it.
    if (!filters || (count > 1 && !fetched)) return E_POINTER;
    if (fetched) *fetched = 0;
    if (version_ != graph_->FilterVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG n = 0;
    while (n < count && position_ < list_.size()) {
      filters[n] = list_[position_++].get();
      filters[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (version_ != graph_->FilterVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    size_t left = list_.size() - position_;
    // The step is clamped to the end of the list: with 2 filters left, Skip(5) moves by 2 and
    // answers S_FALSE.
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    Snapshot();
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFilters** clone) override {
    if (!clone) return E_POINTER;
    auto* e = new (std::nothrow) FilterEnum(graph_);
    if (!e) return E_OUTOFMEMORY;
    // The clone takes its own fresh snapshot, which may be shorter than this one, so the position
    // is cut to its length.
    e->position_ = std::min(position_, e->list_.size());
    *clone = e;
    return S_OK;
  }

 private:
  void Snapshot() {
    // The version is read before the list. A filter added between the two leaves an old version
    // beside a newer list, so the next call reports out of sync; the other order could pass off an
    // old list as current.
    version_ = graph_->FilterVersion();
    list_ = graph_->Filters();
  }
  FilterGraph* graph_;
  std::vector<Ref<IBaseFilter>> list_;
  size_t position_ = 0;
  LONG version_ = 0;
};

// Appends a space and at least four digits: "Audio" with 1 gives "Audio 0001". The digits are
// plain ASCII, so each char widens directly.
std::u16string NumberedName(const std::u16string& base, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, " %04d", n);
  std::u16string out = base;
  for (const char* p = digits; *p; ++p) out.push_back(char16_t(*p));
  return out;
}

}  // namespace

// A filter whose pins change during the walk makes Next answer out of sync; the list is then
// dropped and read again from the start, four passes at most. After the fourth, whatever that pass
// collected is returned. A null filter or a failed EnumPins gives an empty list.
std::vector<Ref<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<Ref<IPin>> pins;
  Ref<IEnumPins> e;
  if (!filter || FAILED(filter->EnumPins(e.out())) || !e) return pins;
  for (int attempt = 0; attempt < 4; ++attempt) {
    pins.clear();
    e->Reset();
    IPin* pin = nullptr;
    HRESULT hr;
    while ((hr = e->Next(1, &pin, nullptr)) == S_OK) pins.emplace_back(pin);
    if (hr != VFW_E_ENUM_OUT_OF_SYNC) break;
  }
  return pins;
}

// The query's result is not checked; a pin that fails without setting a direction counts as an
// input.
PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION d = PINDIR_INPUT;
  pin->QueryDirection(&d);
  return d;
}

Ref<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return Ref<IBaseFilter>();
  // QueryPinInfo adds a reference to pFilter, and the Ref takes that one over instead of adding
  // another.
  return Ref<IBaseFilter>(info.pFilter);
}

Ref<IPin> PeerOf(IPin* pin) {
  Ref<IPin> peer;
  if (pin && FAILED(pin->ConnectedTo(peer.out()))) peer.reset();
  return peer;
}

// COM answers the same IUnknown pointer for one object whichever interface is asked, so two
// interface pointers can be compared through it. The result carries no reference: it is for
// comparing, not for keeping an object alive. An object that refuses the query stands for itself.
IUnknown* Identity(IUnknown* object) {
  if (!object) return nullptr;
  IUnknown* unk = nullptr;
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk))) || !unk) return object;
  unk->Release();  // the object outlives the comparison
  return unk;
}

GUID MajorTypeOf(IPin* pin) {
  AM_MEDIA_TYPE mt{};
  if (pin->ConnectionMediaType(&mt) == S_OK) {
    GUID major = mt.majortype;
    FreeMediaType(mt);
    return major;
  }
  Ref<IEnumMediaTypes> e;
  GUID major = GUID_NULL;
  if (SUCCEEDED(pin->EnumMediaTypes(e.out())) && e) {
    AM_MEDIA_TYPE* t = nullptr;
    if (e->Next(1, &t, nullptr) == S_OK && t) {
      major = t->majortype;
      DeleteMediaType(t);
    }
  }
  return major;
}

// The query hands out a FilterGraph pointer, not an interface pointer, so the cast from void* must
// name exactly that class. The result is not counted and is valid only while the caller holds the
// graph.
FilterGraph* GraphOf(IUnknown* graph) {
  if (!graph) return nullptr;
  void* impl = nullptr;
  if (FAILED(graph->QueryInterface(kGraphImplIid, &impl)) || !impl) return nullptr;
  auto* g = static_cast<FilterGraph*>(impl);
  g->AsGraph()->Release();  // the caller holds the graph
  return g;
}

FilterGraph::FilterGraph(IUnknown* outer) : CUnknown("filter graph", outer) {
  ev_handle_ = CreateEvent(TRUE, FALSE);
}

FilterGraph::~FilterGraph() {
  StopLocked();
  // Every filter leaves: connections first, so no filter points at one already gone.
  for (Entry& e : filters_)
    for (Ref<IPin>& pin : PinsOf(e.filter))
      if (PeerOf(pin.get())) pin->Disconnect();
  for (Entry& e : filters_) {
    // By DirectShow convention a filter keeps its graph pointer uncounted, so it is told to forget
    // the graph before the graph's reference to the filter goes.
    e.filter->JoinFilterGraph(nullptr, nullptr);
    e.filter->Release();
  }
  filters_.clear();
  if (clock_) clock_->Release();
  if (ev_handle_) CloseHandle(ev_handle_);
}

HRESULT FilterGraph::Create(IUnknown* outer, REFIID riid, void** ppv) { return MakeObject<FilterGraph>(outer, riid, ppv); }

HRESULT FilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder || riid == IID_IFilterGraph2)
    return GetInterface(static_cast<IFilterGraph2*>(this), ppv);
  if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (riid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), ppv);
  if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  // IMediaFilter derives from IPersist, so the same pointer serves both.
  if (riid == IID_IMediaFilter || riid == IID_IPersist) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == kGraphImplIid) {
    AsGraph()->AddRef();
    *ppv = this;
    return S_OK;
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The copy carries references, so a caller can go on using the filters after list_m_ is released,
// even if one is removed meanwhile.
std::vector<Ref<IBaseFilter>> FilterGraph::Filters() {
  std::lock_guard<std::mutex> g(list_m_);
  std::vector<Ref<IBaseFilter>> out;
  for (Entry& e : filters_) {
    e.filter->AddRef();
    out.emplace_back(e.filter);
  }
  return out;
}

bool FilterGraph::Contains(IBaseFilter* filter) {
  // The identity is fetched before list_m_ is taken, since the query runs the filter's own code.
  IUnknown* id = Identity(filter);
  std::lock_guard<std::mutex> g(list_m_);
  for (Entry& e : filters_)
    if (e.identity == id) return true;
  return false;
}

bool FilterGraph::ContainsPinOwner(IPin* pin) {
  Ref<IBaseFilter> f = FilterOf(pin);
  return f && Contains(f.get());
}

// Picks a unique name, lets the filter join, gives it the graph's clock if there is one, and only
// then lists it. A filter that refuses to join is not listed and no reference to it is kept. A
// filter already in the graph is refused by identity, whatever name is given.
HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  CAutoLock lock(&lock_);
  if (Contains(filter)) return VFW_E_DUPLICATE_NAME;
  std::unique_lock<std::mutex> list(list_m_);
  std::u16string base = name && *name ? std::u16string(name) : std::u16string(u"Filter");
  // The cut also leaves space for the terminator: with MAX_FILTER_NAME at 128 the base keeps 122
  // characters, and the five of the suffix make 127.
  if (base.size() > size_t(MAX_FILTER_NAME - 6)) base.resize(MAX_FILTER_NAME - 6);  // room for " 0001"
  auto taken = [&](const std::u16string& n) {
    return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == n; });
  };
  std::u16string unique = base;
  HRESULT result = S_OK;
  // With "A" and "A 0001" in the graph, adding "A" ends at "A 0002" and VFW_S_DUPLICATE_NAME. The
  // limit of 9999 keeps the suffix at the five characters reserved above.
  for (int n = 1; taken(unique); ++n) {
    if (n > 9999) return VFW_E_DUPLICATE_NAME;
    unique = NumberedName(base, n);
    result = VFW_S_DUPLICATE_NAME;
  }
  // list_m_ is released because the next calls run the filter's code. lock_ is still held, so no
  // other thread can add a filter under the name just chosen.
  list.unlock();
  HRESULT hr = filter->JoinFilterGraph(AsGraph(), unique.c_str());
  if (FAILED(hr)) return hr;
  if (clock_) filter->SetSyncSource(clock_);
  filter->AddRef();
  list.lock();
  filters_.push_back(Entry{filter, Identity(filter), unique});
  // Changed together with the list under list_m_; existing enumerators see the new number and
  // report out of sync.
  ++version_;
  return result;
}

// Works on a copy of the entry, whose pointer stays valid because the graph's reference is
// released only at the end. Connections go first, then the list entry, then the clock and the
// graph pointer. An unknown filter is reported before a graph that is not stopped.
HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  CAutoLock lock(&lock_);
  IUnknown* id = Identity(filter);
  auto find = [&] {
    return std::find_if(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.identity == id; });
  };
  Entry entry;
  {
    std::lock_guard<std::mutex> g(list_m_);
    auto it = find();
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    if (!Stopped()) return VFW_E_NOT_STOPPED;
    entry = *it;
  }
  for (Ref<IPin>& pin : PinsOf(entry.filter)) {
    if (Ref<IPin> peer = PeerOf(pin.get())) {
      // Disconnect clears only the pin it is called on, so both ends need their own call.
      peer->Disconnect();
      pin->Disconnect();
    }
  }
  {
    std::lock_guard<std::mutex> g(list_m_);
    // Looked up again, as no iterator is kept across the stretch where list_m_ was free.
    filters_.erase(find());
    ++version_;
  }
  entry.filter->SetSyncSource(nullptr);
  entry.filter->JoinFilterGraph(nullptr, nullptr);
  // Last, because this may destroy the filter.
  entry.filter->Release();
  return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** e) {
  if (!e) return E_POINTER;
  *e = new (std::nothrow) FilterEnum(this);
  return *e ? S_OK : E_OUTOFMEMORY;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!name || !filter) return E_POINTER;
  *filter = nullptr;
  std::lock_guard<std::mutex> g(list_m_);
  for (Entry& e : filters_) {
    if (e.name == name) {
      *filter = e.filter;
      e.filter->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// A swapped pair is refused with VFW_E_INVALID_DIRECTION, not turned round. Both pins must belong
// to filters already in this graph.
HRESULT FilterGraph::CheckPair(IPin* out, IPin* in) {
  if (!out || !in) return E_POINTER;
  if (!Stopped()) return VFW_E_NOT_STOPPED;
  if (!ContainsPinOwner(out) || !ContainsPinOwner(in)) return VFW_E_NOT_IN_GRAPH;
  if (DirectionOf(out) != PINDIR_OUTPUT || DirectionOf(in) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  return S_OK;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
  if (!Stopped()) return VFW_E_NOT_STOPPED;  // before the lock: a state change may hold it
  // CheckPair tests the state once more under the lock, since it may have changed while waiting.
  CAutoLock lock(&lock_);
  HRESULT hr = CheckPair(out, in);
  return FAILED(hr) ? hr : out->Connect(in, mt);
}

// Breaks this pin's end only; the caller disconnects the peer with a second call. The state is
// tested before the lock to refuse without waiting, and after it because a state change may have
// finished meanwhile.
HRESULT FilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  if (!Stopped()) return VFW_E_NOT_STOPPED;
  CAutoLock lock(&lock_);
  if (!Stopped()) return VFW_E_NOT_STOPPED;
  return pin->Disconnect();
}

HRESULT FilterGraph::Reconnect(IPin* pin) { return ReconnectEx(pin, nullptr); }

// Accepts either end of a connection: the peer supplies the other, and the two are sorted into
// output and input before connecting. A null type leaves the choice to the pins.
HRESULT FilterGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) {
  if (!pin) return E_POINTER;
  if (!Stopped()) return VFW_E_NOT_STOPPED;
  CAutoLock lock(&lock_);
  if (!Stopped()) return VFW_E_NOT_STOPPED;
  Ref<IPin> peer = PeerOf(pin);
  if (!peer) return VFW_E_NOT_CONNECTED;
  IPin* out = DirectionOf(pin) == PINDIR_OUTPUT ? pin : peer.get();
  IPin* in = out == pin ? peer.get() : pin;
  // Saved before disconnecting, because the pin no longer reports a connection type afterwards.
  AM_MEDIA_TYPE old{};
  bool had_type = out->ConnectionMediaType(&old) == S_OK;
  in->Disconnect();
  out->Disconnect();
  HRESULT hr = out->Connect(in, mt);
  if (FAILED(hr) && had_type) out->Connect(in, &old);  // the previous connection comes back
  if (had_type) FreeMediaType(old);
  // The result is that of the new attempt, so a failure is reported even when the old connection
  // was restored.
  return hr;
}

HRESULT FilterGraph::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FilterGraph;
  return S_OK;
}

}  // namespace zandu::graph

namespace zandu::graph {

// The constants have the top bit set, so they are written unsigned and cast; the result is
// negative and FAILED recognises it. An exhausted quota is reported like a full disk.
HRESULT HResultFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return HRESULT(0x80070002u);
    case EACCES:
    case EPERM:
    case EROFS:
      return HRESULT(0x80070005u);
    case ENOSPC:
    case EDQUOT:
      return HRESULT(0x80070070u);  // the disk is full
    case EFBIG:
      return HRESULT(0x800700DFu);  // the file is too large (the file size limit)
    default:
      return E_FAIL;
  }
}

std::string PathOf(LPCWSTR file) { return platform_utf16_to_utf8(file ? std::u16string_view(file) : std::u16string_view()); }

// The size counts the terminator: "abc" takes 4 characters, 8 bytes. The caller frees the result
// with CoTaskMemFree.
LPWSTR TaskMemText(const std::u16string& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!out) return nullptr;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return out;
}

}  // namespace zandu::graph

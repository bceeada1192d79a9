// The base filter: state changes passed to the connected pins, the graph and its event sink.
#include "com/api.h"
#include "dshow/pins.h"

// Answers the graph's calls by walking the pins: starting goes from stopped through paused to
// running, and stopping deactivates the connected pins. State, clock, graph and sink are shared
// members, and state changes, clock access and joining the graph run under m_pLock. The filter
// must join a graph that offers an event sink before NotifyEvent can deliver anything. Pins come
// from GetPinCount and GetPin, which may yield null entries.
CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT*)
    : CUnknown(name, outer), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
  if (m_pClock) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer serves the
  // three.
  if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
    return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::Register() {
  const AMOVIESETUP_FILTER* setup = GetSetupData();
  // A filter without setup data has nothing to register, which is reported as S_FALSE rather than
  // as an error.
  if (!setup) return S_FALSE;
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CreateFilterMapper2(nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  REGFILTER2 data{};
  data.dwVersion = 1;
  data.dwMerit = setup->dwMerit;
  data.cPins = setup->nPins;
  data.rgPins = setup->lpPin;
  hr = mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &data);
  mapper->Release();
  return hr;
}

HRESULT CBaseFilter::Unregister() {
  const AMOVIESETUP_FILTER* setup = GetSetupData();
  if (!setup) return S_FALSE;
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CreateFilterMapper2(nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
  mapper->Release();
  return hr;
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

// Keeps going when a pin fails, so the remaining pins are still deactivated. The first failure is
// returned, yet the state becomes stopped either way.
HRESULT CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = S_OK;
  if (m_State != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT r = pin->Inactive();
        if (FAILED(r) && SUCCEEDED(hr)) hr = r;
      }
    }
  }
  m_State = State_Stopped;
  return hr;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Pins are activated only on the way up from stopped; pausing a running filter changes just the
  // state.
  if (m_State == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        // The first pin that refuses ends the call with the state still stopped.
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(m_pLock);
  // Stored before the pins are started, so code they call can already read the new start time.
  m_tStart = start;
  if (m_State == State_Stopped) {
    // Pins must be active before they run. Pause takes m_pLock again, so the lock must allow
    // re-entry by the thread that holds it.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(start);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

// Answers at once and ignores the timeout, since the transitions here finish inside the call that
// makes them.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(m_pLock);
  // The new reference is taken before the old one is dropped, so setting the same clock again
  // cannot destroy it. A null clock just removes the current one.
  if (clock) clock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = clock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(m_pLock);
  *clock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** e) {
  if (!e) return E_POINTER;
  *e = new (std::nothrow) CEnumPins(this, nullptr);
  return *e ? S_OK : E_OUTOFMEMORY;
}

// Matches on the exact pin name, the same text CBasePin::QueryId hands out. The pin found carries
// a reference that the caller must release.
HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  CAutoLock lock(m_pLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    CBasePin* p = GetPin(i);
    if (p && std::u16string_view(p->Name()) == std::u16string_view(id)) {
      *pin = p;
      p->AddRef();
      return S_OK;
    }
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  // One place is kept for the terminator, so longer names are cut to MAX_FILTER_NAME - 1
  // characters.
  size_t n = m_pName.size() < MAX_FILTER_NAME - 1 ? m_pName.size() : MAX_FILTER_NAME - 1;
  std::memcpy(info->achName, m_pName.data(), n * sizeof(WCHAR));
  info->achName[n] = 0;
  info->pGraph = m_pGraph;
  // The caller owns this reference and must release pGraph when it is not null.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

// A null graph means leaving: the graph, sink and name are cleared. A graph without an event sink
// is accepted too, and NotifyEvent then returns E_NOTIMPL.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(m_pLock);
  // The graph owns the filter: neither it nor its sink is held with a reference.
  m_pGraph = graph;
  m_pSink = nullptr;
  if (graph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      m_pSink = sink;
      // The pointer stays usable only while the graph lives, so the graph must call this with null
      // before it goes away.
      sink->Release();
    }
  }
  m_pName = name ? std::u16string(name) : std::u16string();
  return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  // A completion event has to name its sender, so a zero param2 is replaced by this filter.
  if (code == EC_COMPLETE && param2 == 0) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

// Paused counts as active, because the pins are already active then.
BOOL CBaseFilter::IsActive() { return m_State != State_Stopped; }
BOOL CBaseFilter::IsStopped() { return m_State == State_Stopped; }
FILTER_STATE CBaseFilter::State() { return m_State; }

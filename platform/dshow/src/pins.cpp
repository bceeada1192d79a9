// The pin base with connection and type negotiation, the input and output pins, and the
// enumerators.
#include "com/api.h"
#include "dshow/pins.h"

namespace {
// Copies the text with its terminator into task memory, which the receiver must free with
// CoTaskMemFree.
LPWSTR CopyToTaskMemory(const std::u16string& s) {
  auto* p = static_cast<WCHAR*>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
  if (!p) return nullptr;
  std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return p;
}
// Cuts the text to fit and always terminates it. Capacity must be at least 1, because capacity - 1
// is unsigned; with capacity 8, a name of 10 characters keeps 7.
void CopyName(WCHAR* target, size_t capacity, const std::u16string& s) {
  size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
  std::memcpy(target, s.data(), n * sizeof(WCHAR));
  target[n] = 0;
}
}  // namespace

// --- Enumerators --------------------------------------------------------------------------
CEnumPins::CEnumPins(CBaseFilter* filter, const CEnumPins* from)
    : filter_(filter), version_(from ? from->version_ : filter->GetPinVersion()) {
  if (from) position_ = from->position_;
  filter_->AddRef();
}
CEnumPins::~CEnumPins() { filter_->Release(); }

bool CEnumPins::OutOfSync() const { return version_ != filter_->GetPinVersion(); }

// Hands out up to count pins, each with a reference for the caller. With three pins and position
// 1, asking for five yields two and S_FALSE.
HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  if (fetched) *fetched = 0;
  else if (count > 1) return E_INVALIDARG;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG n = 0;
  while (n < count && position_ < filter_->GetPinCount()) {
    CBasePin* pin = filter_->GetPin(position_++);
    if (!pin) break;
    pins[n] = pin;
    pin->AddRef();
    ++n;
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}
// Skips in full or not at all: with two pins left, Skip(5) returns S_FALSE and the position stays
// put.
HRESULT CEnumPins::Skip(ULONG count) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  int left = filter_->GetPinCount() - position_;
  // Compared in 64 bits, so a very large count cannot turn negative and pass.
  if (LONGLONG(count) > left) return S_FALSE;
  position_ += int(count);
  return S_OK;
}
// Takes over the current version, which makes an enumerator usable again after it went out of
// sync.
HRESULT CEnumPins::Reset() {
  version_ = filter_->GetPinVersion();
  position_ = 0;
  return S_OK;
}
HRESULT CEnumPins::Clone(IEnumPins** clone) {
  if (!clone) return E_POINTER;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  *clone = new (std::nothrow) CEnumPins(filter_, this);
  return *clone ? S_OK : E_OUTOFMEMORY;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* from)
    : pin_(pin), version_(from ? from->version_ : pin->GetMediaTypeVersion()) {
  if (from) position_ = from->position_;
  pin_->AddRef();
}
CEnumMediaTypes::~CEnumMediaTypes() { pin_->Release(); }

bool CEnumMediaTypes::OutOfSync() const { return version_ != pin_->GetMediaTypeVersion(); }

// Asks the pin for one type at a time by position and returns task-memory copies, which the caller
// frees with DeleteMediaType.
HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  if (fetched) *fetched = 0;
  else if (count > 1) return E_INVALIDARG;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG n = 0;
  while (n < count) {
    CMediaType mt;
    // The end of the list is VFW_S_NO_MORE_ITEMS, a success code, so the test must be against S_OK
    // and not use FAILED.
    if (pin_->GetMediaType(position_, &mt) != S_OK) break;
    ++position_;
    types[n] = CreateMediaType(&mt);
    if (!types[n]) break;
    ++n;
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}
// Types can't be counted beforehand, so it steps one by one. Unlike the pin enumerator, it has
// already moved to the end of the list when it returns S_FALSE.
HRESULT CEnumMediaTypes::Skip(ULONG count) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  while (count > 0) {
    CMediaType mt;
    if (pin_->GetMediaType(position_, &mt) != S_OK) return S_FALSE;
    ++position_;
    --count;
  }
  return S_OK;
}
HRESULT CEnumMediaTypes::Reset() {
  version_ = pin_->GetMediaTypeVersion();
  position_ = 0;
  return S_OK;
}
HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** clone) {
  if (!clone) return E_POINTER;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  *clone = new (std::nothrow) CEnumMediaTypes(pin_, this);
  return *clone ? S_OK : E_OUTOFMEMORY;
}

// --- CBasePin ------------------------------------------------------------------------------------
CBasePin::CBasePin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR name,
                   PIN_DIRECTION dir)
    : CUnknown(object_name, nullptr), m_pName(name ? name : u""), m_dir(dir), m_pLock(lock), m_pFilter(filter) {}

CBasePin::~CBasePin() {
  if (m_Connected) m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown is answered with the IPin pointer, so repeated queries give the same identity.
  if (riid == IID_IPin || riid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}
// The pin has no separate lifetime: a reference on it is a reference on its filter, so whoever
// holds a pin keeps the filter alive.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

BOOL CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

HRESULT CBasePin::SetMediaType(const CMediaType* mt) { return m_mt.Set(*mt); }

// Two pins can join only when their directions differ. Derived pins extend this check to collect
// what they need from the peer.
HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION dir;
  HRESULT hr = pin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// Offers no types of its own. The answer for position 0 and up is a success code, which the
// enumerator reads as the end of the list.
HRESULT CBasePin::GetMediaType(int position, CMediaType*) {
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// Starts a connection from this side. The type may be null, partial or complete; an omitted one
// becomes a blank type that matches whatever either pin proposes.
HRESULT CBasePin::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* mt) {
  if (!receive_pin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  // Pins that set m_bCanReconnectWhenActive, such as the dynamic output pin, may connect while the
  // filter runs.
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION dir;
  if (SUCCEEDED(receive_pin->QueryDirection(&dir)) && dir == m_dir) return VFW_E_INVALID_DIRECTION;
  CMediaType partial;
  if (mt) {
    HRESULT hr = partial.Set(*mt);
    if (FAILED(hr)) return hr;
  } else {
    partial.InitMediaType();
  }
  HRESULT hr = AgreeMediaType(receive_pin, &partial);
  return FAILED(hr) ? hr : S_OK;
}

// A complete type gets a single attempt. A partial one is used as a filter over the types both
// pins enumerate, until a candidate connects.
HRESULT CBasePin::AgreeMediaType(IPin* receive_pin, const CMediaType* mt) {
  if (!mt->IsPartiallySpecified()) return AttemptConnection(receive_pin, mt);
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  // The connecting pin's types first, then the receiver's.
  for (int pass = 0; pass < 2; ++pass) {
    // Chooses whose list this pass uses. With m_bTryMyTypesFirst set, pass 0 gives true == true,
    // this pin's list, and pass 1 the receiver's; with it clear, the order is reversed.
    bool mine = (pass == 0) == bool(m_bTryMyTypesFirst);
    IEnumMediaTypes* e = nullptr;
    HRESULT hr = mine ? EnumMediaTypes(&e) : receive_pin->EnumMediaTypes(&e);
    if (FAILED(hr) || !e) continue;
    hr = TryMediaTypes(receive_pin, mt, e);
    e->Release();
    if (SUCCEEDED(hr)) return S_OK;
    // A specific error from either pass is kept, so the caller learns more than that no type
    // fitted.
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
  }
  return last;
}

// Tries the enumerated types that match partial, in order, and returns at the first connection.
// When the list ends, it returns the last telling error or VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT CBasePin::TryMediaTypes(IPin* receive_pin, const CMediaType* partial, IEnumMediaTypes* e) {
  HRESULT hr = e->Reset();
  if (FAILED(hr)) return hr;
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG got = 0;
    if (e->Next(1, &mt, &got) != S_OK || got != 1) return last;
    // The candidate is a copy that cleans up after itself, so the enumerator's block can be freed
    // before the attempt and no exit path has to do it.
    CMediaType candidate(*mt);
    DeleteMediaType(mt);
    if (partial && !candidate.MatchesPartial(partial)) continue;
    hr = AttemptConnection(receive_pin, &candidate);
    if (SUCCEEDED(hr)) return hr;
    // Plain refusals of a type say nothing more than "none fitted"; other errors are kept.
    if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) last = hr;
  }
}

// Carries out one attempt with one type: check the peer, check and store the type, let the
// receiver accept, then complete on this side. BreakConnect runs on each failure to drop what
// CheckConnect or CompleteConnect acquired.
HRESULT CBasePin::AttemptConnection(IPin* receive_pin, const CMediaType* mt) {
  HRESULT hr = CheckConnect(receive_pin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(mt);
  if (hr != S_OK) {
    BreakConnect();
    // CheckMediaType may refuse with S_FALSE, a success code; it is turned into an error so that
    // callers testing SUCCEEDED don't take it for a connection.
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) {
    // Set before the peer is called, so code that runs during ReceiveConnection or CompleteConnect
    // already finds the pin connected.
    m_Connected = receive_pin;
    m_Connected->AddRef();
    hr = receive_pin->ReceiveConnection(this, mt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receive_pin);
      if (SUCCEEDED(hr)) return S_OK;
      // The receiver has accepted by now and holds its own side, so it has to be told to let go.
      receive_pin->Disconnect();
    }
    m_Connected->Release();
    m_Connected = nullptr;
  }
  BreakConnect();
  return hr;
}

// Mirrors AttemptConnection on the receiving side, without calling back into the connector's
// ReceiveConnection. The connector may still give up later, and then it calls Disconnect on this
// pin.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  if (!connector || !pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // Works on a private copy, as the caller keeps ownership of pmt.
  CMediaType mt;
  hr = mt.Set(*pmt);
  if (FAILED(hr)) return hr;
  hr = CheckMediaType(&mt);
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  hr = SetMediaType(&mt);
  if (SUCCEEDED(hr)) {
    // The reference on the connector lasts until DisconnectInternal or the destructor releases it.
    m_Connected = connector;
    m_Connected->AddRef();
    hr = CompleteConnect(connector);
    if (SUCCEEDED(hr)) return S_OK;
    m_Connected->Release();
    m_Connected = nullptr;
  }
  BreakConnect();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Does the work without checking for a stopped filter, which lets CDynamicOutputPin disconnect
// while streaming. Callers must hold m_pLock. S_FALSE means there was nothing to disconnect.
HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  HRESULT hr = BreakConnect();
  // If BreakConnect fails, m_Connected is kept and the pin still counts as connected.
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  return S_OK;
}

// The peer is returned with a reference for the caller; without a connection the result is null
// and VFW_E_NOT_CONNECTED.
HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

// Returns a deep copy that the caller must free. Without a connection it is blank, so freeing it
// does nothing.
HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    *mt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_pFilter;
  // The caller has to release pFilter after use.
  if (m_pFilter) m_pFilter->AddRef();
  CopyName(info->achName, MAX_PIN_NAME, m_pName);
  info->dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = CopyToTaskMemory(m_pName);
  return *id ? S_OK : E_OUTOFMEMORY;
}

// Answers yes or no: a type that CheckMediaType fails or refuses becomes S_FALSE, and an error is
// returned only for a null argument or a failed copy.
HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CMediaType mt;
  if (FAILED(mt.Set(*pmt))) return E_OUTOFMEMORY;
  HRESULT hr = CheckMediaType(&mt);
  return SUCCEEDED(hr) && hr != S_FALSE ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** e) {
  if (!e) return E_POINTER;
  *e = new (std::nothrow) CEnumMediaTypes(this, nullptr);
  return *e ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tStart = start;
  m_tStop = stop;
  m_dRate = rate;
  return S_OK;
}

// Passes quality messages to the sink set by SetSink, if there is one.
HRESULT CBasePin::Notify(IBaseFilter* self, Quality q) {
  if (m_pQSink) return m_pQSink->Notify(self, q);
  return E_NOTIMPL;
}

HRESULT CBasePin::SetSink(IQualityControl* sink) {
  CAutoLock lock(m_pLock);
  m_pQSink = sink;  // held without a reference, as the sink is the graph's
  return S_OK;
}

// --- CBaseInputPin ----------------------------------------------------------------------------------
CBaseInputPin::CBaseInputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBasePin(object_name, filter, lock, phr, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// A call from the pin already connected changes the type in place; a call from a different pin
// goes through the normal connection path, which refuses it while a peer is set.
HRESULT CBaseInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  if (!connector || !pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected && m_Connected == connector) {
    // A new type on the live connection, asked by the connected pin itself.
    CMediaType mt;
    if (FAILED(mt.Set(*pmt))) return E_OUTOFMEMORY;
    HRESULT hr = CheckMediaType(&mt);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    if (m_pAllocator) {
      IMemAllocatorCallbackTemp* cb = nullptr;
      if (SUCCEEDED(m_pAllocator->QueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&cb)))) {
        LONG free = 0;
        ALLOCATOR_PROPERTIES props{};
        // Fewer free buffers than the pool holds means samples of the old type are still in use.
        // With 4 buffers and 3 free on an active filter, the change is refused. Allocators without
        // the callback interface skip this test.
        bool outstanding = SUCCEEDED(cb->GetFreeCount(&free)) && SUCCEEDED(cb->GetProperties(&props)) &&
                           free < props.cBuffers && !IsStopped();
        cb->Release();
        if (outstanding) return VFW_E_BUFFERS_OUTSTANDING;
      }
    }
    // Only the stored type changes; the peer and the allocator stay as they are.
    return SetMediaType(&mt);
  }
  return CBasePin::ReceiveConnection(connector, pmt);
}

// Creates the pin's allocator on first request and returns the same one afterwards, until
// NotifyAllocator replaces it or BreakConnect drops it.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_pAllocator) {
    HRESULT hr = S_OK;
    auto* a = new (std::nothrow) CMemAllocator("Input pin allocator", nullptr, &hr);
    if (!a) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
      delete a;
      return hr;
    }
    // The reference taken by this query belongs to m_pAllocator; the caller gets a second one
    // below.
    a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL read_only) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // The sender often passes back the allocator it got from GetAllocator, so it is referenced
  // before the old pointer, possibly the same object, is released.
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  m_bReadOnly = read_only;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    // A disconnected pin must not hold memory; the allocator is given back.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

// Decides whether data may enter now. S_FALSE during a flush means the sample is dropped without
// an error, so callers must test for S_OK and not just for failure.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

// Validates the sample and fills m_SampleProps; it does not process any data. A derived pin calls
// it first and goes on only when it returns S_OK.
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  IMediaSample2* s2 = nullptr;
  // Samples that offer IMediaSample2 fill the whole structure in one call; for others it is pieced
  // together from the older methods.
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)))) {
    hr = s2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    s2->Release();
    if (FAILED(hr)) return hr;
  } else {
    AM_SAMPLE2_PROPERTIES& p = m_SampleProps;
    p = AM_SAMPLE2_PROPERTIES{};
    p.cbData = sizeof(p);
    hr = sample->GetTime(&p.tStart, &p.tStop);
    // GetTime returns a success code other than S_OK when only the start time is set, so the stop
    // flag is added for S_OK alone.
    if (SUCCEEDED(hr)) p.dwSampleFlags |= AM_SAMPLE_TIMEVALID | (hr == S_OK ? AM_SAMPLE_STOPVALID : 0);
    AM_MEDIA_TYPE* mt = nullptr;
    if (sample->GetMediaType(&mt) == S_OK) {
      // The type copy is freed below, so no pointer to it is kept; the flag alone records the
      // change.
      p.pMediaType = nullptr;
      p.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
      CMediaType type(*mt);
      DeleteMediaType(mt);
      if (CheckMediaType(&type) != S_OK) {
        m_bRunTimeError = TRUE;
        return VFW_E_INVALIDMEDIATYPE;
      }
    }
    if (sample->IsSyncPoint() == S_OK) p.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (sample->IsPreroll() == S_OK) p.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (sample->IsDiscontinuity() == S_OK) p.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    sample->GetPointer(&p.pbBuffer);
    p.lActual = sample->GetActualDataLength();
    p.cbBuffer = sample->GetSize();
    return S_OK;
  }
  if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && m_SampleProps.pMediaType) {
    CMediaType type(*m_SampleProps.pMediaType);
    if (CheckMediaType(&type) != S_OK) {
      // A type this pin cannot take: the stream stops here until the next stop or flush.
      m_bRunTimeError = TRUE;
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

// Stops at the first sample not answered with S_OK. If the third of five gives S_FALSE, processed
// is 2 and S_FALSE is returned.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() {
  // Blocks when any output pin of the filter leads to a pin that blocks.
  int outputs = 0;
  for (int i = 0; i < m_pFilter->GetPinCount(); ++i) {
    CBasePin* pin = m_pFilter->GetPin(i);
    PIN_DIRECTION dir;
    if (!pin || FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    ++outputs;
    IPin* peer = pin->GetConnected();
    // S_OK means "may block", so each doubtful case answers that: an unconnected output, a peer
    // without IMemInputPin, or a peer that doesn't clearly say S_FALSE.
    if (!peer) return S_OK;
    IMemInputPin* mem = nullptr;
    if (FAILED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem)))) return S_OK;
    HRESULT hr = mem->ReceiveCanBlock();
    mem->Release();
    if (hr != S_FALSE) return S_OK;
  }
  // A filter without outputs consumes the data itself and is assumed to block.
  return outputs == 0 ? S_OK : S_FALSE;
}

HRESULT CBaseInputPin::BeginFlush() {
  // From here until EndFlush, CheckStreaming turns samples away with S_FALSE.
  m_bFlushing = TRUE;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  m_bFlushing = FALSE;
  // The flush discards the data that caused the error, so the stream gets a fresh start.
  m_bRunTimeError = FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // The flags are reset before the allocator test, so they are clear for the next start even when
  // no allocator was agreed.
  m_bRunTimeError = FALSE;
  m_bFlushing = FALSE;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// Replaces the base version that forwards to the sink; quality messages are not handled on an
// input pin here.
HRESULT CBaseInputPin::Notify(IBaseFilter* self, Quality q) { return E_NOTIMPL; }

// --- CBaseOutputPin -----------------------------------------------------------------------------------
CBaseOutputPin::CBaseOutputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                               LPCWSTR name)
    : CBasePin(object_name, filter, lock, phr, name, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator) m_pAllocator->Release();
  if (m_pInputPin) m_pInputPin->Release();
}

// Besides the direction, requires the peer to accept samples through IMemInputPin. The interface
// is kept in m_pInputPin, where CompleteConnect and Deliver expect it.
HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  if (m_pInputPin) {
    // An interface left from an earlier attempt is released before the query overwrites the
    // pointer.
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
  return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

// Settles on an allocator in two rounds: first the one the input pin offers, then one created
// here. In both, DecideBufferSize must succeed and the input pin must accept it through
// NotifyAllocator. On success *allocator holds a reference; on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (!pin) return E_POINTER;
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  ALLOCATOR_PROPERTIES props{};
  // The result is ignored because stating requirements is optional; props then stays zeroed and
  // the alignment is raised to 1.
  pin->GetAllocatorRequirements(&props);
  if (props.cbAlign == 0) props.cbAlign = 1;
  HRESULT hr = pin->GetAllocator(allocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*allocator, &props);
    if (SUCCEEDED(hr)) {
      hr = pin->NotifyAllocator(*allocator, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  // The first choice must be released before InitAllocator overwrites the pointer.
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  hr = InitAllocator(allocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*allocator, &props);
    if (SUCCEEDED(hr)) {
      hr = pin->NotifyAllocator(*allocator, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  return hr;
}

// Supplies the allocator for the second round. The query passes its reference to the caller, and
// an object that failed to construct is deleted directly.
HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
  HRESULT hr = S_OK;
  auto* a = new (std::nothrow) CMemAllocator("Output pin allocator", nullptr, &hr);
  if (!a) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete a;
    return hr;
  }
  return a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    HRESULT hr = m_pAllocator->Decommit();
    // Stopping here keeps both pointers, and DisconnectInternal in turn leaves the pin connected.
    if (FAILED(hr)) return hr;
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

// Commits the agreed allocator, which must happen before GetDeliveryBuffer can supply samples.
// Inactive undoes it.
HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = FALSE;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags) {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  // Samples travel through the peer's IMemInputPin, while end of stream, flushes and segments use
  // its IPin in m_Connected.
  return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}
HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}
HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}
HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(start, stop, rate);
}

// --- CDynamicOutputPin ------------------------------------------------------------------------------
CDynamicOutputPin::CDynamicOutputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                                     LPCWSTR name)
    : CBaseOutputPin(object_name, filter, lock, phr, name) {
  // Lets Connect pass its stopped check while the filter is active.
  m_bCanReconnectWhenActive = TRUE;
}

// Needs no stopped filter: it shuts streaming threads out, waits for those inside, disconnects and
// lets them in again. A thread between StartUsingOutputPin and StopUsingOutputPin must not call
// this, as it would wait for itself. Since m_pLock is held during the wait, users must also be
// able to finish without that lock.
HRESULT CDynamicOutputPin::Disconnect() {
  CAutoLock lock(m_pLock);
  BlockUntilUnused();
  HRESULT hr = DisconnectInternal();
  // Runs whatever the result, otherwise a failed disconnect would leave streaming threads waiting.
  Unblock();
  return hr;
}

// A streaming thread calls this before it uses the connection, and must pair each S_OK with
// StopUsingOutputPin. After an error nothing was counted, so the pairing call must be left out.
HRESULT CDynamicOutputPin::StartUsingOutputPin() {
  std::unique_lock<std::mutex> g(m_);
  // ReleaseStreaming opens a flow block only; a reconnection in progress, marked by blocked_, is
  // still waited out.
  cv_.wait(g, [this] { return !blocked_ && (!flowBlocked_ || released_); });
  if (flowBlocked_) return VFW_E_STATE_CHANGED;
  ++users_;
  return S_OK;
}

void CDynamicOutputPin::StopUsingOutputPin() {
  std::lock_guard<std::mutex> g(m_);
  // With two users the first to leave changes only the count. The second brings it to 0, which
  // wakes the waiting blockers and signals the event of a pending asynchronous block.
  if (--users_ == 0) {
    cv_.notify_all();
    if (blockedEvent_) {
      SetEvent(blockedEvent_);
      blockedEvent_ = nullptr;
    }
  }
}

void CDynamicOutputPin::BlockUntilUnused() {
  std::unique_lock<std::mutex> g(m_);
  // Set before waiting, so new users are kept out and the count can only fall.
  blocked_ = true;
  cv_.wait(g, [this] { return users_ == 0; });
}

void CDynamicOutputPin::Unblock() {
  std::lock_guard<std::mutex> g(m_);
  blocked_ = false;
  cv_.notify_all();
}

// --- CRenderedInputPin ------------------------------------------------------------------------------
CRenderedInputPin::CRenderedInputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                                     LPCWSTR name)
    : CBaseInputPin(object_name, filter, lock, phr, name) {}

// Marks the end of the stream but reports it only while running. When paused, the mark stays and
// Run reports it later.
HRESULT CRenderedInputPin::EndOfStream() {
  CAutoLock lock(m_pLock);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  m_bAtEndOfStream = TRUE;
  if (m_pFilter->State() == State_Running) DoCompleteHandling();
  return S_OK;
}

// After a flush new data may follow, so the old end is forgotten and the next one can be reported
// again.
HRESULT CRenderedInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bAtEndOfStream = FALSE;
  m_bCompleteNotified = FALSE;
  return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
  m_bAtEndOfStream = FALSE;
  m_bCompleteNotified = FALSE;
  return S_OK;
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME) {
  CAutoLock lock(m_pLock);
  // Covers a stream that ended while paused, for which EndOfStream held back the event.
  if (m_bAtEndOfStream) DoCompleteHandling();
  return S_OK;
}

HRESULT CRenderedInputPin::Inactive() {
  m_bAtEndOfStream = FALSE;
  m_bCompleteNotified = FALSE;
  return CBaseInputPin::Inactive();
}

// Sends EC_COMPLETE once per stream. The flag is cleared by Active, Inactive and EndFlush, so
// going from pause to run again does not repeat the event.
void CRenderedInputPin::DoCompleteHandling() {
  if (m_bCompleteNotified) return;
  m_bCompleteNotified = TRUE;
  m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pFilter)));
}

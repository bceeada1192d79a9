// The transform filter and its two pins.
#include <new>

#include "dshow/transform.h"

// --- Input pin ---------------------------------------------------------------------------------
CTransformInputPin::CTransformInputPin(const char* object_name, CTransformFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(object_name, filter, &filter->m_csFilter, phr, name), m_pTransformFilter(filter) {}

// The filter is asked before the base class, so a refusal there ends the attempt with no base
// check run. Both pins keep this order in CheckConnect and CompleteConnect.
HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pin);
}

// The result of the filter's hook is not looked at: the base must break the connection either way,
// and its result is the one returned.
HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receive_pin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receive_pin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(receive_pin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(mt);
  // A success code other than S_OK is also a refusal. S_FALSE would pass a caller's SUCCEEDED
  // test, so it becomes VFW_E_TYPE_NOT_ACCEPTED; real failure codes go through unchanged.
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  // With the output connected the new input must still transform to its type.
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (out && out->IsConnected()) return m_pTransformFilter->CheckTransform(mt, &out->MediaType());
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
  // The pin takes the type first, so the filter's hook runs only once the base has accepted it.
  HRESULT hr = CBasePin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CheckStreaming() {
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  // A sample needs somewhere to go, so an unconnected output counts as not streaming. EndOfStream
  // relies on this check before it uses the output pin.
  if (!out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseInputPin::CheckStreaming();
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
  // Held for the sample's whole way through Transform and delivery. Stop takes the same lock to be
  // sure the streaming thread has left. It is separate from m_csFilter so that a flush can start
  // while a sample is in progress.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(sample);
  // Compared with S_OK, not tested with FAILED: S_FALSE from the base also means the sample must
  // not be processed, and upstream gets that code back as it is.
  if (hr != S_OK) return hr;
  return m_pTransformFilter->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream() {
  // Shares the lock with Receive, so the end of stream cannot overtake a sample that is still
  // being transformed or delivered.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pTransformFilter->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush() {
  // Takes m_csFilter and not m_csReceive. A Receive in progress holds the latter and may be
  // blocked downstream until this very flush frees it, so waiting for it here could deadlock.
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // This pin starts flushing before downstream is told, so new samples are turned away at the
  // entrance while those further on are dropped.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse order of BeginFlush: downstream leaves its flush before this pin accepts samples
  // again, otherwise a new sample could arrive at a pin that is still flushing.
  HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return m_pTransformFilter->NewSegment(start, stop, rate);
}

// --- Output pin -------------------------------------------------------------------------------
CTransformOutputPin::CTransformOutputPin(const char* object_name, CTransformFilter* filter, HRESULT* phr,
                                         LPCWSTR name)
    : CBaseOutputPin(object_name, filter, &filter->m_csFilter, phr, name), m_pTransformFilter(filter) {}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  // The output type follows from the input's: the input connects first.
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receive_pin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receive_pin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(receive_pin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mt) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  // The mirror of the input pin's check: whichever side gets a new type, it is tested against the
  // type the other side has now. With no input type there is nothing to test against.
  if (!in || !in->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&in->MediaType(), mt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBasePin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mt) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  return m_pTransformFilter->GetMediaType(position, mt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return m_pTransformFilter->DecideBufferSize(allocator, request);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter*, Quality q) {
  HRESULT hr = m_pTransformFilter->AlterQuality(q);
  // S_FALSE alone means the filter left the message to others; S_OK and failures both end the
  // matter here.
  if (hr != S_FALSE) return hr;
  // Not handled by the filter: passed upstream.
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  if (!in || !in->GetConnected()) return VFW_E_NOT_FOUND;
  IQualityControl* qc = nullptr;
  if (FAILED(in->GetConnected()->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc))))
    return VFW_E_NOT_FOUND;
  // The message goes on with this filter as its sender, in place of the one that came in. The
  // reference from QueryInterface is given back whatever Notify returns.
  hr = qc->Notify(static_cast<IBaseFilter*>(m_pTransformFilter), q);
  qc->Release();
  return hr;
}

// --- Filter ------------------------------------------------------------------------------------
CTransformFilter::CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

// The filter owns both pins. If GetPin never ran, both pointers are null and the deletes do
// nothing.
CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

// Makes both pins or neither, so a non-null m_pInput implies a non-null m_pOutput. Index 0 is the
// input and 1 the output; any other index gives null, but still creates the pins.
CBasePin* CTransformFilter::GetPin(int n) {
  // The pins are made at the first request, as derived filters may replace them.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransformInputPin("Transform input pin", this, &hr, u"XForm In");
    if (!m_pInput) return nullptr;
    m_pOutput = new (std::nothrow) CTransformOutputPin("Transform output pin", this, &hr, u"XForm Out");
    if (!m_pOutput) {
      // Undoes the first pin, so that the next call starts afresh instead of finding an input
      // without an output.
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  std::u16string_view name(id);
  CBasePin* p = nullptr;
  // The ids are the short "In" and "Out", not the names "XForm In" and "XForm Out" given to the
  // pins. Other ids go to the base's search.
  if (name == u"In")
    p = GetPin(0);
  else if (name == u"Out")
    p = GetPin(1);
  if (!p) return CBaseFilter::FindPin(id, pin);
  *pin = p;
  // The caller receives its own reference and must release it.
  p->AddRef();
  return S_OK;
}

HRESULT CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  GetPin(0);
  // Pause calls StartStreaming only with both pins connected, so here there is nothing to stop and
  // a change of state is enough.
  if (!m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // The input stops first so that no new sample enters; then, with the streaming thread out
  // of Receive, the output and the streaming state.
  m_pInput->Inactive();
  // The lock order is m_csFilter, then m_csReceive, as in Pause. Code that takes both the other
  // way round could deadlock with these two.
  CAutoLock receive(&m_csReceive);
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  // If StopStreaming fails, the state is left as it was, so a later Stop does not return early but
  // goes through the steps again.
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

HRESULT CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  GetPin(0);
  if (m_State == State_Paused) {
    // nothing to do
  } else if (!m_pInput->IsConnected()) {
    // Nothing will come in: tell downstream at once, once.
    if (m_pOutput->IsConnected() && !m_bEOSDelivered) {
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = TRUE;
    }
    m_State = State_Paused;
  } else if (!m_pOutput->IsConnected()) {
    m_State = State_Paused;
  } else {
    // Going from running to paused keeps the streaming state; only a start from stopped calls
    // StartStreaming. That happens before the base's Pause, so a failure leaves the filter
    // stopped.
    if (m_State == State_Stopped) {
      CAutoLock receive(&m_csReceive);
      hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  }
  // Reset on every path, so a sample skipped before the pause does not mark the first one after it
  // as a discontinuity.
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

// Gets an output buffer and copies the input's timing and flags to it. On failure *out stays null;
// on success the caller holds one reference and must release it.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out) {
  *out = nullptr;
  AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  const bool times = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  const bool stop_valid = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
  IMediaSample* sample = nullptr;
  // The times are passed only as far as the input has them: a stop time without a valid start is
  // not sent.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, times ? &props->tStart : nullptr,
                                            times && stop_valid ? &props->tStop : nullptr, flags);
  if (FAILED(hr)) return hr;
  IMediaSample2* s2 = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)))) {
    AM_SAMPLE2_PROPERTIES o{};
    // The current values are read first because SetProperties below writes a whole range of
    // fields. Those not overwritten here, such as lActual, thus go back as the output sample had
    // them.
    hr = s2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), reinterpret_cast<BYTE*>(&o));
    if (SUCCEEDED(hr)) {
      o.dwTypeSpecificFlags = props->dwTypeSpecificFlags;
      // The output keeps its own type change; everything else follows the input.
      o.dwSampleFlags = (o.dwSampleFlags & AM_SAMPLE_TYPECHANGED) | (props->dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
      o.tStart = props->tStart;
      o.tStop = props->tStop;
      o.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
      // Writes only the fields before dwStreamId, so the output's stream id, media type and buffer
      // pointer are not touched.
      hr = s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<const BYTE*>(&o));
    }
    s2->Release();
    if (FAILED(hr)) {
      sample->Release();
      return hr;
    }
  } else {
    if (times) sample->SetTime(&props->tStart, stop_valid ? &props->tStop : nullptr);
    if (props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) sample->SetSyncPoint(TRUE);
    if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) sample->SetDiscontinuity(TRUE);
    if (props->dwSampleFlags & AM_SAMPLE_PREROLL) sample->SetPreroll(TRUE);
  }
  LONGLONG ms = 0, me = 0;
  if (in->GetMediaTime(&ms, &me) == S_OK) sample->SetMediaTime(&ms, &me);
  // Must follow the copying above, which replaces the flags and would wipe out this mark. It tells
  // downstream that a frame is missing before this one.
  if (m_bSampleSkipped) sample->SetDiscontinuity(TRUE);
  *out = sample;
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // Samples of other streams bypass Transform: the input sample itself goes downstream.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(sample, &out);
  if (FAILED(hr)) return hr;
  // The result selects one of three ways: S_OK delivers the output, S_FALSE drops it quietly, and
  // a failure drops it and is returned to upstream. A failure leaves m_bSampleSkipped unchanged.
  hr = Transform(sample, out);
  if (FAILED(hr)) {
    out->Release();
    return hr;
  }
  if (hr == S_OK) {
    // The result of the delivery goes back to upstream, so it learns when downstream refuses
    // samples.
    hr = m_pOutput->Deliver(out);
    m_bSampleSkipped = FALSE;
  } else {
    // S_FALSE: skipped; the caller must not see it as an error.
    m_bSampleSkipped = TRUE;
    hr = S_OK;
  }
  // Gives back the reference from InitializeOutputSample, for delivered and skipped samples alike;
  // without it the buffer would never return to its allocator.
  out->Release();
  return hr;
}

HRESULT CTransformFilter::EndOfStream() { return m_pOutput->DeliverEndOfStream(); }
HRESULT CTransformFilter::BeginFlush() { return m_pOutput->DeliverBeginFlush(); }
HRESULT CTransformFilter::EndFlush() { return m_pOutput->DeliverEndFlush(); }
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return m_pOutput->DeliverNewSegment(start, stop, rate);
}

// The pull input pin and its reader-thread callbacks.
#include "DemuxerPinInput.h"

#include <new>
#include <optional>

#include "DemuxerFilter.h"
#include "Logging.h"

// Connects the filter's input to an upstream pin that is read by pulling, and passes the reader's
// callbacks on to the filter. CheckConnect creates the sequential allocator and connects the
// reader, and CompleteConnect then lets the filter examine the input through both. While
// streaming, blocks go from CImplPullPin through PullReceive to the filter's ProcessData, and the
// end of input takes the same route through EndOfStream. Blocks, end of stream and flushes meet at
// the streaming lock; where the filter lock is needed as well, it is taken first.
#define PIN_FAILED(hr) (DMX_LOG_FAILED_IN("DemuxerPinInput", (hr)), (hr))
// Logs, then yields hr through the comma operator, so it can stand in a return statement. The
// argument is written out twice: pass a plain value, not a call.
#define PIN_NOT_SOK(hr) (DMX_LOG_NOT_SOK_IN("DemuxerPinInput", (hr)), (hr))

namespace DMX {

// The order is the one GetMediaType enumerates, and the size is repeated there as a literal, so
// change both together. GUID_NULL is no wildcard here, because CheckMediaType compares for
// equality.
const REGPINTYPES kDemuxerInputTypes[20] = {
    {&GUID_NULL, &GUID_NULL},
    {&MEDIATYPE_Stream, &GUID_NULL},
    {&MEDIATYPE_Stream, &kSubtypeNone},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM},
    {&kMediaTypeMPEG1SystemStream, &GUID_NULL},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Packet},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Payload},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1VideoCD},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio},
    {&MEDIATYPE_Stream, &kSubtypeMPEG1AudioPayloadWave},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT},
    {&MEDIATYPE_Stream, &kSubtypeTransportStride},
    {&MEDIATYPE_Stream, &kSubtypeStreamOther},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_AUDIO},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_DOLBY_AC3},
};

// ---- the reader thread's callbacks ----
DemuxerPinInput::CImplPullPin::~CImplPullPin() = default;

HRESULT DemuxerPinInput::CImplPullPin::DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  // Used only when the caller passes no properties: 512 buffers of 2048 bytes, 1 MiB in all.
  ALLOCATOR_PROPERTIES defaults{512, 2048, 0, 0};
  return CAdaptivePullPin::DecideAllocator(allocator, props ? props : &defaults);
}

HRESULT DemuxerPinInput::CImplPullPin::Receive(IMediaSample* sample, REFERENCE_TIME sampleStart,
                                               REFERENCE_TIME requestedStart) {
  return m_pPin->PullReceive(sample, sampleStart, requestedStart);
}

// Only the filter's "read on" answer restarts the pass; a refused end of stream (stopped,
// flushing, a run-time error) ends it.
HRESULT DemuxerPinInput::CImplPullPin::EndOfStream() { return m_pPin->EndOfStream() == S_FALSE ? S_FALSE : S_OK; }

void DemuxerPinInput::CImplPullPin::OnError(HRESULT hr) {
  DMX_TRACE(1, "OnError 0x%X", static_cast<unsigned>(hr));
  // A wait or read that a flush, pause or stop broke off is no failure of the input.
  if (hr == VFW_E_WRONG_STATE || m_pPin->IsFlushing()) return;
  CBaseFilter* filter = m_pPin->GetDemuxerFilter();
  if (filter->IsStopped()) return;
  // exchange returns the old value, so only the first error since the last seek sends
  // EC_ERRORABORT; OnSeek arms it again.
  if (m_bErrorSent.exchange(true)) return;
  filter->NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT DemuxerPinInput::CImplPullPin::BeginFlush() { return m_pPin->BeginFlush(); }
HRESULT DemuxerPinInput::CImplPullPin::EndFlush() { return m_pPin->EndFlush(); }

HRESULT DemuxerPinInput::CImplPullPin::OnSeek() {
  m_bErrorSent = false;
  m_pPin->OnSeek();
  return 0;
}

BOOL DemuxerPinInput::CImplPullPin::HasOpenOutput() { return m_pPin->HasOpenOutput(); }

// ---- the input pin ----
DemuxerPinInput::DemuxerPinInput(DemuxerFilter* filter, HRESULT* phr)
    : CBaseInputPin("DemuxerPinInput", filter, filter->GetFilterLock(), phr, u"Input"), m_pFilter(filter), m_PullPin(this) {}

// Disconnects while the pin's other members still exist, since the pull pin's callbacks go through
// this object.
DemuxerPinInput::~DemuxerPinInput() { m_PullPin.Disconnect(); }

HRESULT DemuxerPinInput::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Hides the push interface of the base class: data enters only through the pull pin.
  if (riid == IID_IMemInputPin) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Both GUIDs must equal one table entry. A refusal is S_FALSE, which passes SUCCEEDED, so callers
// have to compare with S_OK.
HRESULT DemuxerPinInput::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  for (const REGPINTYPES& t : kDemuxerInputTypes)
    if (*mt->Type() == *t.clsMajorType && *mt->Subtype() == *t.clsMinorType) return S_OK;
  return S_FALSE;
}

HRESULT DemuxerPinInput::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  // Valid positions are 0 to 19; position 20 ends the enumeration.
  if (position >= 20) return VFW_S_NO_MORE_ITEMS;
  CMediaType fresh;
  fresh.SetType(kDemuxerInputTypes[position].clsMajorType);
  fresh.SetSubtype(kDemuxerInputTypes[position].clsMinorType);
  *mt = fresh;
  return S_OK;
}

CSequentialAllocator* DemuxerPinInput::GetReadAllocator() const {
  return m_pAllocator ? CSequentialAllocator::FromInterface(m_pAllocator) : nullptr;
}

HRESULT DemuxerPinInput::CheckConnect(IPin* pin) {
  HRESULT hr = CBaseInputPin::CheckConnect(pin);
  if (FAILED(hr)) return PIN_FAILED(hr);
  // An earlier attempt that failed after this point may have left its allocator behind.
  if (m_pAllocator) {
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  hr = S_OK;
  auto* allocator = new (std::nothrow) CSequentialAllocator(nullptr, &hr);
  if (!allocator) return PIN_FAILED(E_OUTOFMEMORY);
  // From here the allocator is owned through this reference, even if its constructor reported a
  // failure in hr, which is why the failure path calls Release and not delete.
  allocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
  if (FAILED(hr)) {
    m_pAllocator->Release();
    m_pAllocator = nullptr;
    return PIN_FAILED(hr);
  }
  hr = m_PullPin.Connect(pin, m_pAllocator, TRUE);
  if (FAILED(hr)) return PIN_FAILED(hr);
  // The data path reads the window of its own allocator: a reader that insists on another
  // cannot be served.
  if (CSequentialAllocator::FromInterface(m_PullPin.GetAllocator()) != GetReadAllocator()) {
    m_PullPin.Disconnect();
    return PIN_FAILED(VFW_E_NO_ALLOCATOR);
  }
  return S_OK;
}

HRESULT DemuxerPinInput::CompleteConnect(IPin* pin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pin);
  if (FAILED(hr)) return PIN_FAILED(hr);
  // Runs after the base's step because the filter asks this pin for the input's length, and
  // GetTotalLength answers 0 while the pin is unconnected.
  hr = m_pFilter->CompleteConnect(pin);
  if (FAILED(hr)) return PIN_FAILED(hr);
  return S_OK;
}

HRESULT DemuxerPinInput::BreakConnect() {
  // The filter goes first: its teardown still resets the read allocator, which is released below.
  m_pFilter->BreakConnect();
  m_PullPin.Disconnect();
  if (m_pAllocator) {
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return CBaseInputPin::BreakConnect();
}

// The base's step comes before the thread starts: a pass that ends at once (an empty range)
// delivers its end of stream through a pin that already streams.
HRESULT DemuxerPinInput::Active() {
  HRESULT hr = CBaseInputPin::Active();
  if (FAILED(hr)) {
    // The filter's Pause has already called PrepareActive, so that thread must be dropped when it
    // will not be started.
    m_PullPin.DropPreparedThread();
    return PIN_FAILED(hr);
  }
  // Repositions the reader before StartThread, so the first pass begins at the current navigation
  // position.
  if (NavManager* nav = m_pFilter->GetNavManager()) nav->ReseekToCurrent();
  hr = m_PullPin.StartThread();
  if (FAILED(hr)) return PIN_FAILED(hr);
  return S_OK;
}

// Call without the streaming lock: the pull thread may need it in PullReceive or EndOfStream
// before it can end.
HRESULT DemuxerPinInput::Inactive() {
  HRESULT hr = CBaseInputPin::Inactive();
  if (FAILED(hr)) return PIN_FAILED(hr);
  hr = m_PullPin.Inactive();
  if (FAILED(hr)) return PIN_FAILED(hr);
  return S_OK;
}

HRESULT DemuxerPinInput::EndOfStream() {
  CAutoLock lock(m_pFilter->GetStreamingLock());
  const HRESULT hr = CheckStreaming();
  if (FAILED(hr)) return PIN_FAILED(hr);
  // Flushing: the pass was broken off; nothing to end.
  if (hr != S_OK) return 0;
  // The filter's 1 equals S_FALSE, which CImplPullPin::EndOfStream hands on as "read on"; 0 ends
  // the pass.
  const HRESULT answer = m_pFilter->OnEndOfStream();
  DMX_TRACE(1, "EndOfStream");
  return answer;
}

HRESULT DemuxerPinInput::BeginFlush() {
  {
    // A flushing seek holds the filter lock already (taken before the reader's lock).
    std::optional<CAutoLock> lock;
    if (!HoldsLockForSeek()) lock.emplace(m_pLock);
    // Flushing starts without the streaming lock, because the pull thread may hold that lock while
    // it delivers a block downstream. Waiting for it first could block the very call that releases
    // the delivery.
    CBaseInputPin::BeginFlush();
    m_pFilter->BeginFlush();
  }
  // Taken only to wait: once it is acquired, the block in progress has left PullReceive, and later
  // ones are turned away by the flushing check.
  CAutoLock lock(m_pFilter->GetStreamingLock());
  DMX_TRACE(1, "BeginFlush");
  return S_OK;
}

HRESULT DemuxerPinInput::EndFlush() {
  std::optional<CAutoLock> lock;
  if (!HoldsLockForSeek()) lock.emplace(m_pLock);
  // Held across both steps, so no block gets between the reset of parser and allocator and the end
  // of the flushing state.
  CAutoLock streaming(m_pFilter->GetStreamingLock());
  m_pFilter->EndFlush();
  CBaseInputPin::EndFlush();
  DMX_TRACE(1, "EndFlush");
  return S_OK;
}

HRESULT DemuxerPinInput::OnSeek() { return m_pFilter->OnSeek(); }

BOOL DemuxerPinInput::HasOpenOutput() { return m_pFilter->HasOpenOutput(); }

HRESULT DemuxerPinInput::PullReceive(IMediaSample* sample, REFERENCE_TIME sampleStart, REFERENCE_TIME requestedStart) {
  CAutoLock lock(m_pFilter->GetStreamingLock());
  // Checked under the lock, so a block that waited out BeginFlush is dropped and not parsed.
  if (IsFlushing()) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  const HRESULT hr = m_pFilter->ProcessData(sample, sampleStart, requestedStart);
  if (hr != S_OK) return PIN_NOT_SOK(hr);
  return S_OK;
}

// A flushing seek takes the filter lock before the reader's access lock, the order of the
// connection (the base holds the filter lock around CheckConnect, which connects the reader).
// A seek without a flush (backward playback, on the pull thread) takes neither here.
HRESULT DemuxerPinInput::Seek(int64_t llStartPos, int64_t llStopPos, bool bFlush) {
  if (!bFlush) return m_PullPin.Seek(llStartPos, llStopPos, FALSE);
  CAutoLock lock(m_pLock);
  // The flush callbacks run inside the Seek call below on this thread; the recorded id tells
  // BeginFlush and EndFlush that the filter lock is already held.
  m_SeekingThread = std::this_thread::get_id();
  const HRESULT hr = m_PullPin.Seek(llStartPos, llStopPos, TRUE);
  // A default id equals that of no running thread, so HoldsLockForSeek is false again everywhere.
  m_SeekingThread = std::thread::id();
  return hr;
}

bool DemuxerPinInput::HoldsLockForSeek() const { return m_SeekingThread == std::this_thread::get_id(); }

// In bytes. 0 also stands for an unconnected pin or a failed query, not just an empty input.
int64_t DemuxerPinInput::GetTotalLength() {
  IAsyncReader* reader = m_PullPin.GetReader();
  if (!IsConnected() || !reader) return 0;
  LONGLONG total = 0, available = 0;
  return FAILED(reader->Length(&total, &available)) ? 0 : total;
}

int64_t DemuxerPinInput::GetAvailableLength() {
  IAsyncReader* reader = m_PullPin.GetReader();
  if (!IsConnected() || !reader) return 0;
  LONGLONG total = 0, available = 0;
  return FAILED(reader->Length(&total, &available)) ? 0 : available;
}

// Judges by the upstream filter: it counts as a file source if it offers IFileSourceFilter.
bool DemuxerPinInput::IsFileInput() const {
  IPin* peer = GetConnected();
  if (!peer) return false;
  PIN_INFO info{};
  if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return false;
  IFileSourceFilter* file = nullptr;
  const bool yes = SUCCEEDED(info.pFilter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file))) && file;
  if (file) file->Release();
  // QueryPinInfo returned the filter with a reference that the caller must release.
  info.pFilter->Release();
  return yes;
}

bool DemuxerPinInput::IsLengthEstimated() {
  IAsyncReader* reader = m_PullPin.GetReader();
  if (!IsConnected() || !reader) return false;
  LONGLONG total = 0, available = 0;
  const HRESULT hr = reader->Length(&total, &available);
  // An input still arriving also counts: with a total of 1000 bytes and 400 available the answer
  // is true, even on a plain S_OK.
  return hr == VFW_S_ESTIMATED || (SUCCEEDED(hr) && total != available);
}

}  // namespace DMX

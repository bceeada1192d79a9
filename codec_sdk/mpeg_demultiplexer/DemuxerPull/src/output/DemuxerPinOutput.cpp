// The output pins.
#include "DemuxerPinOutput.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "EConfig.h"
#include "Logging.h"
#include "NavManager.h"
#include "NavSeekImpl.h"
#include "SRRegistry.h"
#include "graph/graph.h"
#include "zandumpgdmx.h"

namespace DMX {

namespace {
// Moves parsed stream data from the pull thread to each pin's downstream filter. OnData settles
// rate and timing, and the subclass's DeliverData passes the chunk to its deliverer or straight to
// DeliverSample, which wraps the bytes without copying. QueueSample then holds back samples until
// a sync point can open a segment, and batches them between BeginBatch and SendQueued.
// HandOverLocked must run before any other queue call so that order is kept. The data lock guards
// this state, while the filter lock guards the offered media types.
constexpr const char* kSource = "DemuxerPinOutput";
// Reference times count 100 ns units, so this is one second.
constexpr REFERENCE_TIME kOneSecond = 10000000;
constexpr LONG kQueueEntries = 512;
constexpr LONG kSubBuffers = 200;
constexpr LONG kSubBufferSize = 0xA0000;
// Samples per hand-over to the queue at most; the pull thread also hands over at the end of
// every block it parsed.
constexpr size_t kHandOverBatch = 512;

bool IsVideoFormat(const GUID& format) {
  return format == FORMAT_VideoInfo || format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video;
}

// AvgTimePerFrame sits at offset 40 of every video format block.
void SetFrameTime(CMediaType* mt, int64_t rtFrame) {
  // The field occupies bytes 40 to 47, so a block shorter than 48 bytes is left untouched.
  if (!IsVideoFormat(mt->formattype) || mt->cbFormat < 48 || !mt->pbFormat) return;
  std::memcpy(mt->pbFormat + 40, &rtFrame, sizeof(rtFrame));
}
}  // namespace

DemuxerPinOutput::DemuxerPinOutput(DemuxerPinOwner* filter, HRESULT* phr, LPCWSTR name, const SPL::StreamID& id,
                                   uint32_t dwPrivateHeaderLength, SRStream* stream)
    : CDynamicOutputPin("DemuxerPinOutput", filter->GetBaseFilter(), filter->GetFilterLock(), phr, name),
      IDemuxStreamInfoImpl(id, dwPrivateHeaderLength),
      m_pStream(stream),
      m_pFilter(filter) {}

// Samples still waiting and the queue go first, the sub-allocator that wrapped those samples after
// them. The stream and filter pointers are borrowed and stay alone.
DemuxerPinOutput::~DemuxerPinOutput() {
  for (IMediaSample* sample : m_HandOver) sample->Release();
  m_HandOver.clear();
  delete m_pOutputQueue;
  m_pOutputQueue = nullptr;
  if (m_pSubAllocator) m_pSubAllocator->Release();
  for (CMediaType* mt : m_MediaTypes) delete mt;
}

HRESULT DemuxerPinOutput::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
    *ppv = nullptr;
    const EConfig* settings = m_pFilter->GetSettings();
    NavManager* nav = m_pFilter->GetNavManager();
    NavSeekImpl* seeking = nav ? nav->GetSeeking() : nullptr;
    // Position and seeking requests go to the one seeking object of the navigation manager, so all
    // pins steer the same position. Without it, or with navigation disabled, the pin denies both
    // interfaces.
    if ((settings && settings->disableNavigation) || !seeking) return E_NOINTERFACE;
    return seeking->NonDelegatingQueryInterface(riid, ppv);
  }
  if (riid == IID_IDemuxStreamInfo) return GetInterface(static_cast<IDemuxStreamInfo*>(this), ppv);
  if (riid == IID_IMPEGSplitterSeeking)
    DMX_TRACE(1, "DemuxerPinOutput::NonDelegatingQueryInterface IID_IMPEGSplitterSeeking");
  return CDynamicOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// The pin owns the copy until its destructor. List order matters, because GetMediaType offers the
// types by position.
HRESULT DemuxerPinOutput::AddMediaType(const CMediaType& mt) {
  CMediaType* copy = new (std::nothrow) CMediaType(mt);
  if (!copy) return E_OUTOFMEMORY;
  CAutoLock lock(m_pLock);
  m_MediaTypes.push_back(copy);
  return S_OK;
}

// Virtual, so Active and DeliverEndFlush also reset what a subclass keeps. It puts the segment
// back to 0 with an open end at rate 1.0, so a range stored earlier through NewSegment does not
// survive it.
void DemuxerPinOutput::ResetDelivery() {
  CAutoLock lock(&m_DataLock);
  m_dRate = 1.0;
  m_bSegmentPending = true;
  m_bEndOfStreamDelivered = false;
  m_rtTimeLast = kNone;
  m_tStart = 0;
  m_tStop = kNone;
}

HRESULT DemuxerPinOutput::Active() {
  // Runs before the connection test, so an unconnected pin starts from a clean delivery state as
  // well.
  ResetDelivery();
  if (!IsConnected()) return S_OK;
  HRESULT hr = CDynamicOutputPin::Active();
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  CMediaType mt;
  hr = ConnectionMediaType(&mt);
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  const bool pes = mt.majortype == MEDIATYPE_MPEG2_PES;
  // Every pin delivers from a thread of its own: a slow downstream filter on one stream never
  // blocks the parser or the other pins.
  HRESULT hrQueue = S_OK;
  COutputQueue* queue = new (std::nothrow)
      COutputQueue(GetConnected(), &hrQueue, FALSE, TRUE, 1, FALSE, kQueueEntries, 0, false);
  if (!queue) {
    DMX_LOG_FAILED_IN(kSource, E_OUTOFMEMORY);
    // The base is already active here, so each failure from this point on must undo that before
    // returning.
    CDynamicOutputPin::Inactive();
    return E_OUTOFMEMORY;
  }
  if (FAILED(hrQueue)) {
    // Without a queue every sample would be dropped: the activation fails instead.
    delete queue;
    DMX_LOG_FAILED_IN(kSource, hrQueue);
    CDynamicOutputPin::Inactive();
    return hrQueue;
  }
  COutputQueue* old = nullptr;
  {
    CAutoLock lock(&m_DataLock);
    // Samples still waiting belong to the queue being replaced, so they are handed over before the
    // pointer changes.
    HandOverLocked();
    old = m_pOutputQueue;
    m_pOutputQueue = queue;
    m_bPESConnection = pes;
    m_bFlushing = false;
  }
  // Deleted outside the data lock, since ending a queue waits for its thread, and that thread may
  // be busy in a downstream filter.
  delete old;
  return S_OK;
}

HRESULT DemuxerPinOutput::Inactive() {
  {
    CAutoLock lock(&m_DataLock);
    // Drops what the deliverer has collected before the base deactivates the pin.
    FlushDeliverer();
  }
  HRESULT hr = CDynamicOutputPin::Inactive();
  COutputQueue* queue = nullptr;
  {
    CAutoLock lock(&m_DataLock);
    // Must precede clearing the pointer: with a queue present its references pass to the queue,
    // otherwise HandOverLocked releases them itself.
    HandOverLocked();
    m_bBatching = false;
    queue = m_pOutputQueue;
    m_pOutputQueue = nullptr;
  }
  // Outside the data lock: the queue's thread ends and releases what it still holds.
  delete queue;
  // A pin that never agreed on an allocator has nothing to decommit, so that one error counts as
  // success.
  if (FAILED(hr) && hr != VFW_E_NO_ALLOCATOR) {
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  return S_OK;
}

bool DemuxerPinOutput::HasQueue() {
  CAutoLock lock(&m_DataLock);
  return m_pOutputQueue != nullptr;
}

// OutPins polls this to learn whether a connected pin still owes its end of stream.
bool DemuxerPinOutput::IsEndOfStreamDelivered() {
  CAutoLock lock(&m_DataLock);
  return m_bEndOfStreamDelivered;
}

HRESULT DemuxerPinOutput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock lock(&m_DataLock);
  // The base only stores the values here. They go downstream later, when QueueSample opens the
  // gate or OnData sees a new rate.
  return CDynamicOutputPin::NewSegment(start, stop, rate);
}

void DemuxerPinOutput::OnSeek(const NawSeekPositionList&) {
  CAutoLock lock(&m_DataLock);
  // Data follows a seek, so a further end of stream must be able to pass DeliverEndOfStream.
  m_bEndOfStreamDelivered = false;
}

HRESULT DemuxerPinOutput::OnData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart,
                                 bool bStartValid, bool bDiscontinuity, double dRate) {
  CAutoLock lock(&m_DataLock);
  if (m_bFlushing) return S_FALSE;
  if (!IsConnected()) return S_FALSE;
  if (dRate != m_dRate) {
    m_dRate = dRate;
    // Samples produced at the old rate must reach the queue ahead of the segment that announces
    // the new one.
    HandOverLocked();
    if (m_pOutputQueue) m_pOutputQueue->NewSegment(m_tStart, m_tStop, m_dRate);
  }
  if (bDiscontinuity) m_bSegmentPending = true;
  if (rtStart != kNone) {
    if (m_rtTimeLast != kNone) {
      const int64_t delta = rtStart - m_rtTimeLast;
      // A jump is only logged, and the data is still delivered. From 50000000 to 65000000 the
      // delta is 15000000, or 1.5 seconds, so it is reported; a step of 400000 is not.
      if (std::llabs(delta) > kOneSecond)
        DMX_ERROR(1, "DemuxerPinOutput::OnData rtStart %s, m_rtTimeLast %s, delta %s", RefTimeText(rtStart).c_str(),
                  RefTimeText(m_rtTimeLast).c_str(), RefTimeText(delta).c_str());
    }
    m_rtTimeLast = rtStart;
  }
  return DeliverData(llPosition, pData, lLength, rtStart, bStartValid);
}

HRESULT DemuxerPinOutput::DeliverVideo(PinDelivererVideo* deliverer, int64_t llPosition, const BYTE* pData,
                                       LONG lLength, int64_t rtStart, bool bStartValid) {
  const int64_t t = bStartValid ? rtStart : kNone;
  deliverer->SetRate(m_dRate);
  // In frame seek mode the deliverer receives the chunk along with the gate state. Otherwise the
  // chunk becomes a sample directly, and a start of kNone yields one without a time.
  if (deliverer->IsFrameSeekMode()) {
    DMX_TRACE(7, "IsFrameSeekMode");
    return deliverer->OnData(llPosition, pData, lLength, t, m_bSegmentPending);
  }
  return DeliverSample(llPosition, pData, lLength, &t);
}

HRESULT DemuxerPinOutput::DeliverSample(int64_t llPosition, const BYTE* pData, LONG lLength,
                                        const REFERENCE_TIME* prtStart) {
  if (lLength <= 0) return S_OK;
  // The lock is recursive, so this nests inside OnData's hold. It keeps BreakConnect from taking
  // the sub-allocator away during the wrap.
  CAutoLock lock(&m_DataLock);
  if (!m_pSubAllocator) return S_FALSE;
  IMediaSample* sample = m_pSubAllocator->WrapBuffer(const_cast<BYTE*>(pData), lLength);
  if (!sample) {
    DMX_LOG_FAILED_IN(kSource, E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  LONGLONG media = llPosition;
  // The media time carries the stream position as both start and end, not a duration.
  sample->SetMediaTime(&media, &media);
  if (prtStart && *prtStart != kNone) {
    // The real duration is unknown here, so the stop is just one unit later: a start of 900000
    // gives a stop of 900001.
    REFERENCE_TIME start = *prtStart, stop = *prtStart + 1;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    if (Logging::Instance().IsEnabled()) {
      char id[260];
      GetStreamID().Format(id);
      DMX_TRACE(1, "DemuxerPinOutput::DeliverSample %s rtStart %s", id, RefTimeText(start).c_str());
    }
  } else {
    sample->SetTime(nullptr, nullptr);
    // Only a sample with a time is a sync point, so one without a time cannot open the segment
    // gate in QueueSample.
    sample->SetSyncPoint(FALSE);
  }
  return QueueSample(sample);
}

HRESULT DemuxerPinOutput::QueueSample(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  CAutoLock lock(&m_DataLock);
  if (m_bSegmentPending) {
    // While the gate is closed, other samples are released and S_OK is returned, so the caller
    // cannot tell a dropped sample from a queued one.
    if (sample->IsSyncPoint() != S_OK) {
      sample->Release();
      return S_OK;
    }
    m_bSegmentPending = false;
    sample->SetDiscontinuity(TRUE);
    // Older samples go first, then the new segment, then this sample, so downstream sees the
    // segment directly before its first sample.
    HandOverLocked();
    if (m_pOutputQueue) m_pOutputQueue->NewSegment(m_tStart, m_tStop, m_dRate);
    DMX_TRACE(1, "DemuxerPinOutput::DeliverSample NewSegment");
  }
  if (!m_pOutputQueue) {
    sample->Release();
    return S_OK;
  }
  if (!m_bBatching) {
    m_pOutputQueue->Receive(sample);
    return S_OK;
  }
  // Clearing the vector keeps its capacity, so the memory is reserved once and not again for each
  // batch.
  if (m_HandOver.capacity() < kHandOverBatch) m_HandOver.reserve(kHandOverBatch);
  m_HandOver.push_back(sample);
  if (m_HandOver.size() >= kHandOverBatch) HandOverLocked();
  return S_OK;
}

void DemuxerPinOutput::BeginBatch() {
  CAutoLock lock(&m_DataLock);
  m_bBatching = true;
}

void DemuxerPinOutput::HandOverLocked() {
  if (m_HandOver.empty()) return;
  // The caller must hold the data lock. Either branch gives up every reference, which is why the
  // list can simply be cleared afterwards.
  if (m_pOutputQueue) {
    // The queue takes over every reference, also those it refuses (flushing, a downstream
    // failure); its result is not used, as for a single sample.
    LONG processed = 0;
    m_pOutputQueue->ReceiveMultiple(m_HandOver.data(), LONG(m_HandOver.size()), &processed);
  } else {
    for (IMediaSample* sample : m_HandOver) sample->Release();
  }
  m_HandOver.clear();
}

HRESULT DemuxerPinOutput::SendQueued() {
  CAutoLock lock(&m_DataLock);
  HandOverLocked();
  // From here until the next BeginBatch, samples go to the queue one at a time.
  m_bBatching = false;
  if (IsConnected() && m_pOutputQueue) m_pOutputQueue->SendAnyway();
  return S_OK;
}

HRESULT DemuxerPinOutput::DeliverEndOfStream() {
  CAutoLock lock(&m_DataLock);
  HandOverLocked();
  // The flag makes repeated calls harmless: the second returns S_FALSE and sends nothing until a
  // seek or reset clears it.
  if (m_bEndOfStreamDelivered || !IsConnected()) return S_FALSE;
  if (m_pOutputQueue) m_pOutputQueue->EOS();
  m_bEndOfStreamDelivered = true;
  return S_OK;
}

HRESULT DemuxerPinOutput::DeliverBeginFlush() {
  if (!IsConnected()) return S_FALSE;
  CAutoLock lock(&m_DataLock);
  // Set first under the lock, so OnData drops new payload until DeliverEndFlush clears it.
  m_bFlushing = true;
  FlushDeliverer();
  // Samples the queue has not taken yet are dropped with what it holds.
  for (IMediaSample* sample : m_HandOver) sample->Release();
  m_HandOver.clear();
  if (m_pOutputQueue) m_pOutputQueue->BeginFlush();
  return S_OK;
}

HRESULT DemuxerPinOutput::DeliverEndFlush() {
  if (!IsConnected()) return S_FALSE;
  CAutoLock lock(&m_DataLock);
  m_bFlushing = false;
  // Closes the gate again, so delivery after the flush starts with a sync point and a fresh
  // segment.
  ResetDelivery();
  SendPendingFrame();
  FlushDeliverer();
  // The queue is still flushing at this point, so samples handed over now are discarded by it and
  // do not leak into the data after EndFlush.
  HandOverLocked();
  if (m_pOutputQueue) m_pOutputQueue->EndFlush();
  return S_OK;
}

HRESULT DemuxerPinOutput::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  CAutoLock lock(m_pLock);
  for (const CMediaType* offered : m_MediaTypes) {
    // The format block is not compared, so a type whose frame time SetRate has changed still
    // matches.
    if (offered->majortype == mt->majortype && offered->subtype == mt->subtype &&
        offered->formattype == mt->formattype)
      return S_OK;
  }
  return S_FALSE;
}

HRESULT DemuxerPinOutput::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  CAutoLock lock(m_pLock);
  int i = 0;
  for (const CMediaType* offered : m_MediaTypes) {
    // Positions count from 0 in the order of AddMediaType; one past the last ends the enumeration.
    if (i++ == position) return mt->Set(*offered);
  }
  return VFW_S_NO_MORE_ITEMS;
}

// The base releases the allocator it holds; the pin lets go of its own reference with it, so a
// pin without a connection keeps nothing of the input's read memory.
HRESULT DemuxerPinOutput::BreakConnect() {
  CSubAllocator* sub = nullptr;
  {
    CAutoLock lock(&m_DataLock);
    // The pointer is cleared under the data lock, after which DeliverSample returns S_FALSE. The
    // release itself happens outside the lock.
    sub = m_pSubAllocator;
    m_pSubAllocator = nullptr;
  }
  if (sub) sub->Release();
  return CDynamicOutputPin::BreakConnect();
}

HRESULT DemuxerPinOutput::InitAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = nullptr;
  HRESULT hr = S_OK;
  // The sub-allocator hangs off the input's read allocator, so its samples can refer to that
  // memory.
  CSubAllocator* sub = new (std::nothrow) CSubAllocator(nullptr, &hr, m_pFilter->GetReadAllocator());
  if (!sub) {
    DMX_LOG_FAILED_IN(kSource, E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    delete sub;
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  // This reference belongs to the caller. On the failure path above none exists yet, so the object
  // is deleted directly.
  sub->AddRef();
  *allocator = sub;
  return S_OK;
}

HRESULT DemuxerPinOutput::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (!pin || !allocator) return E_POINTER;
  // A passed-in allocator is released and replaced by a sub-allocator.
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  HRESULT hr = InitAllocator(allocator);
  if (SUCCEEDED(hr)) {
    ALLOCATOR_PROPERTIES request{};
    // TRUE in the NotifyAllocator call below marks the samples as read-only, because downstream
    // must not write into the shared read buffers.
    hr = DecideBufferSize(*allocator, &request);
    // The downstream pin's own allocator is never used: samples are views of the read buffers.
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, TRUE);
  }
  if (FAILED(hr)) {
    if (*allocator) (*allocator)->Release();
    *allocator = nullptr;
    return hr;
  }
  // The cast relies on InitAllocator having created the object. The second reference is the pin's
  // own, kept until BreakConnect, the next agreement or the destructor.
  CSubAllocator* sub = static_cast<CSubAllocator*>(*allocator);
  sub->AddRef();
  CSubAllocator* old = nullptr;
  {
    CAutoLock lock(&m_DataLock);
    old = m_pSubAllocator;
    m_pSubAllocator = sub;
  }
  if (old) old->Release();
  return S_OK;
}

HRESULT DemuxerPinOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  // Asks for 200 samples of up to 655360 bytes each, with no alignment or prefix demands.
  request->cBuffers = kSubBuffers;
  request->cbBuffer = kSubBufferSize;
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

HRESULT DemuxerPinOutput::SetRate(double dRate) {
  if (!IsConnected()) return S_FALSE;
  SRRoot* root = m_pFilter->GetSRRoot();
  SRStream* stream = root ? root->FindStream(GetStreamID()) : nullptr;
  if (!stream) return S_OK;
  const int32_t frame = static_cast<int32_t>(stream->GetFrameDuration());
  CMediaType mt;
  if (ConnectionMediaType(&mt) != S_OK) return S_OK;
  const double scaled = dRate != 0.0 ? frame / dRate : 0.0;
  // A frame of 400000 units at rate 2.0 becomes 200000. Rate 0 gives 0, and so does a quotient
  // that is not finite or reaches 9.2e18, since converting a value outside the 64-bit range is
  // undefined.
  const int64_t rtFrame = std::isfinite(scaled) && std::fabs(scaled) < 9.2e18 ? static_cast<int64_t>(scaled) : 0;
  {
    CAutoLock lock(m_pLock);
    for (CMediaType* offered : m_MediaTypes) SetFrameTime(offered, rtFrame);
  }
  SetFrameTime(&mt, rtFrame);
  // Makes existing media type enumerators out of date, so a peer has to fetch the changed types
  // again.
  IncrementTypeVersion();
  IPin* connected = GetConnected();
  // The answer is not used; the reconnection below is requested either way.
  if (connected) connected->QueryAccept(&mt);
  IFilterGraph* graph = m_pFilter->GetBaseFilter()->GetFilterGraph();
  IFilterGraph2* graph2 = nullptr;
  // The graph pointer is borrowed from the filter, whereas the queried interface carries its own
  // reference and must be released.
  if (graph && SUCCEEDED(graph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2))) && graph2) {
    graph2->ReconnectEx(static_cast<IPin*>(this), &mt);
    graph2->Release();
  }
  return S_OK;
}

// The three forms.

DemuxerPinOutputSimple::DemuxerPinOutputSimple(DemuxerPinOwner* filter, HRESULT* phr, LPCWSTR name,
                                               const SPL::StreamID& id, uint32_t dwPrivateHeaderLength,
                                               SRStream* stream)
    : DemuxerPinOutput(filter, phr, name, id, dwPrivateHeaderLength, stream), m_Deliverer(this) {}

HRESULT DemuxerPinOutputSimple::DeliverData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart,
                                            bool bStartValid) {
  // A start not marked valid is replaced by kNone, so its value never reaches the deliverer.
  return m_Deliverer.OnData(llPosition, pData, lLength, bStartValid ? rtStart : kNone, SegmentPending());
}

DemuxerPinOutputAudio::DemuxerPinOutputAudio(DemuxerPinOwner* filter, HRESULT* phr, LPCWSTR name,
                                             const SPL::StreamID& id, uint32_t dwPrivateHeaderLength,
                                             uint32_t dwAudioKind, SRStream* stream)
    : DemuxerPinOutput(filter, phr, name, id, dwPrivateHeaderLength, stream), m_Deliverer(this, dwAudioKind) {}

void DemuxerPinOutputAudio::ResetDelivery() {
  CAutoLock lock(&m_DataLock);
  DemuxerPinOutput::ResetDelivery();
  // Forgets the last audio time, so a chunk after the reset is not stamped with a time from before
  // it.
  m_rtAudioLast = kNone;
}

HRESULT DemuxerPinOutputAudio::DeliverData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart,
                                           bool bStartValid) {
  int64_t t = kNone;
  // Read once, so the choice of time and the deliverer work from the same gate state.
  const bool pending = SegmentPending();
  if (bStartValid) {
    m_rtAudioLast = rtStart;
    t = rtStart;
  } else if (pending) {
    // While the gate waits, a chunk without a valid time borrows the last valid one: after a start
    // of 90000000 it is passed on with 90000000. If none has been seen since the reset, the chunk
    // is dropped. Once the gate is open, such chunks go on without a time.
    t = m_rtAudioLast;
    if (t == kNone) return S_FALSE;
  }
  return m_Deliverer.OnData(llPosition, pData, lLength, t, pending);
}

}  // namespace DMX

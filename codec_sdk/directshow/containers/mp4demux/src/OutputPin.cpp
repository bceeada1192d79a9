// The output pins: zero-copy delivery over the read ring, the copy allocator for configuration
// samples and headers, samples of their own memory, the output queue.
#include <cstring>
#include <new>

#include "MP4Splitter.h"

namespace MP4Demux {

namespace {

// One allocator per owned sample: its one buffer goes when the sample comes back.
class COwnedAllocator final : public CMemAllocator {
 public:
  COwnedAllocator(HRESULT* phr) : CMemAllocator("Owned sample allocator", nullptr, phr) {}
};

}  // namespace

// The pin keeps a plain pointer to its filter and takes no reference, so the filter has to outlive
// the pin.
CSplitterOutputPin::CSplitterOutputPin(CMP4SplitterFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CDynamicOutputPin("CSplitterOutputPin", filter, lock, phr, name), filter_(filter) {}

// The queue goes first, since samples it still holds may come from the allocators released after
// it.
CSplitterOutputPin::~CSplitterOutputPin() {
  delete queue_;
  queue_ = nullptr;
  if (copyAllocator_) {
    copyAllocator_->Decommit();
    copyAllocator_->Release();
  }
  if (sub_) sub_->Release();
}

HRESULT CSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The seeking interfaces belong to the filter's seek manager, so any output pin leads to the
  // same objects. Before that manager exists the request falls through to the base class.
  if (riid == IID_IMediaSeeking && filter_->SeekManager())
    return GetInterface(static_cast<IMediaSeeking*>(filter_->SeekManager()->Seeking()), ppv);
  if (riid == IID_IMediaPosition && filter_->SeekManager())
    return GetInterface(static_cast<IMediaPosition*>(filter_->SeekManager()->Position()), ppv);
  return CDynamicOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSplitterOutputPin::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  // Major type, subtype and format type decide; the format block itself is not compared. A
  // mismatch gives S_FALSE, which is a success code, so callers must test for S_OK and not use
  // SUCCEEDED.
  if (*mt->Type() == *m_mt.Type() && *mt->Subtype() == *m_mt.Subtype() && *mt->FormatType() == *m_mt.FormatType())
    return S_OK;
  return S_FALSE;
}

HRESULT CSplitterOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  // Highest position that still yields a type. For "amr " positions 0, 1 and 2 each return m_mt
  // and position 3 ends the list; for a codec not named here only position 0 does.
  int last = 0;
  if (audioCodec == FourCC("aac ")) last = 1;
  else if (audioCodec == FourCC("amr ")) last = 2;
  if (position < 0) return E_INVALIDARG;
  if (position > last) return VFW_S_NO_MORE_ITEMS;
  return mt->Set(m_mt);
}

HRESULT CSplitterOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (!pin || !allocator) return E_POINTER;
  *allocator = nullptr;
  // The pin's allocator wraps the input pin's sequential allocator, so without a connected input
  // there is nothing to deliver from and the connection is refused.
  DMX::CSequentialAllocator* seq = filter_->Input() ? filter_->Input()->Sequential() : nullptr;
  if (!seq) return VFW_E_NO_ALLOCATOR;
  HRESULT hr = S_OK;
  auto* sub = new (std::nothrow) DMX::CSubAllocator(nullptr, &hr, seq);
  if (!sub) return E_OUTOFMEMORY;
  // This first reference is the one that sub_ keeps later. On failure, releasing it discards the
  // new allocator and leaves an earlier sub_ in place.
  sub->AddRef();
  if (SUCCEEDED(hr)) {
    ALLOCATOR_PROPERTIES request{};
    hr = DecideBufferSize(sub, &request);
  }
  // TRUE tells the downstream pin that the samples are read-only, as their bytes are the shared
  // read buffer.
  if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(sub, TRUE);
  if (FAILED(hr)) {
    sub->Release();
    return hr;
  }
  if (sub_) sub_->Release();
  sub_ = sub;
  // A second reference for the caller, who gets the pointer through the out parameter; sub_ holds
  // its own.
  sub->AddRef();
  *allocator = sub;
  return S_OK;
}

HRESULT CSplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) {
  // The caller's request is ignored: the pin asks for 200 buffers of 0xA0000 (655360) bytes,
  // alignment 1, no prefix.
  ALLOCATOR_PROPERTIES want{200, 0xA0000, 1, 0}, actual{};
  return allocator->SetProperties(&want, &actual);
}

HRESULT CSplitterOutputPin::Active() {
  // Set even when unconnected, so the first sample queued after a start is marked as a
  // discontinuity and preceded by a new segment.
  discontinuity_ = true;
  if (!IsConnected()) return S_OK;
  HRESULT hr = CDynamicOutputPin::Active();
  if (FAILED(hr)) return hr;
  hr = S_OK;
  delete queue_;
  // With bAuto FALSE and bQueue TRUE the queue delivers from its own thread, so the delivering
  // thread does not wait inside the downstream filter's Receive.
  queue_ = new (std::nothrow) COutputQueue(GetConnected(), &hr, FALSE, TRUE, 50, FALSE, 512, 0);
  if (!queue_) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    // A queue that cannot deliver fails the activation (and so the filter's Pause).
    delete queue_;
    queue_ = nullptr;
    return hr;
  }
  {
    CAutoLock lock(&flushLock_);
    flushing_ = false;
  }
  ReleaseStreaming(false);
  if (!copyAllocator_) {
    hr = S_OK;
    copyAllocator_ = new (std::nothrow) CMemAllocator("Copy allocator", nullptr, &hr);
    if (!copyAllocator_) return E_OUTOFMEMORY;
    // Base class objects start with a count of zero; this reference is the one that Inactive or
    // the destructor gives back.
    copyAllocator_->AddRef();
  }
  // 100 buffers of 64 KB bound what DeliverCopy can have outstanding and how long one copied
  // sample can be.
  ALLOCATOR_PROPERTIES want{100, 65536, 1, 0}, actual{};
  if (FAILED(copyAllocator_->SetProperties(&want, &actual))) return E_FAIL;
  return copyAllocator_->Commit();
}

HRESULT CSplitterOutputPin::Inactive() {
  const HRESULT hr = CDynamicOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  // Deleted after the base class has stopped the pin and before the copy allocator is decommitted,
  // so the queue lets go of its samples first. Active builds both anew.
  delete queue_;
  queue_ = nullptr;
  if (copyAllocator_) {
    const HRESULT d = copyAllocator_->Decommit();
    copyAllocator_->Release();
    copyAllocator_ = nullptr;
    if (FAILED(d)) return E_FAIL;
  }
  return S_OK;
}

HRESULT CSplitterOutputPin::BreakConnect() {
  if (sub_) {
    sub_->Decommit();
    sub_->Release();
    sub_ = nullptr;
  }
  return CDynamicOutputPin::BreakConnect();
}

HRESULT CSplitterOutputPin::DeliverEndOfStream() {
  if (IsConnected() && queue_) queue_->EOS();
  return S_OK;
}

HRESULT CSplitterOutputPin::DeliverBeginFlush() {
  ReleaseStreaming(true);
  {
    // The flag goes up before the queue is flushed, so deliveries that start from now on get
    // S_FALSE and do not refill the queue.
    CAutoLock lock(&flushLock_);
    flushing_ = true;
  }
  if (queue_) queue_->BeginFlush();
  return S_OK;
}

HRESULT CSplitterOutputPin::DeliverEndFlush() {
  if (!IsConnected()) return S_OK;
  {
    CAutoLock lock(&flushLock_);
    flushing_ = false;
  }
  // Playback resumes elsewhere after a flush, so the next sample has to carry the discontinuity
  // mark and a fresh segment.
  discontinuity_ = true;
  if (queue_) queue_->EndFlush();
  ReleaseStreaming(false);
  return S_OK;
}

HRESULT CSplitterOutputPin::Queue(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME stop, double rate,
                                  bool sync, bool preroll) {
  // The downstream pin must learn of a new rate before the first sample that uses it, so the
  // segment goes into the queue ahead of that sample.
  if (rate != rate_) {
    queue_->NewSegment(segmentStart_, segmentStop_, rate);
    rate_ = rate;
  }
  // A sample without a time, such as a header, goes out with no time stamps and no sync or preroll
  // marks.
  if (start != kNoTime) {
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(sync ? TRUE : FALSE);
    if (preroll && start < 0 && filter_->videoCodec == FourCC("h263")) sample->SetPreroll(TRUE);
  }
  if (discontinuity_ && sample->IsDiscontinuity() != S_OK) {
    discontinuity_ = false;
    sample->SetDiscontinuity(TRUE);
    queue_->NewSegment(segmentStart_, segmentStop_, rate_);
  }
  // COutputQueue takes over the caller's reference to the sample, which is why neither this method
  // nor its callers release it.
  const HRESULT hr = queue_->Receive(sample);
  queue_->SendAnyway();
  if (FAILED(hr)) return hr;
  // Any success code from Receive counts as queued and becomes S_OK, the value that DeliverCopy
  // and DeliverOwned test before they count a copy.
  samplesQueued.fetch_add(1, std::memory_order_relaxed);
  return S_OK;
}

// The flag comes by reference so that it is read after the lock is taken; passed by value it would
// be read before.
bool FlushingNow(CCritSec* lock, const bool& flag) {
  CAutoLock l(lock);
  return flag;
}

// One delivery under the pin's flow control: a blocked pin holds it until unblocked, a flush
// or a stop refuses it.
class CUsingPin {
 public:
  explicit CUsingPin(CDynamicOutputPin* pin) : pin_(pin), ok_(pin->StartUsingOutputPin() == S_OK) {}
  ~CUsingPin() {
    // Stop must balance a successful start only; an extra call would upset the pin's use count.
    if (ok_) pin_->StopUsingOutputPin();
  }
  bool ok() const { return ok_; }

 private:
  CDynamicOutputPin* pin_;
  bool ok_;
};

HRESULT CSplitterOutputPin::Deliver(BYTE* data, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop, double rate,
                                    bool sync) {
  if (FlushingNow(&flushLock_, flushing_) || !IsConnected() || !queue_ || !sub_) return S_FALSE;
  const CUsingPin using_pin(this);
  if (!using_pin.ok()) return S_FALSE;
  // The sample is laid over the caller's bytes, so nothing is copied and samplesCopied stays as it
  // is.
  IMediaSample* sample = sub_->WrapBuffer(data, length);
  if (!sample) return E_OUTOFMEMORY;
  sample->SetActualDataLength(length);
  return Queue(sample, start, stop, rate, sync, true);
}

HRESULT CSplitterOutputPin::DeliverCopy(const BYTE* data, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop,
                                        double rate) {
  if (FlushingNow(&flushLock_, flushing_) || !IsConnected() || !queue_) return S_FALSE;
  const CUsingPin using_pin(this);
  if (!using_pin.ok()) return S_FALSE;
  if (!copyAllocator_) return E_FAIL;
  IMediaSample* sample = nullptr;
  // Waits while all the copy buffers are in use downstream; a decommit ends the wait with an
  // error.
  HRESULT hr = copyAllocator_->GetBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr) || !sample) return FAILED(hr) ? hr : E_FAIL;
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  // Data longer than the buffer is cut to fit: of 70000 bytes, 65536 are sent.
  const LONG n = length < sample->GetSize() ? length : sample->GetSize();
  std::memcpy(p, data, size_t(n));
  sample->SetActualDataLength(n);
  const HRESULT queued = Queue(sample, start, stop, rate, true, false);
  if (queued == S_OK) samplesCopied.fetch_add(1, std::memory_order_relaxed);
  return queued;
}

HRESULT CSplitterOutputPin::DeliverOwned(std::vector<BYTE>&& bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate, bool sync) {
  if (FlushingNow(&flushLock_, flushing_) || !IsConnected() || !queue_) return S_FALSE;
  const CUsingPin using_pin(this);
  if (!using_pin.ok()) return S_FALSE;
  // Sample lengths are signed 32-bit values, so a larger vector cannot be described.
  if (bytes.size() > 0x7FFFFFFF) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  auto* owned = new (std::nothrow) COwnedAllocator(&hr);
  if (!owned) return E_OUTOFMEMORY;
  owned->AddRef();
  // An allocator needs a buffer size above zero, so an empty vector gets one byte of memory while
  // the sample's actual length is set to 0.
  ALLOCATOR_PROPERTIES want{1, LONG(bytes.size() ? bytes.size() : 1), 1, 0}, actual{};
  IMediaSample* sample = nullptr;
  if (SUCCEEDED(hr)) hr = owned->SetProperties(&want, &actual);
  if (SUCCEEDED(hr)) hr = owned->Commit();
  if (SUCCEEDED(hr)) hr = owned->GetBuffer(&sample, nullptr, nullptr, 0);
  // The buffer goes with the sample's last release.
  owned->Decommit();
  // The outstanding sample keeps a reference on its allocator, so the creator's can go now. If no
  // sample was obtained, this release destroys the allocator.
  owned->Release();
  if (FAILED(hr) || !sample) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  std::memcpy(p, bytes.data(), bytes.size());
  sample->SetActualDataLength(LONG(bytes.size()));
  // The vector is emptied once its bytes are copied, whatever Queue returns; the earlier error
  // returns leave it untouched.
  bytes.clear();
  const HRESULT queued = Queue(sample, start, stop, rate, sync, true);
  if (queued == S_OK) samplesCopied.fetch_add(1, std::memory_order_relaxed);
  return queued;
}

}  // namespace MP4Demux

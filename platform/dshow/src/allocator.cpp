// Media samples, the allocator base and the standard memory allocator.
#include <sys/mman.h>
#include <unistd.h>

#include "com/api.h"
#include "dshow/base.h"
#include "win32/system.h"

// --- CMediaSample ------------------------------------------------------------------------
CMediaSample::CMediaSample(const char*, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer, LONG length)
    : m_pBuffer(buffer), m_cbBuffer(length), m_pAllocator(allocator) {
  // The constructor cannot return an error, so a negative length is reported through phr, which is
  // left untouched on success.
  if (length < 0 && phr) *phr = E_INVALIDARG;
  // Leaves a sample with no usable room, on which SetActualDataLength accepts nothing but 0.
  if (length < 0) m_cbBuffer = 0;
}

// Frees just the media type copy; the buffer belongs to whoever supplied it, here the allocator's
// block.
CMediaSample::~CMediaSample() {
  if (m_pMediaType) DeleteMediaType(m_pMediaType);
}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) return GetInterface(this, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return m_cRef.increment(); }

// The last release normally recycles the sample instead of destroying it: it goes back on its
// allocator's free list with a count of zero, and GetBuffer raises that to one. The count is
// returned from the local n because by then another thread may hold the sample, or it may be
// deleted.
ULONG CMediaSample::Release() {
  ULONG n = m_cRef.decrement();
  if (n == 0) {
    // Must come before ReleaseBuffer: once the sample is on the free list another thread can take
    // it, and a later reset would wipe that thread's values.
    ResetProperties();
    if (m_pAllocator)
      m_pAllocator->ReleaseBuffer(this);
    else
      delete this;
  }
  return n;
}

// Clears what described the last use. The buffer pointer, its size and the actual data length stay
// as they were, so the next holder sets its own length.
void CMediaSample::ResetProperties() {
  m_dwFlags = 0;
  m_dwTypeSpecificFlags = 0;
  m_dwStreamId = AM_STREAM_MEDIA;
  m_Start = m_End = 0;
  m_MediaStart = 0;
  m_MediaEnd = 0;
  if (m_pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
}

// Points the sample at memory it does not own and marks all of it as data. A null buffer is
// accepted only with a length of zero.
HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  if (length < 0) return E_INVALIDARG;
  if (!buffer && length) return E_POINTER;
  m_pBuffer = buffer;
  m_cbBuffer = length;
  m_lActual = length;
  return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = m_pBuffer;
  return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

// Gives three results: both times, a start with a made-up stop, or an error when no time is set.
// With a start of 400000 and no stop it returns 400000 and 400001 with VFW_S_NO_STOP_TIME.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start) *start = m_Start;
    if (stop) *stop = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  if (start) *start = m_Start;
  if (stop) *stop = m_End;
  return S_OK;
}

// A null start clears both times, whatever stop is. Since a stop is stored only along with a
// start, the stop flag is never set here without the start flag.
HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!start) {
    m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    return S_OK;
  }
  m_Start = *start;
  m_dwFlags |= AM_SAMPLE_TIMEVALID;
  if (stop) {
    m_End = *stop;
    m_dwFlags |= AM_SAMPLE_STOPVALID;
  } else {
    // The sample may carry a stop time from an earlier call; without this GetTime would pair it
    // with the new start.
    m_dwFlags &= ~AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

// The answer is S_OK or S_FALSE, both success codes, so callers must compare with S_OK and not use
// SUCCEEDED(). The preroll and discontinuity queries work the same way.
HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
  m_dwFlags = sync ? (m_dwFlags | AM_SAMPLE_SPLICEPOINT) : (m_dwFlags & ~AM_SAMPLE_SPLICEPOINT);
  return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL preroll) {
  m_dwFlags = preroll ? (m_dwFlags | AM_SAMPLE_PREROLL) : (m_dwFlags & ~AM_SAMPLE_PREROLL);
  return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL d) {
  m_dwFlags = d ? (m_dwFlags | AM_SAMPLE_DATADISCONTINUITY) : (m_dwFlags & ~AM_SAMPLE_DATADISCONTINUITY);
  return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }
HRESULT CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

// S_FALSE with a null pointer means the type has not changed. On S_OK the caller gets its own copy
// and frees it with DeleteMediaType.
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || !m_pMediaType) {
    *mt = nullptr;
    return S_FALSE;
  }
  *mt = CreateMediaType(m_pMediaType);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* mt) {
  if (m_pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
  if (!mt) {
    m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
    return S_OK;
  }
  m_pMediaType = CreateMediaType(mt);
  if (!m_pMediaType) {
    // The old type is already gone at this point, so the flag has to go too, or it would announce
    // a type that is not there.
    m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
    return E_OUTOFMEMORY;
  }
  m_dwFlags |= AM_SAMPLE_TYPECHANGED;
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  if (start) *start = m_MediaStart;
  // m_MediaEnd holds a length, not an end: times 1000 to 1500 are stored as 1000 and 500, and the
  // stop is added up again here.
  if (stop) *stop = m_MediaStart + m_MediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
  // The two pointers must be both null, which clears the media time, or both set; one alone gives
  // E_POINTER.
  if (!start) {
    if (stop) return E_POINTER;
    m_dwFlags &= ~Sample_MediaTimeValid;
    return S_OK;
  }
  if (!stop) return E_POINTER;
  m_MediaStart = *start;
  m_MediaEnd = static_cast<LONG>(*stop - *start);
  m_dwFlags |= Sample_MediaTimeValid;
  return S_OK;
}

HRESULT CMediaSample::GetProperties(DWORD size, BYTE* properties) {
  if (!properties && size) return E_POINTER;
  AM_SAMPLE2_PROPERTIES p{};
  // Copies no more than the caller has room for, and cbData tells how much that was. A larger size
  // is cut to the size of the record.
  p.cbData = size < sizeof(p) ? size : DWORD(sizeof(p));
  p.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  // The media time bit is this class's own bookkeeping in the same word and is kept from callers.
  p.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
  p.lActual = m_lActual;
  p.tStart = m_Start;
  p.tStop = m_End;
  p.dwStreamId = m_dwStreamId;
  p.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
  p.pbBuffer = m_pBuffer;
  p.cbBuffer = m_cbBuffer;
  std::memcpy(properties, &p, p.cbData);
  return S_OK;
}

// Checks the size, the data length and the copying of the type before changing any field, so a
// failing call leaves the sample as it was.
HRESULT CMediaSample::SetProperties(DWORD size, const BYTE* properties) {
  if (size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  if (!properties && size) return E_POINTER;
  AM_SAMPLE2_PROPERTIES p{};
  std::memcpy(&p, properties, size);
  // Fields are taken only when the given size covers them; the cbData field names the size.
  auto covers = [&](size_t end) { return size >= end; };
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, cbData) + 4) && p.cbData != size) return E_INVALIDARG;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual) + 4) && (p.lActual < 0 || p.lActual > m_cbBuffer))
    return VFW_E_BUFFER_OVERFLOW;
  // The new type is copied before the old one is freed. With the flag set and a null type the old
  // one is simply dropped, and GetMediaType then answers S_FALSE.
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(void*)) && (p.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) {
    AM_MEDIA_TYPE* copy = p.pMediaType ? CreateMediaType(p.pMediaType) : nullptr;
    if (p.pMediaType && !copy) return E_OUTOFMEMORY;
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
    m_pMediaType = copy;
  }
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags) + 4)) m_dwTypeSpecificFlags = p.dwTypeSpecificFlags;
  // Takes the caller's flags but keeps the sample's own media time bit, which the caller cannot
  // see or set.
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + 4))
    m_dwFlags = (m_dwFlags & Sample_MediaTimeValid) | (p.dwSampleFlags & ~Sample_MediaTimeValid);
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual) + 4)) m_lActual = p.lActual;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStart) + 8)) m_Start = p.tStart;
  // Each field needs its last byte covered: a size of 32 reaches the end of tStop (24 + 8) but
  // leaves dwStreamId alone.
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStop) + 8)) m_End = p.tStop;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) + 4)) m_dwStreamId = p.dwStreamId;
  if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) && m_pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
  return S_OK;
}

// --- CBaseAllocator ---------------------------------------------------------------------------
void CBaseAllocator::CSampleList::Remove(CMediaSample* s) {
  // Walks the links themselves, not the samples, so removing the head needs no special case. A
  // sample that is not in the list changes nothing.
  CMediaSample** p = &head_;
  while (*p && *p != s) p = &(*p)->m_pNext;
  if (*p) {
    *p = s->m_pNext;
    s->m_pNext = nullptr;
    --count_;
  }
}

CBaseAllocator::CBaseAllocator(const char* name, IUnknown* outer, HRESULT* phr, BOOL event, BOOL release_callback)
    : CUnknown(name, outer), m_fEnableReleaseCallback(release_callback) {
  // Without the semaphore the allocator never blocks: GetBuffer returns VFW_E_TIMEOUT when the
  // list is empty.
  if (event) {
    m_hSem = CreateSemaphore(0, 0x7FFFFFFF);
    if (!m_hSem && phr) *phr = E_OUTOFMEMORY;
  }
}

CBaseAllocator::~CBaseAllocator() {
  if (m_pNotify) m_pNotify->Release();
  if (m_hSem) CloseHandle(m_hSem);
}

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMemAllocator || riid == IID_IMemAllocatorCallbackTemp)
    return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Upper bound for alignments as well: CMemAllocator takes just the divisors of 65536, the powers
// of two from 1 to 65536.
LONG CBaseAllocator::AllocationGranularity() { return 0x10000; }

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  CAutoLock lock(&m_cs);
  *actual = ALLOCATOR_PROPERTIES{};
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Samples still held by clients were made with the old sizes, so all of them must be back on the
  // free list first.
  if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  m_lCount = request->cBuffers;
  m_lSize = request->cbBuffer;
  m_lAlignment = request->cbAlign;
  m_lPrefix = request->cbPrefix;
  // Tells the next Alloc that memory kept from an earlier commit no longer fits.
  m_bChanged = TRUE;
  *actual = *request;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  CAutoLock lock(&m_cs);
  props->cBuffers = m_lCount;
  props->cbBuffer = m_lSize;
  props->cbAlign = m_lAlignment;
  props->cbPrefix = m_lPrefix;
  return S_OK;
}

// Checks the properties and tells the derived Alloc what to do: S_OK to build new buffers, S_FALSE
// when the ones it has still match.
HRESULT CBaseAllocator::Alloc() {
  if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
  return m_bChanged ? S_OK : S_FALSE;
}

HRESULT CBaseAllocator::Commit() {
  CAutoLock lock(&m_cs);
  if (m_bCommitted) return S_OK;
  if (m_bDecommitInProgress) {
    // The memory and the self reference are still held: take them back into service.
    m_bDecommitInProgress = FALSE;
    m_bCommitted = TRUE;
    return S_OK;
  }
  HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bCommitted = TRUE;
  // While committed, or while samples are still out after Decommit, the allocator holds a
  // reference to itself, so it outlives its clients' references. Decommit or the last
  // ReleaseBuffer gives it back.
  AddRef();
  return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
  bool release = false;
  {
    CAutoLock lock(&m_cs);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    // With 4 samples allocated and 3 free, one is still in use: the memory must stay, and
    // ReleaseBuffer finishes the job when that sample returns.
    if (m_lFree.GetCount() < m_lAllocated) {
      m_bDecommitInProgress = TRUE;
    } else {
      m_bDecommitInProgress = FALSE;
      Free();
      release = true;
    }
    // Threads blocked in GetBuffer wake, see that the allocator is no longer committed and return
    // VFW_E_NOT_COMMITTED.
    WakeAllWaiters();
  }
  // Done after the lock is left, because this may be the last reference and would destroy the lock
  // along with the object.
  if (release) Release();
  return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  for (;;) {
    {
      CAutoLock lock(&m_cs);
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (CMediaSample* s = m_lFree.RemoveHead()) {
        // Samples on the free list have a count of zero; this gives the caller the one reference
        // it must release.
        s->m_cRef.increment();
        *sample = s;
        return S_OK;
      }
      if ((flags & AM_GBF_NOWAIT) || !m_hSem) return VFW_E_TIMEOUT;
      // Recorded under the lock, so a sample returned before the wait begins still posts the
      // semaphore and the wait ends at once.
      SetWaiting();
    }
    // Waits without the lock, or ReleaseBuffer could never get in. Being woken does not reserve a
    // sample, so the loop looks at the list again.
    WaitForSingleObject(m_hSem, INFINITE);
  }
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  bool release = false;
  IMemAllocatorNotifyCallbackTemp* notify = nullptr;
  {
    CAutoLock lock(&m_cs);
    // The cast is unchecked: the sample must be a CMediaSample that came from this allocator.
    m_lFree.Add(static_cast<CMediaSample*>(sample));
    NotifySample();
    // The last outstanding sample is back, so the Decommit that had to leave the memory in place
    // is completed here.
    if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
      Free();
      m_bDecommitInProgress = FALSE;
      release = true;
    }
    if (m_pNotify) {
      notify = m_pNotify;
      // Taken under the lock so that SetNotify on another thread cannot release the callback
      // before it is called below.
      notify->AddRef();
    }
  }
  if (notify) {
    // Called outside the lock, so the callback may use the allocator without holding up other
    // threads.
    notify->NotifyRelease();
    notify->Release();
  }
  if (release) Release();
  return S_OK;
}

HRESULT CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* notify) {
  CAutoLock lock(&m_cs);
  // The new callback is referenced before the old one is released, so setting the same object
  // again cannot destroy it.
  if (notify) notify->AddRef();
  if (m_pNotify) m_pNotify->Release();
  m_pNotify = notify;
  return S_OK;
}

// Buffers not yet created count as free. With 4 requested and none allocated the result is 0 - 0 +
// 4 = 4; with 4 allocated and 1 on the list it is 1 - 4 + 4 = 1.
HRESULT CBaseAllocator::GetFreeCount(LONG* free) {
  if (!free) return E_POINTER;
  CAutoLock lock(&m_cs);
  *free = m_lFree.GetCount() - m_lAllocated + m_lCount;
  return S_OK;
}

void CBaseAllocator::NotifySample() {
  if (m_lWaiting > 0 && m_hSem) {
    ReleaseSemaphore(m_hSem, 1, nullptr);
    // The waking side lowers the count, so two samples returned in a row wake two different
    // waiters instead of posting twice for one.
    m_lWaiting--;
  }
}

void CBaseAllocator::WakeAllWaiters() {
  if (m_lWaiting > 0 && m_hSem) ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
  m_lWaiting = 0;
}

// --- CMemAllocator ------------------------------------------------------------------------------
void* ZanduVirtualAlloc(size_t size) {
  // mmap rejects a length of zero, so this case is answered before the call.
  if (size == 0) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, and callers test for null.
  return p == MAP_FAILED ? nullptr : p;
}

// The size must be the one passed to ZanduVirtualAlloc, which is why the allocator keeps
// m_cbBlock.
void ZanduVirtualFree(void* p, size_t size) {
  if (p) munmap(p, size);
}

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr)
    : CBaseAllocator(name ? name : "CMemAllocator", outer, phr, TRUE, FALSE) {}

CMemAllocator::~CMemAllocator() {
  Decommit();
  // Frees the samples and the block that are otherwise kept for reuse by the next commit.
  ReallyFree();
}

// The constructor can report a failure through phr while an object is still returned, so the
// caller has to check both.
CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* a = new (std::nothrow) CMemAllocator("CMemAllocator", outer, phr);
  if (!a && phr) *phr = E_OUTOFMEMORY;
  return a;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!actual || !request) return E_POINTER;
  CAutoLock lock(&m_cs);
  *actual = ALLOCATOR_PROPERTIES{};
  const LONG align = request->cbAlign;
  const LONG granularity = AllocationGranularity();
  if (align > 0 && (align & (align - 1)) != 0)
    DbgLog(LOG_ERROR, 1, "Alignment requested 0x%x not a power of 2!", unsigned(align));
  // The test for align <= 0 comes first and keeps the remainder from dividing by zero. An
  // alignment of 16 passes; 24 leaves a remainder of 16 and is refused.
  if (align <= 0 || granularity % align != 0) {
    DbgLog(LOG_ERROR, 1, "Invalid alignment 0x%x requested - granularity = 0x%x", unsigned(align), unsigned(granularity));
    return VFW_E_BADALIGN;
  }
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lFree.GetCount() < m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  // Size rounded so that prefix + size is a multiple of the alignment.
  LONGLONG size = LONGLONG(request->cbBuffer) + request->cbPrefix;
  if (align > 1) size = (size + align - 1) / align * align;
  // With 1001 bytes, a prefix of 8 and an alignment of 16, 1009 rounds up to 1024 and the buffer
  // becomes 1016 bytes, never less than was asked for.
  size -= request->cbPrefix;
  // Tested in 64 bits, before the value is narrowed to LONG.
  if (size > 0x7FFFFFFF) return E_OUTOFMEMORY;
  m_lCount = request->cBuffers;
  m_lSize = static_cast<LONG>(size);
  m_lAlignment = align;
  m_lPrefix = request->cbPrefix;
  m_bChanged = TRUE;
  actual->cBuffers = m_lCount;
  actual->cbBuffer = m_lSize;
  actual->cbAlign = m_lAlignment;
  actual->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CMemAllocator::Alloc() {
  // Commit calls this with the lock already held, so it relies on the critical section being
  // recursive.
  CAutoLock lock(&m_cs);
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE && m_pBuffer) return S_OK;  // same properties: the memory is reused
  if (m_pBuffer) ReallyFree();
  LONGLONG slot = LONGLONG(m_lSize) + m_lPrefix;
  if (m_lAlignment > 1) slot = (slot + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
  // Worked out in 128 bits so the product cannot wrap before it is compared with the limit of 2 to
  // the power 40 bytes. The count is known to be positive from the base Alloc.
  const unsigned __int128 total = static_cast<unsigned __int128>(slot) * unsigned(m_lCount);
  if (total > (unsigned __int128)(1ull << 40)) return E_OUTOFMEMORY;
  m_cbBlock = static_cast<size_t>(total);
  m_pBuffer = static_cast<BYTE*>(ZanduVirtualAlloc(m_cbBlock));
  if (!m_pBuffer) {
    m_cbBlock = 0;
    return E_OUTOFMEMORY;
  }
  // m_lAllocated is the index and also the number of samples made so far. If one cannot be created
  // it is still right, and as m_bChanged stays set the next Alloc frees the partial set and starts
  // over.
  for (; m_lAllocated < m_lCount; m_lAllocated++) {
    // The sample's pointer starts after the prefix: with slots of 1024 and a prefix of 8, sample 2
    // begins at 2056 and its prefix at 2048.
    BYTE* p = m_pBuffer + slot * m_lAllocated + m_lPrefix;
    HRESULT shr = S_OK;
    auto* s = new (std::nothrow) CMediaSample("Default memory media sample", this, &shr, p, m_lSize);
    if (!s) return E_OUTOFMEMORY;
    m_lFree.Add(s);
  }
  m_bChanged = FALSE;
  return S_OK;
}

void CMemAllocator::ReallyFree() {
  while (CMediaSample* s = m_lFree.RemoveHead()) delete s;
  // Deletes what is on the free list, so every sample must be back before this runs. The zero
  // makes the loop in Alloc start from the first slot again.
  m_lAllocated = 0;
  ZanduVirtualFree(m_pBuffer, m_cbBlock);
  m_pBuffer = nullptr;
  m_cbBlock = 0;
}

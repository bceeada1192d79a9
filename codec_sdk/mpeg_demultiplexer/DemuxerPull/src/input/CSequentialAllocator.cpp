// The sequential read allocator.
#include "CSequentialAllocator.h"

#include <cstring>
#include <new>
#include <vector>

#include "Logging.h"

namespace DMX {

// Hands out read buffers strictly in address order from one block used as a ring, so that
// consecutive reads form one contiguous run of bytes, the window. GetBuffer gives the buffer at
// m_pNext, AddBuffer appends the filled sample to the window (m_pRead, m_lValid), GetValid shows
// the window and Advance consumes it from the front, releasing finished buffers. When the window
// reaches the end of the ring, RewindToStart copies the unread tail to the front so that parsing
// can continue without a break. The lock m_cs guards this state and is given up before a wait.
CSequentialAllocator::CSequentialAllocator(IUnknown* outer, HRESULT* phr)
    : CMemAllocator("CSequential Allocator", outer, phr) {}

CSequentialAllocator::~CSequentialAllocator() {
  Decommit();
  {
    CAutoLock lock(&m_cs);
    ReallyFree();
  }
  // Only the pointer array goes here; ReallyFree has already deleted the samples it points to.
  delete[] m_ppSamples;
  m_ppSamples = nullptr;
}

CSequentialAllocator* CSequentialAllocator::FromInterface(IUnknown* unknown) {
  if (!unknown) return nullptr;
  void* self = nullptr;
  if (FAILED(unknown->QueryInterface(IID_CSequentialAllocator, &self)) || !self) return nullptr;
  // The cast is exact because NonDelegatingQueryInterface stores `this` of this very class for the
  // private IID.
  auto* allocator = static_cast<CSequentialAllocator*>(self);
  allocator->NonDelegatingRelease();  // the caller holds the allocator through `unknown`
  return allocator;
}

HRESULT CSequentialAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_CSequentialAllocator) {
    *ppv = this;
    NonDelegatingAddRef();
    return S_OK;
  }
  return CMemAllocator::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSequentialAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!actual || !request) return E_POINTER;
  CAutoLock lock(&m_cs);
  *actual = ALLOCATOR_PROPERTIES{};
  const LONG align = request->cbAlign;
  const LONG granularity = AllocationGranularity();
  if (align > 0 && (align & (align - 1)) != 0)
    Logging::Instance().Write(LOGCAT_ERROR, 1, "Alignment requested 0x%x not a power of 2!", unsigned(align));
  // The sign test comes first so that a zero alignment never reaches the modulo.
  if (align <= 0 || granularity % align != 0) {
    Logging::Instance().Write(LOGCAT_ERROR, 1, "Invalid alignment 0x%x requested - granularity = 0x%x",
                              unsigned(align), unsigned(granularity));
    return VFW_E_BADALIGN;
  }
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Fewer free samples than allocated ones means some are still held, and their memory must not be
  // replaced.
  if (LONG(m_Free.size()) < m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  LONGLONG size = LONGLONG(request->cbBuffer) + request->cbPrefix;
  // Rounds prefix plus size up to the alignment, then takes the prefix off again. With alignment
  // 512 and no prefix, 1000 bytes become 1024; with a prefix of 24 they stay 1000, since 1024 is
  // already a multiple.
  size = (size + align - 1) / align * align - request->cbPrefix;
  if (size > 0x7FFFFFFF) return E_OUTOFMEMORY;
  m_lCount = request->cBuffers;
  m_lSize = LONG(size);
  m_lAlignment = align;
  m_lPrefix = request->cbPrefix;
  m_bChanged = TRUE;
  actual->cBuffers = m_lCount;
  actual->cbBuffer = m_lSize;
  actual->cbAlign = m_lAlignment;
  actual->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CSequentialAllocator::Alloc() {
  CAutoLock lock(&m_cs);
  if (m_lCount < 1 || m_lSize < 1 || m_lAlignment < 1) return VFW_E_SIZENOTSET;
  // Unchanged properties keep the existing block, and with it the current ring position and
  // window.
  if (!m_bChanged && m_pBuffer) return S_FALSE;
  if (m_pBuffer) ReallyFree();
  LONGLONG slot = LONGLONG(m_lPrefix) + m_lSize;
  if (m_lAlignment > 1) slot = (slot + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
  // One slot more than the buffers need.
  const unsigned __int128 total = static_cast<unsigned __int128>(slot) * (unsigned(m_lCount) + 1);
  // The block is capped at 2^40 bytes. Four slots of 1024 bytes ask for 5 * 1024 = 5120.
  if (total > (unsigned __int128)(1ull << 40)) return E_OUTOFMEMORY;
  m_cbBlock = size_t(total);
  m_pBuffer = static_cast<BYTE*>(ZanduVirtualAlloc(m_cbBlock));
  if (!m_pBuffer) {
    m_cbBlock = 0;
    return E_OUTOFMEMORY;
  }
  for (; m_lAllocated < m_lCount; m_lAllocated++) {
    BYTE* p = m_pBuffer + m_lPrefix + slot * m_lAllocated;
    HRESULT hr = S_OK;
    auto* s = new (std::nothrow) CMediaSample("Sequential media sample", this, &hr, p, m_lSize);
    if (!s) return E_OUTOFMEMORY;
    // A sample starts with no references and counts as free while it is in m_Free, keyed by its
    // buffer address.
    m_Free[p] = s;
  }
  m_bChanged = FALSE;
  delete[] m_ppSamples;
  m_ppSamples = new (std::nothrow) IMediaSample*[size_t(m_lCount)]();
  if (!m_ppSamples) return E_OUTOFMEMORY;
  m_pBase = const_cast<BYTE*>(m_Free.begin()->first);  // the lowest buffer address
  // m_Free loses a sample when it is handed out, so this table by ring index is how Advance and
  // SampleAt find samples that are in use.
  for (auto& [address, sample] : m_Free) {
    const LONG i = IndexOfLocked(address);
    if (i >= 0 && i < m_lCount) m_ppSamples[i] = sample;
  }
  m_pRead = m_pNext = m_pBase;
  m_lValid = 0;
  return S_OK;
}

void CSequentialAllocator::ReallyFree() {
  // Deletes only the samples in m_Free, so all of them must have come back before this runs.
  for (auto& [address, sample] : m_Free) delete static_cast<CMediaSample*>(sample);
  m_Free.clear();
  m_lAllocated = 0;
  ZanduVirtualFree(m_pBuffer, m_cbBlock);
  m_pBuffer = nullptr;
  m_cbBlock = 0;
  // With m_pBase null, IndexOfLocked answers -1, which keeps SampleAt away from the old
  // m_ppSamples entries until Alloc rebuilds them.
  m_pBase = m_pRead = m_pNext = nullptr;
  m_lValid = 0;
}

HRESULT CSequentialAllocator::Decommit() {
  bool release = false;
  {
    CAutoLock lock(&m_cs);
    if (!m_bCommitted && !m_bDecommitInProgress) return S_OK;
    const bool wasCommitted = m_bCommitted;
    m_bCommitted = FALSE;
    if (LONG(m_Free.size()) == m_lAllocated) {
      // The self reference goes only once: a decommit already in progress took the count.
      release = wasCommitted || m_bDecommitInProgress;
      m_bDecommitInProgress = FALSE;
      Free();
    } else {
      // Some buffers are still out; the ReleaseBuffer call that brings back the last one completes
      // the decommit.
      m_bDecommitInProgress = TRUE;
    }
    // Threads blocked in GetBuffer wake, find m_bCommitted false and return VFW_E_NOT_COMMITTED.
    WakeAllWaiters();
  }
  // This may drop the last reference and destroy the object, so it must follow the release of
  // m_cs, which is a member.
  if (release) Release();
  return S_OK;
}

void CSequentialAllocator::SetFlushing(bool flushing) {
  CAutoLock lock(&m_cs);
  m_bFlushing = flushing;
  // Blocked GetBuffer calls return VFW_E_WRONG_STATE, as do new ones until flushing is switched
  // off.
  if (flushing) WakeAllWaiters();
}

HRESULT CSequentialAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  for (;;) {
    {
      CAutoLock lock(&m_cs);
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (m_bFlushing) return VFW_E_WRONG_STATE;
      auto it = m_Free.find(m_pNext);
      if (it != m_Free.end()) {
        IMediaSample* s = it->second;
        m_Free.erase(it);
        // An empty window moves to the buffer being handed out, so that AddBuffer finds it
        // adjoining.
        if (m_lValid == 0) m_pRead = m_pNext;
        Logging::Instance().Write(LOGCAT_TRACE, 7, "GetBuffer 0x%llX", static_cast<unsigned long long>(uintptr_t(m_pNext)));
        m_pNext += m_lSize;
        if (m_pNext >= m_pBase + LONGLONG(m_lCount) * m_lSize) m_pNext = m_pBase;
        s->AddRef();  // from 0 to 1
        *sample = s;
        return S_OK;
      }
      // The next buffer is still in use, even when others are free.
      if (!m_Free.empty()) WakeAllWaiters();
      if ((flags & AM_GBF_NOWAIT) || !m_hSem) return VFW_E_TIMEOUT;
      // Registering as a waiter under the lock means that a release between here and the wait
      // still signals the semaphore.
      SetWaiting();
      Logging::Instance().Write(LOGCAT_TRACE, 7, "Waiting - %d buffers available", int(m_Free.size()));
    }
    // The wait is outside the lock because ReleaseBuffer needs it to return a buffer. Waking
    // promises nothing, so the loop checks everything again.
    WaitForSingleObject(m_hSem, INFINITE);
  }
}

HRESULT CSequentialAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  bool release = false;
  IMemAllocatorNotifyCallbackTemp* notify = nullptr;
  {
    CAutoLock lock(&m_cs);
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    m_Free[p] = sample;
    WakeAllWaiters();
    if (m_bDecommitInProgress && LONG(m_Free.size()) == m_lAllocated) {
      Free();
      m_bDecommitInProgress = FALSE;
      release = true;
    }
    if (m_pNotify) {
      notify = m_pNotify;
      // The reference keeps the callback object alive once the lock is gone; the call is made
      // unlocked so that it can use the allocator.
      notify->AddRef();
    }
  }
  if (notify) {
    notify->NotifyRelease();
    notify->Release();
  }
  if (release) Release();
  return S_OK;
}

HRESULT CSequentialAllocator::GetFreeCount(LONG* free) {
  if (!free) return E_POINTER;
  CAutoLock lock(&m_cs);
  *free = LONG(m_Free.size()) - m_lAllocated + m_lCount;
  return S_OK;
}

// The caller holds m_cs. The address just past the ring yields m_lCount, which AdvanceLocked
// relies on as an exclusive end; callers that index m_ppSamples must check the range.
LONG CSequentialAllocator::IndexOfLocked(const BYTE* address) const {
  if (!m_pBase || m_lSize <= 0 || address < m_pBase) return -1;
  const LONGLONG i = (address - m_pBase) / m_lSize;
  if (i > m_lCount)
    Logging::Instance().Write(LOGCAT_ERROR, 1, "iPos %lld > m_lCount %d", static_cast<long long>(i), int(m_lCount));
  return i > 0x7FFFFFFF ? 0x7FFFFFFF : LONG(i);
}

LONG CSequentialAllocator::IndexOf(const BYTE* address) {
  CAutoLock lock(&m_cs);
  return IndexOfLocked(address);
}

// The sample is returned without an added reference, whether or not it is in use.
IMediaSample* CSequentialAllocator::SampleAt(const BYTE* address) {
  CAutoLock lock(&m_cs);
  const LONG i = IndexOfLocked(address);
  if (i < 0 || i >= m_lCount || !m_ppSamples) return nullptr;
  return m_ppSamples[i];
}

HRESULT CSequentialAllocator::AddBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  CAutoLock lock(&m_cs);
  const LONG length = sample->GetActualDataLength();
  if (length == 0) return S_OK;
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  // The window must stay contiguous. With 1024-byte buffers, a full first buffer lets the second
  // follow, but a first one holding 500 bytes has to be consumed before another can be added.
  if (p != m_pRead + m_lValid) {
    // A buffer handed out but never added (a refused or failed read) lies between: an empty
    // window starts at this sample; a window with bytes cannot continue here.
    if (m_lValid != 0) {
      DMX_LOG_FAILED(VFW_E_WRONG_STATE);
      return VFW_E_WRONG_STATE;
    }
    m_pRead = p;
  }
  // This reference keeps the buffer out of m_Free while its bytes are in the window; AdvanceLocked
  // or RewindToStart drops it.
  sample->AddRef();
  m_lValid += length;
  Logging::Instance().Write(LOGCAT_TRACE, 7, "AddBuffer(0x%llX %d) - valid %d",
                            static_cast<unsigned long long>(uintptr_t(p)), int(length), int(m_lValid));
  return S_OK;
}

// The pointer refers to the ring itself, so its bytes hold only until they are advanced over or
// the window is moved.
BYTE* CSequentialAllocator::GetValid(LONG* count) {
  CAutoLock lock(&m_cs);
  if (count) *count = m_lValid;
  return m_pRead;
}

HRESULT CSequentialAllocator::Advance(LONG bytes) {
  bool rewind = false;
  {
    CAutoLock lock(&m_cs);
    const HRESULT hr = AdvanceLocked(bytes);
    if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    rewind = true;
  }
  // The lock is already released here, because RewindToStart may have to wait for other threads to
  // return buffers.
  return rewind ? RewindToStart() : S_OK;
}

// S_OK: the window ends at the end of the ring and must be moved; S_FALSE: done.
HRESULT CSequentialAllocator::AdvanceLocked(LONG bytes) {
  if (!m_pBase) return S_FALSE;
  if (bytes < 0) bytes = 0;
  if (bytes > m_lValid) bytes = m_lValid;
  Logging::Instance().Write(LOGCAT_TRACE, 7, "Advance(%d) - valid %d", int(bytes), int(m_lValid));
  const LONG first = IndexOfLocked(m_pRead);
  // Buffers before `last` are fully consumed. With 1024-byte buffers and 2048 valid bytes,
  // Advance(1500) gives first 0 and last 1: buffer 0 is released and 548 bytes remain in buffer 1.
  LONG last = IndexOfLocked(m_pRead + bytes);
  m_lValid -= bytes;
  m_pRead += bytes;
  if (m_lValid == 0 && (m_pRead - m_pBase) % m_lSize != 0) {
    // The partly read buffer is finished too.
    last += 1;
    m_pRead = m_pBase + LONGLONG(last) * m_lSize;
  }
  for (LONG i = first; i < last && i < m_lCount; ++i)
    if (i >= 0 && m_ppSamples[i]) m_ppSamples[i]->Release();
  Logging::Instance().Write(LOGCAT_TRACE, 7, "Free buffers %d", int(m_Free.size()));
  return m_pRead + m_lValid == m_pBase + LONGLONG(m_lCount) * m_lSize ? S_OK : S_FALSE;
}

HRESULT CSequentialAllocator::RewindToStart() {
  LONG k = 0, first = 0, last = 0, valid = 0;
  {
    CAutoLock lock(&m_cs);
    valid = m_lValid;
    if (valid == 0) {
      // Nothing to move: the window starts again at the next buffer (which has wrapped to the
      // base unless a buffer was handed out since; resetting it then would hand that buffer
      // out twice).
      m_pRead = m_pNext;
      return S_OK;
    }
    // Buffers needed for the tail, rounded up: 1500 bytes in 1024-byte buffers take 2.
    k = LONG((LONGLONG(valid) + m_lSize - 1) / m_lSize);
    first = IndexOfLocked(m_pRead);
    last = IndexOfLocked(m_pRead + valid);
    // A window ending exactly on a boundary makes `last` point one buffer too far. In a ring of 8,
    // a tail at 6692 to 8192 gives 8, corrected to 7.
    if ((m_pRead - m_pBase + valid) % m_lSize == 0) last -= 1;
    // Buffers 0 to k - 1 must lie before the window: the window's own buffers never come back.
    if (k > first || m_pNext != m_pBase) {
      DMX_LOG_FAILED(VFW_E_BUFFER_OVERFLOW);
      return VFW_E_BUFFER_OVERFLOW;
    }
  }
  std::vector<IMediaSample*> taken;
  for (LONG i = 0; i < k; ++i) {
    IMediaSample* s = nullptr;
    // May block until the buffers at the front are released. The window is not empty, so GetBuffer
    // leaves m_pRead alone.
    const HRESULT hr = NextBuffer(&s);
    if (FAILED(hr)) {
      for (IMediaSample* t : taken) t->Release();
      return hr;
    }
    taken.push_back(s);
  }
  // `valid`, `first` and `last` date from before the wait, so no other thread may add to or
  // advance the window meanwhile.
  CAutoLock lock(&m_cs);
  // The tail is placed to end on a buffer boundary, where the next read will land: 1500 bytes go
  // to offset 2048 - 1500 = 548 and the following buffer starts at 2048.
  BYTE* target = m_pBase + LONGLONG(k) * m_lSize - valid;
  std::memmove(target, m_pRead, size_t(valid));
  m_pRead = target;
  // The old buffers lose their window references. Those in `taken` are kept on purpose: they now
  // stand for the moved bytes and are dropped by a later Advance.
  for (LONG i = first; i <= last && i < m_lCount; ++i)
    if (i >= 0 && m_ppSamples[i]) m_ppSamples[i]->Release();
  return S_OK;
}

HRESULT CSequentialAllocator::NextBuffer(IMediaSample** sample) { return GetBuffer(sample, nullptr, nullptr, 0); }

HRESULT CSequentialAllocator::Reset() {
  LONG valid = 0;
  {
    CAutoLock lock(&m_cs);
    if (!m_bCommitted && !m_bDecommitInProgress) return S_OK;
    valid = m_lValid;
  }
  // Discards the whole window through the normal path, so references are dropped and the ring end
  // is handled; m_pNext keeps its place in the ring.
  return Advance(valid);
}

}  // namespace DMX

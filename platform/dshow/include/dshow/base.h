// Base classes of the media graph: locks, the worker thread, media types, samples and
// allocators.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "dshow/interfaces.h"
#include "win32/sync.h"

// --- Locks ------------------------------------------------------------------------------
// Recursive lock, as the filters' locks are entered again by the thread that holds them.
class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { m_.lock(); }
  void Unlock() { m_.unlock(); }
  std::recursive_mutex& native() { return m_; }

 private:
  std::recursive_mutex m_;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};

// Debugger output of the base classes: "type" is a LOG_ bit, "level" the detail (1 the most
// important). Written only where debugger output is on.
constexpr DWORD LOG_TIMING = 0x01;
constexpr DWORD LOG_TRACE = 0x02;
constexpr DWORD LOG_MEMORY = 0x04;
constexpr DWORD LOG_LOCKING = 0x08;
constexpr DWORD LOG_ERROR = 0x10;
void DbgLog(DWORD type, DWORD level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// (a × b + rnd) / c with a 128-bit intermediate; the result saturates at the 64-bit range.
LONGLONG llMulDiv(LONGLONG a, LONGLONG b, LONGLONG c, LONGLONG rnd);
// a × b / c with 32-bit b and c and rounding to nearest.
LONGLONG Int64x32Div32(LONGLONG a, LONG b, LONG c, LONG rnd);

// --- Worker thread ------------------------------------------------------------------------
// A thread that serves requests one at a time: CallWorker posts a request and waits for the
// worker's Reply; the worker takes requests with GetRequest/CheckRequest. Close (and the
// destructor) joins the thread, so ThreadProc must return once asked (by a request of the
// derived class's choice).
class CAMThread {
 public:
  CAMThread() = default;
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the thread; FALSE when one is already running.
  BOOL Create();
  // Posts a request and waits for the reply; E_FAIL without a thread.
  DWORD CallWorker(DWORD request);
  // Joins the thread (after ThreadProc returned).
  void Close();
  BOOL ThreadExists() const;

  // On the worker: waits for the next request; CheckRequest polls (TRUE with one waiting).
  DWORD GetRequest();
  BOOL CheckRequest(DWORD* request);
  void Reply(DWORD result);

  CCritSec m_AccessLock;  // serialises CallWorker callers
  CCritSec m_WorkerLock;  // held by the worker while it works, if it chooses

 protected:
  virtual DWORD ThreadProc() = 0;

 private:
  std::thread thread_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool has_request_ = false;
  bool has_reply_ = false;
  DWORD request_ = 0;
  DWORD reply_ = 0;
};

// --- Media types ----------------------------------------------------------------------------
// Frees the format block and the unknown of a type (not the record itself).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a type made by CreateMediaType (task memory).
void DeleteMediaType(AM_MEDIA_TYPE* mt);
// Deep copy; E_OUTOFMEMORY leaves target empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A copy in task memory; null on failure.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

// A media type that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* major);
  CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& mt, HRESULT* phr = nullptr);
  ~CMediaType();
  CMediaType& operator=(const AM_MEDIA_TYPE& mt);
  CMediaType& operator=(const CMediaType& mt);
  // Every field and the format bytes equal.
  bool operator==(const CMediaType& mt) const;
  bool operator!=(const CMediaType& mt) const { return !(*this == mt); }
  HRESULT Set(const CMediaType& mt);
  HRESULT Set(const AM_MEDIA_TYPE& mt);
  BOOL IsValid() const { return majortype != GUID_NULL; }

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* t) { majortype = *t; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* t) { subtype = *t; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* t) { formattype = *t; }
  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
  void SetSampleSize(ULONG size);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL c) { bTemporalCompression = c; }
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Copies `length` bytes as the new format block.
  BOOL SetFormat(const BYTE* format, ULONG length);
  // Resizes the block (contents kept up to the smaller size, the rest zeroed); null on failure.
  BYTE* AllocFormatBuffer(ULONG length);
  BYTE* ReallocFormatBuffer(ULONG length) { return AllocFormatBuffer(length); }
  void ResetFormatBuffer();
  void InitMediaType();
  // Major type, subtype and format type match, GUID_NULL in `partial` matching anything; when
  // `partial` names a format type its format bytes must also be equal.
  BOOL MatchesPartial(const CMediaType* partial) const;
  BOOL IsPartiallySpecified() const;
};

// --- Samples and allocators ------------------------------------------------------------------
class CBaseAllocator;

// A sample over memory of its allocator or memory given from outside. The last Release clears
// its flags, times and type and hands it back to the allocator (ReleaseBuffer); a sample
// without an allocator deletes itself.
class CMediaSample : public IMediaSample2 {
 public:
  CMediaSample(const char* name, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer = nullptr, LONG length = 0);
  virtual ~CMediaSample();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Points the sample at outside memory; E_POINTER for a null buffer with a length, E_INVALIDARG
  // for a negative length.
  HRESULT SetPointer(BYTE* buffer, LONG length);

  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL sync) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL preroll) override;
  LONG GetActualDataLength() override;
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** mt) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL discontinuity) override;
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  HRESULT GetProperties(DWORD size, BYTE* properties) override;
  HRESULT SetProperties(DWORD size, const BYTE* properties) override;

  // Clears flags, times and type (what the last Release does before handing the sample back).
  void ResetProperties();

 protected:
  friend class CBaseAllocator;
  friend class CMemAllocator;
  // Flag bit of a valid media time (beyond the published flags).
  static constexpr DWORD Sample_MediaTimeValid = 0x20000;

  DWORD m_dwFlags = 0;
  DWORD m_dwTypeSpecificFlags = 0;
  BYTE* m_pBuffer = nullptr;
  LONG m_lActual = 0;
  LONG m_cbBuffer = 0;
  CBaseAllocator* m_pAllocator;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONG m_MediaEnd = 0;  // stored as the difference to m_MediaStart, as the original kept it
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  DWORD m_dwStreamId = AM_STREAM_MEDIA;
  RefCount m_cRef;

 public:
  // Allocator bookkeeping.
  CMediaSample* m_pNext = nullptr;
};

// Allocator base: properties, commit state, the free list and the waiters. Derived classes
// give Alloc (take memory and make samples) and Free (called once decommitted and every
// sample is back). While committed (and until the last sample is back after a decommit) the
// allocator holds a reference on itself, so samples outliving their holders still return.
class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp {
 public:
  CBaseAllocator(const char* name, IUnknown* outer, HRESULT* phr, BOOL event = TRUE, BOOL release_callback = FALSE);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;
  HRESULT SetNotify(IMemAllocatorNotifyCallbackTemp* notify) override;
  HRESULT GetFreeCount(LONG* free) override;

  // The allocation granularity against which alignments are checked.
  static LONG AllocationGranularity();

 protected:
  virtual HRESULT Alloc();
  virtual void Free() = 0;

  // Wakes one waiter (a sample came back).
  void NotifySample();
  // Wakes every waiter.
  void WakeAllWaiters();
  // Registers the caller as waiting; after leaving the lock it waits on m_hSem.
  void SetWaiting() { m_lWaiting++; }

  // The free list (a stack of samples).
  class CSampleList {
   public:
    CMediaSample* Head() const { return head_; }
    int GetCount() const { return count_; }
    void Add(CMediaSample* s) {
      s->m_pNext = head_;
      head_ = s;
      ++count_;
    }
    CMediaSample* RemoveHead() {
      CMediaSample* s = head_;
      if (s) {
        head_ = s->m_pNext;
        s->m_pNext = nullptr;
        --count_;
      }
      return s;
    }
    void Remove(CMediaSample* s);

   private:
    CMediaSample* head_ = nullptr;
    int count_ = 0;
  };

  CCritSec m_cs;
  CSampleList m_lFree;
  HANDLE m_hSem = nullptr;
  LONG m_lWaiting = 0;
  LONG m_lCount = 0;
  LONG m_lAllocated = 0;
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  BOOL m_bChanged = FALSE;
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;
  IMemAllocatorNotifyCallbackTemp* m_pNotify = nullptr;
  BOOL m_fEnableReleaseCallback;
};

// The standard allocator: one block of memory, cut into count slots of prefix + size rounded
// up to the alignment. Free keeps the memory (it is reused at the next Commit with unchanged
// properties); ReallyFree releases it.
class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr);
  ~CMemAllocator() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

 protected:
  HRESULT Alloc() override;
  void Free() override {}
  void ReallyFree();

  BYTE* m_pBuffer = nullptr;
  size_t m_cbBlock = 0;
};

// Memory from the page allocator (zeroed, page aligned), as the platform's virtual memory.
void* ZanduVirtualAlloc(size_t size);
void ZanduVirtualFree(void* p, size_t size);

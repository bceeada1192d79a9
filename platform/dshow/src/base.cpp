// Locks' helpers, the worker thread and the media-type functions.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "com/api.h"
#include "dshow/base.h"
#include "win32/system.h"

// Gives the other classes tracing, saturating 64-bit scaling, a worker thread driven by requests,
// and media types that own their format block. A caller and its worker share one request slot and
// one reply slot under m_, and CallWorker sleeps until the worker answers through Reply. The
// media-type class is built on the free functions: copying goes through CopyMediaType and cleanup
// through FreeMediaType, so format blocks must come from the COM task allocator.
void DbgLog(DWORD type, DWORD level, const char* format, ...) {
  if (!std::getenv("ZANDU_DEBUG_OUTPUT")) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters plus the terminator. The longest prefix, "[error
  // 4294967295] ", adds 19 and the newline one more, so line has room for the whole text.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char line[1100];
  std::snprintf(line, sizeof line, "[%s %u] %s\n", (type & LOG_ERROR) ? "error" : "trace", unsigned(level), text);
  OutputDebugStringA(line);
}

// Computes (a * b + rnd) / c in 128 bits, so the product cannot overflow before the division. The
// quotient truncates toward zero and rnd steers the rounding: 10 * 3 / 4 gives 7 with rnd 0, and 8
// with rnd 2 (32 / 4). Results beyond 64 bits are clamped to the nearest limit.
LONGLONG llMulDiv(LONGLONG a, LONGLONG b, LONGLONG c, LONGLONG rnd) {
  // Division by zero saturates by the sign of the product instead of trapping; zero counts as
  // positive here.
  if (c == 0) return (a < 0) == (b < 0) ? std::numeric_limits<LONGLONG>::max() : std::numeric_limits<LONGLONG>::min();
  __int128 v = static_cast<__int128>(a) * b + rnd;
  v /= c;
  if (v > std::numeric_limits<LONGLONG>::max()) return std::numeric_limits<LONGLONG>::max();
  if (v < std::numeric_limits<LONGLONG>::min()) return std::numeric_limits<LONGLONG>::min();
  return static_cast<LONGLONG>(v);
}

LONGLONG Int64x32Div32(LONGLONG a, LONG b, LONG c, LONG rnd) { return llMulDiv(a, b, c, rnd); }

// --- CAMThread ---------------------------------------------------------------------------
CAMThread::~CAMThread() { Close(); }

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  // A thread that has finished stays joinable until Close joins it, so a worker can be started
  // again only after Close.
  if (thread_.joinable()) return FALSE;
  {
    std::lock_guard<std::mutex> g(m_);
    // Flags left from an earlier run would make the new worker see a request nobody sent.
    has_request_ = has_reply_ = false;
  }
  try {
    thread_ = std::thread([this] { ThreadProc(); });
  } catch (...) {
    // std::thread throws when the system cannot start a thread; callers get FALSE instead of an
    // exception.
    return FALSE;
  }
  return TRUE;
}

void CAMThread::Close() {
  // A worker that calls Close on itself skips the join, since a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

BOOL CAMThread::ThreadExists() const { return thread_.joinable(); }

// Posts the request and blocks until the worker calls Reply. m_AccessLock is held throughout, so a
// second caller queues up rather than overwriting request_. The worker must answer each request,
// or the caller waits forever.
DWORD CAMThread::CallWorker(DWORD request) {
  CAutoLock lock(&m_AccessLock);
  if (!thread_.joinable()) return static_cast<DWORD>(E_FAIL);
  std::unique_lock<std::mutex> g(m_);
  request_ = request;
  has_request_ = true;
  // Cleared before the wait, so a reply nobody collected cannot be taken for the answer to this
  // request.
  has_reply_ = false;
  cv_.notify_all();
  cv_.wait(g, [this] { return has_reply_; });
  has_reply_ = false;
  return reply_;
}

// Blocks the worker until a request is posted and consumes it; the caller remains blocked until
// Reply.
DWORD CAMThread::GetRequest() {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait(g, [this] { return has_request_; });
  has_request_ = false;
  return request_;
}

// Peeks without waiting and leaves the request pending, so a busy worker can poll and a later
// GetRequest still returns it.
BOOL CAMThread::CheckRequest(DWORD* request) {
  std::lock_guard<std::mutex> g(m_);
  if (!has_request_) return FALSE;
  if (request) *request = request_;
  return TRUE;
}

void CAMThread::Reply(DWORD result) {
  std::lock_guard<std::mutex> g(m_);
  // A request seen through CheckRequest is answered here too.
  has_request_ = false;
  reply_ = result;
  has_reply_ = true;
  cv_.notify_all();
}

// --- Media types ---------------------------------------------------------------------------
void FreeMediaType(AM_MEDIA_TYPE& mt) {
  // The format block must come from CoTaskMemAlloc. Clearing the fields afterwards makes a second
  // call harmless.
  if (mt.cbFormat != 0 || mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

// Frees the contents and then the structure itself, so it suits types from CreateMediaType, not
// ones on the stack or inside another object.
void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaType(*mt);
  CoTaskMemFree(mt);
}

// Makes a deep copy: the target gets its own format block and its own reference on pUnk. The
// target's old contents are overwritten without being freed, so it must not own anything on entry.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  if (target == source) return S_OK;
  *target = *source;
  if (source->cbFormat != 0 && source->pbFormat) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (!target->pbFormat) {
      target->cbFormat = 0;
      // The struct assignment copied pUnk without a reference; clearing it stops a later
      // FreeMediaType from releasing one the target never took.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    target->cbFormat = 0;
    target->pbFormat = nullptr;
  }
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaType(mt, source))) {
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE{} { InitMediaType(); }
CMediaType::CMediaType(const GUID* major) : AM_MEDIA_TYPE{} {
  InitMediaType();
  majortype = *major;
}
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr) : AM_MEDIA_TYPE{} {
  HRESULT hr = CopyMediaType(this, &mt);
  if (FAILED(hr)) InitMediaType();
  if (phr) *phr = hr;
}
CMediaType::CMediaType(const CMediaType& mt, HRESULT* phr) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt), phr) {}
CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
  Set(mt);
  return *this;
}
CMediaType& CMediaType::operator=(const CMediaType& mt) {
  Set(mt);
  return *this;
}

HRESULT CMediaType::Set(const CMediaType& mt) { return Set(static_cast<const AM_MEDIA_TYPE&>(mt)); }
// Builds the full copy first and swaps it in only on success, so running out of memory leaves the
// old type intact.
HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt) {
  if (&mt == this) return S_OK;
  AM_MEDIA_TYPE copy;
  HRESULT hr = CopyMediaType(&copy, &mt);
  if (FAILED(hr)) return hr;
  FreeMediaType(*this);
  // Moves ownership of the format block and pUnk from the plain struct, which has no destructor to
  // free them again.
  static_cast<AM_MEDIA_TYPE&>(*this) = copy;
  return S_OK;
}

// Compares the three GUIDs and the format bytes; sample size, the flags and pUnk do not take part.
bool CMediaType::operator==(const CMediaType& mt) const {
  return majortype == mt.majortype && subtype == mt.subtype && formattype == mt.formattype &&
         cbFormat == mt.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0);
}

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
  if (length && !format) return FALSE;
  if (length == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!p) return FALSE;
  // The old block is freed only after this copy, so format may point into the current buffer, and
  // a failed allocation leaves the old format in place.
  std::memcpy(p, format, length);
  CoTaskMemFree(pbFormat);
  pbFormat = p;
  cbFormat = length;
  return TRUE;
}

// Resizes the block and keeps what fits. Growing from 40 to 60 bytes keeps the 40 and zeroes the
// other 20; shrinking to 20 keeps the first 20. On a failed allocation it returns null and the old
// block stays.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  if (length == cbFormat) return pbFormat;
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!p) return nullptr;
  std::memset(p, 0, length);
  if (pbFormat) std::memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
  CoTaskMemFree(pbFormat);
  pbFormat = p;
  cbFormat = length;
  return p;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

// Resets to a type with null GUIDs and fixed samples of one byte. It frees first, so the fields
// must already be valid or zero; the constructors zero them for that reason.
void CMediaType::InitMediaType() {
  FreeMediaType(*this);
  static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE{};
  bFixedSizeSamples = TRUE;
  lSampleSize = 1;
}

// A null GUID in partial matches any value. The format block is compared only when partial names a
// format type, and then length and bytes must both agree.
BOOL CMediaType::MatchesPartial(const CMediaType* partial) const {
  if (partial->majortype != GUID_NULL && majortype != partial->majortype) return FALSE;
  if (partial->subtype != GUID_NULL && subtype != partial->subtype) return FALSE;
  if (partial->formattype != GUID_NULL) {
    if (formattype != partial->formattype) return FALSE;
    if (cbFormat != partial->cbFormat) return FALSE;
    if (cbFormat && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return FALSE;
  }
  return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

// Seeking of a source, its IMediaPosition, and the pass-through.
#include "dshow/seeking.h"

#include <cmath>
#include <new>

// --- CSourceSeeking ---------------------------------------------------------------------------
CSourceSeeking::CSourceSeeking(const char* name, IUnknown* outer, HRESULT*, CCritSec* lock)
    : CUnknown(name, outer), m_pLock(lock) {}

HRESULT CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The capabilities are whatever m_dwSeekingCaps holds; CheckCapabilities tests against the same
// field.
HRESULT CSourceSeeking::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = m_dwSeekingCaps;
  return S_OK;
}

// Narrows the caller's bits to the supported ones. Asking for two bits of which one is supported
// leaves that one and returns S_FALSE; none supported gives E_FAIL. Asking for no bits at all
// matches trivially and returns S_OK.
HRESULT CSourceSeeking::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  DWORD asked = *caps;
  *caps &= m_dwSeekingCaps;
  if (*caps == asked) return S_OK;
  return *caps ? S_FALSE : E_FAIL;
}

HRESULT CSourceSeeking::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

// Media time is the sole format here, so the preferred format is also the current one.
HRESULT CSourceSeeking::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

// Nothing is stored: the call merely confirms media time and refuses other formats.
HRESULT CSourceSeeking::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CSourceSeeking::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(m_pLock);
  *duration = m_rtDuration;
  return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  CAutoLock lock(m_pLock);
  *stop = m_rtStop;
  return S_OK;
}

// No playback position is kept here. GetPositions reports m_rtStart as its current value, which is
// the start last set and does not advance with the stream.
HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

// A null format means the current one, which is media time. That leaves the identity as the one
// conversion accepted.
HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                          const GUID* source_format) {
  if (!target) return E_POINTER;
  const GUID& t = target_format ? *target_format : TIME_FORMAT_MEDIA_TIME;
  const GUID& s = source_format ? *source_format : TIME_FORMAT_MEDIA_TIME;
  if (t == TIME_FORMAT_MEDIA_TIME && s == TIME_FORMAT_MEDIA_TIME) {
    *target = source;
    return S_OK;
  }
  return E_INVALIDARG;
}

namespace {
// A new position from the positioning bits; false for bits not valid here.
bool Position(DWORD flags, LONGLONG given, LONGLONG current, LONGLONG relative_base, LONGLONG* out) {
  // The mask strips modifiers such as AM_SEEKING_ReturnTime. With current 100, given 20 and
  // relative_base 300, absolute yields 20, relative 120 and incremental 320; no positioning keeps
  // 100.
  switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_NoPositioning: *out = current; return true;
    case AM_SEEKING_AbsolutePositioning: *out = given; return true;
    case AM_SEEKING_RelativePositioning: *out = current + given; return true;
    case AM_SEEKING_IncrementalPositioning: *out = relative_base + given; return true;
  }
  return false;
}
}  // namespace

// Checks the arguments before changing anything, computes both positions under the lock, then
// calls one change hook. With start 100 and stop 500, a relative current of 50 and an incremental
// stop of 200 give start 150 and stop 350.
HRESULT CSourceSeeking::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  const DWORD cur_bits = current_flags & AM_SEEKING_PositioningBitsMask;
  const DWORD stop_bits = stop_flags & AM_SEEKING_PositioningBitsMask;
  if (cur_bits && !current) return E_POINTER;
  if (stop_bits && !stop) return E_POINTER;
  // Incremental applies to the stop only (relative to the new start).
  if (cur_bits == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
  bool start_changed, stop_changed;
  {
    CAutoLock lock(m_pLock);
    LONGLONG new_start = m_rtStart, new_stop = m_rtStop;
    if (cur_bits) Position(current_flags, *current, m_rtStart, 0, &new_start);
    // Needs new_start from the line before, because an incremental stop counts from the new start
    // and not from the old one.
    if (stop_bits) Position(stop_flags, *stop, m_rtStop, new_start, &new_stop);
    // Positioning the start counts as a change even when the value stays the same, so seeking to
    // the same place restarts the stream. The stop has to differ.
    start_changed = cur_bits != 0;
    stop_changed = stop_bits != 0 && new_stop != m_rtStop;
    m_rtStart = new_start;
    m_rtStop = new_stop;
    // Written after the update, so the caller gets the resulting absolute position in place of the
    // offset it may have passed. The pointer may be null when no positioning was asked for, hence
    // the test.
    if (current && (current_flags & AM_SEEKING_ReturnTime)) *current = m_rtStart;
    if (stop && (stop_flags & AM_SEEKING_ReturnTime)) *stop = m_rtStop;
  }
  // A new start restarts the stream (and so takes the stop with it).
  if (start_changed) return ChangeStart();
  // Both hooks run after the lock's scope has ended. When start and stop change together
  // ChangeStart alone is called, so it must pick up the new m_rtStop as well.
  if (stop_changed) return ChangeStop();
  return S_OK;
}

// Either pointer may be null when the caller wants just one of the values.
HRESULT CSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
  CAutoLock lock(m_pLock);
  if (current) *current = m_rtStart;
  if (stop) *stop = m_rtStop;
  return S_OK;
}

// The whole duration counts as available, from 0 to m_rtDuration.
HRESULT CSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  CAutoLock lock(m_pLock);
  if (earliest) *earliest = 0;
  if (latest) *latest = m_rtDuration;
  return S_OK;
}

// Zero, NaN and infinities are refused; negative rates pass through to ChangeRate. The new rate is
// stored before the hook runs and is kept even if the hook returns a failure.
HRESULT CSourceSeeking::SetRate(double rate) {
  if (rate == 0.0 || !std::isfinite(rate)) return E_INVALIDARG;
  {
    CAutoLock lock(m_pLock);
    m_dRateSeeking = rate;
  }
  return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(m_pLock);
  *rate = m_dRateSeeking;
  return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// --- CMediaPosition / CSourcePosition --------------------------------------------------------
HRESULT CMediaPosition::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

namespace {
// UNITS is the number of 100 ns ticks in a second, so 1.5 seconds becomes 15,000,000. The cast
// drops any fraction of a tick, rounding toward zero.
REFERENCE_TIME FromSeconds(REFTIME t) { return static_cast<REFERENCE_TIME>(t * double(UNITS)); }
REFTIME ToSeconds(REFERENCE_TIME t) { return double(t) / double(UNITS); }
}  // namespace

CSourcePosition::CSourcePosition(const char* name, IUnknown* outer, HRESULT* phr, CCritSec* lock)
    : CMediaPosition(name, outer, phr), m_pLock(lock) {}

HRESULT CSourcePosition::get_Duration(REFTIME* length) {
  if (!length) return E_POINTER;
  CAutoLock lock(m_pLock);
  *length = ToSeconds(m_Duration);
  return S_OK;
}

// Stores the new start under the lock and calls ChangeStart once the lock is released, so the hook
// reads m_Start rather than getting it as an argument. Its result is the caller's result.
HRESULT CSourcePosition::put_CurrentPosition(REFTIME time) {
  {
    CAutoLock lock(m_pLock);
    m_Start = FromSeconds(time);
  }
  return ChangeStart();
}

HRESULT CSourcePosition::get_StopTime(REFTIME* time) {
  if (!time) return E_POINTER;
  CAutoLock lock(m_pLock);
  *time = ToSeconds(m_Stop);
  return S_OK;
}

// ChangeStop runs on every call, even for an unchanged time, unlike CSourceSeeking::SetPositions,
// which compares first.
HRESULT CSourcePosition::put_StopTime(REFTIME time) {
  {
    CAutoLock lock(m_pLock);
    m_Stop = FromSeconds(time);
  }
  return ChangeStop();
}

HRESULT CSourcePosition::put_Rate(double rate) {
  if (rate == 0.0 || !std::isfinite(rate)) return E_INVALIDARG;
  {
    CAutoLock lock(m_pLock);
    m_Rate = rate;
  }
  return ChangeRate();
}

HRESULT CSourcePosition::get_Rate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(m_pLock);
  *rate = m_Rate;
  return S_OK;
}

// Reports both directions as possible without asking the derived class; one that cannot seek must
// override these. OATRUE is the automation form of true, -1 and not 1.
HRESULT CSourcePosition::CanSeekForward(LONG* can) {
  if (!can) return E_POINTER;
  *can = OATRUE;
  return S_OK;
}

HRESULT CSourcePosition::CanSeekBackward(LONG* can) {
  if (!can) return E_POINTER;
  *can = OATRUE;
  return S_OK;
}

// --- CPosPassThru ----------------------------------------------------------------------------------
CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin)
    : CMediaPosition(name, outer, phr), pin_(pin) {
  // A constructor cannot return an error, so a null pin is reported through phr;
  // PosPassThruInterface checks this and discards the object.
  if (!pin && phr) *phr = E_POINTER;
}

// Both seeking interfaces are offered whether or not the upstream pin has them. A caller learns
// that one is missing from the E_NOTIMPL of its methods, not from this query.
HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CMediaPosition::NonDelegatingQueryInterface(riid, ppv);
}

// Finds the seeking interface of the pin that pin_ is connected to. The lookup is repeated for
// each call and nothing is cached, so a reconnected pin is followed at once. On success the caller
// owns a reference to *s; an unconnected pin or a missing interface gives E_NOTIMPL.
HRESULT CPosPassThru::Seeking(IMediaSeeking** s) {
  *s = nullptr;
  IPin* up = nullptr;
  if (!pin_ || FAILED(pin_->ConnectedTo(&up)) || !up) return E_NOTIMPL;
  HRESULT hr = up->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(s));
  // ConnectedTo returned a counted pin. It can go now, as the interface obtained holds its own
  // reference.
  up->Release();
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// The same lookup for IMediaPosition, with the same ownership and the same E_NOTIMPL.
HRESULT CPosPassThru::Position(IMediaPosition** p) {
  *p = nullptr;
  IPin* up = nullptr;
  if (!pin_ || FAILED(pin_->ConnectedTo(&up)) || !up) return E_NOTIMPL;
  HRESULT hr = up->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(p));
  up->Release();
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Forms a whole function body: it declares x and hr and ends in a return, so nothing can follow it
// and the wrapper's parameters must not use those two names. The getter's reference is released
// after the call, and the upstream result is returned unchanged.
#define ZANDU_PASS(getter, type, call)   \
  type* x = nullptr;                     \
  HRESULT hr = getter(&x);               \
  if (FAILED(hr)) return hr;             \
  hr = x->call;                          \
  x->Release();                          \
  return hr

// Arguments are forwarded unchecked here and in the wrappers below; judging them is left to the
// upstream object.
HRESULT CPosPassThru::GetCapabilities(DWORD* c) { ZANDU_PASS(Seeking, IMediaSeeking, GetCapabilities(c)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* c) { ZANDU_PASS(Seeking, IMediaSeeking, CheckCapabilities(c)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* f) { ZANDU_PASS(Seeking, IMediaSeeking, IsFormatSupported(f)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* f) { ZANDU_PASS(Seeking, IMediaSeeking, QueryPreferredFormat(f)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* f) { ZANDU_PASS(Seeking, IMediaSeeking, GetTimeFormat(f)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* f) { ZANDU_PASS(Seeking, IMediaSeeking, IsUsingTimeFormat(f)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* f) { ZANDU_PASS(Seeking, IMediaSeeking, SetTimeFormat(f)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* d) { ZANDU_PASS(Seeking, IMediaSeeking, GetDuration(d)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* s) { ZANDU_PASS(Seeking, IMediaSeeking, GetStopPosition(s)); }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* c) { ZANDU_PASS(Seeking, IMediaSeeking, GetCurrentPosition(c)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
  ZANDU_PASS(Seeking, IMediaSeeking, ConvertTimeFormat(t, tf, s, sf));
}
// Positions and flags go upstream as they are, so values requested with AM_SEEKING_ReturnTime are
// written straight into the caller's variables.
HRESULT CPosPassThru::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
  ZANDU_PASS(Seeking, IMediaSeeking, SetPositions(c, cf, s, sf));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* c, LONGLONG* s) { ZANDU_PASS(Seeking, IMediaSeeking, GetPositions(c, s)); }
HRESULT CPosPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) { ZANDU_PASS(Seeking, IMediaSeeking, GetAvailable(e, l)); }
HRESULT CPosPassThru::SetRate(double r) { ZANDU_PASS(Seeking, IMediaSeeking, SetRate(r)); }
HRESULT CPosPassThru::GetRate(double* r) { ZANDU_PASS(Seeking, IMediaSeeking, GetRate(r)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* p) { ZANDU_PASS(Seeking, IMediaSeeking, GetPreroll(p)); }

// From here on the calls need IMediaPosition upstream. A pin offering IMediaSeeking alone fails
// these with E_NOTIMPL, as no translation between the two is made.
HRESULT CPosPassThru::get_Duration(REFTIME* l) { ZANDU_PASS(Position, IMediaPosition, get_Duration(l)); }
HRESULT CPosPassThru::put_CurrentPosition(REFTIME t) { ZANDU_PASS(Position, IMediaPosition, put_CurrentPosition(t)); }
HRESULT CPosPassThru::get_CurrentPosition(REFTIME* t) { ZANDU_PASS(Position, IMediaPosition, get_CurrentPosition(t)); }
HRESULT CPosPassThru::get_StopTime(REFTIME* t) { ZANDU_PASS(Position, IMediaPosition, get_StopTime(t)); }
HRESULT CPosPassThru::put_StopTime(REFTIME t) { ZANDU_PASS(Position, IMediaPosition, put_StopTime(t)); }
HRESULT CPosPassThru::get_PrerollTime(REFTIME* t) { ZANDU_PASS(Position, IMediaPosition, get_PrerollTime(t)); }
HRESULT CPosPassThru::put_PrerollTime(REFTIME t) { ZANDU_PASS(Position, IMediaPosition, put_PrerollTime(t)); }
HRESULT CPosPassThru::put_Rate(double r) { ZANDU_PASS(Position, IMediaPosition, put_Rate(r)); }
HRESULT CPosPassThru::get_Rate(double* r) { ZANDU_PASS(Position, IMediaPosition, get_Rate(r)); }
HRESULT CPosPassThru::CanSeekForward(LONG* c) { ZANDU_PASS(Position, IMediaPosition, CanSeekForward(c)); }
HRESULT CPosPassThru::CanSeekBackward(LONG* c) { ZANDU_PASS(Position, IMediaPosition, CanSeekBackward(c)); }
#undef ZANDU_PASS

// Creates the pass-through on the first request and keeps it in slot, so later queries reach the
// same object. Name, outer and pin matter for that first request only; a different pin passed
// later has no effect.
HRESULT PosPassThruInterface(CPosPassThru*& slot, const char* name, IUnknown* outer, IPin* pin, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!slot) {
    HRESULT hr = S_OK;
    slot = new (std::nothrow) CPosPassThru(name, outer, &hr, pin);
    if (!slot) return E_OUTOFMEMORY;
    // This reference belongs to slot. It is counted on the object itself and not on the outer one,
    // so the owner of slot must give it up with NonDelegatingRelease.
    slot->NonDelegatingAddRef();
    if (FAILED(hr)) {
      // Drops the sole reference and so destroys the object. Clearing slot lets a later request
      // try again, for example once a pin exists.
      slot->NonDelegatingRelease();
      slot = nullptr;
      return hr;
    }
  }
  return slot->NonDelegatingQueryInterface(riid, ppv);
}

/*
 * Serves IMediaSeeking and IMediaPosition from one object that keeps start, stop and duration in
 * the caller's current time format. Position setters run through ApplyPositions, which updates the
 * stored values under the lock, and then ChangeStart, which takes a snapshot and asks the manager
 * for one seek outside it. Queries that depend on the input answer S_FALSE until the manager is
 * ready, with get_StopTime as the exception. The duration is pulled from the manager on demand by
 * UpdateDuration, so it has to run before a stored duration is compared or returned.
 */
#include "NavSeekImpl.h"

#include <cinttypes>
#include <cmath>

#include "Logging.h"
#include "NavManager.h"

namespace DMX {

namespace {

// Eight bits per byte times 10,000,000 media time units per second, so bytes times this value
// divided by the bit rate gives media time.
constexpr int64_t kBitsTime = 80000000;

// Products of stream values wrap rather than overflow.
int64_t Mul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// Every GUID other than frame and byte reads as media time, so SetTimeFormat calls this only after
// IsKnownFormat has accepted the format.
const char* FormatName(const GUID& g) {
  if (g == TIME_FORMAT_FRAME) return "TIME_FORMAT_FRAME";
  if (g == TIME_FORMAT_BYTE) return "TIME_FORMAT_BYTE";
  return "TIME_FORMAT_MEDIA_TIME";
}

}  // namespace

bool NavSeekFormat::IsKnownFormat(const GUID& f) {
  return f == TIME_FORMAT_MEDIA_TIME || f == TIME_FORMAT_FRAME || f == TIME_FORMAT_BYTE;
}

HRESULT NavSeekFormat::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                         const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  DMX_TRACE(5, m_CurrentTimeFormat == TIME_FORMAT_FRAME ? "m_pCurrentTimeFormat TIME_FORMAT_FRAME"
                                                         : "m_pCurrentTimeFormat TIME_FORMAT_MEDIA_TIME");
  const GUID& from = sourceFormat ? *sourceFormat : m_CurrentTimeFormat;
  const GUID& to = targetFormat ? *targetFormat : m_CurrentTimeFormat;
  // The atomics are read once, so the zero tests below and the divisions after them see the same
  // value even if another thread changes the rates.
  const int64_t b = m_dwBitrate, f = m_dwTimePerFrame;
  // Worked values: at 8,000,000 bit/s, 10,000,000 units of media time give 1,000,000 bytes, and
  // these convert back to 10,000,000. With 333333 units per frame the same second gives 30 frames,
  // but 30 frames give 9,999,990, because the division truncates. A round trip through frames can
  // therefore lose up to one frame.
  if (from == to) {
    *target = source;
  } else if (from == TIME_FORMAT_FRAME && to == TIME_FORMAT_MEDIA_TIME) {
    *target = Mul(source, f);
  } else if (from == TIME_FORMAT_MEDIA_TIME && to == TIME_FORMAT_FRAME && f) {
    *target = source / f;
  } else if (from == TIME_FORMAT_FRAME && to == TIME_FORMAT_BYTE) {
    *target = Mul(Mul(f, b), source) / 8 / 10000000;
  } else if (from == TIME_FORMAT_MEDIA_TIME && to == TIME_FORMAT_BYTE) {
    *target = Mul(b, source) / 8 / 10000000;
  } else if (from == TIME_FORMAT_BYTE && to == TIME_FORMAT_FRAME && b && f) {
    *target = Mul(source, kBitsTime) / b / f;
  } else if (from == TIME_FORMAT_BYTE && to == TIME_FORMAT_MEDIA_TIME && b) {
    *target = Mul(source, kBitsTime) / b;
  } else {
    // Reached by an unknown pair, or when a needed divisor is zero; the target is then left
    // unwritten. A zero factor in a product is no error: media time to bytes with bit rate 0 gives
    // 0 and S_OK, while bytes to media time fails.
    return E_INVALIDARG;
  }
  return S_OK;
}

LONGLONG NavSeekFormat::RefTimeToCurrent(LONGLONG rt) {
  LONGLONG v = 0;
  if (FAILED(ConvertTimeFormat(&v, &m_CurrentTimeFormat, rt, &TIME_FORMAT_MEDIA_TIME))) v = 0;
  DMX_TRACE(5, "NavSeekFormat::RefTimeToCurrent  rtTime %" PRId64 ", llRet %" PRId64, int64_t(rt), int64_t(v));
  return v;
}

LONGLONG NavSeekFormat::CurrentToRefTime(LONGLONG value) {
  LONGLONG v = 0;
  if (FAILED(ConvertTimeFormat(&v, &TIME_FORMAT_MEDIA_TIME, value, &m_CurrentTimeFormat))) v = 0;
  return v;
}

HRESULT NavSeekFormat::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  if (!IsKnownFormat(*format)) {
    DMX_TRACE(1, "SetTimeFormat - invalid");
    return E_INVALIDARG;
  }
  DMX_TRACE(1, "SetTimeFormat - %s", FormatName(*format));
  m_CurrentTimeFormat = *format;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------

NavSeekImpl::NavSeekImpl(NavManager* manager, IUnknown* outer, HRESULT* phr, CCritSec* lock)
    : CSourceSeeking("NavSeekImpl", outer, phr, lock), CSourcePosition("NavSeekImpl", outer, phr, lock),
      m_pManager(manager) {
  // Refresh goes through the manager, so the pointer has to be usable already at this point. If
  // the manager is not ready, the stop simply takes the duration the base class set.
  m_dwSeekingCaps = 0x7F;
  Refresh();
}

HRESULT NavSeekImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The two bases carry separate interface tables, so the cast picks the one that matches the
  // requested interface; a plain this pointer would be wrong for one of them.
  if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT NavSeekImpl::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(Lock());
  return IsKnownFormat(*format) ? S_OK : S_FALSE;
}

HRESULT NavSeekImpl::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT NavSeekImpl::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(Lock());
  *format = m_CurrentTimeFormat;
  DMX_TRACE(5, m_CurrentTimeFormat == TIME_FORMAT_FRAME ? "GetTimeFormat TIME_FORMAT_FRAME" : "GetTimeFormat TIME_FORMAT_MEDIA_TIME");
  return S_OK;
}

HRESULT NavSeekImpl::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(Lock());
  const bool same = *format == m_CurrentTimeFormat;
  DMX_TRACE(5, *format == TIME_FORMAT_FRAME ? "IsUsingTimeFormat TIME_FORMAT_FRAME ? %s" : "IsUsingTimeFormat TIME_FORMAT_MEDIA_TIME ? %s",
            same ? "Yes" : "NO");
  return same ? S_OK : S_FALSE;
}

HRESULT NavSeekImpl::SetTimeFormat(const GUID* format) {
  CAutoLock lock(Lock());
  // The stored values carry no format of their own, so they are taken back to media time while the
  // old format is still in force. After the switch the same numbers would be read in the wrong
  // unit: a duration of 10,000,000 in media time has to become 30 frames of 333333, not 10,000,000
  // frames. A refused format leaves all three untouched, and a value that can't be converted
  // becomes 0.
  const LONGLONG start = CurrentToRefTime(m_rtStart), stop = CurrentToRefTime(m_rtStop),
                 duration = CurrentToRefTime(m_rtDuration);
  const HRESULT hr = NavSeekFormat::SetTimeFormat(format);
  if (SUCCEEDED(hr)) {
    m_rtStart = RefTimeToCurrent(start);
    m_rtStop = RefTimeToCurrent(stop);
    m_rtDuration = RefTimeToCurrent(duration);
  }
  return hr;
}

HRESULT NavSeekImpl::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  if (!m_pManager->IsReady()) return S_FALSE;
  // Runs before the lock is taken here, as UpdateDuration asks the manager first and takes the
  // lock itself only to store the result.
  UpdateDuration();
  CAutoLock lock(Lock());
  *duration = m_rtDuration;
  DMX_TRACE(5, "GetDuration %" PRId64, int64_t(*duration));
  return S_OK;
}

HRESULT NavSeekImpl::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  if (!m_pManager->IsReady()) return S_FALSE;
  CAutoLock lock(Lock());
  *stop = m_rtStop;
  DMX_TRACE(5, "GetStopPosition %" PRId64, int64_t(*stop));
  return S_OK;
}

HRESULT NavSeekImpl::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  if (!m_pManager->IsReady()) return S_FALSE;
  *current = RefTimeToCurrent(m_pManager->GetCurrentTime());
  DMX_TRACE(5, "GetCurrentPosition %" PRId64, int64_t(*current));
  return S_OK;
}

HRESULT NavSeekImpl::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                       const GUID* sourceFormat) {
  const HRESULT hr = NavSeekFormat::ConvertTimeFormat(target, targetFormat, source, sourceFormat);
  if (SUCCEEDED(hr)) DMX_TRACE(5, "ConvertTimeFormat source %" PRId64 ", target %" PRId64, int64_t(source), int64_t(*target));
  return hr;
}

HRESULT NavSeekImpl::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  DMX_TRACE(1, "SetPositions ENTER");
  if (current) DMX_TRACE(1, "SetPositions Current = %" PRId64 ", 0x%X", int64_t(*current), unsigned(currentFlags));
  if (stop) DMX_TRACE(1, "SetPositions Stop = %" PRId64 ", 0x%X", int64_t(*stop), unsigned(stopFlags));
  // Brings the duration up to date first, since ChangeStart refuses a start beyond it; on a
  // growing input an old value would reject positions that have become valid.
  UpdateDuration();
  m_dwCurrentFlags = currentFlags;
  m_dwStopFlags = stopFlags;
  // ApplyPositions refuses stop flags with anything besides positioning bits, so the key frame and
  // return-time bits are taken off here. Return time is handled below, where the caller's own
  // variable is overwritten with media time: 30 frames of 333333 come back as 9,999,990.
  const HRESULT hr = ApplyPositions(current, currentFlags & ~AM_SEEKING_SeekToKeyFrame, stop,
                                    stopFlags & ~(AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime));
  if ((currentFlags & AM_SEEKING_ReturnTime) && current) *current = CurrentToRefTime(*current);
  if ((stopFlags & AM_SEEKING_ReturnTime) && stop) *stop = CurrentToRefTime(*stop);
  DMX_TRACE(1, "SetPositions done hr 0x%X", unsigned(hr));
  return hr;
}

HRESULT NavSeekImpl::ApplyPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  const DWORD stopBits = stopFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD currentBits = currentFlags & AM_SEEKING_PositioningBitsMask;
  // Flags of zero mean no change, and the pointer may then be null. Both sets of flags are checked
  // before either position is stored, so a refused call changes nothing.
  if (stopFlags) {
    if (!stop) return E_POINTER;
    if (stopFlags != stopBits) return E_INVALIDARG;
  }
  if (currentFlags) {
    if (!current) return E_POINTER;
    if (currentBits != AM_SEEKING_AbsolutePositioning && currentBits != AM_SEEKING_RelativePositioning) return E_INVALIDARG;
  }
  {
    CAutoLock lock(Lock());
    // The start is settled before the stop because an incremental stop counts from the new start.
    // With a start of 100, a relative move of 50 and an incremental stop of 30, the start becomes
    // 150 and the stop 180.
    if (currentBits == AM_SEEKING_AbsolutePositioning) m_rtStart = *current;
    if (currentBits == AM_SEEKING_RelativePositioning) m_rtStart += *current;
    if (stopBits == AM_SEEKING_AbsolutePositioning) m_rtStop = *stop;
    if (stopBits == AM_SEEKING_IncrementalPositioning) m_rtStop = m_rtStart + *stop;
    if (stopBits == AM_SEEKING_RelativePositioning) m_rtStop += *stop;
  }
  return ChangeStart();
}

HRESULT NavSeekImpl::ChangeStart() {
  LONGLONG start, stop, duration;
  double rate;
  {
    // Copies the four values together so they belong to one state, and releases the lock before
    // the manager's seek runs.
    CAutoLock lock(Lock());
    start = m_rtStart;
    stop = m_rtStop;
    duration = m_rtDuration;
    rate = m_dRateSeeking;
  }
  // A start equal to the duration still passes; only one beyond it is refused. ChangeStop and
  // ChangeRate end here too, so the check also covers a new stop or rate.
  if (start > duration) {
    DMX_ERROR(1, "NavSeekImpl::ChangeStart - m_rtStart %" PRId64 " > m_rtDuration %" PRId64, int64_t(start), int64_t(duration));
    return E_INVALIDARG;
  }
  return m_pManager->Seek(start, stop, rate);
}

HRESULT NavSeekImpl::GetPositions(LONGLONG* current, LONGLONG* stop) {
  DMX_TRACE(5, "GetPositions");
  CAutoLock lock(Lock());
  if (current) *current = m_rtStart;
  if (stop) *stop = m_rtStop;
  return S_OK;
}

HRESULT NavSeekImpl::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  DMX_TRACE(5, "GetAvailable");
  if (earliest) *earliest = 0;
  if (latest) {
    *latest = 0;
    // Without a bit rate the latest position stays 0. The qualified call goes past the manager's
    // own GetDuration override to the helper's version.
    if (m_pManager->m_dwBitrate) *latest = RefTimeToCurrent(m_pManager->NavInputHelper::GetDuration());
  }
  return S_OK;
}

HRESULT NavSeekImpl::SetRate(double rate) {
  DMX_TRACE(1, "SetRate = %f", rate);
  // A rate of 0 or no number is refused before anything changes (the data path divides by it).
  if (rate == 0.0 || !std::isfinite(rate)) return E_INVALIDARG;
  // The manager gets the rate before the base class call, which leads through ChangeRate to a
  // seek; the other order would start that seek with the old rate still in the manager.
  m_pManager->m_fRate = static_cast<float>(rate);
  m_pManager->SetRate(rate);
  const HRESULT hr = CSourceSeeking::SetRate(rate);
  DMX_TRACE(1, "SetRate done hr 0x%X", unsigned(hr));
  if (FAILED(hr)) DMX_LOG_FAILED_IN("NavSeekImpl", hr);
  return hr;
}

HRESULT NavSeekImpl::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = static_cast<double>(m_pManager->m_fRate);
  return S_OK;
}

HRESULT NavSeekImpl::get_Duration(REFTIME* length) {
  if (!length) return E_POINTER;
  if (!m_pManager->IsReady()) return S_FALSE;
  const int64_t rt = m_pManager->GetDuration();
  const double seconds = double(rt) / 10000000.0;
  {
    CAutoLock lock(Lock());
    // Keeps the IMediaPosition side's duration in step; it is a separate field from m_rtDuration
    // and stays in media time whatever the current format is.
    m_Duration = static_cast<REFERENCE_TIME>(seconds * 10000000.0);
  }
  DMX_TRACE(5, "get_Duration %" PRId64, int64_t(rt));
  *length = seconds;
  return S_OK;
}

HRESULT NavSeekImpl::get_CurrentPosition(REFTIME* time) {
  if (!time) return E_POINTER;
  if (!m_pManager->IsReady()) return S_FALSE;
  *time = double(m_pManager->GetCurrentTime()) / 10000000.0;
  DMX_TRACE(5, "get_CurrentPosition %f", *time);
  return S_OK;
}

HRESULT NavSeekImpl::get_StopTime(REFTIME* time) {
  if (!time) return E_POINTER;
  *time = double(m_pManager->GetDuration()) / 10000000.0;
  DMX_TRACE(5, "get_StopTime %f", *time);
  return S_OK;
}

HRESULT NavSeekImpl::UpdateDuration() {
  if (!m_pManager->IsReady()) return S_FALSE;
  const int64_t rt = m_pManager->GetDuration();
  CAutoLock lock(Lock());
  const LONGLONG previous = m_rtDuration;
  m_rtDuration = RefTimeToCurrent(rt);
  if (m_rtDuration != previous) {
    DMX_TRACE(1, "NavSeekImpl::UpdateDuration changed duration rtDurationPrevious %" PRId64 ", m_rtDuration %" PRId64,
              int64_t(previous), int64_t(m_rtDuration));
    // A stop that sat at the old end follows the end, while one the caller placed elsewhere stays.
    // When the duration grows from 600 to 660, a stop of 600 moves to 660 and a stop of 300 is
    // kept.
    if (m_rtStop == previous) m_rtStop = m_rtDuration;
  }
  return S_OK;
}

// Unlike UpdateDuration, this moves the stop to the end unconditionally and so drops a stop the
// caller had set.
void NavSeekImpl::Refresh() {
  UpdateDuration();
  CAutoLock lock(Lock());
  m_rtStop = m_rtDuration;
}

void NavSeekImpl::ReadPositions(LONGLONG* start, LONGLONG* stop, LONGLONG* duration) {
  CAutoLock lock(Lock());
  if (start) *start = m_rtStart;
  if (stop) *stop = m_rtStop;
  if (duration) *duration = m_rtDuration;
}

}  // namespace DMX

// Seeking by sample index: the time formats, the seeking object every output pin hands out, the
// seek manager and the per-track seeks that prepare each stream's start.
#include <cmath>
#include <limits>
#include <new>

#include "MP4Splitter.h"

namespace MP4Demux {

namespace {

// Turns a position given in time or frames into a file offset and start sample for each stream.
// Requests in seconds pass through CSeekPositionImpl to CSeekImpl::SetPositions, which tries the
// seek with CanSeek and then lets the base class call ChangeStart. That reaches
// CSeekManager::SetPositions, where the streams fill their prepared fields before the reader
// restarts. CSeekImpl keeps start, stop and duration in the currently selected format, while the
// manager keeps its own in media time. Init must run first; until then most position queries
// answer S_FALSE.
bool IsKnownFormat(const GUID& f) { return f == TIME_FORMAT_MEDIA_TIME || f == TIME_FORMAT_FRAME; }

// The track's entry at index `i`'s presentation time in seconds.
double Presentation(const DmuxRecord& r) { return r.start + r.compOffset; }

// The index entry for a time: the library's lookup, failing that the entry whose presentation
// starts closest to the time while the time lies within the file.
size_t FindByTime(CMP4SplitterFilter* f, uint32_t trackId, REFERENCE_TIME t) {
  DmuxSampleIndex& index = f->Parser().Index();
  const double seconds = double(t) / double(kUnits);
  size_t i = index.FindSampleByTime(trackId, seconds, 0);
  if (i != DmuxSampleIndex::npos) return i;
  // A time past the end finds nothing, which makes the seek fail instead of landing on the last
  // entry.
  if (t > f->movieDuration) return DmuxSampleIndex::npos;
  double best = std::numeric_limits<double>::infinity();
  // Scans the whole index, since entries of different tracks are mixed. With entries presented at
  // 0.00 and 0.04 s, a time of 0.03 s picks the second (0.01 away against 0.03). On a tie the
  // earlier entry wins, and a track without entries leaves npos.
  for (size_t k = 0; k < index.Size(); ++k) {
    const DmuxRecord& r = index.At(k);
    if (r.trackId != trackId) continue;
    const double d = std::fabs(Presentation(r) - seconds);
    if (d < best) {
      best = d;
      i = k;
    }
  }
  return i;
}

}  // namespace

// ---- CFormatHelper ----
HRESULT CFormatHelper::SetFormat(const GUID* f) {
  if (!f) return E_POINTER;
  // An unknown format is refused and the current one stays in force.
  if (!IsKnownFormat(*f)) return E_INVALIDARG;
  format = *f;
  return S_OK;
}

HRESULT CFormatHelper::Convert(LONGLONG* out, const GUID* target, LONGLONG value, const GUID* source) const {
  if (!out) return E_POINTER;
  // A null GUID stands for the currently selected format, on either side.
  const GUID& to = target ? *target : format;
  const GUID& from = source ? *source : format;
  if (to == from) {
    *out = value;
    return S_OK;
  }
  // frameDuration is in media time units per frame. At 400000 (25 frames a second) frame 10
  // becomes 4000000, and the branch below turns 4000000 back into 10.
  if (from == TIME_FORMAT_FRAME && to == TIME_FORMAT_MEDIA_TIME) {
    *out = SaturatingTicks(double(value) * frameDuration);
    return S_OK;
  }
  if (from == TIME_FORMAT_MEDIA_TIME && to == TIME_FORMAT_FRAME) {
    // The duration is zero when no frame length is known; frames then cannot be computed from a
    // time.
    if (frameDuration == 0) return E_INVALIDARG;
    *out = SaturatingTicks(double(value) / frameDuration);
    return S_OK;
  }
  return E_INVALIDARG;
}

LONGLONG CFormatHelper::ToMediaTime(LONGLONG value) const {
  LONGLONG out = 0;
  // A failed conversion counts as position 0, so callers get a number and no error.
  return SUCCEEDED(Convert(&out, &TIME_FORMAT_MEDIA_TIME, value, nullptr)) ? out : 0;
}

// ---- CSeekImpl ----
CSeekImpl::CSeekImpl(CSeekManager* manager, IUnknown* outer, HRESULT* phr, CCritSec* lock)
    : CSourceSeeking("CSeekImpl Default", outer, phr, lock), manager_(manager) {
  // 63 sets the six lowest capability bits.
  m_dwSeekingCaps = 63;
  m_rtDuration = 0;
  m_rtStop = 0;
}

void CSeekImpl::SetReady(REFERENCE_TIME duration, double frameDuration) {
  CAutoLock lock(m_pLock);
  // Must be set before the conversion below, which needs it when the selected format is frames.
  // The duration arrives in media time and is stored in the selected format.
  helper.frameDuration = frameDuration;
  LONGLONG d = 0;
  if (FAILED(helper.Convert(&d, nullptr, duration, &TIME_FORMAT_MEDIA_TIME))) d = 0;
  m_rtDuration = d;
  m_rtStop = d;
  m_rtStart = 0;
}

HRESULT CSeekImpl::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return IsKnownFormat(*format) ? S_OK : S_FALSE;
}

HRESULT CSeekImpl::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CSeekImpl::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(m_pLock);
  *format = helper.format;
  return S_OK;
}

HRESULT CSeekImpl::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(m_pLock);
  return *format == helper.format ? S_OK : S_FALSE;
}

HRESULT CSeekImpl::SetTimeFormat(const GUID* format) {
  CAutoLock lock(m_pLock);
  // All three values are taken to media time while the old format is still selected, and brought
  // back after the change. At 25 frames a second a stop of 100000000 becomes frame 250. Changing
  // the format first would make the old numbers be read in the new unit. If the new format is
  // refused, they return to the old one.
  const LONGLONG start = helper.ToMediaTime(m_rtStart), stop = helper.ToMediaTime(m_rtStop),
                 duration = helper.ToMediaTime(m_rtDuration);
  const HRESULT hr = helper.SetFormat(format);
  auto back = [&](LONGLONG v) {
    LONGLONG out = 0;
    return SUCCEEDED(helper.Convert(&out, nullptr, v, &TIME_FORMAT_MEDIA_TIME)) ? out : 0;
  };
  m_rtStart = back(start);
  m_rtStop = back(stop);
  m_rtDuration = back(duration);
  return hr;
}

// Callers hold m_pLock. A stop that sat at the old end moves with it: when the duration goes from
// 100 to 120, a stop of 100 becomes 120 but a stop of 50 stays.
void CSeekImpl::UpdateDuration() {
  LONGLONG d = 0;
  if (FAILED(helper.Convert(&d, nullptr, manager_->duration, &TIME_FORMAT_MEDIA_TIME))) d = 0;
  if (d != m_rtDuration) {
    if (m_rtStop == m_rtDuration) m_rtStop = d;
    m_rtDuration = d;
  }
}

HRESULT CSeekImpl::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!manager_->ready) return S_FALSE;
  UpdateDuration();
  *duration = m_rtDuration;
  return S_OK;
}

HRESULT CSeekImpl::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!manager_->ready) return S_FALSE;
  *stop = m_rtStop;
  return S_OK;
}

HRESULT CSeekImpl::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  if (!manager_->ready) return S_FALSE;
  *current = 0;
  return S_OK;
}

HRESULT CSeekImpl::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                     const GUID* source_format) {
  CAutoLock lock(m_pLock);
  return helper.Convert(target, target_format, source, source_format);
}

HRESULT CSeekImpl::SetRate(double rate) {
  // Zero is taken as normal speed; negative, infinite and NaN rates are refused before anything is
  // stored.
  if (rate == 0.0) rate = 1.0;
  if (!std::isfinite(rate) || rate < 0) return E_INVALIDARG;
  manager_->rate = rate;
  const HRESULT hr = CSourceSeeking::SetRate(rate);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CSeekImpl::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = manager_->rate;
  return S_OK;
}

HRESULT CSeekImpl::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  try {
    CAutoLock lock(m_pLock);
    UpdateDuration();
    // A position the caller leaves out is replaced by the stored one, so the trial seek has a
    // complete range.
    const LONGLONG cur = current ? *current : m_rtStart;
    const LONGLONG stp = stop ? *stop : m_rtStop;
    // Tried before the base class stores anything, so a start that no stream can reach leaves the
    // stored positions unchanged.
    if ((current_flags & AM_SEEKING_PositioningBitsMask) && !manager_->CanSeek(cur, stp)) return E_INVALIDARG;
    LONGLONG stopValue = stp;
    // An equal start and stop would play nothing, so the stop is dropped when it carries any flag
    // beyond the two masked ones. Start and stop both at 50000000 with absolute positioning thus
    // play from there with no stop.
    if (current && stop && *current == *stop &&
        (stop_flags & ~DWORD(AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime)) != 0)
      stopValue = kNoTime;
    const bool returnCurrent = (current_flags & AM_SEEKING_ReturnTime) != 0;
    const bool returnStop = (stop_flags & AM_SEEKING_ReturnTime) != 0;
    // The base class works on copies, so the caller's variables change only where the return flag
    // asks for it, and then in media time whatever the selected format.
    LONGLONG c = cur, s = stopValue;
    const HRESULT hr = CSourceSeeking::SetPositions(current ? &c : nullptr, current_flags & ~DWORD(AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime),
                                                    stop ? &s : nullptr,
                                                    stop_flags & ~DWORD(AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime));
    if (FAILED(hr)) return E_FAIL;
    if (returnCurrent && current) *current = helper.ToMediaTime(m_rtStart);
    if (returnStop && stop) *stop = helper.ToMediaTime(m_rtStop);
    return hr;
  } catch (...) {
    return S_FALSE;
  }
}

HRESULT CSeekImpl::ChangeStart() {
  LONGLONG start, stop;
  {
    CAutoLock lock(m_pLock);
    // The limit is checked in media time, but start and stop are passed on in the selected format,
    // because the manager's Request reads that format itself.
    if (helper.ToMediaTime(m_rtStart) > manager_->duration) return E_INVALIDARG;
    start = m_rtStart;
    stop = m_rtStop;
  }
  return manager_->SetPositions(start, stop, m_dRateSeeking);
}

HRESULT CSeekImpl::Reapply() {
  CAutoLock lock(m_pLock);
  // The stored values change format with it: a stop kept in frames read as media time
  // stopped playback at once.
  const GUID saved = helper.format;
  // currentStart is in media time, so that format has to be selected while it is applied. The lock
  // can be taken again inside SetTimeFormat because a CCritSec is recursive.
  SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  LONGLONG start = manager_->currentStart;
  // Calls the base class directly, which skips the trial seek and the flag handling of this
  // class's own SetPositions.
  const HRESULT hr = CSourceSeeking::SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0);
  SetTimeFormat(&saved);
  return hr;
}

// ---- CSeekManager ----
CSeekManager::CSeekManager(CMP4SplitterFilter* filter, HRESULT* phr) : filter_(filter) {
  HRESULT hr = S_OK;
  seek_ = new (std::nothrow)
      CSeekImpl(this, filter->GetOwner(), &hr, filter->FilterLock());
  position_ = new (std::nothrow) CSeekPositionImpl(this, filter->GetOwner(), &hr, filter->FilterLock());
  if ((!seek_ || !position_) && phr) *phr = E_OUTOFMEMORY;
}

CSeekManager::~CSeekManager() {
  delete position_;
  delete seek_;
}

// ---- CSeekPositionImpl ----
CSeekPositionImpl::CSeekPositionImpl(CSeekManager* manager, IUnknown* outer, HRESULT* phr, CCritSec* lock)
    : CSourcePosition("CSeekImpl Default", outer, phr, lock), manager_(manager) {}

HRESULT CSeekPositionImpl::get_Duration(REFTIME* length) {
  if (!length) return E_POINTER;
  if (!manager_->ready) return S_FALSE;
  *length = double(manager_->duration) / double(kUnits);
  return S_OK;
}

HRESULT CSeekPositionImpl::get_CurrentPosition(REFTIME* time) {
  if (!time) return E_POINTER;
  if (!manager_->ready) return S_FALSE;
  *time = 0.0;
  return S_OK;
}

HRESULT CSeekPositionImpl::get_StopTime(REFTIME* time) {
  if (!time) return E_POINTER;
  *time = double(manager_->duration) / double(kUnits);
  return S_OK;
}

// Positions in seconds go through the seeking object, in media time.
HRESULT CSeekPositionImpl::ChangeStart() {
  LONGLONG start = 0;
  {
    CAutoLock lock(m_pLock);
    // Copied under the lock, so the seek works with one consistent value even if another thread
    // sets a new one.
    start = m_Start;
  }
  return manager_->Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CSeekPositionImpl::ChangeStop() {
  LONGLONG stop = 0;
  {
    CAutoLock lock(m_pLock);
    stop = m_Stop;
  }
  return manager_->Seeking()->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
}

HRESULT CSeekPositionImpl::ChangeRate() {
  double rate = 1.0;
  {
    CAutoLock lock(m_pLock);
    rate = m_Rate;
  }
  // Takes on the checks of CSeekImpl::SetRate, including zero read as 1.0.
  return manager_->Seeking()->SetRate(rate);
}

void CSeekManager::Init() {
  currentStart = 0;
  rate = 1.0;
  // The filter's duration and the streams' frame duration have to be known by now, as they are
  // copied here and handed to the seeking object.
  duration = filter_->movieDuration;
  ready = true;
  seek_->SetReady(duration, filter_->Streams().frameDuration);
}

CSeekPosition CSeekManager::Request(LONGLONG start, LONGLONG stop) const {
  CSeekPosition p;
  // Mode 0 carries times, mode 1 a start frame. Frame requests have no stop: kNoTime makes
  // PrepareStop leave the stop sample alone.
  if (seek_->helper.format == TIME_FORMAT_MEDIA_TIME) {
    p.mode = 0;
    p.startTime = start;
    p.stopTime = stop;
  } else {
    p.mode = 1;
    p.startFrame = start;
    p.stopTime = kNoTime;
  }
  return p;
}

bool CSeekManager::CanSeek(LONGLONG current, LONGLONG stop) {
  const CSeekPosition p = Request(current, stop);
  CStreamInfoCollector& streams = filter_->Streams();
  for (size_t i = 0; i < streams.Count(); ++i) {
    CStreamInfoBase* s = streams.At(i);
    // The trial is a real Seek and overwrites the stream's prepared start. The first stream that
    // accepts is enough, and its stop sample is cleared so that the trial's stop does not linger;
    // SetPositions prepares the streams again.
    if (SUCCEEDED(s->Seek(p))) {
      s->preparedStopSample = 0;
      return true;
    }
  }
  return false;
}

HRESULT CSeekManager::SetPositions(LONGLONG start, LONGLONG stop, double r) {
  try {
    const LONGLONG t = seek_->helper.ToMediaTime(start);
    if (t > duration) return E_INVALIDARG;
    CStreamInfoCollector& streams = filter_->Streams();
    // Each stream's target is prepared before the reader is touched, so a failure here returns
    // with no restart.
    HRESULT hr = streams.SeekAll(Request(start, stop));
    if (FAILED(hr)) return hr;
    // The segment start and the rate go into force with the seek, while the reader is held
    // (set after the restart they raced with the reader thread).
    streams.PrepareRateAndSegment(float(r), t);
    streams.RestartFromEarliest();
    // Recorded after the restart, so Reapply goes back to the last start that took effect.
    currentStart = t;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// ---- per-track seeks ----
void CStreamInfoBase::PrepareStop(REFERENCE_TIME stopTime) {
  // Without a usable stop time, or when the lookup finds no entry, preparedStopSample keeps its
  // value.
  if (stopTime == kNoTime || stopTime < 0) return;
  DmuxSampleIndex& index = filter_->Parser().Index();
  const size_t i = index.FindSampleByTime(trackId, double(stopTime) / double(kUnits), 0);
  if (i != DmuxSampleIndex::npos) preparedStopSample = index.At(i).sampleNumber;
}

HRESULT CStreamInfoAudio::Seek(const CSeekPosition& p) {
  DmuxSampleIndex& index = filter_->Parser().Index();
  size_t i = DmuxSampleIndex::npos;
  if (p.mode == 1) {
    // Sample numbers count from 1 and frames from 0, so frame 0 looks for sample 1. The upper
    // bound keeps the sum within 32 bits: the largest frame let through, 0xFFFFFFFE, gives
    // 0xFFFFFFFF.
    if (p.startFrame >= 0 && p.startFrame < 0xFFFFFFFFLL)
      for (size_t k = 0; k < index.Size(); ++k)
        if (index.At(k).trackId == trackId && index.At(k).sampleNumber == uint32_t(p.startFrame + 1)) {
          i = k;
          break;
        }
  } else {
    i = FindByTime(filter_, trackId, p.startTime);
    PrepareStop(p.stopTime);
  }
  // Leaves before the prepared start is changed.
  if (i == DmuxSampleIndex::npos) return E_FAIL;
  const DmuxRecord& r = index.At(i);
  preparedStartOffset = r.offset;
  preparedStartSample = r.sampleNumber;
  // Audio starts right at the entry found, so there is no gap to a key sample and nothing to
  // preroll.
  preparedTimeOffset = 0;
  preparedPreroll.clear();
  return S_OK;
}

HRESULT CStreamInfoVideo::Seek(const CSeekPosition& p) {
  DmuxSampleIndex& index = filter_->Parser().Index();
  size_t s = DmuxSampleIndex::npos;
  if (p.mode == 1) {
    // Frame n in presentation order: the library's presentation index.
    if (p.startFrame >= 0) s = index.FindSample(trackId, uint64_t(p.startFrame), 0);
  } else {
    s = FindByTime(filter_, trackId, p.startTime);
  }
  if (s == DmuxSampleIndex::npos) return E_FAIL;
  const DmuxRecord target = index.At(s);
  if (target.keyOffset != 0) preparedStartOffset = target.keyOffset;
  // Presentation time of the wanted frame; the time offset and the preroll times below are
  // measured from it.
  const double T = Presentation(target);
  // Goes back from the target to the entry where decoding has to begin. If none is found, or it
  // belongs to another track, the target itself serves as the start.
  size_t k = index.FindBackByOffset(s, preparedStartOffset);
  if (k == DmuxSampleIndex::npos || index.At(k).trackId != trackId) k = s;
  const DmuxRecord& key = index.At(k);
  preparedStartOffset = key.offset;
  preparedStartSample = key.sampleNumber;
  // With the key sample starting at 2.0 s and the target presented at 2.4 s, the offset is -0.4 s
  // in media time units.
  preparedTimeOffset = SaturatingTicks((key.start - T) * double(kUnits));
  preparedPreroll.clear();
  // Lists what must be decoded before the target, from the key sample up to but not including it.
  // A frame presented at 2.2 s for a target at 2.4 s gets -0.2 s; one stored earlier but presented
  // later gets a positive time. Other tracks and entries marked overlap are left out. If the key
  // sample is the target, the list stays empty.
  for (size_t j = k; j < s; ++j) {
    const DmuxRecord& r = index.At(j);
    if (r.trackId != trackId || r.overlap) continue;
    preparedPreroll.push_back(PrerollNode{SaturatingTicks((Presentation(r) - T) * double(kUnits)), r.offset});
  }
  // A frame request has no stop time to prepare.
  if (p.mode == 0) PrepareStop(p.stopTime);
  return S_OK;
}

}  // namespace MP4Demux

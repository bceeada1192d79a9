/*
 * Converts between time and byte position for the input and decides where reading starts and stops
 * for seeks, rate changes and backward play. Init parses the stream's start, derives a bit rate
 * and publishes it; later conversions depend on that rate being non-zero. Seek finds positions
 * through an index or a scan, records them and then moves the input, while CheckPlayBackward
 * supplies the next stretch when the rate is negative. The registry's streams carry the results
 * between the scans and this class, and the manager's own lock guards them together with
 * m_Positions.
 */
#include "NavManager.h"

#include <cinttypes>
#include <cmath>
#include <new>

#include "Logging.h"
#include "NavAnalyze.h"
#include "NavScanerProcessor.h"
#include "NavSeekImpl.h"

namespace DMX {

#define MGR_FAILED(hr) (DMX_LOG_FAILED_IN("NavManager", (hr)), (hr))
#define MGR_NOT_SOK(hr) (DMX_LOG_NOT_SOK_IN("NavManager", (hr)), (hr))

namespace {

// Multiplies as unsigned, so a huge or undefined position wraps instead of causing signed
// overflow, which is undefined behaviour.
int64_t Mul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// For the types listed here Init turns off PTS availability and sets the navigation method to 0;
// the others get 1 for both.
bool IsElementaryType(uint32_t t) {
  switch (t) {
    case 4: case 6: case 7: case 8: case 9: case 10: case 11: case 13: case 14: return true;
    default: return false;
  }
}

}  // namespace

// --- NavInputHelper --------------------------------------------------------------------------

HRESULT NavInputHelper::Seek(int64_t llStartPos, int64_t llStopPos, bool bFlush) {
  if (!m_bInitialized) return S_FALSE;
  // The bounds are kept even if the input is absent or refuses the seek; GetCurrentTime derives
  // its answer from the start.
  m_llLastStartPos = llStartPos;
  m_llLastStopPos = llStopPos;
  if (!m_pInput) return E_FAIL;
  return m_pInput->Seek(Mul(llStartPos, kPullFactor), Mul(llStopPos, kPullFactor), bFlush);
}

int64_t NavInputHelper::GetTotalLength() {
  if (!m_bInitialized) return kUndefined;
  return m_pInput ? m_pInput->GetTotalLength() : 0;
}

int64_t NavInputHelper::GetAvailableLength() {
  if (!m_bInitialized) return kUndefined;
  return m_pInput ? m_pInput->GetAvailableLength() : 0;
}

int64_t NavInputHelper::GetCurrentTime() {
  // A bit rate below 8 has no byte rate (>> 3 gives 0): the position is answered as it is.
  const int64_t byteRate = m_dwBitrate >> 3;
  if (byteRate == 0 || !m_bInitialized) return m_llLastStartPos;
  return Mul(m_llLastStartPos, kPullFactor) / byteRate;
}

// Available bytes over the byte rate, in 100 ns units: 1000000 bytes at 8000000 bits per second
// give 10000000, one second. Doubles are used because bytes times 1e7 would pass the 64-bit range
// at about 922 GB. Without a bit rate the byte count is returned unconverted.
int64_t NavInputHelper::GetDuration() {
  const int64_t avail = GetAvailableLength();
  int64_t rt = avail;
  if (m_dwBitrate && m_bInitialized)
    rt = static_cast<int64_t>(std::trunc(double(avail) * 1e7 / (double(m_dwBitrate) * 0.125)));
  DMX_TRACE(5, "NavInputHelper::GetDuration rt = %" PRId64 ", TotalLength = %" PRId64 ", m_dwBitrate = %d", rt,
            m_pInput ? m_pInput->GetTotalLength() : int64_t(0), int(m_dwBitrate.load()));
  return rt;
}

// --- NavManager ------------------------------------------------------------------------------

HRESULT NavStreamAnalysis::Scan(NavParser* parser, SRRoot* root, int64_t llAvailable, const EConfig& settings) {
  return NavAnalyzeStream(parser).Scan(root, llAvailable, settings);
}

HRESULT NavStreamAnalysis::ScanEndOnly(NavParser* parser, SRRoot* root, int64_t llAvailable,
                                       const EConfig& settings) {
  return NavAnalyzeStream(parser).ScanEndOnly(root, llAvailable, settings);
}

NavManager::NavManager(NavManagerOwner* owner)
    : CUnknown("NavManager", owner->GetOuter()), m_pOwner(owner),
      m_IndexProcessor(owner->GetSRRoot(), this, owner->GetOuter()) {
  HRESULT hr = S_OK;
  // A failed allocation leaves a null pointer, which Init reports as E_OUTOFMEMORY and Seek as
  // E_FAIL.
  m_pSeekImpl.reset(new (std::nothrow) NavSeekImpl(this, owner->GetOuter(), &hr, owner->GetFilterLock()));
}

NavManager::~NavManager() = default;

HRESULT NavManager::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The manager exposes no interface of its own here; what can be queried is what the index
  // processor offers.
  return m_IndexProcessor.NonDelegatingQueryInterface(riid, ppv);
}

// Returns a copy, so one operation works with the same values from start to end; defaults stand in
// when the owner has no settings.
EConfig NavManager::Settings() {
  const EConfig* s = m_pOwner->GetSettings();
  return s ? *s : EConfig();
}

// The seek object keeps its own copy of the rate. Both must change together, or its conversions
// would disagree with the manager's.
void NavManager::PublishBitrate(uint32_t bitrate) {
  m_dwBitrate = bitrate;
  if (m_pSeekImpl) m_pSeekImpl->m_dwBitrate = bitrate;
}

HRESULT NavManager::Init(InputStreamReader* reader, SPL::ParserProcessorBase* processor, uint32_t streamType) {
  Reset();
  if (!m_pSeekImpl || !reader) {
    // The processor belongs to this call from the start, so an exit before the parser receives it
    // has to delete it.
    delete processor;
    return m_pSeekImpl ? E_POINTER : E_OUTOFMEMORY;
  }
  SRRoot* root = m_pOwner->GetSRRoot();
  const int64_t total = reader->GetTotalLength();
  DMX_TRACE(1, "NavManager::Init - TotalLength %" PRId64 ", AvailableLength %" PRId64, total,
            reader->GetAvailableLength());
  const EConfig settings = Settings();
  {
    CAutoLock lock(this);
    // GetDuration compares the available length with this value and analyses the end again only
    // when they differ.
    m_llAnalyzedLength = total;
    HRESULT hr = m_Parser.Init(*reader, processor);
    if (FAILED(hr)) return MGR_FAILED(hr);
    m_Parser.SetActive(true);
    root->m_Nav.m_eStreamType = int32_t(streamType);
    const int32_t byTime = IsElementaryType(streamType) ? 0 : 1;
    root->m_Nav.m_bPtsAvailable = uint8_t(byTime);
    root->m_Nav.m_eNavigationMethod = byTime;
    if (m_pAnalysis && !settings.disableNavigationInitScan) {
      hr = m_pAnalysis->Scan(&m_Parser, root, reader->GetAvailableLength(), settings);
      if (FAILED(hr)) return MGR_FAILED(hr);
    }
    // The base time and the bit rate are worked out after the scan, since the scan is what fills
    // the registry with the streams' times.
    root->UpdateBaseTime();
    if (!root->empty()) m_pOwner->SetBaseTime(root->front()->m_Params.m_rtBaseTime);
    root->CalculateBitrate(total, settings);
    PublishBitrate(root->m_Nav.m_dwBitrate);
  }
  const int64_t external = m_pOwner->GetExternalDuration();
  // Applied after the calculated rate has been published, which would otherwise overwrite the rate
  // derived from the external duration.
  if (external != kUndefined) SetDuration(external, true);
  m_pSeekImpl->m_dwTimePerFrame = root->GetFrameDuration();
  // A rate of 0 allows no conversion between time and position, so initialisation fails and the
  // ready flag stays off.
  if (m_dwBitrate == 0) return MGR_FAILED(E_FAIL);
  m_bInitialized = true;
  m_bReady = true;
  m_Parser.SetActive(false);
  DMX_TRACE(1, "NavManager::Init done m_dwBitrate %d", int(m_dwBitrate.load()));
  return S_OK;
}

void NavManager::Reset() {
  CAutoLock lock(this);
  m_Parser.Release();
  m_IndexProcessor.ReleaseIndex();
  m_bReady = false;
  m_bDurationFixed = false;
  // Undefined positions mean that no seek is on record, so the next one cannot be taken for a
  // repeat.
  m_Positions.llStartPos = m_Positions.llStopPos = m_Positions.rtStart = m_Positions.rtStop = kUndefined;
}

// Expresses a duration as the bit rate that makes the whole input last that long, so the same
// input with half the duration gets twice the rate. Zero is ignored, and the undefined value
// restores the registry's rate. A refused duration changes neither the rate nor the fixed flag.
void NavManager::SetDuration(int64_t rtDuration, bool bFixed) {
  if (rtDuration == 0) return;
  CAutoLock lock(this);
  uint32_t rate;
  if (rtDuration == kUndefined) {
    rate = m_pOwner->GetSRRoot()->m_Nav.m_dwBitrate;
  } else {
    // Without an input the total is 0, so the derived rate is 0 and the check below refuses it.
    const int64_t total = m_pInput ? m_pInput->GetTotalLength() : 0;
    const int64_t derived = Mul(total, kBitsTime) / rtDuration;
    // A rate of 0 (or one beyond 32 bits) would divide by 0 in every conversion.
    if (derived <= 0 || derived > int64_t(UINT32_MAX)) {
      DMX_TRACE(1, "NavManager::SetDuration refused %" PRId64 " (rate %" PRId64 ")", rtDuration, derived);
      return;
    }
    rate = uint32_t(derived);
  }
  m_bDurationFixed = bFixed;
  PublishBitrate(rate);
}

int64_t NavManager::GetDuration() {
  const int64_t avail = GetAvailableLength();
  const EConfig settings = Settings();
  SRRoot* root = m_pOwner->GetSRRoot();
  CAutoLock lock(this);
  // An input whose available length has changed, such as a file still being written, gets its end
  // scanned again before the duration is given. Either of the two settings suppresses this.
  if (!settings.disableNavigationScan && !settings.disableNavigationInitScan && avail != kUndefined &&
      avail != m_llAnalyzedLength) {
    // An exception from the scan is only logged; the rate is then calculated from what the
    // registry holds, and the new length counts as analysed.
    try {
      if (m_pAnalysis) m_pAnalysis->ScanEndOnly(&m_Parser, root, avail, settings);
    } catch (...) {
      DMX_ERROR(1, "CSeekMngr::GetDuration EXCEPTION in oper.AnalyzeEnd ()");
    }
    root->CalculateBitrate(avail, settings);
    PublishBitrate(root->m_Nav.m_dwBitrate);
    m_llAnalyzedLength = avail;
  }
  if (settings.externalSpecifiedDuration != kUndefined) {
    DMX_TRACE(5, "NavManager::GetDuration external duration m_llDuration %" PRId64,
              int64_t(settings.externalSpecifiedDuration));
    SetDuration(settings.externalSpecifiedDuration, false);
  } else if (!m_bDurationFixed) {
    PublishBitrate(root->m_Nav.m_dwBitrate);
  }
  return NavInputHelper::GetDuration();
}

void NavManager::SetRate(double dRate) { m_pOwner->SetRate(dRate); }

NavPositions NavManager::GetPositions() {
  CAutoLock lock(this);
  return m_Positions;
}

// Converts the targets to times and positions, reuses or finds the byte positions, records them
// and then moves the input. The lock taken for the search is released before the input is seeked
// and taken again for the rate fields.
HRESULT NavManager::Seek(int64_t tStart, int64_t tStop, double dRate) {
  DMX_TRACE(1, "NavManager::Seek tStart %" PRId64 ", tStart %" PRId64 ", dRate %f", tStart, tStop, dRate);
  if (!m_pSeekImpl) return E_FAIL;
  const GUID format = m_pSeekImpl->m_CurrentTimeFormat;
  const auto tpf = int32_t(m_pSeekImpl->m_dwTimePerFrame);
  NavSeekPosition start, stop, duration;
  LONGLONG dur = 0;
  m_pSeekImpl->GetDuration(&dur);
  start.Set(format, tStart);
  stop.Set(format, tStop);
  duration.Set(format, dur);
  start.Calculate(tpf, int32_t(m_dwBitrate));
  stop.Calculate(tpf, int32_t(m_dwBitrate));
  duration.Calculate(tpf, int32_t(m_dwBitrate));
  if (start.m_rtTime > GetDuration()) {
    DMX_TRACE(1, "SEEK rtStart > GetDuration() - return E_INVALIDARG");
    return E_INVALIDARG;
  }
  // A stop within the guard distance of the end counts as playing to the end, so no stop time is
  // set on the streams for it.
  const bool nearEnd = std::llabs(SubTime(duration.m_rtTime, stop.m_rtTime)) < int64_t(kBackwardGuardFrames) * tpf;
  const bool stopSet = !(tStop == kUndefined || tStop == tStart || nearEnd);
  int64_t startPos = 0, stopPos = kNoStopPosition;
  HRESULT hr = S_OK;
  bool positioned = false;
  const EConfig settings = Settings();
  SRRoot* root = m_pOwner->GetSRRoot();
  {
    CAutoLock lock(this);
    // A repeat with the same start, stop and rate takes the recorded positions and skips the
    // search, but the input is still seeked below. An undefined llStartPos means there is nothing
    // to reuse.
    if (m_Positions.llStartPos != kUndefined && start.m_rtTime == m_Positions.rtStart &&
        stop.m_rtTime == m_Positions.rtStop && dRate == m_Positions.dRate) {
      DMX_TRACE(1, "**** DSICARDED SEEK ****");
      DMX_TRACE(1, "**** DSICARDED SEEK **** %" PRId64 " %" PRId64, m_Positions.rtStart, start.m_rtTime);
      DMX_TRACE(1, "**** DSICARDED SEEK **** %" PRId64 " %" PRId64, m_Positions.rtStop, stop.m_rtTime);
      startPos = m_Positions.llStartPos;
      stopPos = m_Positions.llStopPos;
      positioned = true;
    } else {
      DMX_TRACE(1, "**** SEEK FIND ****");
      if (settings.disableNavigationScan || settings.disableNavigationInitScan) {
        // With scanning disabled, the position calculated from the bit rate is used as it is.
        // positioned stays false, so the streams get no stop time on this path.
        startPos = start.m_llPosition;
      } else {
        hr = FindPositions(&start, &stop, dRate, &startPos, &stopPos);
        positioned = SUCCEEDED(hr);
      }
    }
    if (stopSet && positioned) {
      std::vector<SRStream*> streams;
      root->GetAllStreams(streams);
      // Stop times count from the seek start: a start at 50000000 and a stop at 80000000 store
      // 30000000.
      for (SRStream* s : streams) s->m_rtStopTime = SubTime(stop.m_rtTime, start.m_rtTime);
    }
    // The record changes only once positions were found, so a failed seek's repeat is
    // searched again; it holds the new values before the input is seeked (NewSegment).
    if (SUCCEEDED(hr)) {
      m_Positions.rtStart = start.m_rtTime;
      m_Positions.rtStop = stop.m_rtTime;
      m_Positions.dRate = dRate;
      m_Positions.llStartPos = startPos;
      m_Positions.llStopPos = stopPos;
      DMX_TRACE(1, "Seek to start = %" PRId64 ", stop = %" PRId64, startPos, stopPos);
    }
  }
  // The record keeps the value from before this clamp; a repeated seek takes it from there and is
  // clamped here again.
  if (startPos < 0) startPos = 0;
  if (FAILED(hr)) return MGR_FAILED(hr);
  hr = NavInputHelper::Seek(startPos, stopPos, true);
  if (FAILED(hr)) return MGR_FAILED(hr);
  CAutoLock lock(this);
  root->m_Nav.m_dRate = dRate;
  // The absolute value makes fast backward play count as fast play too.
  root->m_Nav.m_bFastPlay = std::fabs(dRate) > kFastPlay ? 1 : 0;
  return S_OK;
}

// Gives the smallest start position over the streams, and for a negative rate also the largest
// stop position. Forward play leaves the stop position as the caller set it.
HRESULT NavManager::FindPositions(NavSeekPosition* start, NavSeekPosition* stop, double dRate, int64_t* pStartPos,
                                  int64_t* pStopPos) {
  CAutoLock lock(this);
  SRRoot* root = m_pOwner->GetSRRoot();
  // Has to come before the search, which writes its results into the same streams.
  root->ResetStreamTimes();
  HRESULT hr;
  if (m_IndexProcessor.IsIndexAvailable() == S_OK) {
    hr = m_IndexProcessor.Seek(start, stop, &m_Parser);
  } else {
    start->DBG_LOG();
    NavScanerProcessor scan(root, &m_Parser);
    hr = scan.Seek(start);
  }
  if (FAILED(hr)) return MGR_FAILED(hr);
  if (start->m_rtTime <= 0 && dRate >= 0) {
    // Play from the beginning: a stream that starts before its program's base time (sound
    // before the first picture) is read from the input's first byte, so its early frames come
    // too, at their own times (negative) against the synchronisation pair its seek found.
    std::vector<SRStream*> streams;
    root->GetAllStreams(streams);
    for (SRStream* s : streams) {
      const SRProgram* program = s->GetProgram();
      const int64_t base = program ? program->m_Params.m_rtBaseTime : kUndefined;
      if (s->m_llSeekStartPos != kUndefined && base != kUndefined && s->m_rtFirstTime != kUndefined &&
          s->m_rtFirstTime < base)
        s->m_llSeekStartPos = 0;
    }
  }
  hr = root->GetMinSeekStartPos(pStartPos);
  if (hr != S_OK) return MGR_NOT_SOK(hr);
  if (dRate >= 0) return S_OK;
  // Backward play runs a second search on top of the forward one: the first has placed the target,
  // this one marks the stretch that leads up to it.
  NavScanerProcessor back(root, &m_Parser);
  hr = back.SeekBackward(start);
  if (FAILED(hr)) return MGR_FAILED(hr);
  int64_t last = kUndefined;
  hr = root->GetMaxSeekStopPos(&last);
  if (FAILED(hr)) return MGR_FAILED(hr);
  // Replaced only if a stream reported a stop; otherwise the caller's value remains.
  if (hr == S_OK && last != kUndefined) *pStopPos = last;
  // The backward scan's first step delivers the target's own group, to its end: the stretch
  // begins at the smallest start of the two scans (each stream's window cuts its own data).
  int64_t first = kUndefined;
  if (root->GetMinSeekStartPos(&first) == S_OK && first != kUndefined && first < *pStartPos) *pStartPos = first;
  return S_OK;
}

// Prepares the next stretch of backward play and moves the input to it. S_FALSE means there is
// nothing to step to: the rate is not negative, or no earlier group was found.
HRESULT NavManager::CheckPlayBackward() {
  if (m_fRate.load() >= 0) return S_FALSE;
  int64_t start = kUndefined, stop = kUndefined;
  {
    CAutoLock lock(this);
    SRRoot* root = m_pOwner->GetSRRoot();
    HRESULT hr;
    // Steps through the host's index only when one is attached; the own index has no backward
    // step, so without a host index the input is scanned backward.
    if (m_IndexProcessor.HasExternalIndex()) {
      hr = m_IndexProcessor.StepBack();
      if (FAILED(hr)) return MGR_FAILED(hr);
      if (hr != S_OK) return hr;
    } else {
      NavScanerProcessor scan(root, &m_Parser);
      hr = scan.ScanBackward();
      if (hr == VFW_E_NOT_FOUND) return S_FALSE;
      if (FAILED(hr)) return MGR_FAILED(hr);
    }
    // The stretch must cover the marked data of the streams together, so it runs from the smallest
    // start to the largest stop.
    hr = root->GetMinSeekStartPos(&start);
    if (hr != S_OK) return MGR_NOT_SOK(hr);
    hr = root->GetMaxSeekStopPos(&stop);
    if (hr != S_OK) return MGR_NOT_SOK(hr);
  }
  DMX_TRACE(1, "NavManager::CheckPlayBackward llStartPos 0x%" PRIX64 ", llStopPos 0x%" PRIX64, start, stop);
  // Asks for no flush, unlike Seek, because the step continues the playback in progress and data
  // already on its way remains wanted.
  NavInputHelper::Seek(start, stop, false);
  return S_OK;
}

HRESULT NavManager::ReseekToCurrent() {
  if (!m_pSeekImpl) return E_FAIL;
  m_Parser.SetActive(true);
  int64_t current;
  {
    CAutoLock lock(this);
    // Copied under the lock, which is released before SetPositions runs. With no seek on record
    // the start of the input is used.
    current = m_Positions.rtStart == kUndefined ? 0 : m_Positions.rtStart;
  }
  GUID saved;
  m_pSeekImpl->GetTimeFormat(&saved);
  // The recorded start is a media time, so the seek object is switched to that format for this
  // call and then given back the format its user had chosen.
  m_pSeekImpl->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  LONGLONG stop = kUndefined;
  // Only the start is positioned; the NoPositioning flag makes the stop value passed here
  // irrelevant.
  m_pSeekImpl->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning);
  m_pSeekImpl->SetTimeFormat(&saved);
  return S_OK;
}

}  // namespace DMX

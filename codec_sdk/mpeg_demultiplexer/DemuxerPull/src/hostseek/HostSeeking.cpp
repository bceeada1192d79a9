// The host's seeking callbacks.
#include "HostSeeking.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "Logging.h"

namespace DMX {

// Keeps the host's duration and GOP callbacks, each with its context pointer, and turns their
// answers into results for the filter. The setters overwrite the stored pair, and a null callback
// uninstalls it; the seek callback is accepted but not stored. GetGOPByTime chains the two GOP
// callbacks, the index found by the first being the input of the second.
HRESULT DemuxerIMPEGSplitterSeeking::SetSeekCallback(SeekCallback, void*) {
  Logging::Instance().Write(LOGCAT_TRACE, 1, "DemuxerIMPEGSplitterSeeking::SetSeekCallback");
  return S_OK;
}

HRESULT DemuxerIMPEGSplitterSeeking::SetDurationCallback(DurationCallback callback, void* context) {
  Logging::Instance().Write(LOGCAT_TRACE, 1, "DemuxerIMPEGSplitterSeeking::SetDurationCallback");
  m_pDurationCallback = callback;
  m_pDurationContext = context;
  return S_OK;
}

HRESULT DemuxerIMPEGSplitterSeeking::SetGetGOPIndexCallback(GOPIndexCallback callback, void* context) {
  Logging::Instance().Write(LOGCAT_TRACE, 1, "DemuxerIMPEGSplitterSeeking::SetGetGOPIndexCallback pCallback %p, pInfo %p",
                            reinterpret_cast<void*>(callback), context);
  m_pGOPIndexCallback = callback;
  m_pGOPIndexContext = context;
  return S_OK;
}

HRESULT DemuxerIMPEGSplitterSeeking::SetGetGOPInfoCallback(GOPInfoCallback callback, void* context) {
  Logging::Instance().Write(LOGCAT_TRACE, 1, "DemuxerIMPEGSplitterSeeking::SetGetGOPInfoCallback pCallback %p, pInfo %p",
                            reinterpret_cast<void*>(callback), context);
  m_pGOPInfoCallback = callback;
  m_pGOPInfoContext = context;
  return S_OK;
}

HRESULT DemuxerIMPEGSplitterSeeking::GetGOPByTime(int64_t time, GOPInfo* info) {
  if (!m_pGOPIndexCallback) return E_FAIL;
  if (!info) return E_POINTER;
  Logging& log = Logging::Instance();
  log.Write(LOGCAT_TRACE, 1, "DemuxerIMPEGSplitterSeeking::GetGOPByTime %" PRId64, time);
  const uint32_t index = m_pGOPIndexCallback(time, m_pGOPIndexContext);
  log.Write(LOGCAT_TRACE, 1, "DemuxerIMPEGSplitterSeeking::GetGOPByTime index %d", int(index));
  // Clearing first means that a field the info callback leaves alone reads as zero; the index is
  // already in place if that callback is missing.
  std::memset(info, 0, sizeof(*info));
  info->valid = 1;
  info->gopIndex = index;
  if (!m_pGOPInfoCallback) return E_FAIL;
  const uint8_t ok = m_pGOPInfoCallback(index, info, m_pGOPInfoContext);
  log.Write(LOGCAT_TRACE, 1, "DemuxerIMPEGSplitterSeeking::GetGOPByTime info done");
  return ok ? S_OK : S_FALSE;
}

int64_t DemuxerIMPEGSplitterSeeking::GetExternalDuration() {
  constexpr int64_t kNone = 0x7FFFFFFFFFFFFFFFLL;
  if (!m_pDurationCallback) return kNone;
  const double seconds = m_pDurationCallback(&m_pDurationContext);
  // Seconds become 100 ns units: 2.5 gives 25000000. An infinite or NaN answer stays non-finite
  // here and is caught by the next check.
  const double units = seconds * 10000000.0;
  // A conversion of a value outside the 64-bit range would be undefined: none instead.
  if (!std::isfinite(units) || units >= 9.2e18 || units <= -9.2e18) return kNone;
  // The cast drops any fraction of a unit, toward zero.
  return int64_t(units);
}

}  // namespace DMX

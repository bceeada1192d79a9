// The timeline queries: the segments a made timeline plays (read into the core's cache), the
// segments under a play location with the matching source location, a picture of a timeline,
// the export and import of a DES timeline as an XML timeline file, and the style's post-make
// status. Every query but the import waits for a finished make (the gate).
#include <cmath>

#include "CZDCore.h"
#include "CritSecLock.h"
#include "DESInterfaces.h"
#include "ORBPreview.h"
#include "ZDDebugLog.h"
#include "com/api.h"

namespace {

template <typename T>
using Held = CZDCore::Held<T>;

// The core's track types.
constexpr DWORD kTrackVisual = 1, kTrackAudio = 2;

// Title and credits timelines are refused by the location queries and by the snapshot.
bool IsTextTimeline(DWORD type) { return type == TL_TYPE_TITLE || type == TL_TYPE_CREDITS; }
// A plain range test: it holds only while the timeline types are consecutive numbers from
// TL_TYPE_ZANDU up to TL_TYPE_FINALSAVE.
bool IsTimelineType(DWORD type) { return type >= TL_TYPE_ZANDU && type <= TL_TYPE_FINALSAVE; }

// Each out pointer may be null, so a host can ask for just the values it wants. The id reported to
// it is the record's value2.
void FillSegment(const ZDSegmentRecord& seg, LONG* plUID, double* plfSrcSt, double* plfSrcEn, double* plfTLSt,
                 double* plfTLEn) {
  if (plUID) *plUID = static_cast<LONG>(seg.value2);
  if (plfSrcSt) *plfSrcSt = seg.source.start;
  if (plfSrcEn) *plfSrcEn = seg.source.end;
  if (plfTLSt) *plfTLSt = seg.times.start;
  if (plfTLEn) *plfTLEn = seg.times.end;
}

}  // namespace

// The gate of the queries: an engine whose last make finished.
HRESULT CZDCore::TimelineGate(std::shared_ptr<TLEngine>& engine, DWORD noEngineCode, const char16_t* noEngineText) {
  // The caller receives a share of the engine through the out parameter and works on that without
  // the lock.
  engine = Engine();
  if (!engine) return RecordError(noEngineCode, noEngineText, E_ACCESSDENIED);
  // Preset below 1.0, and the call's status is not used: a read that writes nothing is refused
  // just like a make at 0.6. A make that was cancelled and reads -1.0 gets the same 403 error.
  double progress = -1.0;
  engine->GetMakeProgress(&progress);
  if (progress < 1.0) return RecordError(403, u"MakeZanduTimeline still in progress", E_ACCESSDENIED);
  return S_OK;
}

// The gate of the queries at a play location: the production or a stitched timeline, its
// visual track.
HRESULT CZDCore::LocationGate(std::shared_ptr<TLEngine>& engine, DWORD noEngineCode, DWORD type, DWORD track) {
  // The engine and its finished make are tested before the arguments, so a wrong type or track is
  // reported only once a timeline could exist at all.
  HRESULT hr = TimelineGate(engine, noEngineCode, u"No timeline available");
  if (FAILED(hr)) return hr;
  if (IsTextTimeline(type)) return RecordError(103, u"Unsupported timeline type", E_INVALIDARG);
  if (track != kTrackVisual) return RecordError(103, u"Only supported for TL_TRACK_VISUAL", E_NOTIMPL);
  return S_OK;
}

// --- Post-make status ---------------------------------------------------------------------------

HRESULT CZDCore::GetPostMakeStatus(ULONG* pdwStatus) {
  if (!pdwStatus) return E_POINTER;
  // Does not pass through TimelineGate, so the status can be read while a make is still running.
  // Without an engine the answer is 0 with S_FALSE rather than a recorded error.
  std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) {
    *pdwStatus = 0;
    return S_FALSE;
  }
  *pdwStatus = engine->GetPostMakeStatus();
  return S_OK;
}

HRESULT CZDCore::GetPostMakeStatusData(ULONG dwStatusBit, ULONG* pulData) {
  if (!pulData) return E_POINTER;
  // Same rules as GetPostMakeStatus: no gate, and 0 with S_FALSE when there is no engine.
  std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) {
    *pulData = 0;
    return S_FALSE;
  }
  *pulData = static_cast<ULONG>(engine->GetPostMakeStatusData(dwStatusBit));
  return S_OK;
}

// --- Segments --------------------------------------------------------------------------------------

HRESULT CZDCore::GetTLSegmentInfoCount(ULONG dwTimelineType, ULONG dwTrkType, ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  std::shared_ptr<TLEngine> engine;
  HRESULT hr = TimelineGate(engine, 104, u"No timeline available");
  if (FAILED(hr)) return hr;
  const DWORD type = dwTimelineType;
  // One read fills both the visual and the audio list, whichever track was asked for. A type
  // outside the range never reaches the engine but takes the same failure path, so it empties the
  // cache too.
  hr = IsTimelineType(type) ? engine->GetSegments(&type, m_VSegs, m_ASegs) : E_INVALIDARG;
  if (FAILED(hr)) {
    // The cache was emptied by the failed read: it belongs to no type now.
    m_VSegs.clear();
    m_ASegs.clear();
    // 0 marks the cache as belonging to no type, so the next GetTLSegmentInfo for a real type
    // reads it again instead of indexing empty lists.
    m_dwSegsTLType = 0;
    return RecordError(104, u"Timeline not available");
  }
  // The cache holds this type's segments from here, whatever the track asked.
  m_dwSegsTLType = type;
  if (dwTrkType == kTrackVisual) {
    *pulCount = static_cast<ULONG>(m_VSegs.size());
  } else if (dwTrkType == kTrackAudio) {
    *pulCount = static_cast<ULONG>(m_ASegs.size());
  } else {
    // An unknown track is found only after the read: the call fails, yet the cache is filled and
    // already marked with this type.
    return RecordError(103, u"Only supported for TL_TRACK_VISUAL and TL_TRACK_AUDIO");
  }
  return S_OK;
}

// Answers from the lists GetTLSegmentInfoCount filled. A host that walks the indexes of one type
// therefore costs one engine read, while alternating between two types reads again at each change.
HRESULT CZDCore::GetTLSegmentInfo(ULONG dwTimelineType, ULONG dwTrkType, ULONG ulIdx, LONG* plUID, double* plfSrcSt,
                                  double* plfSrcEn, double* plfTLSt, double* plfTLEn) {
  std::shared_ptr<TLEngine> engine;
  HRESULT hr = TimelineGate(engine, 104, u"No timeline available");
  if (FAILED(hr)) return hr;
  if (dwTimelineType != m_dwSegsTLType) {
    ULONG count = 0;
    // Called to load the cache; the count itself is not used.
    hr = GetTLSegmentInfoCount(dwTimelineType, dwTrkType, &count);
    if (FAILED(hr)) return hr;
  }
  // Points into the core's own cache, so it is valid only until the lists are filled or cleared
  // again.
  const std::vector<ZDSegmentRecord>* segs = nullptr;
  if (dwTrkType == kTrackVisual) {
    segs = &m_VSegs;
  } else if (dwTrkType == kTrackAudio) {
    segs = &m_ASegs;
  } else {
    return RecordError(103, u"Only supported for TL_TRACK_VISUAL and TL_TRACK_AUDIO");
  }
  // Tested against the list of the chosen track: with 3 visual segments the indexes 0 to 2 pass
  // and 3 is refused. A text or empty timeline with no segments refuses even 0.
  if (ulIdx >= segs->size()) return RecordError(103, u"ulIdx out-of-range", E_INVALIDARG);
  FillSegment((*segs)[ulIdx], plUID, plfSrcSt, plfSrcEn, plfTLSt, plfTLEn);
  return S_OK;
}

HRESULT CZDCore::GetTLSegmentsCountAt(ULONG dwTimelineType, ULONG dwTrkType, double lfPlayLoc, ULONG* pulCnt) {
  if (!pulCnt) return E_POINTER;
  std::shared_ptr<TLEngine> engine;
  HRESULT hr = LocationGate(engine, 104, dwTimelineType, dwTrkType);
  if (FAILED(hr)) return hr;
  // The gate let only the visual track through, so the constant equals what the caller passed. The
  // engine takes addresses, hence the local copies.
  const DWORD type = dwTimelineType, track = static_cast<DWORD>(TL_TRACK_VISUAL);
  const LONG count = engine->GetTLSegmentsCountAt(&type, &track, &lfPlayLoc);
  // The engine answers a count or a failure code in the same signed value. E_FAIL, 0x80004005, is
  // negative as a LONG and is returned as it is; 0 is a valid count.
  if (count < 0) return static_cast<HRESULT>(count);
  *pulCnt = static_cast<ULONG>(count);
  return S_OK;
}

// Reports the segment number ulSegIdx among those under the play location, and on request the
// point of the source shown there. Unlike the index query it goes straight to the engine and does
// not touch the segment cache.
HRESULT CZDCore::GetTLSegmentInfoAt(ULONG dwTimelineType, ULONG dwTrkType, double lfPlayLoc, ULONG ulSegIdx,
                                    LONG* plUID, double* plfSrcSt, double* plfSrcEn, double* plfTLSt, double* plfTLEn,
                                    double* plfSrcLoc) {
  std::shared_ptr<TLEngine> engine;
  HRESULT hr = LocationGate(engine, 103, dwTimelineType, dwTrkType);
  if (FAILED(hr)) return hr;
  const DWORD type = dwTimelineType, track = static_cast<DWORD>(TL_TRACK_VISUAL);
  // The engine's call needs a place for the source; the host does not get it, so it is held only
  // until the end of this method.
  Held<IZDSource> source;
  ZDSegmentRecord seg;
  hr = engine->GetTLSegmentInfoAt(&type, &track, &ulSegIdx, &lfPlayLoc, &source.p, &seg);
  // Whatever the engine's reason, a too large segment index included, the host sees "Invalid play
  // location".
  if (FAILED(hr)) return RecordError(103, u"Invalid play location", E_INVALIDARG);
  FillSegment(seg, plUID, plfSrcSt, plfSrcEn, plfTLSt, plfTLEn);
  if (plfSrcLoc) {
    // The source location is found by linear scaling. A segment at 10 to 14 on the timeline that
    // plays 2 to 4 of its source gives, for play location 11, 2 + (4 - 2) * 1 / 4 = 2.5.
    const double tlStart = seg.times.start, tlEnd = seg.times.end;
    const double srcStart = seg.source.start, srcEnd = seg.source.end;
    // Half a millisecond of tolerance on both sides absorbs rounding in the play location.
    ZDASSERT_AS(tlStart - 0.0005 <= lfPlayLoc && lfPlayLoc <= tlEnd + 0.0005,
                "lfTLSt-0.0005<=lfPlayLoc && lfPlayLoc<=lfTLEn+0.0005");
    // A segment without length plays one point of its source: its start.
    const double span = tlEnd - tlStart;
    *plfSrcLoc = span != 0.0 ? srcStart + (srcEnd - srcStart) * (lfPlayLoc - tlStart) / span : srcStart;
  }
  return S_OK;
}

// --- Picture ---------------------------------------------------------------------------------------

HRESULT CZDCore::TLSnapshotAt(ULONG dwTimelineType, double lfTLPlayLoc, ULONG ulWidth, ULONG ulHeight, BSTR bsFile) {
  std::shared_ptr<TLEngine> engine;
  HRESULT hr = TimelineGate(engine, 104, u"No timeline available");
  if (FAILED(hr)) return hr;
  if (IsTextTimeline(dwTimelineType)) return RecordError(103, u"Unsupported timeline type", E_INVALIDARG);
  if (!IsTimelineType(dwTimelineType)) return E_INVALIDARG;
  const DWORD type = dwTimelineType;
  // Only a type that has a player can clash. If its preview holds this very show, the picture is
  // refused, because the renderer is already in use there. A timeline without an engine show skips
  // that refusal.
  if (m_PlayerMap.count(type)) {
    std::shared_ptr<HTLObj> holder;
    hr = engine->GetTimeline(&type, &holder);
    if (FAILED(hr)) return hr;
    // A reference into the timeline object, so holder has to outlive its use.
    const ZDShowTL& show = holder->GetShowTL();
    ORBPreview* preview = RenderWndPreview(type);
    if (show.visual && preview && preview->HoldsShow(show))
      return RecordError(104, u"ORB renderer already loaded, unable to reuse renderer for snapshot", E_ACCESSDENIED);
  }
  // The engine answers only yes or no, so a failed picture carries no closer reason than E_FAIL.
  return engine->TLSnapshotAt(&type, &lfTLPlayLoc, &ulWidth, &ulHeight, bsFile) ? S_OK : E_FAIL;
}

// --- XML timeline files ------------------------------------------------------------------------------

HRESULT CZDCore::Timeline2File(ULONG dwTimelineType, BSTR bsFilename) {
  std::shared_ptr<TLEngine> engine;
  HRESULT hr = TimelineGate(engine, 104, u"No timelines available");
  if (FAILED(hr)) return hr;
  const DWORD type = dwTimelineType;
  std::shared_ptr<HTLObj> holder;
  hr = engine->GetTimeline(&type, &holder);
  if (FAILED(hr)) return hr;
  Held<IAMTimeline> timeline;
  timeline.p = AsDES(holder);
  // An engine show has no DES timeline to export and ends here.
  if (!timeline.p) {
    ZDASSERT_AS(false, "Only applicable to DES styles");
    return E_ACCESSDENIED;
  }
  // Tested after the gate and the DES check, so a call with an empty name writes nothing but still
  // tells whether this timeline could be exported.
  if (!bsFilename || SysStringLen(bsFilename) == 0) return S_OK;
  Held<IXml2Dex> converter;
  // Without a converter nothing can be written: said so, not answered as written.
  hr = CoCreateInstance(CLSID_Xml2Dex, nullptr, CLSCTX_INPROC_SERVER, IID_IXml2Dex, converter.Out());
  if (FAILED(hr)) return hr;
  if (!converter.p) return E_NOINTERFACE;
  return converter.p->WriteXMLFile(timeline.p, bsFilename);
}

HRESULT CZDCore::File2Timeline(BSTR bsFilename, ULONG dwTimelineType) {
  // An empty name reads nothing and changes nothing.
  if (!bsFilename || SysStringLen(bsFilename) == 0) return S_OK;
  // The file is read into a fresh timeline before the engine is looked at. A file that cannot be
  // read therefore leaves the engine as it was, and the lock is not held during the reading.
  Held<IAMTimeline> timeline;
  HRESULT hr = CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline, timeline.Out());
  if (FAILED(hr)) return hr;
  if (!timeline.p) return E_NOINTERFACE;
  Held<IXml2Dex> converter;
  hr = CoCreateInstance(CLSID_Xml2Dex, nullptr, CLSCTX_INPROC_SERVER, IID_IXml2Dex, converter.Out());
  if (FAILED(hr)) return hr;
  if (!converter.p) return E_NOINTERFACE;
  hr = converter.p->ReadXMLFile(timeline.p, bsFilename);
  if (FAILED(hr)) return hr;

  std::shared_ptr<TLEngine> engine;
  {
    CoreLock lock(this);
    if (m_spTLEngine) {
      // An existing engine must have a finished make: any progress below 1.0, the preset -1.0
      // included, refuses the import. An engine created just now is not asked.
      double progress = -1.0;
      m_spTLEngine->GetMakeProgress(&progress);
      if (progress < 1.0) return RecordError(403, u"MakeZanduTimeline still in progress", E_ACCESSDENIED);
    } else {
      EnsureEngine();
    }
    // Shared out under the lock, so the import below runs without holding it.
    engine = m_spTLEngine;
  }
  const DWORD type = dwTimelineType;
  return engine->File2Timeline(&type, timeline.p);
}

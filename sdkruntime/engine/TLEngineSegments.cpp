// The engine's timeline queries after a make: the segments of a timeline, the segment under a
// play location, how many lie there, and a picture of the production at a location. A DES
// timeline is read through a fresh timeline-information object per query, an engine show
// through the show-information object the style handed out with it.
#include "CoreHelper.h"
#include "TLEngine.h"
#include "TLInfoBinding.h"
#include "TimeConverter.h"
#include "ZDDebugLog.h"

namespace {

// A show segment as the engine's segment record: uid, timeline and source ranges.
using ShowSegmentRead = HRESULT (IZDShowInfo::*)(LONG, LONG*, float*, float*, float*, float*, LONG);
void ReadShowTrack(IZDShowInfo* info, LONG count, ShowSegmentRead read, std::vector<TLSegInfo>& segs) {
  segs.resize(count > 0 ? static_cast<size_t>(count) : 0);
  for (LONG i = 0; i < count; ++i) {
    LONG uid = 0;
    float tlStart = 0, tlEnd = 0, srcStart = 0, srcEnd = 0;
    (info->*read)(i, &uid, &tlStart, &tlEnd, &srcStart, &srcEnd, 0);
    TLSegInfo& seg = segs[static_cast<size_t>(i)];
    seg.value2 = static_cast<DWORD>(uid);
    seg.times = {tlStart, tlEnd};
    seg.source = {srcStart, srcEnd};
  }
}

}  // namespace

HRESULT TLEngine::GetSegments(const DWORD* pdwTLType, std::vector<TLSegInfo>& visSegs, std::vector<TLSegInfo>& audSegs) {
  visSegs.clear();
  audSegs.clear();
  std::shared_ptr<HTLObj> hTL;
  HRESULT hr = GetTimeline(pdwTLType, &hTL);
  if (FAILED(hr)) return hr;
  ZDASSERT_AS(TL_TYPE_FINALPREV == *pdwTLType || TL_TYPE_FINALSAVE == *pdwTLType,
              "TL_TYPE_FINALPREV == dwTLType || TL_TYPE_FINALSAVE == dwTLType");

  if (IAMTimeline* spTL = AsDES(hTL)) {
    IZDTLInfo* spInfo = nullptr;
    hr = CreateBoundTLInfo(spTL, &spInfo);
    spTL->Release();
    if (FAILED(hr)) return hr;
    LONG lNumSegs = 0;
    hr = spInfo->GetSegmentCount(TL_TRACK_VISUAL, &lNumSegs);
    if (SUCCEEDED(hr)) {
      ZDASSERT_AS(1 <= lNumSegs, "1<=lNumSegs");
      const CoreHelper helper;
      if (lNumSegs > 0) visSegs.resize(static_cast<size_t>(lNumSegs));
      for (LONG i = 0; i < lNumSegs; ++i) {
        // A segment that cannot be read keeps its new-record values.
        if (FAILED(helper.GetTLSegInfo(TL_TRACK_VISUAL, spInfo, i, &visSegs[static_cast<size_t>(i)])))
          visSegs[static_cast<size_t>(i)] = TLSegInfo();
      }
      ZDASSERT_AS(false, "TODO: audio segment info");
    }
    spInfo->Release();
    return FAILED(hr) ? hr : S_OK;
  }

  if (!hTL->GetShowTL().visual || !m_spShowTLInfo) {
    ZDASSERT_AS(false, "TLEngine::GetSegments() Empty timeline");
    return S_FALSE;
  }
  LONG nSegs = 0;
  m_spShowTLInfo->GetVisualSegmentCount(&nSegs);
  ZDASSERT_AS(nSegs != 0, "nSegs");
  ReadShowTrack(m_spShowTLInfo, nSegs, &IZDShowInfo::GetVisualSegment, visSegs);
  nSegs = 0;
  m_spShowTLInfo->GetAudioSegmentCount(&nSegs);
  ReadShowTrack(m_spShowTLInfo, nSegs, &IZDShowInfo::GetAudioSegment, audSegs);
  return S_OK;
}

HRESULT TLEngine::GetTLSegmentInfoAt(const DWORD* pdwTLType, const DWORD* pdwTrkType, const ULONG* pulSegIdx,
                                     const double* plfPlayLoc, IZDSource** ppZDSrc, TLSegInfo* pSegInfo) {
  if (!pdwTrkType || !pulSegIdx || !plfPlayLoc || !ppZDSrc || !pSegInfo) return E_POINTER;
  std::shared_ptr<HTLObj> hTL;
  HRESULT hr = GetTimeline(pdwTLType, &hTL);
  if (FAILED(hr)) return hr;

  if (IAMTimeline* spTL = AsDES(hTL)) {
    IZDTLInfo* spInfo = nullptr;
    hr = CreateBoundTLInfo(spTL, &spInfo);
    spTL->Release();
    if (FAILED(hr)) return hr;
    // The segment under the location, whatever index or track the caller named.
    const LONGLONG rtAt = Clk2RefTime(static_cast<float>(*plfPlayLoc));
    hr = CoreHelper().GetTLSegVec(TL_TRACK_VISUAL, spInfo, rtAt, pSegInfo);
    spInfo->Release();
    if (FAILED(hr)) return hr;
  } else {
    if (!hTL->GetShowTL().visual || !m_spShowTLInfo) {
      ZDASSERT_AS(false, "Empty timeline");
      return E_FAIL;
    }
    if (*pdwTrkType != static_cast<DWORD>(TL_TRACK_VISUAL)) {
      ZDASSERT_AS(false, "dwTrkType == TL_TRACK_VISUAL");
      return E_FAIL;
    }
    pSegInfo->value2 = 0;
    pSegInfo->source = {};
    pSegInfo->times = {};
    LONG lFound = 0;
    hr = m_spShowTLInfo->FindVisualSegmentsAt(static_cast<float>(*plfPlayLoc), &lFound);
    if (FAILED(hr)) return hr;
    if (lFound > 0) {
      float unused = 0;
      LONG uid = 0;
      hr = m_spShowTLInfo->GetFoundVisualSegment(static_cast<LONG>(*pulSegIdx), &unused, &uid, &pSegInfo->times.start,
                                                 &pSegInfo->times.end, &pSegInfo->source.start, &pSegInfo->source.end, 0);
      if (FAILED(hr)) return hr;
      pSegInfo->value2 = static_cast<DWORD>(uid);
    }
  }

  const CoreHelper helper;
  const LONG lUID = static_cast<LONG>(pSegInfo->value2);
  if (m_spTweakList) {
    ZDClipRecordList tweaked;
    for (const TweakAction& a : m_spTweakList->Actions()) tweaked.push_back({a.GetDoInfo().spZDSrc});
    return helper.GetSourceByUID(lUID, m_spVSrcs, tweaked, ppZDSrc);
  }
  return helper.FindSourceByUID(lUID, m_spVSrcs, ppZDSrc);
}

LONG TLEngine::GetTLSegmentsCountAt(const DWORD* pdwTLType, const DWORD* pdwTrkType, const double* plfPlayLoc) {
  std::shared_ptr<HTLObj> hTL;
  const HRESULT hr = GetTimeline(pdwTLType, &hTL);
  if (FAILED(hr)) return hr;
  if (IUnknown* des = hTL->GetDESTimeline()) {
    des->Release();
    return 0;
  }
  if (!hTL->GetShowTL().visual || !m_spShowTLInfo) return 0;
  if (!pdwTrkType || *pdwTrkType != static_cast<DWORD>(TL_TRACK_VISUAL)) {
    ZDASSERT_AS(false, "dwTrkType == TL_TRACK_VISUAL");
    return 0;
  }
  if (!plfPlayLoc) return E_POINTER;
  LONG lCount = 0;
  const HRESULT hrFind = m_spShowTLInfo->FindVisualSegmentsAt(static_cast<float>(*plfPlayLoc), &lCount);
  return FAILED(hrFind) ? hrFind : lCount;
}

bool TLEngine::TLSnapshotAt(const DWORD* pdwTLType, const double* plfTLPlayLoc, const ULONG* pulWidth,
                            const ULONG* pulHeight, BSTR bsFile) {
  std::shared_ptr<HTLObj> hTL;
  if (FAILED(GetTimeline(pdwTLType, &hTL))) return false;
  if (!hTL->GetShowTL().visual) {
    ZDASSERT_AS(false, "Not an engine timeline: no snapshot of a DES timeline");
    return false;
  }
  if (!m_spShowTLInfo) {
    ZDASSERT_AS(false, "no zandu timeline");
    return false;
  }
  if (!plfTLPlayLoc || !pulWidth || !pulHeight) return false;
  return SUCCEEDED(m_spShowTLInfo->Snapshot(*plfTLPlayLoc, bsFile, static_cast<LONG>(*pulWidth),
                                            static_cast<LONG>(*pulHeight), 0));
}

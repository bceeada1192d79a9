// The sources around a make: proxies stand in for the visual sources' media in the final DES
// timeline, and every source's usage keeper learns which stretches of it the new production
// plays (per source through the timeline-information object on a DES production, segment by
// segment through the show information on an engine show).
#include "TLEngine.h"
#include "ZDDebugLog.h"
#include "ZDSource_Generic.h"

namespace {

// Calls `fn` with every source of the collection that can be read, in index order.
template <typename Fn>
void ForEachSource(IZDSourceCollection* collection, Fn fn) {
  if (!collection) return;
  ULONG ulSize = 0;
  collection->get_Size(&ulSize);
  for (ULONG i = 0; i < ulSize; ++i) {
    IZDSource* spSrc = nullptr;
    collection->get_Source(i, &spSrc);
    ZDASSERT_AS(spSrc != nullptr, "spSrc.p");
    if (!spSrc) continue;
    fn(spSrc);
    spSrc->Release();
  }
}

LONG UniqueIdOf(IZDSource* src) {
  LONG uid = 0;
  src->get_UniqueID(&uid);
  return uid;
}

}  // namespace

HRESULT TLEngine::ApplySourceProxies(IAMTimeline* spTL) {
  ZDASSERT_AS(m_spZDTL != nullptr, "m_spZDTL.p");
  IZDTimeline7* spZDTL7 = nullptr;
  if (!m_spZDTL || FAILED(m_spZDTL->QueryInterface(IID_IZDTimeline7, reinterpret_cast<void**>(&spZDTL7))) || !spZDTL7)
    return S_OK;
  if (!m_spVSrcs) {
    ZDASSERT_AS(false, "m_spVSrcs.p");
    spZDTL7->Release();
    return S_OK;
  }
  ULONG ulSize = 0;
  m_spVSrcs->get_Size(&ulSize);
  ZDASSERT_AS(ulSize != 0, "ulSize");

  const bool bForSaving = (m_dwMakeFlags & MAKE_FORSAVING) != 0;
  HRESULT hr = S_OK;
  for (ULONG i = 0; i < ulSize && SUCCEEDED(hr); ++i) {
    IZDSource* spSrc = nullptr;
    hr = m_spVSrcs->get_Source(i, &spSrc);
    if (FAILED(hr) || !spSrc) {
      hr = FAILED(hr) ? hr : E_POINTER;
      break;
    }
    BSTR bsProxy = nullptr, bsPath = nullptr;
    const HRESULT hrProxy = bForSaving ? spSrc->get_Rend2FileProxy(&bsProxy) : spSrc->get_Rend2WndProxy(&bsProxy);
    // No proxy for this purpose: the source keeps its own media.
    if (SUCCEEDED(hrProxy) && SysStringLen(bsProxy) != 0) {
      ULONG ulType = 0;
      hr = spSrc->get_Type(&ulType);
      if (SUCCEEDED(hr)) hr = spSrc->get_FullPathname(&bsPath);
      if (SUCCEEDED(hr)) {
        if (ulType == SRC_TYPE_VIDEO) {
          hr = spZDTL7->SetVideoProxy(spTL, bsPath, bsProxy);
        } else if (ulType == SRC_TYPE_IMAGE) {
          hr = spZDTL7->SetImageProxy(spTL, bsPath, bsProxy, 2);
        } else {
          ZDASSERT_AS(false, "Unexpected source type");
        }
      }
    }
    SysFreeString(bsProxy);
    SysFreeString(bsPath);
    spSrc->Release();
  }
  spZDTL7->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT TLEngine::UpdateSourceUsage(CZDSource_Generic* pSrc, IZDTLInfo* spZDTLInfo) {
  ZDASSERT_AS(pSrc != nullptr, "pSrc");
  ZDASSERT_AS(spZDTLInfo != nullptr, "spZDTLInfo.p");
  if (!pSrc || !spZDTLInfo) return S_OK;
  ZDKeeper& keeper = pSrc->UsageKeeper();
  keeper.Reset();
  ULONG ulType = 0;
  pSrc->get_Type(&ulType);
  const LONG lUID = UniqueIdOf(pSrc);
  const LONG lTrack = ulType == SRC_TYPE_MUSIC ? TL_TRACK_AUDIO : TL_TRACK_VISUAL;
  LONG n = 0;
  if (FAILED(spZDTLInfo->GetSourceUseCount(lTrack, lUID, &n))) n = 0;
  keeper.SetFlag(true);
  ZDKeeper used;
  for (LONG k = 0; k < n; ++k) {
    TLRange range;
    if (SUCCEEDED(spZDTLInfo->GetSourceUse(lTrack, lUID, k, &range))) used.AddFreeSeg(range.start, range.end);
  }
  keeper = used;
  return S_OK;
}

void TLEngine::ResetUsageMap() {
  ZDASSERT_AS(m_spVSrcs != nullptr, "m_spVSrcs.p");
  ZDASSERT_AS(m_spMSrcs != nullptr, "m_spMSrcs.p");
  m_mapUsage.clear();
  for (IZDSourceCollection* collection : {m_spVSrcs, m_spMSrcs}) {
    ForEachSource(collection, [this](IZDSource* spSrc) {
      if (CZDSource_Generic* generic = ZDSourceGenericFrom(spSrc)) generic->UsageKeeper().Reset();
      const LONG lUID = UniqueIdOf(spSrc);
      ZDASSERT_AS(lUID != 0, "uid");
      m_mapUsage.emplace(lUID, ZDKeeper());
    });
  }
}

HRESULT TLEngine::UpdateUsageFromShow() {
  ZDASSERT_AS(m_spShowTLInfo != nullptr, "m_spShowTLInfo.p");
  ZDASSERT_AS(m_spVSrcs != nullptr, "m_spVSrcs.p");
  ZDASSERT_AS(m_spMSrcs != nullptr, "m_spMSrcs.p");
  if (!m_spShowTLInfo) return S_OK;
  ResetUsageMap();

  // The segments of one track (visual or audio) added to their sources' entries.
  auto collect = [this](bool visual) {
    IZDShowInfo* info = m_spShowTLInfo;
    LONG nSegs = 0;
    if (visual)
      info->GetVisualSegmentCount(&nSegs);
    else
      info->GetAudioSegmentCount(&nSegs);
    for (LONG i = 0; i < nSegs; ++i) {
      LONG uid = 0;
      float tlStart = 0, tlEnd = 0, srcStart = 0, srcEnd = 0;
      if (visual)
        info->GetVisualSegment(i, &uid, &tlStart, &tlEnd, &srcStart, &srcEnd, 0);
      else
        info->GetAudioSegment(i, &uid, &tlStart, &tlEnd, &srcStart, &srcEnd, 0);
      if (uid == 0) continue;
      auto it = m_mapUsage.find(uid);
      if (it != m_mapUsage.end()) it->second.AddFreeSeg(srcStart, srcEnd);
    }
  };
  // A source whose entry holds ranges is used: its keeper takes them. Every source has an entry
  // (an empty one from the reset), so one without ranges keeps its reset state: not used.
  auto hand_out = [this](IZDSourceCollection* collection) {
    ForEachSource(collection, [this](IZDSource* spSrc) {
      auto it = m_mapUsage.find(UniqueIdOf(spSrc));
      CZDSource_Generic* generic = ZDSourceGenericFrom(spSrc);
      if (it == m_mapUsage.end() || it->second.IsEmpty() || !generic) return;
      generic->UsageKeeper().SetFlag(true);
      generic->UsageKeeper() = it->second;
    });
  };
  collect(true);
  hand_out(m_spVSrcs);
  collect(false);
  hand_out(m_spMSrcs);
  return S_OK;
}

// The engine's tweak list and audio-extension clip list: created on first use, bound to the
// timelines they accept, and the thin forwarding of the core's tweak and audio-extension calls.
// Every operation here holds m_csLists, which the make also takes around its own use of the two
// lists and its holder writes: a call that arrives mid-make waits for that step.
#include "CritSecLock.h"
#include "TLEngine.h"
#include "ZDDebugLog.h"

namespace {

// After a tweak changed what a segment shows, the captions of the timeline the list works on
// are placed again (whatever the last make's flags were).
void ReplaceCaptions(TLEngine& engine, const TweakList& list) {
  IAMTimeline* spTL = list.Timeline();
  if (!spTL) return;
  spTL->AddRef();
  engine.ApplyCaptions(spTL);
  spTL->Release();
}

}  // namespace

// --- Tweaks ---------------------------------------------------------------------------------

ULONG TLEngine::GetTweakCount() {
  CritSecLock lock(m_csLists);
  return m_spTweakList ? m_spTweakList->Count() : 0;
}

void TLEngine::ClearTweaks(bool bUndo) {
  CritSecLock lock(m_csLists);
  if (m_spTweakList) m_spTweakList->Clear(bUndo);
}

bool TLEngine::GetTweakInfo(ULONG ulIdx, TweakInfo* pInfo) {
  CritSecLock lock(m_csLists);
  return m_spTweakList && pInfo && m_spTweakList->GetTweakInfo(ulIdx, pInfo);
}

void TLEngine::ReleaseTweakTL() {
  CritSecLock lock(m_csLists);
  if (m_spTweakList) m_spTweakList->ReleaseTimeline();
}

HRESULT TLEngine::SetupTweakTL(const DWORD* pdwTLType) {
  CritSecLock lock(m_csLists);
  if (!m_spTweakList) m_spTweakList = std::make_shared<TweakList>(&m_spAI, &m_spVSrcs);
  m_spTweakList->ReleaseTimeline();
  if (!pdwTLType) return E_POINTER;
  std::shared_ptr<HTLObj> hTL;
  const HRESULT hr = GetTimeline(pdwTLType, &hTL);
  if (FAILED(hr)) return hr;
  if (*pdwTLType == TL_TYPE_TITLE || *pdwTLType == TL_TYPE_CREDITS) {
    ZDASSERT_AS(false, "Not supported!");
    return E_ACCESSDENIED;
  }
  IAMTimeline* spTL = AsDES(hTL);
  if (!spTL) {
    ZDASSERT_AS(false, "Not implemented for non-DES timeline");
    return E_ACCESSDENIED;
  }
  const HRESULT hrSet = m_spTweakList->SetTimeline(spTL);
  spTL->Release();
  return hrSet;
}

bool TLEngine::AddTweak(const TweakInfo& info) {
  CritSecLock lock(m_csLists);
  if (!m_spTweakList) m_spTweakList = std::make_shared<TweakList>(&m_spAI, &m_spVSrcs);
  if (FAILED(m_spTweakList->AddTweak(info))) return false;
  ReplaceCaptions(*this, *m_spTweakList);
  return true;
}

bool TLEngine::PopTweak(TweakInfo* pInfo) {
  CritSecLock lock(m_csLists);
  if (!m_spTweakList || !pInfo) return false;
  if (FAILED(m_spTweakList->PopLast(pInfo))) return false;
  ReplaceCaptions(*this, *m_spTweakList);
  return true;
}

bool TLEngine::PopTweakAt(const double* plfPlayLoc, TweakInfo* pInfo) {
  CritSecLock lock(m_csLists);
  if (!m_spTweakList || !plfPlayLoc || !pInfo) return false;
  if (FAILED(m_spTweakList->PopAt(*plfPlayLoc, pInfo))) return false;
  ReplaceCaptions(*this, *m_spTweakList);
  return true;
}

// --- Audio extension ------------------------------------------------------------------------

std::shared_ptr<TLAudioClipList> TLEngine::GetAudioClipList() {
  CritSecLock lock(m_csLists);
  if (!m_spAudClips) {
    ZDASSERT_AS(m_spAI != nullptr, "m_spAI.p");
    m_spAudClips = std::make_shared<TLAudioClipList>(&m_spAI);
  }
  return m_spAudClips;
}

HRESULT TLEngine::SetupAudioExt(const DWORD* pdwTLType) {
  CritSecLock lock(m_csLists);
  const std::shared_ptr<TLAudioClipList> clips = GetAudioClipList();
  clips->ReleaseTimeline();
  ZDASSERT_AS(m_spSty != nullptr, "m_spSty.p");
  if (!pdwTLType) return E_POINTER;
  std::shared_ptr<HTLObj> hTL;
  const HRESULT hr = GetTimeline(pdwTLType, &hTL);
  if (FAILED(hr)) return hr;
  if (*pdwTLType == TL_TYPE_FINALPREV || *pdwTLType == TL_TYPE_FINALSAVE) return clips->SetTimeline(hTL, &m_spSty);
  // The production, title and credits: served all the same, when they hold a DES timeline.
  ZDASSERT_AS(false, "Not supported!");
  IAMTimeline* spTL = AsDES(hTL);
  if (!spTL) {
    if (*pdwTLType == TL_TYPE_ZANDU) ZDASSERT_AS(false, "Not implemented for non-DES timeline");
    return E_ACCESSDENIED;
  }
  spTL->Release();
  return clips->SetTimeline(hTL, &m_spSty);
}

ULONG TLEngine::GetAudioExtCount() {
  CritSecLock lock(m_csLists);
  return static_cast<ULONG>(GetAudioClipList()->Count());
}

void TLEngine::ClearAudioExt(bool bApply) {
  CritSecLock lock(m_csLists);
  GetAudioClipList()->Clear(bApply);
}

bool TLEngine::PushAudioExt(AudioExtClip* pClip) {
  CritSecLock lock(m_csLists);
  return pClip && GetAudioClipList()->Push(pClip, true) >= 0;
}

bool TLEngine::PopAudioExt(AudioExtClip* pClip) {
  CritSecLock lock(m_csLists);
  const std::shared_ptr<TLAudioClipList> clips = GetAudioClipList();
  if (!pClip || clips->Count() == 0) return false;
  *pClip = clips->RemoveAt(clips->Count() - 1);
  return true;
}

bool TLEngine::PopAudioExtAt(const double* plfPlayLoc, AudioExtClip* pClip) {
  CritSecLock lock(m_csLists);
  const std::shared_ptr<TLAudioClipList> clips = GetAudioClipList();
  return plfPlayLoc && pClip && clips->RemoveAtTime(*plfPlayLoc, pClip);
}

bool TLEngine::RemoveAudioExtByFile(BSTR bsFile, AudioExtClip* pClip) {
  CritSecLock lock(m_csLists);
  const std::shared_ptr<TLAudioClipList> clips = GetAudioClipList();
  return pClip && clips->RemoveByFile(bsFile, pClip);
}

bool TLEngine::GetAudioExt(ULONG ulIdx, AudioExtClip* pClip) {
  CritSecLock lock(m_csLists);
  const std::shared_ptr<TLAudioClipList> clips = GetAudioClipList();
  if (!pClip || ulIdx >= clips->Count()) return false;
  *pClip = clips->GetClip(ulIdx);
  return true;
}

void TLEngine::GetAudioClipsAt(const double* plfPlayLoc, std::vector<AudioExtClip>& clips) {
  CritSecLock lock(m_csLists);
  const std::shared_ptr<TLAudioClipList> list = GetAudioClipList();
  if (plfPlayLoc) list->GetClipsAt(*plfPlayLoc, &clips);
}

void TLEngine::GetAudioClipsInRange(const double* plfStart, const double* plfStop, std::vector<AudioExtClip>& clips) {
  CritSecLock lock(m_csLists);
  const std::shared_ptr<TLAudioClipList> list = GetAudioClipList();
  if (plfStart && plfStop) list->GetClipsInRange(*plfStart, *plfStop, &clips);
}

void TLEngine::ShutdownAudioExt() {
  CritSecLock lock(m_csLists);
  GetAudioClipList()->ReleaseTimeline();
}

HRESULT TLEngine::ApplyAudioExt(const std::shared_ptr<HTLObj>& hFinalTL) {
  CritSecLock lock(m_csLists);
  const std::shared_ptr<TLAudioClipList> clips = GetAudioClipList();
  if (clips->Count() == 0) return S_FALSE;
  const HRESULT hr = clips->SetTimeline(hFinalTL, &m_spSty);
  // Applied to a new timeline (or failed on the way): the list keeps no timeline afterwards.
  if (hr == S_OK || FAILED(hr)) clips->ReleaseTimeline();
  return FAILED(hr) ? hr : S_OK;
}

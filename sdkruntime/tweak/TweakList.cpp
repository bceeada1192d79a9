/*
 * Keeps the tweaks in the order they were made and carries them out on the attached timeline.
 * AddTweak finds the segment, works out what the tweak replaces and runs its Do; PopLast and PopAt
 * run Undo and remove the entry. The segment index stored with a tweak links later tweaks and
 * PopAt to it. Without a timeline, tweaks are only recorded, and SetTimeline later feeds them
 * through AddTweak again to fill in the rest.
 */
#include "TweakList.h"

#include "CoreHelper.h"
#include "TimeConverter.h"
#include "ZDDebugLog.h"
#include "com/api.h"

namespace {
constexpr DWORD kContext = 0x17;  // in-process, handler, local and remote servers

// Clearing the pointer makes a second call harmless, as when ReleaseTimeline runs before the
// destructor.
template <typename T>
void Drop(T*& p) {
  if (p) p->Release();
  p = nullptr;
}
}  // namespace

TweakList::TweakList(IUnknown* const* analysisInfo, IZDSourceCollection* const* visualSources)
    : m_spAI(*analysisInfo), m_spVSrcs(*visualSources) {
  if (m_spAI) m_spAI->AddRef();
  if (m_spVSrcs) m_spVSrcs->AddRef();
}

TweakList::~TweakList() {
  // Only releases the sources the tweaks hold; the timeline keeps its present clips.
  m_TwkActs.clear();
  Drop(m_spTL);
  Drop(m_spZDTLInfo);
  Drop(m_spZDTL5);
  Drop(m_spVSrcs);
  Drop(m_spAI);
}

HRESULT TweakList::AddTweak(const TweakInfo& info) {
  TweakAction twk;
  if (m_spZDTLInfo) {
    const CoreHelper helper;
    ZDSegmentRecord seg;
    const HRESULT hr = helper.GetTLSegVec(TL_TRACK_VISUAL, m_spZDTLInfo, info.rtTLPlayLoc, &seg);
    if (FAILED(hr)) return hr;
    twk.SetSegIdx(seg.index);
    bool found = false;
    // The latest tweak of the segment that is in: undoing the new one restores it. A tweak
    // whose Do failed put nothing in, so the segment still shows what was there before it.
    for (auto it = m_TwkActs.rbegin(); it != m_TwkActs.rend(); ++it) {
      if (it->SegIdx() == seg.index && it->IsDone()) {
        twk.SetUndoInfo(it->GetDoInfo());
        found = true;
        break;
      }
    }
    // With no earlier tweak in place, the undo side is the clip the segment record describes. Its
    // source is looked up by ID among the visual sources and those of earlier tweaks.
    if (!found) {
      ZDClipRecordList tweaked;
      for (const TweakAction& a : m_TwkActs) tweaked.push_back({a.GetDoInfo().spZDSrc});
      IZDSource* source = nullptr;
      helper.GetSourceByUID(static_cast<LONG>(seg.value2), m_spVSrcs, tweaked, &source);
      twk.SetUndoInfo(TweakInfo(info.rtTLPlayLoc, source, seg.source.start, seg.source.end));
      // The undo side holds its own reference by now, so the one from the lookup is given up.
      if (source) source->Release();
    }
    ZDASSERT_AS(twk.GetUndoInfo().spZDSrc != nullptr, "twk.GetUndoInfo().spZDSrc.p");
  }
  twk.SetDoInfo(info);
  ZDASSERT_AS(twk.GetDoInfo().spZDSrc != nullptr, "twk.GetDoInfo().spZDSrc.p");
  // Stored before Do runs, because Do has to set its flag and key tracks on the entry in the list
  // and not on the local copy.
  m_TwkActs.push_back(twk);

  if (Attached()) {
    IZDInfo* ai = nullptr;
    if (m_spAI) m_spAI->QueryInterface(IID_IZDInfo, reinterpret_cast<void**>(&ai));
    ZDASSERT(ai != nullptr);
    DWORD seed = 0;
    if (ai) {
      ai->GetSeed(&seed);
      ai->Release();
    }
    m_TwkActs.back().Do(m_spZDTL5, m_spZDTLInfo, m_spTL, &seed);  // the list changes whatever it answers
  }
  return S_OK;
}

HRESULT TweakList::PopLast(TweakInfo* out) {
  if (m_TwkActs.empty()) return S_FALSE;
  *out = m_TwkActs.back().GetDoInfo();
  // The entry is removed whatever Undo answers, so Clear is sure to reach the end of the list.
  if (Attached()) m_TwkActs.back().Undo(m_spZDTL5, m_spZDTLInfo, m_spTL);
  m_TwkActs.pop_back();
  return S_OK;
}

HRESULT TweakList::PopAt(double seconds, TweakInfo* out) {
  if (m_TwkActs.empty()) return S_FALSE;
  if (!Attached()) return E_ACCESSDENIED;
  ZDSegmentRecord seg;
  const HRESULT hr =
      CoreHelper().GetTLSegVec(TL_TRACK_VISUAL, m_spZDTLInfo, Clk2RefTime(static_cast<float>(seconds)), &seg);
  if (FAILED(hr)) return hr;
  // Searched from the newest, since an older tweak of the same segment is what the newest one
  // restores.
  for (auto it = m_TwkActs.rbegin(); it != m_TwkActs.rend(); ++it) {
    if (it->SegIdx() != seg.index) continue;
    *out = it->GetDoInfo();
    it->Undo(m_spZDTL5, m_spZDTLInfo, m_spTL);
    // A reverse iterator's base lies one past its element. With three tweaks and a match on index
    // 1, it.base() is index 2 and std::next(it).base() is index 1, the one to erase.
    m_TwkActs.erase(std::next(it).base());
    return S_OK;
  }
  return S_FALSE;
}

void TweakList::Clear(bool undo) {
  if (undo) {
    TweakInfo gone;
    while (PopLast(&gone) == S_OK) {
    }
  }
  m_TwkActs.clear();
}

HRESULT TweakList::SetTimeline(IAMTimeline* timeline) {
  // The editor is created once and kept across timelines, while the information object is made
  // anew for each.
  if (!m_spZDTL5)
    CoCreateInstance(CLSID_ZDTimeline, nullptr, kContext, IID_IZDTimeline5, reinterpret_cast<void**>(&m_spZDTL5));
  ZDASSERT_AS(m_spZDTL5 != nullptr, "m_spZDTL5.p");
  if (timeline == m_spTL) return S_FALSE;
  ReleaseTimeline();
  m_spTL = timeline;
  if (m_spTL) m_spTL->AddRef();
  CoCreateInstance(CLSID_ZDTLInfo, nullptr, kContext, IID_IZDTLInfo, reinterpret_cast<void**>(&m_spZDTLInfo));
  ZDASSERT_AS(m_spZDTLInfo != nullptr, "m_spZDTLInfo.p");
  if (m_spZDTLInfo) m_spZDTLInfo->SetTimeline(m_spTL);

  std::vector<TweakInfo> replay;
  // The Do sides are copied out first because Clear empties the list. Nothing is undone, as the
  // old timeline has been let go; AddTweak derives new undo sides from the new one. A tweak whose
  // segment is not found there drops out of the list.
  for (const TweakAction& a : m_TwkActs) replay.push_back(a.GetDoInfo());
  Clear(false);
  for (const TweakInfo& info : replay) AddTweak(info);
  return S_OK;
}

void TweakList::ReleaseTimeline() {
  // The editor and the recorded tweaks stay, so a later SetTimeline can replay them.
  Drop(m_spZDTLInfo);
  Drop(m_spTL);
}

bool TweakList::GetTweakInfo(ULONG index, TweakInfo* out) const {
  if (index >= m_TwkActs.size()) return false;
  *out = m_TwkActs[index].GetDoInfo();
  return true;
}

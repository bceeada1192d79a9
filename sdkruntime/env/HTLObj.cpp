#include "HTLObj.h"

#include "ZDDebugLog.h"

HTLObj::~HTLObj() {
  if (m_spDESTimeline) m_spDESTimeline->Release();
  m_spDESTimeline = nullptr;
  ReleaseShowTL();
}

void HTLObj::SetShowTL(const ZDShowTL& showTL) {
  // The new pair may be the one held (or refer to it): take it and retain it before the old is let go.
  const ZDShowTL next = showTL;
  {
    FAutoReleasePool pool;
    FRetain(next.timeline);
    FRetain(next.visual);
  }
  if (m_spDESTimeline) m_spDESTimeline->Release();
  m_spDESTimeline = nullptr;
  ReleaseShowTL();
  m_ShowTL = next;
}

IUnknown* HTLObj::GetDESTimeline() const {
  if (m_spDESTimeline) m_spDESTimeline->AddRef();
  return m_spDESTimeline;
}

void HTLObj::SetDESTimeline(IUnknown* timeline) {
  if (timeline) timeline->AddRef();
  if (m_spDESTimeline) m_spDESTimeline->Release();
  m_spDESTimeline = timeline;
  ReleaseShowTL();
}

void HTLObj::ReleaseShowTL() {
  if (!m_ShowTL.timeline && !m_ShowTL.visual) return;
  FAutoReleasePool pool;
  FRelease(m_ShowTL.timeline);
  m_ShowTL.timeline = nullptr;
  if (m_ShowTL.visual) {
    WriteDebugLog(__FILE__, __LINE__, "", "HTLObj: Releasing m_ShowTL.visual (%d)", static_cast<int>(FRetainCount(m_ShowTL.visual)));
    FRelease(m_ShowTL.visual);
  }
  m_ShowTL.visual = nullptr;
}

// The tweaks of a production in the order they were made, applied to its DES timeline: each
// remembers what it put in and what was there, so the last tweak, or the one at a play
// location, can be taken back, and the whole list replayed onto a newly made timeline.
#pragma once

#include <vector>

#include "TweakAction.h"

class TweakList {
 public:
  // Holds the engine's analysis-information object and visual source collection.
  TweakList(IUnknown* const* analysisInfo, IZDSourceCollection* const* visualSources);
  TweakList(const TweakList&) = delete;
  TweakList& operator=(const TweakList&) = delete;
  virtual ~TweakList();

  // Records the tweak and, while attached, derives its undo side from the timeline and
  // applies it. A failing segment lookup is returned and nothing is recorded.
  HRESULT AddTweak(const TweakInfo& info);
  // Takes back the most recent tweak: S_FALSE when there is none.
  HRESULT PopLast(TweakInfo* out);
  // Takes back the tweak of the segment at the play location (seconds): S_FALSE when that
  // segment has none, E_ACCESSDENIED when detached.
  HRESULT PopAt(double seconds, TweakInfo* out);
  void Clear(bool undo);
  // Attaches to the timeline and replays every tweak in order; S_FALSE when it is the
  // current timeline already.
  HRESULT SetTimeline(IAMTimeline* timeline);
  void ReleaseTimeline();
  bool GetTweakInfo(ULONG index, TweakInfo* out) const;

  // Read by the engine.
  ULONG Count() const { return static_cast<ULONG>(m_TwkActs.size()); }
  const std::vector<TweakAction>& Actions() const { return m_TwkActs; }
  IAMTimeline* Timeline() const { return m_spTL; }

 private:
  bool Attached() const { return m_spZDTL5 && m_spZDTLInfo && m_spTL; }

  IUnknown* m_spAI = nullptr;
  IZDSourceCollection* m_spVSrcs = nullptr;
  IZDTimeline5* m_spZDTL5 = nullptr;
  IZDTLInfo* m_spZDTLInfo = nullptr;
  IAMTimeline* m_spTL = nullptr;
  std::vector<TweakAction> m_TwkActs;
};

// One built timeline: a DirectShow Editing Services timeline (a COM object) or an outside
// engine show pair (the show's timeline and its visual object, counted by the engine's own
// retain and release), never both. Held by shared pointer by the timeline engine.
#pragma once

#include "com/unknown.h"
#include "orbfoundation/foundation.h"

struct ZDShowTL {
  FObject* timeline = nullptr;
  FObject* visual = nullptr;
};

class HTLObj {
 public:
  HTLObj() = default;
  HTLObj(const HTLObj&) = delete;
  HTLObj& operator=(const HTLObj&) = delete;
  virtual ~HTLObj();

  const ZDShowTL& GetShowTL() const { return m_ShowTL; }
  // Retains the new pair, then drops the DES timeline and the old pair (the pair held may be passed again).
  void SetShowTL(const ZDShowTL& showTL);
  // The DES timeline with a reference added (null when none).
  IUnknown* GetDESTimeline() const;
  // Keeps the timeline (a reference added), then drops the show pair.
  void SetDESTimeline(IUnknown* timeline);

 private:
  void ReleaseShowTL();

  IUnknown* m_spDESTimeline = nullptr;
  ZDShowTL m_ShowTL;
};

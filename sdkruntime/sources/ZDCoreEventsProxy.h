// The sources' and collections' connection point for _IDualZDCoreEvents, with the container
// that finds it: the class that derives from it lists IConnectionPointContainer in its
// interface map and supplies IUnknown. Events are fired to every advised sink in cookie
// order from whichever thread calls; the sinks' results are ignored.
#pragma once

#include "ZDCoreInterfaces.h"
#include "com/automation.h"

class CProxy_IDualZDCoreEvents : public IConnectionPointContainer {
 public:
  CProxy_IDualZDCoreEvents() : m_cpEvents(this, DIID__IDualZDCoreEvents) {}
  virtual ~CProxy_IDualZDCoreEvents() = default;

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // One VT_BSTR argument holding a copy of bsMsg, DISPID 3 or 4; throws std::bad_alloc when
  // the copy cannot be made.
  void Fire_AnalysisDone(BSTR bsMsg);
  void Fire_RenderDone(BSTR bsMsg);
  // DISPID 2, no arguments. Like the others it takes no reference on the object, so it may be
  // fired while the object's last reference goes on another thread.
  void Fire_TLDone();
  // Drops every sink (the object's final release).
  void UnadviseAllEvents() { m_cpEvents.UnadviseAll(); }

 private:
  void FireWithText(DISPID id, BSTR bsMsg);
  ComConnectionPoint m_cpEvents;
};

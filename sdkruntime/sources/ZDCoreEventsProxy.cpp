/*
 * Hands out the object's one event connection point and packs the arguments of its events. A sink
 * gets the point from FindConnectionPoint, and the Fire methods send through it.
 */
#include "ZDCoreEventsProxy.h"

#include <new>

HRESULT CProxy_IDualZDCoreEvents::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

HRESULT CProxy_IDualZDCoreEvents::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (riid != DIID__IDualZDCoreEvents) return CONNECT_E_NOCONNECTION;
  *point = &m_cpEvents;
  m_cpEvents.AddRef();
  return S_OK;
}

void CProxy_IDualZDCoreEvents::FireWithText(DISPID id, BSTR bsMsg) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  // A null bsMsg is sent as an empty string, so a null result here can only mean a failed
  // allocation.
  arg.bstrVal = SysAllocStringLen(bsMsg, bsMsg ? SysStringLen(bsMsg) : 0);
  if (!arg.bstrVal) throw std::bad_alloc();
  m_cpEvents.Fire(id, &arg, 1);
  // The copy lives only until Fire returns.
  VariantClear(&arg);
}

void CProxy_IDualZDCoreEvents::Fire_AnalysisDone(BSTR bsMsg) { FireWithText(DISPID_AnalysisDone, bsMsg); }
void CProxy_IDualZDCoreEvents::Fire_RenderDone(BSTR bsMsg) { FireWithText(DISPID_RenderDone, bsMsg); }
void CProxy_IDualZDCoreEvents::Fire_TLDone() { m_cpEvents.Fire(DISPID_TLDone, nullptr, 0); }

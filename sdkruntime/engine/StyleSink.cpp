// The style's event sink: counted, answers its own interface and IUnknown, ignores the events.
#include "TLEngine.h"
#include "ZDDebugLog.h"

HRESULT StyleSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IZDStyleEvent || iid == IID_IUnknown) {
    *out = static_cast<IZDStyleEvent*>(this);
    // The caller receives its own reference and has to release it.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG StyleSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG StyleSink::Release() {
  ZDASSERT_AS(ReadAcquire(&m_cRef) > 0, "m_cRef > 0");
  const LONG count = InterlockedDecrement(&m_cRef);
  // The count is kept in a local because m_cRef is gone once the object deletes itself; the return
  // below must not touch a member.
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT StyleSink::OnStyleEvent(LONG, LONG) { return S_OK; }

StyleSink::~StyleSink() { ZDASSERT_AS(ReadAcquire(&m_cRef) == 0, "0 == m_cRef"); }

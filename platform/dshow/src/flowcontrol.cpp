// IPinFlowControl on the dynamic output pin.
#include "dshow/pins.h"
#include "win32/sync.h"

// Lets an outside caller hold back the streaming threads of a dynamic output pin. Block raises or
// lifts flowBlocked_, which StartUsingOutputPin checks under the same mutex, while users_ counts
// the threads still inside.
HRESULT CDynamicOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IPinFlowControl) return GetInterface(static_cast<IPinFlowControl*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDynamicOutputPin::Block(DWORD flags, HANDLE event) {
  if (flags & ~AM_PIN_FLOW_CONTROL_BLOCK) return E_INVALIDARG;
  std::unique_lock<std::mutex> g(m_);
  if (!(flags & AM_PIN_FLOW_CONTROL_BLOCK)) {
    if (!flowBlocked_) return S_OK;
    flowBlocked_ = false;
    // An asynchronous block that never took hold is answered as it ends.
    if (blockedEvent_) {
      SetEvent(blockedEvent_);
      blockedEvent_ = nullptr;
    }
    cv_.notify_all();
    return S_OK;
  }
  if (flowBlocked_) return VFW_E_PIN_ALREADY_BLOCKED;
  flowBlocked_ = true;
  // With an event the call returns at once. The handle is stored as given, so it must stay open
  // until the last user leaves or the block is lifted.
  if (event) {
    if (users_ == 0) SetEvent(event);
    else blockedEvent_ = event;
    return S_OK;
  }
  // Waiting frees the mutex so users can leave; lifting the block from another thread also ends
  // the wait.
  cv_.wait(g, [this] { return users_ == 0 || !flowBlocked_; });
  return S_OK;
}

// While released is true, threads held by a flow block wake and get VFW_E_STATE_CHANGED; the block
// itself remains.
void CDynamicOutputPin::ReleaseStreaming(bool released) {
  std::lock_guard<std::mutex> g(m_);
  released_ = released;
  cv_.notify_all();
}

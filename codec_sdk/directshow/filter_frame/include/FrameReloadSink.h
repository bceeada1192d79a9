// The configuration sink of a settings page that keeps its windows to its own thread: a
// configuration tells its sinks under its own lock, and the page's window procedures commit
// holding the window layer's, so the sink touches no window, on any thread. It only marks that
// the page wants a reload; the page reloads after its own commits and at its next tick after
// anybody else's. A member of its page: it counts no references.
#pragma once

#include <atomic>

#include "ModuleConfig.h"

class FrameReloadSink final : public IConfigChangeSink {
 public:
  explicit FrameReloadSink(std::atomic<bool>* wanted) : wanted_(wanted) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnConfigChanged(LONG, const GUID*) override {
    wanted_->store(true);
    return S_OK;
  }

 private:
  std::atomic<bool>* wanted_;
};

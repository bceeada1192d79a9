// A sink of _IDualZDCoreEvents for tests: advises an object's connection point and records
// every event (its dispatch id and text) from whichever thread it comes.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZDCoreInterfaces.h"
#include "com/automation.h"
#include "win32/text.h"

class EventSink final : public IDispatch {
 public:
  struct Event {
    DISPID id;
    std::string text;
  };
  // Advises `object`'s connection point; the sink unadvises when destroyed.
  explicit EventSink(IUnknown* object) {
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
      container->FindConnectionPoint(DIID__IDualZDCoreEvents, &point_);
      container->Release();
    }
    if (point_) point_->Advise(static_cast<IDispatch*>(this), &cookie_);
  }
  ~EventSink() {
    if (point_) {
      point_->Unadvise(cookie_);
      point_->Release();
    }
  }
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  bool Advised() const { return cookie_ != 0; }
  // Lets go of the connection point (which holds the object) while staying advised: the
  // object's final release may then come from its last user, and its events still arrive.
  // The sink must outlive the object.
  void LetGo() {
    if (point_) point_->Release();
    point_ = nullptr;
  }
  std::vector<Event> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events of one id with one text.
  int Count(DISPID id, const std::string& text) {
    int n = 0;
    for (const Event& e : Events()) n += (e.id == id && e.text == text);
    return n;
  }
  int Count(DISPID id) {
    int n = 0;
    for (const Event& e : Events()) n += e.id == id;
    return n;
  }
  // Waits up to `limit` for `n` events of the id.
  bool WaitFor(DISPID id, int n, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Count(id) < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != DIID__IDualZDCoreEvents) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    std::string text;
    if (params && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR && params->rgvarg[0].bstrVal) {
      BSTR b = params->rgvarg[0].bstrVal;
      text = platform_utf16_to_utf8(std::u16string(b, SysStringLen(b)));
    }
    std::lock_guard lock(mutex_);
    events_.push_back({id, std::move(text)});
    return S_OK;
  }

 private:
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::vector<Event> events_;
};

// IUnknown for a stand-in's own object of one interface (a control object): reference counted,
// deleted at its final release, answering only that interface and IUnknown.
#pragma once

#include <atomic>

#include "com/unknown.h"

template <typename Itf, const IID* Iid>
class OutsideSingleObject : public Itf {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != *Iid) return E_NOINTERFACE;
    *ppv = static_cast<Itf*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }

 protected:
  virtual ~OutsideSingleObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// A stand-in class factory's creation function for a class with a public default constructor
// whose object starts with one reference: no aggregation.
template <typename T>
HRESULT OutsideCreate(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = new T;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// Interface-map objects (the runtime's classes). A class derives from ComObjectRoot and its
// interfaces, lists them in an interface map, and may define FinalConstruct and FinalRelease:
//
//   class CThing : public ComObjectRoot, public IThing, public IOther {
//    public:
//     BEGIN_INTERFACE_MAP(CThing)
//       INTERFACE_ENTRY(IID_IThing, IThing)   // the first entry also serves as IUnknown
//       INTERFACE_ENTRY(IID_IOther, IOther)
//     END_INTERFACE_MAP()
//     HRESULT FinalConstruct();               // optional
//     void FinalRelease();                    // optional
//   };
//
// ComCreateInstance<CThing>(outer, riid, ppv) makes it plain (ComObject) or aggregated
// (ComAggObject): the allocation and construction run inside a handler that turns any
// exception into E_OUTOFMEMORY, the count is held at one during FinalConstruct, then the
// requested interface is queried and the object destroyed again when that fails. FinalRelease
// runs before every destruction, also after a failed FinalConstruct.
#pragma once

#include <new>
#include <utility>

#include "com/unknown.h"

struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*cast)(void* object);
};

class ComObjectRoot {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

 protected:
  ComObjectRoot() = default;
  ~ComObjectRoot() = default;
  // Finds `riid` in a map; IID_IUnknown answers the first entry.
  static HRESULT query_map(void* object, const InterfaceEntry* map, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const InterfaceEntry* e = map; e->iid; ++e) {
      if (*e->iid == riid || (e == map && riid == IID_IUnknown)) {
        IUnknown* unk = e->cast(object);
        unk->AddRef();
        *ppv = unk;
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }
  RefCount ref_;               // a plain object's count
  IUnknown* outer_ = nullptr;  // set for an aggregated object
};

#define BEGIN_INTERFACE_MAP(cls)                       \
  using InterfaceMapClass = cls;                       \
  static const InterfaceEntry* interface_map() {       \
    static const InterfaceEntry entries[] = {
#define INTERFACE_ENTRY(iid, itf) \
  {&(iid), [](void* p) -> IUnknown* { return static_cast<itf*>(static_cast<InterfaceMapClass*>(p)); }},
#define END_INTERFACE_MAP()                                                                     \
  {nullptr, nullptr}};                                                                          \
  return entries;                                                                               \
  }                                                                                             \
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) { return query_map(this, interface_map(), riid, ppv); }

// A plain object: its own IUnknown, the first map entry.
template <class T>
class ComObject final : public T {
 public:
  template <class... Args>
  explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
    ComModuleObjectCreated();
  }
  ~ComObject() { ComModuleObjectDestroyed(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->InternalQueryInterface(riid, ppv); }
  ULONG AddRef() override { return this->ref_.increment(); }
  ULONG Release() override {
    const ULONG n = this->ref_.decrement();
    if (n == 0) {
      this->FinalRelease();
      delete this;
    }
    return n;
  }
};

// The class inside an aggregate: its interfaces' IUnknown calls go to the outer object.
template <class T>
class ComContainedObject final : public T {
 public:
  explicit ComContainedObject(IUnknown* outer) { this->outer_ = outer; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->outer_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return this->outer_->AddRef(); }
  ULONG Release() override { return this->outer_->Release(); }
};

// An aggregated object: this IUnknown is the non-delegating one the outer object holds.
template <class T>
class ComAggObject final : public IUnknown {
 public:
  explicit ComAggObject(IUnknown* outer) : contained(outer) { ComModuleObjectCreated(); }
  ~ComAggObject() { ComModuleObjectDestroyed(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return contained.InternalQueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ref_.increment(); }
  ULONG Release() override {
    const ULONG n = ref_.decrement();
    if (n == 0) {
      contained.FinalRelease();
      delete this;
    }
    return n;
  }
  ComContainedObject<T> contained;

 private:
  RefCount ref_;
};

template <class T>
HRESULT ComCreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  T* object = nullptr;
  IUnknown* unknown = nullptr;  // the new object's own IUnknown
  try {
    if (outer) {
      auto* agg = new ComAggObject<T>(outer);
      object = &agg->contained;
      unknown = agg;
    } else {
      auto* plain = new ComObject<T>();
      object = plain;
      unknown = T::interface_map()->cast(object);
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  unknown->AddRef();  // held during FinalConstruct
  HRESULT hr;
  try {
    hr = object->FinalConstruct();
  } catch (...) {
    hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(riid, ppv);
  unknown->Release();  // destroys the object when no interface was handed out
  return hr;
}

// A plain object made with constructor arguments, handed out as `riid` (E_OUTOFMEMORY when it
// cannot be made); for the platform's own objects, which need no FinalConstruct.
template <class T, class... Args>
HRESULT ComMakeObject(REFIID riid, void** ppv, Args&&... args) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComObject<T>* object = nullptr;
  try {
    object = new ComObject<T>(std::forward<Args>(args)...);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

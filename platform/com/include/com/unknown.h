// IUnknown, class factories and the two object shapes that share one reference count:
// CUnknown with its non-delegating unknown (the filter modules) and the interface-map objects
// of object.h (the runtime).
#pragma once

#include <atomic>

#include "com/types.h"

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// The reference count of every object: atomic, so objects are free-threaded.
class RefCount {
 public:
  explicit RefCount(ULONG start = 0) : n_(start) {}
  ULONG increment() { return n_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG decrement() { return n_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  ULONG value() const { return n_.load(std::memory_order_acquire); }

 private:
  std::atomic<ULONG> n_;
};

// Objects and server locks alive in this module (each deliverable has its own count): what
// DllCanUnloadNow answers from.
void ComModuleObjectCreated();
void ComModuleObjectDestroyed();
void ComModuleLock(bool lock);
bool ComModuleCanUnload();

// Hands out `unk` with a reference added; S_OK.
inline HRESULT GetInterface(IUnknown* unk, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = unk;
  unk->AddRef();
  return S_OK;
}

struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;
};

// Base of the filter modules' objects. Created with an outer unknown it is aggregated: its
// interfaces' IUnknown calls go to the outer object, which holds the inner's non-delegating
// unknown (what NonDelegatingQueryInterface answers for IID_IUnknown). Created without one,
// the object is its own owner. Derived classes answer their interfaces in
// NonDelegatingQueryInterface and pass the rest to the base, and use DECLARE_IUNKNOWN.
class CUnknown : public INonDelegatingUnknown {
 public:
  CUnknown(const char* name, IUnknown* outer, HRESULT* phr = nullptr);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  // The unknown that interfaces of this object delegate to.
  IUnknown* GetOwner() const { return owner_; }
  const char* Name() const { return name_; }

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

 protected:
  RefCount m_cRef;

 private:
  // The object's non-delegating IUnknown: forwards to the NonDelegating operations.
  struct Inner : IUnknown {
    CUnknown* self;
    explicit Inner(CUnknown* s) : self(s) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return self->NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return self->NonDelegatingAddRef(); }
    ULONG Release() override { return self->NonDelegatingRelease(); }
  };
  const char* name_;
  Inner inner_;
  IUnknown* owner_;
};

#define DECLARE_IUNKNOWN                                                                        \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                       \
  ULONG Release() override { return GetOwner()->Release(); }

// CUnknown and the module's object count.
#include "com/unknown.h"

namespace {
// This module's objects and server locks (hidden: every module has its own).
std::atomic<long> g_objects{0};
// Counted apart from objects, since ComModuleCanUnload says yes only when both counts are zero.
std::atomic<long> g_locks{0};
}  // namespace

void ComModuleObjectCreated() { g_objects.fetch_add(1, std::memory_order_relaxed); }
void ComModuleObjectDestroyed() { g_objects.fetch_sub(1, std::memory_order_acq_rel); }
void ComModuleLock(bool lock) { g_locks.fetch_add(lock ? 1 : -1, std::memory_order_acq_rel); }
bool ComModuleCanUnload() { return g_objects.load() == 0 && g_locks.load() == 0; }

// Without an outer object owner_ points at this object's own inner_, so it is set in both cases.
CUnknown::CUnknown(const char* name, IUnknown* outer, HRESULT*)
    : name_(name), inner_(this), owner_(outer ? outer : &inner_) {
  ComModuleObjectCreated();
}

CUnknown::~CUnknown() { ComModuleObjectDestroyed(); }

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The answer is inner_, not owner_, even when an outer object was given.
  if (riid == IID_IUnknown) return GetInterface(&inner_, ppv);
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return m_cRef.increment(); }

ULONG CUnknown::NonDelegatingRelease() {
  // The count is kept in a local because no member may be read after delete this.
  const ULONG n = m_cRef.decrement();
  if (n == 0) delete this;
  return n;
}

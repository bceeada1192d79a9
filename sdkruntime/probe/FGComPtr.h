// One counted reference held for a scope: the probing graphs' holder of interface pointers.
#pragma once

#include "com/unknown.h"

template <class T>
class FGComPtr {
 public:
  FGComPtr() = default;
  explicit FGComPtr(T* p) : p_(p) {}  // takes over a reference
  FGComPtr(const FGComPtr&) = delete;
  FGComPtr& operator=(const FGComPtr&) = delete;
  FGComPtr(FGComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  FGComPtr& operator=(FGComPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~FGComPtr() { reset(); }
  // A reference of its own to p.
  static FGComPtr Share(T* p) {
    if (p) p->AddRef();
    return FGComPtr(p);
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T** out() {
    reset();
    return &p_;
  }
  void** void_out() { return reinterpret_cast<void**>(out()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller.
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  // Asks p for the interface of this holder.
  template <class U>
  HRESULT QueryFrom(U* p, REFIID iid) {
    if (!p) {
      reset();
      return E_POINTER;
    }
    return p->QueryInterface(iid, void_out());
  }

 private:
  T* p_ = nullptr;
};

// The tests' holder of one COM reference: released when the holder goes or is reset.
#pragma once

namespace zandu::dshowtest {

template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T* operator->() const { return p; }
  void** out() { return reinterpret_cast<void**>(&p); }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace zandu::dshowtest

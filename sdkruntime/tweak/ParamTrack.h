// Keyed effect-parameter tracks as the tweak actions write them into a picture segment.
#pragma once

#include <new>
#include <utility>
#include <vector>

#include "com/bstr.h"

// An owned BSTR that copies by value (allocation failure throws std::bad_alloc).
class OwnedBstr {
 public:
  OwnedBstr() = default;
  explicit OwnedBstr(const OLECHAR* text) : s_(Copy(text)) {}
  OwnedBstr(const OwnedBstr& o) : s_(Copy(o.s_)) {}
  OwnedBstr(OwnedBstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  OwnedBstr& operator=(OwnedBstr o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~OwnedBstr() { SysFreeString(s_); }
  BSTR get() const { return s_; }

 private:
  static BSTR Copy(const OLECHAR* text) {
    if (!text) return nullptr;
    BSTR s = SysAllocString(text);
    if (!s) throw std::bad_alloc();
    return s;
  }
  BSTR s_ = nullptr;
};

// One key: 0 on a track's first key, 1 on every later one; time in 100-ns units from the start
// of the segment; a float (float tracks) or a signed integer (integer tracks).
struct ParamKey {
  BYTE bInterpolated;
  LONGLONG llTime;
  union {
    float fValue;
    LONG lValue;
  };
};

struct ParamTrack {
  OwnedBstr bsName;
  std::vector<ParamKey> keys;
};

struct StringParamKey {
  BYTE bInterpolated;
  LONGLONG llTime;
  OwnedBstr bsValue;
};

struct StringParamTrack {
  OwnedBstr bsName;
  std::vector<StringParamKey> keys;
};

// What the filter's and the streams' parameter tables share: 32-bit fields seen as the types
// the parameters report, and the Yes/No value list.
#pragma once

#include <cstdint>

#include "CModuleConfig.h"
#include "PinIn.h"

namespace m2mux {

template <class T>
T* As(int32_t* field) {
  static_assert(sizeof(T) == sizeof(int32_t));
  return reinterpret_cast<T*>(field);
}

inline void YesNo(ModuleConfig::CBaseParam* p) {
  p->AddValidValue(new ModuleConfig::CLimitImpl<I4>(I4(1), "Yes"));
  p->AddValidValue(new ModuleConfig::CLimitImpl<I4>(I4(0), "No"));
}

// The value as a 32-bit integer (the caller's VARIANT is left as it was).
inline bool VariantLong(const VARIANT* value, LONG& out) {
  VARIANT copy{};
  const bool ok = SUCCEEDED(VariantCopy(&copy, const_cast<VARIANT*>(value))) &&
                  SUCCEEDED(VariantChangeType(&copy, &copy, 0, VT_I4));
  out = ok ? copy.lVal : 0;
  VariantClear(&copy);
  return ok;
}

}  // namespace m2mux

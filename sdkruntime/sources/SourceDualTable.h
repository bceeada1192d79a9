// The picture and video sources' dual bindings beside the shared ones (ZDDualTable.h).
#pragma once

#include "ZDDualTable.h"

// Bindings of the members the source duals share.
#define ZD_DUAL_SOURCE_HEAD(Itf)                                                                               \
  ZDDualBinding{DISPATCH_METHOD, VT_BOOL, {VT_BSTR, VT_UI4},                                                   \
                [](IUnknown* o, VARIANT* a, VARIANT* r) -> HRESULT {                                           \
                  return ZD_DUAL(Itf)->LoadFile(a[0].bstrVal, a[1].ulVal, &r->boolVal);                        \
                }},                                                                                            \
      ZDDualBinding{DISPATCH_METHOD, VT_UNKNOWN, {},                                                           \
                    [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT {                                         \
                      IZDSource* copy = nullptr;                                                               \
                      const HRESULT hr = ZD_DUAL(Itf)->Clone(&copy);                                           \
                      r->punkVal = copy;                                                                       \
                      return hr;                                                                               \
                    }},                                                                                        \
      ZDDualBinding{DISPATCH_METHOD, VT_BOOL, {VT_BSTR},                                                       \
                    [](IUnknown* o, VARIANT* a, VARIANT* r) -> HRESULT {                                       \
                      return ZD_DUAL(Itf)->StartAnalysisProc(a[0].bstrVal, &r->boolVal);                       \
                    }},                                                                                        \
      ZDDualBinding{DISPATCH_METHOD, VT_R8, {},                                                                \
                    [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT { return ZD_DUAL(Itf)->GetAnalysisProgress(&r->dblVal); }}, \
      ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {},                                                             \
                    [](IUnknown* o, VARIANT*, VARIANT*) -> HRESULT { return ZD_DUAL(Itf)->StopAnalysisProc(); }}

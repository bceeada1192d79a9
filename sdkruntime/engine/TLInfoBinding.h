// A fresh timeline-information object bound to a DES timeline: the engine's queries create one
// per query and release it when the query ends.
#pragma once

#include "TLEngine.h"
#include "com/api.h"

// S_OK with one reference in `info`; the creation's or the binding's failure otherwise (and
// `info` null).
inline HRESULT CreateBoundTLInfo(IAMTimeline* timeline, IZDTLInfo** info) {
  *info = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ZDTLInfo, nullptr, kTLCreateContext, IID_IZDTLInfo, reinterpret_cast<void**>(info));
  if (FAILED(hr)) return hr;
  hr = (*info)->SetTimeline(timeline);
  if (FAILED(hr)) {
    (*info)->Release();
    *info = nullptr;
  }
  return hr;
}

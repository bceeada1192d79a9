// The two-step creation of a filter: the constructor, then its Init. A filter whose
// constructor and Init are private names this function a friend.
#pragma once

#include <new>

#include "com/unknown.h"

// Null with E_OUTOFMEMORY when the filter cannot be allocated, null with Init's failure (the
// half-made filter deleted) when Init fails; the filter with S_OK otherwise. The constructor's
// own result is superseded by Init's.
template <class Filter>
CUnknown* FilterCreateInitialised(IUnknown* outer, HRESULT* phr) {
  if (!phr) return nullptr;
  Filter* f = nullptr;
  try {
    f = new Filter(outer, phr);
  } catch (const std::bad_alloc&) {
    *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  const HRESULT hr = f->Init();
  if (FAILED(hr)) {
    delete f;
    *phr = hr;
    return nullptr;
  }
  *phr = S_OK;
  return f;
}

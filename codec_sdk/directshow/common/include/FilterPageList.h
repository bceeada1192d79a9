// ISpecifyPropertyPages::GetPages of a filter with a fixed set of pages.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "com/api.h"
#include "com/persist.h"

// Fills `pages` with `ids` in order (memory from CoTaskMemAlloc, the caller frees it). E_POINTER
// for a null `pages`; E_OUTOFMEMORY with no pages (count 0, null list) when the list cannot be
// allocated.
inline HRESULT FilterPageList(CAUUID* pages, std::initializer_list<CLSID> ids) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(ids.size() * sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  size_t i = 0;
  for (const CLSID& id : ids) pages->pElems[i++] = id;
  pages->cElems = static_cast<ULONG>(ids.size());
  return S_OK;
}

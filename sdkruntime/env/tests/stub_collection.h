// A source collection over a plain vector for test fakes: it answers Size and Source (with a
// reference added; a null entry answers no source and S_OK) and E_NOTIMPL for the rest; it is
// not reference counted (it lives on the test's stack or in its fixture).
#pragma once

#include <vector>

#include "ZDInterfaces.h"

class StubCollection final : public IZDSourceCollection {
 public:
  std::vector<IZDSource*> sources;  // not owned
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT get_Size(ULONG* n) override { return *n = static_cast<ULONG>(sources.size()), S_OK; }
  HRESULT get_Source(ULONG i, IZDSource** s) override {
    if (i >= sources.size()) return E_INVALIDARG;
    *s = sources[i];  // a null entry: the collection answers no source there
    if (*s) (*s)->AddRef();
    return S_OK;
  }
#define ZD_NOT(sig) \
  HRESULT sig override { return E_NOTIMPL; }
  ZD_NOT(Clear()) ZD_NOT(AddSourceFile(ULONG, BSTR, ULONG)) ZD_NOT(AddSource(ULONG, IZDSource*, ULONG))
  ZD_NOT(MoveSource(ULONG, ULONG)) ZD_NOT(RemoveSource(ULONG, IZDSource**)) ZD_NOT(StartAnalysisProc(ULONG))
  ZD_NOT(GetAnalysisProgress(double*)) ZD_NOT(StopAnalysisProc())
#undef ZD_NOT
};

// Stubs until the area is built.
#include "CZDCore.h"

HRESULT CZDCore::ConfigRenderTL2File(BSTR) { return E_NOTIMPL; }
HRESULT CZDCore::StartRenderTL2FileProc(BSTR, DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CZDCore::RefreshTL2File(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CZDCore::GetRenderTL2FileProgress(double*) { return E_NOTIMPL; }
HRESULT CZDCore::StopRenderTL2FileProc() { return E_NOTIMPL; }

// Stubs until the area is built.
#include "CZDCore.h"

HRESULT CZDCore::CreateZDSource(ULONG, IZDSource** ppZDSrc) { return E_NOTIMPL; }
HRESULT CZDCore::AddSourceFile(ULONG, BSTR, ULONG) { return E_NOTIMPL; }
HRESULT CZDCore::AddSource(ULONG, IZDSource*, ULONG) { return E_NOTIMPL; }
HRESULT CZDCore::SetActiveZDStyle(BSTR) { return E_NOTIMPL; }
HRESULT CZDCore::GetActiveZDStyle(BSTR*) { return E_NOTIMPL; }
HRESULT CZDCore::StartAnalysisProc(ULONG) { return E_NOTIMPL; }
HRESULT CZDCore::GetAnalysisProgress(double*) { return E_NOTIMPL; }
HRESULT CZDCore::StopAnalysisProc() { return E_NOTIMPL; }
HRESULT CZDCore::CreateZDRenderer(ULONG, IUnknown** ppIZDRender) { return E_NOTIMPL; }
HRESULT CZDCore::CreateZDTextFormatObj(IZDTextFormat** ppIZDTextFmt) { return E_NOTIMPL; }

#include "CZDCore.h"

HRESULT CZDCore::Init(ULONG dwMode, VARIANT_BOOL* pbSucceeded) { return E_NOTIMPL; }
HRESULT CZDCore::CreateZDSource(ULONG dwType, IDispatch** ppIZDSource) { return E_NOTIMPL; }
HRESULT CZDCore::AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags, VARIANT_BOOL* pbSucceeded) { return E_NOTIMPL; }
HRESULT CZDCore::AddSource(ULONG dwType, IDispatch* pZDSrc, ULONG dwLoadFlags, VARIANT_BOOL* pbSucceeded) { return E_NOTIMPL; }
HRESULT CZDCore::SetActiveZDStyle(BSTR bsStyName, VARIANT_BOOL* pbSucceeded) { return E_NOTIMPL; }
HRESULT CZDCore::StartAnalysisProc(ULONG dwReserved, VARIANT_BOOL* pbSucceeded) { return E_NOTIMPL; }
HRESULT CZDCore::MakeZanduTimeline(ULONG dwMode, double lfDur, VARIANT_BOOL* pbSucceeded) { return E_NOTIMPL; }
HRESULT CZDCore::SetupRenderTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain, VARIANT_BOOL* pbSucceeded) { return E_NOTIMPL; }
HRESULT CZDCore::StartRenderTL2FileProc(BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain, VARIANT_BOOL* pbSucceeded) { return E_NOTIMPL; }
HRESULT CZDCore::GetStyleCollection(IDispatch** ppZDStyColl) { return E_NOTIMPL; }

const ComDispatchTable& ZDCoreDispatchTable() {
  static const ComDispatchTable table = *ZDDispatchTable(IID_IDualZDCore);
  return table;
}

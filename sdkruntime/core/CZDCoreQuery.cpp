// Stubs until the area is built.
#include "CZDCore.h"

HRESULT CZDCore::GetPostMakeStatus(ULONG*) { return E_NOTIMPL; }
HRESULT CZDCore::GetPostMakeStatusData(ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT CZDCore::GetTLSegmentInfoCount(ULONG, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT CZDCore::GetTLSegmentInfo(ULONG, ULONG, ULONG, LONG*, double*, double*, double*, double*) { return E_NOTIMPL; }
HRESULT CZDCore::GetTLSegmentsCountAt(ULONG, ULONG, double, ULONG*) { return E_NOTIMPL; }
HRESULT CZDCore::GetTLSegmentInfoAt(ULONG, ULONG, double, ULONG, LONG*, double*, double*, double*, double*, double*) { return E_NOTIMPL; }
HRESULT CZDCore::TLSnapshotAt(ULONG, double, ULONG, ULONG, BSTR) { return E_NOTIMPL; }
HRESULT CZDCore::Timeline2File(ULONG, BSTR) { return E_NOTIMPL; }
HRESULT CZDCore::File2Timeline(BSTR, ULONG) { return E_NOTIMPL; }

// Stubs until the area is built.
#include "CZDCore.h"

HRESULT CZDCore::MakeZanduTimeline(ULONG, double) { return E_NOTIMPL; }
HRESULT CZDCore::GetMakeProgress(double*) { return E_NOTIMPL; }
HRESULT CZDCore::CancelMake() { return E_NOTIMPL; }
HRESULT CZDCore::GetTimelineDuration(ULONG, double*) { return E_NOTIMPL; }

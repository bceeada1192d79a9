// Stubs until the area is built.
#include "CZDCore.h"

HRESULT CZDCore::SetupTweakTL(ULONG, DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CZDCore::RefreshTweakTL(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CZDCore::GetTweakTLRenderStatus(ULONG*) { return E_NOTIMPL; }
HRESULT CZDCore::ShutdownTweakTL() { return E_NOTIMPL; }
HRESULT CZDCore::GetTweakTLRenderVolume(double*) { return E_NOTIMPL; }
HRESULT CZDCore::SetTweakTLRenderVolume(double) { return E_NOTIMPL; }
HRESULT CZDCore::ClearTweakTLInfo(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CZDCore::PlayTweakTL() { return E_NOTIMPL; }
HRESULT CZDCore::PauseTweakTL(double*) { return E_NOTIMPL; }
HRESULT CZDCore::StopTweakTL() { return E_NOTIMPL; }
HRESULT CZDCore::GetTweakTLPlayLocation(double*) { return E_NOTIMPL; }
HRESULT CZDCore::SeekToTweakTLPlayLocation(double) { return E_NOTIMPL; }
HRESULT CZDCore::TweakTLSegment(double, IZDSource*, double, double) { return E_NOTIMPL; }
HRESULT CZDCore::PopTweakTL(double*, IZDSource** ppZDSrc, double*, double*) { return E_NOTIMPL; }
HRESULT CZDCore::PopTweakTLAt(double, double*, IZDSource** ppZDSrc, double*, double*) { return E_NOTIMPL; }
HRESULT CZDCore::GetTweakTLInfo(ULONG, double*, IZDSource** ppZDSrc, double*, double*) { return E_NOTIMPL; }
HRESULT CZDCore::get_TweakTLInfoCount(ULONG*) { return E_NOTIMPL; }

// Stubs until the area is built.
#include "CZDCore.h"

HRESULT CZDCore::SetupRenderTL2Wnd(ULONG, DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CZDCore::RefreshTL2Wnd(ULONG, DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CZDCore::SetRenderTL2WndVolume(ULONG, double) { return E_NOTIMPL; }
HRESULT CZDCore::GetRenderTL2WndVolume(ULONG, double*) { return E_NOTIMPL; }
HRESULT CZDCore::GetRenderTL2WndStatus(ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT CZDCore::StartRenderTL2WndProc(ULONG) { return E_NOTIMPL; }
HRESULT CZDCore::StopRenderTL2WndProc(ULONG) { return E_NOTIMPL; }
HRESULT CZDCore::PauseRenderTL2WndProc(ULONG, double*) { return E_NOTIMPL; }
HRESULT CZDCore::GetRenderTL2WndProgress(ULONG, double*) { return E_NOTIMPL; }
HRESULT CZDCore::SeekToTL2WndProgress(ULONG, double) { return E_NOTIMPL; }
HRESULT CZDCore::ShutdownRenderTL2Wnd(ULONG) { return E_NOTIMPL; }
HRESULT CZDCore::SwitchRenderTL2FullScreen(ULONG, VARIANT_BOOL) { return E_NOTIMPL; }

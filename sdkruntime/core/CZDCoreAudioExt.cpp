// Stubs until the area is built.
#include "CZDCore.h"

HRESULT CZDCore::SetupAudioExt(ULONG, DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CZDCore::RefreshAudioExt(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CZDCore::GetAudioExtRenderStatus(ULONG*) { return E_NOTIMPL; }
HRESULT CZDCore::ShutdownAudioExt() { return E_NOTIMPL; }
HRESULT CZDCore::GetAudioExtRenderVolume(double*) { return E_NOTIMPL; }
HRESULT CZDCore::SetAudioExtRenderVolume(double) { return E_NOTIMPL; }
HRESULT CZDCore::UpdateAudioExtTrackMix() { return E_NOTIMPL; }
HRESULT CZDCore::PlayAudioExt() { return E_NOTIMPL; }
HRESULT CZDCore::PauseAudioExt(double*) { return E_NOTIMPL; }
HRESULT CZDCore::StopAudioExt() { return E_NOTIMPL; }
HRESULT CZDCore::GetAudioExtPlayLocation(double*) { return E_NOTIMPL; }
HRESULT CZDCore::SeekToAudioExtPlayLocation(double) { return E_NOTIMPL; }
HRESULT CZDCore::ClearAudioExtInfo(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CZDCore::PushAudioExtFile(BSTR, double, double, LONG, VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CZDCore::PopAudioExt(double*, double*, LONG*, BSTR*) { return E_NOTIMPL; }
HRESULT CZDCore::RemoveAudioExtByFile(BSTR, double*, double*, LONG*) { return E_NOTIMPL; }
HRESULT CZDCore::PopAudioExtAt(double, double*, double*, LONG*, BSTR*) { return E_NOTIMPL; }
HRESULT CZDCore::GetAudioExt(ULONG, double*, double*, LONG*, BSTR*) { return E_NOTIMPL; }
HRESULT CZDCore::GetCachedStackedAudioExt(ULONG, double*, double*, LONG*, BSTR*) { return E_NOTIMPL; }
HRESULT CZDCore::CacheStackedAudioExtAt(double, double, ULONG*) { return E_NOTIMPL; }
HRESULT CZDCore::get_AudioExtCount(ULONG*) { return E_NOTIMPL; }

// Persistence of a module's parameters in streams and in the registry.
#include "ModuleConfig.h"

HRESULT KVModuleConfig::Load(IStream*) { return E_NOTIMPL; }
HRESULT KVModuleConfig::Save(IStream*, BOOL) { return E_NOTIMPL; }
HRESULT KVModuleConfig::GetSizeMax(ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT KVModuleConfig::SaveToRegistry(HKEY, LPCWSTR, BOOL) { return E_NOTIMPL; }
HRESULT KVModuleConfig::LoadFromRegistry(HKEY, LPCWSTR, BOOL) { return E_NOTIMPL; }

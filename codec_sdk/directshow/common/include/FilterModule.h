// Steps every filter module with settings and pages repeats: the per-host registry key of its
// settings, the About page's version line, and the module's registration with its
// HKEY_CLASSES_ROOT "Filter\{CLSID}" key.
#pragma once

#include <string>

#include "registry/registry.h"
#include "ui/resources.h"
#include "win32/text.h"

// The settings key: `base`, a backslash and the host's file name (`host` null: this process's
// executable); `base` + "\Default" when that name is shorter than two characters (`perHost`
// then false).
std::u16string FilterSettingsKey(const char16_t* base, const char* host, bool* perHost = nullptr);
std::u16string FilterDefaultSettingsKey(const char16_t* base);

// "Version %d.%d.%d (build %d)" from the module's version resource 1, or "Version info is not
// available".
std::string FilterVersionText(HINSTANCE instance);

// HKEY_CLASSES_ROOT "Filter\{CLSID}" of a filter; its creation as an empty key (ERROR_SUCCESS
// when it exists afterwards).
std::u16string FilterModuleKey(const CLSID& clsid);
LSTATUS FilterModuleCreateKey(const CLSID& clsid);

// DllRegisterServer: the module's factory table and filters, then the empty key
// "Filter\{CLSID}" (E_FAIL when the table cannot be registered). DllUnregisterServer: the
// table, and the key once that succeeded. In its own file: only modules that call them need
// the factory table.
HRESULT FilterModuleRegister(const CLSID& clsid);
HRESULT FilterModuleUnregister(const CLSID& clsid);

// IBaseFilter::QueryVendorInfo of the filters: a single space, in memory from CoTaskMemAlloc
// (the caller frees it). E_POINTER for a null `info`, E_OUTOFMEMORY when it cannot be allocated.
HRESULT FilterVendorInfo(LPWSTR* info);

// The module's values: the factory table (the filter, then its About and Settings pages),
// setup and mapper data, categories, the per-host settings key and the unregistration that
// also deletes the settings key.
#pragma once

#include <string>

#include "FilterFrame.h"

inline constexpr CLSID CLSID_L2AboutPage = {0xEE6EC468, 0x093F, 0x41B7, {0x85, 0xAC, 0xD8, 0xAD, 0x4D, 0x88, 0xAA, 0x97}};
inline constexpr CLSID CLSID_L2SettingsPage = {0xEA4FA8FA, 0xCBD6, 0x4EFC, {0x82, 0x37, 0xA0, 0x77, 0x7C, 0xF1, 0xB8, 0xC0}};

const FilterModuleDesc& L2ModuleDesc();
// "Software\Korvane (Zandu)\Korvane (Zandu) Layer II Audio Encoder\<host file name>", or empty.
std::u16string L2HostKey();
// DllUnregisterServer: the module's entries, then the settings key of every host.
HRESULT L2Unregister();

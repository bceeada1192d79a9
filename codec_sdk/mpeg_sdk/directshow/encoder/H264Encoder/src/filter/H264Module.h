// The module's values: the factory table (the filter, then its About, Main settings and
// Advanced settings pages), setup and mapper data, the host key, and unregistration.
#pragma once

#include <string>

#include "FilterFrame.h"

inline constexpr CLSID CLSID_H264AboutPage = {0x3E439531, 0xC9A4, 0x43ED, {0x8D, 0xCA, 0x3D, 0x64, 0xEB, 0x5B, 0xD0, 0xBA}};
inline constexpr CLSID CLSID_H264MainPage = {0x2869C45E, 0x094C, 0x49C0, {0xA1, 0x71, 0x24, 0xA8, 0x2E, 0x88, 0x70, 0xC0}};
inline constexpr CLSID CLSID_H264AdvancedPage = {0x1575DF56, 0xDE76, 0x48B1, {0xA9, 0x37, 0x77, 0x54, 0x2B, 0x74, 0xEE, 0x45}};

const FilterModuleDesc& H264ModuleDesc();
// "Software\Korvane (Zandu)\Korvane (Zandu) AVC/H.264 Video Encoder\" and the host's file name
// (empty: no key).
std::u16string H264HostKey();
// DllRegisterServer: the frame's registration, then the empty key HKEY_CLASSES_ROOT
// "Filter\{CLSID}" of the filter.
HRESULT H264Register();
// DllUnregisterServer: the frame's unregistration, then the settings key under
// HKEY_CURRENT_USER with every host's key below it.
HRESULT H264Unregister();

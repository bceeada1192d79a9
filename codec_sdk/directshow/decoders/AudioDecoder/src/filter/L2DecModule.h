// The module's values: the factory table (the filter, then its two pages), setup data and the
// registration with the decoder's capability value.
#pragma once

#include "FilterFrame.h"

inline constexpr CLSID CLSID_L2DecAboutPage = {0xA9B1DED0, 0xC7A6, 0x4A79, {0x97, 0x44, 0x71, 0xAE, 0x7E, 0xC4, 0x2F, 0xE4}};
inline constexpr CLSID CLSID_L2DecSettingsPage = {0x38D37BF0, 0xA52C, 0x43E8, {0x8B, 0xF1, 0xD9, 0x68, 0x6F, 0x5D, 0xC1, 0xBF}};

const FilterModuleDesc& L2DecModuleDesc();
// DllRegisterServer: the frame's registration, then the capability value under the legacy
// category's instance key of the filter when that key exists.
HRESULT L2DecRegister();

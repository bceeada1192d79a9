// The module's values: the factory table (the filter, then its Settings and About pages),
// setup and mapper data.
#pragma once

#include "FilterFrame.h"

inline constexpr CLSID CLSID_AACSettingsPage = {0xC2C8C7ED, 0x8422, 0x446D, {0x93, 0xE5, 0x5D, 0x77, 0x27, 0xBF, 0xD9, 0x8A}};
inline constexpr CLSID CLSID_AACAboutPage = {0x80292443, 0xEC97, 0x47C7, {0xB8, 0x4B, 0x68, 0x94, 0x42, 0xF7, 0xA0, 0x47}};

const FilterModuleDesc& AACModuleDesc();

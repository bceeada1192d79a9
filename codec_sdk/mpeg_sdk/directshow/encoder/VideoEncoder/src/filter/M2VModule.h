// The module's values: the factory table (the filter, then its pages), setup and mapper data,
// categories and capabilities, and the per-host settings key.
#pragma once

#include <string>

#include "FilterFrame.h"

inline constexpr CLSID CLSID_M2VAboutPage = {0xCDCAAFA0, 0xEDD8, 0x45B9, {0x88, 0x5C, 0xD3, 0xCD, 0x18, 0xD7, 0xA5, 0x25}};
inline constexpr CLSID CLSID_M2VMainPage = {0xB8E63D70, 0x327F, 0x4284, {0xBE, 0x4C, 0x57, 0xE9, 0x5B, 0x40, 0x42, 0xAB}};
inline constexpr CLSID CLSID_M2VAdvancedPage = {0x4CBABC20, 0xAA5B, 0x4006, {0xB6, 0x35, 0xCE, 0xFA, 0x7C, 0xE6, 0xB1, 0x9F}};

const FilterModuleDesc& M2VModuleDesc();
// "Software\Korvane (Zandu)\<filter name>\<host file name>", or empty.
std::u16string M2VHostKey();

// The module's values: the factory table (the filter, then its Settings and About pages) and
// the setup data of its two pins.
#pragma once

#include "FilterFrame.h"
#include "com/unknown.h"

inline constexpr CLSID CLSID_AACDecSettingsPage = {0x4277CBD5, 0xC7A5, 0x4EC5, {0xA1, 0x27, 0xC7, 0xBA, 0x83, 0x06, 0xB9, 0xA5}};
inline constexpr CLSID CLSID_AACDecAboutPage = {0xE959E45C, 0xDB2A, 0x44D6, {0x9B, 0x43, 0x65, 0x27, 0x8E, 0x7B, 0x57, 0x1F}};

enum AACDecResourceIds {
  IDD_AACDEC_SETTINGS = 202,
  IDS_AACDEC_SETTINGS = 102,
  IDC_AACDEC_CHANNELS = 1044,
  IDC_AACDEC_DEPTH = 1045,
  IDC_AACDEC_DEPTH_LABEL = 1046,
};

const FilterModuleDesc& AACDecModuleDesc();
void AACDecRegisterResources();
CUnknown* AACDecCreateSettingsPage(IUnknown* outer, HRESULT* phr);
CUnknown* AACDecCreateAboutPage(IUnknown* outer, HRESULT* phr);

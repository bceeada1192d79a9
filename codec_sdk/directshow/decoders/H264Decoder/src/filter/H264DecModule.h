// The module's values: the factory table (the filter, then its About and Settings pages),
// the setup data of its three pins, and its resources.
#pragma once

#include "FilterFrame.h"
#include "com/unknown.h"

inline constexpr CLSID CLSID_H264DecAboutPage = {0xBA76D9D5, 0xE8CA, 0x40AD, {0xBB, 0xAF, 0x81, 0x8F, 0x21, 0xEB, 0xF2, 0xF3}};
inline constexpr CLSID CLSID_H264DecSettingsPage = {0x1BD19D1D, 0x9333, 0x45DE, {0x9F, 0x43, 0x98, 0xDD, 0x84, 0x47, 0x2D, 0x72}};

enum H264DecResourceIds {
  IDS_H264DEC_ABOUT = 101,
  IDS_H264DEC_SETTINGS = 102,
  IDB_H264DEC_LOGO = 102,
  IDD_H264DEC_ABOUT = 130,
  IDD_H264DEC_SETTINGS = 131,
};

const FilterModuleDesc& H264DecModuleDesc();
void H264DecRegisterResources();
CUnknown* H264DecCreateAboutPage(IUnknown* outer, HRESULT* phr);
CUnknown* H264DecCreateSettingsPage(IUnknown* outer, HRESULT* phr);

// The module's pages and resources: the Settings page (dialog 101) and the About page (dialog
// 102 with the logo 118), the string table and the version record.
#pragma once

#include "com/unknown.h"

enum L2ResourceIds {
  IDD_L2_SETTINGS = 101,
  IDD_L2_ABOUT = 102,
  IDS_L2_SETTINGS = 103,
  IDS_L2_ABOUT = 104,
  IDB_L2_LOGO = 118,
};

enum L2SettingsControls {
  IDC_L2_ORIGINAL = 1004,
  IDC_L2_RATE_LIST = 1007,
  IDC_L2_STEREO = 1017,
  IDC_L2_JOINT = 1018,
  IDC_L2_DUAL = 1019,
  IDC_L2_MONO = 1020,
  IDC_L2_COPYRIGHT = 1021,
  IDC_L2_CRC = 1022,
  IDC_L2_OUTPUT = 1054,
  IDC_L2_LAYER_LIST = 1055,
  IDC_L2_INPUT = 1062,
};

void L2RegisterResources();
CUnknown* L2CreateSettingsPage(IUnknown* outer, HRESULT* phr);
CUnknown* L2CreateAboutPage(IUnknown* outer, HRESULT* phr);

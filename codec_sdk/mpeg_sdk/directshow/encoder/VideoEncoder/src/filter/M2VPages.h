// The module's pages and resources: dialogs 129 (main page), 130 (the list page fills it) and
// 131 (About), the string table, the About logo and the version record.
#pragma once

#include "com/unknown.h"

enum M2VResourceIds {
  IDD_M2V_MAIN = 129,
  IDD_M2V_ADVANCED = 130,
  IDD_M2V_ABOUT = 131,
  IDS_M2V_FILTER = 103,
  IDS_M2V_MAIN = 104,
  IDS_M2V_ABOUT = 105,
  IDS_M2V_PROPERTIES = 106,
  IDS_M2V_ADVANCED = 107,
  IDS_M2V_FILTER_UPPER = 109,
  IDB_M2V_LOGO = 135,
};

// Makes the module's resources known (idempotent).
void M2VRegisterResources();
CUnknown* M2VCreateAboutPage(IUnknown* outer, HRESULT* phr);
CUnknown* M2VCreateMainPage(IUnknown* outer, HRESULT* phr);
CUnknown* M2VCreateAdvancedPage(IUnknown* outer, HRESULT* phr);

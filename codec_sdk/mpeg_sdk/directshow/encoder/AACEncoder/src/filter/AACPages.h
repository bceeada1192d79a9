// The module's pages and resources: the Settings page (dialog 101) and the About page
// (dialog 102 with the logo 108), the string table and the version record.
#pragma once

#include "com/unknown.h"

enum AACResourceIds {
  IDD_AAC_SETTINGS = 101,
  IDD_AAC_ABOUT = 102,
  IDS_AAC_SETTINGS = 103,
  IDS_AAC_ABOUT = 104,
  IDB_AAC_LOGO = 108,
};

// Makes the module's resources known (idempotent).
void AACRegisterResources();
CUnknown* AACCreateSettingsPage(IUnknown* outer, HRESULT* phr);
CUnknown* AACCreateAboutPage(IUnknown* outer, HRESULT* phr);

// The module's pages and resources: dialogs 129 (Main settings), 130 (the list page fills it)
// and 131 (About), the string table and the About logo.
#pragma once

#include <string>

#include "com/unknown.h"

enum H264ResourceIds {
  IDD_H264_MAIN = 129,
  IDD_H264_ADVANCED = 130,
  IDD_H264_ABOUT = 131,
  IDS_H264_FILTER = 103,
  IDS_H264_MAIN = 104,
  IDS_H264_ABOUT = 105,
  IDS_H264_PROPERTIES = 106,
  IDS_H264_ADVANCED = 107,
  IDS_H264_FILTER_UPPER = 109,
  IDB_H264_LOGO = 134,
};

// The About page's lines: 0 product (control 1054), 1 version (1055), 2 notice (1056), 3 web
// address (1057).
std::string H264AboutText(int line);
// Makes the module's resources known (idempotent).
void H264RegisterResources();
CUnknown* H264CreateAboutPage(IUnknown* outer, HRESULT* phr);
CUnknown* H264CreateMainPage(IUnknown* outer, HRESULT* phr);
CUnknown* H264CreateAdvancedPage(IUnknown* outer, HRESULT* phr);

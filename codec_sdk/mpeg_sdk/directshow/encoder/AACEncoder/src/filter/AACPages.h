// The module's pages and resources: the Settings page (dialog 101) with its live status lines
// and the About page (dialog 102 with the logo 108), the string table and the version record.
#pragma once

#include <string>

#include "com/unknown.h"

enum AACResourceIds {
  IDD_AAC_SETTINGS = 101,
  IDD_AAC_ABOUT = 102,
  IDS_AAC_SETTINGS = 103,
  IDS_AAC_ABOUT = 104,
  IDB_AAC_LOGO = 108,
};

enum AACSettingsControls {
  IDC_AAC_MPEG2 = 1004,
  IDC_AAC_MPEG4 = 1005,
  IDC_AAC_RAW = 1008,
  IDC_AAC_ADTS = 1009,
  IDC_AAC_RATE_LIST = 1010,
  IDC_AAC_VBR = 1013,
  IDC_AAC_KBPS = 1014,
  IDC_AAC_CUTOFF = 1016,
  IDC_AAC_FRAMES = 1017,
  IDC_AAC_RATE = 1018,
  IDC_AAC_LC = 1020,
  IDC_AAC_HE1 = 1021,
  IDC_AAC_HE2 = 1022,
};

// Makes the module's resources known (idempotent).
void AACRegisterResources();
CUnknown* AACCreateSettingsPage(IUnknown* outer, HRESULT* phr);
CUnknown* AACCreateAboutPage(IUnknown* outer, HRESULT* phr);
// The status lines for a frame count, byte count and core rate: "%d frames encoded" and
// "%.2f kbps" (bytes x rate / (frames x 128000), 0 without frames).
std::string AACFramesLine(int frames);
std::string AACRateLine(int frames, int bytes, int core_rate);

#include "M2VPages.h"

#include <new>

#include "FramePages.h"
#include "M2VSettings.h"
#include "ui/resources.h"

namespace {

const char kAnchor = 0;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;

const UiDialogItem kAboutItems[] = {
    {"Static", "", 1054, kStatic, 32, 66, 140, 8},
    {"Static", "", 1055, kStatic, 32, 76, 140, 8},
    {"Static", "", 1020, kStatic, 32, 86, 140, 16},
};
const UiDialogTemplate kDialogs[] = {
    {IDD_M2V_MAIN, WS_CHILD, 300, 220, "", "MS Sans Serif", 8, nullptr, 0},
    {IDD_M2V_ADVANCED, WS_CHILD, 300, 220, "", "MS Sans Serif", 8, nullptr, 0},
    {IDD_M2V_ABOUT, WS_CHILD, 178, 142, "", "MS Sans Serif", 8, kAboutItems, 3},
};
const UiStringResource kStrings[] = {
    {IDS_M2V_FILTER, "filter"},         {IDS_M2V_MAIN, "Main Settings"},         {IDS_M2V_ABOUT, "About"},
    {IDS_M2V_PROPERTIES, "Properties"}, {IDS_M2V_ADVANCED, "Advanced Settings"}, {IDS_M2V_FILTER_UPPER, "FILTER"},
};
const UiBitmapResource kBitmaps[] = {{IDB_M2V_LOGO, 96, 48, 32}};
const VS_FIXEDFILEINFO kVersion = {0xFEEF04BD, 0x10000, 0x00010000, 0x00000000, 0x00010000, 0, 0x3F, 0, 4, 2, 0, 0, 0};
const UiModuleResources kResources = {kDialogs, 3, kStrings, 6, nullptr, 0, kBitmaps, 1, &kVersion};

}  // namespace

void M2VRegisterResources() { ui_register_resources(ui_module_instance(&kAnchor), &kResources); }

CUnknown* M2VCreateAboutPage(IUnknown* outer, HRESULT* phr) {
  M2VRegisterResources();
  CUnknown* page = new (std::nothrow) FrameAboutPage(outer, IDD_M2V_ABOUT, IDS_M2V_ABOUT,
                                                     "Korvane (Zandu) MPEG-2 Video Encoder-Pro", "2007/08/30",
                                                     "Free software of the zandu media toolkit");
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

CUnknown* M2VCreateAdvancedPage(IUnknown* outer, HRESULT* phr) {
  M2VRegisterResources();
  CUnknown* page =
      new (std::nothrow) FrameListPage(outer, IDD_M2V_ADVANCED, IDS_M2V_ADVANCED, {&m2v_id::is_running, "%.2f", false});
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

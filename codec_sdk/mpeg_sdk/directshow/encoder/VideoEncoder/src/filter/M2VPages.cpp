/*
 * Holds the dialog layouts, strings, logo and version record as constant tables and creates the
 * three property pages. Each create function first registers the tables, so a page's dialog can be
 * found whichever page the host asks for first, and then allocates the page object. The tables are
 * linked by pointer with separate counts, so a row added to one may need a count changed in
 * another.
 */
#include "M2VPages.h"

#include <new>

#include "FramePages.h"
#include "M2VMainPage.h"
#include "M2VSettings.h"
#include "ui/resources.h"

namespace {

// Only the address matters: M2VRegisterResources passes it to ui_module_instance as a place inside
// this module. The value is not read here.
const char kAnchor = 0;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;

// These lines start blank; the text for the About page goes to the FrameAboutPage constructor
// instead. The length 3 is repeated by hand in kDialogs.
const UiDialogItem kAboutItems[] = {
    {"Static", "", 1054, kStatic, 32, 66, 140, 8},
    {"Static", "", 1055, kStatic, 32, 76, 140, 8},
    {"Static", "", 1020, kStatic, 32, 86, 140, 16},
};
// The main page: "Generic", "Bitrate Control" and "Gop structure" on the left, the input
// information and statistics on the right.
constexpr DWORD kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// UDS_SETBUDDYINT makes a spin box write its position into its buddy edit, but without
// UDS_AUTOBUDDY the order of the items does not pair them. The buddy has to be set by code.
constexpr DWORD kSpin = WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
// The four numbers are x, y, width and height in dialog units. Labels with id -1 are fixed text,
// while the three rate labels have ids because the bit-rate mode changes their wording. A combo
// box's height includes its dropped list, which is why lists 80 or 120 high can sit in rows 12
// apart. The lowest group ends at 174 + 42 = 216 and the right-hand groups at 178 + 118 = 296,
// just inside the 300 by 220 dialog.
const UiDialogItem kMainItems[] = {
    {"Button", "Generic", -1, kGroup, 4, 2, 170, 104},
    {"Static", "MPEG preset:", -1, kStatic, 8, 14, 60, 8},
    {"ComboBox", "", IDC_M2V_VIDEO_TYPE, kList, 70, 12, 100, 120},
    {"Static", "Video Format:", -1, kStatic, 8, 26, 60, 8},
    {"ComboBox", "", IDC_M2V_VIDEO_FORMAT, kList, 70, 24, 100, 80},
    {"Static", "Profile:", -1, kStatic, 8, 38, 60, 8},
    {"ComboBox", "", IDC_M2V_PROFILE, kList, 70, 36, 100, 80},
    {"Static", "Level:", -1, kStatic, 8, 50, 60, 8},
    {"ComboBox", "", IDC_M2V_LEVEL, kList, 70, 48, 100, 80},
    {"Static", "Picture type:", -1, kStatic, 8, 62, 60, 8},
    {"ComboBox", "", IDC_M2V_PICTURE_TYPE, kList, 70, 60, 100, 80},
    {"Static", "Field order:", -1, kStatic, 8, 74, 60, 8},
    {"ComboBox", "", IDC_M2V_FIELD_ORDER, kList, 70, 72, 100, 80},
    {"Static", "Pulldown:", -1, kStatic, 8, 86, 60, 8},
    {"ComboBox", "", IDC_M2V_PULLDOWN, kList, 70, 84, 100, 80},
    {"Static", "Aspect ratio:", -1, kStatic, 8, 98, 60, 8},
    {"ComboBox", "", IDC_M2V_ASPECT, kList, 70, 96, 100, 120},
    {"Button", "Bitrate Control", -1, kGroup, 4, 108, 170, 64},
    {"Static", "Mode:", -1, kStatic, 8, 120, 60, 8},
    {"ComboBox", "", IDC_M2V_RATE_MODE, kList, 70, 118, 100, 80},
    {"Static", "Pass:", -1, kStatic, 8, 132, 60, 8},
    {"ComboBox", "", IDC_M2V_PASS, kList, 70, 130, 100, 80},
    {"Static", "Bit-rate (Kb/s):", IDC_M2V_RATE_LABEL, kStatic, 8, 144, 80, 8},
    {"Edit", "", IDC_M2V_RATE, kEdit, 100, 142, 70, 10},
    {"Static", "Max. rate (Kb/s):", IDC_M2V_MAX_RATE_LABEL, kStatic, 8, 154, 80, 8},
    {"Edit", "", IDC_M2V_MAX_RATE, kEdit, 100, 152, 70, 10},
    {"Static", "VBV buf. size (16 kbit):", IDC_M2V_VBV_LABEL, kStatic, 8, 164, 80, 8},
    {"Edit", "", IDC_M2V_VBV, kEdit, 100, 162, 70, 10},
    {"Button", "Gop structure", -1, kGroup, 4, 174, 170, 42},
    {"Static", "Max GOP length:", -1, kStatic, 8, 184, 70, 8},
    {"Edit", "", IDC_M2V_GOP, kEdit, 100, 182, 60, 10},
    {"msctls_updown32", "", IDC_M2V_GOP_SPIN, kSpin, 160, 182, 10, 10},
    {"Static", "Max B-frames count:", -1, kStatic, 8, 194, 70, 8},
    {"Edit", "", IDC_M2V_BFRAMES, kEdit, 100, 192, 60, 10},
    {"msctls_updown32", "", IDC_M2V_BFRAMES_SPIN, kSpin, 160, 192, 10, 10},
    {"Static", "Scene change detection:", -1, kStatic, 8, 204, 80, 8},
    {"ComboBox", "", IDC_M2V_SCENE_CHANGE, kList, 100, 202, 70, 80},
    {"Button", "Input info", -1, kGroup, 178, 2, 118, 56},
    {"Static", "Resolution:", -1, kStatic, 182, 14, 50, 8},
    {"Static", "", IDC_M2V_INFO_SIZE, kStatic, 234, 14, 60, 8},
    {"Static", "Frame rate:", -1, kStatic, 182, 24, 50, 8},
    {"Static", "", IDC_M2V_INFO_RATE, kStatic, 234, 24, 60, 8},
    {"Static", "Color format:", -1, kStatic, 182, 34, 50, 8},
    {"Static", "", IDC_M2V_INFO_COLOR, kStatic, 234, 34, 60, 8},
    {"Static", "Picture type:", -1, kStatic, 182, 44, 50, 8},
    {"Static", "", IDC_M2V_INFO_PICTURE, kStatic, 234, 44, 60, 8},
    {"Button", "Statistics", -1, kGroup, 178, 60, 118, 60},
    {"Static", "Encoded Frames:", -1, kStatic, 182, 72, 55, 8},
    {"Static", "", IDC_M2V_STAT_FRAMES, kStatic, 240, 72, 54, 8},
    {"Static", "Avarage speed:", -1, kStatic, 182, 82, 55, 8},
    {"Static", "", IDC_M2V_STAT_SPEED, kStatic, 240, 82, 54, 8},
    {"Static", "Avarage bitrate:", -1, kStatic, 182, 92, 55, 8},
    {"Static", "", IDC_M2V_STAT_BITRATE, kStatic, 240, 92, 54, 8},
    {"Button", "Overall PSNR:", IDC_M2V_PSNR_CHECK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 182, 104, 56, 10},
    {"Static", "", IDC_M2V_STAT_PSNR, kStatic, 240, 105, 54, 8},
    {"Button", "Restore default", IDC_M2V_RESTORE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 226, 200, 70, 14},
};
// The main page's item count follows its array by itself, but the About count is a literal. The
// advanced dialog has no items because its list page creates the controls.
const UiDialogTemplate kDialogs[] = {
    {IDD_M2V_MAIN, WS_CHILD, 300, 220, "", "MS Sans Serif", 8, kMainItems,
     static_cast<int>(sizeof kMainItems / sizeof kMainItems[0])},
    {IDD_M2V_ADVANCED, WS_CHILD, 300, 220, "", "MS Sans Serif", 8, nullptr, 0},
    {IDD_M2V_ABOUT, WS_CHILD, 178, 142, "", "MS Sans Serif", 8, kAboutItems, 3},
};
const UiStringResource kStrings[] = {
    {IDS_M2V_FILTER, "filter"},         {IDS_M2V_MAIN, "Main Settings"},         {IDS_M2V_ABOUT, "About"},
    {IDS_M2V_PROPERTIES, "Properties"}, {IDS_M2V_ADVANCED, "Advanced Settings"}, {IDS_M2V_FILTER_UPPER, "FILTER"},
};
const UiBitmapResource kBitmaps[] = {{IDB_M2V_LOGO, 96, 48, 32}};
const VS_FIXEDFILEINFO kVersion = {0xFEEF04BD, 0x10000, 0x00010000, 0x00000000, 0x00010000, 0, 0x3F, 0, 4, 2, 0, 0, 0};
// The counts 3, 6 and 1 belong to the dialog, string and bitmap tables above and must change with
// them.
const UiModuleResources kResources = {kDialogs, 3, kStrings, 6, nullptr, 0, kBitmaps, 1, &kVersion};

}  // namespace

void M2VRegisterResources() { ui_register_resources(ui_module_instance(&kAnchor), &kResources); }

// The object is returned with no reference taken for the caller, as usual for a class factory
// function; the factory adds the first one. The nothrow allocation turns lack of memory into a
// null page and E_OUTOFMEMORY rather than an exception crossing the COM boundary. The other two
// create functions follow the same pattern, and a null phr is accepted in all three.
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

CUnknown* M2VCreateMainPage(IUnknown* outer, HRESULT* phr) {
  M2VRegisterResources();
  CUnknown* page = new (std::nothrow) M2VMainPage(outer, IDD_M2V_MAIN, IDS_M2V_MAIN);
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

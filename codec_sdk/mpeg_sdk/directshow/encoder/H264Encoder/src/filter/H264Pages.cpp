/*
 * Holds the dialog layouts, strings and logo entry for the encoder's property pages, and the
 * functions that create those pages. Each create function goes through Make, which registers the
 * resource tables first and then allocates the page, so the dialog and string ids a page is built
 * with can be resolved. The About page is defined here, while the Main page and the generic list
 * page used for Advanced settings come from their own headers. Control ids in the layouts must
 * agree with those the page classes use.
 */
#include "H264Pages.h"

#include <cstdio>
#include <new>

#include "FramePages.h"
#include "H264MainPage.h"
#include "H264Settings.h"
#include "ui/resources.h"

namespace {

// Only the address matters: it is handed to ui_module_instance to find the module that the
// resources belong to.
const char kAnchor = 0;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;
// CBS_SORT is absent on purpose of the index logic: the Main page treats a combo index as a
// position in its own tables, so entries must stay in the order they were added.
constexpr DWORD kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// UDS_SETBUDDYINT makes the spin write its position into its edit as text. There is no
// UDS_AUTOBUDDY, so the Main page has to attach the edits with UDM_SETBUDDY.
constexpr DWORD kSpin = WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
// Automatic radio buttons clear the others in their group. WS_GROUP on "Picture AR:" starts the
// group that "Sample AR:" also belongs to, so checking one by mouse unchecks the other.
constexpr DWORD kRadio = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;

// The ids must stay consecutive, because OnActivate addresses line i as 1054 + i. The texts are
// empty here and filled in at that point.
const UiDialogItem kAboutItems[] = {
    {"Static", "", 1054, kStatic, 32, 66, 150, 8},
    {"Static", "", 1055, kStatic, 32, 76, 150, 8},
    {"Static", "", 1056, kStatic, 32, 86, 150, 16},
    {"Static", "", 1057, kStatic, 32, 104, 150, 8},
};
// "Generic", "Bitrate Control", "GOP Structure" and "Aspect Ratio" on the left, the input
// information and statistics on the right.
const UiDialogItem kMainItems[] = {
    {"Button", "Generic", -1, kGroup, 4, 2, 170, 104},
    {"Static", "AVC preset:", -1, kStatic, 8, 14, 60, 8},
    {"ComboBox", "", IDC_H264_PRESET, kList, 70, 12, 100, 120},
    {"Static", "Video format:", -1, kStatic, 8, 26, 60, 8},
    {"ComboBox", "", IDC_H264_FORMAT, kList, 70, 24, 100, 80},
    {"Static", "Profile:", -1, kStatic, 8, 38, 60, 8},
    {"ComboBox", "", IDC_H264_PROFILE, kList, 70, 36, 100, 80},
    {"Static", "Level:", -1, kStatic, 8, 50, 60, 8},
    {"ComboBox", "", IDC_H264_LEVEL, kList, 70, 48, 100, 120},
    {"Static", "Picture type:", -1, kStatic, 8, 62, 60, 8},
    {"ComboBox", "", IDC_H264_PICTURE_TYPE, kList, 70, 60, 100, 80},
    {"Static", "Field order:", -1, kStatic, 8, 74, 60, 8},
    {"ComboBox", "", IDC_H264_FIELD_ORDER, kList, 70, 72, 100, 80},
    {"Static", "Pulldown:", -1, kStatic, 8, 86, 60, 8},
    {"ComboBox", "", IDC_H264_PULLDOWN, kList, 70, 84, 100, 80},
    {"Static", "Slice count:", -1, kStatic, 8, 98, 60, 8},
    {"Edit", "", IDC_H264_SLICES, kEdit | ES_NUMBER, 70, 96, 40, 10},
    {"Static", "(0 - auto)", -1, kStatic, 114, 98, 50, 8},
    {"Button", "Bitrate Control", -1, kGroup, 4, 108, 170, 86},
    {"Static", "Mode:", -1, kStatic, 8, 120, 60, 8},
    {"ComboBox", "", IDC_H264_RATE_MODE, kList, 70, 118, 100, 80},
    {"Static", "Pass:", -1, kStatic, 8, 132, 60, 8},
    {"ComboBox", "", IDC_H264_PASS, kList, 70, 130, 100, 80},
    {"Static", "Bit-rate (bits/sec):", -1, kStatic, 8, 144, 80, 8},
    {"Edit", "", IDC_H264_BITRATE, kEdit, 100, 142, 70, 10},
    {"Static", "HSS rate (bits/sec):", -1, kStatic, 8, 154, 80, 8},
    {"Edit", "", IDC_H264_MAX_BITRATE, kEdit, 100, 152, 70, 10},
    {"Static", "CPB size (bits):", -1, kStatic, 8, 164, 80, 8},
    {"Edit", "", IDC_H264_CPB_SIZE, kEdit, 100, 162, 70, 10},
    {"Static", "Init delay (90 kHz):", -1, kStatic, 8, 174, 80, 8},
    {"Edit", "", IDC_H264_INIT_DELAY, kEdit, 100, 172, 70, 10},
    {"Static", "Dest delay (90 kHz):", -1, kStatic, 8, 184, 80, 8},
    {"Edit", "", IDC_H264_DEST_DELAY, kEdit, 100, 182, 70, 10},
    {"Button", "GOP Structure", -1, kGroup, 4, 196, 170, 42},
    {"Static", "Max GOP length:", -1, kStatic, 8, 206, 70, 8},
    {"Edit", "", IDC_H264_GOP, kEdit, 100, 204, 60, 10},
    {"msctls_updown32", "", IDC_H264_GOP_SPIN, kSpin, 160, 204, 10, 10},
    {"Static", "Max B-frames count:", -1, kStatic, 8, 216, 70, 8},
    {"Edit", "", IDC_H264_BFRAMES, kEdit, 100, 214, 60, 10},
    {"msctls_updown32", "", IDC_H264_BFRAMES_SPIN, kSpin, 160, 214, 10, 10},
    {"Static", "Scene change detection:", -1, kStatic, 8, 226, 80, 8},
    {"ComboBox", "", IDC_H264_SCENE_CHANGE, kList, 100, 224, 70, 80},
    {"Button", "Aspect Ratio", -1, kGroup, 178, 2, 118, 40},
    {"Button", "Picture AR:", IDC_H264_USE_PAR, kRadio | WS_GROUP, 182, 14, 50, 10},
    {"ComboBox", "", IDC_H264_PAR, kList, 234, 12, 60, 120},
    {"Button", "Sample AR:", IDC_H264_USE_SAR, kRadio, 182, 28, 50, 10},
    {"ComboBox", "", IDC_H264_SAR, kList, 234, 26, 60, 120},
    {"Button", "Input Info", -1, kGroup, 178, 44, 118, 56},
    {"Static", "Resolution:", -1, kStatic, 182, 56, 50, 8},
    {"Static", "", IDC_H264_INFO_SIZE, kStatic, 234, 56, 60, 8},
    {"Static", "Frame rate:", -1, kStatic, 182, 66, 50, 8},
    {"Static", "", IDC_H264_INFO_RATE, kStatic, 234, 66, 60, 8},
    {"Static", "Picture type:", -1, kStatic, 182, 76, 50, 8},
    {"Static", "", IDC_H264_INFO_PICTURE, kStatic, 234, 76, 60, 8},
    {"Static", "Color format:", -1, kStatic, 182, 86, 50, 8},
    {"Static", "", IDC_H264_INFO_COLOR, kStatic, 234, 86, 60, 8},
    {"Button", "Statistics", -1, kGroup, 178, 102, 118, 60},
    {"Static", "Encoded frames:", -1, kStatic, 182, 114, 55, 8},
    {"Static", "", IDC_H264_STAT_FRAMES, kStatic, 240, 114, 54, 8},
    {"Static", "Average speed:", -1, kStatic, 182, 124, 55, 8},
    {"Static", "", IDC_H264_STAT_SPEED, kStatic, 240, 124, 54, 8},
    {"Static", "Average bitrate:", -1, kStatic, 182, 134, 55, 8},
    {"Static", "", IDC_H264_STAT_BITRATE, kStatic, 240, 134, 54, 8},
    {"Button", "Overall PSNR:", IDC_H264_PSNR_CHECK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 182, 146,
     56, 10},
    {"Static", "", IDC_H264_STAT_PSNR, kStatic, 240, 147, 54, 8},
    {"Button", "Restore default", IDC_H264_RESTORE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 226, 222, 70,
     14},
};
// The Advanced dialog has no items of its own, hence the null table with a count of 0. The Main
// count follows its array, but the About count is a literal 4 and must be kept in step with
// kAboutItems.
const UiDialogTemplate kDialogs[] = {
    {IDD_H264_MAIN, WS_CHILD, 300, 242, "", "MS Sans Serif", 8, kMainItems,
     static_cast<int>(sizeof kMainItems / sizeof kMainItems[0])},
    {IDD_H264_ADVANCED, WS_CHILD, 300, 242, "", "MS Sans Serif", 8, nullptr, 0},
    {IDD_H264_ABOUT, WS_CHILD, 190, 142, "", "MS Sans Serif", 8, kAboutItems, 4},
};
const UiStringResource kStrings[] = {
    {IDS_H264_FILTER, "filter"},         {IDS_H264_MAIN, "Main Settings"},         {IDS_H264_ABOUT, "About"},
    {IDS_H264_PROPERTIES, "Properties"}, {IDS_H264_ADVANCED, "Advanced Settings"}, {IDS_H264_FILTER_UPPER, "FILTER"},
};
const UiBitmapResource kBitmaps[] = {{IDB_H264_LOGO, 96, 48, 32}};
// The counts 3, 6 and 1 are literals for the dialogs, strings and bitmaps; a new entry in one of
// those arrays needs its count raised here.
const UiModuleResources kResources = {kDialogs, 3, kStrings, 6, nullptr, 0, kBitmaps, 1, nullptr};

// The About page: fixed product and version lines, the notice and address, and the logo
// blended over the page.
class H264AboutPage : public CBasePropertyPage {
 public:
  explicit H264AboutPage(IUnknown* outer) : CBasePropertyPage("about page", outer, IDD_H264_ABOUT, IDS_H264_ABOUT) {}
  // The connection succeeds even without a logo or an IModuleConfig, since the page shows only
  // fixed texts. The test on logo_ keeps a second connect from loading the bitmap again and losing
  // the first handle.
  HRESULT OnConnect(IUnknown* object) override {
    // A DIB section keeps the logo's alpha channel, which the per-pixel blend needs.
    if (!logo_) logo_ = LoadImageA(m_hInstance, MAKEINTRESOURCEA(IDB_H264_LOGO), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (object) object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_));
    return S_OK;
  }
  // Gives back what OnConnect acquired and clears both members, so a repeated call does nothing
  // and a later connect can load the logo again.
  HRESULT OnDisconnect() override {
    if (logo_) DeleteObject(logo_);
    logo_ = nullptr;
    if (config_) config_->Release();
    config_ = nullptr;
    return S_OK;
  }
  HRESULT OnActivate() override {
    for (int i = 0; i < 4; ++i) SetDlgItemTextA(m_Dlg, 1054 + i, H264AboutText(i).c_str());
    return S_OK;
  }
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    // Painting is taken over only when there is a logo to draw. Without one, WM_PAINT goes to the
    // base class like other messages.
    if (msg == WM_PAINT && logo_) {
      FramePaintLogo(hwnd, logo_, 110, 30);
      return 1;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
  }

 private:
  IModuleConfig* config_ = nullptr;
  HBITMAP logo_ = nullptr;
};

// Builds any of the page classes from the arguments its constructor takes. The non-throwing new
// turns a lack of memory into a null page with E_OUTOFMEMORY, and phr may be null when the caller
// doesn't want the result.
template <class Page, class... Args>
CUnknown* Make(HRESULT* phr, Args... args) {
  H264RegisterResources();
  CUnknown* page = new (std::nothrow) Page(args...);
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

}  // namespace

std::string H264AboutText(int line) {
  char buf[128];
  switch (line) {
    case 0: std::snprintf(buf, sizeof buf, "%s AVC/H.264 Encoder", "Korvane AG"); break;
    case 1: std::snprintf(buf, sizeof buf, "Version %d.%d.%d.%d (build %s)", 7, 3, 0, 19211, "2007/08/31"); break;
    case 2: return "Free software of the zandu media toolkit";
    case 3: return "https://zandu.example.org";
    default: return {};
  }
  return buf;
}

// Runs each time a page is created, so the same static table is passed again for every page; it
// must outlive the pages that use it.
void H264RegisterResources() { ui_register_resources(ui_module_instance(&kAnchor), &kResources); }

CUnknown* H264CreateAboutPage(IUnknown* outer, HRESULT* phr) { return Make<H264AboutPage>(phr, outer); }

CUnknown* H264CreateAdvancedPage(IUnknown* outer, HRESULT* phr) {
  // Uses the generic list page instead of a class of its own, with state_is_running passed among
  // its options. The ids are cast to int so that Make deduces plain integers for its arguments.
  return Make<FrameListPage>(phr, outer, static_cast<int>(IDD_H264_ADVANCED), static_cast<int>(IDS_H264_ADVANCED),
                             FrameListOptions{&h264_id::state_is_running, "%.3f", true});
}

CUnknown* H264CreateMainPage(IUnknown* outer, HRESULT* phr) {
  // The page gets its layout from kMainItems through this dialog id, and its controls stay empty
  // until OnActivate loads them.
  return Make<H264MainPage>(phr, outer, static_cast<int>(IDD_H264_MAIN), static_cast<int>(IDS_H264_MAIN));
}

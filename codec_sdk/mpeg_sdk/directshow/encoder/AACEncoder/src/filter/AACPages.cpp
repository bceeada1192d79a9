// The Settings page (rate control, profile, MPEG version, header type, cut-off, the live
// status) over the filter's parameters, and the About page.
#include "AACPages.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "AACSettings.h"
#include "FramePageParams.h"
#include "FramePages.h"
#include "ui/controls.h"
#include "ui/proppage.h"
#include "ui/resources.h"

namespace {

// Only the address matters: it tells ui_module_instance which module the resources belong to.
const char kAnchor = 0;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kRadio = kChild | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr UINT_PTR kStatusTimer = 10;
constexpr DWORD kCentred = 0x1;  // the static control style that centres its text

const UiDialogItem kSettingsItems[] = {
    {"Button", "Rate Control", -1, kChild | BS_GROUPBOX, 4, 4, 88, 44},
    {"Button", "VBR", IDC_AAC_VBR, kCheck, 10, 16, 40, 10},
    {"ComboBox", "", IDC_AAC_RATE_LIST, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 10, 30, 50, 100},
    {"Static", "kbps", IDC_AAC_KBPS, kChild, 64, 32, 24, 8},
    {"Button", "Profile", -1, kChild | BS_GROUPBOX, 98, 4, 88, 50},
    {"Button", "Low Complexity", IDC_AAC_LC, kRadio | WS_GROUP, 104, 16, 76, 10},
    {"Button", "HE AAC v1", IDC_AAC_HE1, kRadio, 104, 28, 76, 10},
    {"Button", "HE AAC v2", IDC_AAC_HE2, kRadio, 104, 40, 76, 10},
    {"Button", "MPEG Version", -1, kChild | BS_GROUPBOX, 4, 52, 88, 38},
    {"Button", "MPEG-2", IDC_AAC_MPEG2, kRadio | WS_GROUP, 10, 64, 70, 10},
    {"Button", "MPEG-4", IDC_AAC_MPEG4, kRadio, 10, 76, 70, 10},
    {"Button", "Header Type", -1, kChild | BS_GROUPBOX, 98, 58, 88, 38},
    {"Button", "Raw", IDC_AAC_RAW, kRadio | WS_GROUP, 104, 70, 70, 10},
    {"Button", "ADTS", IDC_AAC_ADTS, kRadio, 104, 82, 70, 10},
    {"Button", "High frequency cut-off", IDC_AAC_CUTOFF, kCheck, 4, 96, 120, 10},
    {"Static", "0 frames encoded", IDC_AAC_FRAMES, kChild, 4, 110, 90, 8},
    {"Static", "0.00 kbps", IDC_AAC_RATE, kChild, 98, 110, 88, 8},
};
const UiDialogItem kAboutItems[] = {
    {"Static", "Korvane (Zandu) AAC Encoder", 1018, kChild | kCentred, 10, 100, 230, 8},
    {"Static", "", 1000, kChild | kCentred, 10, 112, 230, 8},
};
const UiDialogTemplate kDialogs[] = {
    {IDD_AAC_SETTINGS, WS_CHILD, 190, 132, "", "MS Sans Serif", 8, kSettingsItems,
     static_cast<int>(sizeof kSettingsItems / sizeof kSettingsItems[0])},
    {IDD_AAC_ABOUT, WS_CHILD, 250, 150, "", "MS Sans Serif", 8, kAboutItems, 2},
};
const UiStringResource kStrings[] = {{IDS_AAC_SETTINGS, "Settings"}, {IDS_AAC_ABOUT, "About"}};
const UiBitmapResource kBitmaps[] = {{IDB_AAC_LOGO, 74, 74, 32}};
const VS_FIXEDFILEINFO kVersionInfo = {0xFEEF04BD, 0x10000, 0x00010000, 0x00000000, 0x00010000, 0, 0x3F, 0, 4, 2, 0, 0, 0};
const UiModuleResources kResources = {kDialogs, 2, kStrings, 2, nullptr, 0, kBitmaps, 1, &kVersionInfo};

const char* const kVbrModes[9] = {"Low 1",    "Low 2",  "Low 3",  "Medium 1", "Medium 2",
                                  "Medium 3", "High 1", "High 2", "High 3"};

// The page's parameters, in the order of the table below.
enum Param { kBitrate, kVersion, kObjectType, kFormat, kCutoff, kVbr, kVbrMode, kSbr, kPs, kParams };
const GUID* const kParamIds[kParams] = {&aac_id::bitrate, &aac_id::version, &aac_id::object_type,
                                        &aac_id::output_format, &aac_id::cutoff, &aac_id::vbr,
                                        &aac_id::vbr_mode, &aac_id::sbr, &aac_id::ps};

class AACSettingsPage : public CBasePropertyPage {
 public:
  explicit AACSettingsPage(IUnknown* outer)
      : CBasePropertyPage("AAC settings page", outer, IDD_AAC_SETTINGS, IDS_AAC_SETTINGS), sink_([this] { OnChanged(); }) {}

  // Takes references on the configuration and its parameters, which OnDisconnect gives back. The
  // bitrate texts are kept in the order of the parameter's value list, because FillRateList uses
  // the bitrate index directly as the row number.
  HRESULT OnConnect(IUnknown* object) override {
    if (!object || FAILED(object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_))) || !config_)
      return E_NOINTERFACE;
    config_->AddNotifySink(&sink_);
    for (int i = 0; i < kParams; ++i) config_->GetParam(kParamIds[i], &params_[i]);
    rate_texts_.clear();
    for (const auto& [value, text] : FrameValueList(params_[kBitrate])) rate_texts_.push_back(text);
    return S_OK;
  }

  HRESULT OnDisconnect() override {
    // Edits that were not applied are dropped while the parameters are still held; the sink is
    // removed before the configuration is released, since its callback uses this page.
    ResetPending();
    if (config_) config_->RemoveNotifySink(&sink_);
    for (IParamConfig*& p : params_) {
      if (p) p->Release();
      p = nullptr;
    }
    if (config_) config_->Release();
    config_ = nullptr;
    return S_OK;
  }

  HRESULT OnActivate() override {
    SetTimer(m_Dlg, kStatusTimer, 1000, nullptr);
    Fill();
    // No real count is -1, so the first refresh always writes both status lines.
    shown_frames_ = shown_bytes_ = -1;
    RefreshStatus();
    return S_OK;
  }

  HRESULT OnDeactivate() override {
    if (m_Dlg) KillTimer(m_Dlg, kStatusTimer);
    return S_OK;
  }

  // Commits the pending values together. On failure the page stays dirty, so the user can correct
  // the values and apply again.
  HRESULT OnApplyChanges() override {
    if (!config_) return E_UNEXPECTED;
    const HRESULT hr = config_->ApplyPending(0);
    if (SUCCEEDED(hr)) {
      SetDirty(false, PROPPAGESTATUS_CLEAN);
      return S_OK;
    }
    std::string text;
    // The error text belongs to the concrete class, not to the interface the page holds; with
    // another implementation the failure is returned without a message box.
    if (auto* c = dynamic_cast<AACEncConfig*>(config_)) text = c->LastError();
    if (!text.empty()) {
      if (text.size() > 511) text.resize(511);
      MessageBoxA(m_Dlg, text.c_str(), "Error", MB_OK);
    }
    m_bDirty = true;
    return hr;
  }

  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_TIMER && wp == kStatusTimer) {
      RefreshStatus();
      return 1;
    }
    // Filling the controls can itself send notifications. While filling_ is set they go to the
    // base class, so they are not read back as the user's edits.
    if (msg == WM_COMMAND && !filling_) {
      const int id = LOWORD(wp);
      const WORD code = HIWORD(wp);
      if (code == BN_CLICKED || code == CBN_SELCHANGE || code == EN_CHANGE) {
        // The list is swapped before ReadBack, which reads the selected row as a VBR mode or a
        // bitrate according to the check box. With the old list still shown, a bitrate row would
        // be stored as a mode.
        if (id == IDC_AAC_VBR && code == BN_CLICKED) FillRateList(IsDlgButtonChecked(m_Dlg, IDC_AAC_VBR) == BST_CHECKED);
        ReadBack();
      }
      RefreshStatus();
      return 1;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
  }

  // Pending values back to the committed ones, the list emptied, the page filled again.
  void OnChanged() {
    ResetPending();
    // The pending values are reset even without a window; only the redraw needs one.
    if (!m_Dlg) return;
    SendDlgItemMessageA(m_Dlg, IDC_AAC_RATE_LIST, CB_RESETCONTENT, 0, 0);
    Fill();
  }

 private:
  // False asks for the pending value and true for the committed one, the pair ReadBack compares.
  int Pending(Param p) const { return FrameParamInt(params_[p], false); }

  void ResetPending() {
    for (IParamConfig* p : params_) FrameResetPending(p);
  }

  void FillRateList(bool vbr) {
    filling_ = true;
    SendDlgItemMessageA(m_Dlg, IDC_AAC_RATE_LIST, CB_RESETCONTENT, 0, 0);
    if (vbr) {
      for (const char* m : kVbrModes)
        SendDlgItemMessageA(m_Dlg, IDC_AAC_RATE_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m));
      // Modes count from 1 and rows from 0, so mode 4 selects row 3, "Medium 1". The bitrate index
      // below is already a row number.
      SendDlgItemMessageA(m_Dlg, IDC_AAC_RATE_LIST, CB_SETCURSEL, static_cast<WPARAM>(Pending(kVbrMode) - 1), 0);
      SetDlgItemTextA(m_Dlg, IDC_AAC_KBPS, "");
    } else {
      for (const std::string& t : rate_texts_)
        SendDlgItemMessageA(m_Dlg, IDC_AAC_RATE_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
      SendDlgItemMessageA(m_Dlg, IDC_AAC_RATE_LIST, CB_SETCURSEL, static_cast<WPARAM>(Pending(kBitrate)), 0);
      SetDlgItemTextA(m_Dlg, IDC_AAC_KBPS, "kbps");
    }
    filling_ = false;
  }

  void Radio(int id, bool on) { CheckDlgButton(m_Dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }

  void Fill() {
    if (!m_Dlg || !config_) return;
    filling_ = true;
    const bool vbr = Pending(kVbr) == 1;
    CheckDlgButton(m_Dlg, IDC_AAC_VBR, vbr ? BST_CHECKED : BST_UNCHECKED);
    FillRateList(vbr);
    // FillRateList clears the flag on its way out, so it is set again for the controls that
    // follow.
    filling_ = true;
    const bool sbr_ok = FrameConfigInt(config_, aac_id::sbr_available, 0) != 0;
    const bool ps_ok = FrameConfigInt(config_, aac_id::ps_available, 0) != 0;
    // PS outranks SBR, then the choice falls back to what the engine offers: a pending PS without
    // PS support shows HE AAC v1, and without SBR support Low Complexity is shown whatever is
    // pending. The SBR test comes last so that it overrides the PS one.
    int profile = Pending(kPs) == 1 ? 2 : Pending(kSbr) == 1 ? 1 : 0;
    if (profile == 2 && !ps_ok) profile = 1;
    if (!sbr_ok) profile = 0;
    Radio(IDC_AAC_LC, profile == 0);
    Radio(IDC_AAC_HE1, profile == 1);
    Radio(IDC_AAC_HE2, profile == 2);
    EnableWindow(GetDlgItem(m_Dlg, IDC_AAC_HE1), sbr_ok);
    EnableWindow(GetDlgItem(m_Dlg, IDC_AAC_HE2), ps_ok);
    Radio(IDC_AAC_MPEG4, Pending(kVersion) == 0);
    Radio(IDC_AAC_MPEG2, Pending(kVersion) == 1);
    Radio(IDC_AAC_RAW, Pending(kFormat) == 0);
    Radio(IDC_AAC_ADTS, Pending(kFormat) == 1);
    CheckDlgButton(m_Dlg, IDC_AAC_CUTOFF, Pending(kCutoff) == 1 ? BST_CHECKED : BST_UNCHECKED);
    filling_ = false;
  }

  // Turns the whole page into pending values; nothing reaches the filter's settings until
  // OnApplyChanges. With no row selected, the bitrate or VBR mode keeps its pending value.
  void ReadBack() {
    if (!m_Dlg || !config_) return;
    const bool vbr = IsDlgButtonChecked(m_Dlg, IDC_AAC_VBR) == BST_CHECKED;
    const LRESULT sel = SendDlgItemMessageA(m_Dlg, IDC_AAC_RATE_LIST, CB_GETCURSEL, 0, 0);
    if (vbr) {
      if (sel >= 0) FramePendInt(params_[kVbrMode], static_cast<int>(sel) + 1);
    } else if (sel >= 0 && params_[kBitrate]) {
      char text[10] = {};  // at most 9 characters are read
      // Nine characters and the terminating null just fill the buffer; a longer text is skipped,
      // because CB_GETLBTEXT takes no buffer size.
      if (SendDlgItemMessageA(m_Dlg, IDC_AAC_RATE_LIST, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0) < 10) {
        SendDlgItemMessageA(m_Dlg, IDC_AAC_RATE_LIST, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
        int value = 0;
        if (FrameTextToInt(params_[kBitrate], text, &value)) FramePendInt(params_[kBitrate], value);
      }
    }
    const bool he1 = IsDlgButtonChecked(m_Dlg, IDC_AAC_HE1) == BST_CHECKED;
    const bool he2 = IsDlgButtonChecked(m_Dlg, IDC_AAC_HE2) == BST_CHECKED;
    FramePendInt(params_[kVersion], IsDlgButtonChecked(m_Dlg, IDC_AAC_MPEG2) == BST_CHECKED ? 1 : 0);
    // The object type is the same for all three profiles; they differ in the SBR and PS values
    // below. HE AAC v2 sets both, HE AAC v1 only SBR.
    FramePendInt(params_[kObjectType], 1);
    FramePendInt(params_[kFormat], IsDlgButtonChecked(m_Dlg, IDC_AAC_RAW) == BST_CHECKED ? 0 : 1);
    FramePendInt(params_[kCutoff], IsDlgButtonChecked(m_Dlg, IDC_AAC_CUTOFF) == BST_CHECKED ? 1 : 0);
    FramePendInt(params_[kVbr], vbr ? 1 : 0);
    FramePendInt(params_[kSbr], he1 || he2 ? 1 : 0);
    FramePendInt(params_[kPs], he2 ? 1 : 0);
    bool dirty = false;
    // Compared by value, so putting a control back to its committed setting makes the page clean
    // again.
    for (IParamConfig* p : params_) dirty = dirty || FrameParamInt(p, false) != FrameParamInt(p, true);
    SetDirty(dirty, dirty ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
  }

  // Runs on the one-second timer and after commands. It leaves the texts alone while both counters
  // stand still, which avoids needless repainting.
  void RefreshStatus() {
    if (!m_Dlg || !config_) return;
    int rate = FrameConfigInt(config_, aac_id::sbr_core_rate, 8000);
    // Keeps the rate used in the bitrate sum at 8000 or more, also before a core rate has been
    // set.
    if (rate < 8000) rate = 8000;
    const int frames = FrameConfigInt(config_, aac_id::frames_encoded, 0);
    const int bytes = FrameConfigInt(config_, aac_id::output_bytes, 0);
    if (frames == shown_frames_ && bytes == shown_bytes_) return;
    shown_frames_ = frames;
    shown_bytes_ = bytes;
    SetDlgItemTextA(m_Dlg, IDC_AAC_FRAMES, AACFramesLine(frames).c_str());
    SetDlgItemTextA(m_Dlg, IDC_AAC_RATE, AACRateLine(frames, bytes, rate).c_str());
  }

  IModuleConfig* config_ = nullptr;
  IParamConfig* params_[kParams] = {};
  std::vector<std::string> rate_texts_;
  // Its callback captures this page, so the sink must be off the configuration's list before the
  // page goes away; OnDisconnect sees to that.
  FrameConfigSink sink_;
  bool filling_ = false;
  int shown_frames_ = -1, shown_bytes_ = -1;
};

class AACAboutPage : public CBasePropertyPage {
 public:
  explicit AACAboutPage(IUnknown* outer) : CBasePropertyPage("AAC about page", outer, IDD_AAC_ABOUT, IDS_AAC_ABOUT) {}

  HRESULT OnActivate() override {
    // This text stays when the module has no version record. Otherwise each 32-bit half gives two
    // numbers, high word first, so 0x00010000 reads as 1.0.
    char line[64] = "Version info is not available";
    if (const VS_FIXEDFILEINFO* v = FrameModuleVersion(m_hInstance))
      std::snprintf(line, sizeof line, "Version %u.%u.%u.%u", static_cast<unsigned>(v->dwFileVersionMS >> 16),
                    static_cast<unsigned>(v->dwFileVersionMS & 0xFFFF), static_cast<unsigned>(v->dwFileVersionLS >> 16),
                    static_cast<unsigned>(v->dwFileVersionLS & 0xFFFF));
    SetDlgItemTextA(m_Dlg, 1018, "Korvane (Zandu) AAC Encoder");
    SetDlgItemTextA(m_Dlg, 1000, line);
    logo_ = static_cast<HBITMAP>(LoadImageA(m_hInstance, MAKEINTRESOURCEA(IDB_AAC_LOGO), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    return S_OK;
  }

  HRESULT OnDeactivate() override {
    // The page owns the bitmap that LoadImageA returned. Clearing the handle afterwards sends
    // later paint messages to the base class.
    if (logo_) DeleteObject(logo_);
    logo_ = nullptr;
    return S_OK;
  }

  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_PAINT && logo_) {
      FramePaintLogo(hwnd, logo_, 88, 8);
      return 1;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
  }

 private:
  HBITMAP logo_ = nullptr;
};

}  // namespace

std::string AACFramesLine(int frames) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d frames encoded", frames);
  return buf;
}

// A frame spans 1024 samples at the core rate, so bits over time in kbps reduce to bytes * rate /
// (frames * 128000). For example, 375 frames at 48000 Hz last 8 seconds, and 128000 bytes in that
// time give 128.00 kbps. Working in double keeps the product from overflowing an int, and zero
// frames gives 0.00.
std::string AACRateLine(int frames, int bytes, int core_rate) {
  const double kbps = frames > 0 ? static_cast<double>(bytes) * core_rate / (static_cast<double>(frames) * 128000.0) : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f kbps", kbps);
  return buf;
}

// Both page factories call this before constructing a page, since the pages name their dialogs and
// titles by resource identifier.
void AACRegisterResources() { ui_register_resources(ui_module_instance(&kAnchor), &kResources); }

CUnknown* AACCreateSettingsPage(IUnknown* outer, HRESULT* phr) {
  AACRegisterResources();
  CUnknown* page = new (std::nothrow) AACSettingsPage(outer);
  // A failed allocation shows both as a null page and, when the caller passed a result pointer, as
  // E_OUTOFMEMORY.
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

CUnknown* AACCreateAboutPage(IUnknown* outer, HRESULT* phr) {
  AACRegisterResources();
  CUnknown* page = new (std::nothrow) AACAboutPage(outer);
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

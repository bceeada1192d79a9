// The Settings page (channel mode, bit rate, layer, the header flags, the input and output
// lines) over seven of the filter's parameters, and the About page.
#include "L2Pages.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "FramePageParams.h"
#include "FramePages.h"
#include "L2Settings.h"
#include "ui/controls.h"
#include "ui/proppage.h"
#include "ui/resources.h"

namespace {

// Only the address of this byte is used, as the argument by which ui_module_instance is asked for
// the module.
const char kAnchor = 0;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kRadio = kChild | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kList = kChild | WS_TABSTOP | CBS_DROPDOWNLIST;
constexpr DWORD kCentred = 0x1;  // the static control style that centres its text

// WS_GROUP on the first radio button opens the group, so checking one mode clears the other three.
// The two empty Static items at the end get their text from Fill.
const UiDialogItem kSettingsItems[] = {
    {"Button", "Channel mode", -1, kChild | BS_GROUPBOX, 6, 6, 120, 66},
    {"Button", "&Standard stereo", IDC_L2_STEREO, kRadio | WS_GROUP, 12, 18, 100, 10},
    {"Button", "&Joint stereo", IDC_L2_JOINT, kRadio, 12, 31, 100, 10},
    {"Button", "&Dual channel", IDC_L2_DUAL, kRadio, 12, 44, 100, 10},
    {"Button", "&Mono", IDC_L2_MONO, kRadio, 12, 57, 100, 10},
    {"Static", "Bit rate", -1, kChild, 140, 10, 40, 8},
    {"ComboBox", "", IDC_L2_RATE_LIST, kList, 184, 8, 50, 120},
    {"Static", "kbps", -1, kChild, 238, 10, 30, 8},
    {"Static", "Layer:", -1, kChild, 140, 30, 40, 8},
    {"ComboBox", "", IDC_L2_LAYER_LIST, kList, 184, 28, 70, 60},
    {"Button", "Cop&yright", IDC_L2_COPYRIGHT, kCheck, 140, 50, 80, 10},
    {"Button", "&Original", IDC_L2_ORIGINAL, kCheck, 140, 63, 80, 10},
    {"Button", "&CRC protection", IDC_L2_CRC, kCheck, 140, 76, 80, 10},
    {"Static", "", IDC_L2_INPUT, kChild, 6, 110, 260, 8},
    {"Static", "", IDC_L2_OUTPUT, kChild, 6, 124, 260, 8},
};
const UiDialogItem kAboutItems[] = {
    {"Static", "Korvane (Zandu) Layer-II Audio Encoder", 1000, kChild | kCentred, 10, 90, 257, 8},
    {"Static", "Version: 7.2.0.19211", 1001, kChild | kCentred, 10, 102, 257, 8},
};
const UiDialogTemplate kDialogs[] = {
    {IDD_L2_SETTINGS, WS_CHILD, 278, 148, "", "MS Sans Serif", 8, kSettingsItems,
     static_cast<int>(sizeof kSettingsItems / sizeof kSettingsItems[0])},
    {IDD_L2_ABOUT, WS_CHILD, 277, 137, "", "MS Sans Serif", 8, kAboutItems, 2},
};
const UiStringResource kStrings[] = {{IDS_L2_SETTINGS, "Settings"}, {IDS_L2_ABOUT, "About"}};
const UiBitmapResource kBitmaps[] = {{IDB_L2_LOGO, 120, 60, 32}};
const VS_FIXEDFILEINFO kVersionInfo = {0xFEEF04BD, 0x10000, 0x00070002, 0x00004A6B, 0x00070002, 0x00004A6B,
                                       0x3F,       0,       4,          2,          0,          0,
                                       0};
const UiModuleResources kResources = {kDialogs, 2, kStrings, 2, nullptr, 0, kBitmaps, 1, &kVersionInfo};

// The order must match kParamIds, since OnConnect uses one index for both. kParams comes last and
// so is the number of parameters.
enum Param { kLayer, kL1, kL2, kMode, kCopyright, kOriginal, kCrc, kParams };
const GUID* const kParamIds[kParams] = {&l2_id::layer,     &l2_id::l1_bitrate, &l2_id::l2_bitrate, &l2_id::audio_mode,
                                        &l2_id::copyright, &l2_id::original,   &l2_id::crc};
// The index is the audio mode's value, 0 for standard stereo up to 3 for mono. Fill and ReadBack
// both rely on this to turn a button into a mode and back.
const int kModeButtons[4] = {IDC_L2_STEREO, IDC_L2_JOINT, IDC_L2_DUAL, IDC_L2_MONO};

// The parameters' pending values are the page's only model. Fill copies them to the controls,
// ReadBack copies the controls to them, and OnApplyChanges asks the configuration to commit them.
// The configuration and parameter pointers are held from OnConnect to OnDisconnect.
class L2SettingsPage : public CBasePropertyPage {
 public:
  explicit L2SettingsPage(IUnknown* outer)
      : CBasePropertyPage("Layer II settings page", outer, IDD_L2_SETTINGS, IDS_L2_SETTINGS),
        sink_([this] { Refill(); }) {}

  HRESULT OnConnect(IUnknown* object) override {
    if (!object || FAILED(object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_))) || !config_)
      return E_NOINTERFACE;
    // The value lists are read once per connection. The sink is added last, so that a notification
    // arriving from then on finds the parameters and lists already loaded.
    for (int i = 0; i < kParams; ++i) config_->GetParam(kParamIds[i], &params_[i]);
    l1_texts_ = FrameValueList(params_[kL1]);
    l2_texts_ = FrameValueList(params_[kL2]);
    layer_texts_ = FrameValueList(params_[kLayer]);
    config_->AddNotifySink(&sink_);
    return S_OK;
  }

  HRESULT OnDisconnect() override {
    // Edits that were not applied are dropped first, while the parameters are still held. The sink
    // must come off before config_ is released, or a notification could reach a page that is
    // letting go of its pointers. Fill and ReadBack test config_ and do nothing once it is null.
    for (IParamConfig* p : params_) FrameResetPending(p);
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
    Fill();
    return S_OK;
  }

  HRESULT OnApplyChanges() override {
    if (!config_) return E_UNEXPECTED;
    const HRESULT hr = config_->ApplyPending(0);
    if (SUCCEEDED(hr)) {
      SetDirty(false, PROPPAGESTATUS_CLEAN);
    } else if (auto* c = dynamic_cast<L2EncConfig*>(config_)) {
      const std::string text = c->LastError();
      if (!text.empty()) MessageBoxA(m_Dlg, text.c_str(), "Error", MB_OK);
    }
    Refill();
    return hr;
  }

  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    // While Fill is writing to the controls, commands go to the base class. Reading back at that
    // point would take half-filled controls for the user's choices and overwrite the pending
    // values.
    if (msg == WM_COMMAND && !filling_) {
      const WORD code = HIWORD(wp);
      if (code == BN_CLICKED || code == CBN_SELCHANGE || code == EN_CHANGE) ReadBack();
      return 1;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
  }

 private:
  // The false argument asks for the pending value; true, as used at the end of ReadBack, asks for
  // the one in force.
  int Pending(Param p) const { return FrameParamInt(params_[p], false); }

  void Refill() {
    for (IParamConfig* p : params_) FrameResetPending(p);
    Fill();
  }

  // Mode 3 is mono. An input channel count of 0, the default, does not count as mono, so the
  // output is then decided by the pending mode alone.
  bool MonoOutput() const {
    return FrameConfigInt(config_, l2_id::input_channels, 0) == 1 || Pending(kMode) == 3;
  }

  // The rates the output may use: stereo leaves out those two channels may not use.
  std::vector<std::pair<int, std::string>> Rates() const {
    const bool layer1 = Pending(kLayer) == 1;
    std::vector<std::pair<int, std::string>> out;
    const auto& all = layer1 ? l1_texts_ : l2_texts_;
    const bool stereo = !MonoOutput();
    for (size_t i = 0; i < all.size(); ++i) {
      // The tests go by position in the value list, not by the parameter's value, so they depend
      // on the order of the tables in L2Settings.cpp. For stereo, layer 1 loses position 0 (96
      // kbps), and layer 2 loses positions 0, 1, 2 and 4 (32, 48, 56 and 80 kbps), which leaves
      // 64, 96, 112 and upwards.
      if (stereo && layer1 && i == 0) continue;
      if (stereo && !layer1 && (i <= 2 || i == 4)) continue;
      out.push_back(all[i]);
    }
    return out;
  }

  void FillList(int id, const std::vector<std::pair<int, std::string>>& items, IParamConfig* param) {
    SendDlgItemMessageA(m_Dlg, id, CB_RESETCONTENT, 0, 0);
    const int current = FrameParamInt(param, false);
    int selected = -1;
    for (size_t i = 0; i < items.size(); ++i) {
      SendDlgItemMessageA(m_Dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i].second.c_str()));
      if (items[i].first == current) selected = static_cast<int>(i);
    }
    // A pending value that is not on offer is replaced by the first item, in the parameter as well
    // as in the list. With layer 2 at 48 kbps in mono, a change to stereo removes 48 from the list
    // and makes 64 pending. An empty list keeps -1, which leaves nothing selected.
    if (selected < 0 && !items.empty()) {
      selected = 0;
      FramePendInt(param, items[0].first);
    }
    SendDlgItemMessageA(m_Dlg, id, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  }

  void Fill() {
    if (!m_Dlg || !config_) return;
    filling_ = true;
    // Each layer has its own bit rate parameter, so the pending layer decides both which rates are
    // listed and which parameter the selection stands for.
    FillList(IDC_L2_RATE_LIST, Rates(), params_[Pending(kLayer) == 1 ? kL1 : kL2]);
    FillList(IDC_L2_LAYER_LIST, layer_texts_, params_[kLayer]);
    for (int m = 0; m < 4; ++m) CheckDlgButton(m_Dlg, kModeButtons[m], Pending(kMode) == m ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_Dlg, IDC_L2_COPYRIGHT, Pending(kCopyright) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_Dlg, IDC_L2_ORIGINAL, Pending(kOriginal) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_Dlg, IDC_L2_CRC, Pending(kCrc) ? BST_CHECKED : BST_UNCHECKED);
    // Both figures fall back to 0, so without an input format the line reads "Input is stereo 0
    // Hz". The output line repeats the input's rate, as only the channel count can differ.
    const int rate = FrameConfigInt(config_, l2_id::input_rate, 0);
    const bool mono_in = FrameConfigInt(config_, l2_id::input_channels, 0) == 1;
    char line[64];
    std::snprintf(line, sizeof line, "Input is %s %d Hz", mono_in ? "mono" : "stereo", rate);
    SetDlgItemTextA(m_Dlg, IDC_L2_INPUT, line);
    std::snprintf(line, sizeof line, "Output is %s %d Hz", MonoOutput() ? "mono" : "stereo", rate);
    SetDlgItemTextA(m_Dlg, IDC_L2_OUTPUT, line);
    filling_ = false;
  }

  // Gives an empty string when nothing is selected or when the text has 64 characters or more,
  // since the buffer needs one place for the terminator.
  std::string Selected(int id) {
    const LRESULT sel = SendDlgItemMessageA(m_Dlg, id, CB_GETCURSEL, 0, 0);
    char text[64] = {};
    if (sel >= 0 && SendDlgItemMessageA(m_Dlg, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0) < 64)
      SendDlgItemMessageA(m_Dlg, id, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
    return text;
  }

  void ReadBack() {
    if (!m_Dlg || !config_) return;
    const int old_layer = Pending(kLayer), old_mode = Pending(kMode);
    int value = 0;
    if (FrameTextToInt(params_[kLayer], Selected(IDC_L2_LAYER_LIST), &value)) FramePendInt(params_[kLayer], value);
    // The rate list still shows the rates of the layer that was pending before this command, so
    // its text must go to that layer's parameter. The same text means different values: "128" is 4
    // in layer 1 and 8 in layer 2.
    const Param rate = old_layer == 1 ? kL1 : kL2;
    if (FrameTextToInt(params_[rate], Selected(IDC_L2_RATE_LIST), &value)) FramePendInt(params_[rate], value);
    for (int m = 0; m < 4; ++m)
      if (IsDlgButtonChecked(m_Dlg, kModeButtons[m]) == BST_CHECKED) FramePendInt(params_[kMode], m);
    FramePendInt(params_[kCopyright], IsDlgButtonChecked(m_Dlg, IDC_L2_COPYRIGHT) == BST_CHECKED ? 1 : 0);
    FramePendInt(params_[kOriginal], IsDlgButtonChecked(m_Dlg, IDC_L2_ORIGINAL) == BST_CHECKED ? 1 : 0);
    FramePendInt(params_[kCrc], IsDlgButtonChecked(m_Dlg, IDC_L2_CRC) == BST_CHECKED ? 1 : 0);
    // A new layer needs the other rate list, and a new mode may add or remove rates. Fill can
    // itself make another rate pending, so the comparison for the dirty state has to come after
    // it.
    if (Pending(kLayer) != old_layer || Pending(kMode) != old_mode) Fill();
    bool dirty = false;
    // The state comes from comparing pending values with those in force, so setting a control back
    // to its old choice makes the page clean again.
    for (IParamConfig* p : params_) dirty = dirty || FrameParamInt(p, false) != FrameParamInt(p, true);
    SetDirty(dirty, dirty ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
  }

  IModuleConfig* config_ = nullptr;
  IParamConfig* params_[kParams] = {};
  std::vector<std::pair<int, std::string>> l1_texts_, l2_texts_, layer_texts_;
  FrameConfigSink sink_;
  bool filling_ = false;
};

// The logo bitmap is owned by the page from OnActivate to OnDeactivate. If it could not be loaded,
// logo_ stays null and painting is left to the base class.
class L2AboutPage : public CBasePropertyPage {
 public:
  explicit L2AboutPage(IUnknown* outer) : CBasePropertyPage("Layer II about page", outer, IDD_L2_ABOUT, IDS_L2_ABOUT) {}

  HRESULT OnActivate() override {
    logo_ = static_cast<HBITMAP>(LoadImageA(m_hInstance, MAKEINTRESOURCEA(IDB_L2_LOGO), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    return S_OK;
  }
  HRESULT OnDeactivate() override {
    if (logo_) DeleteObject(logo_);
    logo_ = nullptr;
    return S_OK;
  }
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_PAINT && logo_) {
      FramePaintLogo(hwnd, logo_, -1, 5);
      return 1;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
  }

 private:
  HBITMAP logo_ = nullptr;
};

}  // namespace

// Both creation functions call this before constructing their page, because the page's base class
// is given dialog and string identifiers that refer to these tables.
void L2RegisterResources() { ui_register_resources(ui_module_instance(&kAnchor), &kResources); }

CUnknown* L2CreateSettingsPage(IUnknown* outer, HRESULT* phr) {
  L2RegisterResources();
  CUnknown* page = new (std::nothrow) L2SettingsPage(outer);
  // The nothrow allocation turns lack of memory into E_OUTOFMEMORY and a null return instead of an
  // exception. The caller may pass a null phr.
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

CUnknown* L2CreateAboutPage(IUnknown* outer, HRESULT* phr) {
  L2RegisterResources();
  CUnknown* page = new (std::nothrow) L2AboutPage(outer);
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

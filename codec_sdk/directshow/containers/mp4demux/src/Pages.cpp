// The settings and About pages.
#include "Pages.h"

#include "FilterModule.h"

#include <cstdio>
#include <new>

#include "MP4Splitter.h"
#include "ui/window.h"

namespace MP4Demux {

namespace {

// Builds two property pages from constant dialog tables and connects the settings page to a
// running filter. MP4DemuxRegisterResources publishes the tables under the module instance, found
// through the address of kAnchor. The settings page then goes through OnConnect, OnActivate,
// messages, OnApplyChanges, OnDeactivate and OnDisconnect. Between those calls values_ holds the
// three box states, state_ the last filter state seen, and config_ and filter_ the references that
// OnDisconnect gives back.
const char kAnchor = 0;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;
constexpr DWORD kCheck = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

const UiDialogItem kSettingsItems[] = {
    {"Button", "Use field rate for H.264/AVC", IDC_FIELD_RATE, kCheck, 28, 26, 150, 10},
    {"Button", "Annex B output for H.264/AVC", IDC_ANNEX_B, kCheck, 28, 39, 150, 10},
    {"Button", "ADTS headers for AAC", IDC_ADTS, kCheck, 28, 52, 150, 10},
    {"Static", "", -1, kStatic, 195, 15, 32, 32},
};
// The ids 1003 and 1004 equal IDC_ANNEX_B and IDC_ADTS but sit in a different dialog, so they do
// not clash.
const UiDialogItem kAboutItems[] = {
    {"Static", "", IDC_ABOUT_NAME, kStatic, 7, 71, 266, 8},
    {"Static", "", IDC_ABOUT_VERSION, kStatic, 7, 81, 266, 8},
    {"Static", "Free software of the zandu media toolkit", 1003, kStatic, 37, 93, 206, 8},
    {"Static", "", 1004, kStatic, 7, 116, 266, 8},
    {"Static", "", IDC_ABOUT_NOTICE, kStatic, 7, 140, 266, 16},
};
// The last number of each row is the length of its item array and must follow it when a control is
// added or removed.
const UiDialogTemplate kDialogs[] = {
    {IDD_MP4DEMUX_SETTINGS, WS_CHILD, 240, 150, "", "MS Shell Dlg", 8, kSettingsItems, 4},
    {IDD_MP4DEMUX_ABOUT, WS_CHILD, 280, 169, "", "MS Shell Dlg", 8, kAboutItems, 5},
};
const UiStringResource kStrings[] = {{IDS_MP4DEMUX_SETTINGS, "Settings"}, {IDS_MP4DEMUX_ABOUT, "About"}};
const UiBitmapResource kBitmaps[] = {{IDB_MP4DEMUX_LOGO, 96, 48, 32}};
// Runs parallel to kBoxIds and values_: index 1, for instance, is the Annex B parameter, its check
// box and its state. A new box needs the same index in each, and the loops' bound of 3 raised.
const GUID* const kBoxParams[3] = {&MP4DMX_FieldRate, &MP4DMX_AnnexB, &MP4DMX_Adts};
const int kBoxIds[3] = {IDC_FIELD_RATE, IDC_ANNEX_B, IDC_ADTS};

// Both live as long as the module, so the addresses handed to ui_register_resources remain valid
// after the registering call returns.
VS_FIXEDFILEINFO g_version{};
UiModuleResources g_resources{};

}  // namespace

VS_FIXEDFILEINFO MP4DemuxVersionRecord() {
  VS_FIXEDFILEINFO f{};
  f.dwSignature = 0xFEEF04BD;
  f.dwStrucVersion = 0x10000;
  // Major fills the high 16 bits and minor the low ones: 2.5 becomes 0x00020005. The build number
  // takes the high half of the next field, so build 7 gives 0x00070000.
  f.dwFileVersionMS = (DWORD(ZANDUMP4DEMUX_VERSION_MAJOR) << 16) | ZANDUMP4DEMUX_VERSION_MINOR;
  f.dwFileVersionLS = DWORD(ZANDUMP4DEMUX_VERSION_BUILD) << 16;
  f.dwProductVersionMS = f.dwFileVersionMS;
  f.dwProductVersionLS = f.dwFileVersionLS;
  return f;
}

void MP4DemuxRegisterResources(const VS_FIXEDFILEINFO* version) {
  const HINSTANCE instance = ui_module_instance(&kAnchor);
  ui_register_resources(instance, nullptr);
  if (version) g_version = *version;
  // The counts 2, 2, 0 and 1 belong to the arrays before them. With a null version the resources
  // carry no version record.
  g_resources = UiModuleResources{kDialogs, 2, kStrings, 2, nullptr, 0, kBitmaps, 1, version ? &g_version : nullptr};
  ui_register_resources(instance, &g_resources);
}

// ---- settings page ----
CMP4DemuxPropPage::CMP4DemuxPropPage(IUnknown* outer)
    : CBasePropertyPage("MP4 Demuxer Property Page", outer, IDD_MP4DEMUX_SETTINGS, IDS_MP4DEMUX_SETTINGS) {}

// Gives back the timer and both references if the host never disconnected the page. OnDisconnect
// clears what it releases, so running it twice does no harm.
CMP4DemuxPropPage::~CMP4DemuxPropPage() { OnDisconnect(); }

CUnknown* CMP4DemuxPropPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  if (!phr) return nullptr;
  CUnknown* page = new (std::nothrow) CMP4DemuxPropPage(outer);
  *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

HRESULT CMP4DemuxPropPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  if (FAILED(object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_)))) {
    config_ = nullptr;
    return E_FAIL;
  }
  if (!config_) return E_NOINTERFACE;
  // If this query fails, config_ remains held until OnDisconnect or the destructor releases it.
  if (FAILED(object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter_)))) {
    filter_ = nullptr;
    return E_FAIL;
  }
  // A zero timeout asks for the state without waiting for a transition. The result is the baseline
  // that WM_TIMER compares with.
  filter_->GetState(0, &state_);
  ReadValues();
  UpdateBoxes();
  return S_OK;
}

HRESULT CMP4DemuxPropPage::OnDisconnect() {
  if (timer_ && m_Dlg) KillTimer(m_Dlg, timer_);
  timer_ = 0;
  if (config_) config_->Release();
  config_ = nullptr;
  if (filter_) filter_->Release();
  filter_ = nullptr;
  return S_OK;
}

void CMP4DemuxPropPage::ReadValues() {
  if (!config_) return;
  for (int i = 0; i < 3; ++i) {
    VARIANT v{};
    // A parameter that cannot be read keeps its previous value in values_. Only the low 16 bits
    // count, and UpdateBoxes ticks the box for any non-zero result.
    if (SUCCEEDED(config_->GetValue(kBoxParams[i], &v))) values_[i] = int(v.lVal & 0xFFFF);
  }
}

void CMP4DemuxPropPage::UpdateBoxes() {
  if (!m_Dlg) return;
  for (int i = 0; i < 3; ++i) CheckDlgButton(m_Dlg, kBoxIds[i], values_[i] ? BST_CHECKED : BST_UNCHECKED);
}

void CMP4DemuxPropPage::EnableBoxes() {
  if (!m_Dlg) return;
  // The settings can be edited only while the filter is stopped.
  for (int id : kBoxIds) EnableWindow(GetDlgItem(m_Dlg, id), state_ == State_Stopped);
}

HRESULT CMP4DemuxPropPage::OnActivate() {
  UpdateBoxes();
  // With no callback the timer arrives as WM_TIMER in OnReceiveMessage. The boxes were filled just
  // before, because OnConnect may have run when there was no dialog yet.
  timer_ = SetTimer(m_Dlg, 1, 100, nullptr);
  EnableBoxes();
  return S_OK;
}

HRESULT CMP4DemuxPropPage::OnDeactivate() {
  if (timer_) KillTimer(m_Dlg, timer_);
  timer_ = 0;
  return S_OK;
}

HRESULT CMP4DemuxPropPage::OnApplyChanges() {
  if (!config_) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  for (int i = 0; i < 3; ++i) {
    // Without a dialog the values last read or clicked are sent.
    if (m_Dlg) values_[i] = IsDlgButtonChecked(m_Dlg, kBoxIds[i]) == BST_CHECKED ? 1 : 0;
    VARIANT v{};
    v.vt = VT_INT;
    v.intVal = values_[i];
    hr = config_->SetValue(kBoxParams[i], &v);
  }
  if (FAILED(hr)) return hr;
  // SetValue only leaves values pending; this call puts them in force together, and a failure
  // drops them so that they cannot slip in with a later apply.
  hr = config_->ApplyPending(0);
  if (FAILED(hr)) {
    config_->DiscardPending();
    return hr;
  }
  // Read back so that the boxes show what the filter holds now, not what was asked for.
  ReadValues();
  UpdateBoxes();
  return S_OK;
}

intptr_t CMP4DemuxPropPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      for (int i = 0; i < 3; ++i)
        if (id == kBoxIds[i] && m_Dlg) {
          // The click is noted in values_ and marks the page dirty; the filter sees nothing until
          // OnApplyChanges. Commands end here with 1 and do not reach the base class.
          values_[i] = IsDlgButtonChecked(m_Dlg, id) == BST_CHECKED ? 1 : 0;
          SetDirty(true);
        }
      return 1;
    }
    case WM_TIMER:
      if (filter_) {
        FILTER_STATE now = State_Stopped;
        filter_->GetState(0, &now);
        // Acts on a change only, so the boxes are not re-enabled or disabled ten times a second.
        if (now != state_) {
          state_ = now;
          EnableBoxes();
        }
      }
      break;
    case WM_DESTROY:
      // The timer has to go while its window still exists; clearing timer_ keeps OnDisconnect from
      // killing it again.
      if (timer_) KillTimer(m_Dlg, timer_);
      timer_ = 0;
      break;
    default:
      break;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

// ---- About page ----
CMP4DemuxAboutPage::CMP4DemuxAboutPage(IUnknown* outer)
    : FilterAboutPage("MP4 Demuxer About Page", outer, IDD_MP4DEMUX_ABOUT, IDS_MP4DEMUX_ABOUT,
                      {IDC_ABOUT_VERSION, IDC_ABOUT_NAME, IDC_ABOUT_NOTICE}, "Korvane (Zandu) MP4 demultiplexer") {
  SetLogo(IDB_MP4DEMUX_LOGO, 120, 30);
}

CUnknown* CMP4DemuxAboutPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  if (!phr) return nullptr;
  CUnknown* page = new (std::nothrow) CMP4DemuxAboutPage(outer);
  *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

}  // namespace MP4Demux

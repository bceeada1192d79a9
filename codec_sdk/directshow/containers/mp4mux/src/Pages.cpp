// The settings and About pages.
#include "Pages.h"

#include "FilterModule.h"

#include <cstdio>
#include <new>

#include "MP4Muxer.h"
#include "ui/window.h"
#include "win32/text.h"

namespace mp4muxf {

namespace {

// Holds the dialog, string and bitmap tables of both pages and registers them for the module, then
// moves the settings page's values between its controls and the filter's configuration. The path
// runs in a circle: LoadValues reads the configuration into the public ints, ShowValues puts them
// on screen, ReadControls takes them back and SaveValues writes them to the configuration.
// OnConnect must come first because it obtains config_, and OnActivate must attach the combo box
// before its list can be filled.
const char kAnchor = 0;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;
// BS_AUTOCHECKBOX flips the box before the click is reported, so Control can read the new state
// with Checked.
constexpr DWORD kCheck = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

const UiDialogItem kSettingsItems[] = {
    {"Static", "Output format :", -1, kStatic, 19, 17, 49, 11},
    {"ComboBox", "", IDC_FORMAT, kStatic | WS_TABSTOP | CBS_DROPDOWNLIST, 69, 16, 68, 54},
    {"Button", "ISMA Compatible", IDC_ISMA, kCheck, 19, 46, 70, 10},
    {"Button", "For Sony PSP", IDC_PSP, kCheck, 19, 58, 60, 10},
    {"Button", "For iPod", IDC_IPOD, kCheck, 19, 69, 42, 10},
    {"Button", "Advanced options", -1, kStatic | BS_GROUPBOX, 16, 89, 127, 31},
    {"Button", "Live mode (get times from samples)", IDC_LIVE, kCheck, 19, 102, 121, 9},
};
// Ids 1003 and 1004 equal IDC_ISMA and IDC_PSP, but these items belong to the other dialog.
const UiDialogItem kAboutItems[] = {
    {"Static", "", IDC_ABOUT_NAME, kStatic, 7, 71, 265, 8},
    {"Static", "", IDC_ABOUT_VERSION, kStatic, 7, 81, 265, 8},
    {"Static", "", 1003, kStatic, 37, 93, 198, 20},
    {"Static", "", 1004, kStatic, 7, 116, 265, 10},
    {"Static", "", IDC_ABOUT_NOTICE, kStatic, 7, 140, 265, 8},
};
// The last number is the length of the item table, kept by hand: change it whenever an item is
// added or removed.
const UiDialogTemplate kDialogs[] = {
    {IDD_MP4MUX_SETTINGS, WS_CHILD, 240, 150, "", "Microsoft Sans Serif", 8, kSettingsItems, 7},
    {IDD_MP4MUX_ABOUT, WS_CHILD, 280, 169, "", "MS Shell Dlg", 8, kAboutItems, 5},
};
const UiStringResource kStrings[] = {{IDS_MP4MUX_SETTINGS, "Settings"}, {IDS_MP4MUX_ABOUT, "About"}};
const UiBitmapResource kBitmaps[] = {{IDB_MP4MUX_LOGO, 197, 96, 32}};

// Static storage, because g_resources is registered by address and points to g_version in turn.
VS_FIXEDFILEINFO g_version{};
UiModuleResources g_resources{};

}  // namespace

VS_FIXEDFILEINFO MP4MuxVersionRecord() {
  VS_FIXEDFILEINFO f{};
  f.dwSignature = 0xFEEF04BD;
  f.dwStrucVersion = 0x10000;
  // Major goes in the high word, minor in the low: 2 and 5 would give 0x00020005.
  f.dwFileVersionMS = (DWORD(ZANDUMP4MUXF_VERSION_MAJOR) << 16) | ZANDUMP4MUXF_VERSION_MINOR;
  f.dwFileVersionLS = DWORD(ZANDUMP4MUXF_VERSION_BUILD) << 16;
  f.dwProductVersionMS = f.dwFileVersionMS;
  f.dwProductVersionLS = f.dwFileVersionLS;
  return f;
}

void MP4MuxRegisterResources(const VS_FIXEDFILEINFO* version) {
  const HINSTANCE instance = ui_module_instance(&kAnchor);
  // Null goes in before the two globals are overwritten, since an earlier call may have registered
  // the same g_resources.
  ui_register_resources(instance, nullptr);
  if (version) g_version = *version;
  g_resources = UiModuleResources{kDialogs, 2, kStrings, 2, nullptr, 0, kBitmaps, 1, version ? &g_version : nullptr};
  ui_register_resources(instance, &g_resources);
}

// ---- the combo box ----
void HComboBox::AddString(const char* text) {
  if (attached_) SendMessageA(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void HComboBox::SetCurSel(int index) {
  // A negative index is ignored; CB_SETCURSEL with -1 would clear the selection.
  if (attached_ && index >= 0) SendMessageA(window_, CB_SETCURSEL, WPARAM(index), 0);
}

int HComboBox::GetText(char* buffer, int size) {
  if (!attached_) return -1;
  // Returns the characters copied without the terminator, while size counts it. An empty text
  // gives 0 and an unattached box -1, so callers test for more than 0.
  return int(SendMessageA(window_, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

// ---- settings page ----
CMP4MuxerPropPage::CMP4MuxerPropPage(IUnknown* outer)
    : CBasePropertyPage("MP4 Muxer Property Page", outer, IDD_MP4MUX_SETTINGS, IDS_MP4MUX_SETTINGS) {}

// Gives back config_ if the page is destroyed while connected; after an earlier OnDisconnect it
// finds null and does nothing.
CMP4MuxerPropPage::~CMP4MuxerPropPage() { OnDisconnect(); }

CUnknown* CMP4MuxerPropPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  if (!phr) return nullptr;
  CUnknown* page = new (std::nothrow) CMP4MuxerPropPage(outer);
  *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

// The object must offer both IModuleConfig and IMediaFilter; if either query fails, config_ ends
// up null and the page stays unconnected.
HRESULT CMP4MuxerPropPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  if (FAILED(object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_)))) {
    config_ = nullptr;
    return E_FAIL;
  }
  if (!config_) return E_NOINTERFACE;
  IMediaFilter* filter = nullptr;
  if (FAILED(object->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter))) || !filter) {
    config_->Release();
    config_ = nullptr;
    return E_FAIL;
  }
  // The timeout of 0 means no waiting for a state change in progress. OnActivate later uses this
  // stored state.
  filter->GetState(0, &state_);
  filter->Release();
  listFilled_ = false;
  format = isma = psp = ipod = live = 0;
  LoadValues();
  // Without a dialog this shows nothing, as Check tests m_Dlg and the combo box ignores calls
  // until attached; OnActivate calls it again.
  ShowValues();
  return S_OK;
}

HRESULT CMP4MuxerPropPage::OnDisconnect() {
  if (config_) config_->Release();
  config_ = nullptr;
  return S_OK;
}

void CMP4MuxerPropPage::LoadValues() {
  if (!config_) return;
  // A failed read counts as 0, which means format 0 or a cleared flag.
  auto value = [this](const GUID& id) {
    VARIANT v{};
    if (FAILED(config_->GetValue(&id, &v))) return 0L;
    const long n = v.vt == VT_I8 ? long(v.llVal) : v.lVal;
    VariantClear(&v);
    return n;
  };
  format = int(value(MP4MUX_OutputFormat));
  // The three modes count only for format 0: with format 2 and a stored PSP flag of 1, psp still
  // becomes 0.
  isma = format == 0 && value(MP4MUX_IsmaCompatible) ? 1 : 0;
  psp = format == 0 && value(MP4MUX_PspCompatible) ? 1 : 0;
  ipod = format == 0 && value(MP4MUX_IpodCompatible) ? 1 : 0;
  live = value(MP4MUX_TimesFromSamples) ? 1 : 0;
}

void CMP4MuxerPropPage::Check(int id, int value) {
  if (m_Dlg) CheckDlgButton(m_Dlg, id, value ? BST_CHECKED : BST_UNCHECKED);
}

bool CMP4MuxerPropPage::Checked(int id) const { return m_Dlg && IsDlgButtonChecked(m_Dlg, id) == BST_CHECKED; }

void CMP4MuxerPropPage::ShowValues() {
  // Fills the list once per activation; without listFilled_, the call after each apply would
  // append the names again.
  if (!listFilled_ && config_) {
    IParamConfig* param = nullptr;
    if (SUCCEEDED(config_->GetParam(&MP4MUX_OutputFormat, &param)) && param) {
      LONG count = 0;
      // The first call passes no arrays and only asks for the count, answered with S_FALSE; the
      // second fills arrays of that size.
      if (param->ListValidValues(&count, nullptr, nullptr) == S_FALSE && count > 0) {
        std::vector<VARIANT> values(static_cast<size_t>(count));
        std::vector<BSTR> names(size_t(count), nullptr);
        if (SUCCEEDED(param->ListValidValues(&count, values.data(), names.data())))
          for (LONG i = 0; i < count; ++i) {
            // A missing name still adds an empty entry, so later entries keep their index.
            combo_.AddString(names[size_t(i)] ? platform_utf16_to_utf8(names[size_t(i)]).c_str() : "");
            SysFreeString(names[size_t(i)]);
            VariantClear(&values[size_t(i)]);
          }
      }
      param->Release();
    }
  }
  // The format number serves as the list index, so the valid values must be listed as 0, 1, 2 in
  // that order.
  combo_.SetCurSel(format);
  Check(IDC_ISMA, isma);
  Check(IDC_PSP, psp);
  Check(IDC_IPOD, ipod);
  Check(IDC_LIVE, live);
}

HRESULT CMP4MuxerPropPage::OnActivate() {
  combo_.Attach(GetDlgItem(m_Dlg, IDC_FORMAT));
  ShowValues();
  const bool stopped = state_ == State_Stopped;
  combo_.Disable(!stopped);
  for (int id : {IDC_ISMA, IDC_PSP, IDC_IPOD, IDC_LIVE}) EnableWindow(GetDlgItem(m_Dlg, id), stopped);
  // Set only after ShowValues has run with the box attached; setting it earlier would leave the
  // list empty.
  listFilled_ = true;
  return S_OK;
}

HRESULT CMP4MuxerPropPage::OnDeactivate() {
  listFilled_ = false;
  return S_OK;
}

void CMP4MuxerPropPage::ReadControls() {
  char text[128] = {};
  // With no text or no attached box, format keeps its previous value.
  if (combo_.GetText(text, int(sizeof text)) > 0 && config_) {
    IParamConfig* param = nullptr;
    if (SUCCEEDED(config_->GetParam(&MP4MUX_OutputFormat, &param)) && param) {
      const std::u16string wide = platform_utf8_to_utf16(text);
      BSTR name = SysAllocString(wide.c_str());
      VARIANT v{};
      // The shown name, not the index, decides the format: "3GPP file" is looked up as 2, then
      // converted to VT_I4 so that lVal is the valid member.
      if (name && SUCCEEDED(param->TextToValue(name, &v)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4)))
        format = int(v.lVal);
      VariantClear(&v);
      SysFreeString(name);
      param->Release();
    }
  }
  isma = Checked(IDC_ISMA) ? 1 : 0;
  psp = Checked(IDC_PSP) ? 1 : 0;
  ipod = Checked(IDC_IPOD) ? 1 : 0;
  live = Checked(IDC_LIVE) ? 1 : 0;
}

// Needs a non-null config_, which OnApplyChanges checks beforehand.
HRESULT CMP4MuxerPropPage::SaveValues() {
  VARIANT v{};
  v.vt = VT_INT;
  v.intVal = format;
  config_->SetValue(&MP4MUX_OutputFormat, &v);
  HRESULT hr = S_OK;
  const std::pair<const GUID*, int> flags[] = {
      {&MP4MUX_IsmaCompatible, isma}, {&MP4MUX_PspCompatible, psp}, {&MP4MUX_IpodCompatible, ipod}, {&MP4MUX_TimesFromSamples, live}};
  for (const auto& [id, on] : flags) {
    VARIANT b{};
    b.vt = VT_BOOL;
    b.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    hr = config_->SetValue(id, &b);
  }
  if (FAILED(hr)) return hr;
  hr = config_->ApplyPending(0);
  // Drops the values that could not be applied, so they do not stay pending for a later apply.
  if (FAILED(hr)) config_->DiscardPending();
  return hr;
}

HRESULT CMP4MuxerPropPage::OnApplyChanges() {
  if (!config_) return E_UNEXPECTED;
  ReadControls();
  const HRESULT hr = SaveValues();
  if (FAILED(hr)) return hr;
  // Reads back what is in force, since the parameter hook may have adjusted the modes while
  // committing.
  LoadValues();
  ShowValues();
  return S_OK;
}

void CMP4MuxerPropPage::Control(int id, int code) {
  // CheckDlgButton sends no click notification, so clearing a box here does not re-enter Control.
  auto off = [this](int& value, int box) {
    value = 0;
    Check(box, 0);
  };
  switch (id) {
    case IDC_ISMA:
      if (format != 0) {
        off(isma, IDC_ISMA);
      } else {
        off(psp, IDC_PSP);
        off(ipod, IDC_IPOD);
        // Read after the other two are cleared: ticking ISMA leaves it alone on, unticking it
        // leaves all three off.
        isma = Checked(IDC_ISMA) ? 1 : 0;
      }
      break;
    case IDC_PSP:
      off(isma, IDC_ISMA);
      off(ipod, IDC_IPOD);
      if (format == 0) psp = Checked(IDC_PSP) ? 1 : 0;
      else off(psp, IDC_PSP);
      break;
    case IDC_IPOD:
      off(isma, IDC_ISMA);
      off(psp, IDC_PSP);
      if (format == 0) ipod = Checked(IDC_IPOD) ? 1 : 0;
      else off(ipod, IDC_IPOD);
      break;
    case IDC_FORMAT:
      if (code == CBN_SELCHANGE) {
        ReadControls();
        // Choosing "JPEG2000 file" makes format 1 and clears the three modes; live is left as it
        // was.
        if (format != 0) {
          off(isma, IDC_ISMA);
          off(psp, IDC_PSP);
          off(ipod, IDC_IPOD);
        }
      }
      break;
    case IDC_LIVE:
      live = Checked(IDC_LIVE) ? 1 : 0;
      break;
    default:
      break;
  }
}

intptr_t CMP4MuxerPropPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) {
    // The low word carries the control's id, the high word its notification code.
    Control(LOWORD(wp), HIWORD(wp));
    SetDirty(true);
    return 1;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

// ---- About page ----
CMP4MuxerAboutPage::CMP4MuxerAboutPage(IUnknown* outer)
    : FilterAboutPage("MP4 Muxer About Page", outer, IDD_MP4MUX_ABOUT, IDS_MP4MUX_ABOUT,
                      {IDC_ABOUT_VERSION, IDC_ABOUT_NAME, IDC_ABOUT_NOTICE}, "Korvane (Zandu) MP4 Multiplexer") {
  SetLogo(IDB_MP4MUX_LOGO, 110, 10);
}

CUnknown* CMP4MuxerAboutPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  if (!phr) return nullptr;
  CUnknown* page = new (std::nothrow) CMP4MuxerAboutPage(outer);
  *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

}  // namespace mp4muxf

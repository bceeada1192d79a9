// The property page, headless: its controls are the platform's models.
#include "mux_page.h"

#include <cstdio>
#include <new>

#include "com/api.h"
#include "mux_params.h"
#include "ui/controls.h"
#include "ui/window.h"

namespace muxmpeg {

namespace {

// Only the address of this byte is used: register_page_resources passes it to ui_module_instance
// to obtain the module's instance handle.
const char kAnchor = 0;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The version and company texts here are placeholders which OnActivate overwrites each time the
// page is shown.
const UiDialogItem kItems[] = {
    {"Static", "MPEG Muxer", -1, kChild, 40, 8, 100, 8},
    {"Static", "", IDC_ICON, kChild, 8, 8, 21, 20},
    {"Static", "Version", IDC_VERSION, kChild, 40, 18, 130, 8},
    {"Static", "", IDC_COMPANY, kChild, 40, 28, 130, 8},
    {"Button", "MPEG Type", IDC_TYPE_GROUP, kChild | BS_GROUPBOX, 7, 42, 167, 32},
    {"ComboBox", "", IDC_MUX_TYPE, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 14, 54, 153, 120},
    {"Button", "File output", IDC_FILE_GROUP, kChild | BS_GROUPBOX, 7, 80, 167, 70},
    {"Button", "Split to multiple files", IDC_SPLIT, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 14, 92, 120, 10},
    {"Static", "File size: ", IDC_SIZE_LABEL, kChild, 14, 108, 40, 8},
    {"Edit", "", IDC_MAX_SIZE, kChild | WS_TABSTOP, 56, 106, 50, 12},
    {"Static", "MByte", IDC_MBYTE, kChild, 110, 108, 30, 8},
    {"Button", "Clear filename", IDC_CLEAR_NAME, kChild | WS_TABSTOP | BS_PUSHBUTTON, 14, 126, 70, 14},
    {"Button", "Sync. Audio on first Video Input", IDC_SYNC, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 160, 167, 10},
};
const UiDialogTemplate kDialogs[] = {
    {IDD_MUX_PAGE, WS_CHILD, 181, 201, "", "MS Shell Dlg", 8, kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])},
};
const UiStringResource kStrings[] = {
    {IDS_MUX_TITLE, "Muxer"}, {IDS_MUX_VERSION, "Version %d.%02d.%02d.%02d"}, {IDS_MUX_FREE, "free"}};

// Both records have static storage because the registration is given their addresses, and
// OnActivate reads g_version again later. Until register_page_resources has run, the version is
// all zeros.
VS_FIXEDFILEINFO g_version{};
UiModuleResources g_resources{};

}  // namespace

void register_page_resources() {
  const HINSTANCE instance = ui_module_instance(&kAnchor);
  g_version.dwSignature = 0xFEEF04BD;
  g_version.dwStrucVersion = 0x10000;
  // Major goes into the high word and minor into the low one, so 3 and 1 give 0x00030001;
  // OnActivate takes them apart with HIWORD and LOWORD. The patch number fills the high word of
  // the second field, which leaves the fourth number shown at 0.
  g_version.dwFileVersionMS = (static_cast<DWORD>(MUXMPEG_VERSION_MAJOR) << 16) | MUXMPEG_VERSION_MINOR;
  g_version.dwFileVersionLS = (static_cast<DWORD>(MUXMPEG_VERSION_PATCH) << 16);
  // The 1 and the 3 are the entry counts of kDialogs and kStrings, written by hand, so they must
  // change when either table grows; the item count of the dialog is computed instead.
  g_resources = UiModuleResources{kDialogs, 1, kStrings, 3, nullptr, 0, nullptr, 0, &g_version};
  ui_register_resources(instance, &g_resources);
}

// The change sink the page registers: it answers E_FAIL and does nothing.
class CMpegMuxPropPage::sink final : public IConfigChangeSink {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == ModuleConfig::IID_IModuleCallback) {
      *ppv = static_cast<IConfigChangeSink*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref_.increment(); }
  ULONG Release() override {
    const ULONG n = ref_.decrement();
    // The count was copied to a local first, because ref_ no longer exists once the object has
    // deleted itself.
    if (n == 0) delete this;
    return n;
  }
  HRESULT OnConfigChanged(LONG, const GUID*) override { return E_FAIL; }

 private:
  // Starts at one: that reference belongs to the page's sink_ and is given up in release_all.
  RefCount ref_{1};
};

CUnknown* CMpegMuxPropPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* page = new (std::nothrow) CMpegMuxPropPage(outer, phr);
  if (!page && phr) *phr = E_OUTOFMEMORY;
  return page;
}

CMpegMuxPropPage::CMpegMuxPropPage(IUnknown* outer, HRESULT* phr)
    : CBasePropertyPage("MPEG multiplexer page", outer, IDD_MUX_PAGE, IDS_MUX_TITLE) {
  if (phr) *phr = S_OK;
}

CMpegMuxPropPage::~CMpegMuxPropPage() { release_all(); }

// Nulls every pointer after its release, so it may run repeatedly: after a failed OnConnect, in
// OnDisconnect, and once more in the destructor.
void CMpegMuxPropPage::release_all() {
  for (IUnknown** p : {reinterpret_cast<IUnknown**>(&settings_), reinterpret_cast<IUnknown**>(&options_),
                       reinterpret_cast<IUnknown**>(&file_sink_), reinterpret_cast<IUnknown**>(&mask_),
                       reinterpret_cast<IUnknown**>(&media_filter_), reinterpret_cast<IUnknown**>(&config_)}) {
    if (*p) (*p)->Release();
    *p = nullptr;
  }
  if (sink_) sink_->Release();
  sink_ = nullptr;
}

HRESULT CMpegMuxPropPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  object->QueryInterface(IID_IMpegMuxSettings, reinterpret_cast<void**>(&settings_));
  object->QueryInterface(IID_IMpegMuxOptions, reinterpret_cast<void**>(&options_));
  object->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&file_sink_));
  object->QueryInterface(IID_IMpegMuxTypeMask, reinterpret_cast<void**>(&mask_));
  // These four interfaces are required, since the other methods call settings_ and options_
  // without a null check. If one is missing, those already obtained are released again.
  if (!settings_ || !options_ || !file_sink_ || !mask_) {
    release_all();
    return E_NOINTERFACE;
  }
  // The media filter and the configuration are optional. Without the first the page treats the
  // filter as not stopped; without the second, set_pending does nothing and Apply relies on the
  // direct setters alone.
  object->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&media_filter_));
  if (SUCCEEDED(object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_))) && config_) {
    sink_ = new (std::nothrow) sink;
    if (sink_) config_->AddNotifySink(sink_);
  }
  return S_OK;
}

HRESULT CMpegMuxPropPage::OnDisconnect() {
  // settings_ doubles as the connected mark, as a successful OnConnect leaves it non-null.
  if (!settings_) return E_UNEXPECTED;
  if (config_) {
    // Edits that were never applied are dropped here. This and the removal of the sink must come
    // before release_all, which gives up config_ and sink_.
    if (m_bDirty) config_->DiscardPending();
    if (sink_) config_->RemoveNotifySink(sink_);
  }
  release_all();
  return S_OK;
}

HRESULT CMpegMuxPropPage::OnActivate() {
  const VS_FIXEDFILEINFO& v = g_version;
  char format[64] = {};
  LoadStringA(m_hInstance, IDS_MUX_VERSION, format, sizeof format);
  char line[96];
  std::snprintf(line, sizeof line, format, HIWORD(v.dwFileVersionMS), LOWORD(v.dwFileVersionMS),
                HIWORD(v.dwFileVersionLS), LOWORD(v.dwFileVersionLS));
  SetDlgItemTextA(m_Dlg, IDC_VERSION, line);
  SetDlgItemTextA(m_Dlg, IDC_COMPANY, "Korvane AG");
  // Presetting State_Running and testing for success means that a missing interface or a failed
  // query counts as not stopped, which keeps the controls locked in the default display mode.
  FILTER_STATE state = State_Running;
  stopped_ = media_filter_ && SUCCEEDED(media_filter_->GetState(1000, &state)) && state == State_Stopped;
  settings_->GetMuxType(&mux_type_);
  const HWND list = GetDlgItem(m_Dlg, IDC_MUX_TYPE);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  // Stays -1 when the current type is not in the table, and CB_SETCURSEL with -1 leaves the list
  // without a selection.
  int selected = -1;
  for (const mux_type_name& t : kMuxTypeNames) {
    const LRESULT at = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.text));
    // The type number travels as item data because list positions differ from it: "DVD MPEG1" is
    // the sixth entry but has the value 13. The CBN_SELCHANGE branch reads it back.
    SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(t.value));
    if (static_cast<int32_t>(t.value) == mux_type_) selected = static_cast<int>(at);
  }
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  intptr_t value = 0;
  options_->GetOption(MPEGMUX_OPT_MAX_FILE_SIZE, &value);
  max_file_size_ = static_cast<int32_t>(value);
  SetDlgItemInt(m_Dlg, IDC_MAX_SIZE, static_cast<UINT>(max_file_size_), FALSE);
  options_->GetOption(MPEGMUX_OPT_SYNC_ON_INPUT, &value);
  sync_on_input_ = static_cast<uint32_t>(value);
  CheckDlgButton(m_Dlg, IDC_SYNC, sync_on_input_ ? 1 : 0);
  options_->GetOption(MPEGMUX_OPT_SPLIT_MODE, &value);
  writer_mode_ = static_cast<uint32_t>(value);
  CheckDlgButton(m_Dlg, IDC_SPLIT, writer_mode_ ? 1 : 0);
  options_->GetOption(MPEGMUX_OPT_DISPLAY_MODE, &value);
  display_mode_ = static_cast<uint32_t>(value);
  options_->GetOption(MPEGMUX_OPT_OUTPUT_CONNECTED, &value);
  output_connected_ = value != 0;
  options_->GetOption(MPEGMUX_OPT_SHOW_SPLIT, &value);
  show_split_ = static_cast<uint32_t>(value);
  enable_controls();
  return S_OK;
}

void CMpegMuxPropPage::enable_controls() {
  // Display mode 1 forces the controls on and mode 2 forces them off; any other value lets them
  // follow the stopped state.
  const bool type_on = display_mode_ == 1 || (display_mode_ != 2 && stopped_);
  for (int id : {IDC_TYPE_GROUP, IDC_MUX_TYPE, IDC_SYNC}) EnableWindow(GetDlgItem(m_Dlg, id), type_on);
  bool named = false;
  LPOLESTR name = nullptr;
  if (file_sink_ && SUCCEEDED(file_sink_->GetCurFile(&name, nullptr)) && name) {
    named = name[0] != 0;
    // GetCurFile hands over a string allocated with the COM task allocator, which the caller has
    // to free.
    CoTaskMemFree(name);
  }
  // The file controls also need a file name and an unconnected output pin. With mode 0, a stopped
  // filter and a name set, a connected output still disables them, while mode 1 ignores all three
  // conditions.
  const bool file_on = display_mode_ == 1 || (display_mode_ != 2 && stopped_ && named && !output_connected_);
  for (int id : {IDC_FILE_GROUP, IDC_SIZE_LABEL, IDC_MAX_SIZE, IDC_MBYTE, IDC_CLEAR_NAME, IDC_SPLIT}) {
    const HWND w = GetDlgItem(m_Dlg, id);
    ShowWindow(w, show_split_ ? SW_SHOW : SW_HIDE);
    EnableWindow(w, file_on);
  }
}

void CMpegMuxPropPage::mark_dirty() { SetDirty(true); }

// Stages one value in the configuration without applying it; OnApplyChanges commits it and
// OnDisconnect may discard it. The variant type should match the parameter's declaration in
// mux_config: VT_INT for the int MaxFileSize, VT_UI4 for the unsigned long ones.
void CMpegMuxPropPage::set_pending(const GUID& id, VARTYPE vt, int64_t value) {
  if (!config_) return;
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  if (vt == VT_INT) {
    v.intVal = static_cast<INT>(value);
  } else {
    v.ulVal = static_cast<ULONG>(value);
  }
  config_->SetValue(&id, &v);
}

intptr_t CMpegMuxPropPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wp);
  const int code = HIWORD(wp);
  switch (id) {
    case IDC_MAX_SIZE:
      // The size is read when the field loses focus, so half-typed numbers are not staged. Text
      // that does not parse, or an unchanged number, leaves the page as it was.
      if (code == EN_KILLFOCUS) {
        BOOL ok = FALSE;
        const int32_t size = static_cast<int32_t>(GetDlgItemInt(m_Dlg, IDC_MAX_SIZE, &ok, TRUE));
        if (ok && size != max_file_size_) {
          max_file_size_ = size;
          set_pending(PARAM_MaxFileSize, VT_INT, size);
          mark_dirty();
        }
      }
      break;
    case IDC_CLEAR_NAME:
      // Acts on the filter at once, without waiting for Apply. The controls are then re-evaluated
      // because their state depends on the file name.
      file_sink_->SetFileName(nullptr, nullptr);
      enable_controls();
      break;
    case IDC_MUX_TYPE:
      if (code == CBN_SELCHANGE) {
        const HWND list = GetDlgItem(m_Dlg, IDC_MUX_TYPE);
        const LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
        if (at >= 0) {
          mux_type_ = static_cast<int32_t>(SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
          set_pending(PARAM_MPEGType, VT_UI4, mux_type_);
          mark_dirty();
        }
      }
      break;
    case IDC_SYNC:
      // An auto checkbox has already toggled when its click arrives, so this reads the new state.
      sync_on_input_ = IsDlgButtonChecked(m_Dlg, IDC_SYNC) ? 1 : 0;
      set_pending(PARAM_SyncOnInput, VT_UI4, sync_on_input_);
      mark_dirty();
      break;
    case IDC_SPLIT:
      writer_mode_ = IsDlgButtonChecked(m_Dlg, IDC_SPLIT) ? 1 : 0;
      set_pending(PARAM_WriterMode, VT_UI4, writer_mode_);
      mark_dirty();
      break;
    default:
      break;
  }
  (void)hwnd;
  (void)lp;
  return FALSE;
}

HRESULT CMpegMuxPropPage::OnApplyChanges() {
  // The type's defaults go first so that the three options below are written on top of them; the
  // reverse order could let the defaults replace the user's choices.
  settings_->SetDefaults(mux_type_);
  options_->SetOption(MPEGMUX_OPT_MAX_FILE_SIZE, max_file_size_);
  options_->SetOption(MPEGMUX_OPT_SYNC_ON_INPUT, sync_on_input_);
  options_->SetOption(MPEGMUX_OPT_SPLIT_MODE, writer_mode_);
  // If the staged values are refused they are discarded, so they do not linger into a later Apply.
  // The page still reports success and becomes clean.
  if (config_ && FAILED(config_->ApplyPending(0))) config_->DiscardPending();
  m_bDirty = false;
  return S_OK;
}

}  // namespace muxmpeg

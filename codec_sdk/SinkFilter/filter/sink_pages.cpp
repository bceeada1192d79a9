#include "sink_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dshow/types.h"
#include "ui/window.h"
#include "win32/text.h"

namespace sink {

namespace {

const char kAnchor = 0;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;

const UiDialogItem kAboutItems[] = {
    {"Static", "", IDC_SINK_NAME, kStatic, 30, 60, 200, 10},
    {"Static", "", IDC_SINK_VERSION, kStatic, 30, 72, 200, 10},
    {"Static", "", IDC_SINK_NOTICE, kStatic, 30, 84, 200, 10},
};
const UiDialogTemplate kDialogs[] = {
    {IDD_SINK_PARAMS, WS_CHILD, 260, 160, "", "MS Shell Dlg", 8, nullptr, 0},
    {IDD_SINK_ABOUT, WS_CHILD, 260, 160, "", "MS Sans Serif", 8, kAboutItems, 3},
};
const UiStringResource kStrings[] = {{IDS_SINK_PARAMS_TITLE, "Properties"}, {IDS_SINK_ABOUT_TITLE, "About"}};
const UiBitmapResource kBitmaps[] = {{IDB_SINK_LOGO, 164, 48, 32}};
VS_FIXEDFILEINFO g_version{};
UiModuleResources g_resources{};

std::string Cut(std::string s, size_t bytes) {
  if (s.size() > bytes) s.resize(bytes);
  return s;
}

}  // namespace

void RegisterSinkPageResources() {
  g_version.dwSignature = 0xFEEF04BD;
  g_version.dwStrucVersion = 0x10000;
  g_version.dwFileVersionMS = (DWORD(SINK_VERSION_MAJOR) << 16) | DWORD(SINK_VERSION_MINOR);
  g_version.dwFileVersionLS = DWORD(SINK_VERSION_PATCH) << 16;
  g_version.dwProductVersionMS = g_version.dwFileVersionMS;
  g_version.dwProductVersionLS = g_version.dwFileVersionLS;
  g_resources = UiModuleResources{kDialogs, 2, kStrings, 2, nullptr, 0, kBitmaps, 1, &g_version};
  ui_register_resources(ui_module_instance(&kAnchor), &g_resources);
}

std::string SinkValueText(IParamConfig* param) {
  VARIANT v{};
  if (FAILED(param->GetValue(&v, FALSE))) return {};
  std::string text;
  LONG count = 0;
  BSTR name = nullptr;
  VARIANT copy = v;
  if (v.vt != VT_BSTR && SUCCEEDED(param->ListValidValues(&count, nullptr, nullptr)) && count > 0 &&
      param->ValueToText(&copy, &name) == S_OK && name) {
    text = platform_utf16_to_utf8(std::u16string_view(name, SysStringLen(name)));
  } else {
    char b[64];
    switch (v.vt) {
      case VT_BSTR:
        text = v.bstrVal ? platform_utf16_to_utf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : "";
        break;
      case VT_BOOL:
        text = v.boolVal ? "True" : "False";
        break;
      case VT_I8:
      case VT_UI8:
        std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v.llVal));
        text = b;
        break;
      default:
        std::snprintf(b, sizeof b, "%d", static_cast<int>(v.lVal));
        text = b;
        break;
    }
  }
  SysFreeString(name);
  VariantClear(&v);
  return Cut(text, 259);
}

namespace {

// One row: a shown parameter. Its editors set the parameter's pending value and tell the page.
class SinkRow : public PropPageDataBase {
 public:
  SinkRow(IParamConfig* p, HWND page) : PropPageDataBase(p), page_(page) {}
  void GetText(char* buffer, size_t size) override { Copy(SinkValueText(Param()), buffer, size); }
  void GetEditText(char* buffer, size_t size) override { Copy(SinkValueText(Param()), buffer, size); }
  void SetText(const char* text) override {
    VARIANT cur{};
    if (FAILED(Param()->GetValue(&cur, FALSE))) return;
    VARIANT v{};
    v.vt = cur.vt;
    switch (cur.vt) {
      case VT_R4:
      case VT_R8:
        v.vt = VT_R8;
        v.dblVal = std::strtod(text, nullptr);
        break;
      case VT_I8:
      case VT_UI8:
        v.llVal = std::strtoll(text, nullptr, 10);
        break;
      case VT_BSTR: {
        const std::u16string w = platform_utf8_to_utf16(text);
        v.bstrVal = SysAllocStringLen(w.data(), UINT(w.size()));
        break;
      }
      default:
        v.lVal = static_cast<LONG>(std::strtol(text, nullptr, 10));
        break;
    }
    VariantClear(&cur);
    Param()->SetValue(&v, FALSE);
    VariantClear(&v);
    Edited();
  }
  LONG GetField() const override {
    VARIANT v{};
    Param()->GetValue(&v, FALSE);
    const LONG x = v.vt == VT_BSTR ? 0 : v.lVal;
    VariantClear(&v);
    return x;
  }
  void SetField(LONG value) override {
    VARIANT cur{};
    Param()->GetValue(&cur, FALSE);
    VARIANT v{};
    v.vt = cur.vt == VT_BSTR ? VARTYPE(VT_I4) : cur.vt;
    v.lVal = value;
    VariantClear(&cur);
    Param()->SetValue(&v, FALSE);
    Edited();
  }
  bool Editable() const override {
    BOOL ro = FALSE;
    Param()->GetReadOnly(&ro);
    return !ro;
  }

 private:
  static void Copy(const std::string& s, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    const size_t n = std::min(s.size(), size - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
  }
  void Edited() {
    if (page_) SendMessageA(page_, WM_SINK_EDITED, 0, 0);
  }
  HWND page_;
};

}  // namespace

// ---- parameter page ----

class CSinkPropPage::Notify : public IConfigChangeSink {
 public:
  explicit Notify(CSinkPropPage* page) : page_(page) {}
  virtual ~Notify() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnConfigChanged(LONG, const GUID*) override {
    std::lock_guard<std::mutex> g(page_->m_);
    page_->refresh_wanted_ = true;
    page_->cv_.notify_one();
    return S_OK;
  }

 private:
  CSinkPropPage* page_;
};

CUnknown* CSinkPropPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* p = new (std::nothrow) CSinkPropPage(outer, phr);
  if (!p && phr) *phr = E_OUTOFMEMORY;
  return p;
}

CSinkPropPage::CSinkPropPage(IUnknown* outer, HRESULT* phr)
    : CBasePropertyPage("Sink parameter page", outer, IDD_SINK_PARAMS, IDS_SINK_PARAMS_TITLE),
      notify_(new Notify(this)) {
  if (phr) *phr = S_OK;
}

CSinkPropPage::~CSinkPropPage() {
  StopRefresh();
  view_.Destroy();
  if (module_) {
    module_->RemoveNotifySink(notify_);
    module_->Release();
  }
  delete notify_;
}

HRESULT CSinkPropPage::OnConnect(IUnknown* object) {
  if (module_) {
    module_->RemoveNotifySink(notify_);
    module_->Release();
    module_ = nullptr;
  }
  if (object && SUCCEEDED(object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&module_))) && module_)
    module_->AddNotifySink(notify_);
  dirty_ = false;
  return S_OK;
}

HRESULT CSinkPropPage::OnDisconnect() {
  StopRefresh();
  view_.Destroy();
  if (module_) {
    if (dirty_) module_->DiscardPending();
    module_->RemoveNotifySink(notify_);
  }
  dirty_ = false;
  return S_OK;
}

HRESULT CSinkPropPage::OnActivate() {
  RECT r{};
  GetClientRect(m_Dlg, &r);
  if (!view_.Create(m_Dlg, r, IDC_SINK_LIST)) return E_FAIL;
  // Columns are inserted in front: "Parameter" ends up first.
  view_.AddColumn("Value");
  view_.AddColumn("Parameter");
  StartRefresh();
  if (!module_) return S_OK;
  LONG n = 0;
  module_->ListParams(&n, nullptr);
  std::vector<GUID> ids(size_t(n > 0 ? n : 0));
  if (n > 0) module_->ListParams(&n, ids.data());
  for (const GUID& id : ids) {
    IParamConfig* p = nullptr;
    if (FAILED(module_->GetParam(&id, &p)) || !p) continue;
    view_.AddRow(new SinkRow(p, m_Dlg));  // the view drops a parameter that is not shown
  }
  return S_OK;
}

HRESULT CSinkPropPage::OnDeactivate() {
  StopRefresh();
  view_.Destroy();
  return S_OK;
}

HRESULT CSinkPropPage::OnApplyChanges() {
  if (!module_) return S_OK;
  const HRESULT hr = module_->ApplyPending(0);
  if (FAILED(hr)) {
    auto* config = dynamic_cast<CSinkConfig*>(module_);
    const std::string text = config ? platform_utf16_to_utf8(config->LastError()) : std::string();
    MessageBoxA(m_Dlg, text.c_str(), "Wraning", MB_OK);
    return hr;
  }
  dirty_ = false;
  view_.RefreshRows();
  return S_OK;
}

intptr_t CSinkPropPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SINK_EDITED) {
    dirty_ = true;
    SetDirty(true);
    return 1;
  }
  if (msg == WM_SINK_REFRESH) {
    if (view_.Window()) view_.RefreshRows();
    return 1;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

void CSinkPropPage::StartRefresh() {
  StopRefresh();
  {
    std::lock_guard<std::mutex> g(m_);
    quit_ = false;
    refresh_wanted_ = false;
  }
  refresh_ = std::thread([this] { RefreshMain(); });
}

void CSinkPropPage::StopRefresh() {
  if (!refresh_.joinable()) return;
  {
    std::lock_guard<std::mutex> g(m_);
    quit_ = true;
    cv_.notify_one();
  }
  refresh_.join();
}

void CSinkPropPage::RefreshMain() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return quit_ || refresh_wanted_; });
    if (quit_) return;
    if (!refresh_wanted_) continue;
    refresh_wanted_ = false;
    if (m_Dlg) PostMessageA(m_Dlg, WM_SINK_REFRESH, 0, 0);
  }
}

// ---- About page ----

CUnknown* CSinkAboutPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* p = new (std::nothrow) CSinkAboutPage(outer, phr);
  if (!p && phr) *phr = E_OUTOFMEMORY;
  return p;
}

CSinkAboutPage::CSinkAboutPage(IUnknown* outer, HRESULT* phr)
    : CBasePropertyPage("Sink About page", outer, IDD_SINK_ABOUT, IDS_SINK_ABOUT_TITLE) {
  if (phr) *phr = S_OK;
}

CSinkAboutPage::~CSinkAboutPage() { OnDisconnect(); }

HRESULT CSinkAboutPage::OnConnect(IUnknown* object) {
  OnDisconnect();
  if (object) object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter_));
  logo_ = static_cast<HBITMAP>(
      LoadImageA(m_hInstance, MAKEINTRESOURCEA(IDB_SINK_LOGO), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  return S_OK;
}

HRESULT CSinkAboutPage::OnDisconnect() {
  if (filter_) filter_->Release();
  filter_ = nullptr;
  if (logo_) DeleteObject(logo_);
  logo_ = nullptr;
  return S_OK;
}

HRESULT CSinkAboutPage::OnActivate() {
  SetDlgItemTextA(m_Dlg, IDC_SINK_NAME, "Korvane (Zandu) Sink Filter\n");
  std::string version = "Version: ";
  HRSRC res = FindResourceA(m_hInstance, MAKEINTRESOURCEA(1), RT_VERSION);
  HGLOBAL_RES data = res ? LoadResource(m_hInstance, res) : HGLOBAL_RES{};
  const void* block = data ? LockResource(data) : nullptr;
  void* fixed = nullptr;
  UINT len = 0;
  if (block && VerQueryValueA(block, "\\", &fixed, &len) && fixed && len >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* f = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    char b[96];
    std::snprintf(b, sizeof b, "%u.%u.%u (build %u)", HIWORD(f->dwFileVersionMS), LOWORD(f->dwFileVersionMS),
                  HIWORD(f->dwFileVersionLS), LOWORD(f->dwFileVersionLS));
    version += b;
  }
  SetDlgItemTextA(m_Dlg, IDC_SINK_VERSION, version.c_str());
  SetDlgItemTextA(m_Dlg, IDC_SINK_NOTICE, "Free software of the zandu media toolkit");
  return S_OK;
}

intptr_t CSinkAboutPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT && logo_) {
    DefWindowProcA(hwnd, msg, wp, lp);
    RECT r{};
    GetClientRect(hwnd, &r);
    HDC dc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, logo_);
    BITMAP bm{};
    GetObjectA(logo_, sizeof bm, &bm);
    BLENDFUNCTION blend{0, 0, 255, 1};  // per-pixel alpha
    AlphaBlend(dc, (r.right - r.left) / 2 - 82, 5, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, blend);
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
    return 0;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

}  // namespace sink

/*
 * Provides two generic property pages, an editable list of a configuration's parameters and an
 * About page. Edits in the list go to pending values and mark the page dirty; applying commits
 * them. A commit on any thread only signals an event, and a refresh thread or a 100 ms timer then
 * redraws the rows and enables or disables the list by the lock parameter. OnConnect takes the
 * configuration and OnActivate starts the refresh, while StopList ends it before the window, the
 * events and the configuration go. refresh_lock_ guards the event and list handles that other
 * threads read.
 */
#include "FramePages.h"

#include <cstdio>
#include <new>

#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace {

constexpr int kListId = 1;
constexpr UINT_PTR kTimerId = 1;

// A list row: the parameter's pending value, written back pending.
class ParamRow : public PropPageDataBase {
 public:
  ParamRow(IParamConfig* param, HWND page, const char* double_format)
      : PropPageDataBase(param), page_(page), format_(double_format) {}
  void GetText(char* buffer, size_t size) override {
    std::snprintf(buffer, size, "%s", FrameValueText(Param(), format_).c_str());
  }
  void GetEditText(char* buffer, size_t size) override { GetText(buffer, size); }
  // The pending value is read for its type alone, which decides how the text is parsed. Text that
  // does not start with a number leaves a numeric parameter unchanged, while "42 fps" is taken as
  // 42. Types without a case of their own get the text as a BSTR.
  void SetText(const char* text) override {
    VARIANT current{};
    if (FAILED(Param()->GetValue(&current, FALSE))) return;
    VARIANT v{};
    // Kept before VariantClear, which resets the type to VT_EMPTY.
    const VARTYPE vt = current.vt;
    VariantClear(&current);
    char* end = nullptr;
    switch (vt) {
      case VT_I1: case VT_I2: case VT_I4: case VT_UI1: case VT_UI2: case VT_UI4: case VT_INT: case VT_UINT:
      case VT_ERROR: case VT_BOOL: {
        const long long n = std::strtoll(text, &end, 10);
        if (end == text) return;
        v.vt = VT_I8;
        v.llVal = n;
        break;
      }
      case VT_R8: case VT_DATE: {
        const double d = std::strtod(text, &end);
        if (end == text) return;
        v.vt = VT_R8;
        v.dblVal = d;
        break;
      }
      default:
        v.vt = VT_BSTR;
        v.bstrVal = KVAnsiToBstr(text);
    }
    // Only an accepted value marks the page dirty; the message reaches OnReceiveMessage, which
    // calls SetDirty.
    if (SUCCEEDED(Param()->SetValue(&v, FALSE))) SendMessageA(page_, kFramePageDirty, 0, 0);
    VariantClear(&v);
  }
  LONG GetField() const override {
    VARIANT v{};
    Param()->GetValue(&v, FALSE);
    long n = 0;
    VariantToValue(&v, &n);
    VariantClear(&v);
    return static_cast<LONG>(n);
  }
  void SetField(LONG value) override {
    VARIANT v{};
    v.vt = VT_INT;
    v.intVal = value;
    if (SUCCEEDED(Param()->SetValue(&v, FALSE))) SendMessageA(page_, kFramePageDirty, 0, 0);
  }

 private:
  HWND page_;
  const char* format_;
};

}  // namespace

// Formats the pending value. A parameter with a list of valid values shows the label of its value,
// such as "Yes" for 1; others are printed by type, so 29.97 reads "29.97" with "%.2f" and "29.970"
// with "%.3f". A value that cannot be read gives an empty text.
std::string FrameValueText(IParamConfig* p, const char* double_format) {
  VARIANT v{};
  if (!p || FAILED(p->GetValue(&v, FALSE))) return {};
  std::string text;
  LONG count = 0;
  if (SUCCEEDED(p->ListValidValues(&count, nullptr, nullptr)) && count >= 1) {
    BSTR t = nullptr;
    if (p->ValueToText(&v, &t) == S_OK && t) text = platform_utf16_to_utf8(std::u16string_view(t, SysStringLen(t)));
    SysFreeString(t);
  } else {
    char buf[64] = {};
    switch (v.vt) {
      // The format comes from the page's options and must consume exactly one double.
      case VT_R8: std::snprintf(buf, sizeof buf, double_format, v.dblVal); break;
      case VT_BSTR:
        text = v.bstrVal ? platform_utf16_to_utf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : "";
        break;
      case VT_BOOL: std::snprintf(buf, sizeof buf, "%s", v.boolVal ? "True" : "False"); break;
      case VT_I8: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.llVal)); break;
      case VT_UI8: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.ullVal)); break;
      case VT_UI4: case VT_UINT: std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v.ulVal)); break;
      default: std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v.lVal)); break;
    }
    // Strings were stored in text directly, so they are not held to the 64 bytes of buf.
    if (v.vt != VT_BSTR) text = buf;
  }
  // Comes after the text is built, because the VARIANT owns the string that was converted.
  VariantClear(&v);
  return text;
}

// ---- the list page ----

FrameListPage::FrameListPage(IUnknown* outer, int dialog_id, int title_id, const FrameListOptions& options)
    : CBasePropertyPage("list page", outer, dialog_id, title_id), options_(options) {
  sink_.page = this;
}

FrameListPage::~FrameListPage() {
  // A std::thread destroyed while still joinable ends the program, so the refresh must stop before
  // the members go.
  StopList();
  if (config_) config_->Release();
}

HRESULT FrameListPage::Sink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The sink is a member of the page, so handing it out counts no reference; RemoveNotifySink ends
  // its use.
  if (riid == IID_IUnknown) {
    *ppv = this;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT FrameListPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  const HRESULT hr = object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_));
  if (FAILED(hr)) {
    config_ = nullptr;
    return hr;
  }
  config_->AddNotifySink(&sink_);
  return S_OK;
}

HRESULT FrameListPage::OnDisconnect() {
  // Goes first because the refresh thread reads config_ in ApplyLock; releasing it earlier would
  // pull it away from a running refresh.
  StopList();
  if (config_) {
    // Edits that were never applied are dropped here and do not outlive the page.
    config_->DiscardPending();
    config_->RemoveNotifySink(&sink_);
    config_->Release();
    config_ = nullptr;
  }
  return S_OK;
}

// Adds one row for each parameter that is shown and writable. The first call asks for the count,
// the second fills the ids.
void FrameListPage::ListParams() {
  LONG count = 0;
  if (!config_ || FAILED(config_->ListParams(&count, nullptr)) || count <= 0) return;
  std::vector<GUID> ids(static_cast<size_t>(count));
  if (FAILED(config_->ListParams(&count, ids.data()))) return;
  for (const GUID& g : ids) {
    IParamConfig* p = nullptr;
    if (FAILED(config_->GetParam(&g, &p)) || !p) continue;
    // The defaults describe a parameter that gets no row, and a failed query skips it as well.
    BOOL shown = FALSE, read_only = TRUE;
    if (FAILED(p->GetShown(&shown)) || FAILED(p->GetReadOnly(&read_only)) || !shown || read_only) {
      p->Release();
      continue;
    }
    // The reference from GetParam is not released here, as the row goes on using the parameter.
    view_.AddRow(new (std::nothrow) ParamRow(p, m_Dlg, options_.double_format ? options_.double_format : "%.2f"));
  }
}

HRESULT FrameListPage::OnActivate() {
  if (!view_.Window()) {
    RECT r{};
    GetClientRect(m_Dlg, &r);
    if (!view_.Create(m_Dlg, r, kListId)) return E_FAIL;
    view_.AddColumn("Value");  // each column goes in front
    view_.AddColumn("Parameter");
    // The previous procedure is kept because ListHook passes messages on to it and StopList puts
    // it back.
    list_proc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(view_.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListHook)));
    {
      // The events must exist before the thread starts, since ThreadMain copies their handles
      // once. The lock is needed because a commit on another thread may already be calling
      // WakeRefresh.
      std::lock_guard<std::mutex> g(refresh_lock_);
      list_ = view_.Window();
      if (!invalidate_) invalidate_ = CreateEvent(FALSE, FALSE);
      if (!terminate_) terminate_ = CreateEvent(FALSE, FALSE);
    }
    if (options_.timer_refresh)
      timer_ = SetTimer(m_Dlg, kTimerId, 100, nullptr);
    else
      thread_ = std::thread([this] { ThreadMain(); });
  }
  ListParams();
  // Requested once by hand, so the new rows get their texts and the lock state shows without
  // waiting for a commit.
  RequestRefresh();
  return S_OK;
}

LRESULT FrameListPage::ListHook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The list's parent is the page's dialog, whose user data is the page.
  auto* page = static_cast<FrameListPage*>(
      reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrA(GetParent(hwnd), GWLP_USERDATA)));
  // list_proc_ is still null while the hook is being installed and again once StopList has run;
  // messages arriving then get the default handling.
  if (!page || !page->list_proc_) return DefWindowProcA(hwnd, msg, wp, lp);
  // Acts on the key's release, and not while an editor is open, so a space typed during an edit
  // does not start another.
  if (msg == WM_KEYUP && wp == VK_SPACE && !page->view_.Editor()) page->view_.BeginEdit();
  return CallWindowProcA(page->list_proc_, hwnd, msg, wp, lp);
}

void FrameListPage::ThreadMain() {
  // "Terminate Thread" first: a wait answers the lowest signalled event, so commits arriving
  // faster than a refresh never hold the thread up.
  const HANDLE events[2] = {terminate_, invalidate_};
  for (;;) {
    // A timeout only loops again; nothing is redrawn unless a commit or RequestRefresh has set the
    // event.
    const DWORD r = WaitForMultipleObjects(2, events, FALSE, 100);
    if (r == WAIT_OBJECT_0) return;
    if (r == WAIT_OBJECT_0 + 1) {
      view_.RefreshRows();
      ApplyLock();
    }
  }
}

void FrameListPage::WakeRefresh() {
  // Called on whichever thread commits, the page's own included, under the configuration's
  // lock: it only wakes the refresh, which applies the lock when it runs.
  std::lock_guard<std::mutex> g(refresh_lock_);
  // Set while the lock is held, so StopList cannot take and close the handle between the test and
  // the call. After StopList it is null and a late commit does nothing.
  if (invalidate_) SetEvent(invalidate_);
}

void FrameListPage::RequestRefresh() {
  WakeRefresh();
  ApplyLock();
}

void FrameListPage::ApplyLock() {
  // The page's handles are read under the lock; a list destroyed meanwhile answers nothing.
  HWND list = nullptr;
  {
    std::lock_guard<std::mutex> g(refresh_lock_);
    list = list_;
  }
  if (config_ && options_.lock_param && list) {
    // The committed value through the configuration, which reads it under its own lock.
    VARIANT v{};
    // Starts at 0, so a lock parameter that cannot be read leaves the list enabled.
    long running = 0;
    if (SUCCEEDED(config_->GetValue(options_.lock_param, &v))) VariantToValue(&v, &running);
    VariantClear(&v);
    EnableWindow(list, running == 0);
  }
}

// Undoes OnActivate. It is reached from OnDeactivate, OnDisconnect and the destructor, often one
// after the other, so it checks the thread, the timer and the handles before touching them.
void FrameListPage::StopList() {
  if (thread_.joinable()) {
    SetEvent(terminate_);
    thread_.join();  // cooperative: the thread wakes within its 100-ms wait at the latest
  }
  if (timer_) {
    KillTimer(m_Dlg, timer_);
    timer_ = 0;
  }
  // The handles leave under the lock; the windows go outside it (a committing thread takes the
  // lock while it holds its configuration's, and a window call may wait for a page's thread
  // that is reading that configuration).
  HANDLE invalidate = nullptr, terminate = nullptr;
  {
    std::lock_guard<std::mutex> g(refresh_lock_);
    list_ = nullptr;
    invalidate = invalidate_;
    terminate = terminate_;
    invalidate_ = terminate_ = nullptr;
  }
  // Put back before Destroy, so the messages of the window's destruction go straight to the list's
  // own procedure.
  if (list_proc_ && view_.Window())
    SetWindowLongPtrA(view_.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_proc_));
  list_proc_ = nullptr;
  view_.Destroy();
  // Closed last: the thread that waited on them has been joined, and WakeRefresh no longer finds
  // them in the members.
  if (invalidate) CloseHandle(invalidate);
  if (terminate) CloseHandle(terminate);
}

HRESULT FrameListPage::OnDeactivate() {
  StopList();
  return S_OK;
}

HRESULT FrameListPage::OnApplyChanges() {
  if (!config_) return E_UNEXPECTED;
  const HRESULT hr = config_->ApplyPending(0);
  ApplyLock();  // the page's own commit shows at once, outside the configuration's lock
  return hr;
}

intptr_t FrameListPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kFramePageDirty) {
    SetDirty(true);
    return 1;
  }
  // KillTimer leaves WM_TIMER messages already queued in place. Testing timer_ keeps such a late
  // one from waiting on an event that is gone.
  if (msg == WM_TIMER && timer_ && wp == kTimerId) {
    // A zero timeout only polls, so a tick with no request since the last refresh redraws nothing.
    if (WaitForSingleObject(invalidate_, 0) == WAIT_OBJECT_0) {
      view_.RefreshRows();
      ApplyLock();
    }
    return 1;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

// ---- the About page ----

FrameAboutPage::FrameAboutPage(IUnknown* outer, int dialog_id, int title_id, const char* product,
                               const char* build_date, const char* notice)
    : CBasePropertyPage("about page", outer, dialog_id, title_id),
      product_(product ? product : ""),
      build_date_(build_date ? build_date : ""),
      notice_(notice ? notice : "") {}

HRESULT FrameAboutPage::OnConnect(IUnknown* object) {
  // A DIB section keeps the logo's alpha channel, which the per-pixel blend needs (loaded as
  // monochrome it would have none).
  if (!logo_) logo_ = LoadImageA(m_hInstance, MAKEINTRESOURCEA(kLogoId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  // The configuration is optional here: an object without that interface still connects, and
  // config_ is released only if it was obtained.
  if (object) object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_));
  return S_OK;
}

HRESULT FrameAboutPage::OnDisconnect() {
  if (logo_) DeleteObject(logo_);
  logo_ = nullptr;
  if (config_) config_->Release();
  config_ = nullptr;
  return S_OK;
}

namespace {

// Blends `logo` with its per-pixel alpha into `dc` at (x, y), centred across the window when x
// is below 0.
void BlendLogo(HWND hwnd, HDC dc, HBITMAP logo, int x, int y) {
  BITMAP bm{};
  if (!GetObjectA(logo, sizeof bm, &bm)) return;
  if (x < 0) {
    RECT client{};
    GetClientRect(hwnd, &client);
    // A 96 pixel wide logo in a client area of 200 starts at (200 - 96) / 2 = 52.
    x = (client.right - bm.bmWidth) / 2;
  }
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, logo);
  // The constant alpha of 255 leaves the blend to the bitmap's own alpha. AlphaBlend expects the
  // colours to be premultiplied by it.
  const BLENDFUNCTION blend{0 /* AC_SRC_OVER */, 0, 255, 1 /* AC_SRC_ALPHA */};
  AlphaBlend(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, blend);
  // The logo has to leave the memory DC, because a bitmap that is still selected into one cannot
  // be deleted later.
  SelectObject(mem, old);
  DeleteDC(mem);
}

}  // namespace

// For a window's WM_PAINT handler only: BeginPaint and EndPaint mark the window's invalid area as
// painted.
void FramePaintLogo(HWND hwnd, HBITMAP logo, int x, int y) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  BlendLogo(hwnd, dc, logo, x, y);
  EndPaint(hwnd, &ps);
}

intptr_t FrameAboutPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The base class handles the paint first; the logo is then drawn over the result through a DC of
  // its own.
  const intptr_t handled = CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
  if (msg != WM_PAINT || !logo_) return handled;
  HDC dc = GetDC(hwnd);
  BlendLogo(hwnd, dc, logo_, 120, 30);
  ReleaseDC(hwnd, dc);
  return handled;
}

// The result points into the module's loaded resource: it is not freed and lasts as long as the
// module stays loaded. A missing or too short version block gives null.
const VS_FIXEDFILEINFO* FrameModuleVersion(HINSTANCE module) {
  if (HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION)) {
    HGLOBAL_RES data = LoadResource(module, res);
    const void* block = data ? LockResource(data) : nullptr;
    void* fixed = nullptr;
    UINT len = 0;
    if (block && VerQueryValueA(block, "\\", &fixed, &len) && fixed && len >= sizeof(VS_FIXEDFILEINFO))
      return static_cast<const VS_FIXEDFILEINFO*>(fixed);
  }
  return nullptr;
}

// Each DWORD holds two 16-bit parts, high half first. 0x00020003 and 0x00040005 read "Version
// 2.3.4"; the fourth part, 5, is not shown. Without a version resource only the build date
// appears.
std::string FrameAboutPage::VersionLine(HINSTANCE module, const char* build_date) {
  const VS_FIXEDFILEINFO* v = FrameModuleVersion(module);
  char buf[128];
  if (v)
    std::snprintf(buf, sizeof buf, "Version %u.%u.%u (build %s)", static_cast<unsigned>(v->dwFileVersionMS >> 16),
                  static_cast<unsigned>(v->dwFileVersionMS & 0xFFFF), static_cast<unsigned>(v->dwFileVersionLS >> 16),
                  build_date ? build_date : "");
  else
    std::snprintf(buf, sizeof buf, "Version (build %s)", build_date ? build_date : "");
  return buf;
}

HRESULT FrameAboutPage::OnActivate() {
  // The dialog template has to carry text controls with these three ids for the page to show
  // anything.
  SetDlgItemTextA(m_Dlg, 1054, product_.c_str());
  SetDlgItemTextA(m_Dlg, 1055, VersionLine(m_hInstance, build_date_.c_str()).c_str());
  SetDlgItemTextA(m_Dlg, 1020, notice_.c_str());
  return S_OK;
}

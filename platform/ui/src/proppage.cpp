// The property page base class, the recording page site and the headless frame.
#include <cstring>
#include <string>

#include "com/api.h"
#include "ui/proppage.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace {

// An address inside the module this library is compiled into: its resources are the page's.
void module_anchor() {}

}  // namespace

// The module handle is looked up from a function in this file, so the dialog and title ids are
// searched in the resources registered for the module that holds this code.
CBasePropertyPage::CBasePropertyPage(const char* name, IUnknown* outer, int dialog_id, int title_id)
    : CUnknown(name, outer),
      m_DialogId(dialog_id),
      m_TitleId(title_id),
      m_hInstance(ui_module_instance(reinterpret_cast<const void*>(&module_anchor))) {}

CBasePropertyPage::~CBasePropertyPage() {
  if (m_hwnd) DestroyWindow(m_hwnd);
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Teardown happens here and not in the destructor, so that OnDisconnect still runs on a complete
// object.
ULONG CBasePropertyPage::NonDelegatingRelease() {
  const ULONG n = m_cRef.decrement();
  if (n == 0) {
    // Without this extra count, an AddRef and Release pair made during the teardown would reach
    // zero again and delete the page twice.
    m_cRef.increment();  // held while the site and the object are let go
    SetPageSite(nullptr);
    if (m_bObjectSet) SetObjects(0, nullptr);
    delete this;
  }
  return n;
}

intptr_t CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Finds the page behind a dialog window. WM_INITDIALOG carries the page pointer given to
// CreateDialogParamA and it is kept in the window's user data; messages that arrive before that
// find no page and return 0.
intptr_t CBasePropertyPage::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CBasePropertyPage* page = nullptr;
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lp);
    page = reinterpret_cast<CBasePropertyPage*>(lp);
    if (!page) return 0;
    // m_hwnd is set only after CreateDialogParamA returns, so handlers that run during creation
    // have to use m_Dlg.
    page->m_Dlg = hwnd;
  } else {
    page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  return page ? page->OnReceiveMessage(hwnd, msg, wp, lp) : 0;
}

// The page holds one reference to one site. A second site is refused until the first is removed
// with null, and removing when there is none succeeds.
HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
  if (site) {
    if (m_pPageSite) return E_UNEXPECTED;
    m_pPageSite = site;
    site->AddRef();
  } else if (m_pPageSite) {
    IPropertyPageSite* old = m_pPageSite;
    // Cleared before the Release, so anything that call leads to no longer sees the old site.
    m_pPageSite = nullptr;
    old->Release();
  }
  return S_OK;
}

// Creates the dialog, lets OnActivate prepare it, and only then places and shows it. If OnActivate
// fails, OnDeactivate still runs and the window is destroyed, which leaves the page ready for
// another Activate.
HRESULT CBasePropertyPage::Activate(HWND parent, const RECT* rect, BOOL) {
  if (!rect) return E_POINTER;
  if (m_hwnd) return E_UNEXPECTED;  // active already
  HWND hwnd = CreateDialogParamA(m_hInstance, MAKEINTRESOURCEA(m_DialogId), parent, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
  if (!hwnd) return E_OUTOFMEMORY;
  m_hwnd = hwnd;
  const HRESULT hr = OnActivate();
  if (FAILED(hr)) {
    OnDeactivate();
    DestroyWindow(m_hwnd);
    m_hwnd = m_Dlg = nullptr;
    return hr;
  }
  Move(rect);
  return Show(SW_SHOWNORMAL);
}

HRESULT CBasePropertyPage::Deactivate() {
  if (!m_hwnd) return E_UNEXPECTED;
  const HRESULT hr = OnDeactivate();
  DestroyWindow(m_hwnd);
  // Both handles are cleared together; a null m_hwnd is what marks the page as inactive for Show,
  // Move and Activate.
  m_hwnd = m_Dlg = nullptr;
  return hr;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  char title[256];
  LoadStringA(m_hInstance, static_cast<UINT>(m_TitleId), title, sizeof title);
  const std::u16string wide = platform_utf8_to_utf16(title);
  // The caller owns the title and frees it with CoTaskMemFree. The added unit is the terminator: a
  // title of 4 units takes 5.
  auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (!text) return E_OUTOFMEMORY;
  std::memcpy(text, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  const UiDialogTemplate* t = ui_find_dialog(m_hInstance, MAKEINTRESOURCEA(m_DialogId));
  // The template's size is in dialog units, which MapDialogRect turns into pixels. Without a
  // template the page reports a size of zero.
  RECT r{0, 0, t ? t->cx : 0, t ? t->cy : 0};
  MapDialogRect(nullptr, &r);
  *info = PROPPAGEINFO{sizeof(PROPPAGEINFO), text, SIZE{r.right, r.bottom}, nullptr, nullptr, 0};
  return S_OK;
}

// Accepts exactly one object, or none to disconnect; larger counts give E_UNEXPECTED.
// Disconnecting when nothing is set succeeds without calling OnDisconnect.
HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count == 1) {
    if (!objects || !objects[0]) return E_POINTER;
    if (m_bObjectSet) OnDisconnect();  // a new object replaces the old
    // Set before OnConnect, so code called from there already sees an object, and taken back if
    // connecting fails.
    m_bObjectSet = true;
    const HRESULT hr = OnConnect(objects[0]);
    if (FAILED(hr)) m_bObjectSet = false;
    return hr;
  }
  if (count == 0) {
    if (!m_bObjectSet) return S_OK;
    m_bObjectSet = false;
    return OnDisconnect();
  }
  return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT command) {
  if (!m_hwnd) return E_UNEXPECTED;
  if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
  ShowWindow(m_hwnd, static_cast<int>(command));
  InvalidateRect(m_hwnd, nullptr, TRUE);
  return S_OK;
}

HRESULT CBasePropertyPage::Move(const RECT* rect) {
  if (!rect) return E_POINTER;
  if (!m_hwnd) return E_UNEXPECTED;
  // MoveWindow wants a size, not a far corner: left 10, top 20, right 210, bottom 120 becomes 200
  // by 100 at 10,20.
  MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

// Needs both an object and a site. A clean page succeeds without calling OnApplyChanges, and a
// failed apply leaves the page dirty so it can be tried again.
HRESULT CBasePropertyPage::Apply() {
  if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
  if (!m_bDirty) return S_OK;
  const HRESULT hr = OnApplyChanges();
  if (SUCCEEDED(hr)) m_bDirty = false;
  return hr;
}

void CBasePropertyPage::SetDirty(bool dirty, DWORD status) {
  m_bDirty = dirty;
  // The site is told on every call, even when the flag did not change.
  if (m_pPageSite) m_pPageSite->OnStatusChange(status);
}

// --- The recording site ---------------------------------------------------------------

UiPropertyPageSite* UiPropertyPageSite::Create() { return new UiPropertyPageSite; }

HRESULT UiPropertyPageSite::QueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) return GetInterface(this, ppv);
  if (ppv) *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG UiPropertyPageSite::Release() {
  const ULONG n = ref_.decrement();
  if (n == 0) delete this;
  return n;
}

HRESULT UiPropertyPageSite::OnStatusChange(DWORD flags) {
  std::lock_guard lock(mutex_);
  statuses_.push_back(flags);
  return S_OK;
}

HRESULT UiPropertyPageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = LOCALE_USER_DEFAULT;
  return S_OK;
}

HRESULT UiPropertyPageSite::GetPageContainer(IUnknown** container) {
  if (container) *container = nullptr;
  return E_NOTIMPL;
}

// Returns a copy made under the lock, so the caller can read it while more changes are recorded.
std::vector<DWORD> UiPropertyPageSite::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

void UiPropertyPageSite::clear() {
  std::lock_guard lock(mutex_);
  statuses_.clear();
}

// --- The frame ------------------------------------------------------------------------

UiShownPage::UiShownPage(IPropertyPage* shown, IUnknown* const* objects, ULONG count, int parent_width,
                         int parent_height, RECT rect)
    : page(shown) {
  if (!page) {
    result = E_POINTER;
    return;
  }
  page->AddRef();
  site = UiPropertyPageSite::Create();
  auto step = [&](HRESULT hr) {
    // Keeps the first result other than S_OK, which includes success codes such as S_FALSE. Later
    // steps still run after a failure.
    if (result == S_OK && hr != S_OK) result = hr;
  };
  step(page->SetPageSite(site));
  step(page->SetObjects(count, const_cast<IUnknown**>(objects)));
  parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, parent_width, parent_height, nullptr, nullptr, nullptr,
                           nullptr);
  step(page->Activate(parent, &rect, FALSE));
  const std::vector<HWND> children = ui_children(parent);
  // The new parent has no other children, so its first child is the page's dialog; null means
  // activation made no window.
  dialog = children.empty() ? nullptr : children[0];
}

// Undoes the constructor in reverse: the dialog goes first, then the object, the site and the
// references. The parent window is destroyed last because the dialog is its child.
UiShownPage::~UiShownPage() {
  if (!page) return;
  page->Deactivate();
  page->SetObjects(0, nullptr);
  page->SetPageSite(nullptr);
  page->Release();
  site->Release();
  DestroyWindow(parent);
}

HRESULT UiPropertyFrame::Open(HWND owner, IUnknown* object) {
  if (!object) return E_POINTER;
  // A held object marks the frame as open, so Close must come before another Open.
  if (object_) return E_UNEXPECTED;
  ISpecifyPropertyPages* specify = nullptr;
  HRESULT hr = object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
  if (FAILED(hr)) return hr;
  CAUUID ids{0, nullptr};
  hr = specify->GetPages(&ids);
  specify->Release();
  if (FAILED(hr)) return hr;
  // The static's initializer runs once, so later frames do not register the class again.
  static const bool registered = [] {
    ui_register_controls();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ZanduPropertyFrame";
    RegisterClassA(&wc);
    return true;
  }();
  (void)registered;
  frame_ = CreateWindowExA(0, "ZanduPropertyFrame", "", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 480, 320, owner,
                           nullptr, nullptr, nullptr);
  object_ = object;
  object_->AddRef();
  for (ULONG i = 0; i < ids.cElems && SUCCEEDED(hr); ++i) {
    IPropertyPage* page = nullptr;
    hr = CoCreateInstance(ids.pElems[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&page));
    if (FAILED(hr)) break;
    UiPropertyPageSite* site = UiPropertyPageSite::Create();
    // Listed before the steps that can fail, so Close releases this page and its site too.
    pages_.push_back(Entry{page, site});
    hr = page->SetPageSite(site);
    if (SUCCEEDED(hr)) hr = page->SetObjects(1, &object_);
  }
  CoTaskMemFree(ids.pElems);
  // One failing page closes the whole frame, including the pages already connected.
  if (FAILED(hr)) Close();
  return hr;
}

IPropertyPage* UiPropertyFrame::Page(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)].page : nullptr;
}

UiPropertyPageSite* UiPropertyFrame::Site(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)].site : nullptr;
}

HRESULT UiPropertyFrame::ShowPage(int index) {
  IPropertyPage* page = Page(index);
  if (!page) return E_INVALIDARG;
  if (shown_ == index) return S_OK;
  if (IPropertyPage* old = Page(shown_)) old->Deactivate();
  // Reset before the new page is activated: if that fails, no page counts as shown and the old one
  // stays deactivated.
  shown_ = -1;
  RECT client{};
  GetClientRect(frame_, &client);
  const HRESULT hr = page->Activate(frame_, &client, FALSE);
  if (SUCCEEDED(hr)) shown_ = index;
  return hr;
}

// Applies every dirty page even after one fails, and returns the first failure.
HRESULT UiPropertyFrame::Apply() {
  HRESULT first = S_OK;
  for (const Entry& e : pages_) {
    if (e.page->IsPageDirty() != S_OK) continue;
    const HRESULT hr = e.page->Apply();
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

// Deactivates the shown page while its object and site are still connected, then lets go of each
// page and at last the window. Each member is reset, so a second call finds nothing left to do.
void UiPropertyFrame::Close() {
  if (IPropertyPage* shown = Page(shown_)) shown->Deactivate();
  shown_ = -1;
  for (const Entry& e : pages_) {
    e.page->SetObjects(0, nullptr);
    e.page->SetPageSite(nullptr);
    e.page->Release();
    e.site->Release();
  }
  pages_.clear();
  if (object_) object_->Release();
  object_ = nullptr;
  if (frame_) DestroyWindow(frame_);
  frame_ = nullptr;
}

/*
 * Turns a left click on a child dialog into a call of a named script function in the host page.
 * The object's pointer travels as the dialog's creation parameter into the window's user data,
 * where the dialog procedure finds it again; a click then runs OnLButtonDown, which hands over to
 * CallScriptFn. The document and the function name are read at click time, so they may be set
 * before or after the window is made. FinalRelease gives up the window, the name and the document.
 */
#include "ZDWnd.h"

#include <vector>

#include "ZDDebugLog.h"
#include "ZDRuntimeIds.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace {

// The face: an empty child dialog with a font (WS_CHILD | DS_SETFONT), a control parent
// (WS_EX_CONTROLPARENT), 400 x 300 dialog units.
const UiDialogTemplate kDialogs[] = {
    {CZDWnd::kDialogId, 0x40000040, 400, 300, "", "MS Sans Serif", 8, nullptr, 0, 0x10000},
};
const UiModuleResources kResources = {kDialogs, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};

// The function's own address stands for the module it is in. The static initialiser runs once, so
// the dialog table is registered a single time, before CreateControlWindow gets the handle.
HINSTANCE ModuleInstance() {
  static const HINSTANCE instance = [] {
    const HINSTANCE h = ui_module_instance(reinterpret_cast<const void*>(&ModuleInstance));
    ui_register_resources(h, &kResources);
    return h;
  }();
  return instance;
}

bool SameText(BSTR a, BSTR b) {
  // Null and an empty string count as different: with one side null the pointers are compared,
  // which holds just when both are null.
  if (!a || !b) return a == b;
  const UINT n = SysStringLen(a);
  if (n != SysStringLen(b)) return false;
  for (UINT i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A copy that keeps the length (embedded NULs included); null for null.
BSTR Copy(BSTR s) { return s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr; }

}  // namespace

const ComDispatchTable& ZDWndDispatchTable() {
  static const ZDBoundDualTable bound(
      IID_IZDWnd,
      {
          ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {VT_DISPATCH},
                        [](IUnknown* o, VARIANT* a, VARIANT*) -> HRESULT { return ZD_DUAL(IZDWnd)->AdviseDocument(a[0].pdispVal); }},
          ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {},
                        [](IUnknown* o, VARIANT*, VARIANT*) -> HRESULT { return ZD_DUAL(IZDWnd)->UnAdviseDocument(); }},
          ZDDualBinding{DISPATCH_PROPERTYGET, VT_UI8, {},
                        [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT {
                          DWORD_PTR hwnd = 0;
                          const HRESULT hr = ZD_DUAL(IZDWnd)->get_Window(&hwnd);
                          r->ullVal = hwnd;
                          return hr;
                        }},
          ZD_DUAL_GET(IZDWnd, OnClickCallBackFn, VT_BSTR, bstrVal),
          ZD_DUAL_PUT(IZDWnd, OnClickCallBackFn, VT_BSTR, bstrVal),
      });
  return bound.Table();
}

HRESULT ZDCreateWnd(IUnknown* outer, REFIID riid, void** ppv) { return ComCreateInstance<CZDWnd>(outer, riid, ppv); }

void CZDWnd::FinalRelease() {
  // The window goes first because its user data holds a raw pointer to this object, and messages
  // sent during its destruction still use it.
  DestroyControlWindow();
  m_cpEvents.UnadviseAll();
  SysFreeString(m_bsOnClickCallbackFn);
  m_bsOnClickCallbackFn = nullptr;
  UnAdviseDocument();
}

HRESULT CZDWnd::AdviseDocument(IDispatch* pDoc) {
  if (!pDoc) return E_INVALIDARG;
  // The old document is dropped before the new one is asked for its interface, so a failed query
  // leaves the control with no document, not with the previous one.
  UnAdviseDocument();
  return pDoc->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&m_spDoc));
}

HRESULT CZDWnd::UnAdviseDocument() {
  if (m_spDoc) m_spDoc->Release();
  m_spDoc = nullptr;
  return S_OK;
}

HRESULT CZDWnd::get_Window(DWORD_PTR* phwnd) {
  if (!phwnd) return E_POINTER;
  *phwnd = reinterpret_cast<DWORD_PTR>(m_hWnd);
  return S_OK;
}

HRESULT CZDWnd::get_OnClickCallBackFn(BSTR* pbsFnName) {
  if (!pbsFnName) return E_POINTER;
  *pbsFnName = Copy(m_bsOnClickCallbackFn);
  if (m_bsOnClickCallbackFn && !*pbsFnName) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CZDWnd::put_OnClickCallBackFn(BSTR bsFnName) {
  if (SameText(bsFnName, m_bsOnClickCallbackFn)) return S_OK;
  BSTR copy = Copy(bsFnName);
  if (bsFnName && !copy) return E_OUTOFMEMORY;  // the held name stays
  SysFreeString(m_bsOnClickCallbackFn);
  m_bsOnClickCallbackFn = copy;
  return S_OK;
}

HRESULT CZDWnd::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

HRESULT CZDWnd::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (riid != DIID__IZDWndEvents) return CONNECT_E_NOCONNECTION;
  *point = &m_cpEvents;
  m_cpEvents.AddRef();
  return S_OK;
}

HWND CZDWnd::CreateControlWindow(HWND parent) {
  if (m_hWnd && IsWindow(m_hWnd)) return m_hWnd;
  m_hWnd = CreateDialogParamA(ModuleInstance(), MAKEINTRESOURCEA(kDialogId), parent, &CZDWnd::DialogProc,
                              reinterpret_cast<LPARAM>(this));
  return m_hWnd;
}

void CZDWnd::DestroyControlWindow() {
  if (m_hWnd) DestroyWindow(m_hWnd);  // WM_NCDESTROY clears the handle
  m_hWnd = nullptr;
}

INT_PTR CZDWnd::DialogProc(HWND hwnd, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lp);
    return TRUE;
  }
  // Messages that arrive before WM_INITDIALOG, or after WM_NCDESTROY has cleared the user data,
  // find null here and get the standard handling.
  auto* self = reinterpret_cast<CZDWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return FALSE;
  switch (msg) {
    case WM_LBUTTONDOWN:
      // The return value of a dialog procedure tells whether the message was handled; the
      // message's own result has to go into DWLP_MSGRESULT.
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, self->OnLButtonDown());
      return TRUE;
    case WM_NCDESTROY:
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      if (self->m_hWnd == hwnd) self->m_hWnd = nullptr;
      return FALSE;
    default:
      return FALSE;  // the dialog's standard handling
  }
}

LRESULT CZDWnd::OnLButtonDown() {
  // Without a document the code goes on, and CallScriptFn turns the call down with E_ACCESSDENIED
  // at its first check; the click's result is 0 either way.
  if (m_spDoc && SysStringLen(m_bsOnClickCallbackFn) == 0) return 0;
  BSTR empty = SysAllocString(u"");
  VARIANT result;
  // CallScriptFn can return before it touches the result, so this must already be a valid empty
  // variant for the VariantClear below.
  VariantInit(&result);
  CallScriptFn(1, &empty, &result);  // a failing call has no visible effect
  VariantClear(&result);
  SysFreeString(empty);
  return 0;
}

HRESULT CZDWnd::CallScriptFn(UINT count, const BSTR* args, VARIANT* result) {
  if (!m_spDoc) return E_ACCESSDENIED;
  if (!result) return E_INVALIDARG;
  if (count && !args) return E_INVALIDARG;
  IDispatch* script = nullptr;
  HRESULT hr = m_spDoc->get_Script(&script);
  if (FAILED(hr)) return hr;
  if (!script) return E_FAIL;  // a document that answers success without a script object

  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = m_bsOnClickCallbackFn;
  hr = script->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (FAILED(hr)) {
    script->Release();
    return hr;
  }

  std::vector<VARIANT> params(count);
  for (UINT i = 0; i < count; ++i) {
    VariantInit(&params[i]);
    params[i].vt = VT_BSTR;
    // With three arguments, params[0] takes args[2] and params[2] takes args[0]. These are copies,
    // freed by the VariantClear loop after Invoke; the caller keeps its own strings.
    params[i].bstrVal = Copy(args[count - 1 - i]);  // Invoke takes the last argument first
  }
  DISPPARAMS dispParams{count ? params.data() : nullptr, nullptr, count, 0};
  EXCEPINFO exception{};
  UINT argError = static_cast<UINT>(-1);
  VariantInit(result);
  hr = script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &dispParams, result, &exception, &argError);
  for (VARIANT& v : params) VariantClear(&v);
  // Invoke may fill these strings when the script raises an exception, and they then belong to
  // this side; otherwise they are null, which SysFreeString accepts.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  script->Release();
  if (FAILED(hr)) VariantClear(result);
  return hr;
}

// The list-view page helper and its in-place editors.
#include "PropPageView.h"

#include <cstring>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/window.h"
#include "win32/text.h"

bool PropPageView::commit_flag = true;

namespace {
constexpr UINT kCloseEditor = WM_USER + 1;
constexpr int kEditorId = 3;

HMENU IdHandle(int id) { return reinterpret_cast<HMENU>(static_cast<intptr_t>(id)); }
}  // namespace

// ---- row data ----

PropPageDataBase::~PropPageDataBase() {
  if (param_) param_->Release();
}

void PropPageDataBase::GetText(char* buffer, size_t size) {
  if (!param_ || !buffer || size == 0) return;
  VARIANT v{};
  if (FAILED(param_->GetValue(&v, FALSE))) return;
  VariantClear(&v);
  v.vt = VT_I4;
  v.lVal = GetField();
  BSTR text = nullptr;
  if (param_->ValueToText(&v, &text) == S_OK && text) {
    const std::string a = platform_utf16_to_utf8(std::u16string_view(text, SysStringLen(text)));
    const size_t n = a.size() < size - 1 ? a.size() : size - 1;
    std::memcpy(buffer, a.data(), n);
    buffer[n] = 0;
  }
  SysFreeString(text);
}

// ---- editors ----

PropPageViewBaseControl::~PropPageViewBaseControl() {
  if (IsWindow(hwnd_)) {
    if (previous_) SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    DestroyWindow(hwnd_);
  }
}

void PropPageViewBaseControl::Subclass() {
  SendMessageA(hwnd_, WM_SETFONT, SendMessageA(parent_, WM_GETFONT, 0, 0), 0);
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditorProc)));
}

LRESULT PropPageViewBaseControl::EditorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<PropPageViewBaseControl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  const WNDPROC previous = self->previous_;
  switch (msg) {
    case WM_GETDLGCODE: {
      const MSG* key = reinterpret_cast<const MSG*>(lp);
      if (key && key->message == WM_KEYDOWN) {
        if (key->wParam == VK_RETURN || key->wParam == VK_TAB) {
          PropPageView::commit_flag = true;
          return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
        }
        if (key->wParam == VK_ESCAPE) {
          PropPageView::commit_flag = false;
          return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
        }
      }
      break;
    }
    case WM_KILLFOCUS:
      if (PropPageView::commit_flag) {
        self->Commit();
        PropPageView::commit_flag = true;
      }
      return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
    case WM_COMMAND:
      if (HIWORD(wp) == CBN_SELENDOK || HIWORD(wp) == CBN_SELENDCANCEL) return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
      break;
    case kCloseEditor:
      return CallWindowProcA(previous, hwnd, WM_CLOSE, 0, 0);
    default:
      break;
  }
  return CallWindowProcA(previous, hwnd, msg, wp, lp);
}

PropPageViewList::PropPageViewList(PropPageDataBase* data, HWND list, int id, const RECT& cell, LONG count)
    : PropPageViewBaseControl(data, list, id) {
  const int edge = GetSystemMetrics(SM_CXEDGE);
  hwnd_ = CreateWindowExA(0, "ComboBox", "", 0x50210043, cell.left - edge,
                          cell.top - GetSystemMetrics(SM_CYBORDER) - edge, cell.right - cell.left - edge, 280, list,
                          IdHandle(id), nullptr, nullptr);
  if (!hwnd_) return;
  std::vector<VARIANT> values(static_cast<size_t>(count));
  std::vector<BSTR> names(static_cast<size_t>(count), nullptr);
  LONG n = count;
  if (data->Param()->ListValidValues(&n, values.data(), names.data()) != S_OK) {
    for (BSTR b : names) SysFreeString(b);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    return;
  }
  for (BSTR b : names) {
    const std::string a = b ? platform_utf16_to_utf8(std::u16string_view(b, SysStringLen(b))) : std::string();
    SendMessageA(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.c_str()));
    SysFreeString(b);
  }
  char current[260] = {};
  data->GetText(current, sizeof current);
  SendMessageA(hwnd_, CB_SETCURSEL,
               static_cast<WPARAM>(SendMessageA(hwnd_, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(current))),
               0);
  SetFocus(hwnd_);
  Subclass();
  SendMessageA(hwnd_, CB_SHOWDROPDOWN, TRUE, 0);
}

void PropPageViewList::Commit() {
  if (!IsWindow(hwnd_)) return;
  const std::string text = ui_window_text(hwnd_);
  if (text.empty()) return;
  const std::u16string wide = platform_utf8_to_utf16(text);
  VARIANT v{};
  data_->Param()->TextToValue(reinterpret_cast<LPCOLESTR>(wide.c_str()), &v);
  data_->SetField(v.lVal);  // a text that names no value stores 0
  VariantClear(&v);
}

PropPageViewTEdit::PropPageViewTEdit(PropPageDataBase* data, HWND list, int id, const RECT& cell)
    : PropPageViewBaseControl(data, list, id) {
  char text[260] = {};
  data->GetEditText(text, sizeof text);
  hwnd_ = CreateWindowExA(0, "Edit", text, 0x50010000, cell.left, cell.top, cell.right - cell.left,
                          cell.bottom - cell.top, list, IdHandle(id), nullptr, nullptr);
  if (!hwnd_) return;
  SetFocus(hwnd_);
  SendMessageA(hwnd_, EM_SETSEL, 0, -1);
  Subclass();
}

void PropPageViewTEdit::Commit() {
  if (!IsWindow(hwnd_)) return;
  char text[260] = {};
  GetWindowTextA(hwnd_, text, sizeof text);
  if (text[0]) data_->SetText(text);
}

// ---- the view ----

bool PropPageView::Create(HWND parent, const RECT& rect, int id) {
  parent_ = parent;
  list_ = CreateWindowExA(0, "SysListView32", "", 0x5081000D, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, parent, IdHandle(id), nullptr, nullptr);
  if (!list_) return false;
  SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               SendMessageA(list_, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) | LVS_EX_FULLROWSELECT);
  SetWindowLongPtrA(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
  return true;
}

void PropPageView::AddColumn(const char* text) {
  RECT r{};
  GetClientRect(list_, &r);
  LVCOLUMNA col{LVCF_TEXT | LVCF_WIDTH, 0, r.right / 2, const_cast<char*>(text), 0, 0};
  SendMessageA(list_, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
}

HRESULT PropPageView::AddRow(PropPageDataBase* item) {
  BOOL shown = FALSE;
  HRESULT hr = item->Param()->GetShown(&shown);
  if (FAILED(hr) || !shown) {
    delete item;
    return FAILED(hr) ? hr : S_OK;
  }
  BSTR name = nullptr;
  hr = item->Param()->GetName(&name);
  if (FAILED(hr)) {
    delete item;
    return hr;
  }
  const std::string a = name ? platform_utf16_to_utf8(std::u16string_view(name, SysStringLen(name))) : std::string();
  SysFreeString(name);
  const int row = InsertRow(a, item);
  if (row < 0) {
    delete item;
    return E_FAIL;
  }
  if (SendMessageA(list_, LVM_GETSELECTIONMARK, 0, 0) < 0) {
    LVITEMA top{};
    top.state = top.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(SendMessageA(list_, LVM_GETTOPINDEX, 0, 0)),
                 reinterpret_cast<LPARAM>(&top));
  }
  WriteValue(row, item);
  return S_OK;
}

int PropPageView::InsertRow(const std::string& name, PropPageDataBase* item) {
  LVITEMA it{};
  it.mask = LVIF_TEXT | LVIF_PARAM;
  it.iItem = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  it.pszText = const_cast<char*>(name.c_str());
  it.lParam = reinterpret_cast<LPARAM>(item);
  return static_cast<int>(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
}

HRESULT PropPageView::AddParamRow(IParamConfig* param) {
  if (!param) return E_POINTER;
  BSTR name = nullptr;
  const HRESULT hr = param->GetName(&name);
  if (FAILED(hr)) return hr;
  const std::string a = name ? platform_utf16_to_utf8(std::u16string_view(name, SysStringLen(name))) : std::string();
  SysFreeString(name);
  param->AddRef();
  auto* item = new PropPageDataParam(param);
  if (InsertRow(a, item) >= 0) return S_OK;
  delete item;
  return E_FAIL;
}

PropPageDataBase* PropPageView::ItemData(int row) const {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = row;
  if (!SendMessageA(list_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<PropPageDataBase*>(it.lParam);
}

void PropPageView::WriteValue(int row, PropPageDataBase* item) {
  char text[260] = {};
  item->GetText(text, sizeof text);
  LVITEMA it{};
  it.iSubItem = 1;
  it.pszText = text;
  SendMessageA(list_, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
}

void PropPageView::RefreshRows() {
  const int n = list_ ? static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0)) : 0;
  for (int i = 0; i < n; ++i)
    if (PropPageDataBase* item = ItemData(i)) WriteValue(i, item);
}

void PropPageView::RefreshRow(const GUID& id) {
  const int n = list_ ? static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0)) : 0;
  for (int i = 0; i < n; ++i) {
    PropPageDataBase* item = ItemData(i);
    GUID g{};
    if (item && SUCCEEDED(item->Param()->GetId(&g)) && g == id) WriteValue(i, item);
  }
}

void PropPageView::BeginEdit() {
  const int row = static_cast<int>(SendMessageA(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (row < 0) return;
  RECT cell{LVIR_LABEL, 1, 0, 0};
  if (!SendMessageA(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))) return;
  PropPageDataBase* item = ItemData(row);
  if (!item || !item->Editable()) return;
  BOOL read_only = FALSE;
  item->Param()->GetReadOnly(&read_only);
  if (read_only) return;
  LONG count = 0;
  const HRESULT hr = item->Param()->ListValidValues(&count, nullptr, nullptr);
  CloseEditor();
  focused_ = row;
  if (FAILED(hr) || count < 1) {
    editor_ = new PropPageViewTEdit(item, list_, kEditorId, cell);
  } else {
    editor_ = new PropPageViewList(item, list_, kEditorId, cell, count);
  }
}

void PropPageView::CloseEditor() {
  PropPageViewBaseControl* e = editor_;
  if (!e) return;
  editor_ = nullptr;
  if (commit_flag) e->Commit();
  delete e;
  if (list_) RefreshRows();
}

void PropPageView::Destroy() {
  CloseEditor();
  if (!list_) return;
  const int n = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) delete ItemData(i);
  SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
  DestroyWindow(list_);
  list_ = nullptr;
}

LRESULT PropPageView::ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* view = reinterpret_cast<PropPageView*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  const WNDPROC previous = view->previous_;
  if (msg == WM_LBUTTONDBLCLK || (msg == WM_KEYUP && wp == VK_F2)) {
    view->BeginEdit();
  } else if (msg == WM_COMMAND && HIWORD(wp) == CBN_SELENDOK && view->editor_) {
    SendMessageA(view->editor_->Window(), kCloseEditor, 0, 0);
  } else if (msg == WM_SETFOCUS && view->editor_ && reinterpret_cast<HWND>(wp) == view->editor_->Window()) {
    view->CloseEditor();
  }
  return CallWindowProcA(previous, hwnd, msg, wp, lp);
}

/*
 * Registers the module's dialogs, titles and version block, then builds the two property pages
 * from them. The settings page holds one reference to the filter's configuration interface, taken
 * in OnConnect, and reads every value through it. A group picked in the left list goes to Fill,
 * which records in rows_ which parameter each visible row shows; OpenEditor looks a row up there
 * and keeps its id in editing_ for CloseEditor to commit. Timer, keyboard hook and list
 * notifications meet in OnReceiveMessage, and a non-null editor_ is the state that holds back the
 * refresh and a second editor.
 */
#include "L2DecPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "FramePages.h"
#include "L2DecParams.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace {

// Its value is unused: the address is passed to ui_module_instance both when registering the
// resources and when looking up the version, so both calls name the same module.
const char kAnchor = 0;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE;
constexpr int kAboutDialog = 105, kSettingsDialog = 106;
constexpr UINT_PTR kTimerId = 1;

// OnActivate fills these controls by id, so an id changed here has to change there too. The 4 in
// kDialogs is this array's length, kept by hand.
const UiDialogItem kAboutItems[] = {
    {"Static", "", 1021, kStatic, 10, 60, 330, 16}, {"Static", "", 1020, kStatic, 10, 80, 330, 8},
    {"Static", "", 1022, kStatic, 10, 92, 330, 8},  {"Static", "", 1023, kStatic, 10, 104, 330, 8},
};
// The settings dialog has no items because its two lists are created in OnActivate, sized from the
// real client area.
const UiDialogTemplate kDialogs[] = {
    {kAboutDialog, WS_CHILD, 350, 150, "", "MS Sans Serif", 8, kAboutItems, 4},
    {kSettingsDialog, WS_CHILD, 320, 147, "", "MS Sans Serif", 8, nullptr, 0},
};
// The page constructors pass these ids as their last argument: 2 for the about page, 1 for the
// settings page.
const UiStringResource kStrings[] = {{1, "Settings"}, {2, "About"}};
const VS_FIXEDFILEINFO kVersion = {0xFEEF04BD, 0x10000, 0x00010000, 0x00000000, 0x00010000, 0, 0x3F, 0, 4, 2, 0, 0, 0};
const UiModuleResources kResources = {kDialogs, 2, kStrings, 2, nullptr, 0, nullptr, 0, &kVersion};

void RegisterResources() { ui_register_resources(ui_module_instance(&kAnchor), &kResources); }

// Takes the length from the BSTR itself rather than searching for a terminator; a null BSTR gives
// an empty string. The caller still owns s.
std::string Narrow(BSTR s) {
  if (!s) return {};
  return platform_utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), SysStringLen(s)));
}

using namespace l2dec_id;
// Array order is display order, and the counts in kGroups are written by hand, so an id added here
// needs its count raised there. Only this first group is filtered by stream kind.
const GUID* const kGroup0[] = {&input_stream_type, &mode, &channel_config, &bit_stream_id, &quantization,
                               &number_of_channels, &sample_rate, &bit_rate};
const GUID* const kGroup1[] = {&bits_per_sample, &mute, &spdif};
const GUID* const kGroup2[] = {&output_channels_config, &mpeg_channel};
struct Group {
  const char* label;
  const GUID* const* ids;
  int count;
};
const Group kGroups[] = {{"Input stream info", kGroup0, 8}, {"General", kGroup1, 3}, {"MPEG, LPCM, AES3", kGroup2, 2}};

// A keyboard hook procedure receives no user pointer, so the page is found through this variable.
// It is per thread because the hook is installed for the current thread only.
thread_local CL2DecSettingsPage* t_hooked = nullptr;

void InsertColumn(HWND list, int index, const char* text, int width) {
  LVCOLUMNA c{};
  c.mask = LVCF_TEXT | LVCF_WIDTH;
  c.cx = width;
  c.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&c));
}

}  // namespace

// Resources are registered first since the page refers to its dialog and title by id. *phr is
// written only when the allocation fails; otherwise it keeps the caller's value.
CUnknown* L2DecCreateAboutPage(IUnknown* outer, HRESULT* phr) {
  RegisterResources();
  CUnknown* p = new (std::nothrow) CL2DecAboutPage(outer);
  if (!p && phr) *phr = E_OUTOFMEMORY;
  return p;
}

CUnknown* L2DecCreateSettingsPage(IUnknown* outer, HRESULT* phr) {
  RegisterResources();
  CUnknown* p = new (std::nothrow) CL2DecSettingsPage(outer);
  if (!p && phr) *phr = E_OUTOFMEMORY;
  return p;
}

// --- About ---------------------------------------------------------------------------------

CL2DecAboutPage::CL2DecAboutPage(IUnknown* outer) : CBasePropertyPage("L2Dec about", outer, kAboutDialog, 2) {}

// Each version DWORD holds two 16-bit numbers, high half first. The block above has 0x00010000 and
// 0, which prints as "Version: 1.0.0 (build 0)".
std::string CL2DecAboutPage::VersionLine() {
  const VS_FIXEDFILEINFO* v = FrameModuleVersion(ui_module_instance(&kAnchor));
  if (!v) return {};
  char b[96];
  std::snprintf(b, sizeof(b), "Version: %u.%u.%u (build %u)", static_cast<unsigned>(v->dwFileVersionMS >> 16),
                static_cast<unsigned>(v->dwFileVersionMS & 0xFFFF), static_cast<unsigned>(v->dwFileVersionLS >> 16),
                static_cast<unsigned>(v->dwFileVersionLS & 0xFFFF));
  return b;
}

HRESULT CL2DecAboutPage::OnActivate() {
  SetDlgItemTextA(m_hwnd, 1021, "Korvane (Zandu) Layer II Audio Decoder\n(MPEG \\ LPCM \\ AES3)");
  SetDlgItemTextA(m_hwnd, 1020, VersionLine().c_str());
  SetDlgItemTextA(m_hwnd, 1022, "Free software of the zandu media toolkit");
  SetDlgItemTextA(m_hwnd, 1023, "zandu media toolkit");
  return S_OK;
}

// --- Settings ------------------------------------------------------------------------------

CL2DecSettingsPage::CL2DecSettingsPage(IUnknown* outer)
    : CBasePropertyPage("L2Dec settings", outer, kSettingsDialog, 1) {}

// Covers a page destroyed while its hook is still set. t_hooked is cleared only if it names this
// page, so another page's entry on the thread survives.
CL2DecSettingsPage::~CL2DecSettingsPage() {
  if (hook_) UnhookWindowsHookEx(hook_);
  if (t_hooked == this) t_hooked = nullptr;
  if (config_) config_->Release();
}

// A null object is refused before the old reference is dropped, so the current connection survives
// that call. On success the page owns the reference that QueryInterface returns.
HRESULT CL2DecSettingsPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  if (config_) config_->Release();
  config_ = nullptr;
  return object->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config_));
}

// With config_ null afterwards, Fill and OpenEditor return early and Kind reports 0, so late
// messages do no harm to a disconnected page.
HRESULT CL2DecSettingsPage::OnDisconnect() {
  if (timer_ && m_hwnd) KillTimer(m_hwnd, kTimerId);
  timer_ = 0;
  if (config_) config_->Release();
  config_ = nullptr;
  return S_OK;
}

HRESULT CL2DecSettingsPage::OnActivate() {
  if (editor_) {
    DestroyWindow(editor_);
    editor_ = nullptr;
  }
  // The lists are built once per page window: OnDeactivate nulls groups_, which makes the next
  // activation build them again.
  if (!groups_) {
    RECT r{};
    GetClientRect(m_hwnd, &r);
    // The left list gets two fifths of the width. With w = 500, split is 200: the group list spans
    // 2 to 200, the parameter list 200 to 498, with two columns of 149.
    const int w = r.right - r.left, h = r.bottom - r.top, split = w * 2 / 5;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL;
    groups_ = CreateWindowExA(0, "SysListView32", "", style, 2, 2, split - 2, h - 4, m_hwnd, nullptr, nullptr, nullptr);
    params_ = CreateWindowExA(0, "SysListView32", "", style, split, 2, w - split - 2, h - 4, m_hwnd, nullptr, nullptr,
                              nullptr);
    if (!groups_ || !params_) return E_OUTOFMEMORY;
    for (HWND l : {groups_, params_})
      SendMessageA(l, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    InsertColumn(groups_, 0, "Settings For:", split - 2);
    InsertColumn(params_, 0, "Parameter", (w - split - 2) / 2);
    InsertColumn(params_, 1, "Value", (w - split - 2) / 2);
    int row = 0;
    // A row's position here is later passed to Fill as an index into kGroups, so list order and
    // array order have to stay the same.
    for (const Group& g : kGroups) {
      if (!g.label[0]) continue;
      LVITEMA it{};
      it.mask = LVIF_TEXT;
      it.iItem = row++;
      it.pszText = const_cast<char*>(g.label);
      SendMessageA(groups_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    }
  }
  Fill(0);
  timer_ = SetTimer(m_hwnd, kTimerId, 300, nullptr);
  return S_OK;
}

HRESULT CL2DecSettingsPage::OnDeactivate() {
  if (hook_) {
    UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    t_hooked = nullptr;
  }
  if (editor_) {
    DestroyWindow(editor_);
    editor_ = nullptr;
  }
  if (timer_ && m_hwnd) KillTimer(m_hwnd, kTimerId);
  timer_ = 0;
  // Clearing groups_ also stops the timer branch of OnReceiveMessage from touching a list that is
  // gone.
  groups_ = params_ = nullptr;  // they go with the page window
  return S_OK;
}

// Returns the input stream type, numbered as in the kType table of the parameters. No connection,
// a failed read or a non-integer value all give 0, the "Not connected" kind, for which Applies
// hides nothing.
int CL2DecSettingsPage::Kind() const {
  if (!config_) return 0;
  VARIANT v{};
  if (FAILED(config_->GetValue(&input_stream_type, &v))) return 0;
  return v.vt == VT_I4 || v.vt == VT_INT ? v.lVal : 0;
}

// Each case lists what to hide for that kind. MPEG (2 to 4) keeps mode and channel config, LPCM
// and AES3 (5, 8) keep quantization and channel count, and Pro Logic II (6) is left with stream
// type, sample rate and bit rate.
bool CL2DecSettingsPage::Applies(const GUID& id, int kind) const {
  auto is = [&](const GUID& g) { return id == g; };
  switch (kind) {
    case 0: return true;
    case 1: return !is(number_of_channels) && !is(quantization) && !is(mode);
    case 2: case 3: case 4: return !is(number_of_channels) && !is(quantization) && !is(bit_stream_id);
    case 5: case 8: return !is(mode) && !is(channel_config) && !is(bit_stream_id);
    case 7: return !is(bit_stream_id) && !is(quantization) && !is(channel_config);
    case 6: return !is(bit_stream_id) && !is(channel_config) && !is(quantization) && !is(mode) && !is(number_of_channels);
    default: return true;
  }
}

bool CL2DecSettingsPage::Editable(IParamConfig* p, const GUID& id) const {
  // Starts as TRUE so that a GetReadOnly call that leaves it untouched counts as read-only.
  BOOL ro = TRUE;
  p->GetReadOnly(&ro);
  if (ro) return false;
  // With AC-3 input the two parameters of the "MPEG, LPCM, AES3" group are displayed but cannot be
  // edited.
  if (Kind() == 1 && (id == output_channels_config || id == mpeg_channel)) return false;
  return true;
}

void CL2DecSettingsPage::Fill(int row) {
  // The row check also absorbs the selection handler's wider range: it passes 0 to 5, and 3 to 5
  // end here without clearing the list.
  if (!params_ || !config_ || row < 0 || row > 2) return;
  shown_group_ = row;
  SendMessageA(params_, LVM_DELETEALLITEMS, 0, 0);
  rows_.clear();
  const int kind = Kind();
  const Group& g = kGroups[row];
  for (int i = 0; i < g.count; ++i) {
    const GUID& id = *g.ids[i];
    if (row == 0 && !Applies(id, kind)) continue;
    IParamConfig* p = nullptr;
    if (FAILED(config_->GetParam(&id, &p)) || !p) continue;
    BSTR name = nullptr;
    p->GetName(&name);
    VARIANT v{};
    p->GetValue(&v, TRUE);
    BSTR text = nullptr;
    VARIANT copy = v;
    std::string value;
    // Just S_OK with a non-null string counts as text; any other outcome falls back to printing
    // the number.
    const bool has_text = p->ValueToText(&copy, &text) == S_OK && text;
    if (has_text) {
      value = Narrow(text);
    } else {
      char b[64];
      if (v.vt == VT_R8) std::snprintf(b, sizeof(b), "%f", v.dblVal);
      else std::snprintf(b, sizeof(b), "%d", static_cast<int>(v.lVal));
      value = b;
    }
    const bool editable = Editable(p, id);
    const std::string n = Narrow(name);
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    it.iItem = static_cast<int>(rows_.size());
    it.pszText = const_cast<char*>(n.c_str());
    // Image index: 0 editable number, 1 editable with text, 2 read-only number, 3 read-only with
    // text. A read-only stream type shown as "AC-3" gets 3.
    it.iImage = (editable ? 0 : 2) + (has_text ? 1 : 0);
    it.lParam = static_cast<LPARAM>(rows_.size());
    SendMessageA(params_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    LVITEMA sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<char*>(value.c_str());
    SendMessageA(params_, LVM_SETITEMTEXTA, static_cast<WPARAM>(rows_.size()), reinterpret_cast<LPARAM>(&sub));
    // Pushed only for rows really inserted, so list row and rows_ index agree despite skipped
    // parameters. For LPCM, quantization is fifth in kGroup0 but sits at row 1.
    rows_.push_back(id);
    if (name) SysFreeString(name);
    if (text) SysFreeString(text);
    p->Release();
  }
}

bool CL2DecSettingsPage::OpenEditor(int item) {
  if (editor_ || !config_ || item < 0 || item >= static_cast<int>(rows_.size())) return false;
  // A copy, since Fill clears rows_ and would leave a reference dangling.
  const GUID id = rows_[item];
  IParamConfig* p = nullptr;
  if (FAILED(config_->GetParam(&id, &p)) || !p) return false;
  if (!Editable(p, id)) {
    p->Release();
    return false;
  }
  RECT cell{};
  // LVM_GETSUBITEMRECT reads its input from the same RECT it fills: the column index goes in top
  // and the wanted part in left, and both are then overwritten.
  cell.top = 1;  // the value column
  cell.left = LVIR_BOUNDS;
  SendMessageA(params_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell));
  RECT list{};
  GetWindowRect(params_, &list);  // in the page's coordinates
  cell.left += list.left, cell.right += list.left, cell.top += list.top, cell.bottom += list.top;
  LONG count = 0;
  // With null arrays this asks for the count alone. A count above zero means a list of valid
  // values, edited in a combo box; otherwise a plain edit field opens.
  p->ListValidValues(&count, nullptr, nullptr);
  VARIANT v{};
  p->GetValue(&v, TRUE);
  editing_ = id;
  if (count > 0) {
    editor_is_combo_ = true;
    // Shifts the combo box out by its own border so that its text lines up with the cell: an edge
    // of 2 and a border of 1 move it 3 pixels left and up.
    const int dx = GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXBORDER);
    const int dy = GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYBORDER);
    editor_ = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, cell.left - dx,
                              cell.top - dy, cell.right - cell.left, 200, m_hwnd, nullptr, nullptr, nullptr);
    std::vector<VARIANT> values(count);
    std::vector<BSTR> names(count, nullptr);
    p->ListValidValues(&count, values.data(), names.data());
    BSTR current = nullptr;
    VARIANT copy = v;
    p->ValueToText(&copy, &current);
    const std::string now = Narrow(current);
    // Stays -1 when no name equals the current text, which makes CB_SETCURSEL clear the selection.
    // With equal names the first one wins.
    int selected = -1;
    for (LONG i = 0; i < count; ++i) {
      const std::string t = Narrow(names[i]);
      SendMessageA(editor_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
      if (t == now && selected < 0) selected = static_cast<int>(i);
      if (names[i]) SysFreeString(names[i]);
      VariantClear(&values[i]);
    }
    if (current) SysFreeString(current);
    SendMessageA(editor_, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    SendMessageA(editor_, CB_SHOWDROPDOWN, TRUE, 0);
  } else {
    editor_is_combo_ = false;
    char b[64];
    // Seventeen significant digits bring a double back unchanged through strtod, so committing
    // without an edit keeps the value; the six decimals used in Fill would round it.
    if (v.vt == VT_R8) std::snprintf(b, sizeof(b), "%.17g", v.dblVal);
    else std::snprintf(b, sizeof(b), "%d", static_cast<int>(v.lVal));
    editor_ = CreateWindowExA(0, "Edit", b, WS_CHILD | WS_VISIBLE | WS_BORDER, cell.left, cell.top,
                              cell.right - cell.left, cell.bottom - cell.top, m_hwnd, nullptr, nullptr, nullptr);
  }
  p->Release();
  if (!editor_) return false;
  // Set before the hook is installed, because KeyboardHook reads it to find the page.
  t_hooked = this;
  hook_ = SetWindowsHookExA(WH_KEYBOARD, &CL2DecSettingsPage::KeyboardHook, nullptr, GetCurrentThreadId());
  SetFocus(editor_);
  return true;
}

LRESULT CL2DecSettingsPage::KeyboardHook(int code, WPARAM wp, LPARAM lp) {
  CL2DecSettingsPage* page = t_hooked;
  if (code >= 0 && page && (wp == VK_RETURN || wp == VK_ESCAPE)) {
    // Posted rather than called, so that the editor and the hook are not torn down from inside the
    // hook's own callback. Returning 1 keeps the key from the focused control.
    PostMessageA(page->m_hwnd, WM_USER, 0, 0);
    return 1;
  }
  return CallNextHookEx(page ? page->hook_ : nullptr, code, wp, lp);
}

bool CL2DecSettingsPage::CloseEditor() {
  if (!editor_) return false;
  if (hook_) {
    UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    t_hooked = nullptr;
  }
  HWND editor = editor_;
  editor_ = nullptr;  // a focus loss while it goes must not commit twice
  char text[101] = {};
  GetWindowTextA(editor, text, sizeof(text));
  bool ok = false;
  IParamConfig* p = nullptr;
  if (config_ && SUCCEEDED(config_->GetParam(&editing_, &p)) && p) {
    VARIANT v{};
    bool have = false;
    if (editor_is_combo_) {
      const std::u16string wide = platform_utf8_to_utf16(text);
      have = p->TextToValue(reinterpret_cast<LPCOLESTR>(wide.c_str()), &v) == S_OK;
    } else {
      VARIANT cur{};
      p->GetValue(&cur, TRUE);
      // The type of the current value decides how the typed text is parsed, matching how
      // OpenEditor printed it.
      if (cur.vt == VT_R8) {
        v.vt = VT_R8;
        v.dblVal = std::strtod(text, nullptr);
      } else {
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(std::strtol(text, nullptr, 10));
      }
      have = true;
    }
    if (have && SUCCEEDED(config_->SetValue(&editing_, &v))) ok = SUCCEEDED(config_->ApplyPending(0));
    VariantClear(&v);
    p->Release();
  }
  DestroyWindow(editor);
  EnableWindow(params_, TRUE);
  // Reads the values back from the configuration, so after a refused commit the row shows the
  // value really in force.
  Fill(shown_group_);
  return ok;
}

intptr_t CL2DecSettingsPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER: {
      // No refresh while an editor is open, as Fill would empty the list beneath it.
      if (wp == kTimerId && groups_ && !editor_) {
        const LRESULT focused = SendMessageA(groups_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
        // Refreshes when no group has the focus (-1) or the first one does (0). The other groups
        // are reread on selection or after an edit.
        if (focused <= 0) Fill(0);
      }
      return TRUE;
    }
    case WM_USER:
      CloseEditor();
      return TRUE;
    case WM_COMMAND: {
      if (editor_ && reinterpret_cast<HWND>(lp) == editor_) {
        const WORD code = HIWORD(wp);
        if ((editor_is_combo_ && (code == CBN_SELENDOK || code == CBN_SELENDCANCEL)) ||
            (!editor_is_combo_ && code == EN_KILLFOCUS))
          CloseEditor();
      }
      break;
    }
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lp);
      if (!h) break;
      if (h->hwndFrom == groups_ && h->code == LVN_ITEMCHANGED) {
        const auto* n = reinterpret_cast<const NMLISTVIEW*>(lp);
        if ((n->uNewState & LVIS_SELECTED) && n->iItem >= 0 && n->iItem <= 5) Fill(n->iItem);
      } else if (h->hwndFrom == params_ && h->code == NM_DBLCLK) {
        const LRESULT sel = SendMessageA(params_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
        if (sel >= 0) OpenEditor(static_cast<int>(sel));
      } else if (h->hwndFrom == params_ && h->code == LVN_ITEMCHANGED && editor_) {
        CloseEditor();
      }
      break;
    }
    default:
      break;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

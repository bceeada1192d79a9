// The controls' messages, answers and notifications, one row each, and the user's actions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/stream.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace {

// What the parent is told: WM_NOTIFY codes and WM_COMMAND notification codes.
std::vector<UINT> g_notes;
// Returned by parent_proc for WM_NOTIFY. Zero lets the control go on; a row that wants a step
// refused sets it to 1 in its setup, after the loop has put it back to 0.
LRESULT g_notify_answer = 0;

// Records codes in the order they arrive, which is what the tests compare. WM_NOTIFY returns early
// with the chosen answer, while commands and scroll messages are recorded and still go on to
// DefWindowProcA.
LRESULT parent_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY) {
    // The lParam points at a structure of the control that begins with an NMHDR, so reading the
    // code works whatever follows the header.
    g_notes.push_back(reinterpret_cast<NMHDR*>(lp)->code);
    return g_notify_answer;
  }
  // The high word is the notification code. The control id in the low word is dropped, so the
  // record does not say which control spoke.
  if (msg == WM_COMMAND) g_notes.push_back(HIWORD(wp));
  // Scroll codes are small numbers that would collide with WM_COMMAND codes, which fit in 16 bits.
  // Setting bit 16 keeps them apart: SB_ENDSCROLL, 8, is recorded as 0x10008. Expected lists must
  // carry the same bit.
  if (msg == WM_VSCROLL || msg == WM_HSCROLL) g_notes.push_back(0x10000u | LOWORD(wp));
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// Gives each test a fresh top-level parent whose procedure records what its controls report.
// ui_reset runs on both sides of a test, so windows and settings from one do not reach the next.
class UiControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_reset();
    // The static keeps the result of a single registration per process, because registering the
    // same class name twice fails. Later tests create their parent from this class without
    // registering again, so it has to outlast ui_reset.
    static bool once = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = parent_proc;
      wc.lpszClassName = "ZanduTestParent";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(once);
    parent = CreateWindowExA(0, "ZanduTestParent", "", WS_VISIBLE, 0, 0, 462, 242, nullptr, nullptr, nullptr, nullptr);
    // Cleared after the parent is created, so anything its creation recorded is dropped as well.
    g_notes.clear();
    g_notify_answer = 0;
  }
  void TearDown() override { ui_reset(); }
  // For a child window the HMENU argument carries the control id, so every control made here has
  // id 2. A test that must tell controls apart by id has to call CreateWindowExA itself.
  HWND make(const char* cls, DWORD style) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 400, 200, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(2)), nullptr, nullptr);
  }
  HWND parent = nullptr;
};

// The returned structure keeps the caller's text pointer, so the text must live until the message
// is sent; the callers pass literals. The item data is 100 plus the row, which is why the row that
// reads item 2 expects 102.
LVITEMA item_text(int i, int sub, const char* text) {
  LVITEMA it{};
  it.mask = LVIF_TEXT | LVIF_PARAM;
  it.iItem = i;
  it.iSubItem = sub;
  it.pszText = const_cast<char*>(text);
  it.lParam = 100 + i;
  return it;
}

// One message to a control made fresh with `setup`: its answer and what the parent was told.
struct Row {
  const char* name;
  const char* cls;
  DWORD style;
  // Optional: a null setup is skipped by the loop. What it makes the control report is not
  // counted, as the record is cleared afterwards.
  std::function<void(HWND)> setup;
  // Does the action under test and boils its result down to one number, so a row can check a state
  // read back after the action and not just the reply to one message.
  std::function<LRESULT(HWND)> send;
  LRESULT answer;
  // Compared whole, so order and repeats count, and an empty list means the parent must hear
  // nothing.
  std::vector<UINT> notes;
};

// Fills a list view with two columns of 200 and three rows whose item data is 100, 101 and 102. It
// clears the record at the end, so a setup that goes on to change state must clear again if it
// wants a clean start.
void list_rows(HWND lv) {
  LVCOLUMNA col{LVCF_TEXT | LVCF_WIDTH, 0, 200, const_cast<char*>("Value"), 0, 0};
  SendMessageA(lv, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
  // This column also goes in at index 0 and pushes the first one right, so "Parameter" ends as
  // column 0 and "Value" as column 1. The rectangle and sub-item rows below depend on that order.
  col.pszText = const_cast<char*>("Parameter");
  SendMessageA(lv, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
  for (int i = 0; i < 3; ++i) {
    LVITEMA it = item_text(i, 0, i == 0 ? "Stream type" : i == 1 ? "Init mode" : "Subpicture support");
    SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
  }
  g_notes.clear();
}

// The row goes in wParam, not in the structure. Just the bits in the mask are changed: a state of
// 0 with a mask of LVIS_SELECTED would deselect and leave the focus alone.
LRESULT set_state(HWND lv, int i, UINT state, UINT mask) {
  LVITEMA it{};
  it.state = state;
  it.stateMask = mask;
  return SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
}

// Leaves the entries at indices 0, 1 and 2 in this order, since the rows use a style without
// sorting; "Full" is therefore found at 2 and the next added string gets 3.
void combo_rows(HWND cb) {
  for (const char* s : {"Normal", "Simple", "Full"}) SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  g_notes.clear();
}

// Appends under the given parent, or at the top level for TVI_ROOT, and returns the new item's
// handle so that a child can be added below it. Every item gets the same item data, so items are
// told apart by handle or text.
HTREEITEM tree_add(HWND tv, HTREEITEM parent, const char* text) {
  TVINSERTSTRUCTA ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = const_cast<char*>(text);
  ins.item.lParam = 7;
  return reinterpret_cast<HTREEITEM>(SendMessageA(tv, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Minus one as the start index means a search from before the first entry, so row 0 can be found
// too. The list view's next-item message and the combo box's exact search both read it this way.
const WPARAM kAll = static_cast<WPARAM>(-1);
// LVS_SINGLESEL matters to the expected notifications: selecting row 2 while row 0 is selected
// clears row 0 first or after, which gives two LVN_ITEMCHANGED and a selected count of 1.
const DWORD kReport = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP;

TEST_F(UiControlTest, MessagesAnswersAndNotifications) {
  // Some rows fold two replies into one number. Deleting an item gives 1 * 10 plus the 2 rows
  // left, 12; setting an image over 5 gives the old 5 * 10 plus the new 6, 56; a column width of
  // 200 plus a failed delete of column 5 stays 200. Setups that focus the control do so to keep
  // the focus notification out of the record.
  const std::vector<Row> rows = {
      // List view.
      {"insert item appends", "SysListView32", kReport, list_rows,
       [](HWND h) { LVITEMA it = item_text(99, 0, "x"); return SendMessageA(h, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)); }, 3, {}},
      {"insert at a sub-item fails", "SysListView32", kReport, list_rows,
       [](HWND h) { LVITEMA it = item_text(0, 1, "x"); return SendMessageA(h, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)); }, -1, {}},
      {"item count", "SysListView32", kReport, list_rows, [](HWND h) { return SendMessageA(h, LVM_GETITEMCOUNT, 0, 0); }, 3, {}},
      {"select and focus one row", "SysListView32", kReport, list_rows,
       [](HWND h) { return set_state(h, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }, TRUE, {LVN_ITEMCHANGED}},
      {"single selection moves", "SysListView32", kReport, [](HWND h) { list_rows(h); set_state(h, 0, LVIS_SELECTED, LVIS_SELECTED); g_notes.clear(); },
       [](HWND h) { set_state(h, 2, LVIS_SELECTED, LVIS_SELECTED); return SendMessageA(h, LVM_GETSELECTEDCOUNT, 0, 0); }, 1, {LVN_ITEMCHANGED, LVN_ITEMCHANGED}},
      {"same state tells nothing", "SysListView32", kReport, [](HWND h) { list_rows(h); set_state(h, 0, LVIS_FOCUSED, LVIS_FOCUSED); g_notes.clear(); },
       [](HWND h) { return set_state(h, 0, LVIS_FOCUSED, LVIS_FOCUSED); }, TRUE, {}},
      {"next focused from -1", "SysListView32", kReport, [](HWND h) { list_rows(h); set_state(h, 2, LVIS_FOCUSED, LVIS_FOCUSED); g_notes.clear(); },
       [](HWND h) { return SendMessageA(h, LVM_GETNEXTITEM, kAll, LVNI_FOCUSED); }, 2, {}},
      {"no focused row", "SysListView32", kReport, list_rows,
       [](HWND h) { return SendMessageA(h, LVM_GETNEXTITEM, kAll, LVNI_FOCUSED); }, -1, {}},
      {"next of all after 0", "SysListView32", kReport, list_rows,
       [](HWND h) { return SendMessageA(h, LVM_GETNEXTITEM, 0, LVNI_ALL); }, 1, {}},
      {"selection mark follows selection", "SysListView32", kReport, [](HWND h) { list_rows(h); set_state(h, 1, LVIS_SELECTED, LVIS_SELECTED); },
       [](HWND h) { return SendMessageA(h, LVM_GETSELECTIONMARK, 0, 0); }, 1, {}},
      {"no selection mark", "SysListView32", kReport, list_rows, [](HWND h) { return SendMessageA(h, LVM_GETSELECTIONMARK, 0, 0); }, -1, {}},
      {"value cell rectangle", "SysListView32", kReport, list_rows,
       [](HWND h) {
         // The rectangle is input as well as output: left names the part wanted and top the
         // sub-item, here 1. The message overwrites both, so the structure must be filled anew for
         // each call.
         RECT r{LVIR_LABEL, 1, 0, 0};
         if (!SendMessageA(h, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&r))) return LRESULT{-1};
         // Packs left, top and width into one number with three decimal digits for the last two.
         // Column 1 starts after the 200 of column 0, and row 1 lies below the header and one row,
         // giving 200, header plus row height, and 200.
         return static_cast<LRESULT>(r.left * 1000000 + r.top * 1000 + (r.right - r.left));
       }, 200 * 1000000 + (UI_LIST_HEADER_HEIGHT + UI_LIST_ROW_HEIGHT) * 1000 + 200, {}},
      {"rectangle of a missing row", "SysListView32", kReport, list_rows,
       [](HWND h) { RECT r{LVIR_LABEL, 1, 0, 0}; return SendMessageA(h, LVM_GETSUBITEMRECT, 5, reinterpret_cast<LPARAM>(&r)); }, FALSE, {}},
      {"rectangle of a missing column", "SysListView32", kReport, list_rows,
       [](HWND h) { RECT r{LVIR_LABEL, 2, 0, 0}; return SendMessageA(h, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&r)); }, FALSE, {}},
      {"sub-item text is written and read", "SysListView32", kReport, list_rows,
       [](HWND h) {
         // The row to write comes from wParam, here 1, and the column from the item's sub-item
         // index, also 1.
         LVITEMA it = item_text(1, 1, "Simple");
         SendMessageA(h, LVM_SETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&it));
         // Four bytes hold three characters and the terminator, so "Simple" comes back as "Sim"
         // and the answer is 3, the characters copied without the terminator.
         char buf[4];
         LVITEMA get{};
         get.iSubItem = 1;
         get.pszText = buf;
         get.cchTextMax = 4;
         return SendMessageA(h, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&get));  // cut to the buffer
       }, 3, {}},
      {"item data", "SysListView32", kReport, list_rows,
       [](HWND h) { LVITEMA it{}; it.mask = LVIF_PARAM; it.iItem = 2; SendMessageA(h, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)); return it.lParam; }, 102, {}},
      {"extended style answers the old one", "SysListView32", kReport,
       [](HWND h) { SendMessageA(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES); },
       [](HWND h) { SendMessageA(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT); return SendMessageA(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0); },
       LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT, {}},
      {"column order after inserts at 0", "SysListView32", kReport, list_rows,
       [](HWND h) { return SendMessageA(h, LVM_GETCOLUMNWIDTH, 1, 0) + SendMessageA(h, LVM_DELETECOLUMN, 5, 0); }, 200, {}},
      {"click selects the row under it", "SysListView32", kReport, list_rows,
       [](HWND h) { ui_click(h, 10, UI_LIST_HEADER_HEIGHT + 2 * UI_LIST_ROW_HEIGHT + 3); return SendMessageA(h, LVM_GETNEXTITEM, kAll, LVNI_SELECTED); },
       2, {NM_SETFOCUS, LVN_ITEMCHANGED, NM_CLICK}},
      {"double click", "SysListView32", kReport, [](HWND h) { list_rows(h); SetFocus(h); g_notes.clear(); },
       [](HWND h) { return SendMessageA(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 25)); }, 0, {NM_DBLCLK}},
      {"arrow down moves focus", "SysListView32", kReport, [](HWND h) { list_rows(h); set_state(h, 0, LVIS_FOCUSED | LVIS_SELECTED, 3); g_notes.clear(); },
       [](HWND h) { SendMessageA(h, WM_KEYDOWN, VK_DOWN, 0); return SendMessageA(h, LVM_GETNEXTITEM, kAll, LVNI_FOCUSED); }, 1,
       {LVN_ITEMCHANGED, LVN_ITEMCHANGED, LVN_ITEMCHANGED}},
      {"delete item", "SysListView32", kReport, list_rows,
       [](HWND h) { return SendMessageA(h, LVM_DELETEITEM, 0, 0) * 10 + SendMessageA(h, LVM_GETITEMCOUNT, 0, 0); }, 12, {}},
      // Tree view.
      {"tree insert and count", "SysTreeView32", TVS_HASBUTTONS,
       [](HWND h) { HTREEITEM a = tree_add(h, TVI_ROOT, "Styles"); tree_add(h, a, "Classic"); },
       [](HWND h) { return SendMessageA(h, TVM_GETCOUNT, 0, 0); }, 2, {}},
      {"tree child and parent", "SysTreeView32", 0,
       [](HWND h) { HTREEITEM a = tree_add(h, TVI_ROOT, "Styles"); tree_add(h, a, "Classic"); },
       [](HWND h) {
         // Walks from the root to its child and back up. The handles come back as plain numbers
         // and are passed on as the next lParam; the row passes if the walk ends on the handle it
         // began with.
         auto root = SendMessageA(h, TVM_GETNEXTITEM, TVGN_ROOT, 0);
         auto child = SendMessageA(h, TVM_GETNEXTITEM, TVGN_CHILD, root);
         return static_cast<LRESULT>(SendMessageA(h, TVM_GETNEXTITEM, TVGN_PARENT, child) == root);
       }, 1, {}},
      {"tree select tells the parent", "SysTreeView32", 0, [](HWND h) { tree_add(h, TVI_ROOT, "Styles"); },
       [](HWND h) { return SendMessageA(h, TVM_SELECTITEM, TVGN_CARET, SendMessageA(h, TVM_GETNEXTITEM, TVGN_ROOT, 0)); }, TRUE, {TVN_SELCHANGEDA}},
      {"tree item of a stale handle", "SysTreeView32", 0, [](HWND h) { tree_add(h, TVI_ROOT, "Styles"); },
       [](HWND h) { TVITEMA it{}; it.mask = TVIF_TEXT; it.hItem = reinterpret_cast<HTREEITEM>(0x1234); return SendMessageA(h, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)); }, FALSE, {}},
      {"tree click on the second visible row", "SysTreeView32", 0,
       [](HWND h) { HTREEITEM a = tree_add(h, TVI_ROOT, "Styles"); tree_add(h, a, "Classic"); SendMessageA(h, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)); SetFocus(h); g_notes.clear(); },
       [](HWND h) {
         // Two pixels past one row height lands in the second visible row. That row is the child
         // "Classic" because the setup expanded its parent; collapsed, there would be nothing to
         // hit there.
         ui_click(h, 30, UI_TREE_ROW_HEIGHT + 2);
         TVITEMA it{};
         it.mask = TVIF_TEXT;
         char buf[16];
         it.pszText = buf;
         it.cchTextMax = 16;
         // Asks which item holds the caret after the click and then reads its text, so the row
         // checks that the selection itself moved and not just that a notification came.
         it.hItem = reinterpret_cast<HTREEITEM>(SendMessageA(h, TVM_GETNEXTITEM, TVGN_CARET, 0));
         SendMessageA(h, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
         return static_cast<LRESULT>(std::string(buf) == "Classic");
       }, 1, {TVN_SELCHANGEDA, NM_CLICK}},
      {"tree right click", "SysTreeView32", 0, [](HWND h) { SetFocus(h); g_notes.clear(); },
       [](HWND h) { return SendMessageA(h, WM_RBUTTONDOWN, MK_RBUTTON, 0); }, 0, {NM_RCLICK}},
      // Combo box.
      {"combo add answers the index", "ComboBox", CBS_DROPDOWNLIST, combo_rows,
       [](HWND h) { return SendMessageA(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Off")); }, 3, {}},
      {"combo select sets the text", "ComboBox", CBS_DROPDOWNLIST, combo_rows,
       [](HWND h) { SendMessageA(h, CB_SETCURSEL, 1, 0); return static_cast<LRESULT>(ui_window_text(h) == "Simple"); }, 1, {}},
      {"combo select out of range", "ComboBox", CBS_DROPDOWNLIST, combo_rows,
       [](HWND h) { return SendMessageA(h, CB_SETCURSEL, 7, 0); }, CB_ERR, {}},
      {"combo find exact ignores case", "ComboBox", CBS_DROPDOWNLIST, combo_rows,
       [](HWND h) { return SendMessageA(h, CB_FINDSTRINGEXACT, kAll, reinterpret_cast<LPARAM>("full")); }, 2, {}},
      {"combo find misses", "ComboBox", CBS_DROPDOWNLIST, combo_rows,
       [](HWND h) { return SendMessageA(h, CB_FINDSTRINGEXACT, kAll, reinterpret_cast<LPARAM>("Ful")); }, CB_ERR, {}},
      {"combo drop down", "ComboBox", CBS_DROPDOWNLIST, combo_rows,
       [](HWND h) { SendMessageA(h, CB_SHOWDROPDOWN, TRUE, 0); return SendMessageA(h, CB_GETDROPPEDSTATE, 0, 0); }, TRUE, {CBN_DROPDOWN}},
      {"combo pick", "ComboBox", CBS_DROPDOWNLIST, [](HWND h) { combo_rows(h); SendMessageA(h, CB_SHOWDROPDOWN, TRUE, 0); g_notes.clear(); },
       [](HWND h) { ui_combo_pick(h, 2); return SendMessageA(h, CB_GETCURSEL, 0, 0); }, 2, {CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
      {"combo loses the focus while dropped", "ComboBox", CBS_DROPDOWNLIST,
       [](HWND h) { combo_rows(h); SetFocus(h); SendMessageA(h, CB_SHOWDROPDOWN, TRUE, 0); g_notes.clear(); },
       [](HWND) { SetFocus(nullptr); return LRESULT{0}; }, 0, {CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_KILLFOCUS}},
      {"combo item data", "ComboBox", CBS_DROPDOWNLIST, combo_rows,
       [](HWND h) { SendMessageA(h, CB_SETITEMDATA, 1, 42); return SendMessageA(h, CB_GETITEMDATA, 1, 0); }, 42, {}},
      {"combo text length of a missing entry", "ComboBox", CBS_DROPDOWNLIST, combo_rows,
       [](HWND h) { return SendMessageA(h, CB_GETLBTEXTLEN, 3, 0); }, CB_ERR, {}},
      // Edit.
      {"edit set text tells change", "Edit", 0, nullptr,
       [](HWND h) { return static_cast<LRESULT>(SetWindowTextA(h, "12")); }, TRUE, {EN_CHANGE}},
      {"edit typing replaces the selection", "Edit", 0, [](HWND h) { SetWindowTextA(h, "abc"); SendMessageA(h, EM_SETSEL, 0, -1); g_notes.clear(); },
       [](HWND h) { ui_type(h, "7"); return static_cast<LRESULT>(ui_window_text(h) == "7"); }, 1, {EN_CHANGE}},
      {"edit number style refuses letters", "Edit", ES_NUMBER, nullptr,
       [](HWND h) { ui_type(h, "a1"); return static_cast<LRESULT>(ui_window_text(h) == "1"); }, 1, {EN_CHANGE}},
      {"edit limit", "Edit", 0, [](HWND h) { SendMessageA(h, EM_LIMITTEXT, 2, 0); },
       [](HWND h) { ui_type(h, "abc"); return GetWindowTextLengthA(h); }, 2, {EN_CHANGE, EN_CHANGE}},
      {"edit focus", "Edit", 0, nullptr, [](HWND h) { SetFocus(h); SetFocus(nullptr); return LRESULT{0}; }, 0, {EN_SETFOCUS, EN_KILLFOCUS}},
      // Buttons.
      {"check box click toggles", "Button", BS_AUTOCHECKBOX, nullptr,
       [](HWND h) { SendMessageA(h, BM_CLICK, 0, 0); return SendMessageA(h, BM_GETCHECK, 0, 0); }, BST_CHECKED, {BN_CLICKED}},
      {"plain check box does not toggle", "Button", BS_CHECKBOX, nullptr,
       [](HWND h) { SendMessageA(h, BM_CLICK, 0, 0); return SendMessageA(h, BM_GETCHECK, 0, 0); }, BST_UNCHECKED, {BN_CLICKED}},
      {"disabled button tells nothing", "Button", BS_PUSHBUTTON | WS_DISABLED, nullptr,
       [](HWND h) { return SendMessageA(h, BM_CLICK, 0, 0); }, 0, {}},
      // Up-down.
      {"up-down default range", "msctls_updown32", 0, nullptr, [](HWND h) { return SendMessageA(h, UDM_GETRANGE, 0, 0); }, MAKELPARAM(0, 100), {}},
      {"up-down position clamps", "msctls_updown32", 0, [](HWND h) { SendMessageA(h, UDM_SETRANGE32, 0, 10); },
       [](HWND h) { SendMessageA(h, UDM_SETPOS32, 0, 50); return SendMessageA(h, UDM_GETPOS32, 0, 0); }, 10, {}},
      {"up-down arrow", "msctls_updown32", 0, [](HWND h) { SendMessageA(h, UDM_SETRANGE32, 0, 10); },
       [](HWND h) { SendMessageA(h, WM_KEYDOWN, VK_UP, 0); return SendMessageA(h, UDM_GETPOS32, 0, 0); }, 1,
       {UDN_DELTAPOS, 0x10000u | SB_THUMBPOSITION, 0x10000u | SB_ENDSCROLL}},
      {"up-down step refused by the parent", "msctls_updown32", 0, [](HWND h) { SendMessageA(h, UDM_SETRANGE32, 0, 10); g_notify_answer = 1; },
       [](HWND h) { SendMessageA(h, WM_KEYDOWN, VK_UP, 0); return SendMessageA(h, UDM_GETPOS32, 0, 0); }, 0, {UDN_DELTAPOS}},
      {"up-down at its end", "msctls_updown32", 0, [](HWND h) { SendMessageA(h, UDM_SETRANGE32, 0, 10); SendMessageA(h, UDM_SETPOS32, 0, 10); },
       [](HWND h) { SendMessageA(h, WM_KEYDOWN, VK_UP, 0); return SendMessageA(h, UDM_GETPOS32, 0, 0); }, 10, {UDN_DELTAPOS}},
      // Static.
      {"static image", "Static", SS_BITMAP, [](HWND h) { SendMessageA(h, STM_SETIMAGE, 0, 5); },
       [](HWND h) { return SendMessageA(h, STM_SETIMAGE, 0, 6) * 10 + SendMessageA(h, STM_GETIMAGE, 0, 0); }, 56, {}},
  };
  // Each row gets a new control under the same parent, so no control state passes between rows. A
  // wrong answer is reported and the loop goes on, but a control that cannot be created ends the
  // whole test; the trace names the row in either case.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset ahead of the setup, since a setup may choose another answer; without this a refusal
    // would carry over to the rows that follow.
    g_notify_answer = 0;
    HWND h = make(row.cls, row.style);
    ASSERT_NE(h, nullptr);
    if (row.setup) row.setup(h);
    // Drops what creation and setup reported, so the next comparison covers the action alone.
    g_notes.clear();
    EXPECT_EQ(row.send(h), row.answer);
    EXPECT_EQ(g_notes, row.notes);
    // Destroyed after the record is compared, so nothing said during destruction counts against
    // the row.
    DestroyWindow(h);
  }
}

TEST_F(UiControlTest, RadioButtonsOfAGroupTurnEachOtherOff) {
  // WS_GROUP opens a group that runs through the following siblings up to the next WS_GROUP. A and
  // B therefore form one group and C starts another, so the order of creation is part of the test.
  HWND a = CreateWindowExA(0, "Button", "A", WS_CHILD | WS_GROUP | BS_AUTORADIOBUTTON, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(1), nullptr, nullptr);
  HWND b = CreateWindowExA(0, "Button", "B", WS_CHILD | BS_AUTORADIOBUTTON, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(2), nullptr, nullptr);
  HWND c = CreateWindowExA(0, "Button", "C", WS_CHILD | WS_GROUP | BS_AUTORADIOBUTTON, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(3), nullptr, nullptr);
  // C is checked before the clicks, so a click that reached past its own group would turn it off
  // and fail the last check.
  SendMessageA(c, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(a, BM_CLICK, 0, 0);
  SendMessageA(b, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(parent, 1), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(parent, 2), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(parent, 3), BST_CHECKED);  // another group
}

TEST_F(UiControlTest, UpDownWritesItsBuddy) {
  HWND edit = make("Edit", 0);
  HWND ud = make("msctls_updown32", UDS_SETBUDDYINT);
  SendMessageA(ud, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  // UDM_SETRANGE takes the upper end in the low word and the lower end in the high word, so this
  // means 0 to 20. The trackbar's TBM_SETRANGE packs the two the other way round.
  SendMessageA(ud, UDM_SETRANGE, 0, MAKELPARAM(20, 0));
  SendMessageA(ud, UDM_SETPOS, 0, MAKELPARAM(7, 0));
  EXPECT_EQ(ui_window_text(edit), "7");
  // The up-down still has this window as its buddy when it dies. The key press that follows must
  // still step from 7 to 6 with no edit to write to.
  DestroyWindow(edit);
  SendMessageA(ud, WM_KEYDOWN, VK_DOWN, 0);  // a destroyed buddy is skipped
  // The whole reply is compared, so the high word, which UDM_GETPOS uses as an error flag, must be
  // zero too.
  EXPECT_EQ(SendMessageA(ud, UDM_GETPOS, 0, 0), 6);
}

}  // namespace

namespace {

// The height measuring_parent hands out. It has to be set before the owner-drawn list is created,
// because a list of fixed item height asks its owner during creation.
int g_measured_height = 0;
// Answers WM_MEASUREITEM by writing into the structure the control passes in; TRUE says the
// message was handled. The fixture's own parent leaves this message to DefWindowProcA, hence a
// second window class.
LRESULT measuring_parent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MEASUREITEM) {
    reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = static_cast<UINT>(g_measured_height);
    return TRUE;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// The list box: strings with item data, caret and top index, horizontal extent, and the owner's
// item height for an owner-drawn list.
TEST_F(UiControlTest, ListBoxItemsCaretExtentAndOwnerHeight) {
  HWND list = make("ListBox", LBS_HASSTRINGS);
  // The row height is known while the list is still empty.
  EXPECT_EQ(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), UI_LISTBOX_ROW_HEIGHT);
  EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a")), 0);
  EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("bc")), 1);
  EXPECT_EQ(SendMessageA(list, LB_SETITEMDATA, 1, 0xFF), TRUE);
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 1, 0), 0xFF);
  // With two entries the last index is 1, so 2 is the first one out of range.
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 2, 0), LB_ERR);
  char text[8] = {};
  // The answer counts characters without the terminator. The message carries no buffer size, so
  // the caller must provide room for the text plus one byte.
  EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text)), 2);
  EXPECT_STREQ(text, "bc");
  EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 0, 0), 1);
  // Success is 0 here, whereas setting item data answers TRUE, so the two replies cannot be tested
  // alike.
  EXPECT_EQ(SendMessageA(list, LB_SETCARETINDEX, 1, 0), 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCARETINDEX, 0, 0), 1);
  EXPECT_EQ(SendMessageA(list, LB_SETCARETINDEX, 5, 0), LB_ERR);
  SendMessageA(list, LB_SETHORIZONTALEXTENT, 300, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0), 300);
  EXPECT_EQ(SendMessageA(list, LB_RESETCONTENT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
  // The caret stood at 1 before the reset, so this shows that emptying the list takes it back to 0
  // as well.
  EXPECT_EQ(SendMessageA(list, LB_GETCARETINDEX, 0, 0), 0);

  WNDCLASSA wc{};
  wc.lpfnWndProc = measuring_parent;
  wc.lpszClassName = "ZanduMeasuringParent";
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, "ZanduMeasuringParent", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  g_measured_height = GetSystemMetrics(SM_CYMENUCHECK);
  // Created directly and not through make, because the owner must be the measuring window for its
  // height to be used.
  HWND drawn = CreateWindowExA(0, "ListBox", "", WS_CHILD | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0, 0, 50, 50, owner,
                               reinterpret_cast<HMENU>(3), nullptr, nullptr);
  EXPECT_EQ(SendMessageA(drawn, LB_GETITEMHEIGHT, 0, 0), g_measured_height);
}

// The clipboard holds one block per format, only while open for the thread; the system colours.
TEST_F(UiControlTest, ClipboardAndSystemColours) {
  // Three bytes hold "ok" and its terminator. A movable block is a handle, not an address, so it
  // has to be locked before it is written or read.
  void* block = GlobalAlloc(GMEM_MOVEABLE, 3);
  std::memcpy(GlobalLock(block), "ok", 3);
  GlobalUnlock(block);
  // A refused call leaves the block with the caller, which is why the same block can be offered
  // again below. Once that call succeeds the clipboard owns it, and the test must not free it.
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);  // not open
  ASSERT_TRUE(OpenClipboard(parent));
  EXPECT_FALSE(OpenClipboard(parent));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  // Closing the clipboard does not empty it: the format stays available until the next
  // EmptyClipboard.
  ASSERT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT))), "ok");
  GlobalUnlock(GetClipboardData(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));

  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), 0x000000u);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
  // Just the difference is checked, so the exact grey may change as long as disabled text does not
  // look like normal text.
  EXPECT_NE(GetSysColor(COLOR_GRAYTEXT), GetSysColor(COLOR_WINDOWTEXT));
}

}  // namespace

namespace {

// A modal dialog of two controls: OK (1) ends it with 7, every command is counted.
const UiDialogItem kModalItems[] = {{"Button", "OK", 1, WS_VISIBLE, 4, 4, 40, 12},
                                    {"SysTabControl32", "", 1118, WS_VISIBLE, 4, 20, 200, 100}};
// The last number must match the length of kModalItems. The same template serves the modal test
// and, created without a modal loop, the tab test, which finds its tab control by id 1118.
const UiDialogTemplate kModalDialogs[] = {{501, 0, 220, 140, "Modal", "MS Sans Serif", 8, kModalItems, 2}};
const UiModuleResources kModalResources = {kModalDialogs, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
int g_commands = 0;
// Kept apart from g_notes because the tab control reports to the dialog, whose procedure is
// modal_proc, and not to the fixture's parent.
std::vector<UINT> g_tab_notes;

// TRUE marks a message as handled and FALSE leaves it to the dialog's default handling. A command
// other than id 1 is counted and answered TRUE without ending the dialog, which the Escape case
// relies on.
intptr_t modal_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) {
    ++g_commands;
    if (LOWORD(wp) == 1) EndDialog(hwnd, 7);
    return TRUE;
  }
  if (msg == WM_NOTIFY) g_tab_notes.push_back(reinterpret_cast<NMHDR*>(lp)->code);
  return FALSE;
}

// Packs the message as a button would, with id 1 in the low word, so modal_proc takes it for OK
// and ends the dialog with 7.
void click_ok_later(HWND dialog, void*) {
  // From the hook: a posted click, handled by the modal loop.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
}
// Posts nothing, so the dialog's queue runs dry. It is a hook that is set but idle, unlike the
// null passed at the end of the test to take the hook away.
void do_nothing(HWND, void*) {}

TEST_F(UiControlTest, ModalDialogsRunUntilEndDialog) {
  // The module is found from the address of a function in it, and the same instance must be used
  // to register the resources and to open the dialog.
  HINSTANCE me = ui_module_instance(reinterpret_cast<const void*>(&modal_proc));
  ui_register_resources(me, &kModalResources);
  g_commands = 0;
  ui_set_modal_hook(&click_ok_later, nullptr);
  EXPECT_EQ(DialogBoxParamA(me, MAKEINTRESOURCEA(501), parent, modal_proc, 0), 7);
  // One command, the posted click, so the dialog did not also receive an Escape.
  EXPECT_EQ(g_commands, 1);
  // A modal dialog disables its owner while it runs, so the owner must be enabled again once the
  // call returns.
  EXPECT_TRUE(IsWindowEnabled(parent));
  // Nobody ends it: Escape (IDCANCEL) is pressed once the queue runs dry; the procedure does not
  // end the dialog on it either, so it closes with IDCANCEL.
  g_commands = 0;
  ui_set_modal_hook(&do_nothing, nullptr);
  EXPECT_EQ(DialogBoxParamA(me, MAKEINTRESOURCEA(501), parent, modal_proc, 0), IDCANCEL);
  // The Escape still reached modal_proc as a command, even though the procedure did not act on it.
  EXPECT_EQ(g_commands, 1);
  // No registered dialog has id 999, so the call answers -1 at once, a value that neither 7 nor
  // IDCANCEL can be mistaken for.
  EXPECT_EQ(DialogBoxParamA(me, MAKEINTRESOURCEA(999), parent, modal_proc, 0), -1);
  EXPECT_FALSE(EndDialog(parent, 1));  // not a modal dialog
  // Hook and resources are taken away at the end, so a later dialog does not run with them.
  ui_set_modal_hook(nullptr, nullptr);
  ui_register_resources(me, nullptr);
}

TEST_F(UiControlTest, FileChoosersAndTheShellVerb) {
  // Small on purpose for the last answer: "/a/b.ini" needs 9 bytes with its terminator and fits,
  // while the long path needs 26 and does not.
  char file[16] = {};
  OPENFILENAMEA ofn{};
  // A filter is a run of strings ended by an empty one: the written terminator and the literal's
  // own make that double end. The recorded call is later expected to hold the first string alone,
  // the description.
  ofn.lpstrFilter = "INI Files (*.INI)\0*.ini\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof(file);
  ofn.lpstrTitle = "Open a settings file";
  ofn.lpstrDefExt = "ini";
  ofn.lpstrInitialDir = "/settings/";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));  // nothing queued: cancelled
  // Answers are used up in the order queued, one per chooser whether it opens or saves. The empty
  // string stands for a cancelled chooser, so the three calls below succeed, are cancelled and
  // fail in turn.
  ui_queue_file_answer("/a/b.ini");
  ui_queue_file_answer("");
  ui_queue_file_answer("/a/much/too/long/name.ini");
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_STREQ(file, "/a/b.ini");
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_FALSE(GetSaveFileNameA(&ofn));  // does not fit the buffer
  const auto calls = ui_take_file_chooser_calls();
  // Cancelled and failed calls are recorded too, so entry 0 is the call made before anything was
  // queued. This must stop the test on a mismatch, as the lines below index the list.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_FALSE(calls[1].save);
  EXPECT_TRUE(calls[2].save);
  EXPECT_EQ(calls[1].filter, "INI Files (*.INI)");
  EXPECT_EQ(calls[1].title, "Open a settings file");
  EXPECT_EQ(calls[1].default_extension, "ini");
  EXPECT_EQ(calls[1].initial_folder, "/settings/");
  EXPECT_EQ(calls[1].flags, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);

  // No host hook: nothing runs and the answer is 2.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "/help.html", nullptr, nullptr, 1)), 2);
  // Static so the lambda can write to it without a capture; a lambda with a capture would not
  // convert to a plain function pointer.
  static std::string opened;
  ui_set_shell_open_hook([](HWND, const char* f, const char*, const char*, int) -> intptr_t {
    opened = f;
    return 42;
  });
  // ShellExecute reports success with a value above 32, so 42 counts as success and 2 as an error.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "/help.html", nullptr, nullptr, 1)), 42);
  EXPECT_EQ(opened, "/help.html");
  // The hook is still set and would have answered 42, so the 2 shows that a verb other than "open"
  // does not get its answer from the hook.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "edit", "/x", nullptr, nullptr, 1)), 2);
}

TEST_F(UiControlTest, TabsAndTrackbars) {
  HINSTANCE me = ui_module_instance(reinterpret_cast<const void*>(&modal_proc));
  ui_register_resources(me, &kModalResources);
  HWND dialog = CreateDialogParamA(me, MAKEINTRESOURCEA(501), nullptr, modal_proc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND tab = GetDlgItem(dialog, 1118);
  // Arrays and not literals, because the item's text pointer is not const.
  char basic[] = "Basic", audio[] = "Audio";
  TCITEMA item{TCIF_TEXT, 0, 0, basic, 0, 0, 0};
  EXPECT_EQ(SendMessageA(tab, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
  item.pszText = audio;
  EXPECT_EQ(SendMessageA(tab, TCM_INSERTITEMA, 1, reinterpret_cast<LPARAM>(&item)), 1);
  // No tab has been chosen yet, so this shows that the first insert also selects.
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  RECT r{};
  ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
  EXPECT_EQ(r.bottom - r.top, UI_TAB_HEIGHT);
  g_tab_notes.clear();
  ui_tab_pick(tab, 1);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  // TCN_SELCHANGING comes before the change and may be refused with TRUE. modal_proc answers FALSE
  // to it, so the change goes through and TCN_SELCHANGE follows.
  EXPECT_EQ(g_tab_notes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  ui_click(tab, 2, 5);  // the first tab
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  // There is no tab 5, so the selection must stay where the click put it.
  ui_tab_pick(tab, 5);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  // The dialog goes first, while the resources it was built from are still registered.
  DestroyWindow(dialog);
  ui_register_resources(me, nullptr);

  HWND bar = make("msctls_trackbar32", 0);
  SendMessageA(bar, TBM_SETRANGEMIN, FALSE, 1);
  SendMessageA(bar, TBM_SETRANGEMAX, FALSE, 31);
  SendMessageA(bar, TBM_SETLINESIZE, 0, 1);
  SendMessageA(bar, TBM_SETPAGESIZE, 0, 5);
  SendMessageA(bar, TBM_SETPOS, TRUE, 40);
  EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 31);  // kept in the range
  g_notes.clear();
  // One page up from 31 is 31 - 5 = 26. The parent hears the scroll code and then TB_ENDTRACK,
  // both with the bit parent_proc adds to scroll codes.
  ui_trackbar_scroll(bar, TB_PAGEUP);
  EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 26);
  EXPECT_EQ(g_notes, (std::vector<UINT>{0x10000u | TB_PAGEUP, 0x10000u | TB_ENDTRACK}));
  ui_trackbar_scroll(bar, TB_LINEDOWN);
  EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 27);
  ui_trackbar_scroll(bar, TB_THUMBTRACK, 12);
  EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 12);
  // Top means the lower end of the range, 1, and bottom the upper end, 31.
  ui_trackbar_scroll(bar, TB_TOP);
  EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 1);
  ui_trackbar_scroll(bar, TB_BOTTOM);
  EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 31);
  // The lower end is in the low word here, so the range becomes 0 to 10. The position, 31 until
  // now, is pulled down to the new end.
  SendMessageA(bar, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
  EXPECT_EQ(SendMessageA(bar, TBM_GETRANGEMAX, 0, 0), 10);
  EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 10);
}

}  // namespace

namespace {

// The wheel steps a combo box's choice (towards the user: the next item) and tells the parent.
TEST_F(UiControlTest, ComboBoxWheel) {
  HWND combo = make("ComboBox", CBS_DROPDOWNLIST);
  for (const char* t : {"a", "b", "c"}) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  // Starts in the middle so the wheel can move both ways. Setting the selection by message does
  // not tell the parent, so the record holds wheel steps alone.
  SendMessageA(combo, CB_SETCURSEL, 1, 0);
  g_notes.clear();
  ui_mouse_wheel(combo, -1);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
  // Three notches away from the user, but just two steps are left: 2 to 1 to 0. The notch past the
  // first entry changes nothing and tells nothing, so with the earlier step the parent hears three
  // changes, not four.
  ui_mouse_wheel(combo, 3);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(g_notes, (std::vector<UINT>{CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE}));
}

}  // namespace

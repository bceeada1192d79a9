// The built-in controls' models and window procedures.
#include <algorithm>
#include <cstring>
#include <set>

#include "state.h"
#include "ui/controls.h"
#include "ui/cursor.h"

// An HTREEITEM is a pointer to one of these. The tree's live set owns the item; parent and
// children only link items, and parent is null for a root.
struct UiTreeItem {
  UiTreeItem* parent = nullptr;
  std::vector<UiTreeItem*> children;
  std::string text;
  LPARAM param = 0;
  UINT state = 0;
  // child_count is what the caller declared through TVIF_CHILDREN. It is reported only while the
  // item has no real children.
  int image = 0, selected_image = 0, child_count = 0;
};

namespace zandu_ui {
namespace {

Window* self(HWND hwnd) { return find(hwnd); }

// Looks the handle up afresh and checks the model's type, so a destroyed window or one of another
// class gives null. Procedures repeat this call after messaging the parent, because the parent's
// handler may have destroyed the control.
template <class T>
T* model(HWND hwnd) {
  Window* w = find(hwnd);
  return w ? dynamic_cast<T*>(w->control.get()) : nullptr;
}

// Fills in the header and sends WM_NOTIFY at once, answering what the parent's procedure returns.
// For the larger notification structures hdr is their first member, so the parent can cast lParam
// back to the whole. Without a parent the answer is 0, which callers that can be refused read as
// consent.
LRESULT notify(HWND hwnd, NMHDR* hdr, UINT code) {
  Window* w = find(hwnd);
  if (!w || !w->parent) return 0;
  hdr->hwndFrom = hwnd;
  hdr->idFrom = static_cast<UINT_PTR>(w->id);
  hdr->code = code;
  return SendMessageA(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(hdr));
}

// The control's id travels in the low word and the code in the high word: id 5 with code 1 gives
// 0x00010005. Ids are cut to 16 bits here.
void command(HWND hwnd, WORD code) {
  Window* w = find(hwnd);
  if (!w || !w->parent) return;
  SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(hwnd));
}

// --- List view ------------------------------------------------------------------------
struct ListView : Control {
  struct Column {
    std::string text;
    int width;
  };
  struct Item {
    // texts[0] is the item's own text and texts[n] that of sub-item n. A row may hold fewer texts
    // than there are columns; reading past its end gives an empty text.
    std::vector<std::string> texts;
    UINT state = 0;
    LPARAM param = 0;
    int image = 0;
  };
  std::vector<Column> columns;
  std::vector<Item> items;
  DWORD ex_style = 0;
  // The row last selected through list_apply_state or set by message, -1 for none. Inserting and
  // deleting rows shift it so that it stays with its row.
  int mark = -1;
};

// Works out the rectangle of a row or of one cell from the fixed metrics and the column widths.
// With columns of 100, 50 and 80, sub-item 1 runs from 100 to 150. It answers false and leaves r
// alone for a row or column that does not exist.
bool list_row_rect(HWND hwnd, ListView& m, int index, int sub, int code, RECT* r) {
  if (index < 0 || index >= static_cast<int>(m.items.size()) || !r) return false;
  // Sub-item 0 is accepted even without columns; the client width then serves as its width.
  if (sub < 0 || (sub > 0 && sub >= static_cast<int>(m.columns.size()))) return false;
  RECT client{};
  GetClientRect(hwnd, &client);
  const LONG top = UI_LIST_HEADER_HEIGHT + index * UI_LIST_ROW_HEIGHT;
  LONG left = 0, total = 0;
  for (size_t c = 0; c < m.columns.size(); ++c) {
    if (static_cast<int>(c) < sub) left += m.columns[c].width;
    total += m.columns[c].width;
  }
  // The bounds of the item itself cover the whole row, at least as wide as the client area.
  // Columns of 100 and 50 end at 200 in a client 200 wide, but at 150 in one 120 wide.
  if (sub == 0 && code == LVIR_BOUNDS) {
    *r = {0, top, std::max(total, client.right), top + UI_LIST_ROW_HEIGHT};
  } else {
    const LONG width = m.columns.empty() ? client.right : m.columns[static_cast<size_t>(sub)].width;
    *r = {left, top, left + width, top + UI_LIST_ROW_HEIGHT};
    // Icons take no room: the rectangle has zero width at the cell's left edge.
    if (code == LVIR_ICON) r->right = r->left;
  }
  return true;
}

// Turns a packed mouse point into a row index, or -1. Only y counts, so a point to the right of
// the last column still hits its row.
int list_hit(ListView& m, LPARAM lp) {
  const int y = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lp)));
  // Has to come before the division, which rounds towards zero: a y just inside the header would
  // otherwise count as row 0.
  if (y < UI_LIST_HEADER_HEIGHT) return -1;
  const int row = (y - UI_LIST_HEADER_HEIGHT) / UI_LIST_ROW_HEIGHT;
  return row < static_cast<int>(m.items.size()) ? row : -1;
}

// Changes an item's state and tells the parent with LVN_ITEMCHANGED.
void list_set_state(HWND hwnd, int index, UINT state, UINT mask) {
  ListView* m = model<ListView>(hwnd);
  if (!m || index < 0 || index >= static_cast<int>(m->items.size())) return;
  const UINT old = m->items[static_cast<size_t>(index)].state;
  // Bits outside the mask keep their value: old 0x1 with state 0x2 gives 0x2 under mask 0x3, but
  // 0x3 under mask 0x2. A call that changes nothing sends no notification.
  const UINT now = (old & ~mask) | (state & mask);
  if (old == now) return;
  // Stored before the parent is told, so a handler that queries the item sees the new state.
  m->items[static_cast<size_t>(index)].state = now;
  NMLISTVIEW nm{};
  nm.iItem = index;
  nm.uNewState = now;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  nm.lParam = m->items[static_cast<size_t>(index)].param;
  notify(hwnd, &nm.hdr, LVN_ITEMCHANGED);
}

// Applies a state change while keeping focus, and selection in a single-selection list, to one
// row. The other rows are cleared first, so when selection moves from row 1 to row 3 the parent
// hears about 1 and then 3. Each step goes through list_set_state, which checks model and index
// again, because a handler may remove rows between the notifications. Index -1 addresses every
// row.
void list_apply_state(HWND hwnd, int index, UINT state, UINT mask) {
  ListView* m = model<ListView>(hwnd);
  Window* w = self(hwnd);
  if (!m || !w) return;
  const int n = static_cast<int>(m->items.size());
  // One focused item; one selected item in a single-selection list.
  if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
    for (int i = 0; i < n; ++i)
      if (i != index) list_set_state(hwnd, i, 0, LVIS_FOCUSED);
  if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (w->style & LVS_SINGLESEL))
    for (int i = 0; i < n; ++i)
      if (i != index) list_set_state(hwnd, i, 0, LVIS_SELECTED);
  if (index == -1) {
    for (int i = 0; i < n; ++i) list_set_state(hwnd, i, state, mask);
  } else {
    list_set_state(hwnd, index, state, mask);
    // Only selecting a single row moves the mark. The model is fetched again since the
    // notifications above may have ended it.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (m = model<ListView>(hwnd))) m->mark = index;
  }
}

LRESULT list_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ListView* m = model<ListView>(hwnd);
  if (!m) return DefWindowProcA(hwnd, msg, wp, lp);
  const int count = static_cast<int>(m->items.size());
  // Index and item are read from the parameters for every message, but only the messages that
  // really carry them use them; for a mouse message lp is a packed point. The cast through
  // intptr_t lets a wParam of -1 arrive as index -1.
  const int index = static_cast<int>(static_cast<intptr_t>(wp));
  auto* item = reinterpret_cast<LVITEMA*>(lp);
  switch (msg) {
    case LVM_GETITEMCOUNT:
      return count;
    case LVM_INSERTITEMA: {
      // Only whole rows are inserted; sub-item texts are set afterwards with LVM_SETITEMA or
      // LVM_SETITEMTEXTA.
      if (!item || item->iSubItem != 0) return -1;
      // A position past the end appends: with 3 rows, iItem 99 lands at 3. The answer is the index
      // really used.
      const int at = std::clamp(item->iItem, 0, count);
      ListView::Item it;
      it.texts.resize(1);
      if ((item->mask & LVIF_TEXT) && item->pszText) it.texts[0] = item->pszText;
      if (item->mask & LVIF_PARAM) it.param = item->lParam;
      // Goes straight into the new row, so the parent gets no LVN_ITEMCHANGED for it.
      if (item->mask & LVIF_STATE) it.state = item->state & item->stateMask;
      if (item->mask & LVIF_IMAGE) it.image = item->iImage;
      m->items.insert(m->items.begin() + at, std::move(it));
      // Keeps the mark on its row: mark 2 becomes 3 when a row goes in at 1 and stays 2 when it
      // goes in at 3. A mark of -1 is below any position and stays.
      if (m->mark >= at) ++m->mark;
      return at;
    }
    case LVM_SETITEMA:
    case LVM_SETITEMTEXTA: {
      // LVM_SETITEMA names the row in the structure and obeys its mask; LVM_SETITEMTEXTA names it
      // in wParam and sets the text whatever the mask says.
      const int i = msg == LVM_SETITEMA ? (item ? item->iItem : -1) : index;
      if (!item || i < 0 || i >= count || item->iSubItem < 0) return FALSE;
      auto& it = m->items[static_cast<size_t>(i)];
      if ((msg == LVM_SETITEMTEXTA || (item->mask & LVIF_TEXT))) {
        // Texts grow on demand: setting sub-item 3 of a row with one text makes four, with 1 and 2
        // empty.
        if (it.texts.size() <= static_cast<size_t>(item->iSubItem)) it.texts.resize(static_cast<size_t>(item->iSubItem) + 1);
        it.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : "";
      }
      if (msg == LVM_SETITEMA) {
        if (item->mask & LVIF_PARAM) it.param = item->lParam;
        if (item->mask & LVIF_IMAGE) it.image = item->iImage;
        // The state has to come last. list_apply_state messages the parent, whose handler may
        // insert or delete rows and so leave the reference it dangling.
        if (item->mask & LVIF_STATE) list_apply_state(hwnd, i, item->state, item->stateMask);
      }
      return TRUE;
    }
    case LVM_GETITEMA: {
      if (!item || item->iItem < 0 || item->iItem >= count || item->iSubItem < 0) return FALSE;
      const auto& it = m->items[static_cast<size_t>(item->iItem)];
      if (item->mask & LVIF_TEXT) {
        const size_t s = static_cast<size_t>(item->iSubItem);
        // A sub-item that was never given a text reads as empty instead of failing.
        copy_out(s < it.texts.size() ? it.texts[s] : std::string(), item->pszText, item->cchTextMax);
      }
      if (item->mask & LVIF_PARAM) item->lParam = it.param;
      if (item->mask & LVIF_STATE) item->state = it.state & item->stateMask;
      if (item->mask & LVIF_IMAGE) item->iImage = it.image;
      return TRUE;
    }
    case LVM_GETITEMTEXTA: {
      if (!item || index < 0 || index >= count || item->iSubItem < 0) return 0;
      const auto& it = m->items[static_cast<size_t>(index)];
      const size_t s = static_cast<size_t>(item->iSubItem);
      return copy_out(s < it.texts.size() ? it.texts[s] : std::string(), item->pszText, item->cchTextMax);
    }
    case LVM_DELETEITEM:
      if (index < 0 || index >= count) return FALSE;
      m->items.erase(m->items.begin() + index);
      // Deleting the marked row clears the mark and deleting one above it moves the mark up: mark
      // 4 becomes 3 when row 2 goes.
      if (m->mark == index) m->mark = -1;
      else if (m->mark > index) --m->mark;
      return TRUE;
    case LVM_DELETEALLITEMS:
      m->items.clear();
      m->mark = -1;
      return TRUE;
    case LVM_SETITEMSTATE:
      // Index -1 is let through, as list_apply_state takes it for all rows.
      if (!item || index < -1 || index >= count) return FALSE;
      list_apply_state(hwnd, index, item->state, item->stateMask);
      return TRUE;
    case LVM_GETITEMSTATE:
      return index >= 0 && index < count ? static_cast<LRESULT>(m->items[static_cast<size_t>(index)].state & static_cast<UINT>(lp)) : 0;
    case LVM_GETNEXTITEM: {
      // Flags other than these two are ignored. Both together ask for a row that has both, and
      // neither makes the next row match whatever its state. The search starts after index, so -1
      // begins at row 0.
      const UINT want = static_cast<UINT>(lp) & (LVNI_FOCUSED | LVNI_SELECTED);
      for (int i = std::max(index + 1, 0); i < count; ++i)
        if ((m->items[static_cast<size_t>(i)].state & want) == want) return i;
      return -1;
    }
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(m->items.begin(), m->items.end(), [](const ListView::Item& i) { return i.state & LVIS_SELECTED; });
    case LVM_GETSELECTIONMARK:
      return m->mark;
    case LVM_SETSELECTIONMARK: {
      const int old = m->mark;
      m->mark = static_cast<int>(lp);
      return old;
    }
    case LVM_INSERTCOLUMNA: {
      auto* col = reinterpret_cast<LVCOLUMNA*>(lp);
      if (!col) return -1;
      const int at = std::clamp(index, 0, static_cast<int>(m->columns.size()));
      m->columns.insert(m->columns.begin() + at,
                        ListView::Column{(col->mask & LVCF_TEXT) && col->pszText ? col->pszText : "",
                                         (col->mask & LVCF_WIDTH) ? col->cx : 0});
      return at;
    }
    case LVM_DELETECOLUMN:
      if (index < 0 || index >= static_cast<int>(m->columns.size())) return FALSE;
      m->columns.erase(m->columns.begin() + index);
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      return index >= 0 && index < static_cast<int>(m->columns.size()) ? m->columns[static_cast<size_t>(index)].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (index < 0 || index >= static_cast<int>(m->columns.size())) return FALSE;
      m->columns[static_cast<size_t>(index)].width = static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lp))));
      return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = m->ex_style;
      // A zero wParam replaces the whole style, otherwise it names the bits to change: old 0x21
      // with wParam 0x20 and lParam 0 leaves 0x01.
      const DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
      m->ex_style = (old & ~mask) | (static_cast<DWORD>(lp) & mask);
      return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return static_cast<LRESULT>(m->ex_style);
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      // The rectangle is also an input: left holds the LVIR code on entry. It is passed by value,
      // so it has been read before the result overwrites it.
      return r && list_row_rect(hwnd, *m, index, 0, r->left, r) ? TRUE : FALSE;
    }
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      // As for LVM_GETITEMRECT, with the sub-item index coming in through top as well.
      return r && list_row_rect(hwnd, *m, index, r->top, r->left, r) ? TRUE : FALSE;
    }
    case LVM_GETTOPINDEX:
      // The list has no scroll position, so row 0 is on top, as list_row_rect and list_hit assume.
      // LVM_ENSUREVISIBLE therefore only checks the index.
      return 0;
    case LVM_ENSUREVISIBLE:
      return index >= 0 && index < count ? TRUE : FALSE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      SetFocus(hwnd);
      const int row = list_hit(*m, lp);
      // A click outside the rows leaves selection and focused item alone, but the parent still
      // gets its notification.
      if (row >= 0) list_apply_state(hwnd, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      NMHDR hdr{};
      notify(hwnd, &hdr, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_RCLICK);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      NMHDR hdr{};
      notify(hwnd, &hdr, NM_DBLCLK);
      return 0;
    }
    case WM_KEYDOWN: {
      if (wp != VK_UP && wp != VK_DOWN && wp != VK_HOME && wp != VK_END) return 0;
      if (count == 0) return 0;
      // Asks for the first focused row, -1 if there is none; Down then goes to row 0, and Up gives
      // -2, which the clamp below also turns into 0. In a list of 5 rows, Down on row 4 gives 5
      // and is held at 4.
      int focused = static_cast<int>(list_proc(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
      int next = wp == VK_HOME ? 0 : wp == VK_END ? count - 1 : focused + (wp == VK_DOWN ? 1 : -1);
      next = std::clamp(next, 0, count - 1);
      list_apply_state(hwnd, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      NMHDR hdr{};
      notify(hwnd, &hdr, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      return 0;
    }
    case WM_GETDLGCODE:
      return 0x1 | 0x100;  // arrows and chars
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

// --- Tree view ------------------------------------------------------------------------
struct TreeView : Control {
  std::vector<UiTreeItem*> roots;
  // Every item of this tree at whatever depth. The set owns the items, gives TVM_GETCOUNT its
  // answer and is the test for handles that come in from outside.
  std::set<UiTreeItem*> live;
  UiTreeItem* caret = nullptr;
  ~TreeView() override {
    // Deleting from the flat set frees each item exactly once, without walking the tree.
    for (UiTreeItem* i : live) delete i;
  }
};

// Looks the pointer up by value without reading through it, so the handle of a deleted item can be
// tested. Handles from messages have to pass here before they are dereferenced.
bool tree_valid(TreeView& m, HTREEITEM i) { return i && m.live.count(i); }

// The list that holds the item, by reference so that callers can edit it in place. The item must
// be live, because its parent is read.
std::vector<UiTreeItem*>& tree_siblings(TreeView& m, UiTreeItem* i) { return i->parent ? i->parent->children : m.roots; }

// Lists the rows as they show from top to bottom, each item before its children and nothing below
// a collapsed one. With A holding B, followed by C, that is A, B, C when A is expanded and A, C
// when not. The position in out is the row number used for hits and rectangles.
void tree_visible(const std::vector<UiTreeItem*>& level, std::vector<UiTreeItem*>& out) {
  for (UiTreeItem* i : level) {
    out.push_back(i);
    if (i->state & TVIS_EXPANDED) tree_visible(i->children, out);
  }
}

// Frees an item and everything below it, children first. It does not take the item out of its
// parent's list or the roots, which is left to the caller. A caret inside the branch is cleared
// without a notification.
void tree_erase(TreeView& m, UiTreeItem* i) {
  for (UiTreeItem* c : i->children) tree_erase(m, c);
  if (m.caret == i) m.caret = nullptr;
  m.live.erase(i);
  delete i;
}

void tree_item_out(const UiTreeItem* i, TVITEMA* out) {
  out->hItem = const_cast<UiTreeItem*>(i);
  if (out->mask & TVIF_TEXT) copy_out(i->text, out->pszText, out->cchTextMax);
  if (out->mask & TVIF_PARAM) out->lParam = i->param;
  // A zero stateMask asks for all bits. tree_select relies on this: it sets no mask and still
  // reports the full state.
  if (out->mask & TVIF_STATE) out->state = i->state & (out->stateMask ? out->stateMask : 0xFFFFFFFFu);
  if (out->mask & TVIF_IMAGE) out->iImage = i->image;
  if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = i->selected_image;
  // Real children win over the count the caller declared.
  if (out->mask & TVIF_CHILDREN) out->cChildren = i->children.empty() ? i->child_count : 1;
}

// Copies in only the fields the mask names. Unlike on the way out, a stateMask of 0 changes no
// state bits here.
void tree_item_in(UiTreeItem* i, const TVITEMA* in) {
  if ((in->mask & TVIF_TEXT) && in->pszText) i->text = in->pszText;
  if (in->mask & TVIF_PARAM) i->param = in->lParam;
  if (in->mask & TVIF_STATE) i->state = (i->state & ~in->stateMask) | (in->state & in->stateMask);
  if (in->mask & TVIF_IMAGE) i->image = in->iImage;
  if (in->mask & TVIF_SELECTEDIMAGE) i->selected_image = in->iSelectedImage;
  if (in->mask & TVIF_CHILDREN) i->child_count = in->cChildren;
}

// Moves the caret and its TVIS_SELECTED bit, then tells the parent. The item must be live, or null
// to select nothing. Picking the present caret again does nothing and sends nothing.
void tree_select(HWND hwnd, UiTreeItem* item, UINT action) {
  TreeView* m = model<TreeView>(hwnd);
  if (!m || m->caret == item) return;
  UiTreeItem* old = m->caret;
  if (old) old->state &= ~TVIS_SELECTED;
  if (item) item->state |= TVIS_SELECTED;
  m->caret = item;
  NMTREEVIEWA nm{};
  nm.action = action;
  // TVIF_TEXT is left out because nm has no text buffers. When there is no old or new item, that
  // half stays zero apart from its mask.
  nm.itemOld.mask = nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  if (old) tree_item_out(old, &nm.itemOld);
  if (item) tree_item_out(item, &nm.itemNew);
  notify(hwnd, &nm.hdr, TVN_SELCHANGEDA);
}

UiTreeItem* tree_hit(TreeView& m, LPARAM lp) {
  const int y = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lp)));
  std::vector<UiTreeItem*> rows;
  tree_visible(m.roots, rows);
  // Checked before the division: a y of -1 would divide to 0 and hit the first row.
  if (y < 0) return nullptr;
  const size_t row = static_cast<size_t>(y / UI_TREE_ROW_HEIGHT);
  return row < rows.size() ? rows[row] : nullptr;
}

LRESULT tree_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TreeView* m = model<TreeView>(hwnd);
  if (!m) return DefWindowProcA(hwnd, msg, wp, lp);
  auto* target = reinterpret_cast<HTREEITEM>(lp);
  switch (msg) {
    case TVM_INSERTITEMA: {
      auto* ins = reinterpret_cast<TVINSERTSTRUCTA*>(lp);
      if (!ins) return 0;
      // TVI_ROOT is a marker and not an item, so it is turned into null before tree_valid or any
      // read through the pointer.
      UiTreeItem* parent = ins->hParent == TVI_ROOT || !ins->hParent ? nullptr : ins->hParent;
      if (parent && !tree_valid(*m, parent)) return 0;
      auto& level = parent ? parent->children : m->roots;
      size_t at = level.size();
      if (ins->hInsertAfter == TVI_FIRST) {
        at = 0;
      } else if (ins->hInsertAfter != TVI_LAST && ins->hInsertAfter) {
        // The pointer is only compared. If it is not in this level, at keeps its first value and
        // the item is appended.
        auto it = std::find(level.begin(), level.end(), ins->hInsertAfter);
        if (it != level.end()) at = static_cast<size_t>(it - level.begin()) + 1;
      }
      auto* item = new UiTreeItem;
      item->parent = parent;
      tree_item_in(item, &ins->item);
      // A new item starts unselected even if the caller asks otherwise, since selecting goes
      // through tree_select, which also moves the caret and notifies.
      item->state &= ~TVIS_SELECTED;
      level.insert(level.begin() + static_cast<std::ptrdiff_t>(at), item);
      m->live.insert(item);
      return reinterpret_cast<LRESULT>(item);
    }
    case TVM_DELETEITEM: {
      if (target == TVI_ROOT || !target) {
        for (UiTreeItem* r : std::vector<UiTreeItem*>(m->roots)) tree_erase(*m, r);
        // tree_erase leaves the sibling list alone, so roots holds freed pointers until this clear
        // and must not be followed before it.
        m->roots.clear();
        return TRUE;
      }
      if (!tree_valid(*m, target)) return FALSE;
      auto& level = tree_siblings(*m, target);
      // Unlinked before the erase, while the item and its parent pointer can still be read.
      level.erase(std::find(level.begin(), level.end(), target));
      tree_erase(*m, target);
      return TRUE;
    }
    case TVM_EXPAND: {
      if (!tree_valid(*m, target)) return FALSE;
      // The action sits in the low two bits; further flags are dropped. Expanding works on an item
      // without children too, and sends the parent nothing.
      const UINT code = static_cast<UINT>(wp) & 0x3;
      if (code == TVE_EXPAND) target->state |= TVIS_EXPANDED;
      else if (code == TVE_COLLAPSE) target->state &= ~TVIS_EXPANDED;
      else if (code == TVE_TOGGLE) target->state ^= TVIS_EXPANDED;
      return TRUE;
    }
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(m->live.size());
    case TVM_GETNEXTITEM: {
      const UINT code = static_cast<UINT>(wp);
      // Root and caret are answered before the item is checked, as these two queries need no valid
      // item in lParam.
      if (code == TVGN_ROOT) return m->roots.empty() ? 0 : reinterpret_cast<LRESULT>(m->roots.front());
      if (code == TVGN_CARET) return reinterpret_cast<LRESULT>(m->caret);
      if (!tree_valid(*m, target)) return 0;
      if (code == TVGN_CHILD) return target->children.empty() ? 0 : reinterpret_cast<LRESULT>(target->children.front());
      if (code == TVGN_PARENT) return reinterpret_cast<LRESULT>(target->parent);
      auto& level = tree_siblings(*m, target);
      // The search finds its item: a live item is in its parent's list or among the roots.
      auto it = std::find(level.begin(), level.end(), target);
      if (code == TVGN_NEXT) return it + 1 == level.end() ? 0 : reinterpret_cast<LRESULT>(*(it + 1));
      if (code == TVGN_PREVIOUS) return it == level.begin() ? 0 : reinterpret_cast<LRESULT>(*(it - 1));
      return 0;
    }
    case TVM_SELECTITEM:
      // A null item is allowed and clears the selection.
      if (target && !tree_valid(*m, target)) return FALSE;
      if (wp != TVGN_CARET) return FALSE;
      tree_select(hwnd, target, TVC_UNKNOWN);
      return TRUE;
    case TVM_GETITEMA:
    case TVM_SETITEMA: {
      auto* item = reinterpret_cast<TVITEMA*>(lp);
      if (!item || !tree_valid(*m, item->hItem)) return FALSE;
      if (msg == TVM_GETITEMA) tree_item_out(item->hItem, item);
      else tree_item_in(item->hItem, item);
      return TRUE;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return FALSE;
      HTREEITEM item;
      // This message passes the item in the first bytes of the rectangle. It is copied out before
      // the result overwrites it, and with memcpy because a RECT need not be aligned for a
      // pointer.
      std::memcpy(&item, r, sizeof item);
      std::vector<UiTreeItem*> rows;
      tree_visible(m->roots, rows);
      auto it = std::find(rows.begin(), rows.end(), item);
      // The search is also the validity test: a deleted item or one under a collapsed parent is
      // not among the rows, and item is not read through until it has been found.
      if (it == rows.end()) return FALSE;
      const LONG top = static_cast<LONG>(it - rows.begin()) * UI_TREE_ROW_HEIGHT;
      RECT client{};
      GetClientRect(hwnd, &client);
      int depth = 0;
      for (UiTreeItem* p = item->parent; p; p = p->parent) ++depth;
      // Each level indents by 19 pixels. For a child of a root depth is 1 and left is 38; a text
      // of 4 characters then ends at 38 + 4 * 6 + 4 = 66. With wParam 0 the row's full client
      // width is answered instead.
      const LONG left = 19 * (depth + 1);
      *r = wp ? RECT{left, top, left + static_cast<LONG>(item->text.size()) * 6 + 4, top + UI_TREE_ROW_HEIGHT}
              : RECT{0, top, client.right, top + UI_TREE_ROW_HEIGHT};
      return TRUE;
    }
    case TVM_HITTEST: {
      auto* hit = reinterpret_cast<TVHITTESTINFO*>(lp);
      if (!hit) return 0;
      hit->hItem = tree_hit(*m, MAKELPARAM(static_cast<WORD>(hit->pt.x), static_cast<WORD>(hit->pt.y)));
      hit->flags = hit->hItem ? TVHT_ONITEM : 0x1;
      return reinterpret_cast<LRESULT>(hit->hItem);
    }
    case TVM_ENSUREVISIBLE:
      if (!tree_valid(*m, target)) return FALSE;
      // Opens all ancestors, which is what makes the item a row in tree_visible. The item's own
      // expansion is left as it was.
      for (UiTreeItem* p = target->parent; p; p = p->parent) p->state |= TVIS_EXPANDED;
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      SetFocus(hwnd);
      NMHDR hdr{};
      // Only the left button moves the caret; the right one just notifies.
      if (msg == WM_LBUTTONDOWN) {
        if (UiTreeItem* i = tree_hit(*m, lp)) tree_select(hwnd, i, TVC_BYMOUSE);
        notify(hwnd, &hdr, NM_CLICK);
      } else {
        notify(hwnd, &hdr, NM_RCLICK);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      NMHDR hdr{};
      // A non-zero answer from the parent suppresses the toggle. The model is fetched again before
      // the hit test, as the handler may have destroyed the tree.
      if (!notify(hwnd, &hdr, NM_DBLCLK))
        if ((m = model<TreeView>(hwnd)))
          if (UiTreeItem* i = tree_hit(*m, lp)) i->state ^= TVIS_EXPANDED;
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      NMHDR hdr{};
      notify(hwnd, &hdr, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

// --- Combo box ------------------------------------------------------------------------
struct ComboBox : Control {
  // Each entry is its text with the caller's item data. selection indexes this list, -1 for none.
  std::vector<std::pair<std::string, LPARAM>> entries;
  int selection = -1;
  bool dropped = false;
};

// Mirrors the selected entry into the window text, but only for CBS_DROPDOWNLIST; the other styles
// keep their own text. Call it after each change of selection, once the index fits the entries
// again.
void combo_text(HWND hwnd, ComboBox& m) {
  if (Window* w = self(hwnd); w && (w->style & 0x3) == CBS_DROPDOWNLIST)
    w->text = m.selection >= 0 ? m.entries[static_cast<size_t>(m.selection)].first : "";
}

LRESULT combo_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ComboBox* m = model<ComboBox>(hwnd);
  if (!m) return DefWindowProcA(hwnd, msg, wp, lp);
  const int count = static_cast<int>(m->entries.size());
  const int index = static_cast<int>(static_cast<intptr_t>(wp));
  switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      const char* text = reinterpret_cast<const char*>(lp);
      // An index of -1 or past the end appends, so both messages share the code below.
      const int at = msg == CB_ADDSTRING || index < 0 || index > count ? count : index;
      m->entries.insert(m->entries.begin() + at, {text ? text : "", 0});
      // The same entry stays selected: selection 1 becomes 2 when an entry goes in at 0.
      if (m->selection >= at) ++m->selection;
      return at;
    }
    case CB_DELETESTRING:
      if (index < 0 || index >= count) return CB_ERR;
      m->entries.erase(m->entries.begin() + index);
      if (m->selection == index) m->selection = -1;
      else if (m->selection > index) --m->selection;
      combo_text(hwnd, *m);
      // count was read before the erase, so this is the number of entries left.
      return count - 1;
    case CB_RESETCONTENT:
      m->entries.clear();
      m->selection = -1;
      combo_text(hwnd, *m);
      return 0;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return m->selection;
    case CB_SETCURSEL:
      // Index -1 is a proper request to clear the selection, yet it answers CB_ERR just like an
      // index out of range, which clears it too.
      if (index < -1 || index >= count) {
        m->selection = -1;
        combo_text(hwnd, *m);
        return CB_ERR;
      }
      m->selection = index;
      combo_text(hwnd, *m);
      return index < 0 ? CB_ERR : index;
    case CB_GETLBTEXT:
      if (index < 0 || index >= count) return CB_ERR;
      // The message carries no buffer size, so the caller has to provide room for CB_GETLBTEXTLEN
      // characters and the terminator.
      return copy_out(m->entries[static_cast<size_t>(index)].first, reinterpret_cast<char*>(lp), 0x7FFFFFFF);
    case CB_GETLBTEXTLEN:
      return index < 0 || index >= count ? CB_ERR : static_cast<LRESULT>(m->entries[static_cast<size_t>(index)].first.size());
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
      const std::string want = lower(lp ? reinterpret_cast<const char*>(lp) : "");
      for (int k = 0; k < count; ++k) {
        // Starts after index and wraps round, so the entry at index is tried last: with 4 entries
        // and index 2 the order is 3, 0, 1, 2. Index -1 starts at the top.
        const int i = (std::max(index, -1) + 1 + k) % std::max(count, 1);
        const std::string have = lower(m->entries[static_cast<size_t>(i)].first);
        // Both sides are in lower case. CB_FINDSTRINGEXACT needs the whole text, CB_SELECTSTRING
        // only a matching beginning, so an empty text matches the first entry tried.
        const bool hit = msg == CB_FINDSTRINGEXACT ? have == want : have.compare(0, want.size(), want) == 0;
        if (!hit) continue;
        if (msg == CB_SELECTSTRING) {
          m->selection = i;
          combo_text(hwnd, *m);
        }
        return i;
      }
      return CB_ERR;
    }
    case CB_GETITEMDATA:
      return index < 0 || index >= count ? CB_ERR : m->entries[static_cast<size_t>(index)].second;
    case CB_SETITEMDATA:
      if (index < 0 || index >= count) return CB_ERR;
      m->entries[static_cast<size_t>(index)].second = lp;
      return TRUE;
    case CB_SHOWDROPDOWN:
      // Only a real change notifies, and the flag is set first so that a handler asking for the
      // state gets the new one.
      if (static_cast<bool>(wp) != m->dropped) {
        m->dropped = wp != 0;
        command(hwnd, wp ? CBN_DROPDOWN : CBN_CLOSEUP);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return m->dropped ? TRUE : FALSE;
    case WM_KEYDOWN:
    case WM_MOUSEWHEEL: {
      // The arrow keys and the wheel (towards the user: the next item) step the selection.
      const int step = msg == WM_KEYDOWN ? (wp == VK_DOWN ? 1 : wp == VK_UP ? -1 : 0)
                                         : (static_cast<short>(HIWORD(wp)) < 0 ? 1 : -1);
      if (step != 0 && count > 0) {
        // Without a selection either direction ends on entry 0: -1 + 1 is 0, and -1 - 1 is raised
        // to 0. At either end of the list nothing changes and no CBN_SELCHANGE is sent.
        const int next = std::clamp(m->selection + step, 0, count - 1);
        if (next != m->selection) {
          m->selection = next;
          combo_text(hwnd, *m);
          command(hwnd, CBN_SELCHANGE);
        }
      }
      return 0;
    }
    case WM_SETFOCUS:
      command(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus with the list open counts as cancelling: CBN_SELENDCANCEL, CBN_CLOSEUP
      // and then CBN_KILLFOCUS.
      if ((m = model<ComboBox>(hwnd)) && m->dropped) {
        m->dropped = false;
        command(hwnd, CBN_SELENDCANCEL);
        command(hwnd, CBN_CLOSEUP);
      }
      command(hwnd, CBN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

// --- Edit -----------------------------------------------------------------------------
struct Edit : Control {
  // Byte offsets into the window text with sel_start <= sel_end; equal values are a plain caret.
  // WM_CHAR erases and inserts at these offsets, so they must not pass the end of the text.
  DWORD sel_start = 0, sel_end = 0;
  // Limits typing only; WM_SETTEXT may store a longer text.
  size_t limit = 30000;
};

LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Edit* m = model<Edit>(hwnd);
  Window* w = self(hwnd);
  if (!m || !w) return DefWindowProcA(hwnd, msg, wp, lp);
  const DWORD length = static_cast<DWORD>(w->text.size());
  switch (msg) {
    case WM_SETTEXT: {
      DefWindowProcA(hwnd, msg, wp, lp);
      // The old offsets may lie beyond the new text, so the caret goes to the start before the
      // parent hears EN_CHANGE.
      if ((m = model<Edit>(hwnd))) m->sel_start = m->sel_end = 0;
      command(hwnd, EN_CHANGE);
      return TRUE;
    }
    case EM_SETSEL: {
      // A negative position means the end of the text, so 0 and -1 select everything. In a text of
      // 5 characters, 2 and 99 select from 2 to 5. Ends given in reverse are swapped below.
      const auto clampsel = [&](intptr_t v) { return v < 0 ? length : std::min<DWORD>(static_cast<DWORD>(v), length); };
      m->sel_start = clampsel(static_cast<intptr_t>(wp));
      m->sel_end = clampsel(lp);
      if (m->sel_start > m->sel_end) std::swap(m->sel_start, m->sel_end);
      return 0;
    }
    case EM_GETSEL:
      if (wp) *reinterpret_cast<DWORD*>(wp) = m->sel_start;
      if (lp) *reinterpret_cast<DWORD*>(lp) = m->sel_end;
      return MAKELPARAM(static_cast<WORD>(m->sel_start), static_cast<WORD>(m->sel_end));
    case EM_LIMITTEXT:
      m->limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE;
      return 0;
    case EM_SETREADONLY:
      if (wp) w->style |= ES_READONLY;
      else w->style &= ~ES_READONLY;
      return TRUE;
    case WM_CHAR: {
      if (w->style & ES_READONLY) return 0;
      // Edits are made on a copy, so a refused character leaves the text as it was, including a
      // selection already erased from the copy.
      std::string text = w->text;
      const char c = static_cast<char>(wp);
      if (c == '\b') {
        // With a selection, backspace removes just that. Otherwise it takes the character before
        // the caret: "abc" with the caret at 2 becomes "ac" with the caret at 1.
        if (m->sel_start != m->sel_end) text.erase(m->sel_start, m->sel_end - m->sel_start);
        else if (m->sel_start > 0) text.erase(--m->sel_start, 1);
        m->sel_end = m->sel_start;
      } else {
        // The cast matters where char is signed: characters from 0x80 up would be negative and be
        // refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return 0;
        if ((w->style & ES_NUMBER) && (c < '0' || c > '9')) return 0;
        text.erase(m->sel_start, m->sel_end - m->sel_start);
        // Tested after the selection is gone, so a full text still accepts a character that
        // replaces at least one other.
        if (text.size() >= m->limit) return 0;
        text.insert(text.begin() + m->sel_start, c);
        m->sel_end = ++m->sel_start;
      }
      // Written directly, because WM_SETTEXT would put the caret back to the start after each
      // character.
      w->text = text;
      command(hwnd, EN_CHANGE);
      return 0;
    }
    case WM_SETFOCUS:
      command(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      command(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      return 0x1 | 0x80 | 0x8;  // arrows, chars, has selection
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

// --- Buttons --------------------------------------------------------------------------
struct Button : Control {
  WPARAM check = BST_UNCHECKED;
};

// Carries out a click from mouse, keyboard or BM_CLICK. The check changes before BN_CLICKED goes
// out, so the parent's handler reads the new state. A disabled button ignores the click, and types
// other than the two automatic ones only notify.
void button_click(HWND hwnd) {
  Window* w = self(hwnd);
  Button* m = model<Button>(hwnd);
  if (!w || !m || (w->style & WS_DISABLED)) return;
  const DWORD type = w->style & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX) {
    m->check = m->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  } else if (type == BS_AUTORADIOBUTTON) {
    // The other automatic radio buttons of its group turn off.
    if (Window* p = find(w->parent)) {
      auto& sib = p->children;
      auto me = std::find(sib.begin(), sib.end(), hwnd);
      auto first = me;
      // Walks back to the start of the group: the nearest sibling with WS_GROUP, the clicked
      // button included, or else the first child.
      while (first != sib.begin()) {
        Window* f = find(*first);
        if (f && (f->style & WS_GROUP)) break;
        --first;
      }
      for (auto it = first; it != sib.end(); ++it) {
        Window* s = find(*it);
        if (!s) continue;
        // The next WS_GROUP begins another group; the first button is exempt because it may carry
        // the flag that opened this one. For A (group), B, C, D (group), a click on C visits A, B
        // and C and stops at D.
        if (it != first && (s->style & WS_GROUP)) break;
        // The model's type is checked as well as the style, since the same style bits mean
        // something else on other control classes.
        if (Button* b = dynamic_cast<Button*>(s->control.get()); b && (s->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
          b->check = *it == hwnd ? BST_CHECKED : BST_UNCHECKED;
      }
    }
  }
  command(hwnd, BN_CLICKED);
}

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Button* m = model<Button>(hwnd);
  if (!m) return DefWindowProcA(hwnd, msg, wp, lp);
  switch (msg) {
    case BM_GETCHECK:
      return static_cast<LRESULT>(m->check);
    case BM_SETCHECK:
      // Just stores the value: no notification, and other radio buttons of the group stay as they
      // are.
      m->check = wp;
      return 0;
    case BM_CLICK:
    case WM_LBUTTONUP:
      button_click(hwnd);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE) button_click(hwnd);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

// --- Up-down --------------------------------------------------------------------------
struct UpDown : Control {
  // lower may be greater than upper; this reverses the direction of the steps, see updown_step.
  int lower = 100, upper = 0;  // the desktop's defaults
  int pos = 0;
  HWND buddy = nullptr;
};

// Holds the position within the range and writes it to the buddy if the style asks for that. The
// limits are sorted first, because a reversed range would break std::clamp's precondition.
void updown_set(HWND hwnd, UpDown& m, int pos) {
  const int lo = std::min(m.lower, m.upper), hi = std::max(m.lower, m.upper);
  m.pos = std::clamp(pos, lo, hi);
  Window* w = self(hwnd);
  if (w && (w->style & UDS_SETBUDDYINT) && m.buddy) SetWindowTextA(m.buddy, std::to_string(m.pos).c_str());
}

// One step as an arrow click gives it: UDN_DELTAPOS (a non-zero answer cancels), then the
// scroll message to the parent.
void updown_step(HWND hwnd, int delta) {
  UpDown* m = model<UpDown>(hwnd);
  Window* w = self(hwnd);
  if (!m || !w) return;
  // An up step moves towards upper. With lower 100 and upper 0 the delta of 1 becomes -1, so 50
  // goes to 49.
  if (m->lower > m->upper) delta = -delta;
  NMUPDOWN nm{};
  nm.iPos = m->pos;
  nm.iDelta = delta;
  if (notify(hwnd, &nm.hdr, UDN_DELTAPOS)) return;
  if (!(m = model<UpDown>(hwnd))) return;
  const int before = m->pos;
  // Uses the delta as the parent left it: at 10, a handler that raises iDelta from 1 to 5 gives
  // 15. The position is also read again, in case the handler moved it.
  updown_set(hwnd, *m, m->pos + nm.iDelta);
  // At the end of the range nothing moved, so no scroll messages follow.
  if (m->pos == before) return;
  const UINT scroll = (w->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  if (Window* p = find(w->parent)) {
    // The handle is copied since the first message may destroy the parent; p would then dangle,
    // while a dead handle is merely refused.
    HWND parent = p->handle;
    SendMessageA(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(m->pos)), reinterpret_cast<LPARAM>(hwnd));
    SendMessageA(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(m->pos)), reinterpret_cast<LPARAM>(hwnd));
  }
}

LRESULT updown_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  UpDown* m = model<UpDown>(hwnd);
  if (!m) return DefWindowProcA(hwnd, msg, wp, lp);
  switch (msg) {
    case UDM_SETRANGE:
      // The packed form has upper in the low word and lower in the high word, both signed:
      // 0x00000064 is 0 to 100. UDM_SETRANGE32 takes them the other way round, lower first.
      m->upper = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lp)));
      m->lower = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lp)));
      // Setting the present position again pulls it into the new range and refreshes the buddy.
      updown_set(hwnd, *m, m->pos);
      return 0;
    case UDM_SETRANGE32:
      m->lower = static_cast<int>(static_cast<intptr_t>(wp));
      m->upper = static_cast<int>(lp);
      updown_set(hwnd, *m, m->pos);
      return 0;
    case UDM_GETRANGE:
      return MAKELPARAM(static_cast<WORD>(m->upper), static_cast<WORD>(m->lower));
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = m->lower;
      if (lp) *reinterpret_cast<int*>(lp) = m->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int old = m->pos;
      updown_set(hwnd, *m, msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lp))) : static_cast<int>(lp));
      return old;
    }
    case UDM_GETPOS:
      return MAKELPARAM(static_cast<WORD>(m->pos), 0);
    case UDM_GETPOS32:
      // lParam points to an error flag and FALSE means the position is good.
      if (lp) *reinterpret_cast<BOOL*>(lp) = FALSE;
      return m->pos;
    case UDM_SETBUDDY: {
      HWND old = m->buddy;
      m->buddy = reinterpret_cast<HWND>(wp);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(m->buddy);
    case WM_KEYDOWN:
      if (wp == VK_UP || wp == VK_RIGHT) updown_step(hwnd, 1);
      else if (wp == VK_DOWN || wp == VK_LEFT) updown_step(hwnd, -1);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

// --- Static ---------------------------------------------------------------------------
struct Static : Control {
  LPARAM image = 0;
};

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Static* m = model<Static>(hwnd);
  if (!m) return DefWindowProcA(hwnd, msg, wp, lp);
  if (msg == STM_SETIMAGE) {
    const LPARAM old = m->image;
    // The image is an opaque value that is neither copied nor freed here. The previous one is
    // answered, so the caller can dispose of it.
    m->image = lp;
    return old;
  }
  if (msg == STM_GETIMAGE) return m->image;
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// --- List box -------------------------------------------------------------------------
struct ListBox : Control {
  std::vector<std::pair<std::string, LPARAM>> entries;
  int selection = -1, caret = 0, top = 0, extent = 0, item_height = 0;
};

LRESULT listbox_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ListBox* m = model<ListBox>(hwnd);
  if (!m) return DefWindowProcA(hwnd, msg, wp, lp);
  const int count = static_cast<int>(m->entries.size());
  const int index = static_cast<int>(static_cast<intptr_t>(wp));
  const bool valid = index >= 0 && index < count;
  switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      const char* text = reinterpret_cast<const char*>(lp);
      const int at = msg == LB_ADDSTRING || index < 0 || index > count ? count : index;
      m->entries.insert(m->entries.begin() + at, {text ? text : "", 0});
      if (m->selection >= at) ++m->selection;
      return at;
    }
    case LB_DELETESTRING:
      if (!valid) return LB_ERR;
      m->entries.erase(m->entries.begin() + index);
      if (m->selection == index) m->selection = -1;
      else if (m->selection > index) --m->selection;
      return count - 1;
    case LB_RESETCONTENT:
      m->entries.clear();
      m->selection = -1;
      m->caret = m->top = 0;
      return 0;
    case LB_GETCOUNT:
      return count;
    case LB_GETCURSEL:
      return m->selection;
    case LB_SETCURSEL:
      // An invalid index, -1 included, clears the selection and answers LB_ERR; the caret then
      // stays where it was.
      m->selection = valid ? index : -1;
      if (valid) m->caret = index;
      return valid ? index : LB_ERR;
    case LB_GETTEXT:
      return valid ? copy_out(m->entries[static_cast<size_t>(index)].first, reinterpret_cast<char*>(lp), 0x7FFFFFFF) : LB_ERR;
    case LB_GETTEXTLEN:
      return valid ? static_cast<LRESULT>(m->entries[static_cast<size_t>(index)].first.size()) : LB_ERR;
    case LB_GETITEMDATA:
      return valid ? m->entries[static_cast<size_t>(index)].second : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid) return LB_ERR;
      m->entries[static_cast<size_t>(index)].second = lp;
      return TRUE;
    case LB_GETCARETINDEX:
      return m->caret;
    case LB_SETCARETINDEX:
      if (!valid) return LB_ERR;
      m->caret = index;
      if (index < m->top) m->top = index;  // scrolled into view
      return 0;
    case LB_GETTOPINDEX:
      return m->top;
    case LB_SETTOPINDEX:
      if (!valid) return LB_ERR;
      m->top = index;
      return 0;
    case LB_GETHORIZONTALEXTENT:
      return m->extent;
    case LB_SETHORIZONTALEXTENT:
      m->extent = static_cast<int>(wp);
      return 0;
    case LB_GETITEMHEIGHT:
      return m->item_height;
    case LB_SETITEMHEIGHT:
      m->item_height = static_cast<int>(lp);
      return 0;
    case WM_CREATE: {
      // An owner-drawn list of fixed height asks its owner once, when it is made.
      Window* w = self(hwnd);
      if (w && (w->style & LBS_OWNERDRAWFIXED) && w->parent) {
        // The request already holds the present height, so an owner that does not answer keeps the
        // default from make_control.
        MEASUREITEMSTRUCT mi{ODT_LISTBOX, static_cast<UINT>(w->id), 0, 0, static_cast<UINT>(m->item_height), 0};
        SendMessageA(w->parent, WM_MEASUREITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&mi));
        // The owner's handler may have destroyed the list, so the model is fetched again before
        // the answer is stored.
        if ((m = model<ListBox>(hwnd))) m->item_height = static_cast<int>(mi.itemHeight);
      }
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

// --- Tab control ----------------------------------------------------------------------
struct TabControl : Control {
  std::vector<std::pair<std::string, LPARAM>> items;
  int selection = -1;
};

LRESULT tab_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TabControl* m = model<TabControl>(hwnd);
  if (!m) return DefWindowProcA(hwnd, msg, wp, lp);
  const int count = static_cast<int>(m->items.size());
  const int index = static_cast<int>(static_cast<intptr_t>(wp));
  switch (msg) {
    case TCM_INSERTITEMA: {
      const TCITEMA* it = reinterpret_cast<const TCITEMA*>(lp);
      if (!it) return -1;
      const int at = index < 0 || index > count ? count : index;
      m->items.insert(m->items.begin() + at, {(it->mask & TCIF_TEXT) && it->pszText ? it->pszText : "",
                                              (it->mask & TCIF_PARAM) ? it->lParam : 0});
      // The selection otherwise stays with its tab: selection 1 becomes 2 when a tab goes in at 0.
      if (m->selection < 0) m->selection = 0;  // the first tab is selected
      else if (m->selection >= at) ++m->selection;
      return at;
    }
    case TCM_GETITEMA: {
      TCITEMA* it = reinterpret_cast<TCITEMA*>(lp);
      if (!it || index < 0 || index >= count) return FALSE;
      if ((it->mask & TCIF_TEXT) && it->pszText) copy_out(m->items[static_cast<size_t>(index)].first, it->pszText, it->cchTextMax);
      if (it->mask & TCIF_PARAM) it->lParam = m->items[static_cast<size_t>(index)].second;
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      m->items.clear();
      m->selection = -1;
      return TRUE;
    case TCM_GETITEMCOUNT:
      return count;
    case TCM_GETCURSEL:
      return m->selection;
    case TCM_SETCURSEL: {
      if (index < 0 || index >= count) return -1;
      const int old = m->selection;
      // Only stores the index, without a notification; ui_tab_pick is what tells the owner.
      m->selection = index;
      return old;
    }
    case TCM_GETITEMRECT: {
      // Tabs side by side, each as wide as its text plus two averages, UI_TAB_HEIGHT high.
      RECT* r = reinterpret_cast<RECT*>(lp);
      if (!r || index < 0 || index >= count) return FALSE;
      LONG left = 0;
      // Adds up the tabs before this one, 6 pixels a character. After a first tab "General" of 9 *
      // 6 = 54 pixels, "Log" runs from 54 to 84.
      for (int i = 0; i < index; ++i) left += static_cast<LONG>(m->items[static_cast<size_t>(i)].first.size() + 2) * 6;
      *r = RECT{left, 0, left + static_cast<LONG>(m->items[static_cast<size_t>(index)].first.size() + 2) * 6, UI_TAB_HEIGHT};
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      // A click on a tab picks it.
      const int x = static_cast<short>(LOWORD(static_cast<uintptr_t>(lp))), y = static_cast<short>(HIWORD(static_cast<uintptr_t>(lp)));
      // Below the strip of tabs lies the page area, where clicks pick nothing.
      if (y < 0 || y >= UI_TAB_HEIGHT) return 0;
      for (int i = 0; i < count; ++i) {
        RECT r{};
        tab_proc(hwnd, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        if (x >= r.left && x < r.right) {
          ui_tab_pick(hwnd, i);
          // Stops after the pick, as its notifications may have changed the tabs or destroyed the
          // control.
          break;
        }
      }
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

// --- Trackbar -------------------------------------------------------------------------
struct Trackbar : Control {
  int low = 0, high = 100, position = 0, line = 1, page = 20;
};

LRESULT trackbar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Trackbar* m = model<Trackbar>(hwnd);
  if (!m) return DefWindowProcA(hwnd, msg, wp, lp);
  // Pulls the position into the range. The inner max keeps std::clamp valid while the range is
  // reversed, as when the minimum goes to 200 before the maximum of 100 is raised: the position is
  // then 200.
  auto clamp_position = [m] { m->position = std::clamp(m->position, m->low, std::max(m->low, m->high)); };
  switch (msg) {
    case TBM_GETPOS: return m->position;
    case TBM_GETRANGEMIN: return m->low;
    case TBM_GETRANGEMAX: return m->high;
    case TBM_SETPOS:
      // Moves silently; scroll messages to the parent come only from ui_trackbar_scroll.
      m->position = static_cast<int>(lp);
      clamp_position();
      return 0;
    case TBM_SETRANGE:
      // Minimum in the low word and maximum in the high word, both signed: 0x000A0000 is 0 to 10.
      m->low = static_cast<short>(LOWORD(static_cast<uintptr_t>(lp)));
      m->high = static_cast<short>(HIWORD(static_cast<uintptr_t>(lp)));
      clamp_position();
      return 0;
    case TBM_SETRANGEMIN:
      m->low = static_cast<int>(lp);
      clamp_position();
      return 0;
    case TBM_SETRANGEMAX:
      m->high = static_cast<int>(lp);
      clamp_position();
      return 0;
    case TBM_SETLINESIZE: {
      const int old = m->line;
      m->line = static_cast<int>(lp);
      return old;
    }
    case TBM_GETLINESIZE: return m->line;
    case TBM_SETPAGESIZE: {
      const int old = m->page;
      m->page = static_cast<int>(lp);
      return old;
    }
    case TBM_GETPAGESIZE: return m->page;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

struct Builtin {
  const char* name;
  WNDPROC proc;
};
// Each name needs its lower-case twin in make_control. A class missing there gets no model, and
// its procedure would pass everything to DefWindowProcA.
const Builtin kBuiltins[] = {{"SysListView32", list_proc}, {"SysTreeView32", tree_proc},
                             {"ComboBox", combo_proc},     {"Edit", edit_proc},
                             {"Button", button_proc},      {"msctls_updown32", updown_proc},
                             {"Static", static_proc},      {"ListBox", listbox_proc},
                             {"SysTabControl32", tab_proc}, {"msctls_trackbar32", trackbar_proc}};

}  // namespace

// Makes the model for a class name, which must already be in lower case. Null means the class is
// not a built-in control.
std::unique_ptr<Control> make_control(const std::string& c, Window&) {
  if (c == "syslistview32") return std::make_unique<ListView>();
  if (c == "systreeview32") return std::make_unique<TreeView>();
  if (c == "combobox") return std::make_unique<ComboBox>();
  if (c == "edit") return std::make_unique<Edit>();
  if (c == "button") return std::make_unique<Button>();
  if (c == "msctls_updown32") return std::make_unique<UpDown>();
  if (c == "static") return std::make_unique<Static>();
  if (c == "systabcontrol32") return std::make_unique<TabControl>();
  if (c == "msctls_trackbar32") return std::make_unique<Trackbar>();
  if (c == "listbox") {
    // An owner-drawn list asks its owner for the item height once, when it is made.
    auto m = std::make_unique<ListBox>();
    m->item_height = UI_LISTBOX_ROW_HEIGHT;
    return m;
  }
  return nullptr;
}

}  // namespace zandu_ui

using namespace zandu_ui;

void ui_register_controls() {
  auto& s = state();
  std::lock_guard lock(s.tree);
  for (const Builtin& b : kBuiltins) {
    std::string key = lower(b.name);
    // A class that is already registered is skipped, so calling this again does no harm.
    if (s.classes.count(key)) continue;
    WNDCLASSA wc{};
    wc.lpfnWndProc = b.proc;
    wc.lpszClassName = b.name;
    if (RegisterClassA(&wc)) s.control_factory = &make_control;
  }
}

// Plays a user's choice from the list. CBN_SELCHANGE is sent only if the selection differs, then
// CBN_SELENDOK, and CBN_CLOSEUP if the list was open. The model is fetched again for the last step
// because handlers have run by then.
void ui_combo_pick(HWND combo, int index) {
  std::lock_guard lock(state().tree);
  ComboBox* m = model<ComboBox>(combo);
  if (!m || index < 0 || index >= static_cast<int>(m->entries.size())) return;
  if (m->selection != index) {
    m->selection = index;
    combo_text(combo, *m);
    command(combo, CBN_SELCHANGE);
  }
  command(combo, CBN_SELENDOK);
  if ((m = model<ComboBox>(combo)) && m->dropped) {
    m->dropped = false;
    command(combo, CBN_CLOSEUP);
  }
}

void ui_key(UINT vk) {
  std::lock_guard lock(state().tree);
  HWND focus = GetFocus();
  if (!focus) return;
  MSG down{focus, WM_KEYDOWN, vk, 1, ui_clock_ms(), {}};
  // Asks the control about the key as a dialog loop would; the answer is not used.
  SendMessageA(focus, WM_GETDLGCODE, vk, reinterpret_cast<LPARAM>(&down));
  // Each handler may destroy the window, so it is checked before every further message. Press and
  // release go to the same window even if the focus moves in between.
  if (IsWindow(focus)) SendMessageA(focus, WM_KEYDOWN, vk, 1);
  if (IsWindow(focus)) SendMessageA(focus, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

void ui_click(HWND hwnd, int x, int y) {
  const LPARAM at = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
  SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(hwnd, WM_LBUTTONUP, 0, at);
}

void ui_tab_pick(HWND tab, int index) {
  // An unknown handle counts 0 tabs, so it ends here too.
  if (index < 0 || index >= SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0)) return;
  NMHDR hdr{};
  if (notify(tab, &hdr, TCN_SELCHANGING) != 0) return;  // the owner keeps the current tab
  // Set between the two notifications: during TCN_SELCHANGING the owner still reads the old tab,
  // during TCN_SELCHANGE the new one.
  SendMessageA(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  NMHDR changed{};
  notify(tab, &changed, TCN_SELCHANGE);
}

// Plays a scroll action: moves the position, holds it in the range and then sends WM_HSCROLL. With
// position 95, page 20 and maximum 100, TB_PAGEDOWN gives 115 and ends at 100.
void ui_trackbar_scroll(HWND trackbar, WORD code, int thumb) {
  std::lock_guard lock(state().tree);
  Window* w = self(trackbar);
  Trackbar* m = model<Trackbar>(trackbar);
  if (!w || !m) return;
  switch (code) {
    case TB_LINEUP: m->position -= m->line; break;
    case TB_LINEDOWN: m->position += m->line; break;
    case TB_PAGEUP: m->position -= m->page; break;
    case TB_PAGEDOWN: m->position += m->page; break;
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK: m->position = thumb; break;
    case TB_TOP: m->position = m->low; break;
    case TB_BOTTOM: m->position = m->high; break;
    default: break;
  }
  m->position = std::clamp(m->position, m->low, std::max(m->low, m->high));
  // Only the thumb codes carry the position; for the others the parent has to ask with TBM_GETPOS.
  const WORD shown = code == TB_THUMBPOSITION || code == TB_THUMBTRACK ? static_cast<WORD>(m->position) : 0;
  const HWND parent = w->parent;
  if (!parent) return;
  SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(code, shown), reinterpret_cast<LPARAM>(trackbar));
  // Ends the action, except while the thumb is still being dragged; the caller then sends
  // TB_ENDTRACK itself.
  if (code != TB_ENDTRACK && code != TB_THUMBTRACK)
    SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(trackbar));
}

void ui_mouse_wheel(HWND hwnd, int notches) {
  // One message of 120 goes out per notch, not a single sum, because a combo box steps once per
  // message by the sign alone. So -3 notches move it three entries down.
  const short delta = notches < 0 ? -120 : 120;
  for (int i = 0; i < (notches < 0 ? -notches : notches); ++i)
    SendMessageA(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
}

void ui_right_click(HWND hwnd, int x, int y) {
  POINT screen{x, y};
  // The cursor moves first, so a handler that reads its position, say to place a menu, finds the
  // clicked point.
  if (ClientToScreen(hwnd, &screen)) SetCursorPos(screen.x, screen.y);
  const LPARAM at = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
  SendMessageA(hwnd, WM_RBUTTONDOWN, 0, at);
  SendMessageA(hwnd, WM_RBUTTONUP, 0, at);
}

void ui_double_click(HWND hwnd, int x, int y) {
  const LPARAM at = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
  // The second press arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, so the control sees
  // one full click before the double click.
  ui_click(hwnd, x, y);
  SendMessageA(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageA(hwnd, WM_LBUTTONUP, 0, at);
}

void ui_type(HWND hwnd, const char* text) {
  // The cast stops characters above 0x7F from being sign-extended in wParam. A null text types
  // nothing.
  for (const char* p = text; p && *p; ++p) SendMessageA(hwnd, WM_CHAR, static_cast<unsigned char>(*p), 1);
}

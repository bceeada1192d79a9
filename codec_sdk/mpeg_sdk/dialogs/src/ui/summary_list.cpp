/*
 * Manages an owner-drawn list box whose lines have their own colours and a right-click copy
 * command, plus a combo box that ignores the mouse wheel. Adding a line stores its colour as item
 * data; draw_item reads it back and asks summary_line_colours how to paint. Both controls rest on
 * subclassed_control, which keeps the object in the window's GWLP_USERDATA and remembers the
 * previous window procedure for messages passed on. The caret flags and the widest line describe
 * the present content, so reset_lines clears them with it.
 */
#include "summary_list.h"

#include <cstring>

#include "com/stream.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace {

COLORREF complement(COLORREF c) {
  // The low byte of a COLORREF is red: 0x0000FF, pure red, gives 0xFFFF00, which is cyan.
  const COLORREF r = 255 - (c & 0xFF), g = 255 - ((c >> 8) & 0xFF), b = 255 - ((c >> 16) & 0xFF);
  return r | (g << 8) | (b << 16);
}

// The line's width with the list's font, plus one average character.
int line_width(HWND list, const char* text) {
  HDC dc = GetDC(list);
  if (!dc) return 0;
  // A DC from GetDC starts with the default font, so the list's own font is selected for
  // measuring.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  return int(size.cx + tm.tmAveCharWidth);
}

}  // namespace

summary_line_paint summary_line_colours(COLORREF item_colour, UINT action, UINT state) {
  summary_line_paint p;
  const bool selected = (state & ODS_SELECTED) != 0;
  const bool selection_drawn = (action & (ODA_DRAWENTIRE | ODA_SELECT)) != 0;
  if (selected && selection_drawn) {
    p.fill = true;
    p.background = item_colour;  // black for an ordinary line
  } else if (action & ODA_SELECT) {
    // The line has just lost the selection: the window colour covers the old bar.
    p.fill = true;
    p.background = GetSysColor(COLOR_WINDOW);
  }
  p.toggle_focus = (action & ODA_FOCUS) != 0;
  const bool disabled = (state & ODS_DISABLED) != 0;
  // Colour 0 marks an ordinary line, drawn in the system's text colours, so a line cannot ask for
  // black as a colour of its own.
  if (item_colour == 0)
    p.text = selected && selection_drawn ? GetSysColor(COLOR_HIGHLIGHTTEXT)
             : disabled                  ? GetSysColor(COLOR_GRAYTEXT)
                                         : GetSysColor(COLOR_WINDOWTEXT);
  else
    p.text = selected && selection_drawn ? complement(item_colour) : disabled ? GetSysColor(COLOR_GRAYTEXT) : item_colour;
  return p;
}

subclassed_control::~subclassed_control() {
  // Without this the window would go on calling a procedure whose object is gone. The IsWindow
  // test covers a window that was destroyed first.
  if (hwnd_ && IsWindow(hwnd_) && original_) {
    SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
  }
}

void subclassed_control::subclass(HWND hwnd, WNDPROC proc) {
  hwnd_ = hwnd;
  // The object is stored before the procedure is swapped, so that messages through the new one can
  // find it. Subclass a window once: a second call with the same procedure would save it as its
  // own original and recurse without end.
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  original_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

subclassed_control* subclassed_control::owner_of(HWND hwnd) {
  auto* self = reinterpret_cast<subclassed_control*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  return self && self->original_ ? self : nullptr;
}

int summary_list_box::item_height() { return GetSystemMetrics(SM_CYMENUCHECK); }

void summary_list_box::draw_item(const DRAWITEMSTRUCT& item) {
  HWND list = item.hwndItem ? item.hwndItem : hwnd();
  if (!list || !item.hDC) return;
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  // An empty list can still ask for drawing, with item -1, when it takes the focus.
  if (item.itemID == UINT(-1) || LRESULT(item.itemID) >= count) return;
  const summary_line_paint p = summary_line_colours(COLORREF(item.itemData), item.itemAction, item.itemState);
  RECT area = item.rcItem;
  if (p.fill) {
    HBRUSH brush = CreateSolidBrush(p.background);
    FillRect(item.hDC, &area, brush);
    DeleteObject(brush);
  }
  // DrawFocusRect inverts pixels, and ODA_FOCUS comes both when the focus arrives and when it
  // leaves, so the second call erases the first.
  if (p.toggle_focus) DrawFocusRect(item.hDC, &area);
  const LRESULT n = SendMessageA(list, LB_GETTEXTLEN, WPARAM(item.itemID), 0);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) SendMessageA(list, LB_GETTEXT, WPARAM(item.itemID), reinterpret_cast<LPARAM>(text.data()));
  const COLORREF old_colour = SetTextColor(item.hDC, p.text);
  const int old_mode = SetBkMode(item.hDC, TRANSPARENT);
  const bool tabs = (GetWindowLongPtrA(list, GWL_STYLE) & LBS_USETABSTOPS) != 0;
  DrawTextA(item.hDC, text.c_str(), int(text.size()), &area,
            DT_LEFT | DT_SINGLELINE | DT_VCENTER | (tabs ? DT_EXPANDTABS : 0));
  SetBkMode(item.hDC, old_mode);
  SetTextColor(item.hDC, old_colour);
}

int summary_list_box::add_colored_line(const char* text, COLORREF colour) {
  if (!hwnd() || !text) return int(LB_ERR);
  const int width = line_width(hwnd(), text);
  // The extent grows but does not shrink: after widths of 300 and 200 it stays at 300, and 350
  // raises it. A larger extent already set on the list is kept.
  if (width > widest_) {
    widest_ = width;
    if (SendMessageA(hwnd(), LB_GETHORIZONTALEXTENT, 0, 0) < width)
      SendMessageA(hwnd(), LB_SETHORIZONTALEXTENT, WPARAM(width), 0);
  }
  const int index = int(SendMessageA(hwnd(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  if (index >= 0) SendMessageA(hwnd(), LB_SETITEMDATA, WPARAM(index), LPARAM(colour));
  return index;
}

int summary_list_box::add_line(const char* text) { return add_colored_line(text, 0); }

int summary_list_box::add_marked(const char* text, COLORREF colour, bool* caret_taken) {
  const int index = add_colored_line(text, colour);
  if (index >= 0 && !*caret_taken) {
    *caret_taken = true;
    SendMessageA(hwnd(), LB_SETCARETINDEX, WPARAM(index), 0);
  }
  return index;
}

// Errors have a flag of their own, so the first error takes the caret even from a warning: with a
// warning at index 3 and an error at 5, the caret ends at 5 and later marked lines leave it there.
int summary_list_box::add_error_line(const char* text) { return add_marked(text, error_colour_, &error_caret_); }

// The first warning takes the caret only while no error holds it: the first error is the line
// to look at.
int summary_list_box::add_warning_line(const char* text) {
  if (!error_caret_) return add_marked(text, warning_colour_, &warning_caret_);
  return add_colored_line(text, warning_colour_);
}

void summary_list_box::reset_lines() {
  if (hwnd()) {
    SendMessageA(hwnd(), LB_RESETCONTENT, 0, 0);
    SendMessageA(hwnd(), LB_SETHORIZONTALEXTENT, 0, 0);
  }
  error_caret_ = warning_caret_ = false;
  // With the old value kept, narrower new lines would not set the extent that was just cleared.
  widest_ = 0;
}

const char* summary_list_box::set_popup_text(const char* text) {
  if (!text || !*text) return text;
  const size_t n = std::strlen(text);
  // At most 127 characters are kept, but the result points past the whole text, so strings packed
  // one after another can be read in turn: for "Copy", NUL, "Next" it points to "Next". Null or
  // empty text is returned as it is and changes nothing.
  popup_text_.assign(text, n < 127 ? n : 127);
  return text + n + 1;
}

void summary_list_box::copy_to_clipboard() {
  if (!hwnd()) return;
  const int count = int(SendMessageA(hwnd(), LB_GETCOUNT, 0, 0));
  if (count <= 0) return;
  std::string all;
  for (int i = 0; i < count; ++i) {
    const LRESULT n = SendMessageA(hwnd(), LB_GETTEXTLEN, WPARAM(i), 0);
    if (n < 0) continue;
    std::string line(size_t(n) + 1, '\0');
    SendMessageA(hwnd(), LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(line.data()));
    line.resize(size_t(n));
    all += line + "\r\n";
  }
  // SetClipboardData needs a movable block and owns it once it succeeds, so the block is freed
  // here only when the clipboard cannot be opened or refuses it. The extra byte is the NUL that
  // ends CF_TEXT.
  void* block = GlobalAlloc(GMEM_MOVEABLE, all.size() + 1);
  if (!block) return;
  std::memcpy(GlobalLock(block), all.c_str(), all.size() + 1);
  GlobalUnlock(block);
  if (!OpenClipboard(hwnd())) {
    GlobalFree(block);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  CloseClipboard();
}

LRESULT summary_list_box::subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = static_cast<summary_list_box*>(owner_of(hwnd));
  if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
  const LRESULT r = CallWindowProcA(self->original(), hwnd, msg, wp, lp);
  if (msg == WM_RBUTTONDOWN) {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, SUMMARY_COPY_COMMAND, self->popup_text_.c_str());
    const UINT chosen = UINT(TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, short(LOWORD(lp)),
                                            short(HIWORD(lp)), 0, hwnd, nullptr));
    DestroyMenu(menu);
    if (chosen == SUMMARY_COPY_COMMAND) self->copy_to_clipboard();
  }
  return r;
}

LRESULT wheel_proof_combo::subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = static_cast<wheel_proof_combo*>(owner_of(hwnd));
  if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
  // The message stops here: the original procedure would change the selection, and DefWindowProcA
  // would pass the wheel on to the parent.
  if (msg == WM_MOUSEWHEEL) return TRUE;  // handled: nothing changes
  return CallWindowProcA(self->original(), hwnd, msg, wp, lp);
}

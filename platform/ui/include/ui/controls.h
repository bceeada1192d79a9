// The built-in controls as models. Class names: "SysListView32" (report view), "SysTreeView32",
// "ComboBox", "ListBox", "Edit", "Button" (push, check and radio), "msctls_updown32", "Static",
// "SysTabControl32" and "msctls_trackbar32". Each
// answers the messages of types.h as the desktop controls do and tells its parent with
// WM_NOTIFY (list view, tree view, up-down) or WM_COMMAND (combo box, edit, button).
//
// Fixed metrics: a list view's header is 20 pixels high and each row 17; tree view rows are
// 16; list box rows 16 unless an owner-drawn list's owner answers WM_MEASUREITEM otherwise
// (asked once, at WM_CREATE); text is 13 pixels high and 6 wide on average.
#pragma once

#include "ui/window.h"

constexpr int UI_LIST_HEADER_HEIGHT = 20;
constexpr int UI_LIST_ROW_HEIGHT = 17;
constexpr int UI_TREE_ROW_HEIGHT = 16;
constexpr int UI_LISTBOX_ROW_HEIGHT = 16;
constexpr int UI_TAB_HEIGHT = 20;  // the tab control's item height; tabs are text + 2 averages wide

// What a user does, as the desktop delivers it: a combo box choice (the selection changes,
// CBN_SELCHANGE, then CBN_SELENDOK and the list closes) and a keystroke to the focus window
// (WM_GETDLGCODE asked with the WM_KEYDOWN, then WM_KEYDOWN and WM_KEYUP while it lives).
void ui_combo_pick(HWND combo, int index);
void ui_key(UINT vk);
// A click or double click at a point in the window's client area.
void ui_click(HWND hwnd, int x, int y);
void ui_double_click(HWND hwnd, int x, int y);
// Typing into an edit control: one WM_CHAR per character.
void ui_type(HWND hwnd, const char* text);
// Picking a tab: TCN_SELCHANGING to the owner (a non-zero answer keeps the current tab), the
// selection, then TCN_SELCHANGE.
void ui_tab_pick(HWND tab, int index);
// Moving a trackbar as the user does: the position by the code (line and page sizes, the thumb's
// position for TB_THUMBPOSITION and TB_THUMBTRACK, the ends for TB_TOP and TB_BOTTOM), kept in
// its range, then WM_HSCROLL to the parent with the code (and the position for the thumb codes),
// and TB_ENDTRACK after every code but the track itself.
void ui_trackbar_scroll(HWND trackbar, WORD code, int thumb = 0);
// Turning the mouse wheel over a window by `notches` (negative: towards the user), one
// WM_MOUSEWHEEL of 120 per notch.
void ui_mouse_wheel(HWND hwnd, int notches);
// A right-button press at a point of the window's client area (WM_RBUTTONDOWN, WM_RBUTTONUP),
// with the cursor moved there first (cursor.h).
void ui_right_click(HWND hwnd, int x, int y);

// The system colours of the classic desktop scheme (0 for an index without one).
COLORREF GetSysColor(int index);

// The clipboard: one process-wide set of formats. SetClipboardData takes the movable memory
// block (platform/com's GlobalAlloc) and frees the one it replaces; EmptyClipboard frees all.
// Every call but GetClipboardData and IsClipboardFormatAvailable needs the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
void* SetClipboardData(UINT format, void* block);
void* GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

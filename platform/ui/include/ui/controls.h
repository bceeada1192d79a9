// The built-in controls as models. Class names: "SysListView32" (report view), "SysTreeView32",
// "ComboBox", "Edit", "Button" (push, check and radio), "msctls_updown32", "Static". Each
// answers the messages of types.h as the desktop controls do and tells its parent with
// WM_NOTIFY (list view, tree view, up-down) or WM_COMMAND (combo box, edit, button).
//
// Fixed metrics: a list view's header is 20 pixels high and each row 17; tree view rows are
// 16; text is 13 pixels high and 6 wide on average.
#pragma once

#include "ui/window.h"

constexpr int UI_LIST_HEADER_HEIGHT = 20;
constexpr int UI_LIST_ROW_HEIGHT = 17;
constexpr int UI_TREE_ROW_HEIGHT = 16;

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

// Headless windows: classes, the window tree, window procedures, messages with a queue per
// thread, timers on a clock that tests advance, focus, dialogs from compiled-in templates,
// controls as models (controls.h lists their messages) and fixed metrics. Nothing is drawn.
//
// Every window procedure runs under the window tree's lock (recursive), so a message sent
// from another thread is handled at once and never beside the owner thread's own handling. A
// handle is checked against the table on every call: a destroyed window's handle answers 0.
#pragma once

#include <string>
#include <vector>

#include "ui/types.h"

// A second class of one name fails with last error ERROR_CLASS_ALREADY_EXISTS (1410).
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL GetClassInfoA(HINSTANCE instance, const char* name, WNDCLASSA* wc);
BOOL UnregisterClassA(const char* name, HINSTANCE instance);
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* text, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu_or_id, HINSTANCE instance, void* param);
inline HWND CreateWindowA(const char* class_name, const char* text, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menu_or_id, HINSTANCE instance, void* param) {
  return CreateWindowExA(0, class_name, text, style, x, y, width, height, parent, menu_or_id, instance, param);
}
// Sends WM_DESTROY to the window and then its children, WM_NCDESTROY last; the focus moves to
// the parent first when it was inside. FALSE for an unknown handle.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The standard handling: texts, fonts, WM_CLOSE destroys, WM_SYSCOMMAND SC_CLOSE sends
// WM_CLOSE and SC_SCREENSAVE starts the screen saver (counted, ui_screen_saver_starts), with
// the low four bits of the command ignored; everything else 0.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
// Replaces a window field; GWLP_WNDPROC replaces the procedure (subclassing) and answers the
// previous one.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
int GetClassNameA(HWND hwnd, char* buffer, int size);
// Children in creation order (a test's view of the tree).
std::vector<HWND> ui_children(HWND hwnd);

BOOL SetWindowTextA(HWND hwnd, const char* text);
int GetWindowTextA(HWND hwnd, char* buffer, int size);
int GetWindowTextLengthA(HWND hwnd);
std::string ui_window_text(HWND hwnd);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp);

BOOL EnableWindow(HWND hwnd, BOOL enable);  // answers whether it was disabled before
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);    // answers whether it was visible before
BOOL IsWindowVisible(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int width, int height, UINT flags);
BOOL GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, width, height)
BOOL GetWindowRect(HWND hwnd, RECT* rect);  // in the parent's coordinates
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);               // sends WM_PAINT

// Focus is one window per process (there is one user). SetFocus sends WM_KILLFOCUS (wParam the
// new window) to the old one and WM_SETFOCUS (wParam the old one) to the new, and answers the old.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// Messages. SendMessage calls the procedure at once from any thread; PostMessage queues for the
// thread that made the window; PostThreadMessage for a thread by id.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM wp, LPARAM lp);
void PostQuitMessage(int exit_code);
constexpr UINT PM_NOREMOVE = 0x0, PM_REMOVE = 0x1;
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
// Waits for a message of this thread; FALSE for WM_QUIT, -1 for a bad argument.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last);
LRESULT DispatchMessageA(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
// Dispatches every message waiting on this thread; answers how many.
int ui_pump_messages();

// Timers run on the layer's clock, which only a test moves (ui_advance_clock): a timer whose
// period has passed queues one WM_TIMER for its window's thread (or calls its procedure there).
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
void ui_advance_clock(DWORD ms);
DWORD ui_clock_ms();
int ui_timer_count(HWND hwnd);

// Dialogs: made from the module's dialog template (resources.h); WM_INITDIALOG carries `param`.
HWND CreateDialogParamA(HINSTANCE instance, const char* template_name, HWND parent, DLGPROC proc, LPARAM param);
// Dialog units to pixels with the fixed base units (6 x 13 pixels per 4 x 8 units).
BOOL MapDialogRect(HWND dialog, RECT* rect);
// The result a dialog procedure stores with SetWindowLongPtr(DWLP_MSGRESULT).
LRESULT ui_dialog_result(HWND dialog);

// Modal dialogs: the dialog of the template, shown, with its owner disabled, and a loop that pumps the
// thread's queue until EndDialog; the answer is EndDialog's result, -1 when the dialog could
// not be made. Once the queue runs dry without EndDialog the user is taken to press Escape
// (WM_COMMAND IDCANCEL), and a dialog that still stays is closed with IDCANCEL: nothing blocks.
// Tests act from the hook, which the layer calls once the dialog is initialised.
INT_PTR DialogBoxParamA(HINSTANCE instance, const char* template_name, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
using UiModalHook = void (*)(HWND dialog, void* context);
void ui_set_modal_hook(UiModalHook hook, void* context);

int GetSystemMetrics(int index);
// How often DefWindowProc started the screen saver since the last ui_reset.
int ui_screen_saver_starts();

// Window procedures of the built-in control classes (controls.cpp).
void ui_register_controls();

// Forgets every window, class, timer and queued message (tests, between cases).
void ui_reset();

// Resources compiled into each module (dialog templates, strings, menus, bitmap sizes and the
// version record), GDI calls that succeed and draw nothing, and the services a test answers:
// message boxes, popup menus and the thread keyboard hook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/types.h"

struct UiDialogItem {
  const char* class_name;  // "Button", "Edit", "Static", "ComboBox", "SysListView32", …
  const char* text;
  int id;
  DWORD style;
  short x, y, cx, cy;  // dialog units
};

struct UiDialogTemplate {
  int id;
  DWORD style;
  short cx, cy;  // dialog units
  const char* caption;
  const char* font;
  int font_size;
  const UiDialogItem* items;
  int item_count;
  DWORD ex_style;  // the dialog window's extended style (0 when left out)
};

struct UiStringResource {
  UINT id;
  const char* text;
};

struct UiMenuItem {
  const char* text;  // null for a separator
  UINT id;
  UINT flags;
  const UiMenuItem* popup;  // items of a submenu, or null
  int popup_count;
};

struct UiMenuResource {
  int id;
  const UiMenuItem* items;
  int count;
};

struct UiBitmapResource {
  int id;
  int width, height, bits_per_pixel;
};

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Everything one module holds; tables may be empty (null with count 0).
struct UiModuleResources {
  const UiDialogTemplate* dialogs;
  int dialog_count;
  const UiStringResource* strings;
  int string_count;
  const UiMenuResource* menus;
  int menu_count;
  const UiBitmapResource* bitmaps;
  int bitmap_count;
  const VS_FIXEDFILEINFO* version;  // resource 1 of RT_VERSION, or null
};

// The instance handle of the module that holds `address` (one per module file).
HINSTANCE ui_module_instance(const void* address);
// Makes a module's resources known under its instance (a module does this as it loads).
void ui_register_resources(HINSTANCE instance, const UiModuleResources* resources);
const UiDialogTemplate* ui_find_dialog(HINSTANCE instance, const char* name);

int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int size);
// Resource types and the version record.
inline const char* const RT_BITMAP = reinterpret_cast<const char*>(2);
inline const char* const RT_MENU = reinterpret_cast<const char*>(4);
inline const char* const RT_DIALOG = reinterpret_cast<const char*>(5);
inline const char* const RT_STRING = reinterpret_cast<const char*>(6);
inline const char* const RT_VERSION = reinterpret_cast<const char*>(16);
HRSRC FindResourceA(HINSTANCE instance, const char* name, const char* type);
HGLOBAL_RES LoadResource(HINSTANCE instance, HRSRC resource);
const void* LockResource(HGLOBAL_RES data);
DWORD SizeofResource(HINSTANCE instance, HRSRC resource);
// "\\" gives the fixed file information of a version block that LockResource answered.
BOOL VerQueryValueA(const void* block, const char* sub_block, void** value, UINT* length);

// Bitmaps: handles that know their size.
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_MONOCHROME = 0x1, LR_CREATEDIBSECTION = 0x2000;
struct BITMAP {
  LONG bmType, bmWidth, bmHeight, bmWidthBytes;
  WORD bmPlanes, bmBitsPixel;
  void* bmBits;
};
void* LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);
HBITMAP LoadBitmapA(HINSTANCE instance, const char* name);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
int GetObjectA(HGDIOBJ object, int size, void* out);
BOOL DeleteObject(HGDIOBJ object);

// Device contexts and drawing: real handles, no pixels.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};
struct TEXTMETRICA {
  LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth;
};
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, NOTSRCCOPY = 0x00330008;
constexpr int MM_TEXT = 1;
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, DWORD rop);
struct BLENDFUNCTION {
  BYTE BlendOp, BlendFlags, SourceConstantAlpha, AlphaFormat;
};
BOOL AlphaBlend(HDC dest, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, BLENDFUNCTION blend);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF SetTextColor(HDC dc, COLORREF color);
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL DPtoLP(HDC dc, POINT* points, int count);
HBRUSH CreateSolidBrush(COLORREF color);

// The system's stock icons and cursors (a null instance): one handle per id for the process;
// null for an id that is not stock or for a module's own.
inline const char* const IDI_WINLOGO = reinterpret_cast<const char*>(32517);
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(32512);
HICON LoadIconA(HINSTANCE instance, const char* name);
void* LoadCursorA(HINSTANCE instance, const char* name);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
constexpr int TRANSPARENT = 1, OPAQUE = 2;
int SetBkMode(HDC dc, int mode);
constexpr UINT DT_LEFT = 0x0, DT_VCENTER = 0x4, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40;
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);  // 13 pixels high, 6 wide on average
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size);
int DrawTextA(HDC dc, const char* text, int length, RECT* rect, UINT format);
HFONT ui_default_font();
HFONT CreateFontIndirectA(const LOGFONTA* description);  // a font object; nothing is rendered

// The drawing calls in the order made, for tests (recorded only while switched on; switching
// off drops what was kept): CreateCompatibleDC {dc, made}, CreateBitmap {width, height,
// planes, bits, made}, CreateCompatibleBitmap {dc, width, height, made}, SelectObject {dc,
// object, previous}, SetMapMode {dc, mode}, SetBkColor {dc, colour}, BitBlt {dest, x, y, cx,
// cy, src, sx, sy, rop}, AlphaBlend {dest, x, y, cx, cy, src, sx, sy, scx, scy, constant alpha,
// alpha format}, DeleteObject {object}, DeleteDC {dc}, SetTextColor {dc, colour}, SetBkMode
// {dc, mode}, FillRect {dc, left, top, right, bottom, the brush's colour}, DrawFocusRect {dc,
// left, top, right, bottom}, DrawTextA {dc, left, top, right, bottom, format} with its text;
// handles as integers.
struct UiGdiCall {
  std::string name;
  std::vector<intptr_t> args;
  std::string text;  // DrawTextA's
};
void ui_record_gdi(bool on);
std::vector<UiGdiCall> ui_take_gdi_calls();

// Message boxes answer what the test queued (IDOK when nothing is queued) and are recorded.
struct UiMessageBoxCall {
  HWND owner;
  std::string text, caption;
  UINT type;
};
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
void ui_queue_message_box_answer(int answer);
std::vector<UiMessageBoxCall> ui_take_message_boxes();

// Display modes: the list tests set (by default one mode, 1920 x 1080, current). The current
// mode is one of the list, or none (then ENUM_CURRENT_SETTINGS fails).
struct DEVMODEA {
  DWORD dmPelsWidth, dmPelsHeight, dmBitsPerPel, dmDisplayFrequency;
};
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;
// Mode `mode` (0, 1, ...) of the list or the current one; FALSE past the end.
BOOL EnumDisplaySettingsA(const char* device, DWORD mode, DEVMODEA* out);
void ui_set_display_modes(const std::vector<DEVMODEA>& modes, int current);

// Menus.
HMENU CreatePopupMenu();
HMENU LoadMenuA(HINSTANCE instance, const char* name);
HMENU GetSubMenu(HMENU menu, int position);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, const char* text);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
int GetMenuItemCount(HMENU menu);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);  // (UINT)-1 when absent
BOOL DestroyMenu(HMENU menu);
// The command the test queued (0 when none: the menu was dismissed). With TPM_RETURNCMD it is
// the result; otherwise WM_COMMAND is sent to `owner` when a command was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
void ui_queue_menu_answer(UINT command);

// File choosers: answer what the test queued (a path; an empty text or nothing queued: the user
// cancelled) and record what was asked.
struct OPENFILENAMEA {
  HWND hwndOwner;
  const char* lpstrFilter;  // pairs of texts, each ended by a NUL (the dialogs' '|' already replaced)
  char* lpstrFile;
  DWORD nMaxFile;
  const char* lpstrInitialDir;
  const char* lpstrTitle;
  DWORD Flags;
  const char* lpstrDefExt;
};
constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOREADONLYRETURN = 0x8000,
                OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000;
struct UiFileChooserCall {
  bool save;
  std::string filter;  // up to the first NUL
  DWORD flags;
  std::string title, default_extension, initial_folder;
};
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);
void ui_queue_file_answer(const std::string& path);
std::vector<UiFileChooserCall> ui_take_file_chooser_calls();

// The shell's verbs: nothing runs unless the host installs a hook for "open"; without one, or
// for another verb, the answer is 2 (the file was not found), as ShellExecute reports it.
using UiShellOpenHook = intptr_t (*)(HWND owner, const char* file, const char* parameters, const char* folder, int show);
void ui_set_shell_open_hook(UiShellOpenHook hook);
HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters, const char* folder,
                        int show);

// The thread keyboard hook: tests feed keys; the newest hook of the calling thread runs first
// and CallNextHookEx goes on to the older ones.
HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE instance, DWORD thread_id);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp);
// Runs the calling thread's keyboard hooks for one key; answers the chain's result.
LRESULT ui_feed_keyboard_hook(UINT vk, LPARAM key_data);

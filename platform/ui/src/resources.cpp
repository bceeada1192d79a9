// Compiled-in resources, GDI objects that draw nothing, and the message boxes, popup menus
// and keyboard hooks that tests answer.
#include <algorithm>
#include <cstring>
#include <utility>

#include "state.h"
#include "win32/module.h"
#include "win32/sync.h"

using namespace zandu_ui;

namespace {

// GDI objects: a kind and, for bitmaps, a size. Kept for the life of the process once made
// (handles are few and tests make them), so a stale handle is still safe to ask.
struct GdiObject {
  enum Kind { dc, bitmap, brush, font } kind;
  int width = 0, height = 0, bits = 0;
  COLORREF colour = 0;  // a brush's
  GdiObject* selected[4] = {};  // a DC's selected object of each kind
};

std::mutex& gdi_mutex() {
  static std::mutex m;
  return m;
}
// The objects' addresses serve as handles. Each is allocated separately, so growth of the vector
// does not move them.
std::vector<std::unique_ptr<GdiObject>>& gdi_objects() {
  static std::vector<std::unique_ptr<GdiObject>> objects;
  return objects;
}

// Takes the GDI lock itself. The mutex is not recursive, so a caller must not hold it.
GdiObject* make_gdi(GdiObject::Kind kind, int width = 0, int height = 0, int bits = 0) {
  std::lock_guard lock(gdi_mutex());
  gdi_objects().push_back(std::make_unique<GdiObject>(GdiObject{kind, width, height, bits}));
  return gdi_objects().back().get();
}

// The drawing calls kept while a test records them (under the GDI lock).
bool gdi_recording = false;
std::vector<UiGdiCall>& gdi_calls() {
  static std::vector<UiGdiCall> calls;
  return calls;
}
// Does nothing unless recording is on. The text is copied, so the record outlives the caller's
// buffer.
void record_gdi(const char* name, std::initializer_list<intptr_t> args, const char* text = nullptr, int length = -1) {
  std::lock_guard lock(gdi_mutex());
  if (!gdi_recording) return;
  std::string t;
  // A negative length means the text ends at its NUL, as in DrawTextA.
  if (text) t = length < 0 ? std::string(text) : std::string(text, size_t(length));
  gdi_calls().push_back(UiGdiCall{name, std::vector<intptr_t>(args), std::move(t)});
}
intptr_t h(const void* handle) { return reinterpret_cast<intptr_t>(handle); }

// Compares the handle with the known addresses and does not dereference it, so a foreign or null
// handle just gives null.
GdiObject* gdi(void* handle) {
  std::lock_guard lock(gdi_mutex());
  for (auto& o : gdi_objects())
    if (o.get() == handle) return o.get();
  return nullptr;
}

// Returns the registered pointer, not a copy, so the tables must stay alive for as long as the
// module is registered.
const UiModuleResources* module_resources(HINSTANCE instance) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  auto it = s.resources.find(instance);
  return it == s.resources.end() ? nullptr : it->second;
}

int resource_id(const char* name) {
  // MAKEINTRESOURCE(101) gives 101, while a real string gives -1: resources here are looked up by
  // number, not by name.
  return IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : -1;
}

// A found resource: its type and the record it points at.
struct Found {
  const char* type;
  const void* record;
  DWORD size;
};

// Menus: items that may hold a submenu.
struct Menu {
  struct Item {
    std::string text;
    UINT_PTR id;
    UINT flags;
    // Not owned; the list of all menus owns the submenus as well.
    Menu* popup;
  };
  std::vector<Item> items;
};

std::mutex& menu_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::unique_ptr<Menu>>& menus() {
  static std::vector<std::unique_ptr<Menu>> all;
  return all;
}

Menu* new_menu() {
  std::lock_guard lock(menu_mutex());
  menus().push_back(std::make_unique<Menu>());
  return menus().back().get();
}

// Returns null for a handle that is not a known menu. Menus are never removed from the list, so
// the pointer stays valid after the lock is released.
Menu* menu(HMENU handle) {
  std::lock_guard lock(menu_mutex());
  for (auto& m : menus())
    if (m.get() == handle) return m.get();
  return nullptr;
}

// Builds submenus by recursion, each as a menu of its own. An entry without text becomes a
// separator, and its own flags are dropped.
Menu* build_menu(const UiMenuItem* items, int count) {
  Menu* m = new_menu();
  for (int i = 0; i < count; ++i) {
    const UiMenuItem& it = items[i];
    m->items.push_back(Menu::Item{it.text ? it.text : "", it.id, it.text ? it.flags : MF_SEPARATOR,
                                  it.popup ? build_menu(it.popup, it.popup_count) : nullptr});
  }
  return m;
}

// By position it looks at this menu only: in a menu of three items, 2 is the last and 3 gives
// null. By command it searches depth first through the submenus, and an item that opens a submenu
// does not match by id. The pointer is good until an item is appended to the menu that holds it.
Menu::Item* menu_item(Menu* m, UINT item, UINT flags) {
  if (!m) return nullptr;
  // MF_BYCOMMAND is zero, so a call that gives neither flag searches by command.
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  for (auto& it : m->items) {
    if (!it.popup && it.id == item) return &it;
    if (it.popup)
      if (Menu::Item* sub = menu_item(it.popup, item, flags)) return sub;
  }
  return nullptr;
}

}  // namespace

HINSTANCE ui_module_instance(const void* address) {
  // One handle per module file: its path, kept once in the process's state (a language
  // library's copy of this layer and the dialog library's must agree on its instance).
  const std::string path = platform_module_path(address);
  auto& s = state();
  std::lock_guard lock(s.module_paths_mutex);
  for (auto& p : s.module_paths)
    if (*p == path) return p.get();
  // The string's address is the handle, so it has its own allocation that stays put when the list
  // grows.
  s.module_paths.push_back(std::make_unique<std::string>(path));
  return s.module_paths.back().get();
}

void ui_register_resources(HINSTANCE instance, const UiModuleResources* resources) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  // Registering again replaces the earlier table, and null removes it.
  if (resources) s.resources[instance] = resources;
  else s.resources.erase(instance);
}

const UiDialogTemplate* ui_find_dialog(HINSTANCE instance, const char* name) {
  const UiModuleResources* r = module_resources(instance);
  const int id = resource_id(name);
  if (!r) return nullptr;
  for (int i = 0; i < r->dialog_count; ++i)
    if (r->dialogs[i].id == id) return &r->dialogs[i];
  return nullptr;
}

int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int size) {
  const UiModuleResources* r = module_resources(instance);
  if (!r || !buffer || size <= 0) return 0;
  for (int i = 0; i < r->string_count; ++i) {
    if (r->strings[i].id != id) continue;
    // Leaves room for the terminator: "Preview" in a buffer of 5 is cut to "Prev", and 4 is
    // returned.
    const int n = std::min<int>(static_cast<int>(std::strlen(r->strings[i].text)), size - 1);
    std::memcpy(buffer, r->strings[i].text, static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
  }
  buffer[0] = '\0';
  return 0;
}

// The handle stands for a record in the module's tables, and the size is that of the record's
// struct. Types are compared as pointer values, which suits the RT_ constants.
HRSRC FindResourceA(HINSTANCE instance, const char* name, const char* type) {
  const UiModuleResources* r = module_resources(instance);
  const int id = resource_id(name);
  if (!r) return nullptr;
  static std::mutex m;
  static std::vector<std::unique_ptr<Found>> found;
  const void* record = nullptr;
  DWORD size = 0;
  // Of version resources, only id 1 is known.
  if (type == RT_VERSION && id == 1 && r->version) record = r->version, size = sizeof(VS_FIXEDFILEINFO);
  if (type == RT_DIALOG)
    if (const UiDialogTemplate* d = ui_find_dialog(instance, name)) record = d, size = sizeof *d;
  if (type == RT_BITMAP)
    for (int i = 0; i < r->bitmap_count; ++i)
      if (r->bitmaps[i].id == id) record = &r->bitmaps[i], size = sizeof r->bitmaps[i];
  if (!record) return nullptr;
  std::lock_guard lock(m);
  for (auto& f : found)
    if (f->record == record) return f.get();
  found.push_back(std::make_unique<Found>(Found{type, record, size}));
  return found.back().get();
}

// Loading and locking only pass on the record's address; there is nothing to copy or free.
HGLOBAL_RES LoadResource(HINSTANCE, HRSRC resource) { return resource ? static_cast<Found*>(resource)->record : nullptr; }
const void* LockResource(HGLOBAL_RES data) { return data; }
DWORD SizeofResource(HINSTANCE, HRSRC resource) { return resource ? static_cast<Found*>(resource)->size : 0; }

BOOL VerQueryValueA(const void* block, const char* sub_block, void** value, UINT* length) {
  // Only the root block is supported; a query for strings or translations fails.
  if (!block || !sub_block || !value || std::strcmp(sub_block, "\\") != 0) return FALSE;
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(block);
  // The standard signature of VS_FIXEDFILEINFO, which tells whether the block really holds that
  // struct. The returned value points into the caller's block.
  if (info->dwSignature != 0xFEEF04BDu) return FALSE;
  *value = const_cast<VS_FIXEDFILEINFO*>(info);
  if (length) *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

void* LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags) {
  if (type != IMAGE_BITMAP) return nullptr;
  const UiModuleResources* r = module_resources(instance);
  const int id = resource_id(name);
  if (!r) return nullptr;
  for (int i = 0; i < r->bitmap_count; ++i) {
    const UiBitmapResource& b = r->bitmaps[i];
    if (b.id != id) continue;
    // A zero width or height means the resource's own. Each call makes a new object, even for the
    // same bitmap.
    return make_gdi(GdiObject::bitmap, cx ? cx : b.width, cy ? cy : b.height,
                    (flags & LR_MONOCHROME) ? 1 : b.bits_per_pixel);
  }
  return nullptr;
}

HBITMAP LoadBitmapA(HINSTANCE instance, const char* name) { return LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, 0); }

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void*) {
  HBITMAP b = make_gdi(GdiObject::bitmap, width, height, static_cast<int>(bits_per_pixel));
  // The new handle is recorded as the last argument, so a test can match it with later calls that
  // use it.
  record_gdi("CreateBitmap", {width, height, static_cast<intptr_t>(planes), static_cast<intptr_t>(bits_per_pixel), h(b)});
  return b;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  HBITMAP b = make_gdi(GdiObject::bitmap, width, height, 32);
  record_gdi("CreateCompatibleBitmap", {h(dc), width, height, h(b)});
  return b;
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
  GdiObject* o = gdi(object);
  if (!o || o->kind != GdiObject::bitmap) return 0;
  // With no buffer, the answer is the size the caller must provide.
  if (!out) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  // Rows are rounded up to whole 16-bit words: 17 pixels at 1 bit give (17 + 15) / 16 = 2 words,
  // so 4 bytes.
  BITMAP b{0, o->width, o->height, ((o->width * o->bits + 15) / 16) * 2, 1, static_cast<WORD>(o->bits), nullptr};
  std::memcpy(out, &b, sizeof b);
  return sizeof b;
}

// Nothing is freed; the result only says whether the handle was ever made here.
BOOL DeleteObject(HGDIOBJ object) {
  record_gdi("DeleteObject", {h(object)});
  return gdi(object) ? TRUE : FALSE;
}

HDC GetDC(HWND) { return make_gdi(GdiObject::dc); }
int ReleaseDC(HWND, HDC dc) { return gdi(dc) ? 1 : 0; }
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  if (!paint) return nullptr;
  paint->hdc = make_gdi(GdiObject::dc);
  paint->fErase = FALSE;
  // The whole client area is reported as needing paint, whatever was invalidated.
  GetClientRect(hwnd, &paint->rcPaint);
  return paint->hdc;
}
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }
HDC CreateCompatibleDC(HDC dc) {
  HDC made = make_gdi(GdiObject::dc);
  record_gdi("CreateCompatibleDC", {h(dc), h(made)});
  return made;
}
BOOL DeleteDC(HDC dc) {
  record_gdi("DeleteDC", {h(dc)});
  return gdi(dc) ? TRUE : FALSE;
}
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  // Answers the object of the same kind selected before, or a stand-in for the DC's own one,
  // as callers select it back.
  static GdiObject* const stand_in[4] = {make_gdi(GdiObject::dc), make_gdi(GdiObject::bitmap, 1, 1, 1),
                                          make_gdi(GdiObject::brush), make_gdi(GdiObject::font)};
  GdiObject* d = gdi(dc);
  GdiObject* o = gdi(object);
  HGDIOBJ previous = nullptr;
  if (d && object) {
    // Taken only after both lookups, and released before the call is recorded, since gdi and
    // record_gdi lock the same mutex.
    std::lock_guard lock(gdi_mutex());
    // An object that is not known here still gets a non-null answer, though nothing is stored for
    // it.
    previous = stand_in[GdiObject::bitmap];
    if (o && d->kind == GdiObject::dc) {
      previous = d->selected[o->kind] ? d->selected[o->kind] : stand_in[o->kind];
      d->selected[o->kind] = o;
    }
  }
  record_gdi("SelectObject", {h(dc), h(object), h(previous)});
  return previous;
}
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop) {
  record_gdi("BitBlt", {h(dest), x, y, cx, cy, h(src), sx, sy, static_cast<intptr_t>(rop)});
  return dest ? TRUE : FALSE;
}
BOOL StretchBlt(HDC dest, int, int, int, int, HDC, int, int, int, int, DWORD) { return dest ? TRUE : FALSE; }
BOOL AlphaBlend(HDC dest, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, BLENDFUNCTION blend) {
  record_gdi("AlphaBlend", {h(dest), x, y, cx, cy, h(src), sx, sy, scx, scy, blend.SourceConstantAlpha, blend.AlphaFormat});
  return dest ? TRUE : FALSE;
}
// The colour is recorded but not kept on the DC; the previous colour is always reported as white.
// The text colour, background mode and map mode setters likewise answer a fixed value.
COLORREF SetBkColor(HDC dc, COLORREF color) {
  record_gdi("SetBkColor", {h(dc), static_cast<intptr_t>(color)});
  return 0xFFFFFF;
}
COLORREF SetTextColor(HDC dc, COLORREF color) {
  record_gdi("SetTextColor", {h(dc), static_cast<intptr_t>(color)});
  return 0;
}
int SetBkMode(HDC dc, int mode) {
  record_gdi("SetBkMode", {h(dc), mode});
  return OPAQUE;
}
int SetMapMode(HDC dc, int mode) {
  record_gdi("SetMapMode", {h(dc), mode});
  return MM_TEXT;
}
int GetMapMode(HDC) { return MM_TEXT; }
// The map mode is always MM_TEXT, where device and logical units are the same, so the points stay
// as they are.
BOOL DPtoLP(HDC, POINT*, int) { return TRUE; }
HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject* brush = make_gdi(GdiObject::brush);
  // Locked only now, because make_gdi takes the same mutex.
  std::lock_guard lock(gdi_mutex());
  brush->colour = color;
  return brush;
}

namespace {
struct StockResource {
  const char* id;
  int tag;
};
// The stock handles are addresses of these records: alike in every call and never freed.
const StockResource kStockIcons[] = {{IDI_WINLOGO, 0}};
const StockResource kStockCursors[] = {{IDC_ARROW, 0}};
template <size_t N>
void* stock(const StockResource (&table)[N], HINSTANCE instance, const char* name) {
  // Stock icons and cursors belong to no module, so a call that names an instance finds nothing.
  if (instance) return nullptr;
  for (const StockResource& r : table)
    if (r.id == name) return const_cast<StockResource*>(&r);
  return nullptr;
}
}  // namespace

HICON LoadIconA(HINSTANCE instance, const char* name) { return stock(kStockIcons, instance, name); }
void* LoadCursorA(HINSTANCE instance, const char* name) { return stock(kStockCursors, instance, name); }
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  const GdiObject* b = gdi(brush);
  // Records the brush's colour in place of its handle. An unknown brush is recorded as 0, the same
  // as a black one.
  record_gdi("FillRect", {h(dc), rect->left, rect->top, rect->right, rect->bottom,
                          static_cast<intptr_t>(b && b->kind == GdiObject::brush ? b->colour : 0)});
  return 1;
}
BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  record_gdi("DrawFocusRect", {h(dc), rect->left, rect->top, rect->right, rect->bottom});
  return TRUE;
}
BOOL GetTextMetricsA(HDC, TEXTMETRICA* m) {
  if (!m) return FALSE;
  *m = TEXTMETRICA{13, 11, 2, 0, 0, 6, 13};
  return TRUE;
}
BOOL GetTextExtentPoint32A(HDC, const char* text, int length, SIZE* size) {
  if (!size || (!text && length > 0)) return FALSE;
  *size = SIZE{6 * std::max(length, 0), 13};
  return TRUE;
}
int DrawTextA(HDC dc, const char* text, int length, RECT* rect, UINT format) {
  if (!rect) return 0;
  record_gdi("DrawTextA", {h(dc), rect->left, rect->top, rect->right, rect->bottom, static_cast<intptr_t>(format)},
             text ? text : "", text ? length : 0);
  // Always the height of one line, whatever the text or format.
  return 13;
}
void ui_record_gdi(bool on) {
  std::lock_guard lock(gdi_mutex());
  gdi_recording = on;
  // Turning recording off discards the calls not yet taken, so take them first.
  if (!on) gdi_calls().clear();
}

std::vector<UiGdiCall> ui_take_gdi_calls() {
  std::lock_guard lock(gdi_mutex());
  // Empties the list but leaves recording on.
  return std::exchange(gdi_calls(), {});
}

HFONT ui_default_font() {
  static GdiObject* font = make_gdi(GdiObject::font);
  return font;
}

// The description is not stored; each call gives a distinct font handle.
HFONT CreateFontIndirectA(const LOGFONTA* description) { return description ? make_gdi(GdiObject::font) : nullptr; }

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  // The box is recorded whether or not an answer is waiting. Answers are used in the order they
  // were queued, and without one the box returns IDOK.
  s.message_boxes.push_back(UiMessageBoxCall{owner, text ? text : "", caption ? caption : "", type});
  if (s.message_box_answers.empty()) return IDOK;
  const int answer = s.message_box_answers.front();
  s.message_box_answers.pop_front();
  return answer;
}

void ui_queue_message_box_answer(int answer) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  s.message_box_answers.push_back(answer);
}

std::vector<UiMessageBoxCall> ui_take_message_boxes() {
  auto& s = state();
  std::lock_guard lock(s.tree);
  return std::exchange(s.message_boxes, {});
}

BOOL EnumDisplaySettingsA(const char*, DWORD mode, DEVMODEA* out) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  if (!out) return FALSE;
  // With three modes set, 2 gives the last and 3 fails, which is how a caller counting upwards
  // finds the end. A current index outside the list fails as well.
  const long index = mode == ENUM_CURRENT_SETTINGS ? s.current_display_mode : static_cast<long>(mode);
  if (index < 0 || index >= static_cast<long>(s.display_modes.size())) return FALSE;
  *out = s.display_modes[static_cast<size_t>(index)];
  return TRUE;
}

void ui_set_display_modes(const std::vector<DEVMODEA>& modes, int current) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  s.display_modes = modes;
  s.current_display_mode = current;
}

HMENU CreatePopupMenu() { return new_menu(); }

HMENU LoadMenuA(HINSTANCE instance, const char* name) {
  const UiModuleResources* r = module_resources(instance);
  const int id = resource_id(name);
  if (!r) return nullptr;
  for (int i = 0; i < r->menu_count; ++i)
    if (r->menus[i].id == id) return build_menu(r->menus[i].items, r->menus[i].count);
  return nullptr;
}

HMENU GetSubMenu(HMENU handle, int position) {
  Menu* m = menu(handle);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
  return m->items[static_cast<size_t>(position)].popup;
}

BOOL AppendMenuA(HMENU handle, UINT flags, UINT_PTR id, const char* text) {
  Menu* m = menu(handle);
  if (!m) return FALSE;
  // With MF_POPUP the id parameter carries the submenu's handle, and the stored item then has id
  // 0.
  Menu* popup = (flags & MF_POPUP) ? menu(reinterpret_cast<HMENU>(id)) : nullptr;
  m->items.push_back(Menu::Item{text && !(flags & MF_SEPARATOR) ? text : "", popup ? 0 : id, flags, popup});
  return TRUE;
}

// The check argument also says how to find the item, through MF_BYPOSITION. Returns the earlier
// check state, or -1 if there is no such item.
DWORD CheckMenuItem(HMENU handle, UINT item, UINT check) {
  Menu::Item* it = menu_item(menu(handle), item, check);
  if (!it) return static_cast<DWORD>(-1);
  const DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU handle, UINT item, UINT enable) {
  Menu::Item* it = menu_item(menu(handle), item, enable);
  if (!it) return -1;
  const BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
  // Replaces both bits at once, so passing neither enables the item, and its other flags are kept.
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

int GetMenuItemCount(HMENU handle) {
  Menu* m = menu(handle);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuState(HMENU handle, UINT item, UINT flags) {
  Menu::Item* it = menu_item(menu(handle), item, flags);
  return it ? it->flags : static_cast<UINT>(-1);
}

// The menu and its items remain in the list, so the handle can still be queried afterwards.
BOOL DestroyMenu(HMENU handle) { return menu(handle) ? TRUE : FALSE; }

void ui_queue_menu_answer(UINT command) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  s.menu_answers.push_back(command);
}

// Takes the next queued command as the user's choice; with none queued the menu counts as
// dismissed. An answer is used up even if the menu then rejects it, but a call with an unknown
// menu leaves the queue alone.
BOOL TrackPopupMenu(HMENU handle, UINT flags, int, int, int, HWND owner, const RECT*) {
  if (!menu(handle)) return FALSE;
  UINT chosen = 0;
  {
    auto& s = state();
    std::lock_guard lock(s.tree);
    if (!s.menu_answers.empty()) {
      chosen = s.menu_answers.front();
      s.menu_answers.pop_front();
    }
  }
  // A command the menu does not hold, or a grayed one, is not chosen.
  if (chosen) {
    Menu::Item* it = menu_item(menu(handle), chosen, MF_BYCOMMAND);
    if (!it || (it->flags & (MF_GRAYED | MF_DISABLED))) chosen = 0;
  }
  // The caller gets the command itself, or 0 for no choice, and the owner is sent no message.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  // Posted, not sent, so the owner handles the command only when its queue is next pumped, after
  // this function has returned.
  if (chosen && !(flags & TPM_NONOTIFY)) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return TRUE;
}

HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE, DWORD thread_id) {
  if (type != WH_KEYBOARD || !proc) return nullptr;
  auto& s = state();
  std::lock_guard lock(s.tree);
  // Handles are running numbers, not addresses, so they are only good for comparison.
  HHOOK h = reinterpret_cast<HHOOK>(s.next_hook++);
  // A thread id of 0 means the calling thread here, not all threads.
  s.hooks.push_back({h, {proc, thread_id ? thread_id : GetCurrentThreadId()}});
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  auto it = std::find_if(s.hooks.begin(), s.hooks.end(), [&](auto& e) { return e.first == hook; });
  if (it == s.hooks.end()) return FALSE;
  s.hooks.erase(it);
  return TRUE;
}

namespace {

// Runs the hooks of `thread` older than `after` (all when null), newest first.
LRESULT run_hooks(DWORD thread, HHOOK after, int code, WPARAM wp, LPARAM lp) {
  // Runs at most one hook; the rest of the chain is reached only if that hook calls
  // CallNextHookEx. With A, B and C installed in that order on one thread, a key goes to C, C's
  // call leads to B, B's to A, and A's finds none and gives 0.
  HOOKPROC proc = nullptr;
  {
    auto& s = state();
    std::lock_guard lock(s.tree);
    bool past = after == nullptr;
    for (auto it = s.hooks.rbegin(); it != s.hooks.rend(); ++it) {
      if (!past) {
        // If the hook has been removed meanwhile, this is never true, so the chain ends with 0.
        past = it->first == after;
        continue;
      }
      if (it->second.second == thread) {
        proc = it->second.first;
        break;
      }
    }
  }
  // Called with the lock released, since the procedure may itself continue the chain or remove a
  // hook.
  return proc ? proc(code, wp, lp) : 0;
}

}  // namespace

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp) {
  // A null handle must not reach run_hooks, where it means starting at the newest hook: the caller
  // could then be run again without end.
  return hook ? run_hooks(GetCurrentThreadId(), hook, code, wp, lp) : 0;
}

// Only hooks installed for the calling thread see the key, so a test must feed it from that
// thread.
LRESULT ui_feed_keyboard_hook(UINT vk, LPARAM key_data) { return run_hooks(GetCurrentThreadId(), nullptr, HC_ACTION, vk, key_data); }

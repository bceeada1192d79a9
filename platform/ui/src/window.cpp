// The window tree, window procedures, focus and messages with their queues per thread.
#include <algorithm>
#include <cstring>

#include "com/stream.h"
#include "state.h"
#include "win32/process_state.h"
#include "win32/sync.h"
#include "win32/system.h"

// Keeps the window tree in a table by handle and carries messages to window procedures. Sent
// messages run at once on the calling thread through call(), under the recursive `tree` lock, so a
// procedure can call back into these functions. Posted ones wait in the queue of the window's
// thread, under `queue_mutex`, until PeekMessageA or GetMessageA takes them and DispatchMessageA
// passes them on. The text and dialog item functions are mostly thin layers over SendMessageA. A
// procedure may destroy any window, its own included, so code that goes on after a call looks the
// handle up again.
__attribute__((visibility("default"))) inline std::atomic<zandu_ui::State*> zandu_ui_state_v1{nullptr};

namespace zandu_ui {

State& state() { return platform_process_state<State, 1>(zandu_ui_state_v1); }

// The pointer is good only while the window stays in the table; after running a procedure, look it
// up again instead of keeping it.
Window* find(HWND hwnd) {
  auto& s = state();
  auto it = s.windows.find(hwnd);
  return it == s.windows.end() ? nullptr : it->second.get();
}

namespace {

LRESULT call(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc = w->proc;
  return proc ? proc(w->handle, msg, wp, lp) : DefWindowProcA(w->handle, msg, wp, lp);
}

// Parents get WM_DESTROY before their children, but WM_NCDESTROY after them, when the children are
// gone. The caller has already set `destroying` on this window.
void destroy_tree(HWND hwnd) {
  auto& s = state();
  Window* w = find(hwnd);
  if (!w) return;
  call(w, WM_DESTROY, 0, 0);
  // Children go after the parent has seen WM_DESTROY, newest last as they were made.
  for (;;) {
    w = find(hwnd);
    if (!w || w->children.empty()) break;
    // The front child is taken afresh each round, because destroying it removes it from this list.
    // The else branch drops a handle that is gone or already being destroyed, so the loop always
    // gets past it.
    HWND child = w->children.front();
    if (Window* c = find(child); c && !c->destroying) {
      c->destroying = true;
      destroy_tree(child);
    } else {
      w->children.erase(w->children.begin());
    }
  }
  // The last message the window gets; it is still in the table here, so its procedure can reach
  // its data.
  if ((w = find(hwnd))) call(w, WM_NCDESTROY, 0, 0);
  if ((w = find(hwnd))) {
    if (Window* p = find(w->parent)) {
      auto& c = p->children;
      c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
    }
    // Timers go with their window, so the clock posts no more ticks for a dead handle.
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   s.timers.end());
    if (s.focus == hwnd) s.focus = nullptr;
    s.windows.erase(hwnd);
  }
}

// A window counts as inside itself, which lets DestroyWindow treat focus on the window and on a
// descendant alike.
bool inside(HWND hwnd, HWND ancestor) {
  for (Window* w = find(hwnd); w; w = find(w->parent))
    if (w->handle == ancestor) return true;
  return false;
}

}  // namespace

}  // namespace zandu_ui

using namespace zandu_ui;

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName) return 0;
  auto& s = state();
  std::lock_guard lock(s.tree);
  const std::string key = lower(wc->lpszClassName);
  // Names compare without case, so "Button" and "BUTTON" are the same class and the second
  // registration fails.
  if (s.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  s.classes[key] = *wc;
  // The spelling as registered is kept as a string of its own, since the caller's pointer need not
  // outlive this call.
  s.class_names[key] = wc->lpszClassName;
  // The size is read after the insertion, so the first class gets 0xC001 and success is never 0.
  return static_cast<ATOM>(0xC000 + s.classes.size());
}

BOOL GetClassInfoA(HINSTANCE, const char* name, WNDCLASSA* wc) {
  if (!name || !wc) return FALSE;
  auto& s = state();
  std::lock_guard lock(s.tree);
  auto cls = s.classes.find(lower(name));
  if (cls == s.classes.end()) return FALSE;
  *wc = cls->second;
  // Points at the table's own string instead of the pointer the registering caller passed.
  wc->lpszClassName = s.class_names[cls->first].c_str();
  return TRUE;
}

BOOL UnregisterClassA(const char* name, HINSTANCE) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  return s.classes.erase(lower(name ? name : "")) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* text, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu_or_id, HINSTANCE instance, void* param) {
  auto& s = state();
  // The built-in classes have to be in the table before the lookup below.
  ui_register_controls();
  std::lock_guard lock(s.tree);
  const std::string key = lower(class_name ? class_name : "");
  auto cls = s.classes.find(key);
  if (cls == s.classes.end()) return nullptr;
  if (parent && !find(parent)) return nullptr;
  auto w = std::make_unique<Window>();
  w->class_name = s.class_names[key];
  w->text = text ? text : "";
  w->style = style;
  w->ex_style = ex_style;
  // The same argument is an id for a child window and a menu for others, so only WS_CHILD windows
  // take an id from it.
  w->id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<uintptr_t>(menu_or_id)) : 0;
  w->parent = parent;
  // A negative width or height becomes 0, so right and bottom never lie before left and top.
  w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
  w->proc = cls->second.lpfnWndProc;
  w->instance = instance;
  w->thread = GetCurrentThreadId();
  w->font = nullptr;
  HWND h = reinterpret_cast<HWND>(s.next_handle);
  // The counter only goes up, and ui_reset leaves it alone, so an old handle does not come to mean
  // a newer window.
  s.next_handle += 0x10;
  w->handle = h;
  // The control's model exists before WM_CREATE, so the class procedure can use it from its first
  // message.
  w->control = s.control_factory ? s.control_factory(key, *w) : make_control(key, *w);
  Window* raw = w.get();
  s.windows[h] = std::move(w);
  // Table and parent list are both filled before WM_CREATE, so the procedure can already use the
  // handle and be found through its parent.
  if (Window* p = find(parent)) p->children.push_back(h);
  // CREATESTRUCTA lists height before width and y before x.
  CREATESTRUCTA cs{param, instance, menu_or_id, parent, height, width, y, x, static_cast<LONG>(style), text, class_name,
                   ex_style};
  // An answer of -1 refuses the creation, and the half-made window is taken down again.
  if (call(raw, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // The procedure may have destroyed the window during WM_CREATE without answering -1.
  return find(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  Window* w = find(hwnd);
  if (!w || w->destroying) return FALSE;
  // Set before any procedure runs: a DestroyWindow on the same window from inside WM_DESTROY or
  // WM_KILLFOCUS answers FALSE instead of starting over.
  w->destroying = true;
  // Focus moves to the parent while the window is still whole, so the window that loses it still
  // gets WM_KILLFOCUS.
  if (s.focus && inside(s.focus, hwnd)) SetFocus(w->parent);
  destroy_tree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  return find(hwnd) ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  Window* w = find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETTEXT:
      w->text = lp ? reinterpret_cast<const char*>(lp) : "";
      return TRUE;
    case WM_GETTEXT:
      // wp is the buffer size with the terminator counted, so 5 lets four characters through.
      return copy_out(w->text, reinterpret_cast<char*>(lp), static_cast<int>(wp));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wp);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are for the system's own use and are masked off. The
      // close is sent as WM_CLOSE, not done here, so the window's procedure can refuse it.
      if ((wp & 0xFFF0) == SC_CLOSE) return SendMessageA(hwnd, WM_CLOSE, 0, 0);
      if ((wp & 0xFFF0) == SC_SCREENSAVE) ++s.screen_saver_starts;
      return 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!proc) return DefWindowProcA(hwnd, msg, wp, lp);
  // The procedure is called directly, not through call(), so the lock is taken here to keep the
  // rule that procedures run under `tree`.
  std::lock_guard lock(state().tree);
  return proc(hwnd, msg, wp, lp);
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    case DWLP_MSGRESULT: return w->dialog_result;
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  if (!w) return 0;
  // Read before the switch changes the field; the nested lock is fine because `tree` is recursive.
  LONG_PTR old = GetWindowLongPtrA(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_ID: w->id = static_cast<int>(value); break;
    case GWL_STYLE: w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: w->ex_style = static_cast<DWORD>(value); break;
    case GWLP_USERDATA: w->user_data = value; break;
    case DWLP_MSGRESULT: w->dialog_result = value; break;
    // An index that cannot be set changes nothing and answers 0; GWLP_HINSTANCE is one, though it
    // can be read.
    default: return 0;
  }
  return old;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  return w ? w->parent : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(state().tree);
  Window* w = find(dialog);
  if (!w) return nullptr;
  // Only direct children are searched, in the order they were made, so the first of several with
  // the same id wins.
  for (HWND c : w->children)
    if (Window* cw = find(c); cw && cw->id == id) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_ID)); }

int GetClassNameA(HWND hwnd, char* buffer, int size) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  return w ? copy_out(w->class_name, buffer, size) : 0;
}

std::vector<HWND> ui_children(HWND hwnd) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  // Hands out a copy, so the caller can destroy windows while walking the list.
  return w ? w->children : std::vector<HWND>{};
}

BOOL SetWindowTextA(HWND hwnd, const char* text) {
  return IsWindow(hwnd) ? static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : FALSE;
}

int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  // Leaves an empty text when the window is unknown or its procedure writes nothing.
  if (buffer && size > 0) buffer[0] = '\0';
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

std::string ui_window_text(HWND hwnd) {
  std::lock_guard lock(state().tree);
  // The lock is held over both calls, so another thread cannot change the text between the
  // measuring and the copying.
  const int n = GetWindowTextLengthA(hwnd);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  // The extra character makes room for the terminator; resizing to the count copied drops it
  // again.
  text.resize(static_cast<size_t>(GetWindowTextA(hwnd, text.data(), n + 1)));
  return text;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size) {
  return static_cast<UINT>(GetWindowTextA(GetDlgItem(dialog, id), buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  // The same bits read two ways: 0xFFFFFFFF gives "-1" when signed and "4294967295" when not.
  const std::string text = is_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  // Stays FALSE on every early return, which is how a caller tells a failure from a real 0.
  if (translated) *translated = FALSE;
  HWND item = GetDlgItem(dialog, id);
  if (!item) return 0;
  const std::string text = ui_window_text(item);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (is_signed && i < text.size() && text[i] == '-') negative = true, ++i;
  if (i == text.size()) return 0;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
    // Checked at each digit, so v cannot overflow however long the text is. The signed limit lets
    // 2147483648 through for the sake of -2147483648; without the minus sign it is turned down
    // below.
    if (v > (is_signed ? 0x80000000LL : 0xFFFFFFFFLL)) return 0;
  }
  if (negative) v = -v;
  if (is_signed && v > 0x7FFFFFFFLL) return 0;
  if (translated) *translated = TRUE;
  // A negative number comes back as its 32-bit pattern: "-5" gives 0xFFFFFFFB.
  return static_cast<UINT>(static_cast<uint32_t>(v));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  // With no such item the handle is null and SendMessageA answers 0, which reads as unchecked.
  return static_cast<UINT>(SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) {
  return SendMessageA(GetDlgItem(dialog, id), msg, wp, lp);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  if (!w) return FALSE;
  const bool was_disabled = (w->style & WS_DISABLED) != 0;
  if (enable) w->style &= ~WS_DISABLED;
  else w->style |= WS_DISABLED;
  // Equal values mean a real change: disabled before and enabled now, or the reverse. Setting the
  // state it already has sends nothing.
  if (was_disabled == static_cast<bool>(enable)) call(w, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int command) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  if (!w) return FALSE;
  const bool was = (w->style & WS_VISIBLE) != 0;
  // Every command but SW_HIDE just makes the window visible; the answer is whether it was visible
  // before.
  const bool now = command != SW_HIDE;
  if (now) w->style |= WS_VISIBLE;
  else w->style &= ~WS_VISIBLE;
  if (was != now) call(w, WM_SHOWWINDOW, now ? TRUE : FALSE, 0);
  return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(state().tree);
  // A window is visible only if all its ancestors are too, so hiding a parent hides its children
  // without touching their style.
  for (Window* w = find(hwnd); w; w = find(w->parent))
    if (!(w->style & WS_VISIBLE)) return FALSE;
  // An unknown handle skips the loop, so it is told apart here.
  return find(hwnd) ? TRUE : FALSE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  if (!w) return FALSE;
  RECT r = w->rect;
  // A move keeps the size: {10, 10, 110, 60} moved to 0, 0 becomes {0, 0, 100, 50}. The size step
  // below then works from the new corner.
  if (!(flags & SWP_NOMOVE)) r = {x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
  if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(width, 0), r.bottom = r.top + std::max(height, 0);
  const bool sized = r.right - r.left != w->rect.right - w->rect.left || r.bottom - r.top != w->rect.bottom - w->rect.top;
  // Stored before WM_SIZE, so a handler that asks for the rectangle gets the new one. A move alone
  // sends no message.
  w->rect = r;
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  if (sized) call(w, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(r.right - r.left), static_cast<WORD>(r.bottom - r.top)));
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = w->rect;
  return TRUE;
}

// No dirty area is recorded; painting happens when UpdateWindow sends WM_PAINT. The answer only
// tells whether the handle is null or a live window.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) { return !hwnd || IsWindow(hwnd); }

BOOL UpdateWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HWND SetFocus(HWND hwnd) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  if (hwnd && !find(hwnd)) return nullptr;
  HWND old = s.focus;
  if (old == hwnd) return old;
  // Changed before either message goes out, so a handler calling GetFocus sees the new owner.
  s.focus = hwnd;
  if (Window* o = find(old)) call(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere; then this window must not be told
  // it has it.
  if (s.focus == hwnd)
    if (Window* n = find(hwnd)) call(n, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  auto& s = state();
  std::lock_guard lock(s.tree);
  return find(s.focus) ? s.focus : nullptr;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Runs on the calling thread, even for another thread's window; the lock keeps procedures of
  // different threads from running at once.
  std::lock_guard lock(state().tree);
  Window* w = find(hwnd);
  return w ? call(w, msg, wp, lp) : 0;
}

namespace {

void post_to(DWORD thread, const MSG& m) {
  auto& s = state();
  {
    std::lock_guard lock(s.queue_mutex);
    s.queues[thread].messages.push_back(m);
  }
  // All threads wait on one condition variable, so waking a single one could pick a thread the
  // message is not for.
  s.queue_ready.notify_all();
}

bool matches(const MSG& m, HWND hwnd, UINT first, UINT last) {
  if (hwnd && m.hwnd != hwnd) return false;
  // A range of 0 to 0 means any message, not only message 0.
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// Takes (or looks at) the first matching message of this thread; the caller holds queue_mutex.
bool take(Queue& q, MSG* out, HWND hwnd, UINT first, UINT last, bool remove) {
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!matches(*it, hwnd, first, last)) continue;
    *out = *it;
    if (remove) q.messages.erase(it);
    return true;
  }
  // Quit is a flag, not a queued message: it shows only when no queued message matches, and it
  // ignores the window and range filters.
  if (q.quit) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, 0, {}};
    if (remove) q.quit = false;
    return true;
  }
  return false;
}

}  // namespace

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD thread = 0;
  {
    // `tree` is held only for the lookup. The message goes to the thread that made the window, not
    // to the caller's.
    std::lock_guard lock(state().tree);
    Window* w = find(hwnd);
    if (!w) return FALSE;
    thread = w->thread;
  }
  post_to(thread, MSG{hwnd, msg, wp, lp, ui_clock_ms(), {}});
  return TRUE;
}

BOOL PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM wp, LPARAM lp) {
  // The clock is read before post_to takes `queue_mutex`; ui_clock_ms locks the same mutex, which
  // is not recursive.
  post_to(thread_id, MSG{nullptr, msg, wp, lp, ui_clock_ms(), {}});
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  auto& s = state();
  {
    std::lock_guard lock(s.queue_mutex);
    Queue& q = s.queues[GetCurrentThreadId()];
    q.quit = true;
    q.quit_code = exit_code;
  }
  s.queue_ready.notify_all();
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  if (!msg) return FALSE;
  auto& s = state();
  std::lock_guard lock(s.queue_mutex);
  const bool got = take(s.queues[GetCurrentThreadId()], msg, hwnd, first, last, (remove & PM_REMOVE) != 0);
  // Taking the tick out lets ui_advance_clock queue the next one; a mere look leaves the timer
  // marked as queued.
  if (got && (remove & PM_REMOVE) && msg->message == WM_TIMER) {
    for (Timer& t : s.timers)
      if (t.hwnd == msg->hwnd && t.id == msg->wParam) t.queued = false;
  }
  return got ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last) {
  if (!msg) return -1;
  auto& s = state();
  std::unique_lock lock(s.queue_mutex);
  // Map references survive insertions, so this one holds while other threads add their queues
  // during the wait.
  Queue& q = s.queues[GetCurrentThreadId()];
  // The predicate only looks; the take below removes the same message, since the lock is held from
  // the moment the wait ends.
  s.queue_ready.wait(lock, [&] { return take(q, msg, hwnd, first, last, false); });
  take(q, msg, hwnd, first, last, true);
  if (msg->message == WM_TIMER) {
    for (Timer& t : s.timers)
      if (t.hwnd == msg->hwnd && t.id == msg->wParam) t.queued = false;
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    std::lock_guard lock(state().tree);
    // A timer procedure runs in place of the window procedure. A null window is a thread timer; a
    // tick whose window is gone is dropped.
    if (!msg->hwnd || find(msg->hwnd)) proc(msg->hwnd, WM_TIMER, msg->wParam, ui_clock_ms());
    return 0;
  }
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

int ui_pump_messages() {
  int n = 0;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Taking WM_QUIT cleared the flag, so it is raised again with the same code. The quit is not
      // counted in the answer.
      PostQuitMessage(static_cast<int>(m.wParam));  // left for the caller's own loop
      break;
    }
    DispatchMessageA(&m);
    ++n;
  }
  return n;
}

int GetSystemMetrics(int index) {
  // Fixed figures for a 1920 by 1080 screen, whatever the current display mode; an index not
  // listed gives 0.
  switch (index) {
    case SM_CXSCREEN: return 1920;
    case SM_CYSCREEN: return 1080;
    case SM_CXVSCROLL: case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CYMENUCHECK: return 15;
    default: return 0;
  }
}

void ui_reset() {
  auto& s = state();
  std::lock_guard lock(s.tree);
  // Windows are dropped without WM_DESTROY or any other message. Classes, the clock, the
  // resources, the display modes and the handle counter keep their values.
  s.windows.clear();
  s.timers.clear();
  s.focus = nullptr;
  s.screen_saver_starts = 0;
  s.message_box_answers.clear();
  s.message_boxes.clear();
  s.menu_answers.clear();
  s.hooks.clear();
  s.modal_hook = nullptr;
  s.modal_hook_context = nullptr;
  s.file_answers.clear();
  s.file_calls.clear();
  s.shell_open = nullptr;
  // The clipboard owns its blocks, so they are freed before the map forgets them.
  for (auto& f : s.clipboard) GlobalFree(f.second);
  s.clipboard.clear();
  s.clipboard_open = false;
  std::lock_guard qlock(s.queue_mutex);
  s.queues.clear();
}

int ui_screen_saver_starts() {
  auto& s = state();
  std::lock_guard lock(s.tree);
  return s.screen_saver_starts;
}

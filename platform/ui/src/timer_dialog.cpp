// Timers on the test clock, and dialogs made from compiled-in templates.
#include <algorithm>

#include "state.h"
#include "win32/sync.h"

using namespace zandu_ui;

// Timers live in the shared list and come due only when ui_advance_clock moves the clock: it puts
// WM_TIMER into the queue of the timer's thread, and that thread's message loop delivers it.
// Dialogs are ordinary windows of one class whose procedure asks the dialog procedure first;
// CreateDialogParamA builds the window and its items from a template, then sends WM_INITDIALOG.
// Where both locks are needed, `tree` is taken before `queue_mutex`.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  DWORD thread = GetCurrentThreadId();
  if (hwnd) {
    Window* w = find(hwnd);
    if (!w) return 0;
    thread = w->thread;
  } else {
    // The caller's id is ignored here: the first thread timer gets 0x7000, the next one above the
    // highest in use.
    id = 0x7000;  // thread timers get an id of their own
    for (const Timer& t : s.timers)
      if (!t.hwnd && t.id >= id) id = t.id + 1;
  }
  const UINT period = std::max<UINT>(elapse_ms, 10);  // the smallest period, as on the desktop
  std::lock_guard qlock(s.queue_mutex);
  for (Timer& t : s.timers) {
    if (t.hwnd == hwnd && t.id == id) {  // the same timer again: restarted
      t.period = period;
      t.next = s.clock + period;
      t.proc = proc;
      return id ? id : 1;
    }
  }
  s.timers.push_back(Timer{hwnd, id, period, s.clock + period, proc, thread});
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  std::lock_guard qlock(s.queue_mutex);
  auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == s.timers.end()) return FALSE;
  s.timers.erase(it);
  // A tick already queued for it is dropped, as the desktop does.
  for (auto& [thread, q] : s.queues) {
    auto& m = q.messages;
    m.erase(std::remove_if(m.begin(), m.end(),
                           [&](const MSG& x) { return x.message == WM_TIMER && x.hwnd == hwnd && x.wParam == id; }),
            m.end());
  }
  return TRUE;
}

void ui_advance_clock(DWORD ms) {
  auto& s = state();
  bool posted = false;
  {
    std::lock_guard lock(s.tree);
    std::lock_guard qlock(s.queue_mutex);
    s.clock += ms;
    for (Timer& t : s.timers) {
      // The signed difference keeps this right when the clock wraps: at clock 5 a timer due at
      // 0xFFFFFFFB is 10 ms late, not far ahead.
      if (static_cast<int32_t>(s.clock - t.next) < 0) continue;
      // Ticks that passed unseen fold into one, as WM_TIMER does.
      const DWORD missed = (s.clock - t.next) / t.period;
      // With period 100, due at 100 and the clock at 350, missed is 2 and the next tick is at 400,
      // so the old phase is kept.
      t.next += (missed + 1) * t.period;
      // The flag stays set until the message is taken out of the queue, so a slow reader finds one
      // tick, not a pile.
      if (t.queued) continue;
      t.queued = true;
      s.queues[t.thread].messages.push_back(
          MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), s.clock, {}});
      posted = true;
    }
  }
  if (posted) s.queue_ready.notify_all();
}

DWORD ui_clock_ms() {
  auto& s = state();
  std::lock_guard lock(s.queue_mutex);
  return s.clock;
}

int ui_timer_count(HWND hwnd) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  return static_cast<int>(std::count_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }));
}

namespace {

// The window procedure of dialogs: the dialog procedure first, the standard handling when it
// answers FALSE.
LRESULT dialog_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = find(hwnd);
  if (w && w->dialog_proc) {
    const intptr_t handled = w->dialog_proc(hwnd, msg, wp, lp);
    // For most messages a nonzero answer only means "handled" and the real result is in
    // DWLP_MSGRESULT; WM_INITDIALOG's answer is itself the result.
    if (handled) return msg == WM_INITDIALOG ? handled : GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
  }
  if (msg == WM_CLOSE) return 0;  // a dialog closes through its procedure, never by itself
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// Multiplying first keeps the precision: 7 units give 42 / 4 = 10 pixels.
LONG dlu_x(int v) { return static_cast<LONG>(v) * 6 / 4; }
LONG dlu_y(int v) { return static_cast<LONG>(v) * 13 / 8; }

}  // namespace

BOOL MapDialogRect(HWND, RECT* rect) {
  if (!rect) return FALSE;
  *rect = {dlu_x(rect->left), dlu_y(rect->top), dlu_x(rect->right), dlu_y(rect->bottom)};
  return TRUE;
}

LRESULT ui_dialog_result(HWND dialog) { return GetWindowLongPtrA(dialog, DWLP_MSGRESULT); }

HWND CreateDialogParamA(HINSTANCE instance, const char* template_name, HWND parent, DLGPROC proc, LPARAM param) {
  const UiDialogTemplate* t = ui_find_dialog(instance, template_name);
  if (!t) return nullptr;
  auto& s = state();
  std::lock_guard lock(s.tree);
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = dialog_window_proc;
    wc.lpszClassName = "#32770";
    RegisterClassA(&wc);
    return true;
  }();
  (void)registered;
  HWND dialog = CreateWindowExA(t->ex_style, "#32770", t->caption, t->style, 0, 0, dlu_x(t->cx), dlu_y(t->cy), parent, nullptr,
                                instance, nullptr);
  if (!dialog) return nullptr;
  // Set only after creation, so the dialog procedure does not see WM_CREATE.
  find(dialog)->dialog_proc = proc;
  for (int i = 0; i < t->item_count; ++i) {
    const UiDialogItem& it = t->items[i];
    if (!CreateWindowExA(0, it.class_name, it.text, it.style | WS_CHILD, dlu_x(it.x), dlu_y(it.y), dlu_x(it.cx),
                         dlu_y(it.cy), dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(it.id)), instance,
                         nullptr)) {
      // One item that cannot be made fails the whole dialog, taking the items already made with
      // it.
      DestroyWindow(dialog);
      return nullptr;
    }
  }
  SendMessageA(dialog, WM_INITDIALOG, 0, param);
  // The dialog procedure may have destroyed the dialog while handling WM_INITDIALOG.
  return IsWindow(dialog) ? dialog : nullptr;
}

// The window layer's process-wide state, once whichever module's copy runs: the window and
// class tables, the queues per thread, the timers, the clock, the focus, the resources and
// what tests feed to message boxes, menus and hooks.
#pragma once

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/resources.h"
#include "ui/window.h"

namespace zandu_ui {

// The model behind a built-in control (controls.cpp).
struct Control {
  virtual ~Control() = default;
};

struct Window {
  std::string class_name;  // as registered
  std::string text;
  DWORD style = 0, ex_style = 0;
  int id = 0;
  HWND handle = nullptr, parent = nullptr;
  std::vector<HWND> children;
  RECT rect{};  // in the parent's coordinates
  WNDPROC proc = nullptr;
  DLGPROC dialog_proc = nullptr;  // dialogs: the procedure given to CreateDialogParam
  LONG_PTR user_data = 0, dialog_result = 0;
  HINSTANCE instance = nullptr;
  HFONT font = nullptr;
  DWORD thread = 0;
  bool destroying = false;
  bool modal = false, dialog_ended = false;  // modal dialogs (modal.cpp): EndDialog was called
  INT_PTR modal_result = 0;
  std::unique_ptr<Control> control;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  DWORD next;
  TIMERPROC proc;
  DWORD thread;
  bool queued = false;
};

struct Queue {
  std::deque<MSG> messages;
  bool quit = false;
  int quit_code = 0;
};

struct State {
  uint32_t size = sizeof(State);
  uint32_t version = 1;
  std::recursive_mutex tree;  // held around every window procedure call
  std::mutex queue_mutex;
  std::condition_variable queue_ready;
  std::map<HWND, std::unique_ptr<Window>> windows;
  uintptr_t next_handle = 0x10000;
  std::map<std::string, WNDCLASSA> classes;  // by lower-case name
  std::map<std::string, std::string> class_names;
  int screen_saver_starts = 0;
  std::map<DWORD, Queue> queues;
  std::vector<Timer> timers;
  DWORD clock = 0;
  HWND focus = nullptr;
  // Resources by module (resources.cpp); instances are the module paths kept here, so every
  // module's copy of this layer gives one module the same instance.
  std::map<HINSTANCE, const UiModuleResources*> resources;
  std::vector<std::unique_ptr<std::string>> module_paths;
  std::mutex module_paths_mutex;  // its own lock: asked outside and inside window procedures
  // Fed by tests.
  std::deque<int> message_box_answers;
  std::vector<UiMessageBoxCall> message_boxes;
  std::deque<UINT> menu_answers;
  std::vector<std::pair<HHOOK, std::pair<HOOKPROC, DWORD>>> hooks;
  uintptr_t next_hook = 1;
  // Display modes (resources.cpp); the current one is an index into them, -1 for none.
  std::vector<DEVMODEA> display_modes{DEVMODEA{1920, 1080, 32, 60}};
  int current_display_mode = 0;
  // Modal dialogs, file choosers and the shell verb (modal.cpp), set by tests.
  UiModalHook modal_hook = nullptr;
  void* modal_hook_context = nullptr;
  std::deque<std::string> file_answers;  // an empty text: the user cancelled
  std::vector<UiFileChooserCall> file_calls;
  UiShellOpenHook shell_open = nullptr;
  // The clipboard (clipboard.cpp): movable memory blocks by format, and who has it open.
  std::map<UINT, void*> clipboard;
  bool clipboard_open = false;
  DWORD clipboard_thread = 0;
  // The model maker of the copy of this layer that registered the built-in classes: a control's
  // model is made by the copy whose procedure handles it, whichever module creates the window.
  std::unique_ptr<Control> (*control_factory)(const std::string& lower_class, Window& w) = nullptr;
};

// Lower-case ASCII (class names and combo texts compare without case).
inline std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Copies `text` into a caller's buffer of `size` characters, cut and terminated; answers the
// characters copied.
inline int copy_out(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

State& state();
// A window of the table, or null; the caller holds `tree`.
Window* find(HWND hwnd);
// Control models of the built-in classes.
std::unique_ptr<Control> make_control(const std::string& lower_class, Window& w);

}  // namespace zandu_ui

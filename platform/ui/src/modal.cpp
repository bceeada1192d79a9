// Modal dialogs, the file choosers and the shell's "open" verb, all answered by the test.
#include <string>

#include "state.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

using namespace zandu_ui;

namespace {

// Runs modal dialogs, file choosers and the shell's open verb without a user, taking hooks and
// queued answers from the shared state under its tree lock. A dialog is created, marked modal,
// offered to the hook and then pumped until EndDialog stores a result or the window is gone. Hooks
// and answers must be set before the call that uses them. A window that has vanished counts as
// ended and leaves the caller's result as it was.
bool ended(HWND dialog, INT_PTR* result) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  Window* w = find(dialog);
  if (!w) return true;
  if (!w->dialog_ended) return false;
  *result = w->modal_result;
  return true;
}

}  // namespace

void ui_set_modal_hook(UiModalHook hook, void* context) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  s.modal_hook = hook;
  s.modal_hook_context = context;
}

INT_PTR DialogBoxParamA(HINSTANCE instance, const char* template_name, HWND parent, DLGPROC proc, LPARAM param) {
  HWND dialog = CreateDialogParamA(instance, template_name, parent, proc, param);
  if (!dialog) return -1;
  {
    auto& s = state();
    std::lock_guard lock(s.tree);
    // EndDialog refuses windows without this mark, so it must be set before the hook or the loop
    // can end the dialog.
    if (Window* w = find(dialog)) w->modal = true;
  }
  // EnableWindow returns nonzero if the window was disabled before, so an owner that was already
  // disabled is not enabled at the end.
  const bool owner_was_enabled = parent && !EnableWindow(parent, FALSE);
  ShowWindow(dialog, SW_SHOW);  // a modal dialog shows itself, whatever its template's style
  UiModalHook hook;
  void* context;
  {
    auto& s = state();
    std::lock_guard lock(s.tree);
    // Copied out under the lock and called after it is released, so the hook does not run with
    // this lock held.
    hook = s.modal_hook;
    context = s.modal_hook_context;
  }
  if (hook) hook(dialog, context);
  INT_PTR result = IDCANCEL;
  // The loop pumps the thread's queue until EndDialog. Once the queue runs dry the user is
  // taken to press Escape (WM_COMMAND IDCANCEL), so a dialog nobody ends never blocks.
  bool escaped = false;
  for (;;) {
    if (ended(dialog, &result)) break;
    MSG m;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // The quit message is posted again so that the outer message loop also sees it and stops.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      DispatchMessageA(&m);
      continue;
    }
    // The second time the queue is empty the loop gives up, and the result is still IDCANCEL if no
    // one called EndDialog.
    if (escaped) break;
    escaped = true;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (owner_was_enabled) EnableWindow(parent, TRUE);
  return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  Window* w = find(dialog);
  if (!w || !w->modal) return FALSE;
  // Only records the result; DialogBoxParamA destroys the window when its loop next looks.
  w->dialog_ended = true;
  w->modal_result = result;
  return TRUE;
}

namespace {

BOOL choose_file(OPENFILENAMEA* ofn, bool save) {
  if (!ofn) return FALSE;
  std::string answer;
  {
    auto& m = state();
    std::lock_guard lock(m.tree);
    // Recorded before any answer is looked up, so cancelled choosers are listed too.
    m.file_calls.push_back(UiFileChooserCall{save, ofn->lpstrFilter ? ofn->lpstrFilter : "", ofn->Flags,
                                             ofn->lpstrTitle ? ofn->lpstrTitle : "",
                                             ofn->lpstrDefExt ? ofn->lpstrDefExt : "",
                                             ofn->lpstrInitialDir ? ofn->lpstrInitialDir : ""});
    if (m.file_answers.empty()) return FALSE;
    answer = m.file_answers.front();
    m.file_answers.pop_front();
  }
  // An empty answer acts as Cancel. It has already left the queue, as has one that does not fit.
  if (answer.empty() || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  // The terminator needs a byte as well: a path of 259 characters fits a buffer of 260, one of 260
  // does not.
  if (answer.size() + 1 > ofn->nMaxFile) return FALSE;  // the buffer is too small
  copy_out(answer, ofn->lpstrFile, static_cast<int>(ofn->nMaxFile));
  return TRUE;
}

}  // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return choose_file(ofn, false); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return choose_file(ofn, true); }

void ui_queue_file_answer(const std::string& path) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  s.file_answers.push_back(path);
}

std::vector<UiFileChooserCall> ui_take_file_chooser_calls() {
  auto& s = state();
  std::lock_guard lock(s.tree);
  std::vector<UiFileChooserCall> calls;
  calls.swap(s.file_calls);
  return calls;
}

void ui_set_shell_open_hook(UiShellOpenHook hook) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  s.shell_open = hook;
}

HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters, const char* folder,
                        int show) {
  UiShellOpenHook hook;
  {
    auto& s = state();
    std::lock_guard lock(s.tree);
    hook = s.shell_open;
  }
  // Nothing runs without a host's hook: the answer of a file that cannot be opened (2).
  const intptr_t answer = hook && verb && std::string(verb) == "open" && file ? hook(owner, file, parameters, folder, show) : 2;
  return reinterpret_cast<HINSTANCE>(answer);
}

// Runs the settings dialog with its real pages over the headless window layer and acts on it as
// a user does: picks in combo boxes, typing into edits that then lose the focus, clicks, spins,
// slider codes and tab changes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pages.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace mpgdlg_test {

// The actions of the current run, called once the dialog is up (and again for a nested modal
// dialog, with that dialog).
inline std::function<void(HWND)>& page_actions() {
  static std::function<void(HWND)> act;
  return act;
}
// What a nested modal dialog (the matrix dialog) does once it is up.
inline std::function<void(HWND)>& nested_actions() {
  static std::function<void(HWND)> act;
  return act;
}
inline void run_page_actions(HWND dialog, void*) {
  ui_pump_messages();  // the posted start-tab command
  if (page_actions()) page_actions()(dialog);
}

// The page of a template in a dialog.
inline settings_page* page_of(settings_dialog& d, int template_id) {
  for (int i = 0; i < 5; ++i)
    if (settings_page* p = d.page(i); p && p->template_id() == template_id) return p;
  return nullptr;
}
inline int tab_of(settings_dialog& d, int template_id) {
  for (int i = 0; i < 5; ++i)
    if (settings_page* p = d.page(i); p && p->template_id() == template_id) return i;
  return -1;
}

// Shows the page of a template through its tab.
inline HWND show_page(settings_dialog& d, int template_id) {
  ui_tab_pick(GetDlgItem(d.hwnd(), DLG_ID_TABS), tab_of(d, template_id));
  settings_page* p = page_of(d, template_id);
  return p ? p->hwnd() : nullptr;
}

// The item data of every entry of a combo box.
inline std::vector<long> combo_entries(HWND page, int id) {
  std::vector<long> out;
  const int n = int(SendDlgItemMessageA(page, id, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) out.push_back(long(SendDlgItemMessageA(page, id, CB_GETITEMDATA, WPARAM(i), 0)));
  return out;
}
inline long combo_selection(HWND page, int id) {
  const LRESULT i = SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
  return i < 0 ? -1 : long(SendDlgItemMessageA(page, id, CB_GETITEMDATA, WPARAM(i), 0));
}
// Picks the entry with the item data as the user does; false without one.
inline bool pick(HWND page, int id, long data) {
  const std::vector<long> e = combo_entries(page, id);
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i] == data) {
      ui_combo_pick(GetDlgItem(page, id), int(i));
      return true;
    }
  return false;
}
// Types a text into an edit and moves the focus on, so the edit is applied.
inline void enter(HWND page, int id, const std::string& text) {
  HWND edit = GetDlgItem(page, id);
  SetFocus(edit);
  SetWindowTextA(edit, text.c_str());
  SetFocus(page);
}
inline std::string text_of(HWND page, int id) { return ui_window_text(GetDlgItem(page, id)); }
inline void click(HWND page, int id) { ui_click(GetDlgItem(page, id), 1, 1); }
// One arrow step of an up-down control.
inline void spin(HWND page, int id, bool up) {
  SetFocus(GetDlgItem(page, id));
  ui_key(up ? VK_UP : VK_DOWN);
}
inline void press(HWND dialog, int id) { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), 0); }

// The message boxes shown since the last call.
inline std::vector<std::string> message_texts() {
  std::vector<std::string> out;
  for (const UiMessageBoxCall& m : ui_take_message_boxes()) out.push_back(m.text);
  return out;
}

// Runs the dialog with every page the record enables; the result of the modal run.
inline INT_PTR run_dialog(const sibling_libraries& libs, mpeg_dialog_params* record,
                          const std::function<void(settings_dialog&)>& act) {
  ui_reset();
  ui_register_controls();
  ui_set_modal_hook(&run_page_actions, nullptr);
  settings_dialog d(104, libs, record, nullptr, "");
  add_standard_pages(d);
  bool first = true;
  page_actions() = [&](HWND dialog) {
    if (!first) {
      if (nested_actions()) nested_actions()(dialog);
      return;
    }
    first = false;
    act(d);
    (void)dialog;
  };
  const INT_PTR r = d.run();
  page_actions() = nullptr;
  nested_actions() = nullptr;
  return r;
}

}  // namespace mpgdlg_test

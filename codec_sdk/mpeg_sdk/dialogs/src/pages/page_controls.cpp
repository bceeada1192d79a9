/*
 * Thin wrappers that turn a dialog page and a control id into the Win32 calls for combo boxes,
 * edits, spins, sliders and message boxes. The controls themselves hold the state, so a page fills
 * them from its settings block and reads them back through the matching call. Combo entries are
 * found by item data and not by position, which lets a page leave entries out without renumbering
 * the rest. The wheel handling at the end differs: it fills a list owned by the page and needs the
 * page's child windows to exist already.
 */
#include "page_controls.h"

#include <memory>

#include <cctype>
#include <climits>
#include <cstdio>

#include "dialog_strings.h"
#include "pages.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace page_ui {

namespace {
LRESULT send(HWND page, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendDlgItemMessageA(page, id, msg, wp, lp); }
}  // namespace

void combo_clear(HWND page, int id) { send(page, id, CB_RESETCONTENT); }

int combo_add(HWND page, int id, const std::string& text, LPARAM data) {
  const std::string entry = " " + text;
  const int index = int(send(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str())));
  // CB_ERR and CB_ERRSPACE are both negative, so a failed add sets no item data and the caller
  // gets the negative result.
  if (index >= 0) send(page, id, CB_SETITEMDATA, WPARAM(index), data);
  return index;
}

int combo_add_id(HWND page, int id, unsigned string_id, LPARAM data) {
  return combo_add(page, id, dialog_string(string_id), data);
}

int combo_count(HWND page, int id) { return int(send(page, id, CB_GETCOUNT)); }

LPARAM combo_selected(HWND page, int id) {
  const LRESULT i = send(page, id, CB_GETCURSEL);
  // An entry whose item data is -1 would look the same as no selection.
  return i < 0 ? -1 : send(page, id, CB_GETITEMDATA, WPARAM(i));
}

void combo_select(HWND page, int id, LPARAM data) {
  const int n = combo_count(page, id);
  for (int i = 0; i < n; ++i)
    if (send(page, id, CB_GETITEMDATA, WPARAM(i)) == data) {
      send(page, id, CB_SETCURSEL, WPARAM(i));
      return;
    }
  // The fallback changes only the control, not the value the caller holds. On an empty list it
  // selects nothing, and combo_selected then answers -1.
  send(page, id, CB_SETCURSEL, 0);
}

bool combo_has(HWND page, int id, LPARAM data) {
  const int n = combo_count(page, id);
  for (int i = 0; i < n; ++i)
    if (send(page, id, CB_GETITEMDATA, WPARAM(i)) == data) return true;
  return false;
}

void enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE); }

void show(HWND page, int id, bool on) {
  HWND w = GetDlgItem(page, id);
  ShowWindow(w, on ? SW_SHOW : SW_HIDE);
  EnableWindow(w, on ? TRUE : FALSE);
}

bool checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void set_check(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

void set_text(HWND page, int id, const std::string& text) { SetDlgItemTextA(page, id, text.c_str()); }

std::string text(HWND page, int id) { return ui_window_text(GetDlgItem(page, id)); }

void set_number(HWND page, int id, long long value) { set_text(page, id, std::to_string(value)); }

// Parsing stops at the first character that is not a digit: " -12kb" gives -12, and an empty edit
// gives 0.
int64_t read_number(HWND page, int id) {
  const std::string t = text(page, id);
  size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  // Saturates far outside every range the pages accept.
  int64_t v = 0;
  // Once v reaches INT64_MAX / 100 further digits are skipped, so neither the multiplication nor
  // the final negation can overflow.
  for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
    if (v < INT64_MAX / 100) v = v * 10 + (t[i] - '0');
  return negative ? -v : v;
}

bool has_focus(HWND page, int id) {
  HWND w = GetDlgItem(page, id);
  // GetFocus is null when no window of this thread has the focus; testing w first keeps a missing
  // control from matching that null.
  return w && GetFocus() == w;
}

void spin_range(HWND page, int id, int low, int high) { send(page, id, UDM_SETRANGE32, WPARAM(low), LPARAM(high)); }
void spin_pos(HWND page, int id, int pos) { send(page, id, UDM_SETPOS32, 0, LPARAM(pos)); }
void spin_get_range(HWND page, int id, int* low, int* high) {
  send(page, id, UDM_GETRANGE32, reinterpret_cast<WPARAM>(low), reinterpret_cast<LPARAM>(high));
}

void slider_setup(HWND page, int id, int low, int high, int line, int page_size) {
  // The WPARAM is the redraw flag, so the slider repaints once, after both ends are set.
  send(page, id, TBM_SETRANGEMIN, FALSE, low);
  send(page, id, TBM_SETRANGEMAX, TRUE, high);
  send(page, id, TBM_SETLINESIZE, 0, line);
  send(page, id, TBM_SETPAGESIZE, 0, page_size);
}
void slider_pos(HWND page, int id, int pos) { send(page, id, TBM_SETPOS, TRUE, pos); }
int slider_get(HWND page, int id) { return int(send(page, id, TBM_GETPOS)); }
void slider_range(HWND page, int id, int* low, int* high) {
  *low = int(send(page, id, TBM_GETRANGEMIN));
  *high = int(send(page, id, TBM_GETRANGEMAX));
}

void format_message(HWND page, const page_context* context, unsigned string_id, long long value) {
  char text[512];
  // The cast to int matches a %d in the format string; passing the long long itself would not.
  std::snprintf(text, sizeof(text), dialog_string(string_id).c_str(), int(value));
  MessageBoxA(page, text, context->caption.c_str(), MB_OK | MB_ICONERROR);
}

void range_message(HWND page, const page_context* context, long long low, long long high) {
  char text[512];
  std::snprintf(text, sizeof(text), dialog_string(DLG_STR_RANGE).c_str(), int(low), int(high));
  MessageBoxA(page, text, context->caption.c_str(), MB_OK | MB_ICONERROR);
}

void string_message(HWND page, const page_context* context, unsigned string_id) {
  MessageBoxA(page, dialog_string(string_id).c_str(), context->caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace page_ui

void wheel_proof_page::swallow_wheel() {
  // Dropping the old wrappers first keeps a second call from holding two for one combo box.
  combos_.clear();
  for (HWND child : ui_children(hwnd())) {
    char name[32] = {};
    GetClassNameA(child, name, sizeof(name));
    if (std::string(name) != "ComboBox") continue;
    combos_.push_back(std::make_unique<wheel_proof_combo>());
    combos_.back()->attach(child);
  }
}

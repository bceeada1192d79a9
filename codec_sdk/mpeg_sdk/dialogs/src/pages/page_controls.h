// The few control operations the pages repeat, over the window layer: combo boxes with item data
// (every entry one blank and its text), enabling and hiding, numbers in edits, spins and sliders,
// and the range message of a refused entry.
#pragma once

#include <cstdint>
#include <string>

#include "mpgcheck.h"
#include "settings_dialog.h"
#include "ui/types.h"

namespace page_ui {

// A value within lo..hi, and a value among a few.
inline bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }
template <class... T>
bool one_of(int v, T... values) {
  return ((v == values) || ...);
}

void combo_clear(HWND page, int id);
// Adds " " + text with its item data; answers the entry's index.
int combo_add(HWND page, int id, const std::string& text, LPARAM data);
int combo_add_id(HWND page, int id, unsigned string_id, LPARAM data);
int combo_count(HWND page, int id);
// The item data of the selection, or -1 without one.
LPARAM combo_selected(HWND page, int id);
// Selects the first entry holding `data`, else entry 0.
void combo_select(HWND page, int id, LPARAM data);
bool combo_has(HWND page, int id, LPARAM data);

void enable(HWND page, int id, bool on);
// Shown and enabled, or hidden and disabled.
void show(HWND page, int id, bool on);
bool checked(HWND page, int id);
void set_check(HWND page, int id, bool on);

void set_text(HWND page, int id, const std::string& text);
std::string text(HWND page, int id);
void set_number(HWND page, int id, long long value);
// The edit's text as a 64-bit number (a sign and digits after blanks; 0 without digits).
int64_t read_number(HWND page, int id);
bool has_focus(HWND page, int id);

void spin_range(HWND page, int id, int low, int high);
void spin_pos(HWND page, int id, int pos);
void spin_get_range(HWND page, int id, int* low, int* high);
void slider_setup(HWND page, int id, int low, int high, int line, int page_size);
void slider_pos(HWND page, int id, int pos);
int slider_get(HWND page, int id);
void slider_range(HWND page, int id, int* low, int* high);

// Shows string 1326 ("Entry must be in the range %d .. %d.") with the range, captioned with
// the dialog's caption.
void range_message(HWND page, const page_context* context, long long low, long long high);
// A message box with a string-table format and one number.
void format_message(HWND page, const page_context* context, unsigned string_id, long long value);
void string_message(HWND page, const page_context* context, unsigned string_id);

}  // namespace page_ui

// The summary list of the settings dialog: an owner-drawn list box whose lines carry their text
// colour as item data (0 for an ordinary line), with the caret on the first error and the
// first warning, a horizontal range as wide as the widest line, and a one-entry context menu
// that copies every line to the clipboard; and the pages' combo box that ignores the wheel.
#pragma once

#include <string>

#include "ui/types.h"

// How one line is painted: the background fill (when `fill`), a toggled focus rectangle and
// the text colour, from the item's colour and WM_DRAWITEM's action and state.
struct summary_line_paint {
  bool fill = false;
  COLORREF background = 0;
  bool toggle_focus = false;
  COLORREF text = 0;
};
summary_line_paint summary_line_colours(COLORREF item_colour, UINT action, UINT state);

// A control whose window procedure is taken over (subclassed) by its object, given back when
// the object goes while the window still exists.
class subclassed_control {
 public:
  subclassed_control() = default;
  ~subclassed_control();
  subclassed_control(const subclassed_control&) = delete;
  subclassed_control& operator=(const subclassed_control&) = delete;
  HWND hwnd() const { return hwnd_; }

 protected:
  void subclass(HWND hwnd, WNDPROC proc);
  // The object of a subclassed window, and the procedure it replaced.
  static subclassed_control* owner_of(HWND hwnd);
  WNDPROC original() const { return original_; }

 private:
  HWND hwnd_ = nullptr;
  WNDPROC original_ = nullptr;
};

// The standard copy command of the context menu.
constexpr UINT SUMMARY_COPY_COMMAND = 57634;

class summary_list_box : public subclassed_control {
 public:
  // Takes over the list box (its right button and context menu).
  void attach(HWND list) { subclass(list, &subclass_proc); }

  int add_line(const char* text);
  int add_colored_line(const char* text, COLORREF colour);
  int add_error_line(const char* text);
  int add_warning_line(const char* text);
  void reset_lines();
  void set_warning_colour(COLORREF colour) { warning_colour_ = colour; }
  COLORREF error_colour() const { return error_colour_; }
  COLORREF warning_colour() const { return warning_colour_; }
  // Sets the popup text (at most 127 characters) and answers the position just past its NUL;
  // a null or empty text changes nothing and comes back unchanged.
  const char* set_popup_text(const char* text);
  const std::string& popup_text() const { return popup_text_; }
  // Every line followed by CR LF, as one NUL-terminated text on the clipboard (nothing for an
  // empty list).
  void copy_to_clipboard();

  // The row height: the system's menu check-mark height.
  static int item_height();
  // Paints one line as its owner's WM_DRAWITEM asks (a valid item only): the background fill,
  // the focus rectangle, then the text in the line's colour on a transparent background,
  // vertically centred on one line, tabs expanded when the list uses tab stops. The device
  // context's text colour and background mode are given back.
  void draw_item(const DRAWITEMSTRUCT& item);

 private:
  static LRESULT subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  int add_marked(const char* text, COLORREF colour, bool* caret_taken);

  std::string popup_text_ = "Copy to clipboard";
  bool error_caret_ = false, warning_caret_ = false;
  int widest_ = 0;
  COLORREF error_colour_ = 0x0000FF;
  COLORREF warning_colour_ = 0x00AFFF;
};

// The pages' combo box: it answers the mouse wheel as handled without acting, so turning the
// wheel over a page does not change its choice.
class wheel_proof_combo : public subclassed_control {
 public:
  void attach(HWND combo) { subclass(combo, &subclass_proc); }

 private:
  static LRESULT subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};

// The summary list over the headless window layer: line colours, the caret, the horizontal
// range, the context menu's copy and the popup text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/stream.h"
#include "summary_list.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace {

LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MEASUREITEM) {
    reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = UINT(summary_list_box::item_height());
    return TRUE;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

class MpgdlgSummaryList : public testing::Test {
 protected:
  void SetUp() override {
    ui_reset();
    ui_register_controls();
    static bool once = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = owner_proc;
      wc.lpszClassName = "MpgdlgSummaryOwner";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(once);
    owner = CreateWindowExA(0, "MpgdlgSummaryOwner", "", 0, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    list = CreateWindowExA(0, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0,
                           0, 200, 100, owner, reinterpret_cast<HMENU>(1040), nullptr, nullptr);
    box.attach(list);
  }
  void TearDown() override { ui_reset(); }
  LRESULT send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(list, msg, wp, lp); }
  HWND owner = nullptr, list = nullptr;
  summary_list_box box;
};

TEST(MpgdlgSummaryLineColours, ByActionAndState) {
  const COLORREF red = 0x0000FF;
  struct row {
    COLORREF item;
    UINT action, state;
    bool fill;
    COLORREF background, text;
    bool focus;
  };
  const row rows[] = {
      {0, ODA_DRAWENTIRE, 0, false, 0, GetSysColor(COLOR_WINDOWTEXT), false},
      {0, ODA_DRAWENTIRE, ODS_SELECTED, true, 0, GetSysColor(COLOR_HIGHLIGHTTEXT), false},
      {0, ODA_SELECT, 0, true, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT), false},
      {0, ODA_DRAWENTIRE, ODS_DISABLED, false, 0, GetSysColor(COLOR_GRAYTEXT), false},
      {0, ODA_FOCUS, ODS_SELECTED | ODS_FOCUS, false, 0, GetSysColor(COLOR_WINDOWTEXT), true},
      {red, ODA_DRAWENTIRE, 0, false, 0, red, false},
      {red, ODA_SELECT, ODS_SELECTED, true, red, 0xFFFF00, false},  // the complement of red
      {0x00AFFF, ODA_DRAWENTIRE, ODS_SELECTED, true, 0x00AFFF, 0xFF5000, false},
      {red, ODA_DRAWENTIRE, ODS_DISABLED, false, 0, GetSysColor(COLOR_GRAYTEXT), false},
  };
  for (const row& r : rows) {
    const summary_line_paint p = summary_line_colours(r.item, r.action, r.state);
    SCOPED_TRACE(testing::Message() << std::hex << r.item << " " << r.action << " " << r.state);
    EXPECT_EQ(p.fill, r.fill);
    if (r.fill) {
      EXPECT_EQ(p.background, r.background);
    }
    EXPECT_EQ(p.text, r.text);
    EXPECT_EQ(p.toggle_focus, r.focus);
  }
}

// The caret moves to the first error (a later warning leaves it there), and again after a reset.
TEST_F(MpgdlgSummaryList, CaretOnTheFirstError) {
  EXPECT_EQ(send(LB_GETITEMHEIGHT), GetSystemMetrics(SM_CYMENUCHECK));
  box.add_line("settings");
  box.add_error_line("first error");
  box.add_error_line("second error");
  box.add_warning_line("a warning");
  EXPECT_EQ(send(LB_GETCARETINDEX), 1);
  EXPECT_EQ(COLORREF(send(LB_GETITEMDATA, 1)), box.error_colour());
  EXPECT_EQ(COLORREF(send(LB_GETITEMDATA, 3)), box.warning_colour());
  EXPECT_EQ(send(LB_GETITEMDATA, 0), 0);
  box.reset_lines();
  EXPECT_EQ(send(LB_GETCOUNT), 0);
  box.add_warning_line("warning first");
  EXPECT_EQ(send(LB_GETCARETINDEX), 0);
  box.add_line("x");
  box.add_error_line("error after a reset");
  EXPECT_EQ(send(LB_GETCARETINDEX), 2);
  // The dialog's warnings-as-errors flag sets the warning colour to the error colour.
  box.set_warning_colour(255);
  box.add_warning_line("red warning");
  EXPECT_EQ(send(LB_GETITEMDATA, 3), 255);
}

// Each line's painting, call by call: the background fill (the item's colour for a selected
// line, the window colour when only the selection is drawn) with a brush given back, the focus
// rectangle, the text colour
// and a transparent background around the text drawn on one line, vertically centred; the
// device context's text colour and mode given back. Items outside the list paint nothing.
TEST_F(MpgdlgSummaryList, DrawItemCallByCall) {
  box.add_line("plain\tline");
  box.add_error_line("an error");
  HDC dc = GetDC(owner);
  const intptr_t d = reinterpret_cast<intptr_t>(dc);
  const RECT at{0, 14, 200, 28};
  auto draw = [&](UINT id, UINT action, UINT state) {
    DRAWITEMSTRUCT item{ODT_LISTBOX, 1040, id, action, state, list, dc, at,
                        UINT_PTR(send(LB_GETITEMDATA, WPARAM(id)))};
    ui_record_gdi(true);
    box.draw_item(item);
    std::vector<UiGdiCall> calls = ui_take_gdi_calls();
    ui_record_gdi(false);
    return calls;
  };
  using args = std::vector<intptr_t>;
  const intptr_t one_line = intptr_t(DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  struct row {
    UINT id, action, state;
    std::vector<std::pair<std::string, args>> calls;
    std::string text;
  };
  const intptr_t window = intptr_t(GetSysColor(COLOR_WINDOW)), window_text = intptr_t(GetSysColor(COLOR_WINDOWTEXT));
  const intptr_t error = intptr_t(box.error_colour()), error_selected = 0xFFFF00;
  const row rows[] = {
      {0, ODA_DRAWENTIRE, 0,
       {{"SetTextColor", {d, window_text}}, {"SetBkMode", {d, TRANSPARENT}}, {"DrawTextA", {d, 0, 14, 200, 28, one_line}},
        {"SetBkMode", {d, OPAQUE}}, {"SetTextColor", {d, 0}}},
       "plain\tline"},
      {1, ODA_DRAWENTIRE, ODS_SELECTED,
       {{"FillRect", {d, 0, 14, 200, 28, error}}, {"DeleteObject", {}}, {"SetTextColor", {d, error_selected}}, {"SetBkMode", {d, TRANSPARENT}},
        {"DrawTextA", {d, 0, 14, 200, 28, one_line}}, {"SetBkMode", {d, OPAQUE}}, {"SetTextColor", {d, 0}}},
       "an error"},
      {1, ODA_SELECT | ODA_FOCUS, 0,
       {{"FillRect", {d, 0, 14, 200, 28, window}}, {"DeleteObject", {}}, {"DrawFocusRect", {d, 0, 14, 200, 28}},
        {"SetTextColor", {d, error}}, {"SetBkMode", {d, TRANSPARENT}}, {"DrawTextA", {d, 0, 14, 200, 28, one_line}},
        {"SetBkMode", {d, OPAQUE}}, {"SetTextColor", {d, 0}}},
       "an error"},
      {2, ODA_DRAWENTIRE, 0, {}, ""},
      {UINT(-1), ODA_FOCUS, 0, {}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.id << " " << r.action << " " << r.state);
    const std::vector<UiGdiCall> calls = draw(r.id, r.action, r.state);
    ASSERT_EQ(calls.size(), r.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].name, r.calls[i].first) << i;
      if (calls[i].name == "DeleteObject") continue;  // the fill's brush, given back
      EXPECT_EQ(calls[i].args, r.calls[i].second) << i;
      if (calls[i].name == "DrawTextA") {
        EXPECT_EQ(calls[i].text, r.text);
      }
    }
  }
  // A list with tab stops expands them.
  SetWindowLongPtrA(list, GWL_STYLE, GetWindowLongPtrA(list, GWL_STYLE) | LBS_USETABSTOPS);
  const std::vector<UiGdiCall> calls = draw(0, ODA_DRAWENTIRE, 0);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2].args.back(), one_line | intptr_t(DT_EXPANDTABS));
  ReleaseDC(owner, dc);
}

// The horizontal range is at least the widest line plus one average character, and a reset
// clears it.
TEST_F(MpgdlgSummaryList, ExtentFollowsTheWidestLine) {
  const std::string wide(100, 'w');
  TEXTMETRICA tm{};
  HDC dc = GetDC(list);
  GetTextMetricsA(dc, &tm);
  SIZE size{};
  GetTextExtentPoint32A(dc, wide.c_str(), int(wide.size()), &size);
  ReleaseDC(list, dc);
  box.add_line(wide.c_str());
  EXPECT_GE(send(LB_GETHORIZONTALEXTENT), size.cx + tm.tmAveCharWidth);
  EXPECT_GT(size.cx, 200);  // wider than the list
  const LRESULT extent = send(LB_GETHORIZONTALEXTENT);
  box.add_line("short");
  EXPECT_EQ(send(LB_GETHORIZONTALEXTENT), extent);
  box.reset_lines();
  EXPECT_EQ(send(LB_GETHORIZONTALEXTENT), 0);
}

// The context menu's one entry copies every line with CR LF into one NUL-terminated text.
TEST_F(MpgdlgSummaryList, RightClickCopiesTheList) {
  ui_queue_menu_answer(SUMMARY_COPY_COMMAND);
  ui_right_click(list, 5, 5);  // an empty list copies nothing
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  box.add_line("a");
  box.add_error_line("bc");
  ui_queue_menu_answer(SUMMARY_COPY_COMMAND);
  ui_right_click(list, 5, 5);
  void* block = GetClipboardData(CF_TEXT);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(GlobalSize(block), 8u);
  const char* text = static_cast<const char*>(GlobalLock(block));
  EXPECT_EQ(std::string(text, 8), std::string("a\r\nbc\r\n", 8));
  GlobalUnlock(block);
  // A dismissed menu copies nothing more.
  box.add_line("d");
  ui_right_click(list, 5, 5);
  EXPECT_EQ(GlobalSize(GetClipboardData(CF_TEXT)), 8u);
}

// set_popup_text walks a list of NUL-separated texts.
TEST_F(MpgdlgSummaryList, PopupTextWalksAList) {
  EXPECT_EQ(box.popup_text(), "Copy to clipboard");
  const char texts[] = "Kopieren\0Copier\0";
  const char* next = box.set_popup_text(texts);
  EXPECT_EQ(box.popup_text(), "Kopieren");
  EXPECT_EQ(next, texts + 9);
  next = box.set_popup_text(next);
  EXPECT_EQ(box.popup_text(), "Copier");
  EXPECT_EQ(box.set_popup_text(next), next);  // the empty text ends the list
  EXPECT_EQ(box.set_popup_text(nullptr), nullptr);
  EXPECT_EQ(box.popup_text(), "Copier");
  const std::string long_text(200, 'x');
  box.set_popup_text(long_text.c_str());
  EXPECT_EQ(box.popup_text().size(), 127u);
}

// The pages' combo box swallows the wheel; a plain one steps its choice.
TEST_F(MpgdlgSummaryList, ComboIgnoresTheWheel) {
  HWND plain = CreateWindowExA(0, "ComboBox", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 80, 80, owner,
                               reinterpret_cast<HMENU>(1041), nullptr, nullptr);
  HWND page_combo = CreateWindowExA(0, "ComboBox", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 80, 80, owner,
                                    reinterpret_cast<HMENU>(1042), nullptr, nullptr);
  wheel_proof_combo proof;
  proof.attach(page_combo);
  for (HWND c : {plain, page_combo}) {
    for (const char* t : {"a", "b", "c"}) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    SendMessageA(c, CB_SETCURSEL, 0, 0);
    ui_mouse_wheel(c, -2);
  }
  EXPECT_EQ(SendMessageA(plain, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageA(page_combo, CB_GETCURSEL, 0, 0), 0);
  // Everything else still reaches the combo box.
  SendMessageA(page_combo, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(SendMessageA(page_combo, CB_GETCURSEL, 0, 0), 1);
}

}  // namespace

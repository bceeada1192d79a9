// What the filter modules' page tests share: one page of a module's factory table shown over a
// filter, driven as a user drives it (picks, typing, spins, timer ticks).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com/server.h"
#include "ui/controls.h"
#include "ui/proppage.h"
#include "ui/window.h"

namespace filter_test {

struct ShownPage {
  // The page of `entry` over `owner` (the filter's IUnknown); typing leaves an edit for `away`.
  ShownPage(const CFactoryTemplate& entry, IUnknown* owner, int away) : away_(away) {
    IPropertyPage* page = nullptr;
    EXPECT_EQ(entry.CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    IUnknown* objects[1] = {owner};
    shown = std::make_unique<UiShownPage>(page, objects, 1, 640, 480, RECT{0, 0, 600, 440});
    if (page) page->Release();
    EXPECT_EQ(shown->result, S_OK);
    dlg = shown->dialog;
  }
  HWND Item(int control) const { return GetDlgItem(dlg, control); }
  std::string Text(int control) const { return ui_window_text(Item(control)); }
  bool Enabled(int control) const { return IsWindowEnabled(Item(control)) != FALSE; }
  void Pick(int control, const char* text) const {
    const LRESULT at = SendMessageA(Item(control), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(text));
    ASSERT_GE(at, 0) << text;
    ui_combo_pick(Item(control), static_cast<int>(at));
  }
  std::vector<std::string> Entries(int control) const {
    std::vector<std::string> out;
    const int n = static_cast<int>(SendMessageA(Item(control), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char buf[128] = {};
      SendMessageA(Item(control), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      out.emplace_back(buf);
    }
    return out;
  }
  std::string Selected(int control) const {
    const int i = static_cast<int>(SendMessageA(Item(control), CB_GETCURSEL, 0, 0));
    const auto all = Entries(control);
    return i >= 0 && i < static_cast<int>(all.size()) ? all[static_cast<size_t>(i)] : "";
  }
  // Typing a new text into an edit and leaving it.
  void Type(int control, const char* text) const {
    SetFocus(Item(control));
    SendMessageA(Item(control), EM_SETSEL, 0, -1);
    ui_key(VK_DELETE);
    ui_type(Item(control), text);
    SetFocus(Item(away_));
  }
  void Spin(int spin, UINT key) const {
    SetFocus(Item(spin));
    ui_key(key);
  }
  static void Tick() {
    ui_advance_clock(100);
    ui_pump_messages();
  }
  std::unique_ptr<UiShownPage> shown;
  HWND dlg = nullptr;

 private:
  int away_;
};

}  // namespace filter_test

// The text of a list view's cell (for tests).
#pragma once

#include <string>

#include "ui/window.h"

namespace dsparams_test {

inline std::string ListCell(HWND list, int row, int column) {
  char text[260] = {};
  LVITEMA it{};
  it.iSubItem = column;
  it.pszText = text;
  it.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
  return text;
}

}  // namespace dsparams_test

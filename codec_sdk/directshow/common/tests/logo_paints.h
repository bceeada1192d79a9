// What the filter pages' tests see of a logo: the AlphaBlend calls and the memory device
// contexts of a number of paints of a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/resources.h"
#include "ui/window.h"

namespace filter_logo_test {

struct LogoPaints {
  std::vector<std::vector<intptr_t>> blends;  // each AlphaBlend's arguments
  int created = 0, deleted = 0;               // memory device contexts
};

// Paints `window` `times` times (WM_PAINT through UpdateWindow) and records the drawing.
inline LogoPaints PaintLogo(HWND window, int times) {
  ui_record_gdi(true);
  for (int k = 0; k < times; ++k) UpdateWindow(window);
  const auto calls = ui_take_gdi_calls();
  ui_record_gdi(false);
  LogoPaints out;
  for (const UiGdiCall& c : calls) {
    out.created += c.name == "CreateCompatibleDC";
    out.deleted += c.name == "DeleteDC";
    if (c.name == "AlphaBlend") out.blends.push_back(c.args);
  }
  return out;
}

// The arguments of a blend of the whole `width` x `height` logo at (x, y) with its own alpha
// (constant alpha 255, AC_SRC_ALPHA), the two device contexts taken from `got`.
inline std::vector<intptr_t> WholeLogoAt(const std::vector<intptr_t>& got, int x, int y, int width, int height) {
  if (got.size() < 6) return {};
  return {got[0], x, y, width, height, got[5], 0, 0, width, height, 255, 1};
}

}  // namespace filter_logo_test

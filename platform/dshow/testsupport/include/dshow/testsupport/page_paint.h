// What one paint of a property page's dialog draws of a logo (platform/ui's recorded drawing
// calls): each AlphaBlend and the memory device contexts made and deleted around it.
#pragma once

#include <vector>

#include "ui/resources.h"
#include "ui/window.h"

namespace zandu::dshowtest {

struct PaintedLogo {
  // Each blend's arguments after the destination DC and the source DC: x, y, width, height,
  // source x, y, width, height, constant alpha, alpha format.
  std::vector<std::vector<intptr_t>> blends;
  int created = 0, deleted = 0;
};

inline PaintedLogo PaintDialog(HWND dialog) {
  ui_record_gdi(true);
  UpdateWindow(dialog);
  const std::vector<UiGdiCall> calls = ui_take_gdi_calls();
  ui_record_gdi(false);
  PaintedLogo out;
  for (const UiGdiCall& c : calls) {
    out.created += c.name == "CreateCompatibleDC";
    out.deleted += c.name == "DeleteDC";
    if (c.name != "AlphaBlend" || c.args.size() != 12) continue;
    std::vector<intptr_t> a(c.args.begin() + 1, c.args.begin() + 5);
    a.insert(a.end(), c.args.begin() + 6, c.args.end());
    out.blends.push_back(a);
  }
  return out;
}

}  // namespace zandu::dshowtest

// A filter page's logo: a bitmap with its own alpha channel, blended into a window.
#pragma once

#include "ui/resources.h"

// Loads bitmap resource `id` of `instance` as a DIB section (which keeps its alpha channel).
HBITMAP FilterLoadLogo(HINSTANCE instance, int id);
// Blends `logo` with its per-pixel alpha (constant alpha 255, source over) into `dc` at (x, y)
// through a memory device context deleted afterwards.
void FilterBlendLogo(HDC dc, HBITMAP logo, int x, int y);

// The logo a page holds while it is connected: loaded once at the connection, deleted at the
// disconnection (and with the page), blended into the page's window after each paint.
class FilterPageLogo {
 public:
  FilterPageLogo() = default;
  FilterPageLogo(const FilterPageLogo&) = delete;
  FilterPageLogo& operator=(const FilterPageLogo&) = delete;
  ~FilterPageLogo() { Free(); }
  void Load(HINSTANCE instance, int id) {
    if (!bitmap_) bitmap_ = FilterLoadLogo(instance, id);
  }
  void Free() {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
  }
  // Nothing is drawn while no bitmap is loaded.
  void Paint(HWND window, int x, int y) const;
  bool Loaded() const { return bitmap_ != nullptr; }

 private:
  HBITMAP bitmap_ = nullptr;
};

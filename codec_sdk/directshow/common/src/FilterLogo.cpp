// A filter page's logo.
#include "FilterLogo.h"

// Loads a logo bitmap and draws it over a window using the bitmap's own alpha, copying through a
// temporary memory DC at full size.
HBITMAP FilterLoadLogo(HINSTANCE instance, int id) {
  return static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

void FilterBlendLogo(HDC dc, HBITMAP logo, int x, int y) {
  BITMAP bm{};
  if (!dc || !logo || !GetObjectA(logo, sizeof bm, &bm)) return;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, logo);
  const BLENDFUNCTION blend{0 /* AC_SRC_OVER */, 0, 255, 1 /* AC_SRC_ALPHA */};
  AlphaBlend(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, blend);
  // The logo must be out of the memory DC before that DC is deleted.
  SelectObject(mem, old);
  DeleteDC(mem);
}

void FilterPageLogo::Paint(HWND window, int x, int y) const {
  if (!bitmap_) return;
  HDC dc = GetDC(window);
  FilterBlendLogo(dc, bitmap_, x, y);
  ReleaseDC(window, dc);
}

// A filter page's logo: a bitmap with its own alpha channel, blended into a window.
#pragma once

#include "ui/resources.h"

// Loads bitmap resource `id` of `instance` as a DIB section (which keeps its alpha channel).
HBITMAP FilterLoadLogo(HINSTANCE instance, int id);
// Blends `logo` with its per-pixel alpha (constant alpha 255, source over) into `dc` at (x, y)
// through a memory device context deleted afterwards.
void FilterBlendLogo(HDC dc, HBITMAP logo, int x, int y);

// The mouse cursor's position headless, in screen coordinates. The windows have no frames, so a
// window's client area begins at its place: a top-level window's place is on the screen, a
// child's in its parent's client area. The mouse actions of controls.h that name a point move
// the cursor there first (ui_right_click), as the user's hand does; a test may also place it.
// Like the capture (drag.h), the position is kept per copy of this library.
#pragma once

#include "ui/window.h"

BOOL GetCursorPos(POINT* at);
BOOL SetCursorPos(int x, int y);
// Between a window's client coordinates and the screen's; FALSE for an unknown window.
BOOL ClientToScreen(HWND hwnd, POINT* at);
BOOL ScreenToClient(HWND hwnd, POINT* at);

// Dragging a tree item headless: the test starts the drag (TVN_BEGINDRAG to the tree's parent
// as the tree view sends it when the user pulls an item), the mouse capture the dragging window
// takes, the cursor's show count, and the image-list drag calls, which draw nothing. The capture
// and the cursor count are kept per copy of this library (each module's own), unlike the window
// tree: a drag starts and ends in the module that shows the page.
#pragma once

#include "ui/window.h"

constexpr UINT TVN_BEGINDRAGA = static_cast<UINT>(-407);

// Sends TVN_BEGINDRAG for `item` (its handle, parameter and the point) to the tree's parent.
LRESULT ui_tree_begin_drag(HWND tree, HTREEITEM item, POINT at);

// The mouse capture: one window at a time for the process; ReleaseCapture sends
// WM_CAPTURECHANGED to the window that had it.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// The cursor's display count: the cursor shows while it is 0 or more.
int ShowCursor(BOOL show);

// Image lists for dragging: handles that hold nothing; the drag calls answer TRUE.
struct UiImageList;
using HIMAGELIST = UiImageList*;
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
BOOL ImageList_BeginDrag(HIMAGELIST list, int image, int hotspot_x, int hotspot_y);
BOOL ImageList_DragEnter(HWND lock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragLeave(HWND lock);
void ImageList_EndDrag();
// Whether a drag image is being dragged (between BeginDrag and EndDrag).
bool ui_image_drag_active();

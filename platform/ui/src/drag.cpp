// Tree-item dragging headless: the begin-drag notification, the capture, the cursor count and
// image lists that draw nothing.
#include "ui/drag.h"

#include <atomic>
#include <mutex>

// Starts a tree drag by notifying the tree's parent, and keeps just enough state for the calls a
// drag makes. Capture is one process-wide window handle under a mutex, the cursor count and drag
// flag are atomics, and an image list is only a size. Beginning and ending an image drag set and
// clear the flag; entering, moving and leaving change nothing.
struct UiImageList {
  int width, height;
};

namespace {

std::mutex g_lock;
HWND g_capture = nullptr;
std::atomic<int> g_cursor{0};
std::atomic<bool> g_dragging{false};
constexpr UINT kCaptureChanged = 0x0215;  // WM_CAPTURECHANGED

}  // namespace

LRESULT ui_tree_begin_drag(HWND tree, HTREEITEM item, POINT at) {
  HWND parent = GetParent(tree);
  if (!tree || !parent) return 0;
  NMTREEVIEWA nm{};
  nm.hdr.hwndFrom = tree;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrA(tree, GWLP_ID));
  nm.hdr.code = TVN_BEGINDRAGA;
  nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
  nm.itemNew.hItem = item;
  // The tree fills in the item's param here, so the parent can identify it without a query of its
  // own.
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&nm.itemNew));
  nm.ptDrag = at;
  return SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

HWND SetCapture(HWND hwnd) {
  std::lock_guard<std::mutex> g(g_lock);
  HWND old = g_capture;
  g_capture = hwnd;
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::mutex> g(g_lock);
    old = g_capture;
    g_capture = nullptr;
  }
  // Sent after the lock is dropped, because a handler that calls GetCapture or SetCapture would
  // otherwise deadlock on the non-recursive mutex.
  if (old) SendMessageA(old, kCaptureChanged, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_capture;
}

int ShowCursor(BOOL show) { return show ? ++g_cursor : --g_cursor; }

HIMAGELIST ImageList_Create(int width, int height, UINT, int, int) { return new UiImageList{width, height}; }

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (!list) return FALSE;
  delete list;
  return TRUE;
}

BOOL ImageList_BeginDrag(HIMAGELIST list, int, int, int) {
  if (!list) return FALSE;
  g_dragging = true;
  return TRUE;
}

BOOL ImageList_DragEnter(HWND, int, int) { return TRUE; }
BOOL ImageList_DragMove(int, int) { return TRUE; }
BOOL ImageList_DragLeave(HWND) { return TRUE; }
void ImageList_EndDrag() { g_dragging = false; }
bool ui_image_drag_active() { return g_dragging.load(); }

// Tree-item dragging headless: TVN_BEGINDRAG with the item's parameter, the capture and its
// WM_CAPTURECHANGED, the cursor count, and the image-list drag state.
#include <gtest/gtest.h>

#include <vector>

#include "ui/controls.h"
#include "ui/drag.h"

namespace {

// Records what a parent window hears while one of its tree's items is dragged. Notifications go in
// as code and item parameter, a capture loss as message number and 0, in arrival order. The test
// empties the record once the tree is filled, then checks it by index, so a further recorded
// message would shift the later checks.
std::vector<std::pair<UINT, LPARAM>> g_seen;

LRESULT drag_parent_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY) {
    // Reads the notification as a tree-view one before looking at its code, which holds while the
    // tree is this parent's sole child.
    const auto* nm = reinterpret_cast<const NMTREEVIEWA*>(lp);
    g_seen.push_back({nm->hdr.code, nm->itemNew.lParam});
    return 0;
  }
  if (msg == 0x0215) g_seen.push_back({msg, 0});  // WM_CAPTURECHANGED
  return DefWindowProcA(hwnd, msg, wp, lp);
}

TEST(UiDrag, BeginDragCaptureCursorAndImage) {
  ui_reset();
  WNDCLASSA wc{};
  wc.lpfnWndProc = drag_parent_proc;
  wc.lpszClassName = "ZanduDragParent";
  RegisterClassA(&wc);
  HWND parent = CreateWindowExA(0, "ZanduDragParent", "", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  HWND tree = CreateWindowExA(0, "SysTreeView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 150, parent,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
  ASSERT_NE(tree, nullptr);
  TVINSERTSTRUCTA ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = const_cast<char*>("item");
  ins.item.lParam = 42;
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
  // Drops whatever creation and insertion sent, so index 0 is the drag notification.
  g_seen.clear();
  ui_tree_begin_drag(tree, item, POINT{5, 5});
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].first, TVN_BEGINDRAGA);
  EXPECT_EQ(g_seen[0].second, 42);
  EXPECT_EQ(GetCapture(), nullptr);
  // SetCapture answers the previous holder, null here because beginning the drag took no capture.
  EXPECT_EQ(SetCapture(parent), nullptr);
  EXPECT_EQ(GetCapture(), parent);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].first, 0x0215u);
  // ShowCursor answers the new count: 0 goes to -1, then back to 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  HIMAGELIST image = ImageList_Create(16, 16, 0, 1, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(ui_image_drag_active());
  EXPECT_TRUE(ImageList_BeginDrag(image, 0, 0, 0));
  EXPECT_TRUE(ui_image_drag_active());
  EXPECT_TRUE(ImageList_DragMove(3, 4));
  ImageList_EndDrag();
  EXPECT_FALSE(ui_image_drag_active());
  EXPECT_TRUE(ImageList_Destroy(image));
  ui_reset();
}

}  // namespace

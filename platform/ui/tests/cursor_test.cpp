// The cursor headless: client and screen coordinates through the window tree, and a right
// click that moves the cursor to its point.
#include <gtest/gtest.h>

#include "ui/controls.h"
#include "ui/cursor.h"

namespace {

TEST(UiCursor, ScreenCoordinatesAndTheRightClick) {
  ui_reset();
  HWND top = CreateWindowExA(0, "Static", "", WS_VISIBLE, 100, 50, 400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  HWND child = CreateWindowExA(0, "SysTreeView32", "", WS_CHILD | WS_VISIBLE, 10, 20, 200, 150, top, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  POINT p{3, 4};
  ASSERT_TRUE(ClientToScreen(child, &p));
  EXPECT_EQ(p.x, 113);
  EXPECT_EQ(p.y, 74);
  ASSERT_TRUE(ScreenToClient(top, &p));
  EXPECT_EQ(p.x, 13);
  EXPECT_EQ(p.y, 24);
  ASSERT_TRUE(SetCursorPos(-5, 7));
  POINT at{};
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, -5);
  EXPECT_EQ(at.y, 7);
  ui_right_click(child, 30, 40);
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, 140);
  EXPECT_EQ(at.y, 110);
  DestroyWindow(top);
  EXPECT_FALSE(ClientToScreen(child, &p));
  EXPECT_FALSE(GetCursorPos(nullptr));
  ui_reset();
}

}  // namespace

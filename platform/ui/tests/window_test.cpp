// Windows, subclassing, focus, queues per thread, timers on the test clock and dialogs.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"
#include "win32/sync.h"
#include "win32/system.h"

namespace {

// Exercises the window layer through windows whose procedure notes each message and then passes it
// to the default handling. A test makes its windows with the fixture's helper, acts on them, and
// counts the notes or reads them in order. Posted messages and timer ticks appear after a pump,
// sent ones at once. The notes are shared by the tests and emptied in SetUp, and the test clock
// moves when a test advances it.
struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
};
std::vector<Seen> g_seen;

LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Noted before the default handling runs, so messages sent from inside that handling come after
  // the one that caused them.
  g_seen.push_back({hwnd, msg, wp});
  return DefWindowProcA(hwnd, msg, wp, lp);
}

class UiWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_reset();
    g_seen.clear();
    // Registers the class once per process, because a second registration under the same name
    // fails. This relies on the class surviving the ui_reset between tests.
    static bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = recording_proc;
      wc.lpszClassName = "ZanduTestWindow";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
  }
  void TearDown() override { ui_reset(); }
  static HWND make(HWND parent = nullptr, int id = 0, DWORD style = WS_VISIBLE) {
    // The lower-case name finds "ZanduTestWindow" because class names ignore case. For a child
    // window the menu argument carries the control id.
    return CreateWindowExA(0, "zandutestwindow", "text", style | (parent ? WS_CHILD : 0), 1, 2, 300, 200, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  static int count(UINT msg) {
    int n = 0;
    for (auto& s : g_seen) n += s.msg == msg;
    return n;
  }
};

TEST_F(UiWindowTest, FieldsTextsAndTree) {
  HWND top = make();
  ASSERT_NE(top, nullptr);
  HWND child = make(top, 7);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetDlgItem(top, 7), child);
  EXPECT_EQ(GetDlgCtrlID(child), 7);
  EXPECT_EQ(ui_window_text(child), "text");
  EXPECT_TRUE(SetDlgItemTextA(top, 7, "-42"));
  BOOL ok = FALSE;
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(top, 7, &ok, TRUE)), -42);
  EXPECT_TRUE(ok);
  GetDlgItemInt(top, 7, &ok, FALSE);
  EXPECT_FALSE(ok);  // a sign is not an unsigned number
  // Room for two characters and the terminator, so "-42" is cut to "-4" and the answer is 2.
  char small[3];
  EXPECT_EQ(GetWindowTextA(child, small, 3), 2);
  EXPECT_STREQ(small, "-4");
  RECT r{};
  EXPECT_TRUE(GetClientRect(child, &r));
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
  EXPECT_TRUE(IsWindowVisible(child));
  ShowWindow(top, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(child));  // a hidden parent hides its children
  // EnableWindow answers whether the window was disabled before, so false is right for one that
  // was enabled.
  EXPECT_FALSE(EnableWindow(child, FALSE));
  EXPECT_FALSE(IsWindowEnabled(child));
  SetWindowLongPtrA(child, GWLP_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtrA(child, GWLP_USERDATA), 1234);
  char cls[32];
  GetClassNameA(child, cls, 32);
  EXPECT_STREQ(cls, "ZanduTestWindow");
  EXPECT_EQ(make(reinterpret_cast<HWND>(0x999)), nullptr);  // unknown parent
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// Has to be a global: a window procedure is a plain function and gets no context of its own.
WNDPROC g_previous = nullptr;
LRESULT subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 5) return 55;
  return CallWindowProcA(g_previous, hwnd, msg, wp, lp);
}

TEST_F(UiWindowTest, SubclassingReplacesAndRestoresTheProcedure) {
  HWND w = make();
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass_proc)));
  EXPECT_EQ(g_previous, recording_proc);
  EXPECT_EQ(SendMessageA(w, WM_USER + 5, 0, 0), 55);
  SendMessageA(w, WM_USER + 6, 0, 0);
  EXPECT_EQ(count(WM_USER + 6), 1);  // passed on
  SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
  EXPECT_EQ(SendMessageA(w, WM_USER + 5, 0, 0), 0);
}

TEST_F(UiWindowTest, DestroyMovesTheFocusAndForgetsTheHandles) {
  HWND top = make();
  HWND child = make(top, 1);
  HWND grandchild = make(child, 2);
  SetFocus(grandchild);
  // Forgets the messages of creating and focusing, so index 0 is the first one the destruction
  // causes.
  g_seen.clear();
  EXPECT_TRUE(DestroyWindow(child));
  // The focus went to the parent before the windows were destroyed, parent's WM_DESTROY first.
  ASSERT_GE(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].msg, WM_KILLFOCUS);
  EXPECT_EQ(g_seen[0].hwnd, grandchild);
  EXPECT_EQ(g_seen[1].msg, WM_SETFOCUS);
  EXPECT_EQ(g_seen[1].hwnd, top);  // the destroyed window's parent
  EXPECT_EQ(reinterpret_cast<HWND>(g_seen[1].wp), grandchild);
  EXPECT_EQ(GetFocus(), top);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
  // One each for the child and the grandchild, as destroying a window takes its descendants along.
  EXPECT_EQ(count(WM_NCDESTROY), 2);
  EXPECT_EQ(SendMessageA(child, WM_GETTEXTLENGTH, 0, 0), 0);  // a stale handle answers 0
  EXPECT_FALSE(PostMessageA(child, WM_USER, 0, 0));
  EXPECT_FALSE(DestroyWindow(child));
  EXPECT_TRUE(ui_children(top).empty());
  SendMessageA(top, WM_CLOSE, 0, 0);  // the standard handling destroys
  EXPECT_FALSE(IsWindow(top));
}

TEST_F(UiWindowTest, PostedMessagesGoToTheMakingThreadsQueue) {
  HWND w = make();
  PostMessageA(w, WM_USER + 1, 1, 0);
  std::thread other([&] {
    PostMessageA(w, WM_USER + 2, 2, 0);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // nothing for this thread
  });
  other.join();
  EXPECT_EQ(count(WM_USER + 1), 0);  // nothing runs before the pump
  MSG m;
  // The range picks out the second message although another waits ahead of it. PM_NOREMOVE leaves
  // it queued, so the pump below still handles two.
  EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_EQ(ui_pump_messages(), 2);
  EXPECT_EQ(count(WM_USER + 1), 1);
  EXPECT_EQ(count(WM_USER + 2), 1);
  // Posted once the queue is empty. GetMessageA answers false for WM_QUIT and hands over the exit
  // code in wParam.
  PostQuitMessage(3);
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(UiWindowTest, ThreadSendIsHandledAtOnceUnderTheTreeLock) {
  HWND w = make();
  std::thread other([&] {
    // The last round is i = 199, an odd number, so the text ends as "odd".
    for (int i = 0; i < 200; ++i) SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(i % 2 ? "odd" : "even"));
  });
  for (int i = 0; i < 200; ++i) {
    const std::string t = ui_window_text(w);
    // The texts differ in length, so a read in the middle of a write would show up as something
    // else. "text" is the title before the first send arrives.
    EXPECT_TRUE(t == "odd" || t == "even" || t == "text") << t;
  }
  other.join();
  EXPECT_EQ(ui_window_text(w), "odd");
}

TEST_F(UiWindowTest, GetMessageWaitsForAnotherThreadsPost) {
  // Taken on the test's thread; inside the lambda the call would answer the other thread's id.
  const DWORD me = GetCurrentThreadId();
  // The post may come before or after GetMessageA starts: it is either found in the queue or
  // waited for.
  std::thread other([&] { PostThreadMessageA(me, WM_USER + 9, 9, 0); });
  MSG m;
  EXPECT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 9);
  other.join();
}

int g_ticks = 0;
void timer_proc(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

TEST_F(UiWindowTest, TimersTickOnTheTestClock) {
  HWND w = make();
  EXPECT_EQ(SetTimer(w, 1, 100, nullptr), 1u);
  ui_advance_clock(99);
  ui_pump_messages();
  EXPECT_EQ(count(WM_TIMER), 0);
  // Completes the 100 ms together with the 99 above.
  ui_advance_clock(1);
  ui_pump_messages();
  EXPECT_EQ(count(WM_TIMER), 1);
  // The clock goes from 100 to 550, past the ticks due at 200, 300, 400 and 500, yet one message
  // arrives and the count goes from 1 to 2.
  ui_advance_clock(450);  // missed ticks fold into one
  ui_pump_messages();
  EXPECT_EQ(count(WM_TIMER), 2);
  // Makes a tick due but does not pump, so KillTimer has a pending one to take away.
  ui_advance_clock(100);
  EXPECT_TRUE(KillTimer(w, 1));  // a queued tick goes with its timer
  ui_pump_messages();
  EXPECT_EQ(count(WM_TIMER), 2);
  EXPECT_FALSE(KillTimer(w, 1));
  // Without a window the system chooses the id, and the tick goes to the callback when the
  // messages are pumped.
  const UINT_PTR t = SetTimer(nullptr, 0, 50, timer_proc);
  EXPECT_NE(t, 0u);
  g_ticks = 0;
  ui_advance_clock(50);
  ui_pump_messages();
  EXPECT_EQ(g_ticks, 1);
  SetTimer(w, 2, 100, nullptr);
  DestroyWindow(w);
  EXPECT_EQ(ui_timer_count(w), 0);  // a window's timers end with it
}

intptr_t g_init_param = 0;
intptr_t dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    g_init_param = lp;
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == 10 && HIWORD(wp) == BN_CLICKED) {
    // A dialog procedure's return value just says that it handled the message. The actual result
    // is stored in DWLP_MSGRESULT, where ui_dialog_result finds the 77.
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 77);
    return TRUE;
  }
  return FALSE;
}

const UiDialogItem kItems[] = {{"Button", "Check", 10, BS_AUTOCHECKBOX | WS_VISIBLE, 4, 8, 40, 10},
                               {"Static", "Version:", 11, WS_VISIBLE, 4, 20, 27, 8}};
const UiDialogTemplate kDialogs[] = {{101, WS_CHILD, 178, 142, "", "MS Sans Serif", 8, kItems, 2}};
const UiStringResource kStrings[] = {{1, "Settings"}, {2, "About"}};
const UiBitmapResource kBitmaps[] = {{111, 120, 48, 24}};
const VS_FIXEDFILEINFO kVersion = {0xFEEF04BDu, 0x10000, 0x00010002, 0x00030004, 0x00010002, 0x00030004, 0, 0, 4, 2, 0, 0, 0};
// Each table is followed by its number of entries, which must be kept in step by hand when one
// grows.
const UiModuleResources kResources = {kDialogs, 1, kStrings, 2, nullptr, 0, kBitmaps, 1, &kVersion};

TEST_F(UiWindowTest, DialogsStringsBitmapsAndVersionFromCompiledResources) {
  HINSTANCE me = ui_module_instance(reinterpret_cast<const void*>(&dialog_proc));
  // Any address inside the module leads to the same instance; two different functions show it.
  EXPECT_EQ(me, ui_module_instance(reinterpret_cast<const void*>(&recording_proc)));
  ui_register_resources(me, &kResources);
  HWND d = CreateDialogParamA(me, MAKEINTRESOURCEA(101), nullptr, dialog_proc, 99);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(g_init_param, 99);
  RECT r{};
  GetClientRect(d, &r);
  // 178 * 6 / 4 = 267, and for the height 142 * 13 / 8 = 230, with the fraction dropped.
  EXPECT_EQ(r.right, 178 * 6 / 4);  // dialog units with the fixed base units
  EXPECT_EQ(r.bottom, 142 * 13 / 8);
  // One click does two things: the automatic check box ticks itself, and its BN_CLICKED makes
  // dialog_proc store 77.
  ui_click(GetDlgItem(d, 10), 1, 1);
  EXPECT_EQ(IsDlgButtonChecked(d, 10), BST_CHECKED);
  EXPECT_EQ(ui_dialog_result(d), 77);
  char text[16];
  EXPECT_EQ(LoadStringA(me, 1, text, 16), 8);
  EXPECT_STREQ(text, "Settings");
  EXPECT_EQ(LoadStringA(me, 3, text, 16), 0);
  HBITMAP b = LoadImageA(me, MAKEINTRESOURCEA(111), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_MONOCHROME);
  BITMAP info{};
  ASSERT_EQ(GetObjectA(b, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 120);
  // LR_MONOCHROME asks for one bit per pixel.
  EXPECT_EQ(info.bmBitsPixel, 1);
  HRSRC v = FindResourceA(me, MAKEINTRESOURCEA(1), RT_VERSION);
  void* fixed = nullptr;
  UINT length = 0;
  // The path "\\" names the root block, which is the fixed version record.
  ASSERT_TRUE(VerQueryValueA(LockResource(LoadResource(me, v)), "\\", &fixed, &length));
  EXPECT_EQ(static_cast<VS_FIXEDFILEINFO*>(fixed)->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(CreateDialogParamA(me, MAKEINTRESOURCEA(102), nullptr, dialog_proc, 0), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_VERSION), nullptr);  // a module without resources
  // Drawing succeeds and draws nothing; while recording, the calls are kept in order.
  HDC dc = GetDC(d);
  // Switched on after GetDC, so the first recorded call is CreateCompatibleDC.
  ui_record_gdi(true);
  HDC mem = CreateCompatibleDC(dc);
  EXPECT_TRUE(BitBlt(dc, 30, 10, 120, 48, mem, 0, 0, SRCCOPY));
  EXPECT_TRUE(AlphaBlend(dc, 0, 0, 1, 1, mem, 0, 0, 1, 1, BLENDFUNCTION{0, 0, 255, 0}));
  // SelectObject answers what it replaces, per kind.
  HGDIOBJ own = SelectObject(mem, b);
  HBRUSH brush = CreateSolidBrush(0);
  // Answers the brush that was there and not the bitmap selected just before, since each kind of
  // object has its own place in the context.
  const HGDIOBJ own_brush = SelectObject(mem, brush);
  EXPECT_NE(own, nullptr);
  // Putting the originals back answers the test's own objects and leaves them unselected before
  // the context is deleted.
  EXPECT_EQ(SelectObject(mem, own), b);
  EXPECT_EQ(SelectObject(mem, own_brush), brush);
  EXPECT_TRUE(DeleteDC(mem));
  const std::vector<UiGdiCall> calls = ui_take_gdi_calls();
  ui_record_gdi(false);
  // CreateCompatibleDC, BitBlt, AlphaBlend, four SelectObject and DeleteDC make the eight.
  ASSERT_EQ(calls.size(), 8u);  // CreateSolidBrush is not recorded
  EXPECT_EQ(calls[0].name, "CreateCompatibleDC");
  EXPECT_EQ(calls[0].args, (std::vector<intptr_t>{reinterpret_cast<intptr_t>(dc), reinterpret_cast<intptr_t>(mem)}));
  EXPECT_EQ(calls[1].name, "BitBlt");
  EXPECT_EQ(calls[1].args[1], 30);
  // The raster operation is BitBlt's ninth argument, hence index 8.
  EXPECT_EQ(calls[1].args[8], static_cast<intptr_t>(SRCCOPY));
  EXPECT_EQ(calls[2].name, "AlphaBlend");
  // The blend function is recorded as its last two fields, the constant alpha 255 and the format
  // 0.
  EXPECT_EQ(calls[2].args, (std::vector<intptr_t>{reinterpret_cast<intptr_t>(dc), 0, 0, 1, 1,
                                                  reinterpret_cast<intptr_t>(mem), 0, 0, 1, 1, 255, 0}));
  EXPECT_EQ(calls[3].name, "SelectObject");
  EXPECT_EQ(calls[7].name, "DeleteDC");
  // Taking the calls also empties the record.
  EXPECT_TRUE(ui_take_gdi_calls().empty());
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(ui_take_gdi_calls().empty());  // not recording
  EXPECT_EQ(ReleaseDC(d, dc), 1);
  // Takes the table off again; the menu test registers another one for the same module.
  ui_register_resources(me, nullptr);
}

// The entry without a text still counts as an item, so the popup has three.
const UiMenuItem kPopupItems[] = {{"Cut", 201, 0, nullptr, 0}, {nullptr, 0, 0, nullptr, 0}, {"Paste", 202, MF_GRAYED, nullptr, 0}};
const UiMenuItem kBar[] = {{"Edit", 0, MF_POPUP, kPopupItems, 3}};
const UiMenuResource kMenus[] = {{300, kBar, 1}};
const UiModuleResources kMenuResources = {nullptr, 0, nullptr, 0, kMenus, 1, nullptr, 0, nullptr};

TEST_F(UiWindowTest, MessageBoxesMenusAndHooksAnswerWhatTheTestFeeds) {
  ui_queue_message_box_answer(IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Zandu", MB_YESNO), IDNO);
  // No answer is queued any more, and an MB_OK box then answers IDOK.
  EXPECT_EQ(MessageBoxA(nullptr, "Done", "Zandu", MB_OK), IDOK);
  auto boxes = ui_take_message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Save?");
  EXPECT_EQ(boxes[1].type, MB_OK);

  HINSTANCE me = ui_module_instance(reinterpret_cast<const void*>(&dialog_proc));
  ui_register_resources(me, &kMenuResources);
  HMENU bar = LoadMenuA(me, MAKEINTRESOURCEA(300));
  HMENU popup = GetSubMenu(bar, 0);
  EXPECT_EQ(GetMenuItemCount(popup), 3);
  CheckMenuItem(popup, 201, MF_CHECKED);
  EXPECT_TRUE(GetMenuState(popup, 201, MF_BYCOMMAND) & MF_CHECKED);
  ui_queue_menu_answer(201);
  // With TPM_RETURNCMD the chosen id is the return value. Without it, as further down, the call
  // answers true and the choice reaches the window as WM_COMMAND once the messages are pumped.
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 201);
  ui_queue_menu_answer(202);  // grayed: not chosen
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0);
  HWND w = make();
  ui_queue_menu_answer(201);
  EXPECT_TRUE(TrackPopupMenu(popup, 0, 0, 0, 0, w, nullptr));
  ui_pump_messages();
  EXPECT_EQ(count(WM_COMMAND), 1);
  ui_register_resources(me, nullptr);

  // Static, because the hooks are plain function pointers: a lambda that captured local variables
  // would not convert to one.
  static std::vector<int> order;
  static HHOOK first = nullptr, second = nullptr;
  order.clear();
  first = SetWindowsHookExA(WH_KEYBOARD, [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
    order.push_back(1);
    return CallNextHookEx(first, code, wp, lp) + (wp == VK_F2 ? 1 : 0);
  }, nullptr, GetCurrentThreadId());
  second = SetWindowsHookExA(WH_KEYBOARD, [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
    order.push_back(2);
    return CallNextHookEx(second, code, wp, lp);
  }, nullptr, 0);
  // The second hook notes 2 and calls on, the first notes 1 and adds 1 for F2 to the 0 from the
  // end of the chain. The sum comes back through both.
  EXPECT_EQ(ui_feed_keyboard_hook(VK_F2, 1), 1);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));  // newest first
  std::thread other([] { EXPECT_EQ(ui_feed_keyboard_hook(VK_F2, 1), 0); });  // not this thread's hooks
  other.join();
  EXPECT_TRUE(UnhookWindowsHookEx(second));
  EXPECT_FALSE(UnhookWindowsHookEx(second));
  EXPECT_TRUE(UnhookWindowsHookEx(first));
}

}  // namespace

TEST_F(UiWindowTest, ClassesSystemCommandsAndStockResources) {
  WNDCLASSA again{};
  again.lpfnWndProc = recording_proc;
  // Differs from the registered style on purpose, so reading the class back shows which
  // registration holds.
  again.style = 0x3;
  again.lpszClassName = "ZANDUTESTWINDOW";
  // Cleared first, so the code checked below must come from RegisterClassA.
  SetLastError(0);
  EXPECT_EQ(RegisterClassA(&again), 0) << "names are case-blind";
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  WNDCLASSA read{};
  ASSERT_TRUE(GetClassInfoA(nullptr, "zandutestwindow", &read));
  EXPECT_EQ(read.lpfnWndProc, &recording_proc);
  EXPECT_EQ(read.style, 0u) << "the first registration holds";
  EXPECT_STREQ(read.lpszClassName, "ZanduTestWindow");
  EXPECT_FALSE(GetClassInfoA(nullptr, "no such class", &read));

  // The default handling of the system menu: close sends WM_CLOSE (which destroys), the screen
  // saver request starts it; the low four bits do not count.
  HWND w = make();
  // With its low four bits masked off, 0xF142 becomes 0xF140, the screen saver command.
  SendMessageA(w, WM_SYSCOMMAND, 0xF142, 0);
  EXPECT_EQ(ui_screen_saver_starts(), 1);
  SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE | 0x3, 0);
  EXPECT_EQ(count(WM_CLOSE), 1);
  EXPECT_FALSE(IsWindow(w));

  EXPECT_NE(LoadIconA(nullptr, IDI_WINLOGO), nullptr);
  EXPECT_EQ(LoadIconA(nullptr, IDI_WINLOGO), LoadIconA(nullptr, IDI_WINLOGO));
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  EXPECT_EQ(LoadIconA(nullptr, IDC_ARROW), nullptr) << "not a stock icon";
}

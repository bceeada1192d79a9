// The generic pages, headless: the list page's rows and value texts, editing, the lock
// parameter, apply and escape, closing while the refresh thread writes; the About page's texts.
#include <gtest/gtest.h>

#include <memory>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "FramePages.h"
#include "list_cell.h"
#include "com/api.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace {

constexpr GUID kYes = {0x20000001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kRate = {0x20000002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kBig = {0x20000003, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kRunning = {0x20000004, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kHidden = {0x20000005, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kCount = {0x20000006, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kClass = {0x20000000, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Holds the committed values: the parameters below are built on the addresses of these fields, so
// a test can see directly whether an edit was applied.
struct Record {
  unsigned int yes;
  double rate;
  long long big;
  unsigned int running;
  unsigned int hidden;
  unsigned int count;
};

// A status the module reports: written under the parameter's value lock, as the page's refresh
// thread reads it.
class StatusParam : public KVParamImpl<unsigned int> {
 public:
  using KVParamImpl<unsigned int>::KVParamImpl;
  void Report(unsigned int v) { SetLive(v); }
};

// A configuration of six parameters, of which four become rows. "Is running" is read-only and
// "Hidden" is not shown, so the list leaves both out. The order of the AddParam calls is the order
// of the rows.
class Config : public KVModuleConfigImpl<Record> {
 public:
  Config() : KVModuleConfigImpl<Record>(&kClass, 1, &record) {
    auto* yes = new KVParamImpl<unsigned int>(this, &kYes, false, 1, &record.yes, "Enabled", true, false);
    // With valid values attached, the row shows the label, so the default of 1 reads "Yes".
    yes->AddValidValue(new KVLimitImpl<unsigned long>(0, "No"));
    yes->AddValidValue(new KVLimitImpl<unsigned long>(1, "Yes"));
    AddParam(yes);
    AddParam(new KVParamImpl<double>(this, &kRate, false, 29.97, &record.rate, "Rate", true, false));
    // The value does not fit in 32 bits, so a row that cut it to an int would show a different
    // number.
    AddParam(new KVParamImpl<long long>(this, &kBig, false, 12345678901LL, &record.big, "Big", true, false));
    running = new StatusParam(this, &kRunning, true, 0, &record.running, "Is running", true, false);
    AddParam(running);
    AddParam(new KVParamImpl<unsigned int>(this, &kHidden, false, 3, &record.hidden, "Hidden", false, false));
    AddParam(new KVParamImpl<unsigned int>(this, &kCount, false, 7, &record.count, "Count", true, false));
  }
  ~Config() override { DeleteParams(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IModuleConfig) {
      *ppv = static_cast<IModuleConfig*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The tests keep the configuration on the stack, so the counts are fixed and no Release deletes
  // it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CheckStoredVersion() override { return S_OK; }
  HRESULT OnParamsChanged(LONG, const GUID*, DWORD) override { return refuse ? E_FAIL : S_OK; }
  Record record{};
  StatusParam* running = nullptr;
  bool refuse = false;
};

// Only the address matters: it tells ui_module_instance which module the resources belong to.
const char kAnchor = 0;
// The ids have to match the ones FrameAboutPage::OnActivate fills in.
const UiDialogItem kAboutItems[] = {
    {"Static", "", 1054, WS_CHILD | WS_VISIBLE, 10, 10, 150, 8},
    {"Static", "", 1055, WS_CHILD | WS_VISIBLE, 10, 20, 150, 8},
    {"Static", "", 1020, WS_CHILD | WS_VISIBLE, 10, 30, 150, 8},
};
// Dialog 130 is empty, since the list page creates its list itself; 131 has the three texts of the
// About page.
const UiDialogTemplate kDialogs[] = {
    {130, WS_CHILD, 200, 150, "", "MS Sans Serif", 8, nullptr, 0},
    {131, WS_CHILD, 200, 150, "", "MS Sans Serif", 8, kAboutItems, 3},
};
const UiStringResource kStrings[] = {{105, "About"}, {107, "Advanced Settings"}};
VS_FIXEDFILEINFO g_version{0xFEEF04BD, 0x10000, 0x00020003, 0x00040005};
// The width of 96 and height of 48 come back in the arguments of the recorded blend.
const UiBitmapResource kBitmaps[] = {{135, 96, 48, 32}};  // the About logo
const UiModuleResources kResources{kDialogs, 2, kStrings, 2, nullptr, 0, kBitmaps, 1, &g_version};

using dsparams_test::ListCell;

// A page shown on a site over the configuration.
struct Shown {
  Shown(CBasePropertyPage* p, Config* config) : unk(p) {
    ui_register_resources(ui_module_instance(&kAnchor), &kResources);
    // A new page starts without references. This one holds it during the query; afterwards the
    // interface in created keeps it alive until the shown page has been built.
    p->NonDelegatingAddRef();
    IPropertyPage* created = nullptr;
    p->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&created));
    p->NonDelegatingRelease();
    IUnknown* objects[1] = {config};
    shown = std::make_unique<UiShownPage>(created, objects, 1);
    created->Release();
    EXPECT_EQ(shown->result, S_OK);
    page = shown->page;
    site = shown->site;
    parent = shown->parent;
    dlg = shown->dialog;
  }
  CBasePropertyPage* unk;
  std::unique_ptr<UiShownPage> shown;
  IPropertyPage* page = nullptr;
  UiPropertyPageSite* site = nullptr;
  HWND parent = nullptr, dlg = nullptr;
};

// Polls for up to 200 * 5 ms, about one second, and returns without a verdict, so the caller must
// check the condition again.
void WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(FrameListPage, RowsValuesAndEditing) {
  Config config;
  // The last option is off, so this page refreshes on its own thread and the test has to wait for
  // cell texts and the lock state.
  auto* p = new FrameListPage(nullptr, 130, 107, {&kRunning, "%.2f", false});
  Shown s(p, &config);
  HWND list = p->View().Window();
  ASSERT_NE(list, nullptr);
  // Shown and writable parameters only, in registration order.
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 4);
  struct Row {
    const char* name;
    const char* value;
  } rows[] = {{"Enabled", "Yes"}, {"Rate", "29.97"}, {"Big", "12345678901"}, {"Count", "7"}};
  // The rows exist at once, but their texts may still be on the way from the refresh thread.
  WaitFor([&] { return ListCell(list, 1, 1) == "29.97"; });
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ListCell(list, i, 0), rows[i].name);
    EXPECT_EQ(ListCell(list, i, 1), rows[i].value);
  }
  EXPECT_TRUE(IsWindowEnabled(list));

  // Editing a plain value: pending until applied, the page dirty.
  LVITEMA it{};
  // Row 3 is "Count"; F2 edits the focused row, so the selection alone would not do.
  it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&it));
  SetFocus(list);
  SendMessageA(list, WM_KEYUP, VK_F2, 0);
  ASSERT_NE(p->View().Editor(), nullptr);
  HWND edit = p->View().Editor()->Window();
  EXPECT_EQ(ui_window_text(edit), "7");
  ui_type(edit, "42");
  ui_key(VK_RETURN);
  // Return only stores the pending value; the record keeps 7 until Apply commits 42.
  EXPECT_EQ(config.record.count, 7u);
  EXPECT_EQ(s.page->IsPageDirty(), S_OK);
  EXPECT_EQ(s.page->Apply(), S_OK);
  EXPECT_EQ(config.record.count, 42u);

  // Escape leaves the value and the page as they were.
  SendMessageA(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&it));
  SendMessageA(list, WM_KEYUP, VK_F2, 0);
  ASSERT_NE(p->View().Editor(), nullptr);
  ui_type(p->View().Editor()->Window(), "99");
  ui_key(VK_ESCAPE);
  // Apply cleared the dirty state above, so a cancelled edit must leave the page clean.
  EXPECT_EQ(s.page->IsPageDirty(), S_FALSE);
  VARIANT v{};
  IParamConfig* count = nullptr;
  config.GetParam(&kCount, &count);
  // FALSE asks for the pending value, which would read 99 if Escape had stored the text.
  count->GetValue(&v, FALSE);
  EXPECT_EQ(v.uintVal, 42u);
  count->Release();

  // While "Is running" is 1 the list is disabled; a committed change re-enables it.
  config.running->Report(1);
  config.ApplyPending(0);
  // The window is switched by the refresh thread some time after the commit, so the state is
  // waited for, not read at once.
  WaitFor([&] { return !IsWindowEnabled(list); });
  EXPECT_FALSE(IsWindowEnabled(list));
  config.running->Report(0);
  config.ApplyPending(0);
  WaitFor([&] { return IsWindowEnabled(list); });
  EXPECT_TRUE(IsWindowEnabled(list));
}

// Closing the page while another thread commits and the refresh thread writes ends at once.
// A double click on the list, releasing the space key or F2 edits the focused row.
TEST(FrameListPage, DoubleClickAndSpaceStartEditing) {
  Config config;
  auto* p = new FrameListPage(nullptr, 130, 107, {&kRunning, "%.2f", false});
  Shown s(p, &config);
  HWND list = p->View().Window();
  ASSERT_NE(list, nullptr);
  struct Way {
    const char* name;
    std::function<void()> act;
  };
  // The click lands 5 pixels inside row 3, below the header and three full rows. Each way must
  // open the editor on "Count", whose text is 7.
  const Way ways[] = {
      {"double click", [&] { ui_double_click(list, 10, UI_LIST_HEADER_HEIGHT + 3 * UI_LIST_ROW_HEIGHT + 5); }},
      {"space", [&] { ui_key(VK_SPACE); }},
      {"F2", [&] { ui_key(VK_F2); }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    LVITEMA it{};
    it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&it));
    SetFocus(list);
    w.act();
    ASSERT_NE(p->View().Editor(), nullptr);
    EXPECT_EQ(ui_window_text(p->View().Editor()->Window()), "7");
    // Closes the editor before the next way; the space key is ignored while one is open.
    ui_key(VK_ESCAPE);
    EXPECT_EQ(p->View().Editor(), nullptr);
  }
  EXPECT_EQ(s.page->IsPageDirty(), S_FALSE);
}

TEST(FrameListPage, ClosingWhileTheRefreshThreadWrites) {
  Config config;
  std::atomic<bool> stop{false};
  auto* p = new FrameListPage(nullptr, 130, 107, {&kRunning, "%.3f", false});
  std::thread committer;
  {
    // The inner block closes the page before the configuration it is connected to goes out of
    // scope.
    Shown s(p, &config);
    EXPECT_TRUE(p->RefreshThreadRunning());
    committer = std::thread([&] {
      while (!stop.load()) {
        // Commits without a pause, so the refresh thread is kept busy while the page closes.
        config.ApplyPending(0);
        std::this_thread::yield();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto t0 = std::chrono::steady_clock::now();
    s.page->Deactivate();
    // The terminate event comes first in the thread's wait, so the steady commits must not delay
    // the join. One second leaves wide room above the 100 ms timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_FALSE(p->RefreshThreadRunning());
    stop = true;
    committer.join();  // before the page leaves the configuration's sinks
  }
}

TEST(FrameListPage, TimerRefreshAndDoubles) {
  Config config;
  // With the timer option on, no thread is started and refreshes happen only when messages are
  // pumped.
  auto* p = new FrameListPage(nullptr, 130, 107, {&kRunning, "%.3f", true});
  Shown s(p, &config);
  EXPECT_FALSE(p->RefreshThreadRunning());
  // Moves the simulated clock by one timer interval; pumping then delivers the WM_TIMER that
  // redraws the rows, here with three decimals.
  ui_advance_clock(100);
  ui_pump_messages();
  EXPECT_EQ(ListCell(p->View().Window(), 1, 1), "29.970");
}

// A commit tells the page under the configuration's lock, even on the page's own thread: the
// page touches no window then, and shows the lock at its next refresh, or at once after its
// own Apply.
TEST(FrameListPage, NotificationTouchesNoWindow) {
  Config config;
  auto* p = new FrameListPage(nullptr, 130, 107, {&kRunning, "%.3f", true});
  Shown s(p, &config);
  HWND list = p->View().Window();
  ASSERT_NE(list, nullptr);
  config.running->Report(1);
  config.ApplyPending(0);
  // The commit has only set the event, so the list still shows its old state.
  EXPECT_TRUE(IsWindowEnabled(list));
  ui_advance_clock(100);
  ui_pump_messages();
  EXPECT_FALSE(IsWindowEnabled(list));
  config.running->Report(0);
  // Applying through the page reads the lock parameter right after the commit, so the list is
  // enabled again without another tick.
  EXPECT_EQ(p->OnApplyChanges(), S_OK);
  EXPECT_TRUE(IsWindowEnabled(list));
}

TEST(FrameAboutPage, Texts) {
  Config config;
  auto* p = new FrameAboutPage(nullptr, 131, 105, "Korvane (Zandu) Test Filter", "2007/08/30", "A notice");
  Shown s(p, &config);
  ASSERT_NE(s.dlg, nullptr);
  EXPECT_EQ(ui_window_text(GetDlgItem(s.dlg, 1054)), "Korvane (Zandu) Test Filter");
  // The numbers come from g_version and the date from the constructor's argument.
  EXPECT_EQ(ui_window_text(GetDlgItem(s.dlg, 1055)), "Version 2.3.4 (build 2007/08/30)");
  EXPECT_EQ(ui_window_text(GetDlgItem(s.dlg, 1020)), "A notice");

  // The logo is blended with its own alpha at (120, 30) whenever the page paints.
  ui_record_gdi(true);
  // Has the pending paint carried out now, while drawing calls are being recorded.
  UpdateWindow(s.dlg);
  const auto calls = ui_take_gdi_calls();
  ui_record_gdi(false);
  int blends = 0;
  for (const UiGdiCall& c : calls) {
    if (c.name != "AlphaBlend") continue;
    ++blends;
    // Arguments 0 and 5 are the two device contexts, whose values vary, so they are compared with
    // themselves. The others are target position and size, source position and size, the constant
    // alpha of 255 and the flag for per-pixel alpha.
    EXPECT_EQ(c.args, (std::vector<intptr_t>{c.args[0], 120, 30, 96, 48, c.args[5], 0, 0, 96, 48, 255, 1}));
  }
  EXPECT_EQ(blends, 1);
}

}  // namespace

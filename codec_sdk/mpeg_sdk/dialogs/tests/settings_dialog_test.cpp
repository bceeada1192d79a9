// The settings dialog's window, run modally over the headless window layer and driven from the
// layer's hook: Cancel and OK over a guarded block, start tabs, the file buttons, Load, Save,
// File Settings and Help through queued answers, tab changes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "block_access.h"
#include "defaults.h"
#include "dialog_strings.h"
#include "settings_dialog.h"
#include "settings_ini.h"
#include "sibling_folder.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

using namespace mpgdlg_test;

namespace {

// A test page of its own template: one edit; it counts what the dialog asks of it.
const UiDialogItem kPageItems[] = {{"Edit", "", 10, WS_VISIBLE, 4, 4, 60, 12}};
const UiDialogTemplate kPageTemplates[] = {{7001, WS_CHILD, 300, 180, "", "MS Sans Serif", 8, kPageItems, 1}};
const UiModuleResources kTestResources = {kPageTemplates, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};

// The page templates under an instance of their own: the program's own instance carries the
// dialog library's resources (its stages are linked in).
HINSTANCE test_instance() {
  static int key;
  static HINSTANCE me = [] {
    HINSTANCE i = static_cast<HINSTANCE>(&key);
    ui_register_resources(i, &kTestResources);
    return i;
  }();
  return me;
}

struct test_page : settings_page {
  explicit test_page(page_context* c) : settings_page(7001, c, test_instance()) {}
  void update_controls() override { ++updates; }
  void commit_edits() override { ++commits; }
  // The saving direction: the edit's number into the working block's bit rate.
  void save() override {
    char text[32] = {};
    GetDlgItemTextA(hwnd(), 10, text, sizeof(text));
    if (*text) context_->working.video.bit_rate = std::atof(text);
    ++saves;
  }
  int updates = 0, commits = 0, saves = 0;
};

// The hook runs the test's actions inside the modal loop.
std::function<void(HWND)> g_act;
void run_actions(HWND dialog, void*) {
  ui_pump_messages();  // the posted start-tab command
  if (g_act) g_act(dialog);
}

class MpgdlgSettingsDialog : public testing::Test {
 protected:
  void SetUp() override {
    ui_reset();
    ui_register_controls();
    test_instance();
    ui_set_modal_hook(&run_actions, nullptr);
    std::memset(buffer, 0xA5, sizeof(buffer));
    record.flags = 0x1F;
    record.settings = reinterpret_cast<mpeg_all_settings*>(buffer);
    mpeg_all_settings b;
    std::memset(&b, 0, sizeof(b));
    InitSettingsForType(all_siblings(), &record, &b, 4, 1);
    std::memcpy(buffer, &b, sizeof(b));
  }
  void TearDown() override {
    g_act = nullptr;
    ui_reset();
  }
  // A dialog with a test page for every page bit of the record.
  std::unique_ptr<settings_dialog> make(const std::string& folder = zandu_test::bin_dir()) {
    auto d = std::make_unique<settings_dialog>(104, all_siblings(), &record, nullptr, folder);
    for (uint32_t bit : {1u, 2u, 4u, 8u, 16u})
      if (record.flags & bit) d->add_page(7001, std::make_unique<test_page>(d->context()), DLG_STR_PAGE_BASIC);
    return d;
  }
  test_page* page_of(settings_dialog& d, int i) { return static_cast<test_page*>(d.page(i)); }
  bool guard_intact() const {
    for (size_t i = sizeof(mpeg_all_settings); i < sizeof(buffer); ++i)
      if (buffer[i] != 0xA5) return false;
    return true;
  }

  uint8_t buffer[sizeof(mpeg_all_settings) + 64];
  mpeg_dialog_params record{};
};

TEST_F(MpgdlgSettingsDialog, CancelAfterEditsLeavesTheBlock) {
  std::vector<uint8_t> before(buffer, buffer + sizeof(buffer));
  auto d = make();
  g_act = [&](HWND dialog) {
    d->context()->working.video.horizontal_size = 352;
    SetDlgItemTextA(page_of(*d, 0)->hwnd(), 10, "1234567");
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  EXPECT_EQ(d->run(), IDCANCEL);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + sizeof(buffer)), before);
  EXPECT_EQ(page_of(*d, 0)->saves, 0);
}

TEST_F(MpgdlgSettingsDialog, OkCopiesExactly1037Bytes) {
  auto d = make();
  g_act = [&](HWND dialog) {
    SetDlgItemTextA(page_of(*d, 0)->hwnd(), 10, "7654321");
    // Enter inside a page is the dialog's OK.
    SendMessageA(page_of(*d, 0)->hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    (void)dialog;
  };
  EXPECT_EQ(d->run(), IDOK);
  EXPECT_EQ(record.settings->video.bit_rate, 7654321.0);
  EXPECT_EQ(std::memcmp(buffer, &d->context()->working, sizeof(mpeg_all_settings)), 0);
  EXPECT_TRUE(guard_intact());
  EXPECT_EQ(page_of(*d, 0)->saves, 1);
}

TEST_F(MpgdlgSettingsDialog, StartTabsAndTabChanges) {
  struct row {
    uint32_t flags, start;
    int tab;
  };
  for (const row& r : {row{0x0B, 8, 2}, row{0x08, 8, 0}, row{0x1F, 16, 4}, row{0x1F, 2, 1}}) {
    record.flags = r.flags;
    record.start_page = r.start;
    auto d = make();
    int selected = -2;
    g_act = [&](HWND dialog) {
      selected = int(SendDlgItemMessageA(dialog, DLG_ID_TABS, TCM_GETCURSEL, 0, 0));
      EXPECT_TRUE(IsWindowVisible(d->page(r.tab)->hwnd()));
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    EXPECT_EQ(d->run(), IDCANCEL);
    EXPECT_EQ(selected, r.tab) << std::hex << r.flags;
    EXPECT_EQ(d->current_tab(), r.tab);
  }
  // A tab change hides the page, commits its edits and shows the next one.
  record.flags = 0x1F;
  record.start_page = 1;
  auto d = make();
  g_act = [&](HWND dialog) {
    ui_tab_pick(GetDlgItem(dialog, DLG_ID_TABS), 3);
    EXPECT_EQ(d->current_tab(), 3);
    EXPECT_EQ(page_of(*d, 0)->commits, 1);
    EXPECT_FALSE(IsWindowVisible(page_of(*d, 0)->hwnd()));
    EXPECT_TRUE(IsWindowVisible(page_of(*d, 3)->hwnd()));
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  d->run();
  // A sixth page is not registered.
  EXPECT_EQ(d->add_page(7001, std::make_unique<test_page>(d->context()), DLG_STR_PAGE_MUX), 0);
}

TEST_F(MpgdlgSettingsDialog, FileButtons) {
  struct row {
    uint32_t flags;
    bool with_decoder;
    bool load, file;
  };
  for (const row& r : {row{0x1F, true, false, false}, row{0x3F, true, true, true}, row{0x3F, false, true, false}}) {
    sibling_folder folder;
    folder.add_real("mpegin");
    if (r.with_decoder) folder.add_real("mpgdec");
    record.flags = r.flags;
    auto d = make(folder.path());
    bool load = false, save = false, file = false;
    g_act = [&](HWND dialog) {
      load = IsWindowVisible(GetDlgItem(dialog, DLG_ID_LOAD)) && IsWindowEnabled(GetDlgItem(dialog, DLG_ID_LOAD));
      save = IsWindowVisible(GetDlgItem(dialog, DLG_ID_SAVE)) && IsWindowEnabled(GetDlgItem(dialog, DLG_ID_SAVE));
      file = IsWindowVisible(GetDlgItem(dialog, DLG_ID_FILE)) && IsWindowEnabled(GetDlgItem(dialog, DLG_ID_FILE));
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    d->run();
    EXPECT_EQ(load, r.load) << std::hex << r.flags;
    EXPECT_EQ(save, r.load);
    EXPECT_EQ(file, r.file);
  }
}

// Load, Save and File Settings through the file choosers' queued answers; a save failure's
// message; Help without and with the host's hook.
TEST_F(MpgdlgSettingsDialog, LoadSaveFileAndHelp) {
  zandu_test::TempDir dir;
  const std::string vcd = dir.file("vcd.ini");
  mpeg_dialog_params r{};
  r.flags = MPGDLG_FRAME_SIZE;  // the file stores the frame size
  mpeg_all_settings vcd_block;
  std::memset(&vcd_block, 0, sizeof(vcd_block));
  InitSettingsForType(all_siblings(), &r, &vcd_block, 1, 1);
  ASSERT_EQ(save_settings_ini(nullptr, all_siblings(), &r, &vcd_block, vcd.c_str()), 0);
  std::strcpy(record.settings_folder, dir.path().c_str());
  record.flags = 0x3F | MPGDLG_FRAME_SIZE;  // the VCD file's frame size is taken too
  record.help_file = "/no/help.html";
  auto d = make();
  g_act = [&](HWND dialog) {
    ui_queue_file_answer(vcd);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(DLG_ID_LOAD, BN_CLICKED), 0);
    EXPECT_EQ(+d->context()->working.video.mpeg_type, 1);
    for (const UiMessageBoxCall& m : ui_take_message_boxes()) ADD_FAILURE() << m.text;
    EXPECT_EQ(page_of(*d, 0)->updates, 1);
    ui_queue_file_answer(dir.file("saved.ini"));
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(DLG_ID_SAVE, BN_CLICKED), 0);
    ui_queue_file_answer(dir.file("no/such/folder/x.ini"));
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(DLG_ID_SAVE, BN_CLICKED), 0);
    ui_queue_file_answer(vcd);  // not an MPEG file: the reader's message
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(DLG_ID_FILE, BN_CLICKED), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(DLG_ID_HELP, BN_CLICKED), 0);
    ui_set_shell_open_hook([](HWND, const char*, const char*, const char*, int) -> intptr_t { return 33; });
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(DLG_ID_HELP, BN_CLICKED), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  EXPECT_EQ(d->run(), IDCANCEL);
  // The saved file holds the loaded block.
  mpeg_all_settings reread = vcd_block;
  reread.video.mpeg_type = 4;
  ASSERT_EQ(load_settings_ini(nullptr, all_siblings(), &r, &reread, dir.file("saved.ini").c_str(), 0), 0);
  EXPECT_EQ(+reread.video.mpeg_type, 1);

  const auto calls = ui_take_file_chooser_calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_FALSE(calls[0].save);
  EXPECT_EQ(calls[0].filter, "INI Files (*.INI)");
  EXPECT_EQ(calls[0].title, "Open a settings file");
  EXPECT_EQ(calls[0].default_extension, "ini");
  EXPECT_EQ(calls[0].initial_folder, dir.path() + "/");
  EXPECT_EQ(calls[0].flags, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
  EXPECT_TRUE(calls[1].save);
  EXPECT_EQ(calls[1].title, "Save settings to a file");
  EXPECT_EQ(calls[1].flags, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN);
  EXPECT_EQ(calls[3].title, "Get settings from an MPEG file");
  EXPECT_EQ(calls[3].default_extension, "mpg");

  std::vector<std::string> texts;
  for (const UiMessageBoxCall& m : ui_take_message_boxes()) texts.push_back(m.text);
  const std::string failed = "Unable to save settings to file " + dir.file("no/such/folder/x.ini") + ".";
  EXPECT_NE(std::find(texts.begin(), texts.end(), failed), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "mpegInGetInfo returned 1"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Unable to open help file /no/help.html"), texts.end());
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unable to open help file /no/help.html"), 1);
  // The separator the dialog added to the settings folder is gone again.
  d.reset();
  EXPECT_EQ(std::string(record.settings_folder), dir.path());
}

}  // namespace

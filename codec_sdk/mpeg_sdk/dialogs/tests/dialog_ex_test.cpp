// The dialog through mpegOutDialogEx of a copy of zandumpg_dlg.so beside the real siblings, with
// its real pages, driven from the window layer's hook: Cancel and OK over a guarded block, the
// start tab, the incoming settings and
// their check, the file buttons, Load, Save and File Settings through queued chooser answers, a
// save failure's message and the help file through the shell's hook.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "block_access.h"
#include "dialog_library.h"
#include "page_driver.h"
#include "settings_ini.h"

using namespace mpgdlg_test;

namespace {

std::function<void(HWND)>& actions() {
  static std::function<void(HWND)> act;
  return act;
}
void run_actions(HWND dialog, void*) {
  ui_pump_messages();  // the posted start-tab command
  if (actions()) actions()(dialog);
}

// The page window of the dialog that holds a control.
HWND page_with(HWND dialog, int control) {
  for (HWND child : ui_children(dialog))
    if (GetDlgItem(child, control)) return child;
  return nullptr;
}
int selected_tab(HWND dialog) { return int(SendDlgItemMessageA(dialog, DLG_ID_TABS, TCM_GETCURSEL, 0, 0)); }
bool shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) && IsWindowEnabled(GetDlgItem(dialog, id)); }

// A control of each page: basic, video, advanced video, audio, multiplexer.
const int kFirstControls[] = {BASIC_TYPE, VIDEO_FRAME_RATE, ADV_PROFILE, AUDIO_TYPE, MUX_TYPE};
std::pair<std::string, std::string> decoder_link() {
  return {"zandumpgdec.so", fs::canonical(zandu_test::bin_dir() + "/zandumpgdec.so").string()};
}
std::pair<std::string, std::string> checker_answering(const char* answer) {
  return {"zandumpgcheck.so", std::string(MPGDLG_CHECK_DOUBLES) + "/" + answer + "/zandumpgcheck.so"};
}

class MpgdlgDialogEx : public testing::Test {
 protected:
  void SetUp() override {
    ui_reset();
    ui_register_controls();
    ui_set_modal_hook(&run_actions, nullptr);
  }
  void TearDown() override {
    actions() = nullptr;
    ui_set_modal_hook(nullptr, nullptr);
    ui_reset();
  }
  // Runs the export over `b` with the record's flags; `act` runs inside the dialog, which then
  // ends with `answer`.
  int32_t run(dialog_library& lib, mpeg_all_settings* b, const std::function<void(HWND)>& act, int answer = IDOK) {
    record.settings = b;
    actions() = [&](HWND dialog) {
      act(dialog);
      press(dialog, answer);
    };
    const int32_t r = DLG_FN(lib, mpegOutDialogEx)(&record);
    actions() = nullptr;
    return r;
  }
  mpeg_dialog_params record{};
};

// Cancel after edits leaves the caller's block and what lies behind it byte for byte; OK
// after the same edits gives the block the pages' settings and writes nothing past its 1037
// bytes.
TEST_F(MpgdlgDialogEx, CancelAndOkOverAGuardedBlock) {
  static_assert(sizeof(mpeg_all_settings) == 1037);
  dialog_library lib({"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpgcheck", "mpegin"});
  uint8_t buffer[sizeof(mpeg_all_settings) + 64];
  std::memset(buffer, 0x5A, sizeof(buffer));
  const mpeg_all_settings dvd = type_defaults(4, 1, 0x1F | MPGDLG_FRAME_SIZE);
  std::memcpy(buffer, &dvd, sizeof(dvd));
  const std::vector<uint8_t> before(buffer, buffer + sizeof(buffer));
  mpeg_all_settings* b = reinterpret_cast<mpeg_all_settings*>(buffer);
  record.flags = 0x1F | MPGDLG_FRAME_SIZE;
  const auto edit = [](HWND dialog) {
    pick(page_with(dialog, BASIC_TYPE), BASIC_TYPE, 1);
    ui_tab_pick(GetDlgItem(dialog, DLG_ID_TABS), 4);
    enter(page_with(dialog, MUX_MAX_FILE), MUX_MAX_FILE, "100");
  };
  EXPECT_EQ(run(lib, b, edit, IDCANCEL), 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + sizeof(buffer)), before);
  EXPECT_EQ(run(lib, b, edit), 0);
  EXPECT_EQ(+b->video.mpeg_type, 1);
  EXPECT_EQ(+b->video.horizontal_size, 352);
  EXPECT_EQ(block_i32(b, DLG_MUX(maxFileSize)), 100);
  EXPECT_TRUE(std::all_of(buffer + sizeof(mpeg_all_settings), buffer + sizeof(buffer), [](uint8_t x) { return x == 0x5A; }));
}

// With no maximum file size the split boxes are disabled, but opening the dialog (and its
// multiplexer page) and confirming it leaves their fields as they were; setting the size to 0
// clears them.
TEST_F(MpgdlgDialogEx, SplitFieldsWithoutAMaximumFileSize) {
  dialog_library lib({"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpgcheck", "mpegin"});
  record.flags = 0x1F;
  mpeg_all_settings dvd = type_defaults(4, 1, 0x1F);
  set_block_i32(&dvd, DLG_MUX(maxFileSize), 0);
  for (size_t field : {DLG_MUX(resetClocks), DLG_MUX(setBrokenLink), DLG_MUX(writeEndCodes)}) set_block_i32(&dvd, field, 1);
  for (bool show_page : {false, true}) {
    SCOPED_TRACE(show_page);
    mpeg_all_settings b = dvd;
    bool enabled = true, checked = false;
    EXPECT_EQ(run(lib, &b, [&](HWND dialog) {
                if (!show_page) return;
                ui_tab_pick(GetDlgItem(dialog, DLG_ID_TABS), 4);
                HWND page = page_with(dialog, MUX_RESET_CLOCKS);
                enabled = IsWindowEnabled(GetDlgItem(page, MUX_RESET_CLOCKS));
                checked = SendDlgItemMessageA(page, MUX_RESET_CLOCKS, BM_GETCHECK, 0, 0) == BST_CHECKED;
              }),
              0);
    EXPECT_EQ(std::memcmp(&b, &dvd, sizeof(b)), 0);
    if (show_page) {
      EXPECT_FALSE(enabled);
      EXPECT_TRUE(checked);
    }
  }
  mpeg_all_settings b = dvd;
  set_block_i32(&b, DLG_MUX(maxFileSize), 100);
  EXPECT_EQ(run(lib, &b, [](HWND dialog) {
              ui_tab_pick(GetDlgItem(dialog, DLG_ID_TABS), 4);
              enter(page_with(dialog, MUX_MAX_FILE), MUX_MAX_FILE, "0");
            }),
            0);
  for (size_t field : {DLG_MUX(resetClocks), DLG_MUX(setBrokenLink), DLG_MUX(writeEndCodes)}) EXPECT_EQ(block_i32(&b, field), 0);
}

TEST_F(MpgdlgDialogEx, StartTab) {
  dialog_library lib({"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpgcheck", "mpegin"});
  struct row {
    uint32_t flags, start;
    int tab, page_control;
  };
  const row rows[] = {{0x0B, 8, 2, AUDIO_TYPE}, {0x08, 8, 0, AUDIO_TYPE},  {0x1F, 16, 4, MUX_TYPE},
                      {0x1F, 2, 1, VIDEO_FRAME_RATE}, {0x1F, 4, 2, ADV_PROFILE}, {0x1F, 3, 0, BASIC_TYPE}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.flags << " " << r.start);
    mpeg_all_settings b = type_defaults(4, 1, r.flags);
    record.flags = r.flags;
    record.start_page = r.start;
    int tab = -1;
    std::vector<int> visible;
    EXPECT_EQ(run(lib, &b, [&](HWND dialog) {
                tab = selected_tab(dialog);
                for (int id : kFirstControls)
                  if (HWND page = page_with(dialog, id); page && IsWindowVisible(page)) visible.push_back(id);
              }, IDCANCEL),
              1);
    EXPECT_EQ(tab, r.tab);
    EXPECT_EQ(visible, std::vector<int>{r.page_control});
  }
}

// A block the real checker refuses (no chroma format), `width` wide.
mpeg_all_settings refused_block(int32_t width, int32_t pal) {
  mpeg_all_settings b = type_defaults(2, pal, 0x1F);
  b.video.horizontal_size = width;
  b.video.chroma_format = 0;
  EXPECT_GT(all_siblings().check_all()(nullptr, &b, 1, 0), 0x1FFFF);
  return b;
}

// What tells the defaults of one type and standard from another block: type, frame size and
// rate, bit rate and the multiplexer's type. (The pages' OK also applies their own rules, e.g.
// the limit on the maximum bit rate, so the whole block is not compared.)
std::vector<double> identity(const mpeg_all_settings& b) {
  const mpeg_v_settings& v = b.video;
  return {double(v.mpeg_type),       double(v.horizontal_size), double(v.vertical_size),
          double(v.frame_rate_code), v.bit_rate,                double(block_i32(&b, DLG_MUX(programStreamType)))};
}

// Incoming blocks: refused ones become the defaults their width suggests (PAL by the frame
// rate code) before the pages show them; 0x40 lets them through; a checker's 0x1FFFF passes and
// 0x20000 does not. The pages show the type, and OK without edits gives back what they showed.
TEST_F(MpgdlgDialogEx, IncomingSettings) {
  struct row {
    const char* checker;  // the checker stand-in's answer, or null for the real checker
    uint32_t flags;
    int32_t width, pal;
    bool replaced;
    int32_t type;  // the defaults of a replaced block
  };
  const row rows[] = {
      {nullptr, 0x1F, 720, 1, true, 4},   {nullptr, 0x1F, 720, 0, true, 4},
      {nullptr, 0x1F, 1920, 1, true, 0},  {nullptr, 0x1F, 1920, 0, true, 0},
      {nullptr, 0x1F, 352, 1, true, 1},   {nullptr, 0x5F, 720, 1, false, 0},
      {"1ffff", 0x1F, 720, 1, false, 0},  {"20000", 0x1F, 720, 1, true, 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.checker ? r.checker : "real") << " " << std::hex << r.flags << std::dec << " "
                                    << r.width << " " << r.pal);
    std::vector<std::pair<std::string, std::string>> links;
    if (r.checker) links.push_back(checker_answering(r.checker));
    dialog_library lib({"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpegin"}, links);
    if (!r.checker) fs::create_symlink(fs::canonical(zandu_test::bin_dir() + "/zandumpgcheck.so"), lib.file("zandumpgcheck.so"));
    mpeg_all_settings b = r.checker ? type_defaults(2, 1, 0x1F) : refused_block(r.width, r.pal);
    if (r.checker) b.video.horizontal_size = r.width;
    mpeg_all_settings expected = b;
    mpeg_dialog_params defaults{};
    defaults.flags = r.flags;
    if (r.replaced) InitSettingsForType(all_siblings(), &defaults, &expected, r.type, r.pal);
    record.flags = r.flags;
    long shown_type = -2;
    ASSERT_EQ(run(lib, &b, [&](HWND dialog) { shown_type = combo_selection(page_with(dialog, BASIC_TYPE), BASIC_TYPE); }), 0);
    EXPECT_EQ(shown_type, r.replaced ? r.type : 2);
    EXPECT_EQ(identity(b), identity(expected));
  }
}

TEST_F(MpgdlgDialogEx, FileButtons) {
  struct row {
    uint32_t flags;
    bool reader, decoder;
    bool load_save, file;
  };
  const row rows[] = {{0x1F, true, true, false, false}, {0x3F, false, true, true, false},
                      {0x3F, true, false, true, false}, {0x3F, true, true, true, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.flags << " " << r.reader << r.decoder);
    std::vector<std::pair<std::string, std::string>> links;
    if (r.decoder) links.push_back(decoder_link());
    dialog_library lib({"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpgcheck"}, links);
    if (r.reader) fs::create_symlink(fs::canonical(zandu_test::bin_dir() + "/zandumpegin.so"), lib.file("zandumpegin.so"));
    mpeg_all_settings b = type_defaults(4, 1, r.flags);
    record.flags = r.flags;
    bool load = false, save = false, file = false;
    run(lib, &b, [&](HWND dialog) {
      load = shown(dialog, DLG_ID_LOAD);
      save = shown(dialog, DLG_ID_SAVE);
      file = shown(dialog, DLG_ID_FILE);
    }, IDCANCEL);
    EXPECT_EQ(load, r.load_save);
    EXPECT_EQ(save, r.load_save);
    EXPECT_EQ(file, r.file);
  }
}

// What the shell's "open" hook was asked, and its answer.
struct shell_call {
  HWND owner;
  std::string file;
  bool parameters, folder;
  int show;
};
std::vector<shell_call>& shell_calls() {
  static std::vector<shell_call> calls;
  return calls;
}
intptr_t g_shell_answer = 33;
intptr_t record_shell_open(HWND owner, const char* file, const char* parameters, const char* folder, int show) {
  shell_calls().push_back({owner, file ? file : "", parameters != nullptr, folder != nullptr, show});
  return g_shell_answer;
}

// A language library's help failure text is shown as it stands with the path at its first %s: a
// conversion in it (%n, %d, a second %s) is no format for the dialog.
TEST_F(MpgdlgDialogEx, HelpFailureTextOfALanguageLibrary) {
  dialog_library lib({"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpgcheck", "mpegin"});
  ASSERT_EQ(DLG_FN(lib, mpegOutDialogSetLang)(0x0407), 0);
  mpeg_all_settings b = type_defaults(4, 1, 0x1F);
  record.flags = 0x1F;
  record.help_file = "/no/help%s.html";
  std::vector<std::string> texts;
  ui_take_message_boxes();
  EXPECT_EQ(run(lib, &b, [&](HWND dialog) {
              press(dialog, DLG_ID_HELP);  // no hook: the shell answers 2
              texts = message_texts();
            }, IDCANCEL),
            1);
  EXPECT_EQ(texts, (std::vector<std::string>{"[de] /no/help%s.html: no help (%n %d %s 100%)"}));
}

// Load, Save and File Settings through the choosers' queued answers, a save failure's message,
// and Help without and with the host's hook.
TEST_F(MpgdlgDialogEx, LoadSaveFileSettingsAndHelp) {
  dialog_library lib({"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpgcheck", "mpegin"}, {decoder_link()});
  zandu_test::TempDir dir;
  const std::string vcd = dir.file("vcd.ini"), saved = dir.file("saved.ini"), unwritable = dir.file("no/such/x.ini");
  mpeg_dialog_params file_record{};
  file_record.flags = MPGDLG_FRAME_SIZE;  // the file stores the frame size
  const mpeg_all_settings vcd_block = type_defaults(1, 1, MPGDLG_FRAME_SIZE);
  ASSERT_EQ(save_settings_ini(nullptr, all_siblings(), &file_record, &vcd_block, vcd.c_str()), 0);
  // An MPEG file for File Settings when ffmpeg can make one.
  const std::string mpeg = dir.file("source.m2v");
  const bool have_mpeg =
      zandu_test::peer_available("ffmpeg") &&
      zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=704x576:rate=25", "-frames:v", "6", "-c:v", "mpeg2video",
                          "-b:v", "5M", "-maxrate", "6M", "-bufsize", "1835k", "-f", "mpeg2video", mpeg})
          .ok();
  if (!have_mpeg) std::printf("ffmpeg is not available: File Settings is checked with its failure only\n");

  mpeg_all_settings b = type_defaults(4, 1, 0x3F | MPGDLG_FRAME_SIZE);
  std::strcpy(record.settings_folder, dir.path().c_str());
  record.flags = 0x3F | MPGDLG_FRAME_SIZE;
  record.help_file = "/no/help.html";
  record.settings = &b;
  const mpeg_dialog_params caller = record;
  std::vector<std::string> after_load, after_save, after_failed_save, after_bad_file, after_file, help_texts[3];
  long loaded_type = -1;
  std::string file_width;
  HWND dialog_window = nullptr;
  ui_take_file_chooser_calls();
  ui_take_message_boxes();
  shell_calls().clear();
  ASSERT_EQ(run(lib, &b, [&](HWND dialog) {
              dialog_window = dialog;
              ui_queue_file_answer(vcd);
              press(dialog, DLG_ID_LOAD);
              after_load = message_texts();
              loaded_type = combo_selection(page_with(dialog, BASIC_TYPE), BASIC_TYPE);
              ui_queue_file_answer(saved);
              press(dialog, DLG_ID_SAVE);
              after_save = message_texts();
              ui_queue_file_answer(unwritable);
              press(dialog, DLG_ID_SAVE);
              after_failed_save = message_texts();
              ui_queue_file_answer("");  // the user cancels: nothing happens
              press(dialog, DLG_ID_LOAD);
              ui_queue_file_answer(vcd);  // no MPEG file: the reader's message, the block stays
              press(dialog, DLG_ID_FILE);
              after_bad_file = message_texts();
              if (have_mpeg) {
                ui_queue_file_answer(mpeg);
                press(dialog, DLG_ID_FILE);
                after_file = message_texts();
                ui_tab_pick(GetDlgItem(dialog, DLG_ID_TABS), 1);  // the video page shows the file's size
                file_width = text_of(page_with(dialog, VIDEO_WIDTH), VIDEO_WIDTH);
              }
              press(dialog, DLG_ID_HELP);  // no hook: the shell answers 2
              help_texts[0] = message_texts();
              ui_set_shell_open_hook(&record_shell_open);
              g_shell_answer = 32;
              press(dialog, DLG_ID_HELP);
              help_texts[1] = message_texts();
              g_shell_answer = 33;
              press(dialog, DLG_ID_HELP);
              help_texts[2] = message_texts();
              ui_set_shell_open_hook(nullptr);
            }),
            0);

  EXPECT_TRUE(after_load.empty()) << after_load[0];
  EXPECT_EQ(loaded_type, 1);
  EXPECT_TRUE(after_save.empty());
  // The writer's own message about the first key, then the dialog's.
  ASSERT_EQ(after_failed_save.size(), 2u);
  EXPECT_NE(after_failed_save[0].find(unwritable), std::string::npos);
  EXPECT_EQ(after_failed_save[1], "Unable to save settings to file " + unwritable + ".");
  EXPECT_EQ(after_bad_file, (std::vector<std::string>{"mpegInGetInfo returned 1"}));
  const std::string help_failed = "Unable to open help file /no/help.html";
  EXPECT_EQ(help_texts[0], (std::vector<std::string>{help_failed}));
  EXPECT_EQ(help_texts[1], (std::vector<std::string>{help_failed}));
  EXPECT_TRUE(help_texts[2].empty());
  ASSERT_EQ(shell_calls().size(), 2u);
  for (const shell_call& c : shell_calls()) {
    EXPECT_EQ(c.owner, dialog_window);
    EXPECT_EQ(c.file, "/no/help.html");
    EXPECT_FALSE(c.parameters);
    EXPECT_FALSE(c.folder);
    EXPECT_EQ(c.show, SW_SHOWNORMAL);
  }

  // What the choosers were asked.
  const auto calls = ui_take_file_chooser_calls();
  ASSERT_EQ(calls.size(), have_mpeg ? 6u : 5u);
  struct asked {
    bool save;
    const char *filter, *title, *extension;
    DWORD flags;
  };
  const DWORD open_flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  const asked load{false, "INI Files (*.INI)", "Open a settings file", "ini", open_flags};
  const asked save{true, "INI Files (*.INI)", "Save settings to a file", "ini",
                   OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN};
  const asked file{false, "MPEG Files (*.mpg;*.mpeg;*.m1v;*.m2v;*.vob;*.ts)", "Get settings from an MPEG file", "mpg",
                   open_flags};
  const asked want[] = {load, save, save, load, file, file};
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].save, want[i].save);
    EXPECT_EQ(calls[i].title, want[i].title);
    EXPECT_EQ(calls[i].default_extension, want[i].extension);
    EXPECT_EQ(calls[i].flags, want[i].flags);
    EXPECT_EQ(calls[i].initial_folder, dir.path() + "/");
    EXPECT_EQ(calls[i].filter, want[i].filter);
  }

  // The saved file holds the loaded VCD block; OK gives the caller the last file's settings.
  mpeg_all_settings reread = type_defaults(4, 1, MPGDLG_FRAME_SIZE);
  ASSERT_EQ(load_settings_ini(nullptr, all_siblings(), &file_record, &reread, saved.c_str(), 0), 0);
  EXPECT_EQ(+reread.video.mpeg_type, 1);
  EXPECT_EQ(+reread.video.horizontal_size, 352);
  if (have_mpeg) {
    EXPECT_TRUE(after_file.empty()) << after_file[0];
    EXPECT_EQ(file_width, "704");
    EXPECT_EQ(+b.video.horizontal_size, 704);
  } else {
    EXPECT_EQ(+b.video.mpeg_type, 1);
  }
  // The caller's record is as it came: no separator left on the settings folder.
  EXPECT_EQ(std::memcmp(&record, &caller, sizeof(record)), 0);
}

}  // namespace

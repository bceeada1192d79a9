// The exports of zandumpg_dlg.so, each test over its own copy of the library (so each has its
// own application object) in a folder with links to the real siblings.
#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "block_access.h"
#include "capture_printer.h"
#include "defaults.h"
#include "dialog_library.h"
#include "settings_fields.h"
#include "settings_ini.h"
#include "sibling_folder.h"
#include "ui/controls.h"
#include "ui/window.h"

using namespace mpgdlg_test;

namespace {

std::vector<std::string>& lines() {
  static std::vector<std::string> l;
  return l;
}
void keep_line(const char* line) { lines().emplace_back(line); }
void keep_summary_line(const char* text, int32_t) { lines().emplace_back(text); }
void clear_lines() { lines().clear(); }
void* summary_hooks(const char* name) {
  if (std::strcmp(name, "resetLBContent") == 0) return reinterpret_cast<void*>(&clear_lines);
  if (std::strcmp(name, "addLBString") == 0) return reinterpret_cast<void*>(&keep_summary_line);
  return nullptr;
}
void* no_services(const char*) { return nullptr; }

TEST(MpgdlgExports, ExportListMatchesOrdinalTable) {
  std::ifstream readme(MPGDLG_README);
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const size_t from = all.find("## Exports"), to = all.find("\n## ", from + 1);
  ASSERT_NE(from, std::string::npos);
  const std::string section = all.substr(from, to - from);
  std::set<std::string> table;
  std::set<int> ordinals;
  const std::regex row("\\| `(\\w+)` \\| (\\d+) \\|");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), row); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(table.insert((*it)[1]).second) << (*it)[1];
    EXPECT_TRUE(ordinals.insert(std::stoi((*it)[2])).second) << (*it)[2];
  }
  EXPECT_EQ(table.size(), 31u);
  const auto nm = zandu_test::run({"nm", "-D", "--defined-only", zandu_test::bin_dir() + "/zandumpg_dlg.so"});
  if (!nm.ok()) GTEST_SKIP() << "nm is not available";
  std::set<std::string> exported;
  std::istringstream symbols(nm.out);
  for (std::string l; std::getline(symbols, l);) {
    std::istringstream f(l);
    std::string address, kind, name;
    f >> address >> kind >> name;
    if (kind == "T") exported.insert(name);
  }
  EXPECT_EQ(exported, table);
}

// The plain and Alt forms build the records of the table (init 0 and 1536, files 1567); null
// arguments give 2 or nothing.
TEST(MpgdlgExports, OneRowPerExport) {
  dialog_library lib({"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpgcheck", "mpegin"});
  mpeg_all_settings b;
  for (uint32_t flags : {0u, 1536u}) {
    std::memset(&b, 0, sizeof(b));
    b.video.horizontal_size = 640;  // a frame size the Alt form's flags keep
    mpeg_all_settings expected = b;
    mpeg_dialog_params r{};
    r.flags = flags;
    InitSettingsForType(all_siblings(), &r, &expected, 2, 1);
    (flags ? DLG_FN(lib, mpegOutDialogInitSettingsAlt) : DLG_FN(lib, mpegOutDialogInitSettings))(&b, 2, 1);
    EXPECT_EQ(std::memcmp(&b, &expected, sizeof(b)), 0) << flags;
  }
  DLG_FN(lib, mpegOutDialogInitSettings)(nullptr, 2, 1);
  DLG_FN(lib, mpegOutDialogInitSettingsEx)(nullptr, 2, 1);

  // Save: the file a record with flags 1567 writes; Load gives the block back.
  b = type_defaults(4, 1, 1567);
  const std::string saved = lib.file("saved.ini"), reference = lib.file("reference.ini");
  ASSERT_EQ(DLG_FN(lib, mpegOutDialogSaveSettings)(&b, saved.c_str()), 0);
  ASSERT_EQ(DLG_FN(lib, mpegOutDialogSaveSettingsAlt)(&b, (saved + ".alt").c_str()), 0);
  mpeg_dialog_params r{};
  r.flags = 1567;
  ASSERT_EQ(save_settings_ini(nullptr, all_siblings(), &r, &b, reference.c_str()), 0);
  EXPECT_EQ(zandu_test::read_file(saved), zandu_test::read_file(reference));
  EXPECT_EQ(zandu_test::read_file(saved + ".alt"), zandu_test::read_file(reference));
  mpeg_all_settings expected = type_defaults(1, 1, 0);
  ASSERT_EQ(load_settings_ini(nullptr, all_siblings(), &r, &expected, saved.c_str(), 0), 0);
  mpeg_all_settings loaded = type_defaults(1, 1, 0);
  ASSERT_EQ(DLG_FN(lib, mpegOutDialogLoadSettings)(&loaded, saved.c_str()), 0);
  EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof(b)), 0);
  loaded = type_defaults(1, 1, 0);
  ASSERT_EQ(DLG_FN(lib, mpegOutDialogLoadSettingsAlt)(&loaded, saved.c_str()), 0);
  EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof(b)), 0);

  // Ex forms: the caller's record; Load with the set-name flag names the file; 0x200000 drops
  // 0x2000 from the caller's record.
  mpeg_dialog_params ex{};
  ex.flags = 1567 | MPGDLG_SD_ONLY | MPGDLG_HIGH_FRAME_RATES;
  ex.settings = &loaded;
  ASSERT_EQ(DLG_FN(lib, mpegOutDialogLoadSettingsEx)(&ex, saved.c_str(), 1), 0);
  EXPECT_EQ(std::string(ex.preset_name), saved);
  EXPECT_EQ(ex.flags & MPGDLG_HIGH_FRAME_RATES, 0u);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogIsDirtySettingsEx)(&ex, &loaded), 0);
  loaded.video.bit_rate += 1000;
  EXPECT_NE(DLG_FN(lib, mpegOutDialogIsDirtySettingsEx)(&ex, &loaded), 0);
  ASSERT_EQ(DLG_FN(lib, mpegOutDialogSaveSettingsEx)(&ex, saved.c_str()), 0);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogIsDirtySettingsEx)(&ex, &loaded), 0);

  for (auto* save : {DLG_FN(lib, mpegOutDialogSaveSettings), DLG_FN(lib, mpegOutDialogLoadSettings),
                     DLG_FN(lib, mpegOutDialogFileSettings), DLG_FN(lib, mpegOutDialogSaveSettingsAlt),
                     DLG_FN(lib, mpegOutDialogLoadSettingsAlt), DLG_FN(lib, mpegOutDialogFileSettingsAlt)}) {
    EXPECT_EQ(save(nullptr, saved.c_str()), 2);
    EXPECT_EQ(save(&b, nullptr), 2);
  }
  mpeg_dialog_params empty{};
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogSaveSettingsEx)(&empty, saved.c_str()), 2);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogLoadSettingsEx)(nullptr, saved.c_str(), 0), 2);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogFileSettingsEx)(&ex, nullptr, 0), 2);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogIsDirtySettingsEx)(nullptr, &b), 2);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogIsDirtySettingsEx)(&ex, nullptr), 2);
  // A file that is no MPEG file: the reader's failure.
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogFileSettings)(&b, saved.c_str()), 2);

  // The summary through the host's services (the block equals the file it was saved to);
  // nothing without the record's lookup.
  ex.lookup = &no_services;
  lines().clear();
  DLG_FN(lib, mpegOutDialogMPEGSummaryEx)(&summary_hooks, &ex, &loaded);
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines()[0], " Preset: " + saved);
  lines().clear();
  ex.lookup = nullptr;
  DLG_FN(lib, mpegOutDialogMPEGSummaryEx)(&summary_hooks, &ex, &loaded);
  DLG_FN(lib, mpegOutDialogMPEGSummaryEx)(nullptr, &ex, &loaded);
  EXPECT_TRUE(lines().empty());

  // Fields by name.
  const char put[] = "iFramesInGOP=18\0ipFrameDistance=2\0";
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogPutSettings)(&b, put), 2);
  EXPECT_EQ(+b.video.i_frame_distance, 18);
  lines().clear();
  const char names[] = "iFramesInGOP\0ipFrameDistance\0";
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogGetSettings)(&b, names, &keep_line), 2);
  EXPECT_EQ(lines(), (std::vector<std::string>{"iFramesInGOP=18", "ipFrameDistance=2"}));
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogGetSettings)(nullptr, names, &keep_line), 0);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogPutSettings)(nullptr, put), 0);

  // Languages from the library's own folder.
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogSetLang)(0x0407), 0);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogSetLang)(0x0409), 2);

  // The records inside the block, and the older interface.
  uint8_t* base = reinterpret_cast<uint8_t*>(&b);
  EXPECT_EQ(DLG_FN(lib, mpegOutDlgGetVideoSettingsPtr)(&b), base);
  EXPECT_EQ(DLG_FN(lib, mpegOutDlgGetAudioSettingsPtr)(&b), base + 877);
  EXPECT_EQ(DLG_FN(lib, mpegOutDlgGetPCMSettingsPtr)(&b), base + 877);
  EXPECT_EQ(DLG_FN(lib, mpegOutDlgGetMuxSettingsPtr)(&b), base + 913);
  for (auto* get : {DLG_FN(lib, mpegOutDlgGetVideoSettingsPtr), DLG_FN(lib, mpegOutDlgGetAudioSettingsPtr),
                    DLG_FN(lib, mpegOutDlgGetPCMSettingsPtr), DLG_FN(lib, mpegOutDlgGetMuxSettingsPtr)})
    EXPECT_EQ(get(nullptr), nullptr);
  EXPECT_EQ(DLG_FN(lib, mpegOutGetVideoSettingsPtr)(), nullptr);
  EXPECT_EQ(DLG_FN(lib, mpegOutGetAudioSettingsPtr)(), nullptr);
  EXPECT_EQ(DLG_FN(lib, mpegOutGetMuxSettingsPtr)(), nullptr);
  DLG_FN(lib, mpegOutInitSettings)();
  DLG_FN(lib, mpegOutSaveSettings)();
  DLG_FN(lib, mpegOutLoadSettings)();
  EXPECT_EQ(DLG_FN(lib, mpegOutRunSettings)(), 2);
}

// Settings from an MPEG file through the export: the source's frame size under flags 1567.
TEST(MpgdlgExports, FileSettings) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  dialog_library lib({"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpgcheck", "mpegin"});
  const std::string file = lib.file("source.m2v");
  const auto made = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=704x576:rate=25", "-frames:v", "12", "-c:v",
                                        "mpeg2video", "-b:v", "5M", "-maxrate", "6M", "-bufsize", "1835k", "-f", "mpeg2video", file});
  ASSERT_TRUE(made.ok()) << made.err;
  mpeg_all_settings b = type_defaults(4, 1, 1567);
  mpeg_dialog_params r{};
  r.flags = 1567;
  r.settings = &b;
  r.lookup = &capture_lookup;
  captured_messages().clear();
  ASSERT_EQ(DLG_FN(lib, mpegOutDialogFileSettingsEx)(&r, file.c_str(), 0), 0)
      << (captured_messages().empty() ? "" : captured_messages()[0]);
  EXPECT_EQ(+b.video.horizontal_size, 704);
  EXPECT_EQ(+b.video.frame_rate_code, 3);
}

// Without the video, audio, PCM and multiplexer libraries every export answers 2, null or
// nothing: the form of a library that refuses to load.
TEST(MpgdlgExports, WithoutTheMainSiblingsEverythingRefuses) {
  dialog_library lib({"mpgcheck", "mpegin"});
  mpeg_all_settings b = type_defaults(4, 1, 1567);
  const mpeg_all_settings before = b;
  const std::string path = lib.file("x.ini");
  DLG_FN(lib, mpegOutDialogInitSettings)(&b, 1, 1);
  DLG_FN(lib, mpegOutDialogInitSettingsAlt)(&b, 1, 1);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogSaveSettings)(&b, path.c_str()), 2);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogLoadSettings)(&b, path.c_str()), 2);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogFileSettings)(&b, path.c_str()), 2);
  mpeg_dialog_params r{};
  r.settings = &b;
  r.lookup = &no_services;
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogIsDirtySettingsEx)(&r, &b), 2);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogSetLang)(0x0407), 2);
  lines().clear();
  DLG_FN(lib, mpegOutDialogMPEGSummaryEx)(&summary_hooks, &r, &b);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogGetSettings)(&b, nullptr, &keep_line), 0);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogPutSettings)(&b, "iFramesInGOP=18\0"), 0);
  EXPECT_EQ(DLG_FN(lib, mpegOutDlgGetVideoSettingsPtr)(&b), nullptr);
  EXPECT_EQ(DLG_FN(lib, mpegOutRunSettings)(), 2);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialog)(&b, nullptr, 0x1F, 1), 2);
  EXPECT_EQ(DLG_FN(lib, mpegOutDialogEx)(&r), 2);
  EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);
}

// What the dialog showed: the tab captions and the selected tab; then the dialog ends with the
// answer of the run.
struct dialog_seen {
  int runs = 0, tab = -1;
  std::vector<std::string> tabs;
  int answer = IDCANCEL;
};
dialog_seen& seen() {
  static dialog_seen s;
  return s;
}
void look_and_answer(HWND dialog, void*) {
  ui_pump_messages();
  dialog_seen& s = seen();
  ++s.runs;
  HWND tabs = GetDlgItem(dialog, 1118);
  const int n = int(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[80] = {};
    TCITEMA item{TCIF_TEXT, 0, 0, text, int(sizeof(text)), 0, 0};
    SendMessageA(tabs, TCM_GETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    s.tabs.push_back(text);
  }
  s.tab = int(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(s.answer), BN_CLICKED), 0);
}

// The three forms that run the dialog: the pages the bound siblings allow, the start page moved
// to one that remains, OK (0) and Cancel (1), and 2 without a page or a settings block.
TEST(MpgdlgExports, DialogRuns) {
  ui_reset();
  ui_register_controls();
  ui_set_modal_hook(&look_and_answer, nullptr);
  {
    dialog_library lib({"mpgaout", "mpgmux", "mpgcheck", "mpegin"});
    mpeg_all_settings b = type_defaults(4, 1, 0x1F);
    const mpeg_all_settings before = b;
    seen() = dialog_seen{};
    EXPECT_EQ(DLG_FN(lib, mpegOutDialog)(&b, nullptr, 0x1F, 2), 1);
    EXPECT_EQ(seen().runs, 1);
    EXPECT_EQ(seen().tabs, (std::vector<std::string>{"Audio Settings", "Multiplexer Settings"}));
    EXPECT_EQ(seen().tab, 0);
    EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);
    seen() = dialog_seen{};
    seen().answer = IDOK;
    EXPECT_EQ(DLG_FN(lib, mpegOutDialogAlt)(&b, nullptr, 0x18, 16), 0);
    EXPECT_EQ(seen().tab, 1);
    EXPECT_EQ(DLG_FN(lib, mpegOutDialog)(nullptr, nullptr, 0x1F, 2), 2);
    EXPECT_EQ(DLG_FN(lib, mpegOutDialogEx)(nullptr), 2);
  }
  {
    // The multiplexer page alone without the multiplexer: no dialog.
    dialog_library lib({"mpgvout", "mpgaout", "mpgcheck", "mpegin"});
    mpeg_all_settings b = type_defaults(4, 1, 0x1F);
    mpeg_dialog_params r{};
    r.settings = &b;
    r.flags = 0x10;
    r.start_page = 0x10;
    seen() = dialog_seen{};
    EXPECT_EQ(DLG_FN(lib, mpegOutDialogEx)(&r), 2);
    EXPECT_EQ(seen().runs, 0);
    // Every page: five tabs from the start page's.
    r.flags = 0x1F;
    r.start_page = 4;
    seen().answer = IDOK;
    EXPECT_EQ(DLG_FN(lib, mpegOutDialogEx)(&r), 0);
    EXPECT_EQ(seen().tabs.size(), 4u);  // without the multiplexer
    EXPECT_EQ(seen().tab, 2);
    EXPECT_EQ(r.flags, 0x1Fu);  // the caller's record is not changed
  }
  ui_set_modal_hook(nullptr, nullptr);
  ui_reset();
}

}  // namespace

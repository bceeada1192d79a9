// The dialog shell's decisions: the pages the siblings allow, the start tab, the incoming
// check, page placement, the settings folder's separator, the file button, the printer and
// the combo utilities.
#include <cstring>
#include <string>

#include "block_access.h"
#include "capture_printer.h"
#include "defaults.h"
#include "dialog_setup.h"
#include "dialog_strings.h"
#include "sibling_folder.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

using namespace mpgdlg_test;

namespace {

// A folder of the named real siblings, bound.
struct bound_folder {
  sibling_folder f;
  explicit bound_folder(std::initializer_list<const char*> names) {
    for (const char* n : names) f.add_real(n);
    f.bind();
  }
};

TEST(MpgdlgShell, PagesTheSiblingsAllow) {
  struct row {
    std::vector<const char*> siblings;
    uint32_t flags, start;
    bool ok;
    uint32_t want_flags, want_start;
  };
  const std::vector<const char*> all = {"mpgvout", "mpgaout", "pcmaout", "mpgmux", "mpgcheck"};
  const row rows[] = {
      // Only audio and the multiplexer: the audio tab with pages 8 and 0x10.
      {{"mpgaout", "mpgmux"}, 0x1F, 2, true, 0x18, 8},
      // 0x10 without the multiplexer: no page at all.
      {{"mpgvout", "mpgaout", "pcmaout"}, 0x10, 0x10, false, 0, 0},
      {all, 0x1F, 4, true, 0x1F, 4},
      // No video and no audio: page 1 moves to audio, then on to the multiplexer.
      {{"mpgmux"}, 0x1F, 1, true, 0x10, 0x10},
      // No multiplexer: its start page becomes the first of 1, 2, else 4 or 8.
      {{"mpgvout", "mpgaout"}, 0x1F, 0x10, true, 0x0F, 1},
      {{"mpgvout", "mpgaout"}, 0x0C, 0x10, true, 0x0C, 4},
      // Standard definition drops the high frame rates.
      {all, 0x1F | MPGDLG_SD_ONLY | MPGDLG_HIGH_FRAME_RATES, 1, true, 0x1F | MPGDLG_SD_ONLY, 1},
  };
  for (const row& r : rows) {
    sibling_folder f;
    for (const char* n : r.siblings) f.add_real(n);
    f.bind();
    mpeg_dialog_params record{};
    record.flags = r.flags;
    record.start_page = r.start;
    SCOPED_TRACE(testing::Message() << std::hex << r.flags << " " << r.start);
    EXPECT_EQ(prepare_dialog_pages(f.libs, &record), r.ok);
    if (!r.ok) continue;
    EXPECT_EQ(record.flags, r.want_flags);
    EXPECT_EQ(record.start_page, r.want_start);
  }
}

TEST(MpgdlgShell, StartTab) {
  struct row {
    uint32_t flags, start;
    int tab;
  };
  const row rows[] = {{0x0B, 8, 2}, {0x08, 8, 0}, {0x1F, 16, 4}, {0x1F, 2, 1}, {0x1E, 2, 0},
                      {0x1F, 4, 2}, {0x18, 8, 0}, {0x1F, 3, 0}, {0x1F, 0, 0}};
  for (const row& r : rows) EXPECT_EQ(start_tab(r.flags, r.start), r.tab) << std::hex << r.flags << " " << r.start;
}

// Fake combined checkers for the threshold: the real siblings never answer exactly 0x1FFFF.
int32_t g_check_answer = 0;
int32_t fake_check_all(resource_lookup, const mpeg_all_settings*, uint32_t, int32_t) { return g_check_answer; }

TEST(MpgdlgShell, IncomingSettings) {
  const sibling_libraries& libs = all_siblings();
  mpeg_dialog_params record{};
  record.flags = 0x1F;
  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  InitSettingsForType(libs, &record, &b, 4, 1);
  mpeg_all_settings before = b;
  EXPECT_FALSE(validate_incoming_settings(libs, &record, &b));
  EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);

  // Invalid at 720 wide: the DVD defaults (NTSC: the frame rate code is not 3).
  struct row {
    int32_t width, type;
  };
  for (const row& r : {row{720, 4}, row{1920, 0}, row{352, 1}, row{480, 3}, row{704, 4}}) {
    SCOPED_TRACE(r.width);
    b = before;
    b.video.horizontal_size = r.width;
    b.video.frame_rate_code = 0;
    mpeg_all_settings expected = b;
    InitSettingsForType(libs, &record, &expected, r.type, 0);
    EXPECT_TRUE(validate_incoming_settings(libs, &record, &b));
    EXPECT_EQ(std::memcmp(&b, &expected, sizeof(b)), 0);
  }
  // With 0x40 even invalid settings stay.
  b = before;
  b.video.frame_rate_code = 0;
  mpeg_all_settings invalid = b;
  record.flags = 0x1F | MPGDLG_NO_VALIDATION;
  EXPECT_FALSE(validate_incoming_settings(libs, &record, &b));
  EXPECT_EQ(std::memcmp(&b, &invalid, sizeof(b)), 0);
  // Part by part without the checker: an audio layer nothing checks is invalid.
  sibling_libraries parts = libs;
  parts.siblings[DLG_SIBLING_CHECK].bound = 0;
  b = before;
  EXPECT_TRUE(incoming_settings_valid(parts, 0x1F, &b));
  set_block_i32(&b, DLG_AUDIO(audioLayer), 7);
  EXPECT_FALSE(incoming_settings_valid(parts, 0x1F, &b));
  EXPECT_TRUE(incoming_settings_valid(parts, 0x07, &b));  // no audio page: not checked

  // The threshold: exactly 0x1FFFF passes, one more does not.
  sibling_libraries fake = libs;
  fake.siblings[DLG_SIBLING_CHECK].entries[0] = reinterpret_cast<void*>(&fake_check_all);
  b = before;
  g_check_answer = 0x1FFFF;
  EXPECT_TRUE(incoming_settings_valid(fake, 0x1F, &b));
  g_check_answer = 0x20000;
  EXPECT_FALSE(incoming_settings_valid(fake, 0x1F, &b));
}

TEST(MpgdlgShell, PagePosition) {
  struct row {
    int tw, th, ih, pw, ph, x, y;
  };
  const row rows[] = {{400, 300, 20, 380, 260, 10, 30}, {401, 301, 21, 380, 260, 10, 31},
                      {300, 200, 20, 320, 200, 0 - 10, 20 + (-20) / 2}};
  for (const row& r : rows) {
    const POINT p = page_position(r.tw, r.th, r.ih, r.pw, r.ph);
    EXPECT_EQ(p.x, r.x);
    EXPECT_EQ(p.y, r.y);
  }
}

TEST(MpgdlgShell, SettingsFolderSeparator) {
  mpeg_dialog_params record{};
  std::strcpy(record.settings_folder, "/home/me/settings");
  {
    settings_folder_separator s(&record);
    EXPECT_TRUE(s.appended());
    EXPECT_STREQ(record.settings_folder, "/home/me/settings/");
  }
  EXPECT_STREQ(record.settings_folder, "/home/me/settings");
  for (size_t n : {size_t(258), size_t(259)}) {
    std::memset(record.settings_folder, 0, sizeof(record.settings_folder));
    std::memset(record.settings_folder, 'a', n);
    {
      settings_folder_separator s(&record);
      // A separator fits behind 258 characters, not behind 259.
      EXPECT_EQ(s.appended(), n == 258) << n;
      EXPECT_EQ(record.settings_folder[sizeof(record.settings_folder) - 1], '\0');
    }
    EXPECT_EQ(std::strlen(record.settings_folder), n);
  }
  for (const char* kept : {"", "/already/"}) {
    std::strcpy(record.settings_folder, kept);
    settings_folder_separator s(&record);
    EXPECT_FALSE(s.appended());
    EXPECT_STREQ(record.settings_folder, kept);
  }
}

TEST(MpgdlgShell, FileSettingsNeedsDecoderAndReader) {
  sibling_folder both;
  both.add_real("mpgdec");
  both.add_real("mpegin");
  EXPECT_TRUE(file_settings_available(both.path()));
  sibling_folder reader_only;
  reader_only.add_real("mpegin");
  EXPECT_FALSE(file_settings_available(reader_only.path()));
  sibling_folder decoder_only;
  decoder_only.add_real("mpgdec");
  EXPECT_FALSE(file_settings_available(decoder_only.path()));
}

const char* shout(const char* format) { return std::strcmp(format, "%d apples") == 0 ? "%d APPLES" : nullptr; }

TEST(MpgdlgShell, ErrorBoxAndCombos) {
  ui_reset();
  ui_register_controls();
  auto print = reinterpret_cast<int (*)(const char*, ...)>(BoxPrinterLookup("err_printf"));
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(BoxPrinterLookup("wrn_printf"), nullptr);
  print("%d apples", 3);
  set_dialog_localisation_hook(&shout);
  print("%d apples", 4);
  set_dialog_localisation_hook(nullptr);
  const auto boxes = ui_take_message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "3 apples");
  EXPECT_EQ(boxes[1].text, "4 APPLES");
  EXPECT_EQ(boxes[0].caption, "Advanced MPEG Settings");
  EXPECT_EQ(boxes[0].type & MB_ICONERROR, MB_ICONERROR);

  HWND combo = CreateWindowExA(0, "ComboBox", "", CBS_DROPDOWNLIST, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(AddComboItem(combo, DLG_STR_PAL, 3), 0);
  EXPECT_EQ(AddComboItem2(combo, DLG_STR_DVD, DLG_STR_NTSC, 7), 1);
  char text[64] = {};
  SendMessageA(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, " DVD NTSC");
  SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, " PAL");
  SelectComboByData(combo, 7);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  SelectComboByData(combo, 99);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
  ui_reset();
}

}  // namespace

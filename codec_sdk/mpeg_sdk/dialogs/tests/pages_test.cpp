// The five pages driven headlessly as a user drives them: what each combo offers by type,
// relaxed and PAL, the forced values, the accepted and refused sizes with their messages, and the
// block that comes back on OK.
#include <algorithm>
#include <cstring>
#include <random>

#include "block_access.h"
#include "defaults.h"
#include "dialog_strings.h"
#include "page_driver.h"
#include "settings_ini.h"
#include "sibling_folder.h"

using namespace mpgdlg_test;

namespace {

using entries = std::vector<long>;

// Answers null for any name it is asked for, so the dialog under test finds no service through the
// record's lookup.
void* no_services(const char*) { return nullptr; }

// Holds the caller's side of the dialog: a settings block with guard bytes behind it and the
// record that points to it. A test prepares the block with init, sets the record's flags, drives
// the dialog through run and then reads block() for what came back.
class MpgdlgPages : public testing::Test {
 protected:
  void SetUp() override {
    // The fill covers the block and the tail behind it. init then overwrites just the block, so
    // the tail keeps 0x5A and shows a write past the end.
    std::memset(buffer, 0x5A, sizeof(buffer));
    // The low five bits enable the five pages. Tests that need options set the flags again as 0x1F
    // plus the option bits before they call run.
    record.flags = 0x1F;
    record.settings = reinterpret_cast<mpeg_all_settings*>(buffer);
    record.lookup = &no_services;
    // Comes last because init hands the record to InitSettingsForType and writes to the buffer, so
    // both have to be set up by then.
    init(4, 0);
  }
  // run_dialog resets the window layer before it starts, not after it ends; this clears what the
  // last run of a test left.
  void TearDown() override { ui_reset(); }
  // The caller's block: the defaults of a type.
  void init(int type, int pal, bool relaxed = false) {
    // The defaults are built in a zeroed local block, so a field that InitSettingsForType does not
    // set becomes 0 and not a remnant of the previous init or the 0x5A fill.
    mpeg_all_settings b;
    std::memset(&b, 0, sizeof(b));
    InitSettingsForType(all_siblings(), &record, &b, type, pal);
    // Set after the type's defaults, so the argument decides even where the type brings its own
    // value.
    b.video.relaxed_standards = relaxed ? 1 : 0;
    std::memcpy(buffer, &b, sizeof(b));
  }
  // record.settings points into buffer, so after a run closed with OK this reads the result, and
  // after Cancel the block as the test prepared it.
  const mpeg_all_settings& block() const { return *record.settings; }
  // Runs act and then closes the dialog with OK or Cancel; the result is that of the modal run. An
  // ASSERT that fails inside act returns from act alone, so the button is still pressed, the
  // dialog ends and the test goes on after run.
  INT_PTR run(const std::function<void(settings_dialog&)>& act, bool ok = true,
              const sibling_libraries& libs = all_siblings()) {
    return run_dialog(libs, &record, [&](settings_dialog& d) {
      act(d);
      press(d.hwnd(), ok ? IDOK : IDCANCEL);
    });
  }
  // True while the 64 bytes behind the block still hold the fill from SetUp. init and the dialog
  // may write the block itself but nothing after it.
  bool guard_intact() const {
    for (size_t i = sizeof(mpeg_all_settings); i < sizeof(buffer); ++i)
      if (buffer[i] != 0x5A) return false;
    return true;
  }

  uint8_t buffer[sizeof(mpeg_all_settings) + 64];
  // Value-initialized, so members that SetUp does not assign, such as the presets folder, start as
  // null or zero.
  mpeg_dialog_params record{};
};

// ---- the shell with the real pages ---------------------------------------------------------

TEST_F(MpgdlgPages, CancelAfterEditsLeavesTheBlockAndOkCopies1037Bytes) {
  // The copy includes the guard bytes, so one comparison after Cancel covers the block and what
  // follows it.
  const std::vector<uint8_t> before(buffer, buffer + sizeof(buffer));
  record.flags = 0x1F | MPGDLG_FRAME_SIZE;
  EXPECT_EQ(run([&](settings_dialog& d) {
              // The basic page is the one shown first, so its window exists without a tab change;
              // other pages are reached through show_page.
              HWND basic = page_of(d, 1050)->hwnd();
              pick(basic, BASIC_TYPE, 1);
              HWND mux = show_page(d, 1000);
              enter(mux, MUX_MAX_FILE, "100");
              // Proves that the edit did reach the working copy. Without it the unchanged block
              // after Cancel could also mean that nothing had been entered.
              EXPECT_EQ(block_i32(&d.context()->working, DLG_MUX(maxFileSize)), 100);
            }, false),
            IDCANCEL);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + sizeof(buffer)), before);

  mpeg_all_settings working{};
  EXPECT_EQ(run([&](settings_dialog& d) {
              pick(page_of(d, 1050)->hwnd(), BASIC_TYPE, 1);
              // Taken as the last step before OK is pressed, so the comparison below also fails if
              // closing the dialog changes a value on the way to the caller's block.
              working = d.context()->working;
            }),
            IDOK);
  // The unary plus makes a temporary of the field. EXPECT_EQ takes its arguments by reference,
  // which a packed member would not allow, and a byte-sized field is promoted to int and printed
  // as a number.
  EXPECT_EQ(+block().video.mpeg_type, 1);
  EXPECT_EQ(std::memcmp(&block(), &working, sizeof(working)), 0);
  EXPECT_TRUE(guard_intact());
}

// ---- basic page ----------------------------------------------------------------------------

TEST_F(MpgdlgPages, BasicTypeAndSubType) {
  record.flags = 0x1F | MPGDLG_FRAME_SIZE;
  run([&](settings_dialog& d) {
    HWND p = page_of(d, 1050)->hwnd();
    entries types = combo_entries(p, BASIC_TYPE);
    // The comparison covers order as well as content: 14 and 24 stand right after 4, ahead of 8.
    EXPECT_EQ(types, (entries{0, 1, 2, 3, 4, 14, 24, 8, 9, 10, 11, 18, 19, 20, 28, 32, 38}));
    ASSERT_TRUE(pick(p, BASIC_TYPE, 4));
    EXPECT_EQ(combo_entries(p, BASIC_SUBTYPE), (entries{0, 1, 2, 3}));
    ASSERT_TRUE(pick(p, BASIC_SUBTYPE, 2));  // PAL MPEG-1
    // A reference into the working copy, so the checks below see what each later pick has written
    // without fetching it again.
    const mpeg_v_settings& v = d.context()->working.video;
    // Sub-type 2 of type 4 is stored as type 13, which has no entry of its own in the type list.
    // The page therefore has to map 13 back to type 4 and sub-type 2 for display.
    EXPECT_EQ(+v.mpeg_type, 13);
    EXPECT_EQ(+v.horizontal_size, 352);
    EXPECT_EQ(+v.vertical_size, 288);
    EXPECT_EQ(combo_selection(p, BASIC_TYPE), 4);  // shown under DVD
    EXPECT_EQ(combo_selection(p, BASIC_SUBTYPE), 2);
    // MPEG-1 and MPEG-2 are relaxed and cannot be made strict.
    ASSERT_TRUE(pick(p, BASIC_TYPE, 2));
    EXPECT_EQ(+v.relaxed_standards, 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, BASIC_RELAXED)));
    // The camera rows of XDCAM HD.
    ASSERT_TRUE(pick(p, BASIC_TYPE, 32));
    EXPECT_EQ(combo_entries(p, BASIC_SUBTYPE).size(), 24u);
    ASSERT_TRUE(pick(p, BASIC_SUBTYPE, 3));  // 29.97p 1080 VBR 35Mbps
    // Again a stored type that the type list lacks: row 3 under type 32 becomes 34 with
    // progressive frames, and the page has to find row 3 again from those fields.
    EXPECT_EQ(+v.mpeg_type, 34);
    EXPECT_EQ(+v.progressive_frame, 1);
    EXPECT_EQ(combo_selection(p, BASIC_SUBTYPE), 3);
  });
  EXPECT_EQ(+block().video.mpeg_type, 34);
}

// Compares the sub-types of a type with and without the SD-only flag. The entries keep their item
// data when others drop out: type 8 goes from 0 to 7 down to 0 and 4, so data 4 then sits at index
// 1. That is why entries are picked by data and not by index.
TEST_F(MpgdlgPages, BasicSubTypesUnderSdOnly) {
  struct row {
    uint32_t extra;
    int type;
    entries subtypes;
  };
  for (const row& r : {row{MPGDLG_SD_ONLY, 8, {0, 4}}, row{0, 8, {0, 1, 2, 3, 4, 5, 6, 7}}, row{MPGDLG_SD_ONLY, 18, {0, 3}},
                       row{0, 24, {0, 1, 2, 3}}, row{MPGDLG_SD_ONLY, 24, {0, 2}}, row{0, 20, {0, 1, 2, 3, 4, 5, 6, 7}},
                       row{0, 9, {0, 1}}}) {
    // The runs end in Cancel, so the block stays as SetUp made it and each row starts from type 4;
    // just the flags differ.
    record.flags = 0x1F | r.extra;
    run([&](settings_dialog& d) {
      HWND p = page_of(d, 1050)->hwnd();
      ASSERT_TRUE(pick(p, BASIC_TYPE, r.type));
      EXPECT_EQ(combo_entries(p, BASIC_SUBTYPE), r.subtypes) << r.type << " " << r.extra;
      if (r.extra) {
        // Guards the loop below, which would pass without checking anything if the list were
        // empty.
        EXPECT_FALSE(combo_entries(p, BASIC_TYPE).empty());
        for (long t : combo_entries(p, BASIC_TYPE)) EXPECT_TRUE(t != 19 && t != 32);
      }
    }, false);
  }
}

TEST_F(MpgdlgPages, BasicBitRateAndQuality) {
  init(1, 0, true);  // VCD, relaxed
  run([&](settings_dialog& d) {
    HWND p = page_of(d, 1050)->hwnd();
    HWND slider = GetDlgItem(p, BASIC_BITRATE_SLIDER);
    // The slider counts in units of 1000 bit/s, and its upper end is the highest rate the page
    // allows for this type and these settings.
    const int high = int(SendMessageA(slider, TBM_GETRANGEMAX, 0, 0));
    // Far above the range, so the entry is brought down to the slider's maximum. Edit, slider and
    // stored rate must then agree: position high is stored as 1000 * high.
    enter(p, BASIC_BITRATE_EDIT, "99999999");
    EXPECT_EQ(text_of(p, BASIC_BITRATE_EDIT), std::to_string(high));
    EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), high);
    EXPECT_EQ(+d.context()->working.video.bit_rate, 1000.0 * high);

    const mpeg_all_settings& b = d.context()->working;
    // One quality number covers two performance modes that meet at 30: 29 is level 31 of mode 1,
    // while 30 is level 11 of mode 0. From there the level rises with the number, so 31 gives
    // level 12.
    enter(p, BASIC_QUALITY_EDIT, "29");
    EXPECT_EQ(+b.performance_mode, 1);
    EXPECT_EQ(+b.performance_level, 31);
    enter(p, BASIC_QUALITY_EDIT, "30");
    EXPECT_EQ(+b.performance_mode, 0);
    EXPECT_EQ(+b.performance_level, 11);
    // The slider's line step applies the quality of its position.
    ui_trackbar_scroll(GetDlgItem(p, BASIC_QUALITY_SLIDER), TB_LINEDOWN);
    EXPECT_EQ(text_of(p, BASIC_QUALITY_EDIT), "31");
    EXPECT_EQ(+b.performance_level, 12);
    // A bit-rate page step moves the rate and refreshes the summary.
    const int before = int(SendMessageA(slider, TBM_GETPOS, 0, 0));
    // Page up lowers a trackbar's position, so the rate has to fall. The entry above put the
    // slider at its maximum, which leaves room for the step.
    ui_trackbar_scroll(slider, TB_PAGEUP);
    const int after = int(SendMessageA(slider, TBM_GETPOS, 0, 0));
    EXPECT_LT(after, before);
    EXPECT_EQ(+d.context()->working.video.bit_rate, 1000.0 * after);
    EXPECT_GT(SendDlgItemMessageA(p, BASIC_SUMMARY, LB_GETCOUNT, 0, 0), 0);
  });
}

// The basic page paints its summary list's lines: WM_DRAWITEM for the list draws the line's text.
TEST_F(MpgdlgPages, BasicPagePaintsTheSummaryLines) {
  init(1, 0, true);
  run([&](settings_dialog& d) {
    HWND p = page_of(d, 1050)->hwnd();
    HWND list = GetDlgItem(p, BASIC_SUMMARY);
    ASSERT_GT(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
    // LB_GETTEXTLEN does not count the terminating null but LB_GETTEXT writes it, so the string
    // gets one more character here and drops it after the call.
    std::string first(size_t(SendMessageA(list, LB_GETTEXTLEN, 0, 0)) + 1, '\0');
    SendMessageA(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first.data()));
    first.resize(first.size() - 1);
    HDC dc = GetDC(p);
    // Built by hand as the system would for an owner-drawn list: entry 0, drawn whole into a
    // rectangle of 300 by 14, with the item data the list holds for it.
    DRAWITEMSTRUCT item{ODT_LISTBOX, UINT(BASIC_SUMMARY), 0, ODA_DRAWENTIRE, 0, list, dc, RECT{0, 0, 300, 14},
                        UINT_PTR(SendMessageA(list, LB_GETITEMDATA, 0, 0))};
    // Recording is on just around the message, so the calls taken belong to this one paint.
    ui_record_gdi(true);
    // Goes to the page and not to the list, because the parent of an owner-drawn control does the
    // drawing.
    SendMessageA(p, WM_DRAWITEM, WPARAM(BASIC_SUMMARY), reinterpret_cast<LPARAM>(&item));
    const std::vector<UiGdiCall> calls = ui_take_gdi_calls();
    ui_record_gdi(false);
    ReleaseDC(p, dc);
    const auto text = std::find_if(calls.begin(), calls.end(), [](const UiGdiCall& c) { return c.name == "DrawTextA"; });
    // Has to stop here when no text was drawn, since the next line reads through the iterator.
    ASSERT_NE(text, calls.end());
    EXPECT_EQ(text->text, first);
  });
}

TEST_F(MpgdlgPages, BasicPresets) {
  zandu_test::TempDir dir;
  record.flags = 0x1F | MPGDLG_PRESETS | MPGDLG_FRAME_SIZE;  // the files hold the frame size
  // A block apart from the caller's, which stays at type 4. Type 1 in the working copy later can
  // then come only from the preset file.
  mpeg_all_settings vcd;
  std::memset(&vcd, 0, sizeof(vcd));
  InitSettingsForType(all_siblings(), &record, &vcd, 1, 1);
  ASSERT_EQ(save_settings_ini(nullptr, all_siblings(), &record, &vcd, dir.file("VCD PAL Standard Bitrate.ini").c_str()), 0);
  ASSERT_EQ(save_settings_ini(nullptr, all_siblings(), &record, &vcd, dir.file("mine.ini").c_str()), 0);
  // The record keeps just a pointer to these characters, so the string has to live until the run
  // is over.
  const std::string folder = dir.path() + "/";
  record.presets_folder = folder.c_str();
  run([&](settings_dialog& d) {
    HWND p = page_of(d, 1050)->hwnd();
    const int n = int(SendDlgItemMessageA(p, BASIC_PRESETS, CB_GETCOUNT, 0, 0));
    std::vector<std::string> names;
    char text[300];
    for (int i = 0; i < n; ++i) {
      SendDlgItemMessageA(p, BASIC_PRESETS, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
      names.push_back(text);
    }
    // Entry 0 stands for settings that match no preset; the files follow from index 1. Names are
    // listed with a leading space and without the .ini extension.
    EXPECT_EQ(names, (std::vector<std::string>{" -Custom Settings-", " VCD PAL Standard Bitrate", " mine"}));
    ui_combo_pick(GetDlgItem(p, BASIC_PRESETS), 2);
    // A message box shown while the preset loads counts as a failure, and its text becomes the
    // failure text.
    for (const std::string& m : message_texts()) ADD_FAILURE() << m;
    EXPECT_EQ(+d.context()->working.video.mpeg_type, 1);
    // The record receives the bare name, without the leading space of the list entry.
    EXPECT_EQ(std::string(d.context()->record->preset_name), "mine");
    // Choosing a type goes back to the custom entry.
    pick(p, BASIC_TYPE, 3);
    EXPECT_EQ(SendDlgItemMessageA(p, BASIC_PRESETS, CB_GETCURSEL, 0, 0), 0);
  });
}

// Load Settings through the chooser: the current page reloads and the basic page shows the
// loaded preset.
TEST_F(MpgdlgPages, LoadSelectsTheLoadedPreset) {
  zandu_test::TempDir dir;
  record.flags = 0x1F | MPGDLG_PRESETS | MPGDLG_FRAME_SIZE | MPGDLG_FILE_BUTTONS;
  mpeg_all_settings svcd;
  std::memset(&svcd, 0, sizeof(svcd));
  InitSettingsForType(all_siblings(), &record, &svcd, 3, 0);
  ASSERT_EQ(save_settings_ini(nullptr, all_siblings(), &record, &svcd, dir.file("SVCD NTSC Standard Bitrate.ini").c_str()), 0);
  const std::string folder = dir.path() + "/";
  record.presets_folder = folder.c_str();
  // With no preset name the combo starts on the custom entry, so the later move to index 1 can be
  // traced to the load.
  record.preset_name[0] = '\0';
  run([&](settings_dialog& d) {
    HWND p = page_of(d, 1050)->hwnd();
    EXPECT_EQ(SendDlgItemMessageA(p, BASIC_PRESETS, CB_GETCURSEL, 0, 0), 0);
    // The answer has to be queued first: press sends its command synchronously, so the file
    // chooser opens and needs its answer before press returns.
    ui_queue_file_answer(dir.file("SVCD NTSC Standard Bitrate.ini"));
    press(d.hwnd(), DLG_ID_LOAD);
    EXPECT_EQ(+d.context()->working.video.mpeg_type, 3);
    EXPECT_EQ(combo_selection(p, BASIC_TYPE), 3);
    // The folder holds one file, so its entry comes directly after the custom one.
    EXPECT_EQ(SendDlgItemMessageA(p, BASIC_PRESETS, CB_GETCURSEL, 0, 0), 1);
  });
  EXPECT_EQ(+block().video.mpeg_type, 3);
}

// ---- video page ----------------------------------------------------------------------------

TEST_F(MpgdlgPages, VideoOfferedEntries) {
  struct row {
    int type, pal;
    bool relaxed;
    uint32_t extra;
    entries rates, aspects, p_intervals, bitrate_types;
    long last_i;
  };
  const row rows[] = {
      {4, 0, false, 0, {3, 4}, {2, 3}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}, 18},
      {4, 1, false, 0, {2}, {2, 3}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}, 15},
      {9, 1, false, 0, {2}, {2, 3}, {0, 1, 2}, {0, 1, 2}, 12},
      {9, 0, false, 0, {3, 4}, {2, 3}, {0, 1, 2}, {0, 1, 2}, 15},
      {3, 0, false, 0, {3, 4}, {2, 3}, {0, 1, 2}, {0, 1, 2}, 18},
      {8, 1, false, MPGDLG_HIGH_FRAME_RATES, {2, 6}, {2, 3, 4}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}, 128},
      {0, 0, true, MPGDLG_TWO_PASS, {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3}, 128},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("type " + std::to_string(r.type) + " pal " + std::to_string(r.pal));
    init(r.type, r.pal, r.relaxed);
    record.flags = 0x1F | r.extra;
    run([&](settings_dialog& d) {
      HWND p = show_page(d, 1048);
      EXPECT_EQ(combo_entries(p, VIDEO_FRAME_RATE), r.rates);
      EXPECT_EQ(combo_entries(p, VIDEO_ASPECT), r.aspects);
      EXPECT_EQ(combo_entries(p, VIDEO_P_INTERVAL), r.p_intervals);
      EXPECT_EQ(combo_entries(p, VIDEO_BITRATE_TYPE), r.bitrate_types);
      EXPECT_EQ(combo_entries(p, VIDEO_I_INTERVAL).back(), r.last_i);
      // Type 9 forces the code of its system.
      if (r.type == 9) {
        // The rate list holds other numbers than this field: the PAL row offers the single entry 2
        // while the stored code is 3.
        EXPECT_EQ(+d.context()->working.video.frame_rate_code, r.pal ? 3 : 4);
      }
    }, false);
  }
}

TEST_F(MpgdlgPages, VideoGopPulldownAndBitRateType) {
  init(3, 0);  // SVCD NTSC
  run([&](settings_dialog& d) {
    HWND p = show_page(d, 1048);
    mpeg_v_settings& v = d.context()->working.video;
    v.relaxed_standards = 1;
    // The flag was written straight into the working copy, which the controls do not notice. The
    // page has to be refreshed before the wider choice can be picked.
    page_of(d, 1048)->update_controls();
    ASSERT_TRUE(pick(p, VIDEO_P_INTERVAL, 2));  // 3
    ASSERT_TRUE(pick(p, VIDEO_I_INTERVAL, 15));
    EXPECT_EQ(text_of(p, VIDEO_GOP_EXAMPLE), "BBIBBPBBPBBPBBP ...");
    ASSERT_TRUE(pick(p, VIDEO_I_INTERVAL, 3));
    EXPECT_EQ(text_of(p, VIDEO_GOP_EXAMPLE), "BBI ...");
    ASSERT_TRUE(pick(p, VIDEO_P_INTERVAL, 0));  // 1: I then P
    ASSERT_TRUE(pick(p, VIDEO_I_INTERVAL, 4));
    EXPECT_EQ(text_of(p, VIDEO_GOP_EXAMPLE), "IPPP ...");
    ASSERT_TRUE(pick(p, VIDEO_I_INTERVAL, 1));
    EXPECT_EQ(text_of(p, VIDEO_GOP_EXAMPLE), "IIIIIIIIIIIIIII ...");
    // Variable: a zero average becomes three quarters of the maximum.
    v.avg_bit_rate = 0;
    v.max_bit_rate = 2000000;
    v.min_bit_rate = 0;
    page_of(d, 1048)->update_controls();
    // The selection is not stored as such but worked out from the rate fields, so zeroing the
    // average alone moves it to entry 1.
    EXPECT_EQ(combo_selection(p, VIDEO_BITRATE_TYPE), 1);  // no average: constant quantization
    ASSERT_TRUE(pick(p, VIDEO_BITRATE_TYPE, 2));
    EXPECT_EQ(combo_selection(p, VIDEO_BITRATE_TYPE), 2);
    EXPECT_EQ(+v.bit_rate_mode, 0);
    EXPECT_EQ(+v.fixed_vbv_delay, 1);
    // 2000000 * 3 / 4 = 1500000 bit/s in the field; the edit shows it in kbit/s as 1500.
    EXPECT_EQ(+v.avg_bit_rate, 1500000.0);
    EXPECT_EQ(text_of(p, VIDEO_AVG), "1500");
    ASSERT_TRUE(pick(p, VIDEO_BITRATE_TYPE, 1));  // constant quantization
    // The average must return to 0, since a remaining average would make the page show variable
    // bit rate again.
    EXPECT_EQ(+v.avg_bit_rate, 0.0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(p, VIDEO_QUANT_SPIN)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, VIDEO_AVG)));
    const int q = v.mquant_value;
    spin(p, VIDEO_QUANT_SPIN, true);
    // One step up adds 1 and stops at 31, so the check holds whatever value the type's defaults
    // gave.
    EXPECT_EQ(+v.mquant_value, std::min(q + 1, 31));
    // Rate control mode 128, auto GOP.
    ASSERT_TRUE(pick(p, VIDEO_RATE_CONTROL, 1));
    // The entry's data and the stored mode differ: entry 1 is written as 128.
    EXPECT_EQ(+v.rate_control_mode, 128);
    ASSERT_TRUE(pick(p, VIDEO_AUTO_GOP, 2));
    // The choice sits in bits 4 and 5 of the flags, so entry 2 is 2 << 4 = 0x20. The mask keeps
    // the other flags out of the comparison.
    EXPECT_EQ(v.feature_flags & 0x30u, 0x20u);
  });
  EXPECT_EQ(+block().video.rate_control_mode, 128);
}

// Enters one width or height per row and checks the stored size, both edits and the message. A
// size outside a strict type's list leaves the old size, while the open type 0 moves the value to
// the nearest limit: 4096 becomes 4095 and 10 becomes 16.
TEST_F(MpgdlgPages, VideoFrameSizes) {
  struct row {
    int type, pal;
    bool relaxed;
    uint32_t extra;
    bool width;  // the horizontal edit, else the vertical one
    const char* entered;
    int stored_w, stored_h;
    unsigned message;  // 0: none
  };
  // An accepted value may change the other dimension too: height 240 on NTSC DVD brings the width
  // from 720 to 352. For this reason a row states the full stored size and not just the value
  // entered.
  const row rows[] = {
      {4, 0, false, 0, true, "704", 704, 480, 0},
      {4, 0, false, 0, true, "352", 352, 480, 0},
      {4, 0, false, 0, false, "240", 352, 240, 0},
      {4, 0, false, 0, true, "640", 720, 480, 1435},
      {4, 1, false, 0, false, "480", 720, 576, 1437},
      {14, 0, false, 0, true, "100", 720, 480, 1633},
      {8, 0, false, 0, true, "704", 720, 480, 1613},
      {10, 0, false, 0, true, "1440", 1440, 1080, 0},
      {18, 1, false, 0, true, "1280", 1280, 720, 0},
      {18, 1, false, 0, false, "1080", 1280, 720, 1637},
      {11, 0, false, 0, true, "1280", 1280, 720, 0},
      {11, 0, false, 0, false, "576", 1920, 1080, 1618},
      {2, 0, true, MPGDLG_SD_ONLY, true, "1280", 720, 480, 1254},
      {0, 0, true, 0, true, "4000", 4000, 240, 0},
      {0, 0, true, 0, true, "4096", 4095, 240, 1254},
      {0, 0, true, 0, true, "10", 16, 240, 1254},
      {0, 0, true, 0, false, "5000", 352, 4095, 1255},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + (r.width ? " width " : " height ") + r.entered);
    init(r.type, r.pal, r.relaxed);
    record.flags = 0x1F | MPGDLG_FRAME_SIZE | r.extra;
    run([&](settings_dialog& d) {
      HWND p = show_page(d, 1048);
      // Discards messages from opening the page, so that the list read below belongs to the entry
      // alone.
      message_texts();
      const mpeg_v_settings& v = d.context()->working.video;
      enter(p, r.width ? VIDEO_WIDTH : VIDEO_HEIGHT, r.entered);
      EXPECT_EQ(+v.horizontal_size, r.stored_w);
      EXPECT_EQ(+v.vertical_size, r.stored_h);
      EXPECT_EQ(text_of(p, VIDEO_WIDTH), std::to_string(r.stored_w));
      EXPECT_EQ(text_of(p, VIDEO_HEIGHT), std::to_string(r.stored_h));
      const std::vector<std::string> shown = message_texts();
      if (!r.message) {
        EXPECT_TRUE(shown.empty()) << shown.front();
      } else {
        ASSERT_EQ(shown.size(), 1u);
        char expected[300];
        // The texts 1254 and 1255 contain a number, the upper limit in force: 720 under SD-only
        // and 4095 otherwise. They quote it even when the value was too small, as for width 10.
        // The other texts have no number and ignore the extra argument.
        std::snprintf(expected, sizeof(expected), dialog_string(r.message).c_str(), r.message == 1254 ? (r.relaxed && !r.extra ? 4095 : 720)
                                                                                                       : r.message == 1255 ? 4095 : 0);
        EXPECT_EQ(shown[0], expected);
      }
    }, false);
  }
}

// Every candidate width and height against the accepted lists of each strict type.
TEST_F(MpgdlgPages, VideoAcceptedAndRefusedSizes) {
  struct row {
    int type, pal;
    bool hd;  // type 10: an HD level
    std::vector<int> widths;
    unsigned width_message;
    std::vector<int> heights;
    unsigned height_message;
  };
  // The lists depend on the TV system as well as on the type: 640 is a width of type 8 for NTSC
  // but not for PAL.
  const row rows[] = {
      {4, 0, false, {352, 704, 720}, 1435, {240, 480}, 1436},
      {4, 1, false, {352, 704, 720}, 1435, {288, 576}, 1437},
      {14, 0, false, {352, 480, 544, 704, 720}, 1633, {240, 480}, 1436},
      {8, 0, false, {352, 480, 544, 640, 720}, 1613, {240, 480}, 1614},
      {8, 1, false, {352, 480, 544, 720}, 1613, {288, 576}, 1614},
      {10, 0, true, {720, 1280, 1440, 1920}, 1619, {480, 720, 1080}, 1620},
      {11, 0, false, {640, 704, 1280, 1920}, 1617, {480, 720, 1080}, 1618},
      {11, 1, false, {352, 480, 544, 720, 1280, 1920}, 1627, {288, 576, 720, 1080}, 1628},
      {18, 1, false, {720, 1280}, 1636, {480, 576, 720}, 1637},
  };
  // Contains each size that the rows accept, plus 100 and 528, which none of them accepts, so both
  // outcomes occur in every row.
  const int kCandidates[] = {100, 240, 288, 352, 480, 528, 544, 576, 640, 704, 720, 1080, 1280, 1440, 1920};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + (r.pal ? " PAL" : " NTSC"));
    init(r.type, r.pal);
    record.flags = 0x1F | MPGDLG_FRAME_SIZE;
    run([&](settings_dialog& d) {
      HWND p = show_page(d, 1048);
      mpeg_v_settings& v = d.context()->working.video;
      if (r.type == 8 || r.type == 10) {
        // A precondition of the row and not a result. If the defaults had another level, the page
        // would use the other list and the mismatches below would mislead.
        ASSERT_EQ(v.level < 8, r.hd);  // their lists follow the level
      }
      for (bool width : {true, false}) {
        const std::vector<int>& accepted = width ? r.widths : r.heights;
        const unsigned message = width ? r.width_message : r.height_message;
        for (int x : kCandidates) {
          // Sizes carry over from one candidate to the next, so the state to compare with is read
          // again before each entry.
          const int before_w = v.horizontal_size, before_h = v.vertical_size;
          message_texts();
          enter(p, width ? VIDEO_WIDTH : VIDEO_HEIGHT, std::to_string(x));
          const std::vector<std::string> shown = message_texts();
          const bool ok = std::find(accepted.begin(), accepted.end(), x) != accepted.end();
          if (ok) {
            EXPECT_TRUE(shown.empty()) << x;
            // Just the entered dimension is compared, because an accepted height can change the
            // width as well. A refused entry, in contrast, must leave both as they were.
            EXPECT_EQ(width ? +v.horizontal_size : +v.vertical_size, x);
          } else {
            EXPECT_EQ(shown, (std::vector<std::string>{dialog_string(message)})) << x;
            EXPECT_EQ(+v.horizontal_size, before_w);
            EXPECT_EQ(+v.vertical_size, before_h);
            EXPECT_EQ(text_of(p, width ? VIDEO_WIDTH : VIDEO_HEIGHT), std::to_string(width ? before_w : before_h));
          }
        }
      }
    }, false);
  }
}

// ---- advanced video page -------------------------------------------------------------------

// Selects the first tree item with the label under a parent with the label (or at any depth).
HTREEITEM find_item(HWND tree, HTREEITEM from, const std::string& label) {
  // Starts with the root items when from is null and with the children of from otherwise, then
  // follows the siblings. The result is null when no label matches.
  for (HTREEITEM i = reinterpret_cast<HTREEITEM>(
           SendMessageA(tree, TVM_GETNEXTITEM, from ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(from)));
       i; i = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i)))) {
    // A label of more than 127 characters would be cut off here and could not match.
    char text[128] = {};
    TVITEMA it{};
    it.mask = TVIF_TEXT;
    it.hItem = i;
    it.pszText = text;
    it.cchTextMax = sizeof(text);
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    // The item is compared before its children, and its children are searched before its next
    // sibling, so the first match in display order wins.
    if (label == text) return i;
    if (HTREEITEM deeper = find_item(tree, i, label)) return deeper;
  }
  return nullptr;
}
// Moves the tree's selection, after which ADV_VALUE edits the selected item. When the label is
// missing the ASSERT leaves just this helper, so the calling test goes on with the earlier
// selection.
void select_item(HWND page, const std::string& label) {
  HWND tree = GetDlgItem(page, ADV_TREE);
  HTREEITEM i = find_item(tree, nullptr, label);
  ASSERT_NE(i, nullptr) << label;
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(i));
}

TEST_F(MpgdlgPages, AdvancedProfilesLevelsAndItems) {
  init(4, 0);  // DVD: Main profile, Main level
  record.flags = 0x1F;
  run([&](settings_dialog& d) {
    HWND p = show_page(d, 1051);
    mpeg_v_settings& v = d.context()->working.video;
    EXPECT_EQ(combo_entries(p, ADV_PROFILE), (entries{4, 5}));
    EXPECT_EQ(combo_entries(p, ADV_LEVEL), (entries{4, 6, 8, 10}));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, ADV_LEVEL)));  // DVD has a fixed level
    message_texts();
    // Main level allows 112 units of 16 kbit (224 kbytes); High level 597.
    select_item(p, "VBV Buffer Size");
    enter(p, ADV_VALUE, "450");
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Entry must be in the range 0 .. 224."}));
    // The entry is in kbytes and the field in units of 2 kbytes. 450 is above the limit, so the
    // limit is stored: 224 / 2 = 112.
    EXPECT_EQ(+v.vbv_buffer_size, 112);
    v.level = 4;
    // The level was changed behind the page's back; the refresh makes it apply the new level's
    // limit. After it 450 fits and is stored as 450 / 2 = 225.
    page_of(d, 1051)->update_controls();
    select_item(p, "VBV Buffer Size");
    enter(p, ADV_VALUE, "450");
    EXPECT_EQ(+v.vbv_buffer_size, 225);
    // Going back to Main level leaves 225 above that level's limit. The refresh has to lower it to
    // 112, which is checked in the caller's block after OK.
    v.level = 8;
    page_of(d, 1051)->update_controls();
    select_item(p, "Forward Search Width");
    enter(p, ADV_VALUE, "200");
    std::vector<std::string> shown = message_texts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Entry must be in the range 1 .. 127.");
    EXPECT_EQ(+v.motion_data[0].sxf, 127);
    // The code follows the width. In MPEG-2, f_code 4 reaches 63.5 pixels and f_code 5 reaches
    // 127.5, so a width of 127 needs 5.
    EXPECT_EQ(+v.motion_data[0].forw_hor_f_code, 5);
    select_item(p, "Color Primaries");
    enter(p, ADV_VALUE, "3");
    // The number typed is not the code stored: 3 gives code 5.
    EXPECT_EQ(+v.color_primaries, 5);
    // Main profile fixes the chroma item at 4:2:0.
    v.chroma_format = 2;
    page_of(d, 1051)->update_controls();
    // The refresh alone corrects the field, before the item is even selected.
    EXPECT_EQ(+v.chroma_format, 1);
    select_item(p, "Chroma format");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, ADV_VALUE)));
    // Simple profile forces Main level and leaves the level alone.
    ASSERT_TRUE(pick(p, ADV_PROFILE, 5));
    EXPECT_EQ(+v.level, 8);
    // The start time in seconds at 29.97 (30) frames per second.
    enter(p, ADV_START_TIME, "10");
    // Stored as a frame count: 10 s * 30 = 300. The upper limit of the entry keeps this product in
    // 31 bits, as 71582780 * 30 = 2147483400.
    EXPECT_EQ(+v.timecode0, 300);
    enter(p, ADV_START_TIME, "-1");
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Entry must be in the range 0 .. 71582780."}));
    EXPECT_EQ(+v.timecode0, 0);
    // Noise reduction, half pel, motion search.
    click(p, ADV_NR);
    EXPECT_TRUE(v.feature_flags & 0x100u);
    EXPECT_EQ(text_of(p, ADV_NOISE_LABEL), "&Noise reduction:");
    const int search = v.motion_search_type;
    spin(p, ADV_SEARCH_SPIN, true);
    // The search setting lies above bit 0, which is a separate flag that the spin must keep. From
    // 9, for instance, 9 / 2 + 1 = 5 and 5 * 2 + 1 = 11. The setting stops at 15.
    EXPECT_EQ(+v.motion_search_type, std::min(search / 2 + 1, 15) * 2 + (search & 1));
  });
  EXPECT_EQ(+block().video.vbv_buffer_size, 112);  // lowered again to Main level's maximum
}

TEST_F(MpgdlgPages, AdvancedBFrameGroupsAndMatrices) {
  init(2, 0, true);
  run([&](settings_dialog& d) {
    HWND p = show_page(d, 1051);
    mpeg_v_settings& v = d.context()->working.video;
    HWND tree = GetDlgItem(p, ADV_TREE);
    // A P distance of 3 leaves two B frames between the anchors, so the tree has groups 1 and 2.
    // At distance 1 there are none: the parent item stays but has no children.
    v.p_frame_distance = 3;
    page_of(d, 1051)->update_controls();
    EXPECT_NE(find_item(tree, nullptr, "B Frame 2"), nullptr);
    EXPECT_EQ(find_item(tree, nullptr, "B Frame 3"), nullptr);
    v.p_frame_distance = 1;
    page_of(d, 1051)->update_controls();
    HTREEITEM b = find_item(tree, nullptr, "B Frame Motion Vectors");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(b)), 0);
    // The matrix dialog refuses 8 and 300 and keeps 20.
    click(p, ADV_MATRICES);
    EXPECT_EQ(+v.user_iquant, 1);
    // Copies and not references, because v is live and would show a wrongly accepted value on both
    // sides of the comparison.
    const uint8_t first = v.intra_q[0], second = v.inter_q[1];
    // Has to be set before the click on ADV_MATRIX_EDIT, which returns only after the matrix
    // dialog has closed. The driver passes each dialog after the first to these actions, and OK at
    // their end closes it.
    nested_actions() = [&](HWND m) {
      enter(m, MATRIX_INTRA_FIRST, "8");
      EXPECT_EQ(text_of(m, MATRIX_INTRA_FIRST), std::to_string(first));
      // The edits of a matrix have consecutive ids, so FIRST + n belongs to element n.
      enter(m, MATRIX_INTER_FIRST + 1, "300");
      EXPECT_EQ(text_of(m, MATRIX_INTER_FIRST + 1), std::to_string(second));
      enter(m, MATRIX_INTRA_FIRST + 2, "20");
      press(m, IDOK);
    };
    click(p, ADV_MATRIX_EDIT);
    EXPECT_EQ(v.intra_q[0], first);
    EXPECT_EQ(v.inter_q[1], second);
    EXPECT_EQ(+v.intra_q[2], 20);
  });
  EXPECT_EQ(+block().video.intra_q[2], 20);
}

// ---- audio pages ---------------------------------------------------------------------------

TEST_F(MpgdlgPages, AudioTypesAndMpegDetails) {
  struct row {
    int type, pal;
    bool relaxed;
    uint32_t extra;
    int rate;
    entries types;
  };
  // Each option removes its own entry from DVD's list 0, 2, 4: NO_NONE_AUDIO takes 0 and NO_PCM
  // takes 4. In the type 32 rows entry 12 is there at 48000 Hz and gone at 44100 Hz.
  const row rows[] = {
      {32, 1, false, 0, 48000, {0, 12}},
      {32, 1, false, MPGDLG_NO_VALIDATION, 44100, {0}},
      {4, 0, false, 0, 48000, {0, 2, 4}},
      {4, 0, false, MPGDLG_NO_NONE_AUDIO, 48000, {2, 4}},
      {4, 0, false, MPGDLG_NO_PCM, 48000, {0, 2}},
      {8, 1, false, 0, 48000, {0, 1, 2}},
      {20, 1, false, 0, 48000, {0, 1, 2, 10, 13}},
      {38, 0, false, 0, 48000, {0, 13}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " at " + std::to_string(r.rate));
    init(r.type, r.pal, r.relaxed);
    // Written after init, which would replace it with the type's default rate.
    record.settings->audio_sample_rate = r.rate;
    record.flags = 0x1F | r.extra;
    run([&](settings_dialog& d) {
      HWND p = show_page(d, 1052);
      EXPECT_EQ(combo_entries(p, AUDIO_TYPE), r.types);
      const int layer = audio_layer(&d.context()->working);
      // The layer in the working copy must be among the offered entries, or the combo would have
      // nothing to select.
      EXPECT_NE(std::find(r.types.begin(), r.types.end(), layer), r.types.end()) << layer;
    }, false);
  }
  // SVCD Layer 2: the stereo rates, a stored index 5 shown as 96 kbit/s, no CRC and no 50/15.
  init(3, 0);
  // Index 5 is missing from the list this mode offers. The page moves it to the next one, 6, and
  // that value also reaches the caller's block on OK although nobody touched the combo.
  set_block_i32(record.settings, DLG_AUDIO(audioBitrate), 5);
  set_block_i32(record.settings, DLG_AUDIO(audioMode), 1);
  record.flags = 0x1F | MPGDLG_NO_VALIDATION;  // the stored index 5 is not an SVCD rate
  run([&](settings_dialog& d) {
    show_page(d, 1052);
    // The MPEG controls live in a window of their own inside the audio page, so their ids have to
    // be looked up there and not in the page.
    HWND m = static_cast<audio_page*>(page_of(d, 1052))->mpeg_details()->hwnd();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(IsWindowVisible(m));
    EXPECT_EQ(combo_entries(m, MPA_BITRATE), (entries{4, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(combo_selection(m, MPA_BITRATE), 6);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(m, MPA_CRC)));
    EXPECT_EQ(combo_entries(m, MPA_EMPHASIS), (entries{0}));
    click(m, MPA_COPYRIGHT);
    EXPECT_EQ(block_i32(&d.context()->working, DLG_AUDIO(copyrightBit)), 1);
  });
  EXPECT_EQ(block_i32(record.settings, DLG_AUDIO(audioBitrate)), 6);
  // The same in mono offers 32 to 192 kbit/s (with the host's frequency choice, both modes).
  init(3, 0);
  set_block_i32(record.settings, DLG_AUDIO(audioMode), 3);
  record.flags = 0x1F | MPGDLG_SAMPLE_RATE;
  run([&](settings_dialog& d) {
    show_page(d, 1052);
    HWND m = static_cast<audio_page*>(page_of(d, 1052))->mpeg_details()->hwnd();
    EXPECT_EQ(combo_entries(m, MPA_BITRATE), (entries{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(combo_entries(m, MPA_MODE), (entries{3, 2, 1, 0}));
  }, false);
}

TEST_F(MpgdlgPages, PcmDetailsGain) {
  init(4, 0);
  record.flags = 0x1F | MPGDLG_SAMPLE_RATE;
  run([&](settings_dialog& d) {
    HWND p = show_page(d, 1052);
    ASSERT_TRUE(pick(p, AUDIO_TYPE, 4));
    HWND m = static_cast<audio_page*>(page_of(d, 1052))->pcm_details()->hwnd();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(IsWindowVisible(m));
    EXPECT_EQ(combo_entries(m, PCM_MODE), (entries{0, 1}));
    EXPECT_EQ(combo_entries(m, PCM_BITS), (entries{0}));
    // 128 is the value for range control switched off, which the page shows as None.
    set_block_i32(&d.context()->working, DLG_PCM(dynamicRangeControl), 128);
    page_of(d, 1052)->update_controls();
    EXPECT_EQ(text_of(m, PCM_GAIN), "None");
    click(m, PCM_DRC);  // on at X 0, Y 0
    spin(m, PCM_X_SPIN, true);
    // X occupies the bits from 5 upward with Y below it, so X 1 and Y 0 give 1 << 5 = 32. The gain
    // of 18.06 dB is a factor of 8.
    EXPECT_EQ(block_i32(&d.context()->working, DLG_PCM(dynamicRangeControl)), 1 << 5);
    EXPECT_EQ(text_of(m, PCM_GAIN), "18.0614");
    ASSERT_TRUE(pick(m, PCM_MODE, 0));
    EXPECT_EQ(block_i32(&d.context()->working, DLG_PCM(channels)), 0);
  });
  EXPECT_EQ(block_i32(record.settings, DLG_PCM(dynamicRangeControl)), 32);
}

// ---- multiplexer page ----------------------------------------------------------------------

TEST_F(MpgdlgPages, MuxPackGeometryAndRates) {
  init(0, 0, true);  // MPEG-1: a system stream
  record.flags = 0x1F;
  run([&](settings_dialog& d) {
    HWND p = show_page(d, 1000);
    mpeg_all_settings& b = d.context()->working;
    message_texts();
    enter(p, MUX_PACK, "300");
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Entry must be in the range 306 .. 4096."}));
    // A value below the range is replaced by the lower limit and not by the previous value, and
    // the edit is rewritten to match.
    EXPECT_EQ(block_i32(&b, DLG_MUX(sectorSize)), 306);
    EXPECT_EQ(text_of(p, MUX_PACK), "306");
    // A program stream of 2048-byte packs allows 29 packets; a stored 40 becomes 1.
    ASSERT_TRUE(pick(p, MUX_TYPE, 2));
    set_block_i32(&b, DLG_MUX(sectorSize), 2048);
    set_block_i32(&b, DLG_MUX(packetsPerPack), 40);
    page_of(d, 1000)->update_controls();
    int low = 0, high = 0;
    // This message returns the limits through two pointers. Just the upper one is checked here.
    SendDlgItemMessageA(p, MUX_PACKETS_SPIN, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(high, 29);
    EXPECT_EQ(block_i32(&b, DLG_MUX(packetsPerPack)), 1);
    // The maximum file size switches the split options.
    enter(p, MUX_MAX_FILE, "0");
    // A maximum of 0 means that the stream is not split, so resetting the clocks has no purpose.
    // 5000 is cut to 4096, which is not 0, and the option becomes available again.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, MUX_RESET_CLOCKS)));
    enter(p, MUX_MAX_FILE, "5000");
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Entry must be in the range 0 .. 4096."}));
    EXPECT_EQ(block_i32(&b, DLG_MUX(maxFileSize)), 4096);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(p, MUX_RESET_CLOCKS)));
    // Pack delay beyond 32 bits and below 0.
    enter(p, MUX_PACK_DELAY, "3000000000");
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Entry must be in the range 0 .. 2147483647."}));
    EXPECT_EQ(block_i32(&b, DLG_MUX(sectorDelay)), 2147483647);
    // A pulldown entry stands for its flag.
    ASSERT_TRUE(pick(p, MUX_PULLDOWN, 6));
    EXPECT_EQ(block_i32(&b, DLG_MUX(muxPulldownFlag)), 3);
  });
  EXPECT_EQ(mux_type(record.settings), 2);
}

TEST_F(MpgdlgPages, MuxRateInUnitsOf400Bits) {
  init(11, 0);  // ATSC
  record.flags = 0x1F;
  run([&](settings_dialog& d) {
    HWND p = show_page(d, 1000);
    mpeg_all_settings& b = d.context()->working;
    b.video.relaxed_standards = 1;  // the rate is the user's only when relaxed
    page_of(d, 1000)->update_controls();
    enter(p, MUX_RATE, "19393");
    // 19393 kbit/s is 19393000 / 400 = 48482.5 units and the fraction is dropped. 19392 divides
    // evenly into 48480.
    EXPECT_EQ(block_i32(&b, DLG_MUX(userMuxRate)), 48482);
    EXPECT_EQ(block_i32(&b, DLG_MUX(userMuxRateBPS)), 0);
    enter(p, MUX_RATE, "19392");
    EXPECT_EQ(block_i32(&b, DLG_MUX(userMuxRate)), 48480);
    // Rates beyond 2147483 kbit/s are formed in 64 bits and kept at the field's maximum.
    enter(p, MUX_RATE, "2147483647");
    // 2147483647 * 1000 / 400 is about 5.4 billion, more than the field can hold. For 3000000 just
    // the intermediate 3000000000 exceeds 31 bits; the quotient 7500000 fits and must come out
    // exact.
    EXPECT_EQ(block_i32(&b, DLG_MUX(userMuxRate)), 2147483647);
    enter(p, MUX_RATE, "3000000");
    EXPECT_EQ(block_i32(&b, DLG_MUX(userMuxRate)), 7500000);
  });
}

// Checks how the multiplexer types depend on the MXF library. Without it type 28 loses entry 5,
// while type 32 gets entry 5 in place of 32.
TEST_F(MpgdlgPages, MuxXdcamTypeLists) {
  struct row {
    int type;
    bool mxf;
    entries types;
  };
  for (const row& r : {row{28, true, {7, 5}}, row{28, false, {7}}, row{32, true, {7, 32}}, row{32, false, {7, 5}}}) {
    SCOPED_TRACE(std::to_string(r.type) + (r.mxf ? " with MXF" : " without MXF"));
    init(r.type, 1);
    record.flags = 0x1F;
    run([&](settings_dialog& d) {
      HWND p = show_page(d, 1000);
      EXPECT_EQ(combo_entries(p, MUX_TYPE), r.types);
    }, false, all_siblings(r.mxf));
  }
}

// ---- more tables ---------------------------------------------------------------------------

TEST_F(MpgdlgPages, VideoPulldownByFrameRate) {
  struct row {
    int type, pal;
    bool relaxed, progressive;
    entries pulldown;
    bool enabled;
  };
  const row rows[] = {
      {2, 0, true, true, {0, 1, 2, 4, 5}, false},  // 29.97: offered but not enabled
      {2, 1, true, true, {0, 7}, true},            // 25 progressive sequence: 2:2
      {2, 1, true, false, {0, 7}, false},
      {1, 0, false, true, {0, 1, 2, 4, 5}, false},  // VCD: always none
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + (r.pal ? " PAL" : " NTSC"));
    init(r.type, r.pal, r.relaxed);
    // Both progressive fields are written after init, since the pulldown choice depends on them:
    // the two PAL rows of type 2 differ in nothing else, and just the progressive one is enabled.
    record.settings->video.progressive_frame = r.progressive ? 1 : 0;
    record.settings->video.progressive_sequence = r.progressive ? 1 : 0;
    record.flags = 0x1F | MPGDLG_NO_VALIDATION;
    run([&](settings_dialog& d) {
      HWND p = show_page(d, 1048);
      EXPECT_EQ(combo_entries(p, VIDEO_PULLDOWN), r.pulldown);
      // IsWindowEnabled returns an integer that is nonzero for true, so it is turned into a bool
      // before the comparison.
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(p, VIDEO_PULLDOWN)) != 0, r.enabled);
      if (r.enabled) {
        ASSERT_TRUE(pick(p, VIDEO_PULLDOWN, 7));
        EXPECT_EQ(+d.context()->working.video.pulldown_flag, 7);
        // The choice has to reach the multiplexer's field as well as the video field, so that both
        // parts agree on the pulldown.
        EXPECT_EQ(block_i32(&d.context()->working, DLG_MUX(muxPulldownFlag)), 7);
      }
    }, false);
  }
  // Film rate without relaxed standards forces 2:3 (3:2 progressive) pulldown.
  init(4, 0);
  record.settings->video.frame_rate_code = 1;
  record.settings->video.progressive_frame = 1;
  record.flags = 0x1F | MPGDLG_NO_VALIDATION;
  run([&](settings_dialog& d) {
    HWND p = show_page(d, 1048);
    EXPECT_EQ(combo_selection(p, VIDEO_PULLDOWN), 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, VIDEO_PULLDOWN)));
  }, false);
}

TEST_F(MpgdlgPages, AdvancedProfilesAndLevelsByType) {
  struct row {
    int type;
    bool relaxed;
    int profile;
    entries profiles, levels;
    bool level_enabled;
  };
  // The levels follow the profile: for type 2, profile 4 offers four of them, profile 1 lacks
  // level 10 and profile 7 has just 4 and 8. A list may also be filled while its combo is
  // disabled, as for type 3.
  const row rows[] = {
      {2, true, 4, {1, 4, 5, 7}, {4, 6, 8, 10}, true},
      {2, true, 1, {1, 4, 5, 7}, {4, 6, 8}, true},
      {2, true, 7, {1, 4, 5, 7}, {4, 8}, true},
      {3, false, 4, {4}, {4, 6, 8, 10}, false},
      {20, false, 7, {4, 5, 7}, {4, 8}, true},
      {18, false, 4, {4}, {4, 6, 8}, true},
      {0, true, 0, {0}, {0}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " profile " + std::to_string(r.profile));
    init(r.type, 1, r.relaxed);
    record.settings->video.profile = r.profile;
    record.flags = 0x1F | MPGDLG_NO_VALIDATION;
    run([&](settings_dialog& d) {
      HWND p = show_page(d, 1051);
      EXPECT_EQ(combo_entries(p, ADV_PROFILE), r.profiles);
      EXPECT_EQ(combo_entries(p, ADV_LEVEL), r.levels);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(p, ADV_LEVEL)) != 0, r.level_enabled);
    }, false);
  }
}

TEST_F(MpgdlgPages, AudioRatesAndPcmModes) {
  struct rate_row {
    int type;
    bool relaxed;
    int layer;
    entries rates;
  };
  for (const rate_row& r : {rate_row{1, false, 2, {44100}}, rate_row{8, false, 2, {32000, 44100, 48000}},
                            rate_row{4, false, 2, {48000}}, rate_row{2, true, 2, {32000, 44100, 48000}},
                            rate_row{4, false, 4, {48000}}}) {
    SCOPED_TRACE(std::to_string(r.type) + " layer " + std::to_string(r.layer));
    init(r.type, 0, r.relaxed);
    record.flags = 0x1F | MPGDLG_SAMPLE_RATE | MPGDLG_NO_VALIDATION;
    set_block_i32(record.settings, DLG_AUDIO(audioLayer), r.layer);
    run([&](settings_dialog& d) {
      HWND p = show_page(d, 1052);
      EXPECT_EQ(combo_entries(p, AUDIO_RATE), r.rates);
    }, false);
  }
  struct pcm_row {
    int layer, channels;
    uint32_t flags;
    entries modes, bits;
  };
  // Without the sample-rate flag just the current mode is listed: layer 10 with channels 5 offers
  // 5 alone. Where the stored value is no mode of the layer, the page replaces it: layer 12 has
  // modes 1 and 3, so channels 2 becomes 1.
  for (const pcm_row& r : {pcm_row{10, 5, MPGDLG_SAMPLE_RATE, {1, 3, 5, 7}, {0, 1, 2}}, pcm_row{10, 5, 0, {5}, {0, 1, 2}},
                           pcm_row{11, 2, MPGDLG_SAMPLE_RATE, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2}},
                           pcm_row{12, 2, 0, {1}, {0, 2}}, pcm_row{12, 3, MPGDLG_SAMPLE_RATE, {1, 3}, {0, 2}},
                           pcm_row{4, 1, 0, {1}, {0}}}) {
    SCOPED_TRACE("PCM layer " + std::to_string(r.layer));
    init(2, 0, true);  // relaxed MPEG-2: every format offered
    record.flags = 0x1F | MPGDLG_NO_VALIDATION | r.flags;
    record.settings->audio_sample_rate = 48000;
    set_block_i32(record.settings, DLG_PCM(layer), r.layer);
    set_block_i32(record.settings, DLG_PCM(channels), r.channels);
    run([&](settings_dialog& d) {
      show_page(d, 1052);
      HWND m = static_cast<audio_page*>(page_of(d, 1052))->pcm_details()->hwnd();
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(combo_entries(m, PCM_MODE), r.modes);
      EXPECT_EQ(combo_entries(m, PCM_BITS), r.bits);
    }, false);
  }
}

TEST_F(MpgdlgPages, MuxTypesByVideoType) {
  struct row {
    int type;
    bool relaxed;
    uint32_t flags;
    entries types;
  };
  // Strict types offer their own stream beside entry 7, the relaxed ones nearly the whole range.
  // Type 13 has no stream entry of its own and uses 4, that of DVD.
  const row rows[] = {
      {1, false, 0, {7, 1}},
      {4, false, 0, {7, 4}},
      {13, false, MPGDLG_NO_NONE_AUDIO, {4}},
      {20, false, 0, {7, 2, 5}},
      {11, false, 0, {7, 11}},
      {38, false, 0, {7, 38}},
      {2, true, 0, {7, 2, 3, 4, 14, 5, 24, 8, 9, 10, 18, 19, 11, 38}},
      {0, true, 0x4000000, {7, 0, 1, 2, 3, 4, 14, 5, 24, 8, 9, 10, 18, 19, 11}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    init(r.type, 0, r.relaxed);
    record.flags = 0x1F | MPGDLG_NO_VALIDATION | r.flags;
    run([&](settings_dialog& d) {
      HWND p = show_page(d, 1000);
      EXPECT_EQ(combo_entries(p, MUX_TYPE), r.types);
    }, false);
  }
  // Without the video pages every type but the XDCAM ones.
  record.flags = 0x18;
  // The video type is still 4, but with the video pages disabled it no longer narrows the list,
  // which for this type would otherwise be 7 and 4.
  init(4, 0);
  run([&](settings_dialog& d) {
    HWND p = show_page(d, 1000);
    EXPECT_EQ(combo_entries(p, MUX_TYPE), (entries{7, 0, 1, 2, 3, 4, 14, 5, 24, 8, 9, 10, 18, 19, 11, 38}));
  }, false);
}

TEST_F(MpgdlgPages, TheWheelLeavesChoicesAlone) {
  run([&](settings_dialog& d) {
    HWND p = show_page(d, 1048);
    const long before = combo_selection(p, VIDEO_ASPECT);
    // Turns the wheel two notches over the combo. A stock combo box would move its selection, and
    // a user who scrolls could change a setting unnoticed.
    ui_mouse_wheel(GetDlgItem(p, VIDEO_ASPECT), -2);
    EXPECT_EQ(combo_selection(p, VIDEO_ASPECT), before);
  }, false);
}

// ---- every page under random actions -------------------------------------------------------

TEST_F(MpgdlgPages, RandomActionsRunClean) {
  // The fixed seed lets the same build repeat a failing sequence.
  std::mt19937 rng(20261228);
  const uint32_t kOptional[] = {MPGDLG_FRAME_SIZE, MPGDLG_SAMPLE_RATE, MPGDLG_FIELDS, MPGDLG_DEINTERLACE,
                                MPGDLG_HIGH_FRAME_RATES, MPGDLG_TWO_PASS, MPGDLG_SD_ONLY, MPGDLG_NO_NONE_AUDIO,
                                MPGDLG_NO_PCM, MPGDLG_NO_VALIDATION, MPGDLG_WARNINGS_AS_ERRORS, 0x2000000,
                                0x4000000, MPGDLG_PAL_ON_TYPE_CHANGE};
  const int kTemplates[] = {1050, 1048, 1051, 1052, 1000};
  int actions = 0;
  for (int round = 0; round < 24; ++round) {
    // Gives 1 to 31, so at least one of the five page bits is set and the dialog has a page to
    // show.
    record.flags = 1 + rng() % 31;
    for (uint32_t f : kOptional)
      if (rng() % 2) record.flags |= f;
    // Covers the type numbers 0 to 38, including some that the type list does not offer.
    init(int(rng() % 39), int(rng() % 2), rng() % 2 == 0);
    run([&](settings_dialog& d) {
      for (int step = 0; step < 120; ++step) {
        const int shown = kTemplates[rng() % 5];
        // A page that the flags leave out has no tab, and show_page would then pick tab -1.
        if (tab_of(d, shown) < 0) continue;
        HWND p = show_page(d, shown);
        // Listed anew in each step, because an earlier action can change which page and controls
        // are there.
        std::vector<HWND> controls = ui_children(p);
        // The audio page keeps its detail controls in a separate window, which the list of its own
        // children does not reach.
        if (settings_page* a = page_of(d, 1052); a && IsWindowVisible(p) && p == a->hwnd())
          if (settings_page* s = static_cast<audio_page*>(a)->detail_page(); s && s->hwnd())
            for (HWND c : ui_children(s->hwnd())) controls.push_back(c);
        if (controls.empty()) continue;
        HWND c = controls[rng() % controls.size()];
        // Skips what a user could not operate. Such a step does not count as an action.
        if (!IsWindowEnabled(c) || !IsWindowVisible(c)) continue;
        ++actions;
        char cls[64] = {};
        GetClassNameA(c, cls, sizeof(cls));
        const std::string k = cls;
        if (k == "ComboBox") {
          const int n = int(SendMessageA(c, CB_GETCOUNT, 0, 0));
          // An empty combo is left alone, as the remainder by zero would be undefined.
          if (n > 0) ui_combo_pick(c, int(rng() % unsigned(n)));
        } else if (k == "Edit") {
          // Mixes plausible sizes with a negative number, one beyond 32 bits and a text that is no
          // number. The remainder by 10 below must match the number of texts.
          static const char* const kTexts[] = {"0", "1", "-5", "352", "720", "1080", "4096", "99999999999", "x", "200"};
          // The parent is asked for because the edit may belong to the audio detail window and not
          // to the page.
          enter(GetParent(c), GetDlgCtrlID(c), kTexts[rng() % 10]);
        } else if (k == "Button") {
          ui_click(c, 1, 1);
        } else if (k == "msctls_updown32") {
          SetFocus(c);
          ui_key(rng() % 2 ? VK_UP : VK_DOWN);
        } else if (k == "msctls_trackbar32") {
          // The codes 0 to 8 span the trackbar notifications from line up to end track; the
          // position matters for the thumb codes among them.
          ui_trackbar_scroll(c, WORD(rng() % 9), int(rng() % 20000));
        } else if (k == "SysTreeView32") {
          std::vector<HTREEITEM> all;
          // A std::function because the walk calls itself. It collects items at any depth, so
          // nested ones can be selected too.
          std::function<void(HTREEITEM)> walk = [&](HTREEITEM from) {
            for (HTREEITEM i = reinterpret_cast<HTREEITEM>(
                     SendMessageA(c, TVM_GETNEXTITEM, from ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(from)));
                 i; i = reinterpret_cast<HTREEITEM>(SendMessageA(c, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i)))) {
              all.push_back(i);
              walk(i);
            }
          };
          walk(nullptr);
          if (!all.empty()) SendMessageA(c, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(all[rng() % all.size()]));
        }
        // Empties the message list after each action, so that refusals do not pile up over a
        // round.
        ui_take_message_boxes();
      }
    }, rng() % 2 == 0, all_siblings(rng() % 4 != 0));
    // Has to hold whichever way the round was closed, with OK or with Cancel.
    EXPECT_TRUE(guard_intact());
  }
  // At most 24 * 120 = 2880 actions are possible. The limit makes the test fail if most steps were
  // skipped and it had hardly exercised the pages.
  EXPECT_GT(actions, 1000);  // the sequences reach the controls
}

}  // namespace

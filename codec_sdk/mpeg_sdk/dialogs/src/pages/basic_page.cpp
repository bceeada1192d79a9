// The basic page: format type and sub-type, presets, the bit-rate and quality sliders, relaxed
// standards and the summary.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "bitrate_limits.h"
#include "block_access.h"
#include "builtin_presets.h"
#include "defaults.h"
#include "dialog_strings.h"
#include "page_controls.h"
#include "pages.h"
#include "settings_ini.h"
#include "settings_summary.h"
#include "ui/controls.h"
#include "ui/window.h"

using namespace page_ui;

namespace {

// Runs a settings page whose controls all work on one shared block, `context_->working`. A user
// action reaches a handler, the handler changes the block (mostly through InitSettingsForType, the
// Apply helpers or a loaded preset), and update_controls then reads the block back into the
// controls and rebuilds the summary. update_controls is more than display: it also pulls stored
// bit rates into the current limits. The sub-type list carries numbers that fill_subtypes hands
// out and apply_subtype decodes, so those two must change together. Handlers that read a combo
// rely on it having been filled and selected first.
constexpr int kTypes[] = {0, 1, 2, 3, 4, 14, 24, 8, 9, 10, 11, 18, 19, 20, 28, 32, 38};

// In MPEG-2 frame rate codes 3 and 6 are 25 and 50 frames per second; every other code, film rates
// included, counts as NTSC here.
bool pal_of(const mpeg_all_settings& b) { return b.video.frame_rate_code == 3 || b.video.frame_rate_code == 6; }

// The camera rows of the XDCAM HD sub-types.
struct camera_row {
  const char* rate;
  const char* profile;
  // `progressive` and `constant` hold 0 or 1 because fill_subtypes compares them directly with
  // bool expressions.
  int progressive, code, lines, constant;
  // Bits per second, matched exactly against the stored rate.
  double bitrate;
  // `type` is the number handed to InitSettingsForType, 32 to 37, while the type combo shows all
  // of them as 32.
  int pal, type;
};
// Built once, on the first call. A row's index is its sub-type number in the combo, so the order
// here is what apply_subtype relies on: the interlaced rates give three rows and the progressive
// ones six, which puts "29.97p" at 3 to 8 and "50i" at 9 to 11.
const std::vector<camera_row>& camera_rows() {
  static const std::vector<camera_row> rows = [] {
    std::vector<camera_row> r;
    struct rate_row { const char* text; int progressive, code, pal; };
    const rate_row rates[] = {{"59.94i", 0, 4, 0}, {"29.97p", 1, 4, 0}, {"50i", 0, 3, 1}, {"25p", 1, 3, 1}, {"23.98p", 1, 1, 0}};
    for (const rate_row& f : rates) {
      r.push_back({f.text, "1080 VBR 35Mbps", f.progressive, f.code, 1080, 0, 35e6, f.pal, 34});
      r.push_back({f.text, "1080 CBR 25Mbps", f.progressive, f.code, 1080, 1, 25e6, f.pal, 32});
      r.push_back({f.text, "1080 VBR 17.5Mbps", f.progressive, f.code, 1080, 0, 17.5e6, f.pal, 33});
      if (f.progressive) {
        r.push_back({f.text, "540 VBR 17.5Mbps", 1, f.code, 540, 0, 17.5e6, f.pal, 37});
        r.push_back({f.text, "540 CBR 12.5Mbps", 1, f.code, 540, 1, 12.5e6, f.pal, 35});
        r.push_back({f.text, "540 VBR 8.75Mbps", 1, f.code, 540, 0, 8.75e6, f.pal, 36});
      }
    }
    return r;
  }();
  return rows;
}

// The summary's list services reach the list of the page that runs the summary.
summary_list_box* g_summary_list = nullptr;
void summary_reset() {
  if (g_summary_list) g_summary_list->reset_lines();
}
// Null text is dropped, and a kind that is neither error nor warning becomes an ordinary line.
void summary_add(const char* text, int32_t kind) {
  if (!g_summary_list || !text) return;
  if (kind == SUMMARY_ERROR) g_summary_list->add_error_line(text);
  else if (kind == SUMMARY_WARNING) g_summary_list->add_warning_line(text);
  else g_summary_list->add_line(text);
}
// The summary builder asks for its services by name and gets plain function pointers, which carry
// no page pointer; that is why the target list sits in a global. The cast to `void*` drops the
// signatures, so a changed parameter list would not be caught by the compiler. Unknown or null
// names give null.
void* summary_hooks(const char* name) {
  const std::string n = name ? name : "";
  if (n == "resetLBContent") return reinterpret_cast<void*>(&summary_reset);
  if (n == "addLBString") return reinterpret_cast<void*>(&summary_add);
  return nullptr;
}

}  // namespace

// Folds the variants of a family onto the one number the type combo lists, so that the combo can
// find it: 13 becomes 4, 22 becomes 20, 35 becomes 32. The video type wins over the multiplexer
// type, and with neither group present the result is 0.
int basic_page::shown_type() const {
  const page_context* c = context_;
  int t = c->video_group ? c->working.video.mpeg_type : c->mux_group ? mux_type(&c->working) : 0;
  if (t == 13) return 4;
  if (t == 15) return 14;
  if (t >= 20 && t <= 23) return 20;
  if (t >= 28 && t <= 31) return 28;
  if (t >= 32 && t <= 37) return 32;
  return t;
}

BOOL basic_page::on_init_dialog() {
  swallow_wheel();
  const uint32_t flags = context_->record->flags;
  summary_.attach(GetDlgItem(hwnd(), BASIC_SUMMARY));
  SendDlgItemMessageA(hwnd(), BASIC_SUMMARY, LB_SETITEMHEIGHT, 0, summary_list_box::item_height());
  if (flags & MPGDLG_WARNINGS_AS_ERRORS) summary_.set_warning_colour(summary_.error_colour());
  summary_.set_popup_text(dialog_string(1605).c_str());
  // The quality range is the same for all settings, so it is set once; the bit-rate slider gets
  // its range in update_controls because its limits depend on the settings.
  slider_setup(hwnd(), BASIC_QUALITY_SLIDER, 0, 50, 1, 5);
  if (context_->video_group || context_->mux_group) {
    fill_types();
  } else {
    enable(hwnd(), BASIC_TYPE, false);
    enable(hwnd(), BASIC_SUBTYPE, false);
  }
  // Runs before fill_presets, which compares the block with the named preset and so sees the rates
  // after they were brought into their limits.
  update_controls();
  if (flags & MPGDLG_PRESETS) {
    fill_presets();
  } else {
    show(hwnd(), BASIC_PRESETS, false);
    show(hwnd(), BASIC_PRESETS_LABEL, false);
  }
  return TRUE;
}

// The item data is the type number itself, which choose_type and choose_subtype read back. Types
// 19 and 32 are left out when the record asks for SD only.
void basic_page::fill_types() {
  const bool sd = (context_->record->flags & MPGDLG_SD_ONLY) != 0;
  combo_clear(hwnd(), BASIC_TYPE);
  for (int t : kTypes) {
    if (sd && (t == 19 || t == 32)) continue;
    combo_add(hwnd(), BASIC_TYPE, type_display_name(t), t);
  }
}

void basic_page::on_show() {
  // The multiplexer page tests for this number, 1, before it refreshes the summary here. The
  // controls are reloaded because other pages edit the same block.
  context_->current_page_id = 1;
  update_controls();
}

void basic_page::update_controls() {
  HWND h = hwnd();
  // Other pages hold a pointer to this one, so a call can come while it has no window.
  if (!h) return;
  mpeg_all_settings& b = context_->working;
  const int shown = shown_type();
  combo_select(h, BASIC_TYPE, shown);
  const bool video = context_->video_group && b.video.mpeg_type != 38;
  for (int id : {BASIC_BITRATE_EDIT, BASIC_BITRATE_SLIDER, BASIC_QUALITY_EDIT, BASIC_QUALITY_SLIDER}) enable(h, id, video);
  if (!video) {
    slider_pos(h, BASIC_BITRATE_SLIDER, 0);
    slider_pos(h, BASIC_QUALITY_SLIDER, 0);
    set_text(h, BASIC_BITRATE_EDIT, "0");
    set_text(h, BASIC_QUALITY_EDIT, "0");
  }
  fill_subtypes();
  set_check(h, BASIC_RELAXED, b.video.relaxed_standards != 0);
  // Types 0 and 2 have the flag forced on by choose_type and apply_subtype, so there is nothing
  // for the user to switch.
  enable(h, BASIC_RELAXED, shown != 0 && shown != 2);
  if (video) {
    int32_t n = 0, m = 0;
    GetVideoBitrateLimits(&b, &n, &m, context_->audio_group != 0, context_->mux_group != 0);
    // The slider works in whole kbit/s with its ends rounded inwards, so no position lies outside
    // the limits: 1000500 to 9800900 bit/s gives 1001 to 9800. The last argument is an eighth of
    // the range in kbit/s, 1000 for a span of 8000000.
    slider_setup(h, BASIC_BITRATE_SLIDER, int(std::ceil(n / 1000.0)), int(std::floor(m / 1000.0)), 100,
                 int(std::ceil((double(m) - n) * 0.000125)));
    // Lower limits are applied before upper ones, so if the two ever crossed the upper limit would
    // win.
    if (b.video.bit_rate_mode == 1) {
      if (b.video.bit_rate < n) b.video.bit_rate = n;
    } else {
      // A minimum or average of zero is left at zero instead of being raised to the lower limit.
      // The unary plus yields a temporary, so the reference parameter does not bind to the struct
      // member itself.
      if (b.video.min_bit_rate != 0) b.video.min_bit_rate = std::min<double>(std::max<double>(+b.video.min_bit_rate, n), m);
      if (b.video.avg_bit_rate != 0) b.video.avg_bit_rate = std::min<double>(std::max<double>(+b.video.avg_bit_rate, n), m);
      if (b.video.max_bit_rate < n) b.video.max_bit_rate = n;
    }
    if (b.video.bit_rate_mode == 1) {
      if (b.video.bit_rate > m) b.video.bit_rate = m;
    } else if (b.video.max_bit_rate > m) {
      b.video.max_bit_rate = m;
    }
    const int t = b.video.mpeg_type;
    // Types 1, 9 and 19 keep their bit rate locked until relaxed standards are on.
    const bool rate_free = b.video.relaxed_standards || (t != 1 && t != 9 && t != 19);
    enable(h, BASIC_BITRATE_SLIDER, rate_free);
    enable(h, BASIC_BITRATE_EDIT, rate_free);
    const double rate = b.video.bit_rate_mode == 1 ? b.video.bit_rate : b.video.avg_bit_rate;
    // Rounds up to whole kbit/s for display, so 1150001 shows as 1151 while the block keeps its
    // exact rate. With a variable rate the average is what the slider stands for.
    const int k = int(std::ceil(rate / 1000.0));
    slider_pos(h, BASIC_BITRATE_SLIDER, k);
    set_number(h, BASIC_BITRATE_EDIT, k);
    // The quality of the performance pair.
    const int online = b.performance_mode, level = b.performance_level;
    // A negative level has no place on the slider, so it is shown as -1.
    if (level < 0) {
      enable(h, BASIC_QUALITY_SLIDER, false);
      set_text(h, BASIC_QUALITY_EDIT, "-1");
    } else {
      // The inverse of set_quality. Mode 1 covers 0 to 29 (level 12 shows as 10) and the other
      // mode starts at 30 (level 20 shows as 39); levels below a half's first step are shown at
      // its start, 0 or 30.
      const int q = online == 1 ? (level <= 1 ? 0 : level - 2) : (level <= 10 ? 30 : level + 19);
      slider_pos(h, BASIC_QUALITY_SLIDER, q);
      set_number(h, BASIC_QUALITY_EDIT, q);
    }
  }
  refresh_summary();
}

// Rebuilds the list for the shown type and works out from the video fields which entry matches the
// block. Each item carries the sub-type number that apply_subtype takes, so selection goes by that
// number and not by list position.
void basic_page::fill_subtypes() {
  HWND h = hwnd();
  const mpeg_all_settings& b = context_->working;
  const int t = shown_type();
  const bool pal = pal_of(b), sd = (context_->record->flags & MPGDLG_SD_ONLY) != 0;
  combo_clear(h, BASIC_SUBTYPE);
  const std::string ntsc = dialog_string(DLG_STR_NTSC), pal_text = dialog_string(DLG_STR_PAL);
  // Puts the NTSC or PAL text first and adds a space only if a second part follows.
  auto add = [&](bool is_pal, const std::string& second, int data) {
    combo_add(h, BASIC_SUBTYPE, (is_pal ? pal_text : ntsc) + (second.empty() ? "" : " " + second), data);
  };
  int select = 0;
  const bool progressive = b.video.progressive_sequence != 0;
  const int lines = b.video.vertical_size;
  if (t <= 3 || t == 9 || t == 19) {
    add(false, "", 0);
    add(true, "", 1);
    select = pal ? 1 : 0;
  } else if (t == 4 || t == 14) {
    const std::string m1 = dialog_string(DLG_STR_MPEG1), m2 = dialog_string(DLG_STR_MPEG2);
    add(false, m1, 0);
    add(false, m2, 1);
    add(true, m1, 2);
    add(true, m2, 3);
    // Types 13 and 15 are the MPEG-1 forms of 4 and 14. PAL with type 13 gives 2 + 0 = 2, the PAL
    // MPEG-1 entry.
    const bool mpeg1 = b.video.mpeg_type == 13 || b.video.mpeg_type == 15;
    select = (pal ? 2 : 0) + (mpeg1 ? 0 : 1);
  } else if (t == 8 || (t >= 10 && t <= 12)) {
    const char* names[4] = {"DTV 480i", "EDTV 480p", "HDTV 720p", "HDTV 1080i"};
    const char* pal_names[4] = {"DTV 576i", "EDTV 576p", "HDTV 720p", "HDTV 1080i"};
    for (int i = 0; i < 8; ++i) {
      // Skipped rows leave gaps in the numbering: SD only keeps 0 and 4, and apply_subtype still
      // decodes them unchanged.
      if (sd && i % 4 != 0) continue;
      add(i > 3, i > 3 ? pal_names[i % 4] : names[i % 4], i);
    }
    // Progressive pictures that are not 720 lines high count as row 1, and interlaced ones that
    // are not 1080 as row 0. PAL 1080 interlaced gives 4 + 3 = 7.
    const int row = progressive ? (lines == 720 ? 2 : 1) : (lines == 1080 ? 3 : 0);
    select = (pal ? 4 : 0) + row;
  } else if (t == 18) {
    const char* names[3] = {"DTV 480i", "EDTV 480p", "HDTV 720p"};
    const char* pal_names[3] = {"DTV 576i", "EDTV 576p", "HDTV 720p"};
    for (int i = 0; i < 6; ++i) {
      if (sd && i % 3 != 0) continue;
      add(i > 2, i > 2 ? pal_names[i % 3] : names[i % 3], i);
    }
    select = (pal ? 3 : 0) + (progressive ? (lines == 720 ? 2 : 1) : 0);
  } else if (t == 20 || t == 28) {
    const char* rates[4] = {"25Mbps", "30Mbps", "40Mbps", "50Mbps"};
    for (int i = 0; i < 8; ++i) add(i > 3, rates[i % 4], i);
    const double r = b.video.bit_rate;
    // The rate must equal a listed one exactly; anything else falls back to the 25Mbps entry. PAL
    // at 40000000 gives 4 + 2 = 6.
    select = (pal ? 4 : 0) + (r == 50e6 ? 3 : r == 40e6 ? 2 : r == 30e6 ? 1 : 0);
  } else if (t == 24) {
    for (int i = 0; i < 4; ++i) {
      if (sd && (i & 1)) continue;
      add(i > 1, (i & 1) ? "HD" : "SD", i);
    }
    // Level 4 is High Level in MPEG-2, which marks the HD entry.
    select = (pal ? 2 : 0) + (b.video.level == 4 ? 1 : 0);
  } else if (t == 32) {
    const auto& rows = camera_rows();
    for (size_t i = 0; i < rows.size(); ++i)
      combo_add(h, BASIC_SUBTYPE, std::string(rows[i].rate) + " " + rows[i].profile, LPARAM(i));
    // Variable-rate rows are matched by the maximum rate, not the average. If no row fits all five
    // conditions, entry 0 stays selected.
    const double rate = b.video.bit_rate_mode == 1 ? b.video.bit_rate : b.video.max_bit_rate;
    for (size_t i = 0; i < rows.size(); ++i) {
      const camera_row& r = rows[i];
      if (r.progressive == (b.video.progressive_frame != 0) && r.code == b.video.frame_rate_code && r.lines == lines &&
          r.constant == (b.video.bit_rate_mode == 1) && r.bitrate == rate) {
        select = int(i);
        break;
      }
    }
  }
  // A type without a branch above, such as 38, leaves the list empty, and the combo is then
  // disabled.
  const bool any = combo_count(h, BASIC_SUBTYPE) > 0;
  if (any) combo_select(h, BASIC_SUBTYPE, select);
  enable(h, BASIC_SUBTYPE, any && (context_->video_group || context_->mux_group));
}

// Decodes the number from fill_subtypes. In each branch InitSettingsForType lays down the type's
// base settings first, and the more specific helper then adjusts them, so the calls must stay in
// this order.
void basic_page::apply_subtype(page_context* c, int t, int s) {
  const sibling_libraries& libs = *c->libs;
  mpeg_dialog_params* rec = c->record;
  mpeg_all_settings* b = &c->working;
  if (t <= 3 || t == 9 || t == 19) {
    InitSettingsForType(libs, rec, b, t, s);
  } else if (t == 4 || t == 14) {
    const int mpeg1 = t == 4 ? 13 : 15;
    // Even numbers pick the MPEG-1 form and numbers from 2 up pick PAL: type 14 with sub-type 2
    // becomes type 15, PAL.
    InitSettingsForType(libs, rec, b, (s == 0 || s == 2) ? mpeg1 : t, s >= 2 ? 1 : 0);
  } else if (t == 8 || (t >= 10 && t <= 12)) {
    const int pal = s > 3 ? 1 : 0;
    InitSettingsForType(libs, rec, b, t, pal);
    switch (s % 4) {
      case 0: ApplySdInterlaced(libs, b, pal); break;
      case 1: ApplySdProgressive(libs, b, pal); break;
      case 2: Apply720p(libs, b, pal); break;
      default: Apply1080i(libs, b, pal); break;
    }
  } else if (t == 18) {
    const int pal = s > 2 ? 1 : 0;
    InitSettingsForType(libs, rec, b, 18, pal);
    // Remainder 2, the 720p entry, has no helper call and keeps what InitSettingsForType set for
    // type 18.
    if (s % 3 == 0) ApplySdInterlaced(libs, b, pal);
    else if (s % 3 == 1) ApplySdProgressive(libs, b, pal);
  } else if (t == 20 || t == 28) {
    // The four rates are four consecutive types: 20 with sub-type 6 becomes type 22, PAL.
    InitSettingsForType(libs, rec, b, t + s % 4, s > 3 ? 1 : 0);
  } else if (t == 24) {
    InitSettingsForType(libs, rec, b, 24, s > 1 ? 1 : 0);
    if (s == 1 || s == 3) ApplyCableLabsHd(libs, b, s > 1 ? 1 : 0);
    else ApplyCableLabsSd(libs, b, s > 1 ? 1 : 0);
  } else if (t == 32) {
    const auto& rows = camera_rows();
    // Clamping keeps a number outside the table from indexing past its ends.
    const camera_row& r = rows[size_t(std::clamp(s, 0, int(rows.size()) - 1))];
    InitSettingsForType(libs, rec, b, r.type, r.pal);
    // Several rows share one type and differ in scan or frame rate, so the base settings are
    // altered only if they do not already match the row. The frame rate and its code are set as a
    // pair, before the scan helper runs.
    if (r.progressive != (b->video.progressive_frame != 0) || r.code != b->video.frame_rate_code) {
      b->video.frame_rate_code = r.code;
      b->video.frame_rate = frame_rate_of_code(r.code);
      if (r.progressive) SetProgressive(b);
      else SetInterlaced(b, rec->flags, 1);
    }
    // Code 1 is 23.976 frames per second; these rows use an I-frame distance of 12.
    if (b->video.frame_rate_code == 1) b->video.i_frame_distance = 12;
  } else if (t == 38) {
    InitSettingsForType(libs, rec, b, 38, 0);
  }
  // Written last so that it overrides whatever the calls above left in the flag.
  b->video.relaxed_standards = (t == 0 || t == 2) ? 1 : 0;
}

// Entry 0 is the custom entry. Setting a combo selection from code sends no CBN_SELCHANGE, so this
// does not lead back into choose_preset.
void basic_page::to_custom() {
  if (hwnd() && (context_->record->flags & MPGDLG_PRESETS)) SendDlgItemMessageA(hwnd(), BASIC_PRESETS, CB_SETCURSEL, 0, 0);
}

// Works in two passes. The type's defaults go in first, update_controls then fills the sub-type
// list and selects the entry that matches them, and choose_subtype applies that entry, as if the
// user had picked it.
void basic_page::choose_type(int type) {
  mpeg_all_settings& b = context_->working;
  InitSettingsForType(*context_->libs, context_->record, &b, type, (context_->record->flags & MPGDLG_PAL_ON_TYPE_CHANGE) ? 1 : 0);
  b.video.relaxed_standards = (type == 0 || type == 2) ? 1 : 0;
  to_custom();
  update_controls();
  choose_subtype();
}

void basic_page::choose_subtype() {
  const LPARAM s = combo_selected(hwnd(), BASIC_SUBTYPE);
  const LPARAM t = combo_selected(hwnd(), BASIC_TYPE);
  // A negative value means that nothing is selected, as with the empty sub-type list of type 38.
  if (s < 0 || t < 0) return;
  apply_subtype(context_, int(t), int(s));
  to_custom();
  update_controls();
}

// Switching on just sets the flag and leaves the values alone. Switching off has to drop values
// that the strict rules may not allow, so it loads a standard preset for types 1, 3 and 4 if one
// is listed, and otherwise starts the type afresh.
void basic_page::relaxed_clicked() {
  mpeg_all_settings& b = context_->working;
  const bool on = checked(hwnd(), BASIC_RELAXED);
  b.video.relaxed_standards = on ? 1 : 0;
  if (on) {
    to_custom();
    update_controls();
    return;
  }
  if (context_->record->flags & MPGDLG_PRESETS) {
    const bool pal = pal_of(b);
    const int t = shown_type();
    const char* name = nullptr;
    if (t == 1) name = pal ? "VCD PAL Standard Bitrate" : "VCD NTSC Standard Bitrate";
    if (t == 3) name = pal ? "SVCD PAL Standard Bitrate" : "SVCD NTSC Standard Bitrate";
    if (t == 4) name = pal ? "DVD PAL 4x3 Medium Bitrate" : "DVD NTSC 4x3 Medium Bitrate";
    if (name) {
      // The search compares whole entries, and the preset names are looked up with a leading
      // space.
      const std::string entry = std::string(" ") + name;
      const LRESULT i = SendDlgItemMessageA(hwnd(), BASIC_PRESETS, CB_FINDSTRINGEXACT, WPARAM(-1),
                                            reinterpret_cast<LPARAM>(entry.c_str()));
      // Leaves out both a failed search, which gives -1, and the custom entry at 0.
      if (i > 0) {
        // Must come before choose_preset, which takes its preset from the combo's current
        // selection.
        SendDlgItemMessageA(hwnd(), BASIC_PRESETS, CB_SETCURSEL, WPARAM(i), 0);
        choose_preset();
        return;
      }
    }
  }
  const LPARAM t = combo_selected(hwnd(), BASIC_TYPE);
  if (t >= 0) choose_type(int(t));
}

// Lists the custom entry, then the built-in presets whose files exist, in table order, and then
// the other .ini files by name. The combo is disabled if the folder is unset or holds no preset
// file.
void basic_page::fill_presets() {
  HWND h = hwnd();
  combo_clear(h, BASIC_PRESETS);
  combo_add_id(h, BASIC_PRESETS, DLG_STR_CUSTOM_ENTRY, 0);
  SendDlgItemMessageA(h, BASIC_PRESETS, CB_SETCURSEL, 0, 0);
  const std::string& folder = context_->presets_folder;
  if (folder.empty()) {
    enable(h, BASIC_PRESETS, false);
    return;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  std::set<std::string> listed;
  bool any_ini = false;
  for (int i = 0; i < DLG_BUILTIN_PRESETS; ++i) {
    const std::string file = preset_file_name(i);
    // The path is plain concatenation, so the folder must already end in a separator.
    if (fs::is_regular_file(folder + file + dialog_string(DLG_STR_INI_EXTENSION), ec)) {
      combo_add(h, BASIC_PRESETS, preset_display_text(i), 0);
      listed.insert(file);
      any_ini = true;
    }
  }
  std::vector<std::string> others;
  // With the `error_code` overloads a folder that cannot be opened ends the loop without entries
  // instead of throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (p.extension() != ".ini" || !it->is_regular_file(ec)) continue;
    any_ini = true;
    const std::string stem = p.stem().string();
    // Built-in files were already added above under their display text and would otherwise appear
    // twice.
    if (FindPresetFileIndex(stem) >= 0 || listed.count(stem)) continue;
    others.push_back(stem);
  }
  // Directory iteration has no defined order, so the names are sorted to keep the list steady.
  std::sort(others.begin(), others.end());
  for (const std::string& name : others) {
    combo_add(h, BASIC_PRESETS, name, 0);
    listed.insert(name);
  }
  if (!any_ini) enable(h, BASIC_PRESETS, false);
  // The record's preset is selected only while the working settings still equal it (a result of
  // 0); otherwise the custom entry stays.
  if (context_->record->preset_name[0] &&
      compare_settings_ini(*context_->libs, context_->record, &context_->working) == 0)
    select_current_preset();
}

void basic_page::select_current_preset() {
  HWND h = hwnd();
  if (!h || !(context_->record->flags & MPGDLG_PRESETS)) return;
  const std::string shown = " " + preset_shown_name(context_->record->preset_name);
  const LRESULT i = SendDlgItemMessageA(h, BASIC_PRESETS, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(shown.c_str()));
  // An absent name gives -1, which falls back to the custom entry.
  SendDlgItemMessageA(h, BASIC_PRESETS, CB_SETCURSEL, WPARAM(i > 0 ? i : 0), 0);
}

// Turns the selected entry back into a file name and loads it over the working settings. The
// custom entry and an empty selection do nothing.
void basic_page::choose_preset() {
  HWND h = hwnd();
  const LRESULT i = SendDlgItemMessageA(h, BASIC_PRESETS, CB_GETCURSEL, 0, 0);
  if (i <= 0) return;
  char text[MPGDLG_NAME_CHARS + 2] = {};
  // CB_GETLBTEXT takes no buffer size, so the length is checked first. The reported length
  // excludes the terminator, hence `>=`.
  if (SendDlgItemMessageA(h, BASIC_PRESETS, CB_GETLBTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof(text))) return;
  SendDlgItemMessageA(h, BASIC_PRESETS, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
  std::string entry = text[0] == ' ' ? text + 1 : text;
  const int builtin = FindPresetDisplayIndex(entry);
  // A built-in entry shows a display text that differs from its file name; other entries show the
  // file's stem, which is used as it is.
  const std::string file = builtin >= 0 ? preset_file_name(builtin) : entry;
  const std::string path = context_->presets_folder + file + dialog_string(DLG_STR_INI_EXTENSION);
  if (load_settings_ini(&BoxPrinterLookup, *context_->libs, context_->record, &context_->working, path.c_str(), 1) == 0)
    update_controls();
}

// Splits one 0 to 50 scale over two modes: 0 to 29 become mode 1 with levels 2 to 31, and 30 to 50
// become mode 0 with levels 11 to 31. So 29 gives level 31 and 30 gives level 11 in the other
// mode. update_controls holds the reverse mapping.
void basic_page::set_quality(int q) {
  mpeg_all_settings& b = context_->working;
  if (q < 30) {
    b.performance_mode = 1;
    b.performance_level = q + 2;
  } else {
    b.performance_mode = 0;
    b.performance_level = q - 19;
  }
  // The pair alone does not touch the video fields; the library's function applies it to them, if
  // the library offers one.
  if (auto perf = context_->libs->video_performance()) perf(&b.video, b.performance_mode, b.performance_level);
}

// With a variable rate the value is the average and the maximum follows at 1.3 times it: 5000
// gives 5000000 and 6500000. The minimum is moved, to 3500000 here, only if it would exceed the
// new average. The slider's range then bounds both ends, so update_controls must have set that
// range before.
void basic_page::set_bitrate_kbps(int64_t k) {
  mpeg_all_settings& b = context_->working;
  const double r = 1000.0 * double(k);
  if (b.video.bit_rate_mode == 1) {
    b.video.bit_rate = r;
  } else {
    b.video.avg_bit_rate = r;
    b.video.max_bit_rate = 1.3 * r;
    if (b.video.avg_bit_rate < b.video.min_bit_rate) b.video.min_bit_rate = 0.7 * r;
    int low = 0, high = 0;
    slider_range(hwnd(), BASIC_BITRATE_SLIDER, &low, &high);
    b.video.max_bit_rate = std::min(+b.video.max_bit_rate, 1000.0 * high);
    b.video.min_bit_rate = std::max(+b.video.min_bit_rate, 1000.0 * low);
  }
  const double v = b.video.bit_rate_mode == 1 ? b.video.bit_rate : b.video.max_bit_rate;
  const int t = b.video.mpeg_type;
  // 1856000 bit/s is the MPEG-1 limit for constrained parameters. Above it the flag is cleared for
  // every type; at or below it only types 1, 13 and 15 have it set here, the last two by whether
  // the rate is constant.
  if (v > 1856000) b.video.constrained_parameters_flag = 0;
  else if (t == 1) b.video.constrained_parameters_flag = 1;
  else if (t == 13 || t == 15) b.video.constrained_parameters_flag = b.video.bit_rate_mode == 1 ? 1 : 0;
}

void basic_page::bitrate_edit() {
  int low = 0, high = 0;
  slider_range(hwnd(), BASIC_BITRATE_SLIDER, &low, &high);
  int64_t k = read_number(hwnd(), BASIC_BITRATE_EDIT);
  // Out-of-range entries are corrected silently, and the box is rewritten to show the value in
  // use.
  if (k < low || k > high) {
    k = std::clamp<int64_t>(k, low, high);
    set_number(hwnd(), BASIC_BITRATE_EDIT, k);
  }
  set_bitrate_kbps(k);
  slider_pos(hwnd(), BASIC_BITRATE_SLIDER, int(k));
  refresh_summary();
}

void basic_page::quality_edit() {
  int64_t q = read_number(hwnd(), BASIC_QUALITY_EDIT);
  if (q < 0 || q > 50) {
    q = std::clamp<int64_t>(q, 0, 50);
    set_number(hwnd(), BASIC_QUALITY_EDIT, q);
  }
  set_quality(int(q));
  slider_pos(hwnd(), BASIC_QUALITY_SLIDER, int(q));
}

// Takes in a number whose box still has the focus, since EN_KILLFOCUS has not come for it;
// pressing Enter for the default button, for example, does not move the focus.
void basic_page::commit_edits() {
  if (!hwnd()) return;
  if (has_focus(hwnd(), BASIC_BITRATE_EDIT)) bitrate_edit();
  else if (has_focus(hwnd(), BASIC_QUALITY_EDIT)) quality_edit();
}

void basic_page::refresh_summary() {
  if (!hwnd()) return;
  // The global points at this page's list just for the length of the call, and the earlier value
  // is put back so that a nested run returns to its own list.
  summary_list_box* before = g_summary_list;
  g_summary_list = &summary_;
  summary_.reset_lines();
  BuildSettingsSummary(&summary_hooks, *context_->libs, context_->record, &context_->working);
  g_summary_list = before;
}

// Numbers are taken when a box loses the focus, not at each keystroke, so a half-typed value is
// not clamped under the user's hands.
BOOL basic_page::on_command(WORD id, WORD code, HWND) {
  if (id == BASIC_TYPE && code == CBN_SELCHANGE) {
    const LPARAM t = combo_selected(hwnd(), BASIC_TYPE);
    if (t >= 0) choose_type(int(t));
  } else if (id == BASIC_SUBTYPE && code == CBN_SELCHANGE) {
    choose_subtype();
  } else if (id == BASIC_PRESETS && code == CBN_SELCHANGE) {
    choose_preset();
  } else if (id == BASIC_BITRATE_EDIT && code == EN_KILLFOCUS) {
    bitrate_edit();
  } else if (id == BASIC_QUALITY_EDIT && code == EN_KILLFOCUS) {
    quality_edit();
  } else if (id == BASIC_RELAXED && code == BN_CLICKED) {
    relaxed_clicked();
  } else {
    return FALSE;
  }
  return TRUE;
}

intptr_t basic_page::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DRAWITEM) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
    if (!item || item->CtlID != UINT(BASIC_SUMMARY)) return FALSE;
    summary_.draw_item(*item);
    return TRUE;
  }
  if (msg != WM_HSCROLL) return FALSE;
  const WORD code = LOWORD(wp);
  // TB_ENDTRACK is the highest trackbar code; larger ones are swallowed.
  if (code > TB_ENDTRACK) return TRUE;
  HWND slider = reinterpret_cast<HWND>(lp);
  if (slider == GetDlgItem(hwnd(), BASIC_QUALITY_SLIDER)) {
    const int q = slider_get(hwnd(), BASIC_QUALITY_SLIDER);
    set_quality(q);
    set_number(hwnd(), BASIC_QUALITY_EDIT, q);
  } else if (slider == GetDlgItem(hwnd(), BASIC_BITRATE_SLIDER)) {
    const int k = slider_get(hwnd(), BASIC_BITRATE_SLIDER);
    set_bitrate_kbps(k);
    set_number(hwnd(), BASIC_BITRATE_EDIT, k);
    // While the thumb is dragged the block and the number follow, but the summary is not rebuilt;
    // another code, such as TB_ENDTRACK, rebuilds it.
    if (code != TB_THUMBPOSITION && code != TB_THUMBTRACK) refresh_summary();
  }
  return TRUE;
}

// The video page: frame rate, aspect ratio, frame size, fields, deinterlacing, GOP, pulldown and
// the bit-rate mode and values, each offering what the format type allows unless relaxed.
#include <algorithm>
#include <cmath>

#include "bitrate_limits.h"
#include "block_access.h"
#include "defaults.h"
#include "dialog_strings.h"
#include "page_controls.h"
#include "pages.h"
#include "ui/controls.h"
#include "ui/window.h"

using namespace page_ui;

namespace {


// Indexed by list entry, not by frame-rate code. Entries 3 and 4 are both code 4 and differ only
// in the drop-frame flag, so from entry 4 on the entry equals the code.
const char* const kFrameRates[9] = {"23.976 fps - NTSC film rate",
                                    "24 fps - Standard film rate",
                                    "25 fps - PAL/SECAM, generic 625/50Hz rate",
                                    "29.97 fps - NTSC, non drop-frame rate",
                                    "29.97 fps - NTSC, drop-frame rate",
                                    "30 fps - non drop-frame rate",
                                    "50 fps - Noninterlaced PAL/SECAM/625 rate",
                                    "59.94 fps - Noninterlaced NTSC/525 rate",
                                    "60 fps - Noninterlaced NTSC non drop-frame rate"};
// Entry i is stored as aspect ratio i + 1, so the value 12 stands for "1.0950 - CCIR601 525 lines
// (NTSC)".
const char* const kPelAspects[14] = {"1.0000 - Square Pels", "0.6735", "0.7031 - 16:9 625 lines", "0.7615", "0.8055",
                                     "0.8437 - 16:9 525 lines", "0.8935", "0.9157 - CCIR601 625 lines (PAL)", "0.9815",
                                     "1.0255", "1.0695", "1.0950 - CCIR601 525 lines (NTSC)", "1.1575", "1.2015"};

// The frame-rate entry (0-8) of a code and the code of an entry.
int code_of_entry(int e) { return e <= 3 ? e + 1 : e; }

// The full standard-definition height: 576 for frame-rate code 3 (25 fps), 480 for every other
// code.
int p576(const mpeg_v_settings& v) { return v.frame_rate_code == 3 ? 576 : 480; }

}  // namespace

// Fills the lists that depend only on the record's flags, once. Lists that depend on the working
// block are rebuilt by update_controls, which therefore runs last.
BOOL video_page::on_init_dialog() {
  swallow_wheel();
  HWND h = hwnd();
  const uint32_t flags = context_->record->flags;
  spin_range(h, VIDEO_QUANT_SPIN, 1, 31);
  spin_range(h, VIDEO_CLOSED_GOP_SPIN, 0, 32767);
  if (flags & MPGDLG_FIELDS) {
    combo_add(h, VIDEO_FIELDS, "No Fields", 0);
    combo_add(h, VIDEO_FIELDS, "Upper Field First", 1);
    combo_add(h, VIDEO_FIELDS, "Lower Field First (DV)", 2);
  } else {
    show(h, VIDEO_FIELDS, false);
    show(h, VIDEO_FIELDS_LABEL, false);
  }
  if (flags & MPGDLG_DEINTERLACE) {
    combo_add(h, VIDEO_DEINTERLACE, "Disabled", 0);
    combo_add(h, VIDEO_DEINTERLACE, "Enabled", 1);
  } else {
    show(h, VIDEO_DEINTERLACE, false);
    show(h, VIDEO_DEINTERLACE_LABEL, false);
  }
  // The item data is 0 or 1, not the mode itself; update_controls and on_command translate to and
  // from 1 and 128.
  combo_add(h, VIDEO_RATE_CONTROL, "Mode 1", 0);
  combo_add(h, VIDEO_RATE_CONTROL, "Mode 128", 1);
  combo_add(h, VIDEO_BITRATE_TYPE, "Constant", 0);
  combo_add(h, VIDEO_BITRATE_TYPE, "Constant quantization", 1);
  combo_add(h, VIDEO_BITRATE_TYPE, "Variable", 2);
  // Entry 3 exists only with this flag, which is why update_controls clears two_pass without it.
  if (flags & MPGDLG_TWO_PASS) combo_add(h, VIDEO_BITRATE_TYPE, "Variable, 2-pass", 3);
  if (!(flags & MPGDLG_FRAME_SIZE))
    for (int id : {VIDEO_SIZE_LABEL, VIDEO_WIDTH, VIDEO_X_LABEL, VIDEO_HEIGHT, VIDEO_PIXELS_LABEL}) show(h, id, false);
  combo_add(h, VIDEO_AUTO_GOP, "None", 0);
  combo_add(h, VIDEO_AUTO_GOP, "Fast", 1);
  combo_add(h, VIDEO_AUTO_GOP, "VCSD", 2);
  update_controls();
  return TRUE;
}

namespace {
// The controls that on_show switches off and on as one set.
const int kVideoControls[] = {VIDEO_FRAME_RATE, VIDEO_ASPECT, VIDEO_SIZE_LABEL, VIDEO_WIDTH, VIDEO_X_LABEL,
                              VIDEO_HEIGHT, VIDEO_PIXELS_LABEL, VIDEO_DEINTERLACE_LABEL, VIDEO_DEINTERLACE,
                              VIDEO_I_INTERVAL, VIDEO_P_INTERVAL, VIDEO_AUTO_GOP, VIDEO_CLOSED_GOP,
                              VIDEO_CLOSED_GOP_SPIN, VIDEO_GOP_EXAMPLE, VIDEO_FIELDS_LABEL, VIDEO_FIELDS,
                              VIDEO_PULLDOWN, VIDEO_BITRATE_TYPE, VIDEO_RATE_CONTROL, VIDEO_QUANT, VIDEO_QUANT_SPIN,
                              VIDEO_MAX, VIDEO_AVG, VIDEO_MIN};
}  // namespace

// Type 38 has no settings on this page: the controls are blanked and disabled, and the working
// block stays as it is. Other types get the normal refresh.
void video_page::on_show() {
  HWND h = hwnd();
  context_->current_page_id = 2;
  const bool avc = context_->working.video.mpeg_type == 38;
  if (avc) {
    for (int id : kVideoControls) {
      // Only combo boxes take CB_SETCURSEL; -1 clears the selection and sends no CBN_SELCHANGE, so
      // on_command does not run.
      if (GetDlgItem(h, id) && (id == VIDEO_FRAME_RATE || id == VIDEO_ASPECT || id == VIDEO_DEINTERLACE ||
                                id == VIDEO_I_INTERVAL || id == VIDEO_P_INTERVAL || id == VIDEO_AUTO_GOP ||
                                id == VIDEO_FIELDS || id == VIDEO_PULLDOWN || id == VIDEO_BITRATE_TYPE ||
                                id == VIDEO_RATE_CONTROL))
        SendDlgItemMessageA(h, id, CB_SETCURSEL, WPARAM(-1), 0);
      enable(h, id, false);
    }
    for (int id : {VIDEO_WIDTH, VIDEO_HEIGHT, VIDEO_CLOSED_GOP, VIDEO_QUANT, VIDEO_MAX, VIDEO_AVG, VIDEO_MIN, VIDEO_GOP_EXAMPLE})
      set_text(h, id, "");
    spin_pos(h, VIDEO_QUANT_SPIN, 0);
    spin_pos(h, VIDEO_CLOSED_GOP_SPIN, 0);
    return;
  }
  // Everything is enabled first because update_controls does not set the state of every control,
  // such as the labels; those would stay disabled after a visit with type 38.
  for (int id : kVideoControls) enable(h, id, true);
  update_controls();
}

void video_page::update_controls() {
  HWND h = hwnd();
  if (!h) return;
  mpeg_all_settings& b = context_->working;
  mpeg_v_settings& v = b.video;
  const uint32_t flags = context_->record->flags;
  const bool relaxed = v.relaxed_standards != 0;
  const int t = v.mpeg_type;
  if (flags & MPGDLG_FIELDS) {
    // A progressive frame hides the field order, so topfirst counts only when progressive_frame is
    // 0.
    combo_select(h, VIDEO_FIELDS, v.progressive_frame ? 0 : v.topfirst ? 1 : 2);
    enable(h, VIDEO_FIELDS, context_->video_group && IsMpeg2Type(t) && !in(t, 20, 23) && !in(t, 28, 37));
  }
  if (flags & MPGDLG_DEINTERLACE) combo_select(h, VIDEO_DEINTERLACE, v.deinterlacing_mode);
  if (flags & MPGDLG_FRAME_SIZE) {
    set_number(h, VIDEO_WIDTH, v.horizontal_size);
    set_number(h, VIDEO_HEIGHT, v.vertical_size);
  }
  fill_frame_rates();
  // The list knows only modes 1 and 128; anything else becomes 1 in the block too.
  if (v.rate_control_mode != 1 && v.rate_control_mode != 128) v.rate_control_mode = 1;
  combo_select(h, VIDEO_RATE_CONTROL, v.rate_control_mode == 128 ? 1 : 0);
  fill_aspects();
  fill_p_intervals();
  // Bit-rate type.
  int type_entry;
  // Constant quantization has no flag of its own: it is a mode other than 1 with an average bit
  // rate of 0, as choose_bitrate_type stores it.
  if (v.bit_rate_mode == 1) {
    type_entry = 0;
  } else if (v.avg_bit_rate == 0) {
    type_entry = 1;
  } else {
    if (!(flags & MPGDLG_TWO_PASS)) context_->record->two_pass = 0;
    type_entry = context_->record->two_pass ? 3 : 2;
  }
  // This selection must be made before update_bitrate_controls, which reads it back to recognise
  // constant quantization.
  combo_select(h, VIDEO_BITRATE_TYPE, type_entry);
  enable(h, VIDEO_BITRATE_TYPE, relaxed || !one_of(t, 1, 9, 19, 24));
  if (flags & MPGDLG_FRAME_SIZE) {
    // Unless relaxed, the listed types have a fixed frame size. Type 24 at level 8 is the
    // exception, where only the height is locked and the width can still be chosen.
    bool width = true, height = true;
    if (!relaxed) {
      if (t == 24 && v.level == 8) height = false;
      else if (one_of(t, 24, 1, 3, 9, 13, 15, 19) || in(t, 32, 37)) width = height = false;
    }
    enable(h, VIDEO_WIDTH, width);
    enable(h, VIDEO_HEIGHT, height);
  }
  // If both feature bits are set, 0x20 wins and "VCSD" is shown.
  combo_select(h, VIDEO_AUTO_GOP, (v.feature_flags & 0x20) ? 2 : (v.feature_flags & 0x10) ? 1 : 0);
  enable(h, VIDEO_CLOSED_GOP_SPIN, relaxed || t != 18);
  update_pulldown();
  update_bitrate_controls();
  fill_i_intervals();
  set_number(h, VIDEO_CLOSED_GOP, v.closed_gops);
  spin_pos(h, VIDEO_CLOSED_GOP_SPIN, v.closed_gops);
}

// Works in two passes: without relaxed standards it first moves the stored code to one the type
// accepts, then it lists the entries that fit the type, size and rate family. The entries are
// picked by the same conditions that steer the code, so a change to one pass usually needs the
// matching change in the other.
void video_page::fill_frame_rates() {
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  const uint32_t flags = context_->record->flags;
  const bool r = v.relaxed_standards != 0;
  const int t = v.mpeg_type;
  // The family is taken from the code as it was on entry, before any correction: codes 3 and 6 are
  // the 25 and 50 fps family. The corrections below then stay within that family.
  const bool pal = v.frame_rate_code == 3 || v.frame_rate_code == 6;
  const bool sd_level = v.level > 7;
  const bool d = t == 10 && v.level < 8 && v.horizontal_size < 1280;
  const bool w = one_of(t, 8, 10, 11, 12, 18, 19) && v.horizontal_size > 1280;
  if (!r) {
    int c = v.frame_rate_code;
    // Brings high rates down to standard-definition ones: in the 25/50 family 6 becomes 3,
    // otherwise 7 and 8 become 4. Code 5 (30 fps) is left alone.
    auto clamp_sd = [&] {
      if (pal) {
        if (c > 3) c = 3;
      } else if (c > 5) {
        c = 4;
      }
    };
    if (t == 9) c = pal ? 3 : 4;
    // Type 10 below level 8 and narrower than 1280 runs at the doubled rate. For example, level 4,
    // width 720 and code 4 give code 7 (59.94 fps), and code 3 gives 6 (50 fps).
    if (d) c = pal ? 6 : 7;
    if (sd_level) clamp_sd();
    if (w) clamp_sd();
    if (t == 13 || t == 15) c = pal ? 3 : 4;
    // These types do not take 24 fps, so code 2 becomes 4 (29.97 fps).
    if ((one_of(t, 1, 3, 4, 13, 14, 15, 18, 19) || in(t, 32, 37)) && c == 2) c = pal ? 3 : 4;
    v.frame_rate_code = c;
    // The numeric rate must follow the code, since both are kept in the block.
    v.frame_rate = frame_rate_of_code(c);
  }
  // Types in neither group are never offered entries 5 to 8, not even with relaxed standards. The
  // first group gets them only when relaxed; the second also gets some of them under the strict
  // rules.
  const bool first_group = one_of(t, 0, 1, 2, 4, 9, 13, 14, 15);
  const bool second_group = one_of(t, 8, 10, 11, 12, 18, 19);
  const bool high = (flags & MPGDLG_HIGH_FRAME_RATES) != 0;
  bool offered[9];
  offered[0] = r || (!pal && v.progressive_frame && !one_of(t, 9, 13, 15) && !d);
  offered[1] = r || (!pal && t != 9 && !d && !(one_of(t, 1, 3, 4, 13, 14, 15, 18, 19) || in(t, 32, 37)));
  offered[2] = r || (pal && !d);
  offered[3] = offered[4] = r || (!pal && !d);
  offered[5] = (one_of(t, 0, 1, 2, 4, 9, 13, 14, 15) && r) || (one_of(t, 8, 10, 11, 12) && (r || (!pal && !d))) ||
               (one_of(t, 18, 19) && r);
  offered[6] = high && ((first_group && r) || (second_group && (r || (pal && !w))));
  offered[7] = high && ((first_group && r) || (second_group && (r || (!pal && !w))));
  offered[8] = high && ((first_group && r) || (second_group && (r || (!pal && !one_of(t, 18, 19) && !d && !w))));
  combo_clear(h, VIDEO_FRAME_RATE);
  for (int e = 0; e < 9; ++e)
    if (offered[e]) combo_add(h, VIDEO_FRAME_RATE, kFrameRates[e], e);
  const int code = v.frame_rate_code;
  // The inverse of code_of_entry: code 1 is entry 0, code 4 is entry 3 or 4 by the drop-frame
  // flag, and codes 5 to 8 are their own entries.
  const int entry = code == 4 ? (v.drop_frame_timecode ? 4 : 3) : code <= 3 ? code - 1 : code;
  combo_select(h, VIDEO_FRAME_RATE, entry);
  // A list with a single choice is shown but disabled.
  enable(h, VIDEO_FRAME_RATE, combo_count(h, VIDEO_FRAME_RATE) > 1);
}

// The stored number means different things by type: MPEG-2 types use display ratios 1 to 4, the
// others use the 14 pel ratios.
void video_page::fill_aspects() {
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  const bool r = v.relaxed_standards != 0;
  const int t = v.mpeg_type;
  combo_clear(h, VIDEO_ASPECT);
  if (IsMpeg2Type(t)) {
    int a = v.aspect_ratio;
    if (a > 4) a = 2;
    const int w = v.horizontal_size;
    if (r || (one_of(t, 11, 12) && !one_of(w, 352, 480, 544, 704, 720))) combo_add(h, VIDEO_ASPECT, "Square Pels", 1);
    // Each else branch moves a stored ratio off an entry that is not offered. For example, type 8
    // at level 4 with width 1920 gets no 4:3, so a stored 2 becomes 3.
    if (r || (w <= 720 && (t != 8 || v.level > 7))) combo_add(h, VIDEO_ASPECT, "4:3 Display", 2);
    else if (a == 2) a = 3;
    if (r || !((one_of(t, 11, 12) && w == 640) || (t == 24 && v.level == 8))) combo_add(h, VIDEO_ASPECT, "16:9 Display", 3);
    else if (a == 3) a = 2;
    if (r || t == 8) combo_add(h, VIDEO_ASPECT, "2.21:1 Display", 4);
    else if (a == 4) a = 3;
    v.aspect_ratio = a;
  } else {
    // Values past the table fall back to 12, the 525-line CCIR601 ratio.
    if (v.aspect_ratio > 14) v.aspect_ratio = 12;
    for (int i = 0; i < 14; ++i) combo_add(h, VIDEO_ASPECT, kPelAspects[i], i + 1);
  }
  combo_select(h, VIDEO_ASPECT, v.aspect_ratio);
  enable(h, VIDEO_ASPECT, combo_count(h, VIDEO_ASPECT) > 1);
}

// Item data is the distance minus one, so on_command adds one back when it stores the choice.
void video_page::fill_p_intervals() {
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  const bool r = v.relaxed_standards != 0;
  const int t = v.mpeg_type;
  const int n = r ? 8 : one_of(t, 1, 3, 9) ? 3 : 8;
  combo_clear(h, VIDEO_P_INTERVAL);
  if (IsMpeg2Type(t)) {
    // Only profiles 1, 4 and 7 offer more than a distance of 1 here; with the others the list
    // holds the single entry "1".
    const int count = one_of(v.profile, 1, 4, 7) ? n : 1;
    for (int i = 1; i <= count; ++i) combo_add(h, VIDEO_P_INTERVAL, std::to_string(i), i - 1);
    if (v.profile == 5) v.p_frame_distance = 1;
    enable(h, VIDEO_P_INTERVAL, r || t != 24);
  } else {
    for (int i = 1; i <= n; ++i) combo_add(h, VIDEO_P_INTERVAL, std::to_string(i), i - 1);
    enable(h, VIDEO_P_INTERVAL, true);
  }
  combo_select(h, VIDEO_P_INTERVAL, v.p_frame_distance - 1);
}

// Must run after the P distance is final, since that distance is the lower end of this list.
void video_page::fill_i_intervals() {
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  const int t = v.mpeg_type;
  int last = 128;
  if (!v.relaxed_standards && (one_of(t, 1, 3, 4, 9, 13, 14, 15, 18, 19, 24))) {
    // The strict limits keep a similar duration in both families: 12 frames at 25 fps and 15 at 30
    // fps are about half a second, 15 and 18 are 0.6 seconds.
    if (one_of(t, 9, 24)) last = v.frame_rate_code == 3 ? 12 : 15;
    else last = v.frame_rate_code == 3 ? 15 : 18;
  }
  if (v.i_frame_distance < v.p_frame_distance) v.i_frame_distance = v.p_frame_distance;
  combo_clear(h, VIDEO_I_INTERVAL);
  // The unary plus gives std::max a plain value in place of a reference to the field, and promotes
  // a smaller integer type to int to match the 1.
  for (int i = std::max(1, +v.p_frame_distance); i <= last; ++i) combo_add(h, VIDEO_I_INTERVAL, std::to_string(i), i);
  combo_select(h, VIDEO_I_INTERVAL, v.i_frame_distance);
  update_gop_example();
}

void video_page::update_gop_example() {
  const mpeg_v_settings& v = context_->working.video;
  std::string text;
  if (v.i_frame_distance < 2) {
    text = dialog_string(1404);
  } else {
    const std::string I = dialog_string(1400), B = dialog_string(1401), P = dialog_string(1402);
    bool anchor_seen = false;
    const int m = v.p_frame_distance;
    for (int n = 1; n <= v.i_frame_distance; ++n) {
      const bool anchor = m < 2 || n % m == 0 || n == v.i_frame_distance;
      if (!anchor) {
        text += B;
      } else {
        text += anchor_seen ? P : I;
        anchor_seen = true;
      }
    }
    text += dialog_string(1403);
  }
  set_text(hwnd(), VIDEO_GOP_EXAMPLE, text);
}

// The item data is the pulldown flag as stored in the block, which is why the numbers have gaps.
// The list depends on the rate, and in several cases the flag is forced here instead of chosen.
void video_page::update_pulldown() {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  mpeg_v_settings& v = b.video;
  const int code = v.frame_rate_code, t = v.mpeg_type;
  combo_clear(h, VIDEO_PULLDOWN);
  combo_add(h, VIDEO_PULLDOWN, "None", 0);
  if (code != 3) {
    combo_add(h, VIDEO_PULLDOWN, "2:3", 1);
    combo_add(h, VIDEO_PULLDOWN, "3:2", 2);
    combo_add(h, VIDEO_PULLDOWN, "2:3 (59.94/60)", 4);
    combo_add(h, VIDEO_PULLDOWN, "3:2 (59.94/60)", 5);
  } else {
    combo_add(h, VIDEO_PULLDOWN, "2:2 (50)", 7);
  }
  bool on = false;
  // Without progressive frames, or for these types, there is no pulldown: the video flag is 0 and
  // the list is disabled. The multiplexer has its own value for this, 3 for multiplex types above
  // 1 and 0 otherwise.
  if (one_of(t, 0, 1) || in(t, 32, 37) || v.progressive_frame == 0) {
    v.pulldown_flag = 0;
    set_block_i32(&b, DLG_MUX(muxPulldownFlag), mux_type(&b) > 1 ? 3 : 0);
  } else if (code == 1 || code == 2) {
    // At the two film rates the user chooses only with relaxed standards. Otherwise the flag
    // follows progressive_sequence: 4, "2:3 (59.94/60)", when it is set and 1, "2:3", when it is
    // not.
    on = v.relaxed_standards != 0;
    if (!on) {
      if (v.progressive_sequence) {
        v.pulldown_flag = 4;
        set_block_i32(&b, DLG_MUX(muxPulldownFlag), 4);
        v.repeatfirst = 1;
      } else {
        v.pulldown_flag = 1;
        set_block_i32(&b, DLG_MUX(muxPulldownFlag), 1);
      }
    }
  } else if (code == 3) {
    on = v.progressive_sequence != 0;
  }
  combo_select(h, VIDEO_PULLDOWN, v.pulldown_flag);
  enable(h, VIDEO_PULLDOWN, on);
}

void video_page::update_bitrate_controls() {
  HWND h = hwnd();
  const mpeg_v_settings& v = context_->working.video;
  const int t = v.mpeg_type;
  if (v.bit_rate_mode == 1) {
    enable(h, VIDEO_AVG, v.relaxed_standards || !one_of(t, 1, 9, 19));
    // At a constant rate only the average edit has a meaning, and it holds the bit rate.
    for (int id : {VIDEO_MAX, VIDEO_MIN, VIDEO_QUANT, VIDEO_QUANT_SPIN}) enable(h, id, false);
  } else {
    enable(h, VIDEO_MAX, true);
    // Reads the list and not the block, so the selection has to be current before this method is
    // called.
    const bool cq = combo_selected(h, VIDEO_BITRATE_TYPE) == 1;
    enable(h, VIDEO_QUANT, cq);
    enable(h, VIDEO_QUANT_SPIN, cq);
    enable(h, VIDEO_AVG, !cq);
    enable(h, VIDEO_MIN, !cq);
  }
  refresh_bitrates();
}

// Fits the stored rates to the limits for the current settings and then shows them. The block
// holds bits per second and the edits show thousands, rounded down.
void video_page::refresh_bitrates() {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  mpeg_v_settings& v = b.video;
  int32_t n = 0, m = 0;
  GetVideoBitrateLimits(&b, &n, &m, context_->audio_group != 0, context_->mux_group != 0);
  if (v.bit_rate_mode == 1) {
    // std::clamp needs an upper bound no lower than the lower one; the inner std::max guarantees
    // that when the limits come back crossed.
    v.bit_rate = std::clamp<double>(+v.bit_rate, n, std::max(n, m));
    // Zeros are only displayed here; the stored maximum and minimum are kept for a return to a
    // variable rate.
    set_number(h, VIDEO_MAX, 0);
    set_number(h, VIDEO_MIN, 0);
    set_number(h, VIDEO_AVG, (long long)std::floor(v.bit_rate / 1000));
    if (v.bit_rate <= 1856000 && one_of(v.mpeg_type, 1, 13, 15)) v.constrained_parameters_flag = 1;
    set_number(h, VIDEO_QUANT, 0);
    return;
  }
  // The maximum is fitted first, as the other two are bounded by it, then the minimum, which
  // bounds the average. With a limit of 8000000, a maximum of 9000000 and an average of 8500000
  // both become 8000000.
  if (v.max_bit_rate > m) v.max_bit_rate = m;
  if (v.min_bit_rate > 0) v.min_bit_rate = std::min<double>(std::max<double>(+v.min_bit_rate, n), +v.max_bit_rate);
  // An average of 0 must stay 0, because it marks constant quantization.
  if (v.avg_bit_rate > 0) v.avg_bit_rate = std::min(std::max(+v.avg_bit_rate, +v.min_bit_rate), +v.max_bit_rate);
  set_number(h, VIDEO_MAX, (long long)std::floor(v.max_bit_rate / 1000));
  set_number(h, VIDEO_AVG, (long long)std::floor(v.avg_bit_rate / 1000));
  set_number(h, VIDEO_MIN, (long long)std::floor(v.min_bit_rate / 1000));
  v.constrained_parameters_flag = 0;
  set_number(h, VIDEO_QUANT, v.mquant_value);
  spin_pos(h, VIDEO_QUANT_SPIN, v.mquant_value);
}

void video_page::bitrate_edit(int id) {
  mpeg_v_settings& v = context_->working.video;
  int64_t k = read_number(hwnd(), id);
  if (k < 0) k = 0;
  // The edit is in thousands: 4500 is stored as 4500000.
  const double r = 1000.0 * double(k);
  if (id == VIDEO_MAX) v.max_bit_rate = r;
  else if (id == VIDEO_AVG) v.avg_bit_rate = v.bit_rate = r;
  else v.min_bit_rate = r;
  refresh_bitrates();
}

// Translates the list entry into the mode, the VBV flag, the two-pass flag and, where needed,
// starting rates. With no selection the block is left alone.
void video_page::choose_bitrate_type() {
  mpeg_v_settings& v = context_->working.video;
  const LPARAM e = combo_selected(hwnd(), VIDEO_BITRATE_TYPE);
  if (e == 0) {
    v.bit_rate_mode = 1;
    v.fixed_vbv_delay = 0;
    context_->record->two_pass = 0;
  } else if (e == 1) {
    v.bit_rate_mode = 0;
    v.fixed_vbv_delay = 1;
    // The zero average is what identifies this entry when the page is refreshed later.
    v.avg_bit_rate = v.min_bit_rate = 0;
    context_->record->two_pass = 0;
  } else if (e >= 2) {
    v.bit_rate_mode = 0;
    v.fixed_vbv_delay = 1;
    context_->record->two_pass = e == 3 ? 1 : 0;
    // Coming from constant quantization the rates are 0 and need starting values. With a maximum
    // of 8000000 the average becomes 6000000 and the minimum 6000000 * 0.75 * 0.85 = 3825000. The
    // test on the maximum also prevents a division by zero.
    if (v.avg_bit_rate == 0) v.avg_bit_rate = 0.75 * v.max_bit_rate;
    if (v.min_bit_rate == 0 && v.max_bit_rate > 0) v.min_bit_rate = v.avg_bit_rate * (v.avg_bit_rate / v.max_bit_rate) * 0.85;
  }
  update_bitrate_controls();
}

void video_page::summary_when_basic() {
  // Skips the rebuild of the summary while another page is showing.
  if (context_->current_page_id == 1 && basic_) basic_->refresh_summary();
}

// With relaxed standards the width is only held to a range and the height stays. Otherwise the
// type decides which widths are accepted, and the height is set to one that goes with the new
// width.
void video_page::width_edit() {
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  const uint32_t flags = context_->record->flags;
  int64_t w = read_number(h, VIDEO_WIDTH);
  if ((flags & MPGDLG_SD_ONLY) && w > 720) {
    format_message(h, context_, 1254, 720);
    w = 720;
    set_number(h, VIDEO_WIDTH, w);
  }
  const int t = v.mpeg_type;
  if (v.relaxed_standards) {
    const int limit = IsMpeg2Type(t) ? 1920 : 4095;
    if (w < 16 || w > limit) {
      format_message(h, context_, 1254, limit);
      w = w < 16 ? 16 : limit;
      set_number(h, VIDEO_WIDTH, w);
    }
    v.horizontal_size = int(w);
    update_controls();
    summary_when_basic();
    return;
  }
  const int old_height = v.vertical_size;
  const bool pal3 = v.frame_rate_code == 3;
  auto small_height = [&] {  // the height a 352 width keeps or gets
    if (pal3) return (old_height == 576 || old_height == 288) ? old_height : 288;
    return (old_height == 480 || old_height == 240) ? old_height : 240;
  };
  // Puts the stored width back into the edit and leaves the block unchanged. It returns nothing,
  // so "return refuse(...)" shows the message and ends the edit in one step.
  auto refuse = [&](unsigned id) {
    string_message(h, context_, id);
    set_number(h, VIDEO_WIDTH, v.horizontal_size);
  };
  int height = old_height;
  // Limiting the 64-bit entry before the cast keeps a huge number from wrapping into an accepted
  // width: 4294968016 would otherwise become 720.
  const int x = int(std::clamp<int64_t>(w, -1, 1 << 20));
  if (t == 4) {
    if (!one_of(x, 720, 704, 352)) return refuse(1435);
    height = x == 352 ? small_height() : p576(v);
  } else if ((t == 8 || t == 10) && v.level > 7) {
    const bool ok = pal3 ? one_of(x, 720, 544, 480, 352)
                         : (t == 10 ? one_of(x, 720, 704, 640, 544, 480, 352) : one_of(x, 720, 640, 544, 480, 352));
    if (!ok) return refuse(t == 10 ? 1615 : 1613);
    // A width of 352 goes with full or half height and keeps whichever is set; the wider ones take
    // the full height. At code 3, 352 with an old height of 480 gives 288.
    height = x == 352 ? small_height() : p576(v);
  } else if (t == 10) {
    if (!one_of(x, 720, 1280, 1440, 1920)) return refuse(1619);
    // Only 720 depends on the frame rate here; 1280 gives 720 lines, while 1440 and 1920 both give
    // 1080.
    height = x == 720 ? p576(v) : x == 1280 ? 720 : 1080;
  } else if (t == 11 || t == 12) {
    const bool ok = pal3 ? one_of(x, 1920, 1280, 720, 544, 480, 352) : one_of(x, 1920, 1280, 704, 640);
    if (!ok) return refuse(pal3 ? 1627 : 1617);
    // The accepted widths already separate the families: 480, 544 and 720 pass only at code 3 and
    // get 576 lines, 640 and 704 only at other codes and get 480.
    if (x == 352) height = (old_height == 576 || old_height == 288) ? old_height : 288;
    else if (one_of(x, 480, 544, 720)) height = 576;
    else if (one_of(x, 640, 704)) height = 480;
    else if (x == 1280) height = 720;
    else height = 1080;
  } else if (t == 14) {
    if (!one_of(x, 720, 704, 544, 480, 352)) return refuse(1633);
    height = x == 352 ? small_height() : p576(v);
  } else if (t == 18) {
    if (!one_of(x, 720, 1280)) return refuse(1636);
    height = x == 720 ? p576(v) : 720;
  } else if (t == 24) {
    if (!one_of(x, 528, 352)) return refuse(1655);
  }
  v.horizontal_size = x;
  v.vertical_size = height;
  // The frame-rate and aspect lists depend on the width, so the whole page is refreshed and not
  // just the two size edits.
  update_controls();
  summary_when_basic();
}

// The counterpart of width_edit: the height is checked against the type and the width follows from
// it, keeping the old width where that already fits the new height.
void video_page::height_edit() {
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  const uint32_t flags = context_->record->flags;
  int64_t ht = read_number(h, VIDEO_HEIGHT);
  if ((flags & MPGDLG_SD_ONLY) && ht > 576) {
    format_message(h, context_, 1255, 576);
    ht = 576;
    set_number(h, VIDEO_HEIGHT, ht);
  }
  const int t = v.mpeg_type;
  if (v.relaxed_standards) {
    const int limit = IsMpeg2Type(t) ? 1088 : 4095;
    if (ht < 16 || ht > limit) {
      format_message(h, context_, 1255, limit);
      ht = ht < 16 ? 16 : limit;
      set_number(h, VIDEO_HEIGHT, ht);
    }
    v.vertical_size = int(ht);
    update_controls();
    summary_when_basic();
    return;
  }
  const int old_width = v.horizontal_size;
  const bool pal3 = v.frame_rate_code == 3;
  auto refuse = [&](unsigned id) {
    string_message(h, context_, id);
    set_number(h, VIDEO_HEIGHT, v.vertical_size);
  };
  int width = old_width;
  // Limited before the cast for the same reason as in width_edit.
  const int y = int(std::clamp<int64_t>(ht, -1, 1 << 20));
  if (t == 4 || t == 14) {
    if (!(pal3 ? one_of(y, 576, 288) : one_of(y, 480, 240))) return refuse(pal3 ? 1437 : 1436);
    if (y == 288 || y == 240) width = 352;
  } else if ((t == 8 || t == 10) && v.level > 7) {
    if (!(pal3 ? one_of(y, 576, 288) : one_of(y, 480, 240))) return refuse(t == 10 ? 1616 : 1614);
    // Half height always means 352 wide. Full height keeps a standard-definition width, so 1920
    // changes to 720 while 544 stays.
    if (y == 240 || y == 288) width = 352;
    else if (!one_of(old_width, 480, 544, 640, 704, 720)) width = 720;
  } else if (t == 10) {
    if (!one_of(y, p576(v), 720, 1080)) return refuse(1620);
    if (y == 720) width = 1280;
    else if (y == 1080) width = one_of(old_width, 1920, 1440) ? old_width : 1920;
    else width = 720;
  } else if (t == 11 || t == 12) {
    if (!(pal3 ? one_of(y, 288, 576, 720, 1080) : one_of(y, 480, 720, 1080))) return refuse(pal3 ? 1628 : 1618);
    // At 480 lines the width is 640 or 704 and defaults to 704; at 576 lines four widths are kept
    // and the default is 720.
    if (y == 288) width = 352;
    else if (y == 480) width = one_of(old_width, 640, 704) ? old_width : 704;
    else if (y == 576) width = one_of(old_width, 352, 480, 544, 720) ? old_width : 720;
    else if (y == 720) width = 1280;
    else width = 1920;
  } else if (t == 18) {
    if (!one_of(y, 480, 576, 720)) return refuse(1637);
    width = y == 720 ? 1280 : 720;
  }
  v.vertical_size = y;
  v.horizontal_size = width;
  update_controls();
  summary_when_basic();
}

void video_page::commit_edits() {
  HWND h = hwnd();
  if (!h) return;
  for (int id : {VIDEO_MAX, VIDEO_AVG, VIDEO_MIN})
    if (has_focus(h, id)) bitrate_edit(id);
}

// Edits are stored when they lose the focus, lists when their selection changes; other
// notifications answer FALSE. The cases work on item data, so they do not depend on which entries
// were left out.
BOOL video_page::on_command(WORD id, WORD code, HWND) {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  mpeg_v_settings& v = b.video;
  if (code == EN_KILLFOCUS) {
    if (id == VIDEO_MAX || id == VIDEO_AVG || id == VIDEO_MIN) bitrate_edit(id);
    else if (id == VIDEO_WIDTH) width_edit();
    else if (id == VIDEO_HEIGHT) height_edit();
    else return FALSE;
    return TRUE;
  }
  if (code != CBN_SELCHANGE) return FALSE;
  const LPARAM e = combo_selected(h, id);
  if (e < 0) return TRUE;
  switch (id) {
    case VIDEO_FRAME_RATE: {
      const int c = code_of_entry(int(e));
      v.frame_rate_code = c;
      // Entries 3 and 4 give the same code, so this flag is the only thing that tells them apart.
      v.drop_frame_timecode = e == 4 ? 1 : 0;
      v.frame_rate = frame_rate_of_code(c);
      // Only the film codes 1 and 2 keep their pulldown across a rate change. The reset comes
      // before update_pulldown, which may then set a flag of its own.
      if (c != 1 && c != 2) {
        v.pulldown_flag = 0;
        set_block_i32(&b, DLG_MUX(muxPulldownFlag), mux_type(&b) > 1 ? 3 : 0);
      }
      update_pulldown();
      break;
    }
    case VIDEO_P_INTERVAL: {
      v.p_frame_distance = int(e) + 1;
      fill_i_intervals();
      // The performance call gets the whole video block, so the search type, noise sensitivity and
      // rate-control mode are saved and put back afterwards. When the library offers no such
      // function the call is skipped.
      const uint8_t search = v.motion_search_type;
      const int32_t noise = v.noise_sensitivity, rc = v.rate_control_mode;
      if (auto perf = context_->libs->video_performance()) perf(&v, b.performance_mode, b.performance_level);
      v.motion_search_type = search;
      v.noise_sensitivity = noise;
      v.rate_control_mode = rc;
      break;
    }
    case VIDEO_I_INTERVAL:
      v.i_frame_distance = int(e);
      update_gop_example();
      break;
    case VIDEO_ASPECT: v.aspect_ratio = int(e); break;
    case VIDEO_PULLDOWN: {
      int p = int(e);
      // Flags 1 and 2 go with a sequence that is not progressive; 4, 5 and 7 need a progressive
      // one with repeated fields.
      if (p == 1 || p == 2) v.progressive_sequence = 0;
      if (p == 4 || p == 5 || p == 7) v.progressive_sequence = v.repeatfirst = 1;
      // At 25 fps only "None" and 2:2 are valid, so another flag falls back to 0.
      if (v.frame_rate_code == 3 && p != 0 && p != 7) p = 0;
      v.pulldown_flag = p;
      if (context_->mux_group) set_block_i32(&b, DLG_MUX(muxPulldownFlag), p);
      break;
    }
    case VIDEO_BITRATE_TYPE: choose_bitrate_type(); break;
    case VIDEO_RATE_CONTROL: v.rate_control_mode = e == 1 ? 128 : 1; break;
    case VIDEO_FIELDS:
      if (e == 0) SetProgressive(&b);
      else SetInterlaced(&b, context_->record->flags, int(e));
      // The field order affects the frame-rate and pulldown choices, so the whole page is
      // refreshed.
      update_controls();
      break;
    case VIDEO_DEINTERLACE: v.deinterlacing_mode = (e == 1 || e == 2) ? int(e) : 0; break;
    case VIDEO_AUTO_GOP:
      // Both bits are cleared first, so at most one is set afterwards and "None" leaves neither.
      v.feature_flags &= ~0x30u;
      if (e == 1) v.feature_flags |= 0x10;
      if (e == 2) v.feature_flags |= 0x20;
      break;
    default: return FALSE;
  }
  return TRUE;
}

BOOL video_page::on_notify(NMHDR* hdr) {
  if (!hdr || hdr->code != UDN_DELTAPOS) return FALSE;
  const NMUPDOWN* ud = reinterpret_cast<const NMUPDOWN*>(hdr);
  // UDN_DELTAPOS arrives before the spin moves, so the new position is the current one plus the
  // step.
  const int pos = ud->iPos + ud->iDelta;
  mpeg_v_settings& v = context_->working.video;
  // A step past either end is ignored, so the block and the edit keep the last valid value.
  if (hdr->idFrom == UINT_PTR(VIDEO_QUANT_SPIN) && pos >= 1 && pos <= 31) {
    v.mquant_value = pos;
    set_number(hwnd(), VIDEO_QUANT, pos);
  } else if (hdr->idFrom == UINT_PTR(VIDEO_CLOSED_GOP_SPIN) && pos >= 0 && pos <= 32767) {
    v.closed_gops = pos;
    set_number(hwnd(), VIDEO_CLOSED_GOP, pos);
  }
  // FALSE lets the spin control carry out the move; a nonzero result would block it.
  return FALSE;
}

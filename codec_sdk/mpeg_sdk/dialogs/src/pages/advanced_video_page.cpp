// The advanced video page: profile and level, motion search, noise, start time code, user
// matrices and the tree of additional sequence, picture, rate-control and motion-vector fields.
#include <algorithm>
#include <cstring>

#include "bitrate_limits.h"
#include "block_access.h"
#include "dialog_strings.h"
#include "page_controls.h"
#include "pages.h"
#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

using namespace page_ui;

namespace {


// How a value item is shown and stored.
enum value_kind { PLAIN, VBV, CHROMA, COLOUR };
// One row for each editable number of the tree. Holding an offset instead of code lets item_value
// and store_item serve all fields through field and set_field; it requires that each listed member
// is a 32-bit integer.
struct value_item {
  const char* label;
  size_t offset;  // in mpeg_v_settings
  // Number of the text that show_item puts below the value while the item is selected.
  unsigned description;
  // Selects the conversion between stored and shown values. The switches in item_value and
  // store_item must stay exact opposites for each kind, or a value would change just by being
  // shown and stored again.
  value_kind kind;
};
#define VO(field) offsetof(mpeg_v_settings, field)
// Offset of element i of an array member. The factor 4 is fixed, so it fits arrays of 32-bit
// elements only.
#define VO3(field, i) (offsetof(mpeg_v_settings, field) + 4 * (i))
// Indices into kValues and ranges_. A name followed by "+ 3" covers three slots, for I, P and B
// frames: IT_FPDCT is 12, 13 and 14, so IT_QSCALE starts at 15. IT_DISPLAY_EXT to IT_MATRIX must
// stay adjacent because rebuild_tree walks through them in a loop.
enum {
  IT_VBV, IT_PROG_SEQ, IT_CHROMA, IT_DISPLAY_EXT, IT_VIDEO_FORMAT, IT_PRIMARIES, IT_TRANSFER, IT_MATRIX, IT_DISP_H,
  IT_DISP_V, IT_FORCE_VBV, IT_DC, IT_FPDCT, IT_QSCALE = IT_FPDCT + 3, IT_VLC = IT_QSCALE + 3, IT_ALT = IT_VLC + 3,
  IT_END_CODE = IT_ALT + 3, IT_SVCD, IT_REACTION, IT_ACTIVITY, IT_COMPLEXITY, IT_FULLNESS = IT_COMPLEXITY + 3,
  IT_MIN_FRAME = IT_FULLNESS + 3, IT_PAD_FRAME, IT_COUNT
};
// The rows must follow the order of the enumeration. An extra row does not compile, but a
// forgotten one does: it leaves a last row with a null label and offset 0, and rows after the gap
// edit the wrong field.
const value_item kValues[IT_COUNT] = {
    {"VBV Buffer Size", VO(vbv_buffer_size), 1184, VBV},
    {"Progressive Sequence", VO(progressive_sequence), 1188, PLAIN},
    {"Chroma format", VO(chroma_format), 1573, CHROMA},
    {"Enable Sequence Display Extensions", VO(write_sequence_display_ext), 1203, PLAIN},
    {"Video Format", VO(video_format), 1190, PLAIN},
    {"Color Primaries", VO(color_primaries), 1574, COLOUR},
    {"Transfer Characteristics", VO(transfer_characteristics), 1582, COLOUR},
    {"Matrix Coefficients", VO(matrix_coefficients), 1583, COLOUR},
    {"Horizontal", VO(display_horizontal_size), 1186, PLAIN},
    {"Vertical", VO(display_vertical_size), 1187, PLAIN},
    {"Force VBV Delay", VO(fixed_vbv_delay), 1185, PLAIN},
    {"Intra DC Precision", VO(intra_dc_precision), 1189, PLAIN},
    {"I Frame", VO3(frame_pred_dct_tab, 0), 1194, PLAIN},
    {"P Frame", VO3(frame_pred_dct_tab, 1), 1195, PLAIN},
    {"B Frame", VO3(frame_pred_dct_tab, 2), 1196, PLAIN},
    {"I Frame", VO3(qscale_tab, 0), 1197, PLAIN},
    {"P Frame", VO3(qscale_tab, 1), 1198, PLAIN},
    {"B Frame", VO3(qscale_tab, 2), 1199, PLAIN},
    {"I Frame", VO3(intravlc_tab, 0), 1191, PLAIN},
    {"P Frame", VO3(intravlc_tab, 1), 1192, PLAIN},
    {"B Frame", VO3(intravlc_tab, 2), 1193, PLAIN},
    {"I Frame", VO3(altscan_tab, 0), 1200, PLAIN},
    {"P Frame", VO3(altscan_tab, 1), 1201, PLAIN},
    {"B Frame", VO3(altscan_tab, 2), 1202, PLAIN},
    {"Sequence End Code", VO(write_sequence_end_code), 1204, PLAIN},
    {"Embed SVCD User Blocks", VO(embed_svcd_user_blocks), 1205, PLAIN},
    {"Reaction Parameter", VO(reaction_parameter), 1206, PLAIN},
    {"Initial Average Activity", VO(initial_average_activity), 1207, PLAIN},
    {"I Frame", VO(initial_i_complexity), 1208, PLAIN},
    {"P Frame", VO(initial_p_complexity), 1209, PLAIN},
    {"B Frame", VO(initial_b_complexity), 1210, PLAIN},
    {"I Frame", VO(initial_i_fullness), 1211, PLAIN},
    {"P Frame", VO(initial_p_fullness), 1212, PLAIN},
    {"B Frame", VO(initial_b_fullness), 1213, PLAIN},
    {"Minimum Frame Percentage", VO(initial_vbv_fullness), 1214, PLAIN},
    {"Pad Frame Percentage", VO(pad_frame_percentage), 1215, PLAIN},
};

// Copies the bytes with memcpy, which avoids reading the structure through a pointer of another
// type and needs no alignment.
int32_t field(const mpeg_v_settings& v, size_t offset) {
  int32_t x;
  std::memcpy(&x, reinterpret_cast<const uint8_t*>(&v) + offset, 4);
  return x;
}
// Writes 4 bytes without any check, so callers must have limited the value and converted it to its
// stored form.
void set_field(mpeg_v_settings& v, size_t offset, int32_t x) { std::memcpy(reinterpret_cast<uint8_t*>(&v) + offset, &x, 4); }

// The colour codes shown without the reserved ones.
int colour_shown(int code) { return code <= 2 ? code - 1 : code - 2; }
// Inverse of colour_shown; stored code 3 is the one left out. Shown 0 and 1 become 1 and 2, shown
// 2 becomes 4, and shown 5 becomes 7.
int colour_stored(int shown) { return shown <= 1 ? shown + 1 : shown + 2; }

// The f_code of a search range.
int f_code_of(int range) {
  // The code rises by one each time the limit doubles from 8. A range of 7 gives 1, 8 gives 2, 63
  // passes 8, 16 and 32 and gives 4, and 127 gives 5. It stops at 9, reached from 1024 on.
  int f = 1;
  for (int limit = 8; f < 9 && range >= limit; limit *= 2) ++f;
  return f;
}

// Rounds to whole frames per second, so 29.97 counts as 30 when start times are converted to
// frames and back.
int frame_rate_int(const mpeg_v_settings& v) { return int(frame_rate_of_code(v.frame_rate_code) + 0.5); }

// Largest search width the page accepts: 127 for MPEG-2 types, but 63 at level 10 (Low Level) and
// for all other types.
int search_cap(const mpeg_v_settings& v) { return IsMpeg2Type(v.mpeg_type) && v.level != 10 ? 127 : 63; }

// The search range and f_code words of a motion entry: 0 forward horizontal, 1 forward vertical,
// 2 backward horizontal, 3 backward vertical.
size_t search_offset(int entry, int which) {
  // Entry 0 belongs to P frames and entry i to the i-th B frame between two reference frames, as
  // rebuild_tree assigns them. Neither argument is checked; a direction above 2 counts as backward
  // vertical.
  const size_t e = offsetof(mpeg_v_settings, motion_data) + sizeof(mpeg_v_motion_data) * size_t(entry);
  switch (which) {
    case 0: return e + offsetof(mpeg_v_motion_data, sxf);
    case 1: return e + offsetof(mpeg_v_motion_data, syf);
    case 2: return e + offsetof(mpeg_v_motion_data, sxb);
    default: return e + offsetof(mpeg_v_motion_data, syb);
  }
}
size_t f_code_offset(int entry, int which) {
  // Must use the same meaning of the direction as search_offset, because store_item writes a width
  // and its f_code with the same pair of arguments.
  const size_t e = offsetof(mpeg_v_settings, motion_data) + sizeof(mpeg_v_motion_data) * size_t(entry);
  switch (which) {
    case 0: return e + offsetof(mpeg_v_motion_data, forw_hor_f_code);
    case 1: return e + offsetof(mpeg_v_motion_data, forw_vert_f_code);
    case 2: return e + offsetof(mpeg_v_motion_data, back_hor_f_code);
    default: return e + offsetof(mpeg_v_motion_data, back_vert_f_code);
  }
}

// The controls that on_show disables or enables as a group. A control added to the page belongs
// here too, otherwise it stays usable for the type that has no advanced settings.
const int kAdvancedControls[] = {ADV_PROFILE, ADV_LEVEL, ADV_AUTO, ADV_HORZ, ADV_HORZ_SPIN, ADV_VERT, ADV_VERT_SPIN,
                                 ADV_NOISE_LABEL, ADV_NR, ADV_NOISE, ADV_NOISE_SPIN, ADV_SEARCH, ADV_SEARCH_SPIN,
                                 ADV_HALF_PEL, ADV_START_TIME, ADV_RGB, ADV_MATRICES, ADV_MATRIX_EDIT, ADV_TREE,
                                 ADV_VALUE, ADV_VALUE_SPIN, ADV_DESCRIPTION};

}  // namespace

BOOL advanced_video_page::on_init_dialog() {
  swallow_wheel();
  // Gives the list its full length first, since vbv_maximum, progressive_lock and show_item index
  // it without a check. levels_and_ranges fills in the real limits.
  ranges_.assign(IT_COUNT, range{0, 1});
  update_controls();
  return TRUE;
}

void advanced_video_page::on_show() {
  HWND h = hwnd();
  // Marks this page as the current one. summary_when_basic compares the same number with 1, the
  // basic page.
  context_->current_page_id = 3;
  // This type uses none of the page's settings, so the fields are emptied and disabled, and the
  // function returns before update_controls could fill them again.
  if (context_->working.video.mpeg_type == 38) {
    combo_clear(h, ADV_PROFILE);
    combo_clear(h, ADV_LEVEL);
    for (int id : {ADV_HORZ, ADV_VERT, ADV_NOISE, ADV_SEARCH, ADV_START_TIME, ADV_VALUE}) set_text(h, id, "");
    for (int id : {ADV_HORZ_SPIN, ADV_VERT_SPIN, ADV_NOISE_SPIN, ADV_SEARCH_SPIN, ADV_VALUE_SPIN}) spin_pos(h, id, 0);
    for (int id : {ADV_AUTO, ADV_NR, ADV_HALF_PEL, ADV_RGB, ADV_MATRICES}) set_check(h, id, false);
    for (int id : kAdvancedControls) enable(h, id, false);
    return;
  }
  // Everything is enabled first and update_controls then disables what the current type, profile
  // and flags lock. In the reverse order this loop would undo those locks.
  for (int id : kAdvancedControls) enable(h, id, true);
  update_controls();
}

void advanced_video_page::update_controls() {
  HWND h = hwnd();
  // Without a window nothing happens at all, so the corrections that levels_and_ranges makes to
  // the settings are skipped as well.
  if (!h) return;
  mpeg_v_settings& v = context_->working.video;
  const bool r = v.relaxed_standards != 0;
  const int t = v.mpeg_type;
  // The profile list depends on the type. With relaxed standards all four profiles are offered;
  // otherwise High Profile is left out and the type decides about Simple and 4:2:2.
  combo_clear(h, ADV_PROFILE);
  if (IsMpeg2Type(t)) {
    if (r) combo_add(h, ADV_PROFILE, "High Profile", 1);
    combo_add(h, ADV_PROFILE, "Main Profile", 4);
    if (r || !one_of(t, 3, 9, 18, 19, 24)) combo_add(h, ADV_PROFILE, "Simple Profile", 5);
    if (r || in(t, 20, 23) || in(t, 28, 31)) combo_add(h, ADV_PROFILE, "4:2:2 Profile", 7);
    combo_select(h, ADV_PROFILE, v.profile);
    // A list with a single entry offers no choice, so it is shown disabled.
    enable(h, ADV_PROFILE, combo_count(h, ADV_PROFILE) > 1);
  } else {
    combo_add(h, ADV_PROFILE, "Not applicable", 0);
    combo_select(h, ADV_PROFILE, 0);
    enable(h, ADV_PROFILE, false);
  }
  const int rate = frame_rate_int(v);
  // The start time is stored in frames and shown in whole seconds: 915 frames at 30 per second
  // show as 30. The test avoids a division by zero when the rate rounds to 0.
  set_number(h, ADV_START_TIME, rate > 0 ? v.timecode0 / rate : 0);
  // Comes last because the levels, ranges and tree depend on the profile.
  levels_and_ranges();
}

// Steps from the level list on: the ranges, the locks, pel movement, noise, search and the tree.
void advanced_video_page::levels_and_ranges() {
  // This changes the settings as well as the controls: a level, DC precision or chroma format that
  // the profile doesn't allow is corrected before it is shown.
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  const bool r = v.relaxed_standards != 0;
  const int t = v.mpeg_type;
  const bool mpeg2 = IsMpeg2Type(t) != 0;
  combo_clear(h, ADV_LEVEL);
  if (mpeg2) {
    // Profile 1 is High, 4 Main, 5 Simple and 7 is 4:2:2. Main can get all four levels, High the
    // upper three, 4:2:2 High and Main Level, and Simple just Main Level.
    const int p = v.profile;
    if (one_of(p, 1, 4, 7)) combo_add(h, ADV_LEVEL, "High Level", 4);
    if (one_of(p, 1, 2, 4)) combo_add(h, ADV_LEVEL, "High 1440 Level", 6);
    if (!one_of(p, 2, 6)) combo_add(h, ADV_LEVEL, "Main Level", 8);
    if (one_of(p, 3, 4) && t != 18) combo_add(h, ADV_LEVEL, "Low Level", 10);
    // The list can be used if it holds a real choice and the type does not fix the level; relaxed
    // standards lift the second condition.
    enable(h, ADV_LEVEL, combo_count(h, ADV_LEVEL) >= 2 && (r || !one_of(t, 3, 4, 9, 14, 19, 24)));
    // Starting limits for the High and 4:2:2 profiles: DC precision up to 3 (11 bits) and both
    // chroma formats. Main and Simple reduce them below.
    dc_max_ = 3;
    chroma_max_ = 1;
    if (p == 1) {
      if (v.level == 10) v.level = 8;
    } else if (p == 4 || p == 5) {
      if (p == 5) v.level = 8;
      dc_max_ = 2;
      chroma_max_ = 0;
      // Stored chroma formats are one higher than the shown ones, so 1 here is the 4:2:0 that the
      // tree shows as 0.
      v.chroma_format = 1;
    } else if (p == 7) {
      if (v.level != 4 && v.level != 8) v.level = 8;
    }
    // Has to follow the profile branches, which set the limit. Switching from High to Main turns a
    // precision of 3 into 2.
    if (v.intra_dc_precision > dc_max_) v.intra_dc_precision = dc_max_;
    combo_select(h, ADV_LEVEL, v.level);
  } else {
    combo_add(h, ADV_LEVEL, "Not applicable", 0);
    combo_select(h, ADV_LEVEL, 0);
    enable(h, ADV_LEVEL, false);
    dc_max_ = chroma_max_ = 0;
    v.intra_dc_precision = 0;
    v.chroma_format = 1;
  }
  // Item ranges.
  ranges_.assign(IT_COUNT, range{0, 1});
  // Ranges are in shown units, not stored ones. Where both ends are equal, show_item disables the
  // value, which is how items are locked throughout this function.
  ranges_[IT_CHROMA] = {0, chroma_max_};
  ranges_[IT_DC] = {0, dc_max_};
  for (int i : std::initializer_list<int>{IT_REACTION, IT_ACTIVITY, IT_COMPLEXITY, IT_COMPLEXITY + 1, IT_COMPLEXITY + 2, IT_FULLNESS,
                IT_FULLNESS + 1, IT_FULLNESS + 2})
    ranges_[size_t(i)] = {0, 32767};
  ranges_[IT_MIN_FRAME] = ranges_[IT_PAD_FRAME] = {0, 100};
  if (mpeg2) {
    ranges_[IT_VIDEO_FORMAT] = ranges_[IT_PRIMARIES] = ranges_[IT_MATRIX] = {0, 5};
    ranges_[IT_TRANSFER] = {0, 6};
    ranges_[IT_DISP_H] = ranges_[IT_DISP_V] = {0, 16383};
    // Relaxed standards leave the SVCD blocks to the user; otherwise the item is locked, at 1 for
    // type 3 and at 0 for the rest. Only the range is set here, not the stored value.
    ranges_[IT_SVCD] = r ? range{0, 1} : t == 3 ? range{1, 1} : range{0, 0};
  } else {
    // These fields belong to MPEG-2 extensions, so for other types they are locked at 0. Frame
    // prediction with frame DCT is locked at 1 instead.
    for (int i : std::initializer_list<int>{IT_PROG_SEQ, IT_CHROMA, IT_DISPLAY_EXT, IT_VIDEO_FORMAT, IT_PRIMARIES, IT_TRANSFER, IT_MATRIX,
                  IT_DISP_H, IT_DISP_V})
      ranges_[size_t(i)] = {0, 0};
    for (int k = 0; k < 3; ++k) {
      ranges_[size_t(IT_QSCALE + k)] = ranges_[size_t(IT_VLC + k)] = ranges_[size_t(IT_ALT + k)] = {0, 0};
      ranges_[size_t(IT_FPDCT + k)] = {1, 1};
    }
    ranges_[IT_FORCE_VBV] = r ? range{0, 1} : range{0, 0};
    ranges_[IT_SVCD] = {0, 0};
  }
  // This call and the next narrow entries of ranges_, so they must come after the assignments
  // above, which would overwrite their limits.
  vbv_maximum();
  progressive_lock();
  // Pel movement.
  const bool autov = v.auto_vector_lengths != 0;
  set_check(h, ADV_AUTO, autov);
  // Pel movement is the input of the automatic vector lengths, so it is editable only while these
  // are on. show_item does the opposite for the search widths, so a user edits either one or the
  // other.
  for (int id : {ADV_HORZ, ADV_HORZ_SPIN, ADV_VERT, ADV_VERT_SPIN}) enable(h, id, autov);
  if (autov) {
    spin_range(h, ADV_HORZ_SPIN, 1, 2047);
    spin_range(h, ADV_VERT_SPIN, 1, 2047);
    spin_pos(h, ADV_HORZ_SPIN, v.horz_pel_movement);
    spin_pos(h, ADV_VERT_SPIN, v.vert_pel_movement);
    set_number(h, ADV_HORZ, v.horz_pel_movement);
    set_number(h, ADV_VERT, v.vert_pel_movement);
  } else {
    // Shows 0 while the automatic lengths are off; the stored movements are kept and appear again
    // when it is switched on.
    set_text(h, ADV_HORZ, "0");
    set_text(h, ADV_VERT, "0");
  }
  // Noise, RGB, matrices.
  spin_range(h, ADV_NOISE_SPIN, 0, 31);
  const bool nr = (v.feature_flags & 0x100) != 0;
  set_check(h, ADV_NR, nr);
  set_text(h, ADV_NOISE_LABEL, dialog_string(nr ? 1571 : 1572));
  // The unary plus yields a plain temporary int, so std::max compares two ints and binds no
  // reference to the structure's member.
  spin_pos(h, ADV_NOISE_SPIN, std::max(0, +v.noise_sensitivity));
  if (v.noise_sensitivity <= 0) set_text(h, ADV_NOISE, dialog_string(1291));
  else set_number(h, ADV_NOISE, v.noise_sensitivity);
  set_check(h, ADV_RGB, (v.feature_flags & 0x200) != 0);
  // One check box stands for both matrix flags: it is ticked if either is set, and a click sets or
  // clears the two together.
  const bool matrices = v.user_iquant || v.user_niquant;
  set_check(h, ADV_MATRICES, matrices);
  enable(h, ADV_MATRIX_EDIT, matrices);
  // Motion search.
  spin_range(h, ADV_SEARCH_SPIN, 0, 15);
  // The search type packs two settings: bit 0 is half pel and the rest is the mode. Type 11 shows
  // as mode 5 with half pel ticked.
  spin_pos(h, ADV_SEARCH_SPIN, v.motion_search_type / 2);
  set_number(h, ADV_SEARCH, v.motion_search_type / 2);
  set_check(h, ADV_HALF_PEL, (v.motion_search_type & 1) != 0);
  // Done last because rebuilding ends in show_item, which reads the finished ranges. It also drops
  // the current selection.
  rebuild_tree();
}

// Limits the buffer size to what profile and level allow, lowering a stored value that is too
// large. It must run after each change of type, profile or level.
void advanced_video_page::vbv_maximum() {
  mpeg_v_settings& v = context_->working.video;
  int most = 1023;
  if (IsMpeg2Type(v.mpeg_type)) {
    const int level_index = v.level == 4 ? 0 : v.level == 6 ? 1 : v.level == 8 ? 2 : 3;
    // Columns are High, High 1440, Main and Low Level, in stored units of 2 kbytes. A 0 marks a
    // combination that levels_and_ranges does not offer.
    static const int kHigh[4] = {746, 597, 149, 0}, k422[4] = {2880, 0, 576, 0}, kOther[4] = {597, 448, 112, 29};
    most = v.profile == 1 ? kHigh[level_index] : v.profile == 7 ? k422[level_index] : kOther[level_index];
    if (one_of(v.mpeg_type, 11, 12) && !v.relaxed_standards) most = std::min(most, 488);
  }
  if (v.vbv_buffer_size > most) v.vbv_buffer_size = most;
  // The tree shows kbytes, so the range is doubled: Main Profile at Main Level has 112 stored
  // units and allows 0 to 224.
  ranges_[IT_VBV] = {0, 2 * most};
}

// Keeps the progressive, field and repeat flags consistent with each other. It only narrows
// ranges; wider ones return when levels_and_ranges assigns them anew.
void advanced_video_page::progressive_lock() {
  mpeg_v_settings& v = context_->working.video;
  if (!IsMpeg2Type(v.mpeg_type)) {
    ranges_[IT_PROG_SEQ] = {0, 0};
    return;
  }
  if ((!v.relaxed_standards && v.mpeg_type == 3) || v.pulldown_flag) ranges_[IT_PROG_SEQ] = {0, 0};
  bool treated_progressive = false;
  // Outside High Profile, frame rate code 2 counts as progressive in any case, code 5 only with a
  // progressive sequence, and code 7 or above not at all. Repeated fields are switched off for
  // such streams.
  if (v.profile != 1 && (v.frame_rate_code < 3 || (v.frame_rate_code < 7 && v.progressive_sequence))) {
    v.repeatfirst = 0;
    treated_progressive = true;
  }
  // A progressive sequence may contain progressive frames only. In such a sequence MPEG-2 uses top
  // field first together with repeat first field to count repeated frames, so the first flag
  // without the second is not allowed; here the second is set along with it.
  if (v.progressive_sequence) {
    v.progressive_frame = 1;
    if (treated_progressive) v.topfirst = 0;
    else if (v.topfirst) v.repeatfirst = 1;
  }
  // Progressive frames cannot be coded as field pictures and need frame prediction with frame DCT,
  // so the value is set and locked for I, P and B frames.
  if (v.progressive_frame) {
    v.fieldpic = 0;
    for (int k = 0; k < 3; ++k) {
      v.frame_pred_dct_tab[k] = 1;
      ranges_[size_t(IT_FPDCT + k)] = {1, 1};
    }
  } else if (!treated_progressive) {
    v.repeatfirst = 0;
  }
  // Reached with fieldpic set only if the frames are not progressive, because the branch above
  // clears it. The order of the two blocks keeps them from locking the same items to opposite
  // values.
  if (v.fieldpic)
    for (int k = 0; k < 3; ++k) {
      v.frame_pred_dct_tab[k] = 0;
      ranges_[size_t(IT_FPDCT + k)] = {0, 0};
    }
}

void advanced_video_page::rebuild_tree() {
  HWND tree = GetDlgItem(hwnd(), ADV_TREE);
  // The tree items carry indices into entries_, so they are removed before the list is emptied.
  SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  entries_.clear();
  items_.clear();
  selected_ = -1;
  // Adds an entry to entries_ and its tree item together, so an item's number, its place in
  // entries_ and its place in items_ are the same.
  auto add = [&](HTREEITEM parent, tree_entry e) {
    entries_.push_back(std::move(e));
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    // The tree control copies the text during the insert, so it does no harm that entries_ moves
    // its strings when it grows later.
    ins.item.pszText = const_cast<char*>(entries_.back().label.c_str());
    // This index is what on_notify takes back from a selection change to set selected_.
    ins.item.lParam = LPARAM(entries_.size() - 1);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
    items_.push_back(item);
    return item;
  };
  // Without a label the text of the given number is the title, and the same number serves as the
  // description, so selecting a group shows its title again.
  auto group = [&](HTREEITEM parent, unsigned id, const std::string& label = std::string()) {
    tree_entry e;
    e.label = label.empty() ? dialog_string(id) : label;
    e.description = id;
    return add(parent, e);
  };
  auto value = [&](HTREEITEM parent, int index) {
    tree_entry e;
    e.kind = tree_entry::VALUE;
    e.label = kValues[index].label;
    e.description = kValues[index].description;
    e.field = index;
    add(parent, e);
  };
  auto search = [&](HTREEITEM parent, int entry, int which) {
    static const char* const kLabels[4] = {"Forward Search Width", "Forward Search Height", "Backward Search Width",
                                           "Backward Search Height"};
    tree_entry e;
    e.kind = tree_entry::SEARCH;
    e.label = kLabels[which];
    e.description = 1216;
    e.entry = entry;
    e.which = which;
    add(parent, e);
  };
  // The tree follows the order of the MPEG headers, then come the general, rate control and motion
  // groups. Since an entry knows its own field, groups can be moved without touching the code that
  // shows or stores values.
  HTREEITEM g = group(nullptr, 1577);
  value(g, IT_VBV);
  g = group(nullptr, 1578);
  value(g, IT_PROG_SEQ);
  value(g, IT_CHROMA);
  g = group(nullptr, 1579);
  for (int i = IT_DISPLAY_EXT; i <= IT_MATRIX; ++i) value(g, i);
  HTREEITEM sub = group(g, 1166);
  value(sub, IT_DISP_H);
  value(sub, IT_DISP_V);
  g = group(nullptr, 1580);
  value(g, IT_FORCE_VBV);
  g = group(nullptr, 1581);
  value(g, IT_DC);
  // Pairs a group title with the first of three adjacent indices; adding 0, 1 and 2 gives the I, P
  // and B frame items.
  for (auto [id, first] : {std::pair<unsigned, int>{1168, IT_FPDCT}, {1169, IT_QSCALE}, {1167, IT_VLC}, {1170, IT_ALT}}) {
    sub = group(g, id);
    for (int k = 0; k < 3; ++k) value(sub, first + k);
  }
  g = group(nullptr, 1165);
  value(g, IT_END_CODE);
  value(g, IT_SVCD);
  g = group(nullptr, 1171);
  value(g, IT_REACTION);
  value(g, IT_ACTIVITY);
  sub = group(g, 1172);
  for (int k = 0; k < 3; ++k) value(sub, IT_COMPLEXITY + k);
  sub = group(g, 1173);
  for (int k = 0; k < 3; ++k) value(sub, IT_FULLNESS + k);
  value(g, IT_MIN_FRAME);
  value(g, IT_PAD_FRAME);
  g = group(nullptr, 1174);
  sub = group(g, 1175);
  // P frames are predicted forward only, so they get two of the four directions.
  search(sub, 0, 0);
  search(sub, 0, 1);
  sub = group(g, 1176);
  // A P frame distance of 3 means two B frames in between and gives groups for entries 1 and 2; a
  // distance of 1 gives none. The upper limit of 8 allows seven groups.
  const int distance = std::clamp(+context_->working.video.p_frame_distance, 1, 8);
  for (int i = 1; i <= distance - 1; ++i) {
    char label[64];
    std::snprintf(label, sizeof(label), dialog_string(1177).c_str(), i);
    // The numbers run from 1177 to at most 1183, just below the first item description, 1184.
    // show_item recognises this span and shows the label built here.
    HTREEITEM frame = group(sub, unsigned(1177 + i - 1), label);
    for (int which = 0; which < 4; ++which) search(frame, i, which);
  }
  show_item();
}

int64_t advanced_video_page::item_value(int index) const {
  const mpeg_v_settings& v = context_->working.video;
  // Converts the stored number to the shown one. Doubling is done in 64 bits, so a large stored
  // buffer size cannot overflow.
  const int32_t x = field(v, kValues[index].offset);
  switch (kValues[index].kind) {
    case VBV: return int64_t(x) * 2;
    case CHROMA: return x - 1;
    case COLOUR: return colour_shown(x);
    default: return x;
  }
}

void advanced_video_page::show_item() {
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  // After a rebuild nothing is selected and selected_ is -1, so the value field is emptied and
  // disabled instead of showing the previous item.
  if (selected_ < 0 || selected_ >= int(entries_.size())) {
    set_text(h, ADV_DESCRIPTION, "");
    set_text(h, ADV_VALUE, "");
    enable(h, ADV_VALUE, false);
    enable(h, ADV_VALUE_SPIN, false);
    return;
  }
  const tree_entry& e = entries_[size_t(selected_)];
  // B frame groups have made-up numbers without texts of their own, and text 1177 itself is a
  // format with %d. Their label is therefore shown as the description.
  set_text(h, ADV_DESCRIPTION, e.kind == tree_entry::GROUP && e.description >= 1177 && e.description < 1184
                                   ? e.label
                                   : dialog_string(e.description));
  if (e.kind == tree_entry::GROUP) {
    set_text(h, ADV_VALUE, "");
    enable(h, ADV_VALUE, false);
    enable(h, ADV_VALUE_SPIN, false);
  } else if (e.kind == tree_entry::VALUE) {
    const range rg = ranges_[size_t(e.field)];
    // The range goes first because an up-down control limits a new position to the range it has at
    // that moment. store_item later reads this same range back as the limits of the selected item.
    spin_range(h, ADV_VALUE_SPIN, rg.low, rg.high);
    const int64_t x = item_value(e.field);
    spin_pos(h, ADV_VALUE_SPIN, int(x));
    set_number(h, ADV_VALUE, x);
    enable(h, ADV_VALUE, rg.low != rg.high);
    enable(h, ADV_VALUE_SPIN, rg.low != rg.high);
  } else {
    const int cap = search_cap(v);
    spin_range(h, ADV_VALUE_SPIN, 1, cap);
    const size_t at = search_offset(e.entry, e.which);
    int32_t x = field(v, at);
    // A width above the cap is reduced in the settings too, so the field and the stored value
    // agree: a width of 127 becomes 63 once the level is 10.
    if (x > cap) set_field(v, at, x = cap);
    spin_pos(h, ADV_VALUE_SPIN, x);
    set_number(h, ADV_VALUE, x);
    // With automatic vector lengths the widths are computed and shown for information only.
    enable(h, ADV_VALUE, v.auto_vector_lengths == 0);
    enable(h, ADV_VALUE_SPIN, v.auto_vector_lengths == 0);
  }
}

// Takes a value in shown units for the selected item, checks it, converts it and writes it to the
// settings. Groups and an empty selection are ignored.
void advanced_video_page::store_item(int64_t x, bool message, bool from_spin) {
  HWND h = hwnd();
  if (selected_ < 0 || selected_ >= int(entries_.size())) return;
  const tree_entry& e = entries_[size_t(selected_)];
  if (e.kind == tree_entry::GROUP) return;
  mpeg_v_settings& v = context_->working.video;
  int low = 0, high = 0;
  // The limits come from the spinner, where show_item put them, so selected_ and the displayed
  // item must belong together when this is called.
  spin_get_range(h, ADV_VALUE_SPIN, &low, &high);
  if (x < low || x > high) {
    // A spinner step past the end, or a silent store, is dropped and the old value stays. Typed
    // input with a message is moved to the nearest limit: with a range of 0 to 224, an entry of
    // 300 is reported and becomes 224.
    if (from_spin || !message) return;
    range_message(h, context_, low, high);
    x = x < low ? low : high;
    set_number(h, ADV_VALUE, x);
  }
  spin_pos(h, ADV_VALUE_SPIN, int(x));
  const int32_t value = int32_t(x);
  if (e.kind == tree_entry::SEARCH) {
    set_field(v, search_offset(e.entry, e.which), value);
    // The f_code is derived from the width, so both are written together; a width of 20 stores
    // f_code 3.
    set_field(v, f_code_offset(e.entry, e.which), f_code_of(value));
    return;
  }
  const value_item& item = kValues[e.field];
  switch (item.kind) {
    // Stored in units of 2 kbytes, so an odd entry is rounded down: 223 is stored as 111 and shows
    // as 222 next time.
    case VBV: set_field(v, item.offset, value / 2); break;
    case CHROMA: set_field(v, item.offset, value + 1); break;
    case COLOUR: set_field(v, item.offset, colour_stored(value)); break;
    default: set_field(v, item.offset, value); break;
  }
  // Changing the progressive sequence flag affects other flags and the ranges of other items,
  // which are brought into line at once.
  if (e.field == IT_PROG_SEQ) progressive_lock();
}

void advanced_video_page::summary_when_basic() {
  // An edit here can be completed when the basic page is already current. Its summary is then on
  // screen and has to be refreshed; basic_ may be null.
  if (context_->current_page_id == 1 && basic_) basic_->refresh_summary();
}

void advanced_video_page::pel_edit(int id) {
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  int64_t x = read_number(h, id);
  // The limits match those of the spinners set in levels_and_ranges. Zero is reported and becomes
  // 1.
  if (x < 1 || x > 2047) {
    range_message(h, context_, 1, 2047);
    x = x < 1 ? 1 : 2047;
    set_number(h, id, x);
  }
  if (id == ADV_HORZ) v.horz_pel_movement = int(x);
  else v.vert_pel_movement = int(x);
  spin_pos(h, id == ADV_HORZ ? ADV_HORZ_SPIN : ADV_VERT_SPIN, int(x));
  // The movement feeds the automatic search widths, so these are recomputed, and the selected item
  // is shown again because it may be one of them.
  if (v.auto_vector_lengths) ComputeAutoVectors(&context_->working);
  show_item();
}

void advanced_video_page::start_time_edit() {
  HWND h = hwnd();
  mpeg_v_settings& v = context_->working.video;
  int64_t s = read_number(h, ADV_START_TIME);
  if (s < 0 || s > 71582780) {
    range_message(h, context_, 0, 71582780);
    s = s < 0 ? 0 : 71582780;
    set_number(h, ADV_START_TIME, s);
  }
  // The product is formed in 64 bits and then limited. The largest entry gives 2147483400 at 30
  // frames per second, which just fits; at 60 it would not, and INT32_MAX is stored.
  v.timecode0 = int32_t(std::clamp<int64_t>(s * frame_rate_int(v), 0, INT32_MAX));
}

void advanced_video_page::edit_matrices() {
  mpeg_v_settings& v = context_->working.video;
  // The dialog gets a font only if the caller's record asks for it; null keeps the template's
  // font.
  const LOGFONTA* font = (context_->record->flags & MPGDLG_USE_FONT) ? &context_->record->font : nullptr;
  quant_matrix_dialog dialog(v.intra_q, v.inter_q, font);
  // The dialog edits its own copies, so cancelling leaves both matrices as they were.
  if (dialog.run(hwnd()) == IDOK) {
    std::memcpy(v.intra_q, dialog.intra(), 64);
    std::memcpy(v.inter_q, dialog.inter(), 64);
  }
}

void advanced_video_page::commit_edits() {
  HWND h = hwnd();
  if (!h) return;
  // Takes over an edit whose field still has the focus and so has not sent EN_KILLFOCUS. At most
  // one window has the focus, so a single branch is enough.
  if (has_focus(h, ADV_HORZ)) pel_edit(ADV_HORZ);
  else if (has_focus(h, ADV_VERT)) pel_edit(ADV_VERT);
  else if (has_focus(h, ADV_VALUE)) store_item(read_number(h, ADV_VALUE), true, false);
  else if (has_focus(h, ADV_START_TIME)) start_time_edit();
}

BOOL advanced_video_page::on_command(WORD id, WORD code, HWND) {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  mpeg_v_settings& v = b.video;
  // Typed values are checked when the field is left, not at each key, so that half-typed numbers
  // cause no message.
  if (code == EN_KILLFOCUS) {
    if (id == ADV_VALUE) {
      store_item(read_number(h, ADV_VALUE), true, false);
      summary_when_basic();
    } else if (id == ADV_HORZ || id == ADV_VERT) {
      pel_edit(id);
      summary_when_basic();
    } else if (id == ADV_START_TIME) {
      start_time_edit();
    } else {
      return FALSE;
    }
    return TRUE;
  }
  if (code == CBN_SELCHANGE) {
    const LPARAM e = combo_selected(h, id);
    if (e < 0) return TRUE;
    if (id == ADV_PROFILE) {
      // Selecting the same profile again does nothing; otherwise the tree would be rebuilt and its
      // selection lost.
      if (e != v.profile) {
        v.profile = int(e);
        levels_and_ranges();
      }
    } else if (id == ADV_LEVEL) {
      // Simple Profile has a fixed level, so a choice is ignored there, as is an unchanged level.
      if (v.profile == 5 || e == v.level) return TRUE;
      v.level = int(e);
      if (video_) video_->update_controls();
      // A new level changes the buffer limit and the search cap. Main Profile going from High to
      // Main Level lowers the limit from 597 to 112, and the rebuilt tree shows the result.
      vbv_maximum();
      rebuild_tree();
    }
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  switch (id) {
    case ADV_AUTO:
      v.auto_vector_lengths = checked(h, id) ? 1 : 0;
      // Computed before the controls are refreshed, so that the refresh finds the new widths and
      // switches which fields can be edited.
      if (v.auto_vector_lengths) ComputeAutoVectors(&b);
      levels_and_ranges();
      break;
    case ADV_HALF_PEL:
      // Replaces bit 0 and keeps the mode: type 10 becomes 11 when half pel is ticked.
      v.motion_search_type = uint8_t((v.motion_search_type & ~1) | (checked(h, id) ? 1 : 0));
      break;
    case ADV_NR: {
      const bool down = checked(h, id);
      // Changes this one flag and the label; the sensitivity number is shared by both modes and
      // stays as it is.
      if (down) v.feature_flags |= 0x100;
      else v.feature_flags &= ~0x100u;
      set_text(h, ADV_NOISE_LABEL, dialog_string(down ? 1571 : 1572));
      break;
    }
    case ADV_RGB:
      if (checked(h, id)) v.feature_flags |= 0x200;
      else v.feature_flags &= ~0x200u;
      break;
    case ADV_MATRICES:
      v.user_iquant = v.user_niquant = checked(h, id) ? 1 : 0;
      enable(h, ADV_MATRIX_EDIT, v.user_iquant != 0);
      break;
    case ADV_MATRIX_EDIT: edit_matrices(); break;
    default: return FALSE;
  }
  return TRUE;
}

BOOL advanced_video_page::on_notify(NMHDR* hdr) {
  if (!hdr) return FALSE;
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  mpeg_v_settings& v = b.video;
  if (hdr->code == TVN_SELCHANGEDA && hdr->idFrom == UINT_PTR(ADV_TREE)) {
    // A value still being typed belongs to the item that is losing the selection, so it is stored
    // before selected_ changes. Input out of range is dropped without a message here.
    if (has_focus(h, ADV_VALUE)) store_item(read_number(h, ADV_VALUE), false, false);
    const NMTREEVIEWA* nm = reinterpret_cast<const NMTREEVIEWA*>(hdr);
    // A null item means that nothing is selected any more.
    selected_ = nm->itemNew.hItem ? int(nm->itemNew.lParam) : -1;
    show_item();
    return TRUE;
  }
  if (hdr->code != UDN_DELTAPOS) return FALSE;
  const NMUPDOWN* ud = reinterpret_cast<const NMUPDOWN*>(hdr);
  // The notice comes before the spinner moves, so the position it is about to take is worked out
  // from the old one and the step.
  const int pos = ud->iPos + ud->iDelta;
  switch (int(hdr->idFrom)) {
    case ADV_VALUE_SPIN:
      store_item(pos, false, true);
      if (selected_ >= 0) {
        int low = 0, high = 0;
        spin_get_range(h, ADV_VALUE_SPIN, &low, &high);
        // Mirrors the check in store_item, so the text follows only those steps that were stored.
        if (pos >= low && pos <= high) set_number(h, ADV_VALUE, pos);
      }
      break;
    case ADV_HORZ_SPIN:
    case ADV_VERT_SPIN:
      // Steps out of range are ignored without a message, unlike typed numbers in pel_edit.
      if (pos < 1 || pos > 2047) break;
      if (hdr->idFrom == UINT_PTR(ADV_HORZ_SPIN)) v.horz_pel_movement = pos;
      else v.vert_pel_movement = pos;
      set_number(h, hdr->idFrom == UINT_PTR(ADV_HORZ_SPIN) ? ADV_HORZ : ADV_VERT, pos);
      if (v.auto_vector_lengths) ComputeAutoVectors(&b);
      show_item();
      break;
    case ADV_SEARCH_SPIN:
      if (pos < 0 || pos > 15) break;
      // Puts mode and half pel back together: mode 5 with the box ticked gives 2 * 5 + 1 = 11.
      v.motion_search_type = uint8_t(2 * pos + (checked(h, ADV_HALF_PEL) ? 1 : 0));
      set_number(h, ADV_SEARCH, pos);
      break;
    case ADV_NOISE_SPIN:
      if (pos < 0 || pos > 31) break;
      v.noise_sensitivity = pos;
      if (pos <= 0) set_text(h, ADV_NOISE, dialog_string(1291));
      else set_number(h, ADV_NOISE, pos);
      break;
    default: break;
  }
  // A nonzero answer to UDN_DELTAPOS would stop the spinner from moving, so FALSE is returned for
  // handled steps too.
  return FALSE;
}

// ---- the matrix dialog ----------------------------------------------------------------------

quant_matrix_dialog::quant_matrix_dialog(const uint8_t* intra, const uint8_t* inter, const LOGFONTA* font) : font_(font) {
  // Both matrices are copied, 64 bytes each, so the sources need not outlive the constructor. The
  // font is kept as a pointer and must stay valid until run returns.
  std::memcpy(intra_, intra, 64);
  std::memcpy(inter_, inter, 64);
}

INT_PTR quant_matrix_dialog::run(HWND parent) {
  // The object travels as the creation parameter and proc picks it up in WM_INITDIALOG. The call
  // returns once the dialog has ended, with the id of the button that closed it.
  const INT_PTR r = DialogBoxParamA(dialog_template_instance(105), MAKEINTRESOURCEA(105), parent, &quant_matrix_dialog::proc,
                                    reinterpret_cast<LPARAM>(this));
  // The font is deleted after the dialog has ended, when no control uses it any more, and the
  // handle is cleared so that run can be called again.
  if (hfont_) DeleteObject(hfont_);
  hfont_ = nullptr;
  return r;
}

void quant_matrix_dialog::entry_edit(int id) {
  // The id alone tells the matrix and the index. This works because the non-intra ids follow the
  // intra ones directly, so callers must pass an id from these two ranges.
  uint8_t* entry = id >= MATRIX_INTER_FIRST ? &inter_[id - MATRIX_INTER_FIRST] : &intra_[id - MATRIX_INTRA_FIRST];
  const int64_t x = read_number(hwnd_, id);
  // A number outside 16 to 255 is not stored; the field goes back to the last accepted value. If
  // the entry was 20 and 12 is typed, 20 appears again.
  if (x >= 16 && x <= 255) *entry = uint8_t(x);
  else set_number(hwnd_, id, *entry);
}

intptr_t quant_matrix_dialog::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* self = reinterpret_cast<quant_matrix_dialog*>(lp);
    // Keeps the object with the window, since later messages do not carry it.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lp);
    self->hwnd_ = hwnd;
    if (self->font_) {
      self->hfont_ = CreateFontIndirectA(self->font_);
      for (HWND child : ui_children(hwnd)) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(self->hfont_), TRUE);
    }
    for (int i = 0; i < 64; ++i) {
      set_number(hwnd, MATRIX_INTRA_FIRST + i, self->intra_[i]);
      set_number(hwnd, MATRIX_INTER_FIRST + i, self->inter_[i]);
    }
    return TRUE;
  }
  // Windows sends some messages before WM_INITDIALOG, when no object is stored yet; the null test
  // passes them to the default handling.
  auto* self = reinterpret_cast<quant_matrix_dialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self || msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wp);
  // One test covers all 128 fields, because both id ranges are adjacent.
  if (HIWORD(wp) == EN_KILLFOCUS && id >= MATRIX_INTRA_FIRST && id < MATRIX_INTER_FIRST + 64) {
    self->entry_edit(id);
    return TRUE;
  }
  if (id == IDOK || id == IDCANCEL) {
    // The id becomes the result of run, which edit_matrices compares with IDOK.
    EndDialog(hwnd, id);
    return TRUE;
  }
  return FALSE;
}

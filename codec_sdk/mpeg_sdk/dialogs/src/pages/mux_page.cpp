// The multiplexer page: type, pack geometry, rates, delays, buffer, timestamps, pulldown and the
// split-file options of the multiplexer record.
#include <algorithm>
#include <climits>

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


// Runs the multiplexer page on the shared working block, whose multiplexer fields it reads and
// writes as 32-bit integers by offset. update_controls carries the block to the controls and
// enables them by type and relaxed flag; in the other direction spins, check boxes and combos
// store at once, while typed numbers are stored on loss of focus or through commit_edits.
// packets_range, scan_offsets_rule and split_options keep dependent fields in step and run both in
// a full update and after single changes. A new type loads that type's defaults before everything
// is shown again. Many rules hang on whether the type is a transport type, which this test answers
// in reverse.
bool is_ps(int type) { return IsTransportType(type) == 0; }

// Pulldown entries 0-6 and the flag each stands for.
constexpr int kPulldownFlags[7] = {0, 1, 2, 4, 5, 7, 3};

// `field` is a byte offset into the whole settings block, as DLG_MUX yields it, and must name a
// 32-bit integer.
int32_t get(const mpeg_all_settings& b, size_t field) { return block_i32(&b, field); }
void put(mpeg_all_settings& b, size_t field, int32_t v) { set_block_i32(&b, field, v); }

// The check boxes and their fields.
struct box { int id; size_t field; };
// One table serves both directions: update_controls shows the boxes from it, and on_command finds
// the field to store in it.
const box kBoxes[] = {{MUX_VBR, DLG_MUX(vbrMultiplex)},           {MUX_END_CODE, DLG_MUX(writeProgramEndCode)},
                      {MUX_ALIGN, DLG_MUX(alignSequenceHeaders)},   {MUX_RESET_CLOCKS, DLG_MUX(resetClocks)},
                      {MUX_BROKEN_LINK, DLG_MUX(setBrokenLink)},    {MUX_END_CODES, DLG_MUX(writeEndCodes)},
                      {MUX_PAD_VCD, DLG_MUX(padVCDAudio)},          {MUX_SCAN_OFFSETS, DLG_MUX(muxSVCDScanOffsets)}};

// Types 7, 28 and 32 disable everything in this list except the type combo, so a new control has
// to be added here as well.
const int kAllControls[] = {MUX_TYPE, MUX_VBR, MUX_PACK, MUX_PACK_SPIN, MUX_PACKETS, MUX_PACKETS_SPIN, MUX_RATE,
                            MUX_EXTRA, MUX_PACK_DELAY, MUX_VIDEO_DELAY, MUX_VIDEO_DELAY_SPIN, MUX_AUDIO_DELAY,
                            MUX_AUDIO_DELAY_SPIN, MUX_END_CODE, MUX_ALIGN, MUX_VBUF, MUX_VBUF_SPIN, MUX_TIMESTAMPS,
                            MUX_PULLDOWN, MUX_MAX_FILE, MUX_RESET_CLOCKS, MUX_BROKEN_LINK, MUX_END_CODES,
                            MUX_PAD_VCD, MUX_SCAN_OFFSETS};

}  // namespace

// The item data is the item's position, as the count is taken before the item is added. For
// pulldown that position indexes `kPulldownFlags`, and for timestamps it is the stored value, so
// the texts must keep their order. The type list is left to on_show.
BOOL mux_page::on_init_dialog() {
  swallow_wheel();
  HWND h = hwnd();
  for (const char* p : {"None", "2:3", "3:2", "2:3 (59.94/60)", "3:2 (59.94/60)", "2:2 (50)", "Auto"})
    combo_add(h, MUX_PULLDOWN, p, combo_count(h, MUX_PULLDOWN));
  for (const char* p : {"All frames", "I and P frames", "I frames"}) combo_add(h, MUX_TIMESTAMPS, p, combo_count(h, MUX_TIMESTAMPS));
  update_controls();
  return TRUE;
}

void mux_page::on_show() {
  context_->current_page_id = 5;
  // The offered types depend on the video settings, which may have changed on another page.
  // Filling comes first because update_controls selects within this list.
  fill_types();
  update_controls();
}

void mux_page::fill_types() {
  HWND h = hwnd();
  const mpeg_all_settings& b = context_->working;
  const uint32_t flags = context_->record->flags;
  const int t = b.video.mpeg_type;
  const bool no_avc = (flags & 0x4000000) != 0;
  // Type 32 needs the MXF library and a clear flag bit. Without both, video types 32 to 37 are
  // offered type 5 in strict mode.
  const bool xdcam_hd = context_->libs->has(DLG_SIBLING_MXF) && !(flags & 0x2000000);
  combo_clear(h, MUX_TYPE);
  auto add = [&](int type) { combo_add(h, MUX_TYPE, type_display_name(type), type); };
  if (!(flags & MPGDLG_NO_NONE_AUDIO)) add(7);
  // Relaxed standards open nearly the whole list whatever the video type is; types 0 and 1 still
  // need a video type of 0 or 1.
  if (context_->video_group && b.video.relaxed_standards) {
    if (t == 0 || t == 1) {
      add(0);
      add(1);
    }
    for (int x : {2, 3, 4, 14, 5, 24, 8, 9, 10, 18, 19, 11}) add(x);
    if (in(t, 32, 37) && xdcam_hd) add(32);
    // In strict mode the list holds what fits the video type: 13 leads to 4, 21 to both 2 and 5,
    // and 35 to either 32 or 5.
    if (!no_avc) add(38);
  } else if (context_->video_group) {
    if (t == 1) add(1);
    if (in(t, 20, 23)) add(2);
    if (t == 3) add(3);
    if (t == 4 || t == 13) add(4);
    if (t == 14 || t == 15) add(14);
    if (in(t, 20, 23) || (in(t, 28, 31) && xdcam_hd) || (in(t, 32, 37) && !xdcam_hd)) add(5);
    for (int x : {24, 8, 9, 10, 18, 19})
      if (t == x) add(x);
    if (t == 11 || t == 12) add(11);
    if (in(t, 32, 37) && xdcam_hd) add(32);
    if (t == 38 && !no_avc) add(38);
  } else {
    for (int x : {0, 1, 2, 3, 4, 14, 5, 24, 8, 9, 10, 18, 19, 11}) add(x);
    if (!no_avc) add(38);
  }
  // With fewer than two entries there is nothing to choose.
  enable(h, MUX_TYPE, combo_count(h, MUX_TYPE) >= 2);
}

// Derives the highest packet count from the pack size, so it must run after each change of that
// size. For type 4 and 2048 bytes it is (2048 - 35) / 255 + 22 = 7 + 22 = 29. A stored count above
// the limit goes back to 1, not down to the limit.
void mux_page::packets_range() {
  mpeg_all_settings& b = context_->working;
  const int t = mux_type(&b);
  const int size = get(b, DLG_MUX(sectorSize));
  const int most = (t == 0 || t == 1) ? (size - 33) / 255 + 18 : (size - 35) / 255 + 22;
  spin_range(hwnd(), MUX_PACKETS_SPIN, 1, std::max(1, most));
  if (get(b, DLG_MUX(packetsPerPack)) > most) put(b, DLG_MUX(packetsPerPack), 1);
  spin_pos(hwnd(), MUX_PACKETS_SPIN, get(b, DLG_MUX(packetsPerPack)));
  set_number(hwnd(), MUX_PACKETS, get(b, DLG_MUX(packetsPerPack)));
}

void mux_page::scan_offsets_rule() {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  const int t = mux_type(&b);
  // Scan offsets force header alignment on in the block as well as on screen, and lock its box.
  // Switching them off unlocks the box where the type and the relaxed flag allow it, but leaves
  // alignment on.
  if (get(b, DLG_MUX(muxSVCDScanOffsets))) {
    put(b, DLG_MUX(alignSequenceHeaders), 1);
    set_check(h, MUX_ALIGN, true);
    enable(h, MUX_ALIGN, false);
  } else {
    enable(h, MUX_ALIGN, b.video.relaxed_standards && is_ps(t) && !one_of(t, 7, 28, 32));
  }
}

// The split boxes are enabled with a maximum file size. Their fields are cleared only when the
// user sets the size to 0 (`cleared`): showing the page, or a type change, leaves them as stored.
void mux_page::split_options(bool cleared) {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  const int size = get(b, DLG_MUX(maxFileSize));
  set_number(h, MUX_MAX_FILE, size);
  for (const box& x : kBoxes) {
    if (x.id != MUX_RESET_CLOCKS && x.id != MUX_BROKEN_LINK && x.id != MUX_END_CODES) continue;
    // Cleared before the box is set, because the next line shows the stored value.
    if (cleared) put(b, x.field, 0);
    set_check(h, x.id, get(b, x.field) != 0);
    enable(h, x.id, size != 0);
  }
}

void mux_page::update_controls() {
  HWND h = hwnd();
  if (!h) return;
  mpeg_all_settings& b = context_->working;
  const int t = mux_type(&b);
  const bool r = b.video.relaxed_standards != 0;
  const bool ps = is_ps(t);
  combo_select(h, MUX_TYPE, t);
  // These three types leave nothing to set here but the type itself.
  if (one_of(t, 7, 28, 32)) {
    for (int id : kAllControls)
      if (id != MUX_TYPE) enable(h, id, false);
  } else {
    if (r) {
      enable(h, MUX_TIMESTAMPS, true);
      enable(h, MUX_RATE, true);
      // Pack geometry and the buffer belong to non-transport types, so even relaxed standards do
      // not open them for a transport type.
      for (int id : {MUX_VBR, MUX_ALIGN, MUX_PACK, MUX_PACK_SPIN, MUX_PACKETS, MUX_PACKETS_SPIN, MUX_VBUF, MUX_VBUF_SPIN})
        enable(h, id, ps);
      enable(h, MUX_SCAN_OFFSETS, t == 3);
    } else {
      for (int id : {MUX_PACK, MUX_PACK_SPIN, MUX_PACKETS, MUX_PACKETS_SPIN, MUX_VBUF, MUX_VBUF_SPIN, MUX_ALIGN, MUX_SCAN_OFFSETS})
        enable(h, id, false);
      enable(h, MUX_RATE, !ps && t != 11 && t != 12);
      // In strict mode types 1, 18 and 19 fix both the timestamps and the variable-rate choice.
      const bool fixed = one_of(t, 1, 18, 19);
      enable(h, MUX_TIMESTAMPS, !fixed);
      enable(h, MUX_VBR, !fixed && ps);
    }
    // Pulldown can be chosen here only when the dialog has no video group.
    enable(h, MUX_PULLDOWN, !context_->video_group && !one_of(t, 0, 1, 13, 15));
    enable(h, MUX_PAD_VCD, t == 1);
    enable(h, MUX_END_CODE, ps);
    enable(h, MUX_MAX_FILE, ps);
    for (int id : {MUX_PACK_DELAY, MUX_VIDEO_DELAY, MUX_VIDEO_DELAY_SPIN, MUX_AUDIO_DELAY, MUX_AUDIO_DELAY_SPIN}) enable(h, id, true);
    enable(h, MUX_EXTRA, !ps);
  }
  const int pulldown = get(b, DLG_MUX(muxPulldownFlag));
  // Looks up the entry for the stored flag: 7 gives entry 5 and 3 gives entry 6. An unknown flag,
  // or type 0 or 1, shows entry 0 without changing the block.
  int entry = 0;
  if (t != 0 && t != 1)
    for (int i = 0; i < 7; ++i)
      if (kPulldownFlags[i] == pulldown && pulldown != 0) entry = i;
  SendDlgItemMessageA(h, MUX_PULLDOWN, CB_SETCURSEL, WPARAM(entry), 0);
  SendDlgItemMessageA(h, MUX_TIMESTAMPS, CB_SETCURSEL, WPARAM(std::clamp(get(b, DLG_MUX(frameTimestamps)), 0, 2)), 0);
  for (const box& x : kBoxes) set_check(h, x.id, get(b, x.field) != 0);
  // Pack geometry.
  if (t == 0 || t == 1) spin_range(h, MUX_PACK_SPIN, 306, 2048);
  else if (!ps) spin_range(h, MUX_PACK_SPIN, 188, 188);
  else spin_range(h, MUX_PACK_SPIN, 312, 4096);
  // An up-down control limits its position to its range, so the range is set first. Transport
  // types get the single value 188, the size of a transport packet.
  spin_pos(h, MUX_PACK_SPIN, get(b, DLG_MUX(sectorSize)));
  set_number(h, MUX_PACK, get(b, DLG_MUX(sectorSize)));
  packets_range();
  // The field counts units of 400 bit/s and the box shows kbit/s: 25200 becomes 10080. The product
  // is formed in 64 bits because it can exceed 32.
  set_text(h, MUX_RATE, std::to_string(uint32_t(int64_t(get(b, DLG_MUX(userMuxRate))) * 400 / 1000)));
  spin_range(h, MUX_VBUF_SPIN, 0, 8191);
  spin_pos(h, MUX_VBUF_SPIN, get(b, DLG_MUX(videoBufferSize)));
  set_number(h, MUX_VBUF, get(b, DLG_MUX(videoBufferSize)));
  set_text(h, MUX_PACK_DELAY, std::to_string(uint32_t(get(b, DLG_MUX(sectorDelay)))));
  spin_range(h, MUX_VIDEO_DELAY_SPIN, 0, 32767);
  spin_pos(h, MUX_VIDEO_DELAY_SPIN, get(b, DLG_MUX(videoDelay)));
  set_number(h, MUX_VIDEO_DELAY, get(b, DLG_MUX(videoDelay)));
  spin_range(h, MUX_AUDIO_DELAY_SPIN, 0, 32767);
  spin_pos(h, MUX_AUDIO_DELAY_SPIN, get(b, DLG_MUX(audioDelay)));
  set_number(h, MUX_AUDIO_DELAY, get(b, DLG_MUX(audioDelay)));
  set_number(h, MUX_EXTRA, ps ? 0 : get(b, DLG_MUX(extraPadding)));
  // scan_offsets_rule and split_options can enable boxes again, so for types 7, 28 and 32 the
  // first is skipped and the second is followed by another disabling pass.
  if (!one_of(t, 7, 28, 32)) scan_offsets_rule();
  split_options(false);
  if (one_of(t, 7, 28, 32))
    for (int id : {MUX_RESET_CLOCKS, MUX_BROKEN_LINK, MUX_END_CODES}) enable(h, id, false);
}

// Reads one box, brings the number into its range and stores it. An id without a case changes
// nothing.
void mux_page::edit(int id) {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  const int t = mux_type(&b);
  int64_t v = read_number(h, id);
  // Tells the user the range, then puts the nearer end into both the value and the box.
  auto bounded = [&](int64_t low, int64_t high) {
    if (v < low || v > high) {
      range_message(h, context_, low, high);
      v = v < low ? low : high;
      set_number(h, id, v);
    }
  };
  // Takes the limits from the spin's current range, so the packet limit set by packets_range
  // applies to typed numbers too.
  auto spin_bounded = [&](int spin) {
    int low = 0, high = 0;
    spin_get_range(h, spin, &low, &high);
    bounded(low, high);
    spin_pos(h, spin, int(v));
  };
  switch (id) {
    case MUX_PACK: {
      bounded((t == 0 || t == 1) ? 306 : 312, 4096);
      // The new size must be stored before packets_range, which computes from the field. An
      // unchanged size skips the recalculation.
      if (v != get(b, DLG_MUX(sectorSize))) {
        put(b, DLG_MUX(sectorSize), int32_t(v));
        spin_pos(h, MUX_PACK_SPIN, int(v));
        packets_range();
      }
      break;
    }
    case MUX_PACKETS: spin_bounded(MUX_PACKETS_SPIN); put(b, DLG_MUX(packetsPerPack), int32_t(v)); break;
    case MUX_VBUF: spin_bounded(MUX_VBUF_SPIN); put(b, DLG_MUX(videoBufferSize), int32_t(v)); break;
    case MUX_VIDEO_DELAY: spin_bounded(MUX_VIDEO_DELAY_SPIN); put(b, DLG_MUX(videoDelay), int32_t(v)); break;
    case MUX_AUDIO_DELAY: spin_bounded(MUX_AUDIO_DELAY_SPIN); put(b, DLG_MUX(audioDelay), int32_t(v)); break;
    case MUX_RATE: {
      bounded(0, INT32_MAX);
      // kbit/s x 1000 in 64 bits, in units of 400 bit/s, kept within the field.
      const int64_t units = std::min<int64_t>(v * 1000 / 400, INT32_MAX);
      put(b, DLG_MUX(userMuxRate), int32_t(units));
      int32_t bps = 0;
      if (t == 11 || t == 12) bps = units == 48481 ? 19392658 : units == 96963 ? 38785316 : 0;
      put(b, DLG_MUX(userMuxRateBPS), bps);
      break;
    }
    case MUX_PACK_DELAY:
      if (v < 0 || v > INT32_MAX) {
        string_message(h, context_, 1339);
        v = v < 0 ? 0 : INT32_MAX;
        set_text(h, id, std::to_string(uint32_t(v)));
      }
      put(b, DLG_MUX(sectorDelay), int32_t(v));
      break;
    case MUX_MAX_FILE: {
      bounded(0, 4096);
      // Worked out before the new size is stored, since it needs the old one: going from 700 to 0
      // clears the split fields, while 0 entered over 0 does not.
      const bool cleared = v == 0 && get(b, DLG_MUX(maxFileSize)) != 0;
      put(b, DLG_MUX(maxFileSize), int32_t(v));
      split_options(cleared);
      // The summary is rebuilt from here only while the page with number 1 is the current one.
      if (context_->current_page_id == 1 && basic_) basic_->refresh_summary();
      break;
    }
    case MUX_EXTRA: put(b, DLG_MUX(extraPadding), int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX))); break;
    default: break;
  }
}

void mux_page::commit_edits() {
  HWND h = hwnd();
  if (!h) return;
  // A box that still has the focus has sent no EN_KILLFOCUS, so its number is not yet in the
  // block.
  for (int id : {MUX_PACK, MUX_PACKETS, MUX_RATE, MUX_VBUF, MUX_PACK_DELAY, MUX_VIDEO_DELAY, MUX_AUDIO_DELAY, MUX_MAX_FILE, MUX_EXTRA})
    if (has_focus(h, id)) edit(id);
}

BOOL mux_page::on_command(WORD id, WORD code, HWND) {
  HWND h = hwnd();
  mpeg_all_settings& b = context_->working;
  if (code == EN_KILLFOCUS) {
    edit(id);
    return TRUE;
  }
  if (code == BN_CLICKED) {
    for (const box& x : kBoxes)
      if (x.id == id) {
        put(b, x.field, checked(h, id) ? 1 : 0);
        // The alignment box depends on this one and must follow at once.
        if (id == MUX_SCAN_OFFSETS) scan_offsets_rule();
        return TRUE;
      }
    return FALSE;
  }
  if (code != CBN_SELCHANGE) return FALSE;
  const LPARAM e = combo_selected(h, id);
  if (e < 0) return TRUE;
  if (id == MUX_TIMESTAMPS) {
    put(b, DLG_MUX(frameTimestamps), int32_t(e));
  } else if (id == MUX_PULLDOWN) {
    // The position is turned into its flag; storing it directly would go wrong from entry 3 on,
    // whose flag is 4.
    put(b, DLG_MUX(muxPulldownFlag), kPulldownFlags[std::clamp<LPARAM>(e, 0, 6)]);
  } else if (id == MUX_TYPE) {
    const int type = int(e);
    // Picking the same type again keeps the values the user has set.
    if (type != mux_type(&b)) {
      // The library fills a local copy of the multiplexer settings, which is then written back
      // whole.
      mpeg_m_settings m = copy_out<mpeg_m_settings>(&b, offsetof(mpeg_all_settings, mux));
      if (auto defaults = context_->libs->mux_defaults()) defaults(&m, type);
      copy_in(&b, offsetof(mpeg_all_settings, mux), m);
      // Must follow the write-back, which would otherwise overwrite it. It also sets the type when
      // the library offers no defaults function.
      put(b, DLG_MUX(programStreamType), type);
      // Without a video group the relaxed flag follows the multiplexer type, by the same rule as
      // on the basic page; with one it is left alone.
      if (type != 28 && type != 32 && !context_->video_group) b.video.relaxed_standards = (type == 0 || type == 2) ? 1 : 0;
      // These types call for the audio page's type list to be built again, if that page exists.
      if (audio_ && (type == 28 || type == 32 || !is_ps(type))) {
        audio_->fill_types();
        audio_->update_controls();
      }
    }
    update_controls();
  } else {
    return FALSE;
  }
  return TRUE;
}

BOOL mux_page::on_notify(NMHDR* hdr) {
  if (!hdr || hdr->code != UDN_DELTAPOS) return FALSE;
  const NMUPDOWN* ud = reinterpret_cast<const NMUPDOWN*>(hdr);
  // UDN_DELTAPOS arrives before the control moves, so the new position has to be computed: 2048
  // with a step of -1 gives 2047.
  const int pos = ud->iPos + ud->iDelta;
  int low = 0, high = 0;
  spin_get_range(hwnd(), int(hdr->idFrom), &low, &high);
  // A step beyond the range is not stored, which keeps the field within the spin's limits.
  if (pos < low || pos > high) return FALSE;
  mpeg_all_settings& b = context_->working;
  switch (int(hdr->idFrom)) {
    case MUX_PACK_SPIN:
      // Stored first, because packets_range reads the new size from the block.
      put(b, DLG_MUX(sectorSize), pos);
      set_number(hwnd(), MUX_PACK, pos);
      packets_range();
      break;
    case MUX_PACKETS_SPIN: put(b, DLG_MUX(packetsPerPack), pos); set_number(hwnd(), MUX_PACKETS, pos); break;
    case MUX_VBUF_SPIN: put(b, DLG_MUX(videoBufferSize), pos); set_number(hwnd(), MUX_VBUF, pos); break;
    case MUX_VIDEO_DELAY_SPIN: put(b, DLG_MUX(videoDelay), pos); set_number(hwnd(), MUX_VIDEO_DELAY, pos); break;
    case MUX_AUDIO_DELAY_SPIN: put(b, DLG_MUX(audioDelay), pos); set_number(hwnd(), MUX_AUDIO_DELAY, pos); break;
    default: break;
  }
  // Zero lets the control carry out the step; a nonzero result would block it.
  return FALSE;
}

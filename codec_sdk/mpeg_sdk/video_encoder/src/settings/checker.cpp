// Settings checker: the exported check entries and the general rules (ranges, MPEG-1 and
// MPEG-2 syntax limits, profile and level limits, frame/field consistency, quantiser
// matrices). General violations are errors (codes from 0x20000 on); the per-format
// compliance rules run afterwards and give warnings.
#include <cmath>

#include "quant_tables.h"
#include "settings/checker.h"
#include "settings/checker_context.h"
#include "settings/compliance.h"

namespace {

// Profile and level limits.
struct level_limits {
  // A row applies only when both numbers match exactly. Higher level numbers carry tighter limits,
  // so rules elsewhere can compare levels with > as well as look up a row.
  int32_t profile, level;
  int32_t f_code_h, f_code_v_frame, f_code_v_field;
  int32_t width;
  int32_t height_25hz, height_other;
  double samples_420, samples_422;  // luma samples per second
  int32_t mbit_per_s;
  int32_t vbv;  // units of 16384 bits
};

// The sample limits compare directly with the padded picture area times the frame rate: 720 x 576
// x 25 = 10368000, the value in the {4, 8} row. Rows of profiles 4 and 5 hold 0 for 4:2:2, so a
// 4:2:2 record that gets as far as the sample rate test exceeds the limit at any positive rate.
constexpr level_limits kLevelLimits[] = {
    {1, 4, 9, 5, 4, 1920, 1152, 1152, 83558400, 62668800, 100, 746},
    {1, 6, 9, 5, 4, 1440, 1152, 1152, 62668800, 47001600, 80, 597},
    {1, 8, 8, 5, 4, 720, 576, 576, 14745600, 11059200, 20, 149},
    {4, 4, 9, 5, 4, 1920, 1152, 1152, 62668800, 0, 80, 597},
    {4, 6, 9, 5, 4, 1440, 1152, 1152, 47001600, 0, 60, 448},
    {4, 8, 8, 5, 4, 720, 576, 576, 10368000, 0, 15, 112},
    {4, 10, 7, 4, 3, 352, 288, 288, 3041280, 0, 4, 29},
    {5, 8, 8, 5, 4, 720, 576, 576, 10368000, 0, 15, 112},
    {7, 4, 9, 5, 4, 1920, 1152, 1152, 62668800, 62668800, 300, 2880},
    {7, 8, 8, 5, 4, 720, 608, 512, 11059200, 11059200, 50, 576},
};

// Returns null for a pair without a row, even when each number is valid alone, such as profile 5
// with level 4. The caller must test the result before using it.
const level_limits* find_level_limits(int32_t profile, int32_t level) {
  for (const level_limits& t : kLevelLimits)
    if (t.profile == profile && t.level == level) return &t;
  return nullptr;
}

// Whether a matrix entry keeps the quantiser's reciprocal table entry round(16 x S / (W x q)),
// S = dct_scale[j], below 32768 for the smallest quantiser scale, q = 1. An entry of 0 never
// fits.
bool matrix_entry_fits(int j, uint8_t w) {
  // Zero is tested first, so the division never sees it. If S were 4096, w = 2 would give 32768
  // and be refused, while w = 3 gives 21845 and fits.
  return w != 0 && std::floor(16.0 * dct_scale[j] / w + 0.5) < 32768.0;
}

// Counts up from 1 because a larger entry gives a smaller reciprocal, so the first fit is the
// lower bound of the valid range. The search ends at 255 whether or not that fits. The result is
// only printed, as the range start in the V303 and V304 messages.
int32_t smallest_fitting_entry(int j) {
  int32_t w = 1;
  while (w < 255 && !matrix_entry_fits(j, static_cast<uint8_t>(w))) ++w;
  return w;
}

// This is the syntax range only. For MPEG-2 the tighter profile and level maximum is applied
// later, in check_profile_and_level.
bool f_code_ok(const check_context& c, int32_t f) { return f >= 1 && f <= (c.mpeg1() ? 7 : 9); }

// Group 1: type and GOP.
bool check_type_and_gop(check_context& c) {
  // All groups share one pattern: the condition is tested first, so fail() runs only on a
  // violation, and its result says whether to stop. With MPEG_V_CHECK_CONTINUE set, fail() returns
  // false and the next rule is tested, so later code must cope with values that have already been
  // reported as bad.
  const mpeg_v_settings& s = c.s;
  if ((s.mpeg_type < 0 || (s.mpeg_type >= 5 && s.mpeg_type <= 7)) &&
      c.fail(0x2002C, "V135:Invalid video mpeg type (%d), range is %d .. %d", s.mpeg_type, 0, 15))
    return true;
  if ((s.i_frame_distance < 1 || s.i_frame_distance > 128) &&
      c.fail(0x2002D, "V136:Invalid video I frame distance (%d), range is 1 .. %d", s.i_frame_distance, 128))
    return true;
  if ((s.p_frame_distance < 1 || s.p_frame_distance > 8) &&
      c.fail(0x2002E, "V137:Invalid video P frame distance (%d), range is 1 .. %d", s.p_frame_distance, 8))
    return true;
  // Equal distances pass, so 1 and 1 is accepted; 2 and 3 is refused.
  if (s.i_frame_distance < s.p_frame_distance &&
      c.fail(0x2002F,
             "V138:Invalid video I frame distance(%d)/P frame distance(%d) combination, I distance must be a "
             "greater then the P distance",
             s.i_frame_distance, s.p_frame_distance))
    return true;
  // False means "carry on", not "no violation": in continue mode a group returns false after
  // reporting errors, and only first_code tells the outcome.
  return false;
}

// Refuses 0 and 3 along with everything above last, which is 7 for primaries and matrix
// coefficients and 8 for transfer characteristics.
bool is_colour_code(int32_t v, int32_t last) { return v == 1 || v == 2 || (v >= 4 && v <= last); }

// Group 2: stream parameters and the per-entry ranges of the motion data.
bool check_stream_parameters(check_context& c) {
  const mpeg_v_settings& s = c.s;
  // The stream family selects limits and message texts, while the error code stays the same for
  // both families. A caller can therefore match on the code without knowing the type.
  const bool mpeg1 = c.mpeg1();
  if (mpeg1) {
    if (!in_range_u(s.aspect_ratio, 1, 14) &&
        c.fail(0x20007, "V037:Invalid video aspect ratio (%d) for MPEG1, range is 1 .. 14", s.aspect_ratio))
      return true;
  } else if (!in_range_u(s.aspect_ratio, 1, 4) &&
             c.fail(0x20007, "V038:Invalid video aspect ratio (%d) for MPEG2, range is 1 .. 4", s.aspect_ratio)) {
    return true;
  }
  if (!in_range_u(s.frame_rate_code, 1, 8) &&
      c.fail(0x20008, "V039:Invalid video frame rate code (%d), range is 1 .. 8", s.frame_rate_code))
    return true;

  // Bit rates: written so that a NaN fails like an out-of-range value.
  if (s.bit_rate_mode == 1) {
    const double hi = mpeg1 ? 15000000.0 : 300000000.0;
    if (!(s.bit_rate >= 192000.0 && s.bit_rate <= hi) &&
        c.fail(0x20009,
               mpeg1 ? "V040:Invalid video bit rate (%d) for MPEG1, range is %d .. %d"
                     : "V041:Invalid video bit rate (%d) for MPEG2, range is %d .. %d",
               print_int(s.bit_rate), 192000, print_int(hi)))
      return true;
  } else {
    // In the other modes the three rates must form a chain 0 <= min <= avg <= max. For example 2,
    // 6 and 9 Mbit/s pass, while 2, 6 and 5 fail at the maximum. The single bit_rate field is not
    // looked at here, just as these three are ignored in mode 1.
    if (!(s.min_bit_rate >= 0.0) &&
        c.fail(0x2000C, "V042:Invalid video minimum bit rate (%d), must be >= 0", print_int(s.min_bit_rate)))
      return true;
    if (!(s.avg_bit_rate >= s.min_bit_rate) &&
        c.fail(0x2000B, "V043:Invalid video average bit rate (%d), must be >= minimum bit rate (%d)",
               print_int(s.avg_bit_rate), print_int(s.min_bit_rate)))
      return true;
    if (!(s.max_bit_rate >= s.avg_bit_rate) &&
        c.fail(0x2000A, "V044:Invalid video maximum bit rate (%d), must be >= average bit rate (%d)",
               print_int(s.max_bit_rate), print_int(s.avg_bit_rate)))
      return true;
    if (mpeg1) {
      if (!(s.max_bit_rate <= 15000000.0) &&
          c.fail(0x2000A, "V045:Invalid video maximum bit rate (%d) for MPEG1, maximum is %d",
                 print_int(s.max_bit_rate), 15000000))
        return true;
    } else if (!(s.max_bit_rate <= 300000000.0) &&
               c.fail(0x2000A, "V046:Invalid video maximum bit rate (%d) for MPEG2, maximum is %d (high level)",
                      print_int(s.max_bit_rate), 300000000)) {
      return true;
    }
    // The chain above accepts 0, 0, 0. With mode 0 and an average of 0 the maximum is the only
    // rate left to describe the stream, and the level rules later compare that field, so it must
    // be positive.
    if (s.bit_rate_mode == 0 && s.avg_bit_rate == 0.0 && !(s.max_bit_rate > 0.0) &&
        c.fail(0x2000A,
               "V300:Invalid video maximum bit rate (%d) for constant quantization, recommended is max. allowed "
               "(level limit).",
               print_int(s.max_bit_rate)))
      return true;
  }

  // The limits are the largest values of the stream fields: 10 bits for MPEG-1 (1023) and 18 bits
  // for MPEG-2 (262143). The unsigned comparison makes a negative size fail too.
  if (mpeg1) {
    if (!in_range_u(s.vbv_buffer_size, 0, 1023) &&
        c.fail(0x2000D, "V047:Invalid video vbv buffer size (%d) for MPEG1, range is 0 .. 1023", s.vbv_buffer_size))
      return true;
  } else if (!in_range_u(s.vbv_buffer_size, 0, 262143) &&
             c.fail(0x2000D, "V048:Invalid video vbv buffer size (%d) for MPEG2, range is 0 .. 262143",
                    s.vbv_buffer_size)) {
    return true;
  }
  if (!in_range_u(s.chroma_format, 1, 3) &&
      c.fail(0x2000E, "V049:Invalid video chroma format (%d), range is %d .. %d", s.chroma_format, 1, 3))
    return true;

  // These fields matter only when the display extension is written, so a record without it may
  // hold any values in them.
  if (s.write_sequence_display_ext) {
    if (!in_range_u(s.video_format, 0, 5) &&
        c.fail(0x2000F, "V050:Invalid video format (%d), range is 0 .. 5", s.video_format))
      return true;
    if (!is_colour_code(s.color_primaries, 7) &&
        c.fail(0x20010, "V051:Invalid video color primaries (%d), should be 1, 2 or 4 .. 7", s.color_primaries))
      return true;
    if (!is_colour_code(s.transfer_characteristics, 8) &&
        c.fail(0x20011, "V052:Invalid video transfer characteristics (%d), should be 1, 2 or 4 .. 8",
               s.transfer_characteristics))
      return true;
    if (!is_colour_code(s.matrix_coefficients, 7) &&
        c.fail(0x20012, "V053:Invalid video matrix coefficients (%d), should be 1, 2 or 4 .. 7",
               s.matrix_coefficients))
      return true;
    if (!in_range_u(s.display_horizontal_size, 0, 16383) &&
        c.fail(0x20013, "V054:Invalid video display horizontal size (%d), range is 0 .. 16383",
               s.display_horizontal_size))
      return true;
    if (!in_range_u(s.display_vertical_size, 0, 16383) &&
        c.fail(0x20014, "V055:Invalid video display vertical size (%d), range is 0 .. 16383",
               s.display_vertical_size))
      return true;
  }
  if (!in_range_u(s.intra_dc_precision, 0, 3) &&
      c.fail(0x20015, "V056:Invalid video dc precision (%d), range is 0 .. 3", s.intra_dc_precision))
    return true;
  // The value 3 lies inside the numeric range but is refused as well.
  if ((!in_range_u(s.pulldown_flag, 0, 7) || s.pulldown_flag == 3) &&
      c.fail(0x20016, "V057:Invalid video pulldown flag (%d), range is %d .. %d", s.pulldown_flag, 0, 7))
    return true;

  // The count is clamped to 0 .. 8, so the loop stays inside motion_data even when an invalid P
  // frame distance was reported and the check went on.
  const int32_t entries = used_motion_entries(s);
  for (int32_t k = 0; k < entries; ++k) {
    const mpeg_v_motion_data& e = s.motion_data[k];
    if (!f_code_ok(c, e.forw_hor_f_code) &&
        c.fail(0x20017,
               mpeg1 ? "V058:Invalid video motion_data[%d].forw_hor_f_code (%d) for MPEG1, range is 1 .. 7"
                     : "V060:Invalid video motion_data[%d].forw_hor_f_code (%d) for MPEG2, range is 1 .. 9",
               k, e.forw_hor_f_code))
      return true;
    if (!f_code_ok(c, e.forw_vert_f_code) &&
        c.fail(0x20018,
               mpeg1 ? "V059:Invalid video motion_data[%d].forw_vert_f_code (%d) for MPEG1, range is 1 .. 7"
                     : "V061:Invalid video motion_data[%d].forw_vert_f_code (%d) for MPEG2, range is 1 .. 9",
               k, e.forw_vert_f_code))
      return true;
    if (e.sxf < 1 && c.fail(0x20019, "V062:Invalid video motion_data[%d].sxf (%d), must be > 0", k, e.sxf))
      return true;
    if (e.syf < 1 && c.fail(0x2001A, "V063:Invalid video motion_data[%d].syf (%d), must be > 0", k, e.syf))
      return true;
    // Entry 0 gets the forward tests only; its backward fields are never read. With a P frame
    // distance of 3, entry 0 gets four tests and entries 1 and 2 get eight each. The other loops
    // over motion_data follow the same rule.
    if (k == 0) continue;
    if (!f_code_ok(c, e.back_hor_f_code) &&
        c.fail(0x2001B,
               mpeg1 ? "V064:Invalid video motion_data[%d].back_hor_f_code (%d) for MPEG1, range is 1 .. 7"
                     : "V066:Invalid video motion_data[%d].back_hor_f_code (%d) for MPEG2, range is 1 .. 9",
               k, e.back_hor_f_code))
      return true;
    if (!f_code_ok(c, e.back_vert_f_code) &&
        c.fail(0x2001C,
               mpeg1 ? "V065:Invalid video motion_data[%d].back_vert_f_code (%d) for MPEG1, range is 1 .. 7"
                     : "V067:Invalid video motion_data[%d].back_vert_f_code (%d) for MPEG2, range is 1 .. 9",
               k, e.back_vert_f_code))
      return true;
    if (e.sxb < 1 && c.fail(0x2001D, "V068:Invalid video motion_data[%d].sxb (%d), must be > 0", k, e.sxb))
      return true;
    if (e.syb < 1 && c.fail(0x2001E, "V069:Invalid video motion_data[%d].syb (%d), must be > 0", k, e.syb))
      return true;
  }
  return false;
}

// Group 3: picture size.
bool check_picture_size(check_context& c) {
  const mpeg_v_settings& s = c.s;
  const int32_t w = s.horizontal_size, h = s.vertical_size;
  // MPEG-1 sizes depend on no profile or level, so this branch returns before either field is
  // read.
  if (c.mpeg1()) {
    if ((w < 16 || w > 4095) &&
        c.fail(0x20000, "V027:Invalid video horizontal size (%d) for MPEG1, range is 16 .. 4095", w))
      return true;
    if ((h < 16 || h > 4095) &&
        c.fail(0x20001, "V028:Invalid video vertical size (%d) for MPEG1, range is 16 .. 4095", h))
      return true;
    return false;
  }
  // This pair must return before the level rules below: 15 is greater than 6 and 8, so any picture
  // wider than 352 or higher than 288 would otherwise fail them.
  if (s.profile == 7 && s.level == 15) {
    if ((w < 16 || w > 16384) &&
        c.fail(0x20002, "V301:Invalid video horizontal size (%d) for MPEG2, range is 16 .. 16384", w))
      return true;
    if ((h < 16 || h > 16384) &&
        c.fail(0x20003, "V302:Invalid video vertical size (%d) for MPEG2, range is 16 .. 16384", h))
      return true;
    return false;
  }
  // Profile 7 skips the upper bounds here. Its width is limited by the level rules below and by
  // the table width in check_profile_and_level, its height by the level rules and the sample rate.
  if ((w < 16 || (w > 1920 && s.profile != 7)) &&
      c.fail(0x20002, "V029:Invalid video horizontal size (%d) for MPEG2, range is 16 .. 1920", w))
    return true;
  if ((h < 16 || (h > 1152 && s.profile != 7)) &&
      c.fail(0x20003, "V030:Invalid video vertical size (%d) for MPEG2, range is 16 .. 1152", h))
    return true;
  // The level rules are independent tests, so one size can break several in continue mode. At
  // level 10, 720 x 576 passes the 720 and 608 limits but then reports both V034 and V035.
  if (w > 1440 && s.level != 4 && c.fail(0x20004, "V031:Invalid video horizontal size(%d)/level combination", w))
    return true;
  if (w > 720 && s.level > 6 && c.fail(0x20004, "V032:Invalid video horizontal size(%d)/level combination", w))
    return true;
  if (h > 608 && s.level > 6 && c.fail(0x20005, "V033:Invalid video vertical size(%d)/level combination", h))
    return true;
  if (w > 352 && s.level > 8 && c.fail(0x20004, "V034:Invalid video horizontal size(%d)/level combination", w))
    return true;
  if (h > 288 && s.level > 8 && c.fail(0x20005, "V035:Invalid video vertical size(%d)/level combination", h))
    return true;
  return false;
}

bool profile_4_5_7(int32_t p) { return p == 4 || p == 5 || p == 7; }

// Group 4, MPEG-2: profile and level rules.
bool check_profile_and_level(check_context& c) {
  const mpeg_v_settings& s = c.s;
  const int32_t p = s.profile, l = s.level;
  const double fps = frame_rate_of_code(s.frame_rate_code);
  if (!(p == 1 || p == 4 || p == 5 || p == 7) &&
      c.fail(0x2001F, "V070:Invalid video MPEG2 profile (%d), must be 1, 4, 5 or 7", p))
    return true;
  if (!(l == 4 || l == 6 || l == 8 || l == 10 || l == 15) &&
      c.fail(0x20020, "V071:Invalid video MPEG2 level (%d), must be 4, 6, 8 or 10", l))
    return true;
  // No table row exists for this pair, so it leaves before the lookup and is exempt from every
  // rule below, including bit rate and vbv size. Level 15 with another profile falls through and
  // is reported as V072.
  if (p == 7 && l == 15) return false;

  const level_limits* t = find_level_limits(p, l);
  // In continue mode t can still be null after this line. The rules up to the null test further
  // down therefore use only the record, never the row.
  if (!t && c.fail(0x20021, "V072:Invalid video profile/level combination")) return true;
  // A P frame distance of 1 leaves no room for B frames, which this profile does not allow.
  if (p == 5 && s.p_frame_distance != 1 &&
      c.fail(0x20022, "V073:Invalid video profile/ P frame distance(%d) combination", s.p_frame_distance))
    return true;
  // Profiles 1 and 7 may use chroma format 1 or 2, the others only 1. Format 3 passes the range
  // test in check_stream_parameters but is refused for every profile that reaches these two rules.
  if (p != 1 && p != 7 && s.chroma_format != 1 && c.fail(0x20023, "V074:Invalid video profile/chroma format combination"))
    return true;
  if ((p == 1 || p == 7) && s.chroma_format != 1 && s.chroma_format != 2 &&
      c.fail(0x20024, "V075:Invalid video profile/chroma format combination"))
    return true;
  // This rule and the next overlap: frame rate code 1 or 2 with a progressive sequence and
  // repeatfirst breaks both, giving two messages in continue mode. Any nonzero pulldown flag
  // switches both off.
  if (profile_4_5_7(p) && s.pulldown_flag == 0 && (s.frame_rate_code == 1 || s.frame_rate_code == 2) &&
      s.repeatfirst &&
      c.fail(0x20025, "V076:Invalid video profile/frame rate(%.2ffps)/repeatfirst(%d) combination", fps,
             s.repeatfirst))
    return true;
  if (profile_4_5_7(p) && s.pulldown_flag == 0 && s.frame_rate_code < 7 && s.progressive_sequence && s.repeatfirst &&
      c.fail(0x20026,
             "V077:Invalid video profile/frame rate(%.2ffps)/progressive sequence(%d)/repeatfirst(%d) combination",
             fps, s.progressive_sequence, s.repeatfirst))
    return true;
  if (p != 1 && p != 7 && s.intra_dc_precision == 3 &&
      c.fail(0x20027, "V078:Invalid video profile/DC precision combination"))
    return true;
  if (s.frame_rate_code > 5 && l > 7 &&
      c.fail(0x20028, "V079:Invalid video level/frame rate(%.2ffps) combination", fps))
    return true;

  // The table-based rules need a valid profile/level row.
  if (!t) return false;
  // A nonzero fieldpic selects the lower vertical limit, for example 4 instead of 5 at level 8.
  // The value 1 counts here although it codes frame pictures.
  const int32_t v_limit = s.fieldpic ? t->f_code_v_field : t->f_code_v_frame;
  const int32_t entries = used_motion_entries(s);
  for (int32_t k = 0; k < entries; ++k) {
    const mpeg_v_motion_data& e = s.motion_data[k];
    if (e.forw_hor_f_code > t->f_code_h &&
        c.fail(0x20017, "V080:Invalid video motion_data[%d].forw_hor_f_code (%d), must be <= %d", k,
               e.forw_hor_f_code, t->f_code_h))
      return true;
    if (e.forw_vert_f_code > v_limit &&
        c.fail(0x20018, "V081:Invalid video motion_data[%d].forw_vert_f_code (%d), must be <= %d", k,
               e.forw_vert_f_code, v_limit))
      return true;
    if (k == 0) continue;
    if (e.back_hor_f_code > t->f_code_h &&
        c.fail(0x2001B, "V082:Invalid video motion_data[%d].back_hor_f_code (%d), must be <= %d", k,
               e.back_hor_f_code, t->f_code_h))
      return true;
    if (e.back_vert_f_code > v_limit &&
        c.fail(0x2001C, "V083:Invalid video motion_data[%d].back_vert_f_code (%d), must be <= %d", k,
               e.back_vert_f_code, v_limit))
      return true;
  }
  const int32_t w = s.horizontal_size, h = s.vertical_size;
  if (w > t->width &&
      c.fail(0x20029, "V084:Invalid video horizontal size(%d)/profile/level combination, must be <= %d", w, t->width))
    return true;
  const int32_t h_limit = (s.frame_rate_code == 3 || s.frame_rate_code == 6) ? t->height_25hz : t->height_other;
  if (p != 7 && h > h_limit &&
      c.fail(0x2002A, "V085:Invalid video vertical size(%d)/profile/level combination, must be <= %d", h, h_limit))
    return true;
  // The size is padded to whole macroblocks; an interlaced sequence rounds the height to 32 lines,
  // since each field needs whole macroblock rows. A height of 496 counts as 31 rows when
  // progressive but 32 when interlaced. Widening to 64 bits before adding keeps extreme sizes in
  // continue mode from overflowing.
  const int64_t mbw = (static_cast<int64_t>(w) + 15) / 16;
  const int64_t samples = s.progressive_sequence ? mbw * ((static_cast<int64_t>(h) + 15) / 16) * 256
                                                 : mbw * ((static_cast<int64_t>(h) + 31) / 32) * 512;
  const double sample_limit = s.chroma_format == 2 ? t->samples_422 : t->samples_420;
  // The fraction is dropped and equality passes, so a picture exactly at the limit is accepted:
  // 720 x 576 progressive at 25 fps gives 45 x 36 x 256 x 25 = 10368000.
  if (std::trunc(static_cast<double>(samples) * fps) > sample_limit &&
      c.fail(0x2002B, "V086:Invalid video horizontal size(%d)/vertical size(%d)/frame rate(%.2ffps) combination", w,
             h, fps))
    return true;
  // The peak rate is what the level limits: the fixed rate in mode 1, otherwise the maximum. A NaN
  // would slip through the > below, but check_stream_parameters has already reported it.
  const double rate = s.bit_rate_mode == 1 ? s.bit_rate : s.max_bit_rate;
  const double rate_limit = t->mbit_per_s * 1000000.0;
  if (rate > rate_limit &&
      c.fail(0x20009, "V087:Invalid video bit rate(%d)/level combination, must be <= %d", print_int(rate),
             print_int(rate_limit)))
    return true;
  // Both sides are in units of 16384 bits, so no scaling is needed: 112 means 1835008 bits.
  if (s.vbv_buffer_size > t->vbv &&
      c.fail(0x2000D, "V088:Invalid video vbv buffer size(%d)/level combination, must be <= %d", s.vbv_buffer_size,
             t->vbv))
    return true;
  return false;
}

// Group 5: the MPEG-2 constrained flag, or the MPEG-1 syntax limits.
bool check_syntax_family(check_context& c) {
  const mpeg_v_settings& s = c.s;
  if (!c.mpeg1()) {
    // The && yields false when the flag is 0; otherwise the result of fail() decides whether to
    // stop.
    return s.constrained_parameters_flag != 0 &&
           c.fail(0x20038, "V153:Invalid video constrained parameters flag (%d) for MPEG-2, must be 0",
                  s.constrained_parameters_flag);
  }
  if (s.progressive_sequence == 0 &&
      c.fail(0x20031, "V146:Invalid video progressive sequence (%d) for MPEG1, must be 1", s.progressive_sequence))
    return true;
  if (s.chroma_format != 1 && c.fail(0x20032, "V147:Invalid video chroma format for MPEG1, must be 4:2:0"))
    return true;
  if (s.intra_dc_precision != 0 && c.fail(0x20033, "V148:Invalid video DC precision for MPEG1, must be 8 bit"))
    return true;
  if (s.pulldown_flag != 0 && c.fail(0x20034, "V149:Invalid video pulldown flag for MPEG1, must be none"))
    return true;
  // Each table is tested entry by entry, so in continue mode every nonzero entry gets its own
  // message with its index.
  for (int32_t t = 0; t < 3; ++t) {
    if (s.qscale_tab[t] != 0 &&
        c.fail(0x20035, "V150:Invalid video qscale_tab[%d] (%d) for MPEG1, must be 0", t, s.qscale_tab[t]))
      return true;
    if (s.intravlc_tab[t] != 0 &&
        c.fail(0x20036, "V151:Invalid video intravlc_tab[%d] (%d) for MPEG1, must be 0", t, s.intravlc_tab[t]))
      return true;
    if (s.altscan_tab[t] != 0 &&
        c.fail(0x20037, "V152:Invalid video altscan_tab[%d] (%d) for MPEG1, must be 0", t, s.altscan_tab[t]))
      return true;
  }
  return false;
}

// Largest search range an f_code can reach: 4 x 2^f - 1, in wrapping 32-bit arithmetic on
// the low 5 bits of the f_code.
int32_t range_limit(int32_t f_code) {
  // The mask keeps the shift count below 32, as a larger one is undefined and a bad f_code can
  // arrive here in continue mode. An f_code of 2 gives 15 and 9 gives 2047. An f_code of -1
  // becomes 31, the shift wraps to 0 and the limit is -1, so any positive range fails.
  const uint32_t f = static_cast<uint32_t>(f_code) & 31u;
  return static_cast<int32_t>((4u << f) - 1u);
}

// Group 6: frame and field structure, fixed vbv delay, search ranges against f_codes.
bool check_structure(check_context& c) {
  const mpeg_v_settings& s = c.s;
  // The first two rules chain: a progressive sequence needs progressive frames, and progressive
  // frames need fieldpic 0. A progressive sequence with fieldpic 1 therefore always breaks one of
  // them.
  if (s.progressive_sequence && !s.progressive_frame &&
      c.fail(0x20039,
             "V154:Invalid video progressive sequence(%d)/progressive frame(%d) combination, progressive frame "
             "must be 1",
             s.progressive_sequence, s.progressive_frame))
    return true;
  if (s.progressive_frame && s.fieldpic &&
      c.fail(0x2003A, "V155:Invalid video progressive frame(%d)/fieldpic(%d) combination, fieldpic must be 0",
             s.progressive_frame, s.fieldpic))
    return true;
  // Values above 1 would code every frame as two field pictures, which motion search and
  // the macroblock coder do not support; 1 codes frame pictures.
  if ((s.fieldpic < 0 || s.fieldpic > 1) &&
      c.fail(0x20045, "V161:Invalid video fieldpic (%d), field pictures are not supported, must be 0 or 1", s.fieldpic))
    return true;
  // Progressive frames need all three frame_pred_dct_tab entries nonzero. Repeated fields and
  // pulldown in turn need progressive frames; the literal 0 in that message is progressive_frame,
  // known to be 0 in this branch.
  if (s.progressive_frame) {
    for (int32_t t = 0; t < 3; ++t)
      if (s.frame_pred_dct_tab[t] == 0 &&
          c.fail(0x2003C, "V157:Invalid video progressive frame (%d)/frame_pred_dct_tab[%d](%d) combination, must be 1",
                 s.progressive_frame, t, s.frame_pred_dct_tab[t]))
        return true;
  } else if ((s.repeatfirst || s.pulldown_flag) &&
             c.fail(0x2003B,
                    "V156:Invalid video progressive frame(%d)/repeatfirst(%d) combination, repeatfirst must be 0", 0,
                    s.repeatfirst)) {
    return true;
  }
  // In a progressive sequence the two flags together tell how often a frame is shown, and topfirst
  // has a meaning there only along with repeatfirst. Topfirst alone is therefore refused.
  if (s.progressive_sequence &&
      (s.pulldown_flag == 1 || s.pulldown_flag == 2 || (s.repeatfirst == 0 && s.topfirst)) &&
      c.fail(0x2003D,
             "V158:Invalid video progressive sequence(%d)/repeatfirst(%d)/topfirst(%d) combination, must be 0",
             s.progressive_sequence, s.repeatfirst, s.topfirst))
    return true;
  if (((s.bit_rate_mode == 1 && s.fixed_vbv_delay == 1) || (s.bit_rate_mode != 1 && s.fixed_vbv_delay == 0)) &&
      c.fail(0x2003E,
             "V159:Invalid video constant bitrate(%d)/fixed vbv delay(%d) combination, must be 0 for CBR or 1 for VBR",
             s.bit_rate_mode, s.fixed_vbv_delay))
    return true;

  const int32_t entries = used_motion_entries(s);
  for (int32_t k = 0; k < entries; ++k) {
    const mpeg_v_motion_data& e = s.motion_data[k];
    // The search range must not exceed what the f_code can represent: with f_code 2 the limit is
    // 15, so 15 passes and 16 fails. Otherwise the search could find vectors that cannot be coded.
    if (e.sxf > range_limit(e.forw_hor_f_code) &&
        c.fail(0x2003F, "V160:Invalid video motion_data[%d].sxf(%d)/forw_hor_f_code(%d) combination", k, e.sxf,
               e.forw_hor_f_code))
      return true;
    if (e.syf > range_limit(e.forw_vert_f_code) &&
        c.fail(0x20040, "V162:Invalid video motion_data[%d].syf(%d)/forw_vert_f_code(%d) combination", k, e.syf,
               e.forw_vert_f_code))
      return true;
    if (k == 0) continue;
    if (e.sxb > range_limit(e.back_hor_f_code) &&
        c.fail(0x20041, "V163:Invalid video motion_data[%d].sxb(%d)/back_hor_f_code(%d) combination", k, e.sxb,
               e.back_hor_f_code))
      return true;
    if (e.syb > range_limit(e.back_vert_f_code) &&
        c.fail(0x20042, "V164:Invalid video motion_data[%d].syb(%d)/back_vert_f_code(%d) combination", k, e.syb,
               e.back_vert_f_code))
      return true;
  }
  return false;
}

// Quantiser matrices the encoder loads (user_iquant, user_niquant): an entry of 0 is forbidden
// in the stream and divides by zero, and an entry too small for its coefficient overflows the
// quantiser's 16-bit reciprocal tables. One message per matrix, naming its first bad entry.
bool check_matrices(check_context& c) {
  const mpeg_v_settings& s = c.s;
  struct matrix_rule {
    bool used;
    const uint8_t* q;
    int32_t code;
    const char* format;
  };
  // The rules point into the record's own matrices, so nothing is copied. The index j selects both
  // the matrix entry and dct_scale, so the two must use the same coefficient order.
  const matrix_rule rules[2] = {
      {s.user_iquant != 0, s.intra_q, 0x20043, "V303:Invalid video intra_q[%d] (%d), range is %d .. 255"},
      {s.user_niquant != 0, s.inter_q, 0x20044, "V304:Invalid video inter_q[%d] (%d), range is %d .. 255"},
  };
  for (const matrix_rule& r : rules) {
    // A matrix that is not loaded may hold anything, zeros included.
    if (!r.used) continue;
    for (int j = 0; j < 64; ++j) {
      if (matrix_entry_fits(j, r.q[j])) continue;
      if (c.fail(r.code, r.format, j, static_cast<int32_t>(r.q[j]), smallest_fitting_entry(j))) return true;
      // Reached only in continue mode; it ends this matrix, and the loop goes on to the next one.
      break;
    }
  }
  return false;
}

}  // namespace

// Stands in wherever no printer is given, so fail() can call print without a null test.
void ignore_message(const char*, ...) {}

bool check_constrained_parameters(check_context& c) {
  const mpeg_v_settings& s = c.s;
  const int32_t flag = s.constrained_parameters_flag;
  // Any nonzero flag turns the rules on, negative values included.
  if (flag == 0) return false;
  const int64_t w = s.horizontal_size, h = s.vertical_size;
  // Partial macroblocks count as whole ones. At 352 x 288 there are 22 x 18 = 396, and 25 fps
  // gives 9900 per second, both exactly at the limit and accepted. A 720 x 576 picture passes the
  // width and height tests but has 1620 macroblocks and fails.
  const int64_t mbs = ((w + 15) / 16) * ((h + 15) / 16);
  const double fps = frame_rate_of_code(s.frame_rate_code);
  if ((w > 768 || h > 576 || mbs > 396 || static_cast<double>(mbs) * fps > 9900.0 || s.frame_rate_code > 5) &&
      c.fail(0x20030, "V139:Invalid video constrained parameters setting (%d) for width/height/frame rate", flag))
    return true;
  const double rate = s.bit_rate_mode == 1 ? s.bit_rate : s.max_bit_rate;
  if (rate > 1856000.0 &&
      c.fail(0x20009, "V140:Invalid video bit rate(%d)/constrained(%d) combination, must be <= %d", print_int(rate),
             flag, 1856000))
    return true;
  if (s.vbv_buffer_size > 20 &&
      c.fail(0x2000D, "V141:Invalid video vbv buffer(%d)/constrained(%d) combination, must be <= 20",
             s.vbv_buffer_size, flag))
    return true;
  const int32_t entries = used_motion_entries(s);
  for (int32_t k = 0; k < entries; ++k) {
    const mpeg_v_motion_data& e = s.motion_data[k];
    // An f_code of 4 corresponds to a search range of at most 63 by range_limit, so wider ranges
    // need the flag to be 0.
    if (e.forw_hor_f_code > 4 &&
        c.fail(0x20017, "V142:Invalid video motion_data[%d].forw_hor_f_code (%d) for MPEG1, must be <= 4", k,
               e.forw_hor_f_code))
      return true;
    if (e.forw_vert_f_code > 4 &&
        c.fail(0x20018, "V143:Invalid video motion_data[%d].forw_vert_f_code (%d) for MPEG1, must be <= 4", k,
               e.forw_vert_f_code))
      return true;
    if (k == 0) continue;
    if (e.back_hor_f_code > 4 &&
        c.fail(0x2001B, "V144:Invalid video motion_data[%d].back_hor_f_code (%d) for MPEG1, must be <= 4", k,
               e.back_hor_f_code))
      return true;
    if (e.back_vert_f_code > 4 &&
        c.fail(0x2001C, "V145:Invalid video motion_data[%d].back_vert_f_code (%d) for MPEG1, must be <= 4", k,
               e.back_vert_f_code))
      return true;
  }
  return false;
}

int32_t check_video_settings(const mpeg_v_settings* set, uint32_t options, mpeg_v_printer print) {
  // The context lives on the stack and refers to the record without copying it, so separate calls
  // share no state through it.
  check_context c{*set, options, print ? print : ignore_message};
  using group = bool (*)(check_context&);
  // The order decides which code is returned, since the first violation wins: plain ranges come
  // before the rules that combine fields. The lambda captures nothing, so it converts to a plain
  // function pointer, and it sends each stream family to its own rules.
  static constexpr group kGroups[] = {
      check_type_and_gop,
      check_stream_parameters,
      check_picture_size,
      [](check_context& cc) { return cc.mpeg1() ? check_constrained_parameters(cc) : check_profile_and_level(cc); },
      check_syntax_family,
      check_structure,
      check_matrices,
  };
  for (group g : kGroups)
    if (g(c)) return c.first_code;
  // Reached when no group asked to stop, so in continue mode the format rules run even after
  // general errors. Their codes are returned only if no general rule failed before them.
  if (!(options & MPEG_V_CHECK_GENERAL_ONLY)) check_format_rules(c);
  return c.first_code;
}

namespace {

// The caller's lookup function is asked for a printer by name. A null lookup or a null answer
// gives the silent printer, so the result is never null. The cast requires that the function found
// really has the mpeg_v_printer signature.
mpeg_v_printer error_printer_of(resource_lookup lookup) {
  if (!lookup) return ignore_message;
  auto p = reinterpret_cast<mpeg_v_printer>(lookup("err_printf"));
  return p ? p : ignore_message;
}

int32_t check_with_printer(mpeg_v_printer print, const mpeg_v_settings* set, uint32_t options) {
  // This must come first, because check_video_settings dereferences the record straight away.
  if (!set) {
    print("V165:Invalid mpeg_v_settings parameter");
    return MPEG_V_CHECK_NULL_RECORD;
  }
  return check_video_settings(set, options, print);
}

}  // namespace

// The only exported entry that passes on option bits, so continue mode and general-only checks are
// available through it alone. The last argument is ignored.
ZANDU_EXPORT int32_t mpegOutVideoChkSettings(resource_lookup lookup, const mpeg_v_settings* set, uint32_t options,
                                             int32_t /*reserved*/) {
  return check_with_printer(error_printer_of(lookup), set, options);
}

// Options of 0 mean that the check stops at the first violation and includes the format rules. No
// message is shown; the caller gets only the code.
ZANDU_EXPORT int32_t mpegOutVideoCheckSettings(const mpeg_v_settings* set) {
  return check_with_printer(ignore_message, set, 0);
}

ZANDU_EXPORT int32_t mpegOutVideoCheckFirst(resource_lookup lookup, const mpeg_v_settings* set) {
  return check_with_printer(error_printer_of(lookup), set, 0);
}

// Returns 0 on every call; mpegOutVideoCheckFirst keeps its context local, so no position is left
// from which a check could resume.
ZANDU_EXPORT int32_t mpegOutVideoCheckNext(void) { return 0; }

ZANDU_EXPORT const char* mpegOutVideoGetLastErrString(void) { return ""; }

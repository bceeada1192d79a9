// Compliance rules of the disc formats: VideoCD, SuperVCD, DVD-Video and DVD-VR (MPEG-2 and
// MPEG-1), HD DVD and BD-HDMV. One row per rule, in reporting order.
#include "settings/checker.h"
#include "settings/compliance_rules.h"

namespace {

// Turns the encoding rules of each disc format into constant tables that a caller walks row by
// row. A row pairs a code and message with two captureless functions over the same format_view:
// one says whether the record breaks the rule, the other builds the message arguments. The small
// accessors ahead of the tables keep those expressions short, and rows sit in reporting order, so
// moving one changes what is reported first. The tables stay private to the translation unit and
// leave it through the format_rule_set objects at the end. MPEG-1 DVD also attaches a step that
// runs after its rows.
bool display_ext(const format_view& v) { return v.s.write_sequence_display_ext != 0; }
// Guards the DVD rows on the frame centre offsets: with the extension not written, those fields
// are not tested, whatever they hold.
bool picture_display_ext(const format_view& v) { return v.s.write_picture_display_ext != 0; }
// Any mode other than 1 counts as variable. The bit rate rows come in pairs split by this test, so
// a record is held to either bit_rate or max_bit_rate, not to both.
bool cbr(const format_view& v) { return v.s.bit_rate_mode == 1; }
// For messages only. The rows compare the raw field with a floating-point limit, so the converted
// value does not decide whether a rule is broken.
int32_t bit_rate(const format_view& v) { return print_int(v.s.bit_rate); }
// Printed by the variable bit rate rows V108 and V126. The VCD row prints v.rate instead, which
// already holds whichever of the two rates applies.
int32_t max_bit_rate(const format_view& v) { return print_int(v.s.max_bit_rate); }
// The meaning of the code depends on the table that reads it. In the MPEG-2 tables 2 is 4:3 and 3
// is 16:9; in the MPEG-1 DVD table 4:3 is 12 for NTSC and 8 for PAL, and 16:9 is 6 or 3. Don't
// carry a list of accepted values from one table to the other.
int32_t ar(const format_view& v) { return v.s.aspect_ratio; }
// In the DVD table each row that uses this width tests display_ext first. Keep that guard when
// adding one there, or a record that writes no extension would be judged by a field it doesn't
// use.
int32_t dw(const format_view& v) { return v.s.display_horizontal_size; }
// 0 means no pulldown. As the HD DVD rows use the other values, 1 and 2 are 3:2 and 2:3, 4 and 5
// are 3:2p and 2:3p, and 6 and 7 are 2:2 and 2:2p.
int32_t pulldown(const format_view& v) { return v.s.pulldown_flag; }
// MPEG-2 counts this offset in sixteenths of a sample. The limit 1440 for width 720 is thus 90
// samples, half of the 180 between the picture and a display width of 540; for 704 it is (704 -
// 540) / 2 * 16 = 1312.
int32_t h_offset(const format_view& v) { return v.s.frame_centre_horizontal_offset; }
// The limits themselves are allowed: with 1440, an offset of -1440 passes and 1441 does not. A
// limit of 0 would reject every nonzero offset, which is why V256 first checks that
// dvd_vr_offset_limit is not 0 for the width.
bool offset_outside(const format_view& v, int32_t limit) { return h_offset(v) < -limit || h_offset(v) > limit; }

// Offset limits of the DVD-VR widths that V256 covers; 0 for the other widths.
int32_t dvd_vr_offset_limit(int32_t w) { return w == 544 ? 1080 : w == 480 ? 960 : w == 352 ? 656 : 0; }

// The height rows share code 0x102 and are split by line system. Since pal is also true for an
// invalid system, a bad frame rate breaks V089 and the height is then still measured against 288.
// The rate row reads v.rate, so a variable bit rate record breaks V093 and has its maximum rate
// held to the same range: 1150000 passes, 1152000 is above 1151929 and breaks V094. Writing the
// range as a negated "inside" test also makes a NaN rate break the rule.
constexpr compliance_rule kVideoCd[] = {
    RULE(0x100, "V089:Invalid video frame rate (%.2ffps) for VCD, should be 23.976fps, 25fps or 29.97fps",
         v.system_invalid, fps_arg(v.fps)),
    RULE(0x102, "V091:Invalid video vertical size (%d) for VCD, should be 240", v.ntsc && v.h != 240, args(v.h)),
    RULE(0x102, "V090:Invalid video vertical size (%d) for VCD, should be 288", v.pal && v.h != 288, args(v.h)),
    RULE(0x101, "V092:Invalid video horizontal size (%d) for VCD, should be 352", v.w != 352, args(v.w)),
    RULE(0x103, "V093:Invalid video bitrate mode (VBR) for VCD, should be CBR", !cbr(v), args()),
    RULE(0x104, "V094:Invalid video bit rate (%d) for VCD, range is %d .. %d",
         !(v.rate >= 1140000.0 && v.rate <= 1151929.0), args(print_int(v.rate), 1140000, 1151929)),
};

constexpr compliance_rule kSuperVcd[] = {
    RULE(0x800, "V095:Invalid video frame rate (%.2ffps) for SVCD, should be 25fps or 29.97fps", v.system_invalid,
         fps_arg(v.fps)),
    RULE(0x801, "V098:Invalid video I frame distance (%d) for NTSC SVCD, should be <= 18", v.ntsc && v.n > 18,
         args(v.n)),
    RULE(0x802, "V099:Invalid video vertical size (%d) for NTSC SVCD, should be 480", v.ntsc && v.h != 480,
         args(v.h)),
    RULE(0x801, "V096:Invalid video I frame distance (%d) for PAL SVCD, should be <= 15", v.pal && v.n > 15,
         args(v.n)),
    RULE(0x802, "V097:Invalid video vertical size (%d) for PAL SVCD, should be 576", v.pal && v.h != 576,
         args(v.h)),
    RULE(0x803, "V100:Invalid video horizontal size (%d) for SVCD, should be 480", v.w != 480, args(v.w)),
    RULE(0x804, "V101:Invalid video P frame distance (%d) for SVCD, should be <= 3", v.m > 3, args(v.m)),
    RULE(0x805, "V102:Invalid video profile for SVCD, should be main", v.s.profile != 4, args()),
    RULE(0x806, "V103:Invalid video level for SVCD, should be main", v.s.level != 8, args()),
    RULE(0x807, "V104:Invalid video svcd embed SVCD user blocks settings (%d), should be 1",
         v.s.embed_svcd_user_blocks != 1, args(v.s.embed_svcd_user_blocks)),
    RULE(0x808, "V105:Invalid video progressive sequence (%d) for SVCD, should be 0", v.s.progressive_sequence != 0,
         args(v.s.progressive_sequence)),
    RULE(0x809, "V106:Invalid video aspect ratio for SVCD, should be 4:3 or 16:9", !one_of(ar(v), {2, 3}), args()),
    RULE(0x80A, "V107:Invalid video bit rate (%d) for SVCD, should be <= %d", cbr(v) && v.s.bit_rate > 2646848.0,
         args(bit_rate(v), 2646848)),
    RULE(0x80B, "V108:Invalid video maximum bit rate (%d) for SVCD, should be <= %d",
         !cbr(v) && v.s.max_bit_rate > 2646848.0, args(max_bit_rate(v), 2646848)),
    RULE(0x80C, "V109:Invalid video vbv buffer size (%d) for SVCD, should be <= 112", v.s.vbv_buffer_size > 112,
         args(v.s.vbv_buffer_size)),
};

// MPEG-2 DVD-Video (type 4) and DVD-VR (type 14).
constexpr compliance_rule kDvd[] = {
    RULE(0x4000, "V110:Invalid video frame rate (%.2f) for DVD, should be 25fps or 29.97fps", v.system_invalid,
         fps_arg(v.fps)),
    RULE(0x4001, "V115:Invalid video I frame distance (%d) for NTSC DVD, should be <= 18", v.ntsc && v.n > 18,
         args(v.n)),
    RULE(0x4003, "V116:Invalid video vertical size (%d) for NTSC DVD, should be 480 or 240",
         v.ntsc && !one_of(v.h, {240, 480}), args(v.h)),
    RULE(0x4004,
         "V117:Invalid video transfer characteristics for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M",
         v.ntsc && display_ext(v) && !one_of(v.s.transfer_characteristics, {4, 6}), args()),
    RULE(0x4005, "V118:Invalid video color primaries for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M",
         v.ntsc && display_ext(v) && !one_of(v.s.color_primaries, {4, 6}), args()),
    RULE(0x4001, "V111:Invalid video I frame distance (%d) for PAL DVD, should be <= 15", v.pal && v.n > 15,
         args(v.n)),
    RULE(0x4003, "V112:Invalid video vertical size (%d) for PAL DVD, should be 576 or 288",
         v.pal && !one_of(v.h, {288, 576}), args(v.h)),
    RULE(0x4004, "V113:Invalid video transfer characteristics for PAL DVD, should be ITU-R BT.470-2 System B,G",
         v.pal && display_ext(v) && v.s.transfer_characteristics != 5, args()),
    RULE(0x4005, "V114:Invalid video color primaries for PAL DVD, should be ITU-R BT.470-2 System B,G",
         v.pal && display_ext(v) && v.s.color_primaries != 5, args()),
    RULE(0x4007, "V120:Invalid video profile for DVD, should be simple or main", !one_of(v.s.profile, {4, 5}),
         args()),
    RULE(0x4008, "V121:Invalid video level for DVD, should be main", v.s.level != 8, args()),
    RULE(0x4011, "V166:Invalid write sequence header setting (disabled) for DVD, should be enabled",
         v.s.write_sequence_every_gop == 0, args()),
    RULE(0x4009,
         "V122:Invalid video progressive sequence(%d)/vertical size(%d) combination for DVD, progressive sequence "
         "should be 1",
         v.h == 240 && v.s.progressive_sequence == 0, args(0, 240)),
    RULE(0x400A, "V123:Invalid video aspect ratio for DVD, should be 4:3 or 16:9", !one_of(ar(v), {2, 3}), args()),
    RULE(0x400A,
         "V124:Invalid video aspect ratio/horizontal size(%d) combination for DVD, aspect ratio should be 4:3",
         ar(v) == 3 && v.w == 352 && v.h < 480, args(352)),
    RULE(0x400B, "V125:Invalid video bit rate (%d) for DVD, should be <= %d", cbr(v) && v.s.bit_rate > 9800000.0,
         args(bit_rate(v), 9800000)),
    RULE(0x400C, "V126:Invalid video maximum bit rate (%d) for DVD, should be <= %d",
         !cbr(v) && v.s.max_bit_rate > 9800000.0, args(max_bit_rate(v), 9800000)),
    // By picture width.
    RULE(0x400D,
         "V127:Invalid video horizontal size(%d)/display horizontal size(%d) combination for DVD, display size "
         "should be 720 or 540",
         one_of(v.w, {720, 704}) && display_ext(v) && !one_of(dw(v), {720, 540}), args(v.w, dw(v))),
    RULE(0x4002, "V130:Invalid video horizontal size (%d) for DVD, should be 720, 704 or 352",
         v.type == MPEG_TYPE_DVD ? !one_of(v.w, {720, 704, 352}) : !one_of(v.w, {720, 704, 544, 480, 352}),
         args(v.w)),
    RULE(0x4015,
         "V255:Invalid video horizontal size(%d)/display horizontal size(%d) combination for DVD-VR, display size "
         "should be %d or %d",
         v.type == MPEG_TYPE_DVD_VR && one_of(v.w, {544, 480}) && display_ext(v) && !one_of(dw(v), {480, 540}),
         args(v.w, dw(v), 480, 540)),
    RULE(0x4015,
         "V255:Invalid video horizontal size(%d)/display horizontal size(%d) combination for DVD-VR, display size "
         "should be %d or %d",
         v.type == MPEG_TYPE_DVD_VR && v.w == 352 && display_ext(v) && !one_of(dw(v), {270, 360}),
         args(352, dw(v), 270, 360)),
    RULE(0x400D,
         "V129:Invalid video horizontal size(%d)/display horizontal size(%d) combination for DVD, display size "
         "should be 352 or 360",
         v.type == MPEG_TYPE_DVD && v.w == 352 && display_ext(v) && !one_of(dw(v), {352, 360}), args(v.w, dw(v))),
    RULE(0x4002,
         "V128:Invalid video horizontal size(%d)/vertical size(%d) combination for DVD, vertical size should be "
         "480 or 576",
         (one_of(v.w, {720, 704}) || (v.type == MPEG_TYPE_DVD_VR && one_of(v.w, {544, 480}))) &&
             !one_of(v.h, {480, 576}),
         args(v.w, v.h)),
    // Picture display extension.
    RULE(0x400E,
         "V131:Invalid video horizontal size(%d)/frame centre horizontal offset(%d) combination for DVD, offset "
         "range is -1440 .. 1440",
         picture_display_ext(v) && v.w == 720 && offset_outside(v, 1440), args(v.w, h_offset(v))),
    RULE(0x400E,
         "V132:Invalid video horizontal size(%d)/frame centre horizontal offset(%d) combination for DVD, offset "
         "range is -1312 .. 1312",
         picture_display_ext(v) && v.w == 704 && offset_outside(v, 1312), args(v.w, h_offset(v))),
    RULE(0x4016,
         "V256:Invalid video horizontal size(%d)/frame centre horizontal offset(%d) combination for DVD-VR, offset "
         "range is %d .. %d",
         picture_display_ext(v) && v.type == MPEG_TYPE_DVD_VR && dvd_vr_offset_limit(v.w) != 0 &&
             offset_outside(v, dvd_vr_offset_limit(v.w)),
         args(v.w, h_offset(v), -dvd_vr_offset_limit(v.w), dvd_vr_offset_limit(v.w))),
    RULE(0x400F, "V133:Invalid video frame centre vertical offset (%d) for DVD, should be 0",
         picture_display_ext(v) && v.s.frame_centre_vertical_offset != 0, args(v.s.frame_centre_vertical_offset)),
    // Sequence display extension.
    RULE(0x4006,
         "V119:Invalid video vertical size(%d)/display vertical size(%d) combination for DVD, they should be equal",
         display_ext(v) && v.h != v.s.display_vertical_size, args(v.h, v.s.display_vertical_size)),
    RULE(0x4010,
         "V134:Invalid video matrix coefficients for DVD, should be ITU-R BT.470-2 System B,G or SMPTE 170M",
         display_ext(v) && !one_of(v.s.matrix_coefficients, {5, 6}), args()),
};

// MPEG-1 DVD-Video (type 13) and DVD-VR (type 15).
constexpr compliance_rule kMpeg1Dvd[] = {
    RULE(0x4000, "V110:Invalid video frame rate (%.2f) for DVD, should be 25fps or 29.97fps", v.system_invalid,
         fps_arg(v.fps)),
    RULE(0x4012, "V248:Invalid video horizontal size (%d) for MPEG-1 DVD, should be 352", v.w != 352, args(v.w)),
    RULE(0x4001, "V115:Invalid video I frame distance (%d) for NTSC DVD, should be <= 18", v.ntsc && v.n > 18,
         args(v.n)),
    RULE(0x4014, "V252:Invalid video vertical size (%d) for MPEG-1 NTSC DVD, should be 240", v.ntsc && v.h != 240,
         args(v.h)),
    RULE(0x4013, "V253:Invalid video aspect ratio for MPEG-1 NTSC DVD, should be 12(4:3)",
         v.ntsc && v.type == MPEG_TYPE_DVD_MPEG1 && ar(v) != 12, args()),
    RULE(0x4013, "V254:Invalid video aspect ratio for MPEG-1 NTSC DVD-VR, should be 12(4:3) or 6(16:9)",
         v.ntsc && v.type == MPEG_TYPE_DVD_VR_MPEG1 && !one_of(ar(v), {6, 12}), args()),
    RULE(0x4001, "V111:Invalid video I frame distance (%d) for PAL DVD, should be <= 15", v.pal && v.n > 15,
         args(v.n)),
    RULE(0x4014, "V249:Invalid video vertical size (%d) for MPEG-1 PAL DVD, should be 288", v.pal && v.h != 288,
         args(v.h)),
    RULE(0x4013, "V250:Invalid video aspect ratio for MPEG-1 PAL DVD, should be 8(4:3)",
         v.pal && v.type == MPEG_TYPE_DVD_MPEG1 && ar(v) != 8, args()),
    RULE(0x4013, "V251:Invalid video aspect ratio for MPEG-1 PAL DVD-VR, should be 8(4:3) or 3(16:9)",
         v.pal && v.type == MPEG_TYPE_DVD_VR_MPEG1 && !one_of(ar(v), {3, 8}), args()),
    RULE(0x4011, "V166:Invalid write sequence header setting (disabled) for DVD, should be enabled",
         v.s.write_sequence_every_gop == 0, args()),
    // Constant bit rate wants the constrained flag, variable bit rate wants it clear.
    RULE(0x4017, "V257:Invalid constrained parameters flag (%d) for MPEG-1 DVD, should be %d",
         cbr(v) ? v.s.constrained_parameters_flag == 0 : v.s.constrained_parameters_flag != 0,
         args(v.s.constrained_parameters_flag, cbr(v) ? 1 : 0)),
};

// Last, the MPEG-1 DVD types must meet the constrained parameters whatever the record's flag
// says: the general sub-check runs on a copy with the flag set. Its codes lie in the error
// range although they come from the compliance layer.
bool mpeg1_dvd_constrained_parameters(check_context& c) {
  // Work on a copy, so that the flag forced on below does not reach the record held by c.
  mpeg_v_settings copy = c.s;
  // This holds for variable bit rate too: V257 wants the record's own flag clear there, yet the
  // stream must still keep within the constrained parameters.
  copy.constrained_parameters_flag = 1;
  // The second context takes the same options and print as c, but records its first code
  // separately, so the result has to be carried back by hand.
  check_context sub{copy, c.options, c.print};
  // Keep the result instead of returning at once: the first code must be handed back even when the
  // sub-check asks to stop.
  const bool stop = check_constrained_parameters(sub);
  // The earliest code wins. If c already holds 0x4012 from the width rule, a code found by the
  // sub-check does not replace it; only a context with no code yet takes it over.
  if (c.first_code == 0) c.first_code = sub.first_code;
  // True asks the code that runs the rule set to stop, as format_rule_set::after requires.
  return stop;
}

// HD DVD (type 25): every rule has code 0x19000. The rules go by picture width; within a
// width, those with pulldown and those without are exclusive.
constexpr int32_t kHdDvd = 0x19000;
// These macros give rows for different widths the same message text. Arguments must match the
// placeholders in number, order and type; here that is one text. message_arg stores just the
// pointer, so pass string literals or text that lives as long as the message is needed.
#define V503 "V503:Invalid aspect ratio, should be %s"
#define V505 "V505:Invalid aspect ratio, should be 16:9 or 4:3"
// Used when pulldown is 0 and the pair of frame rate code and height is not among those the width
// allows.
#define V507 "V507:Invalid frame rate and vertical size combination"
// Used with "None", for heights at which a width allows no pulldown at all.
#define V510 "V510:Invalid pulldown flag, should be %s"
// Needs two texts in each row that uses it; the accepted values differ by width, height and
// sometimes frame rate code.
#define V511 "V511:Invalid pulldown flag, should be %s or %s"
// Reported when pulldown is set but the coded rate is not its source rate: code 1 is expected for
// "23.97" and code 3 for "25".
#define V512 "V512:Invalid frame rate/pulldown combination, should be %s"
// Serves 960, 1440 and 1920 without pulldown. Their single height has its own row, V502, so the
// rate can be tested alone here.
#define V504 "V504:Invalid frame rate, should be 29.97 or 25.0"
#define V502 "V502:Invalid video vertical size(%d), should be 1080"

// 720 and 704 share all their HD DVD rows, so a change to one of those rows affects both widths.
bool sd_wide(const format_view& v) { return one_of(v.w, {720, 704}); }
// 544 and 480 share their rows except V503, where the display width that calls for 4:3 is 405 for
// 544 and 360 for 480.
bool sd_narrow(const format_view& v) { return one_of(v.w, {544, 480}); }
// Here the display width must be read together with the picture width: 1440 calls for 16:9 when
// the picture is 1440 wide, but for 4:3 when it is 1920 wide.
bool hd_wide(const format_view& v) { return one_of(v.w, {1440, 1920}); }
// Leaves out the progressive variants 4 and 5. It is also false for 0, so each row that negates it
// first tests that pulldown is set; without that, a record with no pulldown would break V511.
bool film_pulldown(const format_view& v) { return one_of(pulldown(v), {1, 2}); }

// Each row carries its own width test, so a new width needs its own rows and an entry in the V509
// list, or it is still reported as invalid. Take 720x480 with pulldown 1 and rate code 4: V511
// passes, V512 breaks because code 1 is wanted, and V507 stays silent. With pulldown 0, code 4
// passes V507 and code 1 breaks it. V507 lists the allowed pairs, so at 720x500 without pulldown
// both V508 and V507 break.
constexpr compliance_rule kHdDvdRows[] = {
    RULE(kHdDvd, "V500:Invalid video profile for HD DVD, should be main or simple", !one_of(v.s.profile, {4, 5}),
         args()),
    RULE(kHdDvd, "V501:Invalid video level for HD DVD, should be high or main", !one_of(v.s.level, {4, 8}), args()),
    // 720 or 704.
    RULE(kHdDvd, "V508:Invalid video vertical size(%d), should be 480 or 576", sd_wide(v) && !one_of(v.h, {480, 576}),
         args(v.h)),
    RULE(kHdDvd, V505, sd_wide(v) && !one_of(ar(v), {2, 3}), args()),
    RULE(kHdDvd, V503, sd_wide(v) && dw(v) == 540 && ar(v) != 2, args("4:3")),
    RULE(kHdDvd, V511, sd_wide(v) && pulldown(v) != 0 && v.h == 480 && !one_of(pulldown(v), {1, 2, 4, 5}),
         args("3:2 (3:2p)", "2:3 (2:3p)")),
    RULE(kHdDvd, V512, sd_wide(v) && pulldown(v) != 0 && v.h == 480 && v.code != 1, args("23.97")),
    RULE(kHdDvd, V511, sd_wide(v) && pulldown(v) != 0 && v.h == 576 && !one_of(pulldown(v), {6, 7}),
         args("2:2", "2:2p")),
    RULE(kHdDvd, V512, sd_wide(v) && pulldown(v) != 0 && v.h == 576 && v.code != 3, args("25")),
    RULE(kHdDvd, V507,
         sd_wide(v) && pulldown(v) == 0 &&
             !((one_of(v.code, {4, 7}) && v.h == 480) || (one_of(v.code, {3, 6}) && v.h == 576)),
         args()),
    // 544 or 480.
    RULE(kHdDvd, "V514:Invalid video vertical size(%d), should be %s or %s", sd_narrow(v) && !one_of(v.h, {480, 576}),
         args(v.h, "480", "576")),
    RULE(kHdDvd, V505, sd_narrow(v) && !one_of(ar(v), {2, 3}), args()),
    RULE(kHdDvd, V503,
         ((v.w == 544 && dw(v) == 405) || (v.w == 480 && dw(v) == 360)) && ar(v) != 2, args("4:3")),
    RULE(kHdDvd, V510, sd_narrow(v) && pulldown(v) != 0 && v.h != 480, args("None")),
    RULE(kHdDvd, V511, sd_narrow(v) && pulldown(v) != 0 && v.h == 480 && !film_pulldown(v), args("3:2", "2:3")),
    RULE(kHdDvd, V512, sd_narrow(v) && pulldown(v) != 0 && v.h == 480 && v.code != 1, args("23.97")),
    RULE(kHdDvd, V507,
         sd_narrow(v) && pulldown(v) == 0 && !((v.code == 4 && v.h == 480) || (v.code == 3 && v.h == 576)), args()),
    // 352.
    RULE(kHdDvd, "V515:Invalid video vertical size(%d), should be %s, %s, %s or %s",
         v.w == 352 && !one_of(v.h, {240, 288, 480, 576}), args(v.h, "240", "288", "480", "576")),
    RULE(kHdDvd, V505, v.w == 352 && !one_of(ar(v), {2, 3}), args()),
    RULE(kHdDvd, V503, v.w == 352 && dw(v) == 270 && ar(v) != 2, args("4:3")),
    RULE(kHdDvd, V510, v.w == 352 && pulldown(v) != 0 && !one_of(v.h, {480, 240}), args("None")),
    RULE(kHdDvd, V511, v.w == 352 && pulldown(v) != 0 && one_of(v.h, {480, 240}) && !film_pulldown(v),
         args("3:2", "2:3")),
    RULE(kHdDvd, V512, v.w == 352 && pulldown(v) != 0 && one_of(v.h, {480, 240}) && v.code != 1, args("23.97")),
    RULE(kHdDvd, V507,
         v.w == 352 && pulldown(v) == 0 &&
             !((v.code == 4 && one_of(v.h, {240, 480})) || (v.code == 3 && one_of(v.h, {288, 576}))),
         args()),
    // 1280.
    RULE(kHdDvd, "V506:Invalid video vertical size(%d), should be 1080 or 720", v.w == 1280 && !one_of(v.h, {720, 1080}),
         args(v.h)),
    RULE(kHdDvd, V503, v.w == 1280 && dw(v) == 1280 && ar(v) != 3, args("16:9")),
    RULE(kHdDvd, V503, v.w == 1280 && dw(v) == 960 && ar(v) != 2, args("4:3")),
    RULE(kHdDvd, V511, v.w == 1280 && pulldown(v) != 0 && v.h == 720 && v.code == 1 && !one_of(pulldown(v), {4, 5}),
         args("3:2p", "2:3p")),
    RULE(kHdDvd, V511, v.w == 1280 && pulldown(v) != 0 && v.h == 720 && v.code == 3 && !one_of(pulldown(v), {6, 7}),
         args("2:2p", "2:2p")),
    RULE(kHdDvd, "V513:Invalid frame rate/pulldown combination, should be %s or %s",
         v.w == 1280 && pulldown(v) != 0 && v.h == 720 && !one_of(v.code, {1, 3}), args("23.97", "25")),
    RULE(kHdDvd, V511, v.w == 1280 && pulldown(v) != 0 && v.h == 1080 && !film_pulldown(v), args("3:2", "2:3")),
    RULE(kHdDvd, V512, v.w == 1280 && pulldown(v) != 0 && v.h == 1080 && v.code != 1, args("23.97")),
    RULE(kHdDvd, V507,
         v.w == 1280 && pulldown(v) == 0 &&
             !((one_of(v.code, {3, 4}) && v.h == 1080) || (one_of(v.code, {6, 7}) && v.h == 720)),
         args()),
    // 960.
    RULE(kHdDvd, V502, v.w == 960 && v.h != 1080, args(v.h)),
    RULE(kHdDvd, V505, v.w == 960 && !one_of(ar(v), {2, 3}), args()),
    RULE(kHdDvd, V503, v.w == 960 && dw(v) == 960 && ar(v) != 3, args("16:9")),
    RULE(kHdDvd, V503, v.w == 960 && dw(v) == 720 && ar(v) != 2, args("4:3")),
    RULE(kHdDvd, V511, v.w == 960 && pulldown(v) != 0 && v.h == 1080 && !film_pulldown(v), args("3:2", "2:3")),
    RULE(kHdDvd, V512, v.w == 960 && pulldown(v) != 0 && v.h == 1080 && v.code != 1, args("23.97")),
    RULE(kHdDvd, V504, v.w == 960 && pulldown(v) == 0 && !one_of(v.code, {3, 4}), args()),
    // 1440 and 1920.
    RULE(kHdDvd, V502, hd_wide(v) && v.h != 1080, args(v.h)),
    RULE(kHdDvd, V503, hd_wide(v) && dw(v) == v.w && ar(v) != 3, args("16:9")),
    RULE(kHdDvd, V503, hd_wide(v) && dw(v) == (v.w == 1440 ? 1080 : 1440) && ar(v) != 2, args("4:3")),
    RULE(kHdDvd, V511, hd_wide(v) && pulldown(v) != 0 && !film_pulldown(v), args("3:2", "2:3")),
    RULE(kHdDvd, V512, hd_wide(v) && pulldown(v) != 0 && v.code != 1, args("23.97")),
    RULE(kHdDvd, V504, hd_wide(v) && pulldown(v) == 0 && !one_of(v.code, {3, 4}), args()),
    // Any other width.
    RULE(kHdDvd, "V509:Invalid horizontal size (%d)", !one_of(v.w, {720, 704, 544, 480, 352, 1280, 960, 1440, 1920}),
         args(v.w)),
};

#undef V503
#undef V505
#undef V507
#undef V510
#undef V511
#undef V512
#undef V504
#undef V502

// BD-HDMV (types 26 and 27): every rule has code 0x19500. Rules by picture width.
constexpr int32_t kBd = 0x19500;
// As with the HD DVD texts, the macro exists only for the table below and is undefined after it.
#define V805 "V805:Invalid aspect ratio, should be %s"
// This and the next two messages print the number bd_colour returns, the same one the row compares
// with.
#define V810 "V810:Invalid color primaries, should be %d"
#define V811 "V811:Invalid transfer characteristics, should be %d"
#define V812 "V812:Invalid matrix coefficients, should be %d"

// Colour description a width and height of BD-HDMV wants; 0 where none is checked.
int32_t bd_colour(const format_view& v) {
  // Height plays no part for these widths, so a 1280 picture with a wrong height breaks V803 and
  // still has its colour description checked against 1.
  if (v.w == 1280 || v.w == 1440 || v.w == 1920) return 1;
  // 720x480 wants 6 and 720x576 wants 5. Any other height gives 0, which leaves the fault to the
  // height rule V804 instead of adding colour messages for an unknown line system.
  if (v.w == 720) return v.h == 480 ? 6 : v.h == 576 ? 5 : 0;
  // Other widths are reported by V809, and 0 keeps the three colour rows silent for them.
  return 0;
}

// One value from bd_colour serves primaries, transfer and matrix alike, so 720x480 with all three
// set to 5 breaks V810, V811 and V812, each asking for 6. The colour rows test that the value is
// not 0 before comparing; otherwise an unsupported size would be told to use 0. The aspect ratio
// test for 1440 and 1920 applies only when the display width is 1920 or 1440, while for 1280 it
// applies at any display width. Both 1 and 3 pass as 16:9 there.
constexpr compliance_rule kBdHdmvRows[] = {
    RULE(kBd, "V800:Invalid video profile for BD-HDMV, should be main", v.s.profile != 4, args()),
    RULE(kBd, "V801:Invalid video level for BD-HDMV, should be high or main", !one_of(v.s.level, {4, 8}), args()),
    RULE(kBd, "V803:Invalid video vertical size(%d), should be 720", v.w == 1280 && v.h != 720, args(v.h)),
    RULE(kBd, V805, v.w == 1280 && !one_of(ar(v), {1, 3}), args("16:9")),
    RULE(kBd, "V804:Invalid video vertical size(%d), should be 480 or 576", v.w == 720 && !one_of(v.h, {480, 576}),
         args(v.h)),
    RULE(kBd, "V806:Invalid aspect ratio, should be 16:9 or 4:3", v.w == 720 && !one_of(ar(v), {2, 3}), args()),
    RULE(kBd, "V802:Invalid video vertical size(%d), should be 1080", one_of(v.w, {1440, 1920}) && v.h != 1080,
         args(v.h)),
    RULE(kBd, V805, one_of(v.w, {1440, 1920}) && one_of(dw(v), {1920, 1440}) && !one_of(ar(v), {1, 3}),
         args("16:9")),
    // The colour rules close every width that has them.
    RULE(kBd, V810, bd_colour(v) != 0 && v.s.color_primaries != bd_colour(v), args(bd_colour(v))),
    RULE(kBd, V811, bd_colour(v) != 0 && v.s.transfer_characteristics != bd_colour(v), args(bd_colour(v))),
    RULE(kBd, V812, bd_colour(v) != 0 && v.s.matrix_coefficients != bd_colour(v), args(bd_colour(v))),
    RULE(kBd, "V809:Invalid horizontal size (%d)", !one_of(v.w, {1280, 720, 1440, 1920}), args(v.w)),
};

#undef V805
#undef V810
#undef V811
#undef V812

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this file. The span only points at the table, which has static storage
// and so outlives any use. The parts not given stay an empty span and a null step.
const format_rule_set kVideoCdRules{kVideoCd};
const format_rule_set kSuperVcdRules{kSuperVcd};
// Types 4 and 14 share this table, so a row meant for one must test v.type itself. A 544x480
// picture breaks V130 as type 4; as type 14 it passes, and V255 then wants a display width of 480
// or 540 if the display extension is written. Rows such as V122 and V124 print constants because
// their condition already fixes those values.
const format_rule_set kDvdRules{kDvd};
// The empty braces fill per_picture_type so that the function lands in the after member. Types 13
// and 15 differ only in the aspect ratio rows: NTSC code 6 passes for type 15 and breaks V253 for
// type 13.
const format_rule_set kMpeg1DvdRules{kMpeg1Dvd, {}, mpeg1_dvd_constrained_parameters};
const format_rule_set kHdDvdRules{kHdDvdRows};
// No row reads v.type, so types 26 and 27 get exactly the same checks.
const format_rule_set kBdHdmvRules{kBdHdmvRows};

// Compliance rules of the application formats: one row per rule (a preset record with one
// field moved out of its format's range gives that rule's code and message), every preset
// against its own format, and the evaluation order of the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture_printer.h"
#include "mpeg_v_settings.h"

namespace {

using mutation = void (*)(mpeg_v_settings&);

// Describes one expected violation: the record to start from, the edit that breaks it and the
// outcome. ROW and SHADOWED fill it by position, so the order of the fields matters. code, preset
// and pal share one type, and swapping them would still compile and only show up as failing rows.
struct compliance_row {
  // Compared as a complete string, with the "Vnnn:" prefix and the offending value in it, so a row
  // also pins how numbers are printed: frame rate code 1 must appear as 23.98, and a bit rate of
  // 30000000.5 as 30000000. The text is needed besides the code, since V128 and V130 both return
  // 0x4002.
  const char* message;  // the whole expected message
  // The code that belongs to the rule under test. It need not be unique: the HD DVD rows all share
  // 0x19000 and the BD-HDMV rows 0x19500, so there only the message tells one rule from another.
  // When a row names an earlier rule, the result is compared with earlier_code, because the first
  // violation found decides the return value.
  int32_t code;
  // Handed to preset_record as it is, so it may be a preset code or a raw type. CableLabs uses the
  // raw type because it has no preset code of its own.
  int32_t preset;
  int32_t pal;
  // A plain function pointer, which a lambda converts to only if it captures nothing. Each edit
  // therefore depends on nothing but the constants in its own row and the record it is given, and
  // rows cannot influence one another.
  mutation change;
  // A rule that no record can break without breaking an earlier one (a general rule or an
  // earlier rule of the format) names that rule: it is reported first, and the rule under
  // test follows it when the check goes on.
  const char* earlier = nullptr;  // "Vnnn:" prefix
  // The result expected when the earlier rule is reported first. Its size also tells check_row
  // which layer the earlier rule belongs to: 0x20028 of V079 is a general error, while 0x806 of
  // V103 is a format warning. It stays 0 for rows that expect their own rule to come first.
  int32_t earlier_code = 0;
};

// Field edits that keep the general rules satisfied.
void to_cbr(mpeg_v_settings& s, double rate) {
  // Mode 1 is constant bit rate. The mode and fixed_vbv_delay move as a pair, 1 with 0 here and 0
  // with 1 in to_vbr, so that the general rules still accept the record and the format rule is the
  // one that speaks.
  s.bit_rate_mode = 1;
  s.fixed_vbv_delay = 0;
  // In constant mode the format limits look at bit_rate; in variable mode they look at
  // max_bit_rate. That is why the DVD limit of 9800000 has two rows: V125 calls this helper with
  // 9900000, while V126 leaves the preset's mode alone and raises max_bit_rate to the same number.
  s.bit_rate = rate;
}

// Turns a record into a variable bit rate one with a consistent set of rates. Rows use it mainly
// on formats that demand a constant rate, such as D10, HDV HD2 and CableLabs, where the switch
// itself is the violation. The peak comes first and the average second, and the callers keep the
// average at or below the peak.
void to_vbr(mpeg_v_settings& s, double max, double avg) {
  s.bit_rate_mode = 0;
  s.fixed_vbv_delay = 1;
  // The rows pass a peak that the format itself would accept, for example 25000000 for the 25 Mbit
  // XDCAM preset. The change of mode is then the first thing wrong, and V615 is reported rather
  // than a rule about the rate.
  s.max_bit_rate = max;
  // An average equal to the peak is used as well: D10 gets 50000000 for both. The mode flag, not a
  // difference between the rates, is what makes the record variable.
  s.avg_bit_rate = avg;
  // Clears any minimum left by the base record. Without this a minimum from the preset could lie
  // above the new average or peak and make the rates contradict each other.
  s.min_bit_rate = 0;
}

// Marks the frames progressive but leaves progressive_sequence alone. The D10 rows depend on that
// difference: this helper leads to V715, the frame rule, while progressive_sequence leads to V714,
// the sequence rule, which is checked before it.
void progressive_frames(mpeg_v_settings& s) {
  s.progressive_frame = 1;
  // The three entries are the I, P and B settings, and all of them change so that no picture type
  // is left with field-based prediction in a progressive frame. On a D10 record this also breaks
  // V718, which wants 0, but V718 comes after V715 and so does not disturb a row that expects V715
  // first.
  s.frame_pred_dct_tab[0] = s.frame_pred_dct_tab[1] = s.frame_pred_dct_tab[2] = 1;
}

// Makes the whole sequence progressive, for formats that must be interlaced: SVCD (V105), HDV HD2
// (V285) and D10 (V714). The opposite direction needs no helper. Rows simply set
// progressive_sequence to 0, since an interlaced sequence may still hold progressive frames.
void progressive_sequence(mpeg_v_settings& s) {
  s.progressive_sequence = 1;
  // MPEG-2 wants top_field_first to be 0 in a progressive sequence that repeats no fields. A D10
  // record starts with 1, so without this line the general rules could object before the format
  // rule is reached. The cleared flag breaks V716 as well, but V714 is found first.
  s.topfirst = 0;
  // A progressive sequence may contain only progressive frames, and those must use frame
  // prediction and frame DCT. Setting the sequence flag alone would leave a record that
  // contradicts itself.
  progressive_frames(s);
}

// Motion data for a changed GOP, picture size or level.
void refit_motion(mpeg_v_settings& s) { mpegOutVideoPerformance(&s, 0, 16); }

// Changes the coded size only. The display size, level, rates and motion data keep the values of
// the preset, and some rows depend on this: V129 sets 352x288 and expects the message to show a
// display width of 720, which is what the DVD preset left there. A row that needs another display
// size sets it separately.
void set_size(mpeg_v_settings& s, int32_t w, int32_t h) {
  s.horizontal_size = w;
  s.vertical_size = h;
}

// A 352x288 Low-level picture at 25 Hz: the one size a level above Main takes.
void to_low_level(mpeg_v_settings& s) {
  // Levels count downwards in MPEG-2: 4 is High, 6 is High 1440, 8 is Main and 10 is Low. DVHS and
  // HDV HD1 accept the first, second and third of these, so Low is the one left to trigger V193
  // and V259. Everything set below brings the record inside the narrow limits of this level, so
  // that the general rules stay quiet.
  s.level = 10;
  // 352x288 is the largest picture the Low level allows. The base records are high-definition
  // ones, 1280x720, and would be refused by the general rules before the format's level rule could
  // be seen.
  set_size(s, 352, 288);
  // Code 3 is 25 Hz. The PAL DVHS preset runs at 50 Hz, and rates above 30 Hz are refused at the
  // Low level by the general rules. For the PAL HDV HD1 preset, which already runs at 25 Hz, the
  // line changes nothing.
  s.frame_rate_code = 3;
  // Keeps the mode the preset chose and only lowers the rates, so the helper does not depend on
  // whether its caller starts from a constant or a variable rate record.
  if (s.bit_rate_mode == 1) {
    // 4 Mbit/s is the highest rate of the Low level, well under what a high-definition preset
    // carries.
    s.bit_rate = 4000000;
  } else {
    // The same 4 Mbit/s becomes the peak here, with an average below it. Calling to_vbr on a
    // record that is already variable is harmless: the mode is set to the same value again, and
    // the three rates are replaced together.
    to_vbr(s, 4000000, 3000000);
  }
  // The buffer is counted in units of 16384 bits. 29 units are 475136 bits, the limit of the Low
  // level; 30 would already be too large.
  s.vbv_buffer_size = 29;
  // Must come last, because the motion data are worked out from the record as it stands. Called
  // before the level and size are set, it would fit the motion ranges to the old high-definition
  // picture.
  refit_motion(s);
}

// The standard-definition (Main level) form of a high-definition preset.
void to_main_level_sd(mpeg_v_settings& s, int32_t pal) {
  // Level 8 is what sends DVHS and HDV HD1 records to their standard-definition rules; the size
  // alone does not. A DVHS record set to 720x576 without this change is still judged as HDTV and
  // gets messages such as V203 for "720 DVHS HDTV". Rows call this helper first and then break one
  // value, since it would overwrite an earlier edit of the size or rate.
  s.level = 8;
  // The caller passes the system again because the record is not asked for it. The argument has to
  // agree with the pal value of the row, 1 with P and 0 with N, or the record would mix the lines
  // and rate of one system with a preset of the other.
  set_size(s, 720, pal ? 576 : 480);
  // Code 3 is 25 Hz and code 4 is 29.97 Hz. Both stay under the 30 Hz limit of Main level. The
  // rows for V195 and V197 afterwards raise the code to 6 or 7, which is why the general rule V079
  // gets in ahead of them.
  s.frame_rate_code = pal ? 3 : 4;
  // 112 units of 16384 bits, 1835008 bits in all, is the most Main level allows. At 113 the
  // general rule V088 reports an error, so a larger buffer from the high-definition preset must
  // not stay in the record.
  s.vbv_buffer_size = 112;
  // 15 Mbit/s is the highest rate of Main level. Only a constant rate is replaced; a variable rate
  // record keeps the rates its preset gave it.
  if (s.bit_rate_mode == 1) s.bit_rate = 15000000;
}

// The high-definition form of the CableLabs preset.
void to_cablelabs_hd(mpeg_v_settings& s) {
  // CableLabs picks its HD or SD rules by level, and 4 selects HD. The base preset is a
  // standard-definition record, so size, aspect ratio and rate have to follow. The result passes
  // the format, and each row then spoils one value of it, as V402 does by setting the aspect ratio
  // back to 2.
  s.level = 4;
  // HD CableLabs takes just this size in both television systems. V404 guards the width, and V410
  // for PAL and V413 for NTSC guard the height, so rows for these change one dimension after the
  // call.
  set_size(s, 1920, 1080);
  // Ratio 3 is 16:9, which HD requires. The SD rules want 2, which is 4:3, and refuse 3 with V405.
  s.aspect_ratio = 3;
  // Stays below the HD limit of 18100000, so the rate rule is silent unless a row sets 18100001.
  // The base record is already constant rate, as V406 demands, so bit_rate is the only rate to
  // change.
  s.bit_rate = 18000000;
}

// Sets up a pulldown case in which the general rules have nothing to say. The second number is a
// frame rate code, not a rate: 1 is 23.976, 3 is 25 and 4 is 29.97. The size is not touched here,
// so rows call set_size as well when their case needs another picture.
void set_pulldown(mpeg_v_settings& s, int32_t pulldown, int32_t code) {
  // Pulldown repeats fields of progressive frames. With the interlaced frames of the preset, the
  // general rules would refuse the combination before the format's own pulldown rule was reached.
  progressive_frames(s);
  // Which values are accepted depends on the size. For HD DVD, 1 passes V511 at 720x480 and at
  // 1280x1080 but is refused at 1280x720, and 6 is refused at 720x480. A value taken from one
  // group of rows can therefore not be reused in another without checking which rule it meets
  // there.
  s.pulldown_flag = pulldown;
  // Flag and rate are judged one after the other, so two rows cover each size. At 720x480 the pair
  // (6, 1) has a wrong flag and gives V511; the pair (1, 4) has an accepted flag but runs at 29.97
  // instead of 23.97, and gives V512.
  s.frame_rate_code = code;
}

// These name the base record only. Where a rule does not depend on the system, either one can
// serve: V110 is tested with P for DVD and with N for DVD-VR, and the expected text is the same.
constexpr int32_t P = 1, N = 0;  // PAL flag of the preset
// DVD and DVDVR stand for the MPEG-2 forms, and DVD1 and DVDVR1 for the MPEG-1 ones, which have
// their own size and aspect ratio rules. The two recording variants matter because they take
// widths that DVD-Video refuses: 544 brings V130 on DVD but gets through to the display size rule
// V255 on DVDVR.
constexpr int32_t VCD = MPEG_V_PRESET_VCD, SVCD = MPEG_V_PRESET_SVCD, DVD = MPEG_V_PRESET_DVD,
                  DVDVR = MPEG_V_PRESET_DVD_VR, DVD1 = MPEG_V_PRESET_DVD_MPEG1, DVDVR1 = MPEG_V_PRESET_DVD_VR_MPEG1,
                  DVB = MPEG_V_PRESET_DVB, MMV = MPEG_V_PRESET_MMV, DVHS = MPEG_V_PRESET_DVHS,
                  ATSC = MPEG_V_PRESET_ATSC, ATSCHDR = MPEG_V_PRESET_ATSC_HDR, HD1 = MPEG_V_PRESET_HDV_HD1,
                  HD2 = MPEG_V_PRESET_HDV_HD2, CL = MPEG_TYPE_CABLELABS, HDDVD = MPEG_V_PRESET_HD_DVD,
                  BDSD = MPEG_V_PRESET_HDMV_SD, BDHD = MPEG_V_PRESET_HDMV_HD;
// The XDCAM rate rules follow the preset. The constant rate presets X32 and X35 are tested through
// bit_rate, against 25 and 12.5 Mbit. X33, X34, X36 and X37 are variable and tested through
// max_bit_rate, against 17.5, 35, 8.75 and 17.5 Mbit. X33 and X37 therefore share V619, although
// one is a 1080 format and the other a 540 one.
constexpr int32_t X32 = MPEG_V_PRESET_XDCAM_1080_CBR_25, X33 = MPEG_V_PRESET_XDCAM_1080_VBR_17_5,
                  X34 = MPEG_V_PRESET_XDCAM_1080_VBR_35, X35 = MPEG_V_PRESET_XDCAM_540_CBR_12_5,
                  X36 = MPEG_V_PRESET_XDCAM_540_VBR_8_75, X37 = MPEG_V_PRESET_XDCAM_540_VBR_17_5;

// Builds a row whose rule must be the first one found. The edit is written as plain statements on
// a record that must be called s, the lambda's parameter. Statements are separated by semicolons
// and the last needs none, as the macro adds it. The two fields about an earlier rule are left at
// their defaults, and the null pointer is what sends check_row to the stricter comparison.
#define ROW(msg, code, preset, pal, ...) \
  compliance_row { msg, code, preset, pal, [](mpeg_v_settings& s) { __VA_ARGS__; } }
// Builds a row for a rule that is always preceded by another. The earlier rule and its code follow
// the rule's own code here, although the struct keeps them at its end. For example, V109 needs a
// buffer of 113, which Main level forbids; with level 6 the buffer is allowed, but V103 then
// objects first with 0x806, and V109 follows when the check goes on.
#define SHADOWED(msg, code, earlier, earlier_code, preset, pal, ...) \
  compliance_row { msg, code, preset, pal, [](mpeg_v_settings& s) { __VA_ARGS__; }, earlier, earlier_code }

// Each edit is chosen so that no rule ahead of the tested one is broken; later rules may well be.
// A new row therefore has to respect the evaluation order of its format, or use SHADOWED when that
// is impossible. Where a limit matters, the value often sits right beside it: 1151930 for the
// VideoCD maximum of 1151929, or 38800001 for ATSC. The order of the rows has no effect, since
// each starts from a fresh record.
const compliance_row kRows[] = {
    // VideoCD.
    ROW("V089:Invalid video frame rate (24.00fps) for VCD, should be 23.976fps, 25fps or 29.97fps", 0x100, VCD, P,
        s.frame_rate_code = 2),
    ROW("V091:Invalid video vertical size (224) for VCD, should be 240", 0x102, VCD, N, s.vertical_size = 224),
    ROW("V090:Invalid video vertical size (240) for VCD, should be 288", 0x102, VCD, P, s.vertical_size = 240),
    ROW("V092:Invalid video horizontal size (320) for VCD, should be 352", 0x101, VCD, P, s.horizontal_size = 320),
    ROW("V093:Invalid video bitrate mode (VBR) for VCD, should be CBR", 0x103, VCD, P, s.bit_rate_mode = 0;
        s.fixed_vbv_delay = 1),
    ROW("V094:Invalid video bit rate (1100000) for VCD, range is 1140000 .. 1151929", 0x104, VCD, P,
        s.bit_rate = 1100000),
    ROW("V094:Invalid video bit rate (1151930) for VCD, range is 1140000 .. 1151929", 0x104, VCD, N,
        s.bit_rate = 1151930),

    // SuperVCD.
    ROW("V095:Invalid video frame rate (23.98fps) for SVCD, should be 25fps or 29.97fps", 0x800, SVCD, P,
        s.frame_rate_code = 1),
    ROW("V098:Invalid video I frame distance (19) for NTSC SVCD, should be <= 18", 0x801, SVCD, N,
        s.i_frame_distance = 19),
    ROW("V099:Invalid video vertical size (576) for NTSC SVCD, should be 480", 0x802, SVCD, N, s.vertical_size = 576),
    ROW("V096:Invalid video I frame distance (16) for PAL SVCD, should be <= 15", 0x801, SVCD, P,
        s.i_frame_distance = 16),
    ROW("V097:Invalid video vertical size (480) for PAL SVCD, should be 576", 0x802, SVCD, P, s.vertical_size = 480),
    ROW("V100:Invalid video horizontal size (720) for SVCD, should be 480", 0x803, SVCD, P, s.horizontal_size = 720),
    ROW("V101:Invalid video P frame distance (4) for SVCD, should be <= 3", 0x804, SVCD, P, s.p_frame_distance = 4;
        refit_motion(s)),
    ROW("V102:Invalid video profile for SVCD, should be main", 0x805, SVCD, P, s.profile = 1),
    ROW("V103:Invalid video level for SVCD, should be main", 0x806, SVCD, P, s.level = 6),
    ROW("V104:Invalid video svcd embed SVCD user blocks settings (0), should be 1", 0x807, SVCD, P,
        s.embed_svcd_user_blocks = 0),
    ROW("V105:Invalid video progressive sequence (1) for SVCD, should be 0", 0x808, SVCD, P, progressive_sequence(s)),
    ROW("V106:Invalid video aspect ratio for SVCD, should be 4:3 or 16:9", 0x809, SVCD, P, s.aspect_ratio = 1),
    ROW("V107:Invalid video bit rate (2700000) for SVCD, should be <= 2646848", 0x80A, SVCD, P, to_cbr(s, 2700000)),
    ROW("V108:Invalid video maximum bit rate (2700000) for SVCD, should be <= 2646848", 0x80B, SVCD, N,
        s.max_bit_rate = 2700000),
    // Main level allows 112 at most: a larger buffer needs another level, which V103 refuses.
    SHADOWED("V109:Invalid video vbv buffer size (113) for SVCD, should be <= 112", 0x80C, "V103:", 0x806, SVCD, P,
             s.level = 6; s.vbv_buffer_size = 113),

    // DVD-Video and DVD-VR (MPEG-2).
    ROW("V110:Invalid video frame rate (23.98) for DVD, should be 25fps or 29.97fps", 0x4000, DVD, P,
        s.frame_rate_code = 1),
    ROW("V110:Invalid video frame rate (23.98) for DVD, should be 25fps or 29.97fps", 0x4000, DVDVR, N,
        s.frame_rate_code = 1),
    ROW("V115:Invalid video I frame distance (19) for NTSC DVD, should be <= 18", 0x4001, DVD, N,
        s.i_frame_distance = 19),
    ROW("V116:Invalid video vertical size (288) for NTSC DVD, should be 480 or 240", 0x4003, DVD, N,
        s.vertical_size = 288),
    ROW("V117:Invalid video transfer characteristics for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M",
        0x4004, DVD, N, s.write_sequence_display_ext = 1; s.transfer_characteristics = 1),
    ROW("V118:Invalid video color primaries for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M", 0x4005,
        DVD, N, s.write_sequence_display_ext = 1; s.color_primaries = 1),
    ROW("V111:Invalid video I frame distance (16) for PAL DVD, should be <= 15", 0x4001, DVD, P,
        s.i_frame_distance = 16),
    ROW("V112:Invalid video vertical size (480) for PAL DVD, should be 576 or 288", 0x4003, DVD, P,
        s.vertical_size = 480),
    ROW("V113:Invalid video transfer characteristics for PAL DVD, should be ITU-R BT.470-2 System B,G", 0x4004, DVD, P,
        s.write_sequence_display_ext = 1; s.transfer_characteristics = 4),
    ROW("V114:Invalid video color primaries for PAL DVD, should be ITU-R BT.470-2 System B,G", 0x4005, DVD, P,
        s.write_sequence_display_ext = 1; s.color_primaries = 4),
    ROW("V120:Invalid video profile for DVD, should be simple or main", 0x4007, DVD, P, s.profile = 1),
    ROW("V121:Invalid video level for DVD, should be main", 0x4008, DVD, P, s.level = 6),
    ROW("V166:Invalid write sequence header setting (disabled) for DVD, should be enabled", 0x4011, DVD, P,
        s.write_sequence_every_gop = 0),
    ROW("V122:Invalid video progressive sequence(0)/vertical size(240) combination for DVD, progressive sequence "
        "should be 1",
        0x4009, DVD, N, s.vertical_size = 240),
    ROW("V123:Invalid video aspect ratio for DVD, should be 4:3 or 16:9", 0x400A, DVD, P, s.aspect_ratio = 1),
    ROW("V124:Invalid video aspect ratio/horizontal size(352) combination for DVD, aspect ratio should be 4:3", 0x400A,
        DVD, P, set_size(s, 352, 288); s.aspect_ratio = 3),
    ROW("V125:Invalid video bit rate (9900000) for DVD, should be <= 9800000", 0x400B, DVD, P, to_cbr(s, 9900000)),
    ROW("V126:Invalid video maximum bit rate (9900000) for DVD, should be <= 9800000", 0x400C, DVD, P,
        s.max_bit_rate = 9900000),
    ROW("V127:Invalid video horizontal size(720)/display horizontal size(704) combination for DVD, display size "
        "should be 720 or 540",
        0x400D, DVD, P, s.write_sequence_display_ext = 1; s.display_horizontal_size = 704),
    ROW("V128:Invalid video horizontal size(720)/vertical size(288) combination for DVD, vertical size should be 480 "
        "or 576",
        0x4002, DVD, P, s.vertical_size = 288),
    ROW("V128:Invalid video horizontal size(480)/vertical size(288) combination for DVD, vertical size should be 480 "
        "or 576",
        0x4002, DVDVR, P, set_size(s, 480, 288)),
    ROW("V130:Invalid video horizontal size (544) for DVD, should be 720, 704 or 352", 0x4002, DVD, P,
        s.horizontal_size = 544),
    ROW("V130:Invalid video horizontal size (640) for DVD, should be 720, 704 or 352", 0x4002, DVDVR, P,
        s.horizontal_size = 640),
    ROW("V255:Invalid video horizontal size(544)/display horizontal size(720) combination for DVD-VR, display size "
        "should be 480 or 540",
        0x4015, DVDVR, P, s.horizontal_size = 544; s.write_sequence_display_ext = 1),
    ROW("V255:Invalid video horizontal size(352)/display horizontal size(352) combination for DVD-VR, display size "
        "should be 270 or 360",
        0x4015, DVDVR, P, set_size(s, 352, 288); s.write_sequence_display_ext = 1; s.display_horizontal_size = 352;
        s.display_vertical_size = 288),
    ROW("V129:Invalid video horizontal size(352)/display horizontal size(720) combination for DVD, display size "
        "should be 352 or 360",
        0x400D, DVD, P, set_size(s, 352, 288); s.write_sequence_display_ext = 1; s.display_vertical_size = 288),
    ROW("V131:Invalid video horizontal size(720)/frame centre horizontal offset(1441) combination for DVD, offset "
        "range is -1440 .. 1440",
        0x400E, DVD, P, s.write_picture_display_ext = 1; s.frame_centre_horizontal_offset = 1441),
    ROW("V131:Invalid video horizontal size(720)/frame centre horizontal offset(-1441) combination for DVD, offset "
        "range is -1440 .. 1440",
        0x400E, DVDVR, N, s.write_picture_display_ext = 1; s.frame_centre_horizontal_offset = -1441),
    ROW("V132:Invalid video horizontal size(704)/frame centre horizontal offset(1400) combination for DVD, offset "
        "range is -1312 .. 1312",
        0x400E, DVD, P, s.horizontal_size = 704; s.write_picture_display_ext = 1;
        s.frame_centre_horizontal_offset = 1400),
    ROW("V256:Invalid video horizontal size(544)/frame centre horizontal offset(1081) combination for DVD-VR, offset "
        "range is -1080 .. 1080",
        0x4016, DVDVR, P, s.horizontal_size = 544; s.write_picture_display_ext = 1;
        s.frame_centre_horizontal_offset = 1081),
    ROW("V256:Invalid video horizontal size(480)/frame centre horizontal offset(-961) combination for DVD-VR, offset "
        "range is -960 .. 960",
        0x4016, DVDVR, N, s.horizontal_size = 480; s.write_picture_display_ext = 1;
        s.frame_centre_horizontal_offset = -961),
    ROW("V256:Invalid video horizontal size(352)/frame centre horizontal offset(657) combination for DVD-VR, offset "
        "range is -656 .. 656",
        0x4016, DVDVR, P, set_size(s, 352, 288); s.write_picture_display_ext = 1;
        s.frame_centre_horizontal_offset = 657),
    ROW("V133:Invalid video frame centre vertical offset (8) for DVD, should be 0", 0x400F, DVD, P,
        s.write_picture_display_ext = 1; s.frame_centre_vertical_offset = 8),
    ROW("V119:Invalid video vertical size(576)/display vertical size(480) combination for DVD, they should be equal",
        0x4006, DVD, P, s.write_sequence_display_ext = 1; s.display_vertical_size = 480),
    ROW("V134:Invalid video matrix coefficients for DVD, should be ITU-R BT.470-2 System B,G or SMPTE 170M", 0x4010,
        DVD, P, s.write_sequence_display_ext = 1; s.matrix_coefficients = 1),

    // DVD-Video and DVD-VR (MPEG-1).
    ROW("V110:Invalid video frame rate (23.98) for DVD, should be 25fps or 29.97fps", 0x4000, DVD1, P,
        s.frame_rate_code = 1),
    ROW("V248:Invalid video horizontal size (320) for MPEG-1 DVD, should be 352", 0x4012, DVD1, P,
        s.horizontal_size = 320),
    ROW("V115:Invalid video I frame distance (19) for NTSC DVD, should be <= 18", 0x4001, DVDVR1, N,
        s.i_frame_distance = 19),
    ROW("V252:Invalid video vertical size (224) for MPEG-1 NTSC DVD, should be 240", 0x4014, DVD1, N,
        s.vertical_size = 224),
    ROW("V253:Invalid video aspect ratio for MPEG-1 NTSC DVD, should be 12(4:3)", 0x4013, DVD1, N,
        s.aspect_ratio = 6),
    ROW("V254:Invalid video aspect ratio for MPEG-1 NTSC DVD-VR, should be 12(4:3) or 6(16:9)", 0x4013, DVDVR1, N,
        s.aspect_ratio = 8),
    ROW("V111:Invalid video I frame distance (16) for PAL DVD, should be <= 15", 0x4001, DVD1, P,
        s.i_frame_distance = 16),
    ROW("V249:Invalid video vertical size (240) for MPEG-1 PAL DVD, should be 288", 0x4014, DVD1, P,
        s.vertical_size = 240),
    ROW("V250:Invalid video aspect ratio for MPEG-1 PAL DVD, should be 8(4:3)", 0x4013, DVD1, P, s.aspect_ratio = 3),
    ROW("V251:Invalid video aspect ratio for MPEG-1 PAL DVD-VR, should be 8(4:3) or 3(16:9)", 0x4013, DVDVR1, P,
        s.aspect_ratio = 12),
    ROW("V166:Invalid write sequence header setting (disabled) for DVD, should be enabled", 0x4011, DVD1, P,
        s.write_sequence_every_gop = 0),
    ROW("V257:Invalid constrained parameters flag (1) for MPEG-1 DVD, should be 0", 0x4017, DVD1, P,
        s.constrained_parameters_flag = 1),
    ROW("V257:Invalid constrained parameters flag (0) for MPEG-1 DVD, should be 1", 0x4017, DVDVR1, N,
        to_cbr(s, 1856000)),
    // The constrained parameters hold whatever the flag says (error codes from the format layer).
    ROW("V140:Invalid video bit rate(2000000)/constrained(1) combination, must be <= 1856000", 0x20009, DVD1, P,
        s.max_bit_rate = 2000000),
    ROW("V141:Invalid video vbv buffer(21)/constrained(1) combination, must be <= 20", 0x2000D, DVDVR1, N,
        s.vbv_buffer_size = 21),
    ROW("V142:Invalid video motion_data[0].forw_hor_f_code (5) for MPEG1, must be <= 4", 0x20017, DVD1, P,
        s.motion_data[0].forw_hor_f_code = 5),
    ROW("V145:Invalid video motion_data[2].back_vert_f_code (5) for MPEG1, must be <= 4", 0x2001C, DVD1, N,
        s.motion_data[2].back_vert_f_code = 5),
    // Size and rate limits of the constrained parameters lie inside the format's own.
    SHADOWED("V139:Invalid video constrained parameters setting (1) for width/height/frame rate", 0x20030, "V248:",
             0x4012, DVD1, P, s.horizontal_size = 800),

    // DVB.
    ROW("V167:Invalid video profile (1) for DVB, should be simple or main", 0x12000, DVB, P, s.profile = 1),
    ROW("V170:Invalid video vertical size (288) for NTSC DVB SDTV, should be 480 or 240", 0x12001, DVB, N,
        s.vertical_size = 288),
    // Rates above 30 Hz are refused at Main and Low level by the general rules.
    SHADOWED("V171:Invalid video frame rate (59.94) for NTSC DVB SDTV, should be 23.976, 24, 29.97 or 30 fps",
             0x12002, "V079:", 0x20028, DVB, N, s.frame_rate_code = 7),
    ROW("V168:Invalid video vertical size (480) for PAL DVB SDTV, should be 576 or 288", 0x12001, DVB, P,
        s.vertical_size = 480),
    SHADOWED("V169:Invalid video frame rate (50.00) for PAL DVB SDTV, should be 25fps", 0x12002, "V079:", 0x20028, DVB,
             P, s.frame_rate_code = 6),
    SHADOWED("V172:Invalid video chroma format for DVB, must be 4:2:0", 0x12003, "V167:", 0x12000, DVB, P,
             s.profile = 1; s.chroma_format = 2),
    ROW("V173:Invalid write sequence header setting (disabled) for DVB, should be enabled", 0x12004, DVB, P,
        s.write_sequence_every_gop = 0),
    ROW("V174:Invalid video aspect ratio for DVB HDTV, should be 16:9 or 2.21:1", 0x12005, DVB, P, s.level = 4),
    ROW("V175:Invalid video horizontal size(720)/vertical size(288) combination for DVB SDTV, vertical size should be "
        "480 or 576",
        0x12006, DVB, P, s.vertical_size = 288),
    ROW("V176:Invalid video horizontal size(640)/vertical size(576) combination for DVB SDTV, vertical size should be "
        "480",
        0x12006, DVB, P, s.horizontal_size = 640),
    // The 352-wide heights are those of the system's own size rule.
    SHADOWED("V178:Invalid video horizontal size(352)/vertical size(288) combination for DVB SDTV, vertical size "
             "should be 480 or 240",
             0x12006, "V170:", 0x12001, DVB, N, set_size(s, 352, 288)),
    SHADOWED("V177:Invalid video horizontal size(352)/vertical size(480) combination for DVB SDTV, vertical size "
             "should be 576 or 288",
             0x12006, "V168:", 0x12001, DVB, P, set_size(s, 352, 480)),
    ROW("V179:Invalid video horizontal size (704) for DVB, should be 720, 640, 544, 480 or 352", 0x12006, DVB, N,
        s.horizontal_size = 704),

    // MicroMV.
    ROW("V180:Invalid video profile for MicroMV, should be main", 0x13000, MMV, P, s.profile = 1),
    ROW("V181:Invalid video level for MicroMV, should be main", 0x13001, MMV, P, s.level = 6),
    ROW("V185:Invalid video I frame distance (16) for NTSC MicroMV, should be <= 15", 0x13002, MMV, N,
        s.i_frame_distance = 16),
    ROW("V186:Invalid video vertical size (288) for NTSC MicroMV, should be 480", 0x13003, MMV, N,
        s.vertical_size = 288),
    ROW("V187:Invalid video frame rate (30.00) for NTSC MicroMV, should be 29.97 fps", 0x13004, MMV, N,
        s.frame_rate_code = 5),
    ROW("V182:Invalid video I frame distance (13) for PAL MicroMV, should be <= 12", 0x13002, MMV, P,
        s.i_frame_distance = 13),
    ROW("V183:Invalid video vertical size (480) for PAL MicroMV, should be 576", 0x13003, MMV, P,
        s.vertical_size = 480),
    SHADOWED("V184:Invalid video frame rate (50.00) for PAL MicroMV, should be 25 fps", 0x13004, "V079:", 0x20028, MMV,
             P, s.frame_rate_code = 6),
    ROW("V188:Invalid video P frame distance (4) for MicroMV, should be <= 3", 0x13005, MMV, P, s.p_frame_distance = 4;
        refit_motion(s)),
    ROW("V189:Invalid write sequence header setting (disabled) for MicroMV, should be enabled", 0x13006, MMV, P,
        s.write_sequence_every_gop = 0),
    ROW("V190:Invalid video aspect ratio for MicroMV, should be 4:3 or 16:9", 0x13007, MMV, N, s.aspect_ratio = 4),
    ROW("V191:Invalid video horizontal size(704) for MicroMV, should be 720", 0x13008, MMV, P,
        s.horizontal_size = 704),

    // DVHS.
    ROW("V192:Invalid video profile for DVHS, should be main", 0x14000, DVHS, P, s.profile = 1),
    ROW("V193:Invalid video level for DVHS, should be main, high1440 or high", 0x14001, DVHS, P, to_low_level(s)),
    ROW("V196:Invalid video vertical size (288) for NTSC DVHS SDTV, should be 480 or 240", 0x14002, DVHS, N,
        to_main_level_sd(s, 0); s.vertical_size = 288),
    SHADOWED("V197:Invalid video frame rate (59.94) for NTSC DVHS SDTV, should be 23.976, 24, 29.97 or 30 fps",
             0x14003, "V079:", 0x20028, DVHS, N, to_main_level_sd(s, 0); s.frame_rate_code = 7),
    ROW("V194:Invalid video vertical size (480) for PAL DVHS SDTV, should be 576 or 288", 0x14002, DVHS, P,
        to_main_level_sd(s, 1); s.vertical_size = 480),
    SHADOWED("V195:Invalid video frame rate (50.00) for PAL DVHS SDTV, should be 25 fps", 0x14003, "V079:", 0x20028,
             DVHS, P, to_main_level_sd(s, 1); s.frame_rate_code = 6),
    ROW("V199:Invalid video vertical size (576) for NTSC DVHS HDTV, should be 480, 720 or 1080", 0x14002, DVHS, N,
        s.vertical_size = 576),
    ROW("V198:Invalid video vertical size (480) for PAL DVHS HDTV, should be 576, 720 or 1080", 0x14002, DVHS, P,
        s.vertical_size = 480),
    SHADOWED("V200:Invalid video chroma format for DVHS, must be 4:2:0", 0x14004, "V192:", 0x14000, DVHS, P,
             s.profile = 1; s.chroma_format = 2),
    ROW("V201:Invalid write sequence header setting (disabled) for DVHS, should be enabled", 0x14005, DVHS, P,
        s.write_sequence_every_gop = 0),
    ROW("V207:Invalid video horizontal size(1280)/vertical size(576) combination for DVHS HDTV, vertical size should "
        "be 720",
        0x14006, DVHS, P, s.vertical_size = 576),
    ROW("V208:Invalid video aspect ratio for DVHS HDTV, should be 16:9", 0x14007, DVHS, P, s.aspect_ratio = 2),
    ROW("V209:Invalid video progressive sequence (0) for DVHS HDTV, should be 1", 0x14008, DVHS, N,
        s.progressive_sequence = 0),
    ROW("V202:Invalid video horizontal size(720)/vertical size(720) combination for DVHS HDTV, vertical size should "
        "be 480 or 576",
        0x14006, DVHS, P, s.horizontal_size = 720),
    ROW("V203:Invalid video aspect ratio for 720 DVHS HDTV, should be 4:3 or 16:9", 0x14007, DVHS, P,
        set_size(s, 720, 576); s.aspect_ratio = 1),
    ROW("V205:Invalid video frame rate (29.97) for NTSC DVHS 720 HDTV, should be 59.97 fps", 0x14003, DVHS, N,
        set_size(s, 720, 480); s.frame_rate_code = 4),
    ROW("V204:Invalid video frame rate (25.00) for PAL DVHS 720 HDTV, should be 50 fps", 0x14003, DVHS, P,
        set_size(s, 720, 576); s.frame_rate_code = 3),
    ROW("V206:Invalid video progressive sequence (0) for DVHS 720 HDTV, should be 1", 0x14008, DVHS, P,
        set_size(s, 720, 576); s.progressive_sequence = 0),
    ROW("V212:Invalid video horizontal size(1440)/vertical size(720) combination for NTSC DVHS HDTV, vertical size "
        "should be 1080",
        0x14006, DVHS, N, s.horizontal_size = 1440; s.frame_rate_code = 4),
    ROW("V213:Invalid video frame rate (23.98) for NTSC DVHS HDTV, should be 29.97 or 30 fps", 0x14003, DVHS, N,
        set_size(s, 1440, 1080); s.frame_rate_code = 1),
    ROW("V210:Invalid video horizontal size(1440)/vertical size(720) combination for PAL DVHS HDTV, vertical size "
        "should be 1080",
        0x14006, DVHS, P, s.horizontal_size = 1440; s.frame_rate_code = 3),
    // 1440x1080 at 50 Hz is beyond High level; a smaller picture breaks V210 first.
    SHADOWED("V211:Invalid video frame rate (50.00) for PAL DVHS HDTV, should be 25 fps", 0x14003, "V210:", 0x14006,
             DVHS, P, s.horizontal_size = 1440),
    ROW("V214:Invalid video aspect ratio for DVHS HDTV, should be 16:9", 0x14007, DVHS, P, set_size(s, 1440, 1080);
        s.frame_rate_code = 3; s.aspect_ratio = 2),
    ROW("V215:Invalid video progressive sequence (1) for DVHS HDTV, should be 0", 0x14008, DVHS, P,
        set_size(s, 1440, 1080); s.frame_rate_code = 3),
    ROW("V216:Invalid video horizontal size(1920)/vertical size(720) combination for PAL DVHS HDTV, vertical size "
        "should be 1080",
        0x14006, DVHS, P, s.horizontal_size = 1920; s.frame_rate_code = 3),
    // 1920x1080 above 30 Hz is beyond High level; a smaller picture breaks V216 first.
    SHADOWED("V218:Invalid video frame rate (59.94) for NTSC DVHS HDTV, should be 23.976, 24, 29.97 or 30 fps",
             0x14003, "V216:", 0x14006, DVHS, N, set_size(s, 1920, 480)),
    SHADOWED("V217:Invalid video frame rate (50.00) for PAL DVHS HDTV, should be 25 fps", 0x14003, "V216:", 0x14006,
             DVHS, P, set_size(s, 1920, 576)),
    ROW("V219:Invalid video aspect ratio for DVHS HDTV, should be 16:9", 0x14007, DVHS, P, set_size(s, 1920, 1080);
        s.frame_rate_code = 3; s.aspect_ratio = 2),
    ROW("V220:Invalid video progressive sequence (0) for DVHS HDTV, should be 1", 0x14008, DVHS, N,
        set_size(s, 1920, 1080); s.frame_rate_code = 1; s.progressive_sequence = 0),
    ROW("V221:Invalid video horizontal size (704) for DVHS HDTV, should be 720, 1280, 1440 or 1920", 0x14006, DVHS, P,
        set_size(s, 704, 576)),
    ROW("V222:Invalid video progressive sequence (0) for DVHS SDTV, should be 1", 0x14008, DVHS, N,
        to_main_level_sd(s, 0); s.frame_rate_code = 1; s.progressive_sequence = 0),
    ROW("V223:Invalid video horizontal size(720)/vertical size(288) combination for DVHS SDTV, vertical size should "
        "be 480 or 576",
        0x14006, DVHS, P, to_main_level_sd(s, 1); s.vertical_size = 288),
    ROW("V224:Invalid video horizontal size(704)/vertical size(576) combination for DVHS SDTV, vertical size should "
        "be 480",
        0x14006, DVHS, P, to_main_level_sd(s, 1); s.horizontal_size = 704),
    SHADOWED("V226:Invalid video horizontal size(352)/vertical size(288) combination for DVHS SDTV, vertical size "
             "should be 480 or 240",
             0x14006, "V196:", 0x14002, DVHS, N, to_main_level_sd(s, 0); set_size(s, 352, 288)),
    SHADOWED("V225:Invalid video horizontal size(352)/vertical size(480) combination for DVHS SDTV, vertical size "
             "should be 576 or 288",
             0x14006, "V194:", 0x14002, DVHS, P, to_main_level_sd(s, 1); set_size(s, 352, 480)),
    ROW("V227:Invalid video progressive sequence (0) for DVHS SDTV, should be 1", 0x14008, DVHS, P,
        to_main_level_sd(s, 1); set_size(s, 352, 288); s.progressive_sequence = 0),
    ROW("V228:Invalid video horizontal size (600) for DVHS, should be 720, 704, 640, 544, 480 or 352", 0x14006, DVHS,
        P, to_main_level_sd(s, 1); s.horizontal_size = 600),

    // ATSC and ATSC HDR.
    ROW("V229:Invalid video profile (1) for ATSC HDTV, should be main", 0x15000, ATSC, N, s.profile = 1),
    ROW("V231:Invalid video vertical size (576) for NTSC ATSC HDTV, should be 480, 720 or 1080", 0x15001, ATSC, N,
        s.vertical_size = 576),
    ROW("V230:Invalid video vertical size (480) for PAL ATSC HDTV, should be 288, 576, 720 or 1080", 0x15001, ATSC, P,
        s.vertical_size = 480),
    ROW("V232:Invalid video frame rate (50.00) for ATSC HDTV, should be 23.976, 24, 25, 29.97 or 30 fps", 0x15002,
        ATSC, P, set_size(s, 352, 288); s.frame_rate_code = 6),
    ROW("V233:Invalid video bit rate(40000000) for ATSC HDR, must be <= 38800000", 0x15003, ATSCHDR, N,
        s.max_bit_rate = 40000000),
    ROW("V233:Invalid video bit rate(38800001) for ATSC HDR, must be <= 38800000", 0x15003, ATSC, P,
        s.max_bit_rate = 38800001),
    ROW("V234:Invalid video bit rate(20000000) for ATSC, must be <= 19400000", 0x15003, ATSC, N,
        s.max_bit_rate = 20000000),
    SHADOWED("V235:Invalid video chroma format for ATSC HDTV, must be 4:2:0", 0x15004, "V229:", 0x15000, ATSC, P,
             s.profile = 1; s.chroma_format = 2),
    ROW("V236:Invalid video vbv buffer size (489) for ATSC HDTV, should be <= 488", 0x15005, ATSC, N,
        s.vbv_buffer_size = 489),
    ROW("V237:Invalid write sequence header setting (disabled) for ATSC HDTV, should be enabled", 0x15006, ATSC, N,
        s.write_sequence_every_gop = 0),
    ROW("V241:Invalid video horizontal size(640)/vertical size(576) combination for ATSC HDTV, vertical size should "
        "be 480 or 576",
        0x15007, ATSC, P, set_size(s, 640, 576)),
    ROW("V242:Invalid video aspect ratio for ATSC HDTV, should be square or 4:3", 0x15008, ATSC, N,
        set_size(s, 640, 480)),
    ROW("V240:Invalid video progressive sequence (0) for ATSC HDTV, should be 1", 0x15009, ATSC, N,
        set_size(s, 640, 480); s.aspect_ratio = 2; s.frame_rate_code = 1),
    ROW("V241:Invalid video horizontal size(704)/vertical size(576) combination for ATSC HDTV, vertical size should "
        "be 480 or 576",
        0x15007, ATSC, P, set_size(s, 704, 576)),
    ROW("V239:Invalid video aspect ratio for ATSC HDTV, should be 4:3 or 16:9", 0x15008, ATSC, N,
        set_size(s, 704, 480); s.aspect_ratio = 1),
    ROW("V240:Invalid video progressive sequence (0) for ATSC HDTV, should be 1", 0x15009, ATSC, N,
        set_size(s, 704, 480); s.frame_rate_code = 1),
    ROW("V241:Invalid video horizontal size(720)/vertical size(480) combination for ATSC HDTV, vertical size should "
        "be 480 or 576",
        0x15007, ATSC, N, set_size(s, 720, 480)),
    ROW("V239:Invalid video aspect ratio for ATSC HDTV, should be 4:3 or 16:9", 0x15008, ATSC, P,
        set_size(s, 544, 576); s.aspect_ratio = 4),
    ROW("V238:Invalid video horizontal size(352)/vertical size(480) combination for ATSC HDTV, vertical size should "
        "be 288 or 576",
        0x15007, ATSC, N, set_size(s, 352, 480)),
    ROW("V239:Invalid video aspect ratio for ATSC HDTV, should be 4:3 or 16:9", 0x15008, ATSC, P,
        set_size(s, 352, 576); s.aspect_ratio = 1),
    ROW("V240:Invalid video progressive sequence (0) for ATSC HDTV, should be 1", 0x15009, ATSC, P,
        set_size(s, 352, 288)),
    ROW("V243:Invalid video horizontal size(1280)/vertical size(480) combination for ATSC HDTV, vertical size should "
        "be 720",
        0x15007, ATSC, N, set_size(s, 1280, 480)),
    ROW("V244:Invalid video aspect ratio for ATSC HDTV, should be square or 16:9", 0x15008, ATSC, N,
        set_size(s, 1280, 720); s.aspect_ratio = 2),
    ROW("V240:Invalid video progressive sequence (0) for ATSC HDTV, should be 1", 0x15009, ATSC, P,
        set_size(s, 1280, 720)),
    ROW("V245:Invalid video horizontal size(1920)/vertical size(720) combination for ATSC HDTV, vertical size should "
        "be 1080",
        0x15007, ATSC, P, s.vertical_size = 720),
    // Above 30 Hz, 1920 wide pictures are either taller than 720 lines (V232) or not 1080 (V245).
    SHADOWED("V246:Invalid video frame rate (59.94) for ATSC HDTV, should be 23.976, 24, 25, 29.97 or 30 fps", 0x15002,
             "V245:", 0x15007, ATSC, N, s.vertical_size = 480; s.frame_rate_code = 7),
    ROW("V244:Invalid video aspect ratio for ATSC HDTV, should be square or 16:9", 0x15008, ATSCHDR, P,
        s.aspect_ratio = 2),
    ROW("V240:Invalid video progressive sequence (0) for ATSC HDTV, should be 1", 0x15009, ATSCHDR, N,
        s.frame_rate_code = 1),
    ROW("V247:Invalid video horizontal size (1440) for ATSC HDTV, should be 352, 480, 544, 640, 704, 720, 1280 or "
        "1920",
        0x15007, ATSC, P, s.horizontal_size = 1440),

    // HDV HD1.
    ROW("V258:Invalid video profile for HDV, should be main", 0x16000, HD1, P, s.profile = 1),
    ROW("V259:Invalid video level for HDV HD1, should be main, high1440 or high", 0x16001, HD1, P, to_low_level(s)),
    ROW("V261:Invalid video GOP size (19) for NTSC HDV, should be <= 18", 0x16002, HD1, N, s.i_frame_distance = 19),
    ROW("V260:Invalid video GOP size (16) for PAL HDV, should be <= 15", 0x16002, HD1, P, s.i_frame_distance = 16),
    ROW("V264:Invalid video vertical size (288) for NTSC HDV HD1, should be 480", 0x16003, HD1, N,
        to_main_level_sd(s, 0); s.vertical_size = 288),
    ROW("V265:Invalid video frame rate (30.00) for NTSC HDV HD1, should be 23.976 or 29.97 fps", 0x16004, HD1, N,
        to_main_level_sd(s, 0); s.frame_rate_code = 5),
    ROW("V262:Invalid video vertical size (480) for PAL HDV HD1, should be 576", 0x16003, HD1, P,
        to_main_level_sd(s, 1); s.vertical_size = 480),
    SHADOWED("V263:Invalid video frame rate (50.00) for PAL HDV HD1, should be 25fps", 0x16004, "V079:", 0x20028, HD1,
             P, to_main_level_sd(s, 1); s.frame_rate_code = 6),
    ROW("V267:Invalid video vertical size (576) for NTSC HDV HD1, should be 480 or 720", 0x16003, HD1, N,
        s.vertical_size = 576),
    ROW("V266:Invalid video vertical size (480) for PAL HDV HD1, should be 576 or 720", 0x16003, HD1, P,
        s.vertical_size = 480),
    ROW("V268:Invalid write sequence header setting (disabled) for HDV, should be enabled", 0x16005, HD1, P,
        s.write_sequence_every_gop = 0),
    ROW("V269:Invalid video horizontal size(720)/vertical size(720) combination for HDV HD1, vertical size should be "
        "480 or 576",
        0x16003, HD1, P, s.horizontal_size = 720),
    ROW("V270:Invalid video aspect ratio for HDV HD1, should be 4:3 or 16:9", 0x16006, HD1, P, set_size(s, 720, 576);
        s.frame_rate_code = 6; s.aspect_ratio = 1),
    ROW("V272:Invalid video frame rate (29.97) for NTSC HDV 480P HD1, should be 59.97 fps", 0x16004, HD1, N,
        set_size(s, 720, 480)),
    ROW("V271:Invalid video frame rate (25.00) for PAL HDV 576P HD1, should be 50 fps", 0x16004, HD1, P,
        set_size(s, 720, 576)),
    ROW("V273:Invalid video horizontal size(1280)/vertical size(576) combination for HDV 1280 HD1, vertical size "
        "should be 720",
        0x16003, HD1, P, s.vertical_size = 576),
    ROW("V274:Invalid video aspect ratio for HDV 720P HD1, should be 16:9", 0x16006, HD1, N, s.aspect_ratio = 2),
    ROW("V275:Invalid video horizontal size (1440) for HDV HD1, should be 720 or 1280", 0x16007, HD1, P,
        s.horizontal_size = 1440),
    ROW("V275:Invalid video horizontal size (704) for HDV HD1, should be 720 or 1280", 0x16007, HD1, P,
        to_main_level_sd(s, 1); s.horizontal_size = 704),
    ROW("V276:Invalid video progressive sequence (0) for HDV HD1, should be 1", 0x16008, HD1, P,
        s.progressive_sequence = 0),

    // HDV HD2.
    ROW("V258:Invalid video profile for HDV, should be main", 0x16000, HD2, P, s.profile = 1),
    ROW("V277:Invalid video level for HDV HD2, should be high1440", 0x16001, HD2, P, s.level = 4),
    ROW("V279:Invalid video frame rate code (5) for NTSC HDV HD2, should be 4", 0x16004, HD2, N,
        s.frame_rate_code = 5),
    ROW("V261:Invalid video GOP size (19) for NTSC HDV, should be <= 18", 0x16002, HD2, N, s.i_frame_distance = 19),
    // 1440x1080 at 50 Hz is beyond High 1440 level.
    SHADOWED("V278:Invalid video frame rate code (6) for PAL HDV HD2, should be 3", 0x16004, "V086:", 0x2002B, HD2, P,
             s.frame_rate_code = 6),
    ROW("V260:Invalid video GOP size (16) for PAL HDV, should be <= 15", 0x16002, HD2, P, s.i_frame_distance = 16),
    ROW("V280:Invalid video horizontal size (1280) for HDV HD2, should be 1440", 0x16007, HD2, P,
        s.horizontal_size = 1280),
    ROW("V281:Invalid video vertical size (720) for HDV HD2, should be 1080", 0x16003, HD2, P, s.vertical_size = 720),
    ROW("V268:Invalid write sequence header setting (disabled) for HDV, should be enabled", 0x16005, HD2, N,
        s.write_sequence_every_gop = 0),
    ROW("V282:Invalid video aspect ratio for HDV HD2, should be 16:9", 0x16006, HD2, P, s.aspect_ratio = 2),
    ROW("V283:Invalid video variable bitrate for HDV HD2, should be constant", 0x16009, HD2, P,
        to_vbr(s, 25000000, 22000000)),
    ROW("V284:Invalid video bitrate (24000000) for HDV HD2, should be 25000000 Mbps", 0x1600A, HD2, P,
        s.bit_rate = 24000000),
    ROW("V285:Invalid video progressive sequence (1) for HDV HD2, should be 0", 0x16008, HD2, P,
        progressive_sequence(s)),
    ROW("V286:Invalid video color primaries (4) for HDV HD2, should be 1", 0x1600B, HD2, P, s.color_primaries = 4),
    ROW("V287:Invalid video transfer characteristics (4) for HDV HD2, should be 1", 0x1600C, HD2, N,
        s.transfer_characteristics = 4),
    ROW("V288:Invalid video matrix coefficients (5) for HDV HD2, should be 1", 0x1600D, HD2, P,
        s.matrix_coefficients = 5),
    ROW("V289:Invalid video sequence end code (1) for HDV HD2, should be 0", 0x1600E, HD2, P,
        s.write_sequence_end_code = 1),

    // D10.
    ROW("V700:Invalid video profile for D10:IMX, should be 4:2:2", 0x18500, MPEG_V_PRESET_D10_50, P, s.profile = 1;
        s.level = 6),
    ROW("V701:Invalid video level for D10:IMX, should be main", 0x18501, MPEG_V_PRESET_D10_50, P, s.level = 4),
    ROW("V702:Invalid frame rate code (5) for D10:IMX, should be 3 or 4", 0x18502, MPEG_V_PRESET_D10_30, N,
        s.frame_rate_code = 5),
    ROW("V703:Invalid horizontal size (704) for D10:IMX, should be 720", 0x18510, MPEG_V_PRESET_D10_40, P,
        s.horizontal_size = 704),
    ROW("V704:Invalid vertical size (576) for PAL D10:IMX, should be 608", 0x18512, MPEG_V_PRESET_D10_50, P,
        s.vertical_size = 576),
    ROW("V705:Invalid vertical size (480) for NTSC D10:IMX, should be 512", 0x18511, MPEG_V_PRESET_D10_50_B, N,
        s.vertical_size = 480),
    ROW("V706:Invalid GOP structure, must be I frame only", 0x18503, MPEG_V_PRESET_D10_25, P, s.i_frame_distance = 2),
    ROW("V707:Invalid chroma format (1) for D10:IMX, should be 4:2:2 (2)", 0x18504, MPEG_V_PRESET_D10_25, P,
        s.chroma_format = 1),
    ROW("V708:Invalid VBR bitrate for D10:IMX, should be CBR", 0x18505, MPEG_V_PRESET_D10_50, N,
        to_vbr(s, 50000000, 50000000)),
    ROW("V709:Invalid bitrate (25000001) for 25Mbit D10:IMX, should be 25Mbit", 0x18506, MPEG_V_PRESET_D10_25, P,
        s.bit_rate = 25000001),
    ROW("V709:Invalid bitrate (24000000) for 25Mbit D10:IMX, should be 25Mbit", 0x18506, MPEG_V_PRESET_D10_25_B, N,
        s.bit_rate = 24000000),
    ROW("V710:Invalid bitrate (29000000) for 30Mbit D10:IMX, should be 30Mbit", 0x18506, MPEG_V_PRESET_D10_30, P,
        s.bit_rate = 29000000),
    ROW("V710:Invalid bitrate (30000000) for 30Mbit D10:IMX, should be 30Mbit", 0x18506, MPEG_V_PRESET_D10_30_B, P,
        s.bit_rate = 30000000.5),
    ROW("V711:Invalid bitrate (50000000) for 40Mbit D10:IMX, should be 40Mbit", 0x18506, MPEG_V_PRESET_D10_40, N,
        s.bit_rate = 50000000),
    ROW("V711:Invalid bitrate (39000000) for 40Mbit D10:IMX, should be 40Mbit", 0x18506, MPEG_V_PRESET_D10_40_B, P,
        s.bit_rate = 39000000),
    ROW("V712:Invalid bitrate (40000000) for 50Mbit D10:IMX, should be 50Mbit", 0x18506, MPEG_V_PRESET_D10_50, P,
        s.bit_rate = 40000000),
    ROW("V712:Invalid bitrate (49999999) for 50Mbit D10:IMX, should be 50Mbit", 0x18506, MPEG_V_PRESET_D10_50_B, N,
        s.bit_rate = 49999999),
    ROW("V713:Invalid DC precision (1) for D10:IMX, should be 10-bit(2)", 0x18507, MPEG_V_PRESET_D10_50, P,
        s.intra_dc_precision = 1),
    ROW("V714:Invalid progressive sequence flag (1) for D10:IMX, should be 0", 0x18508, MPEG_V_PRESET_D10_50, P,
        progressive_sequence(s)),
    ROW("V715:Invalid progressive frame flag (1) for D10:IMX, should be 0", 0x18509, MPEG_V_PRESET_D10_50, P,
        progressive_frames(s)),
    ROW("V716:Invalid top field first flag (0) for D10:IMX, should be 1", 0x1850A, MPEG_V_PRESET_D10_50, N,
        s.topfirst = 0),
    // Repeating a field needs progressive frames, which V715 refuses first.
    SHADOWED("V717:Invalid repeat first field flag (1) for D10:IMX, should be 0", 0x1850B, "V715:", 0x18509,
             MPEG_V_PRESET_D10_50, P, progressive_frames(s); s.repeatfirst = 1),
    ROW("V718:Invalid frame pred frame DCT flag (1) for D10:IMX, should be 0", 0x1850C, MPEG_V_PRESET_D10_50, P,
        s.frame_pred_dct_tab[1] = 1),
    ROW("V719:Invalid qscale flag (0) for D10:IMX, should be 1", 0x1850D, MPEG_V_PRESET_D10_50, P,
        s.qscale_tab[2] = 0),
    ROW("V720:Invalid intra VLC flag (0) for D10:IMX, should be 1", 0x1850E, MPEG_V_PRESET_D10_25_B, P,
        s.intravlc_tab[0] = 0),
    ROW("V721:Invalid alt scan flag (1) for D10:IMX, should be 0", 0x1850F, MPEG_V_PRESET_D10_50, N,
        s.altscan_tab[1] = 1),

    // CableLabs.
    ROW("V400:Invalid video profile for CableLabs, should be main", 0x17000, CL, P, s.profile = 1),
    ROW("V401:Invalid video level for CableLabs, should be main or high", 0x17001, CL, P, s.level = 6),
    ROW("V402:Invalid video aspect ratio for HD CableLabs, should be 16:9", 0x17002, CL, P, to_cablelabs_hd(s);
        s.aspect_ratio = 2),
    ROW("V403:Invalid video bitrate (18100001) for HD CableLabs, should be <= 18100000 Mbps", 0x17007, CL, N,
        to_cablelabs_hd(s); s.bit_rate = 18100001),
    ROW("V404:Invalid video horizontal size (1440) for HD CableLabs, should be 1920", 0x1700A, CL, P,
        to_cablelabs_hd(s); s.horizontal_size = 1440),
    ROW("V405:Invalid video aspect ratio for SD CableLabs, should be 4:3", 0x17002, CL, P, s.aspect_ratio = 3),
    ROW("V406:Invalid video variable bitrate for CableLabs, should be constant", 0x17006, CL, N,
        to_vbr(s, 3180000, 3000000)),
    ROW("V407:Invalid video bitrate (3200000) for SD CableLabs, should be <= 3180000 Mbps", 0x17007, CL, P,
        s.bit_rate = 3200000),
    ROW("V408:Invalid video horizontal size (480) for SD CableLabs, should be 528 or 352", 0x1700A, CL, P,
        s.horizontal_size = 480),
    ROW("V412:Invalid video frame rate code (5) for NTSC CableLabs, should be 4", 0x17003, CL, N,
        s.frame_rate_code = 5),
    ROW("V413:Invalid video vertical size (720) for NTSC HD CableLabs, should be 1080", 0x1700B, CL, N,
        to_cablelabs_hd(s); s.vertical_size = 720),
    ROW("V414:Invalid video vertical size (576) for NTSC SD CableLabs, should be 480", 0x1700B, CL, N,
        s.vertical_size = 576),
    ROW("V409:Invalid video frame rate code (6) for PAL CableLabs, should be 3", 0x17003, CL, P, to_cablelabs_hd(s);
        s.vertical_size = 576; s.frame_rate_code = 6),
    ROW("V410:Invalid video vertical size (720) for PAL HD CableLabs, should be 1080", 0x1700B, CL, P,
        to_cablelabs_hd(s); s.vertical_size = 720),
    ROW("V411:Invalid video vertical size (480) for PAL SD CableLabs, should be 576", 0x1700B, CL, P,
        s.vertical_size = 480),
    ROW("V415:Invalid video GOP size (13) for CableLabs, should be 15 or 12", 0x17004, CL, P, s.i_frame_distance = 13),
    ROW("V416:Invalid video P frame distance (2) for CableLabs, should be 3", 0x17005, CL, P, s.p_frame_distance = 2),
    ROW("V417:Invalid write sequence header setting (disabled) for CableLabs, should be enabled", 0x17008, CL, N,
        s.write_sequence_every_gop = 0),
    ROW("V418:Invalid picture structure setting (1) for CableLabs, should be 0", 0x17009, CL, P, s.fieldpic = 1),

    // HD DVD.
    ROW("V500:Invalid video profile for HD DVD, should be main or simple", 0x19000, HDDVD, P, s.profile = 1),
    ROW("V501:Invalid video level for HD DVD, should be high or main", 0x19000, HDDVD, P, s.level = 6;
        s.horizontal_size = 1440),
    // 720 and 704 wide.
    ROW("V508:Invalid video vertical size(720), should be 480 or 576", 0x19000, HDDVD, P, set_size(s, 720, 720)),
    ROW("V505:Invalid aspect ratio, should be 16:9 or 4:3", 0x19000, HDDVD, P, set_size(s, 720, 576);
        s.aspect_ratio = 1),
    ROW("V503:Invalid aspect ratio, should be 4:3", 0x19000, HDDVD, P, set_size(s, 704, 576);
        s.display_horizontal_size = 540),
    ROW("V511:Invalid pulldown flag, should be 3:2 (3:2p) or 2:3 (2:3p)", 0x19000, HDDVD, N, set_size(s, 720, 480);
        set_pulldown(s, 6, 1)),
    ROW("V512:Invalid frame rate/pulldown combination, should be 23.97", 0x19000, HDDVD, N, set_size(s, 720, 480);
        set_pulldown(s, 1, 4)),
    ROW("V511:Invalid pulldown flag, should be 2:2 or 2:2p", 0x19000, HDDVD, P, set_size(s, 720, 576);
        set_pulldown(s, 1, 3)),
    ROW("V512:Invalid frame rate/pulldown combination, should be 25", 0x19000, HDDVD, P, set_size(s, 720, 576);
        set_pulldown(s, 7, 4)),
    ROW("V507:Invalid frame rate and vertical size combination", 0x19000, HDDVD, P, set_size(s, 720, 480)),
    // 544 and 480 wide.
    ROW("V514:Invalid video vertical size(720), should be 480 or 576", 0x19000, HDDVD, P, set_size(s, 544, 720)),
    ROW("V505:Invalid aspect ratio, should be 16:9 or 4:3", 0x19000, HDDVD, P, set_size(s, 480, 576);
        s.aspect_ratio = 4),
    ROW("V503:Invalid aspect ratio, should be 4:3", 0x19000, HDDVD, P, set_size(s, 544, 576);
        s.display_horizontal_size = 405),
    ROW("V503:Invalid aspect ratio, should be 4:3", 0x19000, HDDVD, N, set_size(s, 480, 480);
        s.display_horizontal_size = 360),
    ROW("V510:Invalid pulldown flag, should be None", 0x19000, HDDVD, P, set_size(s, 544, 576); set_pulldown(s, 6, 3)),
    ROW("V511:Invalid pulldown flag, should be 3:2 or 2:3", 0x19000, HDDVD, N, set_size(s, 544, 480);
        set_pulldown(s, 4, 1)),
    ROW("V512:Invalid frame rate/pulldown combination, should be 23.97", 0x19000, HDDVD, N, set_size(s, 480, 480);
        set_pulldown(s, 2, 4)),
    ROW("V507:Invalid frame rate and vertical size combination", 0x19000, HDDVD, N, set_size(s, 544, 576)),
    // 352 wide.
    ROW("V515:Invalid video vertical size(720), should be 240, 288, 480 or 576", 0x19000, HDDVD, P,
        set_size(s, 352, 720)),
    ROW("V505:Invalid aspect ratio, should be 16:9 or 4:3", 0x19000, HDDVD, P, set_size(s, 352, 288);
        s.aspect_ratio = 1),
    ROW("V503:Invalid aspect ratio, should be 4:3", 0x19000, HDDVD, P, set_size(s, 352, 288);
        s.display_horizontal_size = 270),
    ROW("V510:Invalid pulldown flag, should be None", 0x19000, HDDVD, P, set_size(s, 352, 288); set_pulldown(s, 1, 1)),
    ROW("V511:Invalid pulldown flag, should be 3:2 or 2:3", 0x19000, HDDVD, N, set_size(s, 352, 240);
        set_pulldown(s, 6, 1)),
    ROW("V512:Invalid frame rate/pulldown combination, should be 23.97", 0x19000, HDDVD, N, set_size(s, 352, 240);
        set_pulldown(s, 2, 4)),
    ROW("V507:Invalid frame rate and vertical size combination", 0x19000, HDDVD, P, set_size(s, 352, 240)),
    // 1280 wide.
    ROW("V506:Invalid video vertical size(576), should be 1080 or 720", 0x19000, HDDVD, P, set_size(s, 1280, 576)),
    ROW("V503:Invalid aspect ratio, should be 16:9", 0x19000, HDDVD, P, set_size(s, 1280, 720);
        s.display_horizontal_size = 1280; s.aspect_ratio = 2),
    ROW("V503:Invalid aspect ratio, should be 4:3", 0x19000, HDDVD, P, set_size(s, 1280, 720);
        s.display_horizontal_size = 960),
    ROW("V511:Invalid pulldown flag, should be 3:2p or 2:3p", 0x19000, HDDVD, N, set_size(s, 1280, 720);
        set_pulldown(s, 1, 1)),
    ROW("V511:Invalid pulldown flag, should be 2:2p or 2:2p", 0x19000, HDDVD, P, set_size(s, 1280, 720);
        set_pulldown(s, 1, 3)),
    ROW("V513:Invalid frame rate/pulldown combination, should be 23.97 or 25", 0x19000, HDDVD, N,
        set_size(s, 1280, 720); set_pulldown(s, 1, 4)),
    ROW("V511:Invalid pulldown flag, should be 3:2 or 2:3", 0x19000, HDDVD, N, set_size(s, 1280, 1080);
        set_pulldown(s, 4, 1)),
    ROW("V512:Invalid frame rate/pulldown combination, should be 23.97", 0x19000, HDDVD, N, set_size(s, 1280, 1080);
        set_pulldown(s, 1, 4)),
    ROW("V507:Invalid frame rate and vertical size combination", 0x19000, HDDVD, P, set_size(s, 1280, 720)),
    // 960 wide.
    ROW("V502:Invalid video vertical size(720), should be 1080", 0x19000, HDDVD, P, set_size(s, 960, 720)),
    ROW("V505:Invalid aspect ratio, should be 16:9 or 4:3", 0x19000, HDDVD, P, s.horizontal_size = 960;
        s.aspect_ratio = 1),
    ROW("V503:Invalid aspect ratio, should be 16:9", 0x19000, HDDVD, P, s.horizontal_size = 960;
        s.display_horizontal_size = 960; s.aspect_ratio = 2),
    ROW("V503:Invalid aspect ratio, should be 4:3", 0x19000, HDDVD, P, s.horizontal_size = 960;
        s.display_horizontal_size = 720),
    ROW("V511:Invalid pulldown flag, should be 3:2 or 2:3", 0x19000, HDDVD, N, s.horizontal_size = 960;
        set_pulldown(s, 4, 1)),
    ROW("V512:Invalid frame rate/pulldown combination, should be 23.97", 0x19000, HDDVD, N, s.horizontal_size = 960;
        set_pulldown(s, 1, 4)),
    ROW("V504:Invalid frame rate, should be 29.97 or 25.0", 0x19000, HDDVD, N, s.horizontal_size = 960;
        s.frame_rate_code = 1),
    // 1440 wide.
    ROW("V502:Invalid video vertical size(720), should be 1080", 0x19000, HDDVD, P, set_size(s, 1440, 720)),
    ROW("V503:Invalid aspect ratio, should be 16:9", 0x19000, HDDVD, P, s.horizontal_size = 1440;
        s.display_horizontal_size = 1440; s.aspect_ratio = 2),
    ROW("V503:Invalid aspect ratio, should be 4:3", 0x19000, HDDVD, P, s.horizontal_size = 1440;
        s.display_horizontal_size = 1080),
    ROW("V511:Invalid pulldown flag, should be 3:2 or 2:3", 0x19000, HDDVD, N, s.horizontal_size = 1440;
        set_pulldown(s, 5, 1)),
    ROW("V512:Invalid frame rate/pulldown combination, should be 23.97", 0x19000, HDDVD, N, s.horizontal_size = 1440;
        set_pulldown(s, 2, 4)),
    ROW("V504:Invalid frame rate, should be 29.97 or 25.0", 0x19000, HDDVD, N, s.horizontal_size = 1440;
        s.frame_rate_code = 2),
    // 1920 wide.
    ROW("V502:Invalid video vertical size(720), should be 1080", 0x19000, HDDVD, N, s.vertical_size = 720),
    ROW("V503:Invalid aspect ratio, should be 16:9", 0x19000, HDDVD, P, s.aspect_ratio = 2),
    ROW("V503:Invalid aspect ratio, should be 4:3", 0x19000, HDDVD, P, s.display_horizontal_size = 1440),
    ROW("V511:Invalid pulldown flag, should be 3:2 or 2:3", 0x19000, HDDVD, N, set_pulldown(s, 6, 1)),
    ROW("V512:Invalid frame rate/pulldown combination, should be 23.97", 0x19000, HDDVD, N, set_pulldown(s, 1, 4)),
    ROW("V504:Invalid frame rate, should be 29.97 or 25.0", 0x19000, HDDVD, N, s.frame_rate_code = 1),
    // Any other width.
    ROW("V509:Invalid horizontal size (1000)", 0x19000, HDDVD, P, s.horizontal_size = 1000),

    // BD-HDMV.
    ROW("V800:Invalid video profile for BD-HDMV, should be main", 0x19500, BDHD, P, s.profile = 1),
    ROW("V801:Invalid video level for BD-HDMV, should be high or main", 0x19500, BDHD, P, s.level = 6;
        s.horizontal_size = 1440; s.vbv_buffer_size = 448),
    ROW("V803:Invalid video vertical size(1080), should be 720", 0x19500, BDHD, P, s.horizontal_size = 1280),
    ROW("V805:Invalid aspect ratio, should be 16:9", 0x19500, BDHD, P, set_size(s, 1280, 720); s.aspect_ratio = 2),
    ROW("V810:Invalid color primaries, should be 1", 0x19500, BDHD, N, set_size(s, 1280, 720);
        s.color_primaries = 6),
    ROW("V811:Invalid transfer characteristics, should be 1", 0x19500, BDHD, N, set_size(s, 1280, 720);
        s.transfer_characteristics = 6),
    ROW("V812:Invalid matrix coefficients, should be 1", 0x19500, BDHD, N, set_size(s, 1280, 720);
        s.matrix_coefficients = 6),
    ROW("V804:Invalid video vertical size(544), should be 480 or 576", 0x19500, BDSD, P, s.vertical_size = 544),
    ROW("V806:Invalid aspect ratio, should be 16:9 or 4:3", 0x19500, BDSD, P, s.aspect_ratio = 1),
    ROW("V810:Invalid color primaries, should be 6", 0x19500, BDSD, N, s.color_primaries = 4),
    ROW("V811:Invalid transfer characteristics, should be 6", 0x19500, BDSD, N, s.transfer_characteristics = 5),
    ROW("V812:Invalid matrix coefficients, should be 6", 0x19500, BDSD, N, s.matrix_coefficients = 5),
    ROW("V810:Invalid color primaries, should be 5", 0x19500, BDSD, P, s.color_primaries = 6),
    ROW("V811:Invalid transfer characteristics, should be 5", 0x19500, BDSD, P, s.transfer_characteristics = 4),
    ROW("V812:Invalid matrix coefficients, should be 5", 0x19500, BDSD, P, s.matrix_coefficients = 6),
    ROW("V802:Invalid video vertical size(720), should be 1080", 0x19500, BDHD, P, s.vertical_size = 720),
    ROW("V805:Invalid aspect ratio, should be 16:9", 0x19500, BDHD, P, s.aspect_ratio = 2),
    ROW("V805:Invalid aspect ratio, should be 16:9", 0x19500, BDHD, P, s.horizontal_size = 1440;
        s.display_horizontal_size = 1440; s.aspect_ratio = 4),
    ROW("V810:Invalid color primaries, should be 1", 0x19500, BDHD, P, s.color_primaries = 5),
    ROW("V811:Invalid transfer characteristics, should be 1", 0x19500, BDHD, P, s.horizontal_size = 1440;
        s.transfer_characteristics = 5),
    ROW("V812:Invalid matrix coefficients, should be 1", 0x19500, BDHD, P, s.matrix_coefficients = 5),
    ROW("V809:Invalid horizontal size (704)", 0x19500, BDSD, P, s.horizontal_size = 704),

    // XDCAM.
    ROW("V600:Invalid video profile for XDCAM, should be main", 0x18000, X33, P, s.profile = 1),
    // XDCAM is 1440 wide, which the levels below High 1440 do not allow.
    SHADOWED("V601:Invalid video level for XDCAM, should be high or high1440", 0x18001, "V032:", 0x20004, X33, P,
             s.level = 8),
    ROW("V602:Invalid VBV buffer size for high level XDCAM, should be 1194 KB", 0x18002, X33, P,
        s.vbv_buffer_size = 596),
    ROW("V603:Invalid VBV buffer size for high level 1440 XDCAM, should be 896 KB", 0x18002, X32, N,
        s.vbv_buffer_size = 447),
    ROW("V603:Invalid VBV buffer size for high level 1440 XDCAM, should be 896 KB", 0x18002, X36, P, s.level = 6;
        s.vbv_buffer_size = 400),
    ROW("V604:Invalid horizontal size (1280) for XDCAM, should be 1440", 0x18003, X34, P, s.horizontal_size = 1280),
    ROW("V605:Invalid display horizontal size (1920) for XDCAM, should be 1440", 0x18004, X32, P,
        s.display_horizontal_size = 1920),
    ROW("V606:Invalid frame rate code (5) for XDCAM HD, should be 1, 3 or 4", 0x18005, X32, N, s.frame_rate_code = 5),
    ROW("V607:Invalid vertical size (1088) for XDCAM 1080, should be 1080", 0x18006, X33, P, s.vertical_size = 1088),
    ROW("V608:Invalid display vertical size (1088) for XDCAM 1080, should be 1080", 0x18007, X34, N,
        s.display_vertical_size = 1088),
    ROW("V609:Invalid top-first flag (0) for interlaced XDCAM, should be 1", 0x1800C, X33, P,
        s.progressive_sequence = 0),
    ROW("V610:Invalid video vertical size (576) for XDCAM 540, should be 540", 0x18008, X36, P,
        s.vertical_size = 576),
    ROW("V611:Invalid display vertical size (576) for XDCAM 540, should be 540", 0x18009, X37, N,
        s.display_vertical_size = 576),
    ROW("V612:Invalid progressive sequence flag (0) for progressive XDCAM 540, should be 1", 0x1800B, X35, P,
        s.progressive_sequence = 0),
    ROW("V613:Invalid GOP-structure (N=16, M=3) for XDCAM, should be N <= 15, M = 3", 0x1800A, X33, P,
        s.i_frame_distance = 16),
    ROW("V613:Invalid GOP-structure (N=15, M=2) for XDCAM, should be N <= 15, M = 3", 0x1800A, X35, N,
        s.p_frame_distance = 2),
    SHADOWED("V614:Invalid chroma format (2) for XDCAM, should be 4:2:0 (1)", 0x1800D, "V600:", 0x18000, X33, P,
             s.profile = 1; s.chroma_format = 2),
    ROW("V615:Invalid VBR bitrate for CBR XDCAM, should be CBR", 0x1800E, X32, P, to_vbr(s, 25000000, 25000000)),
    ROW("V615:Invalid VBR bitrate for CBR XDCAM, should be CBR", 0x1800E, X35, N, to_vbr(s, 12500000, 12500000)),
    ROW("V616:Invalid CBR bitrate for VBR XDCAM, should be VBR", 0x1800F, X33, P, to_cbr(s, 17500000)),
    ROW("V616:Invalid CBR bitrate for VBR XDCAM, should be VBR", 0x1800F, X36, P, to_cbr(s, 8750000)),
    ROW("V617:Invalid bitrate (24000000) for 25Mbit XDCAM, should be 25Mbit", 0x18010, X32, P, s.bit_rate = 24000000),
    ROW("V619:Invalid bitrate (17000000) for 17.5Mbit XDCAM, should be 17.5Mbit", 0x18010, X33, P,
        s.max_bit_rate = 17000000),
    ROW("V619:Invalid bitrate (18000000) for 17.5Mbit XDCAM, should be 17.5Mbit", 0x18010, X37, N,
        s.max_bit_rate = 18000000),
    ROW("V620:Invalid bitrate (34000000) for 35Mbit XDCAM, should be 35Mbit", 0x18010, X34, P,
        s.max_bit_rate = 34000000),
    ROW("V618:Invalid bitrate (12000000) for 12.5Mbit XDCAM, should be 12.5Mbit", 0x18010, X35, P,
        s.bit_rate = 12000000),
    ROW("V621:Invalid bitrate (8000000) for 8.75Mbit XDCAM, should be 8.75Mbit", 0x18010, X36, P,
        s.max_bit_rate = 8000000),
};
#undef ROW
#undef SHADOWED

// Looks for the whole text anywhere in the messages of the last check. Position is left open on
// purpose: the earlier rule comes first, and others may print between it and the rule under test.
// With no messages captured the answer is false.
bool printed(const std::string& message) {
  // Bound once, so that begin and end below belong to the same container. The const reference is
  // valid whether captured_messages hands out a reference or a temporary.
  const auto& m = captured_messages();
  return std::find(m.begin(), m.end(), message) != m.end();
}

// Checks one row; the rows run in one test, since a process per row costs more than the rules.
void check_row(const compliance_row& r) {
  // Filled anew for each row, so an edit made by one row cannot leak into the next.
  mpeg_v_settings s = preset_record(r.preset, r.pal);
  // The unchanged record has to pass completely, otherwise a message seen later might come from
  // the preset and not from the edit. A failed ASSERT returns from check_row only, so a broken
  // base record ends this row and the others still run.
  ASSERT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), 0)
      << "base record fails: " << (captured_messages().empty() ? "" : captured_messages()[0]);
  r.change(s);
  // Copied after the edit and before the first check of the edited record, so the comparison at
  // the end shows changes made by the checker and not those made by the row.
  const mpeg_v_settings before = s;
  // Decided from earlier_code and not from code. The V140 row shows why: its own code, 0x20009,
  // lies in the range of the general errors, yet it comes from the format layer, and the general
  // rules alone must still return 0 for it.
  const bool general_error = r.earlier_code >= MPEG_V_CHECK_ERROR_BASE;

  // The record breaks the format, not the general rules (unless a general rule shadows it).
  EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_GENERAL_ONLY | MPEG_V_CHECK_CONTINUE), general_error ? r.earlier_code : 0)
      << (captured_messages().empty() ? "" : captured_messages()[0]);
  // A general rule that shadows the row is expected to print, so silence is demanded only of the
  // other rows. This catches a general rule that prints something while the result remains 0.
  if (!general_error) {
    EXPECT_TRUE(captured_messages().empty());
  }

  // Without an earlier rule the tested one must be found first, and its full text and code are
  // compared. Otherwise the earlier rule takes that place, and the tested one only has to turn up
  // further along.
  if (!r.earlier) {
    // With no option bits the check stops at the first violation. Any other code here means that
    // the edit also broke a rule that comes earlier in the format.
    EXPECT_EQ(check_captured(&s, 0), r.code);
    // Fatal because the next line reads element 0, which must not happen on an empty list. A
    // second message would also be wrong, as the check is meant to end after one.
    ASSERT_EQ(captured_messages().size(), 1u);
    // One side is a std::string, so this compares the characters and not the addresses.
    EXPECT_EQ(captured_messages()[0], r.message);
    // The entry point that takes no options has to agree with a check run with option bits 0, so
    // the row covers both ways in.
    EXPECT_EQ(mpegOutVideoCheckSettings(&s), r.code);
    // Going on prints the same first message and returns the same code.
    EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), r.code);
    // Only the first message is fixed, since one edit may break later rules too: making a D10
    // sequence progressive brings V714 first and V715 and V716 after it. No size check precedes
    // this line, so at is used; on an empty list it throws, and the test fails cleanly.
    EXPECT_EQ(captured_messages().at(0), r.message);
  } else {
    // Stopping at the first violation must show the earlier rule and nothing of the tested one.
    // For the PAL DVB row at 50 Hz this is V079 with 0x20028, and V169 has not been reached yet.
    EXPECT_EQ(check_captured(&s, 0), r.earlier_code);
    ASSERT_EQ(captured_messages().size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The row gives just the number and colon of the earlier rule, and the actual message is
    // added to the output if they differ.
    EXPECT_EQ(captured_messages()[0].rfind(r.earlier, 0), 0u) << captured_messages()[0];
    // Going on must not replace the result with the code of the rule under test. In the V109 row
    // the answer remains 0x806, although V109 itself stands for 0x80C.
    EXPECT_EQ(check_captured(&s, MPEG_V_CHECK_CONTINUE), r.earlier_code);
    // This is the real check of a shadowed rule: its exact text has to be among the messages of
    // the run just made. No other check may come between the two lines, because the captured
    // messages always belong to the last one.
    EXPECT_TRUE(printed(r.message)) << r.message;
  }
  // Covers all the runs above in one comparison, the direct call included. It matters most for the
  // MPEG-1 DVD rows, where the constrained limits are tested whatever the caller's flag says, and
  // a checker that switched the flag on for that purpose would have to leave the record as it
  // found it.
  EXPECT_EQ(0, std::memcmp(&s, &before, sizeof(s))) << "the checker must not change the record";
}

TEST(ComplianceRules, EachRuleReportsItsCodeAndMessage) {
  // Walks the whole table by index, because the index goes into the trace. The size comes from the
  // array itself, so a row added to the table is run without any other change.
  for (size_t i = 0; i < std::size(kRows); ++i) {
    // All rows share the same assertions, so a failure's position in the source would not say
    // which row is at fault. The trace adds the row's zero-based index and expected message to
    // each failure inside check_row, and it ends with the loop iteration, so it never labels the
    // wrong row.
    SCOPED_TRACE("row " + std::to_string(i) + ": " + kRows[i].message);
    // A fatal failure inside returns only from check_row, and the loop goes on. One run therefore
    // reports every row that fails, not just the first.
    check_row(kRows[i]);
  }
}

}  // namespace

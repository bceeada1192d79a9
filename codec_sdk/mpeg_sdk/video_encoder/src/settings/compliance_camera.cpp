// Compliance rules of the camcorder and professional tape and disc formats: MicroMV, HDV HD1
// and HD2, D10 and XDCAM. One row per rule, in reporting order.
#include <cmath>

#include "settings/compliance_rules.h"

namespace {

// Checks camcorder and professional recording settings against tables of warnings, with rows that
// are mostly exact demands on size, rate and coding flags. The view built from the record supplies
// the type, the system and the GOP distances n and m, and run_rule_set applies the rows in order
// until fail asks it to stop. One table can serve several types: D10 and XDCAM rows test v.type to
// choose the bit rate, while HDV HD1 branches on level. D10 alone has a second table, walked once
// for each of three picture type entries after its main rows have passed or been reported.
int32_t ar(const format_view& v) { return v.s.aspect_ratio; }
// The raw value is kept because messages print it. The HDV and D10 rows compare it with 0, but the
// XDCAM rows compare it with 1, so there a value such as 2 does not count as progressive.
int32_t ps(const format_view& v) { return v.s.progressive_sequence; }
// Mode 1 is constant bit rate, the same test view_of uses to choose v.rate. The rate rows in these
// tables don't use v.rate; they name bit_rate or max_bit_rate directly, so this check is what ties
// the mode to the field.
bool cbr(const format_view& v) { return v.s.bit_rate_mode == 1; }
// MicroMV and both HDV tables call this; D10 and XDCAM have no such row. The unnamed namespace
// gives each source file its own copy, so the same name in another rules file does not clash.
bool no_sequence_header_per_gop(const format_view& v) { return v.s.write_sequence_every_gop == 0; }
// Lets one row cover types whose numbers are not adjacent, such as a D10 rate and its _B twin, or
// the two constant-rate XDCAM types 32 and 35.
bool type_is(const format_view& v, std::initializer_list<int32_t> types) { return one_of(v.type, types); }

// The GOP limit depends on the system: N = 15 passes at 29.97 Hz, but at 25 Hz V182 reports it
// because the limit there is 12. Since set_system counts every code except 3 and 6 as ntsc, a
// 23.976 Hz record is measured against the 525-line rows and fails V187, which accepts code 4
// alone. In the same way a 50 Hz record is pal and fails V184. The two systems exclude each other,
// so one record can't break both versions of a rule. V188 sets just an upper bound on M.
constexpr compliance_rule kMicroMv[] = {
    RULE(0x13000, "V180:Invalid video profile for MicroMV, should be main", v.s.profile != 4, args()),
    RULE(0x13001, "V181:Invalid video level for MicroMV, should be main", v.s.level != 8, args()),
    RULE(0x13002, "V185:Invalid video I frame distance (%d) for NTSC MicroMV, should be <= 15", v.ntsc && v.n > 15,
         args(v.n)),
    RULE(0x13003, "V186:Invalid video vertical size (%d) for NTSC MicroMV, should be 480", v.ntsc && v.h != 480,
         args(v.h)),
    RULE(0x13004, "V187:Invalid video frame rate (%.2f) for NTSC MicroMV, should be 29.97 fps", v.ntsc && v.code != 4,
         fps_arg(v.fps)),
    RULE(0x13002, "V182:Invalid video I frame distance (%d) for PAL MicroMV, should be <= 12", v.pal && v.n > 12,
         args(v.n)),
    RULE(0x13003, "V183:Invalid video vertical size (%d) for PAL MicroMV, should be 576", v.pal && v.h != 576,
         args(v.h)),
    RULE(0x13004, "V184:Invalid video frame rate (%.2f) for PAL MicroMV, should be 25 fps", v.pal && v.code != 3,
         fps_arg(v.fps)),
    RULE(0x13005, "V188:Invalid video P frame distance (%d) for MicroMV, should be <= 3", v.m > 3, args(v.m)),
    RULE(0x13006, "V189:Invalid write sequence header setting (disabled) for MicroMV, should be enabled",
         no_sequence_header_per_gop(v), args()),
    RULE(0x13007, "V190:Invalid video aspect ratio for MicroMV, should be 4:3 or 16:9", !one_of(ar(v), {2, 3}),
         args()),
    RULE(0x13008, "V191:Invalid video horizontal size(%d) for MicroMV, should be 720", v.w != 720, args(v.w)),
};

// Used by the first row of both HDV tables, with the same code 0x16000. The text doesn't say which
// of the two formats was checked.
#define V258 "V258:Invalid video profile for HDV, should be main"
// Shared by HD1 and HD2 for records at 25 or 50 Hz. At 25 Hz, 15 pictures last 0.6 seconds.
#define V260 "V260:Invalid video GOP size (%d) for PAL HDV, should be <= 15"
// The 525-line limit is higher because the pictures are shorter: 18 of them at 29.97 Hz last about
// 0.6 seconds, close to 15 at 25 Hz. N = 18 passes and 19 is reported.
#define V261 "V261:Invalid video GOP size (%d) for NTSC HDV, should be <= 18"
// Goes with code 0x16005 in both tables. Like the other shared texts it is undefined after the HD2
// table, so rows that need it must stand above that point.
#define V268 "V268:Invalid write sequence header setting (disabled) for HDV, should be enabled"

// HDV HD1 (type 18): standard definition at Main level, high definition otherwise.
bool hd1_sd(const format_view& v) { return v.s.level == 8; }
// Includes every level but 8. A level above 8 is reported by V259 and, when checking continues,
// then meets the high-definition rows as well.
bool hd1_hd(const format_view& v) { return !hd1_sd(v); }

// The height rows by system are loose and the width rows then tighten them: 1280x480 at 29.97 Hz
// and level 6 passes V267, but V273 rejects it because 1280 needs 720 lines. V269 applies to
// 720-wide pictures at either level. In high definition a 720-wide picture needs code 7, or code 6
// for pal; a pulldown_flag of 7 lifts the pal demand, so 25 Hz passes too. The 1280 width has no
// frame rate row. V275 switches its list by level, so 1280 is refused at level 8.
constexpr compliance_rule kHdvHd1[] = {
    RULE(0x16000, V258, v.s.profile != 4, args()),
    RULE(0x16001, "V259:Invalid video level for HDV HD1, should be main, high1440 or high", v.s.level > 8, args()),
    RULE(0x16002, V261, v.ntsc && v.n > 18, args(v.n)),
    RULE(0x16002, V260, v.pal && v.n > 15, args(v.n)),
    RULE(0x16003, "V264:Invalid video vertical size (%d) for NTSC HDV HD1, should be 480",
         hd1_sd(v) && v.ntsc && v.h != 480, args(v.h)),
    RULE(0x16004, "V265:Invalid video frame rate (%.2f) for NTSC HDV HD1, should be 23.976 or 29.97 fps",
         hd1_sd(v) && v.ntsc && !one_of(v.code, {1, 4}), fps_arg(v.fps)),
    RULE(0x16003, "V262:Invalid video vertical size (%d) for PAL HDV HD1, should be 576",
         hd1_sd(v) && v.pal && v.h != 576, args(v.h)),
    RULE(0x16004, "V263:Invalid video frame rate (%.2f) for PAL HDV HD1, should be 25fps",
         hd1_sd(v) && v.pal && v.code != 3, fps_arg(v.fps)),
    RULE(0x16003, "V267:Invalid video vertical size (%d) for NTSC HDV HD1, should be 480 or 720",
         hd1_hd(v) && v.ntsc && !one_of(v.h, {480, 720}), args(v.h)),
    RULE(0x16003, "V266:Invalid video vertical size (%d) for PAL HDV HD1, should be 576 or 720",
         hd1_hd(v) && v.pal && !one_of(v.h, {576, 720}), args(v.h)),
    RULE(0x16005, V268, no_sequence_header_per_gop(v), args()),
    RULE(0x16003,
         "V269:Invalid video horizontal size(%d)/vertical size(%d) combination for HDV HD1, vertical size should be "
         "480 or 576",
         v.w == 720 && !one_of(v.h, {480, 576}), args(v.w, v.h)),
    RULE(0x16006, "V270:Invalid video aspect ratio for HDV HD1, should be 4:3 or 16:9",
         hd1_hd(v) && v.w == 720 && !one_of(ar(v), {2, 3}), args()),
    RULE(0x16004, "V272:Invalid video frame rate (%.2f) for NTSC HDV 480P HD1, should be 59.97 fps",
         hd1_hd(v) && v.w == 720 && v.ntsc && v.code != 7, fps_arg(v.fps)),
    RULE(0x16004, "V271:Invalid video frame rate (%.2f) for PAL HDV 576P HD1, should be 50 fps",
         hd1_hd(v) && v.w == 720 && v.pal && v.code != 6 && v.s.pulldown_flag != 7, fps_arg(v.fps)),
    RULE(0x16003,
         "V273:Invalid video horizontal size(%d)/vertical size(%d) combination for HDV 1280 HD1, vertical size "
         "should be 720",
         hd1_hd(v) && v.w == 1280 && v.h != 720, args(v.w, v.h)),
    RULE(0x16006, "V274:Invalid video aspect ratio for HDV 720P HD1, should be 16:9",
         hd1_hd(v) && v.w == 1280 && ar(v) != 3, args()),
    RULE(0x16007, "V275:Invalid video horizontal size (%d) for HDV HD1, should be 720 or 1280",
         hd1_sd(v) ? v.w != 720 : !one_of(v.w, {720, 1280}), args(v.w)),
    RULE(0x16008, "V276:Invalid video progressive sequence (%d) for HDV HD1, should be 1", hd1_hd(v) && ps(v) == 0,
         args(ps(v))),
};

// HDV HD2 (type 19).
constexpr compliance_rule kHdvHd2[] = {
    RULE(0x16000, V258, v.s.profile != 4, args()),
    RULE(0x16001, "V277:Invalid video level for HDV HD2, should be high1440", v.s.level != 6, args()),
    RULE(0x16004, "V279:Invalid video frame rate code (%d) for NTSC HDV HD2, should be 4",
         v.ntsc && !one_of(v.code, {1, 4}), args(v.code)),
    RULE(0x16002, V261, v.ntsc && v.n > 18, args(v.n)),
    RULE(0x16004, "V278:Invalid video frame rate code (%d) for PAL HDV HD2, should be 3", v.pal && v.code != 3,
         args(v.code)),
    RULE(0x16002, V260, v.pal && v.n > 15, args(v.n)),
    RULE(0x16007, "V280:Invalid video horizontal size (%d) for HDV HD2, should be 1440", v.w != 1440, args(v.w)),
    RULE(0x16003, "V281:Invalid video vertical size (%d) for HDV HD2, should be 1080", v.h != 1080, args(v.h)),
    RULE(0x16005, V268, no_sequence_header_per_gop(v), args()),
    RULE(0x16006, "V282:Invalid video aspect ratio for HDV HD2, should be 16:9", ar(v) != 3, args()),
    RULE(0x16009, "V283:Invalid video variable bitrate for HDV HD2, should be constant", !cbr(v), args()),
    RULE(0x1600A, "V284:Invalid video bitrate (%d) for HDV HD2, should be %d Mbps",
         std::trunc(v.s.bit_rate) != 25000000.0, args(print_int(v.s.bit_rate), 25000000)),
    RULE(0x16008, "V285:Invalid video progressive sequence (%d) for HDV HD2, should be 0", ps(v) != 0, args(ps(v))),
    RULE(0x1600B, "V286:Invalid video color primaries (%d) for HDV HD2, should be 1", v.s.color_primaries != 1,
         args(v.s.color_primaries)),
    RULE(0x1600C, "V287:Invalid video transfer characteristics (%d) for HDV HD2, should be 1",
         v.s.transfer_characteristics != 1, args(v.s.transfer_characteristics)),
    RULE(0x1600D, "V288:Invalid video matrix coefficients (%d) for HDV HD2, should be 1", v.s.matrix_coefficients != 1,
         args(v.s.matrix_coefficients)),
    RULE(0x1600E, "V289:Invalid video sequence end code (%d) for HDV HD2, should be 0",
         v.s.write_sequence_end_code != 0, args(v.s.write_sequence_end_code)),
};

#undef V258
#undef V260
#undef V261
#undef V268

// D10 (types 20 to 23 and 28 to 31): I-frame-only 4:2:2 at one exact bit rate per type.
constexpr compliance_rule kD10[] = {
    RULE(0x18500, "V700:Invalid video profile for D10:IMX, should be 4:2:2", v.s.profile != 7, args()),
    RULE(0x18501, "V701:Invalid video level for D10:IMX, should be main", v.s.level != 8, args()),
    RULE(0x18502, "V702:Invalid frame rate code (%d) for D10:IMX, should be %d or %d", !one_of(v.code, {3, 4}),
         args(v.code, 3, 4)),
    RULE(0x18510, "V703:Invalid horizontal size (%d) for D10:IMX, should be 720", v.w != 720, args(v.w)),
    RULE(0x18512, "V704:Invalid vertical size (%d) for PAL D10:IMX, should be 608", v.code == 3 && v.h != 608,
         args(v.h)),
    RULE(0x18511, "V705:Invalid vertical size (%d) for NTSC D10:IMX, should be 512", v.code != 3 && v.h != 512,
         args(v.h)),
    RULE(0x18503, "V706:Invalid GOP structure, must be I frame only", v.n != 1 || v.m != 1, args()),
    RULE(0x18504, "V707:Invalid chroma format (%d) for D10:IMX, should be 4:2:2 (2)", v.s.chroma_format != 2,
         args(v.s.chroma_format)),
    RULE(0x18505, "V708:Invalid VBR bitrate for D10:IMX, should be CBR", !cbr(v), args()),
    RULE(0x18506, "V709:Invalid bitrate (%d) for 25Mbit D10:IMX, should be 25Mbit",
         type_is(v, {MPEG_TYPE_D10_25, MPEG_TYPE_D10_25_B}) && v.s.bit_rate != 25000000.0,
         args(print_int(v.s.bit_rate))),
    RULE(0x18506, "V710:Invalid bitrate (%d) for 30Mbit D10:IMX, should be 30Mbit",
         type_is(v, {MPEG_TYPE_D10_30, MPEG_TYPE_D10_30_B}) && v.s.bit_rate != 30000000.0,
         args(print_int(v.s.bit_rate))),
    RULE(0x18506, "V711:Invalid bitrate (%d) for 40Mbit D10:IMX, should be 40Mbit",
         type_is(v, {MPEG_TYPE_D10_40, MPEG_TYPE_D10_40_B}) && v.s.bit_rate != 40000000.0,
         args(print_int(v.s.bit_rate))),
    RULE(0x18506, "V712:Invalid bitrate (%d) for 50Mbit D10:IMX, should be 50Mbit",
         type_is(v, {MPEG_TYPE_D10_50, MPEG_TYPE_D10_50_B}) && v.s.bit_rate != 50000000.0,
         args(print_int(v.s.bit_rate))),
    RULE(0x18507, "V713:Invalid DC precision (%d) for D10:IMX, should be 10-bit(2)", v.s.intra_dc_precision != 2,
         args(v.s.intra_dc_precision)),
    RULE(0x18508, "V714:Invalid progressive sequence flag (%d) for D10:IMX, should be 0", ps(v) != 0, args(ps(v))),
    RULE(0x18509, "V715:Invalid progressive frame flag (%d) for D10:IMX, should be 0", v.s.progressive_frame != 0,
         args(v.s.progressive_frame)),
    RULE(0x1850A, "V716:Invalid top field first flag (%d) for D10:IMX, should be 1", v.s.topfirst != 1,
         args(v.s.topfirst)),
    RULE(0x1850B, "V717:Invalid repeat first field flag (%d) for D10:IMX, should be 0", v.s.repeatfirst != 0,
         args(v.s.repeatfirst)),
};

// D10 coding tools, checked for the I, P and B entries in turn.
constexpr compliance_rule kD10PerPictureType[] = {
    RULE(0x1850C, "V718:Invalid frame pred frame DCT flag (%d) for D10:IMX, should be 0",
         v.s.frame_pred_dct_tab[v.t] != 0, args(v.s.frame_pred_dct_tab[v.t])),
    RULE(0x1850D, "V719:Invalid qscale flag (%d) for D10:IMX, should be 1", v.s.qscale_tab[v.t] != 1,
         args(v.s.qscale_tab[v.t])),
    RULE(0x1850E, "V720:Invalid intra VLC flag (%d) for D10:IMX, should be 1", v.s.intravlc_tab[v.t] != 1,
         args(v.s.intravlc_tab[v.t])),
    RULE(0x1850F, "V721:Invalid alt scan flag (%d) for D10:IMX, should be 0", v.s.altscan_tab[v.t] != 0,
         args(v.s.altscan_tab[v.t])),
};

// XDCAM (types 32 to 37): 32 to 34 have 1080 lines, 35 to 37 have 540; 32 and 35 are
// constant bit rate, the others variable.
bool xdcam_1080(const format_view& v) { return v.type <= MPEG_TYPE_XDCAM_1080_VBR_35; }
// The test behind this checks just an upper bound on the type, so the split is right only because
// the lookup table sends types 32 to 37 here. New XDCAM types outside that order would need both
// helpers changed.
bool xdcam_540(const format_view& v) { return !xdcam_1080(v); }
// Read by both the condition and the message of the two display height rows. The display size is
// checked apart from the coded height, so a record with 1080 coded lines still fails if this field
// differs.
int32_t dvs(const format_view& v) { return v.s.display_vertical_size; }

// The buffer is stored in units of 2 KB while the messages speak of KB: 597 gives 1194 and 448
// gives 896. V603 covers every level except 4, so a bad level reported by V601 is held to 448.
// Constant-rate types must match bit_rate and variable ones max_bit_rate, exactly and without
// dropping a fraction; bit_rate is not looked at for the latter. A type 34 record thus needs
// variable mode and a maximum of 35000000. Field order matters just for 1080 lines that are not
// progressive, while 540 lines must be progressive.
constexpr compliance_rule kXdcam[] = {
    RULE(0x18000, "V600:Invalid video profile for XDCAM, should be main", v.s.profile != 4, args()),
    RULE(0x18001, "V601:Invalid video level for XDCAM, should be high or high1440", !one_of(v.s.level, {4, 6}),
         args()),
    RULE(0x18002, "V602:Invalid VBV buffer size for high level XDCAM, should be 1194 KB",
         v.s.level == 4 && v.s.vbv_buffer_size != 597, args()),
    RULE(0x18002, "V603:Invalid VBV buffer size for high level 1440 XDCAM, should be 896 KB",
         v.s.level != 4 && v.s.vbv_buffer_size != 448, args()),
    RULE(0x18003, "V604:Invalid horizontal size (%d) for XDCAM, should be 1440", v.w != 1440, args(v.w)),
    RULE(0x18004, "V605:Invalid display horizontal size (%d) for XDCAM, should be 1440",
         v.s.display_horizontal_size != 1440, args(v.s.display_horizontal_size)),
    RULE(0x18005, "V606:Invalid frame rate code (%d) for XDCAM HD, should be %d, %d or %d", !one_of(v.code, {1, 3, 4}),
         args(v.code, 1, 3, 4)),
    RULE(0x18006, "V607:Invalid vertical size (%d) for XDCAM 1080, should be 1080", xdcam_1080(v) && v.h != 1080,
         args(v.h)),
    RULE(0x18007, "V608:Invalid display vertical size (%d) for XDCAM 1080, should be 1080",
         xdcam_1080(v) && dvs(v) != 1080, args(dvs(v))),
    RULE(0x1800C, "V609:Invalid top-first flag (%d) for interlaced XDCAM, should be 1",
         xdcam_1080(v) && ps(v) != 1 && v.s.topfirst != 1, args(v.s.topfirst)),
    RULE(0x18008, "V610:Invalid video vertical size (%d) for XDCAM 540, should be 540", xdcam_540(v) && v.h != 540,
         args(v.h)),
    RULE(0x18009, "V611:Invalid display vertical size (%d) for XDCAM 540, should be 540", xdcam_540(v) && dvs(v) != 540,
         args(dvs(v))),
    RULE(0x1800B, "V612:Invalid progressive sequence flag (%d) for progressive XDCAM 540, should be 1",
         xdcam_540(v) && ps(v) != 1, args(ps(v))),
    RULE(0x1800A, "V613:Invalid GOP-structure (N=%d, M=%d) for XDCAM, should be N <= 15, M = 3", v.n > 15 || v.m != 3,
         args(v.n, v.m)),
    RULE(0x1800D, "V614:Invalid chroma format (%d) for XDCAM, should be 4:2:0 (1)", v.s.chroma_format != 1,
         args(v.s.chroma_format)),
    RULE(0x1800E, "V615:Invalid VBR bitrate for CBR XDCAM, should be CBR",
         type_is(v, {MPEG_TYPE_XDCAM_1080_CBR_25, MPEG_TYPE_XDCAM_540_CBR_12_5}) && !cbr(v), args()),
    RULE(0x1800F, "V616:Invalid CBR bitrate for VBR XDCAM, should be VBR",
         !type_is(v, {MPEG_TYPE_XDCAM_1080_CBR_25, MPEG_TYPE_XDCAM_540_CBR_12_5}) && cbr(v), args()),
    RULE(0x18010, "V617:Invalid bitrate (%d) for 25Mbit XDCAM, should be 25Mbit",
         v.type == MPEG_TYPE_XDCAM_1080_CBR_25 && v.s.bit_rate != 25000000.0, args(print_int(v.s.bit_rate))),
    RULE(0x18010, "V619:Invalid bitrate (%d) for 17.5Mbit XDCAM, should be 17.5Mbit",
         type_is(v, {MPEG_TYPE_XDCAM_1080_VBR_17_5, MPEG_TYPE_XDCAM_540_VBR_17_5}) && v.s.max_bit_rate != 17500000.0,
         args(print_int(v.s.max_bit_rate))),
    RULE(0x18010, "V620:Invalid bitrate (%d) for 35Mbit XDCAM, should be 35Mbit",
         v.type == MPEG_TYPE_XDCAM_1080_VBR_35 && v.s.max_bit_rate != 35000000.0, args(print_int(v.s.max_bit_rate))),
    RULE(0x18010, "V618:Invalid bitrate (%d) for 12.5Mbit XDCAM, should be 12.5Mbit",
         v.type == MPEG_TYPE_XDCAM_540_CBR_12_5 && v.s.bit_rate != 12500000.0, args(print_int(v.s.bit_rate))),
    RULE(0x18010, "V621:Invalid bitrate (%d) for 8.75Mbit XDCAM, should be 8.75Mbit",
         v.type == MPEG_TYPE_XDCAM_540_VBR_8_75 && v.s.max_bit_rate != 8750000.0, args(print_int(v.s.max_bit_rate))),
};

}  // namespace

// Uses only the main table, so the walk ends after V191 with no per-picture pass.
const format_rule_set kMicroMvRules{kMicroMv};
// HD1 and HD2 draw their warning codes from one range, so a code such as 0x16003 must be read
// together with mpeg_type to know which rule failed.
const format_rule_set kHdvHd1Rules{kHdvHd1};
// Codes 0x16009 to 0x1600E occur in this set and not in HD1, as they cover constant rate, colour
// description and the sequence end code.
const format_rule_set kHdvHd2Rules{kHdvHd2};
const format_rule_set kD10Rules{kD10, kD10PerPictureType};
// Serves all six types through one range of the lookup table. The rows separate them by v.type, so
// widening that range also means revisiting the mode and bit rate rows, where a type without its
// own row would go without a rate check.
const format_rule_set kXdcamRules{kXdcam};

// Compliance rules of the broadcast and cable formats: DVB, DVHS, ATSC and CableLabs. One row
// per rule, in reporting order.
#include <cmath>

#include "settings/compliance_rules.h"

namespace {

// Judges a settings record against four broadcast and cable formats: each row ties a warning code
// and message to a condition on the format_view and to the values the message prints. run_rule_set
// builds that view and tests the rows from top to bottom; since fail keeps the first code and may
// end the run, moving a row can change the code that is kept. For these types the system follows
// from the frame rate code: 3 and 6 set pal, the rest set ntsc. Level separates standard from high
// definition in DVB, DVHS and CableLabs, while the ATSC size rows go by width.
int32_t ar(const format_view& v) { return v.s.aspect_ratio; }
// Kept as an integer because DVHS rows also print it through %d. The conditions here compare it
// with 0, so any non-zero value counts as progressive.
int32_t ps(const format_view& v) { return v.s.progressive_sequence; }
// True when the header is switched off; any non-zero setting passes. All four tables use it, each
// with its own code and message.
bool no_sequence_header_per_gop(const format_view& v) { return v.s.write_sequence_every_gop == 0; }

// DVB (type 8): standard definition at Main and Low level, high definition above.
bool dvb_sd(const format_view& v) { return v.s.level > 7; }

// The height rows by system come before the width and height pairs, and both must hold. 720x240 at
// 29.97 Hz passes V170, since 240 is a valid 525-line height, but V175 then rejects it because 720
// needs 480 or 576. As ntsc already excludes code 6, V171 catches codes 7 and 8; as pal means code
// 3 or 6, V169 catches 50 Hz. A high-definition record is held to profile, chroma format, sequence
// header and aspect ratio, with no size or rate row. Rows that pass fps_arg can print nothing but
// the frame rate, because report hands over that value alone.
constexpr compliance_rule kDvb[] = {
    RULE(0x12000, "V167:Invalid video profile (%d) for DVB, should be simple or main", !one_of(v.s.profile, {4, 5}),
         args(v.s.profile)),
    RULE(0x12001, "V170:Invalid video vertical size (%d) for NTSC DVB SDTV, should be 480 or 240",
         dvb_sd(v) && v.ntsc && !one_of(v.h, {240, 480}), args(v.h)),
    RULE(0x12002, "V171:Invalid video frame rate (%.2f) for NTSC DVB SDTV, should be 23.976, 24, 29.97 or 30 fps",
         dvb_sd(v) && v.ntsc && v.code > 5, fps_arg(v.fps)),
    RULE(0x12001, "V168:Invalid video vertical size (%d) for PAL DVB SDTV, should be 576 or 288",
         dvb_sd(v) && v.pal && !one_of(v.h, {288, 576}), args(v.h)),
    RULE(0x12002, "V169:Invalid video frame rate (%.2f) for PAL DVB SDTV, should be 25fps",
         dvb_sd(v) && v.pal && v.code != 3, fps_arg(v.fps)),
    RULE(0x12003, "V172:Invalid video chroma format for DVB, must be 4:2:0", v.s.chroma_format != 1, args()),
    RULE(0x12004, "V173:Invalid write sequence header setting (disabled) for DVB, should be enabled",
         no_sequence_header_per_gop(v), args()),
    RULE(0x12005, "V174:Invalid video aspect ratio for DVB HDTV, should be 16:9 or 2.21:1",
         !dvb_sd(v) && !one_of(ar(v), {3, 4}), args()),
    RULE(0x12006,
         "V175:Invalid video horizontal size(%d)/vertical size(%d) combination for DVB SDTV, vertical size should "
         "be 480 or 576",
         dvb_sd(v) && one_of(v.w, {720, 544, 480}) && !one_of(v.h, {480, 576}), args(v.w, v.h)),
    RULE(0x12006,
         "V176:Invalid video horizontal size(%d)/vertical size(%d) combination for DVB SDTV, vertical size should "
         "be 480",
         dvb_sd(v) && v.w == 640 && v.h != 480, args(v.w, v.h)),
    RULE(0x12006,
         "V178:Invalid video horizontal size(%d)/vertical size(%d) combination for DVB SDTV, vertical size should "
         "be 480 or 240",
         dvb_sd(v) && v.ntsc && v.w == 352 && !one_of(v.h, {240, 480}), args(v.w, v.h)),
    RULE(0x12006,
         "V177:Invalid video horizontal size(%d)/vertical size(%d) combination for DVB SDTV, vertical size should "
         "be 576 or 288",
         dvb_sd(v) && v.pal && v.w == 352 && !one_of(v.h, {288, 576}), args(v.w, v.h)),
    RULE(0x12006, "V179:Invalid video horizontal size (%d) for DVB, should be 720, 640, 544, 480 or 352",
         dvb_sd(v) && !one_of(v.w, {720, 640, 544, 480, 352}), args(v.w)),
};

// DVHS (type 10): standard definition at Main level, high definition otherwise. The size
// rules go by picture width; the high- and standard-definition rows are exclusive.
bool dvhs_sd(const format_view& v) { return v.s.level == 8; }
// Selects the high-definition rows of one exact width. Any level other than 8 counts, so a level
// above 8 that V193 has already reported still goes through these rows when checking continues. A
// 720-wide record at level 8 does not match here and is left to the standard-definition rows.
bool dvhs_hd_w(const format_view& v, int32_t w) { return !dvhs_sd(v) && v.w == w; }
// Standard-definition counterpart of dvhs_hd_w that takes a list, because several widths share one
// height rule. The braces may hold commas inside a RULE argument since the parentheses of this
// call enclose them; the preprocessor does not protect commas by braces alone.
bool dvhs_sd_w(const format_view& v, std::initializer_list<int32_t> widths) {
  // The level is tested first, so widths are compared only for level 8. The list is read during
  // the call and must not be kept, as its backing array ends with the caller's full expression.
  return dvhs_sd(v) && one_of(v.w, widths);
}

// A height can pass the system row and still fail for its width: 1280x1080 at 29.97 Hz satisfies
// V199, then V207 reports 0x14006 because 1280 needs 720. Progressive rules differ by width: 1280
// and 720 in high definition demand it, 1440 forbids it, and 1920 demands it just for codes 1 and
// 2, as standard definition does. V227 adds the 352-wide pictures below 480 lines at any rate, so
// an interlaced 352x240 record at code 1 breaks both V222 and V227. A new width needs its own rows
// and an entry in V221 or V228.
constexpr compliance_rule kDvhs[] = {
    RULE(0x14000, "V192:Invalid video profile for DVHS, should be main", v.s.profile != 4, args()),
    RULE(0x14001, "V193:Invalid video level for DVHS, should be main, high1440 or high", v.s.level > 8, args()),
    RULE(0x14002, "V196:Invalid video vertical size (%d) for NTSC DVHS SDTV, should be 480 or 240",
         dvhs_sd(v) && v.ntsc && !one_of(v.h, {240, 480}), args(v.h)),
    RULE(0x14003, "V197:Invalid video frame rate (%.2f) for NTSC DVHS SDTV, should be 23.976, 24, 29.97 or 30 fps",
         dvhs_sd(v) && v.ntsc && v.code > 5, fps_arg(v.fps)),
    RULE(0x14002, "V194:Invalid video vertical size (%d) for PAL DVHS SDTV, should be 576 or 288",
         dvhs_sd(v) && v.pal && !one_of(v.h, {288, 576}), args(v.h)),
    RULE(0x14003, "V195:Invalid video frame rate (%.2f) for PAL DVHS SDTV, should be 25 fps",
         dvhs_sd(v) && v.pal && v.code != 3, fps_arg(v.fps)),
    RULE(0x14002, "V199:Invalid video vertical size (%d) for NTSC DVHS HDTV, should be 480, 720 or 1080",
         !dvhs_sd(v) && v.ntsc && !one_of(v.h, {480, 720, 1080}), args(v.h)),
    RULE(0x14002, "V198:Invalid video vertical size (%d) for PAL DVHS HDTV, should be 576, 720 or 1080",
         !dvhs_sd(v) && v.pal && !one_of(v.h, {576, 720, 1080}), args(v.h)),
    RULE(0x14004, "V200:Invalid video chroma format for DVHS, must be 4:2:0", v.s.chroma_format != 1, args()),
    RULE(0x14005, "V201:Invalid write sequence header setting (disabled) for DVHS, should be enabled",
         no_sequence_header_per_gop(v), args()),
    // High definition, 1280 wide.
    RULE(0x14006,
         "V207:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS HDTV, vertical size should "
         "be 720",
         dvhs_hd_w(v, 1280) && v.h != 720, args(v.w, v.h)),
    RULE(0x14007, "V208:Invalid video aspect ratio for DVHS HDTV, should be 16:9", dvhs_hd_w(v, 1280) && ar(v) != 3,
         args()),
    RULE(0x14008, "V209:Invalid video progressive sequence (%d) for DVHS HDTV, should be 1",
         dvhs_hd_w(v, 1280) && ps(v) == 0, args(ps(v))),
    // High definition, 720 wide.
    RULE(0x14006,
         "V202:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS HDTV, vertical size should "
         "be 480 or 576",
         dvhs_hd_w(v, 720) && !one_of(v.h, {480, 576}), args(v.w, v.h)),
    RULE(0x14007, "V203:Invalid video aspect ratio for 720 DVHS HDTV, should be 4:3 or 16:9",
         dvhs_hd_w(v, 720) && !one_of(ar(v), {2, 3}), args()),
    RULE(0x14003, "V205:Invalid video frame rate (%.2f) for NTSC DVHS 720 HDTV, should be 59.97 fps",
         dvhs_hd_w(v, 720) && v.ntsc && v.code != 7, fps_arg(v.fps)),
    RULE(0x14003, "V204:Invalid video frame rate (%.2f) for PAL DVHS 720 HDTV, should be 50 fps",
         dvhs_hd_w(v, 720) && v.pal && v.code != 6, fps_arg(v.fps)),
    RULE(0x14008, "V206:Invalid video progressive sequence (%d) for DVHS 720 HDTV, should be 1",
         dvhs_hd_w(v, 720) && ps(v) == 0, args(ps(v))),
    // High definition, 1440 wide.
    RULE(0x14006,
         "V212:Invalid video horizontal size(%d)/vertical size(%d) combination for NTSC DVHS HDTV, vertical size "
         "should be 1080",
         dvhs_hd_w(v, 1440) && v.ntsc && v.h != 1080, args(v.w, v.h)),
    RULE(0x14003, "V213:Invalid video frame rate (%.2f) for NTSC DVHS HDTV, should be 29.97 or 30 fps",
         dvhs_hd_w(v, 1440) && v.ntsc && !one_of(v.code, {4, 5}), fps_arg(v.fps)),
    RULE(0x14006,
         "V210:Invalid video horizontal size(%d)/vertical size(%d) combination for PAL DVHS HDTV, vertical size "
         "should be 1080",
         dvhs_hd_w(v, 1440) && v.pal && v.h != 1080, args(v.w, v.h)),
    RULE(0x14003, "V211:Invalid video frame rate (%.2f) for PAL DVHS HDTV, should be 25 fps",
         dvhs_hd_w(v, 1440) && v.pal && v.code != 3, fps_arg(v.fps)),
    RULE(0x14007, "V214:Invalid video aspect ratio for DVHS HDTV, should be 16:9", dvhs_hd_w(v, 1440) && ar(v) != 3,
         args()),
    RULE(0x14008, "V215:Invalid video progressive sequence (%d) for DVHS HDTV, should be 0",
         dvhs_hd_w(v, 1440) && ps(v) != 0, args(ps(v))),
    // High definition, 1920 wide (the size message names PAL in both systems).
    RULE(0x14006,
         "V216:Invalid video horizontal size(%d)/vertical size(%d) combination for PAL DVHS HDTV, vertical size "
         "should be 1080",
         dvhs_hd_w(v, 1920) && v.h != 1080, args(v.w, v.h)),
    RULE(0x14003, "V218:Invalid video frame rate (%.2f) for NTSC DVHS HDTV, should be 23.976, 24, 29.97 or 30 fps",
         dvhs_hd_w(v, 1920) && v.ntsc && v.code > 5, fps_arg(v.fps)),
    RULE(0x14003, "V217:Invalid video frame rate (%.2f) for PAL DVHS HDTV, should be 25 fps",
         dvhs_hd_w(v, 1920) && v.pal && v.code != 3, fps_arg(v.fps)),
    RULE(0x14007, "V219:Invalid video aspect ratio for DVHS HDTV, should be 16:9", dvhs_hd_w(v, 1920) && ar(v) != 3,
         args()),
    RULE(0x14008, "V220:Invalid video progressive sequence (%d) for DVHS HDTV, should be 1",
         dvhs_hd_w(v, 1920) && v.code < 3 && ps(v) == 0, args(ps(v))),
    RULE(0x14006, "V221:Invalid video horizontal size (%d) for DVHS HDTV, should be 720, 1280, 1440 or 1920",
         !dvhs_sd(v) && !one_of(v.w, {720, 1280, 1440, 1920}), args(v.w)),
    // Standard definition.
    RULE(0x14008, "V222:Invalid video progressive sequence (%d) for DVHS SDTV, should be 1",
         dvhs_sd(v) && v.code < 3 && ps(v) == 0, args(ps(v))),
    RULE(0x14006,
         "V223:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS SDTV, vertical size should "
         "be 480 or 576",
         dvhs_sd_w(v, {720, 544, 480}) && !one_of(v.h, {480, 576}), args(v.w, v.h)),
    RULE(0x14006,
         "V224:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS SDTV, vertical size should "
         "be 480",
         dvhs_sd_w(v, {704, 640}) && v.h != 480, args(v.w, v.h)),
    RULE(0x14006,
         "V226:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS SDTV, vertical size should "
         "be 480 or 240",
         dvhs_sd_w(v, {352}) && v.ntsc && !one_of(v.h, {240, 480}), args(v.w, v.h)),
    RULE(0x14006,
         "V225:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS SDTV, vertical size should "
         "be 576 or 288",
         dvhs_sd_w(v, {352}) && v.pal && !one_of(v.h, {288, 576}), args(v.w, v.h)),
    RULE(0x14008, "V227:Invalid video progressive sequence (%d) for DVHS SDTV, should be 1",
         dvhs_sd_w(v, {352}) && v.h < 480 && ps(v) == 0, args(ps(v))),
    RULE(0x14006, "V228:Invalid video horizontal size (%d) for DVHS, should be 720, 704, 640, 544, 480 or 352",
         dvhs_sd(v) && !one_of(v.w, {720, 704, 640, 544, 480, 352}), args(v.w)),
};

// ATSC (type 11) and ATSC HDR (type 12).
constexpr int32_t kAtscSize = 0x15007, kAtscAspect = 0x15008, kAtscProgressive = 0x15009;
// Shared by the rows for 704, for 720, 544 and 480, and for 352, which all accept aspect codes 2
// and 3. It has no placeholder, so those rows pass empty args().
#define V239 "V239:Invalid video aspect ratio for ATSC HDTV, should be 4:3 or 16:9"
// Used by the progressive rows of five widths. Each fires just when the flag is 0, which is why
// they pass the literal args(0) for the placeholder instead of reading the flag again.
#define V240 "V240:Invalid video progressive sequence (%d) for ATSC HDTV, should be 1"
// Takes width and then height, so each row that uses it must pass args(v.w, v.h) in that order.
// fail_with hands over as many values as the row collected, so a changed placeholder count here
// means changing the arguments of every such row.
#define V241                                                                                              \
  "V241:Invalid video horizontal size(%d)/vertical size(%d) combination for ATSC HDTV, vertical size should " \
  "be 480 or 576"
// Shared by the 1280 and 1920 rows, which accept aspect codes 1 and 3. These macro names are
// undefined after the table, so they can't be used further down.
#define V244 "V244:Invalid video aspect ratio for ATSC HDTV, should be square or 16:9"

// V233 and V234 exclude each other: HDR, or any 25 or 50 Hz record, may reach 38800000, while
// plain ATSC at the other rates stops at 19400000. v.rate is bit_rate in constant mode and
// max_bit_rate otherwise, so a variable 29.97 Hz ATSC record with a maximum of 25000000 breaks
// V234, yet passes at 25 Hz. Exact limits pass. V232 spares 1280x720 at 59.94 Hz, since 720 is not
// above 720 and 1280 is not below 640. A 1920x1080 record at code 7 breaks V232 and later V246,
// both with 0x15002.
constexpr compliance_rule kAtsc[] = {
    RULE(0x15000, "V229:Invalid video profile (%d) for ATSC HDTV, should be main", v.s.profile != 4,
         args(v.s.profile)),
    RULE(0x15001, "V231:Invalid video vertical size (%d) for NTSC ATSC HDTV, should be 480, 720 or 1080",
         v.ntsc && !one_of(v.h, {480, 720, 1080}), args(v.h)),
    RULE(0x15001, "V230:Invalid video vertical size (%d) for PAL ATSC HDTV, should be 288, 576, 720 or 1080",
         v.pal && !one_of(v.h, {288, 576, 720, 1080}), args(v.h)),
    RULE(0x15002, "V232:Invalid video frame rate (%.2f) for ATSC HDTV, should be 23.976, 24, 25, 29.97 or 30 fps",
         (v.h > 720 || v.w < 640) && v.code > 5, fps_arg(v.fps)),
    RULE(0x15003, "V233:Invalid video bit rate(%d) for ATSC HDR, must be <= %d",
         (v.type == MPEG_TYPE_ATSC_HDR || v.pal) && v.rate > 38800000.0, args(print_int(v.rate), 38800000)),
    RULE(0x15003, "V234:Invalid video bit rate(%d) for ATSC, must be <= %d",
         v.type == MPEG_TYPE_ATSC && v.ntsc && v.rate > 19400000.0, args(print_int(v.rate), 19400000)),
    RULE(0x15004, "V235:Invalid video chroma format for ATSC HDTV, must be 4:2:0", v.s.chroma_format != 1, args()),
    RULE(0x15005, "V236:Invalid video vbv buffer size (%d) for ATSC HDTV, should be <= 488", v.s.vbv_buffer_size > 488,
         args(v.s.vbv_buffer_size)),
    RULE(0x15006, "V237:Invalid write sequence header setting (disabled) for ATSC HDTV, should be enabled",
         no_sequence_header_per_gop(v), args()),
    // 640 wide.
    RULE(kAtscSize, V241, v.w == 640 && v.h != 480, args(v.w, v.h)),
    RULE(kAtscAspect, "V242:Invalid video aspect ratio for ATSC HDTV, should be square or 4:3",
         v.w == 640 && !one_of(ar(v), {1, 2}), args()),
    RULE(kAtscProgressive, V240, v.w == 640 && !one_of(v.code, {4, 5}) && ps(v) == 0, args(0)),
    // 704 wide.
    RULE(kAtscSize, V241, v.w == 704 && v.h != 480, args(v.w, v.h)),
    RULE(kAtscAspect, V239, v.w == 704 && !one_of(ar(v), {2, 3}), args()),
    RULE(kAtscProgressive, V240, v.w == 704 && !one_of(v.code, {4, 5}) && ps(v) == 0, args(0)),
    // 720, 544 or 480 wide.
    RULE(kAtscSize, V241, one_of(v.w, {720, 544, 480}) && v.h != 576, args(v.w, v.h)),
    RULE(kAtscAspect, V239, one_of(v.w, {720, 544, 480}) && !one_of(ar(v), {2, 3}), args()),
    // 352 wide.
    RULE(kAtscSize,
         "V238:Invalid video horizontal size(%d)/vertical size(%d) combination for ATSC HDTV, vertical size should "
         "be 288 or 576",
         v.w == 352 && !one_of(v.h, {288, 576}), args(v.w, v.h)),
    RULE(kAtscAspect, V239, v.w == 352 && !one_of(ar(v), {2, 3}), args()),
    RULE(kAtscProgressive, V240, v.w == 352 && v.h == 288 && ps(v) == 0, args(0)),
    // 1280 wide.
    RULE(kAtscSize,
         "V243:Invalid video horizontal size(%d)/vertical size(%d) combination for ATSC HDTV, vertical size should "
         "be 720",
         v.w == 1280 && v.h != 720, args(v.w, v.h)),
    RULE(kAtscAspect, V244, v.w == 1280 && !one_of(ar(v), {1, 3}), args()),
    RULE(kAtscProgressive, V240, v.w == 1280 && ps(v) == 0, args(0)),
    // 1920 wide.
    RULE(kAtscSize,
         "V245:Invalid video horizontal size(%d)/vertical size(%d) combination for ATSC HDTV, vertical size should "
         "be 1080",
         v.w == 1920 && v.h != 1080, args(v.w, v.h)),
    RULE(0x15002, "V246:Invalid video frame rate (%.2f) for ATSC HDTV, should be 23.976, 24, 25, 29.97 or 30 fps",
         v.w == 1920 && v.code > 5, fps_arg(v.fps)),
    RULE(kAtscAspect, V244, v.w == 1920 && !one_of(ar(v), {1, 3}), args()),
    RULE(kAtscProgressive, V240, v.w == 1920 && v.code < 3 && ps(v) == 0, args(0)),
    // Any other width.
    RULE(kAtscSize,
         "V247:Invalid video horizontal size (%d) for ATSC HDTV, should be 352, 480, 544, 640, 704, 720, 1280 or "
         "1920",
         !one_of(v.w, {640, 704, 720, 544, 480, 352, 1280, 1920}), args(v.w)),
};

#undef V239
#undef V240
#undef V241
#undef V244

// CableLabs (type 24): high definition at High level, standard definition otherwise.
bool cl_hd(const format_view& v) { return v.s.level == 4; }
// Everything except level 4, not just level 8. A record at level 6 is therefore reported by V401
// and, if checking continues, is measured against the standard-definition limits.
bool cl_sd(const format_view& v) { return !cl_hd(v); }
// Drops the fraction before the limit is compared, so 3180000.7 counts as 3180000 and passes V407,
// while 3180001 fails. It reads bit_rate in either rate mode, unlike v.rate, which switches to
// max_bit_rate for variable rate.
double truncated_bit_rate(const format_view& v) { return std::trunc(v.s.bit_rate); }

// The system rows narrow what set_system allows: ntsc covers every code but 3 and 6, yet V412
// accepts just 4, and V409 turns away 50 Hz. The constant-rate demand in V406 applies to standard
// definition alone. GOP length may be 12 or 15 in either system, with a P distance of exactly 3.
// For example, a level 8 record of 528x480 at 25 Hz passes the width row V408 but breaks V411,
// which wants 576 lines, and yields 0x1700B if nothing earlier failed.
constexpr compliance_rule kCableLabs[] = {
    RULE(0x17000, "V400:Invalid video profile for CableLabs, should be main", v.s.profile != 4, args()),
    RULE(0x17001, "V401:Invalid video level for CableLabs, should be main or high", !one_of(v.s.level, {4, 8}),
         args()),
    RULE(0x17002, "V402:Invalid video aspect ratio for HD CableLabs, should be 16:9", cl_hd(v) && ar(v) != 3, args()),
    RULE(0x17007, "V403:Invalid video bitrate (%d) for HD CableLabs, should be <= %d Mbps",
         cl_hd(v) && truncated_bit_rate(v) > 18100000.0, args(print_int(v.s.bit_rate), 18100000)),
    RULE(0x1700A, "V404:Invalid video horizontal size (%d) for HD CableLabs, should be 1920", cl_hd(v) && v.w != 1920,
         args(v.w)),
    RULE(0x17002, "V405:Invalid video aspect ratio for SD CableLabs, should be 4:3", cl_sd(v) && ar(v) != 2, args()),
    RULE(0x17006, "V406:Invalid video variable bitrate for CableLabs, should be constant",
         cl_sd(v) && v.s.bit_rate_mode != 1, args()),
    RULE(0x17007, "V407:Invalid video bitrate (%d) for SD CableLabs, should be <= %d Mbps",
         cl_sd(v) && truncated_bit_rate(v) > 3180000.0, args(print_int(v.s.bit_rate), 3180000)),
    RULE(0x1700A, "V408:Invalid video horizontal size (%d) for SD CableLabs, should be 528 or 352",
         cl_sd(v) && !one_of(v.w, {352, 528}), args(v.w)),
    RULE(0x17003, "V412:Invalid video frame rate code (%d) for NTSC CableLabs, should be 4", v.ntsc && v.code != 4,
         args(v.code)),
    RULE(0x1700B, "V413:Invalid video vertical size (%d) for NTSC HD CableLabs, should be 1080",
         v.ntsc && cl_hd(v) && v.h != 1080, args(v.h)),
    RULE(0x1700B, "V414:Invalid video vertical size (%d) for NTSC SD CableLabs, should be 480",
         v.ntsc && cl_sd(v) && v.h != 480, args(v.h)),
    RULE(0x17003, "V409:Invalid video frame rate code (%d) for PAL CableLabs, should be 3", v.pal && v.code != 3,
         args(v.code)),
    RULE(0x1700B, "V410:Invalid video vertical size (%d) for PAL HD CableLabs, should be 1080",
         v.pal && cl_hd(v) && v.h != 1080, args(v.h)),
    RULE(0x1700B, "V411:Invalid video vertical size (%d) for PAL SD CableLabs, should be 576",
         v.pal && cl_sd(v) && v.h != 576, args(v.h)),
    RULE(0x17004, "V415:Invalid video GOP size (%d) for CableLabs, should be 15 or 12", !one_of(v.n, {12, 15}),
         args(v.n)),
    RULE(0x17005, "V416:Invalid video P frame distance (%d) for CableLabs, should be 3", v.m != 3, args(v.m)),
    RULE(0x17008, "V417:Invalid write sequence header setting (disabled) for CableLabs, should be enabled",
         no_sequence_header_per_gop(v), args()),
    RULE(0x17009, "V418:Invalid picture structure setting (%d) for CableLabs, should be 0", v.s.fieldpic == 1,
         args(v.s.fieldpic)),
};

}  // namespace

// Defined outside the unnamed namespace because the lookup table in compliance.cpp takes its
// address. A const object at namespace scope has internal linkage by default, so it also depends
// on an extern declaration seen before this point.
const format_rule_set kDvbRules{kDvb};
// Gives just the main rows. With no per-picture rows and no after hook set, run_rule_set finishes
// once the table has been walked.
const format_rule_set kDvhsRules{kDvhs};
// Serves both types 11 and 12 through one range in the lookup table, which is why the two bit rate
// rows have to look at v.type themselves.
const format_rule_set kAtscRules{kAtsc};
// Refers to a table with static storage, so the rows stay valid for as long as the lookup table
// can reach this set.
const format_rule_set kCableLabsRules{kCableLabs};

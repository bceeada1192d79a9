// Presets: mpegOutVideoDefaults fills a whole settings record for a preset code (or a raw
// mpeg_type_code) and a television system, and returns the preset's display name.
#include <cstring>

#include "mpeg_video_tables.h"
#include "settings/video_settings.h"

namespace {

// Non-intra matrix the presets start from, raster order.
constexpr uint8_t kDefaultNonIntraMatrix[64] = {
    16, 16, 17, 19, 20, 21, 22, 23,  //
    16, 16, 18, 20, 21, 22, 23, 24,  //
    17, 18, 19, 21, 22, 23, 24, 25,  //
    19, 20, 21, 22, 23, 24, 25, 27,  //
    20, 21, 22, 23, 24, 25, 27, 29,  //
    21, 22, 23, 24, 25, 27, 29, 31,  //
    22, 23, 24, 25, 27, 29, 31, 33,  //
    23, 24, 25, 27, 29, 31, 33, 35,  //
};

// Preset codes and the mpeg_type_code each stands for; any other code is a type itself.
struct preset_type {
  // Plain pair of a caller-facing preset code and the stream type that values_of_type and
  // is_mpeg1_type work with afterwards.
  int32_t preset, type;
};
// MPEG_TYPE_MPEG1, MPEG_TYPE_MPEG2 and MPEG_TYPE_CABLELABS have rows in kPresets but no entry
// here, so they are reached by passing the type code itself.
constexpr preset_type kPresetTypes[] = {
    {MPEG_V_PRESET_VCD, MPEG_TYPE_VCD},
    {MPEG_V_PRESET_SVCD, MPEG_TYPE_SVCD},
    {MPEG_V_PRESET_DVD, MPEG_TYPE_DVD},
    {MPEG_V_PRESET_DVD_MPEG1, MPEG_TYPE_DVD_MPEG1},
    {MPEG_V_PRESET_DVD_VR, MPEG_TYPE_DVD_VR},
    {MPEG_V_PRESET_DVD_VR_MPEG1, MPEG_TYPE_DVD_VR_MPEG1},
    {MPEG_V_PRESET_MPEG2_PLAIN_16, MPEG_TYPE_MPEG2_PLAIN_16},
    {MPEG_V_PRESET_MPEG2_PLAIN_17, MPEG_TYPE_MPEG2_PLAIN_17},
    {MPEG_V_PRESET_DVB, MPEG_TYPE_DVB},
    {MPEG_V_PRESET_MMV, MPEG_TYPE_MMV},
    {MPEG_V_PRESET_DVHS, MPEG_TYPE_DVHS},
    {MPEG_V_PRESET_ATSC, MPEG_TYPE_ATSC},
    {MPEG_V_PRESET_ATSC_HDR, MPEG_TYPE_ATSC_HDR},
    {MPEG_V_PRESET_HDV_HD1, MPEG_TYPE_HDV_HD1},
    {MPEG_V_PRESET_HDV_HD2, MPEG_TYPE_HDV_HD2},
    {MPEG_V_PRESET_D10_25, MPEG_TYPE_D10_25},
    {MPEG_V_PRESET_D10_30, MPEG_TYPE_D10_30},
    {MPEG_V_PRESET_D10_40, MPEG_TYPE_D10_40},
    {MPEG_V_PRESET_D10_50, MPEG_TYPE_D10_50},
    {MPEG_V_PRESET_HD_DVD, MPEG_TYPE_HD_DVD},
    {MPEG_V_PRESET_HDMV_SD, MPEG_TYPE_HDMV_SD},
    {MPEG_V_PRESET_HDMV_HD, MPEG_TYPE_HDMV_HD},
    {MPEG_V_PRESET_D10_25_B, MPEG_TYPE_D10_25_B},
    {MPEG_V_PRESET_D10_30_B, MPEG_TYPE_D10_30_B},
    {MPEG_V_PRESET_D10_40_B, MPEG_TYPE_D10_40_B},
    {MPEG_V_PRESET_D10_50_B, MPEG_TYPE_D10_50_B},
    {MPEG_V_PRESET_XDCAM_1080_CBR_25, MPEG_TYPE_XDCAM_1080_CBR_25},
    {MPEG_V_PRESET_XDCAM_1080_VBR_17_5, MPEG_TYPE_XDCAM_1080_VBR_17_5},
    {MPEG_V_PRESET_XDCAM_1080_VBR_35, MPEG_TYPE_XDCAM_1080_VBR_35},
    {MPEG_V_PRESET_XDCAM_540_CBR_12_5, MPEG_TYPE_XDCAM_540_CBR_12_5},
    {MPEG_V_PRESET_XDCAM_540_VBR_8_75, MPEG_TYPE_XDCAM_540_VBR_8_75},
    {MPEG_V_PRESET_XDCAM_540_VBR_17_5, MPEG_TYPE_XDCAM_540_VBR_17_5},
};

// Linear search in which preset codes win: a raw type code numerically equal to a preset code
// would be translated as that preset. An unmatched code comes back unchanged and is not validated;
// values_of_type later gives an unknown one the generic record.
int32_t type_of_preset(int32_t preset) {
  for (const preset_type& p : kPresetTypes)
    if (p.preset == preset) return p.type;
  // Falling through is a normal path, not an error: this is how a raw mpeg_type_code gets in.
  return preset;
}

// How a preset sets its motion data once every other field is final.
enum class motion_rule { level16, ranges7 };

// Colour description a preset writes: none (the television system's base values), the
// standard-definition values of its system, or the high-definition ones.
enum class colour_rule { base, standard, high };

// Switches of a preset row.
enum preset_switch : uint32_t {
  PRESET_CONSTRAINED = 0x1,         // constrained_parameters_flag
  // Only raises the two flags; the matrices themselves are the defaults copied in step 1.
  PRESET_USER_MATRICES = 0x2,       // user_iquant and user_niquant
  PRESET_SVCD_USER_BLOCKS = 0x4,    // embed_svcd_user_blocks
  // Applied before PRESET_FIELD_DCT, so a row carrying both bits would end with frame_pred_dct_tab
  // cleared.
  PRESET_PROGRESSIVE = 0x8,         // progressive sequence and frames, frame prediction and DCT
  // Needed only by MPEG-2 rows, since step 3 sets altscan_tab to 1 for them and already clears it
  // for MPEG-1.
  PRESET_NO_ALT_SCAN = 0x10,        // altscan_tab cleared
  PRESET_FIELD_DCT = 0x20,          // frame_pred_dct_tab cleared
  PRESET_CLOSED_GOPS = 0x40,        // closed_gops
  PRESET_NO_END_CODE = 0x80,        // write_sequence_end_code cleared
  PRESET_DISPLAY_EXT = 0x100,       // write_sequence_display_ext
  PRESET_422 = 0x200,               // 4:2:2 profile and chroma format
  PRESET_420 = 0x400,               // chroma format 4:2:0 written explicitly
  PRESET_TOP_FIRST = 0x800,         // topfirst 1
  PRESET_BOTTOM_FIRST = 0x1000,     // topfirst 0 (and no field pictures)
  PRESET_VIDEO_FORMAT_0 = 0x2000,   // video_format 0 (component)
};

// Negative, so it cannot be mistaken for an aspect code that a row writes directly, such as 2 or
// 3.
constexpr int32_t kMpeg1Aspect = -1;  // aspect of an MPEG-1 preset: 8 (PAL) or 12 (NTSC)
// Zero cannot serve as the "not written" mark because it is a real value: the SVCD row writes
// intra_dc_precision 0 over the family's 1. It also differs from kMpeg1Aspect, so the two marks
// stay distinct.
constexpr int32_t kKeep = -2;         // the field keeps its base value

// One preset's own values; the types of `first` .. `last` share the row.
struct preset_values {
  // Inclusive range of type codes. The rows below each set both ends to the same type, so ranges
  // do not overlap and row order does not matter.
  int32_t first, last;
  int32_t width, height_pal, height_ntsc;
  int32_t n_pal, n_ntsc, m;
  // 1 is constant bit rate; 0 is variable bit rate as long as the average is not zero, as
  // rc_strategy_of decides later.
  int32_t bit_rate_mode;
  // In bit/s. A maximum of 0 is allowed in a constant-rate row (CableLabs): the minimum-rate
  // formula is skipped in that mode, and derive_video_params raises the peak to the target.
  double bit_rate, max_bit_rate, avg_bit_rate;
  // Only vbv_pal is tested for kKeep, so both must be kKeep or neither; kKeep in vbv_ntsc alone
  // would be stored as a size of -2. MicroMV is the row where the systems differ, 82 against 112.
  int32_t vbv_pal, vbv_ntsc;  // kKeep: not written
  // A small plain number, which unpack_quantiser_triple later spreads to I, P and B alike.
  int32_t mquant;
  int32_t aspect;             // kMpeg1Aspect for MPEG-1
  int32_t level;              // kKeep: the base level
  // As with the VBV pair, only the PAL member is tested for kKeep, so the two must be set
  // together. Only the DVHS row does so, with 6 (50 Hz) and 7 (60000/1001 Hz).
  int32_t frame_rate_pal, frame_rate_ntsc;  // kKeep: the television system's
  int32_t intra_dc_precision;               // kKeep: the family's
  colour_rule colour;
  uint32_t switches;          // preset_switch
  // Replaces the whole feature word instead of adding bits to it, so a row must list each feature
  // it wants.
  uint32_t features;          // mpeg_v_feature_bits, written when not 0
  // level16 scales the ranges with picture size and also rewrites search type, noise sensitivity
  // and rate-control mode; ranges7 keeps the base values of those three.
  motion_rule motion;
  const char* name_pal;       // display names; null for the types without one
  const char* name_ntsc;
};

// Shared by the two 720-line rows, DVHS and HDV HD1.
constexpr uint32_t kHdProgressive = PRESET_PROGRESSIVE | PRESET_NO_ALT_SCAN;
// PRESET_422 moves the profile to 7 as well as the chroma format, and so changes which VBV limit
// default_vbv_buffer_size applies.
constexpr uint32_t kD10 = PRESET_422 | PRESET_TOP_FIRST | PRESET_FIELD_DCT | PRESET_NO_ALT_SCAN | PRESET_DISPLAY_EXT;
// Leaves out PRESET_NO_ALT_SCAN, so unlike the kHdProgressive rows these keep the alternate scan
// that step 3 turned on.
constexpr uint32_t kXdcam = PRESET_420 | PRESET_VIDEO_FORMAT_0 | PRESET_PROGRESSIVE | PRESET_BOTTOM_FIRST |
                            PRESET_DISPLAY_EXT;
// The fixed picture size feature also makes derive_video_params force constant bit rate, whatever
// bit_rate_mode says.
constexpr uint32_t kD10Features = MPEG_V_FEATURE_FIXED_PICTURE_SIZE | MPEG_V_FEATURE_TIMECODE_USER_DATA;

#define D10(t, rate) \
  {t, t, 720, 608, 512, 1, 1, 1, 1, rate, rate, rate, kKeep, kKeep, 10, 2, kKeep, kKeep, kKeep, 2, \
   colour_rule::base, kD10, kD10Features, motion_rule::ranges7, "MPEG-2 D10 PAL video", "MPEG-2 D10 NTSC video"}
// The argument bit becomes both the target and the average, max only the peak. The variable-rate
// rows pass 0.75 of their peak: 17500000 gives 13125000, from which step 5 derives a minimum of
// 8367187.5 bit/s. Height is the same for both television systems; only N differs, 12 or 15.
#define XDCAM(t, h, mode, bit, max, vbv, lvl) \
  {t, t, 1440, h, h, 12, 15, 3, mode, bit, max, bit, vbv, vbv, 10, 3, lvl, kKeep, kKeep, kKeep, colour_rule::high, \
   kXdcam, MPEG_V_FEATURE_TIMECODE_USER_DATA, motion_rule::ranges7, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video"}

// Rows are positional initialisers in the member order of preset_values. Adding or moving a member
// means changing the D10 and XDCAM macros and kGenericMpeg2 in step, because neighbouring int32_t
// values would shift without a compile error.
constexpr preset_values kPresets[] = {
    {MPEG_TYPE_MPEG1, MPEG_TYPE_MPEG1, 352, 288, 240, 15, 15, 3, 1, 1700000, 1856000, 1700000, kKeep, kKeep, 6,
     kMpeg1Aspect, kKeep, kKeep, kKeep, kKeep, colour_rule::base, 0, 0, motion_rule::ranges7, "MPEG-1 PAL video",
     "MPEG-1 NTSC video"},
    {MPEG_TYPE_VCD, MPEG_TYPE_VCD, 352, 288, 240, 15, 18, 3, 1, 1150000, 1151929, 1140000, 20, 20, 8, kMpeg1Aspect,
     kKeep, kKeep, kKeep, kKeep, colour_rule::base, PRESET_CONSTRAINED | PRESET_USER_MATRICES, 0, motion_rule::level16,
     "MPEG-1 VideoCD PAL video", "MPEG-1 VideoCD NTSC video"},
    {MPEG_TYPE_MPEG2, MPEG_TYPE_MPEG2, 720, 576, 480, 12, 15, 3, 0, 6000000, 8000000, 4200000, kKeep, kKeep, 10, 2,
     kKeep, kKeep, kKeep, kKeep, colour_rule::base, 0, 0, motion_rule::ranges7, "MPEG-2 PAL video",
     "MPEG-2 NTSC video"},
    {MPEG_TYPE_SVCD, MPEG_TYPE_SVCD, 480, 576, 480, 15, 15, 3, 0, 2375000, 2420000, 2376000, 112, 112, 12, 2, kKeep,
     kKeep, kKeep, 0, colour_rule::base, PRESET_SVCD_USER_BLOCKS | PRESET_USER_MATRICES, 0, motion_rule::level16,
     "MPEG-2 SuperVCD PAL video", "MPEG-2 SuperVCD NTSC video"},
    {MPEG_TYPE_DVD, MPEG_TYPE_DVD, 720, 576, 480, 12, 15, 3, 0, 6000000, 9500000, 6000000, 112, 112, 10, 2, kKeep,
     kKeep, kKeep, kKeep, colour_rule::base, 0, 0, motion_rule::level16, "MPEG-2 DVD-Video PAL video",
     "MPEG-2 DVD-Video NTSC video"},
    {MPEG_TYPE_DVD_VR, MPEG_TYPE_DVD_VR, 720, 576, 480, 12, 15, 3, 0, 6000000, 9500000, 6000000, 112, 112, 10, 2,
     kKeep, kKeep, kKeep, kKeep, colour_rule::base, 0, 0, motion_rule::level16, "MPEG-2 DVD-VR PAL video",
     "MPEG-2 DVD-VR NTSC video"},
    {MPEG_TYPE_DVB, MPEG_TYPE_DVB, 720, 576, 480, 12, 15, 3, 0, 6000000, 8000000, 6000000, 112, 112, 10, 2, kKeep,
     kKeep, kKeep, kKeep, colour_rule::standard, 0, 0, motion_rule::level16, "MPEG-2 DVB PAL video",
     "MPEG-2 DVB NTSC video"},
    {MPEG_TYPE_MMV, MPEG_TYPE_MMV, 720, 576, 480, 12, 15, 3, 1, 12000000, 12000000, 8000000, 82, 112, 10, 2, kKeep,
     kKeep, kKeep, kKeep, colour_rule::standard, 0, 0, motion_rule::level16, "MPEG-2 MicroMV PAL video",
     "MPEG-2 MicroMV NTSC video"},
    {MPEG_TYPE_DVHS, MPEG_TYPE_DVHS, 1280, 720, 720, 12, 15, 3, 0, 10400000, 12000000, 10400000, 224, 224, 10, 3, 4,
     6, 7, kKeep, colour_rule::high, kHdProgressive, 0, motion_rule::level16, "MPEG-2 DVHS PAL video",
     "MPEG-2 DVHS NTSC video"},
    {MPEG_TYPE_ATSC, MPEG_TYPE_ATSC, 1920, 1080, 1080, 12, 15, 3, 0, 18000000, 19400000, 18000000, 488, 488, 10, 3, 4,
     kKeep, kKeep, kKeep, colour_rule::high, 0, 0, motion_rule::level16, "MPEG-2 ATSC PAL video",
     "MPEG-2 ATSC NTSC video"},
    {MPEG_TYPE_ATSC_HDR, MPEG_TYPE_ATSC_HDR, 1920, 1080, 1080, 12, 15, 3, 0, 18000000, 19400000, 18000000, 488, 488,
     10, 3, 4, kKeep, kKeep, kKeep, colour_rule::high, 0, 0, motion_rule::level16, "MPEG-2 ATSC HDR PAL video",
     "MPEG-2 ATSC HDR NTSC video"},
    {MPEG_TYPE_DVD_MPEG1, MPEG_TYPE_DVD_MPEG1, 352, 288, 240, 15, 15, 3, 0, 1856000, 1856000, 1700000, 20, 20, 6,
     kMpeg1Aspect, kKeep, kKeep, kKeep, kKeep, colour_rule::base, 0, 0, motion_rule::ranges7, "MPEG-1 DVD PAL video",
     "MPEG-1 DVD NTSC video"},
    {MPEG_TYPE_DVD_VR_MPEG1, MPEG_TYPE_DVD_VR_MPEG1, 352, 288, 240, 15, 15, 3, 0, 1856000, 1856000, 1700000, 20, 20,
     6, kMpeg1Aspect, kKeep, kKeep, kKeep, kKeep, colour_rule::base, 0, 0, motion_rule::ranges7,
     "MPEG-1 DVD-VR PAL video", "MPEG-1 DVD-VR NTSC video"},
    {MPEG_TYPE_HDV_HD1, MPEG_TYPE_HDV_HD1, 1280, 720, 720, 6, 6, 3, 1, 18300000, 18300000, 15300000, 224, 224, 10, 3,
     4, kKeep, kKeep, kKeep, colour_rule::high, kHdProgressive | PRESET_CLOSED_GOPS, 0, motion_rule::level16,
     "MPEG-2 HDV HD1 PAL video", "MPEG-2 HDV HD1 NTSC video"},
    {MPEG_TYPE_HDV_HD2, MPEG_TYPE_HDV_HD2, 1440, 1080, 1080, 12, 15, 3, 1, 25000000, 25000000, 22000000, 448, 448, 10,
     3, 6, kKeep, kKeep, kKeep, colour_rule::high,
     PRESET_VIDEO_FORMAT_0 | PRESET_NO_END_CODE | PRESET_DISPLAY_EXT | PRESET_TOP_FIRST, MPEG_V_FEATURE_OPEN_FIRST_GOP,
     motion_rule::level16, "MPEG-2 HDV HD2 PAL video", "MPEG-2 HDV HD2 NTSC video"},
    D10(MPEG_TYPE_D10_25, 25000000),
    D10(MPEG_TYPE_D10_30, 30000000),
    D10(MPEG_TYPE_D10_40, 40000000),
    D10(MPEG_TYPE_D10_50, 50000000),
    D10(MPEG_TYPE_D10_25_B, 25000000),
    D10(MPEG_TYPE_D10_30_B, 30000000),
    D10(MPEG_TYPE_D10_40_B, 40000000),
    D10(MPEG_TYPE_D10_50_B, 50000000),
    {MPEG_TYPE_CABLELABS, MPEG_TYPE_CABLELABS, 528, 576, 480, 12, 15, 3, 1, 3180000, 0, 0, 112, 112, 10, 2, kKeep,
     kKeep, kKeep, kKeep, colour_rule::base, 0, 0, motion_rule::level16, "MPEG-2 CableLabs PAL video",
     "MPEG-2 CableLabs NTSC video"},
    // The high-definition disc and XDCAM presets carry their own names.
    {MPEG_TYPE_HD_DVD, MPEG_TYPE_HD_DVD, 1920, 1080, 1080, 12, 15, 3, 0, 20000000, 24000000, 20000000, 112, 112, 10, 3,
     4, kKeep, kKeep, kKeep, colour_rule::base, 0, 0, motion_rule::level16, "MPEG-2 DVD-HD PAL video",
     "MPEG-2 DVD-HD NTSC video"},
    {MPEG_TYPE_HDMV_SD, MPEG_TYPE_HDMV_SD, 720, 576, 480, 12, 15, 2, 1, 8000000, 10000000, 8000000, 112, 112, 10, 2,
     kKeep, kKeep, kKeep, kKeep, colour_rule::standard, 0, 0, motion_rule::level16, "MPEG-2 Blu Ray PAL video",
     "MPEG-2 Blu Ray NTSC video"},
    {MPEG_TYPE_HDMV_HD, MPEG_TYPE_HDMV_HD, 1920, 1080, 1080, 12, 15, 2, 0, 30000000, 34000000, 30000000, 597, 597, 10,
     3, 4, kKeep, kKeep, kKeep, colour_rule::high, 0, 0, motion_rule::level16, "MPEG-2 Blu Ray HD PAL video",
     "MPEG-2 Blu Ray HD video"},
    XDCAM(MPEG_TYPE_XDCAM_1080_CBR_25, 1080, 1, 25000000, 25000000, 448, 6),
    XDCAM(MPEG_TYPE_XDCAM_1080_VBR_17_5, 1080, 0, 17500000 * 0.75, 17500000, 597, 4),
    XDCAM(MPEG_TYPE_XDCAM_1080_VBR_35, 1080, 0, 35000000 * 0.75, 35000000, 597, 4),
    XDCAM(MPEG_TYPE_XDCAM_540_CBR_12_5, 540, 1, 12500000, 12500000, 448, 6),
    XDCAM(MPEG_TYPE_XDCAM_540_VBR_8_75, 540, 0, 8750000 * 0.75, 8750000, 597, 4),
    XDCAM(MPEG_TYPE_XDCAM_540_VBR_17_5, 540, 0, 17500000 * 0.75, 17500000, 597, 4),
};
#undef D10
#undef XDCAM

// Types 5, 6, 7, 16, 17 and 38 and above: a generic MPEG-2 record without a name.
constexpr preset_values kGenericMpeg2 = {
    0, 0, 720, 576, 480, 12, 15, 3, 0, 6000000, 6000000, 4200000, 112, 112, 10, 2, kKeep, kKeep, kKeep, kKeep,
    colour_rule::base, 0, 0, motion_rule::ranges7, nullptr, nullptr};

// First matching row wins and an unknown type gets the generic MPEG-2 record, so there is always a
// result. The reference points at constant static data and stays valid for the life of the
// program.
const preset_values& values_of_type(int32_t type) {
  for (const preset_values& v : kPresets)
    if (type >= v.first && type <= v.last) return v;
  return kGenericMpeg2;
}

// Writes the three colour codes together, so a preset cannot leave a mix of the television
// system's values and its own.
void set_colour(mpeg_v_settings* s, int32_t primaries, int32_t transfer, int32_t matrix) {
  s->color_primaries = primaries;
  s->transfer_characteristics = transfer;
  s->matrix_coefficients = matrix;
}

// Sets the sequence and frame flags as a pair: in MPEG-2 a progressive sequence may contain only
// progressive frames.
void set_progressive(mpeg_v_settings* s) {
  s->progressive_sequence = 1;
  s->progressive_frame = 1;
}

// Sets the I, P and B entries of a per-type table. A macro: the tables are packed members,
// which must not be bound to references.
#define SET_TABLE(tab, v) ((tab)[0] = (tab)[1] = (tab)[2] = (v))

// Step 4: the preset's own values. Returns how the motion data are set.
motion_rule apply_preset_values(mpeg_v_settings* s, const preset_values& v, bool pal) {
  // Size, GOP distances, rate mode, rates and quantiser are written unconditionally, so each row
  // must supply them; the fields tested for kKeep below may instead keep what steps 1 to 3 stored.
  s->horizontal_size = v.width;
  s->vertical_size = pal ? v.height_pal : v.height_ntsc;
  s->i_frame_distance = pal ? v.n_pal : v.n_ntsc;
  s->p_frame_distance = v.m;
  s->bit_rate_mode = v.bit_rate_mode;
  s->bit_rate = v.bit_rate;
  s->max_bit_rate = v.max_bit_rate;
  s->avg_bit_rate = v.avg_bit_rate;
  // When skipped, the size stays 0 from the memset, which default_vbv_buffer_size reads as "not
  // given" and computes.
  if (v.vbv_pal != kKeep) s->vbv_buffer_size = pal ? v.vbv_pal : v.vbv_ntsc;
  s->mquant_value = v.mquant;
  // MPEG-1 numbers its pixel aspect ratios differently from the MPEG-2 display aspect codes, hence
  // the separate 8 or 12 for the 625-line and 525-line systems.
  s->aspect_ratio = v.aspect == kMpeg1Aspect ? (pal ? 8 : 12) : v.aspect;
  if (v.level != kKeep) s->level = v.level;
  if (v.frame_rate_pal != kKeep) s->frame_rate_code = pal ? v.frame_rate_pal : v.frame_rate_ntsc;
  if (v.intra_dc_precision != kKeep) s->intra_dc_precision = v.intra_dc_precision;
  // Also replaces the matrix value 5 from step 1 on the NTSC side, so an NTSC DVB record ends with
  // 6, 6, 6 where a colour_rule::base one has 4, 4, 5.
  if (v.colour == colour_rule::standard) pal ? set_colour(s, 5, 5, 5) : set_colour(s, 6, 6, 6);
  if (v.colour == colour_rule::high) set_colour(s, 1, 1, 1);
  const uint32_t w = v.switches;
  if (w & PRESET_CONSTRAINED) s->constrained_parameters_flag = 1;
  if (w & PRESET_USER_MATRICES) s->user_iquant = s->user_niquant = 1;
  if (w & PRESET_SVCD_USER_BLOCKS) s->embed_svcd_user_blocks = 1;
  // Profile and chroma format change together, since 4:2:2 chroma is not allowed in the Main
  // profile (4) set in step 1.
  if (w & PRESET_422) {
    s->profile = 7;
    s->chroma_format = 2;
  }
  if (w & PRESET_420) s->chroma_format = 1;
  if (w & PRESET_VIDEO_FORMAT_0) s->video_format = 0;
  if (w & PRESET_PROGRESSIVE) {
    set_progressive(s);
    SET_TABLE(s->frame_pred_dct_tab, 1);
  }
  // Must follow the PRESET_PROGRESSIVE block, which writes the same table: the later write wins.
  if (w & PRESET_FIELD_DCT) SET_TABLE(s->frame_pred_dct_tab, 0);
  if (w & PRESET_NO_ALT_SCAN) SET_TABLE(s->altscan_tab, 0);
  if (w & PRESET_TOP_FIRST) s->topfirst = 1;
  // Both fields are already 0 after the memset; the writes make the row's choice explicit and hold
  // even if the base values change.
  if (w & PRESET_BOTTOM_FIRST) {
    s->topfirst = 0;
    s->fieldpic = 0;
  }
  if (w & PRESET_CLOSED_GOPS) s->closed_gops = 1;
  // The base value is 1, so this switch turns a default off rather than on.
  if (w & PRESET_NO_END_CODE) s->write_sequence_end_code = 0;
  if (w & PRESET_DISPLAY_EXT) s->write_sequence_display_ext = 1;
  // A row without features leaves the zero from the memset in place.
  if (v.features != 0) s->feature_flags = v.features;
  return v.motion;
}

}  // namespace

// Overwrites the whole record, so callers apply their own changes afterwards. The returned name is
// a static string that must not be freed. Null comes back for a null record but also for the
// generic types, whose record is filled all the same, so null alone does not mean failure.
ZANDU_EXPORT const char* mpegOutVideoDefaults(mpeg_v_settings* set, int32_t preset, int32_t pal_flag) {
  if (!set) return nullptr;  // callers must pass a record; refuse quietly rather than crash
  const bool pal = pal_flag != 0;
  // The translated type, not the caller's code, is stored and drives the choices below.
  const int32_t type = type_of_preset(preset);
  mpeg_v_settings& s = *set;

  // 1. Base values.
  std::memset(set, 0, sizeof(mpeg_v_settings));
  // Fields not assigned from here on stay 0 from the memset. This value and the next two survive
  // only for ranges7 presets; level16 ones get them rewritten in step 4.
  s.motion_search_type = 23;
  s.noise_sensitivity = 0;
  s.rate_control_mode = 1;
  s.i_frame_distance = 15;
  s.p_frame_distance = 3;
  s.write_sequence_every_gop = 1;
  s.write_sequence_end_code = 1;
  s.profile = 4;
  s.level = 8;
  s.chroma_format = 1;
  s.matrix_coefficients = 5;
  s.initial_vbv_fullness = 25;
  // The copy length is the destination's size, so the source tables must be at least as large as
  // the record's matrices.
  std::memcpy(s.intra_q, zandu::mpgv::default_intra_matrix, sizeof(s.intra_q));
  std::memcpy(s.inter_q, kDefaultNonIntraMatrix, sizeof(s.inter_q));
  // Has to be stored before step 4, because set_search_ranges reads it from the record to choose
  // the vector cap.
  s.mpeg_type = type;

  // 2. Television system.
  if (pal) {
    // Code 3 is 25 frames per second; the NTSC branch's code 4 is 30000/1001. A row may still
    // replace it in step 4.
    s.frame_rate_code = 3;
    s.video_format = 1;
    s.color_primaries = 5;
    s.transfer_characteristics = 5;
  } else {
    s.frame_rate_code = 4;
    s.video_format = 2;
    s.color_primaries = 4;
    s.transfer_characteristics = 4;
  }

  // 3. Coding tools by family.
  if (is_mpeg1_type(type)) {
    // Non-linear quantiser scale, the alternative intra VLC table, alternate scan and selectable
    // DC precision are MPEG-2 syntax, so an MPEG-1 record has them off, along with interlaced
    // coding.
    SET_TABLE(s.frame_pred_dct_tab, 1);
    SET_TABLE(s.qscale_tab, 0);
    SET_TABLE(s.intravlc_tab, 0);
    SET_TABLE(s.altscan_tab, 0);
    s.intra_dc_precision = 0;
    set_progressive(&s);
  } else {
    SET_TABLE(s.frame_pred_dct_tab, 0);
    SET_TABLE(s.qscale_tab, 1);
    SET_TABLE(s.intravlc_tab, 1);
    SET_TABLE(s.altscan_tab, 1);
    // In MPEG-2 code 0 means 8-bit and 1 means 9-bit intra DC; SVCD goes back to 0 in step 4.
    s.intra_dc_precision = 1;
    s.progressive_sequence = 0;
    s.progressive_frame = 0;
  }
  SET_TABLE(s.reserved_tab, 0);

  // 4. The preset's own values; the motion data last, since they read size, type and level.
  const preset_values& values = values_of_type(type);
  // Runs after steps 2 and 3 because kKeep means "what those steps wrote"; swapping them would
  // undo the preset's own frame rate, colours and coding tools.
  const motion_rule motion = apply_preset_values(&s, values, pal);
  // Computed only now because a row can change the code: PAL DVHS moves from 3 to 6, so the rate
  // must be 50 and not 25.
  s.frame_rate = frame_rate_of_code(s.frame_rate_code);
  // SVCD codes 480 samples per line but is displayed 720 wide; other types display their coded
  // width.
  s.display_horizontal_size = type == MPEG_TYPE_SVCD ? 720 : s.horizontal_size;
  s.display_vertical_size = s.vertical_size;
  // For PAL DVD (720x576) level 16 gives per-frame ranges of (752 * 17 + 511) >> 9 = 25 across and
  // (608 * 17 + 511) >> 9 = 21 down, which set_search_ranges then multiplies by the frame
  // distance.
  if (motion == motion_rule::level16)
    mpegOutVideoPerformance(&s, 0, 16);
  else
    set_search_ranges(&s, 7, 7);

  // 5. Final values.
  s.fixed_vbv_delay = s.bit_rate_mode == 1 ? 0 : 1;
  // The test for zero keeps the division defined. PAL or NTSC DVD, average 6000000 and maximum
  // 9500000, gets about 3221053 bit/s; constant-rate records keep a minimum of 0.
  if (s.bit_rate_mode != 1 && s.max_bit_rate != 0.0)
    s.min_bit_rate = s.avg_bit_rate * s.avg_bit_rate * 0.85 / s.max_bit_rate;
  s.calc_psnr = 0;
  s.target_reduction_percent = 0;
  s.prefilter_level = 0;
  // HDV HD1 is the row with closed GOPs: M = 3 gives a minimum length of 4. derive_video_params
  // uses the same M + 1 when no minimum is given.
  if (s.closed_gops) s.min_gop_length = s.p_frame_distance + 1;

  return pal ? values.name_pal : values.name_ntsc;
}

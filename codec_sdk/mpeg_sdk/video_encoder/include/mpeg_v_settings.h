// Settings record of the MPEG-1/2 video encoder (zandumpgvout), its presets, performance
// levels and the settings checker.
//
// The record is a byte format shared with other deliverables (the settings dialogs and the
// cross-checker embed it at offset 0 of their combined block, the encoder filter and the
// smart-render wrapper keep copies), so its layout is fixed: 877 bytes, packed, little-endian.
// Several 32-bit and 64-bit fields stand at odd offsets, and the record itself may sit at any
// address. Read and write fields by member access (the compiler emits unaligned-safe code for
// packed members); never take their address or bind them to a reference (a const T& parameter
// such as std::min's or a test macro's): copy the value into a local first (e.g. +s.field).
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource_lookup.h"
#include "win32/types.h"


// Printf-style message printer as answered for "err_printf", "wrn_printf" and "inf_printf".
typedef void (*mpeg_v_printer)(const char* format, ...);

// MPEG format type numbers shared by the video, audio, PCM and multiplexer records.
enum mpeg_type_code : int32_t {
  MPEG_TYPE_MPEG1 = 0,
  MPEG_TYPE_VCD = 1,
  MPEG_TYPE_MPEG2 = 2,
  MPEG_TYPE_SVCD = 3,
  MPEG_TYPE_DVD = 4,
  // 5, 6 and 7 are invalid.
  MPEG_TYPE_DVB = 8,
  MPEG_TYPE_MMV = 9,
  MPEG_TYPE_DVHS = 10,
  MPEG_TYPE_ATSC = 11,
  MPEG_TYPE_ATSC_HDR = 12,
  MPEG_TYPE_DVD_MPEG1 = 13,
  MPEG_TYPE_DVD_VR = 14,
  MPEG_TYPE_DVD_VR_MPEG1 = 15,
  MPEG_TYPE_MPEG2_PLAIN_16 = 16,  // MPEG-2 without compliance rules
  MPEG_TYPE_MPEG2_PLAIN_17 = 17,  // MPEG-2 without compliance rules
  MPEG_TYPE_HDV_HD1 = 18,
  MPEG_TYPE_HDV_HD2 = 19,
  MPEG_TYPE_D10_25 = 20,
  MPEG_TYPE_D10_30 = 21,
  MPEG_TYPE_D10_40 = 22,
  MPEG_TYPE_D10_50 = 23,
  MPEG_TYPE_CABLELABS = 24,
  MPEG_TYPE_HD_DVD = 25,
  MPEG_TYPE_HDMV_SD = 26,
  MPEG_TYPE_HDMV_HD = 27,
  MPEG_TYPE_D10_25_B = 28,  // second D10 set
  MPEG_TYPE_D10_30_B = 29,
  MPEG_TYPE_D10_40_B = 30,
  MPEG_TYPE_D10_50_B = 31,
  MPEG_TYPE_XDCAM_1080_CBR_25 = 32,
  MPEG_TYPE_XDCAM_1080_VBR_17_5 = 33,
  MPEG_TYPE_XDCAM_1080_VBR_35 = 34,
  MPEG_TYPE_XDCAM_540_CBR_12_5 = 35,
  MPEG_TYPE_XDCAM_540_VBR_8_75 = 36,
  MPEG_TYPE_XDCAM_540_VBR_17_5 = 37,
  // 38 and above: MPEG-2 without compliance rules.
};

// Preset codes of mpegOutVideoDefaults; any other value is taken as an mpeg_type_code.
enum mpeg_v_preset : int32_t {
  MPEG_V_PRESET_VCD = 0x1000,
  MPEG_V_PRESET_SVCD = 0x1001,
  MPEG_V_PRESET_DVD = 0x1010,
  MPEG_V_PRESET_DVD_MPEG1 = 0x1011,
  MPEG_V_PRESET_DVD_VR = 0x1012,
  MPEG_V_PRESET_DVD_VR_MPEG1 = 0x1013,
  MPEG_V_PRESET_MPEG2_PLAIN_16 = 0x1014,
  MPEG_V_PRESET_MPEG2_PLAIN_17 = 0x1015,
  MPEG_V_PRESET_DVB = 0x1020,
  MPEG_V_PRESET_MMV = 0x1021,
  MPEG_V_PRESET_DVHS = 0x1022,
  MPEG_V_PRESET_ATSC = 0x1023,
  MPEG_V_PRESET_ATSC_HDR = 0x1024,
  MPEG_V_PRESET_HDV_HD1 = 0x1030,
  MPEG_V_PRESET_HDV_HD2 = 0x1031,
  MPEG_V_PRESET_D10_25 = 0x1040,
  MPEG_V_PRESET_D10_30 = 0x1041,
  MPEG_V_PRESET_D10_40 = 0x1042,
  MPEG_V_PRESET_D10_50 = 0x1043,
  MPEG_V_PRESET_HD_DVD = 0x2000,
  MPEG_V_PRESET_HDMV_SD = 0x3000,
  MPEG_V_PRESET_HDMV_HD = 0x3001,
  MPEG_V_PRESET_D10_25_B = 0x10000,
  MPEG_V_PRESET_D10_30_B = 0x10001,
  MPEG_V_PRESET_D10_40_B = 0x10002,
  MPEG_V_PRESET_D10_50_B = 0x10003,
  MPEG_V_PRESET_XDCAM_1080_CBR_25 = 0x10100,
  MPEG_V_PRESET_XDCAM_1080_VBR_17_5 = 0x10101,
  MPEG_V_PRESET_XDCAM_1080_VBR_35 = 0x10102,
  MPEG_V_PRESET_XDCAM_540_CBR_12_5 = 0x10103,
  MPEG_V_PRESET_XDCAM_540_VBR_8_75 = 0x10104,
  MPEG_V_PRESET_XDCAM_540_VBR_17_5 = 0x10105,
};

// Option bits of mpegOutVideoChkSettings.
enum mpeg_v_option_bits : uint32_t {
  MPEG_V_CHECK_GENERAL_ONLY = 0x1,  // skip the compliance rules of the record's format
  MPEG_V_CHECK_CONTINUE = 0x2,      // go on after an error and print every violation
};

// Checker results: 0 valid; below this value a format (compliance) warning; from it on an
// error that New refuses. A null record gives MPEG_V_CHECK_NULL_RECORD.
constexpr int32_t MPEG_V_CHECK_ERROR_BASE = 0x20000;
constexpr int32_t MPEG_V_CHECK_NULL_RECORD = 2;

// feature_flags bits.
enum mpeg_v_feature_bits : uint32_t {
  MPEG_V_FEATURE_SCENE_P_TO_I = 0x10,           // scene change in a P picture makes it an I picture
  MPEG_V_FEATURE_SCENE_BLOCK_MEAN = 0x20,       // scene analysis with the block-mean analyser
  MPEG_V_FEATURE_CLOSE_LATER_GOPS = 0x40,       // GOPs after the first are closed, no leading B
  MPEG_V_FEATURE_OPEN_FIRST_GOP = 0x80,         // first I picture planned like any other
  MPEG_V_FEATURE_NOISE_REDUCTION = 0x100,       // noise_sensitivity is a noise-reduction level
  MPEG_V_FEATURE_ALT_MATRIX_INPUT = 0x200,      // packed RGB/YUV input in the alternative matrix
  MPEG_V_FEATURE_SCENE_HISTOGRAM = 0x800,       // scene analysis with the histogram analyser
  MPEG_V_FEATURE_VOBU_VERIFY_MODE4 = 0x10000,   // VOBU verifier in its mode 4
  MPEG_V_FEATURE_SINGLE_THREAD = 0x20000,       // no source-queue thread, one band
  MPEG_V_FEATURE_TOP_FIELD_FIRST = 0x100000,    // default field order of source frames
  MPEG_V_FEATURE_BOTTOM_FIELD_FIRST = 0x200000,
  MPEG_V_FEATURE_FIXED_PICTURE_SIZE = 0x1000000,  // D10: constant bit rate, equal picture sizes
  MPEG_V_FEATURE_TIMECODE_USER_DATA = 0x2000000,  // time-code user data after picture headers
  MPEG_V_FEATURE_STATIC_QUANT_FLOORS = 0x4000000,  // quantiser floors for static pictures
};

#pragma pack(push, 1)

// Motion search ranges and f_codes for one picture distance. Entry 0 serves P pictures;
// entry k (1 <= k < M) serves the B picture k frames after the preceding anchor.
struct mpeg_v_motion_data {
  int32_t forw_hor_f_code;
  int32_t forw_vert_f_code;
  int32_t sxf;  // forward horizontal search range in pixels
  int32_t syf;  // forward vertical search range in pixels
  int32_t back_hor_f_code;
  int32_t back_vert_f_code;
  int32_t sxb;  // backward horizontal search range in pixels
  int32_t syb;  // backward vertical search range in pixels
};

// Per-picture-type tables have three entries in the order I, P, B.
struct mpeg_v_settings {
  int32_t mpeg_type;                    //   0 an mpeg_type_code
  int32_t pulldown_flag;                //   4 0 none, 1 2:3, 2 3:2, 4/5 progressive forms, 6/7 2:2
  int32_t constrained_parameters_flag;  //   8 MPEG-1 only
  int32_t i_frame_distance;             //  12 GOP length N, 1..128
  int32_t p_frame_distance;             //  16 anchor distance M, 1..8
  int32_t drop_frame_timecode;          //  20
  int32_t timecode0;                    //  24 time code of the first frame
  int32_t closed_gops;                  //  28
  int32_t deinterlacing_mode;           //  32
  int32_t ignore_frame_interval;        //  36 drop one frame in every n (n > 0)
  uint32_t feature_flags;               //  40 mpeg_v_feature_bits
  int32_t fieldpic;                     //  44 0 frame pictures, 1 field pictures
  int32_t aspect_ratio;                 //  48 MPEG-1 1..14, MPEG-2 1..4
  int32_t frame_rate_code;              //  52 1..8
  double frame_rate;                    //  56 written by Defaults, not read by the library
  double bit_rate;                      //  64 bit/s (constant bit rate target)
  double max_bit_rate;                  //  72 bit/s
  int32_t max_mquant;                   //  80 packed like mquant_value; < 1 means 31
  int32_t vbv_buffer_size;              //  84 units of 16384 bits; <= 0 derives a default
  int32_t bit_rate_mode;                //  88 0 VBR, 1 CBR, 2 CQ, 3 CQ strict
  int32_t mquant_value;                 //  92 packed: byte1 I, byte2 P, byte3 B, or one value < 256
  int32_t write_sequence_every_gop;     //  96
  int32_t write_sequence_end_code;      // 100
  int32_t profile;                      // 104 1 High, 4 Main, 5 Simple, 7 4:2:2
  int32_t level;                        // 108 4 High, 6 High 1440, 8 Main, 10 Low (15 with 7)
  int32_t progressive_sequence;         // 112
  int32_t chroma_format;                // 116 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t min_gop_length;               // 120
  mpeg_v_motion_data motion_data[8];    // 124
  int32_t horz_pel_movement;            // 380 dialogs only
  int32_t vert_pel_movement;            // 384 dialogs only
  int32_t auto_vector_lengths;          // 388 dialogs only
  int32_t video_format;                 // 392 0..5
  int32_t color_primaries;              // 396
  int32_t transfer_characteristics;     // 400
  int32_t matrix_coefficients;          // 404
  int32_t display_horizontal_size;      // 408
  int32_t display_vertical_size;        // 412
  int32_t write_sequence_display_ext;   // 416
  int32_t prefilter_level;              // 420 low 4 bits: noise pre-filter level
  int32_t target_reduction_percent;     // 424
  int32_t user_iquant;                  // 428 use intra_q
  int32_t user_niquant;                 // 432 use inter_q
  int32_t intra_dc_precision;           // 436 0..3 for 8..11 bits
  int32_t topfirst;                     // 440
  int32_t frame_pred_dct_tab[3];        // 444
  int32_t reserved_tab[3];              // 456 copied, not used; written 0
  int32_t qscale_tab[3];                // 468 q_scale_type
  int32_t intravlc_tab[3];              // 480
  int32_t altscan_tab[3];               // 492
  int32_t repeatfirst;                  // 504
  int32_t progressive_frame;            // 508
  int32_t initial_i_complexity;         // 512
  int32_t initial_p_complexity;         // 516
  int32_t initial_b_complexity;         // 520
  int32_t reaction_parameter;           // 524
  int32_t initial_i_fullness;           // 528 hundredths
  int32_t initial_p_fullness;           // 532
  int32_t initial_b_fullness;           // 536
  int32_t initial_average_activity;     // 540
  int32_t fixed_vbv_delay;              // 544 write vbv_delay 0xFFFF
  int32_t initial_vbv_fullness;         // 548 percent empty, or with the top bit set empty bits
  int32_t pad_frame_percentage;         // 552
  uint8_t intra_q[64];                  // 556 raster order
  uint8_t inter_q[64];                  // 620 raster order
  uint8_t reserved[128];                // 684 zero
  uint8_t motion_search_type;           // 812 bit 0 half-pel, bits 1..5 search level
  int32_t picture_alignment;            // 813 2^n bytes for n in 1..10, else 1
  int32_t embed_svcd_user_blocks;       // 817
  double avg_bit_rate;                  // 821 bit/s
  double min_bit_rate;                  // 829 bit/s
  int32_t calc_psnr;                    // 837
  int32_t relaxed_standards;            // 841 dialogs only
  int32_t rate_control_mode;            // 845 analysis switch; 0 is taken as 1
  int32_t noise_sensitivity;            // 849
  int32_t reserved2;                    // 853 not used
  int32_t write_picture_display_ext;    // 857
  int32_t frame_centre_horizontal_offset;  // 861 1/16 pixel
  int32_t frame_centre_vertical_offset;    // 865 1/16 line
  int32_t horizontal_size;              // 869
  int32_t vertical_size;                // 873
};

#pragma pack(pop)

static_assert(sizeof(mpeg_v_motion_data) == 32, "motion_data entry is 32 bytes");
static_assert(sizeof(mpeg_v_settings) == 877, "mpeg_v_settings is 877 bytes");
static_assert(offsetof(mpeg_v_settings, frame_rate) == 56);
static_assert(offsetof(mpeg_v_settings, max_mquant) == 80);
static_assert(offsetof(mpeg_v_settings, min_gop_length) == 120);
static_assert(offsetof(mpeg_v_settings, motion_data) == 124);
static_assert(offsetof(mpeg_v_settings, horz_pel_movement) == 380);
static_assert(offsetof(mpeg_v_settings, frame_pred_dct_tab) == 444);
static_assert(offsetof(mpeg_v_settings, repeatfirst) == 504);
static_assert(offsetof(mpeg_v_settings, intra_q) == 556);
static_assert(offsetof(mpeg_v_settings, inter_q) == 620);
static_assert(offsetof(mpeg_v_settings, reserved) == 684);
static_assert(offsetof(mpeg_v_settings, motion_search_type) == 812);
static_assert(offsetof(mpeg_v_settings, picture_alignment) == 813);
static_assert(offsetof(mpeg_v_settings, avg_bit_rate) == 821);
static_assert(offsetof(mpeg_v_settings, min_bit_rate) == 829);
static_assert(offsetof(mpeg_v_settings, noise_sensitivity) == 849);
static_assert(offsetof(mpeg_v_settings, horizontal_size) == 869);
static_assert(offsetof(mpeg_v_settings, vertical_size) == 873);

// The encoder object made by mpegOutVideoNew; opaque to callers.
typedef struct venc_encoder venc_encoder;

// Fills the whole record for a preset (or a raw mpeg_type_code) and a television system
// (pal non-zero: 625 lines, 25 Hz; zero: 525 lines, 29.97 Hz). Returns the preset's display
// name, owned by the library, or null for the types without one. The record must not be null.
ZANDU_EXPORT const char* mpegOutVideoDefaults(mpeg_v_settings* set, int32_t preset, int32_t pal);

// Rewrites the motion-search fields of the record for a speed/quality level: mode 0 offline
// table, mode 1 real-time table, any other mode sets the search ranges from the level alone.
// Reads mpeg_type, constrained_parameters_flag, p_frame_distance, level and the picture size.
ZANDU_EXPORT void mpegOutVideoPerformance(mpeg_v_settings* set, int32_t mode, int32_t level);

// Checks the record; prints one coded message per violated rule through the lookup's
// "err_printf" (silent without one) and returns the code of the first violation (0 valid,
// below 0x20000 a warning, from 0x20000 on an error). options: mpeg_v_option_bits.
// The fourth argument is ignored. A null record prints V165 and returns 2.
ZANDU_EXPORT int32_t mpegOutVideoChkSettings(resource_lookup lookup, const mpeg_v_settings* set,
                                             uint32_t options, int32_t reserved);
// As ChkSettings, silent and with options 0.
ZANDU_EXPORT int32_t mpegOutVideoCheckSettings(const mpeg_v_settings* set);
// As ChkSettings with options 0.
ZANDU_EXPORT int32_t mpegOutVideoCheckFirst(resource_lookup lookup, const mpeg_v_settings* set);
// Kept for the iteration interface: every violation is reported by CheckFirst; returns 0.
ZANDU_EXPORT int32_t mpegOutVideoCheckNext(void);
// Returns a constant empty string.
ZANDU_EXPORT const char* mpegOutVideoGetLastErrString(void);

// The largest windowed bit rate measured by the rate control of a running or finished
// encoder (the stream's average when no window was completed); 0 for a null encoder.
ZANDU_EXPORT uint32_t mpegOutVideoGetMaxBitrate(venc_encoder* encoder);

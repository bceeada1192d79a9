// Settings record of the AVC/H.264 video encoder (zanduh264vout), its presets and the
// settings checker.
//
// The record crosses module boundaries (the encoder filter and the settings dialogs fill it),
// so its layout is fixed: 8316 bytes, little-endian, every field a signed 32-bit integer except
// `frame_rate`, an IEEE double at offset 32. The record is packed to 4 bytes, so it may sit at
// any 4-byte boundary; the double is kept as its eight bytes and read and written through
// avc_v_get_frame_rate / avc_v_set_frame_rate. Reserved areas are zero (Defaults clears the
// whole record) and are never read by the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "resource_lookup.h"

// Printf-style message printer as answered for "err_printf", "wrn_printf" and "inf_printf".
typedef void (*avc_v_printer)(const char* format, ...);

enum avc_v_profile : int32_t { AVC_V_PROFILE_BASELINE = 0, AVC_V_PROFILE_MAIN = 1, AVC_V_PROFILE_HIGH = 3 };

// `level_id` asking for the lowest level that admits the settings.
constexpr int32_t AVC_V_LEVEL_AUTO = 100;

enum avc_v_bit_rate_mode : int32_t { AVC_V_CBR = 0, AVC_V_CQ = 1, AVC_V_VBR = 2 };

// Units of `bit_rate_buffer_size` and the two fullness fields.
enum avc_v_buffer_units : int32_t {
  AVC_V_UNITS_BYTES_PERCENT = 0,  // size in bytes, fullness in percent
  AVC_V_UNITS_BITS = 1,           // size and fullness in bits
  AVC_V_UNITS_BITS_90KHZ = 2,     // size in bits, fullness in 90 kHz ticks
};

// Alias preset codes of h264OutVideoDefaults and the preset numbers they reach.
enum avc_v_preset_alias : int32_t {
  AVC_V_PRESET_HD_DVD = 0x2000,         // 7
  AVC_V_PRESET_HD_DVD_21M = 0x2800,     // 14
  AVC_V_PRESET_DVD = 0x3000,            // 8
  AVC_V_PRESET_HD_DVD_SLICES = 0x3001,  // 9
  AVC_V_PRESET_PSP = 0x4000,            // 10
  AVC_V_PRESET_IPOD = 0x5000,           // 13
  AVC_V_PRESET_IPOD_640 = 0x5001,       // 15
};

// `video_type` values that switch on the device rules of the checker.
constexpr int32_t AVC_V_TYPE_PSP = 10;
constexpr int32_t AVC_V_TYPE_IPOD = 13;

// Options of h264OutVideoChkSettings.
enum avc_v_check_options : uint32_t {
  AVC_V_CHECK_REPAIR = 0x1,        // set every offending field to the value its rule names
  AVC_V_CHECK_DERIVE_LEVEL = 0x2,  // raise level_id to the lowest level admitting the settings
};

// Results of h264OutVideoChkSettings.
enum avc_v_check_result : int32_t {
  AVC_V_CHECK_OK = 0,
  AVC_V_CHECK_ERRORS = 1,
  AVC_V_CHECK_NO_SETTINGS = 2,
  AVC_V_CHECK_REPAIRED = 4,
};

#pragma pack(push, 4)
struct avc_v_settings {
  int32_t profile_id;              // 0 Baseline, 1 Main, 3 High
  int32_t level_id;                // level x 10; 100 automatic (0 is taken as 100 by the engine)
  int32_t idr_interval;            // longest distance between intra pictures, frames
  int32_t reordering_delay;        // 1 + consecutive B pictures
  int32_t use_b_slices;
  int32_t interlace_mode;          // 0 frame, 1 field pictures, 2 MBAFF
  int32_t def_horizontal_size;
  int32_t def_vertical_size;
  unsigned char frame_rate[8];     // double, frames per second: use the accessors
  int32_t num_reference_frames;
  int32_t search_range;
  int32_t rd_optimization;
  int32_t max_l0_active;
  int32_t max_l1_active;
  int32_t quant_pI;
  int32_t quant_pP;
  int32_t quant_pB;
  int32_t bit_rate_mode;           // avc_v_bit_rate_mode
  int32_t bit_rate_buffer_size;    // bytes with units 0, else bits
  int32_t bit_rate;
  int32_t max_bit_rate;
  int32_t inter_search_shape;
  int32_t entropy_coding_mode;     // 0 CAVLC, 1 CABAC
  int32_t use_hadamard_transform;
  int32_t sar_width;
  int32_t sar_height;
  int32_t video_format;            // VUI video_format; -1 derived from the frame rate
  int32_t video_full_range;
  int32_t num_units_in_tick;
  int32_t time_scale;
  int32_t vbv_buffer_fullness;
  int32_t vbv_buffer_fullness_trg;
  int32_t vbv_buffer_units;        // avc_v_buffer_units
  int32_t cpb_removal_delay;
  int32_t reserved_140[29];
  int32_t use_deblocking_filter;
  int32_t deblocking_alphaC0_offset;
  int32_t deblocking_beta_offset;
  int32_t reserved_268[384];
  int32_t video_type;              // preset number after alias mapping
  int32_t video_pulldown_flag;     // 0 none, 1 2:3i, 2 3:2i, 4 2:3p, 5 3:2p, 6 automatic
  int32_t reserved_1812[100];
  int32_t stream_type;             // 0 Type I, 1 Type I with SEI, 2 Type II
  int32_t frame_mbs_mode;
  int32_t reserved_2220[23];
  int32_t vui_flags;
  int32_t write_au_delimiters;
  int32_t write_seq_end_code;
  int32_t write_timestamps;
  int32_t timestamp_offset;
  int32_t ntsc_flag;
  int32_t write_single_sei;
  int32_t write_sps;
  int32_t write_pps;
  int32_t log2_max_poc;
  int32_t log2_max_frame_num;
  int32_t reserved_2356[120];
  int32_t use_scene_detection;
  int32_t vcsd_sensibility;
  int32_t slice_mode;
  int32_t slice_arg;
  int32_t b_slice_reference;
  int32_t b_slice_pyramid;
  int32_t cb_offset;
  int32_t cr_offset;
  int32_t me_subpel_mode;          // 0 full-pel, 1 half-pel, 2 quarter-pel
  int32_t me_weighted_p_mode;
  int32_t me_weighted_b_mode;
  int32_t enable_fast_intra_decisions;
  int32_t enable_fast_inter_decisions;
  int32_t pic_ar_x;
  int32_t pic_ar_y;
  int32_t calc_quality;
  int32_t cpu_opt;
  int32_t num_threads;
  int32_t live_mode;
  int32_t buffering;
  int32_t quant_min;
  int32_t quant_max;
  int32_t reserved_2924[294];
  int32_t min_idr_interval;
  int32_t use_adaptive_b;
  int32_t idr_frequency;
  int32_t field_order;             // 0 top field first
  int32_t reserved_4116[50];
  int32_t enable_fast_multi_ref_me;
  int32_t enable_fast_sub_block_me;
  int32_t allow_out_of_pic_mvs;
  int32_t constrained_me;
  int32_t reserved_4332[96];
  int32_t enable_intra_16x16;
  int32_t enable_intra_8x8;
  int32_t enable_intra_4x4;
  int32_t enable_intra_pcm;
  int32_t enable_inter_16x16;
  int32_t enable_inter_8x8;
  int32_t enable_inter_4x4;
  int32_t enable_inter_pcm;
  int32_t reserved_4748[92];
  int32_t fast_rd_optimization;
  int32_t quant_optimization;
  int32_t grain_optimization;
  int32_t grain_optimization_strength;
  int32_t reserved_5132[96];
  int32_t adaptive_quant_mode;     // 0 none, 1 luminance, 2 contrast, 3 complexity
  int32_t adaptive_quant_strength;
  int32_t denoise_strength_y;
  int32_t denoise_strength_c;
  int32_t black_level;
  int32_t reserved_5536[695];
};
#pragma pack(pop)

static_assert(sizeof(avc_v_settings) == 8316, "avc_v_settings is 8316 bytes");
static_assert(alignof(avc_v_settings) == 4, "avc_v_settings is packed to 4");
#define AVC_V_OFFSET(f, o) static_assert(offsetof(avc_v_settings, f) == (o), #f " offset")
AVC_V_OFFSET(profile_id, 0);
AVC_V_OFFSET(level_id, 4);
AVC_V_OFFSET(idr_interval, 8);
AVC_V_OFFSET(reordering_delay, 12);
AVC_V_OFFSET(use_b_slices, 16);
AVC_V_OFFSET(interlace_mode, 20);
AVC_V_OFFSET(def_horizontal_size, 24);
AVC_V_OFFSET(def_vertical_size, 28);
AVC_V_OFFSET(frame_rate, 32);
AVC_V_OFFSET(num_reference_frames, 40);
AVC_V_OFFSET(search_range, 44);
AVC_V_OFFSET(rd_optimization, 48);
AVC_V_OFFSET(max_l0_active, 52);
AVC_V_OFFSET(max_l1_active, 56);
AVC_V_OFFSET(quant_pI, 60);
AVC_V_OFFSET(quant_pP, 64);
AVC_V_OFFSET(quant_pB, 68);
AVC_V_OFFSET(bit_rate_mode, 72);
AVC_V_OFFSET(bit_rate_buffer_size, 76);
AVC_V_OFFSET(bit_rate, 80);
AVC_V_OFFSET(max_bit_rate, 84);
AVC_V_OFFSET(inter_search_shape, 88);
AVC_V_OFFSET(entropy_coding_mode, 92);
AVC_V_OFFSET(use_hadamard_transform, 96);
AVC_V_OFFSET(sar_width, 100);
AVC_V_OFFSET(sar_height, 104);
AVC_V_OFFSET(video_format, 108);
AVC_V_OFFSET(video_full_range, 112);
AVC_V_OFFSET(num_units_in_tick, 116);
AVC_V_OFFSET(time_scale, 120);
AVC_V_OFFSET(vbv_buffer_fullness, 124);
AVC_V_OFFSET(vbv_buffer_fullness_trg, 128);
AVC_V_OFFSET(vbv_buffer_units, 132);
AVC_V_OFFSET(cpb_removal_delay, 136);
AVC_V_OFFSET(reserved_140, 140);
AVC_V_OFFSET(use_deblocking_filter, 256);
AVC_V_OFFSET(deblocking_alphaC0_offset, 260);
AVC_V_OFFSET(deblocking_beta_offset, 264);
AVC_V_OFFSET(reserved_268, 268);
AVC_V_OFFSET(video_type, 1804);
AVC_V_OFFSET(video_pulldown_flag, 1808);
AVC_V_OFFSET(reserved_1812, 1812);
AVC_V_OFFSET(stream_type, 2212);
AVC_V_OFFSET(frame_mbs_mode, 2216);
AVC_V_OFFSET(reserved_2220, 2220);
AVC_V_OFFSET(vui_flags, 2312);
AVC_V_OFFSET(write_au_delimiters, 2316);
AVC_V_OFFSET(write_seq_end_code, 2320);
AVC_V_OFFSET(write_timestamps, 2324);
AVC_V_OFFSET(timestamp_offset, 2328);
AVC_V_OFFSET(ntsc_flag, 2332);
AVC_V_OFFSET(write_single_sei, 2336);
AVC_V_OFFSET(write_sps, 2340);
AVC_V_OFFSET(write_pps, 2344);
AVC_V_OFFSET(log2_max_poc, 2348);
AVC_V_OFFSET(log2_max_frame_num, 2352);
AVC_V_OFFSET(reserved_2356, 2356);
AVC_V_OFFSET(use_scene_detection, 2836);
AVC_V_OFFSET(vcsd_sensibility, 2840);
AVC_V_OFFSET(slice_mode, 2844);
AVC_V_OFFSET(slice_arg, 2848);
AVC_V_OFFSET(b_slice_reference, 2852);
AVC_V_OFFSET(b_slice_pyramid, 2856);
AVC_V_OFFSET(cb_offset, 2860);
AVC_V_OFFSET(cr_offset, 2864);
AVC_V_OFFSET(me_subpel_mode, 2868);
AVC_V_OFFSET(me_weighted_p_mode, 2872);
AVC_V_OFFSET(me_weighted_b_mode, 2876);
AVC_V_OFFSET(enable_fast_intra_decisions, 2880);
AVC_V_OFFSET(enable_fast_inter_decisions, 2884);
AVC_V_OFFSET(pic_ar_x, 2888);
AVC_V_OFFSET(pic_ar_y, 2892);
AVC_V_OFFSET(calc_quality, 2896);
AVC_V_OFFSET(cpu_opt, 2900);
AVC_V_OFFSET(num_threads, 2904);
AVC_V_OFFSET(live_mode, 2908);
AVC_V_OFFSET(buffering, 2912);
AVC_V_OFFSET(quant_min, 2916);
AVC_V_OFFSET(quant_max, 2920);
AVC_V_OFFSET(reserved_2924, 2924);
AVC_V_OFFSET(min_idr_interval, 4100);
AVC_V_OFFSET(use_adaptive_b, 4104);
AVC_V_OFFSET(idr_frequency, 4108);
AVC_V_OFFSET(field_order, 4112);
AVC_V_OFFSET(reserved_4116, 4116);
AVC_V_OFFSET(enable_fast_multi_ref_me, 4316);
AVC_V_OFFSET(enable_fast_sub_block_me, 4320);
AVC_V_OFFSET(allow_out_of_pic_mvs, 4324);
AVC_V_OFFSET(constrained_me, 4328);
AVC_V_OFFSET(reserved_4332, 4332);
AVC_V_OFFSET(enable_intra_16x16, 4716);
AVC_V_OFFSET(enable_intra_8x8, 4720);
AVC_V_OFFSET(enable_intra_4x4, 4724);
AVC_V_OFFSET(enable_intra_pcm, 4728);
AVC_V_OFFSET(enable_inter_16x16, 4732);
AVC_V_OFFSET(enable_inter_8x8, 4736);
AVC_V_OFFSET(enable_inter_4x4, 4740);
AVC_V_OFFSET(enable_inter_pcm, 4744);
AVC_V_OFFSET(reserved_4748, 4748);
AVC_V_OFFSET(fast_rd_optimization, 5116);
AVC_V_OFFSET(quant_optimization, 5120);
AVC_V_OFFSET(grain_optimization, 5124);
AVC_V_OFFSET(grain_optimization_strength, 5128);
AVC_V_OFFSET(reserved_5132, 5132);
AVC_V_OFFSET(adaptive_quant_mode, 5516);
AVC_V_OFFSET(adaptive_quant_strength, 5520);
AVC_V_OFFSET(denoise_strength_y, 5524);
AVC_V_OFFSET(denoise_strength_c, 5528);
AVC_V_OFFSET(black_level, 5532);
AVC_V_OFFSET(reserved_5536, 5536);
#undef AVC_V_OFFSET

inline double avc_v_get_frame_rate(const avc_v_settings* s) {
  double v;
  std::memcpy(&v, s->frame_rate, sizeof v);
  return v;
}

inline void avc_v_set_frame_rate(avc_v_settings* s, double v) { std::memcpy(s->frame_rate, &v, sizeof v); }

extern "C" {

// Clears the record and fills it for the preset (codes 1..15 and 64, the alias codes above;
// every other code gives the default row and stays in video_type). A non-zero `pal` selects
// 25 frames per second and the PAL name, zero 30000/1001 and the NTSC name. Returns the
// preset's display name (static); with a null record only the name.
__attribute__((visibility("default"))) const char* h264OutVideoDefaults(avc_v_settings* set, int32_t preset,
                                                                          int32_t pal);

// Checks the record and prints a coded "C" message for every violation through the printers
// of `lookup` (standard output where one is missing). `options`: avc_v_check_options.
// Returns avc_v_check_result.
__attribute__((visibility("default"))) int32_t h264OutVideoChkSettings(resource_lookup lookup, avc_v_settings* set,
                                                                         uint32_t options, void* reserved);
}

// Sequence and picture parameter sets: fixed records kept by id (32 SPS, 256 PPS).
//
// avcdec_sps crosses the library boundary (1,308 bytes, 327 32-bit words); its layout is fixed.
// Scaling lists are kept transposed: column x, row y of a 4x4 list at 4x + y (8x + y for 8x8).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitreader.h"

namespace zandu::avcdec {

struct avcdec_hrd {
  int32_t cpb_cnt_minus1;
  int32_t bit_rate_scale;
  int32_t cpb_size_scale;
  int32_t initial_cpb_removal_delay_length_minus1;
  int32_t cpb_removal_delay_length_minus1;
  int32_t dpb_output_delay_length_minus1;
  int32_t time_offset_length;
};

struct avcdec_vui {
  int32_t aspect_ratio_info_present_flag;
  int32_t aspect_ratio_idc;
  int32_t sar_width;
  int32_t sar_height;
  int32_t overscan_info_present_flag;
  int32_t overscan_appropriate_flag;
  int32_t video_signal_type_present_flag;
  int32_t video_format;
  int32_t video_full_range_flag;
  int32_t colour_description_present_flag;
  int32_t colour_primaries;
  int32_t transfer_characteristics;
  int32_t matrix_coefficients;
  int32_t chroma_loc_info_present_flag;
  int32_t chroma_sample_loc_type_top_field;
  int32_t chroma_sample_loc_type_bottom_field;
  int32_t timing_info_present_flag;
  int32_t num_units_in_tick;  // 32 bits from the stream, kept as their bit pattern
  int32_t time_scale;
  int32_t fixed_frame_rate_flag;
  int32_t nal_hrd_parameters_present_flag;
  avcdec_hrd nal_hrd;
  int32_t vcl_hrd_parameters_present_flag;
  avcdec_hrd vcl_hrd;
  int32_t low_delay_hrd_flag;
  int32_t pic_struct_present_flag;
  int32_t bitstream_restriction_flag;
  int32_t motion_vectors_over_pic_boundaries_flag;
  int32_t max_bytes_per_pic_denom;
  int32_t max_bits_per_mb_denom;
  int32_t log2_max_mv_length_horizontal;
  int32_t log2_max_mv_length_vertical;
  int32_t max_num_reorder_frames;
  int32_t max_dec_frame_buffering;
};
static_assert(sizeof(avcdec_vui) == 46 * 4);

struct avcdec_sps {
  int32_t profile_idc;
  int32_t constraint_set0_flag, constraint_set1_flag, constraint_set2_flag, constraint_set3_flag;
  int32_t level_idc;
  int32_t chroma_format_idc;
  int32_t separate_colour_plane_flag;
  int32_t bit_depth_luma_minus8;
  int32_t bit_depth_chroma_minus8;
  int32_t qpprime_y_zero_transform_bypass_flag;
  int32_t seq_scaling_matrix_present_flag;
  int32_t seq_scaling_list_present_flag[8];
  int32_t use_default_scaling_matrix[8];
  int32_t scaling_list_4x4[6][16];
  int32_t scaling_list_8x8[2][64];
  int32_t log2_max_frame_num_minus4;
  int32_t pic_order_cnt_type;
  int32_t log2_max_pic_order_cnt_lsb_minus4;
  int32_t delta_pic_order_always_zero_flag;
  int32_t offset_for_non_ref_pic;
  int32_t offset_for_top_to_bottom_field;
  int32_t num_ref_frames_in_pic_order_cnt_cycle;
  int32_t offset_for_ref_frame[8];  // the first 8; the whole cycle stands beside the record
  int32_t max_num_ref_frames;
  int32_t gaps_in_frame_num_value_allowed_flag;
  int32_t pic_width_in_mbs_minus1;
  int32_t pic_height_in_map_units_minus1;
  int32_t frame_mbs_only_flag;
  int32_t mb_adaptive_frame_field_flag;
  int32_t direct_8x8_inference_flag;
  int32_t frame_cropping_flag;
  int32_t frame_crop_left_offset, frame_crop_right_offset, frame_crop_top_offset, frame_crop_bottom_offset;
  int32_t vui_parameters_present_flag;
  avcdec_vui vui;
  int32_t valid;
};
static_assert(sizeof(avcdec_sps) == 1308, "the SPS record crosses the library boundary at 1,308 bytes");

struct avcdec_pps {
  int32_t valid;
  int32_t seq_parameter_set_id;
  int32_t entropy_coding_mode_flag;
  int32_t bottom_field_pic_order_in_frame_present_flag;
  int32_t num_slice_groups_minus1;
  int32_t slice_group_map_type;
  int32_t slice_group_change_direction_flag;
  int32_t slice_group_change_rate_minus1;
  int32_t pic_size_in_map_units_minus1;
  int32_t num_ref_idx_l0_default_active_minus1;
  int32_t num_ref_idx_l1_default_active_minus1;
  int32_t weighted_pred_flag;
  int32_t weighted_bipred_idc;
  int32_t pic_init_qp_minus26;
  int32_t pic_init_qs_minus26;
  int32_t chroma_qp_index_offset;
  int32_t deblocking_filter_control_present_flag;
  int32_t constrained_intra_pred_flag;
  int32_t redundant_pic_cnt_present_flag;
  int32_t transform_8x8_mode_flag;
  int32_t pic_scaling_matrix_present_flag;
  int32_t pic_scaling_list_present_flag[8];
  int32_t scaling_list_4x4[6][16];
  int32_t scaling_list_8x8[2][64];
  int32_t use_default_scaling_matrix[8];
  int32_t second_chroma_qp_index_offset;
  int32_t run_length_minus1[8];
  int32_t top_left[8];
  int32_t bottom_right[8];
  uint8_t* slice_group_id;  // map of type 6 (36,864 entries), owned by the parameter-set store
};

// What later stages can decode of a valid SPS: 8-bit 4:2:0 or 4:0:0 without transform bypass
// and separate planes. Other sequences are stored and reported; their slices are dropped.
bool avcdec_sps_decodable(const avcdec_sps& sps);

// What keeps a valid SPS from being decoded, for the decoder's message: its profile and the
// parts of its format beyond 8-bit 4:2:0 and 4:0:0, for instance "profile_idc 244 (High 4:4:4
// Predictive): 4:4:4 chroma, lossless transform bypass". Empty when it is decodable.
std::string avcdec_undecodable_reason(const avcdec_sps& sps);

// Largest picture of the standard's levels, in macroblocks.
inline constexpr int64_t kMaxPictureMbs = 139264;

// The parameter sets of one engine.
struct avcdec_param_sets {
  avcdec_sps sps[32]{};
  std::array<int32_t, 256> offset_for_ref_frame[32]{};  // the whole cycle of each SPS
  avcdec_pps pps[256]{};
  std::unique_ptr<uint8_t[]> slice_group_maps[256];
  int last_sps = -1;
  int last_pps = -1;
};

// Parse one SPS / PPS NAL unit's RBSP (the reader placed after the NAL header byte).
// 1 when the set was stored and is valid, else 0 (the record of that id is then not valid).
int avcdec_parse_sps(avcdec_param_sets& sets, avcdec_bitreader& br);
int avcdec_parse_pps(avcdec_param_sets& sets, avcdec_bitreader& br);
// One scaling list into `dst` (transposed); returns 1 for use-default, 0 otherwise, -1 when the
// list is damaged (a delta outside -128..127).
int avcdec_parse_scaling_list(avcdec_bitreader& br, int32_t* dst, int size);

// The standard's default scaling lists, transposed (intra 0, inter 1).
const int32_t* avcdec_default_list4x4(int inter);
const int32_t* avcdec_default_list8x8(int inter);
// Transposed zig-zag scans (the lists and frame coefficients) and field scans (coefficients
// of field pictures).
const uint8_t* avcdec_zigzag4x4_t();
const uint8_t* avcdec_zigzag8x8_t();
const uint8_t* avcdec_field4x4_t();
const uint8_t* avcdec_field8x8_t();

// The scaling lists in force for a picture of the PPS and its SPS, after the standard's
// fall-back rules A (SPS) and B (PPS); flat 16 without matrices.
struct avcdec_scaling {
  int32_t list4x4[6][16];
  int32_t list8x8[2][64];
};
void avcdec_resolve_scaling(const avcdec_sps& sps, const avcdec_pps& pps, avcdec_scaling* out);

}  // namespace zandu::avcdec

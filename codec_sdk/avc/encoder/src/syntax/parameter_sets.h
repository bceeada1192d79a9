// Sequence and picture parameter sets with their VUI and HRD parts. The records mirror the
// syntax (one field per element, in syntax order); their values are derived once per session
// and the writers only serialise them.
#pragma once

#include <cstdint>

#include "settings/config.h"
#include "syntax/bitwriter.h"

namespace avcenc {

struct avcenc_hrd {
  int32_t cpb_cnt_minus1;
  int32_t bit_rate_scale;
  int32_t cpb_size_scale;
  int32_t bit_rate_value[32];  // the values themselves; the writer subtracts 1
  int32_t cpb_size_value[32];
  int32_t cbr_flag[32];
  int32_t initial_cpb_removal_delay_length_minus1;
  int32_t cpb_removal_delay_length_minus1;
  int32_t dpb_output_delay_length_minus1;
  int32_t time_offset_length;
};

struct avcenc_vui {
  int32_t aspect_ratio_info_present_flag;
  int32_t aspect_ratio_idc;
  int32_t sar_width;
  int32_t sar_height;
  int32_t overscan_info_present_flag;  // always 0
  int32_t video_signal_type_present_flag;
  int32_t video_format;
  int32_t video_full_range_flag;
  int32_t colour_description_present_flag;
  int32_t colour_primaries;
  int32_t transfer_characteristics;
  int32_t matrix_coefficients;
  int32_t chroma_loc_info_present_flag;  // always 0
  int32_t timing_info_present_flag;
  int32_t num_units_in_tick;
  int32_t time_scale;
  int32_t fixed_frame_rate_flag;
  int32_t nal_hrd_parameters_present_flag;
  int32_t vcl_hrd_parameters_present_flag;
  avcenc_hrd nal_hrd;
  avcenc_hrd vcl_hrd;
  int32_t low_delay_hrd_flag;
  int32_t pic_struct_present_flag;
  int32_t bitstream_restriction_flag;
  int32_t motion_vectors_over_pic_boundaries_flag;
  int32_t max_bytes_per_pic_denom;
  int32_t max_bits_per_mb_denom;
  int32_t log2_max_mv_length_horizontal;
  int32_t log2_max_mv_length_vertical;
  int32_t num_reorder_frames;
  int32_t max_dec_frame_buffering;
};

struct avcenc_sps {
  int32_t profile_idc;
  int32_t constraint_set0_flag;
  int32_t constraint_set1_flag;
  int32_t constraint_set2_flag;
  int32_t constraint_set3_flag;
  int32_t level_idc;
  int32_t seq_parameter_set_id;
  int32_t log2_max_frame_num_minus4;
  int32_t pic_order_cnt_type;  // always 0
  int32_t log2_max_pic_order_cnt_lsb_minus4;
  int32_t num_ref_frames;
  int32_t gaps_in_frame_num_value_allowed_flag;
  int32_t pic_width_in_mbs_minus1;
  int32_t pic_height_in_map_units_minus1;
  int32_t frame_mbs_only_flag;
  int32_t mb_adaptive_frame_field_flag;
  int32_t direct_8x8_inference_flag;
  int32_t frame_cropping_flag;
  int32_t frame_crop_left_offset;
  int32_t frame_crop_right_offset;
  int32_t frame_crop_top_offset;
  int32_t frame_crop_bottom_offset;
  int32_t vui_parameters_present_flag;
  avcenc_vui vui;
  // High profiles.
  int32_t chroma_format_idc;
  int32_t separate_colour_plane_flag;
  int32_t bit_depth_luma_minus8;
  int32_t bit_depth_chroma_minus8;
  int32_t qpprime_y_zero_transform_bypass_flag;
  int32_t seq_scaling_matrix_present_flag;
  int32_t seq_scaling_list_present_flag[8];
  int32_t use_default_scaling_matrix_flag[8];
  int16_t scaling_list_4x4[6][16];  // raster order
  int16_t scaling_list_8x8[2][64];
};

struct avcenc_pps {
  int32_t pic_parameter_set_id;
  int32_t seq_parameter_set_id;
  int32_t entropy_coding_mode_flag;
  int32_t bottom_field_pic_order_in_frame_present_flag;
  int32_t num_slice_groups_minus1;  // always 0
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
  // High profiles.
  int32_t transform_8x8_mode_flag;
  int32_t pic_scaling_matrix_present_flag;  // always 0
  int32_t second_chroma_qp_index_offset;
};

// True for the profiles whose SPS and PPS carry the High fields.
bool avcenc_profile_is_high(int32_t profile_idc);

void avcenc_sps_write(avcenc_bitwriter* w, const avcenc_sps* sps);
void avcenc_pps_write(avcenc_bitwriter* w, const avcenc_sps* sps, const avcenc_pps* pps);
void avcenc_vui_write(const avcenc_vui* vui, avcenc_bitwriter* w);
void avcenc_hrd_write(avcenc_bitwriter* w, const avcenc_hrd* hrd);
void avcenc_scaling_list4_write(int use_default, avcenc_bitwriter* w, const int16_t* list);
void avcenc_scaling_list8_write(int use_default, avcenc_bitwriter* w, const int16_t* list);

// SPS then PPS of the configuration as NAL units with start codes and nal_ref_idc 3, derived
// from it afresh (geometry, sequence and picture values); `size` receives the byte count.
// Answers AVCENC_BITS_OK, or AVCENC_BITS_OVERFLOW (nothing dependable written) when `capacity`
// is too small.
int32_t avcenc_write_parameter_sets(const avcenc_config* config, const avcenc_picture_format* format,
                                    uint8_t* buffer, size_t capacity, int32_t* size);

}  // namespace avcenc

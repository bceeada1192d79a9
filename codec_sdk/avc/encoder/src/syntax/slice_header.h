// The slice header: a record with one field per element, filled by the slice task before it
// writes, and its writer.
#pragma once

#include <cstdint>

#include "syntax/bitwriter.h"
#include "syntax/parameter_sets.h"

namespace avcenc {

// Internal slice types; slice_type is written as the type + 5.
enum avcenc_slice_type : int32_t { AVCENC_SLICE_P = 0, AVCENC_SLICE_B = 1, AVCENC_SLICE_I = 2 };

struct avcenc_slice_header {
  const avcenc_sps* sps;
  const avcenc_pps* pps;
  int32_t first_mb_in_slice;
  int32_t slice_type;
  int32_t frame_num;
  int32_t field_pic_flag;
  int32_t bottom_field_flag;
  int32_t idr_pic_id;
  int32_t pic_order_cnt_lsb;
  int32_t delta_pic_order_cnt_bottom;
  int32_t direct_spatial_mv_pred_flag;
  int32_t num_ref_idx_active_override_flag;
  int32_t num_ref_idx_l0_active_minus1;
  int32_t num_ref_idx_l1_active_minus1;
  int32_t ref_pic_list_reordering_flag_l0;
  int32_t reordering_of_pic_nums_idc_l0[32];
  int32_t abs_diff_pic_num_minus1_l0[32];
  int32_t ref_pic_list_reordering_flag_l1;
  int32_t reordering_of_pic_nums_idc_l1[32];
  int32_t abs_diff_pic_num_minus1_l1[32];
  int32_t luma_log2_weight_denom;
  int32_t chroma_log2_weight_denom;
  int32_t luma_weight_flag[2][32];
  int32_t luma_weight[2][32];
  int32_t luma_offset[2][32];
  int32_t chroma_weight_flag[2][32];
  int32_t cb_weight[2][32];
  int32_t cr_weight[2][32];
  int32_t cb_offset[2][32];
  int32_t cr_offset[2][32];
  int32_t no_output_of_prior_pics_flag;
  int32_t long_term_reference_flag;
  int32_t adaptive_ref_pic_marking_mode_flag;
  int32_t cabac_init_idc;
  int32_t slice_qp_delta;
  int32_t disable_deblocking_filter_idc;
  int32_t slice_alpha_c0_offset_div2;
  int32_t slice_beta_offset_div2;
};

// Resets the writer and writes slice_header(); nal_unit_type 5 selects the IDR fields, a
// non-zero nal_ref_idc dec_ref_pic_marking(). With CABAC the header ends with the one-bit
// alignment, so the arithmetic coder starts at the writer's byte position.
void avcenc_slice_header_write(avcenc_bitwriter* w, const avcenc_slice_header* sh, uint32_t nal_unit_type,
                               uint32_t nal_ref_idc);

}  // namespace avcenc

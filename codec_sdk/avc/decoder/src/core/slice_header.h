// The slice header of coded slices (NAL types 1 and 5): parsed in two calls, the first up to
// pic_parameter_set_id (before the parameter sets are activated), the second after, with the
// reference list modifications, the prediction weight table and the reference marking.
#pragma once

#include <cstdint>

#include "bitreader.h"
#include "params.h"

namespace zandu::avcdec {

struct avcdec_ref_list_mod {
  uint8_t present;
  int32_t count;            // operations before the final 3
  uint8_t idc[33];          // modification_of_pic_nums_idc, the last being 3
  uint32_t value[33];       // abs_diff_pic_num_minus1 or long_term_pic_num
};

struct avcdec_pred_weight_table {
  int32_t luma_log2_weight_denom;
  int32_t chroma_log2_weight_denom;
  int16_t luma_weight[2][32];
  int16_t luma_offset[2][32];
  int16_t chroma_weight[2][32][2];
  int16_t chroma_offset[2][32][2];
  // Which entries were sent (the standard's flags; weights of entries not sent hold the defaults).
  uint8_t luma_weight_flag[2][32];
  uint8_t chroma_weight_flag[2][32];
};

// One memory management operation: for 1 and 3 the picture number in doubled units (frames
// 2 x picNum, fields 2 x picNum + 1 of the current parity's numbering), for 2 long_term_pic_num,
// for 3 and 6 long_term_frame_idx, for 4 max_long_term_frame_idx_plus1.
struct avcdec_mmco {
  uint8_t operation;
  uint32_t difference_of_pic_nums_minus1;  // as sent (1, 3)
  int32_t value1;   // derived picture number (1, 3) or long_term_pic_num (2)
  int32_t value2;   // long_term_frame_idx (3, 6) or max_long_term_frame_idx_plus1 (4)
};

inline constexpr int kMaxMmco = 128;

struct avcdec_slice_header {
  int32_t first_mb_in_slice;
  int32_t slice_type;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  int32_t slice_type_raw;
  int32_t pic_parameter_set_id;
  int32_t frame_num;
  int32_t field_pic_flag;
  int32_t bottom_field_flag;
  int32_t idr_pic_id;
  int32_t pic_order_cnt_lsb;
  int32_t delta_pic_order_cnt_bottom;
  int32_t delta_pic_order_cnt[2];
  int32_t redundant_pic_cnt;
  int32_t direct_spatial_mv_pred_flag;
  int32_t num_ref_idx_active_override_flag;
  int32_t num_ref_idx_l0_active_minus1;
  int32_t num_ref_idx_l1_active_minus1;
  int32_t cabac_init_idc;
  int32_t slice_qp_delta;
  int32_t sp_for_switch_flag;
  int32_t slice_qs_delta;
  int32_t disable_deblocking_filter_idc;
  int32_t slice_alpha_c0_offset_div2;
  int32_t slice_beta_offset_div2;
  int32_t slice_group_change_cycle;
  int32_t idr_pic_flag;
  int32_t nal_ref_idc;
  int32_t no_output_of_prior_pics_flag;
  int32_t long_term_reference_flag;
  int32_t adaptive_ref_pic_marking_mode_flag;
  int32_t explicit_weights;  // bit 0 luma differs from the defaults, bit 1 chroma
  int32_t mmco_count;
  avcdec_ref_list_mod mod[2];
  avcdec_pred_weight_table pwt;
  avcdec_mmco mmco[kMaxMmco];
  int64_t header_bits;  // bits of the header, where the slice data starts
};

enum : int32_t { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4 };

// Part 1: clears the record, reads first_mb_in_slice, slice_type and pic_parameter_set_id.
int avcdec_parse_slice_header_1(avcdec_slice_header* sh, avcdec_bitreader& br, int nal_unit_type, int nal_ref_idc);
// Part 2 with the slice's SPS and PPS.
int avcdec_parse_slice_header_2(avcdec_slice_header* sh, avcdec_bitreader& br, const avcdec_sps& sps,
                                const avcdec_pps& pps);
// The pic_parameter_set_id of a slice whose payload (after the NAL header byte) the reader
// is on, or -1.
int avcdec_slice_pps_lookahead(avcdec_bitreader& br);

}  // namespace zandu::avcdec

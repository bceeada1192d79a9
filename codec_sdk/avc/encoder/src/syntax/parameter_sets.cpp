/*
 * Serialises the sequence and picture parameter sets, with their scaling lists, VUI and HRD parts,
 * into a bit writer. The two set writers each reset the writer, put the fields out in the order
 * the H.264 syntax reads them, and finish it, so one call yields one complete payload. The scaling
 * list, HRD and VUI writers append to a payload already begun. Nothing here checks the records: a
 * presence flag decides whether its dependent fields go out, and the values must already be in
 * range.
 */
#include "syntax/parameter_sets.h"

#include "avc_tables.h"

namespace avcenc {

namespace {

void put_flag(avcenc_bitwriter* w, int32_t flag) { avcenc_put_bits(1, w, flag ? 1 : 0); }
// Masking keeps a negative or oversized value from spilling beyond its n bits: 18 in 4 bits goes
// out as 2. The 64-bit one keeps the shift defined for n = 32.
void put_u(int n, avcenc_bitwriter* w, int32_t value) {
  avcenc_put_bits(n, w, static_cast<uint32_t>(value) & ((uint64_t{1} << n) - 1));
}
// A negative value turns into a huge unsigned code here, so fields sent this way must be 0 or
// more.
void put_ue(avcenc_bitwriter* w, int32_t value) { avcenc_write_ue(static_cast<uint32_t>(value), w); }

void scaling_list_write(int use_default, avcenc_bitwriter* w, const int16_t* list, const uint8_t* scan,
                        int size) {
  if (use_default) {
    avcenc_write_se(-8, w);  // nextScale 0 at the first entry: the default list
    return;
  }
  // Each entry is sent as the difference from the one before, starting from 8, so 6 then 13 go out
  // as -2 and 7. Entries must lie in 1..255, since a decoder takes a value of 0 as the end of the
  // deltas.
  int last = 8;
  for (int i = 0; i < size; ++i) {
    int value = list[scan[i]];
    // The decoder adds modulo 256, so a difference outside -128..127 may be wrapped: 200 after 10
    // is 190, sent as -66, and 10 - 66 + 256 = 200.
    int delta = value - last;
    while (delta > 127) delta -= 256;
    while (delta < -128) delta += 256;
    avcenc_write_se(delta, w);
    last = value;
  }
}

}  // namespace

// Both set writers add fields for these profiles, so a change here alters the layout of both.
bool avcenc_profile_is_high(int32_t profile_idc) {
  return profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 144;
}

void avcenc_scaling_list4_write(int use_default, avcenc_bitwriter* w, const int16_t* list) {
  scaling_list_write(use_default, w, list, zandu::avc::zigzag_scan4x4, 16);
}

void avcenc_scaling_list8_write(int use_default, avcenc_bitwriter* w, const int16_t* list) {
  scaling_list_write(use_default, w, list, zandu::avc::zigzag_scan8x8, 64);
}

void avcenc_hrd_write(avcenc_bitwriter* w, const avcenc_hrd* hrd) {
  // The syntax allows 1 to 32 schedules; the clamp also bounds the loop that reads the arrays
  // below.
  int count = hrd->cpb_cnt_minus1 < 0 ? 0 : (hrd->cpb_cnt_minus1 > 31 ? 31 : hrd->cpb_cnt_minus1);
  put_ue(w, count);
  put_u(4, w, hrd->bit_rate_scale);
  put_u(4, w, hrd->cpb_size_scale);
  for (int i = 0; i <= count; ++i) {
    // The record holds the real value and the syntax the value minus 1, so 0 is not allowed. With
    // scale 0 a rate of 1000000 bits per second is 15625 units of 64 and goes out as 15624.
    put_ue(w, hrd->bit_rate_value[i] - 1);
    put_ue(w, hrd->cpb_size_value[i] - 1);
    put_flag(w, hrd->cbr_flag[i]);
  }
  // These lengths fix the width of the delay fields in the buffering and timing SEI messages,
  // which must be written with the same numbers.
  put_u(5, w, hrd->initial_cpb_removal_delay_length_minus1);
  put_u(5, w, hrd->cpb_removal_delay_length_minus1);
  put_u(5, w, hrd->dpb_output_delay_length_minus1);
  put_u(5, w, hrd->time_offset_length);
}

void avcenc_vui_write(const avcenc_vui* vui, avcenc_bitwriter* w) {
  put_flag(w, vui->aspect_ratio_info_present_flag);
  if (vui->aspect_ratio_info_present_flag) {
    put_u(8, w, vui->aspect_ratio_idc);
    if (vui->aspect_ratio_idc == 255) {  // Extended_SAR
      put_u(16, w, vui->sar_width);
      put_u(16, w, vui->sar_height);
    }
  }
  put_flag(w, 0);  // overscan_info_present_flag
  put_flag(w, vui->video_signal_type_present_flag);
  if (vui->video_signal_type_present_flag) {
    put_u(3, w, vui->video_format);
    put_flag(w, vui->video_full_range_flag);
    put_flag(w, vui->colour_description_present_flag);
    if (vui->colour_description_present_flag) {
      put_u(8, w, vui->colour_primaries);
      put_u(8, w, vui->transfer_characteristics);
      put_u(8, w, vui->matrix_coefficients);
    }
  }
  put_flag(w, 0);  // chroma_loc_info_present_flag
  put_flag(w, vui->timing_info_present_flag);
  if (vui->timing_info_present_flag) {
    // A tick of 1 goes out scaled by 1000 (1/50 as 1000/50000); the record keeps its values.
    uint32_t units = static_cast<uint32_t>(vui->num_units_in_tick);
    uint32_t scale = static_cast<uint32_t>(vui->time_scale);
    // The largest scale that passes is 4294967, giving 4294967000, which still fits 32 bits. Both
    // numbers grow by the same factor, so the frame rate is unchanged.
    if (units == 1 && scale <= 0xFFFFFFFFu / 1000u) {  // a scale that would wrap stays as stored
      units = 1000;
      scale *= 1000u;
    }
    avcenc_put_bits(32, w, units);
    avcenc_put_bits(32, w, scale);
    put_flag(w, vui->fixed_frame_rate_flag);
  }
  put_flag(w, vui->nal_hrd_parameters_present_flag);
  if (vui->nal_hrd_parameters_present_flag) avcenc_hrd_write(w, &vui->nal_hrd);
  put_flag(w, vui->vcl_hrd_parameters_present_flag);
  if (vui->vcl_hrd_parameters_present_flag) avcenc_hrd_write(w, &vui->vcl_hrd);
  // One low-delay flag serves both HRD sets, so it is sent once, after them, when at least one is
  // present.
  if (vui->nal_hrd_parameters_present_flag || vui->vcl_hrd_parameters_present_flag)
    put_flag(w, vui->low_delay_hrd_flag);
  put_flag(w, vui->pic_struct_present_flag);
  put_flag(w, vui->bitstream_restriction_flag);
  if (vui->bitstream_restriction_flag) {
    put_flag(w, vui->motion_vectors_over_pic_boundaries_flag);
    put_ue(w, vui->max_bytes_per_pic_denom);
    put_ue(w, vui->max_bits_per_mb_denom);
    put_ue(w, vui->log2_max_mv_length_horizontal);
    put_ue(w, vui->log2_max_mv_length_vertical);
    put_ue(w, vui->num_reorder_frames);
    put_ue(w, vui->max_dec_frame_buffering);
  }
}

void avcenc_sps_write(avcenc_bitwriter* w, const avcenc_sps* sps) {
  avcenc_bitwriter_reset(w);
  put_u(8, w, sps->profile_idc);
  put_flag(w, sps->constraint_set0_flag);
  put_flag(w, sps->constraint_set1_flag);
  put_flag(w, sps->constraint_set2_flag);
  put_flag(w, sps->constraint_set3_flag);
  put_u(4, w, 0);  // reserved_zero_4bits
  put_u(8, w, sps->level_idc);
  put_ue(w, sps->seq_parameter_set_id);
  if (avcenc_profile_is_high(sps->profile_idc)) {
    put_ue(w, sps->chroma_format_idc);
    if (sps->chroma_format_idc == 3) put_flag(w, sps->separate_colour_plane_flag);
    put_ue(w, sps->bit_depth_luma_minus8);
    put_ue(w, sps->bit_depth_chroma_minus8);
    put_flag(w, sps->qpprime_y_zero_transform_bypass_flag);
    put_flag(w, sps->seq_scaling_matrix_present_flag);
    if (sps->seq_scaling_matrix_present_flag) {
      // Lists 0..5 are 4x4 and 6..7 are 8x8, stored from index 0 in their own array. An absent
      // list sends its 0 flag alone, and the decoder applies its fall-back rule.
      for (int i = 0; i < 8; ++i) {
        put_flag(w, sps->seq_scaling_list_present_flag[i]);
        if (!sps->seq_scaling_list_present_flag[i]) continue;
        if (i < 6)
          avcenc_scaling_list4_write(sps->use_default_scaling_matrix_flag[i], w, sps->scaling_list_4x4[i]);
        else
          avcenc_scaling_list8_write(sps->use_default_scaling_matrix_flag[i], w, sps->scaling_list_8x8[i - 6]);
      }
    }
  }
  put_ue(w, sps->log2_max_frame_num_minus4);
  // Type 0 is followed directly by the size of the order count's low bits; other types would need
  // different fields here.
  put_ue(w, 0);  // pic_order_cnt_type
  put_ue(w, sps->log2_max_pic_order_cnt_lsb_minus4);
  put_ue(w, sps->num_ref_frames);
  put_flag(w, sps->gaps_in_frame_num_value_allowed_flag);
  put_ue(w, sps->pic_width_in_mbs_minus1);
  // A map unit is one macroblock row when frame_mbs_only_flag is 1, else two. 1088 lines are 68
  // rows, so the field is 67 or 33.
  put_ue(w, sps->pic_height_in_map_units_minus1);
  put_flag(w, sps->frame_mbs_only_flag);
  if (!sps->frame_mbs_only_flag) put_flag(w, sps->mb_adaptive_frame_field_flag);
  put_flag(w, sps->direct_8x8_inference_flag);
  put_flag(w, sps->frame_cropping_flag);
  // Offsets count in crop units, not luma lines. For 4:2:0 a unit is 2 lines in frame-only streams
  // and 4 otherwise, so cutting 1088 to 1080 takes a bottom offset of 4 or 2.
  if (sps->frame_cropping_flag) {
    put_ue(w, sps->frame_crop_left_offset);
    put_ue(w, sps->frame_crop_right_offset);
    put_ue(w, sps->frame_crop_top_offset);
    put_ue(w, sps->frame_crop_bottom_offset);
  }
  put_flag(w, sps->vui_parameters_present_flag);
  if (sps->vui_parameters_present_flag) avcenc_vui_write(&sps->vui, w);
  avcenc_bitwriter_finish(w, 0);
}

// The sequence set is used for its profile alone and must be the one that seq_parameter_set_id
// names, or the decoder would look for a different tail.
void avcenc_pps_write(avcenc_bitwriter* w, const avcenc_sps* sps, const avcenc_pps* pps) {
  avcenc_bitwriter_reset(w);
  put_ue(w, pps->pic_parameter_set_id);
  put_ue(w, pps->seq_parameter_set_id);
  put_flag(w, pps->entropy_coding_mode_flag);
  put_flag(w, pps->bottom_field_pic_order_in_frame_present_flag);
  put_ue(w, 0);  // num_slice_groups_minus1
  put_ue(w, pps->num_ref_idx_l0_default_active_minus1);
  put_ue(w, pps->num_ref_idx_l1_default_active_minus1);
  put_flag(w, pps->weighted_pred_flag);
  put_u(2, w, pps->weighted_bipred_idc);
  // Sent relative to 26: a starting QP of 30 is 4. Slice headers add their own delta to this
  // start.
  avcenc_write_se(pps->pic_init_qp_minus26, w);
  avcenc_write_se(pps->pic_init_qs_minus26, w);
  avcenc_write_se(pps->chroma_qp_index_offset, w);
  put_flag(w, pps->deblocking_filter_control_present_flag);
  put_flag(w, pps->constrained_intra_pred_flag);
  put_flag(w, pps->redundant_pic_cnt_present_flag);
  // Other profiles drop these fields, and the decoder takes the 8x8 transform as off. The flag
  // must then be 0 in the record too, because the macroblock checks read it from there.
  if (avcenc_profile_is_high(sps->profile_idc)) {
    put_flag(w, pps->transform_8x8_mode_flag);
    put_flag(w, 0);  // pic_scaling_matrix_present_flag
    avcenc_write_se(pps->second_chroma_qp_index_offset, w);
  }
  avcenc_bitwriter_finish(w, 0);
}

}  // namespace avcenc

/*
 * Serialises a slice header in H.264 syntax order from the slice record and the SPS and PPS it
 * points to, neither of which may be null. The parameter sets, the slice type and the two NAL
 * values decide which elements are present and how wide they are, so the decoder must get the same
 * sets and NAL header values. The writer is emptied first and left open, so slice data can follow
 * directly.
 */
#include "syntax/slice_header.h"

namespace avcenc {

namespace {

void write_reordering(avcenc_bitwriter* w, int32_t flag, const int32_t* idc, const int32_t* diff, int32_t count) {
  avcenc_put_bits(1, w, flag ? 1 : 0);
  if (!flag) return;
  for (int32_t i = 0; i < count && i < 32; ++i) {
    avcenc_write_ue(static_cast<uint32_t>(idc[i]), w);
    avcenc_write_ue(static_cast<uint32_t>(diff[i]), w);
  }
  // The value 3 ends the list. The decoder reads pairs until it meets it, so it is needed even
  // after a full count of entries.
  avcenc_write_ue(3, w);
}

void write_weights(avcenc_bitwriter* w, const avcenc_slice_header* sh, int list, int32_t count, bool chroma) {
  for (int32_t i = 0; i < count && i < 32; ++i) {
    avcenc_put_bits(1, w, sh->luma_weight_flag[list][i] ? 1 : 0);
    if (sh->luma_weight_flag[list][i]) {
      avcenc_write_se(sh->luma_weight[list][i], w);
      avcenc_write_se(sh->luma_offset[list][i], w);
    }
    // Monochrome streams have no chroma flags at all; a zero flag here would shift every later
    // element.
    if (!chroma) continue;
    avcenc_put_bits(1, w, sh->chroma_weight_flag[list][i] ? 1 : 0);
    if (sh->chroma_weight_flag[list][i]) {
      avcenc_write_se(sh->cb_weight[list][i], w);
      avcenc_write_se(sh->cb_offset[list][i], w);
      avcenc_write_se(sh->cr_weight[list][i], w);
      avcenc_write_se(sh->cr_offset[list][i], w);
    }
  }
}

}  // namespace

void avcenc_slice_header_write(avcenc_bitwriter* w, const avcenc_slice_header* sh, uint32_t nal_unit_type,
                               uint32_t nal_ref_idc) {
  const avcenc_sps& sps = *sh->sps;
  const avcenc_pps& pps = *sh->pps;
  const bool p = sh->slice_type == AVCENC_SLICE_P;
  const bool b = sh->slice_type == AVCENC_SLICE_B;
  avcenc_bitwriter_reset(w);
  avcenc_write_ue(static_cast<uint32_t>(sh->first_mb_in_slice), w);
  // Types 5 to 9 promise that all slices of the picture have this same type, so a picture must not
  // mix slice types.
  avcenc_write_ue(static_cast<uint32_t>(sh->slice_type + 5), w);
  avcenc_write_ue(static_cast<uint32_t>(pps.pic_parameter_set_id), w);
  // Both lengths are 4..16 bits in any valid SPS; out-of-range records stay defined.
  auto length = [](int32_t minus4) { return minus4 < 0 ? 4 : minus4 > 12 ? 16 : minus4 + 4; };
  const int frame_num_bits = length(sps.log2_max_frame_num_minus4);
  // Only the low bits are sent, so the number wraps: with 4 bits, frame 17 goes out as 1.
  avcenc_put_bits(frame_num_bits, w, static_cast<uint32_t>(sh->frame_num) & ((1u << frame_num_bits) - 1));
  if (!sps.frame_mbs_only_flag) {
    avcenc_put_bits(1, w, sh->field_pic_flag ? 1 : 0);
    if (sh->field_pic_flag) avcenc_put_bits(1, w, sh->bottom_field_flag ? 1 : 0);
  }
  if (nal_unit_type == AVCENC_NAL_IDR) avcenc_write_ue(static_cast<uint32_t>(sh->idr_pic_id), w);
  const int poc_bits = length(sps.log2_max_pic_order_cnt_lsb_minus4);
  avcenc_put_bits(poc_bits, w, static_cast<uint32_t>(sh->pic_order_cnt_lsb) & ((1u << poc_bits) - 1));
  // A field carries its own order count, so the bottom delta exists only for frames.
  if (pps.bottom_field_pic_order_in_frame_present_flag && !sh->field_pic_flag) {
    avcenc_write_se(sh->delta_pic_order_cnt_bottom, w);
  }
  if (b) avcenc_put_bits(1, w, sh->direct_spatial_mv_pred_flag ? 1 : 0);
  if (p || b) {
    avcenc_put_bits(1, w, sh->num_ref_idx_active_override_flag ? 1 : 0);
    if (sh->num_ref_idx_active_override_flag) {
      avcenc_write_ue(static_cast<uint32_t>(sh->num_ref_idx_l0_active_minus1), w);
      if (b) avcenc_write_ue(static_cast<uint32_t>(sh->num_ref_idx_l1_active_minus1), w);
    }
  }
  // The active counts: the override's, else the PPS defaults.
  const int32_t l0 = (sh->num_ref_idx_active_override_flag ? sh->num_ref_idx_l0_active_minus1
                                                             : pps.num_ref_idx_l0_default_active_minus1) + 1;
  // This count has a meaning only for B slices, and it is used only for them below.
  const int32_t l1 = (sh->num_ref_idx_active_override_flag ? sh->num_ref_idx_l1_active_minus1
                                                             : pps.num_ref_idx_l1_default_active_minus1) + 1;
  if (p || b) {
    write_reordering(w, sh->ref_pic_list_reordering_flag_l0, sh->reordering_of_pic_nums_idc_l0,
                     sh->abs_diff_pic_num_minus1_l0, l0);
  }
  if (b) {
    write_reordering(w, sh->ref_pic_list_reordering_flag_l1, sh->reordering_of_pic_nums_idc_l1,
                     sh->abs_diff_pic_num_minus1_l1, l1);
  }
  // Only weighted_bipred_idc 1 sends a table for B slices. With 2 the decoder works out the
  // weights from picture distances.
  if ((pps.weighted_pred_flag && p) || (pps.weighted_bipred_idc == 1 && b)) {
    // Profiles below High do not send chroma_format_idc and are 4:2:0, so they have chroma
    // whatever the record holds.
    const bool chroma = !avcenc_profile_is_high(sps.profile_idc) || sps.chroma_format_idc != 0;
    avcenc_write_ue(static_cast<uint32_t>(sh->luma_log2_weight_denom), w);
    if (chroma) avcenc_write_ue(static_cast<uint32_t>(sh->chroma_log2_weight_denom), w);
    write_weights(w, sh, 0, l0, chroma);
    if (b) write_weights(w, sh, 1, l1, chroma);
  }
  // Marking is sent for reference pictures only. nal_ref_idc must equal the value in the NAL
  // header, because the decoder tests that one.
  if (nal_ref_idc != 0) {
    if (nal_unit_type == AVCENC_NAL_IDR) {
      avcenc_put_bits(1, w, sh->no_output_of_prior_pics_flag ? 1 : 0);
      avcenc_put_bits(1, w, sh->long_term_reference_flag ? 1 : 0);
    } else {
      avcenc_put_bits(1, w, sh->adaptive_ref_pic_marking_mode_flag ? 1 : 0);
    }
  }
  if (pps.entropy_coding_mode_flag && !(sh->slice_type == AVCENC_SLICE_I)) {
    avcenc_write_ue(static_cast<uint32_t>(sh->cabac_init_idc), w);
  }
  avcenc_write_se(sh->slice_qp_delta, w);
  if (pps.deblocking_filter_control_present_flag) {
    avcenc_write_ue(static_cast<uint32_t>(sh->disable_deblocking_filter_idc), w);
    // The value 1 turns the filter off, so no offsets follow it.
    if (sh->disable_deblocking_filter_idc != 1) {
      avcenc_write_se(sh->slice_alpha_c0_offset_div2, w);
      avcenc_write_se(sh->slice_beta_offset_div2, w);
    }
  }
  // CABAC slice data starts on a byte boundary, and the gap is filled with one bits. CAVLC data
  // goes on at the very next bit, so nothing is padded there.
  if (pps.entropy_coding_mode_flag) avcenc_bitwriter_flush(w, 0xFFFFFFFFu);
}

}  // namespace avcenc

/*
 * Parses a slice header in two steps, because the field widths of the second depend on the
 * parameter sets that the first one names. Part 1 clears the record and reads up to the PPS id;
 * part 2 must continue with the same record and a reader at the same position. It settles the
 * active reference counts before the list modifications and weights that are bounded by them, then
 * reads marking, QP and filter fields. A value out of range ends the parse with 0 and leaves the
 * record partly filled. A separate lookahead fetches just the PPS id.
 */
#include "slice_header.h"

#include <cstring>

namespace zandu::avcdec {

namespace {

// Needs the final active count of the list and a max_pic_num already doubled for fields.
bool parse_modification(avcdec_bitreader& br, avcdec_ref_list_mod* m, int active_minus1, int64_t max_pic_num) {
  m->present = uint8_t(br.bit());
  m->count = 0;
  if (!m->present) return true;
  for (;;) {
    const uint32_t idc = br.ue();
    if (idc > 3) return false;
    if (idc == 3) {
      // The count reaches at most active_minus1 + 1, which is 32 for fields, so the closing 3
      // still fits into the 33 entries.
      m->idc[m->count] = 3;
      return true;
    }
    // At most one operation per active reference index before the final 3.
    if (m->count > active_minus1) return false;
    const uint32_t v = br.ue();
    if (v == kBadGolomb) return false;
    // Differences are limited to the picture number range that avcdec_modify_ref_list wraps in; a
    // long-term number is only checked for a bad code.
    if (idc < 2 && int64_t(v) > max_pic_num - 1) return false;
    m->idc[m->count] = uint8_t(idc);
    m->value[m->count] = v;
    ++m->count;
  }
}

bool parse_weights(avcdec_bitreader& br, avcdec_slice_header* sh, int chroma_format_idc) {
  avcdec_pred_weight_table& w = sh->pwt;
  // A denominator of at most 7 keeps the default weight, 1 << 7 = 128, well within int16_t.
  if (!ue_max(br, 7, &w.luma_log2_weight_denom)) return false;
  if (chroma_format_idc != 0 && !ue_max(br, 7, &w.chroma_log2_weight_denom)) return false;
  const int lists = sh->slice_type == kSliceB ? 2 : 1;
  for (int l = 0; l < lists; ++l) {
    const int n = (l == 0 ? sh->num_ref_idx_l0_active_minus1 : sh->num_ref_idx_l1_active_minus1) + 1;
    for (int i = 0; i < n; ++i) {
      const int16_t luma_default = int16_t(1 << w.luma_log2_weight_denom);
      const int16_t chroma_default = int16_t(1 << w.chroma_log2_weight_denom);
      // Defaults are written first, so an entry that is not sent still holds a usable weight:
      // denominator 5 gives 32 with offset 0.
      w.luma_weight[l][i] = luma_default;
      w.luma_offset[l][i] = 0;
      w.luma_weight_flag[l][i] = uint8_t(br.bit());
      if (w.luma_weight_flag[l][i]) {
        int32_t weight, offset;
        if (!se_range(br, -128, 127, &weight) || !se_range(br, -128, 127, &offset)) return false;
        w.luma_weight[l][i] = int16_t(weight);
        w.luma_offset[l][i] = int16_t(offset);
        // Weights sent but equal to the defaults do not set the bit: 32 with offset 0 at
        // denominator 5 changes nothing. At denominator 7 the default 128 is beyond the largest
        // value that can be sent, so any sent entry sets it.
        if (weight != luma_default || offset != 0) sh->explicit_weights |= 1;
      }
      // Filled before the monochrome check, so the chroma entries have defaults for that format
      // too.
      for (int c = 0; c < 2; ++c) {
        w.chroma_weight[l][i][c] = chroma_default;
        w.chroma_offset[l][i][c] = 0;
      }
      if (chroma_format_idc == 0) continue;
      w.chroma_weight_flag[l][i] = uint8_t(br.bit());
      if (!w.chroma_weight_flag[l][i]) continue;
      for (int c = 0; c < 2; ++c) {
        int32_t weight, offset;
        if (!se_range(br, -128, 127, &weight) || !se_range(br, -128, 127, &offset)) return false;
        w.chroma_weight[l][i][c] = int16_t(weight);
        w.chroma_offset[l][i][c] = int16_t(offset);
        // Both chroma components share bit 1.
        if (weight != chroma_default || offset != 0) sh->explicit_weights |= 2;
      }
    }
  }
  return true;
}

bool parse_marking(avcdec_bitreader& br, avcdec_slice_header* sh, int64_t max_frame_num) {
  // An IDR picture sends just two flags, as there are no earlier references to manage one by one.
  if (sh->idr_pic_flag) {
    sh->no_output_of_prior_pics_flag = int32_t(br.bit());
    sh->long_term_reference_flag = int32_t(br.bit());
    return true;
  }
  sh->adaptive_ref_pic_marking_mode_flag = int32_t(br.bit());
  if (!sh->adaptive_ref_pic_marking_mode_flag) return true;
  for (;;) {
    const uint32_t op = br.ue();
    if (op > 6) return false;
    if (op == 0) return true;
    // The closing 0 is tested first, so exactly 128 operations followed by 0 are accepted.
    if (sh->mmco_count >= kMaxMmco) return false;  // more operations than a picture can use
    avcdec_mmco& m = sh->mmco[sh->mmco_count];
    m = {};
    m.operation = uint8_t(op);
    if (op == 1 || op == 3) {
      const uint32_t diff = br.ue();
      if (diff == kBadGolomb || int64_t(diff) >= 2 * max_frame_num) return false;
      m.difference_of_pic_nums_minus1 = diff;
      // Doubled picture numbers (fields count both parities): 32 bits hold every valid one.
      const int64_t n = sh->field_pic_flag ? 2 * int64_t(sh->frame_num) + 1 - (int64_t(diff) + 1)
                                           : 2 * (int64_t(sh->frame_num) - (int64_t(diff) + 1));
      // With frame_num 5 and a sent difference of 0, a field gives 2 * 5 + 1 - 1 = 10 and a frame
      // gives 2 * (5 - 1) = 8. The result goes negative when the picture lies before a wrap of
      // frame_num: frame_num 1 and a sent 2 give -4 for a frame.
      m.value1 = int32_t(n);
    }
    if (op == 2) {
      const uint32_t v = br.ue();
      if (v == kBadGolomb || int64_t(v) >= 2 * max_frame_num) return false;
      m.value1 = int32_t(v);
    }
    // Operation 3 has two operands, the difference above and then this index, so the order of
    // these blocks is the order of the bits. Operation 5 has none.
    if (op == 3 || op == 6) {
      if (!ue_max(br, 31, &m.value2)) return false;
    }
    // The value is sent plus one, hence 16 as the limit and 0 for no long-term index at all.
    if (op == 4) {
      if (!ue_max(br, 16, &m.value2)) return false;
    }
    ++sh->mmco_count;
  }
}

// Gives 0 for 0, 3 for 5 and 4 for 8.
int bit_length(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

int avcdec_parse_slice_header_1(avcdec_slice_header* sh, avcdec_bitreader& br, int nal_unit_type, int nal_ref_idc) {
  // Part 2 writes many fields only when they are sent and counts mmco_count and explicit_weights
  // up from here, so they must start at zero.
  std::memset(sh, 0, sizeof(*sh));
  const uint32_t first = br.ue();
  // Compared while unsigned, so a huge code cannot turn negative in the cast and pass.
  if (first >= uint32_t(kMaxPictureMbs)) return 0;
  sh->first_mb_in_slice = int32_t(first);
  const uint32_t type = br.ue();
  if (type > 9) return 0;
  sh->slice_type_raw = int32_t(type);
  sh->slice_type = int32_t(type % 5);
  const uint32_t pps = br.ue();
  if (pps > 255) return 0;
  sh->pic_parameter_set_id = int32_t(pps);
  sh->idr_pic_flag = nal_unit_type == 5;
  sh->nal_ref_idc = nal_ref_idc;
  return 1;
}

int avcdec_parse_slice_header_2(avcdec_slice_header* sh, avcdec_bitreader& br, const avcdec_sps& sps,
                                const avcdec_pps& pps) {
  const int log2_max_frame_num = sps.log2_max_frame_num_minus4 + 4;
  sh->frame_num = int32_t(br.bits(log2_max_frame_num));
  if (!sps.frame_mbs_only_flag) {
    sh->field_pic_flag = int32_t(br.bit());
    if (sh->field_pic_flag) sh->bottom_field_flag = int32_t(br.bit());
  }
  // Without frame_mbs_only_flag a map unit row covers two macroblock rows of the frame: 120 by 34
  // units make 8160 macroblocks, and 4080 for a single field.
  const int64_t mbs = int64_t(sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1) *
                      (2 - sps.frame_mbs_only_flag) / (1 + sh->field_pic_flag);
  // In a frame with macroblock-adaptive coding the address counts pairs, so it is doubled before
  // the comparison.
  if (sh->first_mb_in_slice * (1 + (sps.mb_adaptive_frame_field_flag && !sh->field_pic_flag)) >= mbs) return 0;
  // -1 marks a slice that is not IDR, as 0 is a valid id.
  sh->idr_pic_id = -1;
  if (sh->idr_pic_flag && !ue_max(br, 65535, &sh->idr_pic_id)) return 0;
  if (sps.pic_order_cnt_type == 0) {
    sh->pic_order_cnt_lsb = int32_t(br.bits(sps.log2_max_pic_order_cnt_lsb_minus4 + 4));
    if (pps.bottom_field_pic_order_in_frame_present_flag && !sh->field_pic_flag &&
        !se_range(br, INT32_MIN + 1, INT32_MAX, &sh->delta_pic_order_cnt_bottom))
      return 0;
  }
  if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
    if (!se_range(br, INT32_MIN + 1, INT32_MAX, &sh->delta_pic_order_cnt[0])) return 0;
    if (pps.bottom_field_pic_order_in_frame_present_flag && !sh->field_pic_flag &&
        !se_range(br, INT32_MIN + 1, INT32_MAX, &sh->delta_pic_order_cnt[1]))
      return 0;
  }
  if (pps.redundant_pic_cnt_present_flag && !ue_max(br, 127, &sh->redundant_pic_cnt)) return 0;
  const bool b = sh->slice_type == kSliceB;
  const bool p = sh->slice_type == kSliceP || sh->slice_type == kSliceSP;
  if (b) sh->direct_spatial_mv_pred_flag = int32_t(br.bit());
  // The PPS defaults are set first and the override replaces them; the range check below then
  // covers both sources.
  sh->num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
  sh->num_ref_idx_l1_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
  const uint32_t max_refs = sh->field_pic_flag ? 31 : 15;
  if (p || b) {
    sh->num_ref_idx_active_override_flag = int32_t(br.bit());
    if (sh->num_ref_idx_active_override_flag) {
      if (!ue_max(br, max_refs, &sh->num_ref_idx_l0_active_minus1)) return 0;
      if (b && !ue_max(br, max_refs, &sh->num_ref_idx_l1_active_minus1)) return 0;
    }
    // Defaults of the PPS hold up to 31; a frame uses at most 16 references.
    if (uint32_t(sh->num_ref_idx_l0_active_minus1) > max_refs) return 0;
    if (b && uint32_t(sh->num_ref_idx_l1_active_minus1) > max_refs) return 0;
  }
  const int64_t max_frame_num = int64_t{1} << log2_max_frame_num;
  const int64_t max_pic_num = max_frame_num * (sh->field_pic_flag ? 2 : 1);
  if (p || b) {
    if (!parse_modification(br, &sh->mod[0], sh->num_ref_idx_l0_active_minus1, max_pic_num)) return 0;
    if (b && !parse_modification(br, &sh->mod[1], sh->num_ref_idx_l1_active_minus1, max_pic_num)) return 0;
  }
  // Only explicit weighting sends a table; for B slices that is idc 1. Otherwise pwt stays zero,
  // without even the default weights.
  if ((pps.weighted_pred_flag && p) || (pps.weighted_bipred_idc == 1 && b)) {
    if (!parse_weights(br, sh, sps.chroma_format_idc)) return 0;
  }
  if (sh->nal_ref_idc > 0 && !parse_marking(br, sh, max_frame_num)) return 0;
  if (pps.entropy_coding_mode_flag && sh->slice_type != kSliceI && sh->slice_type != kSliceSI &&
      !ue_max(br, 2, &sh->cabac_init_idc))
    return 0;
  if (!se_range(br, -87, 77, &sh->slice_qp_delta)) return 0;
  const int32_t qp = 26 + pps.pic_init_qp_minus26 + sh->slice_qp_delta;
  // The lower limit drops by 6 for each luma bit above 8, so 10-bit video allows down to -12.
  if (qp < -6 * sps.bit_depth_luma_minus8 || qp > 51) return 0;
  if (sh->slice_type == kSliceSP) sh->sp_for_switch_flag = int32_t(br.bit());
  if ((sh->slice_type == kSliceSP || sh->slice_type == kSliceSI) && !se_range(br, -51, 51, &sh->slice_qs_delta))
    return 0;
  if (pps.deblocking_filter_control_present_flag) {
    if (!ue_max(br, 2, &sh->disable_deblocking_filter_idc)) return 0;
    // With the filter off the offsets are not sent and stay 0.
    if (sh->disable_deblocking_filter_idc != 1) {
      if (!se_range(br, -6, 6, &sh->slice_alpha_c0_offset_div2) || !se_range(br, -6, 6, &sh->slice_beta_offset_div2))
        return 0;
    }
  }
  if (pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
    const int64_t units = int64_t(sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1);
    const int64_t rate = int64_t(pps.slice_group_change_rate_minus1) + 1;
    // Rounded up: 99 units at a rate of 10 make 10 cycles, which take 4 bits.
    const int64_t cycles = (units + rate - 1) / rate;
    // Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)) bits: the bit length of the cycles.
    const int bits = bit_length(uint32_t(cycles));
    sh->slice_group_change_cycle = int32_t(br.bits(bits));
  }
  // Slice data must follow, so a header that uses up the last bit counts as damaged.
  if (br.bits_left() < 1) return 0;
  sh->header_bits = br.position();
  return 1;
}

// Moves the reader past three codes, so a caller that parses the header afterwards must start
// again from the earlier position.
int avcdec_slice_pps_lookahead(avcdec_bitreader& br) {
  br.ue();
  if (br.ue() > 9) return -1;
  const uint32_t pps = br.ue();
  return pps > 255 ? -1 : int(pps);
}

}  // namespace zandu::avcdec

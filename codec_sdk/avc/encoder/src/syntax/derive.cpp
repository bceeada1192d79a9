/*
 * Turns an encoder configuration and a picture format into the values the rest of the encoder
 * works from: plane geometry, SPS and PPS fields, and tables of lambda and signed Exp-Golomb cost.
 * The steps build on each other, since the SPS takes its size and cropping from the luma plane
 * already rounded to macroblocks, and the PPS reads the profile from the finished SPS. The
 * parameter-set writer at the end runs that chain on local structures and emits the SPS NAL unit,
 * then the PPS one. Nothing is kept between calls; results go to structures and arrays the caller
 * supplies.
 */
#include "syntax/derive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "syntax/aspect_ratio.h"

namespace avcenc {

namespace {

// Works for any positive m, not just powers of two; 1080 with m = 16 gives 1088, and zero or
// negative sizes become 0.
int32_t round_up(int32_t v, int32_t m) { return v <= 0 ? 0 : (v + m - 1) / m * m; }

// Position of the highest set bit counted from 1, so 256 gives 9; zero and negative values give 0.
int32_t significant_bits(int64_t v) {
  int32_t n = 0;
  while (v > 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

bool video_type_is(const avcenc_config* c, std::initializer_list<int32_t> codes) {
  return std::find(codes.begin(), codes.end(), c->video_type) != codes.end();
}

// Rate and buffer size are stored as a 16-bit mantissa and a scale. A HssRate of 5000000 is 78125
// after the shift by 6, which is too large, so the scale becomes 1 and the value 39062. The floor
// of 1 keeps tiny or zero settings from producing a zero value.
void hrd_derive(const avcenc_config* c, avcenc_hrd* hrd) {
  std::memset(hrd, 0, sizeof *hrd);
  hrd->bit_rate_scale = avcenc_hrd_scale(c->HssRate, 6);
  hrd->cpb_size_scale = avcenc_hrd_scale(c->CpbSize, 4);
  hrd->bit_rate_value[0] = std::max<int32_t>(c->HssRate >> (6 + hrd->bit_rate_scale), 1);
  hrd->cpb_size_value[0] = std::max<int32_t>(c->CpbSize >> (4 + hrd->cpb_size_scale), 1);
  hrd->cbr_flag[0] = c->RCMode == 2;
  hrd->initial_cpb_removal_delay_length_minus1 = 31;
  hrd->cpb_removal_delay_length_minus1 = 17;
  hrd->dpb_output_delay_length_minus1 = 17;
  hrd->time_offset_length = 24;
}

}  // namespace

// `size` counts visible samples only, while `total` includes the border: the stride adds two
// paddings, the row count four.
void avcenc_plane_geometry_set(plane_geometry* g, int32_t width, int32_t height, int32_t padding) {
  g->width = width;
  g->height = height;
  g->padding = padding;
  g->stride = width + 2 * padding;
  g->size = width * height;
  g->total = g->stride * (height + 4 * padding);
}

void avcenc_plane_geometry_derive(const avcenc_config* config, const avcenc_picture_format* format,
                                  plane_geometry* luma, plane_geometry* chroma, plane_geometry* mb) {
  // When field coding is possible, each field needs whole macroblock rows, so the height is a
  // multiple of 32: 720 rows become 736.
  bool field_rows = config->InterlaceMode != 0 || config->FrameMBsMode != 0;
  avcenc_plane_geometry_set(luma, round_up(format->Width, 16), round_up(format->Height, field_rows ? 32 : 16), 32);
  if (config->ChromaFormat != 0) {
    // Formats 1, 2 and 3 halve both dimensions, the width only, or neither; the border shrinks by
    // the larger divisor, giving 16, 16 and 32.
    int32_t dx = config->ChromaFormat < 3 ? 2 : 1;
    int32_t dy = config->ChromaFormat < 2 ? 2 : 1;
    avcenc_plane_geometry_set(chroma, luma->width / dx, luma->height / dy, 32 / std::max(dx, dy));
  } else {
    std::memset(chroma, 0, sizeof *chroma);
  }
  avcenc_plane_geometry_set(mb, luma->width / 16, luma->height / 16, 0);
}

// Smallest k for which value >> (base + k) fits in 16 bits. The bound of 63 keeps the shift
// defined for a 64-bit value.
int32_t avcenc_hrd_scale(int64_t value, int base) {
  int32_t k = 0;
  while (base + k < 63 && (value >> (base + k)) > 0xFFFF) ++k;
  return k;
}

void avcenc_sps_derive(const avcenc_config* c, const avcenc_picture_format* format, const plane_geometry* luma,
                       avcenc_sps* sps) {
  std::memset(sps, 0, sizeof *sps);
  sps->profile_idc = c->Profile;
  sps->constraint_set0_flag = c->Profile == 66;
  sps->constraint_set1_flag = c->Profile == 77;
  sps->constraint_set2_flag = c->Profile == 88;
  sps->level_idc = c->Level == 100 ? avcenc_level_auto(c, format) : c->Level;
  sps->chroma_format_idc = c->ChromaFormat;
  sps->qpprime_y_zero_transform_bypass_flag = c->LosslessCompression != 0;
  // The quantiser tables are flat whatever "UseScalingMatrix" says, so no SPS claims lists
  // (present lists without entries would select the standard's default, non-flat lists).
  sps->seq_scaling_matrix_present_flag = 0;
  sps->log2_max_frame_num_minus4 = c->Log2MaxFrameNum - 4;
  sps->log2_max_pic_order_cnt_lsb_minus4 = c->Log2MaxPOC - 4;
  sps->num_ref_frames = std::clamp(c->NumRefFrames, 0, 16);
  sps->gaps_in_frame_num_value_allowed_flag = video_type_is(c, {6, 7});
  sps->frame_mbs_only_flag = c->InterlaceMode == 0 && c->FrameMBsMode == 0;
  sps->mb_adaptive_frame_field_flag = c->InterlaceMode == 2;
  sps->pic_width_in_mbs_minus1 = luma->width / 16 - 1;
  // Map units are macroblock pairs when frame_mbs_only_flag is 0, so that flag must be set first.
  // A height of 736 then gives 46 >> 1 = 23 units, stored as 22.
  sps->pic_height_in_map_units_minus1 = ((luma->height / 16) >> (1 - sps->frame_mbs_only_flag)) - 1;
  sps->direct_8x8_inference_flag = 1;
  sps->frame_cropping_flag = luma->width != format->Width || luma->height != format->Height;
  int32_t crop_x = luma->width - format->Width;
  // Crop offsets count chroma sample steps, and vertically also field pairs. Eight surplus rows in
  // 4:2:0 are stored as 4 for frame-only streams and as 2 otherwise.
  sps->frame_crop_right_offset = (c->ChromaFormat == 1 || c->ChromaFormat == 2) ? crop_x >> 1 : crop_x;
  sps->frame_crop_bottom_offset =
      (luma->height - format->Height) >> ((1 - sps->frame_mbs_only_flag) + (c->ChromaFormat == 1 ? 1 : 0));

  avcenc_vui& v = sps->vui;
  const uint32_t flags = static_cast<uint32_t>(c->VUIFlags);
  // Any non-zero VUIFlags takes over all the presence decisions below; only zero lets the
  // individual settings and defaults decide.
  const bool by_bits = flags != 0;
  const bool high = avcenc_profile_is_high(c->Profile);
  // 0x7DA is the union of the bits tested below, so flags holding none of them leave the VUI out.
  sps->vui_parameters_present_flag = !by_bits || (flags & 0x7DA) != 0;
  v.aspect_ratio_idc = avcenc_aspect_ratio(c, format, &v.sar_width, &v.sar_height);
  v.aspect_ratio_info_present_flag = by_bits ? (flags & 0x2) != 0 : v.aspect_ratio_idc != 0;
  v.video_signal_type_present_flag = by_bits ? (flags & 0x8) != 0 : 1;
  v.video_format = c->vui_video_format;
  v.video_full_range_flag = c->vui_full_range != 0;
  v.colour_description_present_flag = by_bits ? (flags & 0x10) != 0 : high;
  int32_t colour = 2;
  if (high) colour = luma->width > 720 ? 1 : c->vui_video_format == 1 ? 5 : c->vui_video_format == 2 ? 6 : 2;
  v.colour_primaries = v.transfer_characteristics = v.matrix_coefficients = colour;
  v.timing_info_present_flag = by_bits ? (flags & 0x40) != 0 : 1;
  // H.264 ticks count fields, two per frame, hence the doubled scale. 1000 units at a TimeScale of
  // 25000 reduce to 1 and 50. The divisor is forced to 1 when both are zero, avoiding a division
  // by zero.
  int64_t units = c->NumUnitsInTick, scale = 2 * int64_t{c->TimeScale};
  int64_t g = std::gcd(units, scale);
  if (g == 0) g = 1;
  v.num_units_in_tick = static_cast<int32_t>(units / g);
  v.time_scale = static_cast<int32_t>(scale / g);
  v.fixed_frame_rate_flag = 1;
  v.nal_hrd_parameters_present_flag = by_bits ? (flags & 0x80) != 0 : c->UseNalHRD != 0;
  v.vcl_hrd_parameters_present_flag = by_bits ? (flags & 0x100) != 0 : c->UseVclHRD != 0;
  hrd_derive(c, &v.nal_hrd);
  hrd_derive(c, &v.vcl_hrd);
  v.pic_struct_present_flag = by_bits ? (flags & 0x200) != 0 : (c->sei_selection & SEI_PICTURE_TIMING) != 0;
  v.bitstream_restriction_flag = by_bits ? (flags & 0x400) != 0 : 1;
  v.motion_vectors_over_pic_boundaries_flag = c->OutOfPicMVs != 0;
  v.max_bytes_per_pic_denom = 2;
  v.max_bits_per_mb_denom = 1;
  // The range is in whole samples and vectors in quarter samples: a SearchRange of 64 gives 256,
  // hence 9.
  v.log2_max_mv_length_horizontal = v.log2_max_mv_length_vertical = significant_bits(4 * int64_t{c->SearchRange});
  v.num_reorder_frames = c->PyramidCoding  ? c->BFramesCount / 2 + 1
                         : c->BFramesReference ? c->BFramesCount
                         : c->BFramesCount > 0 ? 1
                                               : 0;
  v.max_dec_frame_buffering = sps->num_ref_frames + c->PyramidCoding;
}

void avcenc_pps_derive(const avcenc_config* c, const avcenc_sps* sps, avcenc_pps* pps) {
  std::memset(pps, 0, sizeof *pps);
  pps->entropy_coding_mode_flag = c->EntropyMode == 1;
  pps->bottom_field_pic_order_in_frame_present_flag = video_type_is(c, {6, 7, 64});
  // In field pictures each reference frame supplies two fields, so 4 frames give 8 indices, stored
  // as 7.
  int32_t field = c->InterlaceMode == 1 ? 2 : 1;
  pps->num_ref_idx_l0_default_active_minus1 = std::max(c->NumRefFrames * field - 1, 0);
  pps->num_ref_idx_l1_default_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
  pps->weighted_pred_flag = c->WeightedPred != 0 || c->WeightedBiPred != 0;
  pps->chroma_qp_index_offset = c->CbOffset;
  // Below profile 100 the PPS syntax has no separate Cr offset, so Cr has to follow Cb.
  pps->second_chroma_qp_index_offset = sps->profile_idc >= 100 ? c->CrOffset : c->CbOffset;
  pps->deblocking_filter_control_present_flag = 1;
  pps->transform_8x8_mode_flag = c->TransformType != 0;
}

// Fixed-point lambda in sixteenths: 0.85, or 0.68 with B frames, times 2^((qp - 12) / 3). At qp 24
// the power is 16, so t is 1600 and the results are 217 and 174. Every qp up to 12 shares one
// value.
int32_t avcenc_mode_lambda(int32_t qp, bool b_frames) {
  const int64_t t = std::llround(100.0 * std::exp2((std::max(std::clamp(qp, 0, 51), 12) - 12) / 3.0));
  return static_cast<int32_t>((b_frames ? 68 : 85) * t * 16 / 10000);
}

void avcenc_lambda_table(const avcenc_config* config, int32_t lambda[52]) {
  for (int32_t qp = 0; qp < 52; ++qp) lambda[qp] = avcenc_mode_lambda(qp, config->BFramesCount != 0);
}

void avcenc_se_cost_table(uint8_t table[2 * kSeCostRange + 1]) {
  for (int32_t v = -kSeCostRange; v <= kSeCostRange; ++v) {
    // Signed Exp-Golomb mapping: 1 becomes code number 1 and -1 becomes 2; both take 3 bits, so
    // both entries are 7.
    int64_t code_num = v > 0 ? 2 * int64_t{v} - 1 : -2 * int64_t{v};
    int32_t length = 2 * (significant_bits(code_num + 1) - 1) + 1;
    table[v + kSeCostRange] = static_cast<uint8_t>(2 * length + 1);
  }
  // Replaces the 3 the loop computed for zero.
  table[kSeCostRange] = 1;
}

}  // namespace avcenc

namespace avcenc {

// Any failure is reported as AVCENC_BITS_OVERFLOW with a size of 0, even if the SPS was already
// written, so the buffer contents count only on success. `size` may be null.
int32_t avcenc_write_parameter_sets(const avcenc_config* config, const avcenc_picture_format* format,
                                    uint8_t* buffer, size_t capacity, int32_t* size) {
  plane_geometry luma, chroma, mb;
  avcenc_plane_geometry_derive(config, format, &luma, &chroma, &mb);
  avcenc_sps sps{};
  avcenc_pps pps{};
  avcenc_sps_derive(config, format, &luma, &sps);
  avcenc_pps_derive(config, &sps, &pps);
  uint8_t scratch[1000];
  avcenc_bitwriter rbsp, out;
  avcenc_bitwriter_attach(&rbsp, scratch, sizeof scratch);
  avcenc_bitwriter_attach(&out, buffer, capacity);
  avcenc_sps_write(&rbsp, &sps);
  int32_t r = avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SPS, 3, 0, 1);
  if (r == AVCENC_BITS_OK) {
    avcenc_pps_write(&rbsp, &sps, &pps);
    r = avcenc_nal_write(&rbsp, &out, AVCENC_NAL_PPS, 3, 0, 1);
  }
  if (size) *size = r == AVCENC_BITS_OK ? static_cast<int32_t>(out.cur - out.begin) : 0;
  return r == AVCENC_BITS_OK ? AVCENC_BITS_OK : AVCENC_BITS_OVERFLOW;
}

}  // namespace avcenc

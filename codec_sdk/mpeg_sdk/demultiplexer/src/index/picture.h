// Picture analysis of video PES for the index: MPEG-2 start codes, H.264 parameter sets,
// slice headers and picture order counts. Works on payload bytes as they arrive, packet by
// packet, with a bounded accumulation buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "mpgdmux.h"

namespace mpgdmux_impl {

struct H264Sps {
  bool valid = false;
  uint32_t profile_idc = 0, chroma_format_idc = 1;
  bool separate_colour_plane = false;
  uint32_t log2_max_frame_num = 4, poc_type = 0, log2_max_poc_lsb = 4;
  bool delta_pic_order_always_zero = false;
  int32_t offset_for_non_ref_pic = 0, offset_for_top_to_bottom_field = 0;
  std::vector<int32_t> offset_for_ref_frame;
  bool frame_mbs_only = true;
};

struct H264Pps {
  bool valid = false;
  uint32_t sps_id = 0;
  bool bottom_field_pic_order_in_frame_present = false;
  bool redundant_pic_cnt_present = false;
  bool weighted_pred = false;
  uint32_t weighted_bipred_idc = 0;
  uint32_t num_ref_idx_l0_default = 1, num_ref_idx_l1_default = 1;
};

// What the first slice of a picture says, for the new-picture rules and the order count.
struct H264Slice {
  uint32_t frame_num = 0, pps_id = 0, nal_ref_idc = 0, nal_type = 0, slice_type = 0, idr_pic_id = 0;
  bool field_pic = false, bottom_field = false, mmco5 = false;
  uint32_t poc_lsb = 0;
  int32_t delta_poc_bottom = 0, delta_poc[2] = {0, 0};
};

struct H264State {
  H264Sps sps[32];
  H264Pps pps[256];
  bool any_sps = false;
  bool sps_seen = false;  // since the last recorded picture
  bool have_prev_slice = false;
  H264Slice prev_slice;
  // Order count process state.
  int32_t prev_poc_msb = 0, prev_poc_lsb = 0;
  int32_t prev_frame_num_offset = 0;
  uint32_t prev_frame_num = 0;
  bool prev_ref_mmco5 = false;
  int32_t prev_ref_top_poc = 0;
  bool prev_ref_bottom_field = false;
};

enum { kAnalysisComplete = 0, kNoHeaderYet = 1, kNeedMore = 2, kFirstField = 3 };

struct PictureState {
  int codec = -1;  // 0 MPEG-2, 1 H.264; chosen at the first analysed payload
  int state = kNoHeaderYet;
  std::vector<uint8_t> acc;
  H264State h264;
};

constexpr size_t kMaxAccumulation = 126976;

// Analyses payload bytes of the PES under construction; 1 when the accumulation limit is
// exceeded. `st.state` then tells whether `entry` is complete.
int index_analyse_pes(PictureState& st, mpgdmux_index_entry& entry, const uint8_t* bytes, size_t count);
void analyse_mpeg2_picture(PictureState& st, mpgdmux_index_entry& entry, const uint8_t* bytes, size_t count);
void analyse_h264_picture(PictureState& st, mpgdmux_index_entry& entry, const uint8_t* bytes, size_t count);

}  // namespace mpgdmux_impl

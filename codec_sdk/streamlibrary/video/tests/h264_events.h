// A subscriber that lists what an H.264 stream reports: the state, the input position and
// the header's fields under the names of the standard's syntax tables (the names ffmpeg's
// header trace prints), and the slice state's new pictures with their order counts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "spl/h264.h"

namespace spl_video_test {

using FieldMap = std::map<std::string, int64_t>;

// Writes into the caller's map under keys that do not say which parameter set they came from, so a
// second call for the same map would overwrite the first.
inline void AddHrd(FieldMap& f, const SPL_H264::H264HRDParameters& h) {
  f["cpb_cnt_minus1"] = h.cpb_cnt_minus1;
  f["bit_rate_scale"] = h.bit_rate_scale;
  f["cpb_size_scale"] = h.cpb_size_scale;
  // The count is stored minus one, hence <=: a value of 0 still gives one entry, with keys such as
  // bit_rate_value_minus1[0]. The limit of 32 bounds the array reads whatever the count says.
  for (uint32_t i = 0; i <= h.cpb_cnt_minus1 && i < 32; ++i) {
    const std::string k = "[" + std::to_string(i) + "]";
    f["bit_rate_value_minus1" + k] = h.bit_rate_value_minus1[i];
    f["cpb_size_value_minus1" + k] = h.cpb_size_value_minus1[i];
    f["cbr_flag" + k] = h.cbr_flag[i];
  }
  f["initial_cpb_removal_delay_length_minus1"] = h.initial_cpb_removal_delay_length_minus1;
  f["cpb_removal_delay_length_minus1"] = h.cpb_removal_delay_length_minus1;
  f["dpb_output_delay_length_minus1"] = h.dpb_output_delay_length_minus1;
  f["time_offset_length"] = h.time_offset_length;
}

// Finds the header type by trying a dynamic_cast for each known event class and returns at the
// first large match. A type without a branch gives an empty map, and so does a null event. Fields
// are left out where a condition below fails, so a missing key is not the same as a key with value
// 0, and two maps are equal only if both keys and values agree.
inline FieldMap H264FieldsOf(const SPL::BaseEvent* e) {
  using SPL::BaseEventParser;
  using namespace SPL_H264;
  FieldMap f;
  auto nal = [&](const H264HdrNU& h) {
    f["nal_ref_idc"] = h.nal_ref_idc;
    f["nal_unit_type"] = h.nal_unit_type;
  };
  if (auto* p = dynamic_cast<const BaseEventParser<H264HdrSeqParSet>*>(e)) {
    const H264HdrSeqParSet& h = *p->header;
    nal(h);
    // This assignment replaces the whole map, which is why the two NAL unit fields are in the list
    // again. A few keys differ from the member names, such as max_num_ref_frames for
    // num_ref_frames.
    f = FieldMap{{"nal_ref_idc", h.nal_ref_idc},
                 {"nal_unit_type", h.nal_unit_type},
                 {"profile_idc", h.profile_idc},
                 {"constraint_set0_flag", h.constraint_set0_flag},
                 {"constraint_set1_flag", h.constraint_set1_flag},
                 {"constraint_set2_flag", h.constraint_set2_flag},
                 {"constraint_set3_flag", h.constraint_set3_flag},
                 {"level_idc", h.level_idc},
                 {"seq_parameter_set_id", h.seq_parameter_set_id},
                 {"chroma_format_idc", h.chroma_format_idc},
                 {"bit_depth_luma_minus8", h.bit_depth_luma_minus8},
                 {"bit_depth_chroma_minus8", h.bit_depth_chroma_minus8},
                 {"qpprime_y_zero_transform_bypass_flag", h.qpprime_y_zero_transform_bypass_flag},
                 {"seq_scaling_matrix_present_flag", h.seq_scaling_matrix_present_flag},
                 {"log2_max_frame_num_minus4", h.log2_max_frame_num_minus4},
                 {"pic_order_cnt_type", h.pic_order_cnt_type},
                 {"max_num_ref_frames", h.num_ref_frames},
                 {"gaps_in_frame_num_allowed_flag", h.gaps_in_frame_num_value_allowed_flag},
                 {"pic_width_in_mbs_minus1", h.pic_width_in_mbs_minus1},
                 {"pic_height_in_map_units_minus1", h.pic_height_in_map_units_minus1},
                 {"frame_mbs_only_flag", h.frame_mbs_only_flag},
                 {"direct_8x8_inference_flag", h.direct_8x8_inference_flag},
                 {"frame_cropping_flag", h.frame_cropping_flag},
                 {"vui_parameters_present_flag", h.vui_parameters_present_flag}};
    // The loop condition includes the matrix flag, so without a scaling matrix no list flags are
    // added. With one, the first eight are.
    for (int i = 0; i < 8 && h.seq_scaling_matrix_present_flag; ++i)
      f["seq_scaling_list_present_flag[" + std::to_string(i) + "]"] = h.seq_scaling_list_present_flag[i];
    // The order count type decides which fields the parameter set carries: type 0 has the lsb
    // length, type 1 has the offsets, and type 2 has neither.
    if (h.pic_order_cnt_type == 0) f["log2_max_pic_order_cnt_lsb_minus4"] = h.log2_max_pic_order_cnt_lsb_minus4;
    if (h.pic_order_cnt_type == 1) {
      f["delta_pic_order_always_zero_flag"] = h.delta_pic_order_always_zero_flag;
      f["offset_for_non_ref_pic"] = h.offset_for_non_ref_pic;
      f["offset_for_top_to_bottom_field"] = h.offset_for_top_to_bottom_field;
      f["num_ref_frames_in_pic_order_cnt_cycle"] = h.num_ref_frames_in_pic_order_cnt_cycle;
    }
    // The syntax has this flag only when field coding is possible, so a frame-only sequence gets
    // no key for it.
    if (!h.frame_mbs_only_flag) f["mb_adaptive_frame_field_flag"] = h.mb_adaptive_frame_field_flag;
    // The offsets are the coded values, in cropping units and not in luma samples.
    if (h.frame_cropping_flag) {
      f["frame_crop_left_offset"] = h.frame_crop_left_offset;
      f["frame_crop_right_offset"] = h.frame_crop_right_offset;
      f["frame_crop_top_offset"] = h.frame_crop_top_offset;
      f["frame_crop_bottom_offset"] = h.frame_crop_bottom_offset;
    }
    // Inside this block the fields are listed without regard to their own present flags. Without
    // aspect ratio information, for example, sar_width still gets a key, with whatever value the
    // parser left there.
    if (h.vui_parameters_present_flag) {
      const H264VUIParameters& v = h.vui;
      f["aspect_ratio_info_present_flag"] = v.aspect_ratio_info_present_flag;
      f["aspect_ratio_idc"] = v.aspect_ratio_idc;
      f["sar_width"] = v.sar_width;
      f["sar_height"] = v.sar_height;
      f["overscan_info_present_flag"] = v.overscan_info_present_flag;
      f["overscan_appropriate_flag"] = v.overscan_appropriate_flag;
      f["video_signal_type_present_flag"] = v.video_signal_type_present_flag;
      f["video_format"] = v.video_format;
      f["video_full_range_flag"] = v.video_full_range_flag;
      f["colour_description_present_flag"] = v.colour_description_present_flag;
      f["colour_primaries"] = v.colour_primaries;
      f["transfer_characteristics"] = v.transfer_characteristics;
      f["matrix_coefficients"] = v.matrix_coefficients;
      f["chroma_loc_info_present_flag"] = v.chroma_loc_info_present_flag;
      f["chroma_sample_loc_type_top_field"] = v.chroma_sample_loc_type_top_field;
      f["chroma_sample_loc_type_bottom_field"] = v.chroma_sample_loc_type_bottom_field;
      f["timing_info_present_flag"] = v.timing_info_present_flag;
      f["num_units_in_tick"] = v.num_units_in_tick;
      f["time_scale"] = v.time_scale;
      f["fixed_frame_rate_flag"] = v.fixed_frame_rate_flag;
      f["nal_hrd_parameters_present_flag"] = v.nal_hrd_parameters_present_flag;
      // Both parameter sets would use the same keys, so only one is listed. When both are present
      // the NAL one is taken and the VCL one shows only through its flag.
      if (v.nal_hrd_parameters_present_flag) AddHrd(f, v.nal_hrd);
      else if (v.vcl_hrd_parameters_present_flag) AddHrd(f, v.vcl_hrd);
      f["vcl_hrd_parameters_present_flag"] = v.vcl_hrd_parameters_present_flag;
      f["low_delay_hrd_flag"] = v.low_delay_hrd_flag;
      f["pic_struct_present_flag"] = v.pic_struct_present_flag;
      f["bitstream_restriction_flag"] = v.bitstream_restriction_flag;
      f["motion_vectors_over_pic_boundaries_flag"] = v.motion_vectors_over_pic_boundaries_flag;
      f["max_bytes_per_pic_denom"] = v.max_bytes_per_pic_denom;
      f["max_bits_per_mb_denom"] = v.max_bits_per_mb_denom;
      f["log2_max_mv_length_horizontal"] = v.log2_max_mv_length_horizontal;
      f["log2_max_mv_length_vertical"] = v.log2_max_mv_length_vertical;
      // The key has a max_ prefix that the member lacks.
      f["max_num_reorder_frames"] = v.num_reorder_frames;
      f["max_dec_frame_buffering"] = v.max_dec_frame_buffering;
    }
    return f;
  }
  if (auto* p = dynamic_cast<const BaseEventParser<H264HdrPictParSet>*>(e)) {
    const H264HdrPictParSet& h = *p->header;
    nal(h);
    f["pic_parameter_set_id"] = h.pic_parameter_set_id;
    f["seq_parameter_set_id"] = h.seq_parameter_set_id;
    f["entropy_coding_mode_flag"] = h.entropy_coding_mode_flag;
    // The key is the newer name of the syntax element that the member calls
    // pic_order_present_flag.
    f["bottom_field_pic_order_in_frame_present_flag"] = h.pic_order_present_flag;
    f["num_slice_groups_minus1"] = h.num_slice_groups_minus1;
    // The keys say default because a slice can override these counts; the slice branch lists its
    // own values under the names without default.
    f["num_ref_idx_l0_default_active_minus1"] = h.num_ref_idx_l0_active_minus1;
    f["num_ref_idx_l1_default_active_minus1"] = h.num_ref_idx_l1_active_minus1;
    f["weighted_pred_flag"] = h.weighted_pred_flag;
    f["weighted_bipred_idc"] = h.weighted_bipred_idc;
    f["pic_init_qp_minus26"] = h.pic_init_qp_minus26;
    f["pic_init_qs_minus26"] = h.pic_init_qs_minus26;
    f["chroma_qp_index_offset"] = h.chroma_qp_index_offset;
    f["deblocking_filter_control_present_flag"] = h.deblocking_filter_control_present_flag;
    f["constrained_intra_pred_flag"] = h.constrained_intra_pred_flag;
    f["redundant_pic_cnt_present_flag"] = h.redundant_pic_cnt_present_flag;
    return f;
  }
  if (auto* p = dynamic_cast<const BaseEventParser<H264HdrSlice>*>(e)) {
    const H264HdrSlice& h = *p->header;
    nal(h);
    // Slice fields are listed without conditions. Many of them are coded only for certain slice
    // types or parameter sets, so for other slices the map shows the value the header holds, and
    // comparing two runs also compares those values.
    f["first_mb_in_slice"] = h.first_mb_in_slice;
    f["slice_type"] = h.slice_type;
    f["pic_parameter_set_id"] = h.pic_parameter_set_id;
    f["frame_num"] = h.frame_num;
    f["field_pic_flag"] = h.field_pic_flag;
    f["bottom_field_flag"] = h.bottom_field_flag;
    f["idr_pic_id"] = h.idr_pic_id;
    f["pic_order_cnt_lsb"] = h.pic_order_cnt_lsb;
    f["delta_pic_order_cnt_bottom"] = h.delta_pic_order_cnt_bottom;
    f["delta_pic_order_cnt[0]"] = h.delta_pic_order_cnt[0];
    f["delta_pic_order_cnt[1]"] = h.delta_pic_order_cnt[1];
    f["redundant_pic_cnt"] = h.redundant_pic_cnt;
    f["direct_spatial_mv_pred_flag"] = h.direct_spatial_mv_pred_flag;
    f["num_ref_idx_active_override_flag"] = h.num_ref_idx_active_override_flag;
    f["num_ref_idx_l0_active_minus1"] = h.num_ref_idx_l0_active_minus1;
    f["num_ref_idx_l1_active_minus1"] = h.num_ref_idx_l1_active_minus1;
    // The keys use the later term modification, the members the older term reordering.
    f["ref_pic_list_modification_flag_l0"] = h.ref_pic_list_reordering_flag_l0;
    f["ref_pic_list_modification_flag_l1"] = h.ref_pic_list_reordering_flag_l1;
    f["luma_log2_weight_denom"] = h.luma_log2_weight_denom;
    f["chroma_log2_weight_denom"] = h.chroma_log2_weight_denom;
    f["no_output_of_prior_pics_flag"] = h.no_output_of_prior_pics_flag;
    f["long_term_reference_flag"] = h.long_term_reference_flag;
    f["adaptive_ref_pic_marking_mode_flag"] = h.adaptive_ref_pic_marking_mode_flag;
    f["cabac_init_idc"] = h.cabac_init_idc;
    f["slice_qp_delta"] = h.slice_qp_delta;
    f["sp_for_switch_flag"] = h.sp_for_switch_flag;
    f["slice_qs_delta"] = h.slice_qs_delta;
    f["disable_deblocking_filter_idc"] = h.disable_deblocking_filter_idc;
    f["slice_alpha_c0_offset_div2"] = h.slice_alpha_c0_offset_div2;
    f["slice_beta_offset_div2"] = h.slice_beta_offset_div2;
    return f;
  }
  if (auto* p = dynamic_cast<const BaseEventParser<H264HdrSEI>*>(e)) {
    const H264HdrSEI& h = *p->header;
    nal(h);
    // Only the number of payloads is recorded, not their types. Two messages that differ in other
    // payload types but not in number give the same value here.
    f["payloadTypes"] = int64_t(h.payloadTypes.size());
    // Payload type 0 is the buffering period and type 1 the picture timing. Their keys are added
    // only if the message has that payload.
    if (h.HasPayloadType(0)) {
      f["seq_parameter_set_id"] = h.bufferingPeriod.seq_parameter_set_id;
      // The delays exist only when the sequence has NAL HRD parameters. Testing the count first
      // avoids listing an entry that was not parsed, and only the first entry is kept.
      if (h.bufferingPeriod.nalCount) {
        f["initial_cpb_removal_delay[0]"] = h.bufferingPeriod.nal_initial_cpb_removal_delay[0];
        f["initial_cpb_removal_delay_offset[0]"] = h.bufferingPeriod.nal_initial_cpb_removal_delay_offset[0];
      }
    }
    if (h.HasPayloadType(1)) {
      f["cpb_removal_delay"] = h.pictureTiming.cpb_removal_delay;
      f["dpb_output_delay"] = h.pictureTiming.dpb_output_delay;
      f["pic_struct"] = h.pictureTiming.pic_struct;
    }
    return f;
  }
  // These two kinds have nothing to list beyond the NAL unit header. At most one of the casts
  // succeeds, and both fall through to the common return.
  if (auto* p = dynamic_cast<const BaseEventParser<H264HdrAccessUD>*>(e)) nal(*p->header);
  if (auto* p = dynamic_cast<const BaseEventParser<H264HdrFiller>*>(e)) nal(*p->header);
  return f;
}

// The picture members keep their defaults for events that are not slices. They come last so that
// the first three can be set by brace initialization.
struct H264Event {
  int state;
  int64_t position;
  FieldMap fields;
  bool newPicture = false;
  int64_t order = 0;
  int32_t idrCount = 0;
  // idrCount is not compared, so two events that differ only in it are equal.
  bool operator==(const H264Event& o) const {
    return state == o.state && position == o.position && fields == o.fields && newPicture == o.newPicture &&
           order == o.order;
  }
};

// Records the events and runs the slice state over the slices, with the consumer's
// sequence parameter set.
class H264Recorder : public SPL::BaseNotify {
 public:
  // Subscribes its own address and keeps references. The stream and consumer must therefore
  // outlive it, and it must stay where it was constructed while notifications arrive.
  H264Recorder(SPL_H264::H264Stream& s, SPL_H264::H264ParserConsumer& c) : stream(s), consumer(c) {
    s.Subscribe(this);
  }
  void Notify(SPL::StreamStateHelper*) override {
    const SPL::BaseEvent* e = stream.GetEvent();
    // The state, position and fields are taken while the notification runs, because they describe
    // the stream's current event. The map holds copies.
    H264Event ev{int(stream.GetState()), e->GetPosition(), H264FieldsOf(e)};
    if (auto* p = dynamic_cast<const SPL::BaseEventParser<SPL_H264::H264HdrSlice>*>(e)) {
      // The slice state works from one slice to the next, so slices must be passed in stream
      // order, each once. The getters below describe the slice just processed and have to follow
      // this call. The parameter set is the one the consumer holds at this moment.
      slices.ProcessSlice(*p->header, consumer.seqParSet);
      ev.newPicture = slices.IsNewPicture();
      ev.order = slices.GetPictureOrder();
      ev.idrCount = slices.GetIDRCount();
    }
    events.push_back(ev);
  }
  SPL_H264::H264Stream& stream;
  SPL_H264::H264ParserConsumer& consumer;
  // Belongs to this recorder, so each recorder counts pictures from a fresh state and two runs can
  // be compared.
  SPL_H264::H264StateSlices slices;
  std::vector<H264Event> events;
};

}  // namespace spl_video_test

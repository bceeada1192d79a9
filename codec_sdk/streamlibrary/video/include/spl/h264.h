// H.264: NAL unit headers, parameter sets with VUI and HRD, slice header, SEI timing
// messages, the slice state that finds new pictures and their order, the start-code parser,
// the consumer (start-code and length-prefixed entries), the stream and its processors.
#pragma once

#include <cstdint>
#include <vector>

#include "spl/parser_base.h"
#include "spl/processors.h"
#include "spl/relations.h"

namespace SPL_H264 {

// The three fields every H.264 header begins with.
class H264HdrNU : public SPL::BaseHeaderSimple {
 public:
  // Valid for NAL unit types 1 to 12.
  bool Parse(const uint8_t* data, uint32_t size);
  // 4 for 00 00 00 01, 3 for 00 00 01, else 0 (also when fewer bytes are given).
  static uint8_t StartCodeLength(const uint8_t* data, uint32_t size);
  // Sets the start-code length and tells whether the unit's type is `type`.
  bool IsStartCode(const uint8_t* data, uint32_t size, uint8_t type);
  // True when either header is invalid.
  static bool IsPairInvalid(const H264HdrNU& a, const H264HdrNU& b) { return !a.IsValid() || !b.IsValid(); }

  uint8_t startCodeLength = 0;
  uint8_t nal_ref_idc = 0;
  uint8_t nal_unit_type = 0;

 protected:
  // Start code, type test (`type` 0: any of 1 to 12) and the NAL header byte; false when
  // the unit is not of the type or its forbidden bit is set.
  bool ParseNalHeader(const uint8_t* data, uint32_t size, uint8_t type, bool checkForbidden);
  bool ParseNalHeaderPayload(const uint8_t* data, uint32_t size, uint8_t type);
};

class H264HdrAccessUD : public H264HdrNU {
 public:
  bool Parse(const uint8_t* data, uint32_t size);
};

class H264HdrFiller : public H264HdrNU {
 public:
  bool Parse(const uint8_t* data, uint32_t size);
};

struct H264HRDParameters {
  uint32_t cpb_cnt_minus1 = 0;
  uint8_t bit_rate_scale = 0;
  uint8_t cpb_size_scale = 0;
  uint32_t bit_rate_value_minus1[32] = {};
  uint32_t cpb_size_value_minus1[32] = {};
  uint8_t cbr_flag[32] = {};
  uint8_t initial_cpb_removal_delay_length_minus1 = 0;
  uint8_t cpb_removal_delay_length_minus1 = 0;
  uint8_t dpb_output_delay_length_minus1 = 0;
  uint8_t time_offset_length = 0;
};

struct H264VUIParameters {
  uint8_t aspect_ratio_info_present_flag = 0;
  uint8_t aspect_ratio_idc = 0;
  uint32_t sar_width = 0, sar_height = 0;
  uint8_t overscan_info_present_flag = 0, overscan_appropriate_flag = 0;
  uint8_t video_signal_type_present_flag = 0, video_format = 0, video_full_range_flag = 0;
  uint8_t colour_description_present_flag = 0, colour_primaries = 0, transfer_characteristics = 0,
          matrix_coefficients = 0;
  uint8_t chroma_loc_info_present_flag = 0;
  uint32_t chroma_sample_loc_type_top_field = 0, chroma_sample_loc_type_bottom_field = 0;
  uint8_t timing_info_present_flag = 0;
  uint32_t num_units_in_tick = 0, time_scale = 0;
  uint8_t fixed_frame_rate_flag = 0;
  uint8_t nal_hrd_parameters_present_flag = 0;
  H264HRDParameters nal_hrd;
  uint8_t vcl_hrd_parameters_present_flag = 0;
  H264HRDParameters vcl_hrd;
  uint8_t low_delay_hrd_flag = 0;
  uint8_t pic_struct_present_flag = 0;
  uint8_t bitstream_restriction_flag = 0;
  uint8_t motion_vectors_over_pic_boundaries_flag = 0;
  uint32_t max_bytes_per_pic_denom = 0, max_bits_per_mb_denom = 0;
  uint32_t log2_max_mv_length_horizontal = 0, log2_max_mv_length_vertical = 0;
  uint32_t num_reorder_frames = 0, max_dec_frame_buffering = 0;
};

class H264HdrSeqParSet : public H264HdrNU {
 public:
  static constexpr uint32_t kMaxRefFramesInCycle = 255;

  bool Parse(const uint8_t* data, uint32_t size);
  // The unit given at its NAL header byte (no start code).
  bool ParsePayload(const uint8_t* data, uint32_t size);
  void Assign(const H264HdrSeqParSet& other) { *this = other; }
  uint32_t GetFrameDuration() const;  // 100 ns
  uint32_t GetBitrate() const;        // bits per second, 0 without NAL HRD

  uint8_t profile_idc = 0;
  uint8_t constraint_set0_flag = 0, constraint_set1_flag = 0, constraint_set2_flag = 0, constraint_set3_flag = 0;
  uint8_t level_idc = 0;
  uint32_t seq_parameter_set_id = 0;
  uint32_t chroma_format_idc = 1;
  uint8_t residual_colour_transform_flag = 0;
  uint32_t bit_depth_luma_minus8 = 0, bit_depth_chroma_minus8 = 0;
  uint8_t qpprime_y_zero_transform_bypass_flag = 0;
  uint8_t seq_scaling_matrix_present_flag = 0;
  uint8_t seq_scaling_list_present_flag[8] = {};
  uint16_t scalingList4x4[6][16] = {};
  uint16_t scalingList8x8[2][64] = {};
  uint8_t useDefaultScalingMatrixFlag[8] = {};
  uint32_t log2_max_frame_num_minus4 = 0;  // at most 28
  uint8_t pic_order_cnt_type = 0;
  uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;  // at most 12
  uint8_t delta_pic_order_always_zero_flag = 0;
  int32_t offset_for_non_ref_pic = 0, offset_for_top_to_bottom_field = 0;
  uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;  // at most 255
  int32_t offset_for_ref_frame[kMaxRefFramesInCycle] = {};
  uint32_t num_ref_frames = 0;
  uint8_t gaps_in_frame_num_value_allowed_flag = 0;
  uint32_t pic_width_in_mbs_minus1 = 0, pic_height_in_map_units_minus1 = 0;
  uint8_t frame_mbs_only_flag = 0, mb_adaptive_frame_field_flag = 0, direct_8x8_inference_flag = 0;
  uint8_t frame_cropping_flag = 0;
  uint32_t frame_crop_left_offset = 0, frame_crop_right_offset = 0, frame_crop_top_offset = 0,
           frame_crop_bottom_offset = 0;
  uint8_t vui_parameters_present_flag = 0;
  H264VUIParameters vui;

 private:
  bool ParseBody(const uint8_t* body, uint32_t size);
};

class H264HdrPictParSet : public H264HdrNU {
 public:
  bool Parse(const uint8_t* data, uint32_t size);
  bool ParsePayload(const uint8_t* data, uint32_t size);
  void Assign(const H264HdrPictParSet& other) { *this = other; }

  uint32_t pic_parameter_set_id = 0, seq_parameter_set_id = 0;
  uint8_t entropy_coding_mode_flag = 0, pic_order_present_flag = 0;
  int32_t num_slice_groups_minus1 = 0;
  uint8_t slice_group_map_type = 0;
  uint8_t slice_group_change_direction_flag = 0;
  uint32_t slice_group_change_rate_minus1 = 0;
  uint32_t pic_size_in_map_units_minus1 = 0;
  uint32_t num_ref_idx_l0_active_minus1 = 0, num_ref_idx_l1_active_minus1 = 0;
  uint8_t weighted_pred_flag = 0, weighted_bipred_idc = 0;
  int32_t pic_init_qp_minus26 = 0, pic_init_qs_minus26 = 0, chroma_qp_index_offset = 0;
  uint8_t deblocking_filter_control_present_flag = 0, constrained_intra_pred_flag = 0,
          redundant_pic_cnt_present_flag = 0;

 private:
  bool ParseBody(const uint8_t* body, uint32_t size);
};

class H264HdrSlice : public H264HdrNU {
 public:
  // A slice needs its parameter sets: this form always fails.
  bool Parse(const uint8_t*, uint32_t) { Reset(); return false; }
  bool ParseWithParamSets(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps,
                          const H264HdrPictParSet& pps);
  bool ParsePayload(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps, const H264HdrPictParSet& pps);
  void Assign(const H264HdrSlice& other) { *this = other; }
  // Sets the start-code length and tells whether the type is 1 or 5.
  bool IsSliceStartCode(const uint8_t* data, uint32_t size);
  void EmptyHook() {}
  static uint32_t BitLength(uint32_t value);

  bool IsIDR() const { return nal_unit_type == 5; }
  bool IsIntra() const { return slice_type == 2 || slice_type == 4 || slice_type == 7 || slice_type == 9; }
  bool IsPredicted() const { return slice_type == 0 || slice_type == 3 || slice_type == 5 || slice_type == 8; }
  bool IsBidirectional() const { return slice_type == 1 || slice_type == 6; }
  bool IsKeyFrame() const { return IsIDR() || IsIntra(); }

  uint32_t first_mb_in_slice = 0;
  uint8_t slice_type = 0;
  uint32_t pic_parameter_set_id = 0;
  uint32_t frame_num = 0;
  uint8_t field_pic_flag = 0, bottom_field_flag = 0;
  uint32_t idr_pic_id = 0;
  uint32_t pic_order_cnt_lsb = 0;
  int32_t delta_pic_order_cnt_bottom = 0;
  int32_t delta_pic_order_cnt[2] = {};
  uint32_t redundant_pic_cnt = 0;
  uint8_t direct_spatial_mv_pred_flag = 0, num_ref_idx_active_override_flag = 0;
  uint32_t num_ref_idx_l0_active_minus1 = 0, num_ref_idx_l1_active_minus1 = 0;
  uint8_t ref_pic_list_reordering_flag_l0 = 0, ref_pic_list_reordering_flag_l1 = 0;
  uint8_t reordering_of_pic_nums_idc = 0, abs_diff_pic_num_minus1 = 0, long_term_pic_num = 0;
  uint8_t luma_log2_weight_denom = 0, chroma_log2_weight_denom = 0;
  uint8_t no_output_of_prior_pics_flag = 0, long_term_reference_flag = 0, adaptive_ref_pic_marking_mode_flag = 0;
  // 1 when the marking operations hold memory_management_control_operation 5.
  uint8_t memory_management_control_operation_5 = 0;
  uint32_t cabac_init_idc = 0;
  int32_t slice_qp_delta = 0;
  uint8_t sp_for_switch_flag = 0;
  int8_t slice_qs_delta = 0;
  uint32_t disable_deblocking_filter_idc = 0;
  int32_t slice_alpha_c0_offset_div2 = 0, slice_beta_offset_div2 = 0;

 private:
  bool ParseBody(const uint8_t* body, uint32_t size, const H264HdrSeqParSet& sps, const H264HdrPictParSet& pps);
};

struct H264ClockTimestamp {
  uint8_t clock_timestamp_flag = 0, ct_type = 0, nuit_field_based_flag = 0, counting_type = 0,
          full_timestamp_flag = 0, discontinuity_flag = 0, cnt_dropped_flag = 0, n_frames = 0, seconds_flag = 0,
          seconds_value = 0, minutes_flag = 0, minutes_value = 0, hours_flag = 0, hours_value = 0;
  uint32_t time_offset = 0;
};

struct H264PictureTiming {
  uint32_t present = 0;
  uint32_t cpb_removal_delay = 0, dpb_output_delay = 0;
  uint32_t pic_struct = 0;
  int32_t NumClockTS = 0;
  double frameFactor = 1.0;
  H264ClockTimestamp clock[3];
};

struct H264BufferingPeriod {
  uint32_t present = 0;
  uint32_t seq_parameter_set_id = 0;
  int32_t nalCount = 0;
  uint32_t nal_initial_cpb_removal_delay[32] = {}, nal_initial_cpb_removal_delay_offset[32] = {};
  int32_t vclCount = 0;
  uint32_t vcl_initial_cpb_removal_delay[32] = {}, vcl_initial_cpb_removal_delay_offset[32] = {};
};

class H264HdrSEI : public H264HdrNU {
 public:
  static constexpr uint32_t kWorkBytes = 512;

  void Reset() override {
    payloadTypes.clear();
    H264HdrNU::Reset();
  }
  // An SEI unit needs its sequence parameter set: this form always fails.
  bool Parse(const uint8_t*, uint32_t) { Reset(); return false; }
  bool ParseWithSeqParSet(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps);
  bool HasPayloadType(uint32_t type) const;

  H264PictureTiming pictureTiming;
  H264BufferingPeriod bufferingPeriod;
  std::vector<uint32_t> payloadTypes;
};

// Follows the slices of a stream in decoding order: whether a slice begins a new picture
// (a frame or a complementary field pair) and that picture's order count.
class H264StateSlices {
 public:
  H264StateSlices() { Reset(); }
  virtual ~H264StateSlices() = default;
  void Reset();
  void ProcessSlice(const H264HdrSlice& slice, const H264HdrSeqParSet& sps);
  bool IsNewPicture() const { return newPicture != 0; }
  int64_t GetPictureOrder() const { return pictureOrder; }
  // PicOrderCnt of the last slice's picture as clause 8.2.1 gives it (a frame: the smaller of
  // its field counts; a field: its own), not unwrapped.
  int64_t GetPicOrderCnt() const { return ownOrderCnt; }
  int32_t GetIDRCount() const { return idrCount; }
  // The next picture is the first one seen of its stream (one entered at any picture): in POC
  // type 0 it is counted from Msb 0 against its own pic_order_cnt_lsb, unless it is an IDR
  // picture or follows memory_management_control_operation 5. The mark is used up by the next
  // picture.
  void MarkFirstPicture() { firstPictureMark = 1; }
  // Whether `slice` is the first slice of a picture other than that of `saved`.
  static bool IsFirstSliceOfNewPicture(const H264HdrSlice& saved, const H264HdrSlice& slice,
                                       const H264HdrSeqParSet& sps);

 private:
  // Counters are 64-bit: frame numbers reach 2^32 and offsets sum over whole cycles.
  int64_t prevFrameNumPairs = -1;
  H264HdrSlice saved;
  int64_t pictureOrder = 0;
  uint8_t newPicture = 1, topSeen = 0, bottomSeen = 0;
  int64_t picOrderCntMsb = 0, prevPicOrderCntLsb = 0, prevPicOrderCntMsb = 0;
  int64_t prevFrameNum = 0;
  int64_t bottomFieldOrderCnt = 0, topFieldOrderCnt = 0, picOrderCnt = 0, pictureValue = 0;
  int32_t idrCount = 0;
  int64_t frameNumOffset = 0, prevFrameNumOffset = 0;
  int64_t lastPictureValue = 0, unwrapOffset = 0;
  int64_t ownOrderCnt = 0;
  // POC type 0: the previous reference picture's PicOrderCntMsb, pic_order_cnt_lsb, whether it
  // held operation 5, was a bottom field, and its TopFieldOrderCnt after that operation.
  int64_t refPicOrderCntMsb = 0, refPicOrderCntLsb = 0, refTopFieldOrderCnt = 0;
  uint8_t refMmco5 = 0, refBottom = 0;
  uint8_t firstPictureMark = 0;
};

// Positions are tested while more than 4096 bytes follow (or at the end of the data): the
// headers are read from at most that many bytes of a unit, so none is cut by a block end.
class H264Parser : public SPL::BaseParserSimple {
 public:
  static constexpr uint32_t kMinHeaderSize = 4096;
  H264Parser() : BaseParserSimple(4, kMinHeaderSize) { SetSyncStartCode(true); }
  bool IsSync(const uint8_t* p) override {
    return p[0] == 0 && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1));
  }
};

class H264ParserConsumer : public SPL::BaseParserConsumer {
 public:
  // Slice (with both parameter sets), SEI (with the sequence set), delimiter, then a new
  // sequence or picture parameter set (kept only when it parses whole), then filler.
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override;
  // One NAL unit given at its header byte, `size` its own bytes: slices and parameter sets.
  virtual SPL::BaseEvent* ParseNALUnit(int64_t position, const uint8_t* data, uint32_t size);
  // Takes the parameter sets of a detected stream descriptor (`SPL_H264::H264StreamDescriptor`,
  // whose `seqParSet` and `pictParSet` it reads), so a stream entered in the middle reports
  // slices from its first one on.
  template <class Descriptor>
  void SetParameterSets(const Descriptor& descriptor) {
    seqParSet.Assign(descriptor.seqParSet);
    pictParSet.Assign(descriptor.pictParSet);
  }

  H264HdrSeqParSet seqParSet;
  H264HdrPictParSet pictParSet;
  H264HdrSEI sei;
  H264HdrSlice slice;
  H264HdrAccessUD accessUD;
  H264HdrFiller filler;

 private:
  SPL::BaseEventParser<H264HdrSeqParSet> seqParSetEvent;
  SPL::BaseEventParser<H264HdrPictParSet> pictParSetEvent;
  SPL::BaseEventParser<H264HdrSEI> seiEvent;
  SPL::BaseEventParser<H264HdrSlice> sliceEvent;
  SPL::BaseEventParser<H264HdrAccessUD> accessUDEvent;
  SPL::BaseEventParser<H264HdrFiller> fillerEvent;
};

enum E_H264StreamState {
  H264_SEQ_PAR_SET = 0,
  H264_PICT_PAR_SET = 1,
  H264_SEI = 2,
  H264_SLICE = 3,
  H264_ACCESS_UD = 4,
  H264_FILLER = 5,
};

// Records each NAL unit header as its state and notifies the subscribers; takes the unit's
// start code, so a four-byte start code is not found again one byte further on.
class H264Stream : public SPL::BaseStream, public SPL::BaseEventConsumer, public SPL::StreamState<E_H264StreamState> {
 public:
  H264Stream() = default;
  explicit H264Stream(const SPL::StreamID& id) : BaseStream(id, nullptr) {}

  virtual bool OnSeqParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(H264_SEQ_PAR_SET, e, r); }
  virtual bool OnPictParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(H264_PICT_PAR_SET, e, r); }
  virtual bool OnSEI(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(H264_SEI, e, r); }
  virtual bool OnSlice(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(H264_SLICE, e, r); }
  virtual bool OnAccessUD(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(H264_ACCESS_UD, e, r); }
  virtual bool OnFiller(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(H264_FILLER, e, r); }

  bool OnEvent(SPL::BaseEvent* event, SPL::ConsumeResult* result) override;
  bool AddData(int64_t, const uint8_t*, uint32_t, SPL::ConsumeResult*, uint8_t) override { return true; }
  int Reset() override { return 0; }

 private:
  bool Handle(E_H264StreamState value, SPL::BaseEvent* e, SPL::ConsumeResult* r);
};

using H264ParserProcessor = SPL::ParserProcessor<H264Parser, H264ParserConsumer, H264Stream>;
using H264ParserProcessorInPlace = SPL::ParserProcessorInPlace<H264Parser, H264ParserConsumer, H264Stream>;

// NAL units with 4-byte big-endian length prefixes (MPEG-4 sync-layer payload): each unit is
// handed to the consumer's NAL-unit entry with its own bytes, and its event to the stream.
// A unit cut by the end of a payload is parsed from the bytes at hand and the rest of it is
// skipped in the payloads that follow.
class H264ParserProcessorNALU : public SPL::ParserProcessorInPlace<H264Parser, H264ParserConsumer, H264Stream> {
 public:
  static constexpr uint32_t kMaxUnit = 999996;

  // `discontinuity` (the carrier's event flag) drops what was buffered and closes the packet;
  // `packetStart` marks the payload of a new packet. Bytes that continue a packet are refused
  // (false) unless a packet was begun since (a unit may end exactly where a payload does, as
  // in transport packets) or they finish a unit already begun.
  bool Process(int64_t position, const uint8_t* data, uint32_t size, uint8_t discontinuity,
               uint8_t packetStart) override;
  bool ProcessLast(int64_t position, const uint8_t* data, uint32_t size, uint8_t discontinuity,
                   uint8_t packetStart) override {
    return Process(position, data, size, discontinuity, packetStart);
  }
  void End() override {
    buffer.Clear();
    packetOpen = false;
    ParserProcessorInPlace::End();
  }
  int Reset() override {
    packetOpen = false;
    return ParserProcessorInPlace::Reset();
  }

 private:
  bool packetOpen = false;
};

}  // namespace SPL_H264

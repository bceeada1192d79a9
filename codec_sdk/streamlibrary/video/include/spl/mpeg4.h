// MPEG-4 visual (Part 2): visual object sequence and visual object, video object, video object
// layer, group of VOP, video object plane and user data headers, the start-code parser, the
// consumer that gates planes by their layer, and the stream.
#pragma once

#include <cstdint>

#include "spl/parser_base.h"
#include "spl/processors.h"
#include "spl/relations.h"

namespace SPL_MPEG4 {

inline bool HasCode(const uint8_t* d, uint32_t size, uint8_t first, uint8_t last) {
  return d && size >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] >= first && d[3] <= last;
}

class MPEG4HdrVisObjSeqStart : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0xB0, 0xB0); }
  bool Parse(const uint8_t* data, uint32_t size);
  uint8_t profile_and_level_indication = 0;
};

class MPEG4HdrVisObjStart : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0xB5, 0xB5); }
  bool Parse(const uint8_t* data, uint32_t size);
  uint8_t is_visual_object_identifier = 0, visual_object_verid = 1, visual_object_priority = 0;
  uint8_t visual_object_type = 0;
  uint8_t video_signal_type = 0, video_format = 0, video_range = 0, colour_description = 0;
  uint8_t colour_primaries = 0, transfer_characteristics = 0, matrix_coefficients = 0;
};

class MPEG4HdrVidObj : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0x00, 0x1F); }
  bool Parse(const uint8_t* data, uint32_t size);
};

class MPEG4HdrGOV : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0xB3, 0xB3); }
  bool Parse(const uint8_t* data, uint32_t size);
  uint8_t time_code_hours = 0, time_code_minutes = 0, time_code_seconds = 0, closed_gov = 0, broken_link = 0;
};

class MPEG4HdrUD : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0xB2, 0xB2); }
  bool Parse(const uint8_t* data, uint32_t size);
};

class MPEG4HdrVidObjLayer : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0x20, 0x2F); }
  // `visualObject` (may be null) gives the version when the layer carries none.
  bool Parse(const uint8_t* data, uint32_t size, const MPEG4HdrVisObjStart* visualObject = nullptr);
  void Assign(const MPEG4HdrVidObjLayer& other) { *this = other; }
  // Bits of vop_time_increment: enough for 0 .. resolution - 1 (at least 1; 10 for 0).
  static uint32_t TimeIncrementBits(uint32_t resolution);

  uint8_t random_accessible_vol = 0, video_object_type_indication = 0;
  uint8_t is_object_layer_identifier = 0, video_object_layer_verid = 1, video_object_layer_priority = 0;
  uint8_t aspect_ratio_info = 0, par_width = 0, par_height = 0;
  uint8_t vol_control_parameters = 0, chroma_format = 0, low_delay = 0, vbv_parameters = 0;
  uint16_t first_half_bit_rate = 0, latter_half_bit_rate = 0, first_half_vbv_buffer_size = 0;
  uint8_t latter_half_vbv_buffer_size = 0;
  uint16_t first_half_vbv_occupancy = 0, latter_half_vbv_occupancy = 0;
  uint8_t video_object_layer_shape = 0, video_object_layer_shape_extension = 0;
  uint16_t vop_time_increment_resolution = 0;
  uint8_t timeIncrementBits = 0;
  uint8_t fixed_vop_rate = 0;
  uint16_t fixed_vop_time_increment = 0;
  uint16_t video_object_layer_width = 0, video_object_layer_height = 0;
  uint8_t interlaced = 0, obmc_disable = 0, sprite_enable = 0;
  uint16_t sprite_width = 0, sprite_height = 0, sprite_left_coordinate = 0, sprite_top_coordinate = 0;
  uint8_t no_of_sprite_warping_points = 0, sprite_warping_accuracy = 0, sprite_brightness_change = 0,
          low_latency_sprite_enable = 0;
  uint8_t sadct_disable = 0, not_8_bit = 0, quant_precision = 0, bits_per_pixel = 0;
  uint8_t no_gray_quant_update = 0, composition_method = 0, linear_composition = 0;
  uint8_t quant_type = 0, load_intra_quant_mat = 0, load_nonintra_quant_mat = 0;
  uint8_t quarter_sample = 0, complexity_estimation_disable = 0;
  uint8_t estimation_method = 0;
  uint8_t complexityFlags[36] = {};  // the estimation header's flags in bitstream order
  uint8_t resync_marker_disable = 0, data_partitioned = 0, reversible_vlc = 0;
  uint8_t newpred_enable = 0, requested_upstream_message_type = 0, newpred_segment_type = 0,
          reduced_resolution_vop_enable = 0;
  uint8_t scalability = 0, hierarchy_type = 0, ref_layer_id = 0, ref_layer_sampling_direc = 0;
  uint8_t hor_sampling_factor_n = 0, hor_sampling_factor_m = 0, vert_sampling_factor_n = 0,
          vert_sampling_factor_m = 0, enhancement_type = 0;
  uint8_t use_ref_shape = 0, use_ref_texture = 0, shape_hor_sampling_factor_n = 0, shape_hor_sampling_factor_m = 0,
          shape_vert_sampling_factor_n = 0, shape_vert_sampling_factor_m = 0;
  uint8_t fgs_layer_type = 0;
};

class MPEG4HdrVidObjPlane : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0xB6, 0xB6); }
  // A plane needs its layer: this form always fails.
  bool Parse(const uint8_t*, uint32_t) { Reset(); return false; }
  bool ParseWithVOL(const uint8_t* data, uint32_t size, const MPEG4HdrVidObjLayer& vol);
  // Start code and coding type only.
  bool ParseCodingType(const uint8_t* data, uint32_t size);
  void SetCodingType(uint32_t type) {
    codingType = type;
    codingType8 = uint8_t(type);
  }
  void EmptyHook() {}

  uint32_t codingType = 0;  // 0 I, 1 P, 2 B, 3 S
  uint8_t codingType8 = 0;
  uint32_t vop_time_increment = 0;
  uint32_t modulo_time_base = 0;
  uint8_t vop_coded = 0;
  int8_t vop_rounding_type = -1;
  int8_t intra_dc_vlc_thr = -1;
  uint16_t vop_id = 0;
  uint8_t vop_id_for_prediction_indication = 0;
  uint16_t vop_id_for_prediction = 0;
  uint8_t vop_reduced_resolution = 0;
  uint16_t vop_width = 0, vop_height = 0, vop_horizontal_mc_spatial_ref = 0, vop_vertical_mc_spatial_ref = 0;
  uint8_t background_composition = 0, change_conv_ratio_disable = 0, vop_constant_alpha = 0,
          vop_constant_alpha_value = 0;
};

// Positions are tested while more than the given minimum follows; by default 640 bytes, so
// the longest video object layer is whole: a grey-scale shape with three auxiliary components
// loads eight 64-byte quantiser matrices after about 40 bytes of other fields. The consumer
// parses at most that many bytes from a start code, so whether a header parses never depends
// on how the data was cut into blocks.
class MPEG4Parser : public SPL::BaseParserSimple {
 public:
  static constexpr uint32_t kMinHeaderSize = 640;
  MPEG4Parser(uint32_t syncSkip = 4, uint32_t minHeaderSize = kMinHeaderSize)
      : BaseParserSimple(syncSkip, minHeaderSize) {
    SetSyncStartCode();
  }
  bool IsSync(const uint8_t* p) override { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
};

class MPEG4ParserConsumer : public SPL::BaseParserConsumer {
 public:
  // User data, GOV, video object, a new layer (kept only when it parses), a plane (with the
  // layer), visual object, visual object sequence.
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override;

  MPEG4HdrUD userData;
  MPEG4HdrGOV gov;
  MPEG4HdrVidObj vidObj;
  MPEG4HdrVidObjLayer vidObjLayer;
  MPEG4HdrVidObjPlane vidObjPlane;
  MPEG4HdrVisObjStart visObjStart;
  MPEG4HdrVisObjSeqStart visObjSeqStart;

 private:
  SPL::BaseEventParser<MPEG4HdrUD> userDataEvent;
  SPL::BaseEventParser<MPEG4HdrGOV> govEvent;
  SPL::BaseEventParser<MPEG4HdrVidObj> vidObjEvent;
  SPL::BaseEventParser<MPEG4HdrVidObjLayer> vidObjLayerEvent;
  SPL::BaseEventParser<MPEG4HdrVidObjPlane> vidObjPlaneEvent;
  SPL::BaseEventParser<MPEG4HdrVisObjStart> visObjStartEvent;
  SPL::BaseEventParser<MPEG4HdrVisObjSeqStart> visObjSeqStartEvent;
};

enum E_MPEG4StreamState {
  MPEG4_USER_DATA = 0,
  MPEG4_GOV = 1,
  MPEG4_VID_OBJ = 2,
  MPEG4_VID_OBJ_LAYER = 3,
  MPEG4_VID_OBJ_PLANE = 4,
  MPEG4_VIS_OBJ_START = 5,
  MPEG4_VIS_OBJ_SEQ_START = 6,
};

class MPEG4Stream : public SPL::BaseStream, public SPL::BaseEventConsumer, public SPL::StreamState<E_MPEG4StreamState> {
 public:
  MPEG4Stream() = default;
  explicit MPEG4Stream(const SPL::StreamID& id) : BaseStream(id, nullptr) {}
  virtual bool OnUserData(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(MPEG4_USER_DATA, e, r); }
  virtual bool OnGOV(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(MPEG4_GOV, e, r); }
  virtual bool OnVidObj(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(MPEG4_VID_OBJ, e, r); }
  virtual bool OnVidObjLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(MPEG4_VID_OBJ_LAYER, e, r); }
  virtual bool OnVidObjPlane(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(MPEG4_VID_OBJ_PLANE, e, r); }
  virtual bool OnVisObjStart(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(MPEG4_VIS_OBJ_START, e, r); }
  virtual bool OnVisObjSeqStart(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    return Handle(MPEG4_VIS_OBJ_SEQ_START, e, r);
  }
  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t, const uint8_t*, uint32_t, SPL::ConsumeResult*, uint8_t) override { return true; }
  int Reset() override { return 0; }

 private:
  bool Handle(E_MPEG4StreamState value, SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    Signal(value, e);
    r->consumed = 1;
    return true;
  }
};

using MPEG4ParserProcessor = SPL::ParserProcessor<MPEG4Parser, MPEG4ParserConsumer, MPEG4Stream>;
using MPEG4ParserProcessorInPlace = SPL::ParserProcessorInPlace<MPEG4Parser, MPEG4ParserConsumer, MPEG4Stream>;

// Carries vop_time_increment over its wraps: an increment that jumps by more than half the
// resolution from the previous one moved into the next second (or back into the last).
class MPEG4TimeState {
 public:
  void Reset() { hasPrevious = false; previous = 0; base = 0; }
  int64_t Unwrap(uint32_t increment, uint32_t resolution);

 private:
  bool hasPrevious = false;
  uint32_t previous = 0;
  int64_t base = 0;
};

}  // namespace SPL_MPEG4

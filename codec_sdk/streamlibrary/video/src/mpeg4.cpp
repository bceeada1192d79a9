// MPEG-4 visual headers, consumer and stream.
#include "spl/mpeg4.h"

#include <algorithm>

#include "spl/bitstream.h"

namespace SPL_MPEG4 {
namespace {

// Reads header fields from just past the four start code bytes. The length n - 4 is unsigned, so n
// must be at least 4; the Parse methods build a Reader only after IsStartCode has accepted data
// and size. U8 and U16 keep just the low bits, so a field wider than the return type would be cut
// without notice.
struct Reader : SPL::BitstreamReader {
  Reader(const uint8_t* d, uint32_t n) { Init(d + 4, n - 4); }
  uint8_t U8(uint32_t bits) { return uint8_t(Read(bits)); }
  uint16_t U16(uint32_t bits) { return uint16_t(Read(bits)); }
};

// Up to 64 8-bit values, ending after the first 0.
void SkipMatrix(Reader& br) {
  for (int i = 0; i < 64 && !br.HasRunOut(); ++i)
    if (br.Read(8) == 0) break;
}

// Auxiliary components by video_object_layer_shape_extension.
constexpr uint8_t kAuxComponents[16] = {1, 1, 2, 2, 3, 1, 2, 1, 1, 2, 2, 3, 3, 0, 0, 0};

}  // namespace

// Follows the pattern shared by the Parse methods: reset, check the start code, read, and set
// valid last, so that a truncated header is never marked valid.
bool MPEG4HdrVisObjSeqStart::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  Reader br(data, size);
  profile_and_level_indication = br.U8(8);
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

bool MPEG4HdrVisObjStart::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  Reader br(data, size);
  is_visual_object_identifier = br.U8(1);
  // Without an identifier the version is 1. A layer without its own version takes this value, so
  // it has to be set before the optional fields.
  visual_object_verid = 1;
  if (is_visual_object_identifier) {
    visual_object_verid = br.U8(4);
    visual_object_priority = br.U8(3);
  }
  visual_object_type = br.U8(4);
  // Only types 1 (video) and 2 (still texture) carry the signal description; reading it for
  // another type would consume unrelated bits.
  if (visual_object_type == 1 || visual_object_type == 2) {
    video_signal_type = br.U8(1);
    if (video_signal_type) {
      video_format = br.U8(3);
      video_range = br.U8(1);
      colour_description = br.U8(1);
      if (colour_description) {
        colour_primaries = br.U8(8);
        transfer_characteristics = br.U8(8);
        matrix_coefficients = br.U8(8);
      }
    }
  }
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

bool MPEG4HdrVidObj::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  valid = 1;
  return true;
}

// Only the start code is checked. The payload is not stored here; the consumer passes it on
// through the data and size of the event.
bool MPEG4HdrUD::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  valid = 1;
  return true;
}

bool MPEG4HdrGOV::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  Reader br(data, size);
  time_code_hours = br.U8(5);
  time_code_minutes = br.U8(6);
  // A marker bit that must be 1 sits between minutes and seconds. A 0 here means the bits are not
  // a time code, so the header is refused.
  if (br.Read(1) != 1) return false;
  time_code_seconds = br.U8(6);
  closed_gov = br.U8(1);
  broken_link = br.U8(1);
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

// Finds the smallest width, at least 1, whose range holds the values 0 to resolution - 1. For 30
// the loop stops at 5, since 32 >= 30; for 30000 it stops at 15. The 64-bit shift keeps the
// comparison valid up to the limit of 32 bits.
uint32_t MPEG4HdrVidObjLayer::TimeIncrementBits(uint32_t resolution) {
  if (resolution == 0) return 10;
  uint32_t bits = 1;
  while (bits < 32 && (uint64_t(1) << bits) < resolution) ++bits;
  return bits;
}

// Fields follow each other with no padding, so each condition must match the stream exactly: one
// bit read too many or too few shifts everything after it. Most reads go unchecked, and a single
// HasRunOut test before valid is set catches truncation.
bool MPEG4HdrVidObjLayer::Parse(const uint8_t* data, uint32_t size, const MPEG4HdrVisObjStart* visualObject) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  Reader br(data, size);
  random_accessible_vol = br.U8(1);
  video_object_type_indication = br.U8(8);
  // Shared by both layouts. timeIncrementBits must be computed before fixed_vop_time_increment,
  // which is that many bits wide, and it is kept because ParseWithVOL needs the same width for
  // every plane. A missing marker bit ends the whole parse.
  auto timing = [&]() {
    if (br.Read(1) != 1) return false;
    vop_time_increment_resolution = br.U16(16);
    if (br.Read(1) != 1) return false;
    timeIncrementBits = uint8_t(TimeIncrementBits(vop_time_increment_resolution));
    fixed_vop_rate = br.U8(1);
    if (fixed_vop_rate) fixed_vop_time_increment = br.U16(timeIncrementBits);
    return true;
  };
  auto aspect = [&]() {
    aspect_ratio_info = br.U8(4);
    // The value 15 means that the pixel aspect ratio is written out as two bytes instead of being
    // picked from a table.
    if (aspect_ratio_info == 15) {
      par_width = br.U8(8);
      par_height = br.U8(8);
    }
  };
  // This object type has a layout of its own, so it is read completely here and returns before the
  // general fields.
  if (video_object_type_indication == 18) {
    // Fine granularity scalable layer.
    fgs_layer_type = br.U8(2);
    br.Skip(3);
    aspect();
    vol_control_parameters = br.U8(1);
    if (vol_control_parameters) {
      chroma_format = br.U8(2);
      low_delay = br.U8(1);
    }
    if (!timing()) return false;
    if (br.Read(1) != 1) return false;
    video_object_layer_width = br.U16(13);
    if (br.Read(1) != 1) return false;
    video_object_layer_height = br.U16(13);
    if (br.Read(1) != 1) return false;
    interlaced = br.U8(1);
    if (fgs_layer_type == 2 || fgs_layer_type == 3) br.Skip(4);
    // Skips three runs of flag bits if both leading bits are 1; the second is read only when the
    // first is set. Each run ends at its first 0 or after 64 ones, so the bits 1 1 0 consume three
    // bits.
    auto runs = [&]() {
      if (!br.Read(1) || !br.Read(1)) return;
      for (int r = 0; r < 3; ++r)
        for (int n = 0; n < 64 && br.Read(1) && !br.HasRunOut(); ++n) {
        }
    };
    // Type 3 has both blocks, one after the other, while types 1 and 2 have one each. The two
    // tests therefore must not be merged.
    if (fgs_layer_type == 1 || fgs_layer_type == 3) runs();
    if (fgs_layer_type == 2 || fgs_layer_type == 3) runs();
    quarter_sample = br.U8(1);
    br.Skip(1);
    if (br.HasRunOut()) return false;
    valid = 1;
    return true;
  }
  is_object_layer_identifier = br.U8(1);
  if (is_object_layer_identifier) {
    video_object_layer_verid = br.U8(4);
    video_object_layer_priority = br.U8(3);
  } else {
    // ParseAtSync passes no visual object, so on that path a layer without an identifier counts as
    // version 1.
    video_object_layer_verid = visualObject ? visualObject->visual_object_verid : 1;
  }
  // Version 1 streams lack several later fields, and their sprite_enable is one bit instead of
  // two. This flag decides which of those bits are read below.
  const bool v1 = video_object_layer_verid == 1;
  aspect();
  vol_control_parameters = br.U8(1);
  if (vol_control_parameters) {
    chroma_format = br.U8(2);
    low_delay = br.U8(1);
    vbv_parameters = br.U8(1);
    if (vbv_parameters) {
      // The rate, buffer size and occupancy are split into halves so that marker bits can stand
      // between them. The halves are stored as read, and the markers are skipped without being
      // checked.
      first_half_bit_rate = br.U16(15);
      br.Skip(1);
      latter_half_bit_rate = br.U16(15);
      br.Skip(1);
      first_half_vbv_buffer_size = br.U16(15);
      br.Skip(1);
      latter_half_vbv_buffer_size = br.U8(3);
      first_half_vbv_occupancy = br.U16(11);
      br.Skip(1);
      latter_half_vbv_occupancy = br.U16(15);
      br.Skip(1);
    }
  }
  video_object_layer_shape = br.U8(2);
  const bool rect = video_object_layer_shape == 0, binaryOnly = video_object_layer_shape == 2,
             gray = video_object_layer_shape == 3;
  if (gray && !v1) video_object_layer_shape_extension = br.U8(4);
  if (!timing()) return false;
  if (!binaryOnly) {
    // Only rectangular layers give their size here. For other shapes ParseWithVOL reads a size
    // from the plane itself.
    if (rect) {
      if (br.Read(1) != 1) return false;
      video_object_layer_width = br.U16(13);
      if (br.Read(1) != 1) return false;
      video_object_layer_height = br.U16(13);
      if (br.Read(1) != 1) return false;
    }
    interlaced = br.U8(1);
    obmc_disable = br.U8(1);
    // With one bit the value can only be 0 or 1, so value 2, which ParseWithVOL tests for the
    // rounding bit, needs a version other than 1.
    sprite_enable = br.U8(v1 ? 1 : 2);
    if (sprite_enable == 1) {
      sprite_width = br.U16(13);
      br.Skip(1);
      sprite_height = br.U16(13);
      br.Skip(1);
      sprite_left_coordinate = br.U16(13);
      br.Skip(1);
      sprite_top_coordinate = br.U16(13);
      br.Skip(1);
    }
    if (sprite_enable == 1 || sprite_enable == 2) {
      no_of_sprite_warping_points = br.U8(6);
      sprite_warping_accuracy = br.U8(2);
      sprite_brightness_change = br.U8(1);
      if (sprite_enable == 1) low_latency_sprite_enable = br.U8(1);
    }
    if (!v1 && !rect) sadct_disable = br.U8(1);
    not_8_bit = br.U8(1);
    if (not_8_bit) {
      quant_precision = br.U8(4);
      bits_per_pixel = br.U8(4);
    }
    if (gray) {
      no_gray_quant_update = br.U8(1);
      composition_method = br.U8(1);
      linear_composition = br.U8(1);
    }
    quant_type = br.U8(1);
    if (quant_type) {
      load_intra_quant_mat = br.U8(1);
      if (load_intra_quant_mat) SkipMatrix(br);
      load_nonintra_quant_mat = br.U8(1);
      if (load_nonintra_quant_mat) SkipMatrix(br);
      if (gray) {
        // Each auxiliary component has two optional matrices, each behind its own flag. Extension
        // 6 gives two components, so four flags are read; extensions 13 to 15 give none.
        for (uint8_t a = 0; a < kAuxComponents[video_object_layer_shape_extension & 15]; ++a) {
          if (br.Read(1)) SkipMatrix(br);
          if (br.Read(1)) SkipMatrix(br);
        }
      }
    }
    if (!v1) quarter_sample = br.U8(1);
    complexity_estimation_disable = br.U8(1);
    if (!complexity_estimation_disable) {
      estimation_method = br.U8(2);
      // k runs on across all groups, so flags are stored in reading order without gaps. A disabled
      // group fills one slot instead of its full count, which means a slot number alone does not
      // identify a flag.
      uint32_t k = 0;
      auto flags = [&](int n) {
        for (int i = 0; i < n; ++i) complexityFlags[k++ % 36] = br.U8(1);
      };
      // The group's disable bit is stored first, and its n flags exist only if that bit is 0. An
      // enabled group(6) thus fills seven slots.
      auto group = [&](int n) {
        const uint8_t disable = br.U8(1);
        complexityFlags[k++ % 36] = disable;
        if (!disable) flags(n);
      };
      // Method 1 adds a last group to those of method 0, for at most 27 slots in all. Other
      // methods read no flags.
      if (estimation_method == 0 || estimation_method == 1) {
        group(6);
        group(4);
        br.Skip(1);
        group(4);
        group(6);
        br.Skip(1);
        if (estimation_method == 1) group(2);
      }
    }
    resync_marker_disable = br.U8(1);
    data_partitioned = br.U8(1);
    if (data_partitioned) reversible_vlc = br.U8(1);
    if (!v1) {
      newpred_enable = br.U8(1);
      if (newpred_enable) {
        requested_upstream_message_type = br.U8(2);
        newpred_segment_type = br.U8(1);
      }
      reduced_resolution_vop_enable = br.U8(1);
    }
    scalability = br.U8(1);
    if (scalability) {
      hierarchy_type = br.U8(1);
      ref_layer_id = br.U8(4);
      ref_layer_sampling_direc = br.U8(1);
      hor_sampling_factor_n = br.U8(5);
      hor_sampling_factor_m = br.U8(5);
      vert_sampling_factor_n = br.U8(5);
      vert_sampling_factor_m = br.U8(5);
      enhancement_type = br.U8(1);
      // The separate shape sampling factors are present only for shape 1 with hierarchy type 0.
      if (video_object_layer_shape == 1 && hierarchy_type == 0) {
        use_ref_shape = br.U8(1);
        use_ref_texture = br.U8(1);
        shape_hor_sampling_factor_n = br.U8(5);
        shape_hor_sampling_factor_m = br.U8(5);
        shape_vert_sampling_factor_n = br.U8(5);
        shape_vert_sampling_factor_m = br.U8(5);
      }
    }
  } else {
    // Layers with only a binary shape have no texture, so this short branch replaces all the
    // texture fields above.
    if (!v1) {
      scalability = br.U8(1);
      if (scalability) {
        ref_layer_id = br.U8(4);
        shape_hor_sampling_factor_n = br.U8(5);
        shape_hor_sampling_factor_m = br.U8(5);
        shape_vert_sampling_factor_n = br.U8(5);
        shape_vert_sampling_factor_m = br.U8(5);
      }
    }
    resync_marker_disable = br.U8(1);
  }
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

// Takes the coding type from the top two bits of the byte after the start code, so it works before
// any layer is known. A byte of 0x50 gives 0x50 >> 6 = 1. Nothing else of the plane is read.
bool MPEG4HdrVidObjPlane::ParseCodingType(const uint8_t* data, uint32_t size) {
  Reset();
  if (!IsStartCode(data, size) || size < 5) return false;
  SetCodingType(data[4] >> 6);
  valid = 1;
  return true;
}

// Needs a valid layer, because the width of the time increment and the presence of many fields are
// set there. Parsing with the wrong layer would misplace every field after the modulo time base.
bool MPEG4HdrVidObjPlane::ParseWithVOL(const uint8_t* data, uint32_t size, const MPEG4HdrVidObjLayer& vol) {
  Reset();
  if (!IsStartCode(data, size) || !vol.IsValid()) return false;
  Reader br(data, size);
  SetCodingType(br.Read(2));
  modulo_time_base = 0;
  while (br.Read(1) && !br.HasRunOut()) ++modulo_time_base;
  if (br.Read(1) != 1) return false;
  vop_time_increment = vol.timeIncrementBits ? br.Read(vol.timeIncrementBits) : 0;
  if (br.Read(1) != 1) return false;
  vop_coded = br.U8(1);
  // -1 marks both values as absent, which differs from a real 0. A plane that is not coded ends
  // right after vop_coded and keeps them, yet is still valid.
  vop_rounding_type = -1;
  intra_dc_vlc_thr = -1;
  if (!vop_coded) {
    if (br.HasRunOut()) return false;
    valid = 1;
    return true;
  }
  const bool binaryOnly = vol.video_object_layer_shape == 2, rect = vol.video_object_layer_shape == 0;
  if (vol.newpred_enable) {
    // The id is three bits wider than the time increment, up to 15 bits: 5 gives 8, while 15 would
    // give 18 and is cut to 15.
    const uint32_t bits = std::min<uint32_t>(vol.timeIncrementBits + 3u, 15);
    vop_id = br.U16(bits);
    vop_id_for_prediction_indication = br.U8(1);
    if (vop_id_for_prediction_indication) vop_id_for_prediction = br.U16(bits);
    br.Skip(1);
  }
  // The rounding bit exists for type 1 planes, and for type 3 planes only when the layer has
  // sprite_enable 2.
  if (!binaryOnly && (codingType == 1 || (codingType == 3 && vol.sprite_enable == 2)))
    vop_rounding_type = int8_t(br.Read(1));
  if (vol.reduced_resolution_vop_enable && rect && (codingType == 0 || codingType == 1))
    vop_reduced_resolution = br.U8(1);
  if (!rect) {
    if (!(vol.sprite_enable == 1 && codingType == 0)) {
      vop_width = br.U16(13);
      br.Skip(1);
      vop_height = br.U16(13);
      br.Skip(1);
      vop_horizontal_mc_spatial_ref = br.U16(13);
      br.Skip(1);
      vop_vertical_mc_spatial_ref = br.U16(13);
      br.Skip(1);
    }
    if (!binaryOnly && vol.scalability && vol.enhancement_type) background_composition = br.U8(1);
    change_conv_ratio_disable = br.U8(1);
    vop_constant_alpha = br.U8(1);
    if (vop_constant_alpha) vop_constant_alpha_value = br.U8(8);
  }
  if (!binaryOnly) intra_dc_vlc_thr = int8_t(br.Read(3));
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

// Tries the header types in turn and returns an event for the first match, or null. Events are
// members that point to header members, and later calls reset or overwrite both, so a caller must
// finish with an event before the next call. Parsing sees at most kMinHeaderSize bytes, but the
// event covers all of data.
SPL::BaseEvent* MPEG4ParserConsumer::ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) {
  // Headers are parsed from the bytes the parser always leaves after a tested position.
  const uint32_t body = std::min(size, MPEG4Parser::kMinHeaderSize);
  if (userData.Parse(data, body)) {
    userDataEvent.Set(&userData, position, data, size, 0);
    return &userDataEvent;
  }
  if (gov.Parse(data, body)) {
    govEvent.Set(&gov, position, data, size, 0);
    return &govEvent;
  }
  if (vidObj.Parse(data, body)) {
    vidObjEvent.Set(&vidObj, position, data, size, 0);
    return &vidObjEvent;
  }
  if (MPEG4HdrVidObjLayer::IsStartCode(data, size)) {
    // The layer is parsed into a local first. If that fails, the last good layer stays in place,
    // and later planes can still be parsed with it.
    MPEG4HdrVidObjLayer next;
    if (!next.Parse(data, body, nullptr)) return nullptr;
    vidObjLayer.Assign(next);
    vidObjLayerEvent.Set(&vidObjLayer, position, data, size, 0);
    return &vidObjLayerEvent;
  }
  // Planes are recognized only once a layer has been stored; before that they fall through and
  // yield no event.
  if (vidObjLayer.IsValid() && vidObjPlane.ParseWithVOL(data, body, vidObjLayer)) {
    vidObjPlaneEvent.Set(&vidObjPlane, position, data, size, 0);
    return &vidObjPlaneEvent;
  }
  if (visObjStart.Parse(data, body)) {
    visObjStartEvent.Set(&visObjStart, position, data, size, 0);
    return &visObjStartEvent;
  }
  if (visObjSeqStart.Parse(data, body)) {
    visObjSeqStartEvent.Set(&visObjSeqStart, position, data, size, 0);
    return &visObjSeqStartEvent;
  }
  return nullptr;
}

// Hands the event to the handler for its header type and returns that handler's result. Events of
// other types return false.
bool MPEG4Stream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (SPL::EventAs<MPEG4HdrUD>(e)) return OnUserData(e, r);
  if (SPL::EventAs<MPEG4HdrGOV>(e)) return OnGOV(e, r);
  if (SPL::EventAs<MPEG4HdrVidObj>(e)) return OnVidObj(e, r);
  if (SPL::EventAs<MPEG4HdrVidObjLayer>(e)) return OnVidObjLayer(e, r);
  if (SPL::EventAs<MPEG4HdrVidObjPlane>(e)) return OnVidObjPlane(e, r);
  if (SPL::EventAs<MPEG4HdrVisObjStart>(e)) return OnVisObjStart(e, r);
  if (SPL::EventAs<MPEG4HdrVisObjSeqStart>(e)) return OnVisObjSeqStart(e, r);
  return false;
}

// Turns increments that restart at resolution into a continuous time. A jump of more than half the
// resolution counts as a wrap, forward or, for reordered pictures, backward. With resolution 30,
// the increments 28, 2, 29 give 28, 32, 29: base rises to 30 and then returns to 0. Calls must
// follow stream order, since each is compared with the one before.
int64_t MPEG4TimeState::Unwrap(uint32_t increment, uint32_t resolution) {
  if (!hasPrevious) {
    previous = increment;
    hasPrevious = true;
  }
  const uint32_t gap = increment > previous ? increment - previous : previous - increment;
  if (gap > resolution / 2) base += increment < previous ? int64_t(resolution) : -int64_t(resolution);
  previous = increment;
  return base + increment;
}

}  // namespace SPL_MPEG4

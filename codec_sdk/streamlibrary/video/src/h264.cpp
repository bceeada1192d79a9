// H.264 headers, slice state, consumer and stream.
#include "spl/h264.h"

#include <algorithm>
#include <cstring>

#include "avc_profiles.h"
#include "spl/bitstream.h"

namespace SPL_H264 {
namespace {

// Header fields lie in the first bytes of a NAL unit; a body is cleaned up to this size (the
// parser's minimum, so a scanned position always has that much behind it when it exists).
constexpr uint32_t kMaxBody = H264Parser::kMinHeaderSize;

// The bytes of the NAL unit after its header byte: up to its end (the next 00 00 00, 00 00 01
// or 00 00 02, which no NAL unit contains) and at most `cap` bytes once the emulation bytes are
// removed. Returns the cleaned size.
uint32_t CleanBody(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t cap) {
  // Cleaning removes at most one byte in three, so twice the cap in source bytes is enough to fill
  // the output. The product is taken in 64 bits so that a large cap can't wrap it.
  const uint32_t limit = uint32_t(std::min<uint64_t>(n, uint64_t(cap) * 2));
  // The end: the first 00 00 0x (x at most 2) wholly inside the limit. Only a zero byte can
  // begin one, so the search goes from zero byte to zero byte.
  uint32_t end = limit;
  for (uint32_t i = 0; i + 2 < limit;) {
    // The search stops two bytes short of the limit, which keeps z[1] and z[2] readable.
    const auto* z = static_cast<const uint8_t*>(std::memchr(src + i, 0, limit - 2 - i));
    if (!z) break;
    i = uint32_t(z - src);
    if (z[1] == 0 && z[2] <= 2) {
      end = i;
      break;
    }
    i += z[1] == 0 ? 1 : 2;  // 00 xx with xx not 00: neither byte can begin 00 00
  }
  // The copy: stretches between emulation bytes (the 03 of a 00 00 03; the zeros before it
  // count only from the last one removed, as a 00 00 03 03 keeps its second 03).
  uint32_t out = 0;
  uint32_t from = 0;
  // Each round copies one stretch and then steps over the emulation byte that ended it. For 00 00
  // 03 01 the first round copies 00 00 and the second copies 01.
  while (from < end && out < cap) {
    uint32_t stop = end;  // the next emulation byte, or the end
    // The search starts at from, not before it, so zeros already copied can't pair with the bytes
    // that follow a removed 03.
    for (uint32_t i = from; i + 2 < end;) {
      const auto* z = static_cast<const uint8_t*>(std::memchr(src + i, 0, end - 2 - i));
      if (!z) break;
      i = uint32_t(z - src);
      if (z[1] == 0 && z[2] == 3) {
        stop = i + 2;
        break;
      }
      i += z[1] == 0 ? 1 : 2;
    }
    // Limited by the room left in dst. When the cap cuts a stretch short, out equals cap and the
    // outer loop ends.
    const uint32_t take = std::min(stop - from, cap - out);
    std::memcpy(dst + out, src + from, take);
    out += take;
    // When stop is the end, this puts from one past it, which also ends the loop.
    from = stop + 1;  // past the emulation byte
  }
  return out;
}

// A reader over a cleaned body that knows how many bits are left.
struct BodyReader : SPL::BitstreamReader {
  // The bit count is kept in 64 bits so that n * 8 can't overflow. The bytes at d must stay alive
  // as long as the reader is used.
  BodyReader(const uint8_t* d, uint32_t n) : bits(uint64_t(n) * 8) { Init(d, n); }
  // Clamped to 0 once the reader is at or past the end. A plain subtraction would wrap to a huge
  // count and defeat the loop guards that rely on it.
  uint64_t BitsLeft() const { return GetBitsConsumed() >= bits ? 0 : bits - GetBitsConsumed(); }
  uint64_t bits;
};

// This table is already transposed, while the 8x8 one below is in plain scan order and is
// transposed when it is used.
constexpr uint8_t kZigzag4x4T[16] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};
constexpr uint8_t kZigzag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Reads one scaling list into `list` (entry j at the transposed zig-zag position); true when
// its first decoded value is 0 (use the default list).
bool ReadScalingList(SPL::BitstreamReader& br, uint16_t* list, uint32_t count) {
  // The first delta is taken against 8, so a list that starts with delta -8 yields 0 and asks for
  // the default list.
  int32_t last = 8, next = 8;
  bool useDefault = false;
  for (uint32_t j = 0; j < count; ++j) {
    // For 8x8, row and column are swapped here: scan position 1 holds 1, which becomes 1 % 8 * 8 +
    // 1 / 8 = 8.
    const uint32_t at = count == 16 ? kZigzag4x4T[j] : uint32_t(kZigzag8x8[j] % 8 * 8 + kZigzag8x8[j] / 8);
    if (next != 0) {
      const int64_t delta = br.ReadSE();
      // Wraps the sum into 0 to 255, also for negative sums, where % alone would stay negative: 8
      // - 10 = -2 becomes 254.
      next = int32_t(((last + delta) % 256 + 256) % 256);
      if (j == 0 && next == 0) useDefault = true;
    }
    // Once next is 0 no more deltas are read, and the rest of the list repeats the last value.
    // With the default flag set the list is therefore all 8s, and the caller has to go by the
    // flag.
    list[at] = uint16_t(next == 0 ? last : next);
    last = list[at];
  }
  return useDefault;
}

// Reads one set of HRD parameters. The SEI parser later depends on the count and the field lengths
// stored here to split its messages.
bool ReadHRD(BodyReader& br, H264HRDParameters& h) {
  h.cpb_cnt_minus1 = br.ReadUE();
  h.bit_rate_scale = uint8_t(br.Read(4));
  h.cpb_size_scale = uint8_t(br.Read(4));
  // The index is 64 bits wide because the count comes straight from the stream: with 0xFFFFFFFF a
  // 32-bit index would wrap and the loop would not end.
  for (uint64_t i = 0; i <= h.cpb_cnt_minus1; ++i) {
    // An entry takes at least three bits, one for each of its parts. Stopping here keeps a corrupt
    // count from running the loop billions of times.
    if (br.HasRunOut() || br.BitsLeft() < 3) return false;
    // The three reads follow stream order, since the initialisers of one declaration are evaluated
    // from left to right.
    const uint32_t rate = br.ReadUE(), cpb = br.ReadUE(), cbr = br.Read(1);
    // Entries past the 32 that are stored are still read, so that the lengths below are taken from
    // the right bit position.
    if (i < 32) {
      h.bit_rate_value_minus1[i] = rate;
      h.cpb_size_value_minus1[i] = cpb;
      h.cbr_flag[i] = uint8_t(cbr);
    }
  }
  h.initial_cpb_removal_delay_length_minus1 = uint8_t(br.Read(5));
  h.cpb_removal_delay_length_minus1 = uint8_t(br.Read(5));
  h.dpb_output_delay_length_minus1 = uint8_t(br.Read(5));
  h.time_offset_length = uint8_t(br.Read(5));
  return !br.HasRunOut();
}

// Reads the optional video usability block at the end of the sequence parameter set. Each group of
// fields is there only if its flag is set, so a flag read wrongly shifts all that follows.
bool ReadVUI(BodyReader& br, H264VUIParameters& v) {
  v.aspect_ratio_info_present_flag = uint8_t(br.Read(1));
  if (v.aspect_ratio_info_present_flag) {
    v.aspect_ratio_idc = uint8_t(br.Read(8));
    // 255 means that the sample aspect ratio is written out instead of chosen from a table.
    if (v.aspect_ratio_idc == 255) {
      v.sar_width = br.Read(16);
      v.sar_height = br.Read(16);
    }
  }
  v.overscan_info_present_flag = uint8_t(br.Read(1));
  if (v.overscan_info_present_flag) v.overscan_appropriate_flag = uint8_t(br.Read(1));
  v.video_signal_type_present_flag = uint8_t(br.Read(1));
  if (v.video_signal_type_present_flag) {
    v.video_format = uint8_t(br.Read(3));
    v.video_full_range_flag = uint8_t(br.Read(1));
    v.colour_description_present_flag = uint8_t(br.Read(1));
    if (v.colour_description_present_flag) {
      v.colour_primaries = uint8_t(br.Read(8));
      v.transfer_characteristics = uint8_t(br.Read(8));
      v.matrix_coefficients = uint8_t(br.Read(8));
    }
  }
  v.chroma_loc_info_present_flag = uint8_t(br.Read(1));
  if (v.chroma_loc_info_present_flag) {
    v.chroma_sample_loc_type_top_field = br.ReadUE();
    v.chroma_sample_loc_type_bottom_field = br.ReadUE();
  }
  v.timing_info_present_flag = uint8_t(br.Read(1));
  if (v.timing_info_present_flag) {
    // The 32-bit values are put together from two 16-bit reads, high half first.
    v.num_units_in_tick = br.Read(16) << 16;
    v.num_units_in_tick |= br.Read(16);
    v.time_scale = br.Read(16) << 16;
    v.time_scale |= br.Read(16);
    v.fixed_frame_rate_flag = uint8_t(br.Read(1));
  }
  v.nal_hrd_parameters_present_flag = uint8_t(br.Read(1));
  // A failed HRD leaves the bit position unknown, so nothing after it can be read.
  if (v.nal_hrd_parameters_present_flag && !ReadHRD(br, v.nal_hrd)) return false;
  v.vcl_hrd_parameters_present_flag = uint8_t(br.Read(1));
  if (v.vcl_hrd_parameters_present_flag && !ReadHRD(br, v.vcl_hrd)) return false;
  // This flag is sent once for both HRD sets, and only if at least one of them is there.
  if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) v.low_delay_hrd_flag = uint8_t(br.Read(1));
  v.pic_struct_present_flag = uint8_t(br.Read(1));
  v.bitstream_restriction_flag = uint8_t(br.Read(1));
  if (v.bitstream_restriction_flag) {
    v.motion_vectors_over_pic_boundaries_flag = uint8_t(br.Read(1));
    v.max_bytes_per_pic_denom = br.ReadUE();
    v.max_bits_per_mb_denom = br.ReadUE();
    v.log2_max_mv_length_horizontal = br.ReadUE();
    v.log2_max_mv_length_vertical = br.ReadUE();
    v.num_reorder_frames = br.ReadUE();
    v.max_dec_frame_buffering = br.ReadUE();
  }
  return !br.HasRunOut();
}

}  // namespace

// Returns 3 or 4 for a start code that is followed by at least one more byte, and 0 otherwise. The
// size checks are what let callers read the header byte at data[length] without a test of their
// own.
uint8_t H264HdrNU::StartCodeLength(const uint8_t* d, uint32_t size) {
  if (!d || size < 4) return 0;
  if (d[0] != 0 || d[1] != 0) return 0;
  if (d[2] == 1) return 3;
  if (d[2] == 0 && d[3] == 1 && size >= 5) return 4;
  return 0;
}

// Stores the start-code length even when the type does not match, so this changes the object as
// well as testing the data.
bool H264HdrNU::IsStartCode(const uint8_t* data, uint32_t size, uint8_t type) {
  startCodeLength = StartCodeLength(data, size);
  return startCodeLength && (data[startCodeLength] & 31) == type;
}

// Fills the fields that all unit types share. Type 0 accepts any unit type from 1 to 12, while
// another value demands exactly that type.
bool H264HdrNU::ParseNalHeader(const uint8_t* data, uint32_t size, uint8_t type, bool checkForbidden) {
  Reset();
  startCodeLength = StartCodeLength(data, size);
  if (!startCodeLength) return false;
  const uint8_t h = data[startCodeLength];
  const uint8_t t = h & 31;
  if (type ? t != type : (t < 1 || t > 12)) return false;
  // A header byte of 0x67 gives nal_ref_idc 3 and nal_unit_type 7.
  nal_ref_idc = (h >> 5) & 3;
  nal_unit_type = t;
  // The top bit must be 0 in a well-formed unit. The fields are already filled when this check
  // fails, so callers have to go by the result.
  return !checkForbidden || !(h & 0x80);
}

// The variant for units without a start code, where the header is the first byte. startCodeLength
// stays 0, and the forbidden bit is checked in every case.
bool H264HdrNU::ParseNalHeaderPayload(const uint8_t* data, uint32_t size, uint8_t type) {
  Reset();
  startCodeLength = 0;
  if (!data || size < 1) return false;
  const uint8_t h = data[0];
  if ((h & 31) != type || (h & 0x80)) return false;
  nal_ref_idc = (h >> 5) & 3;
  nal_unit_type = h & 31;
  return true;
}

bool H264HdrNU::Parse(const uint8_t* data, uint32_t size) {
  if (!ParseNalHeader(data, size, 0, true)) return false;
  valid = 1;
  return true;
}

bool H264HdrAccessUD::Parse(const uint8_t* data, uint32_t size) {
  // Only the header byte matters for this unit. Its forbidden bit is not checked, unlike that of
  // the parameter sets and slices.
  if (!ParseNalHeader(data, size, 9, false)) return false;
  valid = 1;
  return true;
}

bool H264HdrFiller::Parse(const uint8_t* data, uint32_t size) {
  if (!ParseNalHeader(data, size, 12, false)) return false;
  valid = 1;
  return true;
}

// ---- sequence parameter set ----

bool H264HdrSeqParSet::Parse(const uint8_t* data, uint32_t size) {
  if (!ParseNalHeader(data, size, 7, true)) return false;
  // The body begins after the start code and the header byte. StartCodeLength has made sure that
  // both are there, so the subtraction can't go below zero.
  return ParseBody(data + startCodeLength + 1, size - startCodeLength - 1);
}

bool H264HdrSeqParSet::ParsePayload(const uint8_t* data, uint32_t size) {
  if (!ParseNalHeaderPayload(data, size, 7)) return false;
  return ParseBody(data + 1, size - 1);
}

// Shared by both entry points, which differ only in how they find the header byte. The caller has
// reset the object and filled the header fields.
bool H264HdrSeqParSet::ParseBody(const uint8_t* src, uint32_t n) {
  // Only this many cleaned bytes are looked at. A set whose fields go on beyond them runs out of
  // bits and is rejected.
  uint8_t body[kMaxBody];
  BodyReader br(body, CleanBody(src, n, body, kMaxBody));
  profile_idc = uint8_t(br.Read(8));
  constraint_set0_flag = uint8_t(br.Read(1));
  constraint_set1_flag = uint8_t(br.Read(1));
  constraint_set2_flag = uint8_t(br.Read(1));
  constraint_set3_flag = uint8_t(br.Read(1));
  if (br.Read(4) != 0) return false;
  level_idc = uint8_t(br.Read(8));
  seq_parameter_set_id = br.ReadUE();
  // Values that hold when the profile does not send these fields: 4:2:0 chroma, 8 bits per sample
  // and no scaling lists.
  chroma_format_idc = 1;
  residual_colour_transform_flag = 0;
  bit_depth_luma_minus8 = bit_depth_chroma_minus8 = 0;
  qpprime_y_zero_transform_bypass_flag = 0;
  seq_scaling_matrix_present_flag = 0;
  if (zandu::avc::profile_has_chroma_info(profile_idc)) {
    chroma_format_idc = br.ReadUE();
    if (chroma_format_idc == 3) residual_colour_transform_flag = uint8_t(br.Read(1));
    bit_depth_luma_minus8 = br.ReadUE();
    bit_depth_chroma_minus8 = br.ReadUE();
    qpprime_y_zero_transform_bypass_flag = uint8_t(br.Read(1));
    seq_scaling_matrix_present_flag = uint8_t(br.Read(1));
    if (seq_scaling_matrix_present_flag) {
      for (int i = 0; i < 8; ++i) {
        seq_scaling_list_present_flag[i] = uint8_t(br.Read(1));
        if (!seq_scaling_list_present_flag[i]) continue;
        // Lists 0 to 5 are 4x4 and lists 6 and 7 are 8x8, hence the shift by 6 in the second
        // index.
        useDefaultScalingMatrixFlag[i] = i < 6 ? ReadScalingList(br, scalingList4x4[i], 16)
                                               : ReadScalingList(br, scalingList8x8[i - 6], 64);
      }
      // 4:4:4 adds the two chroma 8x8 lists of each kind; they are read past, not kept.
      for (int i = 8; i < 12 && chroma_format_idc == 3; ++i) {
        uint16_t unused[64];
        if (br.Read(1)) ReadScalingList(br, unused, 64);
      }
    }
  }
  // Limited to 28 because the slice parser reads this value plus 4 bits in one call, which makes
  // 32 at most.
  log2_max_frame_num_minus4 = std::min<uint32_t>(br.ReadUE(), 28);
  pic_order_cnt_type = uint8_t(br.ReadUE());
  if (pic_order_cnt_type == 0) {
    log2_max_pic_order_cnt_lsb_minus4 = br.ReadUE();
    // The count's low part is at most 16 bits wide, 12 + 4. ProcessSlice derives its wrap distance
    // from the same field.
    if (log2_max_pic_order_cnt_lsb_minus4 > 12) return false;
  } else if (pic_order_cnt_type == 1) {
    delta_pic_order_always_zero_flag = uint8_t(br.Read(1));
    offset_for_non_ref_pic = br.ReadSE();
    offset_for_top_to_bottom_field = br.ReadSE();
    num_ref_frames_in_pic_order_cnt_cycle = br.ReadUE();
    // The count is also the loop bound for filling offset_for_ref_frame, so it has to be checked
    // before the loop.
    if (num_ref_frames_in_pic_order_cnt_cycle > kMaxRefFramesInCycle) return false;
    for (uint32_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle; ++i) offset_for_ref_frame[i] = br.ReadSE();
  }
  num_ref_frames = br.ReadUE();
  gaps_in_frame_num_value_allowed_flag = uint8_t(br.Read(1));
  pic_width_in_mbs_minus1 = br.ReadUE();
  pic_height_in_map_units_minus1 = br.ReadUE();
  frame_mbs_only_flag = uint8_t(br.Read(1));
  // This bit exists only in streams that may hold fields. Reading it in the other case would shift
  // the rest of the header.
  mb_adaptive_frame_field_flag = frame_mbs_only_flag ? 0 : uint8_t(br.Read(1));
  direct_8x8_inference_flag = uint8_t(br.Read(1));
  frame_cropping_flag = uint8_t(br.Read(1));
  if (frame_cropping_flag) {
    frame_crop_left_offset = br.ReadUE();
    frame_crop_right_offset = br.ReadUE();
    frame_crop_top_offset = br.ReadUE();
    frame_crop_bottom_offset = br.ReadUE();
  }
  vui_parameters_present_flag = uint8_t(br.Read(1));
  // Checked before the VUI as well as inside it, because a set without VUI has no later check.
  if (br.HasRunOut()) return false;
  if (vui_parameters_present_flag && !ReadVUI(br, vui)) return false;
  valid = 1;
  return true;
}

// Gives the duration of a frame in units of 100 ns, with a fallback for sets that carry no usable
// timing.
uint32_t H264HdrSeqParSet::GetFrameDuration() const {
  if (!IsValid()) return 333333;
  // A tick stands for a field, so a frame lasts two, hence 20000000 and not 10000000. With 1001
  // units and a time scale of 60000 the result is 333666. Both values must be non-zero to count.
  if (vui_parameters_present_flag && vui.timing_info_present_flag && vui.time_scale && vui.num_units_in_tick)
    return uint32_t(uint64_t(vui.num_units_in_tick) * 20000000 / vui.time_scale);
  // The coded height, before cropping. With fields allowed a map unit covers two macroblock rows,
  // so 18 units give 18 * 16 * 2 = 576.
  const uint64_t height = (uint64_t(pic_height_in_map_units_minus1) + 1) * 16 * (frame_mbs_only_flag ? 1 : 2);
  // Without timing, the heights 576 and 288 are taken as 25 frames per second and all others as
  // 30.
  return height == 576 || height == 288 ? 400000 : 333333;
}

uint32_t H264HdrSeqParSet::GetBitrate() const {
  if (!vui_parameters_present_flag || !vui.nal_hrd_parameters_present_flag) return 0;
  // Only the first NAL HRD schedule is used. A value of 15624 with scale 0 gives 15625 << 6 =
  // 1000000 bits per second. The largest possible value needs 54 bits, so the shift fits and only
  // the return value is capped.
  const uint64_t v = (uint64_t(vui.nal_hrd.bit_rate_value_minus1[0]) + 1) << (6 + vui.nal_hrd.bit_rate_scale);
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

// ---- picture parameter set ----

bool H264HdrPictParSet::Parse(const uint8_t* data, uint32_t size) {
  if (!ParseNalHeader(data, size, 8, true)) return false;
  return ParseBody(data + startCodeLength + 1, size - startCodeLength - 1);
}

bool H264HdrPictParSet::ParsePayload(const uint8_t* data, uint32_t size) {
  if (!ParseNalHeaderPayload(data, size, 8)) return false;
  return ParseBody(data + 1, size - 1);
}

// Shared by both entry points. The slice parser needs several of the flags read here to know which
// fields a slice header has.
bool H264HdrPictParSet::ParseBody(const uint8_t* src, uint32_t n) {
  uint8_t body[kMaxBody];
  BodyReader br(body, CleanBody(src, n, body, kMaxBody));
  pic_parameter_set_id = br.ReadUE();
  seq_parameter_set_id = br.ReadUE();
  entropy_coding_mode_flag = uint8_t(br.Read(1));
  pic_order_present_flag = uint8_t(br.Read(1));
  const uint32_t groups = br.ReadUE();
  if (groups > 7) return false;  // at most 8 slice groups
  num_slice_groups_minus1 = int32_t(groups);
  if (groups > 0) {
    // The slice group layout is mostly read past and not kept, but its length depends on the map
    // type, and the fields after it can only be found by walking through it.
    slice_group_map_type = uint8_t(br.ReadUE());
    if (slice_group_map_type == 0) {
      // One run length for each group, so groups + 1 of them. Type 2 below has a pair of corners
      // for each group but the last.
      for (uint32_t i = 0; i <= groups; ++i) br.ReadUE();
    } else if (slice_group_map_type == 2) {
      for (uint32_t i = 0; i < groups; ++i) {
        br.ReadUE();
        br.ReadUE();
      }
    } else if (slice_group_map_type >= 3 && slice_group_map_type <= 5) {
      slice_group_change_direction_flag = uint8_t(br.Read(1));
      slice_group_change_rate_minus1 = br.ReadUE();
    } else if (slice_group_map_type == 6) {
      pic_size_in_map_units_minus1 = br.ReadUE();
      // The width of one group id: 4 groups (groups = 3) need 2 bits, 5 groups (groups = 4) need
      // 3.
      const uint32_t bits = std::max<uint32_t>(1, H264HdrSlice::BitLength(groups));
      for (uint64_t i = 0; i <= pic_size_in_map_units_minus1; ++i) {
        // The map size is an unchecked number from the stream, so the bits left are what bounds
        // this loop.
        if (br.BitsLeft() < bits) return false;
        br.Skip(bits);
      }
    }
  }
  // Defaults for the slices that refer to this set. A slice can override them in its own header.
  num_ref_idx_l0_active_minus1 = br.ReadUE();
  num_ref_idx_l1_active_minus1 = br.ReadUE();
  weighted_pred_flag = uint8_t(br.Read(1));
  weighted_bipred_idc = uint8_t(br.Read(2));
  pic_init_qp_minus26 = br.ReadSE();
  pic_init_qs_minus26 = br.ReadSE();
  chroma_qp_index_offset = br.ReadSE();
  deblocking_filter_control_present_flag = uint8_t(br.Read(1));
  constrained_intra_pred_flag = uint8_t(br.Read(1));
  redundant_pic_cnt_present_flag = uint8_t(br.Read(1));
  // Parsing ends here. Any optional fields that follow in the unit are not read.
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

// ---- slice header ----

uint32_t H264HdrSlice::BitLength(uint32_t v) {
  // Counts the bits up to the highest one set: 5 gives 3, and 0 gives 0.
  uint32_t n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

bool H264HdrSlice::IsSliceStartCode(const uint8_t* data, uint32_t size) {
  startCodeLength = StartCodeLength(data, size);
  if (!startCodeLength) return false;
  const uint8_t t = data[startCodeLength] & 31;
  // Types 1 and 5 are the complete slices, non-IDR and IDR. Data partitions are not accepted.
  return t == 1 || t == 5;
}

// A slice header can't be split into fields without the parameter sets, as they give field widths
// and tell which fields are there. The caller must pass the sets that the slice was coded with.
bool H264HdrSlice::ParseWithParamSets(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps,
                                      const H264HdrPictParSet& pps) {
  Reset();
  const uint8_t sc = StartCodeLength(data, size);
  if (!sc) return false;
  const uint8_t t = data[sc] & 31;
  if ((t != 1 && t != 5) || !sps.IsValid() || !pps.IsValid()) return false;
  // Has to run before ParseBody, which depends on the nal_ref_idc and the unit type stored here.
  if (!ParseNalHeader(data, size, t, true)) return false;
  return ParseBody(data + sc + 1, size - sc - 1, sps, pps);
}

bool H264HdrSlice::ParsePayload(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps,
                                const H264HdrPictParSet& pps) {
  Reset();
  if (!data || size < 1 || !sps.IsValid() || !pps.IsValid()) return false;
  const uint8_t t = data[0] & 31;
  if ((t != 1 && t != 5) || !ParseNalHeaderPayload(data, size, t)) return false;
  return ParseBody(data + 1, size - 1, sps, pps);
}

// Walks the slice header up to the deblocking fields. Values that no one needs later are still
// read, because each field's position depends on those before it.
bool H264HdrSlice::ParseBody(const uint8_t* src, uint32_t n, const H264HdrSeqParSet& sps,
                             const H264HdrPictParSet& pps) {
  uint8_t body[kMaxBody];
  BodyReader br(body, CleanBody(src, n, body, kMaxBody));
  first_mb_in_slice = br.ReadUE();
  const uint32_t type = br.ReadUE();
  // Types 5 to 9 repeat 0 to 4 and add that all slices of the picture have the same type.
  if (type > 9) return false;
  slice_type = uint8_t(type);
  pic_parameter_set_id = br.ReadUE();
  // The width comes from the sequence set: a stored 0 means 4 bits.
  frame_num = br.Read(sps.log2_max_frame_num_minus4 + 4);
  field_pic_flag = bottom_field_flag = 0;
  // Without field coding neither flag is sent, and both stay 0, which the order count code takes
  // as a frame.
  if (!sps.frame_mbs_only_flag) {
    field_pic_flag = uint8_t(br.Read(1));
    if (field_pic_flag) bottom_field_flag = uint8_t(br.Read(1));
  }
  idr_pic_id = IsIDR() ? br.ReadUE() : 0;
  if (sps.pic_order_cnt_type == 0) {
    pic_order_cnt_lsb = br.Read(sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
    // Sent only for frames, where one header has to place both fields. Otherwise it is set to 0,
    // so slices of one picture still compare equal.
    delta_pic_order_cnt_bottom = pps.pic_order_present_flag && !field_pic_flag ? br.ReadSE() : 0;
  }
  if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
    delta_pic_order_cnt[0] = br.ReadSE();
    if (pps.pic_order_present_flag && !field_pic_flag) delta_pic_order_cnt[1] = br.ReadSE();
  }
  if (pps.redundant_pic_cnt_present_flag) redundant_pic_cnt = br.ReadUE();
  const bool isB = IsBidirectional(), isP = IsPredicted(), isI = IsIntra();
  if (isB) direct_spatial_mv_pred_flag = uint8_t(br.Read(1));
  // Start from the picture set's defaults. The override below replaces them, and the weight table
  // further on is sized by the result.
  num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_active_minus1;
  num_ref_idx_l1_active_minus1 = pps.num_ref_idx_l1_active_minus1;
  if (isP || isB) {
    num_ref_idx_active_override_flag = uint8_t(br.Read(1));
    if (num_ref_idx_active_override_flag) {
      num_ref_idx_l0_active_minus1 = br.ReadUE();
      if (isB) num_ref_idx_l1_active_minus1 = br.ReadUE();
    }
  }
  // Reference list reordering.
  auto reordering = [&](uint8_t& flag) {
    // When the flag is set, commands follow until idc 3. Only the last value of each kind is kept,
    // so these fields do not describe the whole list of commands.
    flag = uint8_t(br.Read(1));
    if (!flag) return true;
    for (;;) {
      // The closing idc 3 alone takes five bits, so with fewer than four left the list can't be
      // complete.
      if (br.BitsLeft() < 4 || br.HasRunOut()) return false;
      const uint32_t idc = br.ReadUE();
      if (idc > 3) return false;
      reordering_of_pic_nums_idc = uint8_t(idc);
      if (idc == 3) return true;
      if (idc < 2)
        abs_diff_pic_num_minus1 = uint8_t(br.ReadUE());
      else
        long_term_pic_num = uint8_t(br.ReadUE());
    }
  };
  if (!isI) {
    if (!reordering(ref_pic_list_reordering_flag_l0)) return false;
    // List 0 comes before list 1 in the stream, and only B slices have the second.
    if (isB && !reordering(ref_pic_list_reordering_flag_l1)) return false;
  }
  // Prediction weight table: read and dropped.
  if ((pps.weighted_pred_flag && isP) || (pps.weighted_bipred_idc == 1 && isB)) {
    luma_log2_weight_denom = uint8_t(br.ReadUE());
    // Monochrome streams have no chroma weights, neither the denominator nor the flags in each
    // entry.
    const bool chroma = sps.chroma_format_idc != 0;
    if (chroma) chroma_log2_weight_denom = uint8_t(br.ReadUE());
    auto table = [&](uint32_t entriesMinus1) {
      for (uint64_t i = 0; i <= entriesMinus1; ++i) {
        // Bounds the loop when the active reference count is corrupt, since that count has no
        // limit of its own.
        if (br.BitsLeft() < 4 || br.HasRunOut()) return false;
        if (br.Read(1)) {
          br.ReadSE();
          br.ReadSE();
        }
        // Four values: a weight and an offset for each of the two chroma planes.
        if (chroma && br.Read(1))
          for (int k = 0; k < 4; ++k) br.ReadSE();
      }
      return true;
    };
    if (!table(num_ref_idx_l0_active_minus1)) return false;
    if (isB && !table(num_ref_idx_l1_active_minus1)) return false;
  }
  // Decoded reference picture marking.
  memory_management_control_operation_5 = 0;
  // Marking is sent only for pictures that are used as reference. An IDR picture has two flags in
  // place of the command list.
  if (nal_ref_idc) {
    if (IsIDR()) {
      no_output_of_prior_pics_flag = uint8_t(br.Read(1));
      long_term_reference_flag = uint8_t(br.Read(1));
    } else {
      adaptive_ref_pic_marking_mode_flag = uint8_t(br.Read(1));
      if (adaptive_ref_pic_marking_mode_flag) {
        for (;;) {
          if (br.BitsLeft() < 4 || br.HasRunOut()) return false;
          const uint32_t op = br.ReadUE();
          if (op == 0) break;
          if (op > 6) return false;
          // Operation 5 has no operand. It is remembered because it restarts the picture order
          // count, which ProcessSlice has to follow.
          if (op == 5) memory_management_control_operation_5 = 1;
          // Operation 3 has two operands, so it reads one here and its second two lines below. The
          // others have at most one.
          if (op == 1 || op == 3) br.ReadUE();
          if (op == 2) br.ReadUE();
          if (op == 3 || op == 6) br.ReadUE();
          if (op == 4) br.ReadUE();
        }
      }
    }
  }
  if (pps.entropy_coding_mode_flag && !isI) cabac_init_idc = br.ReadUE();
  slice_qp_delta = br.ReadSE();
  // Types 3 and 8 are SP slices, 4 and 9 are SI slices. The switch flag belongs to SP alone, the
  // second quantiser to both.
  if (slice_type == 3 || slice_type == 8) sp_for_switch_flag = uint8_t(br.Read(1));
  if (slice_type == 3 || slice_type == 8 || slice_type == 4 || slice_type == 9) slice_qs_delta = int8_t(br.ReadSE());
  if (pps.deblocking_filter_control_present_flag) {
    disable_deblocking_filter_idc = br.ReadUE();
    // 1 turns the filter off, and no offsets are sent in that case.
    if (disable_deblocking_filter_idc != 1) {
      slice_alpha_c0_offset_div2 = br.ReadSE();
      slice_beta_offset_div2 = br.ReadSE();
    }
  }
  // One check for all the plain reads above. The loops test for themselves only so that they end.
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

// ---- SEI ----

bool H264HdrSEI::HasPayloadType(uint32_t type) const {
  return std::find(payloadTypes.begin(), payloadTypes.end(), type) != payloadTypes.end();
}

// Needs the sequence set because the fields of the timing messages have widths that are given in
// its HRD parameters. Returns true for any well-formed SEI header, even if no message in it was of
// use.
bool H264HdrSEI::ParseWithSeqParSet(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps) {
  if (!ParseNalHeader(data, size, 6, true) || !sps.IsValid()) {
    Reset();
    return false;
  }
  uint8_t work[kWorkBytes];
  const uint32_t n = CleanBody(data + startCodeLength + 1, size - startCodeLength - 1, work, kWorkBytes);
  const H264VUIParameters& vui = sps.vui;
  const bool hasVui = sps.vui_parameters_present_flag != 0;
  const bool nalHrd = hasVui && vui.nal_hrd_parameters_present_flag;
  const bool vclHrd = hasVui && vui.vcl_hrd_parameters_present_flag;
  uint32_t at = 0;
  // A message needs at least a type byte and a size byte.
  while (at + 2 <= n) {
    const uint32_t type = work[at];
    // 0x80 in the place of a type is the stop bit that ends the unit. A type above 18 ends the
    // walk too, so messages after it are not listed.
    if (type == 0x80) break;
    if (type > 18) break;
    // The size, with its 0xFF extension bytes (a user-data message is often longer than 255).
    uint32_t len = 0, head = 1;
    // Each 0xFF adds 255, and the first other byte adds its own value: FF 2C is 255 + 44 = 299.
    // head counts the type and size bytes, here 3.
    while (at + head < n && work[at + head] == 0xFF) {
      len += 255;
      ++head;
    }
    if (at + head >= n) break;
    len += work[at + head++];
    if (len == 0) break;
    // The message's bytes, cut at the end of the work copy.
    SPL::BitstreamReader br;
    // The reader is limited to this message, so a bad field inside one can't run into the next.
    br.Init(work + at + head, std::min<uint32_t>(len, n - at - head));
    if (type == 0) {
      H264BufferingPeriod& bp = bufferingPeriod;
      bp.seq_parameter_set_id = br.ReadUE();
      auto schedules = [&](const H264HRDParameters& h, int32_t& count, uint32_t* delay, uint32_t* offset) {
        // The stored length is one less than the width, so 23 means 24 bits. The 5-bit field
        // allows 1 to 32.
        const uint32_t bits = h.initial_cpb_removal_delay_length_minus1 + 1u;
        // The limit is applied before adding 1, so the largest count can't wrap to 0.
        count = int32_t(std::min<uint32_t>(h.cpb_cnt_minus1, 31) + 1);
        // Schedules past the 32nd are read but not stored, because the VCL values follow the NAL
        // ones in the same message.
        for (uint64_t i = 0; i <= h.cpb_cnt_minus1 && !br.HasRunOut(); ++i) {
          const uint32_t d = br.Read(bits), o = br.Read(bits);
          if (i < 32) {
            delay[i] = d;
            offset[i] = o;
          }
        }
      };
      bp.nalCount = bp.vclCount = 0;
      if (nalHrd)
        schedules(vui.nal_hrd, bp.nalCount, bp.nal_initial_cpb_removal_delay, bp.nal_initial_cpb_removal_delay_offset);
      if (vclHrd)
        schedules(vui.vcl_hrd, bp.vclCount, bp.vcl_initial_cpb_removal_delay, bp.vcl_initial_cpb_removal_delay_offset);
      bp.present = 1;
      payloadTypes.push_back(0);
    } else if (type == 1) {
      if (hasVui && vui.timing_info_present_flag) {
        H264PictureTiming& pt = pictureTiming;
        // When both HRD sets are there the NAL one gives the widths.
        const H264HRDParameters& h = nalHrd ? vui.nal_hrd : vui.vcl_hrd;
        pt.cpb_removal_delay = pt.dpb_output_delay = 0;
        if (nalHrd || vclHrd) {
          pt.cpb_removal_delay = br.Read(h.cpb_removal_delay_length_minus1 + 1u);
          pt.dpb_output_delay = br.Read(h.dpb_output_delay_length_minus1 + 1u);
        }
        bool skipped = false;
        if (vui.pic_struct_present_flag) {
          static constexpr int32_t kClockTS[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
          static constexpr double kFactor[9] = {1, 1, 1, 1, 1, 1.5, 1.5, 2, 3};
          pt.pic_struct = br.Read(4);
          pt.NumClockTS = pt.pic_struct < 9 ? kClockTS[pt.pic_struct] : 0;
          pt.frameFactor = pt.pic_struct < 9 ? kFactor[pt.pic_struct] : 1.0;
          // A pic_struct of 9 or more has no clock count, and the whole message is then left out.
          // Without pic_struct the count is 0 too, but the message is still recorded.
          skipped = pt.NumClockTS == 0;
          for (int32_t i = 0; i < pt.NumClockTS; ++i) {
            H264ClockTimestamp& c = pt.clock[i];
            // Clears what an earlier message left, because several fields below are read only
            // under a flag. Entries from NumClockTS on are not touched, so readers must stop at
            // that count.
            c = H264ClockTimestamp{};
            c.clock_timestamp_flag = uint8_t(br.Read(1));
            if (!c.clock_timestamp_flag) continue;
            c.ct_type = uint8_t(br.Read(2));
            c.nuit_field_based_flag = uint8_t(br.Read(1));
            c.counting_type = uint8_t(br.Read(5));
            c.full_timestamp_flag = uint8_t(br.Read(1));
            c.discontinuity_flag = uint8_t(br.Read(1));
            c.cnt_dropped_flag = uint8_t(br.Read(1));
            c.n_frames = uint8_t(br.Read(8));
            if (c.full_timestamp_flag) {
              c.seconds_value = uint8_t(br.Read(6));
              c.minutes_value = uint8_t(br.Read(6));
              c.hours_value = uint8_t(br.Read(5));
            } else {
              // In the short form each part is there only if the smaller one is: seconds, then
              // minutes, then hours.
              c.seconds_flag = uint8_t(br.Read(1));
              if (c.seconds_flag) {
                c.seconds_value = uint8_t(br.Read(6));
                c.minutes_flag = uint8_t(br.Read(1));
                if (c.minutes_flag) {
                  c.minutes_value = uint8_t(br.Read(6));
                  c.hours_flag = uint8_t(br.Read(1));
                  if (c.hours_flag) c.hours_value = uint8_t(br.Read(5));
                }
              }
            }
            if (h.time_offset_length) c.time_offset = br.Read(h.time_offset_length);
          }
        } else {
          pt.pic_struct = 0;
          pt.NumClockTS = 0;
          pt.frameFactor = 1.0;
          for (auto& c : pt.clock) c = H264ClockTimestamp{};
        }
        if (!skipped) {
          pt.present = 1;
          payloadTypes.push_back(1);
        }
      }
    } else {
      // Other messages are noted by type only, which is what HasPayloadType looks up.
      payloadTypes.push_back(type);
    }
    // Moves by the stated length, not by what was read. For a message cut by the work copy this
    // goes past n and ends the loop.
    at += head + len;
  }
  valid = 1;
  return true;
}

// ---- slice state ----

void H264StateSlices::Reset() {
  // No frame_num is negative, so the first field after a reset opens a new picture.
  prevFrameNumPairs = -1;
  saved.Reset();
  pictureOrder = 0;
  newPicture = 1;
  topSeen = bottomSeen = 0;
  picOrderCntMsb = prevPicOrderCntLsb = prevPicOrderCntMsb = 0;
  prevFrameNum = 0;
  bottomFieldOrderCnt = topFieldOrderCnt = picOrderCnt = pictureValue = ownOrderCnt = 0;
  idrCount = 0;
  frameNumOffset = prevFrameNumOffset = 0;
  lastPictureValue = unwrapOffset = 0;
  refPicOrderCntMsb = refPicOrderCntLsb = refTopFieldOrderCnt = 0;
  refMmco5 = refBottom = 0;
  firstPictureMark = 0;
}

// Tells from two slice headers whether the second begins another picture. If either is not valid
// the answer is yes, which covers the first slice, when there is nothing to compare with.
bool H264StateSlices::IsFirstSliceOfNewPicture(const H264HdrSlice& a, const H264HdrSlice& b,
                                               const H264HdrSeqParSet& sps) {
  if (!a.IsValid() || !b.IsValid() || !sps.IsValid()) return true;
  if (a.IsIDR() && b.IsIDR() && a.idr_pic_id != b.idr_pic_id) return true;
  // A reference picture after a non-reference one with the same frame_num, and an IDR
  // picture against a non-IDR one, begin new pictures too.
  if ((a.nal_ref_idc == 0) != (b.nal_ref_idc == 0) || a.IsIDR() != b.IsIDR()) return true;
  if (a.pic_parameter_set_id != b.pic_parameter_set_id || a.frame_num != b.frame_num ||
      a.field_pic_flag != b.field_pic_flag)
    return true;
  // Two fields of opposite parity are separate pictures here. ProcessSlice joins them into one
  // frame afterwards.
  if (a.field_pic_flag && b.field_pic_flag && a.bottom_field_flag != b.bottom_field_flag) return true;
  if (sps.pic_order_cnt_type == 0) {
    if (!a.field_pic_flag && a.pic_order_cnt_lsb != b.pic_order_cnt_lsb) return true;
    if (a.delta_pic_order_cnt_bottom != b.delta_pic_order_cnt_bottom) return true;
  }
  if (sps.pic_order_cnt_type == 1 &&
      (a.delta_pic_order_cnt[0] != b.delta_pic_order_cnt[0] || a.delta_pic_order_cnt[1] != b.delta_pic_order_cnt[1]))
    return true;
  return false;
}

// Works out the order counts of the slice's picture by the method its sequence set names, then
// decides whether a new frame begins and gives it a running order value. Slices must arrive in
// decoding order, since each result builds on the state left by the one before.
void H264StateSlices::ProcessSlice(const H264HdrSlice& s, const H264HdrSeqParSet& sps) {
  if (!sps.IsValid()) return;
  // Computed in 64 bits, as the exponent can reach 32.
  const int64_t maxFrameNum = int64_t(1) << (sps.log2_max_frame_num_minus4 + 4);
  const int64_t maxLsb = int64_t(1) << (std::min<uint32_t>(sps.log2_max_pic_order_cnt_lsb_minus4, 12) + 4);
  const bool bottom = s.field_pic_flag && s.bottom_field_flag;
  const bool top = s.field_pic_flag && !s.bottom_field_flag;
  const bool frame = !s.field_pic_flag;
  const int64_t frameNum = s.frame_num;
  // Has to be taken before saved is replaced at the end of this method.
  const bool firstSlice = IsFirstSliceOfNewPicture(saved, s, sps);
  switch (sps.pic_order_cnt_type) {
    case 0: {
      // The previous values are chosen once per picture (clause 8.2.1.1), at its first slice.
      const int64_t lsb = s.pic_order_cnt_lsb;
      if (s.IsIDR()) ++idrCount;
      if (firstSlice) {
        if (s.IsIDR()) {
          prevPicOrderCntMsb = prevPicOrderCntLsb = 0;
        } else if (refMmco5) {
          // After a picture with operation 5 the high part starts again at 0. The low part
          // continues from that picture's reduced top count, or from 0 if it was a bottom field.
          prevPicOrderCntMsb = 0;
          prevPicOrderCntLsb = refBottom ? 0 : refTopFieldOrderCnt;
        } else if (firstPictureMark) {
          // With the mark set, the picture counts as its own predecessor. Neither wrap test below
          // then applies, and the high part stays 0.
          prevPicOrderCntMsb = 0;
          prevPicOrderCntLsb = lsb;
        } else {
          prevPicOrderCntMsb = refPicOrderCntMsb;
          prevPicOrderCntLsb = refPicOrderCntLsb;
        }
        firstPictureMark = 0;
      }
      // A jump of half the range or more is a wrap. With maxLsb 16, going from 14 to 2 adds 16 to
      // the high part and gives 18. Going from 2 to 14 takes 16 off and gives -2.
      if (lsb < prevPicOrderCntLsb && prevPicOrderCntLsb - lsb >= maxLsb / 2)
        picOrderCntMsb = prevPicOrderCntMsb + maxLsb;
      else if (lsb > prevPicOrderCntLsb && lsb - prevPicOrderCntLsb > maxLsb / 2)
        picOrderCntMsb = prevPicOrderCntMsb - maxLsb;
      else
        picOrderCntMsb = prevPicOrderCntMsb;
      // A field sets only its own count. The other one keeps the value from the field before, so
      // that the minimum below covers the pair.
      if (!bottom) topFieldOrderCnt = picOrderCntMsb + lsb;
      if (bottom) bottomFieldOrderCnt = picOrderCntMsb + lsb;
      if (frame) bottomFieldOrderCnt = topFieldOrderCnt + s.delta_pic_order_cnt_bottom;
      picOrderCnt = std::min(topFieldOrderCnt, bottomFieldOrderCnt);
      pictureValue = bottom ? bottomFieldOrderCnt : topFieldOrderCnt;
      prevFrameNum = frameNum;
      if (s.memory_management_control_operation_5 && s.nal_ref_idc) {
        // After decoding, the picture's counts are taken relative to its own PicOrderCnt: it
        // is presented as 0, behind every picture before it (all of them are output first).
        const int64_t own = frame ? picOrderCnt : pictureValue;
        if (!bottom) topFieldOrderCnt -= own;
        if (!top) bottomFieldOrderCnt -= own;
        picOrderCnt -= own;
        pictureValue -= own;
      }
      // Only reference pictures serve as predecessor. The values go to the ref fields, not the
      // prev ones, so that further slices of this picture still compute from the same predecessor.
      if (s.nal_ref_idc) {
        refPicOrderCntLsb = lsb;
        refPicOrderCntMsb = picOrderCntMsb;
        refMmco5 = s.memory_management_control_operation_5;
        refBottom = bottom ? 1 : 0;
        // Stored after the subtraction above, as the next picture has to start from the reduced
        // count.
        refTopFieldOrderCnt = topFieldOrderCnt;
      }
      break;
    }
    case 1: {
      if (s.IsIDR()) {
        ++idrCount;
        frameNumOffset = 0;
      } else {
        // A smaller frame_num means that it wrapped: with maxFrameNum 16, going from 15 to 0 adds
        // 16 to the offset.
        frameNumOffset = prevFrameNumOffset + (frameNum < prevFrameNum ? maxFrameNum : 0);
      }
      const int64_t cycle = std::min<uint32_t>(sps.num_ref_frames_in_pic_order_cnt_cycle,
                                               H264HdrSeqParSet::kMaxRefFramesInCycle);
      // An empty cycle gives 0 here, which also keeps the divisions by cycle below from being
      // reached.
      int64_t absFrameNum = cycle ? frameNumOffset + frameNum : 0;
      if (!s.nal_ref_idc && absFrameNum > 0) --absFrameNum;
      int64_t expectedDelta = 0;
      for (int64_t i = 0; i < cycle; ++i) expectedDelta += sps.offset_for_ref_frame[i];
      int64_t expected = 0;
      if (absFrameNum > 0) {
        // With offsets 2 and 4 and absFrameNum 4, one full cycle adds 6 and the two entries of the
        // next add 2 + 4, so expected is 12.
        const int64_t cycleCnt = (absFrameNum - 1) / cycle;
        const int64_t inCycle = (absFrameNum - 1) % cycle;
        expected = cycleCnt * expectedDelta;
        for (int64_t i = 0; i <= inCycle; ++i) expected += sps.offset_for_ref_frame[i];
      }
      if (!s.nal_ref_idc) expected += sps.offset_for_non_ref_pic;
      if (!bottom) topFieldOrderCnt = expected + s.delta_pic_order_cnt[0];
      // A bottom field carries only one delta, so it uses entry 0. A frame uses entry 1 for its
      // bottom field.
      if (bottom) bottomFieldOrderCnt = expected + sps.offset_for_top_to_bottom_field + s.delta_pic_order_cnt[0];
      if (frame)
        bottomFieldOrderCnt = topFieldOrderCnt + sps.offset_for_top_to_bottom_field + s.delta_pic_order_cnt[1];
      picOrderCnt = frame ? std::min(topFieldOrderCnt, bottomFieldOrderCnt)
                          : (bottom ? bottomFieldOrderCnt : topFieldOrderCnt);
      pictureValue = picOrderCnt;
      prevFrameNum = frameNum;
      prevFrameNumOffset = frameNumOffset;
      break;
    }
    case 2: {
      int64_t temp = 0;
      if (s.IsIDR()) {
        ++idrCount;
        frameNumOffset = 0;
      } else {
        frameNumOffset = prevFrameNumOffset + (frameNum < prevFrameNum ? maxFrameNum : 0);
        // Output order equals decoding order here. Frame 3 gives 6 as a reference and 5 otherwise,
        // so a non-reference picture falls just before the reference picture of the same number.
        temp = 2 * (frameNumOffset + frameNum) - (s.nal_ref_idc ? 0 : 1);
      }
      if (!bottom) topFieldOrderCnt = temp;
      if (!top) bottomFieldOrderCnt = temp;
      picOrderCnt = pictureValue = temp;
      if (s.nal_ref_idc) prevFrameNum = frameNum;
      prevFrameNumOffset = frameNumOffset;
      break;
    }
    default:
      // No order count can be worked out for other types, so each slice is counted as a picture of
      // its own, and saved is left as it was.
      ++pictureOrder;
      ++pictureValue;
      newPicture = 1;
      return;
  }
  // For a field of type 0, picOrderCnt is the minimum over the pair, so the field's own count is
  // taken instead.
  ownOrderCnt = sps.pic_order_cnt_type == 0 && !frame ? pictureValue : picOrderCnt;
  // Stays 0 for further slices of a picture and for the second field of a pair.
  newPicture = 0;
  if (firstSlice) {
    // Only type 0 values wrap (at MaxPicOrderCntLsb); types 1 and 2 count on through
    // FrameNumOffset, so they are taken as they are.
    if (sps.pic_order_cnt_type == 0) {
      // Keeps pictureOrder rising when the count starts again: with maxLsb 16, a drop from 14 to 0
      // adds 16, and the order goes on at 16.
      if (pictureValue < lastPictureValue && lastPictureValue - pictureValue >= maxLsb / 2)
        unwrapOffset += maxLsb;
      else if (pictureValue > lastPictureValue && pictureValue - lastPictureValue > maxLsb / 2)
        unwrapOffset -= maxLsb;
    }
    lastPictureValue = pictureValue;
    pictureOrder = unwrapOffset + pictureValue;
    if (frame) {
      newPicture = 1;
    } else {
      // Fields pair up by frame_num. An IDR field after a non-IDR one opens a new picture even if
      // the numbers match.
      if (frameNum != prevFrameNumPairs || (s.IsIDR() && saved.IsValid() && !saved.IsIDR())) {
        newPicture = 1;
        topSeen = bottomSeen = 0;
      }
      uint8_t& seen = bottom ? bottomSeen : topSeen;
      // The same parity twice can't be a pair, so the field before stays alone and this one opens
      // a new picture.
      if (seen) {
        newPicture = 1;
        topSeen = bottomSeen = 0;
      }
      // Set after the flags may have been cleared, so the new pair starts with this field marked.
      seen = 1;
    }
    prevFrameNumPairs = frameNum;
  }
  // Done last, since the tests above need the slice before this one.
  saved.Assign(s);
}

// ---- consumer and stream ----

SPL::BaseEvent* H264ParserConsumer::ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) {
  // Each parser is tried in turn, slices first. A failed try still resets slice or sei, so their
  // contents hold only until the next call. The returned event points at members of this object
  // and is overwritten in the same way.
  if (seqParSet.IsValid() && pictParSet.IsValid() && slice.ParseWithParamSets(data, size, seqParSet, pictParSet)) {
    sliceEvent.Set(&slice, position, data, size, 0);
    return &sliceEvent;
  }
  if (seqParSet.IsValid() && sei.ParseWithSeqParSet(data, size, seqParSet)) {
    seiEvent.Set(&sei, position, data, size, 0);
    return &seiEvent;
  }
  if (accessUD.Parse(data, size)) {
    accessUDEvent.Set(&accessUD, position, data, size, 0);
    return &accessUDEvent;
  }
  // Configuration units replace the kept ones only when they parse whole.
  if (H264HdrNU probe; probe.IsStartCode(data, size, 7)) {
    H264HdrSeqParSet next;
    // Parsed into a local object, so a damaged unit leaves the kept set in force. The same holds
    // for the picture set below.
    if (next.Parse(data, size)) {
      seqParSet.Assign(next);
      seqParSetEvent.Set(&seqParSet, position, data, size, 0);
      return &seqParSetEvent;
    }
    return nullptr;
  }
  if (H264HdrNU probe; probe.IsStartCode(data, size, 8)) {
    H264HdrPictParSet next;
    if (next.Parse(data, size)) {
      pictParSet.Assign(next);
      pictParSetEvent.Set(&pictParSet, position, data, size, 0);
      return &pictParSetEvent;
    }
    return nullptr;
  }
  H264HdrFiller next;
  if (next.Parse(data, size)) {
    filler = next;  // validity and start-code length
    fillerEvent.Set(&filler, position, data, size, 0);
    return &fillerEvent;
  }
  return nullptr;
}

// The same for a unit without a start code, where data is at the header byte. Only slices and the
// two parameter sets produce events here.
SPL::BaseEvent* H264ParserConsumer::ParseNALUnit(int64_t position, const uint8_t* data, uint32_t size) {
  if (!data || size < 1) return nullptr;
  const uint8_t t = data[0] & 31;
  if (seqParSet.IsValid() && pictParSet.IsValid() && (t == 1 || t == 5) &&
      slice.ParsePayload(data, size, seqParSet, pictParSet)) {
    sliceEvent.Set(&slice, position, data, size, 0);
    return &sliceEvent;
  }
  if (t == 7) {
    H264HdrSeqParSet next;
    if (!next.ParsePayload(data, size)) return nullptr;
    seqParSet.Assign(next);
    seqParSetEvent.Set(&seqParSet, position, data, size, 0);
    return &seqParSetEvent;
  }
  if (t == 8) {
    H264HdrPictParSet next;
    if (!next.ParsePayload(data, size)) return nullptr;
    pictParSet.Assign(next);
    pictParSetEvent.Set(&pictParSet, position, data, size, 0);
    return &pictParSetEvent;
  }
  return nullptr;
}

// Passes the event on and then tells the scanner how far to move.
bool H264Stream::Handle(E_H264StreamState value, SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  Signal(value, e);
  // The start-code length of the unit's header (every H.264 header begins with it).
  const H264HdrNU* h = nullptr;
  if (auto* p = SPL::EventAs<H264HdrSeqParSet>(e)) h = p->header;
  else if (auto* p = SPL::EventAs<H264HdrPictParSet>(e)) h = p->header;
  else if (auto* p = SPL::EventAs<H264HdrSEI>(e)) h = p->header;
  else if (auto* p = SPL::EventAs<H264HdrSlice>(e)) h = p->header;
  else if (auto* p = SPL::EventAs<H264HdrAccessUD>(e)) h = p->header;
  else if (auto* p = SPL::EventAs<H264HdrFiller>(e)) h = p->header;
  // Only the start code is consumed, not the unit, and the scan for the next one goes on right
  // behind it. The fallback of 1 makes sure that the scan moves forward.
  r->consumed = h && h->startCodeLength ? h->startCodeLength : 1;
  return true;
}

// Sends the event to the handler for its header type. False means that no handler took it.
bool H264Stream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (SPL::EventAs<H264HdrSeqParSet>(e)) return OnSeqParSet(e, r);
  if (SPL::EventAs<H264HdrPictParSet>(e)) return OnPictParSet(e, r);
  if (SPL::EventAs<H264HdrSEI>(e)) return OnSEI(e, r);
  if (SPL::EventAs<H264HdrSlice>(e)) return OnSlice(e, r);
  if (SPL::EventAs<H264HdrAccessUD>(e)) return OnAccessUD(e, r);
  if (SPL::EventAs<H264HdrFiller>(e)) return OnFiller(e, r);
  return false;
}

// ---- length-prefixed NAL units ----

bool H264ParserProcessorNALU::Process(int64_t position, const uint8_t* data, uint32_t size, uint8_t discontinuity,
                                      uint8_t packetStart) {
  if (!buffer.Allocate(kBufferSize)) return true;
  if (!data || size < 1) return true;
  // After a gap, neither the buffered bytes nor the count still to be skipped fit what comes next.
  // This is done before packetStart is looked at, so a payload with both flags opens normally.
  if (discontinuity) {
    buffer.Clear();
    skipCarry = 0;
    packetOpen = false;
  }
  if (packetStart) packetOpen = true;
  // A partial length prefix kept from the last payload is a unit begun as well.
  if (!packetOpen && skipCarry == 0 && buffer.GetReadSize() == 0) return false;
  // The rest of a unit whose start was parsed earlier. It can span several payloads, each of which
  // lowers the count.
  if (skipCarry >= size) {
    skipCarry -= size;
    return true;
  }
  position += skipCarry;
  data += skipCarry;
  size -= skipCarry;
  skipCarry = 0;
  while (size > 0) {
    const uint32_t room = kBufferSize - buffer.GetReadSize();
    if (room == 0) {  // a full buffer without a whole unit: framing is lost
      buffer.Clear();
      return true;
    }
    const uint32_t slice = std::min(size, room);
    buffer.Append(position, data, slice);
    position += slice;
    data += slice;
    size -= slice;
    // Every unit whose length prefix is buffered whole.
    while (buffer.GetReadSize() >= 4) {
      const uint8_t* p = buffer.GetReadPtr();
      const uint32_t n = buffer.GetReadSize();
      // Bytes 00 00 01 2C give a length of 300, not counting the prefix.
      const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      // Such a length means that these bytes are not a prefix. The rest of the payload is dropped
      // with the buffer, as no later boundary can be found in it.
      if (length > kMaxUnit) {
        skipCarry = 0;
        buffer.Clear();
        return true;
      }
      const uint32_t total = length + 4;
      // The unit is parsed from what is buffered now, which may be only its beginning: with 1000
      // bytes buffered of a 5000-byte unit, 996 are passed.
      if (SPL::BaseEvent* e = consumer.ParseNALUnit(buffer.PositionOf(0), p + 4, std::min(length, n - 4))) {
        stream.OnEvent(e, &record);
        // The start-code count set by the stream has no use here, as the length prefix decides how
        // far to move.
        record.consumed = 0;
      }
      if (total > n) {
        // For a total of 5004 with 1000 buffered, 4004 are missing. If 1500 are left in this
        // payload they are dropped, and skipCarry keeps 2504 for the next calls.
        const uint32_t missing = total - n;
        buffer.Clear();
        // The rest of the unit: first from what is left of this payload.
        const uint32_t drop = std::min(missing, size);
        position += drop;
        data += drop;
        size -= drop;
        skipCarry = missing - drop;
        break;
      }
      // Removes the prefix and the unit together, so the next prefix is at the front. The pointer
      // p must not be used after this.
      buffer.Consume(int32_t(total));
    }
  }
  return true;
}

}  // namespace SPL_H264

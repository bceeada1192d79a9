// The record's video fields of an H.264 sequence parameter set, read by the AVC decoder's
// parser, and the emulation-prevention removal of the units the header loop copies.
#include <memory>
#include <vector>

#include "h264_units.h"
#include "video_headers.h"
#include "video_stream.h"

using namespace zandu::avcdec;

// Drops the emulation-prevention bytes (00 00 03) of a unit's payload.
size_t h264_unescape(const uint8_t* in, size_t n, uint8_t* out) {
  size_t k = 0;
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    // The zero count restarts after a dropped 3, so 00 00 03 00 00 03 01 comes out as 00 00 00 00
    // 01. Output never outgrows input, so `out` needs room for n bytes at most.
    if (zeros >= 2 && in[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = in[i] == 0 ? zeros + 1 : 0;
    out[k++] = in[i];
  }
  return k;
}

// The record's SPS fields, from the decoder's record of the set.
void h264_apply_sps(mpegInInfo* info, const avcdec_sps& a) {
  h264_sps_info sps{};
  sps.profile_idc = a.profile_idc;
  sps.level_idc = a.level_idc;
  sps.chroma_format_idc = a.chroma_format_idc;
  sps.frame_mbs_only = a.frame_mbs_only_flag;
  // Crop offsets count chroma units. 4:2:0 gives 2 across and 2 down, doubled to 4 down when the
  // set allows field coding, as a map unit row then spans two macroblock rows. Example: 34 map
  // units make 34 * 2 * 16 = 1088 lines, and a bottom crop of 2 removes 2 * 4 = 8, leaving 1080.
  const int cx = a.chroma_format_idc == 1 || a.chroma_format_idc == 2 ? 2 : 1;
  const int cy = (a.chroma_format_idc == 1 ? 2 : 1) * (2 - a.frame_mbs_only_flag);
  int64_t w = int64_t(a.pic_width_in_mbs_minus1 + 1) * 16;
  int64_t h = int64_t(a.pic_height_in_map_units_minus1 + 1) * (2 - a.frame_mbs_only_flag) * 16;
  if (a.frame_cropping_flag) {
    w -= int64_t(a.frame_crop_left_offset + a.frame_crop_right_offset) * cx;
    h -= int64_t(a.frame_crop_top_offset + a.frame_crop_bottom_offset) * cy;
  }
  // Cropping that leaves nothing falls back to one macroblock, so the size stays positive.
  sps.width = int(w > 0 ? w : 16);
  sps.height = int(h > 0 ? h : 16);
  sps.vui = a.vui_parameters_present_flag;
  if (sps.vui) {
    const avcdec_vui& v = a.vui;
    if (v.aspect_ratio_info_present_flag) {
      sps.sar_width = v.sar_width > 0 ? v.sar_width : 1;
      sps.sar_height = v.sar_height > 0 ? v.sar_height : 1;
    }
    sps.video_signal_type = v.video_signal_type_present_flag;
    sps.video_format = v.video_format;
    sps.num_units_in_tick = uint32_t(v.num_units_in_tick);
    sps.time_scale = uint32_t(v.time_scale);
    // A zero tick or time scale counts as no timing.
    sps.timing_info = v.timing_info_present_flag && sps.num_units_in_tick && sps.time_scale;
    sps.pic_struct_present = v.pic_struct_present_flag;
  }
  apply_h264_sps(info, sps);
  info->profile = uint32_t(a.profile_idc);
  info->level = uint32_t(a.level_idc);
}

int h264_sps_to_record(mpegInInfo* info, const uint8_t* nal, size_t size) {
  // The mask ignores the two nal_ref_idc bits but keeps the forbidden bit, so 0x67 and 0x27 pass
  // and 0xE7 fails.
  if (size < 2 || (nal[0] & 0x9F) != 7) return 1;
  // A set of its own leaves the header loop's parser state untouched.
  auto sets = std::make_unique<avcdec_param_sets>();
  std::vector<uint8_t> rbsp(size);
  avcdec_bitreader br(rbsp.data(), h264_unescape(nal + 1, size - 1, rbsp.data()));
  if (avcdec_parse_sps(*sets, br) != 1 || sets->last_sps < 0) return 1;
  h264_apply_sps(info, sets->sps[sets->last_sps]);
  return 0;
}


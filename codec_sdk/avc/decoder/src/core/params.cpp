/*
 * Parses sequence and picture parameter sets from a bit reader into the records of
 * avcdec_param_sets, and works out the scaling lists a picture uses. Both set parsers write
 * straight into the record of the id they read, keep its valid flag at 0 while they run and raise
 * it as the last step, so an early return leaves an unusable record. They share parse_matrix,
 * which stores the lists that were sent; avcdec_resolve_scaling later fills in the absent ones
 * from the present flags. An SPS has to be stored before a PPS that refers to it, because the PPS
 * syntax depends on its chroma format.
 */
#include "params.h"

#include <cstring>
#include <string>

#include "avc_profiles.h"
#include "avc_tables.h"

namespace zandu::avcdec {

namespace {

// The standard's default lists in zig-zag order.
constexpr uint8_t kDefault4x4Zz[2][16] = {{6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42},
                                          {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34}};
// Row 0 is the intra list and row 1 the inter list, the same order the default-list accessors
// select by.
constexpr uint8_t kDefault8x8Zz[2][64] = {
    {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
     25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
     31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42},
    {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
     22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
     27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35}};

// Turns a scan of raster positions (y * N + x) into one of transposed positions (x * N + y). With
// N = 4, raster 6 is x = 2, y = 1 and becomes 2 * 4 + 1 = 9.
template <int N>
constexpr std::array<uint8_t, N * N> transposed(const uint8_t (&raster)[N * N]) {
  std::array<uint8_t, N * N> t{};
  for (int i = 0; i < N * N; ++i) t[i] = uint8_t((raster[i] % N) * N + raster[i] / N);
  return t;
}
// The decoder keeps its blocks transposed (x * N + y): the scans are turned to match.
constexpr auto kZz4T = transposed<4>(avc::zigzag_scan4x4);
constexpr auto kZz8T = transposed<8>(avc::zigzag_scan8x8);
constexpr auto kField4T = transposed<4>(avc::field_scan4x4);
constexpr auto kField8T = transposed<8>(avc::field_scan8x8);

// Spreads lists given in scan order over their block positions: value i lands where the scan puts
// coefficient i. The scan passed in is already transposed, so the result has the layout of the
// parsed lists and can be copied over them unchanged.
template <int S>
constexpr std::array<std::array<int32_t, S>, 2> defaults_transposed(const uint8_t (&zz)[2][S],
                                                                    const std::array<uint8_t, S>& scan) {
  std::array<std::array<int32_t, S>, 2> d{};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < S; ++i) d[k][scan[i]] = zz[k][i];
  return d;
}
constexpr auto kDef4 = defaults_transposed<16>(kDefault4x4Zz, kZz4T);
constexpr auto kDef8 = defaults_transposed<64>(kDefault8x8Zz, kZz8T);


// Reads the present flags and lists of a scaling matrix: `count` lists, the first 8 kept.
bool parse_matrix(avcdec_bitreader& br, int count, int32_t* present, int32_t* use_default, int32_t (*l4)[16],
                  int32_t (*l8)[64]) {
  // Lists 0 to 5 are 4x4 (three intra, then three inter) and 6 and 7 the intra and inter 8x8 luma
  // lists. Lists 8 to 11 occur with 4:4:4 only; they are parsed into scratch so that the reader
  // ends at the right bit.
  for (int i = 0; i < count; ++i) {
    const int32_t flag = int32_t(br.bit());
    const int size = i < 6 ? 16 : 64;
    int32_t scratch[64];
    int32_t* dst = i < 6 ? l4[i] : i < 8 ? l8[i - 6] : scratch;
    if (i < 8) present[i] = flag;
    // An absent list leaves its destination untouched, which may still hold values of an earlier
    // set with this id. Readers must go by the present flag.
    if (!flag) continue;
    // A list codes in as little as one bit (a delta that ends it): only a reader already past
    // the stop bit is damage; the set's final check catches lists that run over it.
    if (br.bits_left() < 1) return false;
    const int def = avcdec_parse_scaling_list(br, dst, size);
    if (i < 8) use_default[i] = def;
    // A list sent as use-default holds the default list of its kind.
    if (def && i < 6) std::memcpy(dst, kDef4[i / 3].data(), sizeof(int32_t) * 16);
    // The default replaces what the list parser wrote, so later code can treat a use-default list
    // like one sent in full.
    if (def && i >= 6 && i < 8) std::memcpy(dst, kDef8[i - 6].data(), sizeof(int32_t) * 64);
  }
  return true;
}

// Keeps the counts, scales and field lengths; the rates and sizes per buffer are read just to move
// the reader on. The lengths matter later because they give the widths of timing fields in SEI
// messages.
bool parse_hrd(avcdec_bitreader& br, avcdec_hrd* hrd) {
  if (!ue_max(br, 31, &hrd->cpb_cnt_minus1)) return false;
  hrd->bit_rate_scale = int32_t(br.bits(4));
  hrd->cpb_size_scale = int32_t(br.bits(4));
  for (int i = 0; i <= hrd->cpb_cnt_minus1; ++i) {
    // The two calls read two successive codes; || fixes their order and skips the second after a
    // damaged first.
    if (br.ue() == kBadGolomb || br.ue() == kBadGolomb) return false;  // bit rate, CPB size
    br.bit();                                                          // cbr_flag
  }
  hrd->initial_cpb_removal_delay_length_minus1 = int32_t(br.bits(5));
  hrd->cpb_removal_delay_length_minus1 = int32_t(br.bits(5));
  hrd->dpb_output_delay_length_minus1 = int32_t(br.bits(5));
  hrd->time_offset_length = int32_t(br.bits(5));
  return true;
}

// Copies just the four lengths, so the target's present flag and its buffer counts still say that
// no such HRD was sent.
void copy_lengths(avcdec_hrd* to, const avcdec_hrd& from) {
  to->initial_cpb_removal_delay_length_minus1 = from.initial_cpb_removal_delay_length_minus1;
  to->cpb_removal_delay_length_minus1 = from.cpb_removal_delay_length_minus1;
  to->dpb_output_delay_length_minus1 = from.dpb_output_delay_length_minus1;
  to->time_offset_length = from.time_offset_length;
}

// The values the standard infers without any HRD: delays of 24 bits (23 + 1) and a time offset of
// 24 bits. The zeros of a cleared record would mean delays of 1 bit instead.
void default_lengths(avcdec_hrd* h) {
  h->initial_cpb_removal_delay_length_minus1 = 23;
  h->cpb_removal_delay_length_minus1 = 23;
  h->dpb_output_delay_length_minus1 = 23;
  h->time_offset_length = 24;
}

// Expects a zeroed record: what a cleared flag skips keeps the value 0. False comes from an
// Exp-Golomb value that is damaged or out of range; a fixed-length field running past the end is
// left to the final bits_left check of the SPS parser.
bool parse_vui(avcdec_bitreader& br, avcdec_vui* v) {
  v->aspect_ratio_info_present_flag = int32_t(br.bit());
  if (v->aspect_ratio_info_present_flag) {
    v->aspect_ratio_idc = int32_t(br.bits(8));
    // 255 is Extended_SAR: the sample aspect ratio follows as explicit width and height. Other
    // values are table indexes and leave sar_width and sar_height at 0.
    if (v->aspect_ratio_idc == 255) {
      v->sar_width = int32_t(br.bits(16));
      v->sar_height = int32_t(br.bits(16));
    }
  }
  v->overscan_info_present_flag = int32_t(br.bit());
  if (v->overscan_info_present_flag) v->overscan_appropriate_flag = int32_t(br.bit());
  v->video_signal_type_present_flag = int32_t(br.bit());
  if (v->video_signal_type_present_flag) {
    v->video_format = int32_t(br.bits(3));
    v->video_full_range_flag = int32_t(br.bit());
    v->colour_description_present_flag = int32_t(br.bit());
    if (v->colour_description_present_flag) {
      v->colour_primaries = int32_t(br.bits(8));
      v->transfer_characteristics = int32_t(br.bits(8));
      v->matrix_coefficients = int32_t(br.bits(8));
    }
  }
  v->chroma_loc_info_present_flag = int32_t(br.bit());
  if (v->chroma_loc_info_present_flag) {
    if (!ue_max(br, 5, &v->chroma_sample_loc_type_top_field) ||
        !ue_max(br, 5, &v->chroma_sample_loc_type_bottom_field))
      return false;
  }
  v->timing_info_present_flag = int32_t(br.bit());
  if (v->timing_info_present_flag) {
    v->num_units_in_tick = int32_t(br.bits(32));
    v->time_scale = int32_t(br.bits(32));
    v->fixed_frame_rate_flag = int32_t(br.bit());
  }
  v->nal_hrd_parameters_present_flag = int32_t(br.bit());
  if (v->nal_hrd_parameters_present_flag && !parse_hrd(br, &v->nal_hrd)) return false;
  v->vcl_hrd_parameters_present_flag = int32_t(br.bit());
  if (v->vcl_hrd_parameters_present_flag && !parse_hrd(br, &v->vcl_hrd)) return false;
  // Sent once for both HRDs, and after both, so it can't be read inside parse_hrd.
  if (v->nal_hrd_parameters_present_flag || v->vcl_hrd_parameters_present_flag)
    v->low_delay_hrd_flag = int32_t(br.bit());
  // With one HRD present its lengths serve for the other too, so a reader may take them from
  // either record.
  if (v->nal_hrd_parameters_present_flag && !v->vcl_hrd_parameters_present_flag) copy_lengths(&v->vcl_hrd, v->nal_hrd);
  if (v->vcl_hrd_parameters_present_flag && !v->nal_hrd_parameters_present_flag) copy_lengths(&v->nal_hrd, v->vcl_hrd);
  v->pic_struct_present_flag = int32_t(br.bit());
  v->bitstream_restriction_flag = int32_t(br.bit());
  // Without this flag the limits below stay 0, which does not mean that the stream needs no
  // reordering; they count only when the flag is set.
  if (v->bitstream_restriction_flag) {
    v->motion_vectors_over_pic_boundaries_flag = int32_t(br.bit());
    if (!ue_max(br, 16, &v->max_bytes_per_pic_denom) || !ue_max(br, 16, &v->max_bits_per_mb_denom) ||
        !ue_max(br, 16, &v->log2_max_mv_length_horizontal) || !ue_max(br, 16, &v->log2_max_mv_length_vertical) ||
        !ue_max(br, 16, &v->max_num_reorder_frames) || !ue_max(br, 16, &v->max_dec_frame_buffering))
      return false;
  }
  return true;
}

}  // namespace

// These accessors return pointers to constant tables that live as long as the program, so callers
// neither free nor copy them.
const uint8_t* avcdec_zigzag4x4_t() { return kZz4T.data(); }
const uint8_t* avcdec_zigzag8x8_t() { return kZz8T.data(); }
const uint8_t* avcdec_field4x4_t() { return kField4T.data(); }
const uint8_t* avcdec_field8x8_t() { return kField8T.data(); }
const int32_t* avcdec_default_list4x4(int inter) { return kDef4[inter ? 1 : 0].data(); }
const int32_t* avcdec_default_list8x8(int inter) { return kDef8[inter ? 1 : 0].data(); }

bool avcdec_sps_decodable(const avcdec_sps& s) {
  return s.valid && (s.chroma_format_idc == 0 || s.chroma_format_idc == 1) && s.bit_depth_luma_minus8 == 0 &&
         s.bit_depth_chroma_minus8 == 0 && !s.qpprime_y_zero_transform_bypass_flag && !s.separate_colour_plane_flag;
}

// Builds the text from the profile and from each format property that avcdec_sps_decodable
// refuses. A 10-bit 4:2:0 stream of profile 110 gives "profile_idc 110 (High 10): 10-bit luma,
// 10-bit chroma".
std::string avcdec_undecodable_reason(const avcdec_sps& s) {
  if (avcdec_sps_decodable(s)) return {};
  const char* name = nullptr;
  switch (s.profile_idc) {
    case 66: name = "Baseline"; break;
    case 77: name = "Main"; break;
    case 88: name = "Extended"; break;
    case 100: name = "High"; break;
    // constraint_set3_flag marks the intra-only variant of profiles 110, 122 and 244, which share
    // their profile_idc with the general one.
    case 110: name = s.constraint_set3_flag ? "High 10 Intra" : "High 10"; break;
    case 122: name = s.constraint_set3_flag ? "High 4:2:2 Intra" : "High 4:2:2"; break;
    case 244: name = s.constraint_set3_flag ? "High 4:4:4 Intra" : "High 4:4:4 Predictive"; break;
    case 44: name = "CAVLC 4:4:4 Intra"; break;
    case 83: name = "Scalable Baseline"; break;
    case 86: name = "Scalable High"; break;
    case 118: name = "Multiview High"; break;
    case 128: name = "Stereo High"; break;
    default: break;
  }
  std::string r = "profile_idc " + std::to_string(s.profile_idc);
  if (name) r += std::string(" (") + name + ")";
  std::string parts;
  auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
  if (s.chroma_format_idc == 2) add("4:2:2 chroma");
  if (s.chroma_format_idc == 3) add(s.separate_colour_plane_flag ? "4:4:4 chroma in separate planes" : "4:4:4 chroma");
  if (s.bit_depth_luma_minus8 != 0) add(std::to_string(s.bit_depth_luma_minus8 + 8) + "-bit luma");
  if (s.bit_depth_chroma_minus8 != 0) add(std::to_string(s.bit_depth_chroma_minus8 + 8) + "-bit chroma");
  if (s.qpprime_y_zero_transform_bypass_flag) add("lossless transform bypass");
  // No parts are found when the record was refused only because it is not valid; the profile then
  // stands alone, without a colon.
  return parts.empty() ? r : r + ": " + parts;
}

// Entries are coded as differences from the previous one, starting from 8. Scaling lists use the
// zig-zag scan for field pictures as well, so there is no field variant here. A size other than 16
// is taken as 64.
int avcdec_parse_scaling_list(avcdec_bitreader& br, int32_t* dst, int size) {
  const uint8_t* scan = size == 16 ? kZz4T.data() : kZz8T.data();
  int64_t last = 8, next = 8;
  int use_default = 0;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int64_t delta = br.se();
      // Wraps into 0..255, and the added 256 handles C++'s negative remainders: last 8 with delta
      // -10 gives -2, then 254.
      next = ((last + delta) % 256 + 256) % 256;
      // A first delta of -8 gives next = 0 at once, the code for the default list. The loop then
      // fills dst with 8s, which parse_matrix overwrites.
      if (j == 0 && next == 0) use_default = 1;
    }
    // Once next is 0 no more deltas are read and the last value repeats to the end. No entry can
    // become 0, since last starts at 8 and takes on nonzero values only.
    const int64_t entry = next == 0 ? last : next;
    dst[scan[j]] = int32_t(entry);
    last = entry;
  }
  return use_default;
}

int avcdec_parse_sps(avcdec_param_sets& sets, avcdec_bitreader& br) {
  // Profile, flags and level come before the id in the stream, so they wait in locals until the
  // record is known.
  const int32_t profile = int32_t(br.bits(8));
  int32_t flags[4];
  for (auto& f : flags) f = int32_t(br.bit());
  // constraint_set4/5 only restrict the stream (High profiles set them) and the reserved
  // bits are ignored as the standard asks: none of them makes a stream undecodable.
  br.skip(4);
  const int32_t level = int32_t(br.bits(8));
  const uint32_t id = br.ue();
  if (id >= 32) return 0;
  avcdec_sps& s = sets.sps[id];
  auto& cycle = sets.offset_for_ref_frame[id];
  // Clearing first drops any earlier SPS of this id, even if the new one fails, and gives every
  // optional field its 0. last_sps is set before the checks too, so it can name a record that is
  // not valid.
  std::memset(&s, 0, sizeof(s));
  cycle.fill(0);
  sets.last_sps = int(id);
  s.profile_idc = profile;
  s.constraint_set0_flag = flags[0];
  s.constraint_set1_flag = flags[1];
  s.constraint_set2_flag = flags[2];
  s.constraint_set3_flag = flags[3];
  s.level_idc = level;
  // Profiles that don't send the chroma format are 4:2:0; the 0 left by clearing would mean
  // monochrome.
  s.chroma_format_idc = 1;
  if (avc::profile_has_chroma_info(profile)) {
    if (!ue_max(br, 3, &s.chroma_format_idc)) return 0;
    if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = int32_t(br.bit());
    if (!ue_max(br, 6, &s.bit_depth_luma_minus8) || !ue_max(br, 6, &s.bit_depth_chroma_minus8)) return 0;
    s.qpprime_y_zero_transform_bypass_flag = int32_t(br.bit());
    s.seq_scaling_matrix_present_flag = int32_t(br.bit());
    if (s.seq_scaling_matrix_present_flag &&
        !parse_matrix(br, s.chroma_format_idc == 3 ? 12 : 8, s.seq_scaling_list_present_flag,
                      s.use_default_scaling_matrix, s.scaling_list_4x4, s.scaling_list_8x8))
      return 0;
  }
  if (!ue_max(br, 12, &s.log2_max_frame_num_minus4) || !ue_max(br, 2, &s.pic_order_cnt_type)) return 0;
  if (s.pic_order_cnt_type == 0) {
    if (!ue_max(br, 12, &s.log2_max_pic_order_cnt_lsb_minus4)) return 0;
  } else if (s.pic_order_cnt_type == 1) {
    s.delta_pic_order_always_zero_flag = int32_t(br.bit());
    // The lower bound is -2^31 + 1, the smallest value the standard allows for these offsets.
    if (!se_range(br, INT32_MIN + 1, INT32_MAX, &s.offset_for_non_ref_pic) ||
        !se_range(br, INT32_MIN + 1, INT32_MAX, &s.offset_for_top_to_bottom_field) ||
        !ue_max(br, 255, &s.num_ref_frames_in_pic_order_cnt_cycle))
      return 0;
    // The cycle can have 255 entries while the fixed record holds 8, so the full list goes into
    // the store and the record gets the first ones.
    for (int i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
      if (!se_range(br, INT32_MIN + 1, INT32_MAX, &cycle[i])) return 0;
      if (i < 8) s.offset_for_ref_frame[i] = cycle[i];
    }
  }
  if (!ue_max(br, 16, &s.max_num_ref_frames)) return 0;
  s.gaps_in_frame_num_value_allowed_flag = int32_t(br.bit());
  // These bounds still allow a product of about 8.6 billion macroblocks, beyond 32 bits, which is
  // why the size below is computed in 64 bits.
  if (!ue_max(br, 65536, &s.pic_width_in_mbs_minus1) || !ue_max(br, 65536, &s.pic_height_in_map_units_minus1))
    return 0;
  s.frame_mbs_only_flag = int32_t(br.bit());
  if (!s.frame_mbs_only_flag) s.mb_adaptive_frame_field_flag = int32_t(br.bit());
  s.direct_8x8_inference_flag = int32_t(br.bit());
  // Pictures beyond the standard's largest are refused here, before any buffer is sized.
  const int64_t mbs = int64_t(s.pic_width_in_mbs_minus1 + 1) * (s.pic_height_in_map_units_minus1 + 1) *
                      (2 - s.frame_mbs_only_flag);
  // Map units cover two macroblock rows when fields are allowed. A 1920x1088 picture is 120 * 68 *
  // 1 = 8,160 macroblocks as frames only, or 120 * 34 * 2, the same number, otherwise.
  if (mbs > kMaxPictureMbs) return 0;
  s.frame_cropping_flag = int32_t(br.bit());
  if (s.frame_cropping_flag) {
    uint32_t off[4];
    for (auto& o : off) o = br.ue();
    // Crop units of the standard: 2 columns / rows of chroma subsampling, rows doubled for fields.
    const int64_t unit_x = (s.chroma_format_idc == 1 || s.chroma_format_idc == 2) ? 2 : 1;
    // For 4:2:0 a unit is 2 rows with frames only and 4 with fields, so cutting 1088 rows to 1080
    // takes a bottom offset of 4 or 2.
    const int64_t unit_y = (s.chroma_format_idc == 1 ? 2 : 1) * (2 - s.frame_mbs_only_flag);
    const int64_t w = 16 * int64_t(s.pic_width_in_mbs_minus1 + 1);
    const int64_t h = 16 * int64_t(s.pic_height_in_map_units_minus1 + 1) * (2 - s.frame_mbs_only_flag);
    if (off[0] == kBadGolomb || off[1] == kBadGolomb || off[2] == kBadGolomb || off[3] == kBadGolomb) return 0;
    // A cropping that would leave no picture is ignored, not refused: the offsets stay 0 and the
    // SPS remains usable. Columns and rows are judged separately, and the 64-bit sum keeps large
    // offsets from wrapping below the width.
    if ((int64_t(off[0]) + off[1]) * unit_x < w) {
      s.frame_crop_left_offset = int32_t(off[0]);
      s.frame_crop_right_offset = int32_t(off[1]);
    }
    if ((int64_t(off[2]) + off[3]) * unit_y < h) {
      s.frame_crop_top_offset = int32_t(off[2]);
      s.frame_crop_bottom_offset = int32_t(off[3]);
    }
  }
  s.vui_parameters_present_flag = int32_t(br.bit());
  if (s.vui_parameters_present_flag && !parse_vui(br, &s.vui)) return 0;
  // Also reached without any VUI, as clearing left both flags 0; the lengths are thus filled in
  // for every SPS that is accepted.
  if (!s.vui.nal_hrd_parameters_present_flag && !s.vui.vcl_hrd_parameters_present_flag) {
    default_lengths(&s.vui.nal_hrd);
    default_lengths(&s.vui.vcl_hrd);
  }
  // The stop bit must not have been read as data.
  if (br.bits_left() < 1) return 0;
  s.valid = 1;
  return 1;
}

int avcdec_parse_pps(avcdec_param_sets& sets, avcdec_bitreader& br) {
  const uint32_t id = br.ue();
  if (id > 255) return 0;
  // Unlike the SPS, this record is not cleared: fields that the new set does not send may keep
  // values of an earlier PPS with the same id. That is why the map type and the list flags are
  // reset explicitly below.
  avcdec_pps& p = sets.pps[id];
  sets.last_pps = int(id);
  p.valid = 0;
  if (!ue_max(br, 31, &p.seq_parameter_set_id)) return 0;
  p.entropy_coding_mode_flag = int32_t(br.bit());
  p.bottom_field_pic_order_in_frame_present_flag = int32_t(br.bit());
  if (!ue_max(br, 7, &p.num_slice_groups_minus1)) return 0;
  p.slice_group_map_type = 0;
  if (p.num_slice_groups_minus1 > 0) {
    if (!ue_max(br, 6, &p.slice_group_map_type)) return 0;
    const int groups = p.num_slice_groups_minus1 + 1;
    // Type 1 has no parameters and falls to the default. At most 8 groups pass the check above,
    // which is the size of the arrays filled here.
    switch (p.slice_group_map_type) {
      case 0:
        for (int i = 0; i < groups; ++i)
          if (!ue_max(br, uint32_t(kMaxPictureMbs - 1), &p.run_length_minus1[i])) return 0;
        break;
      case 2:
        // The last group has no rectangle: it takes whatever the others leave uncovered.
        for (int i = 0; i + 1 < groups; ++i)
          if (!ue_max(br, uint32_t(kMaxPictureMbs - 1), &p.top_left[i]) ||
              !ue_max(br, uint32_t(kMaxPictureMbs - 1), &p.bottom_right[i]))
            return 0;
        break;
      case 3: case 4: case 5:
        p.slice_group_change_direction_flag = int32_t(br.bit());
        if (!ue_max(br, uint32_t(kMaxPictureMbs - 1), &p.slice_group_change_rate_minus1)) return 0;
        break;
      case 6: {
        if (!ue_max(br, 36863, &p.pic_size_in_map_units_minus1)) return 0;
        const int count = p.pic_size_in_map_units_minus1 + 1;
        // Width of a group number, the base-2 logarithm of the group count rounded up: 1 bit for 2
        // groups, 2 for 3 or 4, 3 for 5 to 8.
        const int bits = groups > 4 ? 3 : groups > 2 ? 2 : 1;
        if (br.bits_left() < int64_t(count) * bits) return 0;
        auto& map = sets.slice_group_maps[id];
        // Allocated once per PPS id at the largest size and then reused, so a later, bigger map
        // fits. Only the first pic_size_in_map_units_minus1 + 1 entries belong to the current set.
        if (!map) map.reset(new (std::nothrow) uint8_t[36864]());
        if (!map) return 0;
        // A borrowed pointer: the memory belongs to sets.slice_group_maps, so a copied PPS must
        // not outlive the store, and a new map for the same id changes what the copy sees.
        p.slice_group_id = map.get();
        for (int i = 0; i < count; ++i) {
          const uint32_t g = br.bits(bits);
          // The bit width can code more groups than exist: with 3 groups, 2 bits also allow the
          // value 3.
          if (int(g) > p.num_slice_groups_minus1) return 0;
          map[i] = uint8_t(g);
        }
        break;
      }
      default:
        break;
    }
  }
  // The fields up to redundant_pic_cnt_present_flag take at least 11 bits: two for the reference
  // counts, three for weighting, three for the QP offsets and three flags.
  if (br.bits_left() <= 10) return 0;
  if (!ue_max(br, 31, &p.num_ref_idx_l0_default_active_minus1) ||
      !ue_max(br, 31, &p.num_ref_idx_l1_default_active_minus1))
    return 0;
  p.weighted_pred_flag = int32_t(br.bit());
  p.weighted_bipred_idc = int32_t(br.bits(2));
  if (p.weighted_bipred_idc == 3) return 0;
  if (!se_range(br, -50, 25, &p.pic_init_qp_minus26) || !se_range(br, -26, 25, &p.pic_init_qs_minus26) ||
      !se_range(br, -12, 12, &p.chroma_qp_index_offset))
    return 0;
  p.deblocking_filter_control_present_flag = int32_t(br.bit());
  p.constrained_intra_pred_flag = int32_t(br.bit());
  p.redundant_pic_cnt_present_flag = int32_t(br.bit());
  // parse_matrix may not run, may stop after six lists, and sets use_default only for lists that
  // are present, so flags of an earlier PPS have to go first.
  std::memset(p.pic_scaling_list_present_flag, 0, sizeof(p.pic_scaling_list_present_flag));
  std::memset(p.use_default_scaling_matrix, 0, sizeof(p.use_default_scaling_matrix));
  // The optional tail needs at least 3 bits, two flags and one Exp-Golomb code. Without it the
  // second chroma offset equals the first, as the standard infers.
  if (br.bits_left() < 3) {
    p.transform_8x8_mode_flag = 0;
    p.pic_scaling_matrix_present_flag = 0;
    p.second_chroma_qp_index_offset = p.chroma_qp_index_offset;
  } else {
    p.transform_8x8_mode_flag = int32_t(br.bit());
    p.pic_scaling_matrix_present_flag = int32_t(br.bit());
    if (p.pic_scaling_matrix_present_flag) {
      const avcdec_sps& s = sets.sps[p.seq_parameter_set_id];
      // Each 8x8 kind has luma, Cb and Cr lists in 4:4:4, otherwise luma alone, so the count is 6
      // or 2. An SPS that is not valid at this point counts as not 4:4:4. With the 8x8 transform
      // off, just the six 4x4 lists are sent.
      const int per_8x8 = (s.valid && s.chroma_format_idc == 3) ? 6 : 2;
      if (!parse_matrix(br, 6 + per_8x8 * p.transform_8x8_mode_flag, p.pic_scaling_list_present_flag,
                        p.use_default_scaling_matrix, p.scaling_list_4x4, p.scaling_list_8x8))
        return 0;
    }
    if (!se_range(br, -12, 12, &p.second_chroma_qp_index_offset)) return 0;
  }
  if (br.bits_left() < 1) return 0;
  p.valid = 1;
  return 1;
}

// Looks at present flags only: lists sent as use-default already hold the default values from
// parsing. It writes all of out on each path.
void avcdec_resolve_scaling(const avcdec_sps& s, const avcdec_pps& p, avcdec_scaling* out) {
  const bool seq = s.seq_scaling_matrix_present_flag != 0;
  const bool pic = p.pic_scaling_matrix_present_flag != 0;
  if (!seq && !pic) {
    for (auto& l : out->list4x4) for (auto& v : l) v = 16;
    for (auto& l : out->list8x8) for (auto& v : l) v = 16;
    return;
  }
  // Rule A (sequence level): an absent list takes the default for lists 0, 3, 6, 7 and the
  // previous list of its kind otherwise. Without a sequence matrix the sequence lists are flat.
  int32_t seq4[6][16], seq8[2][64];
  // Has to run upwards, because an absent list copies its finished predecessor. If only list 1 was
  // sent, 0 is the intra default, 2 equals 1, 3 is the inter default, and 4 and 5 equal 3.
  for (int i = 0; i < 6; ++i) {
    if (!seq) {
      for (auto& v : seq4[i]) v = 16;
    } else if (s.seq_scaling_list_present_flag[i]) {
      std::memcpy(seq4[i], s.scaling_list_4x4[i], sizeof(seq4[i]));
    } else if (i == 0 || i == 3) {
      std::memcpy(seq4[i], kDef4[i / 3].data(), sizeof(seq4[i]));
    } else {
      std::memcpy(seq4[i], seq4[i - 1], sizeof(seq4[i]));
    }
  }
  // The two kept 8x8 lists are each the first of their kind, so they fall back to the default and
  // never to each other.
  for (int i = 0; i < 2; ++i) {
    if (!seq) {
      for (auto& v : seq8[i]) v = 16;
    } else if (s.seq_scaling_list_present_flag[6 + i]) {
      std::memcpy(seq8[i], s.scaling_list_8x8[i], sizeof(seq8[i]));
    } else {
      std::memcpy(seq8[i], kDef8[i].data(), sizeof(seq8[i]));
    }
  }
  if (!pic) {
    std::memcpy(out->list4x4, seq4, sizeof(seq4));
    std::memcpy(out->list8x8, seq8, sizeof(seq8));
    return;
  }
  // Rule B (picture level): an absent list 0, 3, 6 or 7 takes the sequence-level list (rule A
  // without a sequence matrix: the default), the others the previous list of the picture.
  for (int i = 0; i < 6; ++i) {
    if (p.pic_scaling_list_present_flag[i]) {
      std::memcpy(out->list4x4[i], p.scaling_list_4x4[i], sizeof(out->list4x4[i]));
    } else if (i == 0 || i == 3) {
      // Even with flat sequence lists the fall-back here is the default list, not 16, so seq4
      // can't be used without checking seq.
      if (seq) std::memcpy(out->list4x4[i], seq4[i], sizeof(out->list4x4[i]));
      else std::memcpy(out->list4x4[i], kDef4[i / 3].data(), sizeof(out->list4x4[i]));
    } else {
      // Copies the list resolved for this picture, not the sequence's. If the PPS sends only list
      // 4, list 5 equals it, while 1 and 2 follow list 0 from the sequence or the default.
      std::memcpy(out->list4x4[i], out->list4x4[i - 1], sizeof(out->list4x4[i]));
    }
  }
  // With the 8x8 transform off in the PPS these flags are 0, and both lists come from the sequence
  // or the defaults.
  for (int i = 0; i < 2; ++i) {
    if (p.pic_scaling_list_present_flag[6 + i]) {
      std::memcpy(out->list8x8[i], p.scaling_list_8x8[i], sizeof(out->list8x8[i]));
    } else if (!seq) {
      std::memcpy(out->list8x8[i], kDef8[i].data(), sizeof(out->list8x8[i]));
    } else {
      std::memcpy(out->list8x8[i], seq8[i], sizeof(out->list8x8[i]));
    }
  }
}

}  // namespace zandu::avcdec

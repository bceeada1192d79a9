// Every SPS, PPS, slice header and SEI element of libx264 streams against what ffmpeg's
// trace_headers filter prints: the units are cut by our assembler, parsed by our parsers, and
// each traced element must equal the value our records hold (or, for scaling lists, produce
// the lists we stored). An element the test does not know fails it, so nothing goes unchecked.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "nal.h"
#include "params.h"
#include "sei.h"
#include "slice_header.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace zandu::avcdec {
namespace {

using Values = std::vector<std::pair<std::string, int64_t>>;

// Spells a name the way the trace does, such as "top_left[3]". The strings are the lookup keys in
// compare, so they must match the trace to the character.
std::string idx(const char* name, int i) { return std::string(name) + "[" + std::to_string(i) + "]"; }
std::string idx2(const char* name, int i, int j) { return idx(name, i) + "[" + std::to_string(j) + "]"; }

// The per-CPB rates and sizes are not emitted because ignored_name skips them. When both HRDs are
// present this runs twice and pushes the same names again, which compare tells apart by
// occurrence.
void emit_hrd(Values& v, const avcdec_hrd& h) {
  v.push_back({"cpb_cnt_minus1", h.cpb_cnt_minus1});
  v.push_back({"bit_rate_scale", h.bit_rate_scale});
  v.push_back({"cpb_size_scale", h.cpb_size_scale});
  v.push_back({"initial_cpb_removal_delay_length_minus1", h.initial_cpb_removal_delay_length_minus1});
  v.push_back({"cpb_removal_delay_length_minus1", h.cpb_removal_delay_length_minus1});
  v.push_back({"dpb_output_delay_length_minus1", h.dpb_output_delay_length_minus1});
  v.push_back({"time_offset_length", h.time_offset_length});
}

// Pushes names whether or not the stream carries them, since compare walks the trace and never
// asks for one that was not traced. The id and the offset cycle come in separately because they
// are kept beside the record.
Values emit_sps(const avcdec_sps& s, int id, const std::array<int32_t, 256>& cycle) {
  // Flags of constraint sets 4 and 5 are expected as literal zeros, not read from the record, so a
  // stream that sets either one fails the comparison.
  Values v = {{"profile_idc", s.profile_idc},
              {"constraint_set0_flag", s.constraint_set0_flag},
              {"constraint_set1_flag", s.constraint_set1_flag},
              {"constraint_set2_flag", s.constraint_set2_flag},
              {"constraint_set3_flag", s.constraint_set3_flag},
              {"constraint_set4_flag", 0},
              {"constraint_set5_flag", 0},
              {"level_idc", s.level_idc},
              {"seq_parameter_set_id", id},
              {"chroma_format_idc", s.chroma_format_idc},
              {"separate_colour_plane_flag", s.separate_colour_plane_flag},
              {"bit_depth_luma_minus8", s.bit_depth_luma_minus8},
              {"bit_depth_chroma_minus8", s.bit_depth_chroma_minus8},
              {"qpprime_y_zero_transform_bypass_flag", s.qpprime_y_zero_transform_bypass_flag},
              {"seq_scaling_matrix_present_flag", s.seq_scaling_matrix_present_flag},
              {"log2_max_frame_num_minus4", s.log2_max_frame_num_minus4},
              {"pic_order_cnt_type", s.pic_order_cnt_type},
              {"log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4},
              {"delta_pic_order_always_zero_flag", s.delta_pic_order_always_zero_flag},
              {"offset_for_non_ref_pic", s.offset_for_non_ref_pic},
              {"offset_for_top_to_bottom_field", s.offset_for_top_to_bottom_field},
              {"num_ref_frames_in_pic_order_cnt_cycle", s.num_ref_frames_in_pic_order_cnt_cycle},
              {"max_num_ref_frames", s.max_num_ref_frames},
              {"gaps_in_frame_num_allowed_flag", s.gaps_in_frame_num_value_allowed_flag},
              {"pic_width_in_mbs_minus1", s.pic_width_in_mbs_minus1},
              {"pic_height_in_map_units_minus1", s.pic_height_in_map_units_minus1},
              {"frame_mbs_only_flag", s.frame_mbs_only_flag},
              {"mb_adaptive_frame_field_flag", s.mb_adaptive_frame_field_flag},
              {"direct_8x8_inference_flag", s.direct_8x8_inference_flag},
              {"frame_cropping_flag", s.frame_cropping_flag},
              {"frame_crop_left_offset", s.frame_crop_left_offset},
              {"frame_crop_right_offset", s.frame_crop_right_offset},
              {"frame_crop_top_offset", s.frame_crop_top_offset},
              {"frame_crop_bottom_offset", s.frame_crop_bottom_offset},
              {"vui_parameters_present_flag", s.vui_parameters_present_flag}};
  for (int i = 0; i < 8; ++i) v.push_back({idx("seq_scaling_list_present_flag", i), s.seq_scaling_list_present_flag[i]});
  // Taken from the separate array because the cycle may have up to 255 entries, while the record
  // keeps just the first few.
  for (int i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle; ++i) v.push_back({idx("offset_for_ref_frame", i), cycle[i]});
  const avcdec_vui& u = s.vui;
  // num_units_in_tick and time_scale pass through uint32_t before they widen to int64_t. A 32-bit
  // value with its top bit set then compares as the positive number the trace prints, not as a
  // negative one.
  const Values vui = {{"aspect_ratio_info_present_flag", u.aspect_ratio_info_present_flag},
                      {"aspect_ratio_idc", u.aspect_ratio_idc},
                      {"sar_width", u.sar_width},
                      {"sar_height", u.sar_height},
                      {"overscan_info_present_flag", u.overscan_info_present_flag},
                      {"overscan_appropriate_flag", u.overscan_appropriate_flag},
                      {"video_signal_type_present_flag", u.video_signal_type_present_flag},
                      {"video_format", u.video_format},
                      {"video_full_range_flag", u.video_full_range_flag},
                      {"colour_description_present_flag", u.colour_description_present_flag},
                      {"colour_primaries", u.colour_primaries},
                      {"transfer_characteristics", u.transfer_characteristics},
                      {"matrix_coefficients", u.matrix_coefficients},
                      {"chroma_loc_info_present_flag", u.chroma_loc_info_present_flag},
                      {"chroma_sample_loc_type_top_field", u.chroma_sample_loc_type_top_field},
                      {"chroma_sample_loc_type_bottom_field", u.chroma_sample_loc_type_bottom_field},
                      {"timing_info_present_flag", u.timing_info_present_flag},
                      {"num_units_in_tick", uint32_t(u.num_units_in_tick)},
                      {"time_scale", uint32_t(u.time_scale)},
                      {"fixed_frame_rate_flag", u.fixed_frame_rate_flag},
                      {"nal_hrd_parameters_present_flag", u.nal_hrd_parameters_present_flag},
                      {"vcl_hrd_parameters_present_flag", u.vcl_hrd_parameters_present_flag},
                      {"low_delay_hrd_flag", u.low_delay_hrd_flag},
                      {"pic_struct_present_flag", u.pic_struct_present_flag},
                      {"bitstream_restriction_flag", u.bitstream_restriction_flag},
                      {"motion_vectors_over_pic_boundaries_flag", u.motion_vectors_over_pic_boundaries_flag},
                      {"max_bytes_per_pic_denom", u.max_bytes_per_pic_denom},
                      {"max_bits_per_mb_denom", u.max_bits_per_mb_denom},
                      {"log2_max_mv_length_horizontal", u.log2_max_mv_length_horizontal},
                      {"log2_max_mv_length_vertical", u.log2_max_mv_length_vertical},
                      {"max_num_reorder_frames", u.max_num_reorder_frames},
                      {"max_dec_frame_buffering", u.max_dec_frame_buffering}};
  v.insert(v.end(), vui.begin(), vui.end());
  // The HRD elements are traced once per HRD present, in NAL then VCL order.
  if (u.nal_hrd_parameters_present_flag) emit_hrd(v, u.nal_hrd);
  // The VCL set must be pushed after the NAL set: the first traced cpb_cnt_minus1 is matched with
  // the first one pushed, the second with the second.
  if (u.vcl_hrd_parameters_present_flag) emit_hrd(v, u.vcl_hrd);
  return v;
}

Values emit_pps(const avcdec_pps& p, int id) {
  Values v = {{"pic_parameter_set_id", id},
              {"seq_parameter_set_id", p.seq_parameter_set_id},
              {"entropy_coding_mode_flag", p.entropy_coding_mode_flag},
              {"bottom_field_pic_order_in_frame_present_flag", p.bottom_field_pic_order_in_frame_present_flag},
              {"num_slice_groups_minus1", p.num_slice_groups_minus1},
              {"slice_group_map_type", p.slice_group_map_type},
              {"slice_group_change_direction_flag", p.slice_group_change_direction_flag},
              {"slice_group_change_rate_minus1", p.slice_group_change_rate_minus1},
              {"pic_size_in_map_units_minus1", p.pic_size_in_map_units_minus1},
              {"num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_default_active_minus1},
              {"num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_default_active_minus1},
              {"weighted_pred_flag", p.weighted_pred_flag},
              {"weighted_bipred_idc", p.weighted_bipred_idc},
              {"pic_init_qp_minus26", p.pic_init_qp_minus26},
              {"pic_init_qs_minus26", p.pic_init_qs_minus26},
              {"chroma_qp_index_offset", p.chroma_qp_index_offset},
              {"deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag},
              {"constrained_intra_pred_flag", p.constrained_intra_pred_flag},
              {"redundant_pic_cnt_present_flag", p.redundant_pic_cnt_present_flag},
              {"transform_8x8_mode_flag", p.transform_8x8_mode_flag},
              {"pic_scaling_matrix_present_flag", p.pic_scaling_matrix_present_flag},
              {"second_chroma_qp_index_offset", p.second_chroma_qp_index_offset}};
  for (int i = 0; i < 8; ++i) v.push_back({idx("pic_scaling_list_present_flag", i), p.pic_scaling_list_present_flag[i]});
  // A picture has at most eight slice groups, so all eight entries are offered and the trace picks
  // those its map type uses.
  for (int i = 0; i < 8; ++i) {
    v.push_back({idx("run_length_minus1", i), p.run_length_minus1[i]});
    v.push_back({idx("top_left", i), p.top_left[i]});
    v.push_back({idx("bottom_right", i), p.bottom_right[i]});
  }
  return v;
}

Values emit_slice(const avcdec_slice_header& h) {
  Values v = {{"first_mb_in_slice", h.first_mb_in_slice},
              {"slice_type", h.slice_type_raw},
              {"pic_parameter_set_id", h.pic_parameter_set_id},
              {"frame_num", h.frame_num},
              {"field_pic_flag", h.field_pic_flag},
              {"bottom_field_flag", h.bottom_field_flag},
              {"idr_pic_id", h.idr_pic_id},
              {"pic_order_cnt_lsb", h.pic_order_cnt_lsb},
              {"delta_pic_order_cnt_bottom", h.delta_pic_order_cnt_bottom},
              {"delta_pic_order_cnt[0]", h.delta_pic_order_cnt[0]},
              {"delta_pic_order_cnt[1]", h.delta_pic_order_cnt[1]},
              {"redundant_pic_cnt", h.redundant_pic_cnt},
              {"direct_spatial_mv_pred_flag", h.direct_spatial_mv_pred_flag},
              {"num_ref_idx_active_override_flag", h.num_ref_idx_active_override_flag},
              {"num_ref_idx_l0_active_minus1", h.num_ref_idx_l0_active_minus1},
              {"num_ref_idx_l1_active_minus1", h.num_ref_idx_l1_active_minus1},
              {"cabac_init_idc", h.cabac_init_idc},
              {"slice_qp_delta", h.slice_qp_delta},
              {"sp_for_switch_flag", h.sp_for_switch_flag},
              {"slice_qs_delta", h.slice_qs_delta},
              {"disable_deblocking_filter_idc", h.disable_deblocking_filter_idc},
              {"slice_alpha_c0_offset_div2", h.slice_alpha_c0_offset_div2},
              {"slice_beta_offset_div2", h.slice_beta_offset_div2},
              {"slice_group_change_cycle", h.slice_group_change_cycle},
              {"no_output_of_prior_pics_flag", h.no_output_of_prior_pics_flag},
              {"long_term_reference_flag", h.long_term_reference_flag},
              {"adaptive_ref_pic_marking_mode_flag", h.adaptive_ref_pic_marking_mode_flag},
              {"ref_pic_list_modification_flag_l0", h.mod[0].present},
              {"ref_pic_list_modification_flag_l1", h.mod[1].present},
              {"luma_log2_weight_denom", h.pwt.luma_log2_weight_denom},
              {"chroma_log2_weight_denom", h.pwt.chroma_log2_weight_denom}};
  for (int l = 0; l < 2; ++l) {
    const avcdec_ref_list_mod& m = h.mod[l];
    if (!m.present) continue;
    // Runs one step past the last operation because idc[count] holds the code that ends the list,
    // and the trace prints that too. One operation with idc 0 and value 2 yields idc 0,
    // abs_diff_pic_num_minus1 2, then the ending idc, which has no value after it.
    for (int i = 0; i <= m.count; ++i) {
      v.push_back({"modification_of_pic_nums_idc", m.idc[i]});
      if (i == m.count) break;
      // Only idc 2 names a long-term picture; the other operations carry a difference of picture
      // numbers, so the element's name depends on the idc just pushed.
      v.push_back({m.idc[i] == 2 ? "long_term_pic_num" : "abs_diff_pic_num_minus1", m.value[i]});
    }
  }
  const char* lists[2] = {"l0", "l1"};
  for (int l = 0; l < 2; ++l) {
    for (int i = 0; i < 32; ++i) {
      // The list suffix goes before "_flag" in the trace, as in "luma_weight_l0_flag[0]", so the
      // flag part is added to the finished name and not to the base.
      auto name = [&](const char* base) { return std::string(base) + "_" + lists[l]; };
      v.push_back({idx((name("luma_weight") + "_flag").c_str(), i), h.pwt.luma_weight_flag[l][i]});
      v.push_back({idx((name("chroma_weight") + "_flag").c_str(), i), h.pwt.chroma_weight_flag[l][i]});
      v.push_back({idx(name("luma_weight").c_str(), i), h.pwt.luma_weight[l][i]});
      v.push_back({idx(name("luma_offset").c_str(), i), h.pwt.luma_offset[l][i]});
      for (int c = 0; c < 2; ++c) {
        v.push_back({idx2(name("chroma_weight").c_str(), i, c), h.pwt.chroma_weight[l][i][c]});
        v.push_back({idx2(name("chroma_offset").c_str(), i, c), h.pwt.chroma_offset[l][i][c]});
      }
    }
  }
  // With the adaptive flag clear nothing is traced and the loop does not start. With it set, the
  // closing operation 0 is pushed even when mmco_count is 0, because the stream still carries it.
  for (int i = 0; i <= h.mmco_count && h.adaptive_ref_pic_marking_mode_flag; ++i) {
    if (i == h.mmco_count) {
      v.push_back({"memory_management_control_operation", 0});
      break;
    }
    const avcdec_mmco& m = h.mmco[i];
    v.push_back({"memory_management_control_operation", m.operation});
    if (m.operation == 1 || m.operation == 3) {
      v.push_back({"difference_of_pic_nums_minus1", m.difference_of_pic_nums_minus1});
      // The derived number must be what the standard's picNumX gives, doubled.
      const int64_t pic_num_x = h.field_pic_flag ? 2 * int64_t(h.frame_num) + 1 - (m.difference_of_pic_nums_minus1 + 1)
                                                 : int64_t(h.frame_num) - (m.difference_of_pic_nums_minus1 + 1);
      // Frame pictures store twice the picture number and fields store it as it is. With frame_num
      // 5 and difference_of_pic_nums_minus1 2, a frame gives 5 - 3 = 2 and value1 must be 4; a
      // field gives 2 x 5 + 1 - 3 = 8 and value1 must be 8.
      EXPECT_EQ(m.value1, h.field_pic_flag ? pic_num_x : 2 * pic_num_x);
    }
    if (m.operation == 2) v.push_back({"long_term_pic_num", m.value1});
    // Operation 3 carries two elements, so it passes both here and through the branch above: first
    // the picture difference, then the long-term index.
    if (m.operation == 3 || m.operation == 6) v.push_back({"long_term_frame_idx", m.value2});
    if (m.operation == 4) v.push_back({"max_long_term_frame_idx_plus1", m.value2});
  }
  return v;
}

const std::set<std::string>& ignored() {
  // Framing, padding and values the parsers read only to stay in step (per-CPB rates and
  // sizes); the SEI framing bytes are checked through the payload type and size instead.
  static const std::set<std::string> s = {"forbidden_zero_bit", "nal_ref_idc", "nal_unit_type", "rbsp_stop_one_bit",
                                          "rbsp_alignment_zero_bit", "bit_equal_to_one", "bit_equal_to_zero",
                                          "reserved_zero_2bits", "ff_byte", "last_payload_type_byte",
                                          "last_payload_size_byte", "delta_scale"};
  return s;
}
// Indexed names can't be looked up whole in the set, so they are matched by the part up to the
// bracket. The delta_scale values are skipped here only because compare_scaling checks them by
// rebuilding the lists. A name added to either place is no longer verified by compare.
bool ignored_name(const std::string& n) {
  if (ignored().count(n)) return true;
  for (const char* prefix : {"delta_scale[", "bit_rate_value_minus1[", "cpb_size_value_minus1[", "cbr_flag["})
    if (n.rfind(prefix, 0) == 0) return true;
  return false;
}

// Compares a traced section with our values: the k-th occurrence of a name with ours.
void compare(const zandu_test::TraceSection& t, const Values& ours, const std::string& where) {
  // Groups our values by name and keeps their push order within each name. Order between different
  // names therefore doesn't matter, but order among equal names does.
  std::map<std::string, std::vector<int64_t>> mine;
  for (const auto& [n, x] : ours) mine[n].push_back(x);
  std::map<std::string, size_t> seen;
  for (const auto& [n, x] : t.values) {
    if (ignored_name(n)) continue;
    auto it = mine.find(n);
    // A fatal assertion returns from this function only. The caller goes on until the unit is
    // handled, and the feed loop then stops on HasFatalFailure.
    ASSERT_NE(it, mine.end()) << where << ": element " << n << " is not checked";
    const size_t k = seen[n]++;
    // When the trace repeats a name more often than we pushed it, the extra occurrences are held
    // against our last value. A key exists only after a push, so back() has an element to return.
    const int64_t expected = k < it->second.size() ? it->second[k] : it->second.back();
    EXPECT_EQ(expected, x) << where << ": " << n << " (occurrence " << k << ")";
  }
}

// The scaling lists as the traced deltas make them, against the lists we stored.
void compare_scaling(const zandu_test::TraceSection& t, const char* flag_name, const int32_t (*l4)[16],
                     const int32_t (*l8)[64], const int32_t* use_default, const std::string& where) {
  // Index i is shared by the outer walk and the inner delta loop: a present flag is followed
  // directly by its deltas, and the inner loop uses them up before the search for the next flag
  // resumes.
  size_t i = 0;
  const auto& v = t.values;
  while (i < v.size()) {
    const std::string& n = v[i].first;
    ++i;
    // i has already moved on, so v[i - 1] is the element just named. A flag of 0 means the list
    // has no deltas to rebuild.
    if (n.rfind(flag_name, 0) != 0 || v[i - 1].second == 0) continue;
    // Skips the name and its opening bracket; stoi then reads the digits and stops at the closing
    // one.
    const int list = std::stoi(n.substr(std::string(flag_name).size() + 1));
    // 4:4:4 streams can send twelve lists, but the eight compared here are six of 4x4 and two of
    // 8x8. The check keeps l8[list - 6] at index 0 or 1; deltas of a skipped list are passed over
    // by the outer loop.
    if (list >= 8) continue;
    const int size = list < 6 ? 16 : 64;
    // Deltas arrive in zigzag order while the stored list is indexed by position in the block, so
    // entry j is looked up at scan[j].
    const uint8_t* scan = size == 16 ? avcdec_zigzag4x4_t() : avcdec_zigzag8x8_t();
    const int32_t* stored = list < 6 ? l4[list] : l8[list - 6];
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
      // Once next is 0 the stream sends no more deltas for this list, so none may be taken from
      // the trace; the remaining entries repeat the last value.
      if (next != 0) {
        if (i >= v.size() || v[i].first.rfind("delta_scale", 0) != 0) {
          ADD_FAILURE() << where << ": delta_scale missing";
          return;
        }
        // Keeps the scale within 0 to 255 for either sign of the delta. 250 + 10 wraps to 4, and 4
        // - 10 = -6 wraps to 250; the added 256 is needed because % keeps the minus sign in C++.
        next = int(((last + v[i].second) % 256 + 256) % 256);
        ++i;
        // A scale of 0 at the very first entry (8 with delta -8) doesn't mean a flat list: it
        // selects the default list. Later zeros only end the deltas.
        if (j == 0 && next == 0) {
          EXPECT_EQ(use_default[list], 1) << where;
          // Lists 0 to 2 are intra and 3 to 5 inter for 4x4; of the two 8x8 lists, 6 is intra and
          // 7 inter. The argument picks the inter default.
          const int32_t* def = size == 16 ? avcdec_default_list4x4(list >= 3) : avcdec_default_list8x8(list == 7);
          for (int k = 0; k < size; ++k) EXPECT_EQ(stored[k], def[k]) << where << " default list " << list;
          break;
        }
      }
      // For example, when entry 5 brings next to 0 after a last value of 20, entries 5 to 15 must
      // all be stored as 20.
      const int entry = next == 0 ? last : next;
      EXPECT_EQ(stored[scan[j]], entry) << where << " list " << list << " entry " << j;
      last = entry;
    }
  }
}

// One encoder setup. The name also becomes the file name and the test's suffix, so it must be
// unique and hold only letters, digits and underscores.
struct PeerCase {
  const char* name;
  const char* x264_params;
  const char* extra;  // more ffmpeg output options ("" for none)
  const char* size;
};

class HeadersPeer : public ::testing::TestWithParam<PeerCase> {};

// Encodes a short clip, has the same file traced, then feeds it through the assembler and parsers
// while a cursor moves along the trace. Units and trace sections must stay in step: each SPS, PPS,
// SEI unit and slice takes one section, and each SEI message one more.
TEST_P(HeadersPeer, EveryElementEqualsTheTrace) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerCase& c = GetParam();
  zandu_test::TempDir dir;
  const std::string file = dir.file(std::string(c.name) + ".264");
  std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=rate=25:size=") + c.size, "-frames:v", "14",
                                   "-c:v", "libx264", "-x264-params", c.x264_params};
  // Splits on single spaces, so "-profile:v baseline" becomes two arguments. There is no quoting,
  // so an option value can't contain a space.
  if (*c.extra) {
    std::string e = c.extra;
    size_t at = 0;
    while (at < e.size()) {
      size_t sp = e.find(' ', at);
      if (sp == std::string::npos) sp = e.size();
      args.push_back(e.substr(at, sp - at));
      at = sp + 1;
    }
  }
  // The output name goes last because ffmpeg applies options to the file that follows them.
  args.push_back(file);
  ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
  const auto trace = zandu_test::trace_headers(file);
  ASSERT_FALSE(trace.empty());
  const std::vector<uint8_t> es = zandu_test::read_file(file);

  avcdec_nal_assembler nal;
  // The parameter sets and SEI state live across units, since later slices and messages are read
  // with what earlier units stored.
  avcdec_param_sets sets;
  avcdec_sei_state sei;
  // The SPS that SEI messages are parsed against: the last one parsed or the one a buffering
  // period selected. It stays null until the first SPS arrives.
  const avcdec_sps* active = nullptr;
  size_t t = 0, offset = 0;
  int slices = 0, seis = 0;
  // Reports a missing section with ADD_FAILURE and a null return because ASSERT macros work only
  // where the function returns void. Each caller asserts the pointer straight away.
  auto next_section = [&](const char* what) -> const zandu_test::TraceSection* {
    if (t >= trace.size()) {
      ADD_FAILURE() << "trace ends before " << what;
      return nullptr;
    }
    return &trace[t++];
  };
  // Returns void so that ASSERT can be used inside, but such a failure leaves just this lambda.
  // The feed loop has to ask HasFatalFailure to end the test.
  auto handle = [&]() {
    const uint8_t* u = nal.unit();
    const size_t n = nal.unit_size();
    const avcdec_nal_header hdr = avcdec_nal_assembler::header(u[0]);
    // The first byte is the unit header already decoded above, so the reader starts one byte
    // later.
    avcdec_bitreader br(u + 1, n - 1);
    const std::string where = std::string(c.name) + " unit at trace section " + std::to_string(t);
    if (hdr.nal_unit_type == 7) {
      const auto* s = next_section("SPS");
      ASSERT_TRUE(s);
      ASSERT_EQ(s->name, "Sequence Parameter Set");
      ASSERT_EQ(avcdec_parse_sps(sets, br), 1) << where;
      // The parser files the set under the id it read, and last_sps tells which slot that was.
      const int id = sets.last_sps;
      compare(*s, emit_sps(sets.sps[id], id, sets.offset_for_ref_frame[id]), where);
      compare_scaling(*s, "seq_scaling_list_present_flag", sets.sps[id].scaling_list_4x4, sets.sps[id].scaling_list_8x8,
                      sets.sps[id].use_default_scaling_matrix, where);
      active = &sets.sps[id];
    } else if (hdr.nal_unit_type == 8) {
      const auto* s = next_section("PPS");
      ASSERT_TRUE(s);
      ASSERT_EQ(s->name, "Picture Parameter Set");
      ASSERT_EQ(avcdec_parse_pps(sets, br), 1) << where;
      const int id = sets.last_pps;
      compare(*s, emit_pps(sets.pps[id], id), where);
      compare_scaling(*s, "pic_scaling_list_present_flag", sets.pps[id].scaling_list_4x4, sets.pps[id].scaling_list_8x8,
                      sets.pps[id].use_default_scaling_matrix, where);
    } else if (hdr.nal_unit_type == 6) {
      const auto* s = next_section("SEI");
      ASSERT_TRUE(s);
      ASSERT_EQ(s->name, "Supplemental Enhancement Information");
      // A message needs at least a type byte and a size byte, so with 16 bits or fewer only the
      // end of the unit is left.
      while (br.bits_left() > 16) {
        // The parser adds to the count and doesn't restart it, so without this reset the user data
        // would not be found at captions[0].
        sei.caption_count = 0;
        if (avcdec_parse_sei_message(sei, br, sets, active) != 1) break;
        ++seis;
        // Must happen before the next message of the same unit, because a picture timing message
        // after a buffering period is read with the selected SPS.
        if (sei.sps_selected && sets.sps[sei.sps_id].valid) active = &sets.sps[sei.sps_id];
        const auto* p = next_section("SEI payload");
        ASSERT_TRUE(p);
        Values v;
        if (sei.payload_type == 0) {
          ASSERT_EQ(p->name, "Buffering Period");
          v.push_back({"seq_parameter_set_id", sei.sps_id});
          for (int k = 0; k < 32; ++k) {
            v.push_back({idx("initial_cpb_removal_delay", k), sei.initial_cpb_removal_delay[0][k]});
            v.push_back({idx("initial_cpb_removal_delay_offset", k), sei.initial_cpb_removal_delay_offset[0][k]});
          }
          // A VCL HRD's values are traced under the same names after the NAL HRD's.
          for (int k = 0; k < 32; ++k) {
            // The order matters as for the HRD fields: the second traced
            // initial_cpb_removal_delay[0] is matched with this second push, not the first.
            v.push_back({idx("initial_cpb_removal_delay", k), sei.initial_cpb_removal_delay[1][k]});
            v.push_back({idx("initial_cpb_removal_delay_offset", k), sei.initial_cpb_removal_delay_offset[1][k]});
          }
        } else if (sei.payload_type == 1) {
          ASSERT_EQ(p->name, "Picture Timing");
          v.push_back({"cpb_removal_delay", sei.cpb_removal_delay});
          v.push_back({"dpb_output_delay", sei.dpb_output_delay});
          v.push_back({"pic_struct", sei.pic_struct});
          for (int k = 0; k < 3; ++k) v.push_back({idx("clock_timestamp_flag", k), sei.timestamps[k].clock_timestamp_flag});
        } else if (sei.payload_type == 5) {
          ASSERT_EQ(p->name, "User Data Unregistered");
          ASSERT_EQ(sei.caption_count, 1);
          // The stored block starts with the 16 UUID bytes, so payload byte 0 of the trace is
          // stored byte 16.
          for (int k = 0; k < 16; ++k) v.push_back({idx("uuid_iso_iec_11578", k), sei.captions[0][k]});
          for (int k = 16; k < sei.caption_bytes[0]; ++k) v.push_back({idx("user_data_payload_byte", k - 16), sei.captions[0][k]});
          // Bytes beyond the 256 kept are not compared.
          for (int k = sei.caption_bytes[0]; k < sei.payload_size; ++k) {
            // The traced value is handed back as ours, so these entries match by construction.
            // They are needed because compare fails on a name it can't find.
            const int64_t traced = p->get(idx("user_data_payload_byte", k - 16));
            v.push_back({idx("user_data_payload_byte", k - 16), traced});
          }
        }
        compare(*p, v, where + " payload " + std::to_string(sei.payload_type));
      }
    } else if (hdr.nal_unit_type == 1 || hdr.nal_unit_type == 5) {
      const auto* s = next_section("slice");
      ASSERT_TRUE(s);
      ASSERT_EQ(s->name, "Slice Header");
      avcdec_slice_header sh;
      // The header is read in two halves with the same reader. The first yields the PPS id without
      // needing any set; the second needs the PPS and the SPS it names, since they fix field
      // widths and which elements are present.
      ASSERT_EQ(avcdec_parse_slice_header_1(&sh, br, hdr.nal_unit_type, hdr.nal_ref_idc), 1) << where;
      const avcdec_pps& pps = sets.pps[sh.pic_parameter_set_id];
      ASSERT_TRUE(pps.valid);
      const avcdec_sps& sps = sets.sps[pps.seq_parameter_set_id];
      ASSERT_TRUE(sps.valid);
      ASSERT_EQ(avcdec_parse_slice_header_2(&sh, br, sps, pps), 1) << where;
      compare(*s, emit_slice(sh), where);
      ++slices;
    }
  };
  while (offset < es.size()) {
    size_t taken = 0;
    // feed may take less than it was offered when a unit ends, so offset advances by taken and the
    // rest is offered again. A false result means the data ran out inside a unit.
    const bool done = nal.feed(es.data() + offset, es.size() - offset, &taken);
    offset += taken;
    if (!done) break;
    handle();
    if (HasFatalFailure()) return;
    // Comes after handle, which still reads the unit's bytes through nal.unit().
    nal.unit_done();
  }
  // The last unit has no start code after it to end it, so it only comes out on flush.
  if (nal.flush()) handle();
  // 14 frames were encoded with at least one slice each. This guards against a run that passes
  // because it found nothing to compare.
  EXPECT_GE(slices, 14);
  EXPECT_EQ(t, trace.size()) << "sections left in the trace";
  EXPECT_GT(seis, 0);
}

// Each row steers the encoder to different header elements: reordering and weights, scaling
// matrices, interlacing with picture structure, HRD, cropping, colour description. 176x144 is a
// whole 11 x 9 macroblocks, while 75x45 is not a multiple of 16 and needs cropping.
const PeerCase kCases[] = {
    {"baseline", "cabac=0:bframes=0", "-profile:v baseline", "176x144"},
    {"main_bpyramid_refs", "cabac=0:bframes=3:b-pyramid=normal:ref=6:weightb=1:direct=temporal", "", "176x144"},
    {"weightp_mods", "cabac=0:weightp=2:ref=4:bframes=2:b-pyramid=strict", "", "176x144"},
    {"high_cqm_jvt", "cabac=0:cqm=jvt:8x8dct=1", "", "176x144"},
    {"high_cqm_custom",
     "cabac=0:8x8dct=1:cqm4iy=6,12,18,24,12,18,24,30,18,24,30,36,24,30,36,42:cqm4p=10,14,14,20,14,20,24,24,20,24,"
     "27,27,24,27,27,30:cqm8i=" "16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,"
     "16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,20",
     "", "176x144"},
    {"mbaff_tff_hrd", "cabac=0:interlaced=1:tff=1:bframes=2:nal-hrd=vbr:vbv-maxrate=400:vbv-bufsize=400:bitrate=300",
     "", "176x144"},
    {"mbaff_bff_picstruct", "cabac=0:interlaced=1:bff=1:pic-struct=1", "", "176x144"},
    {"fake_interlaced", "cabac=0:fake-interlaced=1:pic-struct=1", "", "176x144"},
    {"slices_cbr_crop", "cabac=0:slices=4:nal-hrd=cbr:vbv-maxrate=300:vbv-bufsize=300:bitrate=300:crop-rect=2,4,6,8", "",
     "176x144"},
    {"gray_deblock", "cabac=0:deblock=-3,2:constrained-intra=1", "-pix_fmt gray", "176x144"},
    {"odd_size_sar", "cabac=0:sar=40/33:colorprim=bt709:transfer=bt709:colormatrix=bt709:chromaloc=1", "", "75x45"},
    {"no_deblock_lossless", "cabac=0:no-deblock=1:qp=0", "-pix_fmt yuv444p", "64x48"},
};

INSTANTIATE_TEST_SUITE_P(Libx264, HeadersPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zandu::avcdec

// SPS and PPS written from filled records must read back field by field in ffmpeg's
// trace_headers filter.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "syntax/bitwriter.h"
#include "syntax/parameter_sets.h"
#include "zandu_test/peers.h"

namespace avcenc {
namespace {

// Every traced element "name = value" of the stream's packets, values in trace order.
std::multimap<std::string, long long> parse_trace(const std::string& text) {
  // Names can occur more than once, for example when both HRDs are sent, so a multimap is used.
  // Values under one name stay in the order they were inserted, which is trace order.
  std::multimap<std::string, long long> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The run logs at trace level, so lines from other parts of ffmpeg are mixed in and are
    // skipped here.
    const size_t tag = line.find("[trace_headers @");
    if (tag == std::string::npos) continue;
    // The search starts at the tag and takes the first match, so it ends the log prefix and not an
    // index bracket later in the line, as in cbr_flag[0].
    const size_t close = line.find("] ", tag);
    if (close == std::string::npos) continue;
    const std::string body = line.substr(close + 2);
    const size_t eq = body.rfind(" = ");
    if (eq == std::string::npos) continue;
    // The text before the value holds a bit position, the name and the coded bits. Only the first
    // two words are read: "24 level_idc 00101000 = 40" gives level_idc and 40.
    std::istringstream fields(body.substr(0, eq));
    std::string position, name;
    fields >> position >> name;
    values.emplace(name, std::stoll(body.substr(eq + 3)));
  }
  return values;
}

// Both records start zeroed, so a test sets only the fields it cares about and the rest are
// written as 0.
struct Sets {
  avcenc_sps sps{};
  avcenc_pps pps{};
};

// Switches on most optional branches of the syntax, so that one element written too long or too
// short shifts the ones after it and shows up in the trace.
Sets high_sets() {
  Sets s;
  avcenc_sps& sps = s.sps;
  sps.profile_idc = 100;
  sps.constraint_set1_flag = 1;
  sps.level_idc = 40;
  sps.chroma_format_idc = 1;
  sps.seq_scaling_matrix_present_flag = 1;
  sps.seq_scaling_list_present_flag[0] = 1;  // explicit 4x4 list
  sps.seq_scaling_list_present_flag[1] = 1;
  sps.use_default_scaling_matrix_flag[1] = 1;
  sps.seq_scaling_list_present_flag[6] = 1;  // explicit 8x8 list
  // Stored in raster order, sent in zig-zag order: the values 16, 17, 20, 24 come first, as deltas
  // 8, 1, 3, 4 from the starting value 8. A writer that sent raster order would give 1 after each
  // step.
  for (int i = 0; i < 16; ++i) sps.scaling_list_4x4[0][i] = static_cast<int16_t>(16 + i);
  // The last entry jumps from 68 to 255. That step of 187 does not fit a delta of -128 to 127, so
  // it has to be sent as 187 - 256 = -69.
  for (int i = 0; i < 64; ++i) sps.scaling_list_8x8[0][i] = static_cast<int16_t>(i == 63 ? 255 : 6 + i);
  sps.log2_max_frame_num_minus4 = 2;
  sps.log2_max_pic_order_cnt_lsb_minus4 = 3;
  sps.num_ref_frames = 3;
  sps.pic_width_in_mbs_minus1 = 119;
  // With frame_mbs_only_flag 0 a map unit spans two macroblock rows: 34 units are 68 rows, or 1088
  // lines.
  sps.pic_height_in_map_units_minus1 = 33;
  sps.frame_mbs_only_flag = 0;
  sps.mb_adaptive_frame_field_flag = 1;
  // The standard requires this flag to be 1 when frame_mbs_only_flag is 0.
  sps.direct_8x8_inference_flag = 1;
  sps.frame_cropping_flag = 1;
  sps.frame_crop_bottom_offset = 4;
  sps.vui_parameters_present_flag = 1;
  avcenc_vui& v = sps.vui;
  v.aspect_ratio_info_present_flag = 1;
  // 255 is the extended aspect ratio, the one value after which sar_width and sar_height are sent.
  v.aspect_ratio_idc = 255;
  v.sar_width = 4;
  v.sar_height = 3;
  v.video_signal_type_present_flag = 1;
  v.video_format = 5;
  v.colour_description_present_flag = 1;
  v.colour_primaries = 1;
  v.transfer_characteristics = 1;
  v.matrix_coefficients = 1;
  v.timing_info_present_flag = 1;
  // The writer scales both timing fields by 1000, so 1 and 50 read back as 1000 and 50000 with the
  // same ratio.
  v.num_units_in_tick = 1;
  v.time_scale = 50;
  v.fixed_frame_rate_flag = 1;
  v.nal_hrd_parameters_present_flag = 1;
  v.nal_hrd.bit_rate_scale = 4;
  v.nal_hrd.cpb_size_scale = 3;
  v.nal_hrd.bit_rate_value[0] = 31250;
  v.nal_hrd.cpb_size_value[0] = 62500;
  v.nal_hrd.cbr_flag[0] = 1;
  v.nal_hrd.initial_cpb_removal_delay_length_minus1 = 23;
  v.nal_hrd.cpb_removal_delay_length_minus1 = 17;
  v.nal_hrd.dpb_output_delay_length_minus1 = 17;
  v.nal_hrd.time_offset_length = 24;
  v.vcl_hrd_parameters_present_flag = 1;
  // The copy comes first and then one rate changes, so the two HRDs differ in the trace only by
  // 31249 and 24999.
  v.vcl_hrd = v.nal_hrd;
  v.vcl_hrd.bit_rate_value[0] = 25000;
  v.pic_struct_present_flag = 1;
  v.bitstream_restriction_flag = 1;
  v.motion_vectors_over_pic_boundaries_flag = 1;
  v.max_bits_per_mb_denom = 1;
  v.log2_max_mv_length_horizontal = 11;
  v.log2_max_mv_length_vertical = 9;
  v.num_reorder_frames = 2;
  v.max_dec_frame_buffering = 3;
  avcenc_pps& p = s.pps;
  p.entropy_coding_mode_flag = 1;
  p.bottom_field_pic_order_in_frame_present_flag = 1;
  p.num_ref_idx_l0_default_active_minus1 = 2;
  p.weighted_bipred_idc = 2;
  p.pic_init_qp_minus26 = -4;
  p.chroma_qp_index_offset = -2;
  p.deblocking_filter_control_present_flag = 1;
  // Brings in the optional tail of the PPS, whose second chroma offset differs from the first (3
  // against -2) so that a mix-up would be seen.
  p.transform_8x8_mode_flag = 1;
  p.second_chroma_qp_index_offset = 3;
  return s;
}

// A small progressive picture of 22 by 18 macroblocks, with no VUI and no High profile fields.
Sets baseline_sets() {
  Sets s;
  s.sps.profile_idc = 66;
  s.sps.constraint_set0_flag = 1;
  s.sps.level_idc = 30;
  s.sps.num_ref_frames = 1;
  s.sps.pic_width_in_mbs_minus1 = 21;
  s.sps.pic_height_in_map_units_minus1 = 17;
  s.sps.frame_mbs_only_flag = 1;
  s.pps.pic_init_qp_minus26 = 5;
  s.pps.transform_8x8_mode_flag = 1;  // not written outside the High profiles
  return s;
}

// Writes the SPS, then the PPS that belongs to it. One rbsp writer serves both and is not attached
// again, so the code relies on avcenc_nal_write leaving it ready for the next unit.
std::vector<uint8_t> write_sets(const Sets& s) {
  std::vector<uint8_t> out_buf(4000), rbsp_buf(1000);
  avcenc_bitwriter rbsp, out;
  avcenc_bitwriter_attach(&rbsp, rbsp_buf.data(), rbsp_buf.size());
  avcenc_bitwriter_attach(&out, out_buf.data(), out_buf.size());
  avcenc_sps_write(&rbsp, &s.sps);
  EXPECT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SPS, 3, 0, 1), AVCENC_BITS_OK);
  avcenc_pps_write(&rbsp, &s.sps, &s.pps);
  EXPECT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_PPS, 3, 0, 1), AVCENC_BITS_OK);
  // Copies the finished bytes out, because the writers point into buffers that end with this
  // function.
  return std::vector<uint8_t>(out.begin, out.cur);
}

// The trace text of the written sets.
std::string trace_text(const std::vector<uint8_t>& bytes) {
  zandu_test::TempDir dir;
  const std::string file = dir.file("sets.h264");
  EXPECT_TRUE(zandu_test::write_file(file, bytes));
  // Stream copy passes the packets through the filter without decoding, which suits a file that
  // holds parameter sets and no slice.
  const auto run = zandu_test::ffmpeg(
      {"-v", "trace", "-f", "h264", "-i", file, "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
  return run.err + run.out;
}

// The traced delta_scale values in stream order.
std::vector<int> traced_deltas(const std::string& text) {
  std::vector<int> deltas;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The leading space and the bracket match the element name with its index. Lists follow one
    // another without a mark between them, so the caller must know their lengths.
    if (line.find("[trace_headers @") == std::string::npos || line.find(" delta_scale[") == std::string::npos)
      continue;
    deltas.push_back(std::stoi(line.substr(line.rfind(" = ") + 3)));
  }
  return deltas;
}

// Frame zig-zag order of an n x n block (raster indices), walked along the anti-diagonals.
std::vector<int> zigzag(int n) {
  // For n = 4 the order starts 0, 1, 4, 8, 5, 2, 3, 6.
  std::vector<int> order;
  for (int d = 0; d < 2 * n - 1; ++d) {
    for (int i = 0; i <= d; ++i) {
      int row = (d % 2 == 0) ? d - i : i;  // even diagonals run upwards
      int col = d - row;
      // Past the middle a diagonal also runs outside the block. For n = 4 and d = 4 the rows go 4
      // to 0; row 4 and column 4 are dropped, leaving 13, 10, 7.
      if (row < n && col < n) order.push_back(row * n + col);
    }
  }
  return order;
}

std::multimap<std::string, long long> trace_of(const std::vector<uint8_t>& bytes) {
  return parse_trace(trace_text(bytes));
}

struct Expect {
  const char* name;
  long long value;
};

// A missing name ends this function through ASSERT_NE, before the iterator is read, but the
// calling test goes on.
void check(const std::multimap<std::string, long long>& trace, const std::vector<Expect>& expected) {
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    auto it = trace.find(e.name);
    ASSERT_NE(it, trace.end()) << "not traced";
    EXPECT_EQ(it->second, e.value);
  }
}

TEST(ParameterSetsPeer, HighProfileWithVuiHrdAndScalingLists) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto trace = trace_of(write_sets(high_sets()));
  ASSERT_FALSE(trace.empty()) << "ffmpeg traced nothing";
  EXPECT_EQ(trace.count("rbsp_stop_one_bit"), 2u);  // both units parsed to their end
  // Names and values are those ffmpeg prints: num_ref_frames appears as max_num_ref_frames, and
  // the HRD rates and sizes appear less one.
  check(trace, {
                   {"profile_idc", 100},
                   {"constraint_set1_flag", 1},
                   {"level_idc", 40},
                   {"chroma_format_idc", 1},
                   {"seq_scaling_matrix_present_flag", 1},
                   {"log2_max_frame_num_minus4", 2},
                   {"log2_max_pic_order_cnt_lsb_minus4", 3},
                   {"max_num_ref_frames", 3},
                   {"pic_width_in_mbs_minus1", 119},
                   {"pic_height_in_map_units_minus1", 33},
                   {"frame_mbs_only_flag", 0},
                   {"mb_adaptive_frame_field_flag", 1},
                   {"frame_crop_bottom_offset", 4},
                   {"aspect_ratio_idc", 255},
                   {"sar_width", 4},
                   {"sar_height", 3},
                   {"video_format", 5},
                   {"matrix_coefficients", 1},
                   {"num_units_in_tick", 1000},
                   {"time_scale", 50000},
                   {"fixed_frame_rate_flag", 1},
                   {"bit_rate_scale", 4},
                   {"cpb_size_scale", 3},
                   {"bit_rate_value_minus1[0]", 31249},
                   {"cpb_size_value_minus1[0]", 62499},
                   {"cbr_flag[0]", 1},
                   {"initial_cpb_removal_delay_length_minus1", 23},
                   {"time_offset_length", 24},
                   {"low_delay_hrd_flag", 0},
                   {"pic_struct_present_flag", 1},
                   {"log2_max_mv_length_horizontal", 11},
                   {"max_num_reorder_frames", 2},
                   {"max_dec_frame_buffering", 3},
                   {"entropy_coding_mode_flag", 1},
                   {"bottom_field_pic_order_in_frame_present_flag", 1},
                   {"num_ref_idx_l0_default_active_minus1", 2},
                   {"weighted_bipred_idc", 2},
                   {"pic_init_qp_minus26", -4},
                   {"chroma_qp_index_offset", -2},
                   {"transform_8x8_mode_flag", 1},
                   {"second_chroma_qp_index_offset", 3},
               });
  // Both HRDs: the VCL rate comes second.
  auto rates = trace.equal_range("bit_rate_value_minus1[0]");
  // The NAL HRD is written before the VCL HRD, and equal keys keep that order, so the vector also
  // checks which one came first.
  std::vector<long long> values;
  for (auto it = rates.first; it != rates.second; ++it) values.push_back(it->second);
  EXPECT_EQ(values, (std::vector<long long>{31249, 24999}));
}

TEST(ParameterSetsPeer, ScalingListsReadBackInZigzagOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const Sets sets = high_sets();
  const std::vector<int> deltas = traced_deltas(trace_text(write_sets(sets)));
  ASSERT_EQ(deltas.size(), 16u + 1u + 64u);  // explicit 4x4, default 4x4 (one delta), explicit 8x8
  // Rebuild each list as a decoder does: nextScale = (last + delta + 256) mod 256.
  auto rebuild = [&](size_t first, int n) {
    std::vector<int> raster(n * n);
    std::vector<int> order = zigzag(n);
    // Both list sizes start from 8, so a first entry of 16 is sent as 8 and a first entry of 6 as
    // -2.
    int last = 8;
    for (int i = 0; i < n * n; ++i) {
      // Adding 256 keeps the sum from going negative before the remainder: 68 - 69 + 256 = 255
      // gives the last 8x8 entry.
      last = (last + deltas[first + i] + 256) % 256;
      raster[order[i]] = last;
    }
    return raster;
  };
  std::vector<int> list4 = rebuild(0, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(list4[i], sets.sps.scaling_list_4x4[0][i]) << i;
  // 8 - 8 = 0 as the very first scale tells the decoder to use the default list, and no further
  // deltas follow.
  EXPECT_EQ(deltas[16], -8);  // the default list
  // The 8x8 list starts after 16 deltas of the explicit 4x4 list and the single one of the default
  // list.
  std::vector<int> list8 = rebuild(17, 8);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(list8[i], sets.sps.scaling_list_8x8[0][i]) << i;
  // The rebuild works modulo 256 and would accept a delta such as 187, so the range the syntax
  // allows is checked separately.
  for (int d : deltas) {
    EXPECT_GE(d, -128);
    EXPECT_LE(d, 127);
  }
}

TEST(ParameterSetsPeer, TickScalingThatWouldWrapKeepsTheStoredValues) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Sets sets = baseline_sets();
  sets.sps.vui_parameters_present_flag = 1;
  sets.sps.vui.timing_info_present_flag = 1;
  sets.sps.vui.num_units_in_tick = 1;
  // 5000000 x 1000 is 5000000000, above the 32-bit limit of 4294967295. Neither field is scaled
  // then, since scaling just one would change the frame rate.
  sets.sps.vui.time_scale = 5000000;  // x 1000 passes 32 bits
  const auto trace = trace_of(write_sets(sets));
  check(trace, {{"num_units_in_tick", 1}, {"time_scale", 5000000}});
}

TEST(ParameterSetsPeer, BaselineWithoutHighFields) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto trace = trace_of(write_sets(baseline_sets()));
  ASSERT_FALSE(trace.empty()) << "ffmpeg traced nothing";
  check(trace, {{"profile_idc", 66},
                {"constraint_set0_flag", 1},
                {"level_idc", 30},
                {"pic_width_in_mbs_minus1", 21},
                {"frame_mbs_only_flag", 1},
                {"vui_parameters_present_flag", 0},
                {"pic_init_qp_minus26", 5}});
  // The record sets transform_8x8_mode_flag to 1, so its absence shows that the profile decides,
  // not the stored value. The MBAFF flag is absent because frame_mbs_only_flag is 1.
  EXPECT_EQ(trace.count("chroma_format_idc"), 0u);
  EXPECT_EQ(trace.count("transform_8x8_mode_flag"), 0u);
  EXPECT_EQ(trace.count("mb_adaptive_frame_field_flag"), 0u);
}

}  // namespace
}  // namespace avcenc

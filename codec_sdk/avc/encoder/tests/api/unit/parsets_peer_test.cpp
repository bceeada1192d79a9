// The parameter sets of every preset, PAL and NTSC, as GetParSets writes them, read back by
// ffmpeg's trace_headers field for field against the values derived for the configuration.
#include <gtest/gtest.h>

#include <vector>

#include "h264vout.h"
#include "settings/config.h"
#include "settings/config_translate.h"
#include "settings/timing.h"
#include "syntax/derive.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace avcenc {
namespace {

// Collects one row per preset and standard before tracing once: 17 presets by two standards give
// 34 rows. For row i, the bytes in stream, want_sps[i] and want_pps[i] are appended in the same
// pass, and that shared order is what later pairs the i-th traced section with its expected
// values. An added unit carrying an SPS or PPS would shift the pairing.
TEST(AvcParameterSetsPeer, EveryPresetReadsBackAsDerived) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const int32_t presets[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 64};
  std::vector<uint8_t> stream;
  std::vector<avcenc_sps> want_sps;
  std::vector<avcenc_pps> want_pps;
  for (int32_t preset : presets) {
    for (int pal : {1, 0}) {
      avc_v_settings s;
      h264OutVideoDefaults(&s, preset, pal);
      std::vector<uint8_t> buffer(AVC_V_PARSETS_MAX_BYTES);
      int32_t size = 0;
      // The call takes a non-const pointer, so it gets a copy; s stays as h264OutVideoDefaults
      // left it for the derivation below.
      avc_v_settings copy = s;
      ASSERT_EQ(h264OutVideoGetParSets(nullptr, &copy, buffer.data(), &size), 0);
      ASSERT_GT(size, 0);
      // Appends just the size bytes the call reported; the buffer itself keeps its full maximum
      // length.
      stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
      // The same derivation by hand.
      avcenc_config config;
      avcenc_picture_format format;
      avcenc_config_defaults(&config, &format);
      // The picture size goes in after avcenc_config_defaults, which is handed format as well and
      // would otherwise have the last word.
      format.Width = s.def_horizontal_size;
      format.Height = s.def_vertical_size;
      // From here each call takes what an earlier one filled: timing, then config, then the plane
      // geometry, then the SPS from the luma geometry, and last the PPS from the SPS. The order
      // cannot be changed.
      avcenc_settings_normalize_timing(&s);
      avcenc_settings_to_config(&s, &config);
      avcenc_config_normalise(&config, &format);
      plane_geometry luma, chroma, mb;
      avcenc_plane_geometry_derive(&config, &format, &luma, &chroma, &mb);
      avcenc_sps sps{};
      avcenc_pps pps{};
      avcenc_sps_derive(&config, &format, &luma, &sps);
      avcenc_pps_derive(&config, &sps, &pps);
      want_sps.push_back(sps);
      want_pps.push_back(pps);
      // An IDR slice header after the sets, so that ffmpeg hands the units out as a packet.
      std::vector<uint8_t> rbsp_buf(256), out_buf(512);
      avcenc_bitwriter rbsp, out;
      avcenc_bitwriter_attach(&rbsp, rbsp_buf.data(), rbsp_buf.size());
      avcenc_bitwriter_attach(&out, out_buf.data(), out_buf.size());
      avcenc_slice_header sh{};
      // These point into the vectors and hold only until the next push_back, which may reallocate.
      // sh is finished with before that.
      sh.sps = &want_sps.back();
      sh.pps = &want_pps.back();
      sh.slice_type = AVCENC_SLICE_I;
      avcenc_slice_header_write(&rbsp, &sh, AVCENC_NAL_IDR, 3);
      avcenc_bitwriter_finish(&rbsp, 0);
      ASSERT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_IDR, 3, 0, 1), AVCENC_BITS_OK);
      stream.insert(stream.end(), out.begin, out.cur);
    }
  }
  int32_t size = 0;
  uint8_t one[8];
  avc_v_settings s;
  h264OutVideoDefaults(&s, 1, 1);
  // A missing buffer, a missing size and a missing record are each refused with 1. The null first
  // argument is not the cause, since the calls in the loop pass it too and return 0.
  EXPECT_EQ(h264OutVideoGetParSets(nullptr, &s, nullptr, &size), 1);
  EXPECT_EQ(h264OutVideoGetParSets(nullptr, &s, one, nullptr), 1);
  EXPECT_EQ(h264OutVideoGetParSets(nullptr, nullptr, one, &size), 1);

  zandu_test::TempDir dir;
  const std::string file = dir.file("parsets.h264");
  ASSERT_TRUE(zandu_test::write_file(file, stream));
  const auto sections = zandu_test::trace_headers(file);
  // Holds pointers into sections, so that vector must stay alive and unchanged while the rows are
  // compared. Slice header sections are passed over.
  std::vector<const zandu_test::TraceSection*> sps_sections, pps_sections;
  for (const auto& sec : sections) {
    if (sec.name == "Sequence Parameter Set") sps_sections.push_back(&sec);
    if (sec.name == "Picture Parameter Set") pps_sections.push_back(&sec);
  }
  // Fatal checks, because the loop below indexes the section lists by the row number.
  ASSERT_EQ(sps_sections.size(), want_sps.size());
  ASSERT_EQ(pps_sections.size(), want_pps.size());
  for (size_t i = 0; i < want_sps.size(); ++i) {
    const auto& t = *sps_sections[i];
    const avcenc_sps& w = want_sps[i];
    // The label is a row number, not a preset: row 5 is presets[2] with pal 0, since PAL comes
    // first in each pair.
    const std::string at = "preset row " + std::to_string(i);
    EXPECT_EQ(t.get("profile_idc"), w.profile_idc) << at;
    EXPECT_EQ(t.get("constraint_set1_flag"), w.constraint_set1_flag) << at;
    EXPECT_EQ(t.get("level_idc"), w.level_idc) << at;
    EXPECT_EQ(t.get("log2_max_frame_num_minus4"), w.log2_max_frame_num_minus4) << at;
    EXPECT_EQ(t.get("max_num_ref_frames"), w.num_ref_frames) << at;
    EXPECT_EQ(t.get("pic_width_in_mbs_minus1"), w.pic_width_in_mbs_minus1) << at;
    EXPECT_EQ(t.get("pic_height_in_map_units_minus1"), w.pic_height_in_map_units_minus1) << at;
    EXPECT_EQ(t.get("frame_mbs_only_flag"), w.frame_mbs_only_flag) << at;
    EXPECT_EQ(t.get("frame_cropping_flag"), w.frame_cropping_flag) << at;
    EXPECT_EQ(t.get("vui_parameters_present_flag"), w.vui_parameters_present_flag) << at;
    // The timing and HRD elements are looked up just where the derived SPS says they are sent.
    if (w.vui_parameters_present_flag && w.vui.timing_info_present_flag) {
      // A derived tick of 1 is expected in the stream with both terms scaled by 1000, so 1/50
      // reads back as 1000/50000. The time scale is widened to 64 bits before the multiplication.
      const int64_t units = w.vui.num_units_in_tick == 1 ? 1000 : w.vui.num_units_in_tick;
      EXPECT_EQ(t.get("num_units_in_tick"), units) << at;
      EXPECT_EQ(t.get("time_scale"), w.vui.num_units_in_tick == 1 ? int64_t{w.vui.time_scale} * 1000 : w.vui.time_scale)
          << at;
    }
    if (w.vui_parameters_present_flag && w.vui.nal_hrd_parameters_present_flag) {
      // The structure holds the value itself while the syntax element holds it less one: 62500
      // reads back as 62499.
      EXPECT_EQ(t.get("bit_rate_value_minus1[0]"), w.vui.nal_hrd.bit_rate_value[0] - 1) << at;
      EXPECT_EQ(t.get("cpb_size_value_minus1[0]"), w.vui.nal_hrd.cpb_size_value[0] - 1) << at;
    }
    const auto& p = *pps_sections[i];
    const avcenc_pps& q = want_pps[i];
    EXPECT_EQ(p.get("entropy_coding_mode_flag"), q.entropy_coding_mode_flag) << at;
    EXPECT_EQ(p.get("num_ref_idx_l0_default_active_minus1"), q.num_ref_idx_l0_default_active_minus1) << at;
    EXPECT_EQ(p.get("pic_init_qp_minus26"), q.pic_init_qp_minus26) << at;
    EXPECT_EQ(p.get("deblocking_filter_control_present_flag"), q.deblocking_filter_control_present_flag) << at;
    // transform_8x8_mode_flag belongs to the optional tail of the PPS, so it is compared for the
    // High profiles alone.
    if (avcenc_profile_is_high(w.profile_idc)) {
      EXPECT_EQ(p.get("transform_8x8_mode_flag"), q.transform_8x8_mode_flag) << at;
    }
  }
}

}  // namespace
}  // namespace avcenc

// A table of settings rows over the high DVD preset (fields, MBAFF, progressive frames,
// FrameMBsMode, HRD off, CBR, sample and picture aspect ratios, NTSC timing, pulldown): the
// parameter sets GetParSets writes, and a harness stream whose SPS, PPS, SEI and slice headers
// come from the same configuration, read back through trace_headers. Every expected value is
// written out per row from the derivation rules, not taken from the code under test.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "h264vout.h"
#include "mb_harness.h"
#include "settings/config.h"
#include "settings/config_translate.h"
#include "settings/timing.h"
#include "syntax/derive.h"
#include "syntax/sei.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace avcenc {
namespace {

// Compared directly with what TraceSection::get returns, so it has to equal the value get gives
// for a key it does not find. It lies outside the range of the syntax elements listed here.
constexpr int64_t kAbsent = INT64_MIN;

struct Want {
  const char* section;  // trace_headers section, "SPS", "PPS", "Slice", "BP", "PT" for short
  const char* key;
  int64_t value;  // kAbsent: the element is not sent
};

// One case of the table. change edits the defaults of preset 6, parsets is checked against the
// sets GetParSets writes, and stream against a second stream built by the harness. A negative
// fields value means the row has no second stream, and its pic_struct and stream are then not
// used.
struct Row {
  const char* name;
  int pal;
  std::function<void(avc_v_settings*)> change;
  std::vector<Want> parsets;  // of GetParSets' SPS and PPS
  // The harness stream: SEI picture timing at this many fields from the start, this
  // pic_struct and drop-frame counting when the rate is 30000/1001.
  int64_t fields;
  int32_t pic_struct;
  std::vector<Want> stream;  // of its SEI and first slice header
};

// A name outside the five short forms passes through unchanged, so a row may also give a full
// trace_headers section name.
std::string section_name(const std::string& s) {
  if (s == "SPS") return "Sequence Parameter Set";
  if (s == "PPS") return "Picture Parameter Set";
  if (s == "Slice") return "Slice Header";
  if (s == "BP") return "Buffering Period";
  if (s == "PT") return "Picture Timing";
  return s;
}

// Looks at the first section of the wanted name and ignores later ones. The test relies on this:
// in its first file the sets from GetParSets come ahead of the harness picture's own sets, so the
// first SPS and PPS are the ones to check.
void check(const std::vector<zandu_test::TraceSection>& sections, const std::vector<Want>& wants,
           const std::string& at) {
  for (const Want& w : wants) {
    const std::string name = section_name(w.section);
    const zandu_test::TraceSection* sec = nullptr;
    for (const auto& s : sections) {
      if (s.name == name) {
        sec = &s;
        break;
      }
    }
    // A section that is not there satisfies a kAbsent expectation and fails any other. The "HRD
    // off" row uses this for its buffering period: with no such message in the stream, its
    // seq_parameter_set_id counts as absent.
    if (!sec) {
      EXPECT_EQ(w.value, kAbsent) << at << ": no " << name << " for " << w.key;
      continue;
    }
    EXPECT_EQ(sec->get(w.key), w.value) << at << ": " << name << " " << w.key;
  }
}

// The configuration GetParSets derives from a record, and its SPS and PPS.
void derive(avc_v_settings s, avcenc_config* config, avcenc_sps* sps, avcenc_pps* pps) {
  avcenc_picture_format format;
  avcenc_config_defaults(config, &format);
  // Set after the defaults so that the record's size replaces whatever avcenc_config_defaults put
  // into format.
  format.Width = s.def_horizontal_size;
  format.Height = s.def_vertical_size;
  // Works on this function's own copy, as s is passed by value; the caller's record keeps its
  // timing fields. The result feeds avcenc_settings_to_config, so it has to come first.
  avcenc_settings_normalize_timing(&s);
  avcenc_settings_to_config(&s, config);
  avcenc_config_normalise(config, &format);
  plane_geometry luma, chroma, mb;
  avcenc_plane_geometry_derive(config, &format, &luma, &chroma, &mb);
  // The SPS must be complete before the PPS is derived from it in the next call.
  avcenc_sps_derive(config, &format, &luma, sps);
  avcenc_pps_derive(config, sps, pps);
}

// PAL: 720x576 at 25 fields-pairs per second, 12:11 samples, 8 Mbit/s peak.
// NTSC: 720x480 at 30000/1001, 10:11 samples.
const std::vector<Want> kFieldSps = {
    {"SPS", "profile_idc", 100},
    {"SPS", "level_idc", 32},
    {"SPS", "frame_mbs_only_flag", 0},
    {"SPS", "pic_width_in_mbs_minus1", 44},
    {"SPS", "direct_8x8_inference_flag", 1},
    {"SPS", "frame_cropping_flag", 0},
    {"SPS", "vui_parameters_present_flag", 1},
    {"SPS", "video_format", 1},
    {"SPS", "colour_primaries", 5},
    {"SPS", "num_units_in_tick", 1000},
    {"SPS", "time_scale", 50000},
    {"SPS", "fixed_frame_rate_flag", 1},
    {"SPS", "bit_rate_scale", 1},
    {"SPS", "bit_rate_value_minus1[0]", 62499},
    {"SPS", "vcl_hrd_parameters_present_flag", 0},
    {"SPS", "initial_cpb_removal_delay_length_minus1", 31},
    {"SPS", "cpb_removal_delay_length_minus1", 17},
    {"SPS", "time_offset_length", 24},
    {"PPS", "entropy_coding_mode_flag", 1},
    {"PPS", "transform_8x8_mode_flag", 1},
    {"PPS", "deblocking_filter_control_present_flag", 1},
};

// Takes base by value, so the shared kFieldSps list is not altered. Nothing is replaced: a key
// present in both lists would be checked twice, and two different values for it could not both
// pass.
std::vector<Want> with(std::vector<Want> base, const std::vector<Want>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Sample aspect ratios follow from the picture ratio and size. For 4:3 at 704x576, 4*576 to 3*704
// is 2304:2112, or 12:11, which has index 2. At 720 it is 2304:2160, or 16:15, which has no index
// and is sent as 255 with explicit terms. The bit rate of 8,000,000 with scale 1 is counted in
// units of 128, giving 62500 and so 62499 in the stream.
const std::vector<Row>& rows() {
  // Heights in map units: 576 lines are 36 macroblock rows, sent as 35 when frame_mbs_only_flag is
  // 1 and as 17 when it is 0, because a map unit then covers two rows (36 / 2 - 1). The 480 lines
  // of NTSC give 29 and 14 in the same way. The table is built on the first call and shared
  // afterwards.
  static const std::vector<Row> table = {
      {"fields", 1, [](avc_v_settings*) {},
       with(kFieldSps, {{"SPS", "mb_adaptive_frame_field_flag", 0},
                        {"SPS", "pic_height_in_map_units_minus1", 17},
                        {"SPS", "aspect_ratio_idc", 2},
                        {"SPS", "nal_hrd_parameters_present_flag", 1},
                        {"SPS", "cbr_flag[0]", 0},
                        {"SPS", "pic_struct_present_flag", 1},
                        {"PPS", "num_ref_idx_l0_default_active_minus1", 7}}),
       2 * 1800, 1,
       {{"Slice", "field_pic_flag", 1},
        {"Slice", "bottom_field_flag", 0},
        {"BP", "initial_cpb_removal_delay[0]", 45000},
        {"PT", "pic_struct", 1},
        {"PT", "counting_type", 1},
        {"PT", "n_frames", 0},
        {"PT", "seconds_value", 12},
        {"PT", "minutes_value", 1}}},
      {"MBAFF", 1, [](avc_v_settings* s) { s->interlace_mode = 2; },
       with(kFieldSps, {{"SPS", "mb_adaptive_frame_field_flag", 1},
                        {"SPS", "pic_height_in_map_units_minus1", 17},
                        {"PPS", "num_ref_idx_l0_default_active_minus1", 3}}),
       -1, 0, {}},
      {"progressive frames", 1, [](avc_v_settings* s) { s->interlace_mode = 0; s->frame_mbs_mode = 0; },
       {{"SPS", "frame_mbs_only_flag", 1},
        {"SPS", "mb_adaptive_frame_field_flag", kAbsent},
        {"SPS", "pic_height_in_map_units_minus1", 35},
        {"PPS", "num_ref_idx_l0_default_active_minus1", 3}},
       50, 0,
       {{"Slice", "field_pic_flag", kAbsent}, {"PT", "pic_struct", 0}, {"PT", "seconds_value", 1}, {"PT", "n_frames", 0}}},
      {"FrameMBsMode", 1, [](avc_v_settings* s) { s->interlace_mode = 0; s->frame_mbs_mode = 1; },
       {{"SPS", "frame_mbs_only_flag", 0},
        {"SPS", "mb_adaptive_frame_field_flag", 0},
        {"SPS", "pic_height_in_map_units_minus1", 17},
        {"PPS", "num_ref_idx_l0_default_active_minus1", 3}},
       7, 3,
       {{"Slice", "field_pic_flag", 0}, {"PT", "pic_struct", 3}, {"PT", "n_frames", 3}, {"PT", "seconds_value", 0}}},
      {"HRD off", 1, [](avc_v_settings* s) { s->vui_flags = 0x65A; },
       {{"SPS", "nal_hrd_parameters_present_flag", 0},
        {"SPS", "vcl_hrd_parameters_present_flag", 0},
        {"SPS", "pic_struct_present_flag", 1},
        {"SPS", "bitstream_restriction_flag", 1},
        {"SPS", "initial_cpb_removal_delay_length_minus1", kAbsent}},
       2, 1, {{"BP", "seq_parameter_set_id", kAbsent}, {"PT", "pic_struct", 1}, {"PT", "cpb_removal_delay", kAbsent}}},
      {"CBR", 1, [](avc_v_settings* s) { s->bit_rate_mode = AVC_V_CBR; },
       {{"SPS", "nal_hrd_parameters_present_flag", 1}, {"SPS", "cbr_flag[0]", 1}},
       2, 1, {{"BP", "seq_parameter_set_id", 0}}},
      {"SAR 40:33", 1, [](avc_v_settings* s) { s->sar_width = 40; s->sar_height = 33; },
       {{"SPS", "aspect_ratio_idc", 5}, {"SPS", "sar_width", kAbsent}},
       -1, 0, {}},
      {"SAR 17:13 explicit", 1, [](avc_v_settings* s) { s->sar_width = 17; s->sar_height = 13; },
       {{"SPS", "aspect_ratio_idc", 255}, {"SPS", "sar_width", 17}, {"SPS", "sar_height", 13}},
       -1, 0, {}},
      {"PAR 4:3 at 704", 1,
       [](avc_v_settings* s) { s->sar_width = 0; s->sar_height = 0; s->pic_ar_x = 4; s->pic_ar_y = 3; s->def_horizontal_size = 704; },
       {{"SPS", "aspect_ratio_idc", 2}, {"SPS", "pic_width_in_mbs_minus1", 43}},
       -1, 0, {}},
      {"PAR 4:3 at 720 off the table", 1,
       [](avc_v_settings* s) { s->sar_width = -1; s->sar_height = -1; s->pic_ar_x = 4; s->pic_ar_y = 3; },
       {{"SPS", "aspect_ratio_idc", 255}, {"SPS", "sar_width", 16}, {"SPS", "sar_height", 15}},
       -1, 0, {}},
      {"NTSC fields", 0, [](avc_v_settings*) {},
       {{"SPS", "pic_height_in_map_units_minus1", 14},
        {"SPS", "frame_mbs_only_flag", 0},
        {"SPS", "aspect_ratio_idc", 3},
        {"SPS", "video_format", 2},
        {"SPS", "colour_primaries", 6},
        {"SPS", "num_units_in_tick", 1001},
        {"SPS", "time_scale", 60000},
        {"PPS", "num_ref_idx_l0_default_active_minus1", 7}},
       2 * 1800, 1,
       {{"Slice", "field_pic_flag", 1},
        {"PT", "counting_type", 4},
        {"PT", "cnt_dropped_flag", 1},
        {"PT", "n_frames", 2},
        {"PT", "seconds_value", 0},
        {"PT", "minutes_value", 1}}},
      {"NTSC 3:2 pulldown", 0, [](avc_v_settings* s) { s->interlace_mode = 0; s->frame_mbs_mode = 0; s->video_pulldown_flag = 2; },
       {{"SPS", "frame_mbs_only_flag", 1},
        {"SPS", "pic_height_in_map_units_minus1", 29},
        {"SPS", "pic_struct_present_flag", 1},
        {"SPS", "num_units_in_tick", 1001},
        {"SPS", "time_scale", 60000}},
       2 * 17982, 5,
       {{"Slice", "field_pic_flag", kAbsent},
        {"PT", "pic_struct", 5},
        {"PT", "counting_type", 4},
        {"PT", "cnt_dropped_flag", 0},
        {"PT", "n_frames", 0},
        {"PT", "minutes_value", 10}}},
  };
  return table;
}

// Each row is read back twice. First the raw GetParSets bytes, followed by an unrelated harness
// picture, are traced for the set values. Then, if the row asks for it, the harness writes a small
// picture under the derived sets with SEI in front, which must decode and whose SEI and slice
// header values are checked.
TEST(AvcSettingsMatrixPeer, ParameterSetsAndStreamsGiveTheDerivedValues) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (const Row& row : rows()) {
    avc_v_settings s;
    h264OutVideoDefaults(&s, 6, row.pal);
    row.change(&s);
    std::vector<uint8_t> buffer(AVC_V_PARSETS_MAX_BYTES);
    int32_t size = 0;
    // The call gets its own copy, so derive below starts from the same record the row's change
    // produced.
    avc_v_settings copy = s;
    ASSERT_EQ(h264OutVideoGetParSets(nullptr, &copy, buffer.data(), &size), 0) << row.name;
    // Cut to the bytes actually written, since the whole buffer is copied to the head of the file
    // below.
    buffer.resize(size);

    avcenc_config config;
    avcenc_sps sps{};
    avcenc_pps pps{};
    // config is needed beyond the two sets: it chooses field coding for the recipe and the SEI
    // messages that may be sent.
    derive(s, &config, &sps, &pps);
    harness::PictureRecipe recipe;
    recipe.width_mbs = 2;
    recipe.height_mbs = 2;
    // One kind per macroblock, so the 4 has to match the 2x2 size set above.
    recipe.kinds.assign(4, harness::MbKind::i16);
    // Mode 1 alone makes the harness write fields. The MBAFF row has mode 2, but its negative
    // fields value ends the row before the harness stream is used.
    recipe.field = config.InterlaceMode == 1;
    harness::StreamOptions opt;
    // The slice data has to be coded with the entropy coder that the PPS announces, as adjust_sets
    // below puts the derived PPS into the stream.
    opt.cabac = pps.entropy_coding_mode_flag;
    opt.fields = recipe.field;
    // The configuration's sets over the harness picture's size.
    opt.adjust_sets = [&](avcenc_sps* out_sps, avcenc_pps* out_pps) {
      avcenc_sps derived = sps;
      // The derived SPS describes a full-size picture, but the harness codes 2x2 macroblocks. Its
      // dimensions are therefore replaced while the remaining derived fields are kept.
      derived.pic_width_in_mbs_minus1 = recipe.width_mbs - 1;
      const int frame_mbs = recipe.height_mbs * (recipe.field ? 2 : 1);
      // Converts frame rows to map units. With fields, frame_mbs is 4 and 4 >> 1 is 2, sent as 1.
      // With frame_mbs_only_flag at 1, the 2 rows stay 2 and are also sent as 1. Frame coding with
      // the flag at 0 gives 2 >> 1 = 1, sent as 0.
      derived.pic_height_in_map_units_minus1 = (frame_mbs >> (1 - derived.frame_mbs_only_flag)) - 1;
      // Any cropping was worked out for the full picture size and would not fit the small one.
      derived.frame_cropping_flag = 0;
      *out_sps = derived;
      *out_pps = pps;
    };
    // Builds the SEI unit from the SPS it is handed, the one the stream uses, so that the
    // message's field lengths agree with it. The captures are references to this iteration's
    // variables, which is enough because opt is used and dropped within the same iteration.
    opt.before_slices = [&](const avcenc_sps& used, const avcenc_pps&) {
      std::vector<uint8_t> rbsp_buf(256), out_buf(512);
      avcenc_bitwriter rbsp, out;
      avcenc_bitwriter_attach(&rbsp, rbsp_buf.data(), rbsp_buf.size());
      avcenc_bitwriter_attach(&out, out_buf.data(), out_buf.size());
      avcenc_sei_request req{};
      req.sps = &used;
      req.mask = AVCENC_SEI_BUFFERING_PERIOD | AVCENC_SEI_PIC_TIMING;
      req.buffering_period.initial_cpb_removal_delay = 45000;  // half a second
      req.pic_timing.pic_struct = row.pic_struct;
      req.pic_timing.clock_timestamp_flag = 1;
      // Turns a field count into a time code. At 50 fields a second, 3600 fields are 72 seconds: 1
      // minute 12, frame 0. At 30000/1001, frame 1800 is minute 1 frame 2, as drop-frame counting
      // skips numbers 0 and 1 there. Frame 17982 is exactly minute 10 frame 0, since no numbers
      // are skipped in a tenth minute.
      avcenc_sei_clock_timestamp_drop(&req.pic_timing, row.fields, &used);
      req.start_code = 1;
      // Both messages are requested, but the mask taken from config decides which may be sent;
      // that is how "HRD off" ends up without a buffering period. The unit is wrapped only when
      // the writer reports something written.
      if (avcenc_sei_write(&rbsp, &out, &req, avcenc_sei_enable_mask(&config)) > 0) {
        // A non-fatal check, because gtest's ASSERT macros return without a value and this lambda
        // returns a vector.
        EXPECT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SEI, 0, 0, 1), AVCENC_BITS_OK);
      }
      return std::vector<uint8_t>(out.begin, out.cur);
    };
    // A harness picture after the sets (its own sets come later), so that ffmpeg hands the
    // units out as a packet.
    std::vector<uint8_t> file_bytes = buffer;
    // Written with default options, so it carries sets of its own rather than the row's. They come
    // after the sets under test and are not looked at.
    const harness::Stream plain = harness::write_stream(harness::make_picture(recipe), harness::StreamOptions{});
    file_bytes.insert(file_bytes.end(), plain.bytes.begin(), plain.bytes.end());
    const std::string file = dir.file("matrix.h264");
    ASSERT_TRUE(zandu_test::write_file(file, file_bytes));
    const auto sections = zandu_test::trace_headers(file);
    // Without this, an empty trace would satisfy the kAbsent expectations, because check accepts a
    // missing section for them.
    ASSERT_FALSE(sections.empty()) << row.name;
    check(sections, row.parsets, std::string(row.name) + " (GetParSets)");
    if (row.fields < 0) continue;
    const harness::Stream st = harness::write_stream(harness::make_picture(recipe), opt);
    ASSERT_EQ(st.result, 0) << row.name;
    const std::string stream_file = dir.file("matrix_stream.h264");
    ASSERT_TRUE(zandu_test::write_file(stream_file, st.bytes));
    std::string err;
    // Non-fatal, so the header values are still compared and reported when decoding complains.
    EXPECT_TRUE(zandu_test::decodes_cleanly(stream_file, &err)) << row.name << ": " << err;
    check(zandu_test::trace_headers(stream_file), row.stream, std::string(row.name) + " (stream)");
  }
}

}  // namespace
}  // namespace avcenc

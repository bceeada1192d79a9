// h264OutVideoDefaults: the preset table and the filler.
#include <algorithm>
#include <cstring>

#include "avc_v_settings.h"
#include "settings/arith.h"
#include "settings/level_limits.h"
#include "settings/presets.h"
#include "settings/timing.h"

namespace avcenc {
namespace {

// Rows are initialised by position and nearly all columns are int32_t, so two swapped values would
// still compile. A new or moved field has to be matched in every row.
struct preset_row {
  // Compared with the number after alias resolution. The numbers need not be contiguous: 15 is
  // followed by 64.
  int32_t code;  // preset number; -1 the default row
  const char* pal_name;
  const char* ntsc_name;
  // The Baseline rows pair reordering 1 with use_b 0, while the Main and High rows use B slices
  // with a reordering of 2 to 4.
  int32_t profile, level, idr, reordering, use_b, interlace;
  // Both standards share the width and differ only in height: preset 4 is 720x576 for PAL and
  // 720x480 for NTSC.
  int32_t width, height_pal, height_ntsc;
  int32_t refs, search, mode, bit_rate, max_bit_rate, entropy;
  // Only presets 6 and 8 have non-square samples, 12:11 for PAL and 10:11 for NTSC.
  int32_t sar_pal_w, sar_pal_h, sar_ntsc_w, sar_ntsc_h;
  int32_t b_reference, b_pyramid, frame_mbs, single_sei, constrained_me, slices, min_idr;
};

constexpr int32_t B = AVC_V_PROFILE_BASELINE, M = AVC_V_PROFILE_MAIN, H = AVC_V_PROFILE_HIGH;
constexpr int32_t VBR = AVC_V_VBR, CBR = AVC_V_CBR;

// Each of these macros expands to two initialisers, PAL first, and so fills pal_name and ntsc_name
// together.
#define BASELINE_NAMES "H264 baseline PAL video", "H264 baseline NTSC video"
#define HIGH_DVD_NAMES "H264 high DVD PAL video", "H264 high DVD NTSC video"
#define HD_DVD_NAMES "H264 high HD-DVD PAL video", "H264 high HD-DVD NTSC video"
#define IPOD_NAMES "H264 Apple iPOD compatible PAL video", "H264 Apple iPOD compatible NTSC video"

// clang-format off
constexpr preset_row kPresets[] = {
  // code name                     prof lvl idr rd b  il  width  hPAL hNTSC refs srch mode  rate        max         ent  SAR PAL  SAR NTSC  bref pyr fmbs sei cme sl minidr
  {-1, BASELINE_NAMES,                B, 31, 33, 1, 0, 0,  320,  240, 240,  1,  63, VBR,    600'000,  1'150'000, 0,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  { 1, "H264 baseline VideoCD PAL video", "H264 baseline VideoCD NTSC video",
                                      B, 31, 33, 1, 0, 0,  352,  288, 240,  1,  63, VBR,    600'000,  1'150'000, 0,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  { 2, "H264 main PAL video", "H264 main NTSC video",
                                      M, 31, 33, 4, 1, 0,  704,  576, 480,  4, 127, VBR,  3'000'000,  8'000'000, 1,  1, 1,  1, 1,    1, 1, 0, 0, 0, 1, 1},
  { 3, "H264 main SuperVCD PAL video", "H264 main SuperVCD NTSC video",
                                      M, 31, 33, 2, 1, 1,  480,  576, 480,  4, 127, VBR,  1'150'000,  2'300'000, 1,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  { 4, "H264 main DVD PAL video", "H264 main DVD NTSC video",
                                      M, 31, 33, 2, 1, 1,  720,  576, 480,  4, 127, VBR,  3'000'000,  8'000'000, 1,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  { 5, "H264 high PAL video", "H264 high NTSC video",
                                      H, 41, 33, 3, 1, 1, 1920, 1080, 1080, 4, 255, VBR,  6'000'000,  8'000'000, 1,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  { 6, HIGH_DVD_NAMES,                H, 32, 33, 2, 1, 1,  720,  576, 480,  4, 255, VBR,  3'000'000,  8'000'000, 1, 12,11, 10,11,    0, 0, 0, 0, 0, 1, 1},
  { 7, HD_DVD_NAMES,                  H, 41, 18, 3, 1, 1, 1920, 1080, 1080, 4, 511, VBR, 20'000'000, 24'000'000, 1,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  { 8, HIGH_DVD_NAMES,                H, 32, 18, 3, 1, 1,  720,  576, 480,  4, 255, VBR,  8'000'000, 10'000'000, 1, 12,11, 10,11,    0, 0, 1, 1, 1, 1, 1},
  { 9, HD_DVD_NAMES,                  H, 41, 18, 3, 1, 1, 1920, 1080, 1080, 4, 511, VBR, 20'000'000, 24'000'000, 1,  1, 1,  1, 1,    0, 0, 1, 1, 1, 4, 1},
  {10, "H264 Sony PSP compatible PAL video", "H264 Sony PSP compatible NTSC video",
                                      M, 13,120, 3, 1, 0,  320,  240, 240,  2, 127, VBR,    700'000,    921'600, 1,  1, 1,  1, 1,    0, 0, 0, 1, 1, 1, 2},
  {11, "H264 high HDV HD1 PAL video", "H264 high HDV HD1 NTSC video",
                                      H, 41, 33, 3, 1, 0, 1280,  720, 720,  4, 255, CBR,  8'000'000,  8'000'000, 1,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  {12, "H264 high HDV HD2 PAL video", "H264 high HDV HD2 NTSC video",
                                      H, 41, 33, 3, 1, 1, 1920, 1080, 1080, 4, 511, CBR, 10'000'000, 10'000'000, 1,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  {13, IPOD_NAMES,                    B, 13, 32, 1, 0, 0,  320,  240, 240,  2, 127, VBR,    600'000,    900'000, 0,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  {14, HD_DVD_NAMES,                  H, 41, 18, 3, 1, 1, 1920, 1080, 1080, 4, 511, VBR, 20'000'000, 21'000'000, 1,  1, 1,  1, 1,    0, 0, 1, 1, 1, 4, 1},
  {15, IPOD_NAMES,                    B, 30, 32, 1, 0, 0,  640,  480, 480,  2, 127, VBR,    970'000,  1'200'000, 0,  1, 1,  1, 1,    0, 0, 0, 0, 0, 1, 1},
  {64, "H264 Redundant HD-DVD & BD-MV PAL video", "H264 Redundant HD-DVD & BD-MV NTSC video",
                                      H, 41, 18, 3, 1, 1, 1920, 1080, 1080, 4, 511, VBR, 20'000'000, 24'000'000, 1,  1, 1,  1, 1,    0, 0, 1, 1, 1, 1, 1},
};
// clang-format on
static_assert(sizeof kPresets / sizeof kPresets[0] == 17, "17 preset rows");

#undef BASELINE_NAMES
#undef HIGH_DVD_NAMES
#undef HD_DVD_NAMES
#undef IPOD_NAMES

struct alias { int32_t code, preset; };
// Each target must be the code of a row in kPresets, otherwise the alias would end up at the
// default row.
constexpr alias kAliases[] = {
    {AVC_V_PRESET_HD_DVD, 7}, {AVC_V_PRESET_HD_DVD_21M, 14}, {AVC_V_PRESET_DVD, 8}, {AVC_V_PRESET_HD_DVD_SLICES, 9},
    {AVC_V_PRESET_PSP, 10},   {AVC_V_PRESET_IPOD, 13},       {AVC_V_PRESET_IPOD_640, 15},
};

// Never fails: a number without a row, such as 0 or 16, gets the first row. The row with code -1
// must therefore stay first in kPresets.
const preset_row& find_preset(int32_t number) {
  for (const preset_row& p : kPresets)
    if (p.code == number) return p;
  return kPresets[0];
}

// Sets the values that do not depend on the preset. It expects a zeroed record, because fields it
// does not name are meant to stay 0. None of the fields assigned here is assigned again by
// apply_preset.
void write_field_defaults(avc_v_settings* s, bool pal) {
  const double fps = pal ? 25.0 : 30000.0 / 1001.0;
  avc_v_set_frame_rate(s, fps);
  s->rd_optimization = 1;
  s->quant_pI = 24;
  s->quant_pP = 25;
  s->quant_pB = 27;
  s->inter_search_shape = 1;
  s->use_hadamard_transform = 1;
  // These are the H.264 VUI video_format codes, 1 for PAL and 2 for NTSC.
  s->video_format = pal ? 1 : 2;
  // On the 27 MHz clock this is 1'080'000 ticks for 25 frames per second and 900'900 for
  // 30000/1001, both exact, so the timing fields agree with the frame rate set above.
  s->num_units_in_tick = ticks_per_frame_27mhz(fps);
  s->time_scale = kTimeScale27MHz;
  s->vbv_buffer_fullness = 10;
  s->vbv_buffer_fullness_trg = 100;
  s->use_deblocking_filter = 1;
  s->deblocking_alphaC0_offset = -1;
  s->deblocking_beta_offset = -1;
  s->stream_type = 2;
  s->write_au_delimiters = 1;
  s->write_seq_end_code = 1;
  s->write_timestamps = 1;
  s->ntsc_flag = pal ? 0 : 1;
  s->log2_max_poc = 8;
  s->log2_max_frame_num = 8;
  s->use_scene_detection = 1;
  s->vcsd_sensibility = 50;
  s->slice_mode = 1;
  s->cb_offset = 1;
  s->cr_offset = 1;
  s->me_subpel_mode = 2;
  s->me_weighted_p_mode = 1;
  s->enable_fast_intra_decisions = 1;
  s->enable_fast_inter_decisions = 1;
  s->pic_ar_x = -1;
  s->pic_ar_y = -1;
  // 51 is the top of the H.264 quantiser range for 8-bit video, so this sets no tighter limit.
  s->quant_max = 51;
  s->use_adaptive_b = 1;
  s->idr_frequency = 1;
  s->enable_fast_multi_ref_me = 1;
  s->enable_fast_sub_block_me = 1;
  s->allow_out_of_pic_mvs = 1;
  s->enable_intra_16x16 = 1;
  s->enable_intra_4x4 = 1;
  s->enable_inter_16x16 = 1;
  s->enable_inter_4x4 = 1;
  s->fast_rd_optimization = 1;
  s->quant_optimization = 2;
}

// Copies the row into the record, with pal choosing only the height and the sample aspect ratio.
// The level, profile and peak rate written here are inputs of size_buffer_and_round, which has to
// run afterwards.
void apply_preset(avc_v_settings* s, const preset_row& p, bool pal) {
  s->profile_id = p.profile;
  s->level_id = p.level;
  s->idr_interval = p.idr;
  s->reordering_delay = p.reordering;
  s->use_b_slices = p.use_b;
  s->interlace_mode = p.interlace;
  s->def_horizontal_size = p.width;
  s->def_vertical_size = pal ? p.height_pal : p.height_ntsc;
  s->num_reference_frames = p.refs;
  s->search_range = p.search;
  s->bit_rate_mode = p.mode;
  s->bit_rate = p.bit_rate;
  s->max_bit_rate = p.max_bit_rate;
  s->entropy_coding_mode = p.entropy;
  s->sar_width = pal ? p.sar_pal_w : p.sar_ntsc_w;
  s->sar_height = pal ? p.sar_pal_h : p.sar_ntsc_h;
  s->b_slice_reference = p.b_reference;
  s->b_slice_pyramid = p.b_pyramid;
  s->frame_mbs_mode = p.frame_mbs;
  s->write_single_sei = p.single_sei;
  s->constrained_me = p.constrained_me;
  s->slice_arg = p.slices;
  s->min_idr_interval = p.min_idr;
  // The 8x8 transform belongs to the High profile and not to Baseline or Main, so both switches
  // follow the profile instead of having a table column.
  const int32_t high = p.profile == AVC_V_PROFILE_HIGH ? 1 : 0;
  s->enable_intra_8x8 = high;
  s->enable_inter_8x8 = high;
}

// Buffer size from the peak rate, capped by the level's profile-scaled limit (and the disc
// presets' 3,750,000 bytes), then the three values onto the HRD grid.
void size_buffer_and_round(avc_v_settings* s) {
  // Stays in force when level_limit finds no row for the level, which leaves the buffer without a
  // level cap.
  int64_t cpb_limit = INT32_MAX;
  level_limit(s->level_id, level_quantity::buffer_size, s->profile_id, &cpb_limit);
  // The comparisons below use preset numbers, so video_type must already be free of alias codes.
  const int32_t type = s->video_type;
  int64_t size;
  if (type == 8 || type == 9 || type == 10 || type == 14) {
    // One second of the peak rate: preset 10 gives 921'600 / 8 = 115'200 bytes. Preset 9 gives
    // 3'000'000, still under the disc cap, which would only take effect with a higher peak rate.
    size = std::min<int64_t>(s->max_bit_rate / 8, cpb_limit);
    if (type != 10) size = std::min<int64_t>(size, 3'750'000);
  } else {
    // Four seconds of the peak rate: preset 1 gives 143'750 * 4 = 575'000 bytes. Preset 7 would
    // reach 12'000'000, so there the level limit decides.
    size = std::min<int64_t>(int64_t{s->max_bit_rate / 8} * 4, cpb_limit);
  }
  const bool bits_units = s->vbv_buffer_units != 0;
  // The 4 here and the 6 below match the smallest shifts with which H.264 HRD parameters code
  // buffer sizes and bit rates. The grid counts bits, hence the conversion from bytes and back.
  const int64_t bits = hrd_round_down(bits_units ? size : size * 8, 4);
  s->bit_rate_buffer_size = sat32(bits_units ? bits : bits / 8);
  s->bit_rate = sat32(hrd_round_up(s->bit_rate, 6));
  // The size above was taken from the unrounded peak rate; rounding the rate earlier could change
  // the buffer size.
  s->max_bit_rate = sat32(hrd_round_up(s->max_bit_rate, 6));
}

}  // namespace

int32_t preset_number(int32_t code) {
  for (const alias& a : kAliases)
    if (a.code == code) return a.preset;
  return code;
}

}  // namespace avcenc

// Returns a string constant that the caller must not free. The steps depend on their order: clear,
// common defaults, video_type, preset row, then the buffer size, which reads what the earlier
// steps stored.
extern "C" const char* h264OutVideoDefaults(avc_v_settings* set, int32_t preset, int32_t pal) {
  using namespace avcenc;
  const bool is_pal = pal != 0;
  const preset_row& p = find_preset(preset_number(preset));
  // Must come before the memset; a null record makes this a plain name lookup.
  if (!set) return is_pal ? p.pal_name : p.ntsc_name;  // nothing to fill
  std::memset(set, 0, sizeof *set);
  write_field_defaults(set, is_pal);
  // Stores the resolved number, not the code of the row found. An unknown number such as 99 is
  // kept as 99 while its values come from the default row.
  set->video_type = preset_number(preset);
  apply_preset(set, p, is_pal);
  size_buffer_and_round(set);
  return is_pal ? p.pal_name : p.ntsc_name;
}

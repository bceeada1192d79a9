// Presets: mpegOutVideoDefaults fills a whole settings record for a preset code (or a raw
// mpeg_type_code) and a television system, and returns the preset's display name.
#include <cstring>

#include "mpeg_video_tables.h"
#include "settings/video_settings.h"

namespace {

// Non-intra matrix the presets start from, raster order.
constexpr uint8_t kDefaultNonIntraMatrix[64] = {
    16, 16, 17, 19, 20, 21, 22, 23,  //
    16, 16, 18, 20, 21, 22, 23, 24,  //
    17, 18, 19, 21, 22, 23, 24, 25,  //
    19, 20, 21, 22, 23, 24, 25, 27,  //
    20, 21, 22, 23, 24, 25, 27, 29,  //
    21, 22, 23, 24, 25, 27, 29, 31,  //
    22, 23, 24, 25, 27, 29, 31, 33,  //
    23, 24, 25, 27, 29, 31, 33, 35,  //
};

int32_t type_of_preset(int32_t preset) {
  switch (preset) {
    case MPEG_V_PRESET_VCD: return MPEG_TYPE_VCD;
    case MPEG_V_PRESET_SVCD: return MPEG_TYPE_SVCD;
    case MPEG_V_PRESET_DVD: return MPEG_TYPE_DVD;
    case MPEG_V_PRESET_DVD_MPEG1: return MPEG_TYPE_DVD_MPEG1;
    case MPEG_V_PRESET_DVD_VR: return MPEG_TYPE_DVD_VR;
    case MPEG_V_PRESET_DVD_VR_MPEG1: return MPEG_TYPE_DVD_VR_MPEG1;
    case MPEG_V_PRESET_MPEG2_PLAIN_16: return MPEG_TYPE_MPEG2_PLAIN_16;
    case MPEG_V_PRESET_MPEG2_PLAIN_17: return MPEG_TYPE_MPEG2_PLAIN_17;
    case MPEG_V_PRESET_DVB: return MPEG_TYPE_DVB;
    case MPEG_V_PRESET_MMV: return MPEG_TYPE_MMV;
    case MPEG_V_PRESET_DVHS: return MPEG_TYPE_DVHS;
    case MPEG_V_PRESET_ATSC: return MPEG_TYPE_ATSC;
    case MPEG_V_PRESET_ATSC_HDR: return MPEG_TYPE_ATSC_HDR;
    case MPEG_V_PRESET_HDV_HD1: return MPEG_TYPE_HDV_HD1;
    case MPEG_V_PRESET_HDV_HD2: return MPEG_TYPE_HDV_HD2;
    case MPEG_V_PRESET_D10_25:
    case MPEG_V_PRESET_D10_30:
    case MPEG_V_PRESET_D10_40:
    case MPEG_V_PRESET_D10_50: return MPEG_TYPE_D10_25 + (preset - MPEG_V_PRESET_D10_25);
    case MPEG_V_PRESET_HD_DVD: return MPEG_TYPE_HD_DVD;
    case MPEG_V_PRESET_HDMV_SD: return MPEG_TYPE_HDMV_SD;
    case MPEG_V_PRESET_HDMV_HD: return MPEG_TYPE_HDMV_HD;
    case MPEG_V_PRESET_D10_25_B:
    case MPEG_V_PRESET_D10_30_B:
    case MPEG_V_PRESET_D10_40_B:
    case MPEG_V_PRESET_D10_50_B: return MPEG_TYPE_D10_25_B + (preset - MPEG_V_PRESET_D10_25_B);
    case MPEG_V_PRESET_XDCAM_1080_CBR_25:
    case MPEG_V_PRESET_XDCAM_1080_VBR_17_5:
    case MPEG_V_PRESET_XDCAM_1080_VBR_35:
    case MPEG_V_PRESET_XDCAM_540_CBR_12_5:
    case MPEG_V_PRESET_XDCAM_540_VBR_8_75:
    case MPEG_V_PRESET_XDCAM_540_VBR_17_5:
      return MPEG_TYPE_XDCAM_1080_CBR_25 + (preset - MPEG_V_PRESET_XDCAM_1080_CBR_25);
    default: return preset;
  }
}

// Display names by type: {PAL, NTSC}; null for the types without a name.
struct display_name {
  const char* pal;
  const char* ntsc;
};

display_name name_of_type(int32_t type) {
  switch (type) {
    case 0: return {"MPEG-1 PAL video", "MPEG-1 NTSC video"};
    case 1: return {"MPEG-1 VideoCD PAL video", "MPEG-1 VideoCD NTSC video"};
    case 2: return {"MPEG-2 PAL video", "MPEG-2 NTSC video"};
    case 3: return {"MPEG-2 SuperVCD PAL video", "MPEG-2 SuperVCD NTSC video"};
    case 4: return {"MPEG-2 DVD-Video PAL video", "MPEG-2 DVD-Video NTSC video"};
    case 8: return {"MPEG-2 DVB PAL video", "MPEG-2 DVB NTSC video"};
    case 9: return {"MPEG-2 MicroMV PAL video", "MPEG-2 MicroMV NTSC video"};
    case 10: return {"MPEG-2 DVHS PAL video", "MPEG-2 DVHS NTSC video"};
    case 11: return {"MPEG-2 ATSC PAL video", "MPEG-2 ATSC NTSC video"};
    case 12: return {"MPEG-2 ATSC HDR PAL video", "MPEG-2 ATSC HDR NTSC video"};
    case 13: return {"MPEG-1 DVD PAL video", "MPEG-1 DVD NTSC video"};
    case 14: return {"MPEG-2 DVD-VR PAL video", "MPEG-2 DVD-VR NTSC video"};
    case 15: return {"MPEG-1 DVD-VR PAL video", "MPEG-1 DVD-VR NTSC video"};
    case 18: return {"MPEG-2 HDV HD1 PAL video", "MPEG-2 HDV HD1 NTSC video"};
    case 19: return {"MPEG-2 HDV HD2 PAL video", "MPEG-2 HDV HD2 NTSC video"};
    case 20: case 21: case 22: case 23:
    case 28: case 29: case 30: case 31:
      return {"MPEG-2 D10 PAL video", "MPEG-2 D10 NTSC video"};
    case 24: return {"MPEG-2 CableLabs PAL video", "MPEG-2 CableLabs NTSC video"};
    // The high-definition disc and XDCAM presets carry their own names.
    case 25: return {"MPEG-2 DVD-HD PAL video", "MPEG-2 DVD-HD NTSC video"};
    case 26: return {"MPEG-2 Blu Ray PAL video", "MPEG-2 Blu Ray NTSC video"};
    case 27: return {"MPEG-2 Blu Ray HD PAL video", "MPEG-2 Blu Ray HD video"};
    case 32: case 33: case 34: case 35: case 36: case 37:
      return {"MPEG-2 XDCAM video", "MPEG-2 XDCAM video"};
    default: return {nullptr, nullptr};
  }
}

// How a preset sets its motion data once every other field is final.
enum class motion_rule { level16, ranges7 };

void set_size(mpeg_v_settings* s, bool pal, int32_t w, int32_t h_pal, int32_t h_ntsc) {
  s->horizontal_size = w;
  s->vertical_size = pal ? h_pal : h_ntsc;
}

void set_rates(mpeg_v_settings* s, int32_t mode, double bit, double max, double avg) {
  s->bit_rate_mode = mode;
  s->bit_rate = bit;
  s->max_bit_rate = max;
  s->avg_bit_rate = avg;
}

void set_gop(mpeg_v_settings* s, bool pal, int32_t n_pal, int32_t n_ntsc, int32_t m) {
  s->i_frame_distance = pal ? n_pal : n_ntsc;
  s->p_frame_distance = m;
}

void set_colour(mpeg_v_settings* s, int32_t primaries, int32_t transfer, int32_t matrix) {
  s->color_primaries = primaries;
  s->transfer_characteristics = transfer;
  s->matrix_coefficients = matrix;
}

void set_progressive(mpeg_v_settings* s) {
  s->progressive_sequence = 1;
  s->progressive_frame = 1;
}

// Sets the I, P and B entries of a per-type table. A macro: the tables are packed members,
// which must not be bound to references.
#define SET_TABLE(tab, v) ((tab)[0] = (tab)[1] = (tab)[2] = (v))

// Step 4: the preset's own values. Returns how the motion data are set.
motion_rule apply_preset_values(mpeg_v_settings* s, int32_t type, bool pal) {
  const int32_t mpeg1_aspect = pal ? 8 : 12;
  switch (type) {
    case MPEG_TYPE_MPEG1:
      set_size(s, pal, 352, 288, 240);
      set_gop(s, pal, 15, 15, 3);
      set_rates(s, 1, 1700000, 1856000, 1700000);
      s->mquant_value = 6;
      s->aspect_ratio = mpeg1_aspect;
      return motion_rule::ranges7;
    case MPEG_TYPE_VCD:
      set_size(s, pal, 352, 288, 240);
      set_gop(s, pal, 15, 18, 3);
      set_rates(s, 1, 1150000, 1151929, 1140000);
      s->vbv_buffer_size = 20;
      s->mquant_value = 8;
      s->aspect_ratio = mpeg1_aspect;
      s->constrained_parameters_flag = 1;
      s->user_iquant = 1;
      s->user_niquant = 1;
      return motion_rule::level16;
    case MPEG_TYPE_MPEG2:
      set_size(s, pal, 720, 576, 480);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 0, 6000000, 8000000, 4200000);
      s->mquant_value = 10;
      s->aspect_ratio = 2;
      return motion_rule::ranges7;
    case MPEG_TYPE_SVCD:
      set_size(s, pal, 480, 576, 480);
      set_gop(s, pal, 15, 15, 3);
      set_rates(s, 0, 2375000, 2420000, 2376000);
      s->vbv_buffer_size = 112;
      s->mquant_value = 12;
      s->aspect_ratio = 2;
      s->intra_dc_precision = 0;
      s->embed_svcd_user_blocks = 1;
      s->user_iquant = 1;
      s->user_niquant = 1;
      return motion_rule::level16;
    case MPEG_TYPE_DVD:
    case MPEG_TYPE_DVD_VR:
      set_size(s, pal, 720, 576, 480);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 0, 6000000, 9500000, 6000000);
      s->vbv_buffer_size = 112;
      s->mquant_value = 10;
      s->aspect_ratio = 2;
      return motion_rule::level16;
    case MPEG_TYPE_DVB:
      set_size(s, pal, 720, 576, 480);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 0, 6000000, 8000000, 6000000);
      s->vbv_buffer_size = 112;
      s->mquant_value = 10;
      s->aspect_ratio = 2;
      pal ? set_colour(s, 5, 5, 5) : set_colour(s, 6, 6, 6);
      return motion_rule::level16;
    case MPEG_TYPE_MMV:
      set_size(s, pal, 720, 576, 480);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 1, 12000000, 12000000, 8000000);
      s->vbv_buffer_size = pal ? 82 : 112;
      s->mquant_value = 10;
      s->aspect_ratio = 2;
      pal ? set_colour(s, 5, 5, 5) : set_colour(s, 6, 6, 6);
      return motion_rule::level16;
    case MPEG_TYPE_DVHS:
      set_size(s, pal, 1280, 720, 720);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 0, 10400000, 12000000, 10400000);
      s->vbv_buffer_size = 224;
      s->mquant_value = 10;
      s->level = 4;
      s->aspect_ratio = 3;
      s->frame_rate_code = pal ? 6 : 7;
      set_colour(s, 1, 1, 1);
      set_progressive(s);
      SET_TABLE(s->frame_pred_dct_tab, 1);
      SET_TABLE(s->altscan_tab, 0);
      return motion_rule::level16;
    case MPEG_TYPE_ATSC:
    case MPEG_TYPE_ATSC_HDR:
      set_size(s, pal, 1920, 1080, 1080);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 0, 18000000, 19400000, 18000000);
      s->vbv_buffer_size = 488;
      s->mquant_value = 10;
      s->level = 4;
      s->aspect_ratio = 3;
      set_colour(s, 1, 1, 1);
      return motion_rule::level16;
    case MPEG_TYPE_DVD_MPEG1:
    case MPEG_TYPE_DVD_VR_MPEG1:
      set_size(s, pal, 352, 288, 240);
      set_gop(s, pal, 15, 15, 3);
      set_rates(s, 0, 1856000, 1856000, 1700000);
      s->vbv_buffer_size = 20;
      s->mquant_value = 6;
      s->aspect_ratio = mpeg1_aspect;
      return motion_rule::ranges7;
    case MPEG_TYPE_HDV_HD1:
      set_size(s, pal, 1280, 720, 720);
      set_gop(s, pal, 6, 6, 3);
      set_rates(s, 1, 18300000, 18300000, 15300000);
      s->vbv_buffer_size = 224;
      s->mquant_value = 10;
      s->level = 4;
      s->aspect_ratio = 3;
      set_colour(s, 1, 1, 1);
      s->closed_gops = 1;
      set_progressive(s);
      SET_TABLE(s->frame_pred_dct_tab, 1);
      SET_TABLE(s->altscan_tab, 0);
      return motion_rule::level16;
    case MPEG_TYPE_HDV_HD2:
      set_size(s, pal, 1440, 1080, 1080);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 1, 25000000, 25000000, 22000000);
      s->vbv_buffer_size = 448;
      s->mquant_value = 10;
      s->level = 6;
      s->aspect_ratio = 3;
      s->video_format = 0;
      set_colour(s, 1, 1, 1);
      s->write_sequence_end_code = 0;
      s->write_sequence_display_ext = 1;
      s->topfirst = 1;
      s->feature_flags = MPEG_V_FEATURE_OPEN_FIRST_GOP;
      return motion_rule::level16;
    case MPEG_TYPE_D10_25: case MPEG_TYPE_D10_30: case MPEG_TYPE_D10_40: case MPEG_TYPE_D10_50:
    case MPEG_TYPE_D10_25_B: case MPEG_TYPE_D10_30_B: case MPEG_TYPE_D10_40_B:
    case MPEG_TYPE_D10_50_B: {
      static constexpr double kRates[4] = {25000000, 30000000, 40000000, 50000000};
      const double r = kRates[(type - MPEG_TYPE_D10_25) & 3];
      set_size(s, pal, 720, 608, 512);
      set_gop(s, pal, 1, 1, 1);
      set_rates(s, 1, r, r, r);
      s->mquant_value = 10;
      s->profile = 7;
      s->chroma_format = 2;
      s->aspect_ratio = 2;
      s->intra_dc_precision = 2;
      s->topfirst = 1;
      SET_TABLE(s->frame_pred_dct_tab, 0);
      SET_TABLE(s->altscan_tab, 0);
      s->write_sequence_display_ext = 1;
      s->feature_flags = MPEG_V_FEATURE_FIXED_PICTURE_SIZE | MPEG_V_FEATURE_TIMECODE_USER_DATA;
      return motion_rule::ranges7;
    }
    case MPEG_TYPE_CABLELABS:
      set_size(s, pal, 528, 576, 480);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 1, 3180000, 0, 0);
      s->vbv_buffer_size = 112;
      s->mquant_value = 10;
      s->aspect_ratio = 2;
      return motion_rule::level16;
    case MPEG_TYPE_HD_DVD:
      set_size(s, pal, 1920, 1080, 1080);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 0, 20000000, 24000000, 20000000);
      s->vbv_buffer_size = 112;
      s->mquant_value = 10;
      s->level = 4;
      s->aspect_ratio = 3;
      return motion_rule::level16;
    case MPEG_TYPE_HDMV_SD:
      set_size(s, pal, 720, 576, 480);
      set_gop(s, pal, 12, 15, 2);
      set_rates(s, 1, 8000000, 10000000, 8000000);
      s->vbv_buffer_size = 112;
      s->mquant_value = 10;
      s->aspect_ratio = 2;
      pal ? set_colour(s, 5, 5, 5) : set_colour(s, 6, 6, 6);
      return motion_rule::level16;
    case MPEG_TYPE_HDMV_HD:
      set_size(s, pal, 1920, 1080, 1080);
      set_gop(s, pal, 12, 15, 2);
      set_rates(s, 0, 30000000, 34000000, 30000000);
      s->vbv_buffer_size = 597;
      s->mquant_value = 10;
      s->level = 4;
      s->aspect_ratio = 3;
      set_colour(s, 1, 1, 1);
      return motion_rule::level16;
    case MPEG_TYPE_XDCAM_1080_CBR_25: case MPEG_TYPE_XDCAM_1080_VBR_17_5:
    case MPEG_TYPE_XDCAM_1080_VBR_35: case MPEG_TYPE_XDCAM_540_CBR_12_5:
    case MPEG_TYPE_XDCAM_540_VBR_8_75: case MPEG_TYPE_XDCAM_540_VBR_17_5: {
      const bool cbr = type == MPEG_TYPE_XDCAM_1080_CBR_25 || type == MPEG_TYPE_XDCAM_540_CBR_12_5;
      const bool h1080 = type <= MPEG_TYPE_XDCAM_1080_VBR_35;
      set_size(s, pal, 1440, h1080 ? 1080 : 540, h1080 ? 1080 : 540);
      set_gop(s, pal, 12, 15, 3);
      if (cbr) {
        const double r = type == MPEG_TYPE_XDCAM_1080_CBR_25 ? 25000000 : 12500000;
        set_rates(s, 1, r, r, r);
      } else {
        double max = 17500000;
        if (type == MPEG_TYPE_XDCAM_1080_VBR_35) max = 35000000;
        if (type == MPEG_TYPE_XDCAM_540_VBR_8_75) max = 8750000;
        set_rates(s, 0, max * 0.75, max, max * 0.75);
      }
      s->vbv_buffer_size = cbr ? 448 : 597;
      s->mquant_value = 10;
      s->level = cbr ? 6 : 4;
      s->aspect_ratio = 3;
      s->chroma_format = 1;
      s->video_format = 0;
      set_colour(s, 1, 1, 1);
      set_progressive(s);
      SET_TABLE(s->frame_pred_dct_tab, 1);
      s->topfirst = 0;
      s->fieldpic = 0;
      s->write_sequence_display_ext = 1;
      s->feature_flags = MPEG_V_FEATURE_TIMECODE_USER_DATA;
      return motion_rule::ranges7;
    }
    default:  // 5, 6, 7, 16, 17, 38 and above: a generic MPEG-2 record
      set_size(s, pal, 720, 576, 480);
      set_gop(s, pal, 12, 15, 3);
      set_rates(s, 0, 6000000, 6000000, 4200000);
      s->vbv_buffer_size = 112;
      s->mquant_value = 10;
      s->aspect_ratio = 2;
      return motion_rule::ranges7;
  }
}

}  // namespace

ZANDU_EXPORT const char* mpegOutVideoDefaults(mpeg_v_settings* set, int32_t preset, int32_t pal_flag) {
  if (!set) return nullptr;  // callers must pass a record; refuse quietly rather than crash
  const bool pal = pal_flag != 0;
  const int32_t type = type_of_preset(preset);
  mpeg_v_settings& s = *set;

  // 1. Base values.
  std::memset(set, 0, sizeof(mpeg_v_settings));
  s.motion_search_type = 23;
  s.noise_sensitivity = 0;
  s.rate_control_mode = 1;
  s.i_frame_distance = 15;
  s.p_frame_distance = 3;
  s.write_sequence_every_gop = 1;
  s.write_sequence_end_code = 1;
  s.profile = 4;
  s.level = 8;
  s.chroma_format = 1;
  s.matrix_coefficients = 5;
  s.initial_vbv_fullness = 25;
  std::memcpy(s.intra_q, zandu::mpgv::default_intra_matrix, sizeof(s.intra_q));
  std::memcpy(s.inter_q, kDefaultNonIntraMatrix, sizeof(s.inter_q));
  s.mpeg_type = type;

  // 2. Television system.
  if (pal) {
    s.frame_rate_code = 3;
    s.video_format = 1;
    s.color_primaries = 5;
    s.transfer_characteristics = 5;
  } else {
    s.frame_rate_code = 4;
    s.video_format = 2;
    s.color_primaries = 4;
    s.transfer_characteristics = 4;
  }

  // 3. Coding tools by family.
  if (is_mpeg1_type(type)) {
    SET_TABLE(s.frame_pred_dct_tab, 1);
    SET_TABLE(s.qscale_tab, 0);
    SET_TABLE(s.intravlc_tab, 0);
    SET_TABLE(s.altscan_tab, 0);
    s.intra_dc_precision = 0;
    set_progressive(&s);
  } else {
    SET_TABLE(s.frame_pred_dct_tab, 0);
    SET_TABLE(s.qscale_tab, 1);
    SET_TABLE(s.intravlc_tab, 1);
    SET_TABLE(s.altscan_tab, 1);
    s.intra_dc_precision = 1;
    s.progressive_sequence = 0;
    s.progressive_frame = 0;
  }
  SET_TABLE(s.reserved_tab, 0);

  // 4. The preset's own values; the motion data last, since they read size, type and level.
  const motion_rule motion = apply_preset_values(&s, type, pal);
  s.frame_rate = frame_rate_of_code(s.frame_rate_code);
  s.display_horizontal_size = type == MPEG_TYPE_SVCD ? 720 : s.horizontal_size;
  s.display_vertical_size = s.vertical_size;
  if (motion == motion_rule::level16)
    mpegOutVideoPerformance(&s, 0, 16);
  else
    set_search_ranges(&s, 7, 7);

  // 5. Final values.
  s.fixed_vbv_delay = s.bit_rate_mode == 1 ? 0 : 1;
  if (s.bit_rate_mode != 1 && s.max_bit_rate != 0.0)
    s.min_bit_rate = s.avg_bit_rate * s.avg_bit_rate * 0.85 / s.max_bit_rate;
  s.calc_psnr = 0;
  s.target_reduction_percent = 0;
  s.prefilter_level = 0;
  if (s.closed_gops) s.min_gop_length = s.p_frame_distance + 1;

  const display_name name = name_of_type(type);
  return pal ? name.pal : name.ntsc;
}

/*
 * Fills a settings block with defaults for a video type and TV standard, and applies ready-made SD
 * and HD video variants to an existing block. InitSettingsForType() clears the block and rebuilds
 * it in order: video, audio, multiplexer, preset name. Sibling libraries supply many of the values
 * through function pointers, and the step of an absent library is skipped. The Apply functions
 * each pass a sub_type row to apply(), while SetProgressive() and SetInterlaced() switch the scan
 * type of a block already filled.
 */
#include "defaults.h"

#include <cstring>

#include "block_access.h"
#include "dialog_strings.h"
#include "bitrate_limits.h"

namespace {

bool in(int32_t t, int32_t lo, int32_t hi) { return t >= lo && t <= hi; }

// The audio slot as the siblings' records, copied out and back (the slot is at an odd offset).
mpeg_a_settings audio_record(const mpeg_all_settings* b) { return copy_out<mpeg_a_settings>(b, kAudioSlot); }

void pcm_defaults(const sibling_libraries& libs, mpeg_all_settings* b, int32_t layer, int32_t selector) {
  pcm_a_settings p = copy_out<pcm_a_settings>(b, kAudioSlot);
  // The layer is set before the call and again after it, so the slot ends with the requested layer
  // whatever the library stores.
  p.layer = layer;
  libs.pcm_defaults()(&p, selector);
  p.layer = layer;
  copy_in(b, kAudioSlot, p);
}

void video_performance(const sibling_libraries& libs, mpeg_all_settings* b) {
  if (libs.video_performance()) libs.video_performance()(&b->video, b->performance_mode, b->performance_level);
}

}  // namespace

int32_t default_sample_rate(int32_t type) { return type == 2 || type > 3 ? 48000 : 44100; }

std::string type_display_name(int32_t t) {
  unsigned id = 0;
  switch (t) {
    case 0: id = DLG_STR_MPEG1; break;
    case 1: id = DLG_STR_VCD; break;
    case 2: id = DLG_STR_MPEG2; break;
    case 3: id = DLG_STR_SVCD; break;
    case 4: case 13: id = DLG_STR_DVD; break;
    case 5: id = DLG_STR_TS; break;
    case 7: id = DLG_STR_NONE; break;
    case 8: id = DLG_STR_DVB; break;
    case 9: id = DLG_STR_MICROMV; break;
    case 10: id = DLG_STR_DVHS; break;
    case 11: id = DLG_STR_ATSC; break;
    case 12: id = DLG_STR_ATSC_HDR; break;
    case 14: case 15: id = DLG_STR_DVD_VR; break;
    case 18: id = DLG_STR_HDV_HD1; break;
    case 19: id = DLG_STR_HDV_HD2; break;
    case 20: case 21: case 22: case 23: id = DLG_STR_D10; break;
    case 24: id = DLG_STR_CABLELABS; break;
    case 28: case 29: case 30: case 31: id = DLG_STR_XDCAM_IMX; break;
    case 32: case 33: case 34: case 35: case 36: case 37: id = DLG_STR_XDCAM_HD; break;
    case 38: id = DLG_STR_AVCHD; break;
    // Types without a name, such as 16 and 17, return before the string table is asked for id 0.
    default: return std::string();
  }
  return dialog_string(id);
}

std::string aspect_ratio_text(int32_t type, int32_t code) {
  static const char* const kDisplay[4] = {"Square Pels", "4:3 Display", "16:9 Display", "2.21:1 Display"};
  static const char* const kPel[14] = {"1.0000 - Square Pels", "0.6735", "0.7031 - 16:9 625 lines", "0.7615", "0.8055",
                                       "0.8437 - 16:9 525 lines", "0.8935", "0.9157 - CCIR601 625 lines (PAL)", "0.9815",
                                       "1.0255", "1.0695", "1.0950 - CCIR601 525 lines (NTSC)", "1.1575", "1.2015"};
  // The same code means a display shape for MPEG-2 and a pel shape for MPEG-1: 2 gives "4:3
  // Display" or "0.6735". Codes start at 1, hence the - 1; a code out of range gives an empty
  // text.
  if (IsMpeg2Type(type)) return code >= 1 && code <= 4 ? kDisplay[code - 1] : "";
  return code >= 1 && code <= 14 ? kPel[code - 1] : "";
}

void SetDefaultHorzSize(mpeg_all_settings* b, uint32_t flags, int32_t t, int32_t pal) {
  const bool sd = (flags & MPGDLG_SD_ONLY) != 0;
  int32_t w = 720;
  if (t > 37) w = 720;
  else if (t == 0 || t == 1 || t == 13 || t == 15) w = 352;
  else if (t == 3) w = 480;
  else if (t == 10 || t == 18) w = sd ? 720 : 1280;
  else if (t == 11 || t == 12) w = sd ? (pal ? 720 : 704) : 1920;
  else if (t == 19 || in(t, 32, 37)) w = 1440;
  else if (t == 24) w = 528;
  b->video.horizontal_size = w;
}

void SetDefaultVertSize(mpeg_all_settings* b, uint32_t flags, int32_t t, int32_t pal) {
  const bool sd = (flags & MPGDLG_SD_ONLY) != 0;
  int32_t h = pal ? 576 : 480;
  if (t == 0 || t == 1 || t == 13 || t == 15) h = pal ? 288 : 240;
  else if (t == 10 || t == 18) h = sd ? (pal ? 576 : 480) : 720;
  else if (t == 11 || t == 12) h = sd ? (pal ? 576 : 480) : 1080;
  else if (t == 19 || in(t, 32, 34)) h = 1080;
  else if (in(t, 20, 23) || in(t, 28, 31)) h = pal ? 608 : 512;
  else if (in(t, 35, 37)) h = 540;
  b->video.vertical_size = h;
}

void InitSettingsForType(const sibling_libraries& libs, mpeg_dialog_params* record, mpeg_all_settings* b, int32_t t,
                         int32_t pal) {
  const uint32_t flags = record->flags;
  // The sample rate and frame size must be read before the memset, because they carry over unless
  // the record's flags ask for defaults.
  const int32_t freq = b->audio_sample_rate;
  const int32_t horz = b->video.horizontal_size, vert = b->video.vertical_size;
  std::memset(b, 0, sizeof(*b));
  mpeg_v_settings& v = b->video;

  if (libs.has_video()) {
    if (t == 38) {
      v.mpeg_type = 38;
    } else {
      libs.video_defaults()(&v, t, pal);
    }
    // Without the flag the caller's size replaces the library's, and a zero side is filled in
    // alone: 640 by 0 for type 4 in PAL becomes 640 by 576.
    if (!(flags & MPGDLG_FRAME_SIZE)) {
      v.horizontal_size = horz;
      v.vertical_size = vert;
      if (v.horizontal_size == 0) SetDefaultHorzSize(b, flags, t, pal);
      if (v.vertical_size == 0) SetDefaultVertSize(b, flags, t, pal);
    } else {
      const int32_t lines = pal ? 576 : 480;
      const bool closed = (flags & MPGDLG_CLOSED_GOPS) != 0;
      auto size = [&](int32_t w, int32_t h, bool gops) {
        v.horizontal_size = w;
        v.vertical_size = h;
        if (gops && closed) v.closed_gops = 1;
      };
      if (t == 0 || t == 1 || t == 13 || t == 15) size(352, pal ? 288 : 240, false);
      else if (t == 2 || t == 4 || t == 8 || t == 9 || t == 14) size(720, lines, true);
      else if (t == 3) size(480, lines, false);
      else if (t == 10 || t == 18 || t == 11 || t == 12) {
        // ApplySdInterlaced() sets rates, level and colours besides the size, and reads mpeg_type
        // for the width, so it has to run after video_defaults().
        if (flags & MPGDLG_SD_ONLY) ApplySdInterlaced(libs, b, pal);
        else if (t == 10 || t == 18) size(1280, 720, false);
        else size(1920, 1080, false);
        if (closed) v.closed_gops = 1;
      } else if (t == 19) size(1440, 1080, true);
      else if (in(t, 20, 23) || in(t, 28, 31)) size(720, pal ? 608 : 512, false);
      else if (t == 24) size(528, lines, false);
      else if (in(t, 32, 34)) size(1440, 1080, false);
      else if (in(t, 35, 37)) size(1440, 540, false);
    }
    if ((flags & MPGDLG_DROP_FRAME) && !pal) v.drop_frame_timecode = 1;
    b->performance_mode = t == 1 ? 0 : 1;
    b->performance_level = t == 1 ? 13 : t == 3 ? 27 : 23;
    v.horz_pel_movement = 3;
    v.vert_pel_movement = 3;
    // The flag is cleared first, so a nonzero value afterwards comes from the performance call,
    // and the vectors are then computed from whatever pel movements that call left.
    v.auto_vector_lengths = 0;
    video_performance(libs, b);
    if (v.auto_vector_lengths != 0) ComputeAutoVectors(b);
  }

  if (libs.has_audio_page()) {
    int32_t rate = freq;
    if ((flags & MPGDLG_SAMPLE_RATE) || rate == 0) rate = default_sample_rate(t);
    b->audio_sample_rate = rate;
    // PCM is chosen only where type and sample rate fit together; otherwise the slot falls to MPEG
    // layer 2. One test reads v.vertical_size, so video has to be set up first: type 4 at 48000 Hz
    // gets layer 4 with 480 lines but layer 2 with 576.
    const bool pcm = libs.has(DLG_SIBLING_PCM) && !(flags & MPGDLG_NO_PCM);
    if (pcm && in(t, 32, 37) && rate == 48000) {
      if (libs.has(DLG_SIBLING_MXF)) pcm_defaults(libs, b, 12, t);
      else pcm_defaults(libs, b, 10, 5);
    } else if (pcm && in(t, 28, 31) && rate == 48000) {
      pcm_defaults(libs, b, 10, 5);
    } else if (pcm && (v.vertical_size == 480 || v.vertical_size == 240) && (t == 4 || in(t, 13, 17)) &&
               (rate == 48000 || rate == 96000)) {
      pcm_defaults(libs, b, 4, t);
    } else if (pcm && t == 38 && (rate == 48000 || rate == 96000 || rate == 192000)) {
      pcm_defaults(libs, b, 13, 38);
    } else if (libs.has(DLG_SIBLING_AUDIO)) {
      mpeg_a_settings a = audio_record(b);
      a.audioLayer = 2;
      libs.audio_defaults()(&a, t);
      a.audioLayer = 2;
      copy_in(b, kAudioSlot, a);
    }
  }

  if (libs.has(DLG_SIBLING_MUX)) {
    // The multiplexer gets a type of its own: 33 becomes 32 with the MXF library and 5 without it,
    // while 20 to 23 and 28 to 31 become 5 either way.
    int32_t m = t;
    if (in(t, 32, 37)) m = libs.has(DLG_SIBLING_MXF) ? 32 : 5;
    else if (in(t, 20, 23) || in(t, 28, 31)) m = 5;
    mpeg_m_settings mux = copy_out<mpeg_m_settings>(b, kMuxRecord);
    libs.mux_defaults()(&mux, m);
    copy_in(b, kMuxRecord, mux);
  }

  // Set after video_defaults(), so this overrides whatever the library stored: only types 0 and 2
  // start relaxed.
  v.relaxed_standards = t == 0 || t == 2 ? 1 : 0;

  std::string name = dialog_string(DLG_STR_INTERNAL) + " " + type_display_name(t);
  if (t != 38) name += " " + dialog_string(pal ? DLG_STR_PAL : DLG_STR_NTSC);
  // Clearing the field and copying at most one byte less than its size leaves a long name cut but
  // terminated.
  std::memset(record->preset_name, 0, sizeof(record->preset_name));
  std::strncpy(record->preset_name, name.c_str(), sizeof(record->preset_name) - 1);
  record->two_pass = 0;
}

namespace {

// One row of video settings. The Apply functions fill it by position, so a field added or moved
// here shifts the values in their rows.
struct sub_type {
  double constant, average, maximum;
  int32_t width, height;
  int32_t level, aspect, vbv;
  bool vbr;
  int32_t rate_pal, rate_ntsc;
  int32_t colour_pal, colour_ntsc;  // 0: unchanged
  int kind;                         // 0 interlaced, 1 progressive
  double min_rate;                  // 0: avg x (avg / max) x 0.85
};

void apply(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal, const sub_type& s) {
  mpeg_v_settings& v = b->video;
  v.bit_rate = s.constant;
  v.avg_bit_rate = s.average;
  v.max_bit_rate = s.maximum;
  // A min_rate of 0 asks for the derived minimum: average 6000000 and maximum 8000000 give 6000000
  // x 0.75 x 0.85 = 3825000. The maximum is a divisor, so such a row needs it nonzero.
  v.min_bit_rate = s.min_rate != 0.0 ? s.min_rate : s.average * (s.average / s.maximum) * 0.85;
  v.horizontal_size = s.width;
  v.vertical_size = s.height;
  v.display_horizontal_size = s.width;
  v.display_vertical_size = s.height;
  v.level = s.level;
  v.aspect_ratio = s.aspect;
  v.vbv_buffer_size = s.vbv;
  v.bit_rate_mode = s.vbr ? 0 : 1;
  v.fixed_vbv_delay = s.vbr ? 1 : 0;
  v.frame_rate_code = pal ? s.rate_pal : s.rate_ntsc;
  v.frame_rate = frame_rate_of_code(v.frame_rate_code);
  const int32_t colour = pal ? s.colour_pal : s.colour_ntsc;
  if (colour != 0) {
    v.color_primaries = colour;
    v.transfer_characteristics = colour;
    v.matrix_coefficients = colour;
  }
  const int32_t progressive = s.kind == 1 ? 1 : 0;
  v.progressive_sequence = progressive;
  v.progressive_frame = progressive;
  for (int i = 0; i < 3; ++i) {
    v.qscale_tab[i] = 1;
    v.intravlc_tab[i] = 1;
    v.altscan_tab[i] = progressive ? 0 : 1;
    v.frame_pred_dct_tab[i] = progressive;
    v.reserved_tab[i] = 0;
  }
  // Runs last so that the library works on the finished record.
  video_performance(libs, b);
}

// 704 wide for the NTSC ATSC types, else 720.
int32_t sd_width(const mpeg_all_settings* b, int32_t pal) {
  const int32_t t = b->video.mpeg_type;
  return !pal && (t == 11 || t == 12) ? 704 : 720;
}

}  // namespace

void ApplyCableLabsSd(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal) {
  // The written-out minimum equals what the formula in apply() gives for these rates: 2180000 x
  // 2180000 / 3180000 x 0.85.
  apply(libs, b, pal, {3180000, 2180000, 3180000, 528, pal ? 576 : 480, 8, 2, 112, false, 3, 4, 5, 6, 0,
                       1270295.5974842766});
}
void ApplyCableLabsHd(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal) {
  // Level 4 goes with 18100000, the ceiling type_maximum() has for type 24 at that level. Here pal
  // changes just the frame rate, since the zero colours leave the colour fields alone.
  apply(libs, b, pal, {18100000, 15100000, 18100000, 1920, 1080, 4, 3, 488, true, 3, 4, 0, 0, 0, 0});
}
void ApplySdInterlaced(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal) {
  apply(libs, b, pal, {6000000, 6000000, 8000000, sd_width(b, pal), pal ? 576 : 480, 8, 2, 112, true, 3, 4, 5, 6, 0, 0});
}
void ApplySdProgressive(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal) {
  apply(libs, b, pal, {6000000, 6000000, 8000000, sd_width(b, pal), pal ? 576 : 480, 6, 3, 112, true, 6, 7, 5, 6, 1, 0});
}
void Apply720p(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal) {
  apply(libs, b, pal, {10400000, 10400000, 12000000, 1280, 720, 4, 3, 224, true, 6, 7, 1, 1, 1, 0});
}
void Apply1080i(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal) {
  apply(libs, b, pal, {18000000, 18000000, 19400000, 1920, 1080, 4, 3, 488, true, 3, 4, 0, 0, 0, 0});
}

void SetProgressive(mpeg_all_settings* b) {
  mpeg_v_settings& v = b->video;
  // Other types keep their progressive_sequence and mark only the frames as progressive.
  if (in(v.mpeg_type, 32, 37)) v.progressive_sequence = 1;
  v.progressive_frame = 1;
  v.fieldpic = 0;
  for (int i = 0; i < 3; ++i) v.frame_pred_dct_tab[i] = 1;
  v.topfirst = 0;
  v.repeatfirst = 0;
}

void SetInterlaced(mpeg_all_settings* b, uint32_t flags, int32_t order) {
  mpeg_v_settings& v = b->video;
  // Order 1 is top field first and 2 bottom field first; any other value skips to the last step.
  if (order == 1 || order == 2) {
    v.topfirst = order == 1 ? 1 : 0;
    v.progressive_sequence = 0;
    v.progressive_frame = 0;
    v.repeatfirst = 0;
    v.pulldown_flag = 0;
    set_block_i32(b, DLG_MUX(muxPulldownFlag), mux_type(b) < 2 ? 0 : 3);
    // 23.976 and 24 frames/s move to 29.97 unless standards are relaxed; drop-frame timecode is
    // turned on only with that move and when the flag asks for it.
    if (v.relaxed_standards == 0 && (v.frame_rate_code == 1 || v.frame_rate_code == 2)) {
      v.frame_rate_code = 4;
      v.frame_rate = frame_rate_of_code(4);
      if (flags & MPGDLG_DROP_FRAME) v.drop_frame_timecode = 1;
    }
  }
  // Runs for any order, and undoes the 1 that SetProgressive() stores for these types.
  if (in(v.mpeg_type, 20, 23) || in(v.mpeg_type, 28, 37))
    for (int i = 0; i < 3; ++i) v.frame_pred_dct_tab[i] = 0;
}

/*
 * Turns what the MPEG reader reports about a file into settings for the combined block.
 * settings_from_mpeg_file has the reader fill an info record and passes it to
 * settings_from_mpeg_info, which derives video, audio and multiplexer parts in that order into a
 * working copy, with library defaults overwritten by source values. The bound libraries then judge
 * the result. The caller's block is written at the end, so a refused source leaves it as it was.
 * The result is 0 for success, 1 when the video check refuses and 2 for other failures.
 */
#include "settings_from_file.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "bitrate_limits.h"
#include "block_access.h"
#include "dialog_strings.h"
#include "mpeg_video_headers.h"
#include "settings_ini.h"

namespace {

// What the reader's copy of the first sequence header (its first 150 bytes from the start code
// on) shows beyond its record: the matrices the header loads, and the first picture's coding
// extension when the copy reaches that far (it does not behind two loaded matrices), with the
// sequence display extension's video format before it.
struct copied_headers {
  // While a flag is false, the matching members of values must not be used: the header was absent
  // or the copy ended too early.
  bool intra_loaded = false, non_intra_loaded = false, display_extension = false, coding_extension = false;
  zandu::mpgv::mpeg_header_values values;
};

copied_headers parse_copied_headers(const mpegInInfo& in_) {
  copied_headers c;
  const uint8_t* d = in_.sequence_header;
  // Capped at the array's size, so a larger reported length cannot lead the scan past the copy.
  const size_t n = std::min<size_t>(in_.sequence_header_length, sizeof(in_.sequence_header));
  // Twelve bytes are the start code and the eight fixed header bytes that end with the load flags
  // read below. A shorter copy or another start code returns with the flags false.
  if (n < 12 || d[0] != 0 || d[1] != 0 || d[2] != 1 || d[3] != 0xB3) return c;
  zandu::mpgv::mpeg_bit_reader r;
  r.init(d + 4, n - 4);
  if (!zandu::mpgv::parse_sequence_header_fields(c.values, r)) return c;
  // load_intra_quantiser_matrix is the last bit but one of byte 11; load_non_intra follows the
  // intra matrix, or stands in the last bit of byte 11 without one. A matrix counts only when
  // all of its 64 bytes lie inside the copy.
  size_t at = 12;
  // The position moves to 76 even for a cut-off matrix. That puts it beyond n, so the scan below
  // does not take matrix bytes for headers.
  if (d[11] & 2) {
    c.intra_loaded = n >= 76;
    at = 76;
  }
  // The 64 matrix bytes shift the second flag from byte 11 to byte 75. With both matrices loaded,
  // the scan starts at 12 + 64 + 64 = 140.
  const bool non_intra = at == 12 ? (d[11] & 1) != 0 : n >= 76 && (d[75] & 1) != 0;
  if (non_intra) {
    c.non_intra_loaded = n >= at + 64;
    at += 64;
  }
  // The headers behind it: the first picture header's coding extension (5 bytes behind its
  // start code and identifier hold every flag read here).
  bool picture = false;
  // Goes from start code to start code; those not handled here, such as a GOP header or user data,
  // are stepped over.
  for (size_t i = at; i + 4 <= n; ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    const uint8_t code = d[i + 3];
    if (code == 0x00) {
      if (picture) break;  // a second picture: the first one had no coding extension
      picture = true;
    } else if (code == 0xB5 && !picture && i + 5 <= n && (d[i + 4] >> 4) == 2) {
      // The reader starts on the byte that holds the 4-bit extension identifier, already tested
      // above, hence the skip before the parser takes over.
      r.init(d + i + 4, n - i - 4);
      r.skip_bits(4);
      c.display_extension = zandu::mpgv::parse_sequence_display_extension(c.values, r);
    } else if (code == 0xB5 && picture && i + 9 <= n && (d[i + 4] >> 4) == 8) {
      r.init(d + i + 4, n - i - 4);
      r.skip_bits(4);
      c.coding_extension = zandu::mpgv::parse_picture_coding_extension(c.values, r);
      break;
    } else if (code > 0x00 && code <= 0xAF) {
      break;  // a slice: the picture's extensions are behind it
    }
    // With the loop's own step this moves 4 bytes, past the start code just handled.
    i += 3;
  }
  return c;
}

// A colour code outside its table becomes 2 (unspecified).
int32_t colour_code(uint32_t v, uint32_t top) { return v >= 1 && v <= top ? int32_t(v) : 2; }

// A plain cast would turn values above INT32_MAX negative, and a negative width would pass the SD
// limits in derive_video.
int32_t clamp_u32(uint32_t v) { return v > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(v); }

// The video part from the source; false when the video check refused it (`*refused` set) or the
// SD limits do (message printed).
bool derive_video(resource_lookup lookup, const sibling_libraries& libs, uint32_t flags, const mpegInInfo& in_,
                  int32_t type, mpeg_all_settings* w, int* result) {
  dialog_printer print = dialog_error_printer(lookup);
  const int32_t code = clamp_u32(in_.frame_rate_code);
  const int32_t width = clamp_u32(in_.horizontal_size), height = clamp_u32(in_.vertical_size);
  // Frame rate codes up to 5 are the rates up to 30 per second. A 1280x720 source ends here with
  // result 2, before defaults are loaded.
  if ((flags & MPGDLG_SD_ONLY) && (code > 5 || width > 720 || height > 576)) {
    if (print) print("%s", dialog_string(DLG_STR_SD_LIMITS).c_str());
    *result = 2;
    return false;
  }
  // Refers into the working copy, so what is written before a refusal does not reach the caller's
  // block.
  mpeg_v_settings& v = w->video;
  const copied_headers copied = parse_copied_headers(in_);
  // Saved ahead of the defaults call, which works on the same record; without MPGDLG_FRAME_SIZE
  // these sizes are put back after it.
  const int32_t kept_w = v.horizontal_size, kept_h = v.vertical_size;
  // Codes 3 and 6 are 25 and 50 frames per second.
  const int32_t pal = code == 3 || code == 6 ? 1 : 0;
  libs.video_defaults()(&v, type, pal);
  if (type == 0 || type == 2) v.relaxed_standards = 1;
  v.horizontal_size = (flags & MPGDLG_FRAME_SIZE) ? width : kept_w;
  v.vertical_size = (flags & MPGDLG_FRAME_SIZE) ? height : kept_h;
  v.frame_rate_code = code;
  v.vbv_buffer_size = clamp_u32(in_.vbv_buffer_size);

  if (in_.is_mpeg2) {
    if (in_.frame_rate != in_.source_frame_rate) {
      // Pulldown: the coded rate differs from the film rate.
      if (code == 6) {
        v.pulldown_flag = 6 + (in_.progressive_sequence ? 1 : 0);
      } else {
        if (in_.progressive_sequence)
          v.pulldown_flag = in_.first_top_field_first ? 5 : 4;
        else
          v.pulldown_flag = in_.first_repeat_first_field ? 2 : 1;
        // The block then names the film rate, not the coded one: codes 5 and 8 (30 and 60) become
        // 2 (24 per second), the others 1 (23.976). An interlaced 29.97 source whose first picture
        // repeats a field ends with pulldown_flag 2 and frame_rate_code 1.
        v.frame_rate_code = code == 5 || code == 8 ? 2 : 1;
      }
    }
    v.profile = clamp_u32(in_.profile);
    v.level = clamp_u32(in_.level);
    v.chroma_format = clamp_u32(in_.chroma_format);
    // 4:2:2 chroma overrides the profile just taken from the record.
    if (v.chroma_format == 2) v.profile = 7;
    v.progressive_sequence = in_.progressive_sequence ? 1 : 0;
    v.progressive_frame = in_.progressive_frame ? 1 : 0;
    // The record carries no frame_pred_frame_dct: without the copied coding extension a
    // progressive frame is taken as coded with it set (the encoder's checker refuses the pair
    // otherwise).
    if (v.progressive_frame && !copied.coding_extension)
      for (int i = 0; i < 3; ++i) v.frame_pred_dct_tab[i] = 1;
    if (copied.coding_extension) {
      const zandu::mpgv::mpeg_header_values& h = copied.values;
      v.intra_dc_precision = h.intra_dc_precision;
      // The flags of the first picture stand for I, P and B pictures alike.
      for (int i = 0; i < 3; ++i) {
        v.frame_pred_dct_tab[i] = h.frame_pred_frame_dct;
        v.qscale_tab[i] = h.q_scale_type;
        v.intravlc_tab[i] = h.intra_vlc_format;
        v.altscan_tab[i] = h.alternate_scan;
      }
    }
    v.topfirst = in_.top_field_first ? 1 : 0;
    // Structure 3 is a frame picture; 1 and 2 are single fields.
    v.fieldpic = in_.picture_structure == 3 ? 0 : 1;
    if (in_.display_extension_seen) {
      v.write_sequence_display_ext = 1;
      // Taken from the copied bytes; when they do not reach the extension, the default video
      // format stays.
      if (copied.display_extension) v.video_format = copied.values.video_format;
      v.color_primaries = colour_code(in_.colour_primaries, 7);
      v.transfer_characteristics = colour_code(in_.transfer_characteristics, 8);
      v.matrix_coefficients = colour_code(in_.matrix_coefficients, 7);
      v.display_horizontal_size = clamp_u32(in_.display_width);
      v.display_vertical_size = clamp_u32(in_.display_height);
    } else {
      v.write_sequence_display_ext = 0;
    }
    if (in_.picture_display_seen) {
      v.write_picture_display_ext = 1;
      if (in_.frame_centre_count > 0) {
        v.frame_centre_horizontal_offset = in_.frame_centre_offsets[0][0];
        v.frame_centre_vertical_offset = in_.frame_centre_offsets[0][1];
      }
    } else {
      v.write_picture_display_ext = 0;
    }
  }
  v.aspect_ratio = clamp_u32(in_.aspect_ratio_code);
  if (in_.max_gop_length > 0) v.i_frame_distance = in_.max_gop_length;
  if (in_.max_reference_distance > 0) v.p_frame_distance = in_.max_reference_distance;
  if (in_.max_gop_length <= 0 && in_.max_reference_distance <= 0) v.i_frame_distance = v.p_frame_distance = 1;

  const double rate = std::isfinite(in_.video_bit_rate) ? in_.video_bit_rate : 0.0;
  // In MPEG video a vbv_delay of 0xFFFF goes with variable rate, so the source rate becomes the
  // maximum and the default average and minimum are fitted below it. With a rate of 5000000 and a
  // default average of 6000000, the average becomes 4000000, and a higher minimum is lowered to
  // that.
  if (in_.vbv_delay == 0xFFFF) {
    v.max_bit_rate = rate;
    v.bit_rate_mode = 0;
    if (v.avg_bit_rate > rate) v.avg_bit_rate = 0.8 * rate;
    if (v.min_bit_rate > v.avg_bit_rate) v.min_bit_rate = v.avg_bit_rate;
    v.fixed_vbv_delay = 1;
  } else {
    v.bit_rate = rate;
    v.bit_rate_mode = 1;
    v.fixed_vbv_delay = 0;
  }

  const int64_t s = int64_t(in_.gop_hours % 1024) * 3600 + int64_t(in_.gop_minutes % 1024) * 60 + in_.gop_seconds % 1024;
  // An unusable rate becomes 0; the product below is then 0 and gop_pictures alone remains.
  const double film = std::isfinite(in_.source_frame_rate) && in_.source_frame_rate > 0 && in_.source_frame_rate < 1000
                          ? in_.source_frame_rate
                          : 0.0;
  // Rounded up to whole frames: 10 s at 23.976 give 239.76, so 240, and 12 further pictures make
  // the timecode 252. The sum is capped below because long times at a high rate pass 32 bits.
  const int64_t frames = code == 5 && !in_.drop_frame_flag ? s * 30 : int64_t(std::ceil(double(s) * film));
  v.timecode0 = int32_t(std::min<int64_t>(frames + in_.gop_pictures % 1024, INT32_MAX));
  v.drop_frame_timecode = in_.drop_frame_flag ? 1 : 0;
  v.constrained_parameters_flag = in_.constrained_parameters ? 1 : 0;
  // An open GOP does not clear the field, so the default stays in that case.
  if (in_.closed_gop) v.closed_gops = 1;

  // Without a complete copied matrix, the switch and the matrix keep their defaults.
  if (copied.intra_loaded) {
    v.user_iquant = 1;
    for (int i = 0; i < 64; ++i) v.intra_q[i] = uint8_t(copied.values.intra_matrix[i]);
  }
  if (copied.non_intra_loaded) {
    v.user_niquant = 1;
    for (int i = 0; i < 64; ++i) v.inter_q[i] = uint8_t(copied.values.non_intra_matrix[i]);
  }

  // Has to follow the pulldown branch, which may have replaced the code.
  v.frame_rate = frame_rate_of_code(v.frame_rate_code);
  if (v.mpeg_type == 1) v.constrained_parameters_flag = 1;
  // For these types the bit rate mode decides, whatever flag the source carried, so this must come
  // after bit_rate_mode is set.
  if (v.mpeg_type == 13 || v.mpeg_type == 15) v.constrained_parameters_flag = v.bit_rate_mode == 1 ? 1 : 0;
  if (v.mpeg_type == 0 || v.mpeg_type == 2) v.relaxed_standards = 1;

  // Comes before the check so that the check judges the record as it will be stored.
  libs.video_performance()(&v, 0, 16);
  if (libs.video_check()(lookup, &v, 1, 0) != 0) {
    *result = 1;
    return false;
  }
  return true;
}

// The audio part; false (result 2) when a check refused it.
bool derive_audio(resource_lookup lookup, const sibling_libraries& libs, uint32_t flags, const mpegInInfo& in_,
                  mpeg_all_settings* w) {
  const int32_t rate = clamp_u32(in_.sample_rate);
  // Audio kinds 4 and 10 upwards are left to the PCM branch even when the record holds a layer
  // number.
  const bool mpeg_audio = in_.mpeg_layer >= 1 && in_.mpeg_layer <= 3 && in_.audio_kind != 4 && in_.audio_kind < 10;
  if (mpeg_audio) {
    // Without the audio library the slot keeps the block's previous content, and the part counts
    // as accepted.
    if (!libs.has(DLG_SIBLING_AUDIO)) return true;
    // With MPGDLG_SAMPLE_RATE set, the block keeps its own rate and the check below is made
    // against that one.
    if (!(flags & MPGDLG_SAMPLE_RATE)) w->audio_sample_rate = rate;
    mpeg_a_settings a = copy_out<mpeg_a_settings>(w, kAudioSlot);
    libs.audio_defaults()(&a, 2);
    a.audioLayer = int32_t(in_.mpeg_layer);
    a.audioMode = clamp_u32(in_.audio_mode);
    a.audioBitrate = clamp_u32(in_.bit_rate_index);
    a.deEmphasis = clamp_u32(in_.emphasis);
    a.privateBit = in_.private_bit ? 1 : 0;
    a.copyrightBit = in_.copyright ? 1 : 0;
    a.originalBit = in_.original ? 1 : 0;
    a.psychModel = 2;
    // The header bit is inverted: 0 means that a checksum is present.
    a.errorProtection = in_.protection_bit == 0 ? 1 : 0;
    // Stored ahead of the check; on a refusal the caller drops the whole working copy.
    copy_in(w, kAudioSlot, a);
    return libs.audio_check()(lookup, &a, 2, w->audio_sample_rate, 1, 0) == 0;
  }
  if (!libs.has(DLG_SIBLING_PCM)) return true;
  // Uses the same slot as the MPEG audio record, so storing it replaces that record's bytes.
  pcm_a_settings p = copy_out<pcm_a_settings>(w, kAudioSlot);
  int32_t check_type;
  if (in_.audio_kind == 4 || in_.lpcm_stream_count > 0) {
    // The DVD LPCM private header.
    if (!(flags & MPGDLG_SAMPLE_RATE)) w->audio_sample_rate = rate;
    libs.pcm_defaults()(&p, 2);
    p.channels = clamp_u32(in_.lpcm_channel_code);
    p.layer = 4;
    p.emphasis = clamp_u32(in_.lpcm_emphasis);
    p.muteFlag = clamp_u32(in_.lpcm_mute);
    p.quantization = clamp_u32(in_.lpcm_quantization);
    p.dynamicRangeControl = clamp_u32(in_.lpcm_dynamic_range);
    check_type = 4;
  } else if (in_.audio_kind >= 10 && in_.audio_kind <= 12) {
    if (!(flags & MPGDLG_SAMPLE_RATE)) w->audio_sample_rate = rate;
    libs.pcm_defaults()(&p, 5);
    // This source gives a channel count and the field takes the count minus 1, so stereo becomes
    // 1. A count of 0 stays 0 and does not turn into -1.
    p.channels = in_.channels > 0 ? clamp_u32(in_.channels) - 1 : 0;
    p.emphasis = 0;
    p.muteFlag = 0;
    p.dynamicRangeControl = 0;
    p.layer = int32_t(in_.audio_kind);
    // 20 bits give 1 and 24 bits give 2; 16 and other depths give 0.
    p.quantization = in_.bits_per_sample == 20 ? 1 : in_.bits_per_sample == 24 ? 2 : 0;
    check_type = in_.audio_kind == 12 ? 32 : in_.audio_kind == 11 ? 28 : 5;
  } else {
    return true;  // no PCM description this library can take over
  }
  copy_in(w, kAudioSlot, p);
  return libs.pcm_check()(lookup, &p, check_type, w->audio_sample_rate, 1, 0) == 0;
}

// The preset follows the video type when that type is listed for the system stream, and otherwise
// falls back to a general one: stream type 2 with type 4 gives 4, with type 9 it gives 2.
void derive_mux(const sibling_libraries& libs, const mpegInInfo& in_, int32_t type, mpeg_all_settings* w) {
  const bool video = in_.has_video != 0;
  int32_t preset;
  switch (in_.system_stream_type) {
    case 0:
    case 4:
      // Changes this one word; the rest of the multiplexer record keeps the block's values.
      set_block_i32(w, DLG_MUX(programStreamType), 7);
      return;
    case 1: preset = video && (type == 1 || type == 13 || type == 15) ? type : 0; break;
    case 2: preset = video && (type == 3 || type == 4 || type == 14) ? type : 2; break;
    case 5: preset = 0x20; break;
    case 6: preset = 0x1C; break;
    default: preset = video && (type == 9 || type == 18 || type == 19) ? type : 5; break;
  }
  mpeg_m_settings m = copy_out<mpeg_m_settings>(w, kMuxRecord);
  libs.mux_defaults()(&m, preset);
  copy_in(w, kMuxRecord, m);
}

}  // namespace

// record, b and info are used without a null test, so direct callers must supply them. path is
// used when set_name is set.
int settings_from_mpeg_info(resource_lookup lookup, const sibling_libraries& libs, mpeg_dialog_params* record,
                            mpeg_all_settings* b, const mpegInInfo* info, const char* path, int set_name) {
  dialog_printer print = dialog_error_printer(lookup);
  const uint32_t flags = record->flags;
  const mpegInInfo& in_ = *info;
  int32_t type = in_.format_class;
  mpeg_all_settings w;
  for (int attempt = 0;; ++attempt) {
    // Each attempt starts again from the caller's block, so nothing derived for the first type
    // leaks into the second.
    w = *b;
    if (libs.has_video() && in_.has_video && (flags & MPGDLG_PAGE_VIDEO)) {
      int result = 0;
      // A refusal by the video or audio part ends the call; the retry below answers the combined
      // check alone.
      if (!derive_video(lookup, libs, flags, in_, type, &w, &result)) return result;
    }
    if (flags & MPGDLG_PAGE_AUDIO) {
      if (in_.has_audio) {
        if (!derive_audio(lookup, libs, flags, in_, &w)) return 2;
      } else {
        // A source without audio is recorded as layer 0, and the rest of the slot stays as it was.
        set_block_i32(&w, DLG_AUDIO(audioLayer), 0);
      }
    }
    if (libs.has(DLG_SIBLING_MUX) && (flags & MPGDLG_PAGE_MUX)) derive_mux(libs, in_, type, &w);
    const uint32_t all = MPGDLG_PAGE_VIDEO | MPGDLG_PAGE_AUDIO | MPGDLG_PAGE_MUX;
    // The combined check needs the three pages together. With one switched off, or without the
    // function, the derived parts are taken as they are.
    if (!libs.check_all() || (flags & all) != all) break;
    const bool generic = type == 0 || type == 2;
    // The text lookup is handed over for a generic type alone, since a refusal of another type on
    // the first attempt leads to a retry and not to an error.
    const int32_t r = libs.check_all()(generic ? lookup : nullptr, &w, 1, 0);
    if (r <= 0x1FFFF) break;
    // Each type is retried at most once, as the generic type of its family.
    if (generic || attempt > 0) {
      if (print) print("mpegChkAllSettings returned 0x%08X", uint32_t(r));
      return 2;
    }
    // Type 13 is derived afresh as 0, type 9 as 2. Both results are generic, so a second refusal
    // ends in the error above.
    type = type == 1 || type == 13 || type == 15 || type == 17 ? 0 : 2;
  }
  // Copied page by page, so the parts of switched-off pages keep the caller's values.
  if (flags & MPGDLG_PAGE_VIDEO) b->video = w.video;
  if (flags & MPGDLG_PAGE_AUDIO) {
    std::memcpy(b->audio.bytes, w.audio.bytes, sizeof(w.audio.bytes));
    b->audio_sample_rate = w.audio_sample_rate;
  }
  if (flags & MPGDLG_PAGE_MUX) copy_in(b, kMuxRecord, copy_out<mpeg_m_settings>(&w, kMuxRecord));
  if (set_name) set_preset_name_from_path(record, path);
  return 0;
}

int settings_from_mpeg_file(resource_lookup lookup, const sibling_libraries& libs, mpeg_dialog_params* record,
                            mpeg_all_settings* b, const char* path, int set_name) {
  dialog_printer print = dialog_error_printer(lookup);
  // Tested first because a missing reader has a message of its own, while null arguments return 2
  // silently.
  if (!libs.reader_get_info()) {
    if (print) print("Mpegin not loaded");
    return 2;
  }
  if (!record || !b || !path) return 2;
  auto info = std::make_unique<mpegInInfo>();
  // The record is initialised before the path goes in, as doing it afterwards could lose the path.
  libs.reader_info_init()(info.get());
  info->file_name = path;
  const int32_t r = libs.reader_get_info()(info.get());
  if (r != 0) {
    if (print) print("mpegInGetInfo returned %d", r);
    return 2;
  }
  return settings_from_mpeg_info(lookup, libs, record, b, info.get(), path, set_name);
}

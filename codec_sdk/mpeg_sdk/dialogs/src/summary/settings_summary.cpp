/*
 * Writes a settings block to a host's list as text lines: preset, video, audio and multiplexer,
 * with size estimates and the checkers' messages among them. BuildSettingsSummary looks up the
 * list services, keeps the add service in the thread-local g_add and runs the parts in that order.
 * The video and audio parts return bytes per second, and the multiplexer part turns their sum into
 * an estimate for the whole output. Checkers receive a lookup instead of the list, and the
 * printers it returns write through g_add, so they produce lines only while a run has it set.
 */
#include "settings_summary.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "bitrate_limits.h"
#include "block_access.h"
#include "builtin_presets.h"
#include "defaults.h"
#include "dialog_strings.h"
#include "mpga_header_tables.h"
#include "settings_ini.h"

namespace {

// The list service of the run in progress: the printers handed to the checkers write through it.
thread_local summary_add_fn g_add = nullptr;

void emit(const std::string& text, int32_t kind) {
  if (g_add) g_add(text.c_str(), kind);
}
void heading(const std::string& text) { emit(" " + text, SUMMARY_NORMAL); }
void detail(const std::string& text) { emit("   " + text, SUMMARY_NORMAL); }
void separator() { emit(" ", SUMMARY_NORMAL); }

std::string vformat(const char* format, va_list args) {
  char text[2048];
  std::vsnprintf(text, sizeof(text), format, args);
  return text;
}

// A string-table text used as a format.
std::string text_of(unsigned id, ...) {
  // The arguments have to match the conversions in the table's text in number and type, which the
  // compiler cannot check here; hence the int(...) casts at the calls.
  const std::string format = dialog_string(id);
  va_list args;
  va_start(args, id);
  std::string t = vformat(format.c_str(), args);
  va_end(args);
  return t;
}

void checker_line(int32_t kind, const char* format, va_list args) {
  // The checker's message is completed first and then passed as an argument to the error or
  // warning text, so a '%' inside it is not read as a conversion. A localised format has to take
  // the same arguments in the same order.
  const std::string message = vformat(localized_format(format), args);
  emit(" " + text_of(kind == SUMMARY_ERROR ? DLG_STR_SUM_ERROR : DLG_STR_SUM_WARNING, message.c_str()), kind);
}

int SummaryErrorPrinter(const char* format, ...) {
  va_list args;
  va_start(args, format);
  checker_line(SUMMARY_ERROR, format, args);
  va_end(args);
  return 0;
}

int SummaryWarningPrinter(const char* format, ...) {
  va_list args;
  va_start(args, format);
  checker_line(SUMMARY_WARNING, format, args);
  va_end(args);
  return 0;
}

// A printer is told nothing about severity, so the lookup decides it: the error pass hands out one
// printer and the warning pass the other. Names other than "err_printf" get null.
void* error_lookup(const char* name) {
  return name && std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&SummaryErrorPrinter) : nullptr;
}
void* warning_lookup(const char* name) {
  return name && std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&SummaryWarningPrinter) : nullptr;
}

// The size estimate of `bytes_per_second` over the record's duration, or per minute without
// one, and its separator.
void size_line(const mpeg_dialog_params* record, double bytes_per_second) {
  // 1048576 is 2^20, so sizes are in MiB. At 1000000 bytes per second a duration of 3600 gives
  // 3433, and the per-minute line gives 57.
  if (record->duration > 0)
    detail(text_of(DLG_STR_SUM_SIZE, NearestUnsigned(double(record->duration) * bytes_per_second / 1048576.0)));
  else
    detail(text_of(DLG_STR_SUM_SIZE_MINUTE, NearestUnsigned(60.0 * bytes_per_second / 1048576.0)));
  separator();
}

// An error pass with option 1 and, when it found nothing, a warning pass with option 2; a
// separator when either reported. The result tells whether either did.
template <class Check>
bool check_passes(Check check) {
  const bool reported = check(&error_lookup, 1u) != 0 || check(&warning_lookup, 2u) != 0;
  if (reported) separator();
  return reported;
}

std::string pulldown_note(const mpeg_v_settings& v) {
  const bool at_film = v.frame_rate_code == 1;
  switch (v.pulldown_flag) {
    case 1: return dialog_string(at_film ? DLG_STR_SUM_29_23 : DLG_STR_SUM_30_23);
    case 2: return dialog_string(at_film ? DLG_STR_SUM_29_32 : DLG_STR_SUM_30_32);
    case 4: return dialog_string(at_film ? DLG_STR_SUM_59_23 : DLG_STR_SUM_60_23);
    case 5: return dialog_string(at_film ? DLG_STR_SUM_59_32 : DLG_STR_SUM_60_32);
    case 7: return dialog_string(DLG_STR_SUM_50_22);
    default: return std::string();
  }
}

// The video part; its bytes per second (0 when there is none).
double video_part(const sibling_libraries& libs, const mpeg_dialog_params* record, const mpeg_all_settings* b,
                  bool shown) {
  // `shown` has to imply libs.has_video(), as it does in BuildSettingsSummary: video_check() is
  // called below without another test.
  if (!shown) {
    heading(dialog_string(DLG_STR_SUM_NO_VIDEO));
    separator();
    return 0;
  }
  const mpeg_v_settings& v = b->video;
  heading(dialog_string(DLG_STR_SUM_VIDEO));
  detail(dialog_string(DLG_STR_SUM_VIDEO_TYPE) + " " + type_display_name(v.mpeg_type));
  if (v.mpeg_type == 38) {
    separator();
    return 0;
  }
  detail(text_of(DLG_STR_SUM_FRAME_SIZE, int(v.horizontal_size), int(v.vertical_size)));
  std::string rate;
  if (v.frame_rate_code == 4)
    rate = dialog_string(v.drop_frame_timecode ? DLG_STR_SUM_29_DROP : DLG_STR_SUM_29_NON_DROP);
  else
    rate = text_of(DLG_STR_SUM_FRAME_RATE, frame_rate_of_code(v.frame_rate_code));
  if (v.mpeg_type > 1) {
    const std::string note = pulldown_note(v);
    if (!note.empty()) rate += ", " + note;
  }
  detail(rate);
  detail(dialog_string(DLG_STR_SUM_ASPECT) + " " + aspect_ratio_text(v.mpeg_type, v.aspect_ratio));
  if (v.bit_rate_mode == 1)
    detail(text_of(DLG_STR_SUM_CBR, v.bit_rate / 1000000.0));
  else if (v.avg_bit_rate > 0)
    detail(text_of(DLG_STR_SUM_VBR_AVG, v.avg_bit_rate / 1000000.0, v.max_bit_rate / 1000000.0));
  else
    detail(text_of(DLG_STR_SUM_VBR_QUALITY, v.max_bit_rate / 1000000.0, int(v.mquant_value)));
  const double bits = v.fixed_vbv_delay ? v.avg_bit_rate : v.bit_rate;
  // A rate that is infinite or not a number counts as 0 instead of spreading into the size line
  // and the multiplexer's sum. 9800000 bits give 1225000 bytes.
  const double bytes = std::isfinite(bits) ? std::trunc(bits / 8) : 0;
  size_line(record, bytes);
  // The checker gets a pointer to a copy, so the caller's const block stays unchanged.
  mpeg_v_settings copy = v;
  check_passes([&](resource_lookup l, uint32_t option) { return libs.video_check()(l, &copy, option, 0); });
  return bytes;
}

std::string mode_text(int32_t mode) {
  switch (mode) {
    case 0: return dialog_string(DLG_STR_SUM_STEREO);
    case 1: return dialog_string(DLG_STR_SUM_JOINT);
    case 2: return dialog_string(DLG_STR_SUM_DUAL);
    case 3: return dialog_string(DLG_STR_SUM_MONO);
    case 4: return "1+1 (L, R)";
    case 5: return "1/0 (C)";
    case 6: return "2/0 (L, R)";
    case 11: return "3/2 (L, C, R, l, r)";
    case 19: return "3/2 (L, C, R, l, r, s)";
    default: return std::string();
  }
}

// The audio part; its bytes per second (0 when there is none).
double audio_part(const sibling_libraries& libs, const mpeg_dialog_params* record, const mpeg_all_settings* b) {
  const int32_t layer = audio_layer(b);
  const int32_t type = b->video.mpeg_type, freq = b->audio_sample_rate;
  if ((layer == 1 || layer == 2) && libs.has(DLG_SIBLING_AUDIO)) {
    mpeg_a_settings a = copy_out<mpeg_a_settings>(b, kAudioSlot);
    // A value outside 0 to 14 is replaced by 0, which bounds the index handed to the table lookup.
    const uint32_t index = a.audioBitrate >= 0 && a.audioBitrate <= 14 ? uint32_t(a.audioBitrate) : 0;
    const int kbps = int(mpga_header::kbps(true, uint32_t(layer), index));
    heading(dialog_string(DLG_STR_SUM_AUDIO_MPEG));
    detail(text_of(DLG_STR_SUM_LAYER, int(layer)));
    detail(text_of(DLG_STR_SUM_KBPS, kbps));
    detail(text_of(DLG_STR_SUM_FREQUENCY, freq / 1000.0));
    detail(dialog_string(DLG_STR_SUM_MODE) + " " + mode_text(a.audioMode));
    detail(dialog_string(a.errorProtection ? DLG_STR_SUM_CRC_ON : DLG_STR_SUM_CRC_OFF));
    const double bytes = kbps * 1000.0 / 8;
    size_line(record, bytes);
    check_passes([&](resource_lookup l, uint32_t option) { return libs.audio_check()(l, &a, type, freq, option, 0); });
    return bytes;
  }
  unsigned title = 0;
  switch (layer) {
    case 4: title = DLG_STR_SUM_AUDIO_PCM; break;
    case 10: title = DLG_STR_SUM_AES3_302M; break;
    case 11: title = DLG_STR_SUM_AES3_331M; break;
    case 12: title = DLG_STR_SUM_AES3_382M; break;
    case 13: title = DLG_STR_SUM_HDMV_LPCM; break;
    default: break;
  }
  if (title && libs.has(DLG_SIBLING_PCM)) {
    // The same slot is read as MPEG or as PCM settings, and the layer tells which, so it has to be
    // tested before the bytes are copied out as either type.
    pcm_a_settings p = copy_out<pcm_a_settings>(b, kAudioSlot);
    heading(dialog_string(title));
    if (freq != 0) detail(text_of(DLG_STR_SUM_FREQUENCY, freq / 1000.0));
    // The field holds the count less one, so 1 prints as 2; widening first keeps the addition from
    // overflowing at the largest value.
    detail(text_of(DLG_STR_SUM_CHANNELS, int(int64_t(p.channels) + 1)));
    detail(text_of(DLG_STR_SUM_BITS, p.quantization == 1 ? 20 : p.quantization == 2 ? 24 : 16));
    double bytes = 2.0 * freq;
    if (p.channels != 0) bytes *= 2;
    size_line(record, bytes);
    check_passes([&](resource_lookup l, uint32_t option) { return libs.pcm_check()(l, &p, type, freq, option, 0); });
    return bytes;
  }
  heading(dialog_string(DLG_STR_SUM_NO_AUDIO));
  separator();
  return 0;
}

// Pack payload W of a multiplexer type and pack geometry; 0 when there is none (a geometry
// without payload, or a type outside the program and transport families).
int64_t pack_payload(int32_t type, int64_t s, int64_t p) {
  // This test also prevents a division by zero. With s = 2048 and p = 3, type 1 gives (2048 - 54 -
  // 12) / 3 = 660, the fraction dropped, and type 2 gives (2048 - 66 - 14) / 3 = 656. Type 5 does
  // not use p any further: s = 188 gives 184.
  if (p <= 0) return 0;
  int64_t w = 0;
  if (type == 0 || type == 1)
    w = (s - 18 * p - 12) / p;
  else if ((type >= 2 && type <= 4) || (type >= 13 && type <= 15))
    w = (s - 22 * p - 14) / p;
  else if (type == 5 || (type >= 8 && type <= 12) || type == 18 || type == 19 || type == 24 || type == 38)
    w = s - 4;
  return w > 0 ? w : 0;
}

void mux_part(const sibling_libraries& libs, const mpeg_dialog_params* record, const mpeg_all_settings* b,
              double media_bytes, bool video_shown) {
  mpeg_m_settings m = copy_out<mpeg_m_settings>(b, kMuxRecord);
  const int32_t type = m.programStreamType;
  heading(dialog_string(DLG_STR_SUM_MUX));
  detail(dialog_string(DLG_STR_SUM_MUX_TYPE) + " " + type_display_name(type));
  double bytes = media_bytes;
  if (type == 28 || type == 32) {
    size_line(record, bytes * 1.0268);
  } else {
    if (m.userMuxRate != 0 || m.userMuxRateBPS != 0) {
      // u counts units of 50 bytes, or 400 bits, per second, and the bits-per-second field wins
      // when both are set. 10080000 gives u = 25200, shown as 25200 * 0.0004 = 10.08, and 50 * u =
      // 1260000 bytes per second.
      const double u = m.userMuxRateBPS != 0 ? m.userMuxRateBPS * 0.0025 : double(m.userMuxRate);
      detail(text_of(m.vbrMultiplex ? DLG_STR_SUM_MUX_VBR : DLG_STR_SUM_MUX_CBR, u * 0.0004));
      bytes = 50 * u;
    } else {
      detail(dialog_string(m.vbrMultiplex ? DLG_STR_SUM_MUX_VBR_COMPUTED : DLG_STR_SUM_MUX_CBR_COMPUTED));
    }
    if (m.maxFileSize != 0)
      detail(text_of(DLG_STR_SUM_MAX_FILE, int(m.maxFileSize)));
    else
      detail(dialog_string(DLG_STR_SUM_MAX_FILE_OFF));
    // The pack overhead; a geometry without payload has no rate, so no size line.
    const int64_t s = m.sectorSize, p = m.packetsPerPack, w = pack_payload(type, s, p);
    if (w > 0) {
      // Scales the rate by the pack size over the payload of its p packets and rounds up. 1000000
      // bytes per second with s = 2048, p = 1 and w = 2012 becomes 1017893; aligned sequence
      // headers add one sector per second, giving 1019941.
      double rate = std::ceil(double(s) * bytes / (double(p) * double(w)));
      if (m.alignSequenceHeaders) rate += double(s);
      size_line(record, rate);
    }
  }
  // The passes stop at the first one that reports, so warnings are looked for only when there are
  // no errors, and the cross check runs only after a silent multiplexer check.
  bool reported = libs.mux_check()(&error_lookup, &m, 1, nullptr) != 0 || libs.mux_check()(&warning_lookup, &m, 2, nullptr) != 0;
  if (!reported && video_shown && libs.cross_check())
    reported = libs.cross_check()(&error_lookup, b, 1, 0) != 0 || libs.cross_check()(&warning_lookup, b, 2, 0) != 0;
  if (reported) separator();
}

}  // namespace

uint32_t NearestUnsigned(double x) {
  // The negated test also sends NaN to 0. The upper limit is tested before the cast because
  // converting an out-of-range double is undefined.
  if (!(x >= 0)) return 0;
  if (x >= 4294967295.0) return UINT32_MAX;
  const double whole = std::floor(x);
  const uint32_t n = uint32_t(whole);
  // Comparing the fraction, instead of flooring x + 0.5, keeps 0.49999999999999994 at 0, while 2.5
  // gives 3.
  return x - whole >= 0.5 && n < UINT32_MAX ? n + 1 : n;
}

void BuildSettingsSummary(resource_lookup hooks, const sibling_libraries& libs, const mpeg_dialog_params* record,
                          const mpeg_all_settings* b) {
  if (!hooks || !record || !record->lookup || !b) return;
  const auto reset = reinterpret_cast<summary_reset_fn>(hooks("resetLBContent"));
  const auto add = reinterpret_cast<summary_add_fn>(hooks("addLBString"));
  if (!reset || !add) return;
  // A hook that is already installed, such as the one a settings dialog sets, is used and left in
  // place; only a hook set here is removed at the end.
  const bool own_hook = dialog_localisation_hook() == nullptr;
  if (own_hook) set_dialog_localisation_hook(reinterpret_cast<dialog_localize_fn>(record->lookup("localizeConvertStr")));
  // Saved so that a nested run gives the list back to the outer one. A return added below this
  // point would have to restore g_add and the hook as well.
  const summary_add_fn outer = g_add;
  g_add = add;
  reset();

  const uint32_t flags = record->flags;
  // The name may fill its array without a terminator, so the search for its end is bounded by the
  // array's size.
  const std::string name(record->preset_name, strnlen(record->preset_name, sizeof(record->preset_name)));
  // The preset is named only while compare_settings_ini returns 0; an empty name skips the
  // comparison.
  if (name.empty() || compare_settings_ini(libs, record, b) != 0)
    heading(dialog_string(DLG_STR_SUM_CUSTOM));
  else
    heading(text_of(DLG_STR_SUM_PRESET, preset_shown_name(name).c_str()));
  separator();

  const bool video_shown = libs.has_video() && (flags & (MPGDLG_PAGE_VIDEO | MPGDLG_PAGE_ADVANCED_VIDEO)) != 0;
  // Called even when video is not shown, because it then writes the no-video line. Audio and
  // multiplexer write nothing when their page flag is off.
  const double video_bytes = video_part(libs, record, b, video_shown);
  const double audio_bytes = (flags & MPGDLG_PAGE_AUDIO) ? audio_part(libs, record, b) : 0;
  if (flags & MPGDLG_PAGE_MUX) {
    if (libs.has(DLG_SIBLING_MUX) && mux_type(b) != 7)
      mux_part(libs, record, b, video_bytes + audio_bytes, video_shown);
    else
      heading(dialog_string(DLG_STR_SUM_NO_MUX));
  }

  g_add = outer;
  if (own_hook) set_dialog_localisation_hook(nullptr);
}

// Presets and the engine settings derived from a caller's record.
#include <cstring>

#include "settings.h"

namespace {

// The fields a preset decides; the rest of the caller's record stays zero after a fill.
struct PresetRow {
  int32_t preset;
  uint32_t format, compatibility, interleave;
  const char* name;
};

// Every preset not listed gets the default row (the last one).
constexpr PresetRow kPresets[] = {
    {MP4MUX_PRESET_3GP, MP4MUX_FORMAT_3GP, MP4MUX_COMPAT_NORMAL, 10, "3GP, MP4 Muxer"},
    {MP4MUX_PRESET_PSP, MP4MUX_FORMAT_MP4, MP4MUX_COMPAT_PSP, 1, "PSP, MP4 Muxer"},
    {MP4MUX_PRESET_IPOD, MP4MUX_FORMAT_MP4, MP4MUX_COMPAT_IPOD, 10, "iPOD, MP4 Muxer"},
    {MP4MUX_PRESET_IPOD + 1, MP4MUX_FORMAT_MP4, MP4MUX_COMPAT_IPOD, 10, "iPOD, MP4 Muxer"},
    {MP4MUX_PRESET_DEFAULT, MP4MUX_FORMAT_MP4, MP4MUX_COMPAT_NORMAL, 10, "Default, MP4 Muxer"},
};

}  // namespace

const char* mp4mux_fill_preset(mp4_m_settings* set, int32_t preset) {
  if (!set) return nullptr;
  std::memset(set, 0, sizeof *set);
  // Starts at the last row, so an unlisted preset keeps it; a row appended after the default one
  // would become the fallback instead.
  const PresetRow* row = &kPresets[sizeof kPresets / sizeof kPresets[0] - 1];
  for (const PresetRow& r : kPresets)
    if (r.preset == preset) {
      row = &r;
      break;
    }
  set->format_type = row->format;
  set->stream_compatibility = row->compatibility;
  set->interleave_length = row->interleave;
  return row->name;
}

void mp4mux_derive_engine_settings(const mp4_m_settings* set, mp4mux_engine_settings* out, bool keep_option) {
  // The old option and reserved words are copied out first because the memset below wipes them.
  // They are read even when keep_option is false, so the caller must pass an initialised record,
  // as mp4MuxNew does by zeroing the instance.
  const uint32_t option = out->parser_option;
  const uint32_t reserved[10] = {out->reserved[0], out->reserved[1], out->reserved[2], out->reserved[3],
                                 out->reserved[4], out->reserved[5], out->reserved[6], out->reserved[7],
                                 out->reserved[8], out->reserved[9]};
  std::memset(out, 0, sizeof *out);
  out->format_type = set->format_type;
  // Only MP4 files have player modes: 3GP and Motion JPEG 2000 behave as compatibility 0.
  out->stream_compatibility = set->format_type == MP4MUX_FORMAT_MP4 ? set->stream_compatibility : 0;
  out->interleave_length = set->interleave_length;
  // A null text leaves the field empty, so re-applied settings without a text drop the earlier
  // one.
  if (set->text) {
    // Longer text is cut to leave room for the terminator.
    const size_t n = strnlen(set->text, sizeof out->text - 1);
    std::memcpy(out->text, set->text, n);
    out->text[n] = 0;
  }
  out->parser_option = keep_option ? option : set->parser_option;
  // Without keep_option the reserved words stay zero.
  if (keep_option) std::memcpy(out->reserved, reserved, sizeof reserved);
}

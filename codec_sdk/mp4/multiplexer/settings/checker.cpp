// The settings checker and the printers from the caller's lookup.
#include "settings.h"

void mp4mux_silent_printer(const char*, ...) {}

mp4mux_printer mp4mux_lookup_printer(resource_lookup lookup, const char* name) {
  void* fn = lookup ? lookup(name) : nullptr;
  return fn ? reinterpret_cast<mp4mux_printer>(fn) : mp4mux_silent_printer;
}

int32_t mp4mux_check_settings(const mp4_m_settings* set, mp4mux_printer err) {
  if (!set) {
    err("M428:Invalid mp4_m_settings parameter");
    return 1;
  }
  // The words are unsigned: values "below 0" arrive as large numbers and fail the same test.
  if (set->format_type > MP4MUX_FORMAT_MJ2) {
    err("M426:Invalid format type (%d)", int(set->format_type));
    return 1;
  }
  // The message names 0 .. 2 and 4; MPEG-4 systems (3) passes as well.
  if (set->stream_compatibility > MP4MUX_COMPAT_3GPP_BRANDED) {
    err("M427:Invalid stream compatibility setting (%d), range is %d .. %d, or %d", int(set->stream_compatibility), 0,
        2, 4);
    return 1;
  }
  return 0;
}

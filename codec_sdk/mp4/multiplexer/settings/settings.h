// Settings of the MP4 multiplexer: the preset table, the checker and the derivation of the
// engine settings from the caller's record.
#pragma once

#include <cstdint>

#include "mp4mux.h"

// Printer of coded messages ("M426:..."); never null once resolved.
using mp4mux_printer = void (*)(const char* format, ...);

// A printer that drops every message.
void mp4mux_silent_printer(const char* format, ...);
// The lookup's answer for `name` as a printer, or the silent printer.
mp4mux_printer mp4mux_lookup_printer(resource_lookup lookup, const char* name);

// Clears the record and fills it from the preset; the preset's display name.
const char* mp4mux_fill_preset(mp4_m_settings* set, int32_t preset);
// 0 when the record passes, 1 with the first failing field's message otherwise.
int32_t mp4mux_check_settings(const mp4_m_settings* set, mp4mux_printer err);
// The engine settings of an accepted record. With `keep_option` the parser option already in
// `out` stays (re-applied settings); otherwise it is taken from the record.
void mp4mux_derive_engine_settings(const mp4_m_settings* set, mp4mux_engine_settings* out, bool keep_option);

// The settings checker inside the library: its entry with a caller-chosen printer.
#pragma once

#include <cstdint>

#include "mpeg_v_settings.h"

struct check_context;

// Printer that drops every message (the checker's default).
void ignore_message(const char* format, ...);

// Runs the general rules and, unless MPEG_V_CHECK_GENERAL_ONLY is set, the compliance rules
// of the record's format. Every message goes to print (must not be null). Returns 0 or the
// code of the first violated rule. The record must not be null.
int32_t check_video_settings(const mpeg_v_settings* set, uint32_t options, mpeg_v_printer print);

// The MPEG-1 constrained-parameters rules (V139 to V145); nothing when the flag is 0.
// Also called by the compliance rules of the MPEG-1 DVD types. Returns true to stop.
bool check_constrained_parameters(check_context& c);

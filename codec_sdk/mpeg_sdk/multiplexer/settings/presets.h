// Presets of the settings record: preset codes, mux types, names and the values Defaults fills.
#pragma once

#include <cstdint>

#include "mpgmux.h"

// The mux type a preset code stands for; codes that are not listed are mux types themselves
// (types 28-31 give 5, 0x10100-0x10105 give 32-37).
int32_t mux_preset_type(int32_t preset);
// Fills a cleared record for a non-MXF type and returns its name; null (and type 7) for a type
// without a preset.
const char* mux_fill_preset(mpeg_m_settings* set, int32_t type);

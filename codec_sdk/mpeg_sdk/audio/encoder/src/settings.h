// Settings record: presets and the checker.
#pragma once

#include <cstdint>

#include "audio_services.h"
#include "mpgaout.h"

namespace mpga {

// Checks the record: general rules, then (unless flag 1) the rules of `type`. Messages go
// to `print`. 0 valid, 2 null record, else the first broken rule's code (the general code
// when a general rule broke).
int32_t check_settings(audio_printer print, const mpeg_a_settings* s, int32_t type, int32_t rate, uint32_t flags);
// Base values, then the preset of `type`; its name, or null.
const char* apply_defaults(mpeg_a_settings* s, int32_t type);

}  // namespace mpga

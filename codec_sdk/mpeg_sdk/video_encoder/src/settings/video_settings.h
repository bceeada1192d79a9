// Internal interface of the settings stage, one header per file: the checker entry with a
// caller-chosen printer (checker.h), the search-range rule (performance.h), the working
// parameters that New derives from a checked record (derived_params.h) and the peak bit rate
// (max_bitrate.h).
// Used by the encoder core (New, set-up); nothing here is exported.
#pragma once

#include <cstdint>

#include "mpeg_v_settings.h"
#include "settings/checker.h"
#include "settings/derived_params.h"
#include "settings/max_bitrate.h"
#include "settings/performance.h"

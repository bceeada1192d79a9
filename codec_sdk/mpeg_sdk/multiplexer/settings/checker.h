// The settings checker: general rules (error codes from 0x80000) and the rules of the disc and
// broadcast formats (warning codes below 0x80000).
#pragma once

#include <cstdint>

#include "mux_services.h"

enum : uint32_t {
  MUX_CHECK_GENERAL_ONLY = 1u,  // skip the format rules
  MUX_CHECK_ALL_BROKEN = 2u     // print every broken rule instead of stopping at the first
};
enum : int32_t { MUX_CHECK_ERROR = 0x80000 };

// The general and (unless flag 1) format rules; returns the first broken rule's code or 0.
int32_t mux_check_rules(mux_printer print, const mpeg_m_settings* s, uint32_t flags);

// The settings summary: a block as human-readable lines (preset, video, audio, multiplexer, the
// estimated output size) with the bound checkers' messages as error and warning lines, sent
// through a host's list services.
#pragma once

#include <cstdint>

#include "mpgdlg.h"
#include "resource_lookup.h"
#include "sibling_binding.h"

// The host's list services, found by name through the hook lookup.
typedef void (*summary_reset_fn)(void);                           // "resetLBContent"
typedef void (*summary_add_fn)(const char* text, int32_t kind);   // "addLBString"
enum : int32_t { SUMMARY_NORMAL = 0, SUMMARY_WARNING = 1, SUMMARY_ERROR = 2 };

// Writes the summary of `b` through `hooks`. Nothing happens without the record's lookup, the
// hook lookup or either list service.
void BuildSettingsSummary(resource_lookup hooks, const sibling_libraries& libs, const mpeg_dialog_params* record,
                          const mpeg_all_settings* b);

// The integer part of x, plus 1 when the fraction is at least one half (0 for x below 0, the
// largest value for x beyond it).
uint32_t NearestUnsigned(double x);

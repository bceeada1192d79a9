// Caller services of the multiplexer (allocator, printers, yield) and the part of the object
// that every stage reads: the settings copy, the output options and the multiplexer-wide
// values the scanners keep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpgmux.h"

typedef int (*mux_printer)(const char* format, ...);
typedef int (*mux_progress_printer)(int32_t level, const char* format, ...);
typedef void* (*mux_malloc_fn)(size_t size);
typedef void (*mux_free_fn)(void* block);
typedef int32_t (*mux_yield_fn)(void);

// The silent printers and the yield that never asks to stop.
int mux_silent_printer(const char* format, ...);
int mux_silent_progress(int32_t level, const char* format, ...);
int32_t mux_no_yield(void);

struct mux_callbacks {
  mux_printer err;
  mux_progress_printer prg;
  mux_printer wrn;
  mux_printer inf;
  mux_malloc_fn malloc_fn;
  mux_free_fn free_fn;
  mux_yield_fn yield;
};

// The lookup's "malloc" and "free", or the runtime's when the lookup is null or has no answer.
mux_malloc_fn mux_lookup_malloc(resource_lookup lookup);
mux_free_fn mux_lookup_free(resource_lookup lookup);
// The lookup's "err_printf", or the silent printer.
mux_printer mux_lookup_err(resource_lookup lookup);
// All seven services, gaps filled with the defaults.
void mux_lookup_callbacks(resource_lookup lookup, mux_callbacks* cb);

// What the inputs and scanners share with the object.
struct mux_shared {
  mpeg_m_settings settings;     // the copy New made (and the fields it derived)
  mux_output_options options;   // the copy of the output options (all zero when none)
  mux_callbacks cb;
  int32_t transport;            // 1 for transport stream types
  int32_t dvd_navigation;       // DVD navigation packs in use
  int64_t earliest_pts;         // earliest presentation time stamp of all records; INT64_MAX until set
  int64_t first_video_period;   // frame period of the first video input (other inputs' time stamps)
};

// Program stream types are 0-4 and 13-15; every other type counts as transport.
inline bool mux_is_program_stream(int32_t type) { return (type >= 0 && type <= 4) || (type >= 13 && type <= 15); }

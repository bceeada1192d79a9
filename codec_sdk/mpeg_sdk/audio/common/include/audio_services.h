// Caller services of the audio encoders (allocator and message printers taken from the
// resource_lookup given to New) and the rule-checking scheme their settings checkers share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_frame_records.h"

// Printf-style message printer ("err_printf", "inf_printf", ...).
typedef int (*audio_printer)(const char* format, ...);
typedef void* (*audio_malloc_fn)(size_t size);
typedef void (*audio_free_fn)(void* block);

// The default printer: ignores the text and returns 0.
int audio_silent_printer(const char* format, ...);

struct audio_services {
  audio_printer err_printf;
  audio_printer prg_printf;
  audio_printer wrn_printf;
  audio_printer inf_printf;
  audio_malloc_fn malloc_fn;
  audio_free_fn free_fn;
};

// The lookup's "malloc", or the runtime library's allocator when the lookup is null or has
// no answer.
audio_malloc_fn audio_lookup_malloc(resource_lookup lookup);
// The lookup's "err_printf", or the silent printer.
audio_printer audio_lookup_err_printer(resource_lookup lookup);
// "free" and the four printers; missing ones become the runtime's free and the silent printer.
void audio_lookup_services(resource_lookup lookup, audio_services* s);

// Flags of the checkers.
enum : uint32_t {
  AUDIO_CHECK_GENERAL_ONLY = 1u,  // skip the format rules
  AUDIO_CHECK_ALL_BROKEN = 2u     // print every broken rule instead of stopping at the first
};

// One check run: print a broken rule's message, keep the first broken rule's code, and tell
// the caller whether to stop.
struct audio_rule_check {
  audio_printer print;
  uint32_t flags;
  int32_t code;  // first broken rule, 0 while none

  // Records a broken rule whose message was printed; true when the check must stop now.
  bool broken(int32_t rule_code) {
    if (code == 0) code = rule_code;
    return (flags & AUDIO_CHECK_ALL_BROKEN) == 0;
  }
  bool general_only() const { return (flags & AUDIO_CHECK_GENERAL_ONLY) != 0; }
};

// When `ok` is false: prints the message (format and arguments after the code), records the
// code, and returns the recorded code from the enclosing function unless every broken rule
// is to be printed.
#define AUDIO_RULE(check, ok, rule_code, ...)                          \
  do {                                                                 \
    if (!(ok)) {                                                       \
      (check).print(__VA_ARGS__);                                      \
      if ((check).broken(rule_code)) return (check).code;              \
    }                                                                  \
  } while (0)

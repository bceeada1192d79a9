// Message printers of the video encoder and their defaults.
#pragma once

#include <cstdint>

using venc_printf = void (*)(const char* format, ...);
using venc_dbg_printf = void (*)(void* encoder, int32_t level, const char* format, ...);

// Defaults used when the caller's resource_lookup does not answer a printer name.
// Error, warning and information messages become one line each (a line feed added) on the
// debugger output; progress is silent. The debug default (the exported interface's) passes
// the win.ini "Trace" level and goes to the encoder's information printer.
void default_err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void default_wrn_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void default_inf_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void default_prg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Silent printer.
void venc_ignore_message(const char* format, ...);

// Message printers of the video encoder and their defaults.
#pragma once

#include <cstdint>

using venc_printf = void (*)(const char* format, ...);
using venc_dbg_printf = void (*)(void* encoder, int32_t level, const char* format, ...);

// Defaults used when the caller's resource_lookup does not answer a printer name.
// Error, warning and information messages become one line each (a line feed added) on the
// debugger output; progress is silent; debug messages pass the win.ini "Trace" level
// (section "MPGVOUT", read at every call) and go to the information default.
void default_err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void default_wrn_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void default_inf_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void default_prg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void default_dbg_printf(void* encoder, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The information printer of an encoder (the default one for a null encoder).
venc_printf venc_encoder_info_printer(void* encoder);

// Silent printer.
void venc_ignore_message(const char* format, ...);

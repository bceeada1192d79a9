// Run-time binding of the MXF multiplexer library (zandumxfmux), loaded by name from the
// folder of this library's own module. All twelve entry points or none.
#pragma once

#include <cstdint>

#include "mpgmux.h"
#include "mxfmux.h"
#include "win32/module.h"

// Each entry is called through the type the MXF library's header declares it with.
typedef const char* (*mxf_defaults_fn)(mxf_m_settings* settings, int32_t value);
typedef mxf_mux_instance* (*mxf_new_fn)(resource_lookup lookup, const mxf_m_settings* settings);
typedef int32_t (*mxf_add_name_fn)(mxf_mux_instance* instance, int32_t reserved, const char* name);
typedef int32_t (*mxf_add_stream_fn)(mxf_mux_instance* instance, int32_t reserved, bufstream* bs);
typedef int32_t (*mxf_run_fn)(mxf_mux_instance* instance);
typedef int32_t (*mxf_done_fn)(mxf_mux_instance* instance, int32_t abort);
typedef void (*mxf_free_fn)(mxf_mux_instance* instance);
typedef int32_t (*mxf_check_fn)(resource_lookup lookup, const mxf_m_settings* settings, int32_t reserved1,
                                int32_t reserved2);

// The multiplexer's settings record carries the MXF library's record in its own bytes.
inline mxf_m_settings* mxf_settings_of(mpeg_m_settings* set) { return reinterpret_cast<mxf_m_settings*>(set); }
inline const mxf_m_settings* mxf_settings_of(const mpeg_m_settings* set) {
  return reinterpret_cast<const mxf_m_settings*>(set);
}

struct mxf_binding {
  HMODULE library;
  int32_t bound;
  mxf_defaults_fn defaults;
  mxf_new_fn create;
  mxf_add_stream_fn add_output_stream;
  mxf_add_stream_fn add_input_stream;
  mxf_add_name_fn add_output_file;
  mxf_add_stream_fn add_output_file_bs;
  mxf_add_name_fn add_input_file;
  mxf_add_stream_fn add_input_file_bs;
  mxf_run_fn run;
  mxf_done_fn done;
  mxf_free_fn free;
  mxf_check_fn check;
};

// Loads the library and resolves the twelve names in order; the first missing one unloads it
// and leaves the binding clear. Returns the bound flag.
int32_t mxf_bind(mxf_binding* b);
// Unloads the library when loaded and clears every entry.
void mxf_unbind(mxf_binding* b);

// The mux types that the MXF library serves: 28 and 32 (checked and created), 32-37 (presets).
inline bool mxf_is_preset_type(int32_t type) { return type >= 32 && type <= 37; }
inline bool mxf_is_forwarded_type(int32_t type) { return type == 28 || type == 32; }

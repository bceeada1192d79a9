// Settings INI files: a whole combined block (and the dialog's two-pass choice) as five sections
// of "%d" values, loaded with migration, completion and validation, saved, and compared with a
// stored file or a built-in preset.
#pragma once

#include <cstdint>

#include "mpgdlg.h"
#include "resource_lookup.h"
#include "sibling_binding.h"

// 0 when the file was taken into the block (and, with set_name, its name into preset_name), 2
// when not; the block and the record change only on success.
int load_settings_ini(resource_lookup lookup, const sibling_libraries& libs, mpeg_dialog_params* record,
                      mpeg_all_settings* b, const char* path, int set_name);
// 0 when every key was written, 2 at the first key that could not be.
int save_settings_ini(resource_lookup lookup, const sibling_libraries& libs, const mpeg_dialog_params* record,
                      const mpeg_all_settings* b, const char* path);
// Writes one key with "%d"; the profile writer's non-zero result on success, 0 (and a message)
// on failure.
int write_ini_int(const char* section, const char* key, int32_t value, const char* path, resource_lookup lookup);
// 0 when the block equals the preset the record names, 1 when it differs before the second
// group of keys (or the preset cannot be read), 2 when it differs only from
// ignore_frame_interval on.
int compare_settings_ini(const sibling_libraries& libs, const mpeg_dialog_params* record, const mpeg_all_settings* b);

// Sets preset_name from a loaded file's path: the file's name without folder and extension when
// the record's presets folder is the file's folder, else the whole path; empty when the path
// does not fit.
void set_preset_name_from_path(mpeg_dialog_params* record, const char* path);
// The printer the lookup answers for "err_printf", or null.
typedef int (*dialog_printer)(const char* format, ...);
dialog_printer dialog_error_printer(resource_lookup lookup);

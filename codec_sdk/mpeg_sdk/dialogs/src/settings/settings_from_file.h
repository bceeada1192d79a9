// Settings that match an existing MPEG file: the bound reader describes the file, and the
// description becomes video, audio and multiplexer settings over the siblings' defaults for the
// file's type, checked by the siblings' checkers (retried with the generic MPEG-1 or MPEG-2 type
// when the combined check refuses a special type).
#pragma once

#include "mpegin.h"
#include "mpgdlg.h"
#include "resource_lookup.h"
#include "sibling_binding.h"

// 0 success, 1 the video check refused the result, 2 any other failure; the block (only the
// records of the pages `record->flags` holds) and, with set_name, preset_name change only on
// success.
int settings_from_mpeg_file(resource_lookup lookup, const sibling_libraries& libs, mpeg_dialog_params* record,
                            mpeg_all_settings* b, const char* path, int set_name);
// The derivation from a description the reader filled (the loop above without the reader).
int settings_from_mpeg_info(resource_lookup lookup, const sibling_libraries& libs, mpeg_dialog_params* record,
                            mpeg_all_settings* b, const mpegInInfo* info, const char* path, int set_name);

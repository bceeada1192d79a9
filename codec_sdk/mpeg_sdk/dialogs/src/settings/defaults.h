// Defaults of the combined block for a type, asked from the bound siblings and completed with
// the dialogs' own rules, and the sub-type presets that refine a type into one broadcast or
// camera format.
#pragma once

#include <cstdint>
#include <string>

#include "mpgdlg.h"
#include "sibling_binding.h"

void InitSettingsForType(const sibling_libraries& libs, mpeg_dialog_params* record, mpeg_all_settings* b, int32_t type,
                         int32_t pal);
void SetDefaultHorzSize(mpeg_all_settings* b, uint32_t flags, int32_t type, int32_t pal);
void SetDefaultVertSize(mpeg_all_settings* b, uint32_t flags, int32_t type, int32_t pal);
// The sample rate a type gets by default.
int32_t default_sample_rate(int32_t type);

void ApplyCableLabsSd(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal);
void ApplyCableLabsHd(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal);
void ApplySdInterlaced(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal);
void ApplySdProgressive(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal);
void Apply720p(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal);
void Apply1080i(const sibling_libraries& libs, mpeg_all_settings* b, int32_t pal);

void SetProgressive(mpeg_all_settings* b);
// order 1: upper field first, 2: lower field first.
void SetInterlaced(mpeg_all_settings* b, uint32_t flags, int32_t order);

// The display name of a type (string table), empty for the types without one.
std::string type_display_name(int32_t type);
// The text of an aspect ratio code: display aspects 1-4 for the MPEG-2 types, pel aspects 1-14
// for the MPEG-1 types; empty for any other code.
std::string aspect_ratio_text(int32_t type, int32_t code);

// Performance levels: the type family, the frame rate of a code and the search-range rule.
#pragma once

#include <cstdint>

#include "mpeg_v_settings.h"

// MPEG-1 types are 0, 1, 13 and 15; every other type is MPEG-2.
bool is_mpeg1_type(int32_t mpeg_type);

// Frame rate of frame_rate_code 1..8 (23.976 = 24000/1001 ...); 0.0 for any other code.
double frame_rate_of_code(int32_t frame_rate_code);

// The search-range rule: with base ranges a (horizontal) and b (vertical), writes the ranges
// and f_codes of motion_data entries 0..M-1 for the record's p_frame_distance M.
void set_search_ranges(mpeg_v_settings* set, int32_t a, int32_t b);
